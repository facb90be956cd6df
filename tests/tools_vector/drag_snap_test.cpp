// Snapping points and moved boxes: anchors before lines, ties to the earlier target, the grid
// without a distance limit, the labels' kinds, and the smart guides' alignment and segments;
// a drag's sorted index gives the same answers as weighing every candidate.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/vector/drag_snap.h"

namespace quoril {
namespace {

TEST(PointSnap, AnchorsThenLinesThenTheGridWithTheHitKindAndItsMarker) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  using K = SnapKind;
  const std::vector<VectorPoint> two_anchors{{100, 100}, {100, 115.8f}};
  struct Case {
    const char* what;
    std::vector<VectorPoint> points;
    std::vector<DragSnapLine> vertical, horizontal;
    float grid;
    VectorPoint p;
    float tolerance;
    VectorPoint point;
    K kind;
  } cases[] = {
      {"equal distance: the earlier anchor", two_anchors, {{107.5f, K::Guide}}, {}, 0, {100, 107.9f}, 8, {100, 100}, K::Anchor},
      {"both anchors beyond 8: the guide", two_anchors, {{107.5f, K::Guide}}, {}, 0, {107.9f, 107.9f}, 8, {107.5f, 107.9f}, K::Guide},
      {"an anchor at exactly the tolerance", {{3, 4}}, {}, {}, 0, {0, 0}, 5, {3, 4}, K::Anchor},
      {"a tolerance of 0 even on an anchor", {{2, 3}}, {}, {}, 0, {2, 3}, 0, {2, 3}, K::None},
      {"a negative tolerance", {{2, 3}}, {}, {}, 10, {2, 3}, -1, {2, 3}, K::None},
      {"an infinite tolerance", {{2, 3}}, {}, {}, 10, {2, 3}, kInf, {2, 3}, K::None},
      {"a not-a-number tolerance", {{2, 3}}, {}, {}, 10, {2, 3}, kNan, {2, 3}, K::None},
      {"an infinite point", {}, {}, {}, 10, {kInf, 3}, 8, {kInf, 3}, K::None},
      {"a guide on x, the grid on y", {}, {{10, K::Guide}}, {}, 10, {12.4f, 17.6f}, 8, {10, 20}, K::Guide},
      {"an edge on x, the grid on y", {}, {{1, K::Edge}}, {}, 5, {2, 3}, 8, {1, 5}, K::Edge},
      {"the grid alone, halves away from zero", {}, {}, {}, 10, {-15, 4.9f}, 8, {-20, 0}, K::Grid},
      {"the grid has no distance limit", {}, {}, {}, 5, {2.5f, -2.5f}, 1, {5, -5}, K::Grid},
      {"x edge and y guide: the y kind", {}, {{0, K::Edge}}, {{0, K::Guide}}, 0, {1, 1}, 8, {0, 0}, K::Guide},
      {"x guide and y edge: the guide", {}, {{0, K::Guide}}, {{0, K::Edge}}, 0, {1, 1}, 8, {0, 0}, K::Guide},
      {"x edge and y edge", {}, {{0, K::Edge}}, {{0, K::Edge}}, 10, {1, 1}, 8, {0, 0}, K::Edge},
      {"the nearer line, the earlier on a tie", {}, {{4, K::Edge}, {0, K::Guide}, {2, K::Guide}}, {}, 0, {3, 50}, 8, {4, 50}, K::Edge},
      {"a spacing of 0 is no grid", {}, {}, {}, 0, {12.4f, 17.6f}, 8, {12.4f, 17.6f}, K::None},
      {"a negative spacing is no grid", {}, {}, {}, -10, {12.4f, 17.6f}, 8, {12.4f, 17.6f}, K::None},
  };
  for (const Case& c : cases) {
    SnapTargets t;
    t.points = c.points;
    t.vertical = c.vertical;
    t.horizontal = c.horizontal;
    t.grid = c.grid;
    const SnapPointIndex index(t);
    for (const SnapHit& hit : {resolve_snap_point(t, c.p, c.tolerance), resolve_snap_point(t, index, c.p, c.tolerance)}) {
      EXPECT_EQ(hit.kind, c.kind) << c.what;
      EXPECT_EQ(hit.point, c.point) << c.what;
      EXPECT_EQ(hit.marker, c.point) << c.what << ": the marker sits on the snapped point";
    }
  }
  EXPECT_EQ(static_cast<int>(K::Anchor), 0);
  EXPECT_EQ(static_cast<int>(K::Guide), 1);
  EXPECT_EQ(static_cast<int>(K::Grid), 2);
  EXPECT_EQ(static_cast<int>(K::Edge), 3);
  EXPECT_EQ(static_cast<int>(K::None), 255);
  EXPECT_STREQ(snap_kind_label_key(K::Grid), "canvas.snap.grid");
  EXPECT_STREQ(snap_kind_label_key(K::Edge), "canvas.snap.edge");
  EXPECT_EQ(snap_kind_label_key(K::None), nullptr);
  EXPECT_EQ(snap_tolerance(0.01f), 160.0f);
}

TEST(PointSnap, TargetsLeaveOutTheMovedObjects) {
  VectorObject a;
  a.id = 1;
  SubPath sp;
  sp.anchors = {Anchor{{10, 10}, {10, 10}, {10, 10}}, Anchor{{30, 50}, {30, 50}, {30, 50}}};
  a.subpaths = {sp};
  const std::vector<std::pair<const VectorObject*, VectorTransform>> objects{{&a, {1, 0, 0, 1, 5, 0}}};
  const SnapTargets all = build_snap_targets(objects, {}, {true, false, false, true}, 200, 100, {}, {}, 0);
  EXPECT_EQ(all.points, (std::vector<VectorPoint>{{15, 10}, {35, 50}}));
  EXPECT_EQ(all.vertical.size(), 6u) << "the object's three and the canvas's three";
  const SnapTargets without = build_snap_targets(objects, {1}, {true, false, false, true}, 200, 100, {}, {}, 0);
  EXPECT_TRUE(without.points.empty());
  EXPECT_TRUE(build_snap_targets(objects, {}, {}, 200, 100, {}, {}, 10).vertical.empty()) << "all options off";
}

TEST(BoxEdgeSnap, TheNearestEdgeOfEitherAxisGivesTheSignedCorrection) {
  SnapTargets t;
  t.vertical = {{13, SnapKind::Guide}, {48, SnapKind::Edge}};
  t.horizontal = {{-7, SnapKind::Edge}};
  struct Case {
    float low, centre, high;
    bool vertical;
    float grid, tolerance;
    bool found;
    float correction;
  } cases[] = {
      {10, 30, 50, true, 0, 4, true, -2},      // low 3 from 13, high 2 from 48: the nearer wins
      {10, 30, 46, true, 0, 4, true, 2},       // the same distance the other way
      {0, 5, 10, true, 0, 2, false, 0},        // nothing within the tolerance
      {-4, 0, 4, false, 0, 4, true, -3},       // the horizontal lines for y
      {21, 26, 31, true, 10, 4, true, -1},     // the grid line at 20, nearer than any line
      {21, 26, 31, true, -10, 4, false, 0},    // a negative spacing is no grid
  };
  for (const Case& c : cases) {
    t.grid = c.grid;
    const auto [found, correction] = snap_box_edges(t, c.low, c.centre, c.high, c.vertical, c.tolerance);
    EXPECT_EQ(found, c.found) << c.low << " " << c.high;
    if (c.found) EXPECT_FLOAT_EQ(correction, c.correction) << c.low << " " << c.high;
  }
  EXPECT_FALSE(snap_box_edges(SnapTargets{}, 1, 2, 3, true, 100).first) << "no lines and no grid";
}

// A press turns into a drag only past 2 screen points, measured at the zoom (at least 0.05):
// exactly the threshold, or a pointer that is not finite, is still a click.
TEST(DragThreshold, TwoScreenPointsAtTheZoom) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    VectorPoint pointer;
    float zoom;
    bool past;
  } cases[] = {
      {{10, 10}, 1, false},     {{12, 10}, 1, false},   {{12.01f, 10}, 1, true},  {{11.5f, 11.5f}, 1, true},
      {{10.4f, 10}, 4, false},  {{10.6f, 10}, 4, true}, {{13.9f, 10}, 0.5f, false}, {{14.1f, 10}, 0.5f, true},
      {{49, 10}, 0.001f, false}, {{51, 10}, 0.001f, true}, {{12.5f, 10}, kNan, true},  {{kNan, 10}, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(past_drag_threshold({10, 10}, c.pointer, c.zoom), c.past)
        << c.pointer[0] << "," << c.pointer[1] << " at zoom " << c.zoom;
}

TEST(DragSnap, SmartGuidesAlignTheBoxAndDrawTheirLines) {
  DragSnapInput in;
  in.start_bounds = {0, 0, 20, 20};
  in.others = {{100, 50, 120, 70}, {200, 200, 240, 240}};
  in.canvas_w = 1000;
  in.canvas_h = 1000;
  // At zoom 1, the left edge ends 3 from one object's right edge and the centre 2 from the
  // other's centre: the centre wins.
  const DragSnap s = snap_drag_offset(in, {123 - 0 + 0.0f, 0});
  EXPECT_FLOAT_EQ(s.offset[0], 123.0f - 3.0f) << "left edge 123 goes onto the right edge 120";
  const DragSnap centre = snap_drag_offset(in, {208, 0});
  EXPECT_FLOAT_EQ(centre.offset[0], 210.0f) << "centre 218 goes onto 220";
  ASSERT_FALSE(centre.guides.empty());
  EXPECT_EQ(centre.guides[0].a[0], 220.0f);
  EXPECT_EQ(centre.guides[0].a[1], 0.0f);
  EXPECT_EQ(centre.guides[0].b[1], 240.0f);
  in.smart_guides = false;
  EXPECT_EQ(snap_drag_offset(in, {208, 0}).offset, (VectorPoint{208, 0})) << "no targets without the guides";
  const VectorPoint d = constrain_offset_45({10, 4});
  EXPECT_NEAR(d[0], 10, 1e-5f);
  EXPECT_NEAR(d[1], 0, 1e-5f);
}

// Both forms of the drag's snapping, which must agree to the bit.
DragSnap expect_indexed_matches(const DragSnapInput& in, VectorPoint raw, const std::string& what) {
  const DragSnap plain = snap_drag_offset(in, raw);
  const DragSnap indexed = snap_drag_offset(in, DragSnapIndex(in), raw);
  EXPECT_EQ(indexed.offset, plain.offset) << what;
  EXPECT_EQ(indexed.guides.size(), plain.guides.size()) << what;
  for (std::size_t i = 0; i < std::min(indexed.guides.size(), plain.guides.size()); ++i) {
    EXPECT_EQ(indexed.guides[i].a, plain.guides[i].a) << what << ", guide " << i;
    EXPECT_EQ(indexed.guides[i].b, plain.guides[i].b) << what << ", guide " << i;
  }
  return indexed;
}

TEST(DragSnapIndex, AnswersEachSnapCaseAsTheFullScan) {
  // Objects near one another: A's right edge 120 and C's 121, B's left edge 123; a ruler guide
  // at x 300 and y 600; the canvas 1000 square; the targets' edge lines as the Edges option
  // gives them (the objects' and the canvas's), and a grid of 25 in some cases.
  DragSnapInput in;
  in.start_bounds = {0, 0, 4, 4};
  in.others = {{100, 50, 120, 70}, {123, 300, 143, 320}, {100, 400, 121, 420}, {100, 50, 120, 70}};
  in.canvas_w = in.canvas_h = 1000;
  for (const BoundsRect& o : in.others)
    for (int axis = 0; axis < 2; ++axis)
      for (float v : {o[axis], (o[axis] + o[axis + 2]) / 2, o[axis + 2]})
        (axis == 0 ? in.targets.vertical : in.targets.horizontal).push_back({v, SnapKind::Edge});
  for (float v : {0.0f, 500.0f, 1000.0f}) {
    in.targets.vertical.push_back({v, SnapKind::Edge});
    in.targets.horizontal.push_back({v, SnapKind::Edge});
  }
  in.targets.vertical.push_back({300, SnapKind::Guide});
  in.targets.horizontal.push_back({600, SnapKind::Guide});
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    bool smart_guides;
    float grid, zoom;
    VectorPoint raw;
    VectorPoint offset;      // the expected result
    std::size_t guides;      // segments drawn
  } cases[] = {
      {"left edge onto B's left, centre onto A's top", true, 0, 1, {123.4f, 48.5f}, {123, 48}, 2},
      {"right edge halfway between A's and C's: the earlier, A", true, 0, 1, {116.5f, 700.3f}, {116, 700.3f}, 1},
      {"the centre onto a ruler guide", true, 0, 1, {297.6f, 700.3f}, {298, 700.3f}, 1},
      {"the bottom onto the horizontal guide", true, 0, 1, {700.3f, 593}, {700.3f, 596}, 1},
      {"the canvas centre on both axes", true, 0, 1, {495.5f, 503}, {496, 500}, 2},
      {"beyond the tolerance: no snap", true, 0, 1, {760.3f, 760.3f}, {760.3f, 760.3f}, 0},
      {"zoomed in, the tolerance shrinks below the gap", true, 0, 4, {125.3f, 700.3f}, {125.3f, 700.3f}, 0},
      {"the grid when no line is near", true, 25, 1, {747, 772}, {748, 773}, 0},
      {"a smart guide line comes before the grid", true, 25, 1, {119.5f, 772}, {120, 773}, 1},
      {"without smart guides: the targets' lines", false, 0, 1, {123.4f, 593}, {123, 596}, 0},
      {"without smart guides: the grid", false, 25, 1, {747, 772}, {748, 773}, 0},
      {"a zoom that is not a number snaps nothing", true, 0, kNan, {123.4f, 700.3f}, {123.4f, 700.3f}, 0},
  };
  for (const Case& c : cases) {
    in.smart_guides = c.smart_guides;
    in.targets.grid = c.grid;
    in.zoom = c.zoom;
    const DragSnap s = expect_indexed_matches(in, c.raw, c.what);
    EXPECT_FLOAT_EQ(s.offset[0], c.offset[0]) << c.what;
    EXPECT_FLOAT_EQ(s.offset[1], c.offset[1]) << c.what;
    EXPECT_EQ(s.guides.size(), c.guides) << c.what;
  }
}

