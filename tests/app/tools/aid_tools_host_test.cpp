// The ruler, symmetry and perspective actions on the open document: choosing a ruler tool
// makes the layer's ruler (saved with the document), ruler and vanishing-point edits are undo
// steps, and strokes take the symmetry that is switched on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "app/tools/aid_tools_host.h"
#include "app/commands/app_commands.h"
#include "app/tools/tool_host.h"
#include "app/canvas/view_aids_host.h"
#include "app/app_fixture.h"
#include "document/view_aids.h"
#include "edit/undo_history.h"
#include "io/native/container/drawing_aids_entry.h"
#include "ui/tools/tool_settings.h"
#include "vector/symmetry_map.h"

namespace quoril {
namespace {

using T = ActionTag;

TEST(AidToolsHost, RulerAndPerspectiveActionsAreUndoStepsAndStrokesTakeTheSymmetry) {
  test::TempFolder config{"quoril-aid-tools"};
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);  // choosing a tool saves the preferences
  test::FakeApp f;
  App& app = f.app;
  (void)app_tool_settings(app);  // the tool routes
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  const auto stored = [&]() -> const std::vector<RulerData>& { return app.live->content.rulers; };
  const auto steps = [&] { return app.live->content.undo_history->undo.size(); };
  const std::uint64_t layer = app.live->content.layers_state.layers[app.live->content.layers_state.active_layer].id;

  run_app_action(app, make_action<T::SelectTool>(tool::kRulerParallel));
  ASSERT_EQ(stored().size(), 1u) << "the default ruler, kept for saving";
  EXPECT_EQ(stored()[0].kind, 2);
  EXPECT_EQ(stored()[0].start, (std::array<float, 2>{50, 50}));
  const std::size_t start = steps();
  EXPECT_EQ(start, 0u) << "making the default ruler is no step of its own";

  run_app_action(app, make_action<T::SelectTool>(tool::kRulerRadial));
  run_app_action(app, make_action<T::ShowRulerInAllLayers>(payload::U64U8{layer, 1}));
  run_app_action(app, make_action<T::DeleteRuler>(layer));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(steps(), start + 3);
  run_app_action(app, make_action<T::Undo>());
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_TRUE(stored()[0].all_layers);
  run_app_action(app, make_action<T::Undo>());
  run_app_action(app, make_action<T::Undo>());
  EXPECT_EQ(stored()[0].kind, 2);
  EXPECT_FALSE(stored()[0].all_layers);

  // Vanishing points: placed by the tool, cleared as one step, brought back by Undo.
  run_app_action(app, make_action<T::SetPerspectiveKind>(std::uint8_t{2}));
  ViewAids* aids = live_view_aids(app);
  ASSERT_NE(aids, nullptr);
  place_armed_vanishing_point(*aids, {10, 10});
  place_armed_vanishing_point(*aids, {190, 10});
  run_app_action(app, make_action<T::ClearVanishingPoints>());
  EXPECT_FALSE(aids->vanishing_points[0].present);
  EXPECT_EQ(aids->perspective_placing, 0);
  run_app_action(app, make_action<T::Undo>());
  EXPECT_TRUE(aids->vanishing_points[0].present && aids->vanishing_points[1].present);

  // Symmetry reaches strokes only while it is on, around the canvas centre at first.
  EXPECT_EQ(stroke_symmetry(app).mode, 0);
  run_app_action(app, make_action<T::SetSymmetryMode>(std::uint8_t{3}));
  const SymmetrySettings on = stroke_symmetry(app);
  EXPECT_EQ(on.mode, 3);
  EXPECT_EQ(on.centre, (std::array<float, 2>{100, 50}));
  run_app_action(app, make_action<T::SetSymmetryMode>(std::uint8_t{0}));
  EXPECT_EQ(stroke_symmetry(app).mode, 0);
  run_app_action(app, make_action<T::SetSymmetryMode>(std::uint8_t{9}));
  EXPECT_EQ(stroke_symmetry(app).mode, 0) << "a mode out of range is ignored";
}

TEST(AidToolsHost, SymmetryAndPerspectiveAreSavedWithTheDocumentAndComeBackWithIt) {
  test::TempFolder config{"quoril-aid-tools"};
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  test::FakeApp f;
  App& app = f.app;
  (void)app_tool_settings(app);
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  EXPECT_FALSE(stored_drawing_aids(*app.live)) << "a document whose aids were never touched keeps no entry";

  run_app_action(app, make_action<T::SetSymmetryMode>(std::uint8_t{4}));
  run_app_action(app, make_action<T::SetPerspectiveKind>(std::uint8_t{2}));
  ViewAids* aids = live_view_aids(app);
  ASSERT_NE(aids, nullptr);
  place_armed_vanishing_point(*aids, {10, 10});
  aids->symmetry_centre = {30, 40};
  aids->symmetry_segments = 6;
  const auto entry = stored_drawing_aids(*app.live);
  ASSERT_TRUE(entry);
  const auto saved = decode_drawing_aids(*entry);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, drawing_aids_setup(*aids));

