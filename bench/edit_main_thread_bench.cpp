// How long whole-canvas edits hold the window's main thread, on a headless App with the
// window's worker paths and its canvas frames (the software renderer where the machine has no
// GPU), from the command to the canvas prepared again (every tile composited). `longest_ms`
// is the longest single stretch (the command, a frame's landing of the worker's result and its
// canvas work), against the 100 ms past which the window is felt to freeze (`limit_ms`);
// `main_ms` is the main thread's time in all, `wall_s` the time to the end.
// - TabSwitch: from a small sketch's tab to a painting of 10 layers of 4096 x 4096.
// - ImageSize: the 10-layer 4096 x 4096 painting resampled to 8000 x 8000.
// - FilterApply: Gaussian Blur of radius 50 over an 8000 x 8000 layer.
// Baseline in the same run: the first composite of the painting's whole canvas in one frame,
// the stretch a tab switch held before its first frame was cut to a few tiles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <imgui.h>

#include "app/app_command.h"
#include "app/dialogs/dialogs_host.h"
#include "app/effects/filter_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_tabs.h"
#include "bench_app_document.h"
#include "bench_content.h"
#include "bench_gpu_app.h"
#include "support/headless_imgui.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "document_commands/resize_dialogs.h"
#include "edit/undo_history.h"
#include "platform/window_internal.h"
#include "tiles/tile.h"

namespace edit_main_thread_bench {

namespace {

using namespace quoril;
using bench::MainThreadClock;

// A document of paper and `layers` layers of painted tiles, side x side.
std::unique_ptr<OpenDocument> painting(App& app, std::uint32_t side, std::size_t layers) {
  auto doc = std::make_unique<OpenDocument>();
  doc->content.layers_state = build_new_document(app.store, side, side, std::nullopt);
  doc->content.undo_history = make_empty_undo_history();
  doc->content.width = doc->content.height = side;
  DocumentLayers& d = doc->content.layers_state;
  std::vector<TileRef> distinct;
  for (std::uint32_t k = 0; k < 16; ++k)
    distinct.push_back(tile_from_pixels(app.store, bench::artist_tile_pixels(k + 1, {0.2 + 0.05 * k, 0.5, 0.9 - 0.05 * k},
                                                                             0.5 + 0.03 * k)));
  const std::uint64_t columns = (side + kTileSize - 1) / kTileSize, cells = columns * columns;
  for (std::size_t l = 0; l < layers; ++l) {
    Layer layer = bench::painted_bench_layer(l, cells, [&](std::uint64_t k) { return distinct[k % distinct.size()]; });
    layer.occupancy = tile_occupancy(layer.tiles, columns);
    d.layers.push_back(std::move(layer));
  }
  d.active_layer = d.layers.size() - 1;
  return doc;
}

// The App with its window, the sketch in one tab and the painting in the other, active.
bool set_up(App& app, std::unique_ptr<FrameBackend>& backend, std::uint32_t side = 4096, std::size_t layers = 10) {
  if (!bench::attach_bench_gpu(app)) return false;
  auto window = std::make_shared<WindowHandle>();
  window->main_thread = std::this_thread::get_id();
  app.main_window = window;
  backend = make_gpu_frame_backend(app);
  if (!install_document_in_new_tab(app, painting(app, 1024, 1))) return false;
  if (!bench::frames_until_prepared(app, *backend, nullptr)) return false;
  if (!install_document_in_new_tab(app, painting(app, side, layers))) return false;
  return bench::frames_until_prepared(app, *backend, nullptr);
}

void BM_TabSwitch(benchmark::State& state) {
  for (auto _ : state) {
    App app;
    std::unique_ptr<FrameBackend> backend;
    if (!set_up(app, backend)) return state.SkipWithError("no headless OpenGL 4.5 device, or no canvas");
    activate_document_tab(app, 0);
    if (!bench::frames_until_prepared(app, *backend, nullptr)) return state.SkipWithError("the sketch was not prepared");
    MainThreadClock clock;
    clock.time([&] { activate_document_tab(app, 1); }, "the switch");
    if (!bench::frames_until_prepared(app, *backend, &clock)) return state.SkipWithError("not prepared in 5 minutes");
    clock.report(state);
  }
}

void BM_ImageSize(benchmark::State& state) {
  for (auto _ : state) {
    App app;
    std::unique_ptr<FrameBackend> backend;
    if (!set_up(app, backend)) return state.SkipWithError("no headless OpenGL 4.5 device, or no canvas");
    MainThreadClock clock;
    ApplyImageSize size;
    size.width = size.height = 8000;
    if (!clock.time([&] { return apply_image_size_to_live(app, size); }, "the command"))
      return state.SkipWithError("Image Size did not start");
    if (!bench::frames_until_prepared(app, *backend, &clock)) return state.SkipWithError("not prepared in 5 minutes");
    if (app.live->content.width != 8000) return state.SkipWithError("the document was not resized");
    clock.report(state);
  }
}

// An interface frame around the filter's per-frame step (its progress window), as the window's.
struct InterfaceFrames {
  test::HeadlessImGui imgui{ImVec2(1280, 800)};
  void frame(App& app) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    std::vector<AppAction> actions;
    filter_dialog_frame(app, actions);
    ImGui::EndFrame();
  }
};

// Filter > Gaussian Blur, radius 50, over an 8000 x 8000 layer of paint, from Repeat Last
// Filter (the same filter applied before to a small sketch) to the canvas prepared again.
void BM_FilterApply(benchmark::State& state) {
  for (auto _ : state) {
    App app;
    std::unique_ptr<FrameBackend> backend;
    InterfaceFrames ui;
    if (!set_up(app, backend, 8000, 1)) return state.SkipWithError("no headless OpenGL 4.5 device, or no canvas");
    activate_document_tab(app, 0);
    FilterOpenRequest gaussian;
    gaussian.kind = 9;
    gaussian.values = {50.0f, 0.0f, 0.0f};
    open_filter_dialog(app, gaussian);
    if (!apply_filter_dialog(app) || !has_last_filter(app)) return state.SkipWithError("the sketch was not filtered");
    activate_document_tab(app, 1);
    if (!bench::frames_until_prepared(app, *backend, nullptr)) return state.SkipWithError("the painting was not prepared");
    MainThreadClock clock;
    const auto steps = app.live->content.undo_history->undo.size();
    clock.time([&] { repeat_last_filter(app); }, "the command");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (filter_dialog_open(app) || !bench::canvas_prepared(app)) {
      clock.time([&] {
        ui.frame(app);
        bench::canvas_frame(app, *backend);
      }, "a frame");
      if (std::chrono::steady_clock::now() > limit) return state.SkipWithError("not filtered in 5 minutes");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (app.live->content.undo_history->undo.size() == steps) return state.SkipWithError("no undo step was made");
    clock.report(state);
  }
}

// The baseline: the painting's whole canvas composited in one frame.
void BM_WholeCanvasInOneFrame(benchmark::State& state) {
  for (auto _ : state) {
    App app;
    std::unique_ptr<FrameBackend> backend;
    if (!set_up(app, backend)) return state.SkipWithError("no headless OpenGL 4.5 device, or no canvas");
    app.canvas_preparation.tile_budget = 4096;
    app.canvas_needs_composite = true;
    MainThreadClock clock;
    clock.time([&] { bench::canvas_frame(app, *backend); }, "the frame");
    clock.report(state);
  }
}

BENCHMARK(BM_WholeCanvasInOneFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FilterApply)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ImageSize)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace edit_main_thread_bench
