// A Selection-tool drag of vector objects as the window runs it, headless: an App with the
// window's interface, canvas input and frame back end over a surface whose frames go nowhere
// (the software renderer where the machine has no GPU). Each frame's pointer steps (three, as
// a pointer moving at 125 Hz gives a frame of 40 Hz) go to the canvas input and the interface
// as the window's events do, then the whole frame runs (interface, commands, composite, screen
// pass, present) and waits for the device, as the screen's next frame would. `frame_ms` is the
// median of a frame and its steps, `fps` what that gives; `mean_ms` and `p90_ms` take in the
// frames a composite after the lift spreads over; `held_ms` the time from the press until
// the moved picture follows the pointer (the lift draws it first); `release_ms` the release and the frames until the move is one undo
// step, `settled_ms` until nothing is left to draw or composite, `release_worst_ms` the longest of
// those frames (the release's own work in the first) and `release_frames` how many.
// QUORIL_BENCH_FRAMES=1 prints every frame's time, the drag's and then the release's.
// Figures (cores 0-7, load 12-15 on 15 cores, two runs each, against the build before in the
// same run), once a moved picture stays whole while its tiles composite again: WholeGroup/5000
// longest drag frame 124-158 -> 97-117 ms (the lift: no 64 MB scratch zeroed), the release's
// frame 111-113 ms (its commit draws the group's 256 tiles, 50-60 ms), held 470-520 ms;
// OneObject/5000 and /20000 longest frame 106-124 -> 54-86 ms, held 146-154 ms. With the
// picture following the pointer from the lift's first frame (the old tiles catching up
// under it), cores 8-14, load 6-9: OneObject/5000 held 95 ms, longest frame 72 ms;
// WholeGroup/5000 held 155 ms, longest 90 ms, release frame 99 ms. With the release's
// tiles drawn by a worker under the landing picture and the selection's outlines made again
// only when they change (flattened across the pool), cores 8-14, load 4-6, two runs against
// the build before in the same run: WholeGroup/5000 release frame 107-116 -> 40-50 ms, the
// frames after it 53-67 -> 22-72 ms, most 45-55 (the tile budget's composite ~25 ms, the
// software renderer's drawing of 5,000 outlines ~11 ms, the Objects thumbnails' pass ~4 ms);
// OneObject/5000 release frame 27-30 -> 13-18 ms. The lift's frame (the group's picture drawn,
// ~40 ms of it) stays ~100 ms in both.
// With a layer of one square over the paths' (cores 8-14, load 15-25, against the build before
// in the same run), once the picture laid over the screen carries that layer over the object
// instead of the object's tiles being composited with it each step: OneObjectUnderALayer/5000
// median frame 12.97 -> 6.31 ms (77 -> 158 fps; OneObject/5000 6.29 ms beside it), /20000
// 13.9 -> 12.4 ms (one run; the machine's load moved the rows by more than that).
// - OneObject/N: one path dragged among N-1 others on a 4096 x 4096 canvas, against N = 1
//   in the same run (the same drag where nothing else is drawn).
// - OneObjectWholeComposite/N: the same drag with a whole composite asked for after the lift
//   and after the release, as the program did before a move composited only the cells its
//   object left and reached: the baseline of that change, in the same run.
// - OneObjectUnderALayer/N: the same drag with a layer over the paths' holding one small
//   square (a layer of notes or lettering over the artwork).
// - WholeGroup/N: the group holding all N paths dragged; WholeGroupUnderALayer/N the same
//   with the layer of one square over them.
// - OneObjectStored/N, WholeGroupStored/N: the same drags in a document that mixes on its
//   stored values, as an opened SVG does.
// - ZoomOut/N/Z: six wheel steps out from Z screen pixels a canvas pixel (0: fitted) over
//   the paths, frames until the view settles.
// Left out: presenting to a real window (the surface's frames go nowhere; under Xvfb the
// present of a 1280 x 800 frame costs a few milliseconds more). Another baseline of the
// program before a change is its own build of this file, run on the same cores right after.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/tools/canvas_tool_input.h"
#include "app/canvas/canvas_reset.h"
#include "app/frame/gpu_start.h"
#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/canvas/sharp_view_host.h"
#include "app/commands/app_commands.h"
#include "app/documents/canvas_preparation.h"
#include "app/app_gpu.h"
#include "app/frame/frame.h"
#include "app/frame/screen_pass.h"
#include "app/frame/surface_config.h"
#include "app/frame/ui_host.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_host.h"
#include "bench_gpu_app.h"
#include "canvas/canvas_view.h"
#include "canvas/window_surface.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "graphic_layer_fixture.h"
#include "platform/gpu/surface.h"
#include "platform/window_event.h"
#include "vector/geometry/node_bounds.h"

