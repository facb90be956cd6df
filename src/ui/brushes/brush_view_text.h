// The text helper the brush views share: a key's text in the interface language.
#pragma once

#include <string>
#include <string_view>

#include "ui/commands/localisation.h"

namespace quoril::brush_view {

inline std::string T(std::string_view key) { return std::string(tr(key)); }

}  // namespace quoril::brush_view
