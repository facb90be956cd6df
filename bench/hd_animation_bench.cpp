// A 1920 x 1080 animation of 5 layers and 100 frames at 24 fps, as the frame step, playback
// and the MP4 export meet it. Each layer draws a new drawing every other frame (the layers
// take turns, so a step changes some layers and leaves the others), each drawing a band of
// painted tiles that moves along the canvas: paint like an artist's (grain over soft noise,
// crossed by soft-edged strokes), every tile of every drawing its own, over still layers of
// the same kind of paint.
//
// before: until now the drawings were tiles of one solid colour (54 bytes each, the cheapest
// content there is), ffmpeg read PNG files, the MP4s' pictures were never compared and the
// workers came from every core of the machine. The figures of that bench on the 15-core
// machine it was measured on are printed as each benchmark's label.
//
// Against the 41.7 ms of one 24 fps frame (counter "x_frame"):
// - HdStepCompositeAllModesPass: the baseline of the same run, every layer drawn by the pass
//   that serves all blend modes (a software renderer runs every mode's formulas for it) and
//   every changed tile composited from its background up.
// - HdStepCompositeNoKeptBelow: the Normal passes, but no tile starts from its kept bottom.
// - HdStepOverStillLayers (and ...NoKeptBelow): the same animation over three still layers
//   covering the canvas, whose picture each changed tile keeps between frames (or not).
// - HdStepComposite: a step as a frame without a kept picture costs: the leaving drawings
//   into their cels, the arriving ones into the layers, the changed cells composited again on
//   the headless GPU (Mesa's software renderer here).
// - HdStepReadyFrame: a step that finds the frame ready in the playback cache: the kept
//   picture copied into the canvas; "drops" counts the steps of a warm 100-frame loop that
//   took longer than the frame.
// Playback as the window runs it (a headless App with the window's frame back end: Play,
// then each redraw's playback clock, canvas composite and the wait the timeline asks for),
// Once from the first frame to the last; counter "dropped" is the frames the clock stepped
// past without showing, "dropped_after_1s" those past the first second, "cache_full_s" when
// all 100 frames were kept, "worst_redraw_ms" the longest stretch of the main thread:
// - HdPlayRealTimeOnceCold: Play pressed at once on a document just opened.
// - HdPlayRealTimeOnceFirstSecondCached: Play pressed once the window, at rest, has made the
//   first second ("rest_fill_s" the wait).
// - HdPlayEveryFrameOnceCold: the same under "Every frame" (every frame shown, late or not).
// Stepping through the window's path (Next Frame clicked or a key held; "median_ms" and the
// like the time from the click to the canvas showing the frame, "main_worst_ms" the longest
// main-thread stretch): HdStepClicks, HdStepHeldNotAhead_before and HdStepClicksNothingKept
// at rest and while held; HdStepHoldCold a key held down on a document just opened, its
// first steps composited on the main thread (arg 0, the former behaviour) or awaited from
// the workers (arg 1); HdStepHeldOnion a key held with the onion skin shown, each step
// composited with its ghosts on the main thread (arg 0, the former behaviour) or made with
// them by the workers (arg 1). HdStepAfterEdit: an edit (a brush stroke, or a fill of the
// canvas) of the frame shown, then a step, at 1920 x 1080 and 3840 x 2160 on 3 layers of
// artist's paint.
// Against ffmpeg's libx264 on the same frames, in the same run and on the same cores (counter
// "x_ffmpeg", the export's time over ffmpeg's), the pictures of both MP4s compared with the
// frames (counter "psnr", decibels, by ffmpeg's psnr filter; "psnr_ffmpeg" for its own):
// - FfmpegX264: ffmpeg reads the 100 frames as raw RGBA (the pictures our export composites
//   itself, handed over without a PNG to decode) and writes an H.264 MP4 (skipped without it).
// - FfmpegX264FromPng_before: the former peer, reading the frames as PNG files.
// - HdExportMp4Serial: each frame composited on the CPU in turn, then encoded, one thread.
// - HdExportMp4Parallel: frames composited ahead on worker threads (a bounded window, handed
//   to the encoder in order) while the encoder runs its own threads.
#include <benchmark/benchmark.h>

#include "bench_content.h"
#include "bench_animation_app.h"
#include "headless_compositor.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include "animation/frame_cels.h"
#include "app/animation/frame_cache.h"
#include "app/canvas/canvas_pointer.h"
#include "app/animation/playback.h"
#include "app/frame/frame_pacer.h"
#include "app/animation/timeline_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/animation/timeline_thumbnails.h"
#include "app/documents/animation_import.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_open.h"
#include "platform/window_internal.h"
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "files/staged_write.h"
#include "io/animation/animation_export.h"
#include "io/raster/document_export.h"
#include "io/raster/export_encoders.h"
#include "platform/gpu/gpu.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace hd_animation_bench {

using namespace quoril;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFps = 24;
constexpr std::size_t kLayers = 5;
constexpr std::uint32_t kFrames = 100;
constexpr std::uint32_t kHold = 2;
constexpr double kFrameMs = 1000.0 / kFps;

// The drawings: [layer][drawing] tile grids, a drawing per hold.
using Drawings = std::vector<std::vector<TileGrid>>;

Drawings make_drawings(const std::shared_ptr<TileStore>& store) {
  const GridSize grid = grid_size_for_canvas(kWidth, kHeight);
  Drawings d(kLayers);
  for (std::size_t l = 0; l < kLayers; ++l)
    // Layer l shows drawing (f + l) / kHold at frame f.
    for (std::uint32_t k = 0; k <= (kFrames - 1 + kLayers - 1) / kHold; ++k) {
      TileGrid cel(grid.tile_count);
      // A band of 12 of the 40 cells, moving one cell a drawing, offset per layer.
      for (std::size_t c = 0; c < 12; ++c) {
        const double shade = double((l * 5 + k + c) % 16) / 16.0;
        const auto seed = std::uint32_t((l * 1000 + k) * 16 + c);
        cel[(k + l * 7 + c) % grid.tile_count] = tile_from_pixels(
            store, bench::artist_tile_pixels(seed, {shade, 0.3 + 0.1 * double(l), 1.0 - shade}, l == 0 ? 1.0 : 0.7));
      }
      d[l].push_back(std::move(cel));
    }
  return d;
}

