/*
 * Builds the interface's colour tables, as fixed presets or by shifting a custom base colour
 * channel by channel and blending it with the accent. derive_custom_palette weighs the base's
 * brightness, picks one of two offset tables and the matching preset, then fills the palette from
 * them. Colours stay premultiplied until straight_color packs them for the toolkit. No state is
 * kept between calls.
 */
#include "ui/gui/palette.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// The negated test also sends NaN to 0, so it never reaches the cast. The fraction is dropped, not
// rounded: 139.5 gives 139.
std::uint8_t mix_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// Each channel is limited on its own, so offsets flatten near black and white: a channel of 5
// moved by -9 gives 0, moved by -3 gives 2.
Rgba8 add(Rgb8 c, int d) { return opaque(clamp_byte(c[0] + d), clamp_byte(c[1] + d), clamp_byte(c[2] + d)); }

// from + (to - from) * t per channel, in floating point, limited and truncated.
Rgba8 mix(Rgb8 from, Rgb8 to, float t) {
  Rgba8 out{0, 0, 0, 255};
  std::uint8_t* dst[3] = {&out.r, &out.g, &out.b};
  for (int i = 0; i < 3; ++i) {
    const float f = from[i];
    *dst[i] = mix_byte(f + (static_cast<float>(to[i]) - f) * t);
  }
  return out;
}

// Undoes the sRGB curve, giving linear light in 0..1 for the luminance sum. Bytes up to 10 take
// the straight segment.
float linear_channel(std::uint8_t c) {
  const double v = c / 255.0;
  return static_cast<float>(v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

float contrast(float a, float b) { return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f); }

// The integers are offsets added to each channel of the base; h is the share of the base mixed
// into the accent for the active widget colour. Both tables below are filled by position, so
// reordering the fields means reordering their values.
struct Derivation {
  int i0, i1, e, a, f, d, c, b, g0, g1;
  float h;
};
constexpr Derivation kDarkDerivation{-9, -3, 2, -7, 8, 13, 31, 38, 68, 44, 0.45f};
constexpr Derivation kLightDerivation{-46, -8, 6, 16, 13, -12, -30, -56, -78, -26, 0.35f};

}  // namespace

Rgba8 premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto p = [a](std::uint8_t v) { return static_cast<std::uint8_t>(v * a / 255.0 + 0.5); };
  return {p(r), p(g), p(b), a};
}

// Adding half of alpha rounds to nearest. Low alpha loses precision: 190 at alpha 40 is stored as
// 30 and comes back as 191. Zero alpha gives 0 instead of dividing by zero, and the limit covers a
// channel larger than its alpha.
std::uint32_t straight_color(Rgba8 c) {
  auto un = [&](std::uint8_t v) -> std::uint32_t {
    if (c.a == 0) return 0;
    return std::min<std::uint32_t>(255, (v * 255u + c.a / 2u) / c.a);
  };
  return un(c.r) | (un(c.g) << 8) | (un(c.b) << 16) | (std::uint32_t{c.a} << 24);
}

