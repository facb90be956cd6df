// A 1920x1080 animated GIF of 600 frames (a still drawing of grain and strokes under a ball
// that bounces across it, 1/24 s a frame) imported as the animation's cels, as the GIF import
// does now (each frame made into its cel as it decodes, unchanged tiles sharing their bytes),
// against the former path in the same run (every frame decoded whole first, at most 256 MiB
// of them, then made into cels). Counters: the drawings that came in, whether the import
// stopped early, and the process's peak resident memory after each (the cels' run goes
// first; the peak only grows). The GIF is written once to $TMPDIR (else /tmp) by a child
// process, so its making is not in the peaks.
//
// Figures (15-core machine shared with six other sessions, load 7-11, cores 4-7; GIF 97 MB):
//   GifAsCels            600 drawings, not stopped, 14.0 s, peak 238 MB
//   GifWholeFramesFirst   32 drawings, stopped early, 1.0 s, peak 432 MB
#include "io/raster/image_import.h"
#include "io/raster/image_sequence.h"
#include "io_raster/raster_fixtures.h"
#include "tiles/tile_store.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace gif_cels_bench {

namespace {

constexpr std::uint32_t kW = 1920, kH = 1080, kFrames = 600;

std::filesystem::path gif_path() {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp ? tmp : "/tmp") / "quoril_gif_cels_bench_1920x1080x600.gif";
}

void write_gif(const std::filesystem::path& path) {
  std::vector<std::uint8_t> still(std::size_t{kW} * kH, 0);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < still.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    still[i] = (seed >> 28) == 0 ? 3 : 0;  // grain
  }
  for (int s = 0; s < 40; ++s)  // strokes
    for (std::uint32_t t = 0; t < 1600; ++t) {
      const double x = 100 + s * 43 + 120 * std::sin(t * 0.004 + s), y = 60 + t * 0.6;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const long px = long(x) + dx, py = long(y) + dy;
          if (px >= 0 && py >= 0 && px < long(kW) && py < long(kH)) still[std::size_t(py) * kW + std::size_t(px)] = 2;
        }
    }
  std::vector<quoril::test::GifSpecFrame> frames;
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    std::vector<std::uint8_t> f = still;
    const double cx = 80 + (kW - 160) * (k % 200) / 200.0;
    const double cy = kH - 100 - std::abs(std::sin(k * 0.12)) * 700;
    for (int dy = -60; dy <= 60; ++dy)
      for (int dx = -60; dx <= 60; ++dx)
        if (dx * dx + dy * dy <= 3600) {
          const long px = long(cx) + dx, py = long(cy) + dy;
          if (px >= 0 && py >= 0 && px < long(kW) && py < long(kH)) f[std::size_t(py) * kW + std::size_t(px)] = 1;
        }
    frames.push_back({std::move(f), 4, -1, 1});
  }
  const std::vector<std::uint8_t> palette = {245, 240, 228, 200, 40, 40, 30, 30, 40, 180, 170, 150};
  const auto bytes = quoril::test::make_gif(kW, kH, palette, frames);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const std::filesystem::path& source() {
  static const std::filesystem::path path = [] {
    const auto p = gif_path();
    if (!std::filesystem::exists(p)) {
      if (const pid_t child = fork(); child == 0) {
        write_gif(p);
        _exit(0);
      } else {
        int status = 0;
        waitpid(child, &status, 0);
      }
    }
    return p;
  }();
  return path;
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1000.0;
}

void GifAsCels(benchmark::State& state) {
  const auto& path = source();
  for (auto _ : state) {
    auto store = quoril::make_tile_store(nullptr, quoril::kMinCachePages);
    auto prepared = quoril::prepare_gif_import(store, path);
    if (!prepared) {
      state.SkipWithError(prepared.error().c_str());
      return;
    }
    state.counters["drawings"] = double(prepared->cels.size());
    bool stopped = false;
    for (const std::string& note : prepared->notes) stopped = stopped || note.starts_with("Imported the first");
    state.counters["stopped_early"] = stopped;
  }
  state.counters["peak_MB"] = peak_mb();
}

void GifWholeFramesFirst(benchmark::State& state) {
  const auto& path = source();
  for (auto _ : state) {
    auto store = quoril::make_tile_store(nullptr, quoril::kMinCachePages);
    auto gif = quoril::decode_gif_frames(path);
    if (!gif) {
      state.SkipWithError(gif.error().display().c_str());
      return;
    }
    std::vector<std::vector<std::uint8_t>> drawings;
    for (auto& f : gif->frames) drawings.push_back(std::move(f.image.pixels));
    const std::size_t n = drawings.size();
    auto cels = quoril::prepare_animation_cels(store, kW, kH, std::move(drawings), n);
    if (!cels) {
      state.SkipWithError(cels.error().c_str());
      return;
    }
    state.counters["drawings"] = double(cels->size());
    state.counters["stopped_early"] = gif->stopped_early;
  }
  state.counters["peak_MB"] = peak_mb();
}

}  // namespace

BENCHMARK(GifAsCels)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(GifWholeFramesFirst)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace gif_cels_bench
