// The tile budget of a canvas composited over several frames follows the composite's cost per
// tile: one slow composite brings it down to what fits the frame at once, quick ones grow it at
// most twofold, the rest of the frame does not count against the tiles, and a frame that
// composited nothing leaves it alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "app/canvas/canvas_reset.h"
#include "app/app_fixture.h"
#include "app/documents/canvas_preparation.h"
#include "app/app_gpu.h"
#include "app/frame/background_tick.h"
#include "app/frame/frame.h"
#include "app/frame/screen_pass.h"
#include "canvas/coarse_composite.h"
#include "support/wait_for.h"
#include "canvas/compositor.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"
#include "platform/gpu/gpu.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

TEST(CanvasPreparationBudget, FollowsTheCostOfATile) {
  struct Case {
    const char* what;
    std::uint64_t budget, done;
    double composite_ms;
    std::chrono::milliseconds frame;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"a software renderer's first 64 tiles took 640 ms: 4 fit 40 ms", 64, 64, 640, 640ms, 4},
      {"a tile dearer than the whole frame still leaves one a frame", 8, 1, 200, 200ms, 1},
      {"quick frames grow it, twofold at most", 64, 64, 8, 8ms, 128},
      {"a little quicker than the aim grows it a little", 64, 64, 35, 35ms, 73},
      {"the growth stops at the largest budget", 4000, 4000, 1, 1ms, 4096},
      {"a frame that composited nothing says nothing of the cost", 64, 0, 0, 500ms, 64},
      // A software renderer spends about 45 ms drawing the interface and the canvas view of
      // every frame: counted against 10 ms tiles it would keep the budget at one.
      {"the rest of the frame does not count against the tiles", 4, 4, 40, 85ms, 3},
      {"the rest of the frame takes its share of the aim", 128, 64, 16, 21ms, 140},
  };
  for (const Case& c : cases) {
    test::FakeApp f;
    App& app = f.app;
    const auto start = std::chrono::steady_clock::now();
    step_canvas_preparation(app, 10000, 9000, 100, start);  // a run in progress
    app.canvas_preparation.tile_budget = c.budget;
    step_canvas_preparation(app, 9000, 9000 - c.done, c.composite_ms, start + c.frame);
    EXPECT_EQ(app.canvas_preparation.tile_budget, c.expected) << c.what;
  }
}

TEST(CanvasPreparationBudget, TheFirstFrameOfARunSetsItFromItsCompositeAlone) {
  test::FakeApp f;
  App& app = f.app;
  app.canvas_preparation.tile_budget = 64;
  const auto start = std::chrono::steady_clock::now();
  step_canvas_preparation(app, 256, 192, 730, start);
  EXPECT_EQ(app.canvas_preparation.tile_budget, 3u) << "64 tiles took 730 ms: 3 fit 40 ms";
  step_canvas_preparation(app, 3, 0, 30, start + 75ms);  // the run's last frame still counts
  EXPECT_EQ(app.canvas_preparation.tile_budget, 3u);
  // A composite that finishes in its frame (an edit's few tiles) is not a run: it leaves the
  // budget to the next run.
  step_canvas_preparation(app, 4, 0, 400, start + 1s);
  EXPECT_EQ(app.canvas_preparation.tile_budget, 3u);
}

// Work the frame did before its composite (a stroke's patches and its finish) takes its share
// of the aim from the frame's tiles, down to a quarter of them; the next frame has them all.
TEST(CanvasPreparationBudget, WorkBeforeTheCompositeTakesItsShareOfTheFrame) {
  struct Case {
    const char* what;
    double work_ms;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"a few milliseconds leave the budget whole", 3, 64},
      {"25 ms of patches leave the tiles of 15 ms", 25, 24},
      {"a frame already past the aim still draws a quarter", 90, 16},
  };
  for (const Case& c : cases) {
    test::FakeApp f;
    App& app = f.app;
    app.canvas_preparation.tile_budget = 64;
    note_work_before_composite(app, c.work_ms);
    EXPECT_EQ(frame_tile_budget(app), c.expected) << c.what;
    step_canvas_preparation(app, 10, 10, 0, std::chrono::steady_clock::now());
    EXPECT_EQ(frame_tile_budget(app), 64u) << c.what << ": the next frame";
  }
}

