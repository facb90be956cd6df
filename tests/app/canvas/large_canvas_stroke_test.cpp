// A stroke on a large canvas: it shows from the press on, kept in the tiles it touches (its
// memory theirs, not the canvas's), reaches the layer at the release, and one undo takes it
// back. The live stroke's tiles are shown a frame's budget at a time.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include <unistd.h>

#include "app/tools/canvas_tool_input.h"
#include "app/tools/vector_tools_host.h"
#include "canvas/stroke_tiles.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_paint.h"
#include "app/canvas/canvas_view_input.h"
#include "canvas/compositor.h"
#include "canvas/tile_readback.h"
#include "app/commands/app_commands.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_tabs.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "platform/gpu/gpu.h"
#include "platform_gpu/headless_device.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "ui/tools/tool_settings.h"

namespace quoril {
namespace {

constexpr std::uint32_t kSide = 8192;

CanvasPointerEvent pointer(std::uint8_t phase, double x, double y) {
  CanvasPointerEvent e;
  e.phase = phase;
  e.x = x;
  e.y = y;
  e.pressure = 1.0f;
  e.time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return e;
}

// Frames of the canvas paint until `done`; false past the hang limit.
template <typename F>
bool frames_until(App& app, F done) {
  const auto limit = std::chrono::steady_clock::now() + test::kHangLimit;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    update_canvas_paint(app);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

bool any_alpha(std::span<const std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 0) return true;
  return false;
}

// A new document of kSide in a window of 800 x 600 with the window's canvas input; false
// without a GPU device (a document that cannot be installed fails the test).
bool open_large_canvas(App& app) {
  if (!test::attach_headless_gpu(app, 800, 600)) return false;
  if (!install_document_in_new_tab(app, test::make_document(app, kSide, kSide, std::nullopt, false))) {
    ADD_FAILURE() << "the document was not installed";
    return false;
  }
  app.canvas = make_canvas_view_input(app);
  return true;
}

// The process's resident bytes (the software renderer keeps textures there). Memory freed
// and kept by the allocator is given back first: what counts is what the process holds.
// Under the software renderer the first draw of a tool compiles its shaders on the main
// thread, whose heap keeps the compiler's 120-150 MB of freed memory resident otherwise.
std::int64_t resident_bytes() {
  ::malloc_trim(0);
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long long size = 0, resident = 0;
  const bool read = std::fscanf(f, "%lld %lld", &size, &resident) == 2;
  std::fclose(f);
  return read ? resident * ::sysconf(_SC_PAGESIZE) : 0;
}

// The process's minor page faults so far: a canvas-sized buffer written whole takes one a page.
std::int64_t minor_faults() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt;
}

// The slot's pixels of the tile under a canvas point, or none where the stroke has no slot.
std::vector<std::uint8_t> stroke_pixels_near(App& app, const StrokeTiles& tiles, std::uint32_t x, std::uint32_t y) {
  const std::uint64_t across = (kSide + kTileSize - 1) / kTileSize;
  const StrokeTileSlot* slot = tiles.find(std::uint64_t{y / kTileSize} * across + x / kTileSize);
  if (!slot) return {};
  return testing::read_texture(*app.device, slot->page, slot->x, slot->y, kTileSize, kTileSize);
}

TEST(LargeCanvasStroke, AStrokeShowsAtOnceFromTheTilesItTouchesReachesTheLayerAndUndoes) {
  test::FakeApp f;
  App& app = f.app;
  if (!open_large_canvas(app)) GTEST_SKIP() << "no headless GPU device";
  DocumentLayers& doc = app.live->content.layers_state;
  const std::size_t layer = doc.active_layer;
  const UndoHistory& history = *app.live->content.undo_history;

  const auto at = app_window_to_canvas(app, 400, 300);
  ASSERT_TRUE(at.has_value());
  const auto cx = std::uint32_t((*at)[0]), cy = std::uint32_t((*at)[1]);
  ASSERT_TRUE(cx >= 64 && cy >= 64 && cx + 256 < kSide && cy + 64 < kSide);
  app.canvas->route_canvas_pointer_event(pointer(kPointerDown, 400, 300));
  ASSERT_TRUE(open_stroke_texture(app).has_value()) << "the press waited for a picture of the stroke";
  const std::size_t steps_at_press = history.undo.size();
  for (int i = 1; i <= 6; ++i) app.canvas->route_canvas_pointer_event(pointer(kPointerMoved, 400 + i * 4, 300));

  const StrokeTiles& tiles = *open_stroke_texture(app)->tiles;
  ASSERT_TRUE(frames_until(app, [&] { return any_alpha(stroke_pixels_near(app, tiles, cx, cy)); }))
      << "the samples painted never reached the stroke's tiles";
  EXPECT_TRUE(stroke_pixels_near(app, tiles, 32, kSide - 32).empty()) << "a tile far from the stroke got a slot";

  app.canvas->route_canvas_pointer_event(pointer(kPointerUp, 428, 300));
  ASSERT_TRUE(frames_until(app, [&] { return history.undo.size() > steps_at_press; })) << "the stroke never landed";
  ASSERT_LT(layer, doc.layers.size());
  const std::uint64_t across = (kSide + kTileSize - 1) / kTileSize;
  const std::uint64_t middle = std::uint64_t{cy / kTileSize} * across + cx / kTileSize;
  const Layer& painted = doc.layers[doc.active_layer];
  ASSERT_LT(middle, painted.tiles.size());
  ASSERT_TRUE(painted.tiles[middle]) << "the stroke did not reach the layer";
  {
    std::lock_guard lock(painted.tiles[middle]->mutex);
    EXPECT_TRUE(any_alpha(unpack_tile_blob(painted.tiles[middle]->state.packed)));
  }

  run_app_action(app, make_action<ActionTag::Undo>());
  const Layer& undone = doc.layers[doc.active_layer];
  EXPECT_TRUE(middle >= undone.tiles.size() || !undone.tiles[middle]) << "undo left the stroke in the layer";
}

// A stroke across a third of the canvas costs the memory of the tiles it touches, not of the
// canvas: a canvas-sized stroke texture added a whole canvas of pixels (256 MB here) to the
// process under a software renderer. The next stroke gives the first one's tiles back.
TEST(LargeCanvasStroke, AStrokesMemoryFollowsTheTilesItTouches) {
  test::FakeApp f;
  App& app = f.app;
  if (!open_large_canvas(app)) GTEST_SKIP() << "no headless GPU device";
  const auto from = app_window_to_canvas(app, 80, 125), to = app_window_to_canvas(app, 80 + 14 * 9.5, 125 + 14 * 9.5);
  ASSERT_TRUE(from && to);
  ASSERT_TRUE((*from)[0] > 0 && (*from)[1] > 0 && (*to)[0] < kSide && (*to)[1] < kSide) << "the stroke leaves the canvas";
  // The composite is made and zeroed by the storage worker: what it takes is not the stroke's.
  ASSERT_TRUE(frames_until(app, [&] { return step_awaited_canvas(app); })) << "the canvas never landed";
  const std::int64_t before = resident_bytes();
  app.canvas->route_canvas_pointer_event(pointer(kPointerDown, 80, 125));
  // Drawn as a hand draws it, frames between the samples.
  for (int i = 1; i <= 16; ++i) {
    app.canvas->route_canvas_pointer_event(pointer(kPointerMoved, 80 + i * 9.5, 125 + i * 9.5));
    for (int k = 0; k < 3; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      update_canvas_paint(app);
    }
  }
  ASSERT_TRUE(open_stroke_texture(app).has_value()) << "the stroke has no picture";
  const StrokeTiles& tiles = *open_stroke_texture(app)->tiles;
  ASSERT_TRUE(frames_until(app, [&] {
    for (const auto& at : {*from, *to}) {
      const auto x = std::uint32_t(std::clamp(double(at[0]), 0.0, kSide - 1.0)), y = std::uint32_t(std::clamp(double(at[1]), 0.0, kSide - 1.0));
      if (!any_alpha(stroke_pixels_near(app, tiles, x, y))) return false;
    }
    return true;
  })) << "the stroke's ends never reached its tiles";
  const std::uint64_t pixels = std::uint64_t{kSide} * kSide * 4;
  // The diagonal crosses a few dozen tiles of the 1,024: a page or two.
  EXPECT_LE(tiles.page_bytes(), pixels / 8) << "the stroke held " << tiles.page_bytes() << " bytes of pages";
  // Beside them the brush's CPU buffers where it painted; a canvas of pixels is far more.
  const std::int64_t grown = resident_bytes() - before;
  EXPECT_LT(grown, std::int64_t(pixels / 2)) << "the stroke added " << grown / 1000000 << " MB";
  app.canvas->route_canvas_pointer_event(pointer(kPointerUp, 80 + 16 * 9.5, 125 + 16 * 9.5));
  settle_canvas_paint(app);

  // A dot: its one or few tiles, the diagonal's given back.
  const std::size_t diagonal = tiles.slot_count();
  app.canvas->route_canvas_pointer_event(pointer(kPointerDown, 600, 125));
  app.canvas->route_canvas_pointer_event(pointer(kPointerUp, 600, 125));
  settle_canvas_paint(app);
  EXPECT_LE(tiles.slot_count(), 4u) << "the diagonal's " << diagonal << " tiles were kept";
}

// Smudge and Blur are shown through the tiles they touch, as the brush is: neither makes a
// canvas-sized texture or canvas-sized CPU copies that count (with them a stroke here added
// some 1.5 GB, six canvases of pixels: the stroke and coverage textures, the stroke buffers,
// the layer's working copies). What the held stroke shows is what lands, and one undo takes it
// back.
TEST(LargeCanvasStroke, SmudgeAndBlurCostTheTilesTheyTouchAndLandWhatTheyShowed) {
  test::FakeApp f;
  App& app = f.app;
  if (!open_large_canvas(app)) GTEST_SKIP() << "no headless GPU device";
  ASSERT_TRUE(frames_until(app, [&] { return step_awaited_canvas(app); })) << "the canvas never landed";
  Compositor& c = *app.gpu->compositor;
  mark_all_tiles_dirty(c);
  ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, {}).has_value());
  const StrokeTexture& t = canvas_paint_input_of(app)->paint().texture;
  // A line for them to work on.
  app.canvas->route_canvas_pointer_event(pointer(kPointerDown, 300, 300));
  for (int i = 1; i <= 20; ++i) app.canvas->route_canvas_pointer_event(pointer(kPointerMoved, 300 + i * 10, 300));
  app.canvas->route_canvas_pointer_event(pointer(kPointerUp, 500, 300));
  settle_canvas_paint(app);
  ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, {}).has_value());
  const auto at = app_window_to_canvas(app, 400, 300);
  ASSERT_TRUE(at.has_value());
  constexpr std::uint32_t kArea = 192;
  const std::uint32_t ax = std::uint32_t((*at)[0]) - kArea / 2, ay = std::uint32_t((*at)[1]) - kArea / 2;
  const auto area = [&] { return testing::read_texture(*app.device, c.close.texture, ax, ay, kArea, kArea); };
  const std::vector<std::uint8_t> line = area();
  ASSERT_TRUE(any_alpha(line)) << "the line is not under the strokes";
  const UndoHistory& history = *app.live->content.undo_history;
  const std::uint64_t pixels = std::uint64_t{kSide} * kSide * 4;

  // Smudge also as it smears every layer: it picks up from the composite as the press found
  // it, which a copy of the whole composite kept (a canvas of pixels more at the press).
  struct Case {
    ToolId tool;
    bool all_layers;
  };
  for (const auto [tool, all_layers] : {Case{tool::kSmudge, false}, Case{tool::kBlur, false}, Case{tool::kSmudge, true}}) {
    app_tool_settings(app).smudge_sample_all_layers = all_layers;
    set_canvas_tool(app, tool);
    for (int i = 0; i < 3; ++i) update_canvas_paint(app);
    const std::int64_t before = resident_bytes();
    const std::size_t steps = history.undo.size();
    const std::int64_t faults_before = minor_faults();
    app.canvas->route_canvas_pointer_event(pointer(kPointerDown, 400, 280));
    // The press sets up the layer's canvas-sized copies without writing them (a gigabyte each
    // on a print-size canvas, most of a second to write).
    const std::int64_t press_faults = minor_faults() - faults_before;
    EXPECT_LT(press_faults, std::int64_t(pixels / 4096 / 8))
        << "tool " << int(tool) << ": the press touched " << press_faults << " pages";
    for (int i = 1; i <= 8; ++i) {
      app.canvas->route_canvas_pointer_event(pointer(kPointerMoved, 400, 280 + i * 5));
      update_canvas_paint(app);
      ASSERT_TRUE(composite_live_stroke(app, {}));
    }
    // Under half a canvas, as the brush's diagonal above: a canvas-sized copy of any kind is
    // over it, while the first of these strokes also pays the process's one-time costs (9-75 MB
    // beside a load, where the later ones add 5 MB or less).
    const std::int64_t grown = resident_bytes() - before;
    EXPECT_LT(grown, std::int64_t(pixels / 2)) << "tool " << int(tool) << (all_layers ? " on every layer" : "") << ": the stroke added " << grown / 1000000 << " MB";
    EXPECT_FALSE(t.texture || t.coverage) << "tool " << int(tool) << " made a canvas-sized texture";
    const std::vector<std::uint8_t> shown = area();
    app.canvas->route_canvas_pointer_event(pointer(kPointerUp, 400, 320));
    settle_canvas_paint(app);
    ASSERT_GT(history.undo.size(), steps) << "tool " << int(tool) << ": the stroke never landed";
    ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, {}).has_value());
    const std::vector<std::uint8_t> landed = area();
    std::size_t changed = 0, differ = 0;
    for (std::size_t i = 0; i < landed.size(); ++i) {
      changed += landed[i] != line[i];
      differ += std::abs(int(landed[i]) - int(shown[i])) > 1;
    }
    EXPECT_GT(changed, 100u) << "tool " << int(tool) << " changed nothing";
    EXPECT_LE(differ, changed / 100) << "tool " << int(tool) << ": what landed is not what the held stroke showed";
    run_app_action(app, make_action<ActionTag::Undo>());
    mark_all_tiles_dirty(c);
    ASSERT_TRUE(composite_canvas(c, app.live->content.layers_state, {}).has_value());
    EXPECT_TRUE(area() == line) << "tool " << int(tool) << ": undo did not take the stroke back";
  }
}

