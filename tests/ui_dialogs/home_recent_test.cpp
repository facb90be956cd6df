/*
 * Covers the recent list of the Home screen from stored entries to clicks. Entries become items, a
 * layout places the items, and painting the layout with a pointer state returns the action of a
 * click, if there is one. The current time and the check for existing files are passed in, so no
 * test depends on the clock or the disk. Painted output is read back from a recording painter.
 */
#include <gtest/gtest.h>

#include "ui/dialogs/home_recent.h"
#include "ui/gui/icons.h"

namespace quoril {
namespace {

// Each step of the age text is probed at its first second and, for the shorter ones, at the last
// second before it.
TEST(HomeRecent, AgeTextsAtTheirEdges) {
  // Large enough that subtracting a whole year stays above zero; the type is unsigned and would
  // wrap.
  const std::uint64_t t = 1'000'000'000;
  struct Case {
    std::uint64_t ago;
    const char* text;
  };
  // "Just now" lasts through second 119, so there is no "1 min ago". Weeks start at 7 days, months
  // at 30 and years at 365.
  for (const Case c : {Case{0, "Just now"}, Case{119, "Just now"}, Case{120, "2 min ago"}, Case{3599, "59 min ago"},
                       Case{3600, "1 h ago"}, Case{86399, "23 h ago"}, Case{86400, "Yesterday"},
                       Case{172800, "2 d ago"}, Case{604800, "1 w ago"}, Case{2592000, "1 mo ago"},
                       Case{31536000, "1 y ago"}})
    EXPECT_EQ(recent_when_text(t - c.ago, t), c.text) << c.ago;
  EXPECT_EQ(recent_when_text(t + 50, t), "Just now");  // a clock before the stamp
  // A stamp of 0 gives an empty text instead of an age of many years.
  EXPECT_EQ(recent_when_text(0, t), "");
}

TEST(HomeRecent, ItemsNamesKindsAndCounts) {
  std::vector<HomeRecentEntry> entries(4);
  entries[0].path = "/w/Sunset.quoril";
  entries[0].mode = "vector";
  // Only the last extension is removed, which leaves "Comic.v2". The name ".hidden" further down
  // is kept whole, because a leading dot does not begin an extension.
  entries[1].path = "/w/Comic.v2.quorilbook";
  entries[1].kind = HomeRecentKind::Book;
  entries[2].path = "/w/.hidden";
  entries[2].mode = "Vector";  // the comparison is exact
  entries[3].path = "/gone/x.quoril";
  const auto items = home_recent_items(entries, 100, [](const std::filesystem::path& p) {
    return p.string().rfind("/gone", 0) != 0;
  });
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].name, "Sunset");
  EXPECT_EQ(items[1].name, "Comic.v2");
  EXPECT_EQ(items[2].name, ".hidden");
  EXPECT_EQ(recent_kind(items[0]).label, "Vector");
  EXPECT_EQ(recent_kind(items[1]).label, "Book");
  EXPECT_EQ(recent_kind(items[2]).label, "Document");
  EXPECT_TRUE(items[3].missing);
  EXPECT_FALSE(items[0].missing);
  EXPECT_NE(items[0].id, items[1].id);
  EXPECT_EQ(recent_count_text(1), "1 work");
  EXPECT_EQ(recent_count_text(7), "7 works");
}

TEST(HomeRecent, ListBelow560PointsAndTheGridAbove) {
  EXPECT_FALSE(recent_layout(559, 3).grid);
  const RecentLayout list = recent_layout(400, 2);
  // Rows are 52 high with a gap of 6, so the second starts at 58.
  EXPECT_EQ(list.entries[1], UiRect::from_min_size(0, 58, 400, 52));
  // Three columns of 176 with two gaps of 16 fill exactly 560. The first card covers two columns
  // and two rows: 2 * 176 + 16 = 368 wide and 2 * 158 + 16 = 332 high. The next two cards stack
  // beside it, and the fourth starts the third row at 2 * 174 = 348.
  const RecentLayout g = recent_layout(560, 4);
  ASSERT_TRUE(g.grid);
  EXPECT_EQ(g.columns, 3);
  EXPECT_EQ(g.entries[0], UiRect::from_min_size(0, 0, 368, 332));
  EXPECT_EQ(g.entries[1], UiRect::from_min_size(384, 0, 176, 158));
  EXPECT_EQ(g.entries[2], UiRect::from_min_size(384, 174, 176, 158));
  EXPECT_EQ(g.entries[3], UiRect::from_min_size(0, 348, 176, 158));
  // Each row counts 158 plus its gap of 16, and the last gap is taken off again: 506.
  EXPECT_FLOAT_EQ(g.height, 3 * 174 - 16);
  // The large card alone still takes two rows.
  EXPECT_FLOAT_EQ(recent_layout(900, 1).height, 2 * 174 - 16);
}

