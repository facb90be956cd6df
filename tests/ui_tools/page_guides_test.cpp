#include <gtest/gtest.h>

#include <cmath>

#include "ui/tools/page_guides.h"

namespace quoril {
namespace {

using G = PageGuide;

TEST(PageGuides, BleedAndSafeMarginDecideWhatIsDrawn) {
  struct Case {
    GuideRect trim, safe;
    std::vector<G> drawn;
  };
  const Case cases[] = {
      {{0.4f, 0.4f, 100, 100}, {0.4f, 0.4f, 100, 100}, {}},        // no bleed, safe at the trim edge
      {{0.6f, 0.6f, 100, 100}, {0.6f, 0.6f, 100, 100}, {G::Trim}},  // a bleed of 0.6 pixel
      {{0, 0, 100, 100}, {10, 10, 90, 90}, {G::Safe}},
      {{36, 36, 300, 300}, {60, 60, 276, 276}, {G::Safe, G::Trim}},  // safe first, trim on top
  };
  for (const Case& c : cases) EXPECT_EQ(page_guides_to_draw(c.trim, c.safe), c.drawn) << c.trim[0] << " " << c.safe[0];
}

TEST(PageGuides, CornersFollowTheViewMapping) {
  // A view mirrored horizontally around x = 500 and scaled by 2: the first corner (the
  // label's) moves with the mirror.
  auto mirrored = [](UiPoint p) { return UiPoint{1000 - 2 * p.x, 2 * p.y}; };
  const auto c = guide_corners({10, 20, 110, 70}, mirrored);
  EXPECT_EQ(c[0], (UiPoint{980, 40}));
  EXPECT_EQ(c[1], (UiPoint{780, 40}));
  EXPECT_EQ(c[2], (UiPoint{780, 140}));
  EXPECT_EQ(c[3], (UiPoint{980, 140}));
}

TEST(PageRowMenu, RenameKeepsTheNameAndPageSetupQueuesThePage) {
  const PageRowMenuInput in{3, ""};
  EXPECT_EQ(page_row_choice(in, true).rename, std::string());  // an empty name starts empty
  EXPECT_FALSE(page_row_choice(in, true).action);
  const auto setup = page_row_choice(in, false);
  ASSERT_TRUE(setup.action);
  EXPECT_EQ(setup.action->tag, ActionTag::OpenPageSetup);
  EXPECT_EQ(*setup.action->get<std::uint64_t>(), 3u);
  EXPECT_NE(page_rename_buffer_id(3), page_rename_buffer_id(4));
  // 36 pixels at 72 dpi are 12.7 millimetres; a resolution of 0 divides by 0.01.
  EXPECT_NEAR(pixels_to_millimetres(36, 72), 12.7f, 1e-4f);
  EXPECT_NEAR(pixels_to_millimetres(1, 0), 100.0f, 1e-3f);
}

}  // namespace
}  // namespace quoril
