// Opening and saving a Book of one page at four page sizes (about 4, 16, 32 and 59 MB of
// grain-covered pixels, as a painted page stores them): the Book file read and its page made a
// document (what File > Open of a Book does before the page shows), and the Book file written
// (Save Book). The baseline in the same run opens and saves the same page as a plain
// document: both should grow in step with the page's bytes, the Book no faster than linear.
#include "grain_page.h"
#include "app/frame/file_panel_answers.h"
#include "app/book/book_host.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "bench_gpu_app.h"
#include "book/book_file.h"
#include "book/book_state.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "records/doc_file.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"

#include "app/documents/file_panels.h"
#include "ui/book/book_export_dialog.h"
#include "platform/file_dialog.h"
#include "platform/window_internal.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace book_open_bench {

namespace {

using namespace quoril;

std::shared_ptr<TileStore> bench_store() {
  static auto s = make_tile_store(nullptr, kDefaultCachePages);
  return s;
}

struct Fixture {
  BookFile book;
  std::filesystem::path book_path, plain_path;
  std::uint64_t page_bytes = 0;
};

const Fixture& fixture(std::uint32_t edge) {
  static std::map<std::uint32_t, Fixture> made;
  auto [it, fresh] = made.try_emplace(edge);
  if (!fresh) return it->second;
  Fixture& f = it->second;
  const auto folder = std::filesystem::temp_directory_path();
  f.book_path = folder / ("quoril_book_open_bench_" + std::to_string(edge) + ".quorilbook");
  f.plain_path = folder / ("quoril_book_open_bench_" + std::to_string(edge) + ".quoril");
  f.book.page_width = f.book.page_height = edge;
  f.book.dpi = 72.0f;
  f.book.page_color = Rgb8{255, 255, 255};
  f.book.next_page_id = 2;
  f.book.pages = {BookPage{1, "Page 1", std::nullopt, "", bench::grain_page_document(edge, edge)}};
  f.page_bytes = f.book.pages[0].document.size();
  if (!std::holds_alternative<BookSaved>(write_book_file(f.book_path, f.book)))
    throw std::runtime_error("the bench Book could not be written");
  SaveBody plain{f.book.pages[0].document};
  if (!save_native_document_staged(std::move(plain), f.plain_path))
    throw std::runtime_error("the bench document could not be written");
  return f;
}

void report(benchmark::State& state, const Fixture& f) {
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.page_bytes));
  state.counters["page_MB"] = double(f.page_bytes) / 1e6;
}

void BM_OpenBook(benchmark::State& state) {
  const Fixture& f = fixture(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    auto bytes = read_book_file_bytes(f.book_path);
    auto file = decode_book_file(*bytes);
    auto opened = open_book_from_file(std::move(*file), bench_store(), f.book_path, BookOrigin{false, "bench"});
    if (!opened || !opened->damaged.empty()) state.SkipWithError("the Book did not open whole");
    benchmark::DoNotOptimize(opened);
  }
  report(state, f);
}

void BM_OpenPlainDocument(benchmark::State& state) {
  const Fixture& f = fixture(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    auto decoded = decode_document_at_path(f.plain_path);
    if (!decoded) state.SkipWithError("the document did not decode");
    auto restored = restore_document(std::move(*decoded), bench_store());
    benchmark::DoNotOptimize(restored);
  }
  report(state, f);
}

void BM_SaveBook(benchmark::State& state) {
  const Fixture& f = fixture(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    if (!std::holds_alternative<BookSaved>(write_book_file(f.book_path, f.book))) state.SkipWithError("not saved");
  }
  report(state, f);
}

void BM_SavePlainDocument(benchmark::State& state) {
  const Fixture& f = fixture(std::uint32_t(state.range(0)));
  for (auto _ : state) {
    SaveBody body{f.book.pages[0].document};
    if (!save_native_document_staged(std::move(body), f.plain_path)) state.SkipWithError("not saved");
  }
  report(state, f);
}

