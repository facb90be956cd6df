// The parameter slider settings both typography panels build for a text parameter row.
#pragma once

#include "ui/color_panels/unit_slider.h"

namespace quoril {

// The one range of each text number, for the text layers' panel and the text objects' alike.
inline constexpr float kTextSizeMin = 4.0f, kTextSizeMax = 1024.0f;
inline constexpr float kTextTrackingMin = -50.0f, kTextTrackingMax = 200.0f;
inline constexpr float kTextLineSpacingMin = 0.25f, kTextLineSpacingMax = 4.0f;

inline param_rows::ParamSliderSpec text_param_spec(const char* param, const char* hover, float& value, double lo,
                                                   double hi) {
  param_rows::ParamSliderSpec spec;
  spec.param = param_rows::param_by_name(param);
  spec.min = lo;
  spec.max = hi;
  spec.value = &value;
  spec.hover = hover;
  return spec;
}

}  // namespace quoril
