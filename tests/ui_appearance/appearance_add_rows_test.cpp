// The Appearance panel's Add Fill and Add Stroke, clicked in real toolkit frames (no window):
// the new row takes the colour the Fill or Stroke row shows, not the main colour, and a new
// stroke is at least 1 px wide. With nothing selected the Opacity row still shows and edits
// what new objects take.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <optional>

#include "ui/appearance/appearance_panel.h"
#include "ui/color_panels/paint_row_menu.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"
#include "vector/appearance_stack.h"
#include "vector/selection_edits.h"

namespace quoril {
namespace {

struct AddRowFrames {
  UiContext context;
  std::vector<AppAction> actions;
  StackSummary stack;
  AppearancePanelInput in;
  AddRowFrames() {
    set_ui_language("en-US");
    context.install_fonts(FontDefinitions{}, false);
    stack.objects = 1;  // one selected object whose stack is empty
    in.document_open = true;
    in.stack = &stack;
    in.paint.main = {10, 20, 200, 255};  // a blue main colour the new rows must not take
    in.fill_row.rgba = {200, 0, 0, 255};
    in.stroke_row.rgba = {0, 100, 0, 255};
    in.stroke_row.width = 0.3f;
  }
  void run() {
    context.begin_frame({500, 600}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 600));
    ImGui::Begin("##appearance", nullptr, ImGuiWindowFlags_NoDecoration);
    appearance_panel(context, in, actions);
    ImGui::End();
    context.end_frame();
  }
  void click(float x, float y) {
    context.input().push(gui_input::PointerMove{x, y});
    run();
    context.input().push(gui_input::Button{0, true});
    run();
    context.input().push(gui_input::Button{0, false});
    run();
  }
  // The row the first click along the line posted, with where the click landed.
  std::optional<std::pair<AppearanceItem, float>> first_added(float x0, float y0, float dx, float dy, int steps) {
    for (int i = 0; i < steps; ++i) {
      actions.clear();
      const float x = x0 + dx * static_cast<float>(i), y = y0 + dy * static_cast<float>(i);
      click(x, y);
      for (const AppAction& a : actions) {
        const RecordPayload* record = a.tag == ActionTag::EditAppearanceRow ? a.get<RecordPayload>() : nullptr;
        const auto* change = record ? record->get<AppearanceRowsChange>() : nullptr;
        if (change && change->new_rows.size() == 1) return std::pair{change->new_rows[0], dx != 0 ? x : y};
      }
    }
    return std::nullopt;
  }
};

TEST(AppearanceAddRows, NewRowsTakeTheShownColoursAndAVisibleWidth) {
  AddRowFrames f;
  f.run();
  f.run();
  // Add Fill is the first button under the stack's title: walk down the left edge to it.
  const float left = ImGui::GetStyle().WindowPadding.x + 6;
  const auto fill = f.first_added(left, 0, 0, 3, 120);
  ASSERT_TRUE(fill) << "no Add Fill button found";
  EXPECT_EQ(fill->first.kind, AppearanceRowKind::Fill);
  const auto* fill_paint = std::get_if<SolidPaint>(&fill->first.paint);
  ASSERT_NE(fill_paint, nullptr);
  EXPECT_EQ(fill_paint->rgba, (Rgba8Bytes{200, 0, 0, 255})) << "the Fill row's colour";
  EXPECT_EQ(fill_paint->tint, 1.0f);
  // Add Stroke sits to its right on the same line.
  AddRowFrames g;
  g.run();
  g.run();
  std::optional<std::pair<AppearanceItem, float>> stroke;
  for (int i = 0; i < 60 && !stroke; ++i) {
    stroke = g.first_added(left + 4.0f * static_cast<float>(i), fill->second, 0, 0, 1);
    if (stroke && stroke->first.kind != AppearanceRowKind::Stroke) stroke.reset();
  }
  ASSERT_TRUE(stroke) << "no Add Stroke button found";
  const auto* stroke_paint = std::get_if<SolidPaint>(&stroke->first.paint);
  ASSERT_NE(stroke_paint, nullptr);
  EXPECT_EQ(stroke_paint->rgba, (Rgba8Bytes{0, 100, 0, 255})) << "the Stroke row's colour";
  EXPECT_EQ(stroke->first.width, 1.0f) << "0.3 px is raised to 1";
  EXPECT_EQ(stroke->first.cap, 0);
  EXPECT_EQ(stroke->first.join, 0);
  EXPECT_EQ(stroke->first.miter_limit, 4.0f);
}

TEST(AppearanceAddRows, WithNothingSelectedTheOpacityRowEditsTheDefaults) {
  AddRowFrames f;
  f.stack.objects = 0;  // the panel shows the drawing defaults
  f.stack.opacity = 0.5f;
  f.run();
  f.run();
  // The slider's left end: a press there drags the opacity to 0.
  std::optional<float> posted;
  for (float y = 0; y < 500 && !posted; y += 3) {
    f.actions.clear();
    f.click(ImGui::GetStyle().WindowPadding.x + 1, y);
    for (const AppAction& a : f.actions)
      if (a.tag == ActionTag::SetObjectOpacity && a.get<float>()) posted = *a.get<float>();
  }
  ASSERT_TRUE(posted) << "no Opacity row with nothing selected";
  EXPECT_LT(*posted, 0.5f);
}

// A targeted pattern's offset fields drag the tile's start in whole points from the object's
// origin, held within a million points either way; the row is sent as a whole, the other
// rows unchanged.
TEST(AppearancePatternOffset, DraggingAFieldMovesTheTileWithinItsReach) {
  struct Case {
    float x, y;
    std::size_t axis;  // the field dragged: 4 X, 5 Y
    float drag;
    float expect;
  };
  for (const Case& c : {Case{3, 7, 4, 20, 23}, Case{3, 7, 5, -20, -13}, Case{2e6f, 7, 4, -20, 1e6f}}) {
    SCOPED_TRACE(c.axis);
    AddRowFrames f;
    AppearanceItem fill = new_fill_row(PatternPaint{9, {}, {10, 10}, {1, 0, 0, 1, c.x, c.y}, 1.0f});
    AppearanceItem stroke = default_stroke_row(SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f});
    f.stack.rows = {fill, stroke};
    f.run();
    f.run();
    std::optional<AppearanceItem> moved;
    // Probes 7 points apart: closer presses would read as double clicks, which type instead.
    for (float y = 0; y < 600 && !moved; y += 7) {
      for (float x : {40.0f, 290.0f}) {
        f.actions.clear();
        f.context.input().push(gui_input::PointerMove{x, y});
        f.run();
        f.context.input().push(gui_input::Button{0, true});
        f.run();
        f.context.input().push(gui_input::PointerMove{x + c.drag, y});
        f.run();
        f.context.input().push(gui_input::Button{0, false});
        f.run();
        for (const AppAction& a : f.actions) {
          const RecordPayload* record = a.tag == ActionTag::EditAppearanceRow ? a.get<RecordPayload>() : nullptr;
          const auto* change = record ? record->get<AppearanceRowsChange>() : nullptr;
          if (!change || change->new_rows.size() != 2) continue;
          const auto* p = std::get_if<PatternPaint>(&change->new_rows[0].paint);
          if (!p || p->xform[c.axis] == (c.axis == 4 ? c.x : c.y)) continue;
          EXPECT_EQ(p->xform[c.axis == 4 ? 5 : 4], c.axis == 4 ? c.y : c.x) << "the other axis stays";
          EXPECT_TRUE(appearance_item_eq(change->new_rows[1], stroke));
          EXPECT_EQ(change->old_rows.size(), 2u);
          moved = change->new_rows[0];
        }
        if (moved) break;
      }
    }
    ASSERT_TRUE(moved) << "no offset field found";
    EXPECT_FLOAT_EQ(std::get<PatternPaint>(moved->paint).xform[c.axis], c.expect);
  }
}

}  // namespace
}  // namespace quoril
