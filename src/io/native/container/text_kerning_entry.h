// The container entry "kerning.bin": the vector text objects whose kerning is off (None:
// tracking alone spaces the glyphs). The document record's versions are closed, so the
// choice travels beside it; a container without the entry opens with every text object on
// Metrics, and a reader that does not know the entry leaves it unread.
//
// Layout (little-endian): the four bytes "KERN", a u16 version (1), a u32 count, then that
// many u64 object ids. Later versions may append fields after the ids.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// More ids than any document could hold text objects: a count past it is damage.
inline constexpr std::uint32_t kTextKerningIdLimit = 1'000'000;

std::vector<std::uint8_t> encode_text_kerning(std::span<const std::uint64_t> kerning_off_ids);

// Errors name what was wrong: "too short", "not a kerning entry", "version {} is not known",
// "{} ids is more than the limit of {}", "{} bytes hold fewer ids than the count {}".
std::expected<std::vector<std::uint64_t>, std::string> decode_text_kerning(std::span<const std::uint8_t> bytes);

}  // namespace quoril
