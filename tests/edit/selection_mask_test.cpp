#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "edit/mask_passes.h"
#include "edit/selection_mask.h"
#include "edit/selection_shapes.h"

namespace quoril {
namespace {

std::uint8_t at(const SelectionMask& m, std::uint64_t x, std::uint64_t y) {
  return m.selection_plane[y * m.width + x];
}

// A w x h plane from rows of '#' (255), '.' (0).
std::vector<std::uint8_t> plane_from(const std::vector<std::string>& rows) {
  std::vector<std::uint8_t> out;
  for (const auto& r : rows)
    for (char c : r) out.push_back(c == '#' ? 255 : 0);
  return out;
}

TEST(MaskPasses, ExpandAndContractFollowTheSquareWindow) {
  std::vector<std::uint8_t> plane(11 * 11, 0);
  plane[5 * 11 + 5] = 255;
  morph_mask_region(plane, 11, 11, 2, MorphDirection::Expand, {3, 3, 7, 7});
  for (std::uint64_t y = 0; y < 11; ++y)
    for (std::uint64_t x = 0; x < 11; ++x)
      EXPECT_EQ(plane[y * 11 + x], (x >= 3 && x <= 7 && y >= 3 && y <= 7) ? 255 : 0) << x << "," << y;

  auto square = plane_from({".....", ".###.", ".###.", ".###.", "....."});
  morph_mask_region(square, 5, 5, 1, MorphDirection::Contract, {0, 0, 4, 4});
  EXPECT_EQ(square, plane_from({".....", ".....", "..#..", ".....", "....."}));

  // Pixels outside the rectangle take no part: a selection touching its edge does not shrink
  // from that edge.
  auto edge = plane_from({"###..", "###..", "###..", ".....", "....."});
  morph_mask_region(edge, 5, 5, 1, MorphDirection::Contract, {0, 0, 3, 3});
  EXPECT_EQ(edge, plane_from({"##...", "##...", ".....", ".....", "....."}));

  auto unchanged = edge;
  morph_mask_region(edge, 5, 5, 0, MorphDirection::Expand, {0, 0, 4, 4});
  EXPECT_EQ(edge, unchanged);
}

TEST(MaskPasses, FeatherBlursWithThreeBoxPassesAndFadesAtTheRectangleEdge) {
  std::vector<std::uint8_t> plane(9, 0);
  plane[4] = 255;
  auto before = plane;
  feather_mask_region(plane, 9, 1, {0, 0, 8, 0}, 0.4f);
  EXPECT_EQ(plane, before);
  feather_mask_region(plane, 9, 1, {0, 0, 8, 0}, NAN);
  EXPECT_EQ(plane, before);

  // A 5 x 5 block feathered by 4 (three 5-wide box passes each way): symmetric, falling off
  // monotonically from the middle, and reaching at most 3 x 2 pixels beyond the block.
  std::vector<std::uint8_t> block(21 * 21, 0);
  for (int y = 8; y <= 12; ++y)
    for (int x = 8; x <= 12; ++x) block[y * 21 + x] = 255;
  feather_mask_region(block, 21, 21, {0, 0, 20, 20}, 4.0f);
  const auto* mid = block.data() + 10 * 21;
  EXPECT_GT(mid[10], 100);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(mid[x], mid[20 - x]);
    EXPECT_LE(mid[x], mid[x + 1]);
  }
  EXPECT_GT(mid[2], 0);
  EXPECT_EQ(mid[1], 0);
  EXPECT_EQ(block[0], 0);

