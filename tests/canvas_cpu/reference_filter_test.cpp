#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas_cpu/rasterize_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

// The reference keeps levels as a half-float target does, toward zero, so its exports are the
// same bytes everywhere: 11 significant bits, a fixed step of 2^-24 below 2^-14, the largest
// half for anything beyond it, and the sign, zeros, infinities and NaNs kept.
TEST(ReferenceComposite, LevelsAreStoredAsHalfFloatsTowardZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in, out;
  } cases[] = {
      {1.0f, 1.0f},
      {1.0f + 0x1p-10f, 1.0f + 0x1p-10f},              // the last bit a half keeps
      {1.0f + 0x1p-11f, 1.0f},                         // below it: dropped, not rounded up
      {1.0f + 0x1.fp-11f, 1.0f},
      {0.7f, 0x1.664p-1f},                              // 0.69970703125
      {-0.7f, -0x1.664p-1f},
      {0x1p-14f + 0x1p-25f, 0x1p-14f},                  // the smallest normal half
      {0x1p-15f + 0x1p-24f + 0x1p-26f, 0x1p-15f + 0x1p-24f},  // subnormal: steps of 2^-24
      {0x1p-25f, 0.0f},
      {1e-40f, 0.0f},                                   // a float subnormal
      {65504.0f, 65504.0f},
      {70000.0f, 65504.0f},
      {-1e9f, -65504.0f},
      {inf, inf},
      {-inf, -inf},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_half(c.in), c.out) << c.in;
  EXPECT_TRUE(std::signbit(round_to_half(-0.0f)));
  EXPECT_TRUE(std::signbit(round_to_half(-0x1p-30f)));
  EXPECT_TRUE(std::isnan(round_to_half(std::numeric_limits<float>::quiet_NaN())));
}
