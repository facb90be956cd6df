/*
 * Lays out and paints the Book's page grid with its command bar, and the start card with its
 * recent Books, through a Painter. The paint functions take a model and a BookPointer and return a
 * BookScreenOutput of actions, hover text and requests, without calling ImGui themselves. The
 * wrappers at the end open the window, read the mouse, paint and then act on that output, placing
 * rename fields and opening popups. Scroll offset, menu page and open renames live in the
 * context's memory between frames.
 */
#include "ui/book/book_screen.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/color_panels/book_timeline_menus.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"
#include "ui/gui/rename_label.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/layers/book_bar.h"
#include "ui/tools/page_guides.h"

namespace quoril {

namespace {

constexpr float kMargin = 20, kGridSpacing = 12, kCardPad = 6, kButtonHeight = 28, kSmallButton = 22,
                kButtonGap = 6, kTitleMin = 24, kThumbMaxWidth = 132;
constexpr char32_t kGlyphSave = 0xE248, kGlyphAddPage = 0xE3D4, kGlyphRedo = 0xE036, kGlyphUndo = 0xE038,
                   kGlyphExport = 0xE2CA, kGlyphOpen = 0xE6F0, kGlyphCopy = 0xE1CA, kGlyphOwnSetup = 0xE6B8;

// What one paint pass shares: where to draw, what the mouse did, and the output being filled. Its
// members are references, so it must not outlive the call that made it.
struct Screen {
  Painter& p;
  const UiPalette& palette;
  const BookPointer& pointer;
  BookScreenOutput& out;

  bool hovered(const UiRect& r) const { return pointer.hover && r.contains(*pointer.hover); }
  // A click on an enabled control; its hover text shows either way.
  bool clicked(const UiRect& r, std::string_view hover = {}, bool enabled = true) {
    if (hovered(r)) {
      if (enabled) out.pointing_hand = true;
      // A control painted later under the same pointer overwrites this text, so the last one
      // painted wins.
      if (!hover.empty()) out.hover_text = std::string(hover);
    }
    return enabled && pointer.click && r.contains(*pointer.click);
  }
  TextStyle style(float size, Rgba8 color) const { return TextStyle{FontFamily::Proportional, size, color}; }
  float text_width(std::string_view text, float size = kTextButton) {
    return p.text_size(text, style(size, palette.text_color)).x;
  }

