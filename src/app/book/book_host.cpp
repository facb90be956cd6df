// The Book in the application. Index:
//   state and page switching
//   new, open and close
//   save
//   page list edits
//   export (main-thread page hand-over, worker thread)
//   screen, dialogs and thumbnails
//   recovery
//   routes
#include "app/book/book_host.h"
#include "app/book/page_thumbnails.h"

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "io/timelapse/timelapse_recorder.h"
#include "app/animation/timelapse_host.h"
#include "app/app.h"
#include "app/commands/app_commands.h"
#include "ui/commands/key_chord.h"
#include "app/dialogs/dialogs_host.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/canvas_preparation.h"
#include "app/frame/app_gpu.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/home_thumbnails.h"
#include "app/documents/file_panels.h"
#include "app/documents/pending_replace.h"
#include "app/documents/recovery.h"
#include "app/frame/ui_host.h"
#include "app/live_document.h"
#include "app/panels/workspace_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/pending_sessions.h"
#include "app/tools/vector_mask_points.h"
#include "ui/tools/tool_settings.h"
#include "app/selection/selection_host_state.h"
#include "app/settings_capture.h"
#include "book/book_export.h"
#include "common/process_values.h"
#include "common/unicode_text.h"
#include "book/book_file.h"
#include "book/book_state.h"
#include "book/book_thumbnail.h"
#include "canvas/compositor.h"
#include "canvas/cpu/panel_burn.h"
#include "platform/gpu/gpu.h"
#include "tiles/tile_store.h"
#include "diagnostics/recovery_backup.h"
#include "diagnostics/recovery_files.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_census.h"
#include "files/file_stamp.h"
#include "files/staged_write.h"
#include "io/raster/document_export.h"
#include "settings/settings.h"
#include "ui/book/book_export_dialog.h"
#include "ui/book/book_screen.h"
#include "ui/book/new_book_dialog.h"
#include "ui/book/new_book_form.h"
#include "ui/commands/dispatcher.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/book_prompt.h"
#include "ui/dialogs/modal_host.h"
#include "ui/dialogs/page_setup_dialog.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/gui_renderer.h"
#include "ui/gui/ui_context.h"
#include "ui/tools/page_guides.h"
#include "ui/timeline/animation_export_window.h"
#include "vector/tree_predicates.h"

#include <imgui.h>

