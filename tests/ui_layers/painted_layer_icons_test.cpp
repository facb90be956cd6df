// The layers panel's painted icons: each keeps to the 20-unit square centred in its rectangle
// whatever the rectangle's shape, the selected flag changes only the colour, and the button
// paints its icon inside itself and reports its click.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"
#include "ui/layers/painted_layer_icons.h"

namespace quoril {
namespace {

const std::pair<const char*, LayerIconPainter> kLayerIcons[] = {{"layer mask", layer_mask_icon},
                                                                {"merge down", merge_down_icon},
                                                                {"new layer", new_layer_icon},
                                                                {"lock transparency", lock_transparency_icon}};

struct IconFrame {
  UiContext context;
  IconFrame() { context.install_fonts(FontDefinitions{}, false); }
  template <typename Body>
  void run(Body&& body) {
    context.begin_frame({400, 400}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("##icons", nullptr, ImGuiWindowFlags_NoDecoration);
    body(*ImGui::GetWindowDrawList());
    ImGui::End();
    context.end_frame();
  }
};

TEST(PaintedLayerIcons, EachIconStaysInTheSquareCentredInItsRectangle) {
  IconFrame f;
  UiPalette theme = ui_palette(f.context);
  theme.icon_color = {200, 210, 220, 255};
  theme.on_accent_color = {10, 20, 30, 255};
  struct Box {
    LayerIconRect rect;
    float sx, sy, side;  // the square the icon must keep to
  };
  const Box boxes[] = {
      {{100, 100, 40, 20}, 110, 100, 20},  // wide: the middle square
      {{100, 100, 20, 40}, 100, 110, 20},  // tall: likewise
      {{50, 60, 10, 10}, 50, 60, 10},      // small: widths fall back to their minimums
  };
  f.run([&](ImDrawList& dl) {
    for (const auto& [name, paint] : kLayerIcons) {
      for (const Box& b : boxes) {
        const int before = dl.VtxBuffer.Size;
        paint(theme, dl, b.rect, false, 1.0f);
        ASSERT_GT(dl.VtxBuffer.Size, before) << name;
        const float slack = 2.0f;  // half the widest line and the anti-aliasing fringe
        for (int i = before; i < dl.VtxBuffer.Size; ++i) {
          const ImVec2 p = dl.VtxBuffer[i].pos;
          EXPECT_GE(p.x, b.sx - slack) << name;
          EXPECT_LE(p.x, b.sx + b.side + slack) << name;
          EXPECT_GE(p.y, b.sy - slack) << name;
          EXPECT_LE(p.y, b.sy + b.side + slack) << name;
        }
      }
      // Selected: the same shapes in the theme's other icon colour.
      const int plain_start = dl.VtxBuffer.Size;
      paint(theme, dl, boxes[0].rect, false, 1.0f);
      const int selected_start = dl.VtxBuffer.Size;
      paint(theme, dl, boxes[0].rect, true, 1.0f);
      ASSERT_EQ(dl.VtxBuffer.Size - selected_start, selected_start - plain_start) << name;
      bool plain_colour = false, selected_colour = false;
      for (int i = 0; i < selected_start - plain_start; ++i) {
        const ImDrawVert& a = dl.VtxBuffer[plain_start + i];
        const ImDrawVert& s = dl.VtxBuffer[selected_start + i];
        EXPECT_EQ(a.pos.x, s.pos.x) << name;
        EXPECT_EQ(a.pos.y, s.pos.y) << name;
        plain_colour |= (a.col & 0xFFFFFF) == IM_COL32(200, 210, 220, 0);
        selected_colour |= (s.col & 0xFFFFFF) == IM_COL32(10, 20, 30, 0);
        EXPECT_NE(a.col & 0xFFFFFF, IM_COL32(10, 20, 30, 0)) << name;
      }
      EXPECT_TRUE(plain_colour && selected_colour) << name;
    }
  });
}

TEST(PaintedLayerIcons, TheButtonPaintsInsideItselfAndReportsItsClick) {
  IconFrame f;
  bool clicked = false;
  ImVec2 min, max;
  int painted = 0;
  const auto frame = [&] {
    f.run([&](ImDrawList& dl) {
      ImGui::SetCursorScreenPos(ImVec2(40, 40));
      const int before = dl.VtxBuffer.Size;
      clicked |= painted_icon_button(f.context, "##merge", merge_down_icon, false, "Merge Down", 26);
      min = ImGui::GetItemRectMin();
      max = ImGui::GetItemRectMax();
      painted = 0;
      for (int i = before; i < dl.VtxBuffer.Size; ++i) {
        const ImVec2 p = dl.VtxBuffer[i].pos;
        // The icon's 16-point square in the 26-point button, past its own frame's vertices.
        if (p.x > min.x + 4 && p.x < max.x - 4 && p.y > min.y + 4 && p.y < max.y - 4) ++painted;
      }
    });
  };
  frame();
  EXPECT_EQ(max.x - min.x, 26.0f);
  EXPECT_EQ(max.y - min.y, 26.0f);
  EXPECT_GT(painted, 8) << "the icon is painted inside the button";
  f.context.input().push(gui_input::PointerMove{53, 53});
  frame();
  f.context.input().push(gui_input::Button{0, true});
  frame();
  f.context.input().push(gui_input::Button{0, false});
  frame();
  EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace quoril
