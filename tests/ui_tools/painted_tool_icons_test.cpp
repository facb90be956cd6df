// The painted tool icons: which tools have one, and that each stays inside the 20-unit square
// centred in the rectangle it is given, whatever the rectangle's shape.
#include <gtest/gtest.h>
#include <imgui.h>

#include <set>

#include "ui/gui/ui_context.h"
#include "ui/tools/painted_tool_icons.h"
#include "ui/tools/tool_catalog.h"

namespace quoril {
namespace {

const std::set<ToolId> kPainted = {tool::kInkPen,       tool::kSmudge,       tool::kTransform,    tool::kGradient,
                                   tool::kMesh,         tool::kLiquefy,      tool::kRulerParallel, tool::kSymmetry,
                                   tool::kDirectSelect, tool::kGraphicWidth, tool::kJoin,          tool::kShapeBuilder,
                                   tool::kCurvature,    tool::kGraphicScale};

TEST(PaintedToolIcons, FourteenToolsHaveAPainterAndTheAirbrushIsPaintedToo) {
  for (int t = 0; t <= tool::kZoom; ++t) {
    const auto tool = static_cast<ToolId>(t);
    EXPECT_EQ(tool_has_painter(tool), kPainted.contains(tool)) << tool_name(tool);
    EXPECT_EQ(tool_has_painted_icon(tool), kPainted.contains(tool) || tool == tool::kAirbrush) << tool_name(tool);
  }
}

TEST(PaintedToolIcons, EachIconStaysInTheSquareCentredInItsRectangle) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  struct Box {
    float x, y, w, h;
    float sx, sy, side;  // the square the icon must keep to
  };
  const Box boxes[] = {
      {100, 100, 40, 20, 110, 100, 20},  // wide: the middle square
      {100, 100, 20, 40, 100, 110, 20},  // tall: likewise
      {50, 60, 10, 10, 50, 60, 10},      // small: widths fall back to their minimums
  };
  context.begin_frame({400, 400}, 0, InputBlocking::Open);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 400));
  ImGui::Begin("icons", nullptr, ImGuiWindowFlags_NoDecoration);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  for (int t = 0; t <= tool::kZoom; ++t) {
    const auto tool = static_cast<ToolId>(t);
    for (const Box& b : boxes) {
      const int before = dl.VtxBuffer.Size;
      const bool painted = paint_tool_icon(tool, dl, b.x, b.y, b.w, b.h, IM_COL32(200, 210, 220, 255));
      EXPECT_EQ(painted, kPainted.contains(tool)) << tool_name(tool);
      if (!painted) {
        EXPECT_EQ(dl.VtxBuffer.Size, before) << tool_name(tool);
        continue;
      }
      ASSERT_GT(dl.VtxBuffer.Size, before) << tool_name(tool);
      // Half the widest line and the anti-aliasing fringe may pass the square's edge.
      const float slack = 2.5f;
      for (int i = before; i < dl.VtxBuffer.Size; ++i) {
        const ImVec2 p = dl.VtxBuffer[i].pos;
        EXPECT_GE(p.x, b.sx - slack) << tool_name(tool) << " " << b.w << "x" << b.h;
        EXPECT_LE(p.x, b.sx + b.side + slack) << tool_name(tool) << " " << b.w << "x" << b.h;
        EXPECT_GE(p.y, b.sy - slack) << tool_name(tool) << " " << b.w << "x" << b.h;
        EXPECT_LE(p.y, b.sy + b.side + slack) << tool_name(tool) << " " << b.w << "x" << b.h;
        if (::testing::Test::HasFailure()) break;
      }
    }
  }
  ImGui::End();
  context.end_frame();
}

}  // namespace
}  // namespace quoril
