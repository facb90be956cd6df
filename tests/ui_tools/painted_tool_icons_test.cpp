// The painted tool icons: which tools have one, and that each stays inside the 20-unit square
// centred in the rectangle it is given, whatever the rectangle's shape.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <set>

#include "ui/gui/ui_context.h"
#include "ui/tools/painted_tool_icons.h"
#include "ui/tools/tool_catalog.h"
#include "ui/tools/tool_strip_view.h"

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

TEST(PaintedToolIcons, IconCurveMapsDesignUnitsAndFollowsThePaintersOpacity) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  context.begin_frame({400, 400}, 0, InputBlocking::Open);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 400));
  ImGui::Begin("curve", nullptr, ImGuiWindowFlags_NoDecoration);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // A 40-point icon: 2 points a unit, its grid centred on (120, 120).
  const IconPen pen{100, 100, 2, 2.7f, IM_COL32(10, 20, 30, 200)};
  const std::array<std::array<float, 2>, 4> line = {{{2, 10}, {8, 10}, {12, 10}, {18, 10}}};
  struct Case {
    float opacity, width;
    int alpha;  // -1: nothing drawn
  };
  for (const Case c : {Case{1, 2.7f, 200}, Case{0.5f, 2.7f, 100}, Case{0, 2.7f, -1}, Case{1, 0, -1}}) {
    const int before = dl.VtxBuffer.Size;
    IconPen p = pen;
    p.width = c.width;
    paint_icon_curve(p, IconPainter{&dl, c.opacity}, line);
    if (c.alpha < 0) {
      EXPECT_EQ(dl.VtxBuffer.Size, before) << c.opacity << " " << c.width;
      continue;
    }
    ASSERT_GT(dl.VtxBuffer.Size, before);
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    int strongest = 0;
    for (int i = before; i < dl.VtxBuffer.Size; ++i) {
      const ImDrawVert& v = dl.VtxBuffer[i];
      left = std::min(left, v.pos.x), right = std::max(right, v.pos.x);
      top = std::min(top, v.pos.y), bottom = std::max(bottom, v.pos.y);
      strongest = std::max(strongest, int((v.col >> IM_COL32_A_SHIFT) & 0xFF));
    }
    // From x 104 to 136 at y 120, as thick as the stroke plus the anti-aliasing fringe.
    EXPECT_NEAR(left, 104, 1.5f);
    EXPECT_NEAR(right, 136, 1.5f);
    EXPECT_NEAR(top, 120 - 1.35f, 1.0f);
    EXPECT_NEAR(bottom, 120 + 1.35f, 1.0f);
    EXPECT_EQ(strongest, c.alpha);
  }
  ImGui::End();
  context.end_frame();
}

// Flyout rows line their labels up: a painted tool's caption is blanks (at least one) where a
// glyph stands, then the label; every other tool keeps its glyph caption.
TEST(PaintedToolIcons, FlyoutCaptionsKeepRoomForThePaintedIcon) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  context.begin_frame({400, 400}, 0, InputBlocking::Open);
  for (int t = 0; t <= tool::kZoom; ++t) {
    const auto tool = static_cast<ToolId>(t);
    const std::string caption = flyout_row_caption(tool);
    if (!tool_has_painted_icon(tool)) {
      EXPECT_EQ(caption, tool_button_caption(tool));
      continue;
    }
    const std::size_t blanks = caption.find_first_not_of(' ');
    ASSERT_NE(blanks, std::string::npos) << tool_name(tool);
    EXPECT_GE(ImGui::CalcTextSize(caption.substr(0, blanks).c_str()).x, 16.0f) << tool_name(tool);
    EXPECT_EQ(caption.substr(blanks), tool_label(tool)) << tool_name(tool);
  }
  context.end_frame();
}

}  // namespace
}  // namespace quoril