namespace quoril {

namespace fs = std::filesystem;

// The worker's side of a running export (outside the anonymous namespace: the host's state,
// declared in a header, holds it): one page at a time crosses from the main thread.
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
  fs::path destination;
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
    for (const TimelapseSegmentFile& file : written.segments) fs::remove(file.path, ignored);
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
  std::optional<fs::path> pending_open;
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

std::shared_ptr<BookHostState> make_book_host_state() { return std::make_shared<BookHostState>(); }

namespace {

// Every change of the page list closes the export options: their counts no longer hold.
void close_export_options(BookHostState& h) {
  h.export_choice.reset();
  h.export_ticket = 0;
}

void drop_pending_open(BookHostState& h) {
  h.pending_open.reset();
  h.pending_opened.reset();
  h.pending_stamp.reset();
}

}  // namespace

namespace {

constexpr std::string_view kExportRunningKey = "notice.book.export_running.another";

BookHostState& host(App& app) {
  if (!app.book_host) app.book_host = make_book_host_state();
  return *app.book_host;
}

BookPageFormat format_of(const BookState& book) { return book.format; }

// ---- state and page switching ---------------------------------------------------------------

bool page_unsaved(const LoadedDocument& doc) {
  return doc.undo_history && has_unsaved_changes(*doc.undo_history);
}

// A parked page holds unsaved work: in its history, or changed outside it (its reference
// board) or last failed to save.
bool parked_unsaved(const BookHostState& h, const BookPageState& page) {
  if (!page.parked) return false;
  if (page_unsaved(*page.parked)) return true;
  const auto shell = h.page_shells.find(page.id);
  return shell != h.page_shells.end() && shell->second && (shell->second->side_changes || shell->second->failed_save);
}

bool book_unsaved(const App& app) {
  if (!app.book_host || !app.book_host->book) return false;
  const BookHostState& h = *app.book_host;
  const BookState& b = *h.book;
  if (b.modified) return true;
  if (app.live && document_unsaved(*app.live)) return true;
  return std::any_of(b.pages.begin(), b.pages.end(), [&](const BookPageState& p) { return parked_unsaved(h, p); });
}

// The live page's mode as the Book file names it; a page stored in Animation opens in
// Illustration again.
std::string live_mode_id(App& app) {
  switch (app_document_mode(app)) {
    case DocumentMode::Vector: return "vector";
    case DocumentMode::Animation: return "animation";
    default: return "illustration";
  }
}

// The live page's document goes back into its page record. Whatever changes the live page
// now comes after a switch still waiting for its texture, which is dropped.
void park_live_page(App& app, BookHostState& h) {
  h.page_switch.reset();
  if (!app.live || !h.book) return;
  BookPageState& page = h.book->pages[h.book->active_page];
  page.mode_id = live_mode_id(app);
  page.parked = std::make_unique<LoadedDocument>(std::move(app.live->content));
  app.live->content = LoadedDocument();
  h.page_shells[page.id] = std::move(app.live);
}

void install_active_page(App& app, BookHostState& h, RecordingLanding* landed = nullptr) {
  BookState& b = *h.book;
  BookPageState& page = b.pages[b.active_page];
  std::unique_ptr<OpenDocument> doc;
  if (auto shell = h.page_shells.extract(page.id); shell && shell.mapped()) doc = std::move(shell.mapped());
  if (!doc) doc = std::make_unique<OpenDocument>();
  doc->content = page.parked ? std::move(*page.parked) : make_blank_page_doc(app.store, format_of(b));
  page.parked.reset();
  const DocumentMode mode = page.mode_id == "vector" ? DocumentMode::Vector : DocumentMode::Illustration;
  restore_suspended_document(app, std::move(doc), std::nullopt);
  follow_page_mode(app, mode);
  // A stored timelapse comes back as segment files, so the page can record on and export it:
  // written by the switch's worker, or else here.
  if (landed && landed->page_id == page.id && landed->done) {
    TimelapseRecorder& r = *live_timelapse(app);
    if (landed->failed) return show_timelapse_not_restored(app, *landed->failed);
    if (!r.active && r.segments.empty()) {
      r.segments = std::exchange(landed->written.segments, {});
      r.recorded_bytes = landed->written.recorded_bytes;
    }
  }
  if (auto failed = adopt_book_page_timelapse(app)) show_timelapse_not_restored(app, *failed);
}

bool switch_to_page(App& app, BookHostState& h, std::size_t index, RecordingLanding* landed = nullptr) {
  if (!h.book || index >= h.book->pages.size()) return false;
  if (index == h.book->active_page && app.live) return true;
  if (app.store && tile_store_fault(*app.store)) return false;  // the fault has its own report
  // The recording belongs to the live page: switching would cut it off mid-segment.
  if (refuse_while_timelapse_records(app)) return false;
  commit_sessions_for_page_switch(app);
  if (!finish_pending_edits(app)) return false;
  set_vector_mask_editing(app, false);  // a mask drag lands on its own page
  park_live_page(app, h);
  h.book->active_page = index;
  install_active_page(app, h, landed);
  return true;
}

void show_page_manager(App& app, BookHostState& h, bool shown) {
  // The live page's card follows the edits made on the canvas.
  if (shown && h.book && app.live) (void)finish_pending_edits(app);
  h.page_manager = shown;
  app.home_visible = shown || !app.live;  // with nothing to draw on, Home stays
  request_app_redraw(app);
}

// The page's stored recording written back to segment files on a worker.
std::unique_ptr<RecordingLanding> write_back_recording(std::uint64_t page_id, const LoadedDocument& parked) {
  auto landing = std::make_unique<RecordingLanding>();
  landing->page_id = page_id;
  RecordingLanding* l = landing.get();
  l->worker = std::thread([l, stored = &parked.timelapse_segments, folder = timelapse_segment_folder()] {
    if (auto restored = restore_timelapse_segments(l->written, *stored, folder); !restored) l->failed = restored.error();
    l->done = true;
  });
  return landing;
}

void settle_page_list_landing(App& app, BookHostState& h);

std::optional<std::size_t> page_index(const BookState& book, std::uint64_t id) {
  const auto page = std::ranges::find(book.pages, id, &BookPageState::id);
  if (page == book.pages.end()) return std::nullopt;
  return static_cast<std::size_t>(page - book.pages.begin());
}

// The page list edit of a switch, made once the page it takes out is parked (the page switched
// to is live). An undo whose step would now take the live page changes nothing.
void land_page_list_edit(App& app, BookHostState& h, const PageListLanding& then) {
  BookState& b = *h.book;
  const std::uint64_t live = b.pages[b.active_page].id;
  if (then.kind == PageListLanding::Kind::Remove) {
    const auto index = page_index(b, then.page_id);
    if (!index || *index == b.active_page) return;
    // Removed from where it was live: its undo makes it live again.
    if (auto removed = remove_page(b, *index, index)) h.thumbnails.erase(*removed);
  } else {
    const bool redo = then.kind == PageListLanding::Kind::Redo;
    const auto outcome = page_step_outcome(b, redo);
    if (!outcome || outcome->taken == live) return;
    if (redo ? redo_page_step(b) : undo_page_step(b)) b.active_page = page_index(b, live).value_or(b.active_page);
  }
  h.backup_current = false;
  close_export_options(h);
  request_app_redraw(app);
}

// Page `index` made live, the page list closed with `close_page_manager`. In a window the
// page's composite texture is made on the storage worker first and land_page_switch makes the
// switch; without one, or for the live page, it happens now. `then`, the page list edit
// that takes the live page away, is made once the switch has parked it. A switch carrying such
// an edit lands first. False when refused.
bool request_page_switch(App& app, BookHostState& h, std::size_t index, bool close_page_manager,
                         std::optional<PageListLanding> then = std::nullopt) {
  settle_page_list_landing(app, h);
  if (!h.book || index >= h.book->pages.size()) return false;
  const bool in_window = app.gpu && app.main_window;
  if (!in_window || (index == h.book->active_page && app.live)) {
    h.page_switch.reset();  // asking for the live page again takes back a switch under way
    if (!switch_to_page(app, h, index)) return false;
    if (then) land_page_list_edit(app, h, *then);
    if (close_page_manager) show_page_manager(app, h, false);
    return true;
  }
  if (app.store && tile_store_fault(*app.store)) return false;  // the fault has its own report
  if (refuse_while_timelapse_records(app)) return false;  // asked at once, and again as it lands
  const BookPageState& page = h.book->pages[index];
  const std::uint32_t width = page.parked ? page.parked->width : h.book->format.page_width;
  const std::uint32_t height = page.parked ? page.parked->height : h.book->format.page_height;
  std::shared_ptr<gpu::TextureAllocation> texture;
  // A switch under way to a page of the same size hands its texture on.
  if (h.page_switch && h.page_switch->texture && h.page_switch->texture->desc().size.width == width &&
      h.page_switch->texture->desc().size.height == height)
    texture = std::move(h.page_switch->texture);
  else
    texture = allocate_composite_off_thread(app, width, height);
  std::unique_ptr<RecordingLanding> recording;
  if (h.page_switch && h.page_switch->recording && h.page_switch->recording->page_id == page.id)
    recording = std::move(h.page_switch->recording);
  else if (page.parked && !page.parked->timelapse_segments.empty() && !book_page_timelapse(app, page.id))
    recording = write_back_recording(page.id, *page.parked);
  h.page_switch = PageSwitch{page.id, page_display_label(index, page.title), std::move(texture), std::move(recording),
                             close_page_manager, std::chrono::steady_clock::now(), then};
  request_app_redraw(app);
  return true;
}

// Once the asked page's texture is ready: the switch, on the main thread between frames.
// `settling`: what comes next must see the list edit landed, so it lands now.
void land_page_switch(App& app, BookHostState& h, bool settling = false) {
  if (!h.page_switch) return;
  if (!settling) {
    if (h.page_switch->texture && h.page_switch->texture->poll() == gpu::TextureAllocation::State::Allocating)
      return request_app_redraw(app);  // frames go on, each with the line, until it is ready
    if (h.page_switch->recording && !h.page_switch->recording->done) return request_app_redraw(app);
    // A stroke begun meanwhile is drawn to its end on the page it began on.
    if (app.drawing_since || brush_stroke_in_progress(app)) return request_app_redraw(app);
  }
  PageSwitch asked = std::move(*std::exchange(h.page_switch, std::nullopt));
  if (!h.book) return;
  const auto page = std::ranges::find(h.book->pages, asked.page_id, &BookPageState::id);
  if (page == h.book->pages.end()) return;  // removed meanwhile
  const auto index = static_cast<std::size_t>(page - h.book->pages.begin());
  // A failed allocation leaves the canvas reset to make the texture here.
  if (app.gpu && asked.texture && asked.texture->poll() == gpu::TextureAllocation::State::Ready)
    app.gpu->made_composite = asked.texture->texture();
  if (asked.recording && asked.recording->worker.joinable()) asked.recording->worker.join();
  const bool switched = switch_to_page(app, h, index, asked.recording.get());
  if (app.gpu) app.gpu->made_composite.reset();  // a refused switch leaves no texture waiting
  if (switched && asked.then) land_page_list_edit(app, h, *asked.then);
  if (switched && asked.close_page_manager) show_page_manager(app, h, false);
  request_app_redraw(app);
}

// A switch carrying a page list edit lands now, waiting for its texture and recording:
// whatever edits the list or its history next must find the edit made.
void settle_page_list_landing(App& app, BookHostState& h) {
  if (!h.page_switch || !h.page_switch->then) return;
  if (h.page_switch->texture) (void)h.page_switch->texture->wait();
  if (h.page_switch->recording && h.page_switch->recording->worker.joinable()) h.page_switch->recording->worker.join();
  land_page_switch(app, h, true);
}

// ---- new, open and close --------------------------------------------------------------------

void forget_recent_book(App& app, const fs::path& path) {
  std::erase_if(app.settings.recent_books, [&](const fs::path& p) { return paths_equal(p, path); });
  save_settings_or_notify(app);
}

// The Book at the front of the recent Books and of Home's recent list. After a save the Book
// is safe on disk, so a preferences file that cannot be written then says nothing.
void note_book_opened(App& app, const BookState& book, bool quiet = false) {
  if (!book.path) return;
  note_recent_book(app.settings, *book.path);
  note_home_recent(app.settings, *book.path, HomeRecentKind::Book,
                   CanvasSize{book.format.page_width, book.format.page_height}, std::nullopt);
  if (quiet) (void)capture_settings_from_app(app);
  else save_settings_or_notify(app);
}

// Makes the Book the open one: the live standalone document waits in its tab.
bool install_book(App& app, BookHostState& h, BookState book) {
  if (!suspend_live_document(app)) return false;
  app.live.reset();
  forget_book_timelapse(app);
  h.page_switch.reset();
  h.book = std::move(book);
  h.disk_stamp.reset();
  h.thumbnails.clear();
  h.page_shells.clear();
  ++h.thumbnail_generation;
  h.backup_current = false;
  app.book_open = true;
  install_active_page(app, h);
  // Its first frame composites only a few tiles, so a large page shows with its progress at once.
  begin_canvas_preparation(app);
  show_page_manager(app, h, true);
  return true;
}

void close_book_now(App& app, BookHostState& h) {
  if (!h.book) return;
  // The Panel tool is offered only in Books: the mode's own first tool takes over.
  if (app_tool_settings(app).active == tool::kPanel)
    run_app_action(app, make_action<ActionTag::SelectTool>(static_cast<std::uint8_t>(
                            app_document_mode(app) == DocumentMode::Vector ? tool::kGraphicSelect : tool::kBrush)));
  h.export_run.reset();
  h.save_run.reset();  // a save still writing is waited for: the Book counts it as made
  h.copy_run.reset();  // a copy not landed goes with the Book
  h.page_switch.reset();
  close_export_options(h);
  if (app.live) finish_pending_edits(app);
  app.live.reset();
  forget_book_timelapse(app);  // each page stored its own copy at the last save
  const bool keep_snapshot = h.book->keep_recovery_snapshot;
  h.book.reset();
  h.disk_stamp.reset();
  h.thumbnails.clear();
  h.page_shells.clear();
  ++h.thumbnail_generation;
  app.book_open = false;
  h.page_manager = false;
  if (app.recovery && !keep_snapshot)
    (void)discard_backup_for_closed_target(app.recovery->backup, {SnapshotTarget::Book, 0});
  if (!app.tabs.empty()) {
    app.home_visible = false;
    activate_document_tab(app, std::min(app.active_tab, app.tabs.size() - 1));
  } else {
    show_home_screen(app);
  }
  request_app_redraw(app);
}

void create_book(App& app, BookHostState& h, const NewBookSettings& settings) {
  if (auto valid = validate_book_page_setup(settings); !valid) {
    show_notice(app, std::string(tr("notice.book.create_failed")), tr_error_text(valid.error()));
    return;
  }
  // Every route leaves the open Book first; installing over it would drop its pages unsaved.
  if (h.book)
    return show_notice(app, std::string(tr("notice.book.create_failed")), std::string(tr("notice.book.resolve_before_create")));
  install_book(app, h, new_book_state(settings, app.store));
}

// Home's card for the Book shows its cover, the first page, whichever page is live.
void picture_the_cover(App& app, const BookHostState& h, const fs::path& path) {
  if (!h.book || h.book->pages.empty()) return;
  if (h.book->active_page == 0) return composite_home_picture_on_worker(app, path);
  if (const auto& cover = h.book->pages.front().parked) composite_home_picture_on_worker(app, path, *cover);
}

void apply_opened(App& app, BookHostState& h, OpenedBook opened) {
  if (h.book)
    return show_notice(app, std::string(tr("notice.book.open_failed")), std::string(tr("notice.book.resolve_before_open")));
  const bool damaged = !opened.damaged.empty();
  BookState book = std::move(opened.book);
  const BookState* installed = nullptr;
  if (install_book(app, h, std::move(book))) installed = &*h.book;
  if (!installed) return;
  if (!damaged && installed->path) {
    note_book_opened(app, *installed);
    picture_the_cover(app, h, *installed->path);
  }
  if (opened.report) show_notice(app, opened.report->title, opened.report->body);
}

// What an open's worker read: the Book turned into pages, or the notice of why not.
struct BookRead {
  std::expected<OpenedBook, BookNotice> opened;
  bool file_unreadable = false;  // the file itself: the notice's title is the open's own
};

// On the worker: the file read, checked and decoded into pages in the tile store.
BookRead read_book_opening(const fs::path& path, const std::shared_ptr<TileStore>& store) {
  const auto refuse = [](std::string body) { return BookRead{std::unexpected(BookNotice{{}, std::move(body)}), true}; };
  auto bytes = read_book_file_bytes(path);
  if (!bytes) return refuse(std::move(bytes.error()));
  auto file = decode_book_file(*bytes);
  bytes = {};  // the file's bytes go before the pages are decoded
  if (!file) return refuse(std::move(file.error()));
  return BookRead{open_book_from_file(std::move(*file), store, path,
                                      BookOrigin{false, path.has_filename() ? path.filename().string() : path.string()})};
}

void install_opened(App& app, BookHostState& h, OpenedBook opened, std::optional<FileStamp> stamp) {
  apply_opened(app, h, std::move(opened));
  if (h.book && h.book->path) h.disk_stamp = stamp;
}

// In a window, the live page's composite texture is made by a worker while the window draws
// the line, and the Book goes in once it is ready (Cancel drops it); else at once.
void install_opened_when_ready(App& app, OpenedBook opened, std::optional<FileStamp> stamp) {
  if (!(app.gpu && app.main_window)) return install_opened(app, host(app), std::move(opened), stamp);
  auto held = std::make_shared<OpenedBook>(std::move(opened));
  const BookPageFormat& format = held->book.format;
  App* a = &app;
  create_after_progress_frame(app, format.page_width, format.page_height,
                              [a, held, stamp] { install_opened(*a, host(*a), std::move(*held), stamp); });
}

void leave_book(App& app, BookHostState& h, BookFollowUp follow_up);
void settle_page_copy(App& app, BookHostState& h);

// On the main thread once the worker read the Book: asked again what may have changed since
// the command (the same Book opened by another way, a document gone into Animation), then
// opened, or held while the open Book is left for it. A refusal is shown and the path leaves
// the recent Books.
void land_book_read(App& app, const fs::path& path, BookRead read, std::optional<FileStamp> stamp) {
  BookHostState& h = host(app);
  if (h.book && h.book->path && canonical_paths_equal(*h.book->path, path)) return show_page_manager(app, h, true);
  if (!read.opened) {
    forget_recent_book(app, path);
    const BookNotice& why = read.opened.error();
    return show_notice(app, read.file_unreadable ? std::string(tr("notice.book.open_failed")) : tr_error_text(why.title),
                       read.file_unreadable ? why.body : tr_error_text(why.body));
  }
  if (app.live && !h.book && app_document_mode(app) == DocumentMode::Animation)
    return show_notice(app, std::string(tr("notice.book.animation_recent.title")), std::string(tr("notice.book.animation_recent.text")));
  if (!h.book) return install_opened_when_ready(app, std::move(*read.opened), stamp);
  h.pending_open = path;
  h.pending_opened = std::move(*read.opened);
  h.pending_stamp = stamp;
  leave_book(app, h, BookFollowUp{BookFollowUp::OpenOtherBook{path}});
}

// What happens once the open Book was saved or its changes dropped.
void continue_after_leaving(App& app, BookHostState& h, const BookFollowUp& follow_up) {
  const auto* other = std::get_if<BookFollowUp::OpenOtherBook>(&follow_up.what);
  // The Book to open must still be the one read for this leave; else the open Book stays.
  if (other && (!h.pending_opened || !h.pending_open || !paths_equal(*h.pending_open, other->path))) {
    drop_pending_open(h);
    return show_notice(app, std::string(tr("notice.book.open_failed")), std::string(tr("notice.book.replacement_gone")));
  }
  std::optional<OpenedBook> opened = std::exchange(h.pending_opened, std::nullopt);
  std::optional<FileStamp> stamp = std::exchange(h.pending_stamp, std::nullopt);
  drop_pending_open(h);
  close_book_now(app, h);
  if (std::holds_alternative<BookFollowUp::ReplaceWithNewBook>(follow_up.what) && h.pending_new_book) {
    const NewBookSettings settings = *h.pending_new_book;
    h.pending_new_book.reset();
    create_book(app, h, settings);
  } else if (other) {
    install_opened_when_ready(app, std::move(*opened), stamp);
  } else if (std::holds_alternative<BookFollowUp::Quit>(follow_up.what)) {
    app.commands.push_back(AppCommand{AppCommand::Kind::Quit});
  }
}

// Leaves the open Book for `follow_up`, asking first when it has unsaved changes.
void leave_book(App& app, BookHostState& h, BookFollowUp follow_up) {
  if (h.export_run)
    return show_notice(app, std::string(tr("notice.book.export_running.title")), std::string(tr("notice.book.export_running.leave")));
  if (h.save_run) {
    drop_pending_open(h);
    return show_notice(app, std::string(tr("book.save.title")), std::string(tr("notice.book.save_running")));
  }
  if (!h.book) return continue_after_leaving(app, h, follow_up);
  // A second request while the prompt asks, a GPU fault or edits that cannot be finished leave
  // the Book as it is; the fault and the edits have their own reports.
  if (book_prompt_shown(app) || (app.store && tile_store_fault(*app.store))) return;
  // Closing would throw the live page's open segment away with the Book.
  if (refuse_while_timelapse_records(app)) {
    drop_pending_open(h);
    if (std::holds_alternative<BookFollowUp::Quit>(follow_up.what)) cancel_quit(app);
    return;
  }
  if (!finish_pending_edits(app)) return;
  settle_page_copy(app, h);  // a copy asked for is a change the prompt asks about
  settle_page_list_landing(app, h);  // and so is a page list edit asked for
  close_export_options(h);
  if (!book_unsaved(app)) return continue_after_leaving(app, h, follow_up);
  set_book_prompt(app, BookPrompt{book_display_name(*h.book), std::move(follow_up)});
}

// ---- save -----------------------------------------------------------------------------------

// Before a Book save: a parked page that still has an open segment closes it, so the file
// holds whole segments. A page whose closed segment had frames counts as changed.
bool seal_parked_page_recordings(App& app, BookHostState& h) {
  for (std::size_t i = 0; i < h.book->pages.size(); ++i) {
    if (i == h.book->active_page) continue;
    const std::uint64_t id = h.book->pages[i].id;
    TimelapseRecorder* r = book_page_timelapse(app, id);
    if (!r || !r->active) continue;
    const std::uint32_t frames = r->active->frames;
    if (auto closed = finish_timelapse_segment(*r); !closed) {
      show_notice(app, std::string(tr("notice.book.save_failed")),
                  tr_args("notice.book.page_recording_unsealed", {{"error", tr_error_text(closed.error())}}));
      return false;
    }
    if (frames == 0) continue;
    auto& shell = h.page_shells[id];
    if (!shell) shell = std::make_unique<OpenDocument>();
    shell->side_changes = true;
  }
  return true;
}

// Reads the pages' recordings from their segment files for a snapshot: handling 0 for the
// Book's own file (unreadable segments left out with a text each), 1 for a recovery copy
// (nothing past 256 MiB).
BookTimelapseSource page_recordings(App& app, const BookHostState& h) {
  BookTimelapseSource source;
  const BookState* book = &*h.book;
  App* a = &app;
  source.records = [a, book](std::size_t i) {
    const TimelapseRecorder* r = book_page_timelapse(*a, book->pages[i].id);
    return r && !r->segments.empty();
  };
  source.read = [a, book](std::size_t i, std::uint8_t handling) {
    const TimelapseRecorder* r = book_page_timelapse(*a, book->pages[i].id);
    TimelapseReadResult read = handling == 1 ? read_timelapse_segments(r->segments) : read_timelapse_segment(r->segments);
    return PageRecording{std::move(read.segments), std::move(read.left_out)};
  };
  return source;
}

void report_omitted_timelapse_segments(App& app, const std::string& title, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  show_status(app, title,
              tr_args("status.book.segments_omitted.text", {{"lines", joined}}),
              true);
}

void mark_book_saved(App& app, BookHostState& h) {
  if (app.live) mark_document_saved(*app.live);
  for (BookPageState& page : h.book->pages)
    if (page.parked && page.parked->undo_history) mark_history_saved(*page.parked->undo_history);
  for (auto& [id, shell] : h.page_shells) {
    if (!shell) continue;
    shell->side_changes = false;
    shell->failed_save = false;
  }
  h.book->modified = false;
}

// A stop of the save chain: the Book to open is dropped, and a quit waiting for the save
// ends with the application still open.
void end_save_chain(App& app, BookHostState& h, const std::optional<BookFollowUp>& follow_up) {
  drop_pending_open(h);
  if (follow_up && std::holds_alternative<BookFollowUp::Quit>(follow_up->what)) cancel_quit(app);
}

// The worker's part of a save: the captured pages encoded, the file written.
void run_book_save(BookSaveRun& run, BookSnapshotCapture capture) {
  BookSaveRun::Result result{encode_book_snapshot(std::move(capture), {&run.stop, &run.pages_done}),
                             BookNotSaved{}};
  if (!result.snapshot) {
    result.outcome = BookNotSaved{result.snapshot.error(), run.stop.load()};
  } else {
    result.outcome = write_book_file(run.destination, result.snapshot->file, &run.stop);
    result.snapshot->file.pages.clear();  // the pages' bytes go here, off the main thread
    result.snapshot->file.pages.shrink_to_fit();
  }
  std::lock_guard lock(run.mutex);
  run.result = std::move(result);
  run.done = true;
}

// The save's outcome once its worker is done: a saved Book takes its file, a failed or
// cancelled one is unsaved again and says so; what was to follow goes on or ends with it.
void land_book_save(App& app, BookHostState& h) {
  if (!h.save_run || !h.save_run->done) return;
  std::unique_ptr<BookSaveRun> run = std::move(h.save_run);
  if (run->worker.joinable()) run->worker.join();
  BookSaveRun::Result result = std::move(*run->result);
  std::optional<BookFollowUp> follow_up = std::move(run->follow_up);
  const fs::path& path = run->destination;
  app.status.reset();
  request_app_redraw(app);
  if (!h.book) return end_save_chain(app, h, follow_up);
  if (const auto* failed = std::get_if<BookNotSaved>(&result.outcome)) {
    // Counted saved at the command; the file does not hold it, so the Book is unsaved again.
    h.book->modified = true;
    if (failed->cancelled)
      show_notice(app, std::string(tr("notice.book.save_cancelled.title")), std::string(tr("notice.book.save_cancelled.text")));
    else
      show_notice(app, std::string(tr("notice.book.save_failed")), tr_error_text(failed->error));
    return end_save_chain(app, h, follow_up);
  }
  const BookSnapshot& snapshot = *result.snapshot;
  h.book->path = path;
  h.disk_stamp = file_stamp(path);
  const auto* warned = std::get_if<BookSavedWithWarning>(&result.outcome);
  h.book->keep_recovery_snapshot = warned != nullptr;
  if (!warned && app.recovery)
    (void)discard_backup_for_closed_target(app.recovery->backup, {SnapshotTarget::Book, 0});
  h.backup_current = false;
  note_book_opened(app, *h.book, true);
  picture_the_cover(app, h, path);
  if (auto report = book_size_report(snapshot, book_display_name(*h.book)))
    show_status(app, report->title, report->body, false);
  report_omitted_timelapse_segments(app, std::string(tr("status.book.saved_without_segments")), snapshot.notices);
  if (warned) {
    show_notice(app, std::string(tr("notice.book.durability.title")),
                tr_args("notice.book.durability.text", {{"path", path.string()}, {"warning", warned->warning}}));
    return end_save_chain(app, h, follow_up);
  }
  if (follow_up) continue_after_leaving(app, h, *follow_up);
}

// Saves the Book to `path`, then `follow_up`. The pages are captured here, at the command,
// and the Book counts as saved from now on: an edit made while the worker encodes and writes
// them makes it unsaved again, and a save that fails or is cancelled gives the mark back.
// Without a window the save runs to its end before this returns. False when it did not start
// (the reason shown).
bool save_book_to_path(App& app, BookHostState& h, const fs::path& path, std::optional<BookFollowUp> follow_up) {
  if (!h.book) return false;
  if (h.save_run) {
    show_notice(app, std::string(tr("notice.book.save_failed")), std::string(tr("notice.book.save_running")));
    return false;
  }
  if (!seal_timelapse_segment(app)) return false;  // it reported why
  if (!seal_parked_page_recordings(app, h)) return false;
  if (!finish_pending_edits(app)) {
    show_notice(app, std::string(tr("notice.book.save_failed")), std::string(tr("notice.book.gpu_unfinished")));
    return false;
  }
  const BookTimelapseSource recordings = page_recordings(app, h);
  auto capture = capture_book_snapshot(*h.book, app.store, app.live ? &app.live->content : nullptr,
                                       BookSnapshotPurpose::Save, live_mode_id(app), BookSnapshotExtras{&recordings});
  if (!capture) {
    show_notice(app, std::string(tr("notice.book.save_failed")), tr_error_text(capture.error()));
    return false;
  }
  auto run = std::make_unique<BookSaveRun>();
  run->destination = path;
  run->follow_up = std::move(follow_up);
  BookState named;  // the name the Book takes with this file
  named.path = path;
  run->name = book_display_name(named);
  run->page_count = h.book->pages.size();
  mark_book_saved(app, h);
  BookSaveRun* r = run.get();
  h.save_run = std::move(run);
  if (!app.main_window) {
    run_book_save(*r, std::move(*capture));
    land_book_save(app, h);
    return true;
  }
  r->worker = std::thread([r, capture = std::move(*capture)]() mutable { run_book_save(*r, std::move(capture)); });
  request_app_redraw(app);
  return true;
}

void show_book_save_panel(App& app, BookHostState& h) {
  // A mask drag under way lands before the panel takes the window.
  (void)commit_pending_vector_mask_drag(app);
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = std::string(tr("panel.book.save_title"));
  request.filters = {FileFilter{std::string(tr("panel.book.filter")), {"quorilbook"}}};
  request.file_name = h.book && h.book->path ? h.book->path->filename().string() : "untitled.quorilbook";
  if (h.book && h.book->path && h.book->path->has_parent_path()) request.folder = h.book->path->parent_path();
  if (!request.folder) request.folder = documents_folder();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  if (!show_file_panel(app, PendingFileDialog::Purpose::BookSaveAs, 0, request)) h.after_save.reset();
}

// A save over the Book's own file that someone else saved since this window read or last
// wrote it waits for the changed-file prompt, with what was to follow; true when it waits.
bool hold_book_save_over_changed_file(App& app, BookHostState& h, const fs::path& path,
                                      std::optional<BookFollowUp>& follow_up) {
  if (!h.book || !h.book->path || !paths_equal(*h.book->path, path) || !changed_since(path, h.disk_stamp))
    return false;
  h.after_changed_file = std::move(follow_up);
  app.changed_file_prompt = ChangedFilePrompt{0, path, path.filename().string(), true};
  request_app_redraw(app);
  return true;
}

// The save started (what follows goes on once it lands), or the chain ended.
bool save_book_to_path_then(App& app, BookHostState& h, const fs::path& path, std::optional<BookFollowUp> follow_up) {
  if (hold_book_save_over_changed_file(app, h, path, follow_up)) return false;
  if (save_book_to_path(app, h, path, follow_up)) return true;
  end_save_chain(app, h, follow_up);
  return false;
}

// The save-as step of the panel and of the name dialog. `confirmed`: the path the panel
// already asked about replacing.
bool save_book_as_then(App& app, BookHostState& h, const fs::path& path, std::optional<BookFollowUp> follow_up,
                       bool copy_elsewhere, const std::optional<fs::path>& confirmed) {
  const auto* other = follow_up ? std::get_if<BookFollowUp::OpenOtherBook>(&follow_up->what) : nullptr;
  if ((other && canonical_paths_equal(other->path, path)) || (h.pending_open && canonical_paths_equal(*h.pending_open, path))) {
    drop_pending_open(h);
    cancel_quit(app);
    show_notice(app, std::string(tr("notice.book.choose_other.title")), std::string(tr("notice.book.choose_other.text")));
    return false;
  }
  PendingReplace replace{PendingReplace::Kind::Book, path, copy_elsewhere};
  if (park_unconfirmed_replace(app, std::move(replace), confirmed.value_or(fs::path()))) {
    h.after_replace = std::move(follow_up);
    return false;
  }
  return save_book_to_path_then(app, h, path, std::move(follow_up));
}

void save_book_named(App& app, BookHostState& h, const BookNamedSave& named) {
  if (!h.book) return;
  const auto name = book_save_name(named.name);
  if (!name) return end_save_chain(app, h, named.follow_up);
  std::optional<fs::path> folder;
  if (const char* home = std::getenv("HOME"); home && *home) folder = fs::path(home) / "Documents";
  std::error_code ec;
  if (folder) fs::create_directories(*folder, ec);
  if (!folder || ec || !fs::is_directory(*folder, ec)) {
    end_save_chain(app, h, named.follow_up);
    return show_notice(app, std::string(tr("notice.book.save_failed")), std::string(tr("notice.book.no_documents")));
  }
  (void)save_book_as_then(app, h, *folder / fmt::format("{}.quorilbook", *name), named.follow_up,
                          named.copy_elsewhere, std::nullopt);
}

// ---- page list edits ------------------------------------------------------------------------

// A blank page right after the live one, made live.
void add_page(App& app, BookHostState& h) {
  settle_page_list_landing(app, h);
  if (!h.book) return;
  if (h.book->pages.size() >= kBookPageLimit)
    return show_notice(app, std::string(tr("notice.book.add_failed")), fmt::format(kBookPageLimitText, kBookPageLimit));
  if (app.store && tile_store_fault(*app.store)) return;
  if (refuse_while_timelapse_records(app)) return;
  commit_sessions_for_page_switch(app);  // the new page goes live
  if (!finish_pending_edits(app)) return;
  // After the page a switch under way goes to, so pages added in a row follow each other.
  std::size_t after = h.book->active_page;
  if (h.page_switch)
    if (const auto to = std::ranges::find(h.book->pages, h.page_switch->page_id, &BookPageState::id); to != h.book->pages.end())
      after = static_cast<std::size_t>(to - h.book->pages.begin());
  auto added = add_blank_page(*h.book, app.store, after);
  if (!added) return show_notice(app, std::string(tr("notice.book.add_failed")), tr_error_text(added.error()));
  h.backup_current = false;
  close_export_options(h);  // its page count no longer holds
  (void)request_page_switch(app, h, *added, false);
  request_app_redraw(app);
}

// The worker's part of a copy: the recording read, the copy encoded and decoded.
void run_page_copy(PageCopyRun& run, PageCopyCapture capture, std::optional<std::vector<TimelapseSegmentFile>> segments) {
  std::optional<std::vector<SavedTlSegment>> recorded;
  std::optional<std::expected<PageCopy, std::string>> result;
  if (segments) {
    // The copy takes the recording as it was at the command; a file that cannot be read fails it.
    auto read = read_timelapse_segments_strict(*segments);
    if (read) recorded = std::move(*read);
    else result = std::unexpected(std::move(read.error()));
  }
  if (!result) result = make_page_copy(std::move(capture), run.store, std::move(recorded), &run.stop);
  run.result = std::move(result);
  run.done = true;
}

// The copy in the page list once its worker is done: one page step, right after its original.
void land_page_copy(App& app, BookHostState& h) {
  if (!h.copy_run || !h.copy_run->done) return;
  std::unique_ptr<PageCopyRun> run = std::move(h.copy_run);
  if (run->worker.joinable()) run->worker.join();
  std::expected<PageCopy, std::string> made = std::move(*run->result);
  run.reset();
  request_app_redraw(app);
  if (!h.book) return;
  if (!made) return show_notice(app, std::string(tr("notice.book.duplicate_failed")), tr_error_text(made.error()));
  auto copied = insert_page_copy(*h.book, std::move(*made));
  if (!copied) return show_notice(app, std::string(tr("notice.book.duplicate_failed")), tr_error_text(copied.error()));
  h.backup_current = false;
  close_export_options(h);
  if (copied->history_left_out)
    show_status(app, tr_args("status.book.duplicated_without_history.title", {{"title", h.book->pages[copied->index].title}}),
                std::string(tr("status.book.duplicated_without_history.text")), false);
}

// A copy still on its worker lands now: what would reorder the page history waits for it.
void settle_page_copy(App& app, BookHostState& h) {
  if (!h.copy_run) return;
  if (h.copy_run->worker.joinable()) h.copy_run->worker.join();
  land_page_copy(app, h);
}

void duplicate(App& app, BookHostState& h, std::size_t index) {
  settle_page_copy(app, h);  // one copy at a time, each its own step in order
  settle_page_list_landing(app, h);
  if (!h.book || index >= h.book->pages.size()) return;
  if (h.book->pages.size() >= kBookPageLimit)
    return show_notice(app, std::string(tr("notice.book.duplicate_failed")), fmt::format(kBookPageLimitText, kBookPageLimit));
  // A faulted store is reported where it faulted; the copy would read broken tiles.
  if (app.store && tile_store_fault(*app.store)) return;
  if (refuse_while_timelapse_records(app)) return;
  // Only the live page has edits to finish; a parked page is copied as it was parked.
  if (index == h.book->active_page && !finish_pending_edits(app))
    return show_notice(app, std::string(tr("notice.book.duplicate_failed")),
                       std::string(tr("notice.book.duplicate_gpu_unfinished")));
  // A recording kept in segment files is read by the worker and stands for the stored one.
  std::optional<std::vector<TimelapseSegmentFile>> segments;
  if (const TimelapseRecorder* r = book_page_timelapse(app, h.book->pages[index].id); r && !r->segments.empty())
    segments = r->segments;
  const std::vector<SavedTlSegment> none;
  auto capture = capture_page_copy(*h.book, app.store, index, app.live ? &app.live->content : nullptr,
                                   segments ? &none : nullptr);
  if (!capture) return show_notice(app, std::string(tr("notice.book.duplicate_failed")), tr_error_text(capture.error()));
  // A copy of the live page takes the mode the window shows it in, not the one it was parked in.
  if (index == h.book->active_page) capture->entry.mode_id = live_mode_id(app);
  auto run = std::make_unique<PageCopyRun>();
  run->store = app.store;
  PageCopyRun* r = run.get();
  h.copy_run = std::move(run);
  if (!app.main_window) {
    run_page_copy(*r, std::move(*capture), std::move(segments));
    return land_page_copy(app, h);
  }
  r->worker = std::thread([r, capture = std::move(*capture), segments = std::move(segments)]() mutable {
    run_page_copy(*r, std::move(capture), std::move(segments));
  });
  request_app_redraw(app);
}

// A layer holds a vector object (an object leaf at any depth; empty groups do not count).
bool layers_have_vector_objects(const DocumentLayers& layers) {
  return std::ranges::any_of(layers.layers, [](const Layer& layer) {
    return layer.graphic && std::ranges::any_of(layer.graphic->nodes, [](const auto& node) {
      return node && subtree_has_object(*node);
    });
  });
}

// A page of a saved Book, or one holding unsaved work, asks before it goes.
bool remove_needs_confirmation(const App& app, const BookState& book, std::size_t index) {
  if (book.path) return true;
  if (index == book.active_page && app.live)
    return document_unsaved(*app.live) || layers_have_vector_objects(app.live->content.layers_state);
  const auto& parked = book.pages[index].parked;
  return parked && (parked_unsaved(*app.book_host, book.pages[index]) || layers_have_vector_objects(parked->layers_state));
}

void remove(App& app, BookHostState& h, std::size_t index) {
  settle_page_list_landing(app, h);
  if (!h.book || index >= h.book->pages.size() || h.book->pages.size() < 2) return;
  // The live page goes once the page after it (before it, at the end) is live in its place.
  if (index == h.book->active_page && app.live) {
    const PageListLanding then{PageListLanding::Kind::Remove, h.book->pages[index].id};
    (void)request_page_switch(app, h, index + 1 < h.book->pages.size() ? index + 1 : index - 1, false, then);
    return request_app_redraw(app);
  }
  const std::size_t before = h.book->active_page;
  // A switch to the page goes with it (its recording's worker reads the page).
  if (h.page_switch && h.page_switch->page_id == h.book->pages[index].id) h.page_switch.reset();
  if (auto removed = remove_page(*h.book, index, before)) h.thumbnails.erase(*removed);
  h.backup_current = false;
  close_export_options(h);
  request_app_redraw(app);
}

void request_remove(App& app, BookHostState& h, std::size_t index) {
  settle_page_list_landing(app, h);  // the prompt names the page as the list will be
  if (!h.book || index >= h.book->pages.size() || h.book->pages.size() < 2) return;
  if (!remove_needs_confirmation(app, *h.book, index)) return remove(app, h, index);
  set_delete_page_prompt(app, DeletePagePrompt{index, page_display_label(index, h.book->pages[index].title)});
}

// ---- export ---------------------------------------------------------------------------------

void start_export(App& app, BookHostState& h, const BookExportChoice& choice, const fs::path& chosen) {
  if (!h.book || h.export_run) return;
  BookExportRequest request;
  request.chosen = chosen;
  request.pdf = choice.pdf;
  request.split = !choice.pdf && choice.split;
  request.slice_height = std::max<std::uint32_t>(64, choice.slice_height);
  request.page_count = h.book->pages.size();
  request.page_height = h.book->format.page_height;
  request.dpi = h.book->format.dpi;
  if (auto refused = check_book_export(request, h.book->format.page_width))
    return show_notice(app, refused->title, refused->body);
  if (refuse_while_timelapse_records(app) || !finish_pending_edits(app)) return;
  auto run = std::make_unique<BookExportRun>();
  run->request = request;
  for (std::size_t i = 0; i < h.book->pages.size(); ++i) {
    const std::string page = std::to_string(i + 1);
    const LoadedDocument* doc = page_document(*h.book, i, app.live ? &app.live->content : nullptr);
    if (!doc)
      return show_notice(app, std::string(tr("notice.book.export_failed")),
                         tr_args("notice.book.export.activate_failed", {{"page", page}}));
    auto layers = detach_page_layers(app.store, doc->layers_state);
    if (!layers)
      return show_notice(app, std::string(tr("notice.book.export_failed")),
                         tr_args("notice.book.export.readback_failed", {{"page", page}}));
    run->pages.push_back({i, std::move(*layers), doc->width, doc->height,
                          h.book->pages[i].page_setup.value_or(h.book->page_setup)});
  }
  BookExportRun* r = run.get();
  // The pages as they look, as a document's own export writes them.
  const bool burn_panels = app.settings.burn_panels_into_export.value_or(true);
  run->worker = std::thread([r, burn_panels] {
    const BookPageFeed feed = [r, burn_panels]() -> std::optional<BookExportPage> {
      std::optional<BookExportRun::PageSource> source;
      {
        std::unique_lock lock(r->mutex);
        r->changed.wait(lock, [r] { return r->slot.has_value() || r->stream_ended; });
        if (!r->slot) return std::nullopt;
        source = std::move(r->slot);
        r->slot.reset();
      }
      r->changed.notify_all();  // the main thread may take the next page while this one composites
      const std::size_t index = source->index;
      auto page =
          render_book_page_layers(source->layers, source->width, source->height, index, source->setup, burn_panels);
      source.reset();  // the page's tiles go as soon as its pixels exist
      if (page) return std::move(*page);
      std::lock_guard lock(r->mutex);
      r->worker_reason =
          tr_args("notice.book.export.composite_failed", {{"page", std::to_string(index + 1)}, {"error", tr_error_text(page.error())}});
      r->stop = true;
      return std::nullopt;
    };
    BookExportOutcome outcome = run_book_export_worker(r->request, feed, r->stop);
    std::lock_guard lock(r->mutex);
    r->outcome = std::move(outcome);
  });
  h.export_run = std::move(run);
  show_status(app, std::string(tr("status.book.exporting")), "", false);
  request_app_redraw(app);
}

// Once per frame: hands the next page to the worker, and ends the run on its outcome.
void drive_export(App& app, BookHostState& h) {
  if (!h.export_run || !h.book) return;
  BookExportRun& r = *h.export_run;
  std::optional<BookExportOutcome> outcome;
  bool slot_free = false;
  {
    std::lock_guard lock(r.mutex);
    outcome = std::move(r.outcome);
    slot_free = !r.slot && !r.stream_ended;
  }
  if (outcome) {
    std::optional<std::string> reason = std::move(r.end_reason);
    if (!reason) {
      std::lock_guard lock(r.mutex);
      reason = std::move(r.worker_reason);
    }
    h.export_run.reset();
    const bool quit_waits = std::exchange(h.export_quit_waits, false);
    app.status.reset();
    constexpr std::string_view kCancelled = "Export cancelled.";
    const bool other_reason = reason && *reason != kCancelled;
    if (const auto* failed = std::get_if<BookExportFailed>(&*outcome)) {
      const std::string error = failed->error == kBookExportWorkerStopped
                                    ? std::string(tr("notice.book.export.worker_stopped"))
                                    : tr_error_text(failed->error);
      show_notice(app, std::string(tr("notice.book.export_failed")),
                  other_reason ? fmt::format("{}\n\n{}", tr_error_text(*reason), error) : error);
      if (quit_waits) cancel_quit(app);  // the failure stays in front
    } else if (std::holds_alternative<BookExportStopped>(*outcome)) {
      if (other_reason) show_notice(app, std::string(tr("notice.book.export_failed")), tr_error_text(*reason));
      else if (!quit_waits) show_notice(app, std::string(tr("notice.book.export_cancelled.title")), std::string(tr("notice.book.export_cancelled.text")));
    } else if (const auto* done = std::get_if<BookExportDone>(&*outcome); done && !done->written.empty() && !quit_waits) {
      // One PDF is the place to show; PNG pages, their folder.
      const fs::path& first = done->written.front();
      const bool one_pdf = done->written.size() == 1 && to_lower_text(first.extension().string()) == ".pdf";
      note_export_finished(app, one_pdf ? first : first.parent_path());
      show_status(app, std::string(tr("status.book.exported.title")),
                  tr_args("status.book.exported.text", {{"count", std::to_string(done->written.size())}}), false);
    }
    request_app_redraw(app);
    return;
  }
  if (slot_free) {
    std::optional<BookExportRun::PageSource> page;
    if (r.next_page < r.pages.size()) page = std::move(r.pages[r.next_page++]);
    {
      std::lock_guard lock(r.mutex);
      if (page) {
        r.slot = std::move(page);
      } else {
        r.stream_ended = true;  // every page handed over, or stopped with a reason
        if (r.end_reason) r.stop = true;
      }
    }
    r.changed.notify_all();
  }
  request_app_redraw(app);
}

void show_export_panel(App& app, BookHostState& h, const BookExportChoice& choice) {
  if (!h.book) return;
  h.export_pending = choice;
  const std::string stem = h.book->path ? h.book->path->stem().string() : std::string();
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = std::string(tr("panel.book.export_title"));
  request.filters = {choice.pdf ? FileFilter{std::string(tr("panel.book.filter_pdf")), {"pdf"}} : FileFilter{std::string(tr("panel.book.filter_png")), {"png"}}};
  request.file_name = choice.pdf ? (stem.empty() ? "book.pdf" : stem + ".pdf") : (stem.empty() ? "page.png" : stem + "_page.png");
  if (h.book->path && h.book->path->has_parent_path()) request.folder = h.book->path->parent_path();
  if (!request.folder) request.folder = documents_folder();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  if (!show_file_panel(app, PendingFileDialog::Purpose::BookExport, 0, request)) h.export_pending.reset();
}

// ---- screen, dialogs and thumbnails -----------------------------------------------------------

constexpr auto kThumbnailInterval = std::chrono::milliseconds(300);
constexpr std::size_t kOtherPagesPerRefresh = 2;

std::uint32_t paper_of(const BookState& b) {
  if (!b.format.paper_color) return kWhitePaper;
  const Rgb8& c = *b.format.paper_color;
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16;
}

// The finished batch's pictures go to the cards of the pages still in this Book.
void take_page_thumbnails(App& app, BookHostState& h) {
  auto batch = h.thumbnail_worker.take();
  if (!batch || batch->first != h.thumbnail_generation || !h.book) return;
  for (PageThumbnailResult& r : batch->second) {
    if (std::ranges::find(h.book->pages, r.page_id, &BookPageState::id) == h.book->pages.end()) continue;
    BookHostState::CardThumbnail card;
    card.key = r.key;
    if (r.thumbnail) card.texture = make_ui_texture(app, r.thumbnail->width, r.thumbnail->height, r.thumbnail->rgba);
    h.thumbnails[r.page_id] = std::move(card);
  }
  request_app_redraw(app);
}

// More tiles wait to be composited than one frame draws: a run of the canvas's preparation
// begins with the next composite.
bool canvas_run_due(const App& app) {
  return app.gpu && app.gpu->compositor && dirty_tile_count(*app.gpu->compositor) > app.canvas_preparation.tile_budget;
}

bool card_current(const BookHostState& h, std::uint64_t id, const LoadedDocument& doc) {
  const auto t = h.thumbnails.find(id);
  return t != h.thumbnails.end() && t->second.key == page_thumbnail_key(doc);
}

// The pages whose cards are missing or older than their page: the live one, and while the
// page grid shows, the first others in page order.
std::vector<PageThumbnailJob> thumbnail_jobs(App& app, BookHostState& h) {
  std::vector<PageThumbnailJob> jobs;
  const BookState& b = *h.book;
  const std::uint32_t paper = paper_of(b);
  const auto add = [&](std::size_t i, const LoadedDocument& doc) {
    const std::uint64_t id = b.pages[i].id;
    if (auto job = page_thumbnail_job(app.store, doc, id, paper)) jobs.push_back(std::move(*job));
    else h.thumbnails[id] = {UiTexture(), page_thumbnail_key(doc)};  // tried: not again until it changes
  };
  const LoadedDocument* live = app.live ? &app.live->content : nullptr;
  if (live && !card_current(h, b.pages[b.active_page].id, *live)) add(b.active_page, *live);
  if (!h.page_manager) return jobs;
  std::size_t others = 0;
  for (std::size_t i = 0; i < b.pages.size() && others < kOtherPagesPerRefresh; ++i) {
    if (i == b.active_page) continue;
    const LoadedDocument* doc = page_document(b, i, live);
    if (!doc || card_current(h, b.pages[i].id, *doc)) continue;
    add(i, *doc);
    ++others;
  }
  return jobs;
}

BookScreenModel screen_model(App& app, const BookHostState& h) {
  BookScreenModel m;
  const BookState& b = *h.book;
  if (b.path) m.title = book_display_name(b);
  m.modified = book_unsaved(app);
  m.right_bound = b.binding == BookBinding::RightBound;
  m.right_to_left = b.right_to_left;
  m.export_running = h.export_run != nullptr;
  if (const auto line = book_page_switch_line(app)) m.opening = line->text;
  if (h.export_run && h.export_run->next_page < h.export_run->pages.size())
    m.export_progress = std::pair<std::uint64_t, std::uint64_t>{h.export_run->next_page, h.export_run->pages.size()};
  m.can_undo = !b.undo_steps.empty();
  m.can_redo = !b.redo_steps.empty();
  m.undo_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::undo));
  m.redo_chord = shortcut_label(app_bindings(app), CommandId::named(CommandTag::redo));
  m.page_aspect = float(b.format.page_width) / float(std::max<std::uint32_t>(1, b.format.page_height));
  for (std::size_t i = 0; i < b.pages.size(); ++i) {
    BookPageCard card;
    card.title = b.pages[i].title;
    card.own_setup = b.pages[i].page_setup.has_value();
    card.live = i == b.active_page;
    const auto t = h.thumbnails.find(b.pages[i].id);
    if (t != h.thumbnails.end() && t->second.texture) card.thumbnail = t->second.texture.id();
    m.pages.push_back(std::move(card));
  }
  return m;
}