// Page edges whose grain takes about 4, 16, 32 and 59 MB.
#define PAGE_SIZES ->Arg(1024)->Arg(2048)->Arg(2896)->Arg(3840)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_OpenBook) PAGE_SIZES;
BENCHMARK(BM_OpenPlainDocument) PAGE_SIZES;
BENCHMARK(BM_SaveBook) PAGE_SIZES;
BENCHMARK(BM_SavePlainDocument) PAGE_SIZES;

// ---- the window's main thread
// A Book of three grain pages of 3840 x 3840 (about 59 MB a page as stored) opened in a
// headless App with a window of its own (its canvas frames on the software renderer where the
// machine has no GPU), as the window opens it; then the page list's click on another page, and
// the next page after it (both with a recording to write back). `longest_ms` is the longest
// single stretch of the main thread (the command or one frame), against the 100 ms past which
// the window is felt to freeze; `main_ms` its time in all, `wall_s` the time to the canvas
// prepared, `command_ms` the longest of the switch's two commands.
// The before figures come from this same file built against the libraries of a build from
// before the switch made the page's texture off the main thread and before the cards waited
// for the canvas (the libraries of that build linked with this file's object). Figures, both
// in one run, pinned to cores 4-7, three runs each, load 16-18 on 15 cores (9-13 in brackets,
// an earlier run without the add row):
//   open:     longest 81-116 ms before (a preparation frame beside the three cards'
//             composites; 90-111), 52-68 ms now (58-64).
//   switch:   longest 82-108 ms before (the command: the page's 90 MB texture made and its
//             recording written back in it; 71-87), 47-79 ms now (a preparation frame; 45-51);
//             the command 82-108 ms before, 1.2-5.9 ms now.
//   add page: longest 62-80 ms before (the command), 59-84 ms now (a preparation frame of the
//             blank page); the command 61-80 ms before, 0.2-0.3 ms now.
//   wall_s, from the command to the canvas prepared, is about the same (the frames that wait
//   for the texture take the time the command took).
// Duplicate Page and its undo, before: the copy encoded and decoded in the command; now on
// a worker (the same pinning, three runs each, load 13-17 on 15 cores):
//   duplicate: the command 110-136 ms before, 1.1-1.7 ms now; longest 110-136 ms before (the
//             command), 58-106 ms now (the undo or a preparation frame).
//   undo:      52-66 ms before, 55-93 ms now (the live page parked and made live again; the
//             undone copy waits in the redo step, so nothing is freed here).
//   next edit: 61-65 ms before, 5-8 ms now (the Add Page that drops the undone copy).
// Page-step undo and redo and Delete Page on the live page, before: the live page parked and
// made live again (its texture made) in the command, and the page cards composited on every
// core from the frame a page landed in; now the list step goes at once when the live page
// stays, or lands with a switch made as a card click makes it, and the cards wait for the
// landed page's tiles. The libraries of the build from before linked with this file's object,
// both in one run, pinned to cores 4-7, three runs each, load 6.2-7.0 on 15 cores:
//   page steps (arg 4): the four commands 55-71 ms before, 0.03-0.10 ms now; longest 66-89 ms
//             before (the commands), 45-47 ms now (a preparation frame).
//   duplicate + undo (arg 3): the undo 86-93 ms before, 0.02-0.03 ms now (the copy is not
//             live: the live page stays as it is); longest 90-115 ms before, 58-74 ms now.
//   add page (arg 2): longest 109-115 ms before (the frame after the landing, its tiles
//             composited beside the cards'), 46-59 ms now.
//   open (arg 0) 45-68 ms before, 50-66 ms now, and switch (arg 1) 45-48 ms before, 52-54 ms
//             now: the same within the noise; their longest frames are the preparation's own
//             composite, its budget aiming at 40 ms a frame, over on a loaded machine.
//   export (arg 5): the command 0.11-0.17 ms before, 0.15-0.19 ms now (every page's layers
//             taken at the command, sharing the tiles' packed bytes, where each frame took the
//             next page's); longest 0.11-4.9 ms before, 0.15-0.19 ms now; wall 2.3-2.9 s both
//             (same cores, load 5.5-6.8).
//   cards_ms, the longest card refresh (the jobs' layers taken on the main thread, sharing
//             the tiles' packed bytes): 0.16-0.17 ms for three 3840^2 pages.

