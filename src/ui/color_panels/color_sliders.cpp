/*
 * Turns one RGB colour into slider positions for the chosen model and back again. Each frame
 * color_model_sliders takes its fractions from the memo or by conversion, draws a slider per
 * channel, converts the fractions back to bytes and stores them under that result. The next frame
 * reuses them if the panel still shows exactly that colour; a change made elsewhere fails the key
 * test and forces a new conversion. RGB needs no memo, as its fractions come straight from the
 * bytes.
 */
#include "ui/color_panels/color_sliders.h"

#include <imgui.h>

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "ui/color_panels/panel_text.h"
#include "ui/color_panels/unit_slider.h"
#include "ui/commands/localisation.h"
#include "ui/commands/value_format.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/text_measure.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

// The order of the rows in each table must match the fraction order in channel_fractions and
// channel_fractions_to_rgb; note that HLS puts lightness before saturation. The maximum scales a
// fraction to the shown value: a hue of 0.5 shows as 180.
constexpr ChannelSpec kRgb[] = {{"ChannelRed", 255, ChannelUnit::Whole},
                                {"ChannelGreen", 255, ChannelUnit::Whole},
                                {"ChannelBlue", 255, ChannelUnit::Whole}};
constexpr ChannelSpec kHsv[] = {{"ChannelHue", 360, ChannelUnit::Degrees},
                                {"ChannelSaturation", 100, ChannelUnit::Percent},
                                {"ChannelValue", 100, ChannelUnit::Percent}};
constexpr ChannelSpec kHls[] = {{"ChannelHue", 360, ChannelUnit::Degrees},
                                {"ChannelLightness", 100, ChannelUnit::Percent},
                                {"ChannelSaturation", 100, ChannelUnit::Percent}};
constexpr ChannelSpec kCmyk[] = {{"ChannelCyan", 100, ChannelUnit::Percent},
                                 {"ChannelMagenta", 100, ChannelUnit::Percent},
                                 {"ChannelYellow", 100, ChannelUnit::Percent},
                                 {"ChannelBlack", 100, ChannelUnit::Percent}};

// CMYK ids include the press name because one RGB colour can split into different inks under each
// profile. RGB yields 0, which color_model_sliders does not use for reading or writing.
std::uint64_t memo_id(ColorSliderModel m, const PressCmyk* press) {
  switch (m) {
    case ColorSliderModel::Hsv: return ui_id("color_panel.memo.hsv");
    case ColorSliderModel::Hls: return ui_id("color_panel.memo.hls");
    case ColorSliderModel::Cmyk:
      return ui_id("color_panel.memo.cmyk." + (press != nullptr ? press->name : std::string("naive")));
    case ColorSliderModel::Rgb: break;
  }
  return 0;
}

}  // namespace

// The limit matters because slider_model_name indexes its table with the enum value; a stored 200
// becomes 3.
ColorSliderModel slider_model_from_byte(std::uint8_t b) { return static_cast<ColorSliderModel>(b > 3 ? 3 : b); }

std::string_view slider_model_name(ColorSliderModel m) {
  static constexpr std::string_view kNames[] = {"RGB", "HSV", "HLS", "CMYK"};
  return kNames[static_cast<std::size_t>(m)];
}

std::span<const ChannelSpec> model_channels(ColorSliderModel m) {
  switch (m) {
    case ColorSliderModel::Rgb: return kRgb;
    case ColorSliderModel::Hsv: return kHsv;
    case ColorSliderModel::Hls: return kHls;
    case ColorSliderModel::Cmyk: return kCmyk;
  }
  return kRgb;
}

std::array<float, 4> channel_fractions(ColorSliderModel m, Rgb8 c, const ChannelMemo* memo, const PressCmyk* press) {
  // HSV fractions of 0.6, 0 and 0.5 produce a grey whose bytes hold no hue. While that grey is
  // still the current colour, the memo gives back 0.6, where a conversion could not recover it.
  if (m != ColorSliderModel::Rgb && memo != nullptr && memo->key == c) return memo->fractions;
  switch (m) {
    case ColorSliderModel::Rgb: return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 0};
    case ColorSliderModel::Hsv: {
      const Hsv v = rgb_to_hsv(c);
      return {v.h, v.s, v.v, 0};
    }
    case ColorSliderModel::Hls: {
      const Hls v = rgb_to_hls(c);
      return {v.h, v.l, v.s, 0};
    }
    case ColorSliderModel::Cmyk: {
      const Cmyk v = rgb_to_cmyk(c, press);
      return {v.c, v.m, v.y, v.k};
    }
  }
  return {};
}

