/*
 * Checks the shape size dialog's labels and clamping through direct calls, then runs its host
 * function against a fake presenter that reports a dismissal at once, so no real window is needed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tools/tool_id.h"
#include "ui/dialogs/shape_size_dialog.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(ShapeSize, TitlesLabelsAndRanges) {
  EXPECT_EQ(shape_size_labels(tool::kGraphicLine), (ShapeSizeLabels{"Line", "Length", "Angle", true}));
  EXPECT_EQ(shape_size_labels(tool::kGraphicStar).title, "Star");
  EXPECT_EQ(shape_size_labels(tool::kGraphicRectangle).title, "Rectangle");
  EXPECT_EQ(shape_size_labels(200).title, "Rectangle");
  // A line's second value is an angle: -500 stops at -360, while the length 0.2 rises to 1.
  ShapeSizeDialogState line{{5, 6}, 0.2f, -500, tool::kGraphicLine};
  clamp_shape_size(line);
  EXPECT_EQ(line.first, 1);
  EXPECT_EQ(line.second, -360);
  // NaN compares false with every bound, so it needs its own outcome, here 1.
  ShapeSizeDialogState rect{{5, 6}, 30000, std::nanf(""), tool::kGraphicRectangle};
  clamp_shape_size(rect);
  EXPECT_EQ(rect.first, 20000);
  EXPECT_EQ(rect.second, 1);
}

TEST(ShapeSize, DismissalClosesWithoutCreating) {
  struct Dismisses final : ModalPresenter {
    int shown = 0;
    ModalResult present(const ModalSpec&, const ModalBody&) override {
      ++shown;
      return {BodyAnswer::None, true};
    }
    float screen_width() const override { return 800; }
  } p;
  const UiContext context;
  ShapeSizeDialogState s{{1, 2}, 100, 100, tool::kGraphicEllipse};
  std::vector<AppAction> actions;
  host_shape_size_dialog(p, context, s, actions);
  EXPECT_FALSE(s.open());
  EXPECT_TRUE(actions.empty());
  // The state is already closed, so this call must not present again.
  host_shape_size_dialog(p, context, s, actions);
  EXPECT_EQ(p.shown, 1);
}

}  // namespace
}  // namespace quoril
