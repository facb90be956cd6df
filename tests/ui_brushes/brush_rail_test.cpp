// The library rail's folder rows and brush entry rows, measured with a fixed-width font
// (every character 8 points) so the limits can be checked without fonts.
#include <gtest/gtest.h>

#include "ui/brushes/brush_library_view.h"

namespace quoril {
namespace {

float fixed(std::string_view text) {
  float n = 0;
  for (unsigned char c : text) n += (c & 0xC0) == 0x80 ? 0 : 8;  // one width per character
  return n;
}

TEST(BrushFolderRows, NamesFitOrEndInAnEllipsis) {
  // "  (3)" is 5 characters, 40 points; 4 points of padding each side.
  const BrushFolderLabel fits = brush_folder_row_label("Ink", 3, 200, 4, fixed);
  EXPECT_EQ(fits.text, "Ink  (3)");
  EXPECT_FALSE(fits.elided);
  const BrushFolderLabel cut = brush_folder_row_label("A very long folder name", 3, 120, 4, fixed);
  EXPECT_TRUE(cut.elided);
  EXPECT_EQ(cut.text, "A very l\xE2\x80\xA6  (3)");  // 72 points: 8 characters and the ellipsis
  // However narrow the panel, the name keeps 16 points.
  EXPECT_EQ(brush_folder_row_label("Pencils", 12, 10, 4, fixed).text, "P\xE2\x80\xA6  (12)");
  // Names that differ in case stay apart: the label keeps the exact bytes.
  EXPECT_EQ(brush_folder_row_label("ink", 1, 200, 4, fixed).text, "ink  (1)");
}

TEST(BrushEntryRows, DeleteButtonOnlyForUserBrushesWithRoom) {
  struct Case {
    std::size_t index;
    float available;
    bool button;
    float name;
  };
  const Case cases[] = {
      {2, 400, false, 400},  // built-in, however wide
      {5, 400, true, 370},   // user brush: 24 + 6 for the button
      {5, 40, false, 40},    // too narrow for the button and 16 points of name
      {5, 5, false, 16},     // the name box keeps 16 points
  };
  for (const Case& c : cases) {
    const BrushEntryLayout l = brush_entry_row_layout(c.index, 5, c.available, 24, 6);
    EXPECT_EQ(l.delete_button, c.button) << c.index << " " << c.available;
    EXPECT_EQ(l.name_width, c.name) << c.index << " " << c.available;
  }
}

TEST(BrushLists, DeleteMessageQuotesTheName) {
  EXPECT_EQ(brush_delete_message("Ink 2"), "\"Ink 2\" will be removed from your brush library. This can't be undone.");
}

TEST(BrushLists, RowsInNarrowListsElseAGrid) {
  EXPECT_TRUE(brush_list_layout(160, true).rows);
  EXPECT_FALSE(brush_list_layout(160, false).rows);  // the wide layout's pane is always a grid
  EXPECT_EQ(brush_list_layout(160, false).columns, 1u);
  EXPECT_EQ(brush_list_layout(20, false).columns, 1u);
  EXPECT_EQ(brush_list_layout(4 + 302, false).columns, 2u);  // (302 + 6) / 154
  EXPECT_EQ(brush_list_layout(4 + 301, false).columns, 1u);
  // A 200 x 100 preview in a 120-point column would be 60 points tall: capped at 56.
  EXPECT_EQ(brush_tile_height(120, 200, 100), 56.0f);
  EXPECT_FLOAT_EQ(brush_tile_height(100, 0, 0), 26.6f);
}

TEST(BrushLists, BodyFollowsFoldersSearchAndWidth) {
  struct Case {
    std::size_t groups;
    bool terms;
    float width;
    BrushRailBody body;
  };
  const Case cases[] = {
      {0, true, 400, BrushRailBody::Nothing},   // Smudge with no brush in "Blend"
      {3, true, 100, BrushRailBody::Results},
      {1, false, 400, BrushRailBody::OneFolder},  // no folder column, no combo box
      {2, false, 224, BrushRailBody::Wide},
      {2, false, 200, BrushRailBody::Narrow},
  };
  for (const Case& c : cases) EXPECT_EQ(brush_rail_body(c.groups, c.terms, c.width), c.body) << c.groups << " " << c.width;
  EXPECT_EQ(brush_results_label(1), "1 result");
  EXPECT_EQ(brush_results_label(0), "0 results");
}

}  // namespace
}  // namespace quoril