// The drawing layer l shows at frame f: the layers take turns changing.
const TileGrid& shown(const Drawings& d, std::size_t l, std::uint32_t f) { return d[l][(f + l) / kHold]; }

DocumentLayers frame_document(const Drawings& d, std::uint32_t f) {
  const GridSize grid = grid_size_for_canvas(kWidth, kHeight);
  DocumentLayers doc;
  doc.tile_count = grid.tile_count;
  doc.tiles_across = grid.tiles_across;
  for (std::size_t l = 0; l < kLayers; ++l) {
    Layer layer;
    layer.id = l + 1;
    layer.tiles = shown(d, l, f);
    layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
    doc.layers.push_back(std::move(layer));
  }
  return doc;
}

// ---- the GPU canvas

struct GpuScene {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<TileStore> store;
  std::unique_ptr<Compositor> compositor;
  Drawings drawings;
  std::vector<Layer> still;  // under the drawings, the same on every frame
  DocumentLayers doc;
  std::uint32_t frame = 0;
};

DocumentLayers scene_document(const GpuScene& s, std::uint32_t f) {
  DocumentLayers doc = frame_document(s.drawings, f);
  doc.layers.insert(doc.layers.begin(), s.still.begin(), s.still.end());
  return doc;
}

GpuScene* gpu_scene() {
  static std::unique_ptr<GpuScene> made;
  static bool tried = false;
  if (made || tried) return made.get();
  tried = true;
  auto h = bench::headless_compositor();
  if (!h) return nullptr;
  auto s = std::make_unique<GpuScene>();
  s->device = h->device;
  s->store = h->store;
  s->compositor = std::move(h->compositor);
  s->drawings = make_drawings(s->store);
  s->doc = frame_document(s->drawings, 0);
  reset_canvas(*s->compositor, kWidth, kHeight);
  return (made = std::move(s)).get();
}

bool composite_and_wait(GpuScene& s) {
  if (!composite_canvas(*s.compositor, s.doc, {nullptr, nullptr, 0xFFFFFF01u})) return false;
  return s.device->poll_wait().has_value();
}

void frame_counters(benchmark::State& state, double total_ms, double worst_ms) {
  const double ms = total_ms / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["frame_ms"] = ms;
  state.counters["worst_ms"] = worst_ms;
  state.counters["x_frame"] = ms / kFrameMs;
}

// The same animation over three still layers that cover the canvas (a painted background,
// its shading and a texture), on a compositor of its own.
GpuScene* still_scene() {
  static std::unique_ptr<GpuScene> made;
  static bool tried = false;
  if (made || tried) return made.get();
  tried = true;
  GpuScene* base = gpu_scene();
  if (!base) return nullptr;
  auto s = std::make_unique<GpuScene>();
  s->device = base->device;
  s->store = base->store;
  auto comp = create_compositor(s->device, s->store);
  if (!comp) return nullptr;
  s->compositor = std::move(*comp);
  s->drawings = base->drawings;
  const GridSize grid = grid_size_for_canvas(kWidth, kHeight);
  for (std::size_t k = 0; k < 3; ++k) {
    Layer layer;
    layer.id = 100 + k;
    layer.tiles.resize(grid.tile_count);
    for (std::size_t c = 0; c < grid.tile_count; ++c)
      layer.tiles[c] = tile_from_pixels(s->store, bench::artist_tile_pixels(std::uint32_t(900'000 + k * 100 + c),
                                                                        {0.2 + 0.2 * double(k), 0.5, 0.4},
                                                                        k == 0 ? 1.0 : 0.5));
    layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
    s->still.push_back(std::move(layer));
  }
  s->doc = scene_document(*s, 0);
  reset_canvas(*s->compositor, kWidth, kHeight);
  return (made = std::move(s)).get();
}

// A step as a frame without a kept picture costs, through the compositor as configured.
void step_composite(benchmark::State& state, GpuScene* s) {
  mark_all_tiles_dirty(*s->compositor);
  if (!composite_and_wait(*s)) return state.SkipWithError("composite failed");
  double total = 0, worst = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const LayerTileIds before = layer_tile_ids(s->doc);
    s->frame = (s->frame + 1) % kFrames;
    for (std::size_t l = 0; l < kLayers; ++l) {
      Layer& layer = s->doc.layers[s->still.size() + l];
      layer.tiles = shown(s->drawings, l, s->frame);
      layer.occupancy = tile_occupancy(layer.tiles, s->doc.tiles_across);
    }
    ++s->doc.revision;
    mark_frame_tiles_dirty(*s->compositor, changed_cells(before, s->doc));
    if (!composite_and_wait(*s)) return state.SkipWithError("composite failed");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    total += ms;
    worst = std::max(worst, ms);
  }
  frame_counters(state, total, worst);
}

// The baseline of the same run: every layer drawn by the pass that serves all blend modes.
void HdStepCompositeAllModesPass(benchmark::State& state) {
  GpuScene* s = gpu_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  const auto normal = std::exchange(s->compositor->pipelines.layer_normal, {});
  s->compositor->keep_unchanged_below = false;
  step_composite(state, s);
  s->compositor->pipelines.layer_normal = normal;
  s->compositor->keep_unchanged_below = true;
  state.SetLabel("before: 209 ms");
}
BENCHMARK(HdStepCompositeAllModesPass)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// A step of `s` with no pictures of unchanged layers kept: the baseline of the kept-below benches.
void step_composite_keeping_nothing(benchmark::State& state, GpuScene* s) {
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  s->compositor->keep_unchanged_below = false;
  step_composite(state, s);
  s->compositor->keep_unchanged_below = true;
}

