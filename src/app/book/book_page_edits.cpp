// Page list edits: add, duplicate (the copy made on a worker), delete, and a page step undone
// or redone.
#include "app/book/book_host.h"
#include "app/book/book_host_parts.h"

#include <fmt/format.h>

#include "app/animation/timelapse_host.h"
#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "tiles/tile_store.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "vector/tree_predicates.h"

namespace quoril {

namespace {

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

// A layer holds a vector object (an object leaf at any depth; empty groups do not count).
bool layers_have_vector_objects(const DocumentLayers& layers) {
  return std::ranges::any_of(layers.layers, [](const Layer& layer) {
    return layer.graphic && std::ranges::any_of(layer.graphic->nodes, [](const auto& node) {
      return node && subtree_has_object(*node);
    });
  });
}

// A page of a saved Book, or one holding unsaved work, asks before it goes.
bool remove_needs_confirmation(const BookPart& app, const BookState& book, std::size_t index) {
  if (book.path) return true;
  if (index == book.active_page && app.live)
    return document_unsaved(*app.live) || layers_have_vector_objects(app.live->content.layers_state);
  const auto& parked = book.pages[index].parked;
  return parked && (parked_unsaved(*app.book_host, book.pages[index]) || layers_have_vector_objects(parked->layers_state));
}

}  // namespace

// A blank page right after the live one, made live.
void add_book_page(App& app, BookHostState& h) {
  settle_page_list_landing(app, h);
  if (!h.book) return;
  if (h.book->pages.size() >= kBookPageLimit)
    return show_notice(app, std::string(tr("notice.book.add_failed")), fmt::format(kBookPageLimitText, kBookPageLimit));
  if (app.store && tile_store_fault(*app.store)) return;
  if (refuse_while_timelapse_records(app)) return;
  app.canvas_asks.commit_sessions_for_page_switch(app);  // the new page goes live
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

// The copy in the page list once its worker is done: one page step, right after its original.
void land_page_copy(AppCore& app, BookHostState& h) {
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
void settle_page_copy(AppCore& app, BookHostState& h) {
  if (!h.copy_run) return;
  if (h.copy_run->worker.joinable()) h.copy_run->worker.join();
  land_page_copy(app, h);
}

void duplicate_book_page(App& app, BookHostState& h, std::size_t index) {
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

void remove_book_page(App& app, BookHostState& h, std::size_t index) {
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
  if (!remove_needs_confirmation(app, *h.book, index)) return remove_book_page(app, h, index);
  set_delete_page_prompt(app, DeletePagePrompt{index, page_display_label(index, h.book->pages[index].title)});
}

bool book_page_copy_running(const BookPart& app) { return app.book_host && app.book_host->copy_run; }

void undo_page_change(App& app, bool redo) {
  BookHostState& h = book_host_of(app);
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

}  // namespace quoril
