// Animation export speed through the real worker and staging.
//
// Mp4Export1080p: 200 frames of 1920 x 1080 at 24 fps; the "realtime_ratio" counter is the
// running time of the animation (200 / 24 s) over the time the export took, so 1 or more
// means at least real time. The frames are made before the clock starts: rendering is the
// compositor's cost, not the encoder's.
// GifExport / ImageMagickGif: the same frames (fewer and smaller) written as one GIF by our
// encoder, and by ImageMagick's `convert` from PNG files in one run (skipped without it).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "io/animation/animation_export.h"
#include "io/raster/export_encoders.h"
#include "files/staged_write.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

std::vector<std::vector<std::uint8_t>> make_frames(std::uint32_t w, std::uint32_t h, std::uint32_t n) {
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::uint32_t k = 0; k < n; ++k) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = f.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        p[0] = static_cast<std::uint8_t>(x * 255 / w);
        p[1] = static_cast<std::uint8_t>(y * 255 / h);
        p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + y + k * 8) * 0.01));
        p[3] = 255;
        const std::uint32_t sx = (k * 9) % (w / 2);
        if (x >= sx && x < sx + w / 5 && y >= h / 3 && y < h / 3 + h / 5) p[0] = p[1] = p[2] = 230;
      }
    frames.push_back(std::move(f));
  }
  return frames;
}

fs::path bench_folder() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("quoril-anim-bench-{}", ::getpid());
  fs::create_directories(dir);
  return dir;
}

void run(AnimationExportFormat format, const fs::path& path, std::uint32_t w, std::uint32_t h, std::uint32_t fps,
         const std::vector<std::vector<std::uint8_t>>& frames, benchmark::State& state) {
  fs::remove(path);
  AnimationExportSpec spec;
  spec.format = format;
  spec.destination = *inspect_animation_destination(path, format);
  spec.frame_count = static_cast<std::uint32_t>(frames.size());
  spec.fps = fps;
  spec.width = w;
  spec.height = h;
  if (format == AnimationExportFormat::Gif) {
    const std::uint64_t stride = std::max<std::uint64_t>(1, std::uint64_t{w} * h * frames.size() / 65536);
    for (const auto& f : frames) collect_palette_sample(f, stride, spec.colour_sample);
  }
  auto [sender, receiver] = make_frame_channel();
  ExportWorkerHandle worker = spawn_export_worker(std::move(spec), std::move(receiver));
  for (const auto& f : frames) {
    std::vector<std::uint8_t> copy = f;
    while (sender.try_send(copy) == FrameSendOutcome::Full) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  { FrameSender closed = std::move(sender); }
  if (!std::holds_alternative<AnimationWritten>(worker.join())) state.SkipWithError("the export failed");
}

void Mp4Export1080p(benchmark::State& state) {
  constexpr std::uint32_t w = 1920, h = 1080, n = 200, fps = 24;
  const auto frames = make_frames(w, h, n);
  const fs::path dir = bench_folder();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    run(AnimationExportFormat::Mp4, dir / "bench.mp4", w, h, fps, frames, state);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["realtime_ratio"] = (static_cast<double>(n) / fps) / seconds;
  fs::remove_all(dir);
}
BENCHMARK(Mp4Export1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr std::uint32_t kGifW = 640, kGifH = 360, kGifFrames = 30;

void GifExport(benchmark::State& state) {
  const auto frames = make_frames(kGifW, kGifH, kGifFrames);
  const fs::path dir = bench_folder();
  for (auto _ : state) run(AnimationExportFormat::Gif, dir / "bench.gif", kGifW, kGifH, 12, frames, state);
  fs::remove_all(dir);
}
BENCHMARK(GifExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: ImageMagick reads the same frames as PNG files and writes one GIF.
void ImageMagickGif(benchmark::State& state) {
  if (std::system("command -v convert > /dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const auto frames = make_frames(kGifW, kGifH, kGifFrames);
  const fs::path dir = bench_folder();
  for (std::uint32_t k = 0; k < kGifFrames; ++k) {
    auto png = encode_png_rgba(frames[k], kGifW, kGifH);
    (void)write_file_atomically(dir / fmt::format("f{:04}.png", k), *png);
  }
  const std::string command =
      fmt::format("convert -delay 8 -loop 0 '{}'/f*.png '{}/magick.gif'", dir.string(), dir.string());
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
  fs::remove_all(dir);
}
BENCHMARK(ImageMagickGif)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quoril
