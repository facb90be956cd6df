// The applier table and the pen pressure mapping.
#include "tools/tool_dispatch.h"

#include "brush/brush_preset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quoril {
namespace {

// The ranges are inclusive runs of tool ids, so kRectangle to kGradient checks the ids between
// them too, and a one-tool case runs once. A tool id added later is checked only if it falls
// inside one of the ranges. The default preset is used so that no smudge or blur flag redirects a
// brush.
TEST(ToolDispatch, EveryToolHasItsApplier) {
  const BrushPreset plain = default_brush_preset();
  struct Case {
    ToolId first, last;
    ToolApplier applier;
  };
  using namespace tool;
  for (const Case c : {Case{kBrush, kAirbrush, ToolApplier::Brush}, Case{kEraser, kEraser, ToolApplier::Eraser},
                       Case{kSmudge, kSmudge, ToolApplier::Smudge}, Case{kBlur, kBlur, ToolApplier::Blur},
                       Case{kClone, kHeal, ToolApplier::CloneHeal},
                       Case{kSelectRect, kSelectEllipse, ToolApplier::RectEllipseSelect},
                       Case{kLasso, kLasso, ToolApplier::Lasso}, Case{kSelectPolygon, kSelectPolygon, ToolApplier::PolygonSelect},
                       Case{kTransform, kTransform, ToolApplier::Transform}, Case{kCrop, kCrop, ToolApplier::Crop},
                       Case{kMagicWand, kMagicWand, ToolApplier::MagicWand}, Case{kFill, kFill, ToolApplier::Fill},
                       Case{kColorize, kColorize, ToolApplier::Colorize},
                       Case{kEyedropper, kEyedropper, ToolApplier::Eyedropper},
                       Case{kRectangle, kGradient, ToolApplier::Shape}, Case{kLayerMove, kLayerMove, ToolApplier::None},
                       Case{kMesh, kMesh, ToolApplier::Mesh}, Case{kLiquefy, kLiquefy, ToolApplier::Liquefy},
                       Case{kText, kText, ToolApplier::Text}, Case{kOperate, kOperate, ToolApplier::Object},
                       Case{kLineEdit, kLineEdit, ToolApplier::LineEdit},
                       Case{kRulerLinear, kPerspective, ToolApplier::None},
                       Case{kPen, kGraphicReflect, ToolApplier::VectorWorkspace}, Case{kPanel, kPanel, ToolApplier::Panel},
                       Case{kPan, kZoom, ToolApplier::None}}) {
    for (int t = c.first; t <= c.last; ++t)
      EXPECT_EQ(tool_applier(ToolId(t), plain), c.applier) << tool_name(ToolId(t));
  }
}

TEST(ToolDispatch, BrushToolsFollowTheirPresetUnlessPaintingTransparently) {
  BrushPreset blend = default_brush_preset();
  blend.smudge = true;
  BrushPreset blur = default_brush_preset();
  blur.blur = true;
  // The preset's smudge and blur flags send a brush tool to another applier. Painting
  // transparently takes precedence, so the same smudging preset gives Brush again below.
  EXPECT_EQ(tool_applier(tool::kInkPen, blend), ToolApplier::Smudge);
  EXPECT_EQ(tool_applier(tool::kAirbrush, blur), ToolApplier::Blur);
  EXPECT_EQ(tool_applier(tool::kBrush, blend, {.paint_transparently = true}), ToolApplier::Brush);
  // The Eraser on a vector layer erases objects, unless it paints the mask.
  EXPECT_EQ(tool_applier(tool::kEraser, blend, {.vector_layer = true}), ToolApplier::VectorEraser);
  // mask_target outranks vector_layer. The preset here has smudge set, yet the result is Eraser:
  // the flag that redirects the ink pen does not redirect kEraser.
  EXPECT_EQ(tool_applier(tool::kEraser, blend, {.vector_layer = true, .mask_target = true}), ToolApplier::Eraser);
}

// Pressure is raised to the power gamma, so 0.5 at gamma 2 gives 0.25. Gamma 1 must return its
// input unchanged, as the comparison is exact.
TEST(ToolDispatch, PressureCurve) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(map_pen_pressure(PressureGamma{1.0f}, 0.3f), 0.3f);
  // A NaN gamma has to act as 1, because std::pow with a NaN exponent would turn 0.3 into NaN.
  EXPECT_EQ(map_pen_pressure(PressureGamma{nan}, 0.3f), 0.3f);
  EXPECT_EQ(map_pen_pressure(PressureGamma{10.0f}, 0.5f), std::pow(0.5f, 4.0f)) << "gamma 10 acts as 4";
  EXPECT_EQ(map_pen_pressure(PressureGamma{2.0f}, 0.0f), 0.0f);
  EXPECT_EQ(map_pen_pressure(PressureGamma{2.0f}, 0.5f), 0.25f);
}

}  // namespace
}  // namespace quoril
