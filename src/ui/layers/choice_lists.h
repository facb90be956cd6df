// The choice lists drawn inside an open combo popup: one selectable per choice, the current
// one shown selected. Each edits its value in place and answers whether the user picked a
// choice other than the current one; picking the current one again changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "document/blend_mode.h"

namespace quoril {

// Every blend mode in `BlendMode` order except Pass Through, which only folders have.
std::vector<BlendMode> blend_mode_choice_list();

bool blend_mode_choices(BlendMode& value);
// 0 Linear, 1 Radial, 2 Reflected, 3 Conical, 4 Diamond.
bool gradient_shape_choices(std::uint8_t& shape);
const char* gradient_shape_name(std::uint8_t shape);

}  // namespace quoril
