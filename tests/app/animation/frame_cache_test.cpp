// The bookkeeping of the frames "Every frame" playback keeps: a byte budget (here the least,
// 512 MiB; a quarter of the free memory up to 4 GiB) spent oldest first, no frame kept twice, frames past the pixel limit never kept, and a
// canvas of another size starting afresh; and what it keeps while "Every frame" playback
// keeps: the canvas as the document holds it, never a retouch stroke's picture laid over it.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "app/animation/frame_cache.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/app_gpu.h"
#include "app/frame/screen_pass.h"
#include "app/animation/playback.h"
#include "app/animation/timeline_host.h"
#include "app/animation/timeline_host_parts.h"
#include "app/tools/retouch_host.h"
#include "animation/timeline.h"
#include "canvas/compositor.h"
#include "common/memory_guard.h"
#include "app/commands/app_commands.h"
#include "app/panels/workspace_host.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "tiles/tile.h"
#include "ui/commands/app_action.h"
#include "ui/timeline/timeline_popups.h"
#include "app/workspace_state.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

using Evicted = std::optional<std::vector<std::uint32_t>>;

// The workers compositing ahead follow the cores the process may run on: held to one or two
// cores it makes one frame at a time, whatever the machine has, and one more core for each
// beyond the window's and the renderer's.
TEST(FrameCacheWorkers, FollowTheCoresTheProcessMayRunOn) {
  cpu_set_t mine;
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine)) cores.push_back(c);
  const struct {
    std::size_t cores, workers;
  } rows[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {12, 8}};
  for (const auto& row : rows) {
    if (row.cores > cores.size()) continue;
    cpu_set_t held;
    CPU_ZERO(&held);
    for (std::size_t i = 0; i < row.cores; ++i) CPU_SET(cores[i], &held);
    ASSERT_EQ(::sched_setaffinity(0, sizeof held, &held), 0);
    EXPECT_EQ(ahead_workers(), row.workers) << "held to " << row.cores << " cores";
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof mine, &mine), 0);
}

TEST(FrameCacheBudget, FollowsTheFreeMemory) {
  constexpr std::uint64_t kGiB = 1'073'741'824;
  EXPECT_EQ(frame_cache_budget_for(0), kFrameCacheBudget);
  EXPECT_EQ(frame_cache_budget_for(8 * kGiB), 2 * kGiB);  // 100 frames of 1080p fit
  EXPECT_EQ(frame_cache_budget_for(64 * kGiB), kFrameCacheMostBudget);
}

