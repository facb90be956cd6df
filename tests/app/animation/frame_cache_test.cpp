// The bookkeeping of the frames "Every frame" playback keeps: a byte budget of 512 MiB
// spent oldest first, no frame kept twice, frames past the pixel limit never kept, and a
// canvas of another size starting afresh.
#include <gtest/gtest.h>

#include <vector>

#include "app/animation/frame_cache.h"

namespace quoril {
namespace {

using Evicted = std::optional<std::vector<std::uint32_t>>;

TEST(FrameCacheBudget, EightFramesOf4096SquaredThenTheOldestGoes) {
  FrameCache cache;
  for (std::uint32_t f = 0; f < 8; ++f) EXPECT_EQ(admit_cached_frame(cache, f, 4096, 4096), Evicted(std::vector<std::uint32_t>{}));
  EXPECT_EQ(cache.total_bytes, kFrameCacheBudget);
  EXPECT_EQ(admit_cached_frame(cache, 8, 4096, 4096), Evicted(std::vector<std::uint32_t>{0}));
  // A frame shown again is neither kept twice nor moved to the back.
  EXPECT_EQ(admit_cached_frame(cache, 3, 4096, 4096), std::nullopt);
  EXPECT_EQ(admit_cached_frame(cache, 9, 4096, 4096), Evicted(std::vector<std::uint32_t>{1}));
  EXPECT_EQ(cache.order.size(), 8u);
}

TEST(FrameCacheBudget, TheLargestFramesAndANewSize) {
  FrameCache cache;
  // 16384 x 8192 is the whole budget: each frame kept lets every earlier one go.
  EXPECT_EQ(admit_cached_frame(cache, 0, 16384, 8192), Evicted(std::vector<std::uint32_t>{}));
  EXPECT_EQ(admit_cached_frame(cache, 1, 16384, 8192), Evicted(std::vector<std::uint32_t>{0}));
  // One row more is past the pixel limit: nothing kept, and a new size emptied the cache.
  EXPECT_EQ(admit_cached_frame(cache, 2, 16384, 8193), std::nullopt);
  EXPECT_TRUE(cache.order.empty());
  EXPECT_EQ(cache.total_bytes, 0u);
  // A resized canvas starts again with its own frames.
  EXPECT_EQ(admit_cached_frame(cache, 0, 64, 64), Evicted(std::vector<std::uint32_t>{}));
  EXPECT_EQ(admit_cached_frame(cache, 1, 128, 64), Evicted(std::vector<std::uint32_t>{}));
  EXPECT_EQ(cache.order.size(), 1u);
  EXPECT_EQ(cache.total_bytes, 128u * 64 * 4);
}

}  // namespace
}  // namespace quoril
