// Page switching: the live page parked and another installed, the switch that waits in a window
// for the page's composite texture and recording, and the page list edit that lands with it.
#include "app/book/book_host.h"
#include "app/book/book_host_parts.h"

#include <cmath>

#include "app/animation/timelapse_host.h"
#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_tabs.h"
#include "app/app_gpu.h"
#include "app/workspace_state.h"
#include "platform/gpu/gpu.h"
#include "tiles/tile_store.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

BookPageFormat format_of(const BookState& book) { return book.format; }

// The live page's document goes back into its page record. Whatever changes the live page
// now comes after a switch still waiting for its texture, which is dropped.
void park_live_page(DocumentsPart& app, BookHostState& h) {
  h.page_switch.reset();
  if (!app.live || !h.book) return;
  BookPageState& page = h.book->pages[h.book->active_page];
  page.mode_id = live_mode_id(app);
  page.parked = std::make_unique<LoadedDocument>(std::move(app.live->content));
  app.live->content = LoadedDocument();
  h.page_shells[page.id] = std::move(app.live);
}

bool switch_to_page(App& app, BookHostState& h, std::size_t index, RecordingLanding* landed = nullptr) {
  if (!h.book || index >= h.book->pages.size()) return false;
  if (index == h.book->active_page && app.live) return true;
  if (app.store && tile_store_fault(*app.store)) return false;  // the fault has its own report
  // The recording belongs to the live page: switching would cut it off mid-segment.
  if (refuse_while_timelapse_records(app)) return false;
  app.canvas_asks.commit_sessions_for_page_switch(app);
  if (!finish_pending_edits(app)) return false;
  app.canvas_asks.set_vector_mask_editing(app, false);  // a mask drag lands on its own page
  park_live_page(app, h);
  h.book->active_page = index;
  install_active_page(app, h, landed);
  return true;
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

// The page list edit of a switch, made once the page it takes out is parked (the page switched
// to is live). An undo whose step would now take the live page changes nothing.
void land_page_list_edit(AppCore& app, BookHostState& h, const PageListLanding& then) {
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

}  // namespace

void install_active_page(App& app, BookHostState& h, RecordingLanding* landed) {
  BookState& b = *h.book;
  BookPageState& page = b.pages[b.active_page];
  std::unique_ptr<OpenDocument> doc;
  if (auto shell = h.page_shells.extract(page.id); shell && shell.mapped()) doc = std::move(shell.mapped());
  if (!doc) doc = std::make_unique<OpenDocument>();
  doc->content = page.parked ? std::move(*page.parked) : make_blank_page_doc(app.store, format_of(b));
  page.parked.reset();
  const DocumentMode mode = page.mode_id == "vector" ? DocumentMode::Vector : DocumentMode::Illustration;
  restore_suspended_document(app, std::move(doc), std::nullopt);
  app.documents_asks.follow_page_mode(app, mode);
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

void show_page_manager(DocumentsPart& app, BookHostState& h, bool shown) {
  // The live page's card follows the edits made on the canvas.
  if (shown && h.book && app.live) (void)finish_pending_edits(app);
  h.page_manager = shown;
  app.home_visible = shown || !app.live;  // with nothing to draw on, Home stays
  request_app_redraw(app);
}

std::optional<std::size_t> page_index(const BookState& book, std::uint64_t id) {
  const auto page = std::ranges::find(book.pages, id, &BookPageState::id);
  if (page == book.pages.end()) return std::nullopt;
  return static_cast<std::size_t>(page - book.pages.begin());
}

// Page `index` made live, the page list closed with `close_page_manager`. In a window the
// page's composite texture is made on the storage worker first and land_page_switch makes the
// switch; without one, or for the live page, it happens now. `then`, the page list edit
// that takes the live page away, is made once the switch has parked it. A switch carrying such
// an edit lands first. False when refused.
bool request_page_switch(App& app, BookHostState& h, std::size_t index, bool close_page_manager,
                         std::optional<PageListLanding> then) {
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
void land_page_switch(App& app, BookHostState& h, bool settling) {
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

bool book_page_switch_running(const BookPart& app) { return app.book_host && app.book_host->page_switch; }

std::optional<CanvasPreparationLine> book_page_switch_line(const BookPart& app) {
  if (!book_page_switch_running(app)) return std::nullopt;
  const PageSwitch& s = *app.book_host->page_switch;
  // How far the texture got is not known: the bar sweeps once a second to show it is alive.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.asked).count();
  return CanvasPreparationLine{tr_args("open.progress", {{"name", s.label}}), float(std::fmod(seconds, 1.0)), false};
}

void drop_book_page_switch(BookPart& app) {
  if (app.book_host) app.book_host->page_switch.reset();
}

}  // namespace quoril