// The page cache a document just opened fills is memory the system gives back: the budget
// counts it, where the free pages alone would leave less (64 HD frames at the least budget,
// short of a 100-frame animation).
TEST(FrameCacheBudget, CountsThePageCacheTheSystemGivesBack) {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  const std::uint64_t free_bytes = pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0;
  const auto available = available_memory_bytes();
  constexpr std::uint64_t kMargin = 268'435'456;
  if (!available || frame_cache_budget_for(*available) < frame_cache_budget_for(free_bytes) + 2 * kMargin)
    GTEST_SKIP() << "too little page cache here to tell the two apart";
  FrameCache cache;
  ASSERT_TRUE(admit_cached_frame(cache, 0, 64, 64));
  EXPECT_GT(cache.budget, frame_cache_budget_for(free_bytes) + kMargin);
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
constexpr std::uint32_t kCacheCanvas = 256;

// A document of 256 x 256 on the headless GPU device; false without one.
bool document_on_gpu(App& app, std::uint32_t width = kCacheCanvas) {
  if (!test::attach_headless_gpu(app, width, kCacheCanvas)) return false;
  app.live = test::make_document(app, width, kCacheCanvas, std::nullopt, false);
  return true;
}

TEST(FrameCacheKeeps, NoFrameWhileARetouchStrokeIsOpen) {
  test::FakeApp fake;
  App& app = fake.app;
  if (!document_on_gpu(app)) GTEST_SKIP() << "no headless GPU";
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
  const auto smudge = [&](std::uint8_t phase, float x) { ASSERT_TRUE(test::retouch_at(app, tool::kSmudge, phase, x, 128)); };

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

// Playback composites the frames after the current one ahead, on the CPU, into the cache: the
// picture kept for a frame is the one the canvas composite makes of it, and a frame played
// then shows it without compositing.
TEST(FrameCacheKeeps, AFrameMadeAheadIsTheCanvasComposite) {
  test::FakeApp fake;
  App& app = fake.app;
  if (!document_on_gpu(app)) GTEST_SKIP() << "no headless GPU";
  set_windowless_mode(app, DocumentMode::Animation);
  DocumentLayers& layers = app.live->content.layers_state;
  const auto paint = [&](const std::array<double, 4>& colour) {
    set_layer_cell(layers.layers[layers.active_layer], 0, solid_color_tile(app.store, colour));
    ++layers.revision;
  };
  const auto composite = [&] {
    mark_all_tiles_dirty(*app.gpu->compositor);
    auto pixels = app_composite_pixels(app);
    return pixels ? *pixels : std::vector<std::uint8_t>{};
  };
  paint({0.8, 0.2, 0.1, 0.6});
  run_app_action(app, make_action<ActionTag::NewFrame>());
  Timeline& t = app.live->content.timeline;
  ASSERT_EQ(t.frame_count, 2u);
  go_to_frame(app, 1);
  paint({0.1, 0.5, 0.9, 0.5});
  const std::vector<std::uint8_t> second = composite();
  ASSERT_EQ(second.size(), std::size_t{kCacheCanvas} * kCacheCanvas * 4);
  go_to_frame(app, 0);
  const std::vector<std::uint8_t> first = composite();
  ASSERT_NE(first, second);

  t.playing = true;
  FrameCache& cache = timeline_frame_cache(app);
  clear_frame_cache(cache);
  ASSERT_TRUE(test::poll_until([&] {
    fill_frames_ahead(app);
    return cache.textures.contains(1);
  })) << "the next frame was never made ahead";
  app.canvas_needs_composite = false;  // the frame loop's composite ran
  ASSERT_TRUE(restore_cached_frame(app, 1));
  const auto shown = app_composite_pixels(app);
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->size(), second.size());
  int worst = 0;
  for (std::size_t i = 0; i < second.size(); ++i) worst = std::max(worst, std::abs(int((*shown)[i]) - int(second[i])));
  EXPECT_LE(worst, 2) << "the picture made ahead differs from the canvas composite: " << int(second[0]) << " "
                      << int(second[1]) << " " << int(second[2]) << " " << int(second[3]) << " against "
                      << int((*shown)[0]) << " " << int((*shown)[1]) << " " << int((*shown)[2]) << " "
                      << int((*shown)[3]);
  // The playback policy, the loop mode and the onion skin change no whole frame: the kept
  // pictures stay through each, both ways.
  const struct {
    ActionTag tag;
    std::uint8_t value, back;
  } switches[] = {{ActionTag::SetPlaybackPolicy, 1, 0},
                  {ActionTag::SetPlaybackPolicy, 0, 1},
                  {ActionTag::SetLoopMode, 2, 0},
                  {ActionTag::ToggleOnionSkin, 1, 0}};
  for (const auto& change : switches) {
    run_app_action(app, AppAction{change.tag, ActionPayload(std::in_place_type<std::uint8_t>, change.value)});
    fill_frames_ahead(app);
    EXPECT_TRUE(cache.textures.contains(1)) << "dropped by " << int(change.tag) << " = " << int(change.value);
    run_app_action(app, AppAction{change.tag, ActionPayload(std::in_place_type<std::uint8_t>, change.back)});
    fill_frames_ahead(app);
    EXPECT_TRUE(cache.textures.contains(1)) << "dropped by " << int(change.tag) << " = " << int(change.back);
  }
  t.playing = false;
}

// Two drawings of different paint on the headless GPU device in Animation mode, at rest on
// the first frame; `first` and `second` are their canvas composites. The second drawing is
// shown from frame 1 to the last of `frames`; each drawing covers the canvas, `width` wide.
struct TwoFrames {
  test::FakeApp fake;
  App& app = fake.app;
  std::vector<std::uint8_t> first, second;
  std::uint32_t frames = 2;
  std::uint32_t width = kCacheCanvas;

  TwoFrames() = default;
  explicit TwoFrames(std::uint32_t wide) : width(wide) {}
  Compositor& compositor() { return *app.gpu->compositor; }

  bool make() {
    if (!document_on_gpu(app, width)) return false;
    set_windowless_mode(app, DocumentMode::Animation);
    paint({0.8, 0.2, 0.1, 0.6});
    run_app_action(app, make_action<ActionTag::NewFrame>());
    timeline().frame_count = frames;
    go_to_frame(app, 1);
    paint({0.1, 0.5, 0.9, 0.5});
    second = composite();
    go_to_frame(app, 0);
    first = composite();
    return timeline().frame_count == frames && first != second && first.size() == std::size_t{width} * kCacheCanvas * 4;
  }
  Timeline& timeline() { return app.live->content.timeline; }
  FrameCache& cache() { return timeline_frame_cache(app); }
  void paint(const std::array<double, 4>& colour) {
    DocumentLayers& layers = app.live->content.layers_state;
    for (std::uint64_t cell = 0; cell < layers.tile_count; ++cell)
      set_layer_cell(layers.layers[layers.active_layer], cell, solid_color_tile(app.store, colour));
    ++layers.revision;
  }
  std::vector<std::uint8_t> composite() {
    mark_all_tiles_dirty(*app.gpu->compositor);
    return canvas();
  }
  // The canvas as it stands, after the frame loop's composite of what is left to composite.
  std::vector<std::uint8_t> canvas() {
    if (app.canvas_needs_composite) mark_all_tiles_dirty(*app.gpu->compositor);
    app.canvas_needs_composite = false;
    auto pixels = app_composite_pixels(app);
    return pixels ? *pixels : std::vector<std::uint8_t>{};
  }
  // Every frame's picture kept (the current one's from the canvas, the others the workers'),
  // no worker left running.
  bool keep_every_frame() {
    keep_composited_frame(app);
    return fill_until([&] {
      for (std::uint32_t k = 0; k < frames; ++k)
        if (!cache().textures.contains(k)) return false;
      return cache().ahead.empty() && cache().landing.empty();
    });
  }
  // The frame loop's background work until `done` holds (false after 5 s).
  // Workers make frames at the machine's pace: poll until the state holds, bounded only for a hang.
  bool fill_until(const std::function<bool()>& done) {
    return test::poll_until([&] {
      if (done()) return true;
      fill_frames_ahead(app);
      return done();
    });
  }
};

int worst_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// At rest the next frame is made ahead and a step puts it on the canvas without compositing;
// an edit of that frame drops its picture, the one made again shows the edit, and after an
// undo the one made then shows the frame as it was.
TEST(FrameCacheKeeps, AnEditAndItsUndoRemakeTheFramesKept) {
  TwoFrames f;
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  // The canvas after a step that took frame 1's kept picture (nothing left to composite).
  const auto stepped_to_kept_second = [&]() -> std::vector<std::uint8_t> {
    go_to_frame(app, 0);
    (void)f.canvas();
    if (!f.fill_until([&] { return f.cache().textures.contains(1); })) return {};
    go_to_frame(app, 1);
    if (dirty_tile_count(*app.gpu->compositor) > 0 || app.canvas_needs_composite) return {};
    return f.canvas();
  };
  EXPECT_LE(worst_difference(stepped_to_kept_second(), f.second), 1) << "the frame made at rest";

  app.main_color = {0, 0, 0};
  run_app_action(app, make_action<ActionTag::SelectAll>());
  run_app_action(app, make_action<ActionTag::FillSelectionForeground>());
  const std::vector<std::uint8_t> filled = f.composite();
  ASSERT_GT(worst_difference(filled, f.second), 100) << "the fill changed frame 1";
  EXPECT_LE(worst_difference(stepped_to_kept_second(), filled), 1) << "the frame kept after the edit";

  run_app_action(app, AppAction{ActionTag::Undo, {}});
  ASSERT_EQ(f.timeline().current_frame, 1u);
  ASSERT_LE(worst_difference(f.composite(), f.second), 1) << "the undo took the fill back";
  EXPECT_LE(worst_difference(stepped_to_kept_second(), f.second), 1) << "the frame kept after the undo";
}

// A kept frame shown again brings back the smaller level it made the first time it was shown
// (the level a zoomed-out view reads) instead of reducing its full-size picture again, and
// that level is the one the reduction made: each frame's own, never the other's.
TEST(FrameCacheKeeps, AFrameShownAgainBringsItsSmallerLevelBack) {
  TwoFrames f;
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  Compositor& c = f.compositor();
  // Frame 0 kept from the canvas, frame 1 as the workers make it.
  keep_composited_frame(app);
  ASSERT_TRUE(f.fill_until([&] { return f.cache().textures.contains(0) && f.cache().textures.contains(1); }));
  std::vector<std::uint8_t> level[2];
  for (int pass = 0; pass < 3; ++pass) {
    for (const std::uint32_t frame : {0u, 1u}) {
      const std::uint64_t reductions = c.whole_reductions;
      ASSERT_TRUE(restore_cached_frame(app, frame)) << "pass " << pass << ", frame " << frame;
      // The first showing may have come already, while the workers made frame 1.
      EXPECT_LE(c.whole_reductions - reductions, pass == 0 ? 1u : 0u)
          << "reductions of the full-size picture, pass " << pass << ", frame " << frame;
      auto shown = read_back_composite_level(c, 1);
      ASSERT_TRUE(shown) << shown.error();
      if (pass == 0) level[frame] = *shown;
      else EXPECT_EQ(*shown, level[frame]) << "the level brought back, pass " << pass << ", frame " << frame;
    }
  }
  EXPECT_GT(worst_difference(level[0], level[1]), 100) << "the frames' levels differ";
}

// A change of the sound alone (a track imported, moved, trimmed, turned down, muted,
// replaced, removed) changes no frame's picture, nor does its undo or redo: the frames kept
// stay, and a step still takes its kept picture. An edit of the drawings after them, and that
// edit's undo, still drop them.
TEST(FrameCacheKeeps, SoundChangesKeepTheFramesKept) {
  TwoFrames f;
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  (void)f.canvas();
  ASSERT_TRUE(f.fill_until([&] { return f.cache().textures.contains(1); })) << "frame 1 was never made ahead";
  AudioTrack track;
  track.source = EmbeddedAudio{"tone.wav", std::make_shared<const std::vector<std::uint8_t>>(64, 0)};
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"import", [&] { ASSERT_TRUE(set_timeline_audio(app, track)); }},
      {"move", [&] { run_app_action(app, make_action<ActionTag::SetAudioStartFrame>(std::int32_t{1})); }},
      {"gain", [&] { run_app_action(app, make_action<ActionTag::SetAudioGain>(0.5f)); }},
      {"mute", [&] { run_app_action(app, make_action<ActionTag::ToggleAudioMute>(std::uint8_t{1})); }},
      {"trim", [&] { run_app_action(app, make_action<ActionTag::SetAudioTrim>(RecordPayload::of(std::array<float, 2>{0.05f, 0.0f}))); }},
      {"replace", [&] { ASSERT_TRUE(set_timeline_audio(app, track)); }},
      {"remove", [&] { ASSERT_TRUE(set_timeline_audio(app, std::nullopt)); }},
  };
  for (const auto& c : changes) {
    const std::uint64_t before = app.live->content.undo_history->change_counter;
    c.change();
    run_app_action(app, make_action<ActionTag::EndAnimationEdit>());
    EXPECT_GT(app.live->content.undo_history->change_counter, before) << c.name << " changed nothing";
    fill_frames_ahead(app);
    EXPECT_TRUE(f.cache().textures.contains(1)) << "dropped by " << c.name;
  }
  const std::size_t steps = std::size(changes);
  for (const bool redo : {false, true})
    for (std::size_t i = 0; i < steps; ++i) {
      const char* name = changes[redo ? i : steps - 1 - i].name;
      const std::uint64_t before = app.live->content.undo_history->change_counter;
      run_app_action(app, AppAction{redo ? ActionTag::Redo : ActionTag::Undo, {}});
      EXPECT_GT(app.live->content.undo_history->change_counter, before) << (redo ? "redo of " : "undo of ") << name;
      fill_frames_ahead(app);
      EXPECT_TRUE(f.cache().textures.contains(1)) << "dropped by the " << (redo ? "redo" : "undo") << " of " << name;
    }
  EXPECT_FALSE(app.live->content.timeline.audio) << "the redo of the removal took the sound away again";
  (void)f.canvas();
  go_to_frame(app, 1);
  EXPECT_FALSE(dirty_tile_count(*app.gpu->compositor) > 0 || app.canvas_needs_composite)
      << "the step composited instead of taking the kept picture";
  EXPECT_LE(worst_difference(f.canvas(), f.second), 1);

  go_to_frame(app, 0);
  app.main_color = {0, 0, 0};
  run_app_action(app, make_action<ActionTag::SelectAll>());
  run_app_action(app, make_action<ActionTag::FillSelectionForeground>());
  fill_frames_ahead(app);
  EXPECT_FALSE(f.cache().textures.contains(1)) << "an edit of the drawings kept the old pictures";
  ASSERT_TRUE(f.fill_until([&] { return f.cache().textures.contains(1); })) << "frame 1 was not made again";
  run_app_action(app, make_action<ActionTag::Undo>());
  fill_frames_ahead(app);
  EXPECT_FALSE(f.cache().textures.contains(1)) << "the undo of an edit of the drawings kept the pictures";
}