// A Book neither opens nor is created over a live document in Animation mode, a Book page
// in Animation as much as a standalone document.
bool refused_in_animation(App& app, bool creating) {
  if (!app.live || app_document_mode(app) != DocumentMode::Animation) return false;
  show_notice(app, std::string(tr("notice.book.title")),
              std::string(tr(creating ? "notice.book.animation_create" : "notice.book.animation_open")));
  return true;
}

// ---- recovery helpers -----------------------------------------------------------------------

std::expected<std::optional<std::string>, std::string> write_book_snapshot(const BookFile& file, const fs::path& to) {
  const BookWriteOutcome outcome = write_book_file(to, file);
  if (const auto* failed = std::get_if<BookNotSaved>(&outcome)) return std::unexpected(failed->error);
  if (const auto* warned = std::get_if<BookSavedWithWarning>(&outcome)) return warned->warning;
  return std::optional<std::string>();
}

}  // namespace

// ---- public entries -------------------------------------------------------------------------

const BookState* open_book(const App& app) {
  return app.book_host && app.book_host->book ? &*app.book_host->book : nullptr;
}

std::optional<std::string> book_window_title(const App& app) {
  const BookState* book = open_book(app);
  if (!book || !app.book_open || book->active_page >= book->pages.size()) return std::nullopt;
  std::string title = fmt::format("{} - {}", book_display_name(*book),
                                  page_display_label(book->active_page, book->pages[book->active_page].title));
  if (book_unsaved(app)) title += " \u2022";
  return title;
}