TEST(HomeRecent, ClicksOpenExistingFilesAndRemoveMissingOnes) {
  std::vector<HomeRecentItem> items(2);
  items[0].path = "/w/a.quorilbook";
  items[0].name = "a";
  items[0].is_book = true;
  items[1].path = "/gone/b.quoril";
  items[1].name = "b";
  items[1].missing = true;
  const RecentLayout layout = recent_layout(400, 2);
  const UiPalette palette = dark_palette();
  // The list is painted at (100, 50), yet clicks use the layout's own coordinates. A y of 20 lies
  // in the first row, which spans 0 to 52, and a y of 80 in the second, which spans 58 to 110.
  auto click = [&](UiPoint p) {
    RecordingPainter painter;
    return paint_home_recent(painter, {100, 50}, items, layout, {p, p}, palette);
  };
  const auto open = click({200, 20});
  ASSERT_TRUE(open);
  EXPECT_EQ(open->tag, ActionTag::OpenRecentBook);
  EXPECT_FALSE(click({200, 80}));  // the missing row itself does nothing
  // The remove button's place comes from the layout, so the test keeps working if the button
  // moves.
  const UiPoint x = recent_remove_button_center(layout, 1);
  const auto removed = click(x);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->tag, ActionTag::RemoveFromRecent);
  EXPECT_EQ(*removed->get<std::filesystem::path>(), "/gone/b.quoril");
  // The missing row says so.
  RecordingPainter painter;
  paint_home_recent(painter, {0, 0}, items, layout, {}, palette);
  bool missing_shown = false;
  for (const PaintShape& s : painter.shapes)
    if (const auto* t = std::get_if<paint::Text>(&s)) missing_shown |= t->text == "Missing";
  EXPECT_TRUE(missing_shown);
}

TEST(HomeRecent, AThumbnailIsFittedIntoItsCardWithTheAspectKept) {
  HomeRecentItem with, without;
  with.path = "/w/wide.quoril";
  with.name = "wide";
  int texture = 0;
  // The texture is only an opaque handle here, so the address of any local variable will do.
  with.thumb = &texture;
  with.thumb_width = 200;
  with.thumb_height = 100;
  without.path = "/w/none.quoril";
  without.name = "none";
  // 400 lies below the grid's limit of 560 and 600 above it, so both drawings are checked.
  for (const float width : {400.0f, 600.0f}) {  // the list and the grid
    const RecentLayout layout = recent_layout(width, 2);
    RecordingPainter painter;
    paint_home_recent(painter, {0, 0}, {with, without}, layout, {}, dark_palette());
    std::vector<paint::Image> images;
    bool no_preview = false;
    for (const PaintShape& s : painter.shapes) {
      if (const auto* i = std::get_if<paint::Image>(&s)) images.push_back(*i);
      if (const auto* t = std::get_if<paint::Text>(&s)) no_preview |= t->text == "No preview yet";
    }
    ASSERT_EQ(images.size(), 1u) << width;
    EXPECT_EQ(images[0].texture, &texture);
    // A 200 by 100 picture must stay twice as wide as it is high, whatever the size of its frame.
    EXPECT_NEAR(images[0].rect.width(), 2 * images[0].rect.height(), 0.01f);
    EXPECT_TRUE(layout.entries[0].contains(images[0].rect.center()));
    EXPECT_EQ(no_preview, layout.grid);  // the card without a picture still says so
  }
}

TEST(HomeRecent, MenuOfAMissingEntryHasNoOpen) {
  HomeRecentItem item;
  item.path = "/w/a.quoril";
  auto menu = recent_menu_entries(item);
  // The size is asserted first because the lines below index into the menu.
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].action->tag, ActionTag::OpenRecent);
  EXPECT_EQ(menu[1].action->tag, ActionTag::ShowInFolder);
  EXPECT_FALSE(menu[2].action);
  item.missing = true;
  menu = recent_menu_entries(item);
  // Only the open entry goes away, so the others move up one place and removal is found at index
  // 2.
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].label, icon_label(icon::kFolder, "Show in folder"));
  EXPECT_EQ(menu[2].action->tag, ActionTag::RemoveFromRecent);
}

TEST(HomeRecent, ClearingTakesTheDocumentsAndKeepsTheBooks) {
  std::vector<HomeRecentEntry> entries(3);
  entries[0].path = "/w/a.quoril";
  // The book's path has no extension, so only its kind can keep it out of the result. The
  // remaining paths keep their order.
  entries[1].path = "/w/book";
  entries[1].kind = HomeRecentKind::Book;
  entries[2].path = "/w/b.quoril";
  EXPECT_EQ(recent_paths_to_remove(entries), (std::vector<std::filesystem::path>{"/w/a.quoril", "/w/b.quoril"}));
}

}  // namespace
}  // namespace quoril
