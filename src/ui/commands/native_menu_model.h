// The native menu bar's program entries as data: the action each tag runs and whether the
// entry is enabled for the state byte the event loop publishes (bit 0 a document is open,
// bit 1 a Book is open, bit 2 undo possible, bit 3 redo possible). Linux draws no native
// menu; the in-window menu bar is the only one, and this model keeps the tags' meaning.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/commands/app_action.h"

namespace quoril {

// Tags: 1 Home, 2 Open, 3 Save, 4 Save As, 5 Export PNG, 7 Undo, 8 Redo, 9 Check for Updates.
std::optional<AppAction> native_menu_tag_action(std::uint64_t tag);
bool native_menu_item_enabled(std::uint64_t tag, std::uint8_t state);

}  // namespace quoril
