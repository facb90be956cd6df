// A plane of 32-bit values (RGBA8 pixels) packed as runs: byte 1, then (count, value) pairs of
// little-endian unsigned 32-bit numbers; or, when the runs would take more bytes than the
// values themselves, byte 0 and the raw values. The reader checks the form byte, every count
// and the total against the number of values the caller expects, and says which was wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// `pixels` holds whole 4-byte values.
std::vector<std::uint8_t> encode_rle_u32_plane(std::span<const std::uint8_t> pixels);

// The plane's bytes; exactly `values` values (4 bytes each) or an error.
std::expected<std::vector<std::uint8_t>, std::string> decode_rle_u32_plane(std::span<const std::uint8_t> packed,
                                                                           std::uint64_t values);

}  // namespace quoril