TEST(DragSnapIndex, CrowdedTiedAndOddLinesAgreeWithTheFullScan) {
  // Lines on a coarse lattice so that equal values, equal distances on both sides and many
  // lines within the tolerance are common; now and then a value that is not finite.
  std::mt19937 rng(90);
  auto lattice = [&](int n) { return float(std::uniform_int_distribution<int>(0, n)(rng)) * 0.25f; };
  for (int scene = 0; scene < 60; ++scene) {
    DragSnapInput in;
    in.canvas_w = in.canvas_h = 200;
    in.zoom = std::array{0.25f, 1.0f, 3.0f}[std::size_t(scene % 3)];
    in.smart_guides = scene % 4 != 0;
    in.targets.grid = scene % 5 == 0 ? 7.5f : 0;
    const float w = lattice(40);
    in.start_bounds = {0, 0, w, lattice(40)};
    for (int i = 0; i < 40; ++i) {
      const float x = lattice(800), y = lattice(800);
      in.others.push_back({x, y, x + lattice(80), y + lattice(80)});
      in.targets.vertical.push_back({lattice(800), i % 7 == 0 ? SnapKind::Guide : SnapKind::Edge});
      in.targets.horizontal.push_back({lattice(800), i % 5 == 0 ? SnapKind::Guide : SnapKind::Edge});
    }
    if (scene % 6 == 1) {
      in.others.push_back({std::numeric_limits<float>::infinity(), 0, 1, 1});
      in.targets.vertical.push_back({std::numeric_limits<float>::quiet_NaN(), SnapKind::Guide});
    }
    for (int move = 0; move < 200; ++move) {
      const VectorPoint raw{lattice(800) - lattice(8) * 0.5f, lattice(800) + lattice(4) * 0.3f};
      expect_indexed_matches(in, raw, "scene " + std::to_string(scene) + " move " + std::to_string(move));
    }
  }
}

