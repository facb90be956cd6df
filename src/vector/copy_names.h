// The name a duplicate takes from the object it copies: "Star" gives "Star copy", and an
// existing copy number counts up ("Star copy 3" gives "Star copy 4") instead of stacking
// suffixes.
#pragma once

#include <string>
#include <string_view>

namespace quoril {

// Trailing white space (any Unicode White_Space character) is dropped first; nothing left
// gives "copy". A number after the last " copy " counts up when it is ASCII digits (one
// leading "+" allowed) that fit 64 bits; the largest value stays as it is.
std::string next_copy_name(std::string_view name);

}  // namespace quoril
