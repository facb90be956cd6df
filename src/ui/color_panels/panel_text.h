// The captions of the colour panels: small text in the theme's weak text colour, and the
// numeric readout of a colour.
#pragma once

#include <string>
#include <string_view>

#include "common/rgb8.h"

namespace quoril {

class UiContext;

void caption(const UiContext& context, std::string_view text);
// "RGB  r  g  b" (each right-aligned in 3 characters) and "HEX  #RRGGBB", one per line.
std::string color_readout(Rgb8 c);

}  // namespace quoril