  // A fully selected row fades towards the ends: beyond the rectangle counts as 0.
  std::vector<std::uint8_t> full(5 * 5, 255);
  feather_mask_region(full, 5, 5, {0, 0, 4, 4}, 2.0f);
  EXPECT_LT(full[0], full[2 * 5 + 2]);
  EXPECT_LT(full[0], 255);
}

TEST(MaskPasses, FractionalFeatherAveragesTheTwoBoxWidths) {
  // Feather 3: rho = 1.5, each pass is the mean of the 3-wide and 5-wide boxes. A constant
  // 150-wide line stays constant in its middle.
  std::vector<std::uint8_t> line(40, 150);
  feather_mask_region(line, 40, 1, {0, 0, 39, 0}, 3.0f);
  // A one-row plane: the column passes see one pixel between zeros, so the level drops by
  // the same factor everywhere in the middle.
  for (int i = 10; i < 30; ++i) EXPECT_EQ(line[i], line[20]);
  EXPECT_LT(line[0], line[20]);
}

TEST(SelectionMask, SelectAllAndCombineModes) {
  auto m = create_selection_mask(8, 6);
  EXPECT_FALSE(m.non_empty);
  set_selection_rectangle(m, {0, 0}, {8, 6}, SelectionCombine::Add, {});
  EXPECT_TRUE(m.non_empty);
  EXPECT_EQ(m.selection_box, (PixelRect{0, 0, 7, 5}));
  for (auto v : m.selection_plane) EXPECT_EQ(v, 255);

  struct Case {
    SelectionCombine mode;
    std::uint8_t snapshot, shape, expect;
  };
  for (const Case& c : {Case{SelectionCombine::Add, 200, 100, 255}, Case{SelectionCombine::Subtract, 60, 100, 0},
                        Case{SelectionCombine::Intersect, 200, 80, 80}, Case{SelectionCombine::Replace, 200, 80, 80}}) {
    auto mask = create_selection_mask(4, 4);
    std::vector<std::uint8_t> snapshot(16, c.snapshot);
    replace_selection_mask(mask, snapshot);
    std::vector<std::uint8_t> shape(16, c.shape);
    set_selection_shape(mask, shape, c.mode, snapshot);
    EXPECT_EQ(at(mask, 2, 2), c.expect) << int(c.mode);
    EXPECT_EQ(mask.non_empty, c.expect != 0);
  }

  // Another snapshot length makes any mode a Replace.
  auto r = create_selection_mask(4, 4);
  replace_selection_mask(r, std::vector<std::uint8_t>(16, 200));
  set_selection_shape(r, std::vector<std::uint8_t>(16, 80), SelectionCombine::Add, std::vector<std::uint8_t>(3, 0));
  EXPECT_EQ(at(r, 1, 1), 80);
}

TEST(SelectionMask, GestureUpdatesFallBackToTheSnapshot) {
  auto m = create_selection_mask(20, 20);
  set_selection_rectangle(m, {0, 0}, {5, 5}, SelectionCombine::Replace, {});
  const auto snapshot = m.selection_plane;
  set_selection_rectangle(m, {10, 10}, {18, 18}, SelectionCombine::Add, snapshot);
  set_selection_rectangle(m, {10, 10}, {12, 12}, SelectionCombine::Add, snapshot);
  EXPECT_EQ(at(m, 11, 11), 255);
  EXPECT_EQ(at(m, 15, 15), 0);
  EXPECT_EQ(at(m, 2, 2), 255);
  EXPECT_EQ(m.selection_box, (PixelRect{0, 0, 11, 11}));
}

TEST(SelectionMask, FeatherGrowsTheShapeBoxBeforeCombining) {
  for (auto [feather, grow] : {std::pair{0.4f, 0ull}, {1.0f, 4ull}, {10.0f, 16ull}}) {
    auto m = create_selection_mask(100, 100);
    m.feather = feather;
    set_selection_rectangle(m, {40, 40}, {50, 50}, SelectionCombine::Replace, {});
    EXPECT_EQ(m.shape_box, (PixelRect{40 - grow, 40 - grow, 49 + grow, 49 + grow})) << feather;
  }
  auto edge = create_selection_mask(20, 20);
  edge.feather = 10.0f;
  set_selection_rectangle(edge, {0, 0}, {4, 4}, SelectionCombine::Replace, {});
  EXPECT_EQ(edge.shape_box, (PixelRect{0, 0, 19, 19}));
}

TEST(SelectionMask, ClearReplaceAndUploads) {
  auto m = create_selection_mask(10, 10);
  m.upload_pending.reset();
  selection_tiles(m);
  clear_selection_mask(m);
  EXPECT_FALSE(m.upload_pending);
  EXPECT_TRUE(m.tile_cache);

  set_selection_rectangle(m, {2, 3}, {4, 5}, SelectionCombine::Replace, {});
  EXPECT_EQ(m.upload_pending, (PixelRect{2, 3, 3, 4}));
  m.upload_pending.reset();
  clear_selection_mask(m);
  EXPECT_EQ(m.upload_pending, (PixelRect{2, 3, 3, 4}));
  EXPECT_FALSE(m.non_empty);
  for (auto v : m.selection_plane) EXPECT_EQ(v, 0);

  set_selection_rectangle(m, {0, 0}, {1, 1}, SelectionCombine::Replace, {});
  auto previous = replace_selection_mask(m, std::vector<std::uint8_t>(7, 9));
  EXPECT_EQ(previous[0], 255);
  EXPECT_FALSE(m.non_empty);
}

// The planes start on pages that read zero; a clear hands the pages under the selection back
// whole, rows narrower and wider than a page alike, and the plane takes a selection again.
TEST(SelectionMask, AClearedPlaneReadsZeroAndTakesTheNextSelection) {
  struct Case {
    std::uint64_t width, height;
    ShapePoint a, b;
  };
  const Case cases[] = {
      {64, 64, {10, 10}, {20, 30}},            // many rows on one page
      {10000, 4, {100, 1}, {9000, 3}},         // each row over pages of its own
      {5000, 5, {4090, 0}, {4100, 5}},         // a box across a page boundary
  };
  for (const Case& c : cases) {
    auto m = create_selection_mask(c.width, c.height);
    EXPECT_EQ(std::count(m.selection_plane.begin(), m.selection_plane.end(), 0), std::ptrdiff_t(c.width * c.height));
    for (int round = 0; round < 2; ++round) {
      set_selection_rectangle(m, c.a, c.b, SelectionCombine::Replace, {});
      ASSERT_TRUE(m.non_empty) << c.width;
      EXPECT_EQ(at(m, std::uint64_t(c.a.x), std::uint64_t(c.a.y)), 255) << c.width;
      clear_selection_mask(m);
      EXPECT_FALSE(m.non_empty);
      EXPECT_EQ(std::count(m.selection_plane.begin(), m.selection_plane.end(), 0), std::ptrdiff_t(c.width * c.height))
          << c.width << " round " << round;
    }
  }
}

// An undo back to a small selection writes only its bytes: the pages of a large plane that
// hold nothing stay unmapped-zero, which mincore tells page by page.
TEST(SelectionMask, ARestoredPlaneHoldsTheBytesAndOnlyTheirPagesAreResident) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t size = 256 * page;
  auto m = create_selection_mask(size / 64, 64);
  std::fill(m.selection_plane.begin(), m.selection_plane.end(), 255);  // every page resident
  std::vector<std::uint8_t> bytes(size, 0);
  bytes[3] = 7;
  bytes[100 * page + 5] = 200;
  restore_selection_plane(m.selection_plane, bytes);
  // Asked before anything reads the plane: a read maps the system's zero page, which counts.
  std::vector<unsigned char> resident(256);
  ASSERT_EQ(mincore(m.selection_plane.data(), size, resident.data()), 0);
  std::size_t count = 0;
  for (unsigned char r : resident) count += r & 1;
  EXPECT_LE(count, 2u) << "only the two pages that hold selected bytes";
  EXPECT_TRUE(m.selection_plane == bytes);
}

