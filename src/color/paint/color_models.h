// The colour models of the colour panel: 8-bit sRGB to and from HSV, HLS and CMYK, each
// channel a fraction 0..1 (hue in turns). Pure functions on single colours.
//
// Every way back to 8 bits goes through fraction_to_byte (clamp, ×255, +0.5, truncate), so a
// colour read from bytes and written back unchanged comes out as the same bytes. CMYK goes
// through a press profile's single-pixel conversions when the caller has them, each
// direction on its own, and through the plain formula otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/rgb8.h"

namespace quoril {

using Cmyk8 = std::array<std::uint8_t, 4>;

struct Hsv {
  float h = 0, s = 0, v = 0;
  bool operator==(const Hsv&) const = default;
};
struct Hls {
  float h = 0, l = 0, s = 0;
  bool operator==(const Hls&) const = default;
};
struct Cmyk {
  float c = 0, m = 0, y = 0, k = 0;
  bool operator==(const Cmyk&) const = default;
};

// Clamp to 0..1 (NaN to 0), multiply by 255, add 0.5, truncate.
std::uint8_t fraction_to_byte(float f);

// The hue of a colour in turns (0..1); 0 for greys.
float hue_of(float r, float g, float b);

Hsv rgb_to_hsv(Rgb8 rgb);
Rgb8 hsv_to_rgb(Hsv hsv);
Hls rgb_to_hls(Rgb8 rgb);
Rgb8 hls_to_rgb(Hls hls);

// A press profile's single-pixel conversions, either of which may be missing.
struct PressCmyk {
  std::string name;  // shown on the ink line and keying the CMYK memo
  std::function<Cmyk8(Rgb8)> to_cmyk;
  std::function<Rgb8(Cmyk8)> from_cmyk;
};

// Through the press profile's conversion when `press` has one, else the plain formula.
Cmyk rgb_to_cmyk(Rgb8 rgb, const PressCmyk* press = nullptr);
Rgb8 cmyk_to_rgb(Cmyk cmyk, const PressCmyk* press = nullptr);

}  // namespace quoril
