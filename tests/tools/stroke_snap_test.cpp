/*
 * Feeds short strokes point by point through ruler, guide, grid and perspective snapping and
 * compares the points that come back. Phase 0 starts a stroke, 1 moves it and 2 ends it, and a
 * state object carried between the calls holds the constraint the stroke has taken. The calls of
 * one stroke must therefore share a state and come in that order.
 */
#include <gtest/gtest.h>

#include <array>

#include "tools/paint/stroke_snap.h"

namespace quoril {
namespace {

// Kinds 3 and 4 are used with an empty b: their expected points follow from a as the centre and
// from the stroke's start.
SnapAids ruler_aids(std::uint8_t kind, SnapPoint a, SnapPoint b, double magnetism = 1.0) {
  SnapAids aids;
  aids.ruler_snapping = true;
  aids.ruler = SnapRuler{kind, a, b};
  aids.magnetism = magnetism;
  return aids;
}

TEST(StrokeSnap, RulersHoldTheConstraintChosenAtTheStrokesStart) {
  struct Case {
    const char* what;
    SnapAids aids;
    std::array<SnapPoint, 3> raw;  // start, move, end
    std::array<SnapPoint, 3> expected;
  };
  const Case cases[] = {
      {"linear ruler along y = 0", ruler_aids(1, {0, 0}, {100, 0}), {{{5, 3}, {50, -4}, {80, 9}}},
       {{{5, 0}, {50, 0}, {80, 0}}}},
      {"magnetism one half lands half way", ruler_aids(1, {0, 0}, {100, 0}, 0.5), {{{0, 10}, {40, 10}, {40, -10}}},
       {{{0, 5}, {40, 5}, {40, -5}}}},
      {"parallel ruler through the start", ruler_aids(2, {0, 0}, {0, 100}), {{{30, 20}, {33, 60}, {27, 90}}},
       {{{30, 20}, {30, 60}, {30, 90}}}},
      {"radial ruler through its centre and the start", ruler_aids(3, {0, 0}, {}), {{{10, 10}, {20, 22}, {40, 38}}},
       {{{10, 10}, {21, 21}, {39, 39}}}},
      {"concentric ruler keeps the start's radius", ruler_aids(4, {0, 0}, {}), {{{10, 0}, {0, 20}, {-5, 0}}},
       {{{10, 0}, {0, 10}, {-10, 0}}}},
      {"a stroke starting on the concentric centre is free", ruler_aids(4, {0, 0}, {}), {{{0, 0}, {3, 4}, {7, 1}}},
       {{{0, 0}, {3, 4}, {7, 1}}}},
      {"magnetism zero leaves the points", ruler_aids(1, {0, 0}, {100, 0}, 0.0), {{{5, 3}, {50, -4}, {80, 9}}},
       {{{5, 3}, {50, -4}, {80, 9}}}},
  };
  for (const Case& c : cases) {
    // One state spans the three phases, because the move and the end are judged against what the
    // start chose. In the radial case the start (10, 10) fixes the line y = x, and (20, 22) drops
    // onto it at (21, 21).
    StrokeSnapState state;
    for (std::uint8_t phase = 0; phase < 3; ++phase) {
      const SnapPoint got = snap_stroke_point(state, c.aids, phase, c.raw[phase]);
      EXPECT_NEAR(got.x, c.expected[phase].x, 1e-9) << c.what << " phase " << int(phase);
      EXPECT_NEAR(got.y, c.expected[phase].y, 1e-9) << c.what << " phase " << int(phase);
    }
    EXPECT_FALSE(state.active) << c.what << ": the end clears the state";
  }
}

TEST(StrokeSnap, GuidesSnapWhenNearAndVisibleAndTheGridRailsPastSixViewPixels) {
  const SnapGuide guides[] = {{true, 100, false}, {false, 50, true}};
  SnapAids aids;
  aids.ruler_snapping = true;
  aids.guides = guides;
  aids.zoom = 2.0;  // six view pixels are three canvas pixels
  StrokeSnapState hidden;
  EXPECT_EQ(snap_stroke_point(hidden, aids, 0, {101, 10}), (SnapPoint{101, 10})) << "a hidden guide does not snap";
  // The visible guide lies at y = 50 and the reach is 3 canvas pixels, so a start at 52.5 snaps
  // and one at 54 does not. The reach counts at the start only: the move to 58 is 8 pixels off and
  // is still held.
  StrokeSnapState state;
  EXPECT_EQ(snap_stroke_point(state, aids, 0, {10, 52.5}), (SnapPoint{10, 50}));
  EXPECT_EQ(snap_stroke_point(state, aids, 1, {60, 58}), (SnapPoint{60, 50})) << "the guide holds for the stroke";
  StrokeSnapState far;
  EXPECT_EQ(snap_stroke_point(far, aids, 0, {10, 54}), (SnapPoint{10, 54})) << "beyond the reach";

  SnapAids grid;
  grid.grid_railing = true;
  grid.grid_spacing = 10;
  StrokeSnapState rail;
  EXPECT_EQ(snap_stroke_point(rail, grid, 0, {12, 17}), (SnapPoint{12, 17}));
  EXPECT_EQ(snap_stroke_point(rail, grid, 1, {16, 19}), (SnapPoint{16, 19})) << "5 view pixels: undecided";
  // The start (12, 17) rounds to the grid crossing (10, 20). This move is 18 across and 5 down, so
  // the rail runs along y = 20, and the end keeps it although the pointer is then 23 down.
  EXPECT_EQ(snap_stroke_point(rail, grid, 1, {30, 22}), (SnapPoint{30, 20})) << "rails to the rounded start's row";
  EXPECT_EQ(snap_stroke_point(rail, grid, 2, {50, 40}), (SnapPoint{50, 20}));

  SnapAids off;
  StrokeSnapState none;
  EXPECT_EQ(snap_stroke_point(none, off, 0, {1, 2}), (SnapPoint{1, 2}));
  EXPECT_FALSE(none.active);
}

TEST(StrokeSnap, PerspectiveFollowsTheLineTowardTheBestLinedUpVanishingPoint) {
  const std::array<SnapPoint, 2> points{SnapPoint{1000, 100}, SnapPoint{100, -1000}};
  PerspectiveSnapState s;
  EXPECT_EQ(snap_point_to_perspective(s, points, true, 1, 0, {100, 100}), (SnapPoint{100, 100}));
  EXPECT_EQ(snap_point_to_perspective(s, points, true, 1, 1, {104, 102}), (SnapPoint{100, 100}))
      << "under 6 view pixels the stroke waits at its start";
  EXPECT_EQ(snap_point_to_perspective(s, points, true, 1, 1, {110, 103}), (SnapPoint{110, 100}))
      << "moving right lines up with the point to the right";
  EXPECT_EQ(snap_point_to_perspective(s, points, true, 1, 2, {150, 90}), (SnapPoint{150, 100}));
  EXPECT_EQ(s.state, 2);

  // At zoom 0.05 or less the wait is 120 canvas pixels.
  PerspectiveSnapState far;
  snap_point_to_perspective(far, points, true, 0.01, 0, {100, 100});
  // Without that floor, six view pixels at zoom 0.01 would be 600 canvas pixels. A move of 100
  // still waits, and the next, about 130 away, lands on x = 100, the line up to (100, -1000).
  EXPECT_EQ(snap_point_to_perspective(far, points, true, 0.01, 1, {100, 0}), (SnapPoint{100, 100}));
  EXPECT_EQ(snap_point_to_perspective(far, points, true, 0.01, 1, {103, -30}), (SnapPoint{100, -30}));

  // On the only vanishing point, or with the switch off, nothing snaps.
  const std::array<SnapPoint, 1> one{SnapPoint{50, 50}};
  PerspectiveSnapState on_point;
  snap_point_to_perspective(on_point, one, true, 1, 0, {50, 50});
  // Start and vanishing point coincide, so there is no direction to follow and the stroke stays at
  // (50, 50). With the switch off, the pointer's own position comes back instead.
  EXPECT_EQ(snap_point_to_perspective(on_point, one, true, 1, 1, {80, 90}), (SnapPoint{50, 50}));
  PerspectiveSnapState off;
  snap_point_to_perspective(off, points, false, 1, 0, {100, 100});
  EXPECT_EQ(snap_point_to_perspective(off, points, false, 1, 1, {130, 77}), (SnapPoint{130, 77}));
}

}  // namespace
}  // namespace quoril