// A stroke whose samples all arrive before a frame runs (a long diagonal sent at once) lands
// as the same stroke drawn with frames between its samples: the stamp worker waiting for the
// window to take its patches loses none of them.
TEST(LargeCanvasStroke, AStrokeSentAtOnceLandsAsTheSameStrokeDrawnWithFramesBetween) {
  test::FakeApp f;
  App& app = f.app;
  if (!open_large_canvas(app)) GTEST_SKIP() << "no headless GPU device";
  ASSERT_TRUE(frames_until(app, [&] { return step_awaited_canvas(app); })) << "the canvas never landed";
  const UndoHistory& history = *app.live->content.undo_history;
  // The same samples and times both ways.
  const auto from = app_window_to_canvas(app, 100, 130), to = app_window_to_canvas(app, 420, 450);
  ASSERT_TRUE(from && to);
  ASSERT_TRUE((*from)[0] > 0 && (*from)[1] > 0 && (*to)[0] < kSide && (*to)[1] < kSide) << "the stroke leaves the canvas";
  std::vector<CanvasPointerEvent> events{pointer(kPointerDown, 100, 130)};
  for (int i = 1; i <= 160; ++i) events.push_back(pointer(kPointerMoved, 100 + i * 2, 130 + i * 2));
  events.push_back(pointer(kPointerUp, 420, 450));
  for (std::size_t i = 0; i < events.size(); ++i) events[i].time = 1000.0 + double(i) / 120.0;
  const auto landed = [&](bool frames_between) {
    const std::size_t steps = history.undo.size();
    for (const CanvasPointerEvent& e : events) {
      app.canvas->route_canvas_pointer_event(e);
      if (frames_between)
        for (int k = 0; k < 2; ++k) update_canvas_paint(app);
    }
    const PaintState& paint = canvas_paint_input_of(app)->paint();
    EXPECT_TRUE(frames_until(app, [&] {
      return !paint.engine.stroke_in_progress && !paint.engine.wait.deadline && !paint.merging;
    })) << "the stroke never landed";
    settle_canvas_paint(app);
    EXPECT_GT(history.undo.size(), steps);
    std::vector<std::vector<std::uint8_t>> tiles;
    const Layer& layer = app.live->content.layers_state.layers[app.live->content.layers_state.active_layer];
    for (const TileRef& t : layer.tiles) {
      if (!t) {
        tiles.emplace_back();
        continue;
      }
      auto read = read_tile_pixels(*app.store, std::span<const TileRef>(&t, 1));
      EXPECT_TRUE(read && read->size() == 1) << "a tile of the stroke could not be read";
      tiles.push_back(read && read->size() == 1 ? std::vector<std::uint8_t>((*read)[0].begin(), (*read)[0].end())
                                                : std::vector<std::uint8_t>{});
    }
    return tiles;
  };
  const auto slow = landed(true);
  std::size_t painted = 0;
  for (const auto& t : slow) painted += any_alpha(t);
  EXPECT_GT(painted, 20u) << "the diagonal painted too few tiles to tell";
  run_app_action(app, make_action<ActionTag::Undo>());
  const auto fast = landed(false);
  EXPECT_TRUE(fast == slow) << "the stroke sent at once landed otherwise";
}

