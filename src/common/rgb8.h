// An opaque colour as three bytes in the order red, green, blue.
#pragma once

#include <array>
#include <cstdint>

namespace quoril {

using Rgb8 = std::array<std::uint8_t, 3>;

}  // namespace quoril
