// Join Selected Paths on world-space contours: two open paths join at their nearest ends, a
// single open path closes, and what cannot be joined is refused with its sentence.
#include <gtest/gtest.h>

#include "tools/vector/join_paths.h"

namespace quoril {
namespace {

SubPath line(VectorPoint a, VectorPoint b) {
  SubPath s;
  s.anchors = {Anchor{a, a, a}, Anchor{b, b, b}};
  return s;
}

TEST(JoinPaths, NearestEndsMeetAndASinglePathCloses) {
  const auto joined = join_world_paths({{line({0, 0}, {10, 0})}, {line({30, 0}, {10.5f, 0})}});
  ASSERT_TRUE(joined) << joined.error();
  ASSERT_EQ(joined->size(), 1u);
  EXPECT_FALSE((*joined)[0].closed);
  EXPECT_EQ((*joined)[0].anchors.size(), 3u) << "ends half a unit apart merge into one anchor";
  EXPECT_EQ((*joined)[0].anchors.back().pos, (VectorPoint{30, 0}));
  SubPath corner = line({0, 0}, {10, 0});
  corner.anchors.push_back(Anchor{{10, 10}, {10, 10}, {10, 10}});
  const auto closed = join_world_paths({{corner}});
  ASSERT_TRUE(closed);
  EXPECT_TRUE((*closed)[0].closed);
}

TEST(JoinPaths, RefusalsSayWhy) {
  SubPath ring = line({0, 0}, {10, 0});
  ring.closed = true;
  EXPECT_EQ(join_world_paths({{ring}}).error(),
            "Every selected path needs an open contour. Use Break at Selected Anchors first.");
  EXPECT_EQ(join_world_paths({}).error(), "Select between one and 256 editable paths to join.");
  EXPECT_FALSE(join_world_paths({{line({0, 0}, {NAN, 0})}}));
}

}  // namespace
}  // namespace quoril
