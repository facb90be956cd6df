// The SVG document writer for layers that leave as pixels: each layer an embedded PNG image
// (or a filled rectangle when all its pixels are one colour) at its place on the canvas, in
// canvas pixels, with its opacity and blend mode; plus the shared pieces every SVG output
// uses (the number format, the opacity and blend attributes).
//
// Also the preparation of a document's rendered layers for it: hidden layers and layers in
// hidden folders are left out, folder opacities multiply into the layer's.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "document/blend_mode.h"

namespace quoril {

struct ExportLayerPixels;

struct SvgImageContent {
  std::string png_base64;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
struct SvgRectContent {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
using SvgLayerContent = std::variant<SvgImageContent, SvgRectContent>;

// One layer prepared for SVG output, in paint order (the first is drawn at the bottom).
struct SvgExportLayer {
  SvgLayerContent content;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
};

// Plain decimal with at most three digits after the point, trailing zeros dropped; a value
// that is not finite is "0", and so is anything that rounds to minus zero.
std::string svg_number(float value);
// ` opacity="…"`, or nothing at full opacity (the value is clamped to 0..1 first).
std::string svg_opacity_attr(float value);
std::optional<std::string_view> svg_blend_name(BlendMode mode);
// ` style="mix-blend-mode:…"`, or nothing for a mode without an SVG name.
std::string svg_blend_style_attr(BlendMode mode);
bool svg_blend_mode_supported(BlendMode mode);
// (Text for SVG is escaped with escape_xml_attribute, io/native/container/zip_writer.h.)

std::string write_svg_document(std::span<const SvgExportLayer> layers, std::uint32_t width, std::uint32_t height,
                               const std::optional<std::array<std::uint8_t, 3>>& page_color);

// The rendered layers (straight RGBA, cropped to their painted pixels) as SVG layers: an
// image PNG-encoded with the sRGB profile, or a rectangle when every pixel is the same.
// The PNG encoder's error on failure.
std::expected<std::vector<SvgExportLayer>, std::string> svg_layers_from_pixels(
    std::span<const ExportLayerPixels> layers);

}  // namespace quoril
