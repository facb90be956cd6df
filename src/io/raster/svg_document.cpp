#include "io/raster/svg_document.h"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/raster/export_encoders.h"
#include "io/raster/layered_export.h"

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

std::string write_svg_document(std::span<const SvgExportLayer> layers, std::uint32_t width, std::uint32_t height,
                               const std::optional<std::array<std::uint8_t, 3>>& page_color) {
  std::string body;
  for (const SvgExportLayer& layer : layers) {
    const std::string opacity = svg_opacity_attr(layer.opacity);
    const std::string blend = svg_blend_style_attr(layer.blend);
    const bool group = !opacity.empty() || !blend.empty();
    if (group) body += fmt::format("<g{}{}>\n", opacity, blend);
    if (const auto* image = std::get_if<SvgImageContent>(&layer.content)) {
      body += fmt::format("<image x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" href=\"data:image/png;base64,{}\"/>\n",
                          image->x, image->y, image->width, image->height, image->png_base64);
    } else if (const auto* rect = std::get_if<SvgRectContent>(&layer.content)) {
      const std::string fill_opacity =
          rect->a == 255 ? std::string() : fmt::format(" fill-opacity=\"{}\"", svg_number(rect->a / 255.0f));
      body += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"#{:02x}{:02x}{:02x}\"{}/>\n",
                          rect->x, rect->y, rect->width, rect->height, rect->r, rect->g, rect->b, fill_opacity);
    }
    if (group) body += "</g>\n";
  }
  std::string out;
  out.reserve(body.size() + 256);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  out += fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"0 0 {} {}\">\n",
                     width, height, width, height);
  if (page_color)
    out += fmt::format("<rect x=\"0\" y=\"0\" width=\"{}\" height=\"{}\" fill=\"#{:02x}{:02x}{:02x}\"/>\n", width,
                       height, (*page_color)[0], (*page_color)[1], (*page_color)[2]);
  out += body;
  out += "</svg>\n";
  return out;
}

namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

std::expected<std::vector<SvgExportLayer>, std::string> svg_layers_from_pixels(
    std::span<const ExportLayerPixels> layers) {
  std::vector<SvgExportLayer> out;
  for (const ExportLayerPixels& layer : layers) {
    // A hidden layer, or one in a hidden folder, does not show, so it is not written.
    if (!layer.visible) continue;
    float opacity = 1.0f;
    bool shown = true;
    for (const ExportFolderLink& folder : layer.folders) {
      shown = shown && folder.visible;
      opacity *= std::isnan(folder.opacity) ? 0.0f : std::clamp(folder.opacity, 0.0f, 1.0f);
    }
    if (!shown) continue;
    opacity = std::clamp(opacity * (std::isnan(layer.opacity) ? 0.0f : layer.opacity), 0.0f, 1.0f);
    const std::uint64_t pixels = std::uint64_t{layer.width} * layer.height;
    if (pixels == 0 || layer.rgba.size() != pixels * 4) continue;
    bool painted = false;
    for (std::size_t i = 3; i < layer.rgba.size() && !painted; i += 4) painted = layer.rgba[i] != 0;
    if (!painted) continue;
    const std::uint32_t x = static_cast<std::uint32_t>(std::max(layer.x, 0));
    const std::uint32_t y = static_cast<std::uint32_t>(std::max(layer.y, 0));
    SvgExportLayer item;
    item.opacity = opacity;
    item.blend = layer.blend_mode;
    bool uniform = true;
    for (std::size_t i = 4; i < layer.rgba.size() && uniform; i += 4)
      uniform = std::memcmp(layer.rgba.data() + i, layer.rgba.data(), 4) == 0;
    if (uniform) {
      item.content = SvgRectContent{x, y, layer.width, layer.height, layer.rgba[0], layer.rgba[1], layer.rgba[2],
                                    layer.rgba[3]};
    } else {
      auto png = encode_png_rgba(layer.rgba, layer.width, layer.height);
      if (!png) return std::unexpected(png.error());
      item.content = SvgImageContent{base64(*png), x, y, layer.width, layer.height};
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace quoril
