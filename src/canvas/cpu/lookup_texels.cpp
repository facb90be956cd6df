#include "canvas/cpu/compositor_inputs.h"

#include <algorithm>
#include <cmath>

namespace quoril {

std::optional<LookupTexels> lookup_texels(const AdjustmentLookup& lookup) {
  LookupTexels t;
  auto push = [&](float r, float g, float b) {
    auto h = [](float v) { return round_to_half(std::clamp(v, 0.0f, 1.0f)); };
    t.rgba.insert(t.rgba.end(), {h(r), h(g), h(b), 1.0f});
  };
  if (const auto* tables = std::get_if<ChannelTables>(&lookup)) {
    t.width = 256, t.height = 1;
    for (std::size_t i = 0; i < 256; ++i)
      push(tables->tables[0][i], tables->tables[1][i], tables->tables[2][i]);
  } else if (const auto* ramp = std::get_if<ColorRamp>(&lookup)) {
    t.width = 256, t.height = 1;
    for (const auto& e : ramp->entries) push(e[0], e[1], e[2]);
  } else if (const auto* cube = std::get_if<ColorCube>(&lookup)) {
    t.width = kCubeSide * kCubeSide, t.height = kCubeSide;
    const bool levels = cube->levels.size() == kCubeEntries * 3;
    for (std::size_t i = 0; i < kCubeEntries; ++i) {
      if (levels)
        push(cube->levels[i * 3], cube->levels[i * 3 + 1], cube->levels[i * 3 + 2]);
      else if (i * 3 + 2 < cube->rgb.size())
        push(cube->rgb[i * 3] / 255.0f, cube->rgb[i * 3 + 1] / 255.0f, cube->rgb[i * 3 + 2] / 255.0f);
      else
        push(0, 0, 0);  // a short cube reads as black where it has no entry
    }
  } else {
    return std::nullopt;
  }
  return t;
}

}  // namespace quoril
