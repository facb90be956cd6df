// The container entry "aids.bin": the document's symmetry and perspective setup, which the
// document record has no field for. It sits after the tile streams and before the thumbnail;
// a container without it opens with the aids at their defaults, and one from an older build
// that does not know it simply keeps it unread.
//
// Layout (little-endian): the four bytes "AIDS", a u16 version (1), then the symmetry switch,
// mode, centre (two f32), angle, segment count (u32), option and visibility; three vanishing
// points (presence byte, two f32 each); the eye level, the number of points in use, and the
// perspective snap and visibility bytes. Later versions may append fields; a reader takes the
// fields it knows.
#pragma once

#include "document/view_aids.h"
#include "io/native/container/container_layout.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quoril {

std::vector<std::uint8_t> encode_drawing_aids(const DrawingAidsSetup& setup);

// Errors name what was wrong: "too short", "not a drawing aids entry", "version {} is not
// known", "a flag byte is {} (not 0 or 1)", "symmetry mode {} is out of range", "symmetry
// segment count {} is outside 2 to 24", "{} vanishing points in use (at most 3)", "a position
// or angle is not a finite number".
std::expected<DrawingAidsSetup, std::string> decode_drawing_aids(std::span<const std::uint8_t> bytes);

}  // namespace quoril
