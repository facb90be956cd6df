#include "color/commands/filter_dispatch.h"
#include "color/commands/filter_preview.h"
#include "color/filters/filter_pixels.h"
#include "color/filters/reduced_preview.h"
#include "support/command_output.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace quoril {
namespace {

std::vector<std::uint8_t> noise_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> b(n * 4);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(FilterDispatch, PerPixelKindsStayInsideTheSelectionRows) {
  constexpr std::uint32_t w = 16, h = 12;
  const auto src = noise_bytes(w * h, 1);
  std::vector<std::uint8_t> mask(w * h, 0);
  for (std::uint32_t y = 4; y <= 6; ++y)
    for (std::uint32_t x = 0; x < w; ++x) mask[y * w + x] = 255;
  auto px = src;
  run_filter({px, w, h, 96}, {mask, 4u, 6u}, InvertData{}, FilterMode::Final);
  for (std::size_t i = 0; i < w * h; ++i) {
    const bool inside = i / w >= 4 && i / w <= 6;
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(px[i * 4 + c], inside ? 255 - src[i * 4 + c] : src[i * 4 + c]) << i;
  }
  // A blur reads the whole buffer but writes only where the mask lets it.
  auto blurred = src;
  run_filter({blurred, w, h, 96}, {mask, 4u, 6u}, GaussianBlurFilter{2}, FilterMode::Final);
  for (std::size_t i = 0; i < w * h; ++i)
    if (mask[i] == 0) {
      for (int c = 0; c < 4; ++c) ASSERT_EQ(blurred[i * 4 + c], src[i * 4 + c]);
    }
  EXPECT_NE(blurred, src);
  auto untouched = src;
  run_filter({untouched, w, h, 96}, {}, std::monostate{}, FilterMode::Final);
  EXPECT_EQ(untouched, src);
}

TEST(FilterPreview, PreviewsOffTheMainThreadAndFinalPassPacksTheCells) {
  constexpr std::uint32_t w = 300, h = 48;  // two cells across
  FilterPreviewSource source;
  source.pixels = noise_bytes(w * h, 2);
  source.width = w, source.height = h;
  source.lock_transparency = true;
  const auto original = source.pixels;
  FilterPreviewSession session(std::move(source));
  session.request(GaussianBlurFilter{1});
  const std::uint64_t last = session.request(GaussianBlurFilter{3});
  auto result = session.wait_for(last);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->generation, last);
  EXPECT_EQ(result->mode, FilterMode::Preview);
  auto expected = original;
  run_filter({expected, w, h, 96}, {}, GaussianBlurFilter{3}, FilterMode::Final);
  restore_locked_alpha(expected, original);
  EXPECT_EQ(result->pixels, expected);
  for (std::size_t i = 0; i < w * h; ++i) ASSERT_EQ(result->pixels[i * 4 + 3], original[i * 4 + 3]);

  // The final pass: the same pixels, and every cell packed in the tiles' form.
  const std::uint64_t final = session.request_final(GaussianBlurFilter{3});
  auto applied = session.wait_for(final);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->mode, FilterMode::Final);
  EXPECT_FALSE(applied->failed);
  EXPECT_EQ(applied->pixels, expected);
  EXPECT_EQ(applied->cells, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(applied->blobs, pack_straight_cells(expected, w, h, applied->cells));
  EXPECT_FLOAT_EQ(session.final_progress(), 1.0f);
  EXPECT_FALSE(session.poll());
}

// A final pass asked for while the preview of its settings waits lets that preview finish first
// (its look shows while the final pass runs), unless it does not spare it; where the preview
// computes what the final pass would (a colour adjustment, not a blur previewed reduced), the
// spared preview's own result comes back as the final pass and no second pass runs. Either
// way the final pass's pixels and cells are the same.
TEST(FilterPreview, AFinalPassLetsTheSparedPreviewFinishFirst) {
  constexpr std::uint32_t w = 300, h = 48;
  const auto original = noise_bytes(w * h, 7);
  struct Case {
    const char* name;
    FilterSettings settings;
    bool preview_is_final;
  };
  const Case cases[] = {
      {"blur", GaussianBlurFilter{3}, false},
      {"invert", InvertData{}, true},
      {"posterize", PosterizeData{4}, true},
  };
  for (const Case& c : cases) {
    std::optional<FilterPreviewResult> other_final;
    for (const bool spared : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (spared ? " spared" : " not spared"));
      // The worker waits in its first step until both requests are queued.
      auto open = std::make_shared<std::atomic<bool>>(false);
      FilterPreviewSource source;
      source.width = w, source.height = h;
      source.read = [open, original] {
        while (!open->load()) std::this_thread::yield();
        return original;
      };
      FilterPreviewSession session(std::move(source));
      const std::uint64_t preview = session.request(c.settings);
      const std::uint64_t final = session.request_final(c.settings, spared ? preview : 0);
      open->store(true);
      auto first = session.wait_for(preview);
      ASSERT_TRUE(first);
      const bool preview_first = spared && !c.preview_is_final;
      EXPECT_EQ(first->generation, preview_first ? preview : final);
      EXPECT_EQ(first->mode, preview_first ? FilterMode::Preview : FilterMode::Final);
      auto applied = first->mode == FilterMode::Final ? std::move(first) : session.wait_for(final);
      ASSERT_TRUE(applied);
      EXPECT_EQ(applied->mode, FilterMode::Final);
      EXPECT_FLOAT_EQ(session.final_progress(), 1.0f);
      EXPECT_FALSE(session.poll()) << "a result besides the final pass's";
      if (other_final) {
        EXPECT_EQ(applied->pixels, other_final->pixels);
        EXPECT_EQ(applied->cells, other_final->cells);
        EXPECT_EQ(applied->blobs, other_final->blobs);
      }
      other_final = std::move(applied);
    }
  }
}

