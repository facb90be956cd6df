// The Shape Builder's hovered region: the even-odd rule over a region's contours (a hole is
// outside), a point on an edge two regions share goes to one of them, and a point outside
// every region finds none.
#include <gtest/gtest.h>

#include "tools/vector/builder_regions.h"

namespace quoril {
namespace {

DividedRegion builder_square(double x0, double y0, double x1, double y1) {
  DividedRegion r;
  r.contours = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
  r.sources = {0};
  return r;
}

TEST(BuilderRegions, TheRegionUnderAPointByTheEvenOddRule) {
  DividedRegion ring = builder_square(0, 0, 30, 30);
  ring.contours.push_back({{10, 10}, {20, 10}, {20, 20}, {10, 20}});  // a hole
  const std::vector<DividedRegion> regions{ring, builder_square(30, 0, 60, 30), builder_square(12, 12, 18, 18)};
  struct Case {
    VectorPoint q;
    std::optional<std::size_t> region;
  };
  for (const Case c : {Case{{5, 5}, 0u}, Case{{45, 15}, 1u}, Case{{15, 15}, 2u}, Case{{11, 11}, std::nullopt},
                       Case{{70, 15}, std::nullopt}, Case{{30, 15}, 1u}})
    EXPECT_EQ(builder_region_at(regions, c.q), c.region) << c.q[0] << "," << c.q[1];
  EXPECT_FALSE(builder_region_at({}, {5, 5}));
}

// A drag highlights the regions its line passes through, not only those under its kept
// points; the list stays in region order without repeats as the drag grows.
TEST(BuilderRegions, ADragHighlightsEveryRegionItsLineCrosses) {
  const std::vector<DividedRegion> regions{builder_square(0, 0, 10, 10), builder_square(20, 0, 30, 10),
                                           builder_square(40, 0, 50, 10)};
  struct Case {
    std::vector<VectorPoint> line;
    std::vector<std::size_t> before, after;
  };
  for (const Case& c : {Case{{{-5, 5}, {35, 5}}, {}, {0, 1}},   // both ends outside every region
                        Case{{{45, 5}}, {}, {2}},               // a press point alone
                        Case{{{45, 5}, {5, 5}}, {1}, {0, 1, 2}},  // added around one already crossed
                        Case{{{-5, 20}, {60, 20}}, {}, {}}})     // passing below them all
  {
    std::vector<std::size_t> crossed = c.before;
    add_regions_crossed(regions, c.line, crossed);
    EXPECT_EQ(crossed, c.after) << c.line.front()[0] << "," << c.line.front()[1];
  }
}

}  // namespace
}  // namespace quoril