// A key held down steps on while the workers make the frames it reaches next; an edit made
// mid-hold (the layer of the drawing frames 1 to 4 share hidden), whether those frames were
// made already or are still being made, leaves none of them as they were: the held steps
// after it show the edit, from pictures made again ahead of them, and after its undo the
// layer again.
TEST(FrameCacheKeeps, HeldStepsAfterAnEditShowTheEditedFrames) {
  for (const bool made_before_the_edit : {true, false}) {
    SCOPED_TRACE(made_before_the_edit ? "made before the edit" : "under way at the edit");
    TwoFrames f;
    f.frames = 5;
    if (!f.make()) GTEST_SKIP() << "no headless GPU";
    App& app = f.app;
    const auto frames_ahead_made = [&] { return f.cache().textures.contains(3) && f.cache().textures.contains(4); };
    go_to_frame(app, 1);
    go_to_frame(app, 2);  // one step after the other: a run, going up
    ASSERT_EQ(f.cache().travel, 1);
    (void)f.canvas();
    // Frames are made ahead of a held key only where the workers' measured time to make one
    // lets them be ready before the key reaches them; a loaded machine's time would make none,
    // rightly. The test is of what an edit does to them, so it takes the time as unmeasured.
    f.cache().ahead_ms = 0;
    // Likewise a loaded machine may take longer than a held key's repeat between the step and
    // this look, which would rightly count the key as let go: the key is taken as still held.
    f.cache().last_step = std::chrono::steady_clock::now();
    // Workers still finishing frames an earlier look dropped hold their cores until they end,
    // which on a loaded machine can outlast the first look: the test looks until one starts.
    ASSERT_TRUE(f.fill_until([&] { return !f.cache().ahead.empty(); })) << "no frame made ahead of the held key";
    if (made_before_the_edit) ASSERT_TRUE(f.fill_until(frames_ahead_made));

    const std::uint64_t drawn = app.live->content.layers_state.active_layer;
    run_app_action(app, make_action<ActionTag::ToggleLayerVisibility>(drawn));
    const std::vector<std::uint8_t> hidden = f.composite();
    ASSERT_GT(worst_difference(hidden, f.second), 100) << "hiding the layer changed the frame";

    ASSERT_TRUE(f.fill_until(frames_ahead_made)) << "the frames ahead were not made again";
    for (const std::uint32_t frame : {3u, 4u}) {
      go_to_frame(app, frame);  // takes the picture made ahead
      EXPECT_LE(worst_difference(f.canvas(), hidden), 1) << "frame " << frame << " still shows the hidden layer";
    }
    // Undone mid-hold, and the hold turned back: the frame it reaches shows the layer again.
    run_app_action(app, AppAction{ActionTag::Undo, {}});
    ASSERT_TRUE(f.fill_until([&] { return f.cache().textures.contains(3); })) << "frame 3 was not made again";
    go_to_frame(app, 3);
    EXPECT_LE(worst_difference(f.canvas(), f.second), 1) << "after the undo frame 3 still hides the layer";
  }
}

