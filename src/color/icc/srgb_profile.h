// The built-in sRGB ICC profile: an ICC 2.1 display profile of the program's own making,
// 2,628 bytes, built once on first use from any thread and never changed afterwards.
// Exporters embed exactly these bytes; the import side compares embedded profiles with them
// to recognise untouched sRGB.
#pragma once

#include <cstdint>
#include <span>

namespace quoril {

inline constexpr std::size_t kBuiltinSrgbProfileSize = 2628;

std::span<const std::uint8_t> builtin_srgb_profile();

}  // namespace quoril
