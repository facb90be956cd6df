// How long opening a large document holds the window's main thread, on a headless App with
// the window's open path (the file read on its worker, landed in a tab of its own) and its
// canvas frames (the software renderer where the machine has no GPU), from the open command to
// the canvas prepared (every tile composited). `longest_ms` is the longest single stretch (the
// command, a frame's landing of what the worker read and its canvas work), against the 100 ms
// past which the window is felt to freeze (`limit_ms`); `main_ms` is the main thread's time in
// all, `wall_s` the time to the end; `longest_step` names the longest stretch (0 the command,
// 1 a frame that landed the document, 2 another frame).
// Files, written once per run with the program's own writers: a native 16384 x 16384 document
// (white paper under a layer of painted tiles over a band of the canvas, as a large canvas
// reopened after some painting), a PSD of 9 painted layers of 4096 x 4096 and an OpenRaster
// file of two painted layers of 8000 x 8000, an SVG of 862,000 rectangles of many colours over
// a 4096 x 4096 page (about 60 MB of text), and a Book of three pages of 3840 x 3840 grain
// (about 59 MB a page as stored), which Save Book also writes back (from the command to the
// window idle again). Baseline in the same run: the worker's read alone, on the calling
// thread (the stretch the open once held the window for).
// Figures (loaded machine, two runs): the SVG settles in 6.7-9.5 s with its longest stretch
// 52-641 ms (the reading alone 6.2-6.8 s); the Book's open 115-134 ms (its command 110 ms, the
// reading alone 97 ms); Save Book 0.7-1.4 s, all of it the command (the Book is built and
// written on the main thread).
// The PSD row run after the native one in the same process (as 'OpenFromTheWindow/[012]/'
// runs them) takes in its first composite the software renderer's unmapping of the 16384
// document's textures, which the driver frees at the next composite's draws (a clear pass
// does not set it off): 135-250 ms; alone, its longest stretch is 40-105 ms (loaded machine).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/book/book_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_open.h"
#include "app/documents/export_job.h"
#include "bench_app_document.h"
#include "bench_content.h"
#include "bench_gpu_app.h"
#include "book/book_file.h"
#include "book/book_state.h"
#include "grain_page.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "io/raster/layered_import.h"
#include "io/raster/openraster_import.h"
#include "io/raster/psd_import.h"
#include "io/raster/svg_import.h"
#include "platform/window_internal.h"
#include "records/doc_file.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