// A frame of a canvas filling in with nothing else to do may composite on past its slice (up
// to the idle time, while no input comes): its tiles are the learned budget scaled to that
// time. Any other frame keeps to its slice.
TEST(CanvasPreparationBudget, AFrameWithNothingToAnswerMayCompositeLonger) {
  struct Case {
    const char* what;
    void (*set)(App&);
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"a run in progress and nothing else: 70 ms of what 30 ms take", [](App&) {}, 150},
      {"no way to ask whether input waits", [](App& a) { a.input_waiting = nullptr; }, std::nullopt},
      {"no run in progress", [](App& a) { step_canvas_preparation(a, 10, 0, 5, std::chrono::steady_clock::now()); },
       std::nullopt},
      {"the run's first frame, its cost not known yet", [](App& a) { a.canvas_preparation.first_frame_tiles = 4; },
       std::nullopt},
      {"a stroke's work before the composite", [](App& a) { note_work_before_composite(a, 25); }, std::nullopt},
      {"playback", [](App& a) { a.live->content.timeline.playing = true; }, std::nullopt},
  };
  for (const Case& c : cases) {
    test::FakeApp f;
    App& app = f.app;
    app.live = test::make_document(app, 4096, 4096, std::nullopt, false);
    app.input_waiting = [] { return false; };
    step_canvas_preparation(app, 256, 200, 30, std::chrono::steady_clock::now());  // a run in progress
    app.canvas_preparation.tile_budget = 64;
    c.set(app);
    EXPECT_EQ(idle_frame_tile_budget(app, 64, 35, 70), c.expected) << c.what;
  }
}

// A document just opened or created on a canvas larger than the budget: its first frame draws
// a few tiles, and the budget is then learned from that frame (not grown back from the few).
TEST(CanvasPreparationBudget, TheFirstFrameOfADocumentDrawsAFewTiles) {
  struct Case {
    const char* what;
    double composite_ms;  // for the first frame's four tiles
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"a software renderer: 40 ms a tile leaves one a frame", 160, 1},
      {"a quick renderer goes on at twice the budget it had, not from four", 1, 128},
  };
  for (const Case& c : cases) {
    test::FakeApp f;
    App& app = f.app;
    app.live = test::make_document(app, 4096, 4096, std::nullopt, false);
    app.canvas_preparation.tile_budget = 64;
    begin_canvas_preparation(app);
    EXPECT_EQ(frame_tile_budget(app), 4u) << c.what;
    // The first frame's status bar, drawn before its tiles, already shows the run.
    const auto line = canvas_preparation_line(app);
    EXPECT_EQ(line ? line->text : "", "Preparing canvas… 0%") << c.what;
    step_canvas_preparation(app, 256, 252, c.composite_ms, std::chrono::steady_clock::now());
    EXPECT_EQ(frame_tile_budget(app), c.expected) << c.what;
  }
  // A canvas of no more tiles than the budget is composited whole in its first frame.
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 2048, 2048, std::nullopt, false);
  app.canvas_preparation.tile_budget = 64;
  begin_canvas_preparation(app);
  EXPECT_EQ(frame_tile_budget(app), 64u);
  EXPECT_FALSE(canvas_preparation_line(app));
}

// A whole canvas to composite again outside a document's preparation (a painting imported, a
// tab switched to, a change over every tile) may cost far more a tile than the tiles the budget
// was learned on: its first frame draws a few, unless the budget covers the canvas, and the
// frames of the run after it follow the budget that frame taught.
TEST(CanvasPreparationBudget, AnyRunLargerThanTheBudgetStartsWithAFewTiles) {
  test::FakeApp f;
  App& app = f.app;
  if (!test::attach_headless_gpu(app, 64, 64)) GTEST_SKIP() << "no headless GPU device";
  Compositor& c = *app.gpu->compositor;
  app.canvas_preparation.tile_budget = 64;
  app.live = test::make_document(app, 2048, 2048, std::nullopt, false);
  reset_canvas(c, 2048, 2048);
  mark_all_tiles_dirty(c);
  EXPECT_EQ(frame_tile_budget(app), 64u) << "64 tiles fit the budget: drawn whole";
  app.live = test::make_document(app, 4096, 4096, std::nullopt, false);
  reset_canvas(c, 4096, 4096);
  mark_all_tiles_dirty(c);
  EXPECT_EQ(frame_tile_budget(app), 4u);
  step_canvas_preparation(app, 256, 252, 160, std::chrono::steady_clock::now());
  EXPECT_EQ(frame_tile_budget(app), 1u) << "40 ms a tile: one a frame";
}

