#include "io/psd/psd_descriptor_colour.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "io/psd/psd_channels.h"

namespace quoril {

namespace {

// Photoshop rounds its pickers' values: a channel a thousandth of its range past an end is that end.
constexpr double kColourSlack = 0.001;

struct ColourChannels {
  const ActionDescriptor& d;
  const DescriptorValue& colour;

  bool has(std::string_view key) const {
    return std::ranges::any_of(colour.children, [&](std::uint32_t i) { return d.nodes[i].key == key; });
  }
  // A number of any of the stored forms, checked against [lo, hi] and clamped into it.
  std::expected<double, std::string> number(std::string_view key, double lo, double hi) const {
    auto v = descriptor_field(d, colour.children, key);
    if (!v) return std::unexpected(v.error());
    const DescriptorValue& n = **v;
    if (n.type != DescriptorType::Double && n.type != DescriptorType::Long && n.type != DescriptorType::Unit)
      return std::unexpected(fmt::format("fill color channel {} is not a number", key));
    if (!std::isfinite(n.number) || n.number < lo - kColourSlack * (hi - lo) || n.number > hi + kColourSlack * (hi - lo))
      return std::unexpected(fmt::format("fill color channel {} is outside {}..={}", key, lo, hi));
    return std::clamp(n.number, lo, hi);
  }
};

std::uint8_t colour_byte(double unit) { return static_cast<std::uint8_t>(std::clamp(std::lround(unit * 255.0), 0L, 255L)); }

// One pixel of the document's stored form through the conversion its pixels take.
Rgb8 through_document_colour(std::array<std::uint8_t, 3> stored, std::optional<std::uint8_t> black, PsdColorCode code,
                      const PsdCmykTransform* cmyk, bool* lab_clipped = nullptr) {
  std::vector<std::uint8_t> pixel{stored[0], stored[1], stored[2], 255};
  const std::vector<std::uint8_t> k_plane = black ? std::vector<std::uint8_t>{*black} : std::vector<std::uint8_t>{};
  if (!convert_psd_colors_to_rgb(pixel, code, k_plane, cmyk, lab_clipped)) return {stored[0], stored[1], stored[2]};
  return {pixel[0], pixel[1], pixel[2]};
}

Rgb8 hsb_colour_to_rgb(double hue_degrees, double s, double b) {
  double h = std::fmod(hue_degrees, 360.0);
  if (h < 0) h += 360.0;
  const double c = b * s, x = c * (1 - std::fabs(std::fmod(h / 60.0, 2.0) - 1)), m = b - c;
  std::array<double, 3> rgb{};
  switch (int(h / 60.0) % 6) {
    case 0: rgb = {c, x, 0}; break;
    case 1: rgb = {x, c, 0}; break;
    case 2: rgb = {0, c, x}; break;
    case 3: rgb = {0, x, c}; break;
    case 4: rgb = {x, 0, c}; break;
    default: rgb = {c, 0, x}; break;
  }
  return {colour_byte(rgb[0] + m), colour_byte(rgb[1] + m), colour_byte(rgb[2] + m)};
}

}  // namespace

std::expected<Rgb8, std::string> read_psd_descriptor_colour(const ActionDescriptor& d, const DescriptorValue& colour,
                                                            const PsdCmykTransform* cmyk, bool linear_rgb) {
  const ColourChannels c{d, colour};
  const auto all = [&](std::array<const char*, 3> keys, double lo, double hi) -> std::expected<std::array<double, 3>, std::string> {
    std::array<double, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
      auto v = c.number(keys[k], lo, hi);
      if (!v) return std::unexpected(v.error());
      out[k] = *v;
    }
    return out;
  };
  const auto encoded = [](const std::array<double, 3>& v) {
    Rgb8 out{};
    bool brighter = false;
    for (std::size_t k = 0; k < 3; ++k) {
      std::vector<std::uint8_t> sample(4);
      const auto bits = std::bit_cast<std::uint32_t>(float(v[k]));
      for (int i = 0; i < 4; ++i) sample[std::size_t(i)] = std::uint8_t(bits >> (24 - 8 * i));
      out[k] = convert_psd_samples_to_8bit(32, std::move(sample), 1, brighter, PsdTransfer::Encode)[0];
    }
    return out;
  };
  if (c.has("Rd  ")) {
    auto v = all({"Rd  ", "Grn ", "Bl  "}, 0, 255);
    if (!v) return std::unexpected(v.error());
    if (linear_rgb) return encoded({(*v)[0] / 255.0, (*v)[1] / 255.0, (*v)[2] / 255.0});
    return Rgb8{colour_byte((*v)[0] / 255.0), colour_byte((*v)[1] / 255.0), colour_byte((*v)[2] / 255.0)};
  }
  if (c.has("redFloat")) {
    // A 32-bit document's colour: linear light, which may pass white.
    auto v = all({"redFloat", "greenFloat", "blueFloat"}, -1e6, 1e6);
    if (!v) return std::unexpected(v.error());
    return encoded(*v);
  }
  if (c.has("H   ")) {
    auto h = c.number("H   ", -360, 360);
    if (!h) return std::unexpected(h.error());
    auto s = c.number("Strt", 0, 100);
    if (!s) return std::unexpected(s.error());
    auto b = c.number("Brgh", 0, 100);
    if (!b) return std::unexpected(b.error());
    return hsb_colour_to_rgb(*h, *s / 100.0, *b / 100.0);
  }
  if (c.has("Cyn ")) {
    std::array<double, 4> ink{};
    const std::array<const char*, 4> keys{"Cyn ", "Mgnt", "Ylw ", "Blck"};
    for (std::size_t k = 0; k < 4; ++k) {
      auto v = c.number(keys[k], 0, 100);
      if (!v) return std::unexpected(v.error());
      ink[k] = *v;
    }
    // Stored CMYK bytes are 255 for no ink.
    const auto stored = [&](std::size_t k) { return colour_byte(1.0 - ink[k] / 100.0); };
    return through_document_colour({stored(0), stored(1), stored(2)}, stored(3), PsdColorCode::Cmyk, cmyk);
  }
  if (c.has("Gry ")) {
    auto v = c.number("Gry ", 0, 100);
    if (!v) return std::unexpected(v.error());
    // An ink amount: 0 is white. A 32-bit document's grey is in linear light, as its RGB is.
    const double light = 1.0 - *v / 100.0;
    if (linear_rgb) return encoded({light, light, light});
    const std::uint8_t grey = colour_byte(light);
    return Rgb8{grey, grey, grey};
  }
  if (c.has("Lmnc")) {
    auto l = c.number("Lmnc", 0, 100);
    if (!l) return std::unexpected(l.error());
    auto a = c.number("A   ", -128, 127);
    if (!a) return std::unexpected(a.error());
    auto b = c.number("B   ", -128, 127);
    if (!b) return std::unexpected(b.error());
    return psd_lab_bytes_to_rgb({colour_byte(*l / 100.0), std::uint8_t(std::lround(*a + 128)), std::uint8_t(std::lround(*b + 128))});
  }
  if (colour.text == "BkCl" || c.has("Bk  ") || c.has("bookID"))
    return std::unexpected(std::string("the fill color is a color-book entry without color values"));
  return std::unexpected(fmt::format("fill color is a {} object Quoril does not know", colour.text));
}

