// The parameter slider of the brush settings: a full-width bar with the parameter's name on
// the left and its value on the right, filled in proportion to the value. A press sets the
// value under the pointer and a drag follows it; a double click restores the value from
// before the first click and opens a text field for an exact number; Left and Right nudge a
// focused bar. The value maps linearly or logarithmically and may snap to a step.
//
// The mapping, settling, shown text and typed-number parsing are pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quoril {

class UiContext;

struct ParamSliderSpec {
  std::optional<std::uint16_t> decimals;
  std::optional<float> step;
  std::string label;
  float* value = nullptr;
  std::string suffix;
  float below_limit = 0;
  std::optional<std::string> below_text;
  std::uint64_t id_salt = 0;
  float min = 0, max = 1;
  float display_scale = 1;
  bool logarithmic = false;
  bool is_signed = false;
};

// Bar position (0..1) of a value and back.
float param_position(const ParamSliderSpec& s, float v);
float param_value_at(const ParamSliderSpec& s, float t);
// Snapped to the step (halves away from zero), then clamped to the range.
float settle_param(const ParamSliderSpec& s, float candidate);
// The decimals shown: `decimals`, else 0 with a step, else 2 for small shown ranges, else 1.
int param_decimals(const ParamSliderSpec& s);
// "50%", "+5", or the below text.
std::string param_shown_text(const ParamSliderSpec& s, float v);
// A typed number: trimmed, starting with a digit, sign, "," or "."; the leading run of digits,
// "," and "." after it read with "," as the decimal point. None when nothing parses.
std::optional<float> parse_typed_number(std::string_view text);

struct ParamSliderResponse {
  bool changed = false;
  bool hovered = false;
};
ParamSliderResponse param_slider(UiContext& context, const ParamSliderSpec& spec);

}  // namespace quoril
