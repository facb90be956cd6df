// How long making a large canvas and painting on it hold the window's main thread, on a
// headless App with the window's canvas input and frame (the software renderer where the
// machine has no GPU): `longest_ms` is the longest single stretch of the main thread (an
// event handled, a frame's canvas work), against the 100 ms past which the window is felt to
// freeze (`limit_ms`); `main_ms` is its time in all, `wall_s` the time to the end.
// - Create: File > New at side x side, frames until the canvas is prepared (every tile
//   composited).
// - FirstStroke: on that prepared canvas, a stroke of the brush across it, from the press to
//   the stroke in the layer; the second stroke after it is the baseline in the same run (what
//   a stroke costs once the canvas is ready to paint on). The second arg 0: the stroke begins
//   at once, while the canvas is still being prepared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/canvas/canvas_pointer.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_new.h"
#include "bench_gpu_app.h"
#include "edit/undo_history.h"

namespace canvas_main_thread_bench {

namespace {

using namespace quoril;
using bench::MainThreadClock;

// Frames until nothing is left to composite and nothing waits; false past the time limit.
bool prepare(App& app, FrameBackend& backend, MainThreadClock* clock) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    if (clock) clock->time([&] { bench::canvas_frame(app, backend); }, "preparing frame");
    else bench::canvas_frame(app, backend);
    if (!canvas_awaits_texture(app) && dirty_tile_count(*app.gpu->compositor) == 0 &&
        !canvas_preparation_line(app))
      return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A stroke across the middle of the window, a sample every 8 ms, with a frame after each,
// then frames until it is in the layer.
bool stroke(App& app, FrameBackend& backend, MainThreadClock& clock) {
  std::size_t steps_before = 0;
  CanvasPointerEvent e;
  e.pressure = 1.0f;
  for (int i = 0; i <= 40; ++i) {
    e.phase = i == 0 ? kPointerDown : i == 40 ? kPointerUp : kPointerMoved;
    e.x = 400 + i * 12;
    e.y = 300 + i * 5;
    e.time = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    clock.time([&] { app.canvas->route_canvas_pointer_event(e); }, "pointer event");
    // The press on the paper first adds a layer to paint on: the stroke is the step after.
    if (i == 0) steps_before = app.live->content.undo_history->undo.size();
    clock.time([&] { bench::canvas_frame(app, backend); }, "frame");
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.live->content.undo_history->undo.size() == steps_before && std::chrono::steady_clock::now() < limit) {
    clock.time([&] { bench::canvas_frame(app, backend); }, "frame after the release");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return app.live->content.undo_history->undo.size() > steps_before;
}

void BM_Create(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    App app;
    if (!bench::attach_bench_gpu(app)) return state.SkipWithError("no headless OpenGL 4.5 device");
    auto backend = make_gpu_frame_backend(app);
    MainThreadClock clock;
    clock.time([&] { new_document_command(app, {side, side}); });
    if (!prepare(app, *backend, &clock)) return state.SkipWithError("the canvas was not prepared in 5 minutes");
    clock.report(state);
    state.counters["frames"] = double(clock.steps);
  }
}

void BM_FirstStroke(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    App app;
    if (!bench::attach_bench_gpu(app)) return state.SkipWithError("no headless OpenGL 4.5 device");
    auto backend = make_gpu_frame_backend(app);
    new_document_command(app, {side, side});
    const bool prepared = state.range(1) != 0;
    if (prepared && !prepare(app, *backend, nullptr)) return state.SkipWithError("the canvas was not prepared in 5 minutes");
    if (!prepared) bench::canvas_frame(app, *backend);  // the frame that showed the new canvas
    state.ResumeTiming();
    MainThreadClock first;
    if (!stroke(app, *backend, first)) return state.SkipWithError("the first stroke never reached the layer");
    first.report(state);
    MainThreadClock second;
    if (!stroke(app, *backend, second)) return state.SkipWithError("the second stroke never reached the layer");
    state.counters["second_longest_ms"] = std::chrono::duration<double, std::milli>(second.longest).count();
  }
}

BENCHMARK(BM_Create)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FirstStroke)->Args({4096, 1})->Args({16384, 1})->Args({16384, 0})->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace canvas_main_thread_bench
