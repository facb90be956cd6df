/*
 * Paints the Book screen and its start card into a recording painter and checks both the shapes
 * drawn and the output returned. A simulated click takes two paints: the first finds the box of a
 * text, the second puts the pointer at its centre and returns the resulting actions, hover text or
 * menu requests. Nothing carries over between paints except the model the test holds, so a test
 * changes the model and paints again to see the effect. The bar titles, detail lines, thumbnail
 * sizes and export summaries are also checked directly as plain functions.
 */
#include <gtest/gtest.h>

#include "ui/book/book_export_dialog.h"
#include "ui/book/book_screen.h"
#include "ui/gui/icons.h"
#include "ui/layers/book_bar.h"

namespace quoril {
namespace {

// The default area is wide enough for the bar's widest arrangement, mode 0. Tests of narrower bars
// pass their own area.
const UiRect kArea = UiRect::from_min_size(0, 0, 1280, 800);

// Three is the smallest count with a page that can move both ways. The middle title is left empty
// so that its card has to fall back to "Untitled".
BookScreenModel three_pages() {
  BookScreenModel m;
  m.title = "Vol 1";
  m.page_aspect = 0.65f;
  for (const char* title : {"Cover", "", "Page 3"}) m.pages.push_back(BookPageCard{title});
  m.pages[1].live = true;
  return m;
}

// Keeps the shapes and the output of one paint together, so a box looked up here belongs to the
// same layout as the output.
struct Shot {
  RecordingPainter painter;
  BookScreenOutput out;
};

Shot paint(const BookScreenModel& m, const BookPointer& pointer = {}, const UiRect& area = kArea) {
  Shot s;
  s.out = paint_book_screen(s.painter, area, m, pointer, dark_palette());
  return s;
}

// Keeps paint order and drops the shapes that are not text.
std::vector<std::string> texts(const Shot& s) {
  std::vector<std::string> out;
  for (const PaintShape& shape : s.painter.shapes)
    if (const auto* t = std::get_if<paint::Text>(&shape)) out.push_back(t->text);
  return out;
}

// The nth match counts from zero. The decrement comes last in the condition, so shapes with other
// text don't use it up: with nth 1 the first match lowers it to 0 and the second is returned. Too
// few matches give nullopt.
std::optional<UiRect> box_of(const Shot& s, std::string_view text, std::size_t nth = 0) {
  for (const PaintShape& shape : s.painter.shapes)
    if (const auto* t = std::get_if<paint::Text>(&shape); t && t->text == text && nth-- == 0) return t->box;
  return std::nullopt;
}

// A click (or double-click) in the middle of the nth text.
BookScreenOutput press(const BookScreenModel& m, std::string_view text, std::size_t nth = 0, bool twice = false) {
  // This paint has no pointer and serves just to find the box. The click goes into a separate
  // paint of the same model, which lays out the same way.
  const auto box = box_of(paint(m), text, nth);
  EXPECT_TRUE(box.has_value()) << text;
  // A missing text has already failed the expectation above. The default point lets the helper
  // finish and return an output.
  const UiPoint c = box ? box->center() : UiPoint{};
  BookPointer pointer;
  // The hover point is set along with the click, so callers can read the hover text from the same
  // output as the actions.
  pointer.hover = pointer.click = c;
  if (twice) pointer.double_click = c;
  return paint(m, pointer).out;
}

// Compares whole strings, so "1" on a blank thumbnail and "1." beside a title count as different
// texts.
bool has(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

TEST(BookScreen, BarNamesTheBookAndItsExportState) {
  BookScreenModel m = three_pages();
  EXPECT_EQ(book_bar_title(m), "Vol 1");
  m.modified = true;
  // With no title the bar falls back to "Untitled Book", and the star for unsaved changes is added
  // to that name as well.
  m.title.reset();
  EXPECT_EQ(book_bar_title(m), "Untitled Book *");
  EXPECT_EQ(book_details_line(m), "3 pages  |  left bound");
  // Binding side and reading direction are separate flags: the first swaps a word in the line, the
  // second adds a part of its own.
  m.right_bound = m.right_to_left = true;
  EXPECT_EQ(book_details_line(m), "3 pages  |  right bound  |  right to left");
  m.pages.resize(1);
  EXPECT_EQ(book_details_line(m), "1 page  |  right bound  |  right to left");
  m.opening = "Opening Page 2\u2026";  // a page switch waits for its page
  EXPECT_EQ(book_details_line(m), "1 page  |  right bound  |  right to left  |  Opening Page 2\u2026");

  EXPECT_EQ(book_export_label(m), icon_label(0xE2CA, "Export"));
  m.export_running = true;
  m.export_progress = std::pair<std::uint64_t, std::uint64_t>{5, 12};
  EXPECT_EQ(book_export_label(m), "Exporting 5/12…  Cancel");
  // Still running but without progress numbers, which the label shows as finishing instead of a
  // count.
  m.export_progress.reset();
  EXPECT_EQ(book_export_label(m), "Finishing export…  Cancel");
  // While it runs the bar offers Cancel in place of Export.
  const Shot s = paint(m);
  EXPECT_TRUE(has(texts(s), "Finishing export…  Cancel"));
  const BookScreenOutput out = press(m, "Finishing export…  Cancel");
  ASSERT_EQ(out.actions.size(), 1u);
  EXPECT_EQ(out.actions[0].tag, ActionTag::CancelBookExport);
}

TEST(BookScreen, BarFoldsIntoTheMoreMenuWhenNarrow) {
  BookScreenModel m = three_pages();
  m.can_undo = true;
  const Shot wide = paint(m);
  EXPECT_EQ(wide.out.bar_mode, 0);
  EXPECT_TRUE(has(texts(wide), "Close Book"));
  EXPECT_TRUE(has(texts(wide), "Vol 1"));
  // Undo posts the application's Undo (it steps the page history on this screen); Redo has
  // nothing to redo.
  const BookScreenOutput undo = press(m, icon_label(0xE038, "Undo"));
  ASSERT_EQ(undo.actions.size(), 1u);
  EXPECT_EQ(undo.actions[0].tag, ActionTag::Undo);
  EXPECT_TRUE(press(m, icon_label(0xE036, "Redo")).actions.empty());

  // Narrower, the bar steps through its arrangements; only the widest shows Close Book.
  std::uint8_t last = 0;
  // The widths go from 1000 down to 100 in steps of 20, and the mode may stay or rise but must not
  // fall. Whole numbers this small are exact in a float, so the last pass really is at 100.
  for (float width = 1000; width >= 100; width -= 20) {
    const Shot narrow = paint(m, {}, UiRect::from_min_size(0, 0, width, 800));
    EXPECT_GE(narrow.out.bar_mode, last) << width;
    last = narrow.out.bar_mode;
    // The mode was stored just above, so this ties the Close Book text to mode 0 at the current
    // width, not at the previous one.
    EXPECT_EQ(has(texts(narrow), "Close Book"), last == 0) << width;
  }
  EXPECT_EQ(last, 3);
  const UiRect tiny_area = UiRect::from_min_size(0, 0, 100, 800);
  const Shot tiny = paint(m, {}, tiny_area);
  EXPECT_FALSE(has(texts(tiny), "Vol 1"));  // no room for the title: the menu's hover names it
  const auto more = box_of(tiny, icon_utf8(0xE1FE));
  ASSERT_TRUE(more.has_value());
  BookPointer pointer;
  pointer.hover = pointer.click = more->center();
  const Shot opened = paint(m, pointer, tiny_area);
  EXPECT_TRUE(opened.out.open_more_menu);
  // The hover text has to carry what the narrow bar has no room for: the title, the details line
  // and then the button's own description.
  EXPECT_EQ(opened.out.hover_text, "Vol 1\n3 pages  |  left bound\n\nMore book commands");
}

TEST(BookScreen, CardsNumberTitleAndOfferTheirButtons) {
  BookScreenModel m = three_pages();
  const Shot s = paint(m);
  const auto t = texts(s);
  for (const char* text : {"1.", "Cover", "2.", "Untitled", "3.", "Page 3"}) EXPECT_TRUE(has(t, text)) << text;
  ASSERT_EQ(s.out.title_boxes.size(), 3u);

  const std::string open = icon_utf8(0xE6F0), copy = icon_utf8(0xE1CA), earlier = icon_utf8(icon::kCaretLeft),
                    later = icon_utf8(icon::kCaretRight), trash = icon_utf8(icon::kTrash);
  // Records a failure unless exactly one action was posted. It returns an empty action for an
  // empty list, so index 0 is not read when nothing is there.
  const auto only = [&](const BookScreenOutput& out) {
    EXPECT_EQ(out.actions.size(), 1u);
    return out.actions.empty() ? AppAction{} : out.actions[0];
  };
  // The glyph is drawn once per card, so nth picks the card. The payload counts pages from zero:
  // the card labelled "2." posts 1.
  EXPECT_EQ(*only(press(m, open, 1)).get<std::uint64_t>(), 1u);
  EXPECT_EQ(only(press(m, open, 1)).tag, ActionTag::OpenBookPage);
  EXPECT_EQ(only(press(m, copy, 2)).tag, ActionTag::DuplicateBookPage);
  // The payload is {from, to}: page 1 moves to 0 with the left caret and to 2 with the right one.
  EXPECT_EQ(*only(press(m, earlier, 1)).get<payload::U64x2>(), (payload::U64x2{1, 0}));
  EXPECT_EQ(*only(press(m, later, 1)).get<payload::U64x2>(), (payload::U64x2{1, 2}));
  EXPECT_EQ(only(press(m, trash, 0)).tag, ActionTag::RequestDeletePage);
  EXPECT_TRUE(press(m, earlier, 0).actions.empty());  // the first page moves no earlier
  EXPECT_TRUE(press(m, later, 2).actions.empty());    // the last no later
  // A move button that has nothing to do still explains itself on hover, although it posts no
  // action.
  EXPECT_EQ(press(m, earlier, 0).hover_text, "Move earlier");

  // A double-click on a title starts its rename; a right-click opens its menu.
  EXPECT_EQ(press(m, "Cover", 0, true).rename_start, std::optional<std::size_t>(0));
  EXPECT_EQ(press(m, "Cover").hover_text, "Double-click to rename");
  const auto cover = box_of(s, "Cover");
  BookPointer right;
  right.hover = right.right_click = cover->center();
  EXPECT_EQ(paint(m, right).out.page_menu, std::optional<std::size_t>(0));
  m.pages[0].renaming = true;  // the field is drawn in its place
  EXPECT_FALSE(has(texts(paint(m)), "Cover"));

  // Before its picture arrives a card shows the page number; a page with its own margins
  // says so.
  EXPECT_TRUE(has(t, "1"));
  m.pages[0].renaming = false;
  m.pages[2].own_setup = true;
  const Shot own = paint(m);
  const std::string own_label = icon_label(0xE6B8, "Own setup");
  ASSERT_TRUE(box_of(own, own_label).has_value());
  BookPointer over;
  over.hover = box_of(own, own_label)->center();
  EXPECT_EQ(paint(m, over).out.hover_text, "This page has its own bleed and safe area, not the Book's.");

  // One page: nothing to move and nothing to delete.
  BookScreenModel one = three_pages();
  one.pages.resize(1);
  for (const std::string& glyph : {earlier, later, trash}) EXPECT_TRUE(press(one, glyph).actions.empty());
}

TEST(BookScreen, RightToLeftBooksStartOnTheRightAndSwapTheCarets) {
  BookScreenModel m = three_pages();
  // Measured before the direction is switched, so the check below can show that the first card
  // really moved right and not just past the second.
  const float left_to_right = box_of(paint(m), "1.")->min.x;
  m.right_to_left = true;
  const Shot s = paint(m);
  EXPECT_GT(box_of(s, "1.")->min.x, box_of(s, "2.")->min.x);
  EXPECT_GT(box_of(s, "1.")->min.x, left_to_right);
  // "Move earlier" points right here.
  const auto moved = press(m, icon_utf8(icon::kCaretRight), 1);
  ASSERT_EQ(moved.actions.size(), 1u);
  // The same {from, to} that the left caret posts in a left-to-right book. The direction changes
  // the drawing, not the page order behind it.
  EXPECT_EQ(*moved.actions[0].get<payload::U64x2>(), (payload::U64x2{1, 0}));
}

TEST(BookScreen, ThumbnailsFollowThePageShape) {
  // A 148 card holds a picture 132 wide, and the height is the width divided by the page aspect.
  // An aspect of 0 can't be divided by, so 0.7 is used and gives about 188.6.
  EXPECT_NEAR(book_card_thumbnail_size(148, 0).y, 132 / 0.7f, 0.01f);  // no shape: 0.7
  // The height is kept between 60 and 200: 132 / 4 is 33 and is raised to 60, while 132 / 0.2 is
  // 660 and is cut to 200.
  EXPECT_EQ(book_card_thumbnail_size(148, 4).y, 60.0f);
  EXPECT_EQ(book_card_thumbnail_size(148, 0.2f).y, 200.0f);
  EXPECT_EQ(book_card_thumbnail_size(148, 0.7f).x, 132.0f);
  EXPECT_LT(book_card_thumbnail_size(100, 0.7f).x, 132.0f);  // a narrow grid narrows the card
}

TEST(BookScreen, StartCardContinuesTheLastBookAndListsTheOthers) {
  // The start card has its own model and paint function, so the paint and press helpers above
  // can't be used for it.
  const auto paint_start = [](const BookStartCardModel& m, const BookPointer& pointer = {}) {
    Shot s;
    s.out = paint_book_start_card(s.painter, kArea, m, pointer, dark_palette());
    return s;
  };
  BookStartCardModel none;
  auto t = texts(paint_start(none));
  EXPECT_TRUE(has(t, "Create a multi-page comic, manga, or book project."));
  // Searches inside the texts, because the button's label also holds an icon and the book's name.
  EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](const std::string& x) { return x.find("Continue") != std::string::npos; }));
  EXPECT_FALSE(has(t, "Recent books"));

