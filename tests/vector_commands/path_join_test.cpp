// Join Selected Paths on open lines: merged or bridged ends, the destination kept, the
// single-path close, and the refusals.
#include <gtest/gtest.h>

#include "vector/commands/path_join.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

// Both handles of each anchor sit on the anchor itself, so the segment is straight, and the
// contour is open with two ends to join. The name carries the id, which lets a test tell whose
// object survived.
VectorNodeRef line(std::uint64_t id, VectorPoint a, VectorPoint b) {
  VectorObject o;
  o.id = id;
  o.name = "Line " + std::to_string(id);
  o.subpaths = {SubPath{{Anchor{a, a, a}, Anchor{b, b, b}}, false}};
  return make_vector_node(std::move(o));
}

TEST(PathJoin, NearEndsMergeFarEndsBridgeAndTheFirstPathStays) {
  struct Case {
    float gap;
    std::size_t anchors;
  };
  // The gap decides the anchor count. At 0.5 the facing ends count as one point, so 2 + 2 anchors
  // become 3; at 1.5 both ends are kept and a segment spans the gap, which leaves 4.
  for (const Case& c : {Case{0.5f, 3}, Case{1.5f, 4}}) {
    const std::vector<SceneSnapshot> layers{
        {{line(1, {0, 0}, {10, 0}), line(2, {10 + c.gap, 0}, {20, 0}), line(3, {50, 50}, {60, 60})}, 4}};
    auto out = join_selected_paths(layers, {1, 2});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->destination, 1u);
    ASSERT_EQ(out->changes.size(), 1u);
    const VectorNodeList& after = out->changes[0].after;
    ASSERT_EQ(after.size(), 2u) << "the second path is consumed";
    EXPECT_EQ(after[0]->object()->name, "Line 1");
    ASSERT_EQ(after[0]->object()->subpaths.size(), 1u);
    EXPECT_EQ(after[0]->object()->subpaths[0].anchors.size(), c.anchors) << c.gap;
  }
  // With one path selected its own two ends are joined, by setting the closed flag and not by
  // adding or dropping an anchor.
  const std::vector<SceneSnapshot> one{{{line(1, {0, 0}, {10, 0})}, 4}};
  auto closed = join_selected_paths(one, {1});
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->changes[0].after[0]->object()->subpaths[0].closed);
  EXPECT_EQ(closed->changes[0].after[0]->object()->subpaths[0].anchors.size(), 2u) << "closing merges no ends";
}

TEST(PathJoin, Refusals) {
  VectorObject clone = test::filled_rectangle(7, 0, 0, 5, 5, {0, 0, 0, 255});
  clone.live = LiveClone{2};
  const std::vector<SceneSnapshot> layers{
      {{line(1, {0, 0}, {10, 0}), line(2, {20, 0}, {30, 0}), make_vector_node(test::filled_rectangle(3, 0, 0, 5, 5, {})),
        make_vector_node(clone)}, 4}};
  struct Case {
    std::set<std::uint64_t> ids;
    const char* text;
  };
  const Case cases[] = {
      {{99}, kJoinCount},
      {{1, 3}, kJoinNoOpenContour},
      {{1, 7}, kJoinTextOrClone},
      {{1, 2}, kJoinDependentClones},  // clone 7 shows path 2, which would be consumed
  };
  for (const Case& c : cases) {
    auto out = join_selected_paths(layers, c.ids);
    ASSERT_FALSE(out) << c.text;
    EXPECT_EQ(out.error(), c.text);
  }
  // Path 1 is the destination and keeps its id, so the clone still has its source after the join.
  // The selection {1, 2} is the one refused above; only the clone's source differs.
  clone.live = LiveClone{1};
  const std::vector<SceneSnapshot> clone_of_first{{{line(1, {0, 0}, {10, 0}), line(2, {20, 0}, {30, 0}), make_vector_node(clone)}, 4}};
  EXPECT_TRUE(join_selected_paths(clone_of_first, {1, 2})) << "a clone of the path that stays does not stop the join";
}

