#include "io/psd/psd_fill_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "io/psd/psd_adjustment_import.h"
#include "io/psd/psd_descriptor_fields.h"

namespace quoril {

namespace {

// One channel of a fill colour: a double on the 0..255 scale.
std::expected<std::uint8_t, std::string> fill_color_channel(const ActionDescriptor& d, DescriptorItems items,
                                                            std::string_view key) {
  auto v = descriptor_double_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  if (*v < -0.001 || *v > 255.001) return std::unexpected(fmt::format("fill color channel {} is outside 0..=255", key));
  return static_cast<std::uint8_t>(std::clamp(*v, 0.0, 255.0) + 0.5);
}

std::expected<FillKind, std::string> solid_color(std::span<const std::uint8_t> payload) {
  auto d = read_block_descriptor(payload, 0);
  if (!d) return std::unexpected(d.error());
  auto color = descriptor_object_field(*d, d->items, "Clr ");
  if (!color) return std::unexpected(color.error());
  if ((*color)->text != "RGBC") return std::unexpected(std::string("fill color has an unexpected object class"));
  Rgba8Bytes out{0, 0, 0, 255};
  const std::array<const char*, 3> keys{"Rd  ", "Grn ", "Bl  "};
  for (std::size_t k = 0; k < 3; ++k) {
    auto v = fill_color_channel(*d, (*color)->children, keys[k]);
    if (!v) return std::unexpected(v.error());
    out[k] = *v;
  }
  return FillKind{out};
}

}  // namespace

std::optional<FillKind> read_psd_fill_layer(std::span<const std::uint8_t> bytes, std::size_t start,
                                            std::string_view layer_name, std::vector<std::string>& notes) {
  const auto note = [&](const char* kind, const std::string& why) {
    notes.push_back(fmt::format("\"{}\" is a {} fill layer Quoril could not read: {}. It arrives as pixels, so the fill "
                                "cannot be re-edited here.",
                                layer_name, kind, why));
  };
  if (const auto solid = find_adjustment_block(bytes, start, "SoCo")) {
    auto fill = solid_color(*solid);
    if (fill) return std::move(*fill);
    note("solid color", fill.error());
    return std::nullopt;
  }
  if (find_adjustment_block(bytes, start, "GdFl")) note("gradient", "Quoril does not import gradient fills yet");
  else if (find_adjustment_block(bytes, start, "PtFl")) note("pattern", "Quoril does not import pattern fills yet");
  return std::nullopt;
}

}  // namespace quoril
