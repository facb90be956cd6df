// The Pathfinder commands and Make Compound Path on small layer trees: which operand lends
// its appearance, where the results go, what is refused before any geometry work.
#include <gtest/gtest.h>

#include "vector/commands/path_combine.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// Replaces the whole row list, so the fill that came with the rectangle is gone and the stroke is
// the object's only row. The fill colour passed to filled_rectangle by callers therefore has no
// effect.
VectorObject stroked(VectorObject o, std::array<std::uint8_t, 4> colour) {
  o.appearance.rows = {test::solid_stroke_row(colour)};
  return o;
}

// Red 1 and green 2 overlap; blue 3 lies apart.
std::vector<SceneSnapshot> scene() {
  // List order is stacking order, backmost first, so with operands 1 and 2 the frontmost is green
  // 2.
  return {{{make_vector_node(test::filled_rectangle(1, 0, 0, 20, 20, {255, 0, 0, 255})),
            make_vector_node(test::filled_rectangle(2, 10, 10, 30, 30, {0, 255, 0, 255})),
            make_vector_node(test::filled_rectangle(3, 50, 50, 60, 60, {0, 0, 255, 255}))},
           7}};
}

// Works only for an object whose first row is a solid paint: at() throws on an empty row list and
// std::get throws on another paint type.
std::array<std::uint8_t, 4> fill_of(const VectorNode& n) {
  return std::get<SolidPaint>(n.object()->appearance.rows.at(0).paint).rgba;
}

TEST(PathCombine, TheOperationsTakeTheirAppearanceAndPlaceTheResultsWhereTheFrontOperandWas) {
  struct Case {
    std::uint8_t op;
    std::set<std::uint64_t> ids;
    std::size_t results;
    // An alpha of 0, as {} gives, means the colour is not checked.
    std::array<std::uint8_t, 4> first_fill;
  };
  const Case cases[] = {
      {0, {1, 2}, 1, {0, 255, 0, 255}},  // Unite: the frontmost
      {1, {1, 2}, 1, {255, 0, 0, 255}},  // Minus Front: the backmost
      {2, {1, 2}, 1, {0, 255, 0, 255}},  // Minus Back: the frontmost
      {3, {1, 2}, 1, {0, 255, 0, 255}},  // Intersect
      {3, {1, 3}, 0, {}},                // Intersect of shapes apart: the operands go, nothing comes
      {5, {1, 2}, 3, {}},                // Divide: three regions, in the kernel's order
      {7, {1, 2}, 2, {255, 0, 0, 255}},  // Trim
      {9, {1, 2}, 1, {255, 0, 0, 255}},  // Crop: the front shape is consumed
      {8, {1, 2}, 2, {255, 0, 0, 255}},  // Merge: red and green stay apart
  };
  for (const Case& c : cases) {
    // Each case gets a fresh scene and the same first free id, so results are numbered from 100
    // every time.
    auto out = combine_paths(scene(), c.ids, c.op, 100);
    ASSERT_TRUE(out) << int(c.op) << ": " << out.error();
    ASSERT_EQ(out->changes.size(), 1u);
    const VectorNodeList& after = out->changes[0].after;
    EXPECT_EQ(out->result_ids.size(), c.results) << int(c.op);
    // Operands leave the layer and results enter it: Divide on 1 and 2 gives 3 - 2 + 3 = 4 nodes,
    // while Intersect on 1 and 3 leaves 3 - 2 + 0 = 1.
    EXPECT_EQ(after.size(), 3 - c.ids.size() + c.results) << int(c.op);
    // Ids are used up by results only: three regions move the next id to 103, an empty result
    // leaves it at 100.
    EXPECT_EQ(out->next_object_id, 100 + c.results);
    EXPECT_EQ(out->destination_layer, 7u);
    // Without results the first node left is the untouched green 2, which would fail the id and
    // name checks below.
    if (c.results == 0) continue;
    // The results sit where the frontmost operand was: before blue 3 when it was no operand.
    const VectorNode& first = *after[0];
    EXPECT_EQ(first.id(), 100u) << int(c.op);
    EXPECT_EQ(first.object()->name, "Path 100");
    if (c.first_fill[3] != 0) EXPECT_EQ(fill_of(first), c.first_fill) << int(c.op);
  }
}

