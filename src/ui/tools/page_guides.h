// A Book page's trim and safe guides over the canvas, and the context menu of a page row
// (rename, page setup) with the Page Setup dialog's margins in millimetres.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

// min x, min y, max x, max y in canvas pixels.
using GuideRect = std::array<float, 4>;

enum class PageGuide : std::uint8_t { Safe, Trim };
// The guides to draw, in order: the safe area when it starts more than half a pixel inside
// the trim, then the trim when it starts more than half a pixel into the page (a bleed).
std::vector<PageGuide> page_guides_to_draw(const GuideRect& trim, const GuideRect& safe);

// The four corners of a guide through the canvas view's mapping (canvas pixel to screen
// point), in the order (min, min), (max, min), (max, max), (min, max).
std::array<UiPoint, 4> guide_corners(const GuideRect& r, const std::function<UiPoint(UiPoint)>& to_screen);
// Draws one guide into the current window's draw list: its edges 1.5 points wide and the
// label ("trim" or "safe") 4 points right and 2 down of its first corner.
void page_guide_outline(const GuideRect& r, PageGuide guide, const std::function<UiPoint(UiPoint)>& to_screen);

// Page Setup's margins from pixels at the Book's resolution: pixels per millimetre are
// max(dpi / 25.4, 0.01).
float pixels_to_millimetres(float pixels, float dpi);

// The context menu of a Book page row ("Rename page", "Page setup…"); Rename puts the
// page's name into the row's rename buffer, Page setup queues OpenPageSetup.
struct PageRowMenuInput {
  std::uint64_t page = 0;
  std::string name;
};
// What a choice does: the name for the rename buffer, or the action.
struct PageRowChoice {
  std::optional<std::string> rename;
  std::optional<AppAction> action;
};
PageRowChoice page_row_choice(const PageRowMenuInput& in, bool rename_chosen);
// The two entries' texts with their glyphs; the Book screen's card menu shows the same.
std::string page_row_rename_label();
std::string page_row_setup_label();
// The rename buffer's id in the toolkit's per-id memory for a page.
std::uint64_t page_rename_buffer_id(std::uint64_t page);
// Attaches the menu to the last item (a secondary click opens it).
void page_row_menu(UiContext& ui, const PageRowMenuInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
