// The channel sliders of the colour panel: RGB, HSV, HLS or CMYK, with a memo per model
// keyed by the RGB the sliders last produced, so values the user set (a hue while passing
// through grey, fractional positions) survive until the colour changes elsewhere. CMYK
// goes through the press profile when one is chosen and keeps one memo per profile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "color/paint/color_models.h"

namespace quoril {

class UiContext;

enum class ColorSliderModel : std::uint8_t { Rgb = 0, Hsv = 1, Hls = 2, Cmyk = 3 };
// A stored byte read as a model: anything above 3 reads as CMYK.
ColorSliderModel slider_model_from_byte(std::uint8_t b);
std::string_view slider_model_name(ColorSliderModel m);

enum class ChannelUnit : std::uint8_t { Whole, Degrees, Percent };
struct ChannelSpec {
  std::string_view param;  // the ParamId name: "ChannelRed" ...
  float max = 0;           // the slider runs 0 .. max
  ChannelUnit unit = ChannelUnit::Whole;
};
std::span<const ChannelSpec> model_channels(ColorSliderModel m);

struct ChannelMemo {
  Rgb8 key{};
  std::array<float, 4> fractions{};
};

// The fractions the sliders start from: the memo's when its key is the current colour, else
// computed from the colour (RGB: channel / 255).
std::array<float, 4> channel_fractions(ColorSliderModel m, Rgb8 current, const ChannelMemo* memo,
                                       const PressCmyk* press);
// The colour the fractions describe (hue in turns, everything else 0..1).
Rgb8 channel_fractions_to_rgb(ColorSliderModel m, const std::array<float, 4>& f, const PressCmyk* press);
// A slider's shown text: "128", "200°", "45%" (rounded half away from zero).
std::string channel_value_text(const ChannelSpec& spec, float shown);

struct ColorSlidersResult {
  bool changed = false;
  Rgb8 rgb{};
};
// Draws the model's sliders (the slider width is the caller's) and keeps the memos.
ColorSlidersResult color_model_sliders(UiContext& context, Rgb8 current, ColorSliderModel m,
                                       const PressCmyk* press);
// "Ink: {profile}" or "Ink: naive split (no press profile)", with its hover text.
void cmyk_ink_line(const UiContext& context, const PressCmyk* press);

}  // namespace quoril