const std::filesystem::path& window_book() {
  static const std::filesystem::path path = [] {
    const auto p = bench::gpu_app_folder() / "pages.quorilbook";
    BookFile book;
    book.page_width = book.page_height = 3840;
    book.dpi = 72.0f;
    book.page_color = Rgb8{255, 255, 255};
    book.next_page_id = 4;
    // Pages 2 and 3 carry a timelapse recording of 10 MB, which goes back into segment files
    // when the page first goes live (the Book stays under its 192 MiB).
    setenv("TMPDIR", bench::gpu_app_folder().c_str(), 1);
    const BookPageFormat format{Rgb8{255, 255, 255}, 3840, 3840, 72.0f};
    for (std::uint64_t id = 1; id <= 3; ++id) {
      std::vector<std::uint8_t> page = bench::grain_page_document(3840, id);
      if (id > 1) {
        auto doc = decode_page_document(bench_store(), page, 0, format);
        if (!doc) return std::filesystem::path{};
        std::vector<SavedTlSegment> recording{SavedTlSegment{600, 1280, 1280, std::vector<std::uint8_t>(10'000'000)}};
        for (std::size_t i = 0; i < recording[0].data.size(); ++i) recording[0].data[i] = std::uint8_t(i * 2654435761u >> 24);
        auto encoded = encode_page_document(*doc, bench_store(), PageEncoding{true, &recording});
        if (!encoded) return std::filesystem::path{};
        page = std::move(*encoded);
      }
      book.pages.push_back(BookPage{id, "Page " + std::to_string(id), std::nullopt, "", std::move(page)});
    }
    return std::holds_alternative<BookSaved>(write_book_file(p, book)) ? p : std::filesystem::path{};
  }();
  return path;
}

// One frame's work that the Book's jobs and the canvas take, as the window's frame runs it.
void book_frame(App& app, FrameBackend& backend) {
  drive_book_export(app);
  refresh_page_thumbnails(app);
  (void)finish_document_openings(app);
  step_deferred_canvas_creation(app, true);
  if (app.live) bench::canvas_frame(app, backend);
}

// Frames (each a stretch on `clock`) until page `page` is live and its canvas prepared; false
// (the state told) on a notice or after 5 minutes.
bool frames_until_page_shows(benchmark::State& state, App& app, FrameBackend& backend, bench::MainThreadClock& clock,
                             std::size_t page) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.time([&] { book_frame(app, backend); }, "a frame");
    if (app.notice) return state.SkipWithError(app.notice->body.c_str()), false;
    const BookState* book = open_book(app);
    if (book && book->active_page == page && app.live && !book_page_switch_running(app) &&
        app.canvas_preparation.openings.empty() &&
        !app.canvas_preparation.create_after_frame && !canvas_awaits_texture(app) &&
        dirty_tile_count(*app.gpu->compositor) == 0 && !canvas_preparation_line(app))
      return true;
    if (std::chrono::steady_clock::now() > limit) return state.SkipWithError("not shown in 5 minutes"), false;
  }
}

// Duplicate Page on the live page, frames until the copy is in the page list; then its undo,
// frames until the live page shows prepared. False (the state told) when either fails.
bool duplicate_then_undo(benchmark::State& state, App& app, FrameBackend& backend, bench::MainThreadClock& clock,
                         bench::MainThreadClock& commands) {
  const std::size_t live = open_book(app)->active_page, pages = open_book(app)->pages.size();
  clock.time([&] { commands.time([&] { run_app_action(app, make_action<ActionTag::DuplicateBookPage>(std::uint64_t{live})); }); },
             "the command");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (open_book(app)->pages.size() == pages) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.time([&] { book_frame(app, backend); }, "a frame");
    if (app.notice) return state.SkipWithError(app.notice->body.c_str()), false;
    if (std::chrono::steady_clock::now() > limit) return state.SkipWithError("no copy in 5 minutes"), false;
  }
  state.counters["command_ms"] = std::chrono::duration<double, std::milli>(commands.longest).count();
  bench::MainThreadClock undo;
  clock.time([&] { undo.time([&] { run_app_action(app, make_action<ActionTag::UndoPageChange>()); }); }, "the undo");
  if (open_book(app)->pages.size() != pages) return state.SkipWithError("the undo kept the copy"), false;
  state.counters["undo_ms"] = std::chrono::duration<double, std::milli>(undo.longest).count();
  if (!frames_until_page_shows(state, app, backend, clock, live)) return false;
  // The next page edit drops the redo step and with it the undone copy's tiles.
  bench::MainThreadClock drop;
  clock.time([&] { drop.time([&] { run_app_action(app, make_action<ActionTag::AddBookPage>()); }); }, "the next edit");
  state.counters["next_edit_ms"] = std::chrono::duration<double, std::milli>(drop.longest).count();
  return frames_until_page_shows(state, app, backend, clock, live + 1);
}

