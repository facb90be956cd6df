// The inside that the pieces of app/book/ share, for them alone (no other room includes it):
// the open Book's state beside the App, the jobs it runs on workers, and the helpers one piece
// defines for another. The public face is app/book/book_host.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/app_parts.h"
#include "app/book/page_thumbnails.h"
#include "app/live_document.h"
#include "book/book_export.h"
#include "book/book_file.h"
#include "book/book_state.h"
#include "common/gpu_fwd.h"
#include "diagnostics/recovery_backup.h"
#include "files/file_stamp.h"
#include "io/timelapse/timelapse_recorder.h"
#include "ui/book/book_export_dialog.h"
#include "ui/book/new_book_form.h"
#include "ui/dialogs/book_prompt.h"
#include "ui/gui/gui_renderer.h"

namespace quoril {

struct App;
struct BookNamedSave;  // app/book/book_host.h
struct LoadedDocument;
struct TileStore;

// The worker's side of a running export: one page at a time crosses from the main thread.
struct BookExportRun {
  BookExportRequest request;
  std::size_t next_page = 0;
  std::mutex mutex;
  std::condition_variable changed;
  // A page's layers, taken on the main thread and composited on the worker.
  struct PageSource {
    std::size_t index = 0;
    DocumentLayers layers;
    std::uint32_t width = 0, height = 0;
    PageSetup setup;
  };
  // Every page as it was at the command, with tiles of its own: the pages added, copied,
  // removed or painted on while the export runs are not the Book the user exported.
  std::vector<PageSource> pages;
  std::optional<PageSource> slot;  // the next one, handed over
  std::optional<std::string> worker_reason;  // why the worker's feed stopped, under the mutex
  bool stream_ended = false;
  std::atomic<bool> stop = false;
  std::optional<std::string> end_reason;  // why the main thread stopped it
  std::optional<BookExportOutcome> outcome;  // under the mutex
  std::thread worker;

  ~BookExportRun() {
    {
      std::lock_guard lock(mutex);
      stop = true;
      stream_ended = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
  }
};

// A running Book save: the pages were captured on the main thread at the command; the worker
// encodes them and writes the file. The destructor waits for the worker without stopping it,
// so a save the Book already counts as made is never cut short.
struct BookSaveRun {
  std::filesystem::path destination;
  std::optional<BookFollowUp> follow_up;  // what goes on once it is saved
  std::string name;                       // the Book's name in that file, for the progress line
  std::size_t page_count = 0;
  std::atomic<bool> stop = false;
  std::atomic<std::size_t> pages_done = 0;
  std::mutex mutex;
  // Under the mutex, set once by the worker: the snapshot (its pages' bytes let go once
  // written) and what the write did.
  struct Result {
    std::expected<BookSnapshot, std::string> snapshot;
    BookWriteOutcome outcome;
  };
  std::optional<Result> result;
  std::atomic<bool> done = false;
  std::thread worker;

  ~BookSaveRun() {
    if (worker.joinable()) worker.join();
  }
};

// A parked page's stored recording written back to segment files on a worker, so the page
// records on and exports from them once live. The worker reads the parked document, which
// nothing changes while it is parked; whoever drops the landing waits for the worker, and the
// files nobody took go with it.
struct RecordingLanding {
  std::uint64_t page_id = 0;
  TimelapseRecorder written;  // its segments, once `done`
  std::optional<std::string> failed;
  std::atomic<bool> done = false;
  std::thread worker;

  ~RecordingLanding() {
    if (worker.joinable()) worker.join();
    std::error_code ignored;
    for (const TimelapseSegmentFile& file : written.segments) std::filesystem::remove(file.path, ignored);
  }
};

// A Duplicate Page asked for in a window: the page was captured on the main thread at the
// command; the worker reads its recording, encodes and decodes the copy, and the copy goes in
// at the first frame once it is done. Whoever drops it waits for the worker, which then stops
// at its next step; the store outlives the pages it decoded into it.
struct PageCopyRun {
  std::shared_ptr<TileStore> store;
  std::atomic<bool> stop = false;
  std::optional<std::expected<PageCopy, std::string>> result;  // set by the worker before `done`
  std::atomic<bool> done = false;
  std::thread worker;