// At rest a step to a frame not kept leaves the canvas on the frame shown (nothing composited
// on the main thread) while the workers make the step's frame, and then shows exactly that
// frame. A tile to composite meanwhile (a stroke begun on the new frame, an edit) is the new
// frame's: the window's canvas composite then composites the whole canvas, never that tile
// over the earlier frame's picture.
TEST(FrameCacheKeeps, AStepAtRestShowsItsFrameOnceTheWorkersMakeIt) {
  TwoFrames f(2 * kCacheCanvas);
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  Compositor& c = f.compositor();
  clear_frame_cache(f.cache());
  go_to_frame(app, 1);
  ASSERT_EQ(f.cache().awaited, std::optional<std::uint32_t>(1)) << "the step composited on the main thread";
  EXPECT_EQ(dirty_tile_count(c), 0u);
  EXPECT_FALSE(app.canvas_needs_composite);
  EXPECT_LE(worst_difference(f.canvas(), f.first), 1) << "the canvas holds the frame shown before";
  ASSERT_TRUE(f.fill_until([&] { return !f.cache().awaited; })) << "the step's frame never came";
  EXPECT_LE(worst_difference(f.canvas(), f.second), 1) << "the canvas shows the step's frame";

  const auto backend = make_gpu_frame_backend(app);
  clear_frame_cache(f.cache());
  go_to_frame(app, 0);
  ASSERT_EQ(f.cache().awaited, std::optional<std::uint32_t>(0));
  mark_frame_tiles_dirty(c, std::vector<std::uint64_t>{1});  // the right half's tile, as a stroke begun there marks it
  ASSERT_TRUE(backend->composite_canvas(app));
  EXPECT_FALSE(f.cache().awaited);
  EXPECT_LE(worst_difference(f.canvas(), f.first), 1) << "a tile of frame 0 went over frame 1's picture";
}