TEST(SelectionMask, DeltaTakesTheSmallerForm) {
  auto m = create_selection_mask(300, 200);
  auto snapshot = m.selection_plane;
  EXPECT_FALSE(selection_mask_delta(snapshot, m));
  EXPECT_FALSE(selection_mask_delta(std::vector<std::uint8_t>(5), m));

  set_selection_rectangle(m, {7, 9}, {8, 10}, SelectionCombine::Replace, snapshot);
  auto one = selection_mask_delta(snapshot, m);
  ASSERT_TRUE(one);
  auto* rect = std::get_if<SelectionDeltaRect>(&*one);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->bytes, std::vector<std::uint8_t>{0});
  EXPECT_EQ(rect->x0, 7u);
  EXPECT_EQ(rect->x1, 7u);
  EXPECT_EQ(rect->y0, 9u);
  EXPECT_EQ(rect->y1, 9u);

  // A large change of a uniform snapshot packs smaller than the rectangle.
  set_selection_rectangle(m, {0, 0}, {300, 200}, SelectionCombine::Replace, snapshot);
  auto big = selection_mask_delta(snapshot, m);
  ASSERT_TRUE(big);
  auto* packed = std::get_if<SelectionDeltaPacked>(&*big);
  ASSERT_TRUE(packed);
  EXPECT_EQ(unpack_mask_rle(packed->packed, packed->length), snapshot);
}

