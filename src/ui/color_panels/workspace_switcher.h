// The right-hand cluster of the top bar: Home, Book, the three working modes and Quick
// Access (the commands the user starred, as buttons, with an overflow menu for those that do
// not fit). The caller's layout runs right to left; the model below decides texts, states and
// how many starred commands fit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

struct StarredCommand {
  std::string label;
  AppAction action;
};

struct WorkspaceSwitcherInput {
  bool compact = false;  // the Home screen shows without the Book screen: no cluster
  std::uint8_t mode = 0;  // 0 Illustration, 1 Vector, 2 Animation
  bool document_open = false;
  bool book_open = false;
  bool book_screen = false;
  bool book_unsaved = false;
  bool home_screen = false;
  std::vector<StarredCommand> starred;
  std::string palette_chord;  // the command palette's key, for the Quick Access hover text
  // The room the cluster may take; none: the rest of the caller's row.
  std::optional<float> available;
};

// "Book" with " *" while an open Book has unsaved changes.
std::string book_button_label(const WorkspaceSwitcherInput& in);
// The Book button's disabled hover text, none while it is enabled.
std::optional<std::string> book_button_disabled_reason(const WorkspaceSwitcherInput& in);
// The Animation button's disabled hover text, none while it is enabled.
std::optional<std::string> animation_disabled_reason(const WorkspaceSwitcherInput& in);
// How many starred buttons (widths without the gap) fit: all when their total fits, else
// those whose running sum stays within the room left beside the overflow button.
std::size_t quick_access_fit(std::span<const float> button_widths, float gap, float available,
                             float overflow_button_width);
// The overflow popup's column, 160 points wide: the starred commands from `start` up to, not
// including, `end`, in the bar's order; a click runs the command and closes the popup. A start
// past the end (or past the list) draws the empty column.
void quick_access_overflow_column(std::span<const StarredCommand> starred, std::size_t start, std::size_t end,
                                  std::vector<AppAction>& actions);
// "1 more starred command" / "{} more starred commands".
std::string quick_access_overflow_hover(std::size_t hidden);

// Draws the cluster into the caller's right-to-left row.
void workspace_switcher(const WorkspaceSwitcherInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
