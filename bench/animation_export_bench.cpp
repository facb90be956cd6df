// Animation export through the real worker and staging, timed as the user's Export Animation
// meets it: every frame composited from the document's layers (a painted background and a
// stroke layer moving over it, paint like an artist's: grain over soft noise, crossed by
// soft-edged strokes) and encoded, to the file written.
//
// Mp4Export1080p: 200 frames of 1920 x 1080 at 24 fps; the "realtime_ratio" counter is the
// running time of the animation (200 / 24 s) over the time the export took, so 1 or more
// means at least real time.
// FfmpegX264Mp4: x264 (preset medium) on the same 200 frames handed over raw, at the PSNR of
// ours (its constant-rate factor bisected): "size_mb" its size there, "x_size" ours over it,
// "psnr" both (ffmpeg's psnr filter, RGB, every frame).
// GifExport / FfmpegGif / ImageMagickGif: the same animation (fewer and smaller frames)
// written as one GIF by our export, by ffmpeg (palettegen over every frame, then paletteuse)
// and by ImageMagick's `convert`, both from the same frames handed over raw (RGBA, no PNG to
// decode; they get them composited, which ours does itself), on the same cores (they inherit
// this process's affinity). Every GIF is compared with the frames: "psnr" (dB, ffmpeg's psnr
// filter over every frame; higher is closer), "size_kb", and "x_size" ours over the peer's.
//
// Figures of one run (cores 8-14 of the shared machine): GifExport 1.34 MB at 44.4 dB in
// 0.8-1.1 s, FfmpegGif 1.32 MB at 47.3 dB in 0.5 s, ImageMagickGif 4.24 MB at 23.3 dB in 5.7 s;
// Mp4Export1080p 7.14 MB in 8.8 s against x264's 3.26 MB at the same 36.7 dB (x_size 2.19:
// every cell of the strokes layer is new grain on each change).
//
// With still macroblocks refined (the strokes come back to a cell every few frames, so nothing
// is refined but the key frame): Mp4Export1080p 7.94 MB at 36.98 dB against x264's 3.87 MB
// (x_size 2.05; the program before in the same session 7.52 MB at 36.93 dB, x_size 2.01).
//
// With a changed frame that shows the key frame again predicted from it (the key frame kept
// as the encoder's long-term reference; here every change uncovers cells the key frame
// showed): Mp4Export1080p 7.11 MB at 38.02 dB against x264's 6.93 MB at the same PSNR
// (x_size 1.03; main's build in the same run 7.94 MB at 36.98 dB, x_size 2.05), 3.6-4.6 s
// against 3.6-5.2 s for main's build in paired runs on the loaded machine; the GIF rows as
// they were.
//
// before: the frames were made before the clock started (compositing untimed) and
// ImageMagick read PNG files; those runs are kept as Mp4Export1080p_before, GifExport_before
// and ImageMagickGifFromPng_before.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "animation_export_peers.h"
#include "bench_content.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "files/staged_write.h"
#include "io/animation/animation_export.h"
#include "io/raster/document_export.h"
#include "io/raster/export_encoders.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace quoril::animation_export_bench {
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

// The animation as layers: a painted background covering the canvas and a layer of strokes
// that moves a cell every few frames; each frame is composited when it is exported.
struct Animation {
  std::uint32_t w, h;
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, kDefaultCachePages);
  GridSize grid;
  TileGrid background, strokes;  // strokes: one tile per cell, placed with an offset per frame
  Animation(std::uint32_t width, std::uint32_t height) : w(width), h(height), grid(grid_size_for_canvas(width, height)) {
    for (std::size_t c = 0; c < grid.tile_count; ++c) {
      background.push_back(tile_from_pixels(store, bench::artist_tile_pixels(std::uint32_t(c), {0.8, 0.7, 0.5}, 1.0)));
      strokes.push_back(
          tile_from_pixels(store, bench::artist_tile_pixels(std::uint32_t(5000 + c), {0.2, 0.3, 0.7}, 0.75)));
    }
  }
  std::vector<std::uint8_t> frame(std::uint32_t k) const {
    DocumentLayers doc;
    doc.tile_count = grid.tile_count;
    doc.tiles_across = grid.tiles_across;
    for (std::size_t l = 0; l < 2; ++l) {
      Layer layer;
      layer.id = l + 1;
      layer.tiles = l == 0 ? background : TileGrid(grid.tile_count);
      if (l == 1)
        for (std::size_t c = 0; c < grid.tile_count; c += 3) layer.tiles[(c + k / 3) % grid.tile_count] = strokes[c];
      layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
      doc.layers.push_back(std::move(layer));
    }
    auto rgba = composite_document_rgba(doc, w, h, 0xFFFFFF01u);
    return rgba ? std::move(*rgba) : std::vector<std::uint8_t>{};
  }
};

fs::path bench_folder() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("quoril-anim-bench-{}", ::getpid());
  fs::create_directories(dir);
  return dir;
}

