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
// window idle again). Baselines in the same run: the worker's read alone, on the calling
// thread (the stretch the open once held the window for), and the Book's save alone (every
// page encoded, the file written and read back), as Save Book once ran it in its command.
// The SVG row's frames also work out the Layers panel's object rows as the window's panel
// does, and it settles once they list the whole document.
// Figures (loaded machine, two runs): the Book's open: 56-103 ms, a frame of the page's
// canvas preparation (the read alone 590-630 ms, which the command held 430-580 ms of before
// it moved to the worker); Save Book: 3.6-7 ms, its command taking the pages' snapshot (the
// save alone 850-1180 ms, all of it once the command's). The SVG, against a build from before
// the panels' rows were listed on a worker, in the same run on cores 0-7 (load 14 on 15
// cores): longest stretch 911-1025 ms (the frame that built the rows; every frame after took
// some 80 ms for them), 3.4-3.6 s of main-thread time, settled in 9.5-10.0 s; now 72-99 ms,
// 0.8-0.9 s, 6.7-7.2 s. The reading alone, against a build that still copied the scene's
// geometry (load 17-22): 8.9-9.3 s then, 7.4-8.0 s now; the open settles in 8.3-8.7 s
// (10.1-10.5 s), the process's peak 2.36 GB (2.98 GB).
// The PSD row run after the native one in the same process (as 'OpenFromTheWindow/[012]/'
// runs them) once took in its first composite the software renderer's freeing of the 16384
// document's textures (1.9 GB, its composite among them), which the driver does wherever the
// last reference goes. Now the device keeps that storage under a view of its own past the
// textures' deletion, until a draw has let go of what the main context had bound, and the
// storage worker deletes the view: the freeing (some 200 ms) is the worker's. Against a build
// from before, in the same run on cores 8-13 (load 6.5-11 on 15 cores), three runs each: the
// PSD after the native 43-73 ms (before: 153-183 ms), the native row 54-65 ms (57-73 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/book/book_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_open.h"
#include "app/documents/export_job.h"
#include "app/panels/layers_panel_host.h"
#include "app/panels/vector_panels_host.h"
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
#include "ui/layers/layers_panel.h"

namespace open_main_thread_bench {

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

// The Layers panel's object rows as the window's panel works them out each frame for a
// document with graphic layers: the document's rows, and each graphic layer's count and rows
// shown (the rows drawn are a screenful). True once they are the document's whole list.
bool layers_panel_rows(App& app) {
  const LayerObjectRows rows = layer_object_rows(app);
  if (!rows.shown_rows) return true;
  std::size_t listed = 0, shown = 0;
  for (const Layer& layer : app.live->content.layers_state.layers)
    if (layer.graphic) {
      listed += rows.object_count(layer.id);
      shown += rows.shown_rows(layer.id);
    }
  return listed == shown && !vector_panels_state(app).pending_summary;
}

// Frames until the canvas is prepared (each a stretch on `clock`, `step` telling the
// landing frame from the others), and with `panels` until the Layers panel lists the objects;
// false (the state told) on a notice or after 5 minutes.
template <class Step>
bool frames_until_prepared(benchmark::State& state, App& app, FrameBackend& backend, Step&& step, bool panels = false) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool waiting = !app.canvas_preparation.openings.empty();
    bool listed = !panels;
    step(waiting ? 1 : 2, [&] {
      (void)finish_document_openings(app);
      step_deferred_canvas_creation(app, true);
      if (app.live) bench::canvas_frame(app, backend);
      if (app.live && panels) listed = layers_panel_rows(app);
      app.device->process_deferred_releases();  // as the window's screen pass ends every frame
    });
    if (app.notice) {
      state.SkipWithError(app.notice->body.c_str());
      return false;
    }
    if (app.live && app.canvas_preparation.openings.empty() && !canvas_awaits_texture(app) &&
        dirty_tile_count(*app.gpu->compositor) == 0 && !canvas_preparation_line(app) && listed)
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
    if (!frames_until_prepared(state, app, *backend, step, kind == kSvg)) return;
    clock.report(state);
    state.counters["longest_step"] = longest_step;
  }
}

// Save Book of the open Book to the file it came from: the command, then frames (each landing
// what the save's worker finished) until the save has landed and the window is idle again.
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
    const auto began = std::chrono::steady_clock::now();
    clock.time([&] { save_book_command(app); }, "the command");
    const auto limit = began + std::chrono::minutes(5);
    while (book_save_running(app) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      clock.time([&] {
        drive_book_export(app);
        bench::canvas_frame(app, *backend);
      }, "a frame");
    }
    if (book_save_running(app)) return state.SkipWithError("not saved in 5 minutes");
    if (app.notice) return state.SkipWithError(app.notice->body.c_str());
    auto step = [&](double, auto&& work) { clock.time(work, "a frame"); };
    if (!frames_until_prepared(state, app, *backend, step)) return;
    clock.report(state);
  }
}

// The baseline of the save: what Save Book once did on the main thread (every page encoded,
// the file written, read back and compared), here on the calling thread.
void BM_SaveBookAlone(benchmark::State& state) {
  const fs::path path = book_file();
  if (path.empty()) return state.SkipWithError("the file could not be written");
  state.SetLabel(kNames[kBook]);
  auto store = make_tile_store(nullptr, kDefaultCachePages);
  auto bytes = read_book_file_bytes(path);
  auto file = bytes ? decode_book_file(*bytes) : std::expected<BookFile, std::string>(std::unexpected(bytes.error()));
  auto opened = file ? open_book_from_file(std::move(*file), store, path, BookOrigin{false, "bench"})
                     : std::expected<OpenedBook, BookNotice>(std::unexpected(BookNotice{"", file.error()}));
  if (!opened) return state.SkipWithError("the file did not read");
  bytes->clear();
  const fs::path copy = bench::gpu_app_folder() / "pages-copy.quorilbook";
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    auto snapshot = build_book_snapshot(opened->book, store, nullptr);
    const bool ok = snapshot && !std::holds_alternative<BookNotSaved>(write_book_file(copy, snapshot->file));
    const auto spent = std::chrono::steady_clock::now() - began;
    if (!ok) return state.SkipWithError("the Book did not save");
    state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["limit_ms"] = 100;
  }
  std::error_code ignored;
  fs::remove(copy, ignored);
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
BENCHMARK(BM_SaveBookAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveBookFromTheWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace open_main_thread_bench