// A frame with the live stroke's tiles to show gives them its time: the canvas's other tiles
// (here all of it, as a canvas still filling in) wait for a frame without them, and go on
// filling in between the stroke's patches and after its release.
TEST(LargeCanvasStroke, AFrameShowingTheLiveStrokeLeavesTheOtherTilesForALaterOne) {
  test::FakeApp f;
  App& app = f.app;
  if (!open_large_canvas(app)) GTEST_SKIP() << "no headless GPU device";
  ASSERT_TRUE(frames_until(app, [&] { return step_awaited_canvas(app); })) << "the canvas never landed";
  Compositor& c = *app.gpu->compositor;
  mark_all_tiles_dirty(c);
  CompositeInputs inputs;
  inputs.tile_budget = 4;
  const auto filled_in = [&] {
    const std::uint64_t before = dirty_tile_count(c);
    EXPECT_TRUE(composite_held_move_first(app, inputs));
    return before - dirty_tile_count(c);
  };

  app.canvas->route_canvas_pointer_event(pointer(kPointerDown, 400, 300));
  for (int i = 1; i <= 6; ++i) app.canvas->route_canvas_pointer_event(pointer(kPointerMoved, 400 + i * 4, 300));
  ASSERT_TRUE(frames_until(app, [&] { return live_stroke_tiles_waiting(app); })) << "the stroke never had tiles to show";
  EXPECT_EQ(filled_in(), 0u) << "a frame showing the stroke composited other tiles beside it";
  ASSERT_TRUE(composite_live_stroke(app, inputs));
  ASSERT_FALSE(live_stroke_tiles_waiting(app)) << "the budget left the stroke's few tiles waiting";
  EXPECT_EQ(filled_in(), 4u) << "a frame without the stroke's tiles did not fill in";

  app.canvas->route_canvas_pointer_event(pointer(kPointerUp, 428, 300));
  settle_canvas_paint(app);
  EXPECT_EQ(filled_in(), 4u) << "the canvas did not fill in after the release";
}

TEST(LargeCanvasStroke, AFrameShowsTheLiveStrokesFirstTilesUpToItsBudget) {
  struct Case {
    std::set<std::uint64_t> waiting;
    std::uint64_t budget;
    std::vector<std::uint64_t> shown;
    std::set<std::uint64_t> left;
  };
  const Case cases[] = {
      {{9, 2, 5, 1}, 3, {1, 2, 5}, {9}},
      {{9, 2}, 8, {2, 9}, {}},
      {{4, 3}, 0, {3}, {4}},  // one tile at least, or a stroke would never show
  };
  for (const Case& c : cases) {
    std::set<std::uint64_t> waiting = c.waiting;
    EXPECT_EQ(take_live_stroke_cells(waiting, c.budget), c.shown) << "budget " << c.budget;
    EXPECT_EQ(waiting, c.left) << "budget " << c.budget;
  }
}

}  // namespace
}  // namespace quoril