  void button_face(const UiRect& r, std::string_view label, bool enabled, bool accent = false) {
    const bool hot = enabled && hovered(r);
    const Rgba8 fill = accent ? (hot ? palette.accent_soft_color : palette.accent_color)
                              : (hot ? palette.widget_hover_color : palette.widget_color);
    p.rect_filled(r, 4, fill);
    // The disabled test comes before the accent one, so an accent button that is off still gets
    // the weak ink.
    const Rgba8 ink = !enabled ? palette.text_weak_color : accent ? palette.on_accent_color : palette.text_color;
    p.text(r.center(), TextAnchor::center(), label, style(kTextButton, ink));
  }
};

// The text cut with an ellipsis to fit `width`.
std::string fitted(Screen& s, const std::string& text, float width, float size) {
  if (s.text_width(text, size) <= width) return text;
  std::string cut = text;
  while (!cut.empty()) {
    do cut.pop_back();
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
    if (s.text_width(cut + "…", size) <= width) return cut + "…";
  }
  // Reached when not even one shortened form fits. The ellipsis comes back although it may be
  // wider than `width`, so a text that was too wide never turns into nothing.
  return "…";
}

// Measuring and painting both take widths from here, so the bar ends where the measurement said. A
// text button gets 10 units of padding on either side.
float button_width(Screen& s, const BookBarButton& b) {
  if (b.kind == BookButtonKind::Separator) return 9;
  return s.text_width(b.text) + 20;
}

// Gathers the bar's inputs for one arrangement. paint_bar calls it for each `mode` it tries and
// again for the list it paints, so both see the same labels and states.
BookBarInputs bar_inputs(const BookScreenModel& m, std::uint8_t mode, bool title_hidden) {
  BookBarInputs in;
  in.mode = mode;
  in.title_hidden = title_hidden;
  in.title = book_bar_title(m);
  in.page_count = book_details_line(m);
  in.export_label = book_export_label(m);
  in.save_label = icon_label(kGlyphSave, tr("book.bar.save"));
  in.add_page_label = icon_label(kGlyphAddPage, tr("book.bar.add_page"));
  in.redo_label = icon_label(kGlyphRedo, tr("book.bar.redo"));
  in.undo_label = icon_label(kGlyphUndo, tr("book.bar.undo"));
  in.state = {m.export_running, m.can_undo, m.can_redo};
  in.undo_chord = m.undo_chord;
  in.redo_chord = m.redo_chord;
  return in;
}

// Counts a gap after each button, the last included: buttons 100 and 50 wide give 106 + 56 = 162,
// although they cover 156.
float buttons_width(Screen& s, const std::vector<BookBarButton>& list) {
  float w = 0;
  for (const BookBarButton& b : list) w += button_width(s, b) + kButtonGap;
  return w;
}

void paint_bar(Screen& s, const UiRect& bar, const BookScreenModel& m) {
  s.p.rect_filled(bar, 0, s.palette.bar_color);
  s.p.line({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f}, Stroke{1, s.palette.border_color});
  const float available = bar.width() - 2 * kMargin;
  // The widest arrangement that fits; the narrowest when none does.
  std::uint8_t mode = 3;
  for (std::uint8_t candidate = 0; candidate < 4; ++candidate)
    if (buttons_width(s, book_bar_button_list(bar_inputs(m, candidate, false))) <= available) {
      mode = candidate;
      break;
    }
  // What the buttons leave for the title. It goes negative when even mode 3 is too wide, which
  // hides the title as well.
  const float room = available - buttons_width(s, book_bar_button_list(bar_inputs(m, mode, false)));
  const bool title_hidden = room < kTitleMin;
  s.out.bar_mode = mode;
  if (!title_hidden) {
    s.p.text({bar.min.x + kMargin, bar.min.y + 10}, TextAnchor::left_top(), fitted(s, book_bar_title(m), room, kTextHeading),
             s.style(kTextHeading, s.palette.text_color));
    s.p.text({bar.min.x + kMargin, bar.max.y - 10}, TextAnchor{0, 2}, fitted(s, book_details_line(m), room, kTextSmall),
             s.style(kTextSmall, s.palette.text_weak_color));
  }
  // Drawn in order from the right end, so the first button sits leftmost.
  const std::vector<BookBarButton> list = book_bar_button_list(bar_inputs(m, mode, title_hidden));
  // Adding one gap back takes off the trailing gap of buttons_width: with 162 measured, the row
  // starts 156 left of the margin and its last button ends exactly there.
  float x = bar.max.x - kMargin - buttons_width(s, list) + kButtonGap;
  const float y = bar.center().y - kButtonHeight / 2;
  for (const BookBarButton& b : list) {
    const float w = button_width(s, b);
    const UiRect r = UiRect::from_min_size(x, y, w, kButtonHeight);
    x += w + kButtonGap;
    if (b.kind == BookButtonKind::Separator) {
      s.p.line({r.center().x, r.min.y + 4}, {r.center().x, r.max.y - 4}, Stroke{1, s.palette.border_color});
      continue;
    }
    s.button_face(r, b.text, b.enabled, b.kind == BookButtonKind::AddPage);
    if (!s.clicked(r, b.hover, b.enabled)) continue;
    // An action goes out when the button carries one. More also raises a flag, because its popup
    // is opened by book_screen once painting is done.
    if (b.action) s.out.actions.push_back(*b.action);
    if (b.kind == BookButtonKind::More) s.out.open_more_menu = true;
  }
}

// One card: the thumbnail (a double-click opens the page), "Own setup" when the page has its
// own margins, the number and title, and the button row. In a right-to-left Book "earlier"
// points right, as the pages read.
void paint_card(Screen& s, const UiRect& card, UiPoint thumb_size, std::size_t index, std::size_t count,
                const BookPageCard& page, bool right_to_left) {
  // The live page has the thicker border, and the content is inset from the inside of that border.
  const float stroke = page.live ? 2.0f : 1.0f;
  s.p.rect_filled(card, 4, s.palette.panel_color);
  s.p.rect_stroke(card, 4, Stroke{stroke, page.live ? s.palette.accent_color : s.palette.border_color});
  const float inner_x = card.min.x + stroke + kCardPad;
  const float inner_w = card.width() - 2 * (stroke + kCardPad);
  float y = card.min.y + stroke + kCardPad;
  const UiRect thumb = UiRect::from_min_size(inner_x + (inner_w - thumb_size.x) / 2, y, thumb_size.x, thumb_size.y);
  s.p.rect_filled(thumb, 3, s.palette.field_color);
  if (page.thumbnail)
    s.p.image(thumb, page.thumbnail, {0, 0}, {1, 1});
  else  // still being made: the page's number stands in
    s.p.text(thumb.center(), TextAnchor::center(), std::to_string(index + 1), s.style(24, s.palette.text_weak_color));
  s.p.rect_stroke(thumb, 2, Stroke{1, s.hovered(thumb) ? s.palette.border_hover_color : s.palette.border_color});
  if (s.hovered(thumb)) s.out.pointing_hand = true;
  if (s.pointer.double_click && thumb.contains(*s.pointer.double_click))
    s.out.actions.push_back(make_action<ActionTag::OpenBookPage>(std::uint64_t{index}));
  // A right-click on the thumbnail or the title records the page here; book_screen opens the menu
  // afterwards.
  if (s.pointer.right_click && thumb.contains(*s.pointer.right_click)) s.out.page_menu = index;
  if (page.own_setup) {
    // text() gives back the box it painted, which then serves as the hover area for the tip.
    const UiRect own = s.p.text({thumb.max.x - 3, thumb.max.y - 3}, TextAnchor{2, 2}, icon_label(kGlyphOwnSetup, tr("book.card.own_setup")),
                                s.style(kTextSmall, s.palette.text_weak_color));
    if (s.hovered(own)) s.out.hover_text = std::string(tr("book.card.own_setup_tip"));
  }
  y = thumb.max.y + 6;

  const std::string number = fmt::format("{}.", index + 1);
  s.p.text({inner_x, y}, TextAnchor::left_top(), number, s.style(kTextBody, s.palette.text_color));
  const float title_x = inner_x + s.text_width(number, kTextBody) + 3;
  // The width is cut to whole units and stops at 0 when the number alone fills the row.
  const UiRect title = UiRect::from_min_size(title_x, y - 2, std::max(0.0f, std::floor(inner_x + inner_w - title_x)),
                                             kTextBody + 6);
  // Recorded while renaming too, since book_screen lays the open name field over this box.
  s.out.title_boxes.emplace_back(index, title);
  // During a rename the field covers this spot, so the title is neither painted under it nor open
  // to clicks.
  if (!page.renaming) {
    const std::string shown = page.title.empty() ? std::string(tr("book.card.untitled")) : page.title;
    s.p.text({title.min.x, y}, TextAnchor::left_top(), fitted(s, shown, title.width(), kTextBody),
             s.style(kTextBody, s.palette.text_color));
    if (s.hovered(title)) s.out.hover_text = std::string(tr("book.card.rename_tip"));
    if (s.pointer.double_click && title.contains(*s.pointer.double_click)) s.out.rename_start = index;
    if (s.pointer.right_click && title.contains(*s.pointer.right_click)) s.out.page_menu = index;
  }
  y = title.max.y + 6;

  float x = inner_x;
  // Hands out the box for the next button and moves `x` on by 22 + 4 = 26, so the buttons stand in
  // the order of the calls.
  const auto next = [&] {
    const UiRect r = UiRect::from_min_size(x, y, kSmallButton, kSmallButton);
    x += kSmallButton + 4;
    return r;
  };
  // The caller builds the action before a click is known, for disabled buttons too, so the payload
  // has to be computable for every page.
  const auto icon_button = [&](char32_t glyph, std::string_view hover, bool enabled, AppAction action) {
    const UiRect r = next();
    s.button_face(r, icon_utf8(glyph), enabled);
    if (s.clicked(r, hover, enabled)) s.out.actions.push_back(std::move(action));
  };
  const auto i = std::uint64_t{index};
  icon_button(kGlyphOpen, tr("book.card.open"), true, make_action<ActionTag::OpenBookPage>(i));
  icon_button(kGlyphCopy, tr("book.card.duplicate"), true, make_action<ActionTag::DuplicateBookPage>(i));
  // The glyph follows the reading direction while the move goes to the lower index either way:
  // page 3 sends {3, 2}. On page 0 the button is off but its payload is still built, and i - 1
  // would wrap there, hence the 0.
  icon_button(right_to_left ? icon::kCaretRight : icon::kCaretLeft, tr("book.card.earlier"), index > 0,
              make_action<ActionTag::MoveBookPage>(payload::U64x2{i, i > 0 ? i - 1 : 0}));
  // Off on the last page, so the target i + 1 stays within the Book whenever the action is posted.
  icon_button(right_to_left ? icon::kCaretLeft : icon::kCaretRight, tr("book.card.later"), index + 1 < count,
              make_action<ActionTag::MoveBookPage>(payload::U64x2{i, i + 1}));
  // The only page left cannot be deleted from its card.
  icon_button(icon::kTrash, tr("book.card.delete"), count > 1, make_action<ActionTag::RequestDeletePage>(i));
}

// Adds up what paint_card stacks: for a thumbnail 200 high, 16 + 200 + 6 + 12 + 22 = 256 plus
// kTextBody. The thicker border of the live page is counted for all cards, which keeps the rows
// even. A changed vertical step in paint_card needs the same change here.
float card_height(UiPoint thumb) { return 2 * (2 + kCardPad) + thumb.y + 6 + kTextBody + 6 + 6 + kSmallButton; }

}  // namespace

std::string book_bar_title(const BookScreenModel& m) {
  return fmt::format("{}{}", m.title.value_or(std::string(tr("book.screen.untitled"))), m.modified ? " *" : "");
}

std::string book_details_line(const BookScreenModel& m) {
  const std::size_t n = m.pages.size();
  std::string line = tr_args(n == 1 ? "book.bar.pages_one" : "book.bar.pages", {{"count", std::to_string(n)}});
  line += "  |  ";
  line += tr(m.right_bound ? "book.bar.right_bound" : "book.bar.left_bound");
  if (m.right_to_left) line += fmt::format("  |  {}", tr("book.bar.right_to_left"));
  if (m.opening) line += fmt::format("  |  {}", *m.opening);
  return line;
}

// Three states: idle, running with known progress, and running without it, which reads as
// finishing. In the progress pair the part done comes first and the total second.
std::string book_export_label(const BookScreenModel& m) {
  if (!m.export_running) return icon_label(kGlyphExport, tr("book.bar.export"));
  if (m.export_progress)
    return tr_args("book.bar.exporting", {{"done", std::to_string(m.export_progress->first)},
                                          {"total", std::to_string(m.export_progress->second)}});
  return std::string(tr("book.bar.finishing"));
}

// `aspect` is width over height; at 0.01 or below, 0.7 stands in, which also avoids a division by
// zero. On a card 160 wide the inner width is 146 and the thumbnail 132, so an aspect of 0.7 gives
// a height of about 189, while 0.25 gives 528, held to 200.
UiPoint book_card_thumbnail_size(float card_width, float aspect) {
  const float inner = std::max(card_width - 2 * (1 + kCardPad), 1.0f);
  const float w = std::min(inner, kThumbMaxWidth);
  const float a = aspect <= 0.01f ? 0.7f : aspect;
  return {w, std::clamp(w / a, 60.0f, 200.0f)};
}

BookScreenOutput paint_book_screen(Painter& painter, const UiRect& area, const BookScreenModel& model,
                                   const BookPointer& pointer, const UiPalette& palette) {
  BookScreenOutput out;
  Screen s{painter, palette, pointer, out};
  painter.rect_filled(area, 0, palette.backdrop_color);
  const UiRect grid{{area.min.x, area.min.y + kBookBarHeight}, area.max};
  // Kept at 1 or more so that a window narrower than its margins still gives a positive card
  // width.
  const float usable = std::max(grid.width() - 2 * kMargin, 1.0f);
  const float card_w = std::min(kBookCardWidth, usable);
  const UiPoint thumb = book_card_thumbnail_size(card_w, model.page_aspect);
  const float card_h = card_height(thumb);
  // N cards need N widths but N - 1 gaps, so one gap is added to the space before dividing: 324
  // usable with cards of 100 gives 336 / 112 = 3. At least one column remains in a narrow window.
  const std::size_t columns =
      std::max<std::size_t>(1, static_cast<std::size_t>((usable + kGridSpacing) / (card_w + kGridSpacing)));
  const std::size_t count = model.pages.size();
  const float top = grid.min.y + 8;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t row = i / columns, column = i % columns;
    const float from_edge = kMargin + column * (card_w + kGridSpacing);
    // A right-to-left Book is measured from the right edge, so page 0 sits at the top right and
    // rows fill leftwards.
    const float x = model.right_to_left ? grid.max.x - from_edge - card_w : grid.min.x + from_edge;
    const float y = top + row * (card_h + kGridSpacing) - pointer.scroll;
    // Cards wholly above or below the grid are skipped. They leave no title box either, so no
    // rename field is placed for them.
    if (y + card_h < grid.min.y || y > grid.max.y) continue;
    paint_card(s, UiRect::from_min_size(x, y, card_w, card_h), thumb, i, count, model.pages[i], model.right_to_left);
  }
  // Rounds up, so a part-filled row counts: 7 pages in 3 columns make 9 / 3 = 3 rows, and no pages
  // make 0.
  const std::size_t rows = (count + columns - 1) / columns;
  // Taken from all pages and not from the painted cards, so the height does not change with the
  // scroll. The 8 is the space above the first row, also used for `top`.
  out.content_height = 8 + 12 + rows * (card_h + kGridSpacing);
  // The bar last, over any card scrolled under it; a pointer on the bar belongs to it.
  std::erase_if(out.title_boxes, [&](const auto& b) { return b.second.min.y < grid.min.y; });
  paint_bar(s, UiRect{area.min, {area.max.x, area.min.y + kBookBarHeight}}, model);
  return out;
}

