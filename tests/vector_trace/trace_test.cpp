/*
 * Runs the stages of the image tracer on inputs small enough to work out by hand, then the whole
 * tracer on a small disc. A field of values per pixel becomes closed contours where it crosses
 * 0.5, contours are split at corners and fitted with curves, and the curves become anchors scaled
 * back to input pixels. The resampling and the per-pixel colour passes are checked apart from that
 * path. Pixels are stored row by row and a pixel's centre lies at half coordinates, which explains
 * most of the expected positions. The tests share only the helpers that build their inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector/trace/contour_fit.h"
#include "vector/trace/contour_trace.h"
#include "vector/trace/point_run_fit.h"
#include "vector/trace/trace_colour.h"
#include "vector/trace/trace_image.h"
#include "vector/trace/trace_resample.h"

namespace quoril {
namespace {

// Builds a zero field with a few values set by row-major index: in a 3 x 3 field, index 4 is the
// centre. Indexes are not checked and must stay below w * h; a repeated index keeps its last
// value.
std::vector<float> field_of(std::size_t w, std::size_t h, std::initializer_list<std::pair<std::size_t, float>> set) {
  std::vector<float> f(w * h, 0.0f);
  for (auto [i, v] : set) f[i] = v;
  return f;
}

TEST(ContourTrace, Table) {
  EXPECT_TRUE(trace_contours({}, 0, 0).empty());
  EXPECT_TRUE(trace_contours(std::vector<float>(9, 0.2f), 3, 3).empty());

  // A single inside pixel: four points around it, clockwise on screen.
  const auto one = trace_contours(field_of(3, 3, {{4, 1.0f}}), 3, 3);
  ASSERT_EQ(one.size(), 1u);
  // The pixel's centre is (1.5, 1.5) and its neighbours are 0, so the value falls to 0.5 halfway
  // to each of them, half a pixel from the centre.
  EXPECT_EQ(one[0], (TraceContour{{1.5f, 1}, {2, 1.5f}, {1.5f, 2}, {1, 1.5f}}));

  // Diagonal pixels: joined when the saddle mean is 0.5, apart when lower.
  EXPECT_EQ(trace_contours(field_of(2, 2, {{0, 1.0f}, {3, 1.0f}}), 2, 2).size(), 1u);
  // The saddle mean is (1 + 1 + 0 + 0) / 4 = 0.5, which just joins them: one contour with the four
  // points of both pixels. With 0.6 the mean is 0.3 and they stay apart.
  EXPECT_EQ(trace_contours(field_of(2, 2, {{0, 1.0f}, {3, 1.0f}}), 2, 2)[0].size(), 8u);
  EXPECT_EQ(trace_contours(field_of(2, 2, {{0, 0.6f}, {3, 0.6f}}), 2, 2).size(), 2u);

  // All inside: one contour through the border midpoints.
  const auto full = trace_contours(std::vector<float>(4, 1.0f), 2, 2);
  ASSERT_EQ(full.size(), 1u);
  // The first pixel's centre is (0.5, 0.5). The outline lies on the image border, as if a row of
  // zeros surrounded the field.
  EXPECT_EQ(full[0].front(), (VectorPoint{0.5f, 0}));

  // A ring: the outer outline and the hole wind oppositely.
  std::vector<float> ring(25, 0.0f);
  // A 3 x 3 block of ones with its middle left empty, away from the border of the 5 x 5 field.
  for (std::size_t y = 1; y < 4; ++y)
    for (std::size_t x = 1; x < 4; ++x) ring[y * 5 + x] = (x == 2 && y == 2) ? 0.0f : 1.0f;
  const auto rings = trace_contours(ring, 5, 5);
  ASSERT_EQ(rings.size(), 2u);
  // Twice the area by the shoelace formula, with a sign that depends on the winding. j trails i
  // and starts at the last point, so the closing edge is counted too.
  auto signed_area = [](const TraceContour& c) {
    double a = 0;
    for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) a += c[j][0] * c[i][1] - c[i][0] * c[j][1];
    return a;
  };
  // The product is negative only when the two signs differ, so the test does not depend on which
  // contour comes first.
  EXPECT_LT(signed_area(rings[0]) * signed_area(rings[1]), 0.0);

  // Exactly 0.5 is inside, and the crossing between two halves lies midway.
  EXPECT_EQ(trace_contours(field_of(1, 1, {{0, 0.5f}}), 1, 1).size(), 1u);
}

// A corner's arm on a 10-point square whose perimeter is shorter than the arm: the walk goes
// round once and stops on the corner; on a long outline it stops at the length or 24 points.
TEST(ContourFit, CornerArmStopsOnTheWayBackOrAtItsLimits) {
  // The outline is 3 wide and 2 high. Each loop stops short of its side's end because the next
  // side begins there, so no point occurs twice.
  std::vector<VectorPoint> square;
  for (float x = 0; x < 3; ++x) square.push_back({x, 0});
  for (float y = 0; y < 2; ++y) square.push_back({3, y});
  for (float x = 3; x > 0; --x) square.push_back({x, 2});
  for (float y = 2; y > 0; --y) square.push_back({0, y});
  ASSERT_EQ(square.size(), 10u);  // perimeter 10
  const auto forward = collect_corner_arm(square, 0, +1, 100.0f);
  // Steps here are 1 long, already past the 0.8 at which points begin to count, so the first
  // neighbour is included and all ten steps give a point.
  ASSERT_EQ(forward.size(), 10u);
  EXPECT_EQ(forward.front(), square[1]);
  EXPECT_EQ(forward.back(), square[0]) << "the step back onto the corner is the last";
  const auto backward = collect_corner_arm(square, 0, -1, 100.0f);
  ASSERT_EQ(backward.size(), 10u);
  // Walking backwards from index 0 wraps to the last point.
  EXPECT_EQ(backward.front(), square[9]);

  std::vector<VectorPoint> line;
  for (int i = 0; i < 100; ++i) line.push_back({0.5f * float(i), 0});
  // Points are 0.5 apart, so line[1] is still too near and is skipped. The arm of 100 is longer
  // than the whole line, which leaves the limit of 24 points to end the walk.
  const auto capped = collect_corner_arm(line, 0, +1, 100.0f);
  EXPECT_EQ(capped.size(), 24u);
  EXPECT_EQ(capped.front(), line[2]) << "points count once the walk passes 0.8";
  const auto short_arm = collect_corner_arm(line, 0, +1, 2.0f);
  // The walk has covered 4 on reaching line[8], so line[2] to line[8] are kept: seven points.
  EXPECT_EQ(short_arm.size(), 7u) << "stops before a step once 4 (arm + 2) is reached";
}

TEST(TraceResample, PreviewSizesAndTransparency) {
  struct Case {
    // The source size, then the expected preview size. The longer side is held to 420 and the
    // other follows: 100 x 420 / 421 = 99.8 rounds to 100, and a 10000 x 1 strip keeps a height of
    // 1 instead of rounding to 0.
    std::size_t w, h, pw, ph;
  } cases[] = {{420, 100, 420, 100}, {421, 100, 420, 100}, {10000, 1, 420, 1}, {100, 840, 50, 420}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px(c.w * c.h * 4, 200);
    const TracePreviewImage p = prepare_trace_preview_image(px, c.w, c.h);
    EXPECT_EQ(p.width, c.pw) << c.w;
    EXPECT_EQ(p.height, c.ph) << c.w;
    // The factor leads from preview back to source pixels: 100 / 50 = 2 for the tall image.
    EXPECT_FLOAT_EQ(p.factor, float(double(c.w) / double(c.pw)));
    EXPECT_EQ(p.pixels.size(), c.pw * c.ph * 4);
  }
  // Red next to transparent: no red bleeds into the transparent side, and transparent pixels
  // come out all zero.
  std::vector<std::uint8_t> px(8 * 1 * 4, 0);
  for (int x = 0; x < 4; ++x) px[x * 4] = 255, px[x * 4 + 3] = 255;
  for (int x = 4; x < 8; ++x) px[x * 4 + 1] = 255;  // green, alpha 0
  const auto up = resample_rgba_premultiplied(px, 8, 1, 16, 1);
  for (int x = 0; x < 16; ++x) {
    const std::uint8_t* p = &up[x * 4];
    if (p[3] == 0) {
      EXPECT_EQ(p[0] + p[1] + p[2], 0) << x;
    } else {
      // A pixel mixed across the seam may be half transparent, but its colour is still full red:
      // colours are weighted by alpha, so the green of alpha 0 adds nothing and the fade shows in
      // alpha alone.
      EXPECT_EQ(p[1], 0) << x;
      EXPECT_EQ(p[0], 255) << x;
    }
  }
}

TEST(TraceImage, WorkingSizesAndDerivedParameters) {
  struct Case {
    // Input size, then working size. 300 x 200 is tripled, 800 x 600 doubled, the next two stay as
    // they are, and 2000 x 2000 shrinks to about 2.4 million pixels (1549 x 1549), a scale near
    // 0.7745.
    std::size_t w, h, ww, wh;
  } cases[] = {{300, 200, 900, 600}, {800, 600, 1600, 1200}, {1000, 800, 1000, 800},
               {1200, 800, 1200, 800}, {2000, 2000, 1549, 1549}};
  for (const Case& c : cases) {
    const TraceWorkingSize s = trace_working_size(c.w, c.h);
    EXPECT_EQ(s.width, c.ww) << c.w;
    EXPECT_EQ(s.height, c.wh) << c.w;
  }
  EXPECT_NEAR(trace_working_size(2000, 2000).scale, 0.7745f, 1e-4);
  TraceSettings t;
  // One end of the ranges: full detail gives the tightest tolerance, no smoothing the smallest
  // corner angle, and a speckle of 0 still yields a size of 2.
  t.detail = 1, t.smoothing = 0, t.speckle = 0;
  EXPECT_NEAR(derive_trace_params(t, 1).tolerance, 0.15f, 1e-6);
  EXPECT_NEAR(derive_trace_params(t, 1).corner_angle, 28 * std::numbers::pi / 180, 1e-5);
  EXPECT_EQ(derive_trace_params(t, 1).speckle_size, 2u);
  // Detail and smoothing outside 0 to 1 are expected to act like the nearest end.
  t.detail = -3, t.smoothing = 7, t.speckle = 9;
  EXPECT_NEAR(derive_trace_params(t, 1).tolerance, 1.25f, 1e-6);
  EXPECT_NEAR(derive_trace_params(t, 1).corner_angle, 85 * std::numbers::pi / 180, 1e-5);
  // Speckle is an area, so it grows with the square of the scale: 9 x 3 x 3 = 81.
  EXPECT_EQ(derive_trace_params(t, 3).speckle_size, 81u);
  const std::uint8_t mid[4] = {128, 128, 128, 255};
  // Grey exactly at the threshold maps to 0.5, the value the contour test counts as inside.
  EXPECT_FLOAT_EQ(threshold_field_value(mid, 128), 0.5f);
}

TEST(PointRunFit, Table) {
  // One point has no direction to run in, so the path is empty; two points give a move and a line.
  EXPECT_TRUE(fit_point_run(std::vector<VectorPoint>{{1, 1}}, false, 0, 0.5f).empty());
  const auto two = fit_point_run(std::vector<VectorPoint>{{0, 0}, {5, 0}}, false, 0, 0.5f);
  ASSERT_EQ(two.elements.size(), 2u);
  EXPECT_EQ(two.elements[1].kind, PathElementKind::Line);

  std::vector<VectorPoint> straight;
  for (int i = 0; i <= 50; ++i) straight.push_back({float(i), 0});
  const BezPath line = fit_point_run(straight, false, 0, 0.5f);
  // All 51 points lie on one line, so a single segment after the move is enough.
  ASSERT_EQ(line.elements.size(), 2u);
  EXPECT_EQ(line.elements[0].p[0], (Vec2d{0, 0}));
  // A cubic keeps its end point in p[2] and a line in p[0]; the fit may use either here.
  const Vec2d end = line.elements[1].kind == PathElementKind::Cubic ? line.elements[1].p[2] : line.elements[1].p[0];
  EXPECT_NEAR(end.x, 50, 1e-4);

  // A right-angle bend splits there: the pieces share the bend.
  std::vector<VectorPoint> bend;
  for (int i = 0; i <= 30; ++i) bend.push_back({float(i), 0});
  // Starts at 1 because the first run already holds the bend at (30, 0).
  for (int i = 1; i <= 30; ++i) bend.push_back({30, float(i)});
  const BezPath bent = fit_point_run(bend, false, 0, 0.5f);
  int moves = 0;
  // Each fitted piece opens with its own move, so counting moves counts pieces.
  for (const PathElement& e : bent.elements) moves += e.kind == PathElementKind::Move;
  EXPECT_GE(moves, 2);

  // The polyline is 20 long; at a spacing of 3 it takes seven intervals, which makes eight points.
  EXPECT_EQ(resample_polyline(std::vector<VectorPoint>{{0, 0}, {10, 0}, {10, 10}}, 3).size(), 8u);
}

// The traced outline of a 40 x 40 square, one point per pixel step.
std::vector<VectorPoint> square_outline() {
  // Gives 160 points with each corner once. The first point is not repeated at the end; the
  // outline closes implicitly.
  std::vector<VectorPoint> square;
  for (int i = 0; i < 40; ++i) square.push_back({float(i), 0});
  for (int i = 0; i < 40; ++i) square.push_back({40, float(i)});
  for (int i = 0; i < 40; ++i) square.push_back({40 - float(i), 40});
  for (int i = 0; i < 40; ++i) square.push_back({0, 40 - float(i)});
  return square;
}

TEST(FitTraceCurves, SquareAndCircle) {
  const std::vector<VectorPoint> square = square_outline();
  // Tolerance 0.7 and 56.5 degrees are the midpoints of the derived ranges tested above, 0.15 to
  // 1.25 and 28 to 85 degrees. The angle is passed in radians.
  const auto sq = fit_trace_curves(square, 0.7f, 56.5f * std::numbers::pi_v<float> / 180);
  ASSERT_TRUE(sq);
  EXPECT_TRUE(sq->closed);
  ASSERT_EQ(sq->anchors.size(), 4u);
  for (const Anchor& a : sq->anchors) {
    EXPECT_EQ(a.kind, AnchorKind::Corner);
    // Both coordinates must lie within 1.6 of a side, which puts the anchor near one of the four
    // corners and not just near an edge.
    const bool near_corner = (std::fabs(a.pos[0]) < 1.6f || std::fabs(a.pos[0] - 40) < 1.6f) &&
                             (std::fabs(a.pos[1]) < 1.6f || std::fabs(a.pos[1] - 40) < 1.6f);
    EXPECT_TRUE(near_corner) << a.pos[0] << "," << a.pos[1];
  }

  std::vector<VectorPoint> circle;
  // Neighbouring points turn by 1.8 degrees, far below the corner angle.
  for (int i = 0; i < 200; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * float(i) / 200;
    circle.push_back({50 + 30 * std::cos(a), 50 + 30 * std::sin(a)});
  }
  const auto c = fit_trace_curves(circle, 0.7f, 56.5f * std::numbers::pi_v<float> / 180);
  ASSERT_TRUE(c);
  EXPECT_LE(c->anchors.size(), 12u);
  int smooth = 0;
  for (const Anchor& a : c->anchors) {
    smooth += a.kind == AnchorKind::Smooth;
    EXPECT_NEAR(std::hypot(a.pos[0] - 50, a.pos[1] - 50), 30, 1.0);
  }
  EXPECT_GT(smooth, 0);
  EXPECT_FALSE(fit_trace_curves(std::vector<VectorPoint>{{0, 0}, {1, 1}}, 0.7f, 1.0f));
}

// An outline is fitted only when its area reaches the minimum (a NaN area never does), and
// then in input pixels: the working scale divides it back.
TEST(FitTraceCurves, AnOutlineBelowTheMinimumAreaIsPassedOver) {
  std::vector<VectorPoint> square = square_outline();
  ASSERT_EQ(contour_area(square), 1600.0f);
  // In order: tolerance, corner angle, minimum area and working scale. The minimum equals the
  // square's area exactly, which must still be fitted.
  TraceFitParams params{0.7f, 56.5f * std::numbers::pi_v<float> / 180, 1600.0f, 2.0f};
  const auto fitted = fit_outline(square, params);
  ASSERT_TRUE(fitted);
  for (const Anchor& a : fitted->anchors) {
    // At scale 2 the 40-wide outline comes back 20 wide; 0.5 is room for the fit.
    EXPECT_LE(a.pos[0], 20.5f);
    EXPECT_LE(a.pos[1], 20.5f);
  }
  params.minimum_area = 1600.5f;
  EXPECT_FALSE(fit_outline(square, params));
  params.minimum_area = 0;
  // With a minimum of 0 only the NaN can cause a refusal. The check has to ask whether the area
  // reaches the minimum; asking whether it is smaller would be false for NaN and let the outline
  // through.
  square[3] = {std::numeric_limits<float>::quiet_NaN(), 0};
  EXPECT_FALSE(fit_outline(square, params));
  EXPECT_EQ(fit_contours_job(std::vector<TraceContour>{}, params).size(), 0u);
}

std::vector<std::uint8_t> disc_image(std::size_t size, float radius, std::array<std::uint8_t, 4> ink,
                                     std::array<std::uint8_t, 4> paper) {
  // A square RGBA picture with a centred disc. Each pixel takes ink or paper by its centre, with
  // no blending, so the edge is hard.
  std::vector<std::uint8_t> px(size * size * 4);
  for (std::size_t y = 0; y < size; ++y)
    for (std::size_t x = 0; x < size; ++x) {
      const bool in = std::hypot(float(x) + 0.5f - size / 2.0f, float(y) + 0.5f - size / 2.0f) < radius;
      const auto& c = in ? ink : paper;
      std::copy(c.begin(), c.end(), &px[(y * size + x) * 4]);
    }
  return px;
}

TEST(TraceImage, ModesOnASmallDisc) {
  const auto px = disc_image(64, 20, {20, 20, 200, 255}, {255, 255, 255, 255});
  TraceSettings bw;
  bw.mode = 1;
  const auto black = trace_image(px, 64, 64, bw);
  ASSERT_EQ(black.size(), 1u);
  // The ink is blue, but black-and-white mode paints its shape pure black.
  EXPECT_EQ(black[0].colour, (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  ASSERT_EQ(black[0].paths.size(), 1u);
  for (const Anchor& a : black[0].paths[0].anchors) EXPECT_NEAR(std::hypot(a.pos[0] - 32, a.pos[1] - 32), 20, 1.0);

  TraceSettings colour;
  colour.colors = 8;
  const auto shapes = trace_image(px, 64, 64, colour);
  // Eight colours are allowed, but the picture holds two and no shapes are made for the rest.
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_GT(shapes[0].colour[0], 240);  // white paper, the larger area, first
  EXPECT_GT(shapes[1].colour[2], 150);
  colour.ignore_white = true;
  EXPECT_EQ(trace_image(px, 64, 64, colour).size(), 1u);

  // The colour bytes are 0, which would be black ink if opaque; alpha 0 has to keep them out of
  // both modes.
  const std::vector<std::uint8_t> clear(32 * 32 * 4, 0);
  EXPECT_TRUE(trace_image(clear, 32, 32, bw).empty());
  EXPECT_TRUE(trace_image(clear, 32, 32, colour).empty());
  EXPECT_TRUE(trace_image({}, 0, 0, colour).empty());
}

TEST(TraceImage, SameResultEveryRun) {
  const auto px = disc_image(48, 14, {200, 30, 30, 255}, {30, 160, 30, 255});
  TraceSettings s;
  s.colors = 5;
  const auto a = trace_image(px, 48, 48, s);
  const auto b = trace_image(px, 48, 48, s);
  ASSERT_EQ(a.size(), b.size());
  // Colours and anchors are compared exactly, so a random seed or a thread order that changed the
  // result between runs would fail here.
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].colour, b[i].colour);
    EXPECT_EQ(a[i].paths, b[i].paths);
  }
}

// The per-pixel passes of the colour tracer: white's OKLab, the interior weight of flat and
// edge pixels, and the region a weak pixel takes from its settled neighbours.
TEST(TraceKernels, OklabInteriorWeightAndRegionChoice) {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  const OkLab w = pixel_oklab(white);
  EXPECT_NEAR(w[0], 1.0f, 1e-4f);
  EXPECT_NEAR(w[1], 0.0f, 1e-4f);
  EXPECT_NEAR(w[2], 0.0f, 1e-4f);

  // 3 x 1: a flat pair and a black pixel beside them; coverage from alpha.
  std::vector<std::uint8_t> image = {255, 255, 255, 255, 255, 255, 255, 128, 0, 0, 0, 127};
  std::vector<OkLab> features;
  for (std::size_t i = 0; i < 3; ++i) features.push_back(pixel_oklab(&image[i * 4]));
  // The last argument is the pixel's index. Coverage 127 weighs nothing, while 128 in the pixel
  // before it still counts.
  EXPECT_EQ(pixel_interior_weight(image, features, 3, 1, 2), 0.0f) << "coverage 127";
  EXPECT_LT(pixel_interior_weight(image, features, 3, 1, 1), 0.01f) << "next to black";
  // Only the feature is replaced; the image bytes stay black. The edge vanishes all the same, so
  // edges are judged from features and coverage from the image's alpha.
  features[2] = features[1];
  EXPECT_FLOAT_EQ(pixel_interior_weight(image, features, 3, 1, 1), 128.0f / 255.0f) << "a flat area";
  EXPECT_FLOAT_EQ(pixel_interior_weight(image, features, 3, 1, 0), 1.0f);
  EXPECT_FLOAT_EQ(pixel_interior_weight(std::vector<std::uint8_t>{9, 9, 9, 200}, std::vector<OkLab>{{0.5f, 0, 0}}, 1, 1, 0),
                  200.0f / 255.0f)
      << "one pixel has no neighbour";

  // 7 x 1: the weak pixel in the middle, settled pixels of labels 1 and 2 around it.
  const std::vector<PaletteColour> palette = {{{0.0f, 0, 0}}, {{0.5f, 0, 0}}, {{0.8f, 0, 0}}};
  // Pixel 3 scores 0.1 and is the weak one; the 0.9 pixels around it are settled.
  std::vector<float> score = {0.9f, 0.9f, 0.9f, 0.1f, 0.9f, 0.9f, 0.9f};
  std::vector<float> tolerance(7, 0.1f);
  std::vector<std::uint8_t> labels = {1, 1, 1, 1, 1, 1, 2};
  const std::vector<OkLab> f(7, OkLab{0.55f, 0, 0});
  auto choice = pixel_region_choice(score, tolerance, labels, f, palette, 7, 1, 3);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->label, 1);
  // The feature is 0.55 and the palette has 0.5 for label 1 and 0.8 for label 2, hence 0.05 and
  // 0.25. Label 0 is not on offer because no neighbour carries it.
  EXPECT_NEAR(choice->distance, 0.05f, 1e-6f);
  EXPECT_EQ(choice->second, 2);
  EXPECT_NEAR(choice->second_distance, 0.25f, 1e-6f);
  labels[6] = 1;  // one label alone: no second
  choice = pixel_region_choice(score, tolerance, labels, f, palette, 7, 1, 3);
  ASSERT_TRUE(choice.has_value());
  // 255 marks a missing second label, and the largest float makes it lose any comparison of
  // distances.
  EXPECT_EQ(choice->second, 255);
  EXPECT_EQ(choice->second_distance, std::numeric_limits<float>::max());
  // 1.5 x 0.021 + 0.02 = 0.0515 still admits 0.05; with 0.019 the limit is 0.0485 and no region is
  // chosen.
  tolerance[3] = 0.021f;  // the nearest (0.05 away) within 1.5 x tolerance + 0.02, then beyond it
  EXPECT_TRUE(pixel_region_choice(score, tolerance, labels, f, palette, 7, 1, 3).has_value());
  tolerance[3] = 0.019f;
  EXPECT_FALSE(pixel_region_choice(score, tolerance, labels, f, palette, 7, 1, 3).has_value());
  score[3] = 0.6f;  // settled
  EXPECT_FALSE(pixel_region_choice(score, tolerance, labels, f, palette, 7, 1, 3).has_value());
}

}  // namespace
}  // namespace quoril
