// The Nodes menu's anchor commands: Break at Selected Anchors cuts closed and open paths at
// the selected anchors, the kind commands give anchors their kind, a live shape becomes a
// plain path, and what is refused changes nothing.
#include <gtest/gtest.h>

#include "vector/commands/anchor_commands.h"
#include "vector/vector_fixtures.h"

namespace quoril {
namespace {

VectorNodeRef polyline(std::uint64_t id, std::vector<VectorPoint> points, bool closed) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  for (VectorPoint p : points) sp.anchors.push_back(Anchor{p, p, p});
  sp.closed = closed;
  o.subpaths = {sp};
  return make_vector_node(std::move(o));
}

const VectorObject& object_in(const SceneChange& c, std::size_t i) { return *c.after[i]->object(); }

TEST(AnchorCommands, BreakCutsClosedAndOpenPathsAtTheSelectedAnchors) {
  const VectorNodeRef square = polyline(1, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  const VectorNodeRef line = polyline(2, {{0, 20}, {10, 20}, {20, 20}, {30, 20}}, false);
  const std::vector<SceneSnapshot> layers{{{square, line}, 5}};
  struct Case {
    std::vector<SelectedAnchorEntry> anchors;
    std::size_t object;
    std::vector<std::size_t> piece_sizes;  // none: nothing changes
  };
  const Case cases[] = {
      {{{1, 0, 2}}, 0, {5}},                   // a closed path opens into one path, both ends at the anchor
      {{{2, 0, 1}, {2, 0, 2}}, 1, {2, 2, 2}},  // two interior anchors: three pieces
      {{{2, 0, 0}, {2, 0, 3}}, 1, {}},         // the ends of an open path cut nothing
  };
  for (const Case& c : cases) {
    auto out = edit_selected_anchors(layers, {1, 2}, c.anchors, AnchorCommand::Break);
    ASSERT_TRUE(out);
    if (c.piece_sizes.empty()) {
      EXPECT_TRUE(out->empty());
      continue;
    }
    ASSERT_EQ(out->size(), 1u);
    const VectorObject& o = object_in((*out)[0], c.object);
    ASSERT_EQ(o.subpaths.size(), c.piece_sizes.size());
    for (std::size_t i = 0; i < o.subpaths.size(); ++i) {
      EXPECT_EQ(o.subpaths[i].anchors.size(), c.piece_sizes[i]) << i;
      EXPECT_FALSE(o.subpaths[i].closed);
    }
    if (c.object == 0) {
      const SubPath& opened = o.subpaths[0];
      EXPECT_EQ(opened.anchors.front().pos, (VectorPoint{10, 10}));
      EXPECT_EQ(opened.anchors.back().pos, (VectorPoint{10, 10}));
    }
    EXPECT_EQ((*out)[0].before[1 - c.object], (*out)[0].after[1 - c.object]) << "the other path is untouched";
  }
}

TEST(AnchorCommands, KindsTurnLiveShapesIntoPathsAndOnlyChangesAreCommitted) {
  VectorObject rect = test::filled_rectangle(3, 0, 0, 40, 20, {0, 0, 0, 255});
  rect.live = LiveRect{};
  const VectorNodeRef plain = polyline(4, {{0, 0}, {10, 5}, {20, 0}}, false);
  const std::vector<SceneSnapshot> layers{{{make_vector_node(rect), plain}, 5},
                                          {{polyline(9, {{0, 0}, {5, 5}}, false)}, 6}};

  auto smooth = edit_selected_anchors(layers, {3}, std::vector<SelectedAnchorEntry>{{3, 0, 1}}, AnchorCommand::SetKind,
                                      AnchorKind::Smooth);
  ASSERT_TRUE(smooth);
  ASSERT_EQ(smooth->size(), 1u);
  const VectorObject& edited = object_in((*smooth)[0], 0);
  EXPECT_EQ(edited.subpaths[0].anchors[1].kind, AnchorKind::Smooth);
  EXPECT_FALSE(edited.live.has_value()) << "an anchor edit makes the live rectangle a path";

  // Already corners with retracted handles: nothing to commit.
  auto corner = edit_selected_anchors(layers, {4}, std::vector<SelectedAnchorEntry>{{4, 0, 1}}, AnchorCommand::SetKind,
                                      AnchorKind::Corner);
  ASSERT_TRUE(corner);
  EXPECT_TRUE(corner->empty());

  // Anchors of an object on a layer without a selected object are left alone.
  auto elsewhere = edit_selected_anchors(layers, {4}, std::vector<SelectedAnchorEntry>{{9, 0, 0}},
                                         AnchorCommand::SetKind, AnchorKind::Smooth);
  ASSERT_TRUE(elsewhere);
  EXPECT_TRUE(elsewhere->empty());
}

TEST(AnchorCommands, Refusals) {
  VectorObject clone = test::filled_rectangle(7, 0, 0, 5, 5, {0, 0, 0, 255});
  clone.live = LiveClone{4};
  VectorObject flat = test::filled_rectangle(8, 0, 0, 5, 5, {0, 0, 0, 255});
  flat.transform = {1, 0, 2, 0, 0, 0};  // no inverse
  const std::vector<SceneSnapshot> layers{
      {{polyline(4, {{0, 0}, {10, 5}, {20, 0}}, false), make_vector_node(clone), make_vector_node(flat)}, 5}};
  struct Case {
    SelectedAnchorEntry anchor;
    AnchorEditRefusal why;
  };
  const Case cases[] = {
      {{7, 0, 0}, AnchorEditRefusal::TextOrClone},
      {{8, 0, 0}, AnchorEditRefusal::Singular},
      {{4, 0, 3}, AnchorEditRefusal::AnchorChanged},
      {{4, 1, 0}, AnchorEditRefusal::AnchorChanged},
  };
  for (const Case& c : cases) {
    auto out = edit_selected_anchors(layers, {4, 7, 8}, std::span(&c.anchor, 1), AnchorCommand::Break);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.why);
  }
  // Anchors of objects out of reach (none here) do nothing and say nothing.
  const SelectedAnchorEntry gone{99, 0, 0};
  auto none = edit_selected_anchors(layers, {4}, std::span(&gone, 1), AnchorCommand::Break);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace quoril