void HdStepCompositeNoKeptBelow(benchmark::State& state) {
  step_composite_keeping_nothing(state, gpu_scene());
  state.SetLabel("before: 98.4 ms");
}
BENCHMARK(HdStepCompositeNoKeptBelow)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void HdStepComposite(benchmark::State& state) {
  if (!gpu_scene()) return state.SkipWithError("no headless OpenGL 4.5 device");
  step_composite(state, gpu_scene());
  state.SetLabel("before: 101 ms");
}
BENCHMARK(HdStepComposite)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void HdStepOverStillLayersNoKeptBelow(benchmark::State& state) {
  step_composite_keeping_nothing(state, still_scene());
  state.SetLabel("before: 239 ms");
}
BENCHMARK(HdStepOverStillLayersNoKeptBelow)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void HdStepOverStillLayers(benchmark::State& state) {
  GpuScene* s = still_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  step_composite(state, s);
  state.SetLabel("before: 105 ms");
}
BENCHMARK(HdStepOverStillLayers)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void HdStepReadyFrame(benchmark::State& state) {
  GpuScene* s = gpu_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  Compositor& c = *s->compositor;
  // The warm cache: every frame's picture kept as a texture of its own.
  std::vector<std::shared_ptr<gpu::Texture>> kept;
  for (std::uint32_t f = 0; f < kFrames; ++f) {
    kept.push_back(s->device->create_texture({"", {c.width, c.height, 1}, 1, gpu::TextureDimension::D2,
                                              gpu::TextureFormat::Rgba8UnormSrgb,
                                              gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst, {}}));
    auto encoder = s->device->create_command_encoder();
    encoder.copy_texture_to_texture({c.close.texture, 0, {}}, {kept.back(), 0, {}}, {c.width, c.height, 1});
    s->device->queue().submit(encoder.finish());
  }
  if (!s->device->poll_wait()) return state.SkipWithError("copy failed");
  double total = 0, worst = 0;
  int drops = 0;
  std::uint32_t f = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto encoder = s->device->create_command_encoder();
    encoder.copy_texture_to_texture({kept[f], 0, {}}, {c.close.texture, 0, {}}, {c.width, c.height, 1});
    s->device->queue().submit(encoder.finish());
    if (!s->device->poll_wait()) return state.SkipWithError("copy failed");
    f = (f + 1) % kFrames;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    total += ms;
    worst = std::max(worst, ms);
    drops += ms > kFrameMs ? 1 : 0;
  }
  frame_counters(state, total, worst);
  state.counters["drops"] = drops;
  state.counters["cache_MiB"] = double(kFrames) * kWidth * kHeight * 4 / 1048576.0;
  state.SetLabel("before: 1.03 ms");
}
BENCHMARK(HdStepReadyFrame)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// ---- the export

struct CpuScene {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, kDefaultCachePages);
  Drawings drawings = make_drawings(store);
  fs::path dir = fs::temp_directory_path() / fmt::format("quoril-hd-anim-bench-{}", ::getpid());
  double ffmpeg_seconds = 0, ffmpeg_psnr = 0;
  CpuScene() { fs::create_directories(dir); }
  ~CpuScene() { fs::remove_all(dir); }
};

CpuScene& cpu_scene() {
  static CpuScene s;
  return s;
}

std::vector<std::uint8_t> composite_frame(const CpuScene& s, std::uint32_t f) {
  auto rgba = composite_document_rgba(frame_document(s.drawings, f), kWidth, kHeight, 0xFFFFFF01u);
  return rgba ? std::move(*rgba) : std::vector<std::uint8_t>{};
}

bool write_frames(CpuScene& s);
double psnr_of(const CpuScene& s, const fs::path& mp4);

struct ExportRun {
  FrameSender sender;
  ExportWorkerHandle worker;
};

ExportRun start_export(const fs::path& path) {
  fs::remove(path);
  AnimationExportSpec spec;
  spec.format = AnimationExportFormat::Mp4;
  spec.destination = *inspect_animation_destination(path, AnimationExportFormat::Mp4);
  spec.frame_count = kFrames;
  spec.fps = kFps;
  spec.width = kWidth;
  spec.height = kHeight;
  auto [sender, receiver] = make_frame_channel();
  return {std::move(sender), spawn_export_worker(std::move(spec), std::move(receiver))};
}

