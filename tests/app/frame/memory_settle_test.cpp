// What the program lets go of once it has been quiet a second: a painted canvas that has
// filled in keeps no tiles in GPU slots, its emptied slot pages are no longer held by the
// compositor's cached groups, and a later composite brings the tiles back whole.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/app_gpu.h"
#include "app/canvas/canvas_reset.h"
#include "app/documents/canvas_preparation.h"
#include "app/frame/memory_settle.h"
#include "app/frame/screen_pass.h"
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"
#include "platform/gpu/gpu.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

// Composites every dirty tile through the window's frame backend; no frame at rest follows,
// as none does in a window left alone.
void fill_in(App& app, FrameBackend& backend) {
  Compositor& c = *app.gpu->compositor;
  const auto give_up = std::chrono::steady_clock::now() + test::kHangLimit;
  while ((canvas_awaits_texture(app) || dirty_tile_count(c) > 0) && std::chrono::steady_clock::now() < give_up) {
    ASSERT_TRUE(backend.composite_canvas(app));
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(dirty_tile_count(c), 0u) << "the canvas was never composited";
  ++app.frames_presented;
}

std::vector<std::weak_ptr<gpu::Texture>> slot_page_textures(TileStore& store) {
  std::lock_guard lock(store.state_mutex);
  std::vector<std::weak_ptr<gpu::Texture>> pages;
  for (const auto& page : store.state.pages)
    if (page) pages.push_back(page->texture);
  return pages;
}

TEST(MemorySettle, AQuietSecondAfterACanvasFillsInLetsGoOfItsSlotPages) {
  test::FakeApp f;
  App& app = f.app;
  constexpr std::uint32_t kSide = 4096;  // 256 tiles: four slot pages
  if (!test::attach_painted_canvas(app, kSide)) GTEST_SKIP() << "no headless GPU device";
  const auto backend = make_gpu_frame_backend(app);
  fill_in(app, *backend);
  // Whatever the last frames drew, the work that just ended left two pages' worth resident.
  const auto& tiles = app.live->content.layers_state.layers.front().tiles;
  for (std::size_t i = 0; i < 2 * kSlotsPerPage; ++i) ASSERT_TRUE(make_tile_resident(tiles[i]));
  const auto pages = slot_page_textures(*app.store);
  ASSERT_GE(pages.size(), 2u);

  MemorySettle settle;
  const Instant t0 = Instant{} + 1h;
  settle_memory(app, settle, true, t0);
  EXPECT_EQ(memory_settle_due(app, settle), t0 + kSettleDelay);
  settle_memory(app, settle, true, t0 + 900ms);
  settle_memory(app, settle, false, t0 + 950ms);  // a frame or a job comes first
  settle_memory(app, settle, true, t0 + 1200ms);
  EXPECT_GT(resident_tile_count(*app.store), 0u) << "a quiet spell broken off starts again";

  settle_memory(app, settle, true, t0 + 2300ms);
  EXPECT_EQ(resident_tile_count(*app.store), 0u);
  EXPECT_LE(live_page_count(*app.store), 1u);
  std::size_t held = 0;
  for (const auto& page : pages) held += !page.expired();
  EXPECT_LE(held, 1u) << "the compositor's groups still hold the pages let go of";
  EXPECT_GT(app.device->large_releases_outstanding(), 0u) << "the storage goes with the next frame";
  EXPECT_EQ(memory_settle_due(app, settle), std::nullopt) << "no wake-up until a frame has drawn";

  // The next composite finds every tile again.
  Compositor& c = *app.gpu->compositor;
  mark_all_tiles_dirty(c);
  fill_in(app, *backend);
  const auto pixels = read_back_composite(c);
  ASSERT_TRUE(pixels);
  const std::size_t last = (std::size_t{kSide} * kSide - 1) * 4;
  EXPECT_EQ((*pixels)[3], 255);
  EXPECT_EQ((*pixels)[last + 3], 255);
  EXPECT_EQ((*pixels)[0], (*pixels)[last]);
}

}  // namespace
}  // namespace quoril