void run(AnimationExportFormat format, const fs::path& path, std::uint32_t w, std::uint32_t h, std::uint32_t fps,
         std::uint32_t count, const std::function<std::vector<std::uint8_t>(std::uint32_t)>& frame,
         benchmark::State& state) {
  fs::remove(path);
  AnimationExportSpec spec;
  spec.format = format;
  spec.destination = *inspect_animation_destination(path, format);
  spec.frame_count = count;
  spec.fps = fps;
  spec.width = w;
  spec.height = h;
  // A GIF's worker counts and samples the colours itself as the frames come, as the window's
  // export leaves it to.
  auto [sender, receiver] = make_frame_channel();
  ExportWorkerHandle worker = spawn_export_worker(std::move(spec), std::move(receiver));
  for (std::uint32_t k = 0; k < count; ++k) {
    std::vector<std::uint8_t> copy = frame(k);
    while (sender.try_send(copy) == FrameSendOutcome::Full) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  { FrameSender closed = std::move(sender); }
  if (!std::holds_alternative<AnimationWritten>(worker.join())) state.SkipWithError("the export failed");
}

constexpr std::uint32_t kMp4W = 1920, kMp4H = 1080, kMp4Frames = 200, kMp4Fps = 24;

// The MP4 of the current build, kept for its peer in the same run.
const fs::path& mp4_folder() {
  static const fs::path dir = bench_folder();
  return dir;
}

void mp4_export(benchmark::State& state, const std::function<std::vector<std::uint8_t>(std::uint32_t)>& frame,
                const char* name) {
  const fs::path path = mp4_folder() / name;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    run(AnimationExportFormat::Mp4, path, kMp4W, kMp4H, kMp4Fps, kMp4Frames, frame, state);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["realtime_ratio"] = (static_cast<double>(kMp4Frames) / kMp4Fps) / seconds;
  state.counters["size_mb"] = bench::file_bytes(path) / 1e6;
}

void Mp4Export1080p(benchmark::State& state) {
  const Animation animation(kMp4W, kMp4H);
  mp4_export(state, [&](std::uint32_t k) { return animation.frame(k); }, "bench.mp4");
}
BENCHMARK(Mp4Export1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

bool have_ffmpeg(benchmark::State& state) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1") == 0) return true;
  state.SkipWithError("ffmpeg is not installed");
  return false;
}

// The peer of Mp4Export1080p: x264 on the same frames, raw, at the PSNR of ours.
void FfmpegX264Mp4(benchmark::State& state) {
  if (!have_ffmpeg(state)) return;
  const fs::path ours = mp4_folder() / "bench.mp4";
  if (!fs::exists(ours)) return state.SkipWithError("run Mp4Export1080p first (in the same run)");
  const fs::path raw = mp4_folder() / "frames.rgba";
  {
    const Animation animation(kMp4W, kMp4H);
    std::FILE* out = std::fopen(raw.c_str(), "wb");
    if (!out) return state.SkipWithError("could not write the frames");
    for (std::uint32_t k = 0; k < kMp4Frames; ++k) {
      const auto f = animation.frame(k);
      std::fwrite(f.data(), 1, f.size(), out);
    }
    std::fclose(out);
  }
  const std::string input =
      fmt::format("-f rawvideo -pix_fmt rgba -s {}x{} -framerate {} -i '{}'", kMp4W, kMp4H, kMp4Fps, raw.string());
  const double target = bench::ffmpeg_psnr(ours, input, bench::mp4_decode(kMp4W, kMp4H));
  bench::X264AtPsnr peer;
  for (auto _ : state)
    peer = bench::x264_at_psnr(input, kMp4W, kMp4H, target, mp4_folder() / "x264.mp4", [](const std::string& command) {
      const auto start = std::chrono::steady_clock::now();
      if (std::system(command.c_str()) != 0) return -1.0;
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  fs::remove(raw);
  if (!peer.ok) return state.SkipWithError("ffmpeg failed");
  state.counters["seconds"] = peer.seconds;
  state.counters["psnr"] = target;
  state.counters["psnr_ffmpeg"] = peer.psnr;
  state.counters["crf"] = peer.crf;
  state.counters["size_mb"] = peer.bytes / 1e6;
  state.counters["x_size"] = bench::file_bytes(ours) / peer.bytes;
}
BENCHMARK(FfmpegX264Mp4)->Unit(benchmark::kMillisecond)->Iterations(1);

void Mp4Export1080p_before(benchmark::State& state) {
  const auto frames = make_frames(kMp4W, kMp4H, kMp4Frames);
  mp4_export(state, [&](std::uint32_t k) { return frames[k]; }, "before.mp4");
}
BENCHMARK(Mp4Export1080p_before)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr std::uint32_t kGifW = 640, kGifH = 360, kGifFrames = 30;

// Where the GIF benches keep their frames and files, for the whole run.
const fs::path& gif_folder() {
  static const fs::path dir = bench_folder();
  return dir;
}

const Animation& gif_animation() {
  static const Animation animation(kGifW, kGifH);
  return animation;
}

// The frames as raw RGBA files, once.
void write_raw_frames() {
  for (std::uint32_t k = 0; k < kGifFrames; ++k) {
    const fs::path path = gif_folder() / fmt::format("f{:04}.rgba", k);
    if (fs::exists(path)) continue;
    const auto frame = gif_animation().frame(k);
    (void)write_file_atomically(path, frame);
  }
}

// The frames as one raw RGBA stream, as ffmpeg reads them.
std::string raw_input() {
  const fs::path all = gif_folder() / "all.rgba";
  if (!fs::exists(all)) {
    write_raw_frames();
    std::string command = "cat";
    for (std::uint32_t k = 0; k < kGifFrames; ++k)
      command += fmt::format(" '{}'", (gif_folder() / fmt::format("f{:04}.rgba", k)).string());
    (void)std::system(fmt::format("{} > '{}'", command, all.string()).c_str());
  }
  return fmt::format("-f rawvideo -pix_fmt rgba -s {}x{} -framerate 12 -i '{}'", kGifW, kGifH, all.string());
}

// The GIF's frames against the animation's (dB, ffmpeg's psnr filter over every frame), and
// its size.
void gif_counters(benchmark::State& state, const fs::path& gif) {
  state.counters["psnr"] = bench::ffmpeg_psnr(gif, raw_input(), "");
  state.counters["size_kb"] = bench::file_bytes(gif) / 1e3;
}

// Ours over the peer's size, when ours ran before in the same run.
void size_against_ours(benchmark::State& state, const fs::path& peer) {
  const double ours = bench::file_bytes(gif_folder() / "bench.gif");
  if (ours > 0 && bench::file_bytes(peer) > 0) state.counters["x_size"] = ours / bench::file_bytes(peer);
}

void GifExport(benchmark::State& state) {
  const Animation& animation = gif_animation();
  const fs::path gif = gif_folder() / "bench.gif";
  for (auto _ : state)
    run(AnimationExportFormat::Gif, gif, kGifW, kGifH, 12, kGifFrames, [&](std::uint32_t k) { return animation.frame(k); },
        state);
  gif_counters(state, gif);
}
BENCHMARK(GifExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void GifExport_before(benchmark::State& state) {
  const auto frames = make_frames(kGifW, kGifH, kGifFrames);
  const fs::path gif = gif_folder() / "before.gif";
  for (auto _ : state)
    run(AnimationExportFormat::Gif, gif, kGifW, kGifH, 12, kGifFrames, [&](std::uint32_t k) { return frames[k]; }, state);
}
BENCHMARK(GifExport_before)->Unit(benchmark::kMillisecond)->Iterations(3);

bool have_convert(benchmark::State& state) {
  if (std::system("command -v convert > /dev/null 2>&1") == 0) return true;
  state.SkipWithError("ImageMagick's convert is not installed");
  return false;
}

// The peer: ImageMagick reads the same frames raw and writes one GIF.
void ImageMagickGif(benchmark::State& state) {
  if (!have_convert(state)) return;
  write_raw_frames();
  std::string command = fmt::format("convert -size {}x{} -depth 8 -delay 8 -loop 0", kGifW, kGifH);
  for (std::uint32_t k = 0; k < kGifFrames; ++k)
    command += fmt::format(" 'rgba:{}'", (gif_folder() / fmt::format("f{:04}.rgba", k)).string());
  const fs::path gif = gif_folder() / "magick.gif";
  command += fmt::format(" '{}'", gif.string());
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
  gif_counters(state, gif);
  size_against_ours(state, gif);
}
BENCHMARK(ImageMagickGif)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: ffmpeg reads the same frames raw and writes one GIF, its palette learnt from
// every frame.
void FfmpegGif(benchmark::State& state) {
  if (!have_ffmpeg(state)) return;
  const std::string input = raw_input();
  const fs::path gif = gif_folder() / "ffmpeg.gif";
  const std::string command = fmt::format(
      "ffmpeg -loglevel error -y {} -lavfi 'split[a][b];[a]palettegen[p];[b][p]paletteuse' '{}'", input, gif.string());
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  gif_counters(state, gif);
  size_against_ours(state, gif);
}
BENCHMARK(FfmpegGif)->Unit(benchmark::kMillisecond)->Iterations(3);

// The former peer: ImageMagick reads the former frames as PNG files and writes one GIF.
void ImageMagickGifFromPng_before(benchmark::State& state) {
  if (!have_convert(state)) return;
  const auto frames = make_frames(kGifW, kGifH, kGifFrames);
  const fs::path dir = bench_folder() / "png";
  fs::create_directories(dir);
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
BENCHMARK(ImageMagickGifFromPng_before)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quoril::animation_export_bench
