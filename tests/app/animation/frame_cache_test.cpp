// The bookkeeping of the frames "Every frame" playback keeps: a byte budget (here the least,
// 512 MiB; a quarter of the free memory up to 4 GiB) spent oldest first, no frame kept twice, frames past the pixel limit never kept, and a
// canvas of another size starting afresh; and what it keeps while "Every frame" playback
// keeps: the canvas as the document holds it, never a retouch stroke's picture laid over it.
#include <gtest/gtest.h>

#include <vector>

#include "app/animation/frame_cache.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/frame/app_gpu.h"
#include "app/panels/timeline_host.h"
#include "app/tools/retouch_host.h"
#include "canvas/compositor.h"

namespace quoril {
namespace {

using Evicted = std::optional<std::vector<std::uint32_t>>;

TEST(FrameCacheBudget, FollowsTheFreeMemory) {
  constexpr std::uint64_t kGiB = 1'073'741'824;
  EXPECT_EQ(frame_cache_budget_for(0), kFrameCacheBudget);
  EXPECT_EQ(frame_cache_budget_for(8 * kGiB), 2 * kGiB);  // 100 frames of 1080p fit
  EXPECT_EQ(frame_cache_budget_for(64 * kGiB), kFrameCacheMostBudget);
}

TEST(FrameCacheBudget, EightFramesOf4096SquaredThenTheOldestGoes) {
  FrameCache cache;
  cache.budget = kFrameCacheBudget;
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
  cache.budget = kFrameCacheBudget;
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

// A two-frame animation on the headless GPU device, its canvas composited, and a Smudge
// stroke over frame 0.
TEST(FrameCacheKeeps, NoFrameWhileARetouchStrokeIsOpen) {
  test::FakeApp fake;
  App& app = fake.app;
  constexpr std::uint32_t kCacheCanvas = 256;
  if (!test::attach_headless_gpu(app, kCacheCanvas, kCacheCanvas)) GTEST_SKIP() << "no headless GPU";
  app.live = test::make_document(app, kCacheCanvas, kCacheCanvas, std::nullopt, false);
  app.live->content.timeline.frame_count = 2;

  const auto composite_and_keep = [&] {
    update_retouch(app);
    mark_all_tiles_dirty(*app.gpu->compositor);
    ASSERT_TRUE(app_composite_pixels(app));
    app.canvas_needs_composite = false;
    clear_frame_cache(timeline_frame_cache(app));
    keep_composited_frame(app);
  };
  const auto kept = [&] { return timeline_frame_cache(app).textures.count(0) == 1; };
  const auto smudge = [&](std::uint8_t phase, float x) {
    const auto at = app_canvas_to_window(app, x, 128);
    ASSERT_TRUE(at.has_value());
    CanvasPointerEvent e;
    e.x = (*at)[0];
    e.y = (*at)[1];
    e.phase = phase;
    e.pressure = 1.0f;
    ASSERT_TRUE(retouch_tool_event(app, tool::kSmudge, e));
  };

  composite_and_keep();
  EXPECT_TRUE(kept()) << "the frame as the document holds it";
  smudge(kPointerDown, 60);
  for (float x = 70; x <= 200; x += 10) smudge(kPointerMoved, x);
  ASSERT_TRUE(retouch_stroke_in_progress(app));
  composite_and_keep();
  EXPECT_FALSE(kept()) << "the open stroke's picture is not the frame";
  smudge(kPointerUp, 200);
  composite_and_keep();
  EXPECT_TRUE(kept()) << "the stroke ended: the frame is whole again";
}

}  // namespace
}  // namespace quoril
