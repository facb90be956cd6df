/*
 * Checks the area offset of paths and the fingerprint that shows when a stored offset is out of
 * date. hash_subpaths produces the value kept in LiveOffset as source_hash;
 * refresh_stale_live_offsets compares it with the present source, rebuilds the outputs that no
 * longer match and returns their ids, so a second run straight after finds nothing to do.
 */
#include "vector/geometry/path_offset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

#include "vector/geometry/path_boolean.h"
#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

// No transform is needed here, because the offset result already carries the object's shift.
double area_of_subpaths(const std::vector<SubPath>& s) {
  return test::area_of(paths_to_overlay_contours(s, kIdentityTransform));
}

TEST(SipHash13, ReferenceVectors) {
  // SipHash-1-3 with zero keys.
  EXPECT_EQ(siphash13({}), 0xd1fba762150c532cull);
  // One zero byte must not hash like empty input, so the length has to count as well as the
  // content.
  const std::uint8_t one[1] = {0};
  EXPECT_NE(siphash13(one), siphash13({}));
}

TEST(PathOffset, GrowsShrinksAndMerges) {
  VectorObject sq;
  sq.subpaths = {test::square_path(0, 0, 100)};
  // Grown by 10 with round outer corners: 100² + 4·100·10 + π·10².
  EXPECT_NEAR(area_of_subpaths(offset_area_paths(sq, 10)), 10000 + 4000 + std::numbers::pi * 100, 40);
  // Shrunk by 10: sharp inner corners.
  EXPECT_NEAR(area_of_subpaths(offset_area_paths(sq, -10)), 80.0 * 80, 5);
  EXPECT_TRUE(offset_area_paths(sq, -60).empty()) << "more than half the thickness removes it";
  // Distance 0 merges overlapping sub-paths.
  VectorObject two;
  // Two squares of 100 share a strip of 50, so the merged area is 150.
  two.subpaths = {test::square_path(0, 0, 10), test::square_path(5, 0, 10)};
  const auto merged = offset_area_paths(two, 0);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_NEAR(area_of_subpaths(merged), 150, 1e-3);
  // The translation of the object's transform applies to the result.
  sq.transform = VectorTransform{1, 0, 0, 1, 1000, 0};
  const auto moved = offset_area_paths(sq, 0);
  ASSERT_FALSE(moved.empty());
  EXPECT_GE(moved[0].anchors[0].pos[0], 1000.0f);

  const auto capsule = edge_capsule_polygon({0, 0}, {10, 0}, 2);
  EXPECT_EQ(capsule.size(), 19u);  // 21 less the two repeated points where the arcs begin
  // Equal ends give an edge without length or direction, and this case has its own point count.
  EXPECT_EQ(edge_capsule_polygon({3, 3}, {3, 3}, 2).size(), 16u);
}

TEST(PathOffset, FingerprintAndRefresh) {
  const std::vector<SubPath> s = {test::square_path(0, 0, 10, 2)};
  const std::uint64_t h = hash_subpaths(s, 5);
  auto changed = s;
  changed[0].anchors[0].kind = AnchorKind::Smooth;
  EXPECT_EQ(hash_subpaths(changed, 5), h) << "the kind is not part of the fingerprint";
  changed[0].anchors[0].corner_radius = 3;
  EXPECT_NE(hash_subpaths(changed, 5), h);
  // The copy is reset so that the next check sees the effect of the closed flag alone, without the
  // radius change.
  changed = s;
  changed[0].closed = false;
  EXPECT_NE(hash_subpaths(changed, 5), h);
  EXPECT_NE(hash_subpaths(s, 6), h);

  VectorObject fresh;
  fresh.id = 1;
  fresh.subpaths = s;
  // The output is empty, yet this object counts as up to date, because the stored hash decides and
  // not the output.
  fresh.live = LiveOffset{{}, h, 5};
  VectorObject stale = fresh;
  stale.id = 2;
  stale.live = LiveOffset{{}, 0, 5};
  VectorGroup g;
  g.id = 3;
  g.children = {make_vector_node(fresh), make_vector_node(stale)};
  VectorNodeList nodes = {make_vector_node(g)};
  const VectorNodeList before = nodes;
  EXPECT_EQ(refresh_stale_live_offsets(nodes), std::vector<std::uint64_t>{2});
  const auto& out = std::get<LiveOffset>(*nodes[0]->group()->children[1]->object()->live);
  EXPECT_EQ(out.source_hash, h);
  EXPECT_FALSE(out.output.empty());
  EXPECT_EQ(before[0]->group()->children[1]->object()->live.has_value(), true);
  EXPECT_EQ(std::get<LiveOffset>(*before[0]->group()->children[1]->object()->live).source_hash, 0u)
      << "the earlier copy of the list keeps its values";
  EXPECT_TRUE(refresh_stale_live_offsets(nodes).empty());
}

}  // namespace
}  // namespace quoril