namespace {

using namespace quoril;
namespace fs = std::filesystem;
using bench::MainThreadClock;

// Sixteen distinct blobs of paint (grain and noise crossed by strokes) in a few colours.
std::vector<std::vector<std::uint8_t>> noise_blobs() {
  std::vector<std::vector<std::uint8_t>> blobs;
  for (std::uint32_t k = 0; k < 16; ++k) {
    const TileBlob blob =
        pack_tile(bench::artist_tile_pixels(k + 1, {0.2 + 0.05 * k, 0.5, 0.9 - 0.05 * k}, 0.5 + 0.03 * k));
    blobs.emplace_back(blob.begin(), blob.end());
  }
  return blobs;
}

const fs::path& native_file() {
  static const fs::path path = [] {
    constexpr std::uint32_t side = 16384, across = side / kTileSize;
    DocFile doc;
    doc.width = doc.height = side;
    doc.dpi = 72.0f;
    doc.tile_size = kTileSize;
    std::vector<std::uint8_t> white(kTileBytes, 255);
    const TileBlob paper_blob = pack_tile(white);
    LayerData paper;
    paper.id = 0;
    paper.name = "Paper";
    paper.tiles.assign(std::size_t{across} * across, std::vector<std::uint8_t>(paper_blob.begin(), paper_blob.end()));
    doc.layers.push_back(std::move(paper));
    const auto blobs = noise_blobs();
    LayerData strokes;
    strokes.id = 1;
    strokes.name = "Layer 1";
    strokes.tiles.resize(std::size_t{across} * across);
    for (std::uint32_t row = 24; row < 40; ++row)  // a band of 16 rows of tiles across the middle
      for (std::uint32_t col = 0; col < across; ++col) strokes.tiles[row * across + col] = blobs[(row * 7 + col) % 16];
    doc.layers.push_back(std::move(strokes));
    doc.active_layer = 1;
    const fs::path p = bench::gpu_app_folder() / "large.quoril";
    auto body = write_native_container(std::move(doc), std::nullopt);
    if (!body || !save_native_document_staged(std::move(*body), p)) return fs::path{};
    return p;
  }();
  return path;
}

// A layered file written by the window's export of a painting of such layers.
fs::path layered_file(LayeredExportKind kind, std::uint32_t side, std::size_t layers, const char* name) {
  const fs::path p = bench::gpu_app_folder() / name;
  if (fs::exists(p)) return p;
  App app;
  Layer first;
  bench::open_bench_document(app, side, std::move(first));
  DocumentLayers& doc = app.live->content.layers_state;
  doc.layers.pop_back();
  const auto blobs = noise_blobs();
  const std::uint64_t columns = (side + kTileSize - 1) / kTileSize, cells = columns * columns;
  for (std::size_t l = 0; l < layers; ++l) {
    Layer layer = bench::painted_bench_layer(
        l, cells, [&](std::uint64_t k) { return *tile_from_packed(app.store, blobs[k % blobs.size()]); });
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = doc.layers.size() - 1;
  start_layered_export(app, kind, p);
  while (app.running_export) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    (void)poll_image_export(app);
  }
  return fs::exists(p) ? p : fs::path{};
}

const fs::path& svg_file() {
  static const fs::path path = [] {
    const fs::path p = bench::gpu_app_folder() / "rectangles.svg";
    std::FILE* out = std::fopen(p.c_str(), "w");
    if (!out) return fs::path{};
    std::fprintf(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4096\" height=\"4096\" viewBox=\"0 0 4096 4096\">\n");
    std::uint32_t h = 3;
    const auto next = [&] {
      h ^= h << 13, h ^= h >> 17, h ^= h << 5;
      return h;
    };
    for (int i = 0; i < 862'000; ++i)
      std::fprintf(out, "<rect x=\"%u\" y=\"%u\" width=\"%u\" height=\"%u\" fill=\"#%06x\"/>\n", next() % 4090,
                   next() % 4090, 1 + next() % 39, 1 + next() % 39, next() & 0xFFFFFF);
    std::fprintf(out, "</svg>\n");
    return std::fclose(out) == 0 ? p : fs::path{};
  }();
  return path;
}

const fs::path& book_file() {
  static const fs::path path = [] {
    const fs::path p = bench::gpu_app_folder() / "pages.quorilbook";
    BookFile book;
    book.page_width = book.page_height = 3840;
    book.dpi = 72.0f;
    book.page_color = Rgb8{255, 255, 255};
    book.next_page_id = 4;
    for (std::uint64_t id = 1; id <= 3; ++id)
      book.pages.push_back(
          BookPage{id, "Page " + std::to_string(id), std::nullopt, "", bench::grain_page_document(3840, id)});
    return std::holds_alternative<BookSaved>(write_book_file(p, book)) ? p : fs::path{};
  }();
  return path;
}

enum Kind : int { kNative, kPsd, kOra, kSvg, kBook };

fs::path file_of(Kind kind) {
  switch (kind) {
    case kNative: return native_file();
    case kPsd: return layered_file(LayeredExportKind::Psd, 4096, 9, "painting.psd");
    case kOra: return layered_file(LayeredExportKind::OpenRaster, 8000, 2, "painting.ora");
    case kSvg: return svg_file();
    case kBook: return book_file();
  }
  return {};
}
const char* kNames[] = {"native 16384", "psd 4096 x 9", "ora 8000 x 2", "svg 862,000 rectangles", "book 3 x 59 MB"};

// Frames until the canvas is prepared (each a stretch on `clock`, `step` telling the
// landing frame from the others); false (the state told) on a notice or after 5 minutes.
template <class Step>
bool frames_until_prepared(benchmark::State& state, App& app, FrameBackend& backend, Step&& step) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool waiting = !app.canvas_preparation.openings.empty();
    step(waiting ? 1 : 2, [&] {
      (void)finish_document_openings(app);
      if (app.live) bench::canvas_frame(app, backend);
    });
    if (app.notice) {
      state.SkipWithError(app.notice->body.c_str());
      return false;
    }
    if (app.live && app.canvas_preparation.openings.empty() && !canvas_awaits_texture(app) &&
        dirty_tile_count(*app.gpu->compositor) == 0 && !canvas_preparation_line(app))
      return true;
    if (std::chrono::steady_clock::now() > limit) {
      state.SkipWithError("not open and prepared in 5 minutes");
      return false;
    }
  }
}