BookScreenOutput paint_book_start_card(Painter& painter, const UiRect& area, const BookStartCardModel& model,
                                       const BookPointer& pointer, const UiPalette& palette) {
  BookScreenOutput out;
  Screen s{painter, palette, pointer, out};
  painter.rect_filled(area, 0, palette.backdrop_color);
  constexpr float kWidth = 420;
  const float x = area.center().x - kWidth / 2;
  // Starts 18% of the way down but at least 40 units: 180 in an area 1000 high, 40 in one of 200.
  float y = area.min.y + std::max(40.0f, area.height() * 0.18f);
  painter.text({x, y}, TextAnchor::left_top(), tr("book.screen.heading"), s.style(kTextHeading, palette.text_color));
  y += kTextHeading + 8;
  painter.text({x, y}, TextAnchor::left_top(), tr("book.screen.intro"),
               s.style(kTextBody, palette.text_weak_color));
  y += kTextBody + 18;
  // Captures `y` by reference and moves it down 42 after each button, so the buttons stack in the
  // order of the calls and a skipped one leaves no hole.
  const auto wide_button = [&](const std::string& label, std::string_view hover, AppAction action, bool accent = false) {
    const UiRect r = UiRect::from_min_size(x, y, kWidth, 34);
    s.button_face(r, fitted(s, label, kWidth - 20, kTextButton), true, accent);
    if (s.clicked(r, hover)) out.actions.push_back(std::move(action));
    y += 34 + 8;
  };
  // The first recent Book becomes the accented Continue button, with its path as the hover text.
  if (!model.recent.empty())
    wide_button(fmt::format("{}  Continue \"{}\"", icon_utf8(icon::kBookOpen), model.recent[0].name),
                model.recent[0].path.string(), make_action<ActionTag::OpenRecentBook>(model.recent[0].path), true);
  wide_button(icon_label(icon::kPlus, tr("book.screen.new")), {}, make_action<ActionTag::NewBook>());
  wide_button(icon_label(icon::kFolderOpen, tr("book.screen.open")), {}, make_action<ActionTag::OpenBook>());
  // The list starts at entry 1 because entry 0 is the Continue button, so a single recent Book
  // gets no list heading.
  if (model.recent.size() > 1) {
    y += 10;
    painter.text({x, y}, TextAnchor::left_top(), tr("book.screen.recent"), s.style(kTextBody, palette.text_color));
    y += kTextBody + 10;
    for (std::size_t i = 1; i < model.recent.size(); ++i)
      wide_button(icon_label(icon::kBook, model.recent[i].name), model.recent[i].path.string(),
                  make_action<ActionTag::OpenRecentBook>(model.recent[i].path));
  }
  y += 10;
  wide_button(std::string(tr("book.screen.back")), {}, make_action<ActionTag::TogglePageManager>());
  return out;
}