TEST(SnapPointIndex, CrowdedTiedAndOddAnchorsAgreeWithTheFullScan) {
  // Anchors and lines on a coarse lattice (equal distances and shared places are common), some
  // far outside the rest, some not finite; points asked inside, at the edges and well outside.
  std::mt19937 rng(91);
  auto lattice = [&](int n) { return float(std::uniform_int_distribution<int>(-n, n)(rng)) * 0.5f; };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (int scene = 0; scene < 40; ++scene) {
    SnapTargets t;
    const int anchors = std::array{0, 1, 7, 300}[std::size_t(scene % 4)];
    for (int i = 0; i < anchors; ++i) t.points.push_back({lattice(60), lattice(scene % 3 == 0 ? 0 : 60)});
    if (scene % 5 == 1) t.points.push_back({1e7f, -3});
    if (scene % 7 == 2) t.points.push_back({kInf, 0});
    for (int i = 0; i < 30; ++i) {
      t.vertical.push_back({lattice(80), i % 3 == 0 ? SnapKind::Guide : SnapKind::Edge});
      t.horizontal.push_back({lattice(80), i % 4 == 0 ? SnapKind::Guide : SnapKind::Edge});
    }
    t.grid = scene % 6 == 0 ? 5 : 0;
    const SnapPointIndex index(t);
    for (int ask = 0; ask < 300; ++ask) {
      const VectorPoint p{lattice(90) * 1.5f, lattice(90) * 1.5f};
      const float tolerance = std::array{0.5f, 2.0f, 8.0f, 160.0f}[std::size_t(ask % 4)];
      const SnapHit plain = resolve_snap_point(t, p, tolerance), indexed = resolve_snap_point(t, index, p, tolerance);
      const std::string what = "scene " + std::to_string(scene) + " ask " + std::to_string(ask);
      EXPECT_EQ(indexed.point, plain.point) << what;
      EXPECT_EQ(indexed.marker, plain.marker) << what;
      EXPECT_EQ(indexed.kind, plain.kind) << what;
    }
  }
}

}  // namespace
}  // namespace quoril