// A canvas that pauses to allocate is made after the frame that shows "Creating canvas…":
// not in the frame that asked for it, at once when no frame can be shown, never after Cancel,
// and Home, left to show the line, comes back when nothing was made.
TEST(CanvasPreparationBudget, ALargeCreationWaitsForTheFrameThatShowsIt) {
  test::FakeApp f;
  App& app = f.app;
  int made = 0;
  create_after_progress_frame(app, 16384, 16384, [&] { ++made; });
  const auto line = canvas_preparation_line(app);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Creating canvas…");
  EXPECT_TRUE(line->cancel);
  step_deferred_canvas_creation(app, true);
  EXPECT_EQ(made, 0) << "the frame that ran the command had not drawn the line yet";
  step_deferred_canvas_creation(app, true);
  EXPECT_EQ(made, 1);
  EXPECT_FALSE(canvas_preparation_line(app));
  step_deferred_canvas_creation(app, true);
  EXPECT_EQ(made, 1) << "made once";

  create_after_progress_frame(app, 16384, 16384, [&] { ++made; });
  step_deferred_canvas_creation(app, false);
  EXPECT_EQ(made, 2) << "a frame that cannot be shown does not hold it back";

  app.home_visible = true;
  create_after_progress_frame(app, 16384, 16384, [&] { ++made; });
  EXPECT_FALSE(app.home_visible) << "Home has no status bar for the line";
  cancel_canvas_preparation(app);
  step_deferred_canvas_creation(app, true);
  step_deferred_canvas_creation(app, true);
  EXPECT_EQ(made, 2) << "Cancel dropped it";
  EXPECT_FALSE(canvas_preparation_line(app));
  EXPECT_TRUE(app.home_visible) << "nothing was made: Home is back";
}

