// The command buttons of the Book bar, shown while a Book is open. The bar measures itself and
// picks a layout mode (0 full width .. 3 narrowest); the buttons for that mode are drawn in
// order and each click queues one action. In the narrower modes the commands that no longer
// fit are reached through a "more" menu whose content the caller supplies.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct BookBarState {
  bool export_running = false;
  bool can_undo_page_change = false;
  bool can_redo_page_change = false;
};

struct BookBarInputs {
  std::uint8_t mode = 0;  // 0 full width, 1 and 2 narrower, 3 narrowest
  bool title_hidden = false;
  std::string title, page_count;
  std::string export_label;  // while an export runs, its progress text
  std::string save_label, add_page_label, redo_label, undo_label;
  BookBarState state;
  std::string undo_chord, redo_chord;  // shortcut texts of undo and redo
};

enum class BookButtonKind : std::uint8_t { More, CloseBook, Export, CancelExport, SaveAs, Save, AddPage, Separator, Redo, Undo };

struct BookBarButton {
  BookButtonKind kind = BookButtonKind::Save;
  std::string text;
  std::string hover;
  bool enabled = true;
  std::optional<AppAction> action;  // none for the "more" button and the separator
};

// The buttons of the mode, in drawing order.
std::vector<BookBarButton> book_bar_button_list(const BookBarInputs& in);

// Draws them into the current horizontal layout; `more_menu` fills the "more" menu.
void book_bar_buttons(UiContext& context, const BookBarInputs& in, std::vector<AppAction>& actions,
                      const std::function<void()>& more_menu);

}  // namespace quoril
