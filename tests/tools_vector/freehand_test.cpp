// Freehand strokes: bounded samples with pressures in step, the path a stroke becomes, when a
// Pencil stroke closes, and the width profile pressures give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tools/vector/freehand.h"

namespace quoril {
namespace {

TEST(Freehand, SamplesStayBoundedAndInStep) {
  std::vector<VectorPoint> points;
  std::vector<float> pressures;
  for (int i = 0; i < 4096; ++i) record_freehand_sample(points, pressures, {float(i), 0}, 0.5f);
  record_freehand_sample(points, pressures, {1e4f, 0}, 0.5f);
  EXPECT_EQ(points.size(), 2049u);
  EXPECT_EQ(pressures.size(), 2049u);
  EXPECT_EQ(points[1], (VectorPoint{2, 0}));
  record_freehand_sample(points, pressures, {NAN, 0}, 0.5f);
  EXPECT_EQ(points.size(), 2049u) << "a NaN point is dropped";
  record_freehand_sample(points, pressures, {1, 1}, 1.7f);
  record_freehand_sample(points, pressures, {2, 2}, -0.2f);
  record_freehand_sample(points, pressures, {3, 3}, NAN);
  EXPECT_EQ((std::vector<float>(pressures.end() - 3, pressures.end())), (std::vector<float>{1, 0, 1}));
}

TEST(Freehand, StrokesBecomeSmoothPathsAndClicksNothing) {
  EXPECT_FALSE(freehand_subpath(std::vector<VectorPoint>{{5, 5}, {5, 5.0005f}}, 2));
  const auto straight = freehand_subpath(std::vector<VectorPoint>{{0, 0}, {10, 0.1f}, {20, 0}}, 2);
  ASSERT_TRUE(straight);
  ASSERT_EQ(straight->anchors.size(), 2u);
  EXPECT_EQ(straight->anchors[0].out_handle, straight->anchors[0].pos);
  std::vector<VectorPoint> arc;
  for (int i = 0; i <= 40; ++i) arc.push_back({50 * std::cos(i * 0.075f), 50 * std::sin(i * 0.075f)});
  const auto curve = freehand_subpath(arc, 0.5f);
  ASSERT_TRUE(curve);
  ASSERT_GT(curve->anchors.size(), 2u);
  EXPECT_EQ(curve->anchors[1].kind, AnchorKind::Smooth);
  EXPECT_EQ(curve->anchors.front().kind, AnchorKind::Corner);
}

TEST(Freehand, PencilStrokesCloseOnlyWhenLongAndMeeting) {
  const std::vector<VectorPoint> loop{{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 3}};
  EXPECT_TRUE(freehand_closes(loop, 5, 4));
  EXPECT_FALSE(freehand_closes(loop, 0, 4)) << "no gap, no closing";
  EXPECT_FALSE(freehand_closes(loop, 50, 4)) << "shorter than four gaps";
  EXPECT_FALSE(freehand_closes(loop, 5, 2));
}

TEST(Freehand, PressuresBecomeAWidthProfile) {
  const std::vector<VectorPoint> three{{0, 0}, {5, 0}, {10, 0}};
  EXPECT_EQ(resample_width_profile(three, std::vector<float>{0.01f, 0.5f, 1}),
            (std::vector<std::array<float, 2>>{{0, 0.05f}, {0.5f, 0.5f}, {1, 1}}));
  auto line = [](int n) {
    std::vector<VectorPoint> p;
    for (int i = 0; i < n; ++i) p.push_back({float(i), 0});
    return p;
  };
  EXPECT_EQ(resample_width_profile(line(510), {}).size(), 256u);
  EXPECT_EQ(resample_width_profile(line(511), {}).size(), 171u);
  const std::vector<std::array<float, 2>> uniform{{0, 1}, {1, 1}};
  EXPECT_EQ(resample_width_profile(std::vector<VectorPoint>{{1, 1}, {1, 1}}, {}), uniform);
}

// A stroke from a path back onto it redraws the stretch between its ends, whichever way it
// runs; an end off the path or ends on two sub-paths leave the path alone.
TEST(Freehand, AStrokeBackOntoAPathRedrawsTheStretchBetweenItsEnds) {
  const auto corner = [](float x, float y) { return Anchor{{x, y}, {x, y}, {x, y}}; };
  const SubPath line{{corner(0, 0), corner(100, 0)}, false};
  const SubPath detour{{corner(30, 2), corner(50, -20), corner(70, 1)}, false};
  const SubPath backwards{{corner(70, 1), corner(50, -20), corner(30, 2)}, false};
  for (const SubPath* stroke : {&detour, &backwards}) {
    const auto got = reshape_stretch(std::span(&line, 1), *stroke, 4);
    ASSERT_TRUE(got);
    const std::vector<Anchor>& a = got->path.anchors;
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a.front().pos, (VectorPoint{0, 0})) << "the path keeps its ends";
    EXPECT_EQ(a.back().pos, (VectorPoint{100, 0}));
    EXPECT_NEAR(a[1].pos[0], 30, 1e-3);
    EXPECT_EQ(a[2].pos, (VectorPoint{50, -20})) << "the stroke's middle, in the path's direction";
    EXPECT_NEAR(a[3].pos[0], 70, 1e-3);
    EXPECT_FALSE(got->path.closed);
  }
  const SubPath off{{corner(30, 2), corner(50, -20), corner(70, 9)}, false};
  EXPECT_FALSE(reshape_stretch(std::span(&line, 1), off, 4)) << "an end 9 units away";
  const std::vector<SubPath> two{line, SubPath{{corner(0, 50), corner(100, 50)}, false}};
  const SubPath across{{corner(30, 1), corner(50, 25), corner(70, 49)}, false};
  EXPECT_FALSE(reshape_stretch(two, across, 4)) << "ends on two sub-paths";
  // A closed square loses the side nearer the stroke.
  const SubPath square{{corner(0, 0), corner(100, 0), corner(100, 100), corner(0, 100)}, true};
  const auto cut = reshape_stretch(std::span(&square, 1), SubPath{{corner(20, 0), corner(50, -30), corner(80, 0)}, false}, 4);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->path.closed);
  const auto& q = cut->path.anchors;
  EXPECT_TRUE(std::any_of(q.begin(), q.end(), [](const Anchor& x) { return x.pos == VectorPoint{50, -30}; }));
  EXPECT_TRUE(std::any_of(q.begin(), q.end(), [](const Anchor& x) { return x.pos == VectorPoint{100, 100}; }))
      << "the far side stays";
}

}  // namespace
}  // namespace quoril