// Pictures the workers finish go up to the GPU within each redraw's upload budget, a band of
// rows at a time (frames finishing together, or one of a large canvas, would otherwise hold
// the window for their whole upload): the frame is kept only once all of it is up, and then
// is the canvas composite of it.
TEST(FrameCacheKeeps, AFrameMadeAheadGoesUpInBandsWithinTheBudget) {
  TwoFrames f(2 * kCacheCanvas);
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  FrameCache& cache = f.cache();
  const std::uint64_t row_bytes = std::uint64_t{f.width} * 4;
  cache.upload_bytes = row_bytes * 100;  // 100 of the 256 rows a redraw
  clear_frame_cache(cache);
  std::set<std::uint32_t> rows_seen;
  ASSERT_TRUE(f.fill_until([&] {
    for (const auto& l : cache.landing)
      if (l.frame == 1) rows_seen.insert(l.rows);
    return cache.textures.contains(1);
  })) << "frame 1 was never made ahead";
  EXPECT_EQ(rows_seen, (std::set<std::uint32_t>{100, 200})) << "frame 1 did not go up 100 rows a redraw";
  go_to_frame(f.app, 1);
  ASSERT_FALSE(f.cache().awaited) << "the step did not take the picture kept";
  EXPECT_LE(worst_difference(f.canvas(), f.second), 1) << "the picture put together from bands";

  // Playback shows a frame a redraw: the redraw that finds one finished takes all of it.
  go_to_frame(f.app, 0);
  (void)f.canvas();
  f.timeline().playing = true;
  clear_frame_cache(cache);
  ASSERT_TRUE(f.fill_until([&] { return !cache.landing.empty() || cache.textures.contains(1); }));
  EXPECT_TRUE(cache.landing.empty() && cache.textures.contains(1)) << "frame 1 went up in bands while playing";
  f.timeline().playing = false;
}