Rgb8 channel_fractions_to_rgb(ColorSliderModel m, const std::array<float, 4>& f, const PressCmyk* press) {
  switch (m) {
    case ColorSliderModel::Rgb: return {fraction_to_byte(f[0]), fraction_to_byte(f[1]), fraction_to_byte(f[2])};
    case ColorSliderModel::Hsv: return hsv_to_rgb({f[0], f[1], f[2]});
    case ColorSliderModel::Hls: return hls_to_rgb({f[0], f[1], f[2]});
    case ColorSliderModel::Cmyk: return cmyk_to_rgb({f[0], f[1], f[2], f[3]}, press);
  }
  return {};
}

std::string channel_value_text(const ChannelSpec& spec, float shown) {
  const long v = std::lround(shown);
  switch (spec.unit) {
    case ChannelUnit::Whole: return fmt::format("{}", v);
    case ChannelUnit::Degrees: return fmt::format("{}\xC2\xB0", v);
    case ChannelUnit::Percent: return fmt::format("{}%", v);
  }
  return {};
}

ColorSlidersResult color_model_sliders(UiContext& context, Rgb8 current, ColorSliderModel m, const PressCmyk* press) {
  const auto channels = model_channels(m);
  const std::uint64_t id = memo_id(m, press);
  const ChannelMemo* memo = m == ColorSliderModel::Rgb ? nullptr : context.memory().get<ChannelMemo>(id);
  std::array<float, 4> f = channel_fractions(m, current, memo, press);

  // One label column for the group, as wide as its widest short label.
  std::vector<ParamId> params;
  for (const ChannelSpec& ch : channels) params.push_back(param_rows::param_by_name(ch.param));
  // Measured over the whole group before drawing, so that all its sliders start at the same x.
  const float label_w = widest_short_param_label(
      params, [&](std::string_view text) { return measure_text_width(context, text, FontChoice{}); });
  bool changed = false;
  ImGui::PushID("color_sliders");
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const ChannelSpec& ch = channels[i];
    ImGui::PushID(static_cast<int>(i));
    const ParamId param = param_rows::param_by_name(ch.param);
    if (m == ColorSliderModel::Rgb) {
      // RGB slides in whole bytes. 128 becomes about 0.50196 as a fraction, and rounding brings
      // back 128 despite float error.
      std::int32_t v = static_cast<std::int32_t>(std::lround(f[i] * 255));
      if (param_rows::channel_param_slider(context, param, label_w, std::pair<std::int32_t, std::int32_t>(0, 255), v)) {
        f[i] = static_cast<float>(v) / 255.0f;
        changed = true;
      }
    } else {
      // The other models slide in floats, so positions between bytes are kept: a hue of 0.25 shows
      // as 90, and moving it to 91 stores about 0.2528.
      float shown = f[i] * ch.max;
      if (param_rows::channel_param_slider(context, param, label_w, std::pair<float, float>(0, ch.max), shown)) {
        f[i] = shown / ch.max;
        changed = true;
      }
    }
    ImGui::PopID();
  }
  ImGui::PopID();

  const Rgb8 rgb = channel_fractions_to_rgb(m, f, press);
  // Keyed by the converted colour, not the incoming one, because that is what the caller hands
  // back after an edit.
  if (m != ColorSliderModel::Rgb) context.memory().set(id, ChannelMemo{rgb, f});
  // Without an edit the incoming colour is returned as it was, so a conversion that does not
  // round-trip exactly cannot make it drift.
  return {changed, changed ? rgb : current};
}

void cmyk_ink_line(const UiContext& context, const PressCmyk* press) {
  const std::string text =
      press != nullptr ? tr_args("color_sliders.ink", {{"name", press->name}}) : std::string(tr("color_sliders.ink.none"));
  caption(context, text);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(tr("color_sliders.ink.hover")).c_str());
}

}  // namespace quoril