TEST(FilterPreview, APreviewFillsTheBufferTheLastOneGaveBack) {
  constexpr std::uint32_t w = 64, h = 40;
  FilterPreviewSource source;
  source.pixels = noise_bytes(w * h, 5);
  source.width = w, source.height = h;
  const auto original = source.pixels;
  FilterPreviewSession session(std::move(source));
  auto first = session.wait_for(session.request(GaussianBlurFilter{3}));
  ASSERT_TRUE(first);
  const std::uint8_t* buffer = first->pixels.data();
  session.recycle(std::move(first->pixels));
  // The next pass starts from the source again, not from the blur the buffer still holds.
  auto second = session.wait_for(session.request(GaussianBlurFilter{1}));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->pixels.data(), buffer) << "no new canvas-sized buffer";
  auto expected = original;
  run_filter({expected, w, h, 96}, {}, GaussianBlurFilter{1}, FilterMode::Final);
  EXPECT_EQ(second->pixels, expected);
}

TEST(FilterPreview, TileFormSourceAndSelectedCells) {
  // Pixels handed over in the tiles' form come back as straight colour, and only the listed
  // cells are packed: an opaque cell and a transparent one (which packs to no tile).
  constexpr std::uint32_t w = 512, h = 256;
  std::vector<std::uint8_t> straight(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < 256; ++x) {
      std::uint8_t* p = &straight[(std::size_t{y} * w + x) * 4];
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = 255;
    }
  FilterPreviewSource source;
  source.pixels = straight;
  source.tile_form = true;  // opaque and fully transparent pixels read the same either way
  source.width = w, source.height = h;
  source.cells = {1};
  FilterPreviewSession session(std::move(source));
  auto result = session.wait_for(session.request_final(InvertData{}));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->cells, std::vector<std::uint64_t>{1});
  ASSERT_EQ(result->blobs.size(), 1u);
  EXPECT_FALSE(result->blobs[0]);  // the transparent cell keeps no tile
  EXPECT_EQ(result->pixels[0], 55);  // the filter itself reached the whole canvas
}

TEST(FilterPreview, LockedAlphaKeepsTransparencyAndLeansBackOnFaintResults) {
  // before (c0, a0), after (c1, a1) -> expected
  struct Case {
    std::array<std::uint8_t, 4> before, after, expected;
  };
  const Case cases[] = {
      {{10, 20, 30, 0}, {200, 200, 200, 255}, {0, 0, 0, 0}},      // was transparent: stays so
      {{100, 0, 200, 255}, {40, 40, 40, 16}, {70, 20, 120, 255}},  // (c0*16 + c1*16 + 16) / 32
      {{100, 0, 200, 128}, {40, 80, 90, 32}, {40, 80, 90, 128}},   // a1 above 31: filtered colour
      {{9, 9, 9, 77}, {1, 2, 3, 0}, {9, 9, 9, 77}},                // a1 = 0: the old colour
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> px(c.after.begin(), c.after.end());
    const std::vector<std::uint8_t> saved(c.before.begin(), c.before.end());
    restore_locked_alpha(px, saved);
    EXPECT_EQ(px, std::vector<std::uint8_t>(c.expected.begin(), c.expected.end()));
  }
}

FilterPreviewSource median_source(unsigned seed) {
  FilterPreviewSource source;
  source.pixels = noise_bytes(768 * 768, seed);
  source.width = source.height = 768;
  return source;
}

