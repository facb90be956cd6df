/*
 * Builds small trees of squares, groups and strokes and checks the rectangles and hits computed
 * from them. Bounds are tried through group transforms, id search, exact curve extents, stroke
 * reach and the redraw area between two node lists. The hit tests take a callback that decides
 * whether a point touches an object, so the tests can record or suppress those answers and see
 * what the tree walk does by itself. Rectangles are written as min x, min y, max x, max y.
 */
#include "vector/geometry/node_bounds.h"

#include <gtest/gtest.h>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

VectorNodeRef square_object(std::uint64_t id, float x, float y, float side, std::vector<AppearanceItem> rows = {}) {
  VectorObject o;
  o.id = id;
  o.subpaths = {test::square_path(x, y, side)};
  o.appearance.rows = std::move(rows);
  return make_vector_node(std::move(o));
}

VectorNodeRef group_of(std::uint64_t id, VectorNodeList children, VectorTransform t = kIdentityTransform) {
  VectorGroup g;
  g.id = id;
  g.children = std::move(children);
  g.transform = t;
  return make_vector_node(std::move(g));
}

// The table below uses align 0 for a centred stroke and 2 for an outside one.
AppearanceItem stroke(float width, std::uint8_t align = 0, float miter = 4) {
  AppearanceItem r;
  r.kind = AppearanceRowKind::Stroke;
  r.paint = SolidPaint{};
  r.width = width;
  r.align = align;
  r.miter_limit = miter;
  return r;
}

TEST(NodeBounds, GroupsComposeAndSearchesStopAtTheFirstId) {
  const VectorNodeRef inner = square_object(3, 0, 0, 10);
  // The group moves its content 100 to the right, so the square at 0..10 ends up at 100..110. The
  // empty group 9 beside it must add nothing to the rectangle.
  const VectorNodeRef g = group_of(2, {inner, group_of(9, {})}, VectorTransform{1, 0, 0, 1, 100, 0});
  EXPECT_EQ(node_bounds(*g, kIdentityTransform), (BoundsRect{100, 0, 110, 10}));
  EXPECT_FALSE(node_bounds(*group_of(5, {}), kIdentityTransform));
  // Id 3 occurs twice: inside g and again at the top level at 50, 50. The nested one comes first
  // in depth-first order, so its rectangle is the answer, with the group's shift included.
  const VectorNodeList list = {group_of(7, {}), g, square_object(3, 50, 50, 1)};
  EXPECT_EQ(find_node_bounds(list, 3, kIdentityTransform), (BoundsRect{100, 0, 110, 10}));
  EXPECT_FALSE(find_node_bounds(list, 7, kIdentityTransform)) << "the first node with the id ends the search";

  // Exact bounds follow the curve, not its handles.
  VectorObject arc;
  arc.id = 1;
  SubPath s = test::polygon_path({{0, 0}, {100, 0}}, false);
  s.anchors[0].out_handle = {0, -100};
  s.anchors[1].in_handle = {100, -100};
  arc.subpaths = {s};
  const VectorNodeRef arc_node = make_vector_node(arc);
  // The plain bounds include the handles at y = -100. At its middle the curve reaches only 3/4 of
  // that, hence -75 for the exact bounds below.
  EXPECT_EQ(node_bounds(*arc_node, kIdentityTransform), (BoundsRect{0, -100, 100, 0}));
  const auto exact = exact_node_bounds(*arc_node, kIdentityTransform);
  ASSERT_TRUE(exact);
  EXPECT_NEAR((*exact)[1], -75, 1e-3);
  VectorObject lone;
  lone.subpaths = {test::polygon_path({{5, 5}}, false)};
  // One anchor makes no segment. The exact bounds are then a zero rectangle at the origin, still a
  // present value, while the plain bounds stay on the point at 5, 5.
  EXPECT_EQ(exact_node_bounds(*make_vector_node(lone), kIdentityTransform), (BoundsRect{0, 0, 0, 0}));
  EXPECT_EQ(node_bounds(*make_vector_node(lone), kIdentityTransform), (BoundsRect{5, 5, 5, 5}));
}

