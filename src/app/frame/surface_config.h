// The main window surface's configuration: sRGB BGRA8 at the window's size, with vsync
// unless the environment turns it off.
#pragma once

#include <cstdint>

#include "platform/gpu/surface.h"

namespace quoril {

gpu::SurfaceConfiguration main_surface_configuration(std::uint32_t width, std::uint32_t height);

}  // namespace quoril