// Right after an edit a step, and a step back, each waits for the workers' picture of its
// frame: the frame edited comes back as edited, the whole canvas composite of it.
TEST(FrameCacheKeeps, AStepBackRightAfterAnEditShowsTheFrameAsEdited) {
  TwoFrames f(2 * kCacheCanvas);
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  go_to_frame(app, 1);
  ASSERT_TRUE(f.fill_until([&] { return !f.cache().awaited; }));
  app.main_color = {0, 0, 0};
  run_app_action(app, make_action<ActionTag::SelectAll>());
  run_app_action(app, make_action<ActionTag::FillSelectionForeground>());
  run_app_action(app, make_action<ActionTag::Deselect>());
  const std::vector<std::uint8_t> edited = f.composite();
  ASSERT_GT(worst_difference(edited, f.second), 100) << "the fill changed frame 1";
  for (const std::uint32_t frame : {0u, 1u}) {
    go_to_frame(app, frame);
    ASSERT_EQ(f.cache().awaited, std::optional<std::uint32_t>(frame)) << "frame " << frame << " composited at once";
    ASSERT_TRUE(f.fill_until([&] { return !f.cache().awaited; })) << "frame " << frame << " never came";
  }
  EXPECT_LE(worst_difference(f.canvas(), edited), 1) << "frame 1 after the step back";
}

// With the onion skin shown, a key held down steps onto frames the workers made with their
// ghosts, each the picture the canvas composite makes of it; any change of the ghosts' look
// (their opacity, colour or count) drops those pictures, and the frame stepped to after it
// shows the ghosts as they now look.
TEST(FrameCacheKeeps, HeldStepsWithTheOnionSkinShowEachFramesGhosts) {
  TwoFrames f(2 * kCacheCanvas);
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  FrameCache& cache = f.cache();
  App& app = f.app;
  Compositor& c = f.compositor();
  // Frames 2 and 3 with drawings of their own.
  const std::array<double, 4> paints[] = {{0.2, 0.9, 0.3, 0.5}, {0.9, 0.8, 0.1, 0.6}};
  for (const auto& paint : paints) {
    run_app_action(app, make_action<ActionTag::NewFrame>());
    go_to_frame(app, f.timeline().frame_count - 1);
    f.paint(paint);
  }
  ASSERT_EQ(f.timeline().frame_count, 4u);
  run_app_action(app, AppAction{ActionTag::ToggleOnionSkin, ActionPayload(std::in_place_type<std::uint8_t>, 1)});
  ASSERT_TRUE(f.timeline().onion.enabled);
  // The canvas as the window composites it, ghosts and all.
  const auto backend = make_gpu_frame_backend(app);
  // A frame composites its dirty tiles within a slice of time (a loaded machine takes
  // several): the picture is the one once every tile is drawn.
  const auto screen = [&] {
    for (int pass = 0; pass == 0 || (dirty_tile_count(c) > 0 && pass < 1000); ++pass)
      if (!backend->composite_canvas(app)) return std::vector<std::uint8_t>{};
    auto pixels = read_back_composite(c);
    return pixels ? *pixels : std::vector<std::uint8_t>{};
  };
  const auto composited = [&](std::uint32_t frame) {
    go_to_frame(app, frame);
    mark_all_tiles_dirty(c);
    return screen();
  };
  const std::vector<std::uint8_t> ghosted[] = {{}, {}, composited(2), composited(3)};
  ASSERT_GT(worst_difference(ghosted[2], f.canvas()), 20) << "frame 2 shows no ghost";

  clear_frame_cache(cache);
  go_to_frame(app, 0);
  go_to_frame(app, 1);  // a run going up
  const auto made = [&](std::uint32_t frame) { return cache.textures.contains(frame | kOnionPicture); };
  ASSERT_TRUE(f.fill_until([&] { return made(2) && made(3); })) << "the frames ahead were not made with ghosts";
  for (const std::uint32_t frame : {2u, 3u}) {
    go_to_frame(app, frame);
    EXPECT_TRUE(dirty_tile_count(c) == 0 && !app.canvas_needs_composite && !cache.awaited)
        << "frame " << frame << " was not its picture made ahead";
    EXPECT_LE(worst_difference(screen(), ghosted[frame]), 2) << "frame " << frame << " made ahead";
  }

  const struct {
    const char* what;
    std::function<void(OnionSettings&)> change;
  } looks[] = {{"opacity", [](OnionSettings& o) { o.opacity = 0.9f; }},
               {"colour", [](OnionSettings& o) { o.tint_after = {0.1f, 0.9f, 0.1f}; }},
               {"count", [](OnionSettings& o) { o.frames_before = 0; }}};
  std::uint32_t at = 3;
  for (const auto& look : looks) {
    const std::uint32_t to = at == 3 ? 2 : 3;
    ASSERT_TRUE(f.fill_until([&] { return made(to); })) << look.what;
    look.change(f.timeline().onion);
    go_to_frame(app, to);
    at = to;
    ASSERT_TRUE(f.fill_until([&] { return !cache.awaited; })) << look.what;
    const std::vector<std::uint8_t> shown = screen();
    mark_all_tiles_dirty(c);
    EXPECT_LE(worst_difference(shown, screen()), 2) << "after the " << look.what << " changed, frame " << to;
  }
}

