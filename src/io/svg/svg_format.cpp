#include "io/svg/svg_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quoril {

std::string svg_number(float value) {
  if (!std::isfinite(value)) return "0";
  std::string text = fmt::format("{:.3f}", static_cast<double>(value));
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (text == "-0") return "0";
  return text;
}

std::string svg_opacity_attr(float value) {
  const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  if (clamped >= 1.0f) return {};
  return fmt::format(" opacity=\"{}\"", svg_number(clamped));
}

std::optional<std::string_view> svg_blend_name(BlendMode mode) {
  switch (mode) {
    case BlendMode::Multiply: return "multiply";
    case BlendMode::Screen: return "screen";
    case BlendMode::Overlay: return "overlay";
    case BlendMode::Darken: return "darken";
    case BlendMode::Lighten: return "lighten";
    case BlendMode::ColorDodge: return "color-dodge";
    case BlendMode::ColorBurn: return "color-burn";
    case BlendMode::HardLight: return "hard-light";
    case BlendMode::SoftLight: return "soft-light";
    case BlendMode::Difference: return "difference";
    case BlendMode::Exclusion: return "exclusion";
    case BlendMode::Hue: return "hue";
    case BlendMode::Saturation: return "saturation";
    case BlendMode::Color: return "color";
    case BlendMode::Luminosity: return "luminosity";
    default: return std::nullopt;
  }
}

std::string svg_blend_style_attr(BlendMode mode) {
  const auto name = svg_blend_name(mode);
  return name ? fmt::format(" style=\"mix-blend-mode:{}\"", *name) : std::string();
}

bool svg_blend_mode_supported(BlendMode mode) {
  return mode == BlendMode::Normal || mode == BlendMode::PassThrough || svg_blend_name(mode).has_value();
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string svg_hex_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return fmt::format("#{:02x}{:02x}{:02x}", r, g, b);
}

}  // namespace quoril