TEST(NodeBounds, StrokeExtentTable) {
  AppearanceItem hidden = stroke(10);
  hidden.visible = false;
  AppearanceItem unpainted = stroke(10);
  unpainted.paint = NoPaint{};
  AppearanceItem peaked = stroke(10, 0, 1);
  // A peak of 3 counted in full would reach 5 * 3 = 15; the expected 7.5 is 5 * 1.5. The NaN stop
  // must not spoil the result either.
  peaked.width_profile = std::vector<std::array<float, 2>>{{0, 3.0f}, {1, std::nanf("")}};
  AppearanceItem arrow = stroke(0.5f, 0, 1);
  arrow.end_marker = 7;
  struct Case {
    const char* name;
    AppearanceItem row;
    float extent;
  } cases[] = {{"outside", stroke(10, 2, 4), 40}, {"centre", stroke(10, 0, 4), 20}, {"hidden", hidden, 0},
               {"no paint", unpainted, 0},        {"profile peak capped", peaked, 7.5f}, {"arrowhead", arrow, 4}};
  // Outside reaches width times miter limit, 10 * 4 = 40, and centre half of that. The arrowhead
  // case reaches 4 although half its stroke is only 0.25.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(stroke_row_extent(c.row), c.extent) << c.name;
}

TEST(NodeBounds, RedrawRegionOfAnEdit) {
  const VectorNodeRef a = square_object(1, 0, 0, 10), b = square_object(2, 50, 50, 10, {stroke(4)});
  EXPECT_FALSE(changed_nodes_bounds({a, b}, {a, b}));
  // Only b is new. Its box 50..60 grows by half the width times the miter limit, 2 * 4 = 8, and by
  // a margin of 2, which gives 40..70.
  EXPECT_EQ(changed_nodes_bounds({a}, {a, b}), (BoundsRect{40, 40, 70, 70}));  // 8 of stroke + 2
  EXPECT_EQ(changed_nodes_bounds({a, b}, {b}), (BoundsRect{-2, -2, 12, 12}));
}

TEST(NodeHitTests, ClickAndMarquee) {
  std::vector<std::uint64_t> tested;
  // Stands in for real hit testing: it notes each object it is asked about, then accepts points in
  // the object's box, edges included. The list is read before the marquee calls, which may add ids
  // to it.
  const ObjectHitTest by_box = [&](const VectorObject& o, const VectorTransform& t, VectorPoint p, float) {
    tested.push_back(o.id);
    const auto b = object_bounds(o, t);
    return b && p[0] >= (*b)[0] && p[0] <= (*b)[2] && p[1] >= (*b)[1] && p[1] <= (*b)[3];
  };
  VectorObject locked;
  locked.id = 4;
  locked.locked = true;
  locked.subpaths = {test::square_path(0, 0, 100)};
  const VectorNodeRef g = group_of(1, {make_vector_node(locked), square_object(5, 0, 0, 100), square_object(6, 0, 0, 100)});
  EXPECT_TRUE(hit_test_node_tree(by_box, *g, kIdentityTransform, {50, 50}, 1));
  EXPECT_EQ(tested, (std::vector<std::uint64_t>{5})) << "the locked child is skipped, the first hit ends the walk";

  // Marquee: a sample inside, only the bounding box touched, wholly inside a filled square.
  EXPECT_TRUE(marquee_hits_node(by_box, *g, kIdentityTransform, {90, -5, 110, 5}));
  const ObjectHitTest never = [](const VectorObject&, const VectorTransform&, VectorPoint, float) { return false; };
  // With the callback refusing everything, a marquee deep inside the square misses, so overlapping
  // the bounding box is not enough. The next call differs only in the callback and hits.
  EXPECT_FALSE(marquee_hits_node(never, *square_object(1, 0, 0, 100), kIdentityTransform, {20, 20, 30, 30}));
  EXPECT_TRUE(marquee_hits_node(by_box, *square_object(1, 0, 0, 100), kIdentityTransform, {20, 20, 30, 30}));
  // The corner at 0, 0 lies within this marquee, so the object counts even though the callback
  // refuses every point.
  EXPECT_TRUE(marquee_hits_node(never, *make_vector_node(locked), kIdentityTransform, {-1, -1, 1, 1}))
      << "locked nodes count for the marquee";
}

}  // namespace
}  // namespace quoril
