// The workspace the window shows, as the layer effects see it (refused in Animation, noted in
// Vector): 0 Illustration, 1 Vector, 2 Animation. Apart from the effects host because the main
// interface's header and the document records cannot share a file.
#pragma once

#include "app/app_parts.h"

#include <cstdint>

namespace quoril {

struct App;

}  // namespace quoril