TEST(SelectionMask, SelectedTiles) {
  auto m = create_selection_mask(300, 600);
  set_selection_rectangle(m, {260, 10}, {261, 11}, SelectionCombine::Replace, {});
  EXPECT_EQ(selection_tiles(m), std::vector<std::uint64_t>{1});
  set_selection_rectangle(m, {10, 300}, {261, 520}, SelectionCombine::Replace, {});
  EXPECT_EQ(selection_tiles(m), (std::vector<std::uint64_t>{2, 3, 4, 5}));
  clear_selection_mask(m);
  EXPECT_TRUE(selection_tiles(m).empty());
}

// Paint keeps only what the selection covers: full inside, none outside, a soft edge scales
// the alpha; pixels outside the rectangle and the colour bytes stay as they were.
TEST(SelectionMask, PaintIsClippedToTheSelection) {
  auto m = create_selection_mask(4, 2);
  std::vector<std::uint8_t> paint(4 * 2 * 4, 200);
  auto unclipped = paint;
  clip_paint_to_selection(m, paint, {0, 0, 3, 1});
  EXPECT_EQ(paint, unclipped) << "nothing selected: paint reaches everywhere";

  m.selection_plane = {255, 128, 0, 255,  //
                       255, 255, 255, 0};
  refresh_selection_mask(m);
  clip_paint_to_selection(m, paint, {1, 0, 2, 1});
  const std::uint8_t alphas[] = {200, 100, 0, 200,  //
                                 200, 200, 200, 200};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(paint[i * 4 + 3], alphas[i]) << "pixel " << i;
    EXPECT_EQ(paint[i * 4], 200) << "colour of pixel " << i;
  }
  std::vector<std::uint8_t> wrong(5, 200);
  clip_paint_to_selection(m, wrong, {0, 0, 3, 1});
  EXPECT_EQ(wrong, std::vector<std::uint8_t>(5, 200));
}

TEST(SelectionShapes, RectangleCoverageAndBoxes) {
  auto m = create_selection_mask(30, 30);
  set_selection_rectangle(m, {10.5f, 10}, {20, 20}, SelectionCombine::Replace, {});
  EXPECT_EQ(at(m, 10, 12), 128);
  EXPECT_EQ(at(m, 11, 12), 255);
  EXPECT_EQ(at(m, 19, 19), 255);
  EXPECT_EQ(at(m, 20, 19), 0);
  EXPECT_EQ(m.shape_box, (PixelRect{10, 10, 19, 19}));

  set_selection_rectangle(m, {5, 5}, {5, 5}, SelectionCombine::Replace, {});
  EXPECT_FALSE(m.shape_box);
  EXPECT_FALSE(m.non_empty);
  set_selection_rectangle(m, {5.3f, 5.3f}, {5.3f, 5.3f}, SelectionCombine::Replace, {});
  EXPECT_EQ(m.shape_box, (PixelRect{5, 5, 5, 5}));
  EXPECT_FALSE(m.non_empty);
  // Corners beyond the canvas and in either order.
  set_selection_rectangle(m, {40, 40}, {-5, 25}, SelectionCombine::Replace, {});
  EXPECT_EQ(m.selection_box, (PixelRect{0, 25, 29, 29}));
}