void send(FrameSender& sender, std::vector<std::uint8_t> frame) {
  while (sender.try_send(frame) == FrameSendOutcome::Full) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool finish(ExportRun run) {
  { FrameSender closed = std::move(run.sender); }
  return std::holds_alternative<AnimationWritten>(run.worker.join());
}

void export_counters(benchmark::State& state, double seconds, const fs::path& mp4) {
  const CpuScene& s = cpu_scene();
  state.counters["seconds"] = seconds;
  state.counters["ms_per_frame"] = seconds * 1000.0 / kFrames;
  if (s.ffmpeg_seconds > 0) state.counters["x_ffmpeg"] = seconds / s.ffmpeg_seconds;
  if (write_frames(cpu_scene())) state.counters["psnr"] = psnr_of(s, mp4);
  if (s.ffmpeg_psnr > 0) state.counters["psnr_ffmpeg"] = s.ffmpeg_psnr;
}

// The frames the export is compared with, written once: raw RGBA and PNG files.
bool write_frames(CpuScene& s) {
  if (fs::exists(s.dir / "frames.rgba")) return true;
  std::FILE* raw = std::fopen((s.dir / "frames.rgba").c_str(), "wb");
  if (!raw) return false;
  bool ok = true;
  for (std::uint32_t f = 0; f < kFrames && ok; ++f) {
    const auto frame = composite_frame(s, f);
    ok = std::fwrite(frame.data(), 1, frame.size(), raw) == frame.size();
    auto png = encode_png_rgba(frame, kWidth, kHeight);
    ok = ok && png && write_file_atomically(s.dir / fmt::format("f{:04}.png", f), *png);
  }
  return std::fclose(raw) == 0 && ok;
}

std::string raw_frames_input(const CpuScene& s) {
  return fmt::format("-f rawvideo -pix_fmt rgba -s {}x{} -framerate {} -i '{}/frames.rgba'", kWidth, kHeight, kFps,
                     s.dir.string());
}

// The MP4's pictures against the frames: ffmpeg's psnr filter, the average over all planes
// in decibels (higher is closer); 0 when it cannot be read.
double psnr_of(const CpuScene& s, const fs::path& mp4) {
  const std::string command = fmt::format(
      "ffmpeg -hide_banner -nostats -i '{}' {} -lavfi '[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr' "
      "-f null - 2>&1 | grep -o 'average:[0-9.inf]*' | tail -n 1",
      mp4.string(), raw_frames_input(s));
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return 0;
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::atof(line + 8) : 0;
}

void run_ffmpeg(benchmark::State& state, const std::string& input, const char* name) {
  if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) return state.SkipWithError("ffmpeg is not installed");
  CpuScene& s = cpu_scene();
  if (!write_frames(s)) return state.SkipWithError("could not write the frames");
  const fs::path mp4 = s.dir / name;
  const std::string command =
      fmt::format("ffmpeg -loglevel error -y {} -c:v libx264 -pix_fmt yuv420p '{}'", input, mp4.string());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("ffmpeg failed (no libx264?)");
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["seconds"] = seconds;
  state.counters["psnr"] = psnr_of(s, mp4);
  if (std::string_view(name) == "x264.mp4") s.ffmpeg_seconds = seconds, s.ffmpeg_psnr = state.counters["psnr"];
}

void FfmpegX264(benchmark::State& state) {
  run_ffmpeg(state, raw_frames_input(cpu_scene()), "x264.mp4");
  state.SetLabel("before: 138.9 s, from PNG files");
}
BENCHMARK(FfmpegX264)->Unit(benchmark::kMillisecond)->Iterations(1);

void FfmpegX264FromPng_before(benchmark::State& state) {
  const CpuScene& s = cpu_scene();
  run_ffmpeg(state, fmt::format("-framerate {} -i '{}/f%04d.png'", kFps, s.dir.string()), "x264-png.mp4");
}
BENCHMARK(FfmpegX264FromPng_before)->Unit(benchmark::kMillisecond)->Iterations(1);

void HdExportMp4Serial(benchmark::State& state) {
  CpuScene& s = cpu_scene();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ExportRun run = start_export(s.dir / "serial.mp4");
    for (std::uint32_t f = 0; f < kFrames; ++f) send(run.sender, composite_frame(s, f));
    if (!finish(std::move(run))) return state.SkipWithError("the export failed");
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  export_counters(state, seconds, s.dir / "serial.mp4");
  state.SetLabel("before: 60.1 s, x_ffmpeg 0.43, no picture compared");
}
BENCHMARK(HdExportMp4Serial)->Unit(benchmark::kMillisecond)->Iterations(1);

void HdExportMp4Parallel(benchmark::State& state) {
  CpuScene& s = cpu_scene();
  const std::uint32_t workers = std::clamp(bench::cores_given() / 2, 1u, 8u);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ExportRun run = start_export(s.dir / "parallel.mp4");
    // A window of frames in flight, twice the workers, handed on in order.
    std::vector<std::future<std::vector<std::uint8_t>>> ahead(kFrames);
    std::uint32_t started = 0;
    const std::uint32_t window = workers * 2;
    for (std::uint32_t f = 0; f < kFrames; ++f) {
      while (started < kFrames && started < f + window) {
        const std::uint32_t g = started++;
        ahead[g] = std::async(std::launch::async, [&s, g] { return composite_frame(s, g); });
      }
      send(run.sender, ahead[f].get());
    }
    if (!finish(std::move(run))) return state.SkipWithError("the export failed");
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  export_counters(state, seconds, s.dir / "parallel.mp4");
  state.counters["workers"] = workers;
  state.counters["workers_before"] = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u);
  state.SetLabel("before: 6.78 s, x_ffmpeg 0.049, 7 workers from the machine's cores, no picture compared");
}
BENCHMARK(HdExportMp4Parallel)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- playback through the window's path

// The animation as a document in the App's window: the five layers' drawings as the cels of
// a 100-frame timeline at 24 fps, drawing k of layer l from frame k * kHold - l on (the
// layers take turns).
using PlaybackApp = bench::AnimationApp;

std::unique_ptr<PlaybackApp> playback_app(PlaybackPolicy policy, PlaybackMode mode) {
  return bench::animation_app(kWidth, kHeight, kFrames, kFps, policy, mode, [](const std::shared_ptr<TileStore>& store) {
    const Drawings drawings = make_drawings(store);
    std::vector<bench::LayerCels> cels(kLayers);
    for (std::size_t l = 0; l < kLayers; ++l)
      for (std::uint32_t k = 0; k < drawings[l].size(); ++k) {
        const std::int64_t from = std::int64_t{k} * kHold - std::int64_t(l);
        if (from >= std::int64_t{kFrames}) break;
        if (from < 0 && std::int64_t{k + 1} * kHold - std::int64_t(l) <= 0) continue;  // shown from before frame 0
        cels[l].emplace_back(std::uint32_t(std::max<std::int64_t>(from, 0)), drawings[l][k]);
      }
    return cels;
  });
}