const BookExportChoice* book_export_options(const App& app) {
  return app.book_host && app.book_host->export_choice ? &*app.book_host->export_choice : nullptr;
}

bool book_export_running(const App& app) { return app.book_host && app.book_host->export_run; }

bool book_screen_showing(const App& app) { return app.book_host && app.book_host->page_manager && app.home_visible; }

void draw_book_screen(App& app, const UiRect& area, std::vector<AppAction>& actions) {
  UiContext* ui = ui_host_context(app);
  BookHostState& h = host(app);
  if (!ui) return;
  if (!h.book) {
    BookStartCardModel start;
    for (const fs::path& path : app.settings.recent_books) {
      BookState named;
      named.path = path;
      start.recent.push_back({book_display_name(named), path});
    }
    for (AppAction& action : book_start_card(*ui, area, start)) actions.push_back(std::move(action));
    return;
  }
  for (AppAction& action : book_screen(*ui, area, screen_model(app, h))) actions.push_back(std::move(action));
}

void refresh_page_thumbnails(App& app) {
  if (!app.book_host) return;
  BookHostState& h = *app.book_host;
  take_page_thumbnails(app, h);
  // Pages stay as they are while an export composites them.
  if (h.export_run || !h.book) return;
  std::erase_if(h.thumbnails, [&](const auto& entry) {
    return std::ranges::find(h.book->pages, entry.first, &BookPageState::id) == h.book->pages.end();
  });
  if (!h.page_manager && h.thumbnails.contains(h.book->pages[h.book->active_page].id)) return;
  if (h.thumbnail_worker.busy()) return;
  // The cards wait while the canvas is being prepared: their composites on every core took
  // the renderer's time and held the preparation's frames past a tenth of a second. That
  // includes the frame a page lands in, whose run of tiles starts only in its composite.
  if (h.page_switch || app.canvas_preparation.left > 0 || canvas_awaits_texture(app) || canvas_run_due(app)) return;
  const auto now = std::chrono::steady_clock::now();
  if (h.last_thumbnail_refresh && now - *h.last_thumbnail_refresh < kThumbnailInterval) return;
  std::vector<PageThumbnailJob> jobs = thumbnail_jobs(app, h);
  if (jobs.empty()) return;
  h.last_thumbnail_refresh = now;
  h.thumbnail_worker.start(h.thumbnail_generation, std::move(jobs));
}

