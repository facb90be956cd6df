// The drawing-aid tools on the canvas: handle hits switch tools, drags move what they hold and
// each drag is one undo step that undoes and redoes.
#include <gtest/gtest.h>

#include <cmath>

#include "document/doc_fixture.h"
#include "document/view_aids.h"
#include "tools/aids/aid_pointer.h"

namespace quoril {
namespace {

using testing::doc_with_layers;

constexpr std::uint32_t kSize = 512;

struct Canvas {
  DocumentLayers doc = doc_with_layers(2, kSize, kSize);
  ViewAids aids;
  ToolId tool = tool::kRulerLinear;
  float zoom = 1;

  // One press, moves, release; the release's undo record.
  std::optional<AidsUndo> drag(std::array<float, 2> from, std::array<float, 2> to) {
    std::optional<AidsUndo> undo;
    for (std::uint8_t phase = 0; phase < 3; ++phase) {
      const std::array<float, 2> at = phase == 0 ? from : to;
      const AidPointerOutcome out = handle_aid_pointer(aids, doc, {tool, phase, at, zoom, kSize, kSize});
      tool = out.tool;
      if (phase == 2) undo = out.undo;
    }
    return undo;
  }
};

TEST(AidPointer, ChoosingARulerToolMakesTheDefaultRulerWithoutAnUndoStep) {
  Canvas c;
  swap_layer_edit_state(c.aids, c.doc);
  EXPECT_FALSE(set_ruler_kind(c.aids, c.doc, 1, 400, 200));
  EXPECT_EQ(c.aids.live_ruler, default_ruler(1, 400, 200));
  EXPECT_EQ(c.aids.live_ruler.point_a, (std::array<float, 2>{100, 100}));
  EXPECT_EQ(default_ruler(4, 400, 200).point_a, (std::array<float, 2>{200, 100}));

  // Another kind on a layer that has a ruler is one step; its points stay.
  auto undo = set_ruler_kind(c.aids, c.doc, 3, 400, 200);
  ASSERT_TRUE(undo);
  EXPECT_EQ(c.aids.live_ruler.kind, 3);
  EXPECT_EQ(c.aids.live_ruler.point_a, (std::array<float, 2>{100, 100}));
  ASSERT_TRUE(apply_aids_undo(std::move(*undo), c.doc, c.aids));
  EXPECT_EQ(c.aids.live_ruler.kind, 1);
}

TEST(AidPointer, RulerDragsStartMoveAndUndoAsOneStep) {
  Canvas c;
  swap_layer_edit_state(c.aids, c.doc);
  c.aids.live_ruler.kind = 1;  // the tool's kind, no ruler yet
  auto undo = c.drag({100, 100}, {300, 120});
  ASSERT_TRUE(undo) << "a new ruler drawn by the drag";
  EXPECT_TRUE(c.aids.live_ruler.present);
  EXPECT_EQ(c.aids.live_ruler.point_a, (std::array<float, 2>{100, 100}));
  EXPECT_EQ(c.aids.live_ruler.point_b, (std::array<float, 2>{300, 120}));

  // Point A grabbed within 12 view pixels jumps to the pointer and follows it.
  auto moved = c.drag({105, 95}, {50, 60});
  ASSERT_TRUE(moved);
  EXPECT_EQ(c.aids.live_ruler.point_a, (std::array<float, 2>{50, 60}));
  auto redo = apply_aids_undo(std::move(*moved), c.doc, c.aids);
  EXPECT_EQ(c.aids.live_ruler.point_a, (std::array<float, 2>{100, 100}));
  ASSERT_TRUE(redo);
  apply_aids_undo(std::move(*redo), c.doc, c.aids);
  EXPECT_EQ(c.aids.live_ruler.point_a, (std::array<float, 2>{50, 60}));

  // Released where it started: nothing is recorded.
  EXPECT_FALSE(c.drag({50, 60}, {50, 60}));
  // Pointers beyond the canvas are clamped to it.
  c.drag({50, 60}, {-40, 900});
  EXPECT_EQ(c.aids.live_ruler.point_a, (std::array<float, 2>{0, float(kSize)}));
}

TEST(AidPointer, KindZeroStartsNothingAndHiddenGuidesCanStillBeMoved) {
  Canvas c;
  EXPECT_FALSE(c.drag({100, 100}, {200, 200}));
  EXPECT_FALSE(c.aids.live_ruler.present);

  add_guide(c.aids, true, 250);
  c.aids.guides[0].visible = false;
  ASSERT_TRUE(c.drag({255, 10}, {270, 40}));
  EXPECT_EQ(c.aids.guides[0].position, 270);
}

TEST(AidPointer, AHandleSwitchesToTheToolItBelongsTo) {
  Canvas c;
  swap_layer_edit_state(c.aids, c.doc);
  c.aids.live_ruler = default_ruler(3, kSize, kSize);  // radial, focus at the centre
  c.aids.symmetry_on = true;
  c.aids.symmetry_mode = 1;
  c.aids.symmetry_centre = {100, 100};
  c.aids.perspective_points = 1;
  c.aids.vanishing_points[0] = {true, 400, 50};
  c.aids.eye_level = 300;

  c.tool = tool::kSymmetry;
  ASSERT_TRUE(c.drag({258, 250}, {200, 210}));
  EXPECT_EQ(c.tool, tool::kRulerRadial) << "the ruler's handle is nearer";
  EXPECT_EQ(c.aids.live_ruler.point_a, (std::array<float, 2>{200, 210}));

  c.drag({395, 52}, {410, 40});
  EXPECT_EQ(c.tool, tool::kPerspective);
  EXPECT_EQ(c.aids.vanishing_points[0], (VanishingPoint{true, 410, 40}));

  // The angle handle sits 64 view pixels along the axis: at zoom 2 that is 32 canvas pixels.
  c.zoom = 2;
  ASSERT_TRUE(c.drag({132, 100}, {100, 150}));
  EXPECT_EQ(c.tool, tool::kSymmetry);
  EXPECT_NEAR(c.aids.symmetry_angle, std::atan2(50.0f, 0.0f), 1e-6);
  EXPECT_EQ(c.aids.symmetry_centre, (std::array<float, 2>{100, 100}));
}

TEST(AidPointer, ArmedVanishingPointsArePlacedInTurnAndClearedAsOneStep) {
  Canvas c;
  c.tool = tool::kPerspective;
  set_perspective_points(c.aids, 2);
  EXPECT_EQ(c.aids.perspective_placing, 0);
  ASSERT_TRUE(c.drag({10, 20}, {12, 22}));
  EXPECT_EQ(c.aids.vanishing_points[0], (VanishingPoint{true, 12, 22}));
  EXPECT_EQ(c.aids.perspective_placing, 1);
  c.drag({400, 30}, {400, 30});
  EXPECT_TRUE(c.aids.vanishing_points[1].present);
  EXPECT_EQ(c.aids.perspective_placing, std::nullopt);

  arm_vanishing_point(c.aids, 2);  // beyond the points in use: nothing
  EXPECT_EQ(c.aids.perspective_placing, std::nullopt);
  set_perspective_points(c.aids, 1);
  EXPECT_EQ(c.aids.perspective_placing, std::nullopt) << "point 1 is placed";

  const AidsSnapshot before = capture_aids_snapshot(c.aids, c.doc);
  clear_vanishing_points(c.aids);
  EXPECT_EQ(c.aids.perspective_placing, 0);
  auto undo = diff_aids_snapshots(before, capture_aids_snapshot(c.aids, c.doc));
  ASSERT_TRUE(undo);
  apply_aids_undo(std::move(*undo), c.doc, c.aids);
  EXPECT_TRUE(c.aids.vanishing_points[0].present && c.aids.vanishing_points[1].present);
}

TEST(AidPointer, RulerFlagsOfOtherLayersAreUndoneAndRulersMoveToTheActiveLayer) {
  Canvas c;
  c.doc.active_layer = 1;
  swap_layer_edit_state(c.aids, c.doc);
  set_ruler_kind(c.aids, c.doc, 2, kSize, kSize);
  c.doc.active_layer = 0;  // layer 1's ruler waits in the map

  EXPECT_FALSE(set_ruler_visible(c.aids, c.doc, 0, false)) << "layer 0 has no ruler";
  auto hidden = set_ruler_visible(c.aids, c.doc, 1, false);
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(c.aids.layer_rulers.at(1).visible);
  apply_aids_undo(std::move(*hidden), c.doc, c.aids);
  EXPECT_TRUE(c.aids.layer_rulers.at(1).visible);

  auto moved = move_ruler_to_active(c.aids, c.doc, 1);
  ASSERT_TRUE(moved);
  EXPECT_EQ(c.aids.live_ruler.kind, 2);
  EXPECT_TRUE(c.aids.layer_rulers.empty());
  EXPECT_FALSE(move_ruler_to_active(c.aids, c.doc, 1)) << "nothing left to move";
  apply_aids_undo(std::move(*moved), c.doc, c.aids);
  EXPECT_FALSE(c.aids.live_ruler.present);
  EXPECT_EQ(c.aids.layer_rulers.at(1).kind, 2);

  auto deleted = delete_ruler(c.aids, c.doc, 1);
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(c.aids.layer_rulers.empty());
  apply_aids_undo(std::move(*deleted), c.doc, c.aids);
  EXPECT_EQ(c.aids.layer_rulers.count(1), 1u);
}

}  // namespace
}  // namespace quoril