TEST(PathCombine, MergeMeltsPiecesOfTheSameLook) {
  // The same two outlines as in scene(), where Merge kept two results; only the colour of 2
  // differs, so the single result here comes from the matching fills.
  const std::vector<SceneSnapshot> layers{{{make_vector_node(test::filled_rectangle(1, 0, 0, 20, 20, {255, 0, 0, 255})),
                                            make_vector_node(test::filled_rectangle(2, 10, 10, 30, 30, {255, 0, 0, 255}))},
                                           1}};
  auto merged = combine_paths(layers, {1, 2}, 8, 50);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->result_ids.size(), 1u);
}

TEST(PathCombine, MakeCompoundPathTakesOpenPathsAndFillsStrokedOnesEvenOdd) {
  VectorObject open = stroked(test::filled_rectangle(1, 0, 0, 20, 20, {}), {255, 0, 0, 255});
  open.subpaths[0].closed = false;
  const VectorObject closed = stroked(test::filled_rectangle(2, 30, 0, 50, 20, {}), {255, 0, 0, 255});
  const std::vector<SceneSnapshot> layers{{{make_vector_node(open), make_vector_node(closed)}, 1}};
  // Unite refuses the very operands that the compound command accepts below.
  auto united = combine_paths(layers, {1, 2}, 0, 10);
  ASSERT_FALSE(united);
  EXPECT_EQ(united.error(), kCombineEmptyArea);

  auto compound = combine_paths(layers, {1, 2}, kMakeCompoundPath, 10);
  ASSERT_TRUE(compound) << compound.error();
  const VectorObject& path = *compound->changes[0].after.at(0)->object();
  EXPECT_EQ(path.subpaths.size(), 2u);
  // Each operand had one stroke row, so the second row is a fill that the command added. It stands
  // at index 0, ahead of the stroke, and its red can only come from the stroke colour.
  ASSERT_EQ(path.appearance.rows.size(), 2u);
  EXPECT_EQ(path.appearance.rows[0].kind, AppearanceRowKind::Fill);
  EXPECT_EQ(path.appearance.rows[0].fill_rule, 1);
  EXPECT_EQ(std::get<SolidPaint>(path.appearance.rows[0].paint).rgba, (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST(PathCombine, RefusalsComeBeforeAnyChange) {
  VectorGroup group;
  group.id = 4;
  group.children = {make_vector_node(test::filled_rectangle(5, 0, 0, 5, 5, {0, 0, 0, 255}))};
  VectorObject big = test::filled_rectangle(6, 0, 0, 5, 5, {0, 0, 0, 255});
  // Object 6 alone holds exactly the limit, so adding the anchors of path 1 takes the pair past
  // it.
  big.subpaths[0].anchors.resize(kMaxCombinedAnchors, big.subpaths[0].anchors[0]);
  VectorObject clone = test::filled_rectangle(8, 0, 0, 5, 5, {0, 0, 0, 255});
  // Serves two refusals: selected, the clone is an operand of the wrong kind; unselected, it makes
  // path 1 a source that something else depends on.
  clone.live = LiveClone{1};
  std::vector<SceneSnapshot> layers = scene();
  layers[0].nodes.push_back(make_vector_node(std::move(group)));
  layers[0].nodes.push_back(make_vector_node(std::move(big)));
  layers[0].nodes.push_back(make_vector_node(std::move(clone)));
  struct Case {
    std::uint8_t op;
    std::set<std::uint64_t> ids;
    std::string error;
  };
  // Path 1 has a clone in these layers throughout, yet other reasons are expected, so the count,
  // kind and size checks must be reported ahead of the dependent-clone one.
  const Case cases[] = {
      {0, {1}, "Select at least 2 editable paths or shapes."},
      {0, {1, 4}, kCombineGroup},
      {0, {1, 8}, kCombineSpecialKind},
      {0, {1, 6}, kCombineTooComplex},
  };
  for (const Case& c : cases) {
    auto out = combine_paths(layers, c.ids, c.op, 100);
    ASSERT_FALSE(out) << c.error;
    EXPECT_EQ(out.error(), c.error);
  }
  auto dependent = combine_paths(layers, {1, 2}, 0, 100);
  ASSERT_FALSE(dependent);
  EXPECT_EQ(dependent.error(), kCombineDependentClones) << "clone 8 shows path 1";
  // Takes a fresh scene because clone 8 in layers depends on path 1.
  EXPECT_TRUE(combine_paths(scene(), {1}, 6, 100)) << "Outline Boundaries takes one shape";
}

}  // namespace
}  // namespace quoril