namespace vector_drag_window_bench {

namespace {

using namespace quoril;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSide = 4096;
constexpr std::uint32_t kWidth = 1280, kHeight = 800;

double now_seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The App the window makes, on the bench device and a headless surface.
bool attach_window(App& app) {
  (void)bench::gpu_app_folder();
  auto device = bench::bench_device();
  if (!device) return false;
  app.device = device;
  auto g = std::make_unique<AppGpu>();
  g->surface.device = device;
  g->surface.label = "main";
  g->surface.configuration = main_surface_configuration(kWidth, kHeight);
  if (!create_window_surface(g->surface, [] { return gpu::Surface::create_headless(kWidth, kHeight); })) return false;
  app.store = make_gpu_tile_store(device, kDefaultCachePages);
  auto compositor = create_compositor(device, app.store);
  if (!compositor) return false;
  g->compositor = std::move(*compositor);
  g->lookup = create_color_lookup_set(*device);
  g->quad_vertices = device->create_buffer({"canvas quad", 64, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  g->quad_indices = device->create_buffer({"canvas quad indices", 12, gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  device->queue().write_buffer(g->quad_indices, 0, {reinterpret_cast<const std::uint8_t*>(indices), sizeof(indices)});
  app.gpu = std::move(g);
  app.frame = make_gpu_frame_backend(app);
  app.canvas = make_canvas_view_input(app);
  app.ui = create_ui_host(app);
  app.ui_hooks.run_ui_frame = [](App& a) {
    UiFrameOutput out;
    out.repaint_delay = run_ui_host_frame(a, now_seconds(), kWidth, kHeight);
    out.canvas_area = ui_host_canvas_area(a);
    return out;
  };
  app.ui_hooks.paint_ui = paint_ui_host;
  app.ui_hooks.ui_draw_key = ui_host_draw_key;
  return true;
}

void open_paths(App& app, VectorNodeList nodes, bool layer_above = false, bool stored = false) {
  auto doc = std::make_unique<OpenDocument>();
  doc->content.layers_state = build_new_document(app.store, kSide, kSide, std::nullopt);
  doc->content.undo_history = make_empty_undo_history();
  doc->content.width = doc->content.height = kSide;
  if (stored) doc->content.layers_state.color_mixing = ColorMixing::StoredValues;
  Layer layer = bench::graphic_layer(nodes, kSide);
  layer.id = 1'000'000;
  layer.name = "Paths";
  doc->content.layers_state.layers.push_back(std::move(layer));
  doc->content.layers_state.active_layer = doc->content.layers_state.layers.size() - 1;
  if (layer_above) {
    // One small square in a corner, on a layer of its own over the paths.
    VectorObject square;
    square.id = 9'999'999;
    SubPath sp;
    sp.closed = true;
    for (VectorPoint p : {VectorPoint{100, 100}, {300, 100}, {300, 300}, {100, 300}}) sp.anchors.push_back({p, p, p});
    square.subpaths = {sp};
    AppearanceItem fill;
    fill.paint = SolidPaint{{32, 64, 208, 255}, std::nullopt, 1.0f};
    square.appearance.rows = {fill};
    Layer above = bench::graphic_layer({make_vector_node(std::move(square))}, kSide);
    above.id = 1'000'001;
    above.name = "Notes";
    doc->content.layers_state.layers.push_back(std::move(above));
  }
  app.live = std::move(doc);
  (void)reset_canvas_for_document(app, kSide, kSide);
}

void frame(App& app) {
  (void)update_frame(app, Clock::now());
  (void)app.device->poll_wait();
}

// Frames until every tile is composited; false past the limit.
bool settle(App& app) {
  const auto limit = Clock::now() + std::chrono::minutes(3);
  for (int quiet = 0; quiet < 3;) {
    frame(app);
    quiet = canvas_awaits_texture(app) || dirty_tile_count(*app.gpu->compositor) != 0 ? 0 : quiet + 1;
    if (Clock::now() > limit) return false;
  }
  return true;
}

void pointer(App& app, std::uint8_t phase, double x, double y) {
  window_event::PointerMotion motion;
  motion.x = x, motion.y = y;
  ui_host_window_event(app, motion);
  if (phase != kPointerMoved) {
    window_event::ButtonChanged button;
    button.button.kind = MouseButton::Kind::Left;
    button.state = phase == kPointerDown ? ElementState::Pressed : ElementState::Released;
    ui_host_window_event(app, button);
  }
  CanvasPointerEvent e;
  e.x = x, e.y = y, e.phase = phase, e.time = now_seconds();
  e.pressure = phase == kPointerUp ? 0.0f : 1.0f;
  app.canvas->route_canvas_pointer_event(e);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The scene: `paths` random paths, the last of them (or, with `grouped`, the group of all)
// pressed on and dragged 60 frames of three steps of 4/3 window pixels towards the window's
// middle. `whole_composite`: the composite after the lift and after the release is asked for
// whole.
void drag(benchmark::State& state, bool grouped, bool whole_composite = false, bool layer_above = false,
          bool stored = false) {
  const auto paths = std::size_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    App app;
    if (!attach_window(app)) return state.SkipWithError("no headless OpenGL 4.5 device");
    VectorNodeList nodes = bench::random_objects(7, kSide, paths, bench::RandomObjectKind::StrokedCurves);
    const std::uint64_t held = grouped ? 9'000'000 : nodes.back()->id();
    if (grouped) {
      VectorGroup g;
      g.id = held;
      g.children = std::move(nodes);
      nodes = {make_vector_node(std::move(g))};
    }
    open_paths(app, nodes, layer_above, stored);
    follow_page_mode(app, DocumentMode::Vector);
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
    if (!settle(app)) return state.SkipWithError("the canvas never settled");
    // The press: on the last path's middle (on top of the rest), in window pixels.
    const VectorNode& top = grouped ? *nodes[0]->group()->children.back() : *nodes.back();
    const auto b = node_bounds(top, kIdentityTransform);
    if (!b) return state.SkipWithError("no bounds");
    const auto at = app_canvas_to_window(app, ((*b)[0] + (*b)[2]) / 2, ((*b)[1] + (*b)[3]) / 2);
    if (!at) return state.SkipWithError("no view");
    const std::size_t steps_before = app.live->content.undo_history->undo.size();
    state.ResumeTiming();

    std::vector<double> frames;
    double x = (*at)[0], y = (*at)[1];
    // Towards the middle of the window, so that the object stays in sight.
    const double sx = x < kWidth / 2.0 ? 1 : -1, sy = y < kHeight / 2.0 ? 1 : -1;
    const auto press = Clock::now();
    pointer(app, kPointerDown, x, y);
    frame(app);
    state.counters["press_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - press).count();
    for (int i = 0; i < 60; ++i) {
      const auto t = Clock::now();
      for (int k = 0; k < 3; ++k) {
        x += 4.0 / 3 * sx, y += (i % 2 && k == 0) ? sy : 0;
        pointer(app, kPointerMoved, x, y);
      }
      if (whole_composite && i == 0) app.canvas_needs_composite = true;
      frame(app);
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
      // The picture follows the pointer once the tiles the object left show it no more.
      if (const auto shown = lifted_screen_picture(app); shown && shown->clips.empty() && !state.counters.count("held_ms"))
        state.counters["held_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - press).count();
    }
    const auto release = Clock::now();
    std::vector<double> after;  // the release's frame and those until nothing is left to composite
    const auto timed_frame = [&](Clock::time_point t) {
      frame(app);
      after.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    };
    pointer(app, kPointerUp, x, y);
    if (whole_composite) app.canvas_needs_composite = true;
    timed_frame(release);
    while (app.live->content.undo_history->undo.size() == steps_before && Clock::now() - release < std::chrono::seconds(30))
      timed_frame(Clock::now());
    state.counters["release_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - release).count();
    if (app.live->content.undo_history->undo.size() == steps_before) return state.SkipWithError("the move was never recorded");
    // Frames until nothing is left to composite.
    const auto settle_limit = Clock::now() + std::chrono::seconds(30);
    while (canvas_awaits_texture(app) || app.canvas_needs_composite || dirty_tile_count(*app.gpu->compositor) != 0 ||
           !vector_redraw_cells(app).empty()) {
      if (Clock::now() > settle_limit) return state.SkipWithError("the canvas never settled after the release");
      timed_frame(Clock::now());
    }
    state.counters["release_worst_ms"] = *std::max_element(after.begin(), after.end());
    state.counters["release_frames"] = double(after.size());
    if (std::getenv("QUORIL_BENCH_FRAMES")) {
      for (double f : frames) std::fprintf(stderr, "%.1f ", f);
      std::fprintf(stderr, "| ");
      for (double f : after) std::fprintf(stderr, "%.1f ", f);
      std::fprintf(stderr, "\n");
    }
    state.counters["settled_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - release).count();
    const double m = median(frames);
    state.counters["frame_ms"] = m;
    state.counters["fps"] = m > 0 ? 1000.0 / m : 0;
    state.counters["worst_ms"] = *std::max_element(frames.begin(), frames.end());
    double sum = 0;
    for (double f : frames) sum += f;
    state.counters["mean_ms"] = sum / double(frames.size());
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    state.counters["p90_ms"] = sorted[sorted.size() * 9 / 10];
    state.PauseTiming();
    destroy_app_gpu(app);
    state.ResumeTiming();
  }
}

void BM_OneObject(benchmark::State& state) { drag(state, false); }
BENCHMARK(BM_OneObject)->Arg(1)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_OneObjectWholeComposite(benchmark::State& state) { drag(state, false, true); }
BENCHMARK(BM_OneObjectWholeComposite)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_OneObjectUnderALayer(benchmark::State& state) { drag(state, false, false, true); }
BENCHMARK(BM_OneObjectUnderALayer)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WholeGroup(benchmark::State& state) { drag(state, true); }
BENCHMARK(BM_WholeGroup)->Arg(1)->Arg(5'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WholeGroupUnderALayer(benchmark::State& state) { drag(state, true, false, true); }
BENCHMARK(BM_WholeGroupUnderALayer)->Arg(5'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_OneObjectStored(benchmark::State& state) { drag(state, false, false, false, true); }
BENCHMARK(BM_OneObjectStored)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WholeGroupStored(benchmark::State& state) { drag(state, true, false, false, true); }
BENCHMARK(BM_WholeGroupStored)->Arg(5'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Six wheel steps out about the window's middle, a frame after each (16 ms apart), from a
// view of `zoom` screen pixels per canvas pixel (0: fitted), then frames until nothing is left
// to composite and no close-view picture is waiting: `settled_ms` from the first step.
void BM_ZoomOut(benchmark::State& state) {
  const auto paths = std::size_t(state.range(0));
  const double start = double(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    App app;
    if (!attach_window(app)) return state.SkipWithError("no headless OpenGL 4.5 device");
    open_paths(app, bench::random_objects(7, kSide, paths, bench::RandomObjectKind::StrokedCurves));
    follow_page_mode(app, DocumentMode::Vector);
    const auto quiet = [&] {
      return !canvas_awaits_texture(app) && dirty_tile_count(*app.gpu->compositor) == 0 && !sharp_view_pending(app);
    };
    const auto until_quiet = [&] {
      const auto limit = Clock::now() + std::chrono::minutes(2);
      for (int still = 0; still < 3 && Clock::now() < limit;) {
        (void)poll_sharp_view(app);
        frame(app);
        still = quiet() ? still + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
      }
      return quiet();
    };
    if (!settle(app)) return state.SkipWithError("the canvas never settled");
    if (start > 0) {
      const float now = app_view_zoom_factor(app).value_or(1.0f);
      app.canvas->zoom_view_about_point(start / now, kWidth / 2.0, kHeight / 2.0);
    }
    if (!until_quiet()) return state.SkipWithError("the first view never settled");
    state.ResumeTiming();
    const auto began = Clock::now();
    for (int i = 0; i < 6; ++i) {
      app.canvas->zoom_view_about_point(1.0 / 1.12, kWidth / 2.0, kHeight / 2.0);
      app.view_changed = true;
      (void)poll_sharp_view(app);
      frame(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const bool settled = until_quiet();
    state.counters["settled_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    state.counters["zoom"] = app_view_zoom_factor(app).value_or(0);
    if (!settled) return state.SkipWithError("the view never settled");
    state.PauseTiming();
    destroy_app_gpu(app);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ZoomOut)->Args({1, 0})->Args({20'000, 0})->Args({1, 4})->Args({20'000, 4})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace vector_drag_window_bench