// Page list steps that switch the live page, each from its command until the page it leaves
// live shows prepared: Add Page (untimed), its undo (the added page, live, taken out), its
// redo (the page back and live), Delete Page on that live page, and the undo of that.
// `undo_ms`, `redo_ms`, `delete_ms` and `undelete_ms` are the four commands.
bool page_steps(benchmark::State& state, App& app, FrameBackend& backend, bench::MainThreadClock& clock) {
  const std::size_t live = open_book(app)->active_page;
  run_app_action(app, make_action<ActionTag::AddBookPage>());
  bench::MainThreadClock untimed;
  if (!frames_until_page_shows(state, app, backend, untimed, live + 1)) return false;
  struct Step {
    const char* counter;
    AppAction action;
    std::size_t pages, shows;
  };
  const std::size_t pages = open_book(app)->pages.size();
  const std::vector<Step> steps{
      {"undo_ms", make_action<ActionTag::UndoPageChange>(), pages - 1, live},
      {"redo_ms", make_action<ActionTag::RedoPageChange>(), pages, live + 1},
      {"delete_ms", make_action<ActionTag::DeletePage>(std::uint64_t{live + 1}), pages - 1, live + 1},
      {"undelete_ms", make_action<ActionTag::UndoPageChange>(), pages, live + 1},
  };
  for (const Step& step : steps) {
    bench::MainThreadClock command;
    clock.time([&] { command.time([&] { run_app_action(app, AppAction(step.action)); }); }, step.counter);
    if (!frames_until_page_shows(state, app, backend, clock, step.shows)) return false;
    if (open_book(app)->pages.size() != step.pages) return state.SkipWithError("the step left another page count"), false;
    state.counters[step.counter] = std::chrono::duration<double, std::milli>(command.longest).count();
  }
  return true;
}

// Export Book Pages as PNG files into a fresh folder, the save panel answering at once: from
// the options' Export to the last file written. `command_ms` the command that starts it.
bool export_pages(benchmark::State& state, App& app, FrameBackend& backend, bench::MainThreadClock& clock) {
  struct AnsweringPanel : FileDialog {
    std::filesystem::path chosen;
    explicit AnsweringPanel(std::filesystem::path p) : chosen(std::move(p)) {}
    std::optional<FileDialogAnswer> poll() override { return FileDialogChosen{chosen, {chosen}}; }
  };
  const auto folder = bench::gpu_app_folder() / "export";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  app.show_file_dialog = [chosen = folder / "page.png"](const FileDialogRequest&)
      -> std::expected<std::unique_ptr<FileDialog>, std::string> { return std::make_unique<AnsweringPanel>(chosen); };
  run_app_action(app, make_action<ActionTag::ExportBookPages>());
  const BookExportChoice* choice = book_export_options(app);
  if (!choice) return state.SkipWithError("no export options"), false;
  run_app_action(app, make_action<ActionTag::StartBookExport>(RecordPayload::of(*choice)));
  bench::MainThreadClock command;
  clock.time([&] { command.time([&] { poll_file_panel(app); }); }, "the command");
  if (!book_export_running(app)) return state.SkipWithError(app.notice ? app.notice->body.c_str() : "not started"), false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (book_export_running(app)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clock.time([&] { book_frame(app, backend); }, "a frame");
    if (std::chrono::steady_clock::now() > limit) return state.SkipWithError("not exported in 5 minutes"), false;
  }
  if (app.notice) return state.SkipWithError(app.notice->body.c_str()), false;
  state.counters["command_ms"] = std::chrono::duration<double, std::milli>(command.longest).count();
  return true;
}

