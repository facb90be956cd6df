// What a timelapse capture costs the main thread on a 4096 x 4096 canvas, per captured frame.
// Baseline in the same run: the synchronous read-back (copy, wait for the GPU, map, pack) a
// capture once did inside the frame. Measured: the asynchronous capture, asked for in one
// frame and collected in a later one (the frame pays for the request and, later, for mapping
// and packing a finished copy, never for waiting on the GPU). One capture per frame, with
// `main_ms` the main thread's time per frame and `frames` the frames collected.
#include "app/animation/timelapse_capture.h"
#include "canvas/tile_readback.h"
#include "platform/gpu/gpu.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace quoril;

namespace {

constexpr std::uint32_t kCanvasSide = 4096;

struct CaptureScene {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Texture> canvas;
};

CaptureScene* capture_scene() {
  static std::unique_ptr<CaptureScene> scene = []() -> std::unique_ptr<CaptureScene> {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto ctx = gpu::create_headless_gl_context();
    if (!ctx) return nullptr;
    auto dev = gpu::Device::create(std::move(*ctx));
    if (!dev) return nullptr;
    auto s = std::make_unique<CaptureScene>();
    s->device = *dev;
    s->canvas = make_canvas_texture(*s->device, kCanvasSide, kCanvasSide);
    std::vector<std::uint8_t> pixels(std::size_t{kCanvasSide} * kCanvasSide * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
    s->device->queue().write_texture({s->canvas, 0, {0, 0, 0}}, pixels, {0, kCanvasSide * 4, kCanvasSide},
                                     {kCanvasSide, kCanvasSide, 1});
    (void)s->device->poll_wait();
    return s;
  }();
  return scene.get();
}

using BenchClock = std::chrono::steady_clock;

void report(benchmark::State& state, BenchClock::duration main_thread, std::size_t frames) {
  const double ms = std::chrono::duration<double, std::milli>(main_thread).count();
  state.counters["main_ms"] = ms / double(state.iterations());
  state.counters["frames"] = double(frames);
}

void BM_SynchronousReadBack(benchmark::State& state) {
  CaptureScene* s = capture_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  BenchClock::duration main_thread{0};
  std::size_t frames = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    auto pixels = read_back_texture_region(*s->device, s->canvas, 0, 0, kCanvasSide, kCanvasSide);
    main_thread += BenchClock::now() - start;
    if (!pixels) return state.SkipWithError("read-back failed");
    frames += !pixels->empty();
    benchmark::DoNotOptimize(pixels->data());
  }
  report(state, main_thread, frames);
}

void BM_AsynchronousCapture(benchmark::State& state) {
  CaptureScene* s = capture_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  TimelapseReadbacks readbacks;
  std::size_t frames = 0;
  const TimelapseFrameSink take = [&frames](std::vector<std::uint8_t> frame, std::uint32_t, std::uint32_t) {
    frames += !frame.empty();
    benchmark::DoNotOptimize(frame.data());
  };
  BenchClock::duration main_thread{0};
  for (auto _ : state) {
    const auto start = BenchClock::now();
    if (!request_timelapse_capture(*s->device, s->canvas, kCanvasSide, kCanvasSide, readbacks))
      return state.SkipWithError("capture failed");
    collect_timelapse_captures(*s->device, readbacks, kCanvasSide, kCanvasSide, false, take);
    main_thread += BenchClock::now() - start;
    // The rest of a 60 Hz frame, in which the GPU finishes the copy.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    state.ResumeTiming();
  }
  const auto start = BenchClock::now();
  collect_timelapse_captures(*s->device, readbacks, kCanvasSide, kCanvasSide, true, take);  // the last ones
  main_thread += BenchClock::now() - start;
  report(state, main_thread, frames);
}

BENCHMARK(BM_SynchronousReadBack)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_AsynchronousCapture)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