  // The document opened again: its aids come back as they were saved, the second
  // vanishing point still armed for placing.
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  app.live->content.drawing_aids = *saved;
  const ViewAids* reopened = live_view_aids(app);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(drawing_aids_setup(*reopened), *saved);
  EXPECT_EQ(reopened->perspective_placing, 1);
  EXPECT_EQ(stroke_symmetry(app).mode, 4);
  EXPECT_EQ(stroke_symmetry(app).centre, (std::array<float, 2>{30, 40}));
}

// Typed values set one field of the ruler, symmetry or perspective as one undo step, held to
// the canvas where the field must lie on it; the set-to-a-value switches are the tool options'
// own toggles.
TEST(AidToolsHost, TypedAidValuesAreUndoStepsAndSwitchesFollowTheirValue) {
  test::TempFolder config{"quoril-aid-values"};
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 200, 100, std::nullopt, false);
  const auto steps = [&] { return app.live->content.undo_history->undo.size(); };
  run_app_action(app, make_action<T::SetRulerValue>(payload::U8F32{0, 5}));
  ViewAids* aids = live_view_aids(app);
  ASSERT_NE(aids, nullptr);
  EXPECT_EQ(steps(), 0u) << "no ruler on the layer: nothing to set";
  run_app_action(app, make_action<T::SetRulerEditMode>(std::uint8_t{1}));
  ASSERT_EQ(aids->live_ruler.kind, 1);
  run_app_action(app, make_action<T::SetPerspectiveKind>(std::uint8_t{1}));
  place_armed_vanishing_point(*aids, {10, 10});

  struct Case {
    ActionTag tag;
    payload::U8F32 value;
    std::function<float()> field;
    float expected;
  };
  const Case cases[] = {
      {T::SetRulerValue, {0, 20}, [&] { return aids->live_ruler.point_a[0]; }, 20},
      {T::SetRulerValue, {3, 400}, [&] { return aids->live_ruler.point_b[1]; }, 100},  // held to the canvas
      {T::SetSymmetryValue, {1, 30}, [&] { return aids->symmetry_centre[1]; }, 30},
      {T::SetSymmetryValue, {2, 0.5f}, [&] { return aids->symmetry_angle; }, 0.5f},
      {T::SetPerspectiveValue, {0, 70}, [&] { return aids->eye_level; }, 70},
      {T::SetPerspectiveValue, {2, -300}, [&] { return aids->vanishing_points[0].y; }, -300},  // off the canvas
  };
  for (const Case& c : cases) {
    const float before = c.field();
    const std::size_t start = steps();
    run_app_action(app, AppAction{c.tag, c.value});
    EXPECT_EQ(c.field(), c.expected) << action_name(c.tag) << " " << int(c.value.a);
    EXPECT_EQ(steps(), start + 1) << action_name(c.tag);
    run_app_action(app, make_action<T::Undo>());
    EXPECT_EQ(c.field(), before) << action_name(c.tag);
    run_app_action(app, make_action<T::Redo>());
  }
  // Fields out of range, numbers that are not finite and unplaced points change nothing.
  const std::size_t start = steps();
  for (const AppAction& refused :
       {make_action<T::SetRulerValue>(payload::U8F32{4, 1}), make_action<T::SetSymmetryValue>(payload::U8F32{0, NAN}),
        make_action<T::SetPerspectiveValue>(payload::U8F32{3, 1}), make_action<T::SetRulerEditMode>(std::uint8_t{9})})
    run_app_action(app, AppAction(refused));
  EXPECT_EQ(steps(), start);
  EXPECT_FALSE(take_dispatch_status(app).has_value()) << "every one of them has a route";

  const ToolSettings& tools = app_tool_settings(app);
  struct Switch {
    ActionTag tag;
    const bool* field;
  };
  for (const Switch s : {Switch{T::SetGridSnap, &tools.grid_snap}, Switch{T::SetSnapToRuler, &tools.snap_enabled},
                         Switch{T::SetKaleidoscope, &tools.symmetry_mirror},
                         Switch{T::SetPerspectiveGrid, &tools.perspective_grid}}) {
    for (const std::uint8_t on : {1, 1, 0, 0, 1}) {  // twice the same value: still that value
      run_app_action(app, AppAction{s.tag, on});
      EXPECT_EQ(*s.field, on != 0) << action_name(s.tag);
    }
  }
  run_app_action(app, make_action<T::SetSymmetryAxes>(std::uint32_t{8}));
  EXPECT_EQ(tools.symmetry_segments, 8u);
  run_app_action(app, make_action<T::SetSymmetryAxes>(std::uint32_t{99}));
  EXPECT_EQ(tools.symmetry_segments, 24u) << "held to the segments field's range";
}

}  // namespace
}  // namespace quoril
