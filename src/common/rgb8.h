// Colours as plain bytes: an opaque colour as red, green, blue; one with alpha as red, green,
// blue, alpha.
#pragma once

#include <array>
#include <cstdint>

namespace quoril {

using Rgb8 = std::array<std::uint8_t, 3>;
using Rgba8Bytes = std::array<std::uint8_t, 4>;

}  // namespace quoril
