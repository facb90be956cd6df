// The diagnostic text form of vector geometry: the record's name, then its fields as name
// and value in declaration order. The compact form is one line; the expanded form puts every
// field and list element on a line of its own, indented four spaces per level and followed
// by a comma, with the closing bracket on its own line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vector/vector_node.h"

namespace quoril {

enum class TextForm : std::uint8_t { Compact, Expanded };
enum class IdRadix : std::uint8_t { Decimal, LowerHex, UpperHex };

// The shortest decimal that reads back to the same float, with ".0" on whole numbers and
// exponent form from 1e16 up and below 1e-4 (1e16, 2.5e-5).
std::string float_text(float value);

std::string group_id_text(std::uint64_t id, TextForm form = TextForm::Compact, IdRadix radix = IdRadix::Decimal);
std::string subpath_text(const SubPath& subpath, TextForm form = TextForm::Compact);
std::string anchors_text(std::span<const Anchor> anchors, TextForm form = TextForm::Compact);

}  // namespace quoril
