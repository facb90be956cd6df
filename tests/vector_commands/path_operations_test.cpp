// The path-object operations on small trees: what each does to an operand and where new
// objects go, and the checks before any change.
#include <gtest/gtest.h>

#include <algorithm>

#include "vector/commands/path_operations.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// Replacing the rows drops the rectangle's fill and leaves one stroke of width 4, the case in
// which outlining has no fill to keep.
VectorObject stroked_square(std::uint64_t id) {
  VectorObject o = test::filled_rectangle(id, 10, 10, 50, 50, {0, 0, 0, 0});
  o.name = "Square";
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{{200, 0, 0, 255}, std::nullopt, 1.0f};
  stroke.width = 4;
  o.appearance.rows = {stroke};
  return o;
}

// Lists the top level only, in stored order; the children of a group are not visited.
std::vector<std::uint64_t> ids_of(const VectorNodeList& nodes) {
  std::vector<std::uint64_t> out;
  for (const VectorNodeRef& n : nodes) out.push_back(n->id());
  return out;
}

TEST(PathOperations, EachOperationReplacesOrAddsBesideItsOperand) {
  VectorObject open = test::filled_rectangle(1, 0, 0, 20, 20, {0, 0, 255, 255});
  open.name = "Open";
  open.subpaths[0].closed = false;
  VectorObject shape = test::filled_rectangle(2, 30, 0, 60, 30, {0, 255, 0, 255});
  shape.live = LiveRect{};
  const std::vector<SceneSnapshot> layers{{{make_vector_node(open), make_vector_node(shape),
                                            make_vector_node(stroked_square(3))}, 5}};
  struct Case {
    PathObjectOp op;
    float value;
    std::set<std::uint64_t> ids;
    std::vector<std::uint64_t> order;
    std::vector<std::uint64_t> selected;
  };
  // New objects take ids from 100, the last argument of the call. A clone or an offset outline
  // goes in directly before its operand, as in {1, 100, 2, 3} for operand 2, and becomes the
  // selection. The other three operations rewrite the operand in its place under its old id.
  const Case cases[] = {
      {PathObjectOp::CreateClone, 0, {1}, {100, 1, 2, 3}, {100}},
      {PathObjectOp::ConvertToPath, 0, {1, 2}, {1, 2, 3}, {1, 2}},
      {PathObjectOp::ClosePaths, 0, {1}, {1, 2, 3}, {1}},
      {PathObjectOp::OffsetPath, 5, {2}, {1, 100, 2, 3}, {100}},
      {PathObjectOp::OutlineStroke, 0, {3}, {1, 2, 3}, {3}},
  };
  // Every case runs on the same constant layers and gets its result as a separate change, so no
  // case sees the effect of an earlier one and id 100 is free each time.
  for (const Case& c : cases) {
    auto out = run_path_object_operation(layers, c.ids, c.op, c.value, 100);
    ASSERT_TRUE(out) << int(c.op) << ": " << out.error();
    ASSERT_EQ(out->changes.size(), 1u) << int(c.op);
    EXPECT_EQ(ids_of(out->changes[0].after), c.order) << int(c.op);
    EXPECT_EQ(out->selected, c.selected) << int(c.op);
  }
  const VectorNodeList cloned = run_path_object_operation(layers, {1}, PathObjectOp::CreateClone, 0, 100)->changes[0].after;
  EXPECT_EQ(cloned[0]->object()->name, "Open clone");
  EXPECT_EQ(std::get<LiveClone>(*cloned[0]->object()->live).source_id, 1u);
  // Object 2 was given a live rectangle above. Converting it must drop that live data, leaving its
  // subpaths as an ordinary path.
  EXPECT_FALSE(run_path_object_operation(layers, {2}, PathObjectOp::ConvertToPath, 0, 100)->changes[0].after[1]->object()->live);
  EXPECT_TRUE(run_path_object_operation(layers, {1}, PathObjectOp::ClosePaths, 0, 100)->changes[0].after[0]->object()->subpaths[0].closed);
  const auto outline = run_path_object_operation(layers, {3}, PathObjectOp::OutlineStroke, 0, 100);
  const VectorObject& outlined = *outline->changes[0].after[2]->object();
  ASSERT_EQ(outlined.appearance.rows.size(), 1u) << "a stroke without a fill becomes the outline itself";
  EXPECT_EQ(outlined.appearance.rows[0].kind, AppearanceRowKind::Fill);
  EXPECT_EQ(outlined.subpaths.size(), 2u) << "outer and inner side";

  // Having nothing to do is a success with an empty change list, not an error. A caller has to
  // check the list before it reads changes[0].
  auto unchanged = run_path_object_operation(layers, {3}, PathObjectOp::ClosePaths, 0, 100);
  ASSERT_TRUE(unchanged);
  EXPECT_TRUE(unchanged->changes.empty()) << "a closed path has nothing to close";
}