bool page_thumbnails_pending(const App& app) {
  if (!app.book_host || !app.book_host->book) return false;
  const BookHostState& h = *app.book_host;
  if (h.thumbnail_worker.busy()) return true;
  if (!h.page_manager || h.export_run) return false;
  const BookState& b = *h.book;
  const LoadedDocument* live = app.live ? &app.live->content : nullptr;
  for (std::size_t i = 0; i < b.pages.size(); ++i)
    if (const LoadedDocument* doc = page_document(b, i, live); doc && !card_current(h, b.pages[i].id, *doc)) return true;
  return false;
}

void drive_book_export(App& app) {
  if (!app.book_host) return;
  drive_export(app, *app.book_host);
  land_book_save(app, *app.book_host);
  land_page_copy(app, *app.book_host);
  land_page_switch(app, *app.book_host);
}

bool book_page_switch_running(const App& app) { return app.book_host && app.book_host->page_switch; }

std::optional<CanvasPreparationLine> book_page_switch_line(const App& app) {
  if (!book_page_switch_running(app)) return std::nullopt;
  const PageSwitch& s = *app.book_host->page_switch;
  // How far the texture got is not known: the bar sweeps once a second to show it is alive.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.asked).count();
  return CanvasPreparationLine{tr_args("open.progress", {{"name", s.label}}), float(std::fmod(seconds, 1.0)), false};
}

