// Decoding of byte strings that should be UTF-8 but come from outside (file names stored in
// archives, paths): every invalid or truncated sequence becomes U+FFFD, as one replacement
// per maximal invalid subpart, so the result is always valid UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quoril {

std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace quoril
