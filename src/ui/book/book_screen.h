// The Book screen: the full-window page that replaces the canvas while the pages show. The
// Book bar on top (title and details, the export control, Save, Add Page, Undo and Redo of
// page changes, Close Book and Save As, with a "more" menu when the bar is narrow) and below
// it the page grid: one card per page with its thumbnail, its number and title (double-click
// renames, right-click offers rename and page setup) and the buttons Open, Duplicate, Move
// earlier, Move later and Delete. Right-to-left Books lay their cards out from the right.
//
// paint_book_screen lays out and paints through the painter with this frame's pointer, so
// the layout is tested with a recording painter; book_screen draws it into the toolkit
// frame, with the hover texts, menus and the rename field. Neither changes anything: the
// user's choices come back as actions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/gui/painter.h"
#include "ui/gui/palette.h"

namespace quoril {

class UiContext;

struct BookPageCard {
  std::string title;         // as stored; may be empty
  void* thumbnail = nullptr;  // a texture, or none while it is made
  bool live = false;          // the page being edited
  bool own_setup = false;     // the page has its own bleed and safe margins
  bool renaming = false;      // its title field is open (drawn by the toolkit, not the painter)
};

struct BookScreenModel {
  std::optional<std::string> title;  // the Book file's name without extension; none before a save
  bool modified = false;
  bool right_bound = false;
  bool right_to_left = false;
  bool export_running = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> export_progress;  // pages handed over, of
  std::optional<std::string> opening;  // "Opening Page 3…" while a page switch waits
  bool can_undo = false, can_redo = false;
  std::string undo_chord, redo_chord;
  float page_aspect = 0.7f;  // width / height
  std::vector<BookPageCard> pages;
};

// RenameBookPage's record.
struct BookPageRename {
  std::uint64_t index = 0;
  std::string title;
};

struct BookPointer {
  std::optional<UiPoint> hover;
  std::optional<UiPoint> click, double_click, right_click;
  float scroll = 0;  // the grid's scroll offset in points
};

struct BookScreenOutput {
  std::vector<AppAction> actions;
  bool pointing_hand = false;
  float content_height = 0;  // of the grid, for the scroll limit
  std::string hover_text;    // of the control under the pointer
  std::uint8_t bar_mode = 0;  // 0 every command labelled .. 3 one menu button
  bool open_more_menu = false;
  std::optional<std::size_t> page_menu;     // a page title was right-clicked
  std::optional<std::size_t> rename_start;  // a page title was double-clicked
  std::vector<std::pair<std::size_t, UiRect>> title_boxes;  // where each visible card's title sits
};

inline constexpr float kBookBarHeight = 58.0f;
inline constexpr float kBookCardWidth = 148.0f;

// "Untitled Book" or the title, with " *" while modified.
std::string book_bar_title(const BookScreenModel& model);
// "3 pages  |  right bound  |  right to left", and "|  Opening Page 2…" while a switch waits
std::string book_details_line(const BookScreenModel& model);
// "Exporting 5/12…  Cancel", "Finishing export…  Cancel", or the glyph and "Export".
std::string book_export_label(const BookScreenModel& model);
// The card's thumbnail size for the page shape: at most 132 points wide, 60 to 200 high.
UiPoint book_card_thumbnail_size(float card_width, float aspect);

// The Book screen without an open Book: continue the last Book, create or open one, one of
// the other recent Books, or back to the canvas.
struct BookStartCardModel {
  struct Recent {
    std::string name;
    std::filesystem::path path;
  };
  std::vector<Recent> recent;  // most recent first
};
BookScreenOutput paint_book_start_card(Painter& painter, const UiRect& area, const BookStartCardModel& model,
                                       const BookPointer& pointer, const UiPalette& palette);
std::vector<AppAction> book_start_card(UiContext& context, const UiRect& area, const BookStartCardModel& model);

BookScreenOutput paint_book_screen(Painter& painter, const UiRect& area, const BookScreenModel& model,
                                   const BookPointer& pointer, const UiPalette& palette);
std::vector<AppAction> book_screen(UiContext& context, const UiRect& area, BookScreenModel model);

}  // namespace quoril
