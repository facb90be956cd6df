// Animation export as the user's command meets it: `quoril --export OUT IN.quoril` (the code
// the window's Export Animation runs: the CLI drives the same export job), against ffmpeg on
// the program's own PNG frames, both pinned to the same cores with taskset, in one run.
//
// The document: 1920 x 1080, 100 frames at 24 fps, a painted background layer that stays and
// four drawing layers over it, each showing a new drawing every other frame (the layers take
// turns; every eighth frame in GifLong), each drawing a band of painted tiles (grain over soft noise, crossed by soft-edged
// strokes) that moves along the canvas. GifLong is 2,000 frames of 640 x 360 made the same way.
//
// Each benchmark runs once; its counters:
//   seconds   wall time of the command, file written
//   x_ffmpeg  our time over ffmpeg's in the same run, on the same cores
//   peak_mb   peak resident memory of the process (the document itself is part of ours)
//   psnr      dB of the written pictures against the PNG frames (ffmpeg's psnr filter, RGB,
//             each MP4 decoded with the matrix it was encoded with); psnr_ffmpeg for the peer
//   size_mb   the file's size; the peer's MP4 at our PSNR (x264's CRF bisected, the size read
//             off between the two nearest encodes, "crf" the nearest)
//   x_size    our file's size over the peer's
// Peers: ffmpeg -framerate 24 -i frame_%04d.png -c:v libx264 -preset medium -crf C (MP4); the same
// input through palettegen/paletteuse, scaled as ours is, for GIF; PNG decode and encode for
// the PNG folder.
//
// Figures of one run on the shared 15-core machine (load average 11 to 17 from other work),
// seconds, ours against ffmpeg's on 1 and on 8 cores:
//   MP4 1080p   33.8 / 19.9 (1.69x)    8.75 / 6.22 (1.40x)   33.8 dB against 34.3 dB at 3.43 MB
//   (again)     32.4 / 19.7 (1.64x)    7.24 / 4.04 (1.79x)   (ffmpeg on 8 cores: 33.6 dB, 3.74 MB)
//   GIF 1080p   40.8 / 24.3 (1.68x)    13.3 / 18.6 (0.71x)   23.8 dB against 24.2 dB
//   PNG folder  50.8 / 40.8 (1.24x)    9.27 / 6.76 (1.34x)
//   GIF 2,000   66.2 / 58.7 (1.12x)    21.2 / 45.8 (0.46x)   peak 547 MB (ffmpeg 1.9 GB)
// Every export's peak is the still PNG's (1.25 GB and 547 MB: the document opened); before,
// the MP4 took 60 s on one core and 9.4 s on 8, at 32.6 dB.
//
// With each GIF frame stored as the rectangle that changed over the frame before (8 cores,
// the same run as ffmpeg): GIF 1080p 43.8 MB at 24.11 dB against ffmpeg's 42.9 MB at 24.15 dB
// (x_size 1.02; before 69.6 MB at 23.8 dB), 11.6 s against 25.3 s; GIF 2,000 53.6 MB at
// 29.68 dB against 52.0 MB at 29.74 dB (x_size 1.03; before 341 MB at 28.6 dB), 19.1 s
// against 58.9 s. The walk cycle (kWalk) to MP4: 3.99 MB at 37.2 dB against x264's 2.01 MB
// at the same PSNR (x_size 1.98: the drawings are paint grain, which x264's intra coding
// packs far better), 15.4 s against 7.2 s; its PNG folder 13.5 s against ffmpeg's 36.8 s.
//
// With what stays still coded finely once (a macroblock unchanged for a drawing, where things
// have stood still for long lately, refined on the next frame without change at a quantiser
// 10 steps finer), runs on 8 cores at loads of 20 to 40: the walk cycle 6.66 MB at 39.36 dB
// against x264's 5.36 MB at the same PSNR (x_size 1.24; the program before: 4.02 MB at
// 37.29 dB against 2.10 MB, x_size 1.91), 8.2 s against ffmpeg's 11.1 s in that run (1.22x
// the program before in paired runs); MP4 1080p (no frame without change) 12.23 MB at
// 36.31 dB, x_size 1.23 (before 1.22 at 36.25 dB), 6.4 s against 6.1 s (0.99x before).
//
// With a changed frame that shows the key frame again predicted from it (not while
// refinements come), 8 cores, main's build in the same run: the walk cycle 6.67 MB at
// 39.38 dB against x264's 5.42 MB at the same PSNR (x_size 1.23; main's 6.66 MB at 39.36 dB,
// x_size 1.24), 6.1 s against main's 7.5 s; MP4 1080p 12.23 MB at 36.31 dB, x_size 1.23 for
// both builds, 5.2 s against 5.0 s.
//
//   build/bench/bench_animation_export_cli_bench --benchmark_filter=Mp4
// needs ffmpeg and taskset; QUORIL_BIN names the program (default: build/quoril beside this
// program's folder).
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "animation_export_peers.h"
#include "bench_content.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace quoril::animation_export_cli_bench {
namespace {

namespace fs = std::filesystem;

fs::path work_folder() {
  static const fs::path dir = [] {
    // QUORIL_BENCH_DIR keeps the documents and frames for the next run.
    const char* kept = std::getenv("QUORIL_BENCH_DIR");
    const fs::path d = kept ? fs::path(kept) : fs::temp_directory_path() / fmt::format("quoril-anim-cli-bench-{}", ::getpid());
    fs::create_directories(d / "config");
    return d;
  }();
  return dir;
}

fs::path quoril_binary() {
  if (const char* bin = std::getenv("QUORIL_BIN")) return bin;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quoril";
}

struct Document {
  std::uint32_t width, height, frames, fps;
  std::uint32_t hold;  // frames a drawing shows
  const char* name;
  std::uint32_t layers = 4;     // drawing layers over the background
  bool take_turns = true;       // each layer keys its drawings a frame after the one below
  std::uint32_t band_pct = 30;  // the share of the canvas's cells a drawing covers
};
constexpr Document kHd{1920, 1080, 100, 24, 2, "hd.quoril"};
constexpr Document kLong{640, 360, 2000, 24, 8, "long.quoril"};
// A walk cycle drawn on twos: 30 s at 12 fps, one character layer whose drawing (an eighth of
// the canvas) changes every other frame over the painted background.
constexpr Document kWalk{1920, 1080, 360, 12, 2, "walk.quoril", 1, false, 12};

// The animation saved as a native document through the program's save path.
fs::path document_file(const Document& d) {
  const fs::path path = work_folder() / d.name;
  if (fs::exists(path)) return path;
  auto store = make_tile_store(nullptr, kDefaultCachePages);
  LoadedDocument doc;
  doc.width = d.width;
  doc.height = d.height;
  doc.undo_history = make_empty_undo_history();
  DocumentLayers& layers = doc.layers_state;
  layers = build_new_document(store, d.width, d.height, PaperColor{});
  const std::size_t cells = layers.tile_count;
  // A pool of painted tiles the drawings pick from, so the file stays a reasonable size.
  std::vector<TileRef> pool;
  for (std::uint32_t k = 0; k < 160; ++k)
    pool.push_back(tile_from_pixels(store, bench::artist_tile_pixels(
                                               7000 + k, {0.2 + (k % 5) * 0.15, 0.3 + (k % 3) * 0.2, 0.8 - (k % 7) * 0.1}, 0.8)));
  const std::uint64_t background = add_raster_layer(layers, layers.active_layer + 1);
  for (std::size_t c = 0; c < cells; ++c)
    layers.layers[background].tiles[c] =
        tile_from_pixels(store, bench::artist_tile_pixels(std::uint32_t(100 + c), {0.8, 0.7, 0.5}, 1.0));
  Timeline& t = doc.timeline;
  t.frame_rate = d.fps;
  t.frame_count = d.frames;
  t.tiles_per_cel = cells;
  std::uint64_t next_cel = 1;
  for (const Layer& layer : layers.layers) {  // the paper and the background stay
    t.cels.emplace(next_cel, TileGrid{});
    t.exposures[layer.id][0] = next_cel++;
  }
  const std::size_t band = std::max<std::size_t>(1, cells * d.band_pct / 100);
  for (std::size_t l = 0; l < d.layers; ++l) {
    const std::uint64_t at = add_raster_layer(layers, layers.layers.size());
    Layer& layer = layers.layers[at];
    for (std::uint32_t f = 0; f < d.frames; f += d.hold) {
      const std::uint32_t k = (f + (d.take_turns ? std::uint32_t(l) : 0)) / d.hold;
      TileGrid cel(cells);
      for (std::size_t c = 0; c < band; ++c) cel[(k + l * 7 + c) % cells] = pool[(k * 13 + l * 31 + c * 7) % pool.size()];
      const std::uint32_t key = f == 0 ? 0 : f + (d.take_turns ? std::uint32_t(l % d.hold) : 0);
      if (key >= d.frames) break;
      if (key == 0) {
        layer.tiles = std::move(cel);
        t.cels.emplace(next_cel, TileGrid{});
      } else {
        t.cels.emplace(next_cel, std::move(cel));
      }
      t.exposures[layer.id][key] = next_cel++;
    }
    layer.occupancy = tile_occupancy(layer.tiles, layers.tiles_across);
  }
  layers.layers[background].occupancy = tile_occupancy(layers.layers[background].tiles, layers.tiles_across);
  t.next_cel_id = next_cel;
  auto model = build_container_model(save_model_inputs(doc, store));
  if (!model) return {};
  auto body = write_native_container(std::move(*model), std::nullopt);
  if (!body || !save_native_document_staged(std::move(*body), path)) return {};
  return path;
}

struct Ran {
  bool ok = false;
  double seconds = 0;
  double peak_mb = 0;
};

// The command through the shell, pinned to `cores`; its wall time and peak memory.
Ran run_pinned(const std::string& command, std::uint32_t cores) {
  const std::string pinned = fmt::format("exec taskset -c 0-{} {}", cores - 1, command);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", (work_folder() / "config").c_str(), 1);
    ::setenv("HOME", work_folder().c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::execl("/bin/sh", "sh", "-c", pinned.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return {};
  Ran r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_mb = double(usage.ru_maxrss) / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// The program's own frames of the document, as a numbered PNG folder (made once, untimed).
fs::path png_frames(const Document& d) {
  const fs::path dir = work_folder() / fmt::format("{}-frames", d.name);
  if (fs::exists(dir / "frame_0001.png")) return dir;
  (void)run_pinned(fmt::format("'{}' --export '{}/' '{}' > /dev/null 2>&1", quoril_binary().string(), dir.string(),
                               document_file(d).string()),
                   8);
  return dir;
}

std::string frames_input(const Document& d) {
  return fmt::format("-framerate {} -i '{}/frame_%04d.png'", d.fps, png_frames(d).string());
}

// The pictures of `video` against the PNG frames, in RGB: the PSNR averaged over frames.
double psnr_rgb(const Document& d, const fs::path& video, const char* decode) {
  return bench::ffmpeg_psnr(video, frames_input(d), decode);
}

// A GIF smaller than the canvas (long side 1280) is compared at the canvas's size.
std::string gif_decode(const Document& d) {
  return d.width > 1280 ? fmt::format("scale={}:{}:flags=neighbor,", d.width, d.height) : std::string();
}

bool have_tools(benchmark::State& state) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1 && command -v taskset > /dev/null 2>&1") != 0) {
    state.SkipWithError("needs ffmpeg and taskset");
    return false;
  }
  if (!fs::exists(quoril_binary())) {
    state.SkipWithError("no quoril binary (set QUORIL_BIN)");
    return false;
  }
  return true;
}

// Ours of each output and core count, for the peer that runs after it.
std::map<std::string, Ran>& ours() {
  static std::map<std::string, Ran> runs;
  return runs;
}
std::string key_of(const std::string& out, std::uint32_t cores) { return fmt::format("{}@{}", out, cores); }

void report(benchmark::State& state, const Ran& r) {
  if (!r.ok) return state.SkipWithError("the command failed");
  state.counters["seconds"] = r.seconds;
  state.counters["peak_mb"] = r.peak_mb;
}

double size_mb(const fs::path& p) {
  std::error_code error;
  return fs::is_directory(p) ? 0 : double(fs::file_size(p, error)) / 1e6;
}

void quoril_export(benchmark::State& state, const Document& d, const std::string& out) {
  if (!have_tools(state)) return;
  const auto cores = std::uint32_t(state.range(0));
  const fs::path input = document_file(d);
  if (input.empty()) return state.SkipWithError("could not save the document");
  png_frames(d);
  const fs::path path = work_folder() / out;
  Ran r;
  for (auto _ : state) {
    fs::remove_all(path);
    r = run_pinned(fmt::format("'{}' --export '{}' '{}' > /dev/null 2>&1", quoril_binary().string(), path.string(),
                               input.string()),
                   cores);
  }
  report(state, r);
  ours()[key_of(out, cores)] = r;
  state.counters["size_mb"] = size_mb(path);
  if (out.ends_with(".mp4")) state.counters["psnr"] = psnr_rgb(d, path, bench::mp4_decode(d.width, d.height).c_str());
  if (out.ends_with(".gif")) state.counters["psnr"] = psnr_rgb(d, path, gif_decode(d).c_str());
}

void ffmpeg_peer(benchmark::State& state, const Document& d, const std::string& ours_out, const std::string& args,
                 const std::string& out) {
  if (!have_tools(state)) return;
  const auto cores = std::uint32_t(state.range(0));
  const fs::path path = work_folder() / out;
  const Ran* mine = nullptr;
  if (auto it = ours().find(key_of(ours_out, cores)); it != ours().end()) mine = &it->second;
  const double our_bytes = size_mb(work_folder() / ours_out) * 1e6;
  if (ours_out.ends_with(".mp4")) {
    // x264 at our PSNR: the sizes compare at equal closeness to the frames.
    const double target = psnr_rgb(d, work_folder() / ours_out, bench::mp4_decode(d.width, d.height).c_str());
    bench::X264AtPsnr peer;
    for (auto _ : state) {
      peer = bench::x264_at_psnr(frames_input(d), d.width, d.height, target, path, [&](const std::string& command) {
        const Ran r = run_pinned(command, cores);
        return r.ok ? r.seconds : -1.0;
      });
    }
    if (!peer.ok) return state.SkipWithError("ffmpeg failed");
    state.counters["seconds"] = peer.seconds;
    if (mine && mine->ok) state.counters["x_ffmpeg"] = mine->seconds / peer.seconds;
    state.counters["size_mb"] = peer.bytes / 1e6;
    state.counters["crf"] = peer.crf;
    state.counters["psnr_ffmpeg"] = peer.psnr;
    state.counters["psnr"] = target;
    if (peer.bytes > 0) state.counters["x_size"] = our_bytes / peer.bytes;
    return;
  }
  if (out.ends_with('/')) fs::create_directories(path);
  const std::string target = out.ends_with('/') ? (path / "frame_%04d.png").string() : path.string();
  Ran r;
  for (auto _ : state) {
    if (!out.ends_with('/')) fs::remove(path);
    r = run_pinned(fmt::format("ffmpeg -loglevel error -y {} {} '{}'", frames_input(d), args, target), cores);
  }
  report(state, r);
  if (mine && mine->ok && r.ok) state.counters["x_ffmpeg"] = mine->seconds / r.seconds;
  state.counters["size_mb"] = size_mb(path);
  if (out.ends_with(".gif")) {
    state.counters["psnr_ffmpeg"] = psnr_rgb(d, path, gif_decode(d).c_str());
    state.counters["psnr"] = psnr_rgb(d, work_folder() / ours_out, gif_decode(d).c_str());
    if (size_mb(path) > 0) state.counters["x_size"] = our_bytes / (size_mb(path) * 1e6);
  }
}

const std::string kX264 = "-c:v libx264 -preset medium -pix_fmt yuv420p";
// ffmpeg's best GIF: one palette learnt from the whole animation, then diffusion onto it.
std::string gif_args(std::uint32_t w, std::uint32_t h) {
  return fmt::format("-lavfi 'scale={}:{},split[a][b];[a]palettegen[p];[b][p]paletteuse'", w, h);
}

void QuorilMp4(benchmark::State& state) { quoril_export(state, kHd, "out.mp4"); }
void FfmpegMp4(benchmark::State& state) { ffmpeg_peer(state, kHd, "out.mp4", kX264, "ffmpeg.mp4"); }
void QuorilGif(benchmark::State& state) { quoril_export(state, kHd, "out.gif"); }
void FfmpegGif(benchmark::State& state) { ffmpeg_peer(state, kHd, "out.gif", gif_args(1280, 720), "ffmpeg.gif"); }
void QuorilPngFolder(benchmark::State& state) { quoril_export(state, kHd, "outpng/"); }
void FfmpegPngFolder(benchmark::State& state) { ffmpeg_peer(state, kHd, "outpng/", "", "ffmpegpng/"); }
void QuorilGifLong(benchmark::State& state) { quoril_export(state, kLong, "long.gif"); }
void FfmpegGifLong(benchmark::State& state) {
  ffmpeg_peer(state, kLong, "long.gif", gif_args(640, 360), "ffmpeg-long.gif");
}

void QuorilMp4Walk(benchmark::State& state) { quoril_export(state, kWalk, "walk.mp4"); }
void FfmpegMp4Walk(benchmark::State& state) { ffmpeg_peer(state, kWalk, "walk.mp4", kX264, "ffmpeg-walk.mp4"); }
void QuorilPngFolderWalk(benchmark::State& state) { quoril_export(state, kWalk, "walkpng/"); }
void FfmpegPngFolderWalk(benchmark::State& state) { ffmpeg_peer(state, kWalk, "walkpng/", "", "ffmpeg-walkpng/"); }

// The baseline of the peaks: one still PNG of the same document (the document opened, one
// frame composited and written), what any export of it holds before its frames.
void QuorilStillPng(benchmark::State& state) { quoril_export(state, kHd, "still.png"); }
void QuorilStillPngLong(benchmark::State& state) { quoril_export(state, kLong, "still-long.png"); }

#define PINNED(bench) BENCHMARK(bench)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()
BENCHMARK(QuorilStillPng)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(QuorilStillPngLong)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
PINNED(QuorilMp4);
PINNED(FfmpegMp4);
PINNED(QuorilGif);
PINNED(FfmpegGif);
PINNED(QuorilPngFolder);
PINNED(FfmpegPngFolder);
PINNED(QuorilGifLong);
PINNED(FfmpegGifLong);
#define EIGHT(bench) BENCHMARK(bench)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()
EIGHT(QuorilMp4Walk);
EIGHT(FfmpegMp4Walk);
EIGHT(QuorilPngFolderWalk);
EIGHT(FfmpegPngFolderWalk);

}  // namespace
}  // namespace quoril::animation_export_cli_bench