TEST(PathJoin, ChosenEndpointsCloseOneContourOrBridgeTwoPaths) {
  // Line 1 runs (0,0)-(10,0); line 2 starts where line 1 ends; line 3 lies apart.
  const std::vector<SceneSnapshot> layers{
      {{line(1, {0, 0}, {10, 0}), line(2, {10, 0}, {20, 5}), line(3, {40, 0}, {50, 0})}, 4}};
  struct Case {
    std::vector<SelectedAnchorEntry> ends;
    std::size_t objects_left;
    std::size_t anchors;  // of the joined contour
    bool closed;
  };
  // An end is given as object id, subpath index and anchor index. On these two-anchor lines,
  // anchor 0 is the start and anchor 1 the finish.
  const Case cases[] = {
      {{{1, 0, 0}, {1, 0, 1}}, 3, 2, true},   // both ends of one contour: it closes
      {{{1, 0, 1}, {2, 0, 0}}, 2, 3, false},  // ends that meet merge into one anchor
      {{{1, 0, 1}, {3, 0, 1}}, 2, 4, false},  // far ends are bridged
  };
  for (const Case& c : cases) {
    auto out = join_selected_endpoints(layers, c.ends);
    ASSERT_TRUE(out) << out.error();
    // The object of the first chosen end receives the result, so the order of the ends matters.
    // All cases start with object 1, which is why the joined path is looked up by that id.
    EXPECT_EQ(out->destination, c.ends[0].object_id);
    ASSERT_EQ(out->changes.size(), 1u);
    const VectorNodeList& after = out->changes[0].after;
    ASSERT_EQ(after.size(), c.objects_left);
    const VectorObject* joined = find_object_by_id(after, 1);
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->subpaths.size(), 1u);
    EXPECT_EQ(joined->subpaths[0].anchors.size(), c.anchors);
    EXPECT_EQ(joined->subpaths[0].closed, c.closed);
  }
  // The bridge to line 3's last anchor reverses line 3, so its chosen end comes first.
  auto bridged = join_selected_endpoints(layers, std::vector<SelectedAnchorEntry>{{1, 0, 1}, {3, 0, 1}});
  ASSERT_TRUE(bridged);
  EXPECT_EQ(find_object_by_id(bridged->changes[0].after, 1)->subpaths[0].anchors[2].pos, (VectorPoint{50, 0}));

  struct Refusal {
    std::vector<SelectedAnchorEntry> ends;
    const char* text;
  };
  // A two-anchor line has no anchor that isn't an end, so the middle-anchor refusal needs this
  // open contour of three.
  const VectorNodeRef three = make_vector_node([] {
    VectorObject o;
    o.id = 5;
    o.subpaths = {SubPath{
        {Anchor{{0, 9}, {0, 9}, {0, 9}}, Anchor{{5, 9}, {5, 9}, {5, 9}}, Anchor{{9, 9}, {9, 9}, {9, 9}}}, false}};
    return o;
  }());
  const std::vector<SceneSnapshot> with_three{{{line(1, {0, 0}, {10, 0}), three}, 4}};
  // Subpath 2 of object 1 and subpath 3 of object 5 don't exist, as for a selection that outlived
  // an edit. The error tells which of the two ends is stale.
  const Refusal refusals[] = {
      {{{1, 0, 1}}, kJoinTwoEndpoints},
      {{{1, 0, 1}, {1, 0, 1}}, kJoinSameEnd},
      {{{1, 0, 1}, {5, 0, 1}}, kJoinNotEnd},  // a middle anchor
      {{{1, 2, 0}, {5, 0, 0}}, kJoinFirstChanged},
      {{{1, 0, 0}, {5, 3, 0}}, kJoinSecondChanged},
  };
  for (const Refusal& r : refusals) {
    auto out = join_selected_endpoints(with_three, r.ends);
    ASSERT_FALSE(out) << r.text;
    EXPECT_EQ(out.error(), r.text);
  }
}

}  // namespace
}  // namespace quoril