TEST(SelectionShapes, PolygonAntiAliasingAndEvenOdd) {
  auto m = create_selection_mask(40, 40);
  const std::vector<ShapePoint> square{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  set_selection_polygon(m, square, SelectionCombine::Replace, {});
  for (std::uint64_t y = 0; y < 40; ++y)
    for (std::uint64_t x = 0; x < 40; ++x)
      ASSERT_EQ(at(m, x, y), (x >= 10 && x < 20 && y >= 10 && y < 20) ? 255 : 0) << x << "," << y;
  EXPECT_EQ(m.shape_box, (PixelRect{9, 9, 21, 21}));

  const std::vector<ShapePoint> half{{10.5f, 10}, {20, 10}, {20, 20}, {10.5f, 20}};
  set_selection_polygon(m, half, SelectionCombine::Replace, {});
  EXPECT_EQ(at(m, 10, 15), 128);
  EXPECT_EQ(at(m, 11, 15), 255);

  // Two overlapping squares drawn as one outline: the overlap is covered twice.
  const std::vector<ShapePoint> twice{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0},
                                      {10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}};
  set_selection_polygon(m, twice, SelectionCombine::Replace, {});
  EXPECT_EQ(at(m, 5, 5), 255);
  EXPECT_EQ(at(m, 15, 15), 0);
  EXPECT_EQ(at(m, 25, 25), 255);

  const std::vector<ShapePoint> two{{1, 1}, {9, 9}};
  set_selection_polygon(m, two, SelectionCombine::Replace, {});
  EXPECT_FALSE(m.shape_box);
  EXPECT_FALSE(m.non_empty);
}

TEST(SelectionShapes, EllipseCoverage) {
  auto m = create_selection_mask(40, 40);
  set_selection_ellipse(m, {10, 10}, {12, 10.5f}, SelectionCombine::Replace, {});
  EXPECT_FALSE(m.shape_box);
  EXPECT_FALSE(m.non_empty);

  set_selection_ellipse(m, {0, 0}, {20, 20}, SelectionCombine::Replace, {});
  EXPECT_EQ(at(m, 10, 10), 255);
  EXPECT_EQ(m.shape_box, (PixelRect{0, 0, 20, 20}));
  EXPECT_EQ(at(m, 0, 0), 0);
  // Pixel (19, 9) has its centre at (19.5, 9.5), 0.5 off the middle row: nearly on the
  // ellipse, so partly covered.
  EXPECT_GT(at(m, 19, 9), 0);
  EXPECT_LT(at(m, 19, 9), 255);
  // Symmetric about the centre.
  for (std::uint64_t y = 0; y < 20; ++y)
    for (std::uint64_t x = 0; x < 20; ++x) ASSERT_EQ(at(m, x, y), at(m, 19 - x, 19 - y)) << x << "," << y;
}

TEST(SelectionShapes, CoverageBufferFillsOnlyTheRowsItHas) {
  auto m = create_selection_mask(4, 4);
  set_selection_shape(m, std::vector<std::uint8_t>(12, 7), SelectionCombine::Replace, {});
  EXPECT_EQ(at(m, 3, 2), 7);
  EXPECT_EQ(at(m, 0, 3), 0);
  EXPECT_EQ(m.shape_box, (PixelRect{0, 0, 3, 2}));
}

}  // namespace
}  // namespace quoril
