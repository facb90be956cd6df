// Two small menus other toolbars host: the entries of the Book toolbar's overflow menu (all
// of its commands, or only the less frequent ones) and the timeline's thumbnail size choice.
// Each entry queues one action and closes the menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

struct BookMenuInput {
  std::uint8_t overflow = 0;  // 3: every toolbar command is in the menu
  bool export_running = false;
  bool can_undo = false, can_redo = false;
  // The toolbar's texts for its entries, and the chords of the undo and redo commands.
  std::string export_label, save_label, add_page_label, redo_label, undo_label;
  std::string undo_chord, redo_chord;
};

struct BookMenuEntry {
  std::string text;
  bool enabled = true;
  std::string hover;  // none while disabled
  AppAction action;
};
std::vector<BookMenuEntry> book_menu_entries(const BookMenuInput& in);
void book_menu_items(const BookMenuInput& in, std::vector<AppAction>& actions);

// The caption "Thumbnail Size" and Small, Medium, Large (0, 1, 2); a click queues the size,
// even the current one.
void thumbnail_size_menu(std::uint8_t current, std::vector<AppAction>& actions);

}  // namespace quoril