  ~PageCopyRun() {
    stop = true;
    if (worker.joinable()) worker.join();
  }
};

// A page list edit that takes the live page out of the list (Delete Page on it, or an undo or
// redo whose step takes it) waits for the switch away from it and lands with it, once the
// page is parked; until then the list stays as it is and the page takes the edits.
struct PageListLanding {
  enum class Kind : std::uint8_t { Undo, Redo, Remove };
  Kind kind = Kind::Undo;
  std::uint64_t page_id = 0;  // the page switched away from
};

// A page switch asked for in a window: the page's composite texture is made by the storage
// worker (and its recording written back by another) while the window goes on drawing the
// live page, which edits still go to; the switch lands at the first frame once they are
// ready. The page is known by its id, so a page list edit meanwhile cannot send it elsewhere.
struct PageSwitch {
  std::uint64_t page_id = 0;
  std::string label;  // "Page 3", for the status line
  std::shared_ptr<gpu::TextureAllocation> texture;  // none: made on the main thread at the landing
  std::unique_ptr<RecordingLanding> recording;      // none: nothing to write back
  bool close_page_manager = false;
  std::chrono::steady_clock::time_point asked;
  std::optional<PageListLanding> then;
};

struct BookHostState {
  std::optional<BookState> book;
  bool page_manager = false;
  // The switch under way; every other change of the live page drops it (the later request
  // wins), and so do closing the Book and opening another.
  std::optional<PageSwitch> page_switch;
  std::optional<NewBookForm> new_book;
  // What waits for the Book prompt's answer (or for the save panel of that answer).
  std::optional<NewBookSettings> pending_new_book;
  std::optional<std::filesystem::path> pending_open;
  std::optional<OpenedBook> pending_opened;  // the Book at `pending_open`, read into pages
  std::optional<FileStamp> pending_stamp;  // that file as it was before the read
  std::optional<BookFollowUp> after_save;
  // What waits for the changed-file prompt's answer (none: only the save).
  std::optional<BookFollowUp> after_changed_file;
  // The open Book's file as this window read or last wrote it: a save over it after someone
  // else saved there asks first. None for a Book that came from no file of its own.
  std::optional<FileStamp> disk_stamp;
  // What waits for the replace confirmation of a Book save (none: only the save).
  std::optional<BookFollowUp> after_replace;
  // Page cards' pictures by page id, each with the state of the page it shows.
  struct CardThumbnail {
    UiTexture texture;  // empty: the page could not be composited in that state
    PageThumbnailKey key;
  };
  std::unordered_map<std::uint64_t, CardThumbnail> thumbnails;
  // What a parked page keeps besides its document, by page id: its view, drawing aids and
  // changes outside its history, so it comes back as it was left.
  std::unordered_map<std::uint64_t, std::unique_ptr<OpenDocument>> page_shells;
  PageThumbnailWorker thumbnail_worker;
  // Counts Books opened, created and closed: a batch made for another Book is dropped.
  std::uint64_t thumbnail_generation = 0;
  std::optional<std::chrono::steady_clock::time_point> last_thumbnail_refresh;
  std::optional<BookExportChoice> export_choice;
  std::uint64_t export_ticket = 0;  // of the open options; 0: closed
  std::uint64_t tickets_issued = 0;
  std::optional<BookExportChoice> export_pending;  // waiting for its save panel
  std::unique_ptr<BookExportRun> export_run;
  std::unique_ptr<BookSaveRun> save_run;
  std::unique_ptr<PageCopyRun> copy_run;
  bool export_quit_waits = false;  // a quit waits for the run: its cancel says nothing
  // The recovery snapshot holds the Book as of this time (list edits clear it).
  bool backup_current = false;
  BackupClock::time_point backed_up_at{};
};

// ---- the state (book_host.cpp)
// The open Book's state, made on first use.
BookHostState& book_host_of(BookPart& app);
void close_export_options(BookHostState& h);
void drop_pending_open(BookHostState& h);
// The live page's unsaved work, a parked page's, the whole Book's.
bool parked_unsaved(const BookHostState& h, const BookPageState& page);
bool book_unsaved(const BookPart& app);
std::string live_mode_id(AppCore& app);

// ---- page switching (book_page_switch.cpp)
void install_active_page(App& app, BookHostState& h, RecordingLanding* landed = nullptr);
void show_page_manager(DocumentsPart& app, BookHostState& h, bool shown);
std::optional<std::size_t> page_index(const BookState& book, std::uint64_t id);
bool request_page_switch(App& app, BookHostState& h, std::size_t index, bool close_page_manager,
                         std::optional<PageListLanding> then = std::nullopt);
void land_page_switch(App& app, BookHostState& h, bool settling = false);
void settle_page_list_landing(App& app, BookHostState& h);

// ---- new, open and close (book_open_close.cpp)
void note_book_opened(App& app, const BookState& book, bool quiet = false);
void picture_the_cover(DocumentsPart& app, const BookHostState& h, const std::filesystem::path& path);
void apply_opened(App& app, BookHostState& h, OpenedBook opened);
void create_book(App& app, BookHostState& h, const NewBookSettings& settings);
void continue_after_leaving(App& app, BookHostState& h, const BookFollowUp& follow_up);
void leave_book(App& app, BookHostState& h, BookFollowUp follow_up);

// ---- save (book_save.cpp)
BookTimelapseSource page_recordings(AnimationPart& app, const BookHostState& h);
void report_omitted_timelapse_segments(AppCore& app, const std::string& title, const std::vector<std::string>& lines);
void land_book_save(App& app, BookHostState& h);
bool save_book_to_path_then(App& app, BookHostState& h, const std::filesystem::path& path,
                            std::optional<BookFollowUp> follow_up);
void show_book_save_panel(App& app, BookHostState& h);
void save_book_named(App& app, BookHostState& h, const BookNamedSave& named);

// ---- page list edits (book_page_edits.cpp)
void add_book_page(App& app, BookHostState& h);
void land_page_copy(AppCore& app, BookHostState& h);
void settle_page_copy(AppCore& app, BookHostState& h);
void duplicate_book_page(App& app, BookHostState& h, std::size_t index);
void remove_book_page(App& app, BookHostState& h, std::size_t index);
void request_remove(App& app, BookHostState& h, std::size_t index);

// ---- export (book_export_run.cpp)
void start_export(AnimationPart& app, BookHostState& h, const BookExportChoice& choice, const std::filesystem::path& chosen);
void drive_export(DocumentsPart& app, BookHostState& h);
void show_export_panel(DocumentsPart& app, BookHostState& h, const BookExportChoice& choice);

}  // namespace quoril