// One redraw of the window while playing: the playback clock's steps, the canvas work, and
// the wait the timeline asks for until the next frame is due.
struct Redraw {
  std::uint32_t shown = 0;  // the frame on the canvas after it
  double ms = 0;            // the main thread's time for it
};

Redraw redraw(PlaybackApp& p) {
  App& app = p.app;
  const auto start = Clock::now();
  advance_playback(*app.playback, app.last_step_at, start);
  bench::canvas_frame(app, *p.backend);
  const auto delay = timeline_repaint_delay(app);
  // A frame whose picture playback still waits for is not on the canvas yet.
  const FrameCache& cache = timeline_frame_cache(app);
  Redraw r{cache.awaited ? p.on_canvas : app.live->content.timeline.current_frame,
           std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
  p.on_canvas = r.shown;
  if (delay && app.live->content.timeline.playing) std::this_thread::sleep_for(*delay);
  return r;
}

std::uint32_t cached_frames(App& app) { return std::uint32_t(timeline_frame_cache(app).textures.size()); }

// Play Once from the first frame to the end under the policy, as the Play button does: the
// frames the clock stepped past without showing (in all, and after the first second), the
// frames shown, and the longest redraw. `warm` frames ahead of the first are made before the
// Play (the cache a second of playback would have left), 0 for a cold start.
void play_through(benchmark::State& state, PlaybackPolicy policy, std::uint32_t warm) {
  for (auto _ : state) {
    state.PauseTiming();
    auto p = playback_app(policy, PlaybackMode::Once);
    if (!p) return state.SkipWithError("no headless OpenGL 4.5 device");
    App& app = p->app;
    double rest_fill_s = 0;
    if (warm > 0) {
      // At rest the window makes the frames that Play shows first: the user waits for them.
      const auto began = Clock::now();
      while (cached_frames(app) < warm && Clock::now() - began < std::chrono::minutes(2)) {
        bench::canvas_frame(app, *p->backend);
        (void)timeline_repaint_delay(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      rest_fill_s = std::chrono::duration<double>(Clock::now() - began).count();
      if (cached_frames(app) < warm) return state.SkipWithError("the first second was never made at rest");
    }
    state.ResumeTiming();
    const auto start = Clock::now();
    toggle_playback(app);
    std::uint32_t dropped = 0, dropped_late = 0, shown = 0, last = app.live->content.timeline.current_frame;
    double worst = 0, first_second_ms = 0;
    std::optional<double> filled_s;
    while (app.live->content.timeline.playing) {
      const Redraw r = redraw(*p);
      worst = std::max(worst, r.ms);
      if (r.shown != last) {
        const std::uint32_t skipped = r.shown > last + 1 ? r.shown - last - 1 : 0;
        dropped += skipped;
        if (r.shown >= kFps) dropped_late += skipped;
        ++shown;
        last = r.shown;
        if (r.shown < kFps) first_second_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
      if (!filled_s && cached_frames(app) >= kFrames)
        filled_s = std::chrono::duration<double>(Clock::now() - start).count();
      if (Clock::now() - start > std::chrono::minutes(3)) return state.SkipWithError("playback never ended");
    }
    state.counters["dropped"] = dropped;
    state.counters["dropped_after_1s"] = dropped_late;
    state.counters["shown"] = shown;
    state.counters["play_s"] = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["first_second_s"] = first_second_ms / 1000.0;
    state.counters["cached_at_end"] = cached_frames(app);
    if (filled_s) state.counters["cache_full_s"] = *filled_s;
    state.counters["worst_redraw_ms"] = worst;
    if (warm > 0) state.counters["rest_fill_s"] = rest_fill_s;
  }
}

void HdPlayRealTimeOnceCold(benchmark::State& state) {
  play_through(state, PlaybackPolicy::RealTime, 0);
  state.SetLabel("before: 79 dropped, 68 after 1 s, worst redraw 631 ms");
}
BENCHMARK(HdPlayRealTimeOnceCold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void HdPlayRealTimeOnceFirstSecondCached(benchmark::State& state) {
  play_through(state, PlaybackPolicy::RealTime, kFps);
  state.SetLabel("before: 67 dropped (first second made by playing it), worst redraw 722 ms");
}
BENCHMARK(HdPlayRealTimeOnceFirstSecondCached)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void HdPlayEveryFrameOnceCold(benchmark::State& state) {
  play_through(state, PlaybackPolicy::EveryFrame, 0);
  state.SetLabel("before: cache full after 13.0 s, worst redraw 769 ms");
}
BENCHMARK(HdPlayEveryFrameOnceCold)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Real time playback looping with every frame kept (the loop played through once first, until
// the cache holds all 100 frames), then 10 s of it measured, each redraw paced as the window
// paces it: the playback clock's steps, the next redraw asked for before the canvas work (the
// interface asks it while it builds the frame), the canvas composite, then the wait for what
// is left of the asked time (arg 1) or, as the window did before, for all of it counted from
// the end of the frame (arg 0). "dropped" the frames stepped past without being shown,
// "late_ms" the mean time the wait overran the time asked. Run it on 4 cores beside
// a load (taskset, the load on the same cores) to see the drops a busy machine gave.
// 2 Jan, cores 1-4 beside 8 command-line exports of a 3000^2 picture (load 25-45 on 15
// cores), against the build before the playback clock's slack in the same run: "dropped" 0
// with either pacing in both builds, 240-241 shown. The headless redraw (a kept picture
// copied, 20-30 ms of CPU in the 10 s) is too light for the load to hold it back; the drops
// come with the window's own frame, which bench/playback_frames_window_bench.sh measures.
void HdPlayRealTimeLoopCacheFull(benchmark::State& state) {
  const bool paced_from_ask = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = playback_app(PlaybackPolicy::RealTime, PlaybackMode::Loop);
    if (!p) return state.SkipWithError("no headless OpenGL 4.5 device");
    App& app = p->app;
    toggle_playback(app);
    auto one_redraw = [&](Clock::time_point& due) {
      const auto start = Clock::now();
      advance_playback(*app.playback, app.last_step_at, start);
      const auto asked = timeline_repaint_delay(app);
      const auto asked_at = Clock::now();
      bench::canvas_frame(app, *p->backend);
      const FrameCache& cache = timeline_frame_cache(app);
      const std::uint32_t shown = cache.awaited ? p->on_canvas : app.live->content.timeline.current_frame;
      p->on_canvas = shown;
      const auto end = Clock::now();
      const auto wait = paced_from_ask ? repaint_delay_left(asked, asked_at, end) : asked;
      due = end + wait.value_or(std::chrono::nanoseconds::zero());
      std::this_thread::sleep_until(due);
      return shown;
    };
    const auto filling = Clock::now();
    Clock::time_point due{};
    while (cached_frames(app) < kFrames && Clock::now() - filling < std::chrono::minutes(3)) (void)one_redraw(due);
    if (cached_frames(app) < kFrames) return state.SkipWithError("the loop never filled the cache");
    const double fill_s = std::chrono::duration<double>(Clock::now() - filling).count();
    state.ResumeTiming();
    std::uint32_t dropped = 0, shown = 0, redraws = 0, last = p->on_canvas;
    double late_ms = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(10)) {
      const std::uint32_t frame = one_redraw(due);
      late_ms += std::chrono::duration<double, std::milli>(Clock::now() - due).count();
      ++redraws;
      if (frame == last) continue;
      // Looping: the step from the last frame to the first is one frame on.
      const std::uint32_t on = frame > last ? frame - last : frame + kFrames - last;
      dropped += on - 1;
      ++shown;
      last = frame;
    }
    if (!app.live->content.timeline.playing) return state.SkipWithError("playback stopped");
    state.counters["dropped"] = dropped;
    state.counters["shown"] = shown;
    state.counters["cached"] = cached_frames(app);
    state.counters["fill_s"] = fill_s;
    state.counters["late_ms"] = redraws > 0 ? late_ms / redraws : 0;
  }
}
BENCHMARK(HdPlayRealTimeLoopCacheFull)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- stepping through the window's path

// What `steps` clicks of Next Frame cost, a click every `gap_ms`, the window at rest between
// them making the frames a step reaches. Per step, "shown": from the click until the canvas
// shows the frame (the action, then the redraws the timeline asks for until nothing is left
// to composite, no frame is awaited and the GPU is done); "main": the longest stretch of the
// main thread in it (the action with its canvas frame, or one redraw).
struct StepTimes {
  std::vector<double> shown, main;
  int from_kept = 0;
};

struct StepOptions {
  int steps = 40;
  int gap_ms = 80;
  bool cold = false;    // the kept frames emptied before each click
  bool ahead = true;    // false: held steps made only once the key rests (the former behaviour)
  bool wait = true;     // false: a step to a frame not kept composited on the main thread
  bool onion = false;   // the onion skin shown (a frame before and one after)
};

StepTimes time_steps(PlaybackApp& p, const StepOptions& o) {
  App& app = p.app;
  FrameCache& cache = timeline_frame_cache(app);
  cache.ahead_while_held = o.ahead;
  cache.steps_wait_for_workers = o.wait;
  cache.onion_ahead = o.wait;
  if (o.onion != app.live->content.timeline.onion.enabled) {
    run_app_action(app, AppAction{ActionTag::ToggleOnionSkin,
                                  ActionPayload(std::in_place_type<std::uint8_t>, std::uint8_t(o.onion))});
    bench::settle_canvas(p);
  }
  StepTimes times;
  const auto redraw = [&] {
    const auto begun = Clock::now();
    (void)timeline_repaint_delay(app);
    bench::canvas_frame(app, *p.backend);
    return std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
  };
  for (int i = 0; i < o.steps; ++i) {
    if (o.cold) clear_frame_cache(cache);
    const auto start = Clock::now();
    run_app_action(app, make_action<ActionTag::NextFrame>());
    times.from_kept += dirty_tile_count(*app.gpu->compositor) == 0 && !app.canvas_needs_composite && !cache.awaited;
    bench::settle_canvas(p);
    double longest = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The frame the step waits for lands at one of the redraws the timeline asks for.
    while (cache.awaited && Clock::now() - start < std::chrono::seconds(3)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      longest = std::max(longest, redraw());
      bench::settle_canvas(p);
    }
    times.shown.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The window at rest until the next click: the redraws the timeline asks for (at least
    // the one that ends the frame the step was drawn in).
    const auto next = start + std::chrono::milliseconds(o.gap_ms);
    do {
      longest = std::max(longest, redraw());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (Clock::now() < next);
    times.main.push_back(longest);
  }
  return times;
}

double percentile(std::vector<double> v, std::size_t per_ten) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * per_ten / 10)];
}

void step_counters(benchmark::State& state, const StepTimes& t, App& app) {
  state.counters["median_ms"] = percentile(t.shown, 5);
  state.counters["p90_ms"] = percentile(t.shown, 9);
  state.counters["worst_ms"] = *std::max_element(t.shown.begin(), t.shown.end());
  state.counters["main_worst_ms"] = *std::max_element(t.main.begin(), t.main.end());
  state.counters["goal_ms"] = 1.5 * kFrameMs;
  state.counters["from_kept"] = t.from_kept;
  state.counters["worker_ms"] = timeline_frame_cache(app).ahead_ms;
}

// Next Frame clicked 40 times, a click every `gap_ms`. `cold`: the kept frames emptied before
// each click, the baseline of the same run (what a step costs composited on the main thread);
// `ahead`: false for the frames a run of steps reaches not made ahead while it runs (the
// former behaviour). Counter "from_kept": the steps whose frame was a kept picture (nothing
// composited, nothing awaited); "worker_ms": a worker's time a frame.
// The steps on the document just opened, with their counters; none without a GPU device.
std::optional<StepTimes> steps_on_new_document(benchmark::State& state, const StepOptions& o) {
  std::optional<StepTimes> t;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = playback_app(PlaybackPolicy::RealTime, PlaybackMode::Loop);
    if (!p) {
      state.SkipWithError("no headless OpenGL 4.5 device");
      return std::nullopt;
    }
    state.ResumeTiming();
    t = time_steps(*p, o);
    step_counters(state, *t, p->app);
  }
  return t;
}

void step_clicks(benchmark::State& state, int gap_ms, bool cold, bool ahead = true) {
  (void)steps_on_new_document(state, {40, gap_ms, cold, ahead, !cold});
}

// Arg: the time between clicks; 80 and 40 ms are a key held down (40: the X server's
// default repeat).
void HdStepClicks(benchmark::State& state) {
  step_clicks(state, int(state.range(0)), false);
  if (state.range(0) == 80) state.SetLabel("before: median 45-74 ms, p90 up to 106 ms (each held step composited)");
}
BENCHMARK(HdStepClicks)->Arg(250)->Arg(80)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void HdStepHeldNotAhead_before(benchmark::State& state) {
  step_clicks(state, int(state.range(0)), false, false);
  state.SetLabel("the frames a held key reaches made only once it rests");
}
BENCHMARK(HdStepHeldNotAhead_before)->Arg(80)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void HdStepClicksNothingKept(benchmark::State& state) {
  step_clicks(state, int(state.range(0)), true);
  state.SetLabel("the baseline: every step composited on the main thread");
}
BENCHMARK(HdStepClicksNothingKept)->Arg(250)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A key held down (a step every 40 ms, the X server's repeat) on a document just opened:
// nothing kept yet, no worker started. Counters as above over its 12 steps, and
// "first3_main_ms" the longest main-thread stretch of its first three steps. Arg 0: the
// steps composited on the main thread while the workers start (the former behaviour, the
// baseline of the same run); 1: each step's frame awaited from the workers.
void HdStepHoldCold(benchmark::State& state) {
  const bool wait = state.range(0) != 0;
  if (const auto t = steps_on_new_document(state, {12, 40, false, true, wait}))
    state.counters["first3_main_ms"] = *std::max_element(t->main.begin(), t->main.begin() + 3);
  state.SetLabel(wait ? "from the workers; before (old build, same run, load 13-20): first3_main 88-163 ms"
                      : "the former behaviour: the first steps composited on the main thread");
}
BENCHMARK(HdStepHoldCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A key held down with the onion skin shown (a frame before and one after), 40 steps every
// 40 ms after the window rested on the document. Arg 0: each step composited on the main
// thread with its ghosts (the former behaviour, the baseline of the same run); 1: the frames
// made with their ghosts by the workers.
void HdStepHeldOnion(benchmark::State& state) {
  const bool ahead = state.range(0) != 0;
  (void)steps_on_new_document(state, {40, 40, false, true, ahead, true});
  state.SetLabel(ahead ? "from the workers; before (old build, same run, load 13-20): median 355-461 ms, "
                        "main_worst 510-577 ms"
                      : "the former behaviour: each step composited with its ghosts");
}
BENCHMARK(HdStepHeldOnion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- a step right after an edit

// An animation of `width` x `height`, 3 layers and 24 frames, each layer a new drawing every
// other frame: a band of a third of the canvas's tiles of artist's paint, moving a cell a
// drawing.
std::unique_ptr<PlaybackApp> edit_app(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t frames = 24;
  return bench::animation_app(width, height, frames, kFps, PlaybackPolicy::RealTime, PlaybackMode::Loop,
                              [&](const std::shared_ptr<TileStore>& store) {
    const GridSize grid = grid_size_for_canvas(width, height);
    std::vector<bench::LayerCels> cels(3);
    for (std::size_t l = 0; l < cels.size(); ++l)
      for (std::uint32_t k = 0; k * kHold < frames; ++k) {
        TileGrid cel(grid.tile_count);
        for (std::uint64_t c = 0; c < grid.tile_count / 3; ++c) {
          const double shade = double((l * 5 + k + c) % 16) / 16.0;
          const auto seed = std::uint32_t(((l + 7) * 1000 + k) * 256 + c);
          cel[(k + l * 7 + c) % grid.tile_count] =
              tile_from_pixels(store, bench::artist_tile_pixels(seed, {shade, 0.3 + 0.1 * double(l), 1.0 - shade}, 0.8));
        }
        cels[l].emplace_back(k * kHold, std::move(cel));
      }
    return cels;
  });
}

// A stroke of the brush across the middle of the window (a sample every 8 ms, a frame after
// each) once the canvas is ready to paint on, then frames until it is in the layer; false if
// it never gets there.
bool paint_stroke(PlaybackApp& p, int across) {
  App& app = p.app;
  const auto ready_by = Clock::now() + std::chrono::seconds(60);
  while ((canvas_awaits_texture(app) || canvas_preparation_line(app)) && Clock::now() < ready_by) {
    bench::canvas_frame(app, *p.backend);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The history's change count: its length stays where its memory limit lets old steps go.
  const std::uint64_t changes_before = app.live->content.undo_history->change_counter;
  const auto changed = [&] { return app.live->content.undo_history->change_counter != changes_before; };
  CanvasPointerEvent e;
  e.pressure = 1.0f;
  for (int i = 0; i <= 30; ++i) {
    e.phase = i == 0 ? kPointerDown : i == 30 ? kPointerUp : kPointerMoved;
    e.x = float(200 + across + i * 25);
    e.y = float(250 + i * 10);
    e.time = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    app.canvas->route_canvas_pointer_event(e);
    bench::canvas_frame(app, *p.backend);
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  const auto limit = Clock::now() + std::chrono::seconds(20);
  while ((!changed() || brush_stroke_in_progress(app)) && Clock::now() < limit) {
    bench::canvas_frame(app, *p.backend);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  bench::settle_canvas(p);
  return changed();
}

// The whole canvas filled with the main colour.
bool fill_canvas(PlaybackApp& p) {
  App& app = p.app;
  const std::uint64_t changes_before = app.live->content.undo_history->change_counter;
  run_app_action(app, make_action<ActionTag::SelectAll>());
  run_app_action(app, make_action<ActionTag::FillSelectionForeground>());
  run_app_action(app, make_action<ActionTag::Deselect>());
  bench::settle_canvas(p);
  return app.live->content.undo_history->change_counter != changes_before;
}

// An edit of the frame shown, then a step to the next frame or back (by turns), 8 times at
// `width` x `height` (the first two args): per step "median_ms" and the like from the click
// until the canvas shows the frame, and "main_worst_ms" the longest main-thread stretch until
// then. The third arg: the edit a stroke of the brush (0) or a fill of the whole canvas (1);
// a fourth arg 0: each picture the workers finish uploaded whole in the redraw that takes it
// (the former behaviour, the baseline of the same run).
void HdStepAfterEdit(benchmark::State& state) {
  const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
  const bool stroke = state.range(2) == 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto p = edit_app(width, height);
    if (!p) return state.SkipWithError("no headless OpenGL 4.5 device");
    App& app = p->app;
    FrameCache& cache = timeline_frame_cache(app);
    if (state.range(3) == 0) cache.upload_bytes = ~std::uint64_t{0};
    state.ResumeTiming();
    StepTimes times;
    for (int i = 0; i < 8; ++i) {
      if (!(stroke ? paint_stroke(*p, (i % 4) * 60) : fill_canvas(*p)))
        return state.SkipWithError(fmt::format("the edit before step {} never reached the layer", i + 1).c_str());
      const auto start = Clock::now();
      double longest = 0;
      const auto timed = [&](auto&& work) {
        const auto begun = Clock::now();
        work();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
      };
      timed([&] {
        run_app_action(app, i % 2 == 0 ? make_action<ActionTag::NextFrame>() : make_action<ActionTag::PreviousFrame>());
        bench::settle_canvas(*p);
      });
      while (cache.awaited && Clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        timed([&] {
          (void)timeline_repaint_delay(app);
          bench::settle_canvas(*p);
        });
      }
      times.shown.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      times.main.push_back(longest);
      // The window at rest a while, as between an artist's edits.
      for (int k = 0; k < 20; ++k) {
        (void)timeline_repaint_delay(app);
        bench::canvas_frame(app, *p->backend);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    step_counters(state, times, app);
  }
}
BENCHMARK(HdStepAfterEdit)
    ->Args({1920, 1080, 0, 1})
    ->Args({1920, 1080, 1, 1})
    ->Args({3840, 2160, 0, 1})
    ->Args({3840, 2160, 1, 0})
    ->Args({3840, 2160, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// ---- importing an animated GIF

// File > Import Animation > GIF of a 1920 x 1080 GIF of 200 frames (ffmpeg's moving test
// picture under grain, made by ffmpeg; skipped without it), from the command until the new
// tab has landed, its canvas is composited and the timeline has made every cel's thumbnail
// (its refreshes run as the panel runs them, each redraw): "longest_ms" the longest
// main-thread stretch, named with QUORIL_BENCH_TRACE set; "landed_s" when the tab landed;
// "frames" those imported (the import's memory limit keeps the first 32 at this size).
void HdImportGif(benchmark::State& state) {
  const fs::path gif = bench::gpu_app_folder() / "import_1080p_200.gif";
  if (!fs::exists(gif) &&
      std::system(fmt::format("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=24 -frames:v 200 "
                              "-vf noise=alls=12:allf=t '{}'", gif.string()).c_str()) != 0)
    return state.SkipWithError("no ffmpeg to make the GIF");
  for (auto _ : state) {
    App app;
    if (!bench::attach_bench_gpu(app)) return state.SkipWithError("no headless OpenGL 4.5 device");
    auto backend = make_gpu_frame_backend(app);
    app.main_window = std::make_shared<WindowHandle>();
    bench::MainThreadClock clock;
    clock.time([&] { import_gif_from(app, gif); }, "the import command");
    std::optional<double> landed_s;
    const auto limit = Clock::now() + std::chrono::minutes(3);
    while (Clock::now() < limit) {
      if (!landed_s) {
        if (clock.time([&] { return finish_document_openings(app); }, "the landing")) {
          landed_s = std::chrono::duration<double>(Clock::now() - clock.began).count();
          if (!app.live) return state.SkipWithError("the import landed no tab");
          state.counters["frames"] = app.live->content.timeline.frame_count;
        } else if (!document_opening_progress(app)) {
          return state.SkipWithError(app.notice ? app.notice->body.c_str() : "the import ended without a tab");
        }
      } else {
        TimelineThumbnails& thumbs = timeline_thumbnails(app);
        clock.time([&] {
          refresh_cel_thumbnails(app, thumbs, Clock::now());
          refresh_frame_thumbnails(app, thumbs, Clock::now());
        }, "the timeline's thumbnails");
        clock.time([&] { bench::canvas_frame(app, *backend); }, "a canvas frame");
        if (thumbs.cels.size() >= app.live->content.timeline.cels.size() && dirty_tile_count(*app.gpu->compositor) == 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    clock.report(state);
    if (landed_s) state.counters["landed_s"] = *landed_s;
    app.main_window.reset();
  }
}
BENCHMARK(HdImportGif)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace hd_animation_bench
