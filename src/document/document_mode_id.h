// The document's working mode as one byte: the catalogue's availability rules, the menus,
// the mode switch and the settings all name it, so it lives apart from the switch's rules.
#pragma once

#include <cstdint>

namespace quoril {

enum class DocumentMode : std::uint8_t { Illustration = 0, Vector = 1, Animation = 2 };

}  // namespace quoril
