// Interface texts by localisation key, in the active language (the settings' `locale`, else
// the language the environment names), as owned strings for the toolkit's C-string calls.
#pragma once

#include <string>
#include <string_view>

#include "ui/commands/localisation.h"

namespace quoril {

inline std::string ui_text(std::string_view key) { return std::string(tr(key)); }

}  // namespace quoril