namespace {

// Remembers which page the menu was opened on: the output names the page just in the frame of the
// right-click, while the popup stays open over many.
constexpr std::uint64_t kPageMenuIndex = ui_id("book_screen_page_menu");

// The one key for a page's rename, used to begin it, to ask whether it is open and to draw its
// field. All three must agree on it.
std::uint64_t title_key(std::size_t index) { return rename_label_key("book_page_title", index); }

// A rename starts from the text the card shows, which for a page without a title is the untitled
// label.
std::string rename_default(const BookPageCard& page) {
  return page.title.empty() ? std::string(tr("book.card.untitled")) : page.title;
}

// The "more" menu: the commands the bar had no room for.
void more_menu(const BookScreenModel& m, std::uint8_t mode, std::vector<AppAction>& actions) {
  // BeginPopup returns false while the popup is closed, and EndPopup must not be called then.
  if (!ImGui::BeginPopup("##book_more")) return;
  BookMenuInput in;
  // `mode` has to be the one paint_bar chose, or the menu and the bar would disagree about which
  // commands were left out.
  in.overflow = mode >= 3 ? 3 : mode;
  in.export_running = m.export_running;
  in.can_undo = m.can_undo;
  in.can_redo = m.can_redo;
  in.export_label = book_export_label(m);
  in.save_label = icon_label(kGlyphSave, tr("book.bar.save"));
  in.add_page_label = icon_label(kGlyphAddPage, tr("book.bar.add_page"));
  in.redo_label = icon_label(kGlyphRedo, tr("book.bar.redo"));
  in.undo_label = icon_label(kGlyphUndo, tr("book.bar.undo"));
  in.undo_chord = m.undo_chord;
  in.redo_chord = m.redo_chord;
  book_menu_items(in, actions);
  ImGui::EndPopup();
}

void page_menu(UiContext& context, const BookScreenModel& m, std::vector<AppAction>& actions) {
  if (!ImGui::BeginPopup("##book_page_menu")) return;
  const std::size_t index = context.memory().get_or<std::size_t>(kPageMenuIndex, 0);
  // The remembered index can outlast its page while the popup is open, so it is checked against
  // the pages of this frame.
  if (index < m.pages.size()) {
    const PageRowMenuInput in{index, m.pages[index].title.empty() ? tr_args("book.screen.page_n", {{"number", std::to_string(index + 1)}})
                                                                    : m.pages[index].title};
    // Both rows go through page_row_choice, with true for the rename and false for the setup.
    // Whatever the choice carries is then carried out, and the popup closes.
    std::optional<PageRowChoice> choice;
    if (ImGui::Selectable(page_row_rename_label().c_str())) choice = page_row_choice(in, true);
    if (ImGui::Selectable(page_row_setup_label().c_str())) choice = page_row_choice(in, false);
    if (choice) {
      if (choice->rename) begin_rename(context.memory(), title_key(index), rename_default(m.pages[index]));
      if (choice->action) actions.push_back(*choice->action);
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::EndPopup();
}

}  // namespace

namespace {

// The full-area window both screens draw into.
void begin_screen_window(const UiRect& area) {
  ImGui::SetNextWindowPos(ImVec2(area.min.x, area.min.y));
  ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
  // Begin reads these three values, so they are popped right after it; left in place they would
  // also strip the popups and tooltips opened inside the window.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  // NoScrollWithMouse is set because book_screen turns the wheel into an offset of its own. The
  // caller owes an ImGui::End, whatever Begin returns.
  ImGui::Begin("##book_screen", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
}

BookPointer window_pointer() {
  BookPointer pointer;
  // The window does not count as hovered while a popup or another window has the mouse, so an
  // empty pointer goes out and nothing underneath lights up or reacts.
  if (!ImGui::IsWindowHovered()) return pointer;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  pointer.hover = UiPoint{mouse.x, mouse.y};
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) pointer.click = pointer.hover;
  // ImGui also reports a plain click on the second press of a double-click, so both fields can be
  // set in one frame.
  if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) pointer.double_click = pointer.hover;
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) pointer.right_click = pointer.hover;
  return pointer;
}

void finish_pointer(const BookScreenOutput& out, const BookPointer& pointer) {
  if (out.pointing_hand) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (!out.hover_text.empty() && pointer.hover) ImGui::SetTooltip("%s", out.hover_text.c_str());
}

}  // namespace