std::optional<std::array<std::uint8_t, 3>> psd_descriptor_lab_bytes(const ActionDescriptor& d,
                                                                   const DescriptorValue& colour) {
  const ColourChannels c{d, colour};
  if (!c.has("Lmnc")) return std::nullopt;
  auto l = c.number("Lmnc", 0, 100);
  auto a = c.number("A   ", -128, 127);
  auto b = c.number("B   ", -128, 127);
  if (!l || !a || !b) return std::nullopt;
  return std::array<std::uint8_t, 3>{colour_byte(*l / 100.0), std::uint8_t(std::lround(*a + 128)),
                                     std::uint8_t(std::lround(*b + 128))};
}

Rgb8 psd_lab_bytes_to_rgb(const std::array<std::uint8_t, 3>& lab, bool* clipped) {
  return through_document_colour({lab[0], lab[1], lab[2]}, std::nullopt, PsdColorCode::Lab, nullptr, clipped);
}

std::optional<Rgb8> psd_colour_structure_to_rgb(std::uint16_t space, const std::array<std::uint16_t, 4>& v,
                                                const PsdCmykTransform* cmyk) {
  const auto unit = [&](std::size_t k) { return v[k] / 65535.0; };
  switch (space) {
    case 0: return Rgb8{colour_byte(unit(0)), colour_byte(unit(1)), colour_byte(unit(2))};
    case 1: return hsb_colour_to_rgb(unit(0) * 360.0, unit(1), unit(2));
    case 2:  // 0 is full ink, as the stored plates keep it
      return through_document_colour({colour_byte(unit(0)), colour_byte(unit(1)), colour_byte(unit(2))}, colour_byte(unit(3)),
                              PsdColorCode::Cmyk, cmyk);
    case 7: {
      const double l = std::clamp(static_cast<std::int16_t>(v[0]) / 100.0, 0.0, 100.0);
      const double a = std::clamp(static_cast<std::int16_t>(v[1]) / 100.0, -128.0, 127.0);
      const double b = std::clamp(static_cast<std::int16_t>(v[2]) / 100.0, -128.0, 127.0);
      return through_document_colour({colour_byte(l / 100.0), std::uint8_t(std::lround(a + 128)), std::uint8_t(std::lround(b + 128))},
                              std::nullopt, PsdColorCode::Lab, nullptr);
    }
    case 8: {  // an ink amount in hundredths of a percent: 0 is white
      const std::uint8_t grey = colour_byte(1.0 - std::min<double>(v[0], 10000.0) / 10000.0);
      return Rgb8{grey, grey, grey};
    }
    default: return std::nullopt;
  }
}

Rgb8 psd_grey_of(const Rgb8& rgb) {
  const auto linear = [](std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double y = 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
  const double encoded = y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
  const std::uint8_t grey = colour_byte(encoded);
  return {grey, grey, grey};
}

}  // namespace quoril