// Closing a session never waits for its worker: the worker here is held in its first step
// (reading the layer) until the session is gone, so a close that waited for it would hold
// the test until the gate gives up, and the gate would report that it was never opened.
TEST(FilterPreview, ClosingASessionDoesNotWaitForItsWorker) {
  for (const FilterMode mode : {FilterMode::Preview, FilterMode::Final}) {
    SCOPED_TRACE(mode == FilterMode::Final ? "final pass" : "preview");
    struct Gate {
      std::mutex mutex;
      std::condition_variable changed;
      bool reached = false, open = false, answered = false, opened_in_time = false;
    };
    const auto gate = std::make_shared<Gate>();
    FilterPreviewSource source = median_source(3);
    source.read = [gate, pixels = source.pixels] {
      std::unique_lock lock(gate->mutex);
      gate->reached = true;
      gate->changed.notify_all();
      // A bound for a close that waits, so that fault shows as a failure instead of a hang.
      gate->opened_in_time = gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->open; });
      gate->answered = true;
      gate->changed.notify_all();
      return pixels;
    };
    auto session = std::make_unique<FilterPreviewSession>(std::move(source));
    if (mode == FilterMode::Final) session->request_final(MedianFilter{20, 50});
    else session->request(MedianFilter{20, 50});
    {
      std::unique_lock lock(gate->mutex);
      gate->changed.wait(lock, [&] { return gate->reached; });
    }
    session.reset();
    std::unique_lock lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->answered; });
    EXPECT_TRUE(gate->opened_in_time) << "closing waited for the worker held in its first step";
  }
}

// A filter that is running when its session closes is stopped, and the process still waits for
// the stopped worker to end before it tears down (each test has its own process under CTest,
// which ends right after this one).
TEST(FilterPreview, ClosingWhileTheFinalPassRunsStopsIt) {
  auto session = std::make_unique<FilterPreviewSession>(median_source(4));
  session->request_final(MedianFilter{20, 50});
  while (session->final_progress() == 0.0f) std::this_thread::yield();
  session.reset();
}

// A cancelled filter stops between pieces of its chunks: each thread finishes the piece it is
// in, instead of the whole chunk it was given (on one thread: the whole canvas). The cancel
// reaches the other threads' work only once the cancelling thread has passed it on to them,
// which on a loaded machine can take longer than many pieces; each piece here makes its
// cancel and counts itself under one lock, so a piece that counts has the cancel passed on
// before any later piece looks, and each thread counts at most the one piece it had begun
// before it could see the cancel, however the threads are scheduled.
TEST(FilterPreview, ACancelledFilterStopsWithinAPiece) {
  constexpr std::size_t kRows = 256;  // each row large enough to be a piece of its own
  for (const int threads : {1, tbb::this_task_arena::max_concurrency()}) {
    SCOPED_TRACE(threads);
    std::mutex counting;
    std::size_t rows_done = 0;
    tbb::task_group_status status = tbb::not_complete;
    tbb::task_arena(threads).execute([&] {
      tbb::task_group group;
      status = group.run_and_wait([&] {
        run_filter_chunks(kRows, kRows * kParallelFilterPixels, [&](std::size_t begin, std::size_t end) {
          std::lock_guard lock(counting);
          group.cancel();
          rows_done += end - begin;
        });
      });
    });
    EXPECT_EQ(status, tbb::canceled);
    std::lock_guard lock(counting);
    EXPECT_LE(rows_done, static_cast<std::size_t>(threads));
  }
}

