// The stamp worker's protocol through its channels: what a stroke sends back, in which
// order, and the batch renderer's colour jitter and symmetry copies.
// GCC 12 reports the moved-from variant inside Channel::take as uninitialized once it is
// inlined here (a known false positive with variants of non-trivial members).
#pragma GCC diagnostic ignored "-Wuninitialized"

#include "brush/stamp_worker.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <thread>

namespace quoril {
namespace {

using namespace std::chrono_literals;

// A hang guard, not a measure: a wait past it fails the test.
constexpr auto kGiveUp = 60s;

StrokeRequest::Begin begin_at(float x, float y) {
  StrokeRequest::Begin b;
  b.preset = default_brush_preset();
  b.preset.size = 10.0f;
  b.preset.stabilization = 0.0f;
  b.x = x;
  b.y = y;
  b.color = {200, 10, 20};
  return b;
}

StrokeRequest::Point point(float x, float y, double t) { return {{0, 0}, t, x, y, 1.0f}; }

// Every result up to and including the next Finished (or none when none comes in time).
std::vector<StrokeResult> results_until_finished(StampWorkerHandle& w) {
  std::vector<StrokeResult> out;
  bool finished = false;
  while (!finished) {
    auto r = w.results().recv_for(5s);
    if (!r.has_value()) break;
    finished = std::holds_alternative<StrokeResult::Finished>(r->kind);
    out.emplace_back(std::move(r.value()));
  }
  return out;
}

TEST(StampWorker, AStrokeAnswersPatchesProgressAndOneFinishedLast) {
  StampWorkerHandle w = spawn_stamp_worker(64, 48);
  ASSERT_TRUE(w.send({begin_at(10, 10)}).has_value());
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(w.send({StrokeRequest::Sample{point(10.0f + 6 * i, 20, i * 0.01)}}).has_value());
  ASSERT_TRUE(w.send({StrokeRequest::End{point(45, 20, 0.06)}}).has_value());
  const auto results = results_until_finished(w);
  ASSERT_FALSE(results.empty());
  const auto& finished = std::get<StrokeResult::Finished>(results.back().kind);
  ASSERT_TRUE(finished.dirty.has_value());
  EXPECT_EQ(finished.outline, nullptr) << "no outline was asked for";
  std::size_t patches = 0, progress = 0;
  for (const auto& r : results) {
    if (const auto* p = std::get_if<StrokeResult::Patch>(&r.kind)) {
      ++patches;
      ASSERT_EQ(p->pixels.size(), std::size_t{p->width} * p->height * 4);
      // Every patch lies inside the stroke's dirty rectangle and inside the canvas.
      EXPECT_GE(p->x, finished.dirty->x0);
      EXPECT_LE(p->x + p->width - 1, finished.dirty->x1);
      EXPECT_LE(p->x + p->width, 64u);
      EXPECT_LE(p->y + p->height, 48u);
    }
    if (std::holds_alternative<StrokeResult::Progress>(r.kind)) ++progress;
  }
  EXPECT_GT(patches, 0u);
  EXPECT_EQ(progress, 5u) << "one Progress per Sample";
}

TEST(StampWorker, RecordsTheOutlineOnlyWhenAsked) {
  StampWorkerHandle w = spawn_stamp_worker(64, 64);
  auto b = begin_at(5, 5);
  b.record_outline = 1;
  ASSERT_TRUE(w.send({std::move(b)}).has_value());
  ASSERT_TRUE(w.send({StrokeRequest::Sample{point(20, 20, 0.01)}}).has_value());
  ASSERT_TRUE(w.send({StrokeRequest::End{point(30, 30, 0.02)}}).has_value());
  const auto results = results_until_finished(w);
  ASSERT_FALSE(results.empty());
  const auto& finished = std::get<StrokeResult::Finished>(results.back().kind);
  ASSERT_NE(finished.outline, nullptr);
  EXPECT_EQ(finished.outline->back().position, (Vec2{30, 30})) << "the End's own sample closes the outline";
}

// A stroke wobbling by a pixel around y = 30; the pixels of its final rendering, whole.
struct Rendered {
  std::vector<uint8_t> rgba = std::vector<uint8_t>(64 * 64 * 4, 0);
  std::size_t patches = 0;
  bool last_patch_covers_the_stroke = false;
  uint8_t alpha(int x, int y) const { return rgba[(std::size_t(y) * 64 + x) * 4 + 3]; }
};
Rendered wobbly_stroke(float end_smoothing, int samples) {
  StampWorkerHandle w = spawn_stamp_worker(64, 64);
  auto b = begin_at(5, 30);
  b.preset.end_smoothing = end_smoothing;
  EXPECT_TRUE(w.send({std::move(b)}).has_value());
  for (int i = 1; i <= samples; ++i)
    EXPECT_TRUE(w.send({StrokeRequest::Sample{point(5.0f + 5 * i, i % 2 ? 31.0f : 29.0f, i * 0.01)}}).has_value());
  EXPECT_TRUE(w.send({StrokeRequest::End{point(55, 30, 1.0)}}).has_value());
  Rendered out;
  const auto results = results_until_finished(w);
  const auto& finished = std::get<StrokeResult::Finished>(results.back().kind);
  for (const auto& r : results) {
    const auto* p = std::get_if<StrokeResult::Patch>(&r.kind);
    if (!p) continue;
    ++out.patches;
    for (uint32_t j = 0; j < p->height; ++j)
      std::memcpy(&out.rgba[((p->y + j) * 64 + p->x) * 4], &p->pixels[j * p->width * 4], p->width * 4);
    out.last_patch_covers_the_stroke = finished.dirty && p->x == finished.dirty->x0 && p->y == finished.dirty->y0 &&
                                       p->x + p->width - 1 == finished.dirty->x1 &&
                                       p->y + p->height - 1 == finished.dirty->y1;
  }
  return out;
}

TEST(StampWorker, EndSmoothingRedrawsTheSimplifiedStrokeInOneLastPatch) {
  // The wobble is within the tolerance: the smoothed stroke is straight, symmetric about y = 30
  // (pixel rows 25 and 34 lie equally far from it), and one last patch covers all of it.
  const Rendered smoothed = wobbly_stroke(1.0f, 7);
  EXPECT_TRUE(smoothed.last_patch_covers_the_stroke);
  for (int x : {20, 25, 30, 35}) EXPECT_NEAR(smoothed.alpha(x, 25), smoothed.alpha(x, 34), 1) << x;
  const Rendered plain = wobbly_stroke(0.0f, 7);
  int asymmetric = 0;
  for (int x : {20, 25, 30, 35}) asymmetric += std::abs(plain.alpha(x, 25) - plain.alpha(x, 34)) > 8;
  EXPECT_GT(asymmetric, 0) << "without smoothing the wobble stays";
  // An outline of two samples (press and release) is never smoothed: no extra patch.
  EXPECT_EQ(wobbly_stroke(1.0f, 0).patches, wobbly_stroke(0.0f, 0).patches);
}

TEST(StampWorker, TheNextStrokeLeavesNoTraceOfThePrevious) {
  StampWorkerHandle w = spawn_stamp_worker(64, 64);
  ASSERT_TRUE(w.send({begin_at(10, 10)}).has_value());
  ASSERT_TRUE(w.send({StrokeRequest::End{point(10, 10, 0.01)}}).has_value());
  ASSERT_FALSE(results_until_finished(w).empty());
  ASSERT_TRUE(w.send({begin_at(50, 50)}).has_value());
  ASSERT_TRUE(w.send({StrokeRequest::End{point(50, 50, 0.01)}}).has_value());
  for (const auto& r : results_until_finished(w)) {
    const auto* p = std::get_if<StrokeResult::Patch>(&r.kind);
    if (!p) continue;
    // Pixels of the first dab (around 10, 10) that fall into this patch are clear.
    for (uint32_t j = 0; j < p->height; ++j) {
      for (uint32_t i = 0; i < p->width; ++i) {
        if (p->x + i < 25 && p->y + j < 25) {
          EXPECT_EQ(p->pixels[(j * p->width + i) * 4 + 3], 0);
        }
      }
    }
  }
}

TEST(StampWorker, DroppingTheHandleEndsTheWorker) {
  auto [tx, rx] = make_channel<StrokeResult>();
  auto [req_tx, req_rx] = make_channel<StrokeRequest>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread t([rx2 = std::move(req_rx), tx2 = std::move(tx), stop]() mutable {
    stamp_worker_main(std::move(rx2), std::move(tx2), stop, 32, 32);
  });
  {
    StampWorkerHandle handle(std::move(req_tx), std::move(rx), stop, std::move(t));
  }
  EXPECT_TRUE(stop->load());
  // The detached thread ends on its own: the shared flag is its only remaining link here.
  for (const test::HangDeadline deadline; stop.use_count() > 1 && deadline.left();) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(stop.use_count(), 1);
}

// A worker whose stroke arrives all at once (a long diagonal sent in one go) runs ahead of a
// reader that does not take its patches: it waits once the patches not yet taken fill the
// budget instead of piling up copies of the stroke, and the reader, taking them after, gets
// the same stroke as from a worker that never waits. A patch larger than the budget (the end
// of a long stroke) goes in bands that fit.
TEST(StampWorker, PatchesNotYetTakenStayWithinTheBudgetAndTheStrokeIsWhole) {
  constexpr uint32_t kSide = 1024;
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  // Without end smoothing every sample's patch counts; with it the end draws the stroke again
  // and sends its whole box, larger than the budget.
  for (const float end_smoothing : {0.0f, 0.5f}) {
  SCOPED_TRACE(end_smoothing);
  const auto requests = [end_smoothing] {
    std::vector<StrokeRequest> out;
    StrokeRequest::Begin b = begin_at(8, 8);
    b.preset.size = 60.0f;
    b.preset.end_smoothing = end_smoothing;
    out.push_back({b});
    for (int i = 1; i < 500; ++i) out.push_back({StrokeRequest::Sample{point(8.0f + i * 2, 8.0f + i * 2, i * 0.001)}});
    out.push_back({StrokeRequest::End{point(1008, 1008, 0.5)}});
    return out;
  };
  // Applies every patch to a canvas and returns it, with the most bytes a patch held.
  const auto painted = [](Receiver<StrokeResult>& results, std::size_t& largest) {
    std::vector<uint8_t> canvas(std::size_t{kSide} * kSide * 4, 0);
    bool finished = false;
    while (!finished) {
      auto r = results.recv_for(kGiveUp);
      if (!r) break;
      finished = std::holds_alternative<StrokeResult::Finished>(r->kind);
      if (const auto* p = std::get_if<StrokeResult::Patch>(&r->kind)) {
        largest = std::max(largest, p->pixels.size());
        for (uint32_t j = 0; j < p->height; ++j)
          std::memcpy(&canvas[(std::size_t(p->y + j) * kSide + p->x) * 4], &p->pixels[std::size_t{j} * p->width * 4],
                      std::size_t{p->width} * 4);
      }
    }
    EXPECT_TRUE(finished) << "the stroke never finished";
    return canvas;
  };

  // Unbounded, run to its end before its results are read.
  auto [req_tx, req_rx] = make_channel<StrokeRequest>();
  auto [res_tx, res_rx] = make_channel<StrokeResult>();
  for (StrokeRequest& r : requests()) (void)req_tx.send(std::move(r));
  { auto closing = std::move(req_tx); }
  stamp_worker_main(std::move(req_rx), std::move(res_tx), std::make_shared<std::atomic<bool>>(false), kSide, kSide);
  std::size_t largest_unbounded = 0;
  const std::vector<uint8_t> whole = painted(res_rx, largest_unbounded);
  if (end_smoothing > 0.0f) EXPECT_GT(largest_unbounded, kLimit) << "the stroke's end should not fit the budget in one patch";

  // Bounded, on its own thread, with nobody reading until it has run ahead as far as it will:
  // it waits (or, unbounded, passes the budget).
  auto [breq_tx, breq_rx] = make_channel<StrokeRequest>();
  auto [bres_tx, bres_rx] = make_channel<StrokeResult>();
  auto budget = std::make_shared<PatchBudget>(kLimit);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  for (StrokeRequest& r : requests()) (void)breq_tx.send(std::move(r));
  std::thread worker([rx = std::move(breq_rx), tx = std::move(bres_tx), stop, budget]() mutable {
    stamp_worker_main(std::move(rx), std::move(tx), stop, kSide, kSide, budget);
  });
  const auto limit = std::chrono::steady_clock::now() + kGiveUp;
  while (budget->waits() == 0 && budget->held() <= kLimit && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  EXPECT_GT(budget->waits(), 0u) << "the worker never waited for its reader";
  EXPECT_LE(budget->held(), kLimit) << "the patches not yet taken passed the budget";
  std::size_t largest = 0;
  const std::vector<uint8_t> bounded = painted(bres_rx, largest);
  { auto closing = std::move(breq_tx); }
  worker.join();
  EXPECT_LE(budget->most_held(), kLimit);
  EXPECT_LE(largest, kLimit);
  EXPECT_EQ(budget->held(), 0u) << "patches taken kept their share of the budget";
  EXPECT_TRUE(bounded == whole) << "the bounded worker's stroke differs from the unbounded one's";
  }
}

TEST(StampWorker, ColourJitter) {
  EXPECT_EQ(jitter_paint_color(0x123456, {0, 0, 0}, 1, 1, 1), 0x123456u) << "no jitter keeps the colour";
  EXPECT_EQ(jitter_paint_color(0x0000FF, {1, 0, 0}, 1, 0, 0), 0xFFFF00u) << "red turns cyan";
}

TEST(StampWorker, SymmetryCopiesPerDab) {
  struct Case {
    uint8_t mode;
    uint32_t sectors;
    uint8_t mirror;
    std::size_t stamps;
  };
  for (const Case c : {Case{0, 0, 0, 1}, Case{1, 0, 0, 2}, Case{2, 0, 0, 2}, Case{3, 0, 0, 4}, Case{4, 0, 0, 2},
                       Case{4, 2, 0, 2}, Case{4, 6, 0, 6}, Case{4, 6, 1, 12}}) {
    SymmetrySettings s;
    s.mode = c.mode;
    s.sectors = c.sectors;
    s.mirror = c.mirror;
    s.centre = {64, 64};
    EXPECT_EQ(symmetry_copy_count(s), c.stamps) << int(c.mode) << " " << c.sectors;
    // Copies of a point away from the centre stay at its distance from the centre.
    for (uint32_t i = 0; i < c.stamps; ++i) {
      const auto m = map_point_through_symmetry(s, i, {74, 64}, 0.0f);
      EXPECT_NEAR(std::hypot(m.position[0] - 64, m.position[1] - 64), 10.0f, 1e-3f);
      EXPECT_EQ(i == 0, !m.mirrored && m.position == (std::array<float, 2>{74, 64})) << i;
    }
  }
  // Mirrored copies with the dab shape flipped: angle wrapped into -pi..pi.
  EXPECT_NEAR(wrap_mirrored_angle(3.5f), 3.5f - 6.2831855f, 1e-6f);
}

TEST(StampWorker, BatchStampsEverySymmetryCopyIntoOnePatch) {
  auto [tx, rx] = make_channel<StrokeResult>();
  std::atomic<bool> stop{false};
  StrokeBuffers buffers;
  buffers.width = buffers.height = 64;
  ensure_stroke_buffers(buffers.coverage, buffers.color, 64, 64);
  SymmetrySettings s;
  s.mode = 1;  // mirror across the vertical line through the centre
  s.centre = {32, 32};
  Dab dab;
  dab.x = 10, dab.y = 32, dab.radius = 3, dab.opacity = 1, dab.hardness = 1;
  BatchState state;
  const BrushPreset preset = default_brush_preset();
  render_dab_batch(stop, tx, preset, {255, 0, 0}, std::span<const Dab>(&dab, 1), s, buffers, state);
  auto r = rx.try_recv();
  ASSERT_TRUE(r.has_value());
  const auto& p = std::get<StrokeResult::Patch>(r->kind);
  EXPECT_LE(p.x, 8u);
  EXPECT_GE(p.x + p.width, 56u) << "the patch spans the dab and its mirror image";
  EXPECT_GT(buffers.color[(32 * 64 + 54) * 4 + 3], 200) << "the mirrored dab at x = 54";
  EXPECT_FALSE(rx.try_recv().has_value()) << "one patch per batch";
  // A stopped batch sends nothing.
  stop = true;
  render_dab_batch(stop, tx, preset, {255, 0, 0}, std::span<const Dab>(&dab, 1), s, buffers, state);
  EXPECT_FALSE(rx.try_recv().has_value());
}

TEST(StampWorker, RibbonLaysTheTipAlongTheStrokeAndATapLeavesOneDab) {
  auto [tx, rx] = make_channel<StrokeResult>();
  std::atomic<bool> stop{false};
  StrokeBuffers buffers;
  buffers.width = buffers.height = 64;
  ensure_stroke_buffers(buffers.coverage, buffers.color, 64, 64);
  BrushPreset preset = default_brush_preset();
  preset.ribbon = true;
  preset.tip = std::make_shared<const TipImage>(TipImage{4, 4, std::vector<uint8_t>(16, 255)});
  SymmetrySettings mirror;
  mirror.mode = 1;  // ribbons take no symmetry copies
  mirror.centre = {32, 32};
  const auto dab_at = [](float x, float y) {
    Dab d;
    d.x = x, d.y = y, d.radius = 3, d.opacity = 1, d.hardness = 1;
    return d;
  };
  const auto alpha = [&](int x, int y) { return buffers.color[(y * 64 + x) * 4 + 3]; };
  BatchState state;
  const Dab first = dab_at(10, 20);
  render_dab_batch(stop, tx, preset, {255, 0, 0}, std::span<const Dab>(&first, 1), mirror, buffers, state);
  EXPECT_FALSE(rx.try_recv().has_value()) << "the first dab only marks where the ribbon starts";
  ASSERT_TRUE(state.last_dab);

  const Dab second = dab_at(40, 20);
  render_dab_batch(stop, tx, preset, {255, 0, 0}, std::span<const Dab>(&second, 1), mirror, buffers, state);
  ASSERT_TRUE(rx.try_recv().has_value());
  EXPECT_EQ(alpha(25, 20), 255) << "the band between the two dabs";
  EXPECT_EQ(alpha(25, 25), 0) << "no wider than the dabs";
  EXPECT_EQ(alpha(64 - 25, 44), 0) << "and no mirror copy";
  EXPECT_EQ(buffers.color[(20 * 64 + 25) * 4], 255);
  EXPECT_FLOAT_EQ(state.last_dab->travelled, 30.0f);

  const Dab nudge = dab_at(40.00005f, 20);  // shorter than a ten-thousandth of a pixel
  render_dab_batch(stop, tx, preset, {255, 0, 0}, std::span<const Dab>(&nudge, 1), mirror, buffers, state);
  EXPECT_FALSE(rx.try_recv().has_value());
  EXPECT_EQ(state.last_dab->x, 40.00005f);

  // A tap: the ribbon laid nothing, so one tip dab marks the spot; after a drawn ribbon, none.
  stamp_ribbon_tap(stop, tx, preset, {255, 0, 0}, buffers, state);
  EXPECT_FALSE(rx.try_recv().has_value());
  BatchState tap;
  const Dab only = dab_at(20, 44);
  render_dab_batch(stop, tx, preset, {0, 0, 255}, std::span<const Dab>(&only, 1), mirror, buffers, tap);
  EXPECT_FALSE(rx.try_recv().has_value());
  stamp_ribbon_tap(stop, tx, preset, {0, 0, 255}, buffers, tap);
  ASSERT_TRUE(rx.try_recv().has_value());
  ASSERT_TRUE(tap.dirty);
  EXPECT_GT(alpha(20, 44), 200);
  EXPECT_EQ(buffers.color[(44 * 64 + 20) * 4 + 2], 255);
}

}  // namespace
// The worker's coverage and colour hold the canvas in tiles: a thin stroke corner to corner of
// a large canvas keeps about the pixels it touches resident (in plain rows a 4 KiB page is a
// thousand pixels of one row, and every row the stroke crossed kept one or two of them in
// each buffer: some 70 MB here for a stroke touching under 4).
TEST(StampWorker, AThinStrokeAcrossALargeCanvasKeepsAboutWhatItTouchesResident) {
  constexpr uint32_t kSide = 8192;
  constexpr int kSamples = 1000;
  const auto resident = [] {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long long size = 0, pages = 0;
    const bool read = f && std::fscanf(f, "%lld %lld", &size, &pages) == 2;
    if (f) std::fclose(f);
    return read ? std::int64_t(pages) * sysconf(_SC_PAGESIZE) : std::int64_t{0};
  };
  auto [req_tx, req_rx] = make_channel<StrokeRequest>();
  auto [res_tx, res_rx] = make_channel<StrokeResult>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([rx = std::move(req_rx), tx = std::move(res_tx), stop]() mutable {
    stamp_worker_main(std::move(rx), std::move(tx), stop, kSide, kSide, std::make_shared<PatchBudget>(kPatchBudgetBytes));
  });
  // Patches are taken and dropped as they come; false past the hang guard.
  const auto take_until = [&](auto done) {
    while (true) {
      auto r = res_rx.recv_for(kGiveUp);
      if (!r) return false;
      if (done(*r)) return true;
    }
  };
  const std::int64_t before = resident();
  StrokeRequest::Begin b = begin_at(8, 8);
  b.preset.size = 30.0f;
  ASSERT_TRUE(req_tx.send({b}).has_value());
  for (int i = 1; i <= kSamples; ++i)
    ASSERT_TRUE(req_tx.send({StrokeRequest::Sample{point(8.0f + i * 8.1f, 8.0f + i * 8.1f, i * 0.004)}}).has_value());
  int progress = 0;
  ASSERT_TRUE(take_until([&](const StrokeResult& r) { return std::holds_alternative<StrokeResult::Progress>(r.kind) && ++progress == kSamples; }));
  // The stroke is open: its pixels are all in the buffers.
  const std::int64_t grown = resident() - before;
  ASSERT_TRUE(req_tx.send({StrokeRequest::End{point(8108, 8108, 5.0)}}).has_value());
  std::optional<PixelRect> dirty;
  ASSERT_TRUE(take_until([&](const StrokeResult& r) {
    const auto* f = std::get_if<StrokeResult::Finished>(&r.kind);
    if (f) dirty = f->dirty;
    return f != nullptr;
  }));
  { auto closing = std::move(req_tx); }
  worker.join();
  ASSERT_TRUE(dirty && dirty->x1 > 8000 && dirty->y1 > 8000) << "the stroke did not cross the canvas";
  // About 8,100 rows of a band some 60 pixels wide (the dabs' boxes), 8 bytes a pixel in the
  // two buffers: 4 MB touched.
  EXPECT_LT(grown, std::int64_t{12} << 20) << "the open stroke kept " << grown / 1000000 << " MB resident";
}

}  // namespace quoril