// Ghosts placed elsewhere need pictures of their own on the GPU; a canvas composite with no
// room for those leaves them out, and its picture is not kept as the frame with its ghosts: a
// later step to the frame, with room again, shows every ghost.
TEST(FrameCacheKeeps, AFrameWhoseGhostsDidNotFitIsMadeAgain) {
  TwoFrames f;
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  Compositor& c = f.compositor();
  run_app_action(app, make_action<ActionTag::NewFrame>());
  go_to_frame(app, 2);
  f.paint({0.2, 0.9, 0.3, 0.5});
  ASSERT_EQ(f.timeline().frame_count, 3u);
  run_app_action(app, AppAction{ActionTag::ToggleOnionSkin, ActionPayload(std::in_place_type<std::uint8_t>, 1)});
  run_app_action(app, make_action<ActionTag::SetGhostShift>(RecordPayload::of(GhostShiftRequest{1, {40, 0, 0, 1}})));
  run_app_action(app, make_action<ActionTag::SetGhostShift>(RecordPayload::of(GhostShiftRequest{0, {-40, 0, 0, 1}})));
  const auto backend = make_gpu_frame_backend(app);
  // A frame composites its dirty tiles within a slice of time (a loaded machine takes
  // several): the picture is the one once every tile is drawn.
  const auto screen = [&] {
    for (int pass = 0; pass == 0 || (dirty_tile_count(c) > 0 && pass < 1000); ++pass)
      if (!backend->composite_canvas(app)) return std::vector<std::uint8_t>{};
    auto pixels = read_back_composite(c);
    return pixels ? *pixels : std::vector<std::uint8_t>{};
  };
  const auto whole = [&] {
    mark_all_tiles_dirty(c);
    return screen();
  };
  const std::uint64_t room = c.canvas_target_budget;
  c.canvas_target_budget = 0;
  go_to_frame(app, 1);
  const std::vector<std::uint8_t> starved = whole();
  EXPECT_FALSE(f.cache().textures.contains(1 | kOnionPicture)) << "kept without its ghosts";

  c.canvas_target_budget = room;
  go_to_frame(app, 0);
  (void)whole();
  go_to_frame(app, 1);
  const std::vector<std::uint8_t> stepped = screen();
  const std::vector<std::uint8_t> ghosted = whole();
  ASSERT_GT(worst_difference(ghosted, starved), 20) << "the shifted ghosts show nowhere";
  EXPECT_LE(worst_difference(stepped, ghosted), 2) << "the step showed frame 1 without its ghosts";
}

// Playing in real time, a step to a frame not made yet leaves the canvas on the last frame
// shown (nothing composited on the main thread, and that picture never kept as the new
// frame's) until the frame's picture comes; playback stopped while it waits composites the
// frame it stopped on.
TEST(FrameCacheKeeps, RealTimePlaybackHoldsTheLastFrameUntilTheNextComes) {
  TwoFrames f;
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  Timeline& t = f.timeline();
  t.playing = true;
  clear_frame_cache(f.cache());
  go_to_frame(app, 1);
  ASSERT_EQ(f.cache().awaited, std::optional<std::uint32_t>(1));
  EXPECT_EQ(dirty_tile_count(*app.gpu->compositor), 0u);
  EXPECT_LE(worst_difference(f.canvas(), f.first), 1) << "the canvas holds the frame shown last";
  keep_composited_frame(app);
  EXPECT_FALSE(f.cache().textures.contains(1)) << "the earlier frame's picture was kept as frame 1";

  // Frame 1's picture comes: from a worker, or past the wait on the main thread.
  ASSERT_TRUE(f.fill_until([&] { return !f.cache().awaited; })) << "the canvas never showed frame 1";
  EXPECT_LE(worst_difference(f.canvas(), f.second), 1) << "the canvas shows frame 1";

  clear_frame_cache(f.cache());
  go_to_frame(app, 0);
  ASSERT_EQ(f.cache().awaited, std::optional<std::uint32_t>(0));
  stop_playback(app);
  fill_frames_ahead(app);
  EXPECT_FALSE(f.cache().awaited);
  EXPECT_LE(worst_difference(f.canvas(), f.first), 1) << "stopped, the canvas shows the frame it stopped on";
}

// Playing a loop longer than the budget held when the cache started (memory short for a
// moment then: a build, an export), each pass let go of the frames the next pass shows first
// and the workers made every frame again, pass after pass, where Real time drops those not
// made in time. With memory free, the budget follows it once the loop does not fit, and the
// second pass shows every frame from the cache, none made again.
TEST(FrameCacheKeeps, ALoopPastTheStartingBudgetIsMadeOnceWhileMemoryIsFree) {
  TwoFrames f;
  f.frames = 6;
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  FrameCache& cache = f.cache();
  const std::uint64_t frame_bytes = std::uint64_t{f.width} * kCacheCanvas * 4;
  const auto available = available_memory_bytes();
  if (!available || frame_cache_budget_for(*available) < f.frames * frame_bytes) GTEST_SKIP() << "no memory free";
  clear_frame_cache(cache);
  cache.budget = 3 * frame_bytes;  // as taken when memory was short
  f.timeline().playing = true;
  // A pass: each frame made current in turn, shown once its picture is on the canvas.
  const auto pass = [&] {
    for (std::uint32_t k = 1; k <= f.frames; ++k) {
      go_to_frame(app, k % f.frames);
      if (!f.fill_until([&] { return !cache.awaited; })) return false;
      (void)f.canvas();
      keep_composited_frame(app);
    }
    return true;
  };
  ASSERT_TRUE(pass()) << "a frame never showed";
  ASSERT_TRUE(f.fill_until([&] { return cache.ahead.empty() && cache.landing.empty(); }));
  const std::uint64_t made = cache.made_ahead;
  ASSERT_TRUE(pass()) << "a frame never showed";
  EXPECT_EQ(cache.made_ahead - made, 0u) << "frames kept on the first pass were made again on the second";
  EXPECT_EQ(cache.textures.size(), f.frames) << "the loop's frames are not all kept";
  EXPECT_GE(cache.budget, f.frames * frame_bytes);
}