std::vector<AppAction> book_start_card(UiContext& context, const UiRect& area, const BookStartCardModel& model) {
  begin_screen_window(area);
  const BookPointer pointer = window_pointer();
  DrawListPainter painter(ImGui::GetWindowDrawList(), context);
  BookScreenOutput out = paint_book_start_card(painter, area, model, pointer, ui_palette(context));
  finish_pointer(out, pointer);
  ImGui::End();
  return std::move(out.actions);
}

// The model is taken by value because `renaming` is filled in here, from the renames open in the
// context's memory, before painting reads it.
std::vector<AppAction> book_screen(UiContext& context, const UiRect& area, BookScreenModel model) {
  begin_screen_window(area);
  for (std::size_t i = 0; i < model.pages.size(); ++i) model.pages[i].renaming = rename_in_progress(context.memory(), title_key(i));
  const std::uint64_t scroll_key = ui_id("book_screen_scroll");
  BookPointer pointer = window_pointer();
  pointer.scroll = context.memory().get_or<float>(scroll_key, 0.0f);
  // Turning the wheel down gives a negative value and so raises the offset, by 60 units a notch.
  // It counts only while the mouse is over this window.
  if (pointer.hover) pointer.scroll -= ImGui::GetIO().MouseWheel * 60.0f;
  DrawListPainter painter(ImGui::GetWindowDrawList(), context);
  BookScreenOutput out = paint_book_screen(painter, area, model, pointer, ui_palette(context));
  // The content height is known only after painting, so the offset is held to its range here, for
  // the next frame. Content of 1000 in a grid 600 high may scroll to 400; content that fits gives
  // 0.
  const float limit = std::max(0.0f, out.content_height - (area.height() - kBookBarHeight));
  context.memory().set<float>(scroll_key, std::clamp(pointer.scroll, 0.0f, limit));
  finish_pointer(out, pointer);

  // Comes before the loop below, which looks for open renames to place their fields.
  if (out.rename_start && *out.rename_start < model.pages.size())
    begin_rename(context.memory(), title_key(*out.rename_start), rename_default(model.pages[*out.rename_start]));
  // The open title field sits over its card's title.
  for (const auto& [index, box] : out.title_boxes) {
    if (index >= model.pages.size() || !rename_in_progress(context.memory(), title_key(index))) continue;
    ImGui::SetCursorScreenPos(ImVec2(box.min.x, box.min.y));
    RenameFieldRule rule;
    // At least 48 units wide, so that the field stays usable when the number leaves the title
    // little room.
    rule.width = std::max(box.width(), 48.0f);
    const RenameFieldResult field = rename_field(context, title_key(index), model.pages[index].title, rule);
    if (field.renamed)
      out.actions.push_back(make_action<ActionTag::RenameBookPage>(RecordPayload::of(BookPageRename{index, *field.renamed})));
  }
  open_popup_on_click(out.open_more_menu, "##book_more");
  if (out.page_menu) {
    // Stored before page_menu runs, since that reads it back. OpenPopup here and BeginPopup there
    // share one window and ID scope, which ImGui needs to match the name.
    context.memory().set<std::size_t>(kPageMenuIndex, *out.page_menu);
    ImGui::OpenPopup("##book_page_menu");
  }
  // Both menus are called each frame and draw nothing while closed. Their actions come after those
  // of the painted controls in the returned list.
  more_menu(model, out.bar_mode, out.actions);
  page_menu(context, model, out.actions);
  ImGui::End();
  return std::move(out.actions);
}

}  // namespace quoril