  BookStartCardModel one;
  one.recent.push_back({"Vol 1", "/b/Vol 1.quorilbook"});
  t = texts(paint_start(one));
  const std::string cont = icon_utf8(icon::kBookOpen) + "  Continue \"Vol 1\"";
  EXPECT_TRUE(has(t, cont));
  EXPECT_FALSE(has(t, "Recent books"));

  BookStartCardModel two = one;
  // The first recent entry feeds the Continue button and the ones after it fill the list, so the
  // heading needs a second entry.
  two.recent.push_back({"Vol 2", "/b/Vol 2.quorilbook"});
  const Shot s = paint_start(two);
  EXPECT_TRUE(has(texts(s), "Recent books"));
  // Both ways of opening a book must post the same action, each with its own path, and show that
  // path on hover.
  for (const auto& [text, path] : {std::pair{cont, "/b/Vol 1.quorilbook"}, std::pair{icon_label(icon::kBook, "Vol 2"), "/b/Vol 2.quorilbook"}}) {
    BookPointer click;
    click.hover = click.click = box_of(s, text)->center();
    const Shot clicked = paint_start(two, click);
    ASSERT_EQ(clicked.out.actions.size(), 1u) << text;
    EXPECT_EQ(clicked.out.actions[0].tag, ActionTag::OpenRecentBook);
    EXPECT_EQ(*clicked.out.actions[0].get<std::filesystem::path>(), std::filesystem::path(path));
    EXPECT_EQ(clicked.out.hover_text, path);
  }
  BookPointer back;
  back.hover = back.click = box_of(s, "Back to canvas")->center();
  const Shot backed = paint_start(two, back);
  ASSERT_EQ(backed.out.actions.size(), 1u);
  EXPECT_EQ(backed.out.actions[0].tag, ActionTag::TogglePageManager);
}

}  // namespace
// Files are pages times strips, with a started strip counted as a whole one. At 6400 high and 1280
// per strip a page makes 5, so 12 pages make 60 files. A strip of 10 is raised to 64, and a page
// 100 high then needs 2.
TEST(BookScreen, ExportSummaryCountsTheFiles) {
  struct Case {
    bool pdf, split;
    std::uint32_t slice;
    std::uint64_t pages;
    std::uint32_t height;
    const char* summary;
    const char* note;
  };
  const Case cases[] = {
      {false, true, 1280, 12, 6400, "12 pages of 1280 px to 60 files.", nullptr},
      {false, true, 1280, 12, 1280, "12 pages to 12 files.", "These pages are not taller than one screen, so nothing is cut."},
      {false, true, 10, 1, 100, "1 page of 64 px to 2 files.", nullptr},  // a stored strip below 64 counts as 64
      {false, false, 1280, 1, 6400, "1 page to 1 file.", nullptr},
      {true, true, 1280, 1, 6400, "1 page in one PDF. PDF keeps whole pages without screen slicing.", nullptr},
      {true, false, 1280, 3, 6400, "3 pages in one PDF. PDF keeps whole pages without screen slicing.", nullptr},
  };
  for (const Case& c : cases) {
    const BookExportChoice choice{c.pdf, c.split, c.slice, c.pages, c.height};
    EXPECT_EQ(book_export_summary(choice), c.summary);
    // A null note in the table means that no note is expected. It is turned into nullopt first,
    // since a std::string must not be built from a null pointer.
    EXPECT_EQ(book_export_note(choice), c.note ? std::optional<std::string>(c.note) : std::nullopt) << c.summary;
  }
}

}  // namespace quoril