std::unique_ptr<FrameBackend> windowed_app(App& app) {
  if (!bench::attach_bench_gpu(app)) return nullptr;
  auto window = std::make_shared<WindowHandle>();
  window->main_thread = std::this_thread::get_id();
  app.main_window = window;
  return make_gpu_frame_backend(app);
}

// Arg 0: File > Open of the Book, from the command to its first page's canvas prepared.
// Arg 1: the open Book's page list clicked on page 2, then page 3 asked for the moment page 2
// shows: from the first click to page 3's canvas prepared (the open before it untimed).
// Arg 2: Add Page twice on the open Book, each blank page live and prepared before the next.
// Arg 3: Duplicate Page on the live page until the copy is in the page list, then Undo Page
// Change until the live page shows prepared again, then Add Page (whose step lets the undone
// copy go) until the blank page shows; `command_ms`, `undo_ms` and `next_edit_ms` the three
// commands.
// Arg 4: the page steps of page_steps on the open Book.
// Arg 5: the open Book's pages exported as PNG files (export_pages).
void BM_BookFromTheWindow(benchmark::State& state) {
  const auto& path = window_book();
  if (path.empty()) return state.SkipWithError("the Book could not be written");
  const bool switching = state.range(0) >= 1, adding = state.range(0) == 2, duplicating = state.range(0) == 3;
  const bool stepping = state.range(0) == 4, exporting = state.range(0) == 5;
  state.SetLabel(exporting     ? "export pages as PNG, 3 x 3840^2"
                 : stepping    ? "page step undo/redo, delete live page, 3 x 3840^2"
                 : duplicating ? "duplicate page + undo, 3 x 3840^2"
                 : adding    ? "add page, 3 x 3840^2"
                 : switching ? "page switch, 3 x 3840^2"
                             : "open, 3 x 3840^2");
  for (auto _ : state) {
    App app;
    auto backend = windowed_app(app);
    if (!backend) return state.SkipWithError("no headless OpenGL 4.5 device");
    bench::MainThreadClock opening, clock;
    (switching ? opening : clock).time([&] { open_path(app, path, OpenedBy::Command); }, "the command");
    if (!frames_until_page_shows(state, app, *backend, switching ? opening : clock, 0)) return;
    if (switching) {
      // The page cards made first, as they are by the time the user picks a page from them;
      // `cards_ms` the longest refresh, which takes each card's layers on the main thread.
      bench::MainThreadClock cards;
      for (int i = 0; i < 30000 && page_thumbnails_pending(app); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cards.time([&] { refresh_page_thumbnails(app); });
        book_frame(app, *backend);
      }
      state.counters["cards_ms"] = std::chrono::duration<double, std::milli>(cards.longest).count();
      clock = bench::MainThreadClock{};
      bench::MainThreadClock commands;
      if (duplicating || stepping || exporting) {
        if (duplicating  ? !duplicate_then_undo(state, app, *backend, clock, commands)
            : stepping   ? !page_steps(state, app, *backend, clock)
                         : !export_pages(state, app, *backend, clock))
          return;
        clock.report(state);
        continue;
      }
      for (const std::uint64_t page : {1, 2}) {
        clock.time([&] {
          commands.time([&] {
            run_app_action(app, adding ? make_action<ActionTag::AddBookPage>() : make_action<ActionTag::OpenBookPage>(page));
          });
        }, "the command");
        if (!frames_until_page_shows(state, app, *backend, clock, page)) return;
      }
      state.counters["command_ms"] = std::chrono::duration<double, std::milli>(commands.longest).count();
    }
    clock.report(state);
  }
}

BENCHMARK(BM_BookFromTheWindow)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace book_open_bench
