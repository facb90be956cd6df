#include "io/psd/psd_artboard.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "io/psd/psd_descriptor_fields.h"
#include "io/psd/psd_layer_record.h"

namespace quoril {

namespace {

std::expected<double, std::string> number_field(const ActionDescriptor& d, DescriptorItems items, std::string_view key) {
  auto v = descriptor_field(d, items, key);
  if (!v) return std::unexpected(v.error());
  const DescriptorValue& n = **v;
  if (n.type != DescriptorType::Double && n.type != DescriptorType::Unit && n.type != DescriptorType::Long)
    return std::unexpected(fmt::format("the artboard field {} is not a number", key));
  if (!std::isfinite(n.number) || std::fabs(n.number) > 1e7)
    return std::unexpected(fmt::format("the artboard field {} is out of range", key));
  return n.number;
}

std::expected<PsdArtboard, std::string> read_artboard(std::span<const std::uint8_t> payload) {
  auto d = read_versioned_descriptor(payload);
  if (!d) return std::unexpected(d.error());
  auto rect = descriptor_object_field(*d, d->items, "artboardRect");
  if (!rect) return std::unexpected(rect.error());
  PsdArtboard out;
  std::array<double, 4> edges{};
  const std::array<const char*, 4> keys{"Top ", "Left", "Btom", "Rght"};
  for (std::size_t k = 0; k < 4; ++k) {
    auto v = number_field(*d, (*rect)->children, keys[k]);
    if (!v) return std::unexpected(v.error());
    edges[k] = *v;
  }
  out.top = std::int32_t(std::lround(edges[0]));
  out.left = std::int32_t(std::lround(edges[1]));
  out.bottom = std::int32_t(std::lround(edges[2]));
  out.right = std::int32_t(std::lround(edges[3]));
  auto kind = descriptor_optional_field(*d, d->items, "artboardBackgroundType");
  if (!kind) return std::unexpected(kind.error());
  const int type = *kind && (**kind).type == DescriptorType::Long ? int((**kind).number) : 1;
  switch (type) {
    case 1: out.background = {255, 255, 255, 255}; break;
    case 2: out.background = {0, 0, 0, 255}; break;
    case 3: out.background = {0, 0, 0, 0}; break;
    default: {
      auto colour = descriptor_object_field(*d, d->items, "Clr ");
      if (!colour) return std::unexpected(colour.error());
      if ((*colour)->text != "RGBC")
        return std::unexpected(fmt::format("the artboard colour is a {} object, not RGBC", (*colour)->text));
      const std::array<const char*, 3> channels{"Rd  ", "Grn ", "Bl  "};
      for (std::size_t k = 0; k < 3; ++k) {
        auto v = number_field(*d, (*colour)->children, channels[k]);
        if (!v) return std::unexpected(v.error());
        out.background[k] = std::uint8_t(std::clamp(*v, 0.0, 255.0) + 0.5);
      }
      out.background[3] = 255;
    }
  }
  return out;
}

}  // namespace

std::optional<PsdArtboard> read_psd_artboard(const std::vector<PsdLayerBlock>& blocks, std::string_view group_name,
                                             std::vector<std::string>& notes) {
  auto payload = find_layer_block(blocks, "artb");
  if (!payload) payload = find_layer_block(blocks, "artd");
  if (!payload) payload = find_layer_block(blocks, "abdd");
  if (!payload) return std::nullopt;
  auto artboard = read_artboard(*payload);
  if (!artboard) {
    notes.push_back(fmt::format("The artboard \"{}\" has settings Quoril could not read ({}). Its layers came in as a "
                                "group, without the artboard's background.",
                                group_name, artboard.error()));
    return std::nullopt;
  }
  return *artboard;
}

void paint_psd_artboard(const PsdArtboard& artboard, std::span<std::uint8_t> rgba, std::uint32_t width,
                        std::uint32_t height) {
  if (rgba.size() < std::size_t{width} * height * 4) return;
  const std::int64_t x0 = std::max<std::int64_t>(artboard.left, 0), x1 = std::min<std::int64_t>(artboard.right, width);
  const std::int64_t y0 = std::max<std::int64_t>(artboard.top, 0), y1 = std::min<std::int64_t>(artboard.bottom, height);
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x)
      std::copy(artboard.background.begin(), artboard.background.end(),
                rgba.begin() + (std::size_t(y) * width + std::size_t(x)) * 4);
}

}  // namespace quoril