// With a device whose worker can allocate, the creation waits for the composite texture, not
// for a frame: the creation's canvas takes the texture the worker made (the main thread makes
// none), a Cancel meanwhile makes nothing, and a failed allocation falls back.
TEST(CanvasPreparationBudget, ALargeCreationTakesTheTextureItsWorkerMade) {
  test::FakeApp f;
  App& app = f.app;
  if (!test::attach_headless_gpu(app, 64, 64)) GTEST_SKIP() << "no headless GPU device";
  std::shared_ptr<gpu::Texture> given;
  int made = 0;
  const auto create = [&] {
    ++made;
    given = app.gpu->made_composite;
    // What the canvas reset of the live document does with it.
    reset_canvas(*app.gpu->compositor, 3000, 2000, std::exchange(app.gpu->made_composite, nullptr));
  };
  create_after_progress_frame(app, 3000, 2000, create);
  ASSERT_NE(app.canvas_preparation.composite_allocation, nullptr);
  for (int i = 0; i < 20000 && made == 0; ++i) {
    step_deferred_canvas_creation(app, i % 2 == 0);
    if (made == 0) std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(made, 1);
  ASSERT_NE(given, nullptr) << "the canvas was made without the worker's texture";
  EXPECT_EQ(given->width(), composite_texture_desc(3000, 2000).size.width);
  EXPECT_EQ(given->height(), composite_texture_desc(3000, 2000).size.height);
  EXPECT_EQ(app.gpu->compositor->reduced, given);
  EXPECT_EQ(app.gpu->made_composite, nullptr);
  EXPECT_EQ(app.canvas_preparation.composite_allocation, nullptr);

  create_after_progress_frame(app, 3000, 2000, create);
  cancel_canvas_preparation(app);
  EXPECT_EQ(app.canvas_preparation.composite_allocation, nullptr) << "Cancel leaves the allocation running";
  for (int i = 0; i < 3; ++i) step_deferred_canvas_creation(app, true);
  EXPECT_EQ(made, 1) << "Cancel dropped it";

  // A texture the worker cannot make: the creation still comes, after a frame has shown the
  // line, with no texture given (the canvas reset makes it on the main thread as before).
  bool fell_back = false;
  // (The reduced chain is half the canvas's size: twice the largest texture and more.)
  create_after_progress_frame(app, 2 * app.device->limits().max_texture_dimension_2d + 2, 4, [&] {
    fell_back = true;
    given = app.gpu->made_composite;
  });
  for (int i = 0; i < 20000 && !fell_back; ++i) {
    step_deferred_canvas_creation(app, true);
    if (!fell_back) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(fell_back) << "a failed allocation left the creation waiting";
  EXPECT_EQ(given, nullptr);
}

// A canvas that lands at a size the window would stop for (an undo, a resize, a tab switch)
// has its size at once and takes the worker's texture: meanwhile it composites nothing, shows
// "Preparing canvas…" and still takes dirty tiles; a reset meanwhile (another step, another
// tab) or a closed document drops the waiting texture; a composite asked for meanwhile waits.
TEST(CanvasPreparationBudget, ACanvasLandingLargeTakesTheWorkersTextureWhileFramesGoOn) {
  test::FakeApp f;
  App& app = f.app;
  if (!test::attach_headless_gpu(app, 64, 64)) GTEST_SKIP() << "no headless GPU device";
  app.live = test::make_document(app, 8192, 8192, std::nullopt, false);
  Compositor& c = *app.gpu->compositor;
  const auto lands = [&] {
    for (int i = 0; i < 20000; ++i) {
      if (step_awaited_canvas(app)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };

  ASSERT_TRUE(reset_canvas_for_document(app, 8192, 8192));
  ASSERT_TRUE(canvas_awaits_texture(app)) << "the window's thread made the texture";
  EXPECT_EQ(c.width, 8192u);
  EXPECT_EQ(c.dirty.size(), canvas_tile_total(8192, 8192));
  EXPECT_EQ(c.reduced, nullptr) << "the old composite is kept while the new one is made";
  EXPECT_FALSE(canvas_view_bound(app)) << "the view samples no composite meanwhile";
  const std::uint64_t last_tile = c.dirty.size() - 1;
  mark_tiles_dirty(c, std::span(&last_tile, 1));  // an edit meanwhile lands in the new grid
  const auto line = canvas_preparation_line(app);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Preparing canvas…");
  const int redraws = f.redraws;
  if (!step_awaited_canvas(app)) EXPECT_GT(f.redraws, redraws) << "no frame follows while the texture is made";
  ASSERT_TRUE(lands()) << "the worker's texture never landed";
  // A budget learned on a smaller canvas does not hold the first frame of this one.
  EXPECT_EQ(frame_tile_budget(app), 4u);
  EXPECT_EQ(app.canvas_preparation.left, c.dirty.size());
  ASSERT_NE(c.reduced, nullptr);
  EXPECT_EQ(c.reduced->width(), composite_texture_desc(8192, 8192).size.width);
  EXPECT_EQ(c.reduced->desc().mip_level_count, composite_texture_desc(8192, 8192).mip_level_count);
  ASSERT_TRUE(canvas_view_bound(app)) << "the view was not bound to the landed composite";
  EXPECT_EQ(app.gpu->view->groups_composite.lock(), c.reduced);
  EXPECT_FALSE(canvas_preparation_line(app) && canvas_preparation_line(app)->text == "Preparing canvas…");

  // A second step meanwhile: the waiting texture goes, the small canvas lands at once.
  ASSERT_TRUE(reset_canvas_for_document(app, 8192, 8192));
  ASSERT_TRUE(canvas_awaits_texture(app));
  ASSERT_TRUE(reset_canvas_for_document(app, 64, 32));
  EXPECT_FALSE(canvas_awaits_texture(app));
  ASSERT_NE(c.reduced, nullptr);
  EXPECT_EQ(c.width, 64u);
  EXPECT_TRUE(canvas_view_bound(app));

  // Its document closed meanwhile: nothing waits any more.
  ASSERT_TRUE(reset_canvas_for_document(app, 8192, 8192));
  app.live.reset();
  step_deferred_canvas_creation(app, true);
  EXPECT_FALSE(canvas_awaits_texture(app)) << "a closed document left its texture waiting";
  EXPECT_FALSE(canvas_preparation_line(app));

  // A composite asked for outside the frame (a tool, a read-back) waits for the texture.
  app.live = test::make_document(app, 8192, 8192, std::nullopt, false);
  ASSERT_TRUE(reset_canvas_for_document(app, 8192, 8192));
  ASSERT_TRUE(canvas_awaits_texture(app));
  CompositeInputs inputs;
  inputs.tile_budget = 1;
  ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, inputs));
  EXPECT_FALSE(canvas_awaits_texture(app));
  ASSERT_NE(c.reduced, nullptr);
  EXPECT_EQ(c.reduced->height(), composite_texture_desc(8192, 8192).size.height);
  EXPECT_TRUE(step_awaited_canvas(app));
  EXPECT_TRUE(canvas_view_bound(app)) << "the view follows a composite landed outside the frame";
}

TEST(CanvasPreparationBudget, TheLineShowsHowFarTheRunGotAndEndsWithIt) {
  test::FakeApp f;
  App& app = f.app;
  app.live = test::make_document(app, 512, 512, std::nullopt, false);
  const auto start = std::chrono::steady_clock::now();
  step_canvas_preparation(app, 200, 150, 5, start);
  const auto line = canvas_preparation_line(app);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text, "Preparing canvas… 25%");
  EXPECT_FLOAT_EQ(line->done, 0.25f);
  const int redraws = f.redraws;
  step_canvas_preparation(app, 150, 0, 5, start + 10ms);
  EXPECT_FALSE(canvas_preparation_line(app)) << "a finished run shows nothing";
  EXPECT_GT(f.redraws, redraws) << "the frame that finished the run is followed by one without its line";
  const int after = f.redraws;
  step_canvas_preparation(app, 0, 0, 0, start + 20ms);
  EXPECT_EQ(f.redraws, after) << "with nothing left to composite, no frame is asked for";
}

// A painted canvas composited by the window's frames keeps in GPU slots only the tiles its
// recent frames drew, not a second copy of the painting (on a software renderer the slot pages
// are the process's memory), and the picture is whole.
TEST(CanvasPreparationBudget, APaintedCanvasLeavesTheSlotsOnceComposited) {
  test::FakeApp f;
  App& app = f.app;
  constexpr std::uint32_t kSide = 4096;  // 256 tiles: four slot pages
  if (!test::attach_painted_canvas(app, kSide)) GTEST_SKIP() << "no headless GPU device";
  const auto backend = make_gpu_frame_backend(app);
  Compositor& c = *app.gpu->compositor;
  std::uint64_t most_pages = 0;
  const auto give_up = std::chrono::steady_clock::now() + test::kHangLimit;
  while ((canvas_awaits_texture(app) || dirty_tile_count(c) > 0) && std::chrono::steady_clock::now() < give_up) {
    ASSERT_TRUE(backend->composite_canvas(app));
    most_pages = std::max(most_pages, live_page_count(*app.store));
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(dirty_tile_count(c), 0u) << "the canvas was never composited";
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(backend->composite_canvas(app));  // frames at rest
  EXPECT_EQ(resident_tile_count(*app.store), 0u) << "tiles no frame draws kept their slots";
  EXPECT_LE(live_page_count(*app.store), 1u);
  const auto pixels = read_back_composite(c);
  ASSERT_TRUE(pixels);
  const std::size_t last = (std::size_t{kSide} * kSide - 1) * 4;
  EXPECT_EQ((*pixels)[3], 255);
  EXPECT_EQ((*pixels)[last + 3], 255) << "the canvas's last tile was not composited";
  EXPECT_EQ((*pixels)[0], (*pixels)[last]);
  EXPECT_GE(most_pages, 1u);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A canvas newly shown over many tiles waits for its first look, made on a worker: frames that
// find its tiles standing aside have nothing to draw, so they ask for no frame after them (the
// window sleeps instead of spinning through empty frames and taking a core from the job), and
// the job's wake brings the frame that lays what it made. Held at the sampled look, then at the
// mean after the sampled look was laid.
TEST(CanvasFirstLookWait, FramesSleepWhileTheTilesStandAsideAndTheJobWakesThem) {
  struct Row {
    const char* what;
    const char* hold;
  };
  const Row rows[] = {{"the whole first look held", "QUORIL_HOLD_COARSE_PICTURE"},
                      {"the mean held after the sampled look", "QUORIL_HOLD_COARSE_MEAN"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempFolder folder{"quoril-first-look-wait"};
    const auto hold = folder.path / "hold";
    std::ofstream(hold).put('1');
    ::setenv(row.hold, hold.c_str(), 1);
    test::FakeApp f;
    App& app = f.app;
    // 256 tiles under a fitted 800 x 600 view, at level 2 or below: more than a canvas draws before its
    // first look.
    constexpr std::uint32_t kSide = 4096;
    if (!test::attach_headless_window_gpu(app, 800, 600)) {
      ::unsetenv(row.hold);
      GTEST_SKIP() << "no headless GPU device";
    }
    app.live = test::make_document(app, kSide, kSide, std::nullopt, false);
    for (auto& tile : app.live->content.layers_state.layers.front().tiles)
      tile = solid_color_tile(app.store, {0.2, 0.5, 0.8, 1.0});
    ASSERT_TRUE(reset_canvas_for_document(app, kSide, kSide));
    Compositor& c = *app.gpu->compositor;
    std::atomic<int> wakes = 0;
    c.coarse_ready_wake = [&wakes] { ++wakes; };
    app.frame = make_gpu_frame_backend(app);
    // The interface at rest asks for no frame of its own: the time a frame wants the next is
    // the wait's alone. (An interface that asks for one in a while is owed it once a slow
    // frame has outlasted that while, standing aside or not.)
    app.ui_hooks.run_ui_frame = [](App&) { return UiFrameOutput{}; };

    // One frame as the loop runs it: whether it asked for another at once, and when it wants
    // the next at the latest.
    struct Ran {
      bool asked = false, stood_aside = false, releasing = false, wait_over = false;
      std::optional<std::chrono::nanoseconds> delay;
    };
    // (Large storage let go of earlier on the shared device, an earlier row's canvas, asks
    // for frames of its own until it has gone: such a frame's asking says nothing of the
    // canvas, though its tiles stood aside all the same. On a loaded machine the letting go
    // can outlast the held phase.)
    const auto frame = [&] {
      const int before = f.redraws;
      const bool releasing = app.device->large_releases_outstanding() > 0;
      const FrameOutcome out = update_frame(app, std::chrono::steady_clock::now());
      // A frame that ended past the wait's end (a loaded machine compiling the renderer's
      // shaders makes one) is rightly followed by the next at once: its tiles wait no longer.
      const bool wait_over = c.coarse_wait_ends && *c.coarse_wait_ends <= std::chrono::steady_clock::now();
      return Ran{f.redraws > before || out.repaint_delay == std::chrono::nanoseconds::zero(),
                 c.coarse_wait_ends.has_value(), releasing, wait_over, out.repaint_delay};
    };
    const auto check_sleeps = [&](const Ran& ran) {
      if (!ran.stood_aside || ran.releasing || ran.wait_over) return;
      EXPECT_FALSE(ran.asked) << "a frame with its tiles standing aside asked for the next at once";
      ASSERT_TRUE(ran.delay) << "the frame set no time for the wait's end";
      EXPECT_LE(*ran.delay, kCoarseWaitLimit);
    };
    // The held phase: frames come only as input would bring them.
    const auto held = [&] {
      return c.coarse_job && (row.hold == rows[0].hold ? first_look_pending(c) : !first_look_pending(c));
    };
    int stood_aside = 0;
    for (const test::HangDeadline deadline; !held() && deadline.left();) {
      const Ran ran = frame();
      check_sleeps(ran);
      if (!ran.asked && !coarse_picture_ready(c)) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(held()) << "the first look never reached its hold";
    for (int i = 0; i < 5; ++i) {
      const Ran ran = frame();
      check_sleeps(ran);
      stood_aside += ran.stood_aside;
    }
    EXPECT_GT(stood_aside, 0) << "no frame found the tiles standing aside (the machine too slow for the wait?)";

    // Let go: the job wakes the loop, and frames as the loop runs them (when asked, woken or
    // due) composite the canvas to the end.
    const int woken_before = wakes;
    std::filesystem::remove(hold);
    ASSERT_TRUE(test::poll_until([&] { return wakes > woken_before; }, 1ms)) << "the job never woke the loop";
    EXPECT_TRUE(background_tick(app, false)) << "the wake brought no frame";
    auto due = std::chrono::steady_clock::now();
    for (const test::HangDeadline deadline; dirty_tile_count(c) > 0 && deadline.left();) {
      const auto now = std::chrono::steady_clock::now();
      if (now < due && !background_tick(app, false)) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      const Ran ran = frame();
      check_sleeps(ran);
      due = ran.asked ? now : now + ran.delay.value_or(std::chrono::hours(1));
    }
    EXPECT_EQ(dirty_tile_count(c), 0u) << "the canvas never finished compositing";
    EXPECT_GE(c.first_look_level, 2u) << "the first look was never laid";
    ::unsetenv(row.hold);
  }
}

}  // namespace
}  // namespace quoril
