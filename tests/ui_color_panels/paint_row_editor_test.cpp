/*
 * Tests the editor for one fill or stroke row, first as plain functions and then in ImGui frames.
 * The functions take a paint and build the next one: another kind, another pattern symbol, a new
 * placement or one stop fewer. The view tests draw the editor or the row header on a working copy
 * and compare that copy with what it started from, since a frame without input must leave a paint
 * as it was.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <vector>

#include "ui/color_panels/paint_row_editor.h"
#include "ui/color_panels/paint_row_menu.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(PaintRowEditor, KindChoicesKeepTheSameKindAndMakeFreshOnes) {
  const std::array<std::uint8_t, 4> main{10, 20, 30, 200};
  const SolidPaint swatched{{1, 2, 3, 255}, 5, 0.5f};
  // Choosing the kind a paint already has returns it unchanged, with its swatch 5 and opacity 0.5,
  // instead of starting again from the main colour.
  EXPECT_TRUE(paint_eq(paint_of_kind(swatched, PaintKindChoice::Solid, main), swatched)) << "Solid on a solid keeps it";
  const VectorPaint solid = paint_of_kind(NoPaint{}, PaintKindChoice::Solid, main);
  EXPECT_TRUE(paint_eq(solid, SolidPaint{main, std::nullopt, 1.0f}));
  // A fresh gradient runs from the main colour to white; the solid's own {1, 2, 3} is not carried
  // over.
  const VectorPaint made = paint_of_kind(swatched, PaintKindChoice::Gradient, main);
  const auto& g = std::get<GradientPaint>(made);
  ASSERT_EQ(g.ramp.stops.size(), 2u);
  EXPECT_EQ(g.ramp.stops[0].color, (Rgb8{10, 20, 30}));
  EXPECT_EQ(g.ramp.stops[1].color, (Rgb8{255, 255, 255}));
  EXPECT_TRUE(g.ramp.dither);
  EXPECT_FALSE(g.link);
  EXPECT_EQ(g.xform, (PaintXform{100, 0, 0, 100, 0, 0}));
  EXPECT_TRUE(std::holds_alternative<NoPaint>(paint_of_kind(made, PaintKindChoice::None, main)));
}

TEST(PaintRowEditor, PatternLabelsAndSymbolChoice) {
  const std::vector<SymbolDefinitionView> symbols = {{7, "Dots", true, {1, 2}, {30, 40}}, {8, "", true, {}, {}}};
  // There are three outcomes: a paint that isn't a pattern asks for a choice, a known symbol shows
  // its name even if that is empty, and an unknown id is reported as missing.
  EXPECT_EQ(pattern_button_label(NoPaint{}, symbols), "Choose pattern symbol");
  PatternPaint p;
  p.symbol = 7;
  EXPECT_EQ(pattern_button_label(p, symbols), "Dots");
  p.symbol = 8;
  EXPECT_EQ(pattern_button_label(p, symbols), "");
  p.symbol = 99;  // deleted from the document
  EXPECT_EQ(pattern_button_label(p, symbols), "Missing pattern");

  p.opacity = 0.25f;
  p.xform = {2, 0, 0, 2, 5, 5};
  // Choosing a symbol for a paint that is a pattern already replaces the id and size but keeps
  // opacity and placement. Coming from a solid, as below, both start at their defaults.
  const auto kept = std::get<PatternPaint>(pattern_of_symbol(p, symbols[0]));
  EXPECT_EQ(kept.symbol, 7u);
  EXPECT_EQ(kept.size, (std::array<float, 2>{30, 40}));
  EXPECT_EQ(kept.opacity, 0.25f);
  EXPECT_EQ(kept.xform, p.xform);
  const auto fresh = std::get<PatternPaint>(pattern_of_symbol(SolidPaint{}, symbols[0]));
  EXPECT_EQ(fresh.opacity, 1.0f);
  EXPECT_EQ(fresh.xform, kIdentityPaintXform);
}

TEST(PaintRowEditor, EditsUnlinkSharedGradientsAndStopsStayAtTwo) {
  GradientPaint before = std::get<GradientPaint>(paint_of_kind(NoPaint{}, PaintKindChoice::Gradient, {0, 0, 0, 255}));
  before.link = 4;
  GradientPaint after = before;
  // The link to a shared gradient is dropped when the two versions differ. The caller therefore
  // has to keep a copy from before the edit.
  unlink_if_edited(before, after);
  EXPECT_EQ(after.link, std::optional<std::uint64_t>(4)) << "untouched: still linked";
  after.spread = GradientSpread::Repeat;
  unlink_if_edited(before, after);
  EXPECT_FALSE(after.link);
  GradientPaint unlinked = before;
  unlinked.link.reset();
  GradientPaint edited = unlinked;
  edited.kind = GradientPaintKind::Radial;
  unlink_if_edited(unlinked, edited);
  EXPECT_FALSE(edited.link);

  EXPECT_FALSE(remove_paint_stop(edited, 0)) << "a gradient keeps two stops";
  edited.ramp.stops.push_back({1.0f, {9, 9, 9}, 255, false});
  // Index 10 is pulled back to 2, the stop just added, so the white one is last again.
  EXPECT_TRUE(remove_paint_stop(edited, 10));  // clamped to the last stop
  EXPECT_EQ(edited.ramp.stops.size(), 2u);
  EXPECT_EQ(edited.ramp.stops[1].color, (Rgb8{255, 255, 255}));
}

TEST(PaintRowEditor, PlacementScaleAndAngleTurnBothAxes) {
  // The first two numbers are the first axis, the next two the second axis and the last two the
  // offset, which set_placement leaves alone.
  PaintXform x{100, 0, 0, 100, 7, 8};
  EXPECT_FLOAT_EQ(placement_scale(x), 100);
  EXPECT_FLOAT_EQ(placement_angle(x), 0);
  // At 90 degrees and scale 50 the first axis becomes (0, 50) and the second (-50, 0).
  set_placement(x, 50, 90);
  EXPECT_NEAR(x[0], 0, 1e-3);
  EXPECT_NEAR(x[1], 50, 1e-3);
  EXPECT_NEAR(x[2], -50, 1e-3);
  EXPECT_NEAR(x[3], 0, 1e-3);
  EXPECT_EQ(x[4], 7);
  EXPECT_EQ(x[5], 8);
  // A matrix of zeros reports a scale of 0.001 and not 0.
  EXPECT_FLOAT_EQ(placement_scale({0, 0, 0, 0, 0, 0}), 0.001f);
  // Both columns take one factor, so unequal axes keep their ratio; a degenerate first column
  // stays at zero.
  PaintXform tall{1, 0, 0, 3, 4, 5};
  // The first axis has length 1, so a scale of 2 means a factor of 2, and the second axis goes
  // from 3 to 6.
  set_placement(tall, 2, 0);
  EXPECT_NEAR(tall[0], 2, 1e-5);
  EXPECT_NEAR(tall[3], 6, 1e-5);
  EXPECT_NEAR(tall[1], 0, 1e-5);
  EXPECT_EQ(tall[4], 4);
  PaintXform flat{0, 0, 0, 2, 0, 0};
  set_placement(flat, 5, 0);
  EXPECT_EQ(flat[0], 0);
  EXPECT_EQ(flat[1], 0);
}

TEST(PaintRowEditorView, AnUntouchedFrameLeavesEveryKindAsItWas) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  const std::vector<SymbolDefinitionView> symbols = {{7, "Dots", true, {}, {8, 8}}};
  GradientPaint linked = std::get<GradientPaint>(paint_of_kind(NoPaint{}, PaintKindChoice::Gradient, {0, 0, 0, 255}));
  linked.link = 3;
  linked.kind = GradientPaintKind::Radial;
  PatternPaint missing;
  missing.symbol = 99;
  // The paints carry details that redrawing could lose: a swatch with its opacity, a link to a
  // shared gradient, and a pattern whose symbol 99 is not in the list.
  const VectorPaint kinds[] = {NoPaint{}, SolidPaint{{1, 2, 3, 4}, 6, 0.5f}, linked, missing};
  for (const VectorPaint& start : kinds) {
    VectorPaint paint = start;
    // The same paint goes through three frames, so a change made in one would be carried into the
    // next and show at the end.
    for (int frame = 0; frame < 3; ++frame) {
      context.begin_frame({600, 900}, 0, InputBlocking::Open);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 900));
      ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoDecoration);
      paint_row_editor(context, paint, {{0, 0, 0, 255}, symbols});
      ImGui::End();
      context.end_frame();
    }
    EXPECT_TRUE(paint_eq(paint, start)) << start.index();
  }
}

TEST(PaintRowHeaderView, TheCheckBoxChangesOnlyVisibilityAndOneChangeIsQueued) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  std::vector<AppearanceItem> rows(2);
  rows[1].kind = AppearanceRowKind::Stroke;
  rows[1].paint = SolidPaint{{9, 8, 7, 255}, 4, 0.5f};
  // The header edits this copy while rows keeps the stored state; the difference between the two
  // is what becomes a change.
  AppearanceItem working = rows[1];
  std::vector<AppAction> actions;
  auto frame = [&] {
    context.begin_frame({600, 400}, 0, InputBlocking::Open);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    PaintRowHeaderInput in;
    in.visible = &working.visible;
    in.label = "Stroke";
    in.menu = {&working.paint, &rows, 1, &rows[1], &actions, &rows};
    paint_row_header(context, in);
    // Runs after the header in the same frame, so a click is compared and queued at once. An
    // unchanged copy gives no change.
    if (auto change = edited_row_change(rows, 1, working, rows)) actions.push_back(appearance_rows_action(*change));
    ImGui::End();
    context.end_frame();
  };
  frame();
  frame();
  EXPECT_TRUE(actions.empty());
  // Six points in from the padding falls inside the check box.
  const ImVec2 box(ImGui::GetStyle().WindowPadding.x + 6, ImGui::GetStyle().WindowPadding.y + 6);
  context.input().push(gui_input::PointerMove{box.x, box.y});
  frame();
  context.input().push(gui_input::Button{0, true});
  frame();
  context.input().push(gui_input::Button{0, false});
  frame();
  EXPECT_FALSE(working.visible);
  EXPECT_TRUE(paint_eq(working.paint, rows[1].paint));
  ASSERT_FALSE(actions.empty());
  const auto* change = actions.back().get<RecordPayload>()->get<AppearanceRowsChange>();
  ASSERT_NE(change, nullptr);
  // Visibility alone changed, with no row added, removed or moved, so the change is not
  // structural. It still carries the list of rows as it should be afterwards.
  EXPECT_FALSE(change->structural);
  EXPECT_FALSE(change->new_rows[1].visible);
}

}  // namespace
}  // namespace quoril
