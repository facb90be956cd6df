// A headless App on the GPU benches' device (the software renderer where the machine has no
// GPU) with the window's canvas input and its frame back end, and the clock of the main
// thread's stretches: what the benches of "how long does this action hold the window" drive.
// Settings and recent files go to a folder of the bench's own, never the user's.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/tools/canvas_tool_input.h"
#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/app_gpu.h"
#include "app/frame/frame.h"
#include "app/frame/screen_pass.h"
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"
#include "platform/gpu/gpu.h"

namespace quoril::bench {

// The run's own folder (its settings and the large files the benches write), removed when the
// process ends: a run leaves a gigabyte or more in it.
inline const std::filesystem::path& gpu_app_folder() {
  struct Folder {
    std::filesystem::path path;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("quoril-gpu-app-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p / "config");
    setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
    setenv("HOME", p.c_str(), 1);
    return Folder{p};
  }();
  return folder.path;
}

inline std::shared_ptr<gpu::Device> bench_device() {
  static std::shared_ptr<gpu::Device> device = []() -> std::shared_ptr<gpu::Device> {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto ctx = gpu::create_headless_gl_context();
    if (!ctx) return nullptr;
    auto dev = gpu::Device::create(std::move(*ctx));
    return dev ? *dev : nullptr;
  }();
  return device;
}

// The App's GPU side on the shared device, its window `width` x `height`; false without one.
inline bool attach_bench_gpu(App& app, std::uint32_t width = 1280, std::uint32_t height = 800) {
  (void)gpu_app_folder();
  auto device = bench_device();
  if (!device) return false;
  app.device = device;
  app.store = make_gpu_tile_store(device, kDefaultCachePages);
  auto compositor = create_compositor(device, app.store);
  if (!compositor) return false;
  app.gpu = std::make_unique<AppGpu>();
  app.gpu->compositor = std::move(*compositor);
  app.gpu->surface.configuration.width = width;
  app.gpu->surface.configuration.height = height;
  reset_canvas(*app.gpu->compositor, width, height);
  app.canvas = make_canvas_view_input(app);
  return true;
}

// The longest stretch the main thread spent on one step, its time in all and the steps.
struct MainThreadClock {
  using Clock = std::chrono::steady_clock;
  Clock::duration longest{}, total{};
  std::size_t steps = 0, over_limit = 0;  // steps past 100 ms
  Clock::time_point began = Clock::now();

  // With QUORIL_BENCH_TRACE set, each stretch over 50 ms is named on stderr.
  template <typename F>
  decltype(auto) time(F&& step, const char* what = "step") {
    const auto t = Clock::now();
    struct Count {
      MainThreadClock& c;
      Clock::time_point t;
      const char* what;
      ~Count() {
        const auto spent = Clock::now() - t;
        if (std::getenv("QUORIL_BENCH_TRACE") && spent > std::chrono::milliseconds(50))
          std::fprintf(stderr, "%s: %.1f ms (step %zu)\n", what,
                       std::chrono::duration<double, std::milli>(spent).count(), c.steps);
        c.longest = std::max(c.longest, spent);
        if (spent > std::chrono::milliseconds(100)) ++c.over_limit;
        c.total += spent;
        ++c.steps;
      }
    } count{*this, t, what};
    return step();
  }

  void report(benchmark::State& state) const {
    using ms = std::chrono::duration<double, std::milli>;
    state.counters["longest_ms"] = ms(longest).count();
    state.counters["main_ms"] = ms(total).count();
    state.counters["wall_s"] = ms(Clock::now() - began).count() / 1000.0;
    state.counters["limit_ms"] = 100;
    state.counters["over_limit"] = double(over_limit);
  }
};

// One frame's canvas work, as the window's frame runs it: strokes landed, the awaited
// composite taken, the frame's budget of tiles composited and the live stroke laid over them,
// and the composite's levels the fitted view reads brought up to date (the view draws from
// them each frame).
inline void canvas_frame(App& app, FrameBackend& backend) {
  (void)backend.composite_canvas(app);
  if (app.live && app.gpu && app.gpu->compositor && !canvas_awaits_texture(app)) {
    Compositor& c = *app.gpu->compositor;
    const auto& config = app.gpu->surface.configuration;
    const float fitted = std::min(float(config.width) / float(std::max(c.width, 1u)),
                                  float(config.height) / float(std::max(c.height, 1u)));
    auto mips = app.device->create_command_encoder();
    if (update_composite_mips(c, mips, true, fitted)) app.device->queue().submit(mips.finish());
  }
  (void)app.device->poll_wait();
}

// Nothing left to composite, resize or prepare on the canvas.
inline bool canvas_prepared(App& app) {
  return !canvas_awaits_texture(app) && !canvas_resize_running(app) && dirty_tile_count(*app.gpu->compositor) == 0 &&
         !canvas_preparation_line(app);
}

// Frames until the canvas is prepared, each timed by `clock` when given; false past five
// minutes.
inline bool frames_until_prepared(App& app, FrameBackend& backend, MainThreadClock* clock) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    auto frame = [&] {
      (void)finish_canvas_resize_run(app);
      canvas_frame(app, backend);
    };
    if (clock)
      clock->time(frame, "a frame");
    else
      frame();
    if (canvas_prepared(app)) return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace quoril::bench
