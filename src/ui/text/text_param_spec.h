// The parameter slider settings both typography panels build for a text parameter row.
#pragma once

#include "ui/color_panels/unit_slider.h"

namespace quoril {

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
