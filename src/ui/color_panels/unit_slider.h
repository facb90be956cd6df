// The numeric parameter slider shared by the panels: an optional label, a track with a round
// handle and a number field that can be dragged or typed into. The parameter's id gives its
// word, short form, hover text, unit, decimals and keyboard step, so a parameter looks and
// behaves the same everywhere. The value stays with the caller (one of five stored types).
//
// It lives in its own namespace: the brush settings bar is also a `param_slider`.
//
// The rows that place it: a track fitted to the row's width, the effect rows' fixed label
// column, and the colour panel's channel sliders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "ui/commands/value_format.h"

namespace quoril {

class UiContext;

namespace param_rows {

// The caller's value; a null pointer reads as 0 and stores nothing.
using ParamValue = std::variant<std::int16_t*, std::int32_t*, std::uint32_t*, float*, double*>;

struct ParamSliderSpec {
  std::optional<float> label_width;  // a fixed label cell; the short form when the word is wider
  double min = 0;
  double max = 1;
  ParamValue value = static_cast<float*>(nullptr);
  std::optional<std::string> hover;  // replaces the parameter's hover text
  bool logarithmic = false;          // only when both ends are above zero
  bool show_label = true;
  bool mixed = false;                // the field reads "Mixed"
  ParamId param = 0;
};

// The id of a parameter by its name ("BrushSize"); 0 for an unknown name.
ParamId param_by_name(std::string_view name);

// The keyboard step and the field's drag speed per point.
double param_step(ParamUnit unit, double min, double max);
bool param_is_integer(const ParamValue& value);
double read_param(const ParamValue& value);
// Stores `v` with the type's conversion: integers rounded half away from zero and saturated.
void store_param(const ParamValue& value, double v);
// Clamped into the range, and rounded for an integer value.
double settle_param_value(const ParamSliderSpec& s, double v);
// The value under track position t (0..1) and the handle position of a value.
double param_track_value(const ParamSliderSpec& s, double t);
double param_track_position(const ParamSliderSpec& s, double v);

// This frame's key presses on a focused track (each key once, however often it repeated).
struct ParamKeys {
  bool left = false, right = false, up = false, down = false, home = false, end = false;
};
double param_key_value(const ParamSliderSpec& s, double v, const ParamKeys& keys);
// Typed text: only 0-9 + - . e kept; a fraction-percent parameter divides by 100. None when it
// does not parse. Settled into the range.
std::optional<double> param_typed_value(const ParamSliderSpec& s, std::string_view text);
// The label shown in a fixed cell: the short form when the word is wider than the cell.
std::string_view param_cell_label(const ParamLabels& labels, float word_width, std::optional<float> cell);
// How a track is fitted to its row: min(style width, max(least, available − word − margin)).
// The shared rows keep 88 points beside the label; the text panel's rows, in their own scope,
// keep 64 and are never narrower than 32.
struct SliderFit {
  float margin = 88.0f;
  float least = 24.0f;
};
inline constexpr SliderFit kScopedSliderFit{64.0f, 32.0f};
float fitted_slider_width(float style_width, float available, float word_width, SliderFit fit = {});

struct ParamSliderResult {
  bool changed = false;
  bool hovered = false;
  bool clicked = false;
  bool dragged = false;
  bool focused = false;
};

// Label, track (the item width in force) and number field, one after another on one line.
ParamSliderResult param_slider(UiContext& context, const ParamSliderSpec& spec);

// A setting the tool bars hold in percent where the parameter is a fraction, at the item
// width in force: the slider is given the fraction and the value is written back in percent.
// True when the value changed this frame.
bool percent_param_slider(UiContext& context, ParamId param, float& value, float lo, float hi, bool logarithmic,
                          std::optional<std::string> hover);

// The track fitted to the row's width, in a scope of its own.
ParamSliderResult fitted_param_slider_row(UiContext& context, const ParamSliderSpec& spec, SliderFit fit = {});
// An effect setting: the label in an 88-point column, 12 points between items.
bool effect_param_slider_row(UiContext& context, ParamSliderSpec spec);
// A colour channel: fixed label width, the pair as the range, label shown.
bool channel_param_slider(UiContext& context, ParamId param, float label_width, std::pair<float, float> range,
                          float& value);
bool channel_param_slider(UiContext& context, ParamId param, float label_width,
                          std::pair<std::int32_t, std::int32_t> range, std::int32_t& value);
// A whole-number setting with its label shown, fitted to the row.
ParamSliderResult scoped_ui_u32(UiContext& context, ParamId param, std::uint32_t& value,
                                std::pair<std::uint32_t, std::uint32_t> range);

// The reference board's label of an image id: the stored text, none for an unknown id.
std::optional<std::string> reference_label_lookup(const std::unordered_map<std::uint64_t, std::string>& labels,
                                                  std::uint64_t image_id);

}  // namespace param_rows
}  // namespace quoril