// A redraw that comes frames late (the cores taken by other work) steps the clock past the
// frames it can no longer show: only the frame due is put on the canvas, where each frame
// stepped past was put there and covered again at once, the late redraw made later still.
// The layers hold the frame shown (its own composite is the picture shown), and a play-once
// timeline whose last frame was stepped onto so rests on it, shown.
TEST(FrameCacheKeeps, ARedrawFramesLateShowsOnlyTheFrameDue) {
  TwoFrames f;
  f.frames = 4;
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  FrameCache& cache = f.cache();
  ASSERT_TRUE(f.keep_every_frame());
  app.playback = make_app_playback(app);
  f.timeline().frame_rate = 24;
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / 24);
  for (const PlaybackMode mode : {PlaybackMode::Loop, PlaybackMode::Once}) {
    f.timeline().playback_mode = mode;
    go_to_frame(app, mode == PlaybackMode::Loop ? 0 : 1);
    toggle_playback(app);
    ASSERT_TRUE(f.timeline().playing);
    const Instant start = std::chrono::steady_clock::now();
    step_playback_for_frame(app, start);  // one frame on, on time
    const std::uint32_t on_time = f.timeline().current_frame;
    const std::uint64_t restored = cache.restored;
    step_playback_for_frame(app, start + interval * 7 / 2);  // two frames on, the first never seen
    EXPECT_EQ(f.timeline().current_frame, std::min(on_time + 2, f.frames - 1)) << int(mode);
    EXPECT_EQ(cache.restored - restored, 1u) << "pictures put on the canvas for one late redraw, " << int(mode);
    EXPECT_EQ(f.timeline().playing, mode == PlaybackMode::Loop) << "a play-once timeline ends on its last frame";
    if (f.timeline().playing) toggle_playback(app);
    const auto shown = f.canvas();
    EXPECT_EQ(worst_difference(shown, f.composite()), 0) << "the layers hold the frame shown, " << int(mode);
  }
}

// On a loaded machine the main thread's composite of a played frame (its picture not kept
// yet) is cut off at the frame's budget, and the next step marks the next frame's tiles
// before it ends: the canvas stayed on tiles of frames never finished, none kept, for as long
// as playback ran. A kept picture now covers the tiles played steps alone left waiting, and
// the canvas shows its frame exactly, playing and once stopped; tiles anything else marked
// still wait for their composite.
TEST(FrameCacheKeeps, APlayedFramesPictureCoversTheTilesEarlierStepsLeft) {
  TwoFrames f;
  f.frames = 3;
  if (!f.make()) GTEST_SKIP() << "no headless GPU";
  App& app = f.app;
  FrameCache& cache = f.cache();
  Compositor& c = f.compositor();
  ASSERT_TRUE(f.keep_every_frame());
  f.timeline().playing = true;
  // The step to frame 1 finds the canvas's own composite unfinished (marked whole, as when a
  // document just opened plays at once): it composites frame 1 on the main thread, cut off
  // before any tile is done.
  mark_all_tiles_dirty(c);
  std::uint64_t restored = cache.restored;
  go_to_frame(app, 1);
  ASSERT_EQ(cache.restored, restored) << "tiles marked by no step were covered by a picture";
  ASSERT_GT(dirty_tile_count(c), 0u);
  go_to_frame(app, 2);
  EXPECT_EQ(cache.restored - restored, 1u) << "frame 2's kept picture was not put on the canvas";
  EXPECT_EQ(dirty_tile_count(c), 0u) << "the tiles of the frame passed still wait";
  EXPECT_NE(kept_frame_on_canvas(app), nullptr);
  const auto shown = f.canvas();
  EXPECT_EQ(worst_difference(shown, f.composite()), 0) << "the canvas is not frame 2";
  // Tiles another change marked between two steps wait for a composite.
  restored = cache.restored;
  mark_all_tiles_dirty(c);
  go_to_frame(app, 0);
  EXPECT_EQ(cache.restored, restored) << "tiles another change marked were covered";
  go_to_frame(app, 1);
  EXPECT_EQ(cache.restored - restored, 1u);
  stop_playback(app);
  fill_frames_ahead(app);
  const auto stopped = f.canvas();
  EXPECT_EQ(worst_difference(stopped, f.composite()), 0) << "stopped, the canvas is not frame 1";
}

}  // namespace
}  // namespace quoril