// A program pinned to a few cores (taskset, a container) runs its filters on those, less the
// window's one when there are more than two, and not on the machine's count less one, which
// TBB cuts down to the cores given with a warning.
TEST(FilterPreview, AFilterTakesTheCoresTheProcessMayUse) {
  // The copy of this test that runs under taskset: a final pass, then the threads it ran on.
  if (std::getenv("QUORIL_TEST_REPORT_FILTER_THREADS")) {
    FilterPreviewSession session(median_source(5));
    ASSERT_TRUE(session.wait_for(session.request_final(GaussianBlurFilter{3})));
    std::printf("filter threads %d\n", filter_pass_threads());
    return;
  }
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 3; ++cpu)
    if (CPU_ISSET(cpu, &mine)) cpus.push_back(cpu);
  for (std::size_t given = 1; given <= cpus.size(); ++given) {
    SCOPED_TRACE(given);
    std::string list;
    for (std::size_t i = 0; i < given; ++i) list += (i ? "," : "") + std::to_string(cpus[i]);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string out =
        test::command_output("QUORIL_TEST_REPORT_FILTER_THREADS=1 taskset -c " + list + " '" + self +
                             "' --gtest_filter=FilterPreview.AFilterTakesTheCoresTheProcessMayUse 2>&1");
    const int expected = given <= 2 ? int(given) : int(given) - 1;
    EXPECT_NE(out.find("filter threads " + std::to_string(expected) + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("TBB Warning"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ReducedPreview, StepsFollowTheCanvasAndRadius) {
  EXPECT_FALSE(disc_reduction(1280, 1280, 50));
  EXPECT_FALSE(disc_reduction(6000, 4000, 3));
  const auto small = disc_reduction(1281, 10, 4);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->step, 2u);
  EXPECT_EQ(small->reduced, 2u);
  const auto lens = disc_reduction(5000, 3000, 60);
  ASSERT_TRUE(lens);
  EXPECT_EQ(lens->step, 4u);
  EXPECT_EQ(lens->reduced, 15u);
  EXPECT_EQ(disc_reduction(5000, 3000, 250)->reduced, disc_reduction(5000, 3000, 100)->reduced);
  EXPECT_FALSE(motion_reduction(6000, 10, 7));
  EXPECT_FALSE(gaussian_reduction(4000, 10, 1.9f));
  const auto g = gaussian_reduction(4000, 10, 3.0f);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->step, 4u);
  EXPECT_NEAR(g->sigma, 0.564f, 0.001f);
}

TEST(ReducedPreview, LargeCanvasPreviewHonoursTheMaskAndTransparency) {
  constexpr std::uint32_t w = 1400, h = 24;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
    if ((i % w) < 700) px[i * 4] = 200, px[i * 4 + 1] = 10, px[i * 4 + 2] = 90, px[i * 4 + 3] = 255;
  std::vector<std::uint8_t> mask(std::size_t{w} * h, 255);
  for (std::size_t i = 0; i < w; ++i) mask[i] = 0;  // the top row is not selected
  const auto src = px;
  for (const FilterSettings& s : {FilterSettings{MedianFilter{8, 50}}, FilterSettings{LensBlurFilter{8}},
                                  FilterSettings{MotionBlurFilter{0, 16}}, FilterSettings{GaussianBlurFilter{6}}}) {
    auto out = src;
    run_filter({out, w, h, 96}, {mask, std::nullopt, std::nullopt}, s, FilterMode::Preview);
    for (std::size_t i = 0; i < w * 4; ++i) ASSERT_EQ(out[i], src[i]);
    const std::size_t far = (std::size_t{12} * w + 1300) * 4;  // deep in the transparent half
    EXPECT_EQ(out[far + 3], 0);
    EXPECT_EQ(out[far], 0);
    const std::size_t inside = (std::size_t{12} * w + 300) * 4;
    EXPECT_NEAR(out[inside], 200, 1);
    EXPECT_EQ(out[inside + 3], 255);
  }
}

}  // namespace
}  // namespace quoril

#include "color/commands/filter_target.h"

namespace quoril {
namespace {

TEST(FilterTarget, TestsRunInTheirOrder) {
  FilterTargetInputs in;
  EXPECT_EQ(check_filter_target(in).slot, RefusalSlot::None);
  in.document_open = true;
  EXPECT_EQ(check_filter_target(in).target, FilterTarget::LayerPixels);

  FilterTargetInputs masked = in;
  masked.mask_editing = masked.has_mask = masked.mask_enabled = true;
  masked.text = true;
  EXPECT_EQ(check_filter_target(masked).target, FilterTarget::LayerMask);
  masked.color_to_alpha = true;
  EXPECT_EQ(check_filter_target(masked).title, "Masks have no transparency");
  masked.locked = true;
  EXPECT_EQ(check_filter_target(masked).title, "Layer is locked");
  masked.locked = false;
  masked.mask_enabled = false;
  masked.lock_transparency = true;
  EXPECT_EQ(check_filter_target(masked).title, "Rasterize text first");
  masked.text = false;
  EXPECT_EQ(check_filter_target(masked).title, "Transparency is locked");
  masked.color_to_alpha = false;
  EXPECT_EQ(check_filter_target(masked).target, FilterTarget::LayerPixels);

  FilterTargetInputs fill = in;
  fill.fill = fill.has_mask = true;
  const auto f = check_filter_target(fill);
  EXPECT_EQ(f.slot, RefusalSlot::Status);
  EXPECT_EQ(f.title, "Filtering is not available on a fill layer");
  EXPECT_TRUE(f.text.ends_with(" Or select its mask to filter the mask."));
  fill.colorize = fill.adjustment = true;
  EXPECT_EQ(check_filter_target(fill).title, "Filtering is not available on an adjustment layer");

  FilterTargetInputs vec = in;
  vec.vector = true;
  const auto v = check_filter_target(vec);
  EXPECT_EQ(v.slot, RefusalSlot::CanvasHint);
  EXPECT_EQ(v.title, "Filtering is not available on a vector layer. Rasterize the layer to use it.");
}

}  // namespace
}  // namespace quoril
