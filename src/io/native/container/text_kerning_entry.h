// The container entry "kerning.bin": the vector text objects whose kerning is off (None:
// tracking alone spaces the glyphs). The document record's versions are closed, so the
// choice travels beside it; a container without the entry opens with every text object on
// Metrics, and a reader that does not know the entry leaves it unread.
//
// Layout (little-endian): the four bytes "KERN", a u16 version (1 to 4), a u32 count, then
// that many u64 object ids. Version 2 appends the radial gradients' focal circles: a u32
// count, then per row a u64 object id, a u32 row and an f32 radius. Version 3 appends the
// document's colour mixing, one byte (0 linear light, 1 on the stored values); it is written
// only for a document that does not mix in linear light. Version 4 appends, per focal circle
// in their order, one byte: 1 where the focal point stays outside the gradient's circle (a
// cone), else 0; it is written only when one does. Later versions may append
// fields after those; a reader takes what it knows and leaves the rest, so a build that knows
// only the ids still reads them from a version 2 entry.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "records/vector_records.h"

namespace quoril {

// More ids than any document could hold text objects: a count past it is damage.
inline constexpr std::uint32_t kTextKerningIdLimit = 1'000'000;
// More gradient rows than a document could hold objects: a count past it is damage.
inline constexpr std::uint32_t kFocalRadiusLimit = 4'000'000;

struct ObjectEntryLists {
  std::vector<std::uint64_t> kerning_off;
  std::vector<GradientFocalRadiusData> focal_radii;
  std::uint8_t color_mixing = 0;  // the document's, from version 3
};

// Version 1 when there are no focal circles and the mixing is linear light (the bytes older
// builds wrote), version 2 with focal circles, version 3 with another mixing, version 4 with
// a cone among the circles.
std::vector<std::uint8_t> encode_text_kerning(std::span<const std::uint64_t> kerning_off_ids,
                                              std::span<const GradientFocalRadiusData> focal_radii = {},
                                              std::uint8_t color_mixing = 0);

// Errors name what was wrong: "too short", "not a kerning entry", "version {} is not known",
// "{} ids is more than the limit of {}", "{} bytes hold fewer ids than the count {}", and for
// the focal circles "{} focal circles is more than the limit of {}", "{} bytes hold fewer
// focal circles than the count {}", and "colour mixing {} is not known".
std::expected<ObjectEntryLists, std::string> decode_text_kerning(std::span<const std::uint8_t> bytes);

}  // namespace quoril
