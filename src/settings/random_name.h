// Names made of 16 random bytes written as 32 lower-case hexadecimal digits: the migration
// staging folder and the private settings recovery file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace quoril::settings_detail {

using RandomBytes = std::array<std::uint8_t, 16>;

// 16 bytes from the operating system's entropy source (through the replaceable file system
// call table, so tests can predict names); the error is an errno value.
std::expected<RandomBytes, int> draw_random_bytes();

// The bytes as one big-endian 128-bit number: 32 lower-case digits, leading zeros kept.
std::string hex_digits(const RandomBytes& bytes);

}  // namespace quoril::settings_detail
