// The wizard's slider row: the value under the pointer, arrow steps of 1 % of the range, the
// filled share drawn for values outside the range, and the track's least width.
#include <gtest/gtest.h>

#include "ui/dialogs/wizard_slider_row.h"

namespace quoril {
namespace {

TEST(WizardSliderRow, PointerStepsAndFill) {
  // A track from x = 100 to 300 over the range 0..2.
  EXPECT_FLOAT_EQ(wizard_slider_value_at(150, 100, 300, 0, 2), 0.5f);
  EXPECT_FLOAT_EQ(wizard_slider_value_at(20, 100, 300, 0, 2), 0.0f);
  EXPECT_FLOAT_EQ(wizard_slider_value_at(900, 100, 300, 0, 2), 2.0f);
  // Three right-arrow presses in one frame move the value by 3 % of the range.
  EXPECT_FLOAT_EQ(wizard_slider_stepped(1.0f, 3, 0, 2), 1.06f);
  EXPECT_FLOAT_EQ(wizard_slider_stepped(0.01f, -5, 0, 2), 0.0f);
  EXPECT_FLOAT_EQ(wizard_slider_stepped(0.7f, 0, 0, 2), 0.7f);
  struct Case {
    float value, min, max, fill;
  };
  for (const Case c : {Case{-1, 0, 1, 0}, Case{3, 0, 1, 1}, Case{0.25f, 0, 1, 0.25f}, Case{5, 1, 1, 0}, Case{5, 2, 1, 0}})
    EXPECT_FLOAT_EQ(wizard_slider_fill(c.value, c.min, c.max), c.fill) << c.value << " in " << c.min << ".." << c.max;
  // A narrow row still gives the track 24 points.
  EXPECT_FLOAT_EQ(wizard_track_width(20, 8), 24);
  EXPECT_FLOAT_EQ(wizard_track_width(200, 8), 162);
}

}  // namespace
}  // namespace quoril
