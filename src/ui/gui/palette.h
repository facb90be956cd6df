// The interface's colour table: 21 premultiplied RGBA colours and a light flag, the two
// presets, and the palette derived from a custom base and accent colour.
//
// Colours are stored premultiplied, as the rest of the program's colour tables are. The GUI
// toolkit blends with straight alpha, so every colour reaches it through straight_color(),
// the one place where the conversion happens.
#pragma once

#include <cstdint>
#include <optional>

#include "common/rgb8.h"

namespace quoril {

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
};

struct UiPalette {
  Rgba8 backdrop_color;
  Rgba8 bar_color;
  Rgba8 panel_color;
  Rgba8 panel_raised_color;
  Rgba8 field_color;
  Rgba8 window_color;
  Rgba8 widget_color;
  Rgba8 widget_hover_color;
  Rgba8 widget_active_color;
  Rgba8 widget_open_color;
  Rgba8 border_strong_color;
  Rgba8 border_soft_color;
  Rgba8 accent_color;
  Rgba8 accent_soft_color;
  Rgba8 on_accent_color;
  Rgba8 border_color;
  Rgba8 border_hover_color;
  Rgba8 clear_color;
  Rgba8 text_color;
  Rgba8 text_weak_color;
  Rgba8 icon_color;
  bool light = false;
  bool operator==(const UiPalette&) const = default;
};

// A custom theme: chrome base and accent, with optional text and icon colours.
struct CustomThemeColors {
  Rgb8 base{};
  Rgb8 accent{};
  std::optional<Rgb8> text;
  std::optional<Rgb8> icon;
  bool operator==(const CustomThemeColors&) const = default;
};

// An opaque colour.
constexpr Rgba8 opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
// A straight (unmultiplied) colour premultiplied: value * alpha / 255 + 0.5, truncated.
Rgba8 premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// The toolkit's packed straight-alpha colour (ImU32 byte order) of a premultiplied colour.
std::uint32_t straight_color(Rgba8 premultiplied);
// The same with every channel of the premultiplied colour scaled first (f ≥ 0), rounded.
Rgba8 scale_channels(Rgba8 color, float factor);

UiPalette light_palette();
UiPalette dark_palette();
// The program's default palette: the dark preset.
inline UiPalette theme_palette() { return dark_palette(); }

// The palette derived from a custom theme (dark when the base's brightness is below 110).
UiPalette derive_custom_palette(const CustomThemeColors& colors);
// The text colour that contrasts more with an accent: (10, 16, 22) or (240, 246, 252).
Rgba8 on_accent_color_for(Rgb8 accent);

}  // namespace quoril