// A headless App with a window of its own, so the open runs on its worker as the window's does.
std::unique_ptr<FrameBackend> attach_window(App& app) {
  if (!bench::attach_bench_gpu(app)) return nullptr;
  auto window = std::make_shared<WindowHandle>();
  window->main_thread = std::this_thread::get_id();
  app.main_window = window;
  return make_gpu_frame_backend(app);
}

void BM_OpenFromTheWindow(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const fs::path path = file_of(kind);
  if (path.empty()) return state.SkipWithError("the file could not be written");
  state.SetLabel(kNames[kind]);
  for (auto _ : state) {
    App app;
    auto backend = attach_window(app);
    if (!backend) return state.SkipWithError("no headless OpenGL 4.5 device");
    MainThreadClock clock;
    double longest_step = 0;
    auto step = [&](double which, auto&& work) {
      const auto before = clock.longest;
      clock.time(work, which == 0 ? "the command" : which == 1 ? "the landing frame" : "a frame");
      if (clock.longest > before) longest_step = which;
    };
    step(0, [&] { open_path(app, path, OpenedBy::Command); });
    if (!frames_until_prepared(state, app, *backend, step)) return;
    clock.report(state);
    state.counters["longest_step"] = longest_step;
  }
}

// Save Book of the open Book to the file it came from: the command, then frames until the
// window is idle again.
void BM_SaveBookFromTheWindow(benchmark::State& state) {
  const fs::path path = book_file();
  if (path.empty()) return state.SkipWithError("the file could not be written");
  state.SetLabel(kNames[kBook]);
  for (auto _ : state) {
    App app;
    auto backend = attach_window(app);
    if (!backend) return state.SkipWithError("no headless OpenGL 4.5 device");
    const auto untimed = [](double, auto&& work) { work(); };
    open_path(app, path, OpenedBy::Command);
    if (!frames_until_prepared(state, app, *backend, untimed)) return;
    MainThreadClock clock;
    auto step = [&](double, auto&& work) { clock.time(work, "a frame"); };
    clock.time([&] { save_book_command(app); }, "the command");
    if (!frames_until_prepared(state, app, *backend, step)) return;
    clock.report(state);
  }
}

// The baseline: the file read where the worker reads it, here on the calling thread.
void BM_ReadAlone(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const fs::path path = file_of(kind);
  if (path.empty()) return state.SkipWithError("the file could not be written");
  state.SetLabel(kNames[kind]);
  for (auto _ : state) {
    auto store = make_tile_store(nullptr, kDefaultCachePages);
    const auto began = std::chrono::steady_clock::now();
    bool ok = false;
    if (kind == kNative) {
      auto decoded = decode_document_at_path(path);
      ok = decoded && restore_document(std::move(*decoded), store).has_value();
    } else if (kind == kSvg) {
      ok = open_svg_document(store, path, SvgOutlineStrokes::No).has_value();
    } else if (kind == kBook) {
      auto bytes = read_book_file_bytes(path);
      auto file = bytes ? decode_book_file(*bytes) : std::expected<BookFile, std::string>(std::unexpected(bytes.error()));
      ok = file && open_book_from_file(std::move(*file), store, path, BookOrigin{false, "bench"}).has_value();
    } else {
      auto read = kind == kPsd ? read_psd_file(path) : read_openraster_file(path);
      ok = read && build_layered_document(store, std::move(*read), path.filename().string()).has_value();
    }
    const auto spent = std::chrono::steady_clock::now() - began;
    if (!ok) return state.SkipWithError("the file did not read");
    state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["limit_ms"] = 100;
  }
}

BENCHMARK(BM_ReadAlone)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OpenFromTheWindow)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveBookFromTheWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
