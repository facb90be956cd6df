/*
 * Works out the data behind the timeline's thumbnails: their sizes, the distinct cels to list, the
 * frames still to make and the blending of one thumbnail over another. The functions keep no state
 * between calls.
 */
#include "animation/timeline_thumbnails.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "animation/timeline_ops.h"

namespace quoril {

std::uint32_t timeline_thumbnail_edge(std::uint8_t size) {
  switch (size) {
    case 0: return 32;
    case 2: return 72;
    default: return 40;
  }
}

std::pair<std::uint32_t, std::uint32_t> fit_timeline_thumbnail(std::uint32_t edge, std::uint32_t canvas_width,
                                                               std::uint32_t canvas_height) {
  // A zero side counts as 1, which avoids dividing by zero, and 64 bits keep the product from
  // overflowing. Edge 40 on a 1920 by 1080 canvas gives 40 by 22.
  const std::uint64_t w = std::max<std::uint32_t>(canvas_width, 1), h = std::max<std::uint32_t>(canvas_height, 1);
  if (w < h) return {static_cast<std::uint32_t>(std::max<std::uint64_t>(1, edge * w / h)), edge};
  return {edge, static_cast<std::uint32_t>(std::max<std::uint64_t>(1, edge * h / w))};
}

std::vector<TimelineCelEntry> timeline_cel_list(const Timeline& t, std::span<const std::uint64_t> layer_ids,
                                                std::uint32_t current_frame) {
  std::vector<TimelineCelEntry> out;
  std::unordered_map<std::uint64_t, std::size_t> position;  // cel id -> place in out
  for (std::size_t layer = 0; layer < layer_ids.size(); ++layer) {
    if (const ExposureMap* keys = exposures_of_layer(t, layer_ids[layer]))
      for (const auto& [frame, cel] : *keys)
        if (position.emplace(cel, out.size()).second) out.push_back({cel, std::nullopt});
    // Looked up after this layer's cels are listed, so a cel first met on this layer is already
    // found.
    if (const auto shown = cel_shown_at_frame(t, layer_ids[layer], current_frame))
      if (const auto it = position.find(*shown); it != position.end()) out[it->second].shown_by = layer;
  }
  return out;
}

std::vector<std::uint32_t> frames_to_thumbnail(std::uint32_t frame_count, std::size_t limit,
                                               const std::function<bool(std::uint32_t)>& made) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t f = 0; f < frame_count && out.size() < limit; ++f)
    if (!made(f)) out.push_back(f);
  return out;
}

void lay_thumbnail_over(std::span<std::uint8_t> under, std::span<const std::uint8_t> over) {
  if (under.size() != over.size()) return;
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (std::size_t i = 0; i + 3 < under.size(); i += 4) {
    const double a = over[i + 3] / 255.0;
    if (!(a > 0)) continue;
    const double b = under[i + 3] / 255.0;
    const double out = (1 - a) * b + a;
    if (!(out > 0)) continue;
    // Dividing by the combined alpha keeps the colour straight: over a fully transparent pixel b
    // is 0, and the upper colour comes through undarkened.
    for (std::size_t c = 0; c < 3; ++c) under[i + c] = byte((a * over[i + c] + (1 - a) * b * under[i + c]) / out);
    under[i + 3] = byte(out * 255.0);
  }
}

}  // namespace quoril