void drop_book_page_switch(App& app) {
  if (app.book_host) app.book_host->page_switch.reset();
}

bool book_save_running(const App& app) { return app.book_host && app.book_host->save_run; }
bool book_page_copy_running(const App& app) { return app.book_host && app.book_host->copy_run; }

void draw_book_dialogs(App& app, std::vector<AppAction>& actions) {
  if (!app.book_host) return;
  BookHostState& h = *app.book_host;
  drive_export(app, h);
  land_book_save(app, h);
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  ImGuiModalPresenter presenter(*ui);
  host_new_book_dialog(presenter, *ui, h.new_book, actions);
  host_book_export_dialog(presenter, *ui, h.export_choice, actions);
  if (h.save_run) {
    // The window stays as it is while the Book saves: a small window says how far it is, with Cancel.
    const BookSaveRun& r = *h.save_run;
    const std::size_t done = std::min(r.pages_done.load(), r.page_count);
    const std::string progress =
        done < r.page_count
            ? tr_args("book.save.progress", {{"name", r.name}, {"done", std::to_string(done + 1)}, {"total", std::to_string(r.page_count)}})
            : tr_args("book.save.writing", {{"name", r.name}});
    const float fraction = float(done) / float(std::max<std::size_t>(1, r.page_count + 1));
    animation_export_window(*ui, AnimationExportWindowView{progress, fraction, tr("book.save.title"), true, ActionTag::CancelBookSave},
                            actions);
    request_app_redraw(app);  // the progress moves on
  }
}

void undo_page_change(App& app, bool redo) {
  BookHostState& h = host(app);
  settle_page_copy(app, h);  // an Undo right after Duplicate Page takes the copy back
  settle_page_list_landing(app, h);  // and one right after another takes the step before
  if (!h.book || h.export_run || (redo ? h.book->redo_steps : h.book->undo_steps).empty()) return;
  if ((app.store && tile_store_fault(*app.store)) || refuse_while_timelapse_records(app) || !finish_pending_edits(app))
    return;
  close_export_options(h);  // its page list no longer holds
  BookState& b = *h.book;
  if (!app.live) {
    h.page_switch.reset();
    if (redo ? redo_page_step(b) : undo_page_step(b)) h.backup_current = false;
    install_active_page(app, h);
    return request_app_redraw(app);
  }
  const std::uint64_t live = b.pages[b.active_page].id;
  const auto outcome = page_step_outcome(b, redo);
  // A step that takes the live page out of the list waits for the switch to the page it
  // leaves live; any other goes now, the live page staying live through it, and the page it
  // makes live is switched to as a click on its card would.
  if (outcome && outcome->taken == live) {
    const PageListLanding then{redo ? PageListLanding::Kind::Redo : PageListLanding::Kind::Undo, live};
    (void)request_page_switch(app, h, page_index(b, outcome->live_after).value_or(b.active_page), false, then);
    return request_app_redraw(app);
  }
  if (redo ? redo_page_step(b) : undo_page_step(b)) h.backup_current = false;
  const std::size_t after = b.active_page;
  b.active_page = page_index(b, live).value_or(b.active_page);
  // A title or setup step leaves a switch under way to land.
  if (outcome && outcome->decides_live) (void)request_page_switch(app, h, after, false);
  request_app_redraw(app);
}

void draw_book_page_guides(App& app, const UiRect& canvas) {
  const BookState* b = open_book(app);
  if (!b || !app.live || book_screen_showing(app)) return;
  const auto mapping = view_mapping(app);
  if (!mapping) return;
  const PageSetup s = b->pages[b->active_page].page_setup.value_or(b->page_setup);
  const float w = float(b->format.page_width), h = float(b->format.page_height);
  const GuideRect trim{s.bleed, s.bleed, w - s.bleed, h - s.bleed};
  const GuideRect safe{trim[0] + s.safe, trim[1] + s.safe, trim[2] - s.safe, trim[3] - s.safe};
  const auto to_screen = [&](UiPoint p) {
    const auto q = mapping->to_window(p.x, p.y);
    return UiPoint{float(q[0]), float(q[1])};
  };
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(canvas.min.x, canvas.min.y), ImVec2(canvas.max.x, canvas.max.y), true);
  for (const PageGuide guide : page_guides_to_draw(trim, safe))
    page_guide_outline(guide == PageGuide::Trim ? trim : safe, guide, to_screen);
  list->PopClipRect();
}

void save_book_command(App& app) {
  BookHostState& h = host(app);
  if (!h.book) return;
  if (h.book->path) {
    std::optional<BookFollowUp> none;
    if (!hold_book_save_over_changed_file(app, h, *h.book->path, none)) (void)save_book_to_path(app, h, *h.book->path, none);
    return;
  }
  show_book_save_panel(app, h);
}

void answer_book_changed_file_prompt(App& app, ChangedFileAnswer answer, const fs::path& path) {
  BookHostState& h = host(app);
  auto follow_up = std::exchange(h.after_changed_file, std::nullopt);
  if (!h.book || !h.book->path || !paths_equal(*h.book->path, path) || answer == ChangedFileAnswer::Cancel)
    return end_save_chain(app, h, follow_up);
  if (answer == ChangedFileAnswer::SaveCopy) {
    h.after_save = std::move(follow_up);
    return show_book_save_panel(app, h);
  }
  // Overwrite: the file as it is now is the one the user chose to replace; should it change
  // again before the save, the prompt asks again.
  h.disk_stamp = file_stamp(path);
  (void)save_book_to_path_then(app, h, path, std::move(follow_up));
}

void save_book_as_command(App& app) {
  BookHostState& h = host(app);
  if (!h.book) return;
  // The name dialog saves into the Documents folder; a Book saved before offers its own name.
  SaveAsNameDialog dialog;
  dialog.book = true;
  if (h.book->path) dialog.edit_text = h.book->path->stem().string();
  open_save_as_name_dialog(app, std::move(dialog));
}

