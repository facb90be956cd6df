// The Book screen: the full-window page that replaces the canvas while the pages show. The
// Book bar on top (title, page count and binding, Export, Save, Save As, Add Page, Close Book)
// and below it the page grid: one card per page with its thumbnail, its label and the
// buttons that move, duplicate and delete it; clicking a thumbnail opens that page for
// editing. Right-to-left Books lay their cards out from the right.
//
// paint_book_screen lays out and paints through the painter with this frame's pointer, so
// the layout is tested with a recording painter; book_screen draws it into the toolkit
// frame. Neither changes anything: the user's choices come back as actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/gui/painter.h"
#include "ui/gui/palette.h"

namespace quoril {

class UiContext;

struct BookPageCard {
  std::string label;
  void* thumbnail = nullptr;  // a texture, or none while it is made
  bool live = false;          // the page being edited
};

struct BookScreenModel {
  std::string title;  // the Book's display name
  bool modified = false;
  bool right_bound = false;
  bool right_to_left = false;
  bool export_running = false;
  float page_aspect = 0.7f;  // width / height
  std::vector<BookPageCard> pages;
};

struct BookPointer {
  std::optional<UiPoint> hover;
  std::optional<UiPoint> click;
  float scroll = 0;  // the grid's scroll offset in points
};

struct BookScreenOutput {
  std::vector<AppAction> actions;
  bool pointing_hand = false;
  float content_height = 0;  // of the grid, for the scroll limit
};

inline constexpr float kBookBarHeight = 58.0f;
inline constexpr float kBookCardWidth = 168.0f;

// "3 pages  |  right bound  |  right to left"
std::string book_details_line(const BookScreenModel& model);

BookScreenOutput paint_book_screen(Painter& painter, const UiRect& area, const BookScreenModel& model,
                                   const BookPointer& pointer, const UiPalette& palette);
std::vector<AppAction> book_screen(UiContext& context, const UiRect& area, const BookScreenModel& model);

}  // namespace quoril
