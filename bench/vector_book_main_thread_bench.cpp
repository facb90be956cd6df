// How long a large SVG and a large Book hold the window's main thread, on a headless App with
// the window's open path and its canvas frames (the software renderer where the machine has no
// GPU), as open_main_thread_bench measures the other formats: from the command to the canvas
// prepared, and for Save Book from the command to the file written. `longest_ms` is the longest
// single stretch against the 100 ms past which the window is felt to freeze (`limit_ms`);
// `main_ms` the main thread's time in all, `wall_s` the time to the end, `over_limit` the
// stretches past 100 ms.
// Files, written once per run: an SVG of 862,000 rectangles of many colours over a 4096 x 4096
// page (about 60 MB of text), and a Book of three pages of 3840 x 3840 grain (about 59 MB a
// page as stored). Baseline in the same run: the reading alone, on the calling thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/book/book_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_open.h"
#include "bench_content.h"
#include "grain_page.h"
#include "bench_gpu_app.h"
#include "book/book_file.h"
#include "book/book_state.h"
#include "io/raster/svg_import.h"
#include "app/frame/screen_pass.h"
#include "platform/window_internal.h"

namespace {

using namespace quoril;
namespace fs = std::filesystem;
using bench::MainThreadClock;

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

enum Kind : int { kSvg, kBook };
const char* kNames[] = {"svg 862,000 rectangles", "book 3 x 59 MB"};

fs::path file_of(Kind kind) { return kind == kSvg ? svg_file() : book_file(); }

struct WindowApp {
  App app;
  std::unique_ptr<FrameBackend> backend;
  bool attach() {
    if (!bench::attach_bench_gpu(app)) return false;
    auto window = std::make_shared<WindowHandle>();
    window->main_thread = std::this_thread::get_id();
    app.main_window = window;
    backend = make_gpu_frame_backend(app);
    return true;
  }
  bool settled() {
    return app.live && app.canvas_preparation.openings.empty() && !canvas_awaits_texture(app) &&
           dirty_tile_count(*app.gpu->compositor) == 0 && !canvas_preparation_line(app);
  }
  // Frames until the canvas is prepared; false (the state told) on a notice or after 5 minutes.
  bool frames_until_settled(benchmark::State& state, MainThreadClock& clock) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      clock.time(
          [&] {
            (void)finish_document_openings(app);
            if (app.live) bench::canvas_frame(app, *backend);
          },
          "a frame");
      if (app.notice) {
        state.SkipWithError(app.notice->body.c_str());
        return false;
      }
      if (settled()) return true;
      if (std::chrono::steady_clock::now() > limit) {
        state.SkipWithError("not open and prepared in 5 minutes");
        return false;
      }
    }
  }
};

void BM_OpenFromTheWindow(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const fs::path path = file_of(kind);
  if (path.empty()) return state.SkipWithError("the file could not be written");
  state.SetLabel(kNames[kind]);
  for (auto _ : state) {
    WindowApp w;
    if (!w.attach()) return state.SkipWithError("no headless OpenGL 4.5 device");
    MainThreadClock clock;
    clock.time([&] { open_path(w.app, path, OpenedBy::Command); }, "the command");
    if (!w.frames_until_settled(state, clock)) return;
    clock.report(state);
  }
}

// Save Book of the open Book, to the file it came from: the command, then frames until the
// window is back to idle.
void BM_SaveBookFromTheWindow(benchmark::State& state) {
  const fs::path path = book_file();
  if (path.empty()) return state.SkipWithError("the file could not be written");
  state.SetLabel(kNames[kBook]);
  for (auto _ : state) {
    WindowApp w;
    if (!w.attach()) return state.SkipWithError("no headless OpenGL 4.5 device");
    MainThreadClock opening;
    open_path(w.app, path, OpenedBy::Command);
    if (!w.frames_until_settled(state, opening)) return;
    MainThreadClock clock;
    clock.time([&] { save_book_command(w.app); }, "the command");
    if (!w.frames_until_settled(state, clock)) return;
    clock.report(state);
  }
}

// The baseline: the reading alone, on the calling thread.
void BM_ReadAlone(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const fs::path path = file_of(kind);
  if (path.empty()) return state.SkipWithError("the file could not be written");
  state.SetLabel(kNames[kind]);
  for (auto _ : state) {
    auto store = make_tile_store(nullptr, kDefaultCachePages);
    const auto began = std::chrono::steady_clock::now();
    bool ok = false;
    if (kind == kSvg) {
      ok = open_svg_document(store, path, SvgOutlineStrokes::No).has_value();
    } else {
      auto bytes = read_book_file_bytes(path);
      auto file = bytes ? decode_book_file(*bytes) : std::expected<BookFile, std::string>(std::unexpected(bytes.error()));
      ok = file && open_book_from_file(std::move(*file), store, path, BookOrigin{false, "bench"}).has_value();
    }
    const auto spent = std::chrono::steady_clock::now() - began;
    if (!ok) return state.SkipWithError("the file did not read");
    state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(spent).count();
    state.counters["limit_ms"] = 100;
  }
}

BENCHMARK(BM_ReadAlone)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OpenFromTheWindow)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SaveBookFromTheWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
