// The main thread's stroke protocol: waits, deadlines, restarts after a lost worker, and the
// commit of a finished stroke into the layer as one undo entry, through the CPU path.
#pragma GCC diagnostic ignored "-Wuninitialized"  // GCC 12 false positive in Channel::take

#include "tools/paint_engine.h"
#include "tools/stroke_commit.h"

#include "tiles/tile.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "animation/timeline.h"
#include "edit/undo_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

namespace quoril {
namespace {

using namespace std::chrono_literals;

// A worker that takes requests and never answers; `die` closes both of its ends at once.
StampWorkerHandle silent_worker(bool die) {
  auto [req_tx, req_rx] = make_channel<StrokeRequest>();
  auto [res_tx, res_rx] = make_channel<StrokeResult>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread t([rx = std::move(req_rx), tx = std::move(res_tx), stop, die]() mutable {
    if (die) return;
    while (!stop->load() && rx.recv().has_value()) {
    }
  });
  return StampWorkerHandle(std::move(req_tx), std::move(res_rx), stop, std::move(t));
}

// A worker that answers the end of a stroke slowly but steadily: a small patch every 10 ms,
// `patches` times, then the finished stroke, as a large stroke on a large canvas does.
StampWorkerHandle slow_worker(int patches) {
  auto [req_tx, req_rx] = make_channel<StrokeRequest>();
  auto [res_tx, res_rx] = make_channel<StrokeResult>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread t([rx = std::move(req_rx), tx = std::move(res_tx), stop, patches]() mutable {
    while (!stop->load()) {
      auto request = rx.recv();
      if (!request) return;
      if (!std::holds_alternative<StrokeRequest::End>(request->kind)) continue;
      for (int i = 0; i < patches && !stop->load(); ++i) {
        std::this_thread::sleep_for(10ms);
        StrokeResult::Patch patch;
        patch.x = static_cast<uint32_t>(i), patch.y = 0, patch.width = 1, patch.height = 1;
        patch.pixels = {10, 200, 30, 255};
        (void)tx.send(StrokeResult{patch});
      }
      (void)tx.send(StrokeResult{StrokeResult::Finished{PixelRect{0, 0, 8, 1}, nullptr}});
    }
  });
  return StampWorkerHandle(std::move(req_tx), std::move(res_rx), stop, std::move(t));
}

struct Harness {
  PaintEngine engine;
  std::vector<std::string> notices;
  std::vector<StrokeCommitKey> finished;
  std::vector<StrokeResult::Patch> uploads;
  explicit Harness(std::function<StampWorkerHandle(uint32_t, uint32_t)> spawn = spawn_stamp_worker) {
    engine.spawn = std::move(spawn);
    // Long enough that a worker which answers is never taken for a stopped one on a loaded
    // machine; the tests of the deadline itself set their own.
    engine.wait_limit = 60s;
    engine.hooks.show_notice = [this](std::string, std::string body) { notices.push_back(std::move(body)); };
    engine.hooks.finish_stroke = [this](const StrokeCommitKey& k, StrokeResult::Finished&) { finished.push_back(k); };
    engine.hooks.upload_patch = [this](const StrokeResult::Patch& p) { uploads.push_back(p); };
    start_paint_engine(engine, 64, 64);
  }
};

// Drains the worker's answers as the frames do until `done` holds (or a minute has passed, a
// bound for a hang).
template <class F>
void drain_until(Harness& h, F&& done) {
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (!done() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
    drain_stroke_results(h.engine, std::chrono::steady_clock::now());
  }
}

StrokeRequest::Begin begin_at(float x, float y) {
  StrokeRequest::Begin b;
  b.preset = default_brush_preset();
  b.preset.size = 8.0f;
  b.x = x, b.y = y;
  b.color = {10, 200, 30};
  return b;
}

StrokeRequest::Point at(float x, float y, double t) { return {{0, 0}, t, x, y, 1.0f}; }

// With nothing pending there is nothing to wait for: a wait that waited anyway would hold the
// test for the whole limit, here longer than CTest lets a test run.
TEST(PaintEngine, WaitWithNothingPendingReturnsAtOnce) {
  Harness h;
  h.engine.wait_limit = 24h;
  wait_for_stamp_worker(h.engine);
  poll_stroke_end(h.engine);
  EXPECT_EQ(h.engine.restarts, 0u);
  EXPECT_TRUE(h.notices.empty());
  EXPECT_TRUE(h.finished.empty());
}

TEST(PaintEngine, AFinishedStrokeGoesToTheFinisherWithItsKey) {
  Harness h;
  uint8_t alpha_seen_by_finisher = 0;
  h.engine.hooks.finish_stroke = [&](const StrokeCommitKey& k, StrokeResult::Finished&) {
    h.finished.push_back(k);
    alpha_seen_by_finisher = h.engine.stroke_pixels[h.engine.stroke_layout.at(30, 25) * 4 + 3];
  };
  StrokeCommitKey key;
  key.opacity = 0.5f;
  ASSERT_TRUE(begin_paint_stroke(h.engine, begin_at(20, 20), key));
  ASSERT_TRUE(paint_stroke_sample(h.engine, at(30, 25, 0.01)));
  ASSERT_TRUE(end_paint_stroke(h.engine, at(40, 30, 0.02)));
  EXPECT_TRUE(h.engine.wait.deadline.has_value());
  wait_for_stamp_worker(h.engine);
  ASSERT_EQ(h.finished.size(), 1u);
  EXPECT_EQ(h.finished[0], key);
  EXPECT_FALSE(h.engine.wait.deadline.has_value());
  EXPECT_FALSE(h.engine.stroke_in_progress);
  ASSERT_TRUE(h.engine.stroke_rect.has_value());
  // The finisher reads the stroke where the patches put it, and the texture got them too;
  // once finished, the CPU copy is zero again (its pages handed back).
  EXPECT_GT(alpha_seen_by_finisher, 0);
  EXPECT_FALSE(h.uploads.empty());
  EXPECT_TRUE(std::all_of(h.engine.stroke_pixels.begin(), h.engine.stroke_pixels.end(), [](uint8_t v) { return v == 0; }));
}

TEST(PaintEngine, TheFrameDrainFinishesAStrokeAndDropsAnUnawaitedFinished) {
  Harness h;
  ASSERT_TRUE(begin_paint_stroke(h.engine, begin_at(20, 20), {}));
  ASSERT_TRUE(end_paint_stroke(h.engine, at(22, 20, 0.01)));
  drain_until(h, [&] { return !h.finished.empty(); });
  EXPECT_EQ(h.finished.size(), 1u);
}

// The deadline is for a worker that stopped answering: one that takes longer than the limit
// but keeps answering keeps its stroke, whether a save waits for it or the frames drain it.
TEST(PaintEngine, ASlowWorkerThatKeepsAnsweringFinishesPastTheDeadline) {
  for (const bool frames_drain : {false, true}) {
    SCOPED_TRACE(frames_drain ? "drained by the frames" : "waited for");
    Harness h([](uint32_t, uint32_t) { return slow_worker(150); });  // 1.5 s, past the 1 s limit
    h.engine.wait_limit = 1s;
    ASSERT_TRUE(begin_paint_stroke(h.engine, begin_at(20, 20), {}));
    ASSERT_TRUE(end_paint_stroke(h.engine, at(22, 20, 0.01)));
    if (frames_drain) {
      drain_until(h, [&] { return !h.finished.empty() || !h.notices.empty(); });
    } else {
      wait_for_stamp_worker(h.engine);
    }
    EXPECT_EQ(h.finished.size(), 1u);
    EXPECT_TRUE(h.notices.empty()) << "no restart, no lost stroke";
  }
}

TEST(PaintEngine, ASilentWorkerIsRestartedAtTheDeadlineAndTheStrokeDiscarded) {
  Harness h([](uint32_t, uint32_t) { return silent_worker(false); });
  ASSERT_TRUE(begin_paint_stroke(h.engine, begin_at(20, 20), {}));
  ASSERT_TRUE(end_paint_stroke(h.engine, at(22, 20, 0.01)));
  // The deadline is due at once and the limit is longer than CTest lets a test run: a wait that
  // outlasted its deadline (one it moved on without an answer, or a limit of its own) would
  // hold the test until CTest ends it.
  ASSERT_TRUE(h.engine.wait.deadline.has_value());
  h.engine.wait.deadline = std::chrono::steady_clock::now();
  h.engine.wait_limit = 24h;
  wait_for_stamp_worker(h.engine);
  ASSERT_EQ(h.notices.size(), 1u);
  EXPECT_EQ(h.notices[0], kBrushStoppedResetBody);
  EXPECT_TRUE(h.finished.empty());
  EXPECT_FALSE(h.engine.stroke_in_progress);
  EXPECT_FALSE(h.engine.wait.deadline.has_value());
  EXPECT_EQ(h.engine.restarts, 1u);
}

TEST(PaintEngine, AWorkerThatDiedWhileIdleIsReplacedWithTheUnexpectedNotice) {
  Harness h([](uint32_t, uint32_t) { return silent_worker(true); });
  drain_until(h, [&] { return !h.notices.empty(); });
  ASSERT_FALSE(h.notices.empty());
  EXPECT_EQ(h.notices[0], kBrushStoppedBody);
}

TEST(PaintEngine, PollStrokeEndClosesAnOpenStrokeWithOriginTwo) {
  Harness h;
  StrokeCommitKey key;
  key.opacity = 0.75f;
  ASSERT_TRUE(begin_paint_stroke(h.engine, begin_at(20, 20), key));
  poll_stroke_end(h.engine);
  ASSERT_EQ(h.finished.size(), 1u);
  EXPECT_EQ(h.finished[0].origin, 2);
  EXPECT_EQ(h.finished[0].opacity, 0.75f) << "the rest of the key is kept";
}

// --- Commit into the document ---------------------------------------------------------

struct EngineDoc {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers layers;
  std::unique_ptr<UndoHistory, void (*)(UndoHistory*)> history{new UndoHistory(), [](UndoHistory* h) { delete h; }};
  EngineDoc() {
    const GridSize g = grid_size_for_canvas(64, 64);
    layers.tile_count = g.tile_count;
    layers.tiles_across = g.tiles_across;
    Layer l;
    l.id = 1;
    l.tiles.resize(g.tile_count);
    l.occupancy = new_tile_occupancy(g.tile_count, g.tiles_across);
    layers.layers.push_back(std::move(l));
    layers.next_layer_id = 2;
  }
  std::optional<std::array<uint8_t, 4>> pixel(int x, int y) {
    const TileRef& t = layers.layers[0].tiles[0];
    if (!t) return std::nullopt;
    std::lock_guard lock(t->mutex);
    const auto px = unpack_tile_blob(t->state.packed);
    const auto* p = px.data() + (std::size_t(y) * 256 + x) * 4;
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  }
};

// Paints one stroke on the worker and commits it; returns the changed cells.
std::vector<uint64_t> paint_and_commit(EngineDoc& d, Harness& h, StrokeCommitKey key) {
  std::vector<uint64_t> changed;
  h.engine.hooks.finish_stroke = [&](const StrokeCommitKey& k, StrokeResult::Finished& f) {
    changed = commit_raster_stroke({d.layers, *d.history, d.store, 64, 64}, h.engine, k, f).value();
  };
  EXPECT_TRUE(begin_paint_stroke(h.engine, begin_at(10, 32), key));
  EXPECT_TRUE(paint_stroke_sample(h.engine, at(30, 32, 0.02)));
  EXPECT_TRUE(end_paint_stroke(h.engine, at(50, 32, 0.04)));
  wait_for_stamp_worker(h.engine);
  return changed;
}

TEST(PaintEngine, ACommittedStrokeIsOneUndoEntryAndSurvivesALaterWorkerFault) {
  EngineDoc d;
  Harness h;
  const auto changed = paint_and_commit(d, h, {});
  ASSERT_EQ(changed, (std::vector<uint64_t>{0}));
  const auto painted = d.pixel(30, 32);
  ASSERT_TRUE(painted.has_value());
  EXPECT_EQ((*painted)[3], 255);
  EXPECT_EQ(d.history->undo.size(), 1u);

  // The next stroke's worker stops answering: the committed stroke stays.
  h.engine.spawn = [](uint32_t, uint32_t) { return silent_worker(false); };
  h.engine.wait_limit = 200ms;
  restart_stamp_worker(h.engine, false);
  EXPECT_TRUE(begin_paint_stroke(h.engine, begin_at(10, 10), {}));
  EXPECT_TRUE(end_paint_stroke(h.engine, at(50, 10, 0.01)));
  wait_for_stamp_worker(h.engine);
  EXPECT_EQ(d.pixel(30, 32), painted);
  EXPECT_EQ(d.history->undo.size(), 1u);

  // Undo takes the stroke away; redo brings it back.
  SharedRecord<Timeline> timeline = std::make_shared<const Timeline>();
  undo_last_entry(*d.history, {d.layers, timeline, d.store, 64, 64, 72.0f, nullptr});
  const auto undone = d.pixel(30, 32);
  EXPECT_TRUE(!undone || (*undone)[3] == 0);
  redo_last_entry(*d.history, {d.layers, timeline, d.store, 64, 64, 72.0f, nullptr});
  EXPECT_EQ(d.pixel(30, 32), painted);
}

TEST(PaintEngine, EraseAndPollEndedStrokes) {
  EngineDoc d;
  Harness h;
  paint_and_commit(d, h, {});
  StrokeCommitKey erase;
  erase.erase = 1;
  paint_and_commit(d, h, erase);
  const auto erased = d.pixel(30, 32);
  ASSERT_TRUE(erased.has_value());
  EXPECT_EQ((*erased)[3], 0) << "the same path erased at full opacity";
  EXPECT_EQ(d.history->undo.size(), 2u);
  // A stroke ended by poll_stroke_end commits nothing.
  StrokeCommitKey polled;
  polled.origin = 2;
  EXPECT_TRUE(paint_and_commit(d, h, polled).empty());
  EXPECT_EQ(d.history->undo.size(), 2u);
}


// A worker that answers nothing: the tests below apply patches themselves.
StampWorkerHandle idle_worker(uint32_t, uint32_t) {
  auto [req_tx, req_rx] = make_channel<StrokeRequest>();
  auto [res_tx, res_rx] = make_channel<StrokeResult>();
  return StampWorkerHandle(std::move(req_tx), std::move(res_rx), std::make_shared<std::atomic<bool>>(false),
                           std::thread());
}

// The process's resident bytes (a page read but never written maps the shared zero page,
// which does not count).
std::int64_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long long size = 0, pages = 0;
  const bool read = f && std::fscanf(f, "%lld %lld", &size, &pages) == 2;
  if (f) std::fclose(f);
  return read ? std::int64_t(pages) * sysconf(_SC_PAGESIZE) : std::int64_t{0};
}

// A patch of a stroke's whole box (its end drawn again) is mostly zeros: laid over the CPU
// copy, where the copy holds zeros too, it leaves those pages unwritten (the box's every page
// resident was a canvas of pixels more for a stroke corner to corner), and where the copy
// held the stroke before it clears it.
TEST(PaintEngine, APatchOfZerosOverZerosLeavesTheCopysPagesUnwritten) {
  constexpr uint32_t kSide = 2048;
  PaintEngine e;
  e.spawn = idle_worker;
  start_paint_engine(e, kSide, kSide);
  // A dab near the corner, then the whole canvas as one patch holding it and zeros elsewhere.
  StrokeResult::Patch dab{std::vector<uint8_t>(std::size_t{16} * 16 * 4, 200), 10, 10, 16, 16};
  ASSERT_TRUE(apply_stroke_patch(e, dab));

  StrokeResult::Patch whole{std::vector<uint8_t>(std::size_t{kSide} * kSide * 4, 0), 0, 0, kSide, kSide};
  for (uint32_t y = 30; y < 40; ++y) std::fill_n(&whole.pixels[(std::size_t{y} * kSide + 30) * 4], 40, 90);
  const std::int64_t before = resident_bytes();
  ASSERT_TRUE(apply_stroke_patch(e, whole));
  const std::int64_t grown = resident_bytes() - before;
  EXPECT_LT(grown, std::int64_t{kSide} * kSide * 4 / 8) << "zeros over zeros made " << grown << " bytes of the copy resident";
  bool same = true;
  for (uint32_t y = 0; y < kSide && same; ++y)
    for (uint32_t x = 0; x < kSide && same; ++x)
      same = std::equal(&whole.pixels[(std::size_t{y} * kSide + x) * 4], &whole.pixels[(std::size_t{y} * kSide + x) * 4] + 4,
                        &e.stroke_pixels[e.stroke_layout.at(x, y) * 4]);
  EXPECT_TRUE(same) << "the copy is not the patch (the dab it held was not cleared)";
}

// The CPU copy holds the canvas in tiles: a thin stroke's patches corner to corner of a large
// canvas make about what they cover resident (in plain rows every row crossed kept a page or
// two: some 40 MB here for 2 MB of patches), and the copy reads back as the patches wrote it.
TEST(PaintEngine, AThinStrokesPatchesKeepAboutWhatTheyCoverResident) {
  constexpr uint32_t kSide = 8192, kPatch = 48;
  PaintEngine e;
  e.spawn = idle_worker;
  start_paint_engine(e, kSide, kSide);
  StrokeResult::Patch p{std::vector<uint8_t>(std::size_t{kPatch} * kPatch * 4), 0, 0, kPatch, kPatch};
  for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(i * 7 + 1);
  const std::int64_t before = resident_bytes();
  for (uint32_t at = 0; at + kPatch <= kSide; at += 24) {
    p.x = p.y = at;
    ASSERT_TRUE(apply_stroke_patch(e, p));
  }
  const std::int64_t grown = resident_bytes() - before;
  // A band 72 pixels wide down 8,192 rows: 2.4 MB covered.
  EXPECT_LT(grown, std::int64_t{6} << 20) << "the patches made " << grown / 1000000 << " MB of the copy resident";
  // The last patch reads back whole, at its place.
  bool same = true;
  for (uint32_t y = 0; y < kPatch; ++y)
    for (uint32_t x = 0; x < kPatch; ++x)
      same = same && std::equal(&p.pixels[(std::size_t{y} * kPatch + x) * 4], &p.pixels[(std::size_t{y} * kPatch + x) * 4] + 4,
                                &e.stroke_pixels[e.stroke_layout.at(p.x + x, p.y + y) * 4]);
  EXPECT_TRUE(same);
}

}  // namespace
}  // namespace quoril
