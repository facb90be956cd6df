/*
 * Checks the steps around a trace: window settings turned into trace settings, the crop to visible
 * pixels, the preview picture, and traced shapes turned into document objects. Each step is called
 * directly with small hand-made data, so the tracer itself does not run here.
 */
#include "vector/trace/vectorize_session.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

TEST(VectorizeSession, TraceSettingsFromTheWindow) {
  VectorizeSettings s;
  // Colour counts are held between 2 and 64.
  s.colors = 1;
  EXPECT_EQ(vectorize_trace_settings(s, 1).colors, 2u);
  s.colors = 100;
  EXPECT_EQ(vectorize_trace_settings(s, 1).colors, 64u);
  s.speckle = 9;
  EXPECT_EQ(vectorize_trace_settings(s, 1).speckle, 9u);
  // Speckle is an area, so it is divided by the square of the factor.
  EXPECT_EQ(vectorize_trace_settings(s, 3).speckle, 1u);    // 9 / 9
  EXPECT_EQ(vectorize_trace_settings(s, 10).speckle, 1u);   // raised to at least 1
  EXPECT_EQ(vectorize_trace_settings(s, 0.5f).speckle, 9u);  // factors below 1 do not grow it
  s.speckle = 0;
  EXPECT_EQ(vectorize_trace_settings(s, 1).speckle, 1u);
  s.colour_mode = false;
  s.ignore_white = true;
  const TraceSettings bw = vectorize_trace_settings(s, 1);
  EXPECT_EQ(bw.mode, 1);
  // Ignoring white applies to colour tracing only, so it is dropped in black-and-white mode.
  EXPECT_FALSE(bw.ignore_white);

  // Equality: black-and-white ignores colours, colour ignores the threshold; NaN never matches.
  TraceSettings a = bw, b = bw;
  b.colors = 30;
  EXPECT_TRUE(same_trace_settings(a, b));
  b.threshold = 3;
  EXPECT_FALSE(same_trace_settings(a, b));
  a.mode = b.mode = 0;
  EXPECT_FALSE(same_trace_settings(a, b));
  b.colors = a.colors;
  EXPECT_TRUE(same_trace_settings(a, b));
  a.detail = b.detail = std::nanf("");
  EXPECT_FALSE(same_trace_settings(a, b));
}

TEST(VectorizeSession, CropTable) {
  struct Case {
    std::size_t px, py;
    // The crop keeps two pixels around the visible one, cut off at the 10 x 10 image: (5, 4) gives
    // columns 3 to 7 and rows 2 to 6, while (0, 0) keeps only 0 to 2.
    TraceCrop crop;
  } cases[] = {{0, 0, {0, 0, 3, 3}}, {9, 9, {7, 7, 3, 3}}, {5, 4, {3, 2, 5, 5}}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rgba(10 * 10 * 4, 0);
    // Alpha 1, the faintest visible value, already counts.
    rgba[(c.py * 10 + c.px) * 4 + 3] = 1;
    const auto crop = find_trace_crop(rgba, 10, 10);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->x, c.crop.x);
    EXPECT_EQ(crop->y, c.crop.y);
    EXPECT_EQ(crop->width, c.crop.width);
    EXPECT_EQ(crop->height, c.crop.height);
    const auto copy = copy_trace_crop(rgba, 10, *crop);
    EXPECT_EQ(copy.size(), crop->width * crop->height * 4);
  }
  EXPECT_FALSE(find_trace_crop(std::vector<std::uint8_t>(16 * 4, 0), 4, 4));
}

TEST(VectorizeSession, PreviewPictureAndObjects) {
  const auto empty = render_trace_preview({}, 16, 16);
  ASSERT_EQ(empty.size(), 16u * 16 * 4);
  EXPECT_EQ(empty[0], 52);           // (0, 0)
  // The checkerboard's squares are 8 pixels wide, so (8, 8) is back to the first tone.
  EXPECT_EQ(empty[8 * 4], 66);       // (8, 0)
  EXPECT_EQ(empty[(8 * 16 + 8) * 4], 52);
  EXPECT_EQ(empty[3], 255);

  // The three points of each anchor coincide, so the sides are straight.
  auto square = [](float x, float y, float s) {
    SubPath p{{}, true};
    for (VectorPoint q : {VectorPoint{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}})
      p.anchors.push_back(Anchor{q, q, q, AnchorKind::Corner, 0, CornerStyle::Round});
    return p;
  };
  // Later shapes are painted over earlier ones.
  std::vector<TracedShape> shapes = {{{square(0, 0, 16)}, {255, 0, 0, 255}},
                                     {{square(4, 4, 8)}, {0, 0, 255, 255}},
                                     {{SubPath{{Anchor{}}, true}}, {0, 255, 0, 255}}};
  const auto pic = render_trace_preview(shapes, 16, 16);
  EXPECT_EQ(pic[(1 * 16 + 1) * 4 + 0], 255);  // red under
  EXPECT_EQ(pic[(8 * 16 + 8) * 4 + 2], 255);  // blue over it
  EXPECT_EQ(pic[(8 * 16 + 8) * 4 + 1], 0);    // the one-anchor shape draws nothing

  std::uint64_t next = 41;
  const TracedObjects objects = traced_shapes_to_objects(shapes, 100, 200, next);
  ASSERT_EQ(objects.nodes.size(), 3u);
  // The counter is advanced by the call: the objects take 41, 42 and 43, and 44 is left for the
  // next. The one-anchor shape also becomes an object.
  EXPECT_EQ(next, 44u);
  const VectorObject* first = objects.nodes[0]->object();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 41u);
  EXPECT_EQ(first->name, "Shape 1");
  EXPECT_EQ(objects.nodes[2]->object()->name, "Shape 3");
  // Anchor 2 is the corner (16, 16), moved by the offset (100, 200).
  EXPECT_EQ(first->subpaths[0].anchors[2].pos, (VectorPoint{116, 216}));
  ASSERT_EQ(first->appearance.rows.size(), 1u);
  EXPECT_EQ(std::get<SolidPaint>(first->appearance.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_TRUE(objects.has_bounds);
  EXPECT_EQ(objects.bounds, (std::array<float, 4>{100, 200, 116, 216}));
}

}  // namespace
}  // namespace quoril
