// What a timelapse capture costs the main thread on a 4096 x 4096 canvas, per captured frame.
// Baseline in the same run: the synchronous read-back (copy, wait for the GPU, map, pack) a
// capture once did inside the frame. Measured: the asynchronous capture, asked for in one
// frame and collected in a later one (the frame pays for the request and, later, for mapping
// and packing a finished copy, never for waiting on the GPU). One capture per frame, with
// `main_ms` the main thread's time per frame and `frames` the frames collected. The collected
// frames are fitted to a 1920 x 1080 video as the recorder does; `AFittedLevel` copies the
// composite's mip level that still covers the video's size (1024 x 1024 of the 4096 canvas
// for the 1080-pixel-high picture), the full-size copy being its baseline. `FittedLevelToItsEncoder`
// hands that copy to a real segment at its own size, fitted to the video on the encoder's
// thread; `AFittedLevel`, which fits it on the main thread as the recorder once did, is its
// baseline.
#include "app/animation/timelapse_capture.h"
#include "io/timelapse/timelapse_recorder.h"
#include "canvas/tile_readback.h"
#include "platform/gpu/gpu.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <cstdlib>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace timelapse_capture_bench {

using namespace quoril;

namespace {

constexpr std::uint32_t kCanvasSide = 4096;

struct CaptureScene {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Texture> canvas;
  std::shared_ptr<gpu::Texture> mipped;  // the same size with three levels, level 2 filled
};

constexpr std::uint32_t kVideoW = 1920, kVideoH = 1080, kFittedLevel = 2;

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
    gpu::TextureDesc d;
    d.label = "mipped canvas";
    d.size = {kCanvasSide, kCanvasSide, 1};
    d.format = gpu::TextureFormat::Rgba8UnormSrgb;
    d.mip_level_count = kFittedLevel + 1;
    d.usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::RenderAttachment;
    s->mipped = s->device->create_texture(d);
    constexpr std::uint32_t side = kCanvasSide >> kFittedLevel;
    s->device->queue().write_texture({s->mipped, kFittedLevel, {0, 0, 0}},
                                     std::span(pixels).first(std::size_t{side} * side * 4), {0, side * 4, side},
                                     {side, side, 1});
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

void asynchronous_capture(benchmark::State& state, const std::shared_ptr<gpu::Texture>& texture, std::uint32_t level) {
  CaptureScene* s = capture_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  const std::uint32_t side = kCanvasSide >> level;
  TimelapseReadbacks readbacks;
  std::size_t frames = 0;
  const TimelapseFrameSink take = [&frames](std::vector<std::uint8_t> frame, std::uint32_t w, std::uint32_t h) {
    const auto fitted = conform_timelapse_frame(frame, w, h, kVideoW, kVideoH);
    frames += !fitted.empty();
    benchmark::DoNotOptimize(fitted.data());
  };
  BenchClock::duration main_thread{0};
  for (auto _ : state) {
    const auto start = BenchClock::now();
    if (!request_timelapse_capture(*s->device, texture, level, side, side, readbacks))
      return state.SkipWithError("capture failed");
    collect_timelapse_captures(*s->device, readbacks, side, side, false, take);
    main_thread += BenchClock::now() - start;
    // The rest of a 60 Hz frame, in which the GPU finishes the copy.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    state.ResumeTiming();
  }
  const auto start = BenchClock::now();
  collect_timelapse_captures(*s->device, readbacks, side, side, true, take);  // the last ones
  main_thread += BenchClock::now() - start;
  report(state, main_thread, frames);
}

void BM_AsynchronousCapture(benchmark::State& state) {
  CaptureScene* s = capture_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  asynchronous_capture(state, s->canvas, 0);
}

void BM_AsynchronousCaptureOfAFittedLevel(benchmark::State& state) {
  CaptureScene* s = capture_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  asynchronous_capture(state, s->mipped, kFittedLevel);
}

// The fitted level's capture as the recorder now takes it: collected and handed to a real
// segment's encoder at its own size, whose thread fits it to the video and encodes it. The
// main thread pays for the request, the mapping and the hand-over only.
void BM_FittedLevelToItsEncoder(benchmark::State& state) {
  CaptureScene* s = capture_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  const auto folder = std::filesystem::temp_directory_path() / ("quoril-timelapse-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  TimelapseRecorder recorder;
  if (!start_timelapse_segment(recorder, kVideoW, kVideoH, folder)) return state.SkipWithError("no segment");
  constexpr std::uint32_t side = kCanvasSide >> kFittedLevel;
  TimelapseReadbacks readbacks;
  std::size_t frames = 0;
  const TimelapseFrameSink take = [&](std::vector<std::uint8_t> frame, std::uint32_t w, std::uint32_t h) {
    frames += send_timelapse_capture(recorder, std::move(frame), w, h);
  };
  BenchClock::duration main_thread{0};
  for (auto _ : state) {
    const auto start = BenchClock::now();
    if (!request_timelapse_capture(*s->device, s->mipped, kFittedLevel, side, side, readbacks))
      return state.SkipWithError("capture failed");
    collect_timelapse_captures(*s->device, readbacks, side, side, false, take);
    main_thread += BenchClock::now() - start;
    // The rest of a frame at the recorder's pace (it captures a few times a second), in which
    // the GPU finishes the copy and the encoder its frame.
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.ResumeTiming();
  }
  const auto start = BenchClock::now();
  collect_timelapse_captures(*s->device, readbacks, side, side, true, take);
  main_thread += BenchClock::now() - start;
  (void)finish_timelapse_segment(recorder);
  discard_timelapse_segment(recorder);
  std::filesystem::remove_all(folder);
  report(state, main_thread, frames);
}

BENCHMARK(BM_SynchronousReadBack)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_AsynchronousCapture)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_AsynchronousCaptureOfAFittedLevel)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FittedLevelToItsEncoder)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

}  // namespace timelapse_capture_bench
