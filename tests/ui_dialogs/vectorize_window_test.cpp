// The Vectorize Layer window's rules without a window: how large the preview is drawn, its
// caption, and how a whole-number setting is read back from its slider.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/dialogs/vectorize_window.h"

namespace quoril {
namespace {

TEST(VectorizeWindow, PreviewFitsItsBoxAndIsEnlargedAtMostTwice) {
  struct Case {
    std::uint32_t w, h;
    float shown_w, shown_h;
  };
  for (const Case& c : {Case{1200, 400, 300, 100}, Case{50, 50, 100, 100}, Case{300, 220, 300, 220},
                        Case{100, 1100, 20, 220}, Case{1, 1, 2, 2}}) {
    const auto size = vectorize_preview_size(c.w, c.h);
    ASSERT_TRUE(size) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(size->width, c.shown_w) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(size->height, c.shown_h) << c.w << "x" << c.h;
  }
  EXPECT_FALSE(vectorize_preview_size(0, 40));  // takes no room at all
  EXPECT_FALSE(vectorize_preview_size(40, 0));
}

TEST(VectorizeWindow, CaptionCountsShapesAndSaysWhenANewerTraceIsOnItsWay) {
  EXPECT_EQ(vectorize_preview_caption(0, false), "0 shapes");
  EXPECT_EQ(vectorize_preview_caption(1, false), "1 shape");
  EXPECT_EQ(vectorize_preview_caption(12, false), "12 shapes");
  EXPECT_EQ(vectorize_preview_caption(1, true), "1 shape, tracing…");
  EXPECT_EQ(vectorize_preview_caption(12, true), "12 shapes, tracing…");
}

TEST(VectorizeWindow, WholeSettingsRoundHalvesAwayFromZeroWithinTheirRange) {
  struct Case {
    float slider;
    std::uint32_t lo, hi, stored;
  };
  for (const Case& c : {Case{2.5f, 2, 64, 3}, Case{2.49f, 2, 64, 2}, Case{63.5f, 2, 64, 64}, Case{90, 2, 64, 64},
                        Case{1.2f, 2, 64, 2}, Case{-3, 0, 255, 0}, Case{254.5f, 0, 255, 255}, Case{0.5f, 0, 64, 1}})
    EXPECT_EQ(vectorize_whole_setting(c.slider, c.lo, c.hi), c.stored) << c.slider;
  EXPECT_EQ(vectorize_whole_setting(std::numeric_limits<float>::quiet_NaN(), 0, 64), 0u);
}

}  // namespace
}  // namespace quoril
