#include "canvas/cpu/reference_composite.h"
#include "canvas_cpu/rasterize_check.h"

#include <gtest/gtest.h>

using namespace quoril;
using namespace quoril::testing;

// Rasterizing a live Gaussian Blur or Sharpen layer (filtering the picture below it on the
// CPU and putting the result in the layer) changes no pixel by more than a level: the live
// filter works in the same space, reads the canvas edge the same way and shows no seam at
// tile borders.
TEST(ReferenceComposite, LiveFiltersMatchTheirRasterizedPicture) {
  auto store = make_tile_store(nullptr, 8);
  const CompositeFn composite = [](const DocumentLayers& doc, const AdjustmentMap* adj) {
    return reference_composite({&doc, kSceneW, kSceneH, adj, nullptr, 0}).value();
  };
  for (const FilterCase& c : filter_cases()) {
    const RasterizeOutcome r = rasterize_check(composite, store, c);
    EXPECT_LE(r.worst, 1) << c.name;
    EXPECT_TRUE(r.filtered) << c.name;
  }
}
