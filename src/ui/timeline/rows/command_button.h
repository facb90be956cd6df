// One command of the command table as a button: the title is its label, a command that
// says why it cannot run now is greyed out and tells why on hover, and a click asks the
// application to run the command by its id. Rows of command buttons, and the overflow
// menus they spill into, draw each entry with this one widget. Rebuilt every frame from
// the item; keeps nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct CommandItem {
  std::string id;     // the command table's id, as the command palette runs it
  std::string title;  // the label on the button
  std::optional<std::string_view> disabled_reason;  // why it cannot run now; none when it can
};

// "{title}: {reason}" for a disabled command; the title alone for one that can run.
std::string command_button_hover_text(const CommandItem& item);

// Adds the button (12.5-point text) and appends at most one RunCommand, carrying a copy of
// the id, when an enabled button is clicked.
void command_button(UiContext& context, const CommandItem& item, std::vector<AppAction>& actions);

}  // namespace quoril
