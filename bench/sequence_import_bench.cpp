// File > Import > Image Sequence of a folder of 100 PNG frames at 1920 x 1080 (paint like an
// artist's, each frame its own): the frames decoded and made into the new document's cels,
// timed in a child process so that its peak resident memory is its own. Counters: "frames"
// (how many came in), "peak_mb" and "x_ffmpeg", our time over ffmpeg's decoding the same
// PNG frames to raw pictures on the same cores (it inherits this process's affinity).
//
// before: the import held every decoded frame at once within 256 MiB, so it stopped at 32
// of the 100 frames with a note; the figure shows as the label.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "bench_content.h"
#include "common/environment.h"
#include "io/raster/export_encoders.h"
#include "io/raster/image_sequence.h"
#include "tiles/tile_store.h"

namespace sequence_import_bench {

namespace {

constexpr std::uint32_t kW = 1920, kH = 1080, kFrames = 100;

std::filesystem::path folder() { return std::filesystem::temp_directory_path() / "quoril_sequence_import_bench"; }

// Frame i: artist tiles laid over the picture, their seeds moved on by i so that every frame
// differs from the last as an animation's drawings do.
void make_frames() {
  if (std::filesystem::exists(folder() / fmt::format("shot_{:04}.png", kFrames))) return;
  std::filesystem::create_directories(folder());
  std::vector<std::uint8_t> px(std::size_t{kW} * kH * 4);
  for (std::uint32_t f = 1; f <= kFrames; ++f) {
    for (std::uint32_t ty = 0; ty < kH; ty += 256)
      for (std::uint32_t tx = 0; tx < kW; tx += 256) {
        const auto tile = quoril::bench::artist_tile_pixels(f * 97 + ty / 256 * 8 + tx / 256, {0.3, 0.5, 0.7}, 1.0);
        for (std::uint32_t y = 0; y < 256 && ty + y < kH; ++y)
          for (std::uint32_t x = 0; x < 256 && tx + x < kW; ++x) {
            const std::uint8_t* q = &tile[(std::size_t{y} * 256 + x) * 4];
            std::uint8_t* p = &px[((std::size_t{ty} + y) * kW + tx + x) * 4];
            const unsigned a = q[3];
            for (int c = 0; c < 3; ++c) p[c] = a ? std::uint8_t(std::min(255u, (q[c] * 255u + a / 2) / a)) : 0;
            p[3] = q[3];
          }
      }
    auto png = quoril::encode_png_rgba(px, kW, kH);
    if (!png) std::abort();
    std::ofstream(folder() / fmt::format("shot_{:04}.png", f), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
}

struct ChildResult {
  double seconds = 0;
  std::uint64_t frames = 0;
  double peak_mb = 0;
};

// Runs `work` in a child, which writes its seconds and figure into a pipe.
template <class F>
ChildResult in_child(F&& work) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t frames = work();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ChildResult r{s, frames, 0};
    if (::write(fds[1], &r, sizeof r) != sizeof r) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildResult r;
  if (::read(fds[0], &r, sizeof r) != sizeof r) r.seconds = -1;
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.peak_mb = double(usage.ru_maxrss) / 1024.0;
  return r;
}

double ffmpeg_seconds() {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return 0;
  const std::string cmd = fmt::format(
      "ffmpeg -hide_banner -loglevel error -framerate 24 -i '{}/shot_%04d.png' -f rawvideo -pix_fmt rgba -y /dev/null",
      folder().string());
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ImportHundredHdFrames(benchmark::State& state) {
  make_frames();
  ChildResult last;
  for (auto _ : state) {
    last = in_child([] {
      auto store = quoril::make_tile_store(nullptr, quoril::kMinCachePages);
      auto prepared = quoril::prepare_image_sequence(store, folder());
      return prepared ? std::uint64_t(prepared->cels.size()) : 0;
    });
    state.SetIterationTime(last.seconds);
  }
  state.counters["frames"] = double(last.frames);
  state.counters["peak_mb"] = last.peak_mb;
  if (const double peer = ffmpeg_seconds(); peer > 0) state.counters["x_ffmpeg"] = last.seconds / peer;
  state.SetLabel("former: 32 of 100 frames");
}
BENCHMARK(BM_ImportHundredHdFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

}  // namespace sequence_import_bench