TEST(PathOperations, RefusalsComeBeforeAnyChange) {
  VectorGroup group;
  group.id = 4;
  group.children = {make_vector_node(test::filled_rectangle(5, 0, 0, 5, 5, {0, 0, 0, 255}))};
  VectorObject clone = test::filled_rectangle(6, 0, 0, 5, 5, {0, 0, 0, 255});
  // This clone serves three checks: closing it is refused, unlinking it is allowed, and it makes
  // object 1 a source that can't be outlined while the clone depends on it.
  clone.live = LiveClone{1};
  VectorObject broken = test::filled_rectangle(7, 0, 0, 5, 5, {0, 0, 0, 255});
  // An all-zero matrix sends each point to the origin, so the object has no usable shape even
  // though its subpaths are sound.
  broken.transform = {0, 0, 0, 0, 0, 0};
  VectorGroup flattened;
  flattened.id = 8;
  // Here the matrix of the group is singular, not that of the leaf. A canvas distance can't be
  // carried back into the group's space through a matrix without an inverse, so offsetting leaf 9
  // has to fail.
  flattened.transform = {0, 0, 0, 0, 3, 3};
  flattened.children = {make_vector_node(test::filled_rectangle(9, 0, 0, 5, 5, {0, 0, 0, 255}))};
  const std::vector<SceneSnapshot> layers{{{make_vector_node(test::filled_rectangle(1, 0, 0, 9, 9, {1, 1, 1, 255})),
                                            make_vector_node(group), make_vector_node(clone), make_vector_node(broken),
                                            make_vector_node(flattened)}, 1}};
  struct Case {
    PathObjectOp op;
    float value;
    std::set<std::uint64_t> ids;
    const char* text;
  };
  // Zero is out of range for an offset, yet it is passed freely to operations that take no value,
  // such as ConvertToPath. Those cases must therefore reach their own refusal and not the range
  // error.
  const Case cases[] = {
      {PathObjectOp::OffsetPath, 0, {1}, kPathValueOutOfRange},
      {PathObjectOp::OffsetPath, 2001, {1}, kPathValueOutOfRange},
      {PathObjectOp::Simplify, 51, {1}, kPathValueOutOfRange},
      {PathObjectOp::ConvertToPath, 0, {99}, kPathNothingSelected},
      {PathObjectOp::ConvertToPath, 0, {4}, kPathGroupSelected},
      {PathObjectOp::ClosePaths, 0, {6}, kPathTextOrClone},
      {PathObjectOp::ConvertToPath, 0, {7}, kPathInvalidGeometry},
      {PathObjectOp::OffsetPath, 5, {9}, kPathParentSingular},
      {PathObjectOp::OutlineStroke, 0, {1}, kPathOutlineDependentClones},
  };
  for (const Case& c : cases) {
    auto out = run_path_object_operation(layers, c.ids, c.op, c.value, 100);
    ASSERT_FALSE(out) << c.text;
    EXPECT_EQ(out.error(), c.text);
  }
  EXPECT_TRUE(run_path_object_operation(layers, {6}, PathObjectOp::UnlinkClone, 0, 100)) << "a clone may be unlinked";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// An offset distance is a distance on the canvas: inside a group drawn at twice its size the
// outline, in the group's own space, lies half as far out.
TEST(PathOperations, OffsetInsideAScaledGroupIsMeasuredOnTheCanvas) {
  // The scale is 2, so 5 on the canvas is 2.5 in the group's space, and the square from 0 to 10
  // grows to run from -2.5 to 12.5.
  VectorGroup doubled;
  doubled.id = 4;
  doubled.transform = {2, 0, 0, 2, 0, 0};
  doubled.children = {make_vector_node(test::filled_rectangle(1, 0, 0, 10, 10, {0, 0, 0, 255}))};
  const std::vector<SceneSnapshot> layers{{{make_vector_node(doubled)}, 1}};
  auto out = run_path_object_operation(layers, {1}, PathObjectOp::OffsetPath, 5, 10);
  ASSERT_TRUE(out) << out.error();
  // Inside a group the outline is also placed before its source, so children[0] is the new object
  // and the source follows it.
  const VectorNodeList& children = out->changes[0].after[0]->group()->children;
  ASSERT_EQ(children.size(), 2u);
  // The start values lie far outside the shape, so the first anchor replaces both. One pair serves
  // x and y because the square spans the same range on each axis.
  float low = 1e9f, high = -1e9f;
  for (const SubPath& sp : children[0]->object()->subpaths)
    for (const Anchor& a : sp.anchors) {
      low = std::min({low, a.pos[0], a.pos[1]});
      high = std::max({high, a.pos[0], a.pos[1]});
    }
  EXPECT_NEAR(low, -2.5f, 0.05f);
  EXPECT_NEAR(high, 12.5f, 0.05f);
}

// A live offset stays on the operand itself: the outline is kept in the live data, apart from the
// subpaths, so removing it needs no inverse offset.
TEST(PathOperations, ALiveOffsetDrawsItsOutlineAndRemovingItShowsTheSourceAgain) {
  const VectorObject square = test::filled_rectangle(1, 0, 0, 20, 20, {9, 9, 9, 255});
  const std::vector<SceneSnapshot> layers{{{make_vector_node(square)}, 1}};
  auto live = run_path_object_operation(layers, {1}, PathObjectOp::SetLiveOffset, 5, 10);
  ASSERT_TRUE(live) << live.error();
  // This reference and the one below point into the node held by the result, so that result must
  // stay in scope while they are read.
  const VectorObject& offset = *live->changes[0].after[0]->object();
  const auto& data = std::get<LiveOffset>(*offset.live);
  EXPECT_EQ(data.distance, 5.0f);
  EXPECT_FALSE(data.output.empty()) << "the outline is generated at once";
  EXPECT_EQ(offset.subpaths, square.subpaths) << "the source stays editable";
  EXPECT_FALSE(run_path_object_operation(layers, {1}, PathObjectOp::SetLiveOffset, 2500, 10));

  // The changed node becomes the scene for the second call. It is still selected by id 1, since
  // setting a live offset creates no new object.
  const std::vector<SceneSnapshot> with_offset{{{live->changes[0].after[0]}, 1}};
  auto removed = run_path_object_operation(with_offset, {1}, PathObjectOp::RemoveLiveOffset, 0, 10);
  ASSERT_TRUE(removed);
  EXPECT_FALSE(removed->changes[0].after[0]->object()->live);
  // The subpaths must be equal and not merely close, because the source was stored unchanged all
  // along.
  EXPECT_EQ(removed->changes[0].after[0]->object()->subpaths, square.subpaths);
}

}  // namespace
}  // namespace quoril
