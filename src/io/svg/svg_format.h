// The small pieces every SVG text this program writes shares: the number format, the
// opacity attribute, the blend-mode names and XML escaping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document/blend_mode.h"

namespace quoril {

// Plain decimal with at most three digits after the point, trailing zeros dropped; a value
// that is not finite is "0", and so is anything that rounds to minus zero.
std::string svg_number(float value);
// ` opacity="…"`, or nothing at full opacity (the value is clamped to 0..1 first).
std::string svg_opacity_attr(float value);
std::optional<std::string_view> svg_blend_name(BlendMode mode);
// ` style="mix-blend-mode:…"`, or nothing for a mode without an SVG name.
std::string svg_blend_style_attr(BlendMode mode);
bool svg_blend_mode_supported(BlendMode mode);
// The five XML special characters as entities; everything else copied.
std::string xml_escape(std::string_view text);
// "#rrggbb" in lower-case hex.
std::string svg_hex_color(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace quoril