void answer_book_name_dialog(App&, const SaveAsRequest& request, std::vector<AppAction>& actions) {
  actions.push_back(make_action<ActionTag::SaveBookNamed>(
      RecordPayload::of(BookNamedSave{request.name, request.copy_elsewhere, std::nullopt})));
}

void confirm_book_replace(App& app, const fs::path& path) {
  BookHostState& h = host(app);
  auto follow_up = std::exchange(h.after_replace, std::nullopt);
  if (!h.book) return end_save_chain(app, h, follow_up);
  (void)save_book_to_path_then(app, h, path, std::move(follow_up));
}

void cancel_book_replace(App& app) {
  BookHostState& h = host(app);
  end_save_chain(app, h, std::exchange(h.after_replace, std::nullopt));
}

void continue_book_panel(App& app, BookPanel panel, const fs::path& chosen) {
  BookHostState& h = host(app);
  switch (panel) {
    case BookPanel::Open:
      if (chosen.has_parent_path()) app.settings.last_open_dir = chosen.parent_path();
      open_book_file(app, chosen);
      break;
    case BookPanel::SaveAs: {
      fs::path path = chosen;
      if (path.extension() != ".quorilbook") path += ".quorilbook";
      // The panel asked about the name as typed; a file under the name with the extension
      // added was never confirmed, so the replace confirmation asks first.
      (void)save_book_as_then(app, h, path, std::exchange(h.after_save, std::nullopt), false, chosen);
      break;
    }
    case BookPanel::Export: {
      auto choice = std::exchange(h.export_pending, std::nullopt);
      if (choice) start_export(app, h, *choice, chosen);
      break;
    }
  }
}

void cancel_book_panel(App& app, BookPanel panel) {
  BookHostState& h = host(app);
  if (panel == BookPanel::SaveAs) {
    end_save_chain(app, h, std::exchange(h.after_save, std::nullopt));
    h.pending_new_book.reset();
  }
  if (panel == BookPanel::Export) h.export_pending.reset();
}

bool book_export_settling_for_quit(App& app) {
  if (!app.book_host || !app.book_host->export_run) return false;
  BookHostState& h = *app.book_host;
  if (!h.export_quit_waits) {
    h.export_quit_waits = true;
    run_app_action(app, make_action<ActionTag::CancelBookExport>());
  }
  drive_export(app, h);
  return h.export_run != nullptr;
}

bool book_holds_quit(App& app) {
  BookHostState& h = host(app);
  // A save under way is waited for: the quit follows it once the file is written, and a
  // failed or cancelled save keeps the window open with its notice.
  if (h.save_run) {
    drop_pending_open(h);
    h.save_run->follow_up = BookFollowUp{BookFollowUp::Quit{}};
    return true;
  }
  if (h.export_run) {
    show_notice(app, std::string(tr("notice.book.export_running.title")), std::string(tr("notice.book.export_running.leave")));
    return true;
  }
  settle_page_copy(app, h);  // a copy asked for is a change the prompt asks about
  settle_page_list_landing(app, h);
  if (!book_unsaved(app)) return false;
  leave_book(app, h, BookFollowUp{BookFollowUp::Quit{}});
  return true;
}

void open_book_file(App& app, const fs::path& path) {
  BookHostState& h = host(app);
  if (h.book && h.book->path && canonical_paths_equal(*h.book->path, path)) {
    show_page_manager(app, h, true);
    return;
  }
  if (app.live && !h.book && app_document_mode(app) == DocumentMode::Animation)
    return show_notice(app, std::string(tr("notice.book.animation_recent.title")), std::string(tr("notice.book.animation_recent.text")));
  // The file as it was before the read: a change made while it was read counts as someone
  // else's save.
  std::optional<FileStamp> stamp = file_stamp(path);
  // Read and decoded on a worker, shown in the status line with Cancel like any open.
  open_file_on_worker(
      app, path,
      [path, stamp](const std::shared_ptr<TileStore>& store) -> FileLanding {
        auto read = std::make_shared<BookRead>(read_book_opening(path, store));
        return [path, stamp, read](App& app) { land_book_read(app, path, std::move(*read), stamp); };
      },
      OpeningLanding::Book);
}

bool book_owes_backup(const App& app) {
  if (!app.book_host || !app.book_host->book || !book_unsaved(app)) return false;
  const BookHostState& h = *app.book_host;
  const bool edited_since = app.recovery && app.recovery->backup.last_change && *app.recovery->backup.last_change > h.backed_up_at;
  return !h.backup_current || edited_since;
}

namespace {

// The Book's recovery job: the snapshot of every page (the live one as it is now, captured
// here and encoded where the job runs, the backup's worker) and its sidecar naming the Book's
// file; `notices` takes the recording segments left out.
std::expected<BackupJob, std::string> make_book_backup_job(App& app, BookHostState& h,
                                                           std::vector<std::string>& notices) {
  const auto paths = book_snapshot_paths();
  if (!paths) return std::unexpected(std::string("the recovery directory is unavailable"));
  const BookTimelapseSource recordings = page_recordings(app, h);
  auto capture = capture_book_snapshot(*h.book, app.store, app.live ? &app.live->content : nullptr,
                                       BookSnapshotPurpose::Recovery, live_mode_id(app), BookSnapshotExtras{&recordings});
  if (!capture) return std::unexpected(std::move(capture.error()));
  notices = book_snapshot_notices(*capture);
  BackupJob job;
  job.kind = SnapshotTarget::Book;
  job.paths = *paths;
  job.sidecar_text = meta_text_for(h.book->path);
  job.write_snapshot = [capture = std::move(*capture), to = paths->snapshot]() mutable
      -> std::expected<std::optional<std::string>, std::string> {
    auto snapshot = encode_book_snapshot(std::move(capture));
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    return write_book_snapshot(snapshot->file, to);
  };
  return job;
}

}  // namespace

bool start_book_backup(App& app) {
  if (!app.recovery || !book_owes_backup(app)) return false;
  BookHostState& h = host(app);
  if (!book_snapshot_paths()) return false;
  if (!finish_pending_edits(app)) return false;
  std::vector<std::string> notices;
  auto job = make_book_backup_job(app, h, notices);
  if (!job) return false;
  report_omitted_timelapse_segments(app, std::string(tr("status.book.recovery_without_segments")), notices);
  start_backup_job(app.recovery->backup, std::move(*job));
  h.backup_current = true;
  h.backed_up_at = BackupClock::now();
  return true;
}

std::optional<std::string> keep_book_as_recovery(App& app) {
  if (!app.book_host || !app.book_host->book || !book_unsaved(app)) return std::nullopt;
  std::vector<std::string> notices;
  auto job = make_book_backup_job(app, *app.book_host, notices);
  if (!job) return std::move(job.error());
  if (BackupOutcome outcome = run_backup_job(std::move(*job)); !std::holds_alternative<BackupSucceeded>(outcome))
    return backup_outcome_failure_text(outcome);
  return std::nullopt;
}

std::optional<std::expected<void, std::string>> save_book_gpu_failure_copy(App& app, std::uint64_t& omitted) {
  if (!app.book_host || !app.book_host->book || !book_unsaved(app)) return std::nullopt;
  BookHostState& h = *app.book_host;
  const auto folder = recovery_folder_path();
  if (!folder) return std::unexpected(std::string("the recovery directory is unavailable"));
  auto reservation = reserve_gpu_failure_snapshot(*folder, session_id(), "book", kBookSnapshotExtension);
  if (!reservation) return std::unexpected(std::move(reservation.error()));
  const BookTimelapseSource recordings = page_recordings(app, h);
  BookSnapshotExtras extras{&recordings, &omitted, app.store && app.store->abandoned.load()};
  auto snapshot = build_book_snapshot(*h.book, app.store, app.live ? &app.live->content : nullptr,
                                      BookSnapshotPurpose::Recovery, live_mode_id(app), extras);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  if (auto written = write_book_snapshot(snapshot->file, reservation->snapshot()); !written)
    return std::unexpected(std::move(written.error()));
  reservation->keep();
  std::error_code ignored;
  fs::remove(reservation->reservation(), ignored);
  const std::string text = meta_text_for(h.book->path).value_or(std::string());
  const fs::path sidecar = sidecar_of(reservation->snapshot());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!write_file_durably(sidecar, bytes)) fs::remove(sidecar, ignored);
  return std::expected<void, std::string>{};
}

bool restore_book_recovery(App& app, const fs::path& snapshot, const std::optional<fs::path>& source) {
  BookHostState& h = host(app);
  if (h.book) return false;
  auto bytes = read_book_file_bytes(snapshot);
  if (!bytes) return show_notice(app, std::string(tr("notice.book.recover_failed")), tr_error_text(bytes.error())), false;
  auto file = decode_book_file(*bytes);
  if (!file) return show_notice(app, std::string(tr("notice.book.recover_failed")), tr_error_text(file.error())), false;
  BookOrigin origin{true, std::nullopt};
  if (source) origin.name = source->has_filename() ? source->filename().string() : source->string();
  auto opened = open_book_from_file(std::move(*file), app.store, std::nullopt, origin);
  if (!opened) return show_notice(app, tr_error_text(opened.error().title), tr_error_text(opened.error().body)), false;
  const bool damaged = !opened->damaged.empty();
  apply_opened(app, h, std::move(*opened));
  if (!h.book) return false;
  // The recovered Book is unsaved work: it saves back to its own file only when all of it
  // came back, and only when the file was not saved after the snapshot was taken (the next
  // Save would overwrite that newer work).
  const bool stale = source && modified_before(snapshot, *source);
  h.book->path = damaged || stale ? std::nullopt : source;
  // Saves compare the file with what it was when the snapshot took it over, so a save
  // someone else makes later is asked about.
  h.disk_stamp = h.book->path ? file_stamp(*h.book->path) : std::nullopt;
  h.book->modified = true;
  h.book->keep_recovery_snapshot = damaged;
  if (stale && !damaged)
    show_status(app, std::string(tr("notice.book.recovery_stale.title")),
                tr_args("notice.book.recovery_stale.text", {{"name", source->filename().string()}}), true);
  return true;
}

// ---- routes ---------------------------------------------------------------------------------