Rgba8 scale_channels(Rgba8 c, float f) {
  auto s = [f](std::uint8_t v) { return clamp_byte(static_cast<int>(std::lround(v * f))); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

UiPalette light_palette() {
  UiPalette p;
  p.backdrop_color = opaque(208, 212, 220);
  p.bar_color = opaque(244, 246, 250);
  p.panel_color = opaque(250, 251, 254);
  p.panel_raised_color = opaque(250, 251, 254);
  p.field_color = opaque(255, 255, 255);
  p.window_color = opaque(255, 255, 255);
  p.widget_color = opaque(235, 238, 244);
  p.widget_hover_color = opaque(222, 226, 236);
  p.widget_active_color = opaque(150, 218, 240);
  p.widget_open_color = opaque(206, 211, 224);
  p.border_strong_color = opaque(176, 182, 194);
  p.border_soft_color = opaque(226, 230, 238);
  p.accent_color = opaque(24, 158, 196);
  p.accent_soft_color = opaque(140, 216, 240);
  p.on_accent_color = opaque(10, 16, 22);
  p.border_color = premultiply(0, 0, 0, 38);
  p.border_hover_color = premultiply(255, 255, 255, 200);
  p.clear_color = {0, 0, 0, 0};
  p.text_color = opaque(24, 30, 44);
  p.text_weak_color = opaque(96, 108, 130);
  p.icon_color = opaque(24, 30, 44);
  p.light = true;
  return p;
}

UiPalette dark_palette() {
  UiPalette p;
  p.backdrop_color = opaque(5, 5, 6);
  p.bar_color = opaque(8, 8, 10);
  p.panel_color = opaque(12, 12, 15);
  p.panel_raised_color = opaque(12, 12, 15);
  p.field_color = opaque(3, 3, 4);
  p.window_color = opaque(24, 24, 28);
  p.widget_color = opaque(30, 31, 36);
  p.widget_hover_color = opaque(46, 48, 54);
  p.widget_active_color = opaque(18, 100, 114);
  p.widget_open_color = opaque(52, 55, 62);
  p.border_strong_color = opaque(74, 80, 92);
  p.border_soft_color = opaque(52, 56, 64);
  p.accent_color = opaque(45, 226, 255);
  p.accent_soft_color = opaque(150, 240, 255);
  p.on_accent_color = opaque(4, 18, 26);
  p.border_color = premultiply(190, 200, 222, 40);
  p.border_hover_color = premultiply(210, 218, 235, 60);
  p.clear_color = {0, 0, 0, 0};
  p.text_color = opaque(232, 235, 242);
  p.text_weak_color = opaque(132, 140, 154);
  p.icon_color = opaque(210, 216, 228);
  p.light = false;
  return p;
}

// The two constants are the luminances of the dark and light text colours returned below, so they
// must be recomputed if those colours change. A tie goes to the dark text.
Rgba8 on_accent_color_for(Rgb8 accent) {
  const float l = 0.2126f * linear_channel(accent[0]) + 0.7152f * linear_channel(accent[1]) +
                  0.0722f * linear_channel(accent[2]);
  constexpr float kDarkText = 0.004930394f;
  constexpr float kLightText = 0.9146509f;
  return contrast(l, kDarkText) >= contrast(l, kLightText) ? opaque(10, 16, 22) : opaque(240, 246, 252);
}

UiPalette derive_custom_palette(const CustomThemeColors& colors) {
  const Rgb8 base = colors.base;
  const Rgb8 accent = colors.accent;
  // The order of the additions is part of the rule: it decides the dark/light boundary.
  float v = 0.587f * static_cast<float>(base[1]);
  v += 0.299f * static_cast<float>(base[0]);
  v += 0.114f * static_cast<float>(base[2]);
  // A brightness of exactly 110 counts as light. The base (12, 12, 15) weighs about 12.3 and takes
  // the dark table.
  const bool light = !(v < 110.0f);
  const Derivation& k = light ? kLightDerivation : kDarkDerivation;
  const UiPalette preset = light ? light_palette() : dark_palette();

  UiPalette p;
  p.backdrop_color = add(base, k.i0);
  p.bar_color = add(base, k.i1);
  p.panel_color = add(base, 0);
  p.panel_raised_color = add(base, k.e);
  p.field_color = add(base, k.a);
  p.window_color = add(base, k.f);
  p.widget_color = add(base, k.d);
  p.widget_hover_color = add(base, k.c);
  p.widget_active_color = mix(accent, base, k.h);
  p.widget_open_color = add(base, k.b);
  p.border_strong_color = add(base, k.g0);
  p.border_soft_color = add(base, k.g1);
  p.accent_color = add(accent, 0);
  p.accent_soft_color = mix(accent, Rgb8{255, 255, 255}, 0.45f);
  p.on_accent_color = on_accent_color_for(accent);
  // The border, its hover colour and the clear colour carry alpha and do not follow the base; they
  // come from the preset of the same brightness.
  p.border_color = preset.border_color;
  p.border_hover_color = preset.border_hover_color;
  p.clear_color = preset.clear_color;
  if (colors.text) {
    p.text_color = add(*colors.text, 0);
    p.text_weak_color = mix(*colors.text, base, 0.45f);
  } else {
    p.text_color = light ? opaque(26, 36, 50) : opaque(225, 229, 236);
    p.text_weak_color = light ? opaque(96, 112, 134) : opaque(140, 148, 160);
  }
  // The fallback reads text_color, so this must stay after the branch that sets it.
  p.icon_color = colors.icon ? add(*colors.icon, 0) : p.text_color;
  p.light = light;
  return p;
}

}  // namespace quoril
