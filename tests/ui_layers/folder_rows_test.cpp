// A folder's rows: its blend list through the real toolkit, headless (Pass Through on top,
// apart from the thirty layer modes, and a pick of the mode the folder already has changes
// nothing), and the width its opacity track gets.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <vector>

#include "support/panel_frame.h"
#include "ui/commands/localisation.h"
#include "ui/layers/layers_panel.h"

namespace quoril {
namespace {

TEST(FolderBlendList, PassThroughLeadsAndThePickedModeAloneCounts) {
  set_ui_language("en-US");
  BlendMode mode = BlendMode::Normal;
  int changes = 0;
  test::PanelFrame panel{[&](std::vector<AppAction>&) { changes += folder_blend_list(mode) ? 1 : 0; }};
  std::vector<ImVec2> rows;
  for (const auto& [id, item] : panel.items(700)) rows.push_back(item.first);
  std::sort(rows.begin(), rows.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
  ASSERT_EQ(rows.size(), 32u) << "every mode once";
  EXPECT_GT(rows[1].y - rows[0].y, rows[2].y - rows[1].y) << "a separator under Pass Through";

  panel.click(rows[1]);  // Normal, the folder's mode
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(mode, BlendMode::Normal);
  panel.click(rows[0]);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(mode, BlendMode::PassThrough);
  panel.click(rows[27]);  // after Lighter Color, the layer modes go on from Dissolve
  EXPECT_EQ(mode, BlendMode::Dissolve);
  EXPECT_EQ(changes, 2);
}

// The folder opacity track takes what the row leaves; a very narrow panel leaves it nothing,
// never less.
TEST(FolderOpacityRow, TheTrackTakesTheRestAndNeverGoesBelowNothing) {
  EXPECT_FLOAT_EQ(folder_opacity_slider_width(300, 8, 44, 40, 4), 300 - 16 - 44 - 40 - 4);
  EXPECT_FLOAT_EQ(folder_opacity_slider_width(60, 8, 44, 40, 4), 0.0f);
}

// The active layer's mode box holds its longest name (a layered file's "Soft Light (Photoshop)",
// longer still in French) wherever the strip leaves the opacity slider its least; a wide strip
// keeps its usual share, and a narrow one shares what it has, never below 82 points.
TEST(ActiveLayerStrip, TheModeBoxHoldsItsLongestNameWhereThereIsRoom) {
  struct Case {
    float strip, longest, least, width;
  };
  for (const Case c : {Case{300, 170, 100, 170}, Case{230, 170, 100, 130}, Case{150, 170, 100, 82},
                       Case{400, 90, 100, 132}, Case{250, 60, 100, 95}}) {
    SCOPED_TRACE(testing::Message() << c.strip << " wide, the longest name " << c.longest);
    EXPECT_FLOAT_EQ(blend_box_width(c.strip, c.longest, c.least), c.width);
  }
}

}  // namespace
}  // namespace quoril