void register_book_routes(App& app, ActionRoutes& r) {
  App* a = &app;
  const auto add = [&r](ActionTag tag, ActionRoute route) { r.add(action_owner(tag), tag, std::move(route)); };
  const auto index_of = [](const AppAction& action) -> std::optional<std::size_t> {
    if (const auto* v = action.get<std::uint64_t>()) return static_cast<std::size_t>(*v);
    return std::nullopt;
  };
  add(ActionTag::NewBook, [a](AppAction&&) {
    if (refused_in_animation(*a, true)) return;
    BookHostState& h = host(*a);
    if (!h.new_book) h.new_book = NewBookForm{};
    request_app_redraw(*a);
  });
  add(ActionTag::CreateBook, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const NewBookSettings* settings = record ? record->get<NewBookSettings>() : nullptr;
    if (!settings || refused_in_animation(*a, true)) return;
    BookHostState& h = host(*a);
    h.new_book.reset();  // the dialog's answer, however it came
    if (!h.book) return create_book(*a, h, *settings);
    if (book_prompt_shown(*a)) return;  // the prompt answers an earlier request
    h.pending_new_book = *settings;
    leave_book(*a, h, BookFollowUp{BookFollowUp::ReplaceWithNewBook{}});
  });
  add(ActionTag::OpenBook, [a](AppAction&&) {
    if (refused_in_animation(*a, false)) return;
    (void)commit_pending_vector_mask_drag(*a);
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.title = std::string(tr("panel.book.open_title"));
    request.filters = {FileFilter{std::string(tr("panel.book.filter")), {"quorilbook"}}};
    request.folder = a->settings.last_open_dir;
    if (const char* home = std::getenv("HOME"); !request.folder && home && *home) request.folder = fs::path(home) / "Pictures";
    request.parent = a->main_window ? sdl_window_of(a->main_window) : nullptr;
    (void)show_file_panel(*a, PendingFileDialog::Purpose::BookOpen, 0, request);
  });
  add(ActionTag::OpenRecentBook, [a](AppAction&& action) {
    if (refused_in_animation(*a, false)) return;
    if (const auto* path = action.get<fs::path>()) open_book_file(*a, *path);
  });
  add(ActionTag::RenameBookPage, [a](AppAction&& action) {
    BookHostState& h = host(*a);
    const auto* record = action.get<RecordPayload>();
    const BookPageRename* rename = record ? record->get<BookPageRename>() : nullptr;
    settle_page_list_landing(*a, h);
    if (!h.book || !rename || !rename_page(*h.book, static_cast<std::size_t>(rename->index), rename->title)) return;
    h.backup_current = false;
    close_export_options(h);
    request_app_redraw(*a);
  });
  add(ActionTag::TogglePageManager, [a](AppAction&&) {
    BookHostState& h = host(*a);
    // Hiding it is never refused; showing it over an Animation document is a no-op.
    if (!h.page_manager && a->live && app_document_mode(*a) == DocumentMode::Animation) return;
    show_page_manager(*a, h, !h.page_manager);
  });
  // A page opened by its index, from a card or by the page number.
  for (const ActionTag tag : {ActionTag::OpenBookPage, ActionTag::OpenBookPageAt})
    add(tag, [a, index_of](AppAction&& action) {
      BookHostState& h = host(*a);
      if (const auto i = index_of(action)) (void)request_page_switch(*a, h, *i, true);
    });
  add(ActionTag::AddBookPage, [a](AppAction&&) { add_page(*a, host(*a)); });
  for (const ActionTag tag : {ActionTag::DuplicateBookPage, ActionTag::CopyBookPage})
    add(tag, [a, index_of](AppAction&& action) {
      if (const auto i = index_of(action)) duplicate(*a, host(*a), *i);
    });
  // A page moved to another place, or two pages trading places: one page step either way.
  const auto reorder = [a](const AppAction& action, bool (*edit)(BookState&, std::size_t, std::size_t)) {
    BookHostState& h = host(*a);
    const auto* pages = action.get<payload::U64x2>();
    settle_page_list_landing(*a, h);
    if (!h.book || !pages) return;
    if (!edit(*h.book, static_cast<std::size_t>(pages->a), static_cast<std::size_t>(pages->b))) return;
    h.backup_current = false;
    close_export_options(h);
    request_app_redraw(*a);
  };
  add(ActionTag::MoveBookPage, [reorder](AppAction&& action) { reorder(action, move_page); });
  add(ActionTag::SwapBookPages, [reorder](AppAction&& action) { reorder(action, swap_pages); });
  // Removing a page asks first, as the card's button does; its answer deletes it.
  for (const ActionTag tag : {ActionTag::RequestDeletePage, ActionTag::RemoveBookPage})
    add(tag, [a, index_of](AppAction&& action) {
      if (const auto i = index_of(action)) request_remove(*a, host(*a), *i);
    });
  add(ActionTag::DeletePage, [a, index_of](AppAction&& action) {
    if (const auto i = index_of(action)) remove(*a, host(*a), *i);
  });
  add(ActionTag::OpenPageSetup, [a, index_of](AppAction&& action) {
    BookHostState& h = host(*a);
    const auto i = index_of(action);
    if (!h.book || !i || *i >= h.book->pages.size()) return;
    const BookPageState& page = h.book->pages[*i];
    const PageSetup setup = page.page_setup.value_or(h.book->page_setup);
    const float dpi = std::max(h.book->format.dpi, 1.0f);
    open_page_setup_dialog(*a, PageSetupDraft{page_display_label(*i, page.title), page.id, setup.bleed / (dpi / 25.4f),
                                              setup.safe / (dpi / 25.4f), dpi, page.page_setup.has_value()});
  });
  // A page's own margins (or the Book's again), one page step.
  const auto set_setup = [a](const AppAction& action) {
    BookHostState& h = host(*a);
    const auto* record = action.get<RecordPayload>();
    const PageSetupChange* change = record ? record->get<PageSetupChange>() : nullptr;
    settle_page_list_landing(*a, h);
    if (!h.book || !change) return;
    const auto page = std::ranges::find(h.book->pages, change->page_id, &BookPageState::id);
    std::optional<PageSetup> setup;
    if (change->own) setup = PageSetup{float(change->own->first), float(change->own->second)};
    if (page != h.book->pages.end() &&
        set_page_setup(*h.book, static_cast<std::size_t>(page - h.book->pages.begin()), setup)) {
      h.backup_current = false;
      request_app_redraw(*a);
    }
  };
  // Either answer closes the dialog, also for a page that has gone meanwhile.
  for (const ActionTag tag : {ActionTag::SetBookPageSetup, ActionTag::ApplyBookPageSetup})
    add(tag, [a, set_setup](AppAction&& action) {
      set_setup(action);
      run_app_action(*a, make_action<ActionTag::ClosePageSetup>());
    });
  // The New Book dialog answered by action: Create takes the form as the dialog checks it.
  add(ActionTag::ConfirmBookDialog, [a](AppAction&&) {
    BookHostState& h = host(*a);
    if (!h.new_book) return;
    // A form the dialog would refuse stays open with its reason shown, as Create stays greyed.
    const auto checked = checked_new_book_settings(*h.new_book);
    if (!checked) return;
    h.new_book.reset();
    run_app_action(*a, make_action<ActionTag::CreateBook>(RecordPayload::of(*checked)));
  });
  add(ActionTag::CancelBookDialog, [a](AppAction&&) {
    host(*a).new_book.reset();
    request_app_redraw(*a);
  });
  add(ActionTag::CloseBookExportDialog, [a](AppAction&&) {
    close_export_options(host(*a));
    request_app_redraw(*a);
  });
  add(ActionTag::UndoPageChange, [a](AppAction&&) { undo_page_change(*a, false); });
  add(ActionTag::RedoPageChange, [a](AppAction&&) { undo_page_change(*a, true); });
  add(ActionTag::SaveBookNow, [a](AppAction&&) { save_book_command(*a); });
  add(ActionTag::SaveBookAs, [a](AppAction&&) { save_book_as_command(*a); });
  add(ActionTag::CloseBook, [a](AppAction&&) {
    BookHostState& h = host(*a);
    if (h.book) leave_book(*a, h, BookFollowUp{BookFollowUp::Close{}});
  });
  add(ActionTag::SaveBookAndContinue, [a](AppAction&& action) {
    BookHostState& h = host(*a);
    const auto* record = action.get<RecordPayload>();
    const BookFollowUp* follow_up = record ? record->get<BookFollowUp>() : nullptr;
    if (!h.book || !follow_up) return;
    if (!h.book->path) {
      h.after_save = *follow_up;
      return show_book_save_panel(*a, h);
    }
    (void)save_book_to_path_then(*a, h, *h.book->path, *follow_up);
  });
  add(ActionTag::SaveBookNamed, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    if (const BookNamedSave* named = record ? record->get<BookNamedSave>() : nullptr) save_book_named(*a, host(*a), *named);
  });
  add(ActionTag::DiscardBookAndContinue, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const BookFollowUp* follow_up = record ? record->get<BookFollowUp>() : nullptr;
    if (follow_up) continue_after_leaving(*a, host(*a), *follow_up);
  });
  add(ActionTag::CancelBookOperation, [a](AppAction&&) {
    BookHostState& h = host(*a);
    h.pending_new_book.reset();
    drop_pending_open(h);
  });
  add(ActionTag::ExportBookPages, [a](AppAction&&) {
    BookHostState& h = host(*a);
    if (h.export_run) return show_notice(*a, std::string(tr("notice.book.export_running.title")), std::string(tr(kExportRunningKey)));
    settle_page_list_landing(*a, h);  // the options count the pages as the list will be
    if (!h.book) return;
    BookExportChoice choice;
    choice.page_count = h.book->pages.size();
    choice.page_height = h.book->format.page_height;
    // A strip-shaped page without bleed is a webtoon: cut into screens by default.
    choice.split = h.book->page_setup.bleed < 0.5f && h.book->format.page_height > 2 * h.book->format.page_width;
    choice.ticket = h.export_ticket = ++h.tickets_issued;
    h.export_choice = choice;
    request_app_redraw(*a);
  });
  add(ActionTag::StartBookExport, [a](AppAction&& action) {
    const auto* record = action.get<RecordPayload>();
    const BookExportChoice* choice = record ? record->get<BookExportChoice>() : nullptr;
    if (!choice) return;
    BookHostState& h = host(*a);
    if (choice->ticket == 0 || choice->ticket != std::exchange(h.export_ticket, 0))
      return show_notice(*a, std::string(tr("notice.book.export_options_changed.title")), std::string(tr("notice.book.export_options_changed.text")));
    // The choice was made for the Book as it was when the options opened.
    if (!h.book || h.book->pages.size() != choice->page_count || h.book->format.page_height != choice->page_height)
      return show_notice(*a, std::string(tr("notice.book.changed_before_export.title")), std::string(tr("notice.book.changed_before_export.text")));
    if (h.export_run) return show_notice(*a, std::string(tr("notice.book.export_running.title")), std::string(tr(kExportRunningKey)));
    show_export_panel(*a, h, *choice);
  });
  // The worker stops before its next page or step; the file on disk stays as it was.
  add(ActionTag::CancelBookSave, [a](AppAction&&) {
    if (BookHostState& h = host(*a); h.save_run) h.save_run->stop = true;
  });
  add(ActionTag::CancelBookExport, [a](AppAction&&) {
    BookHostState& h = host(*a);
    if (!h.export_run) return;
    BookExportRun& r = *h.export_run;
    {
      std::lock_guard lock(r.mutex);
      r.stop = true;
      r.stream_ended = true;
      r.slot.reset();
    }
    r.end_reason = "Export cancelled.";
    r.changed.notify_all();
    request_app_redraw(*a);
  });
}

}  // namespace quoril
