// Export Book Pages while it runs: the pages taken at the command and handed to the worker one
// at a time, its outcome shown; and the drive that lands every Book job between frames.
#include "app/book/book_host.h"
#include "app/book/book_host_parts.h"

#include <fmt/format.h>

#include "app/animation/timelapse_host.h"
#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "common/unicode_text.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

// Everything that can refuse or fail comes before the thread starts and before the run is stored
// in the host, so an early return leaves no half-started export behind. The worker gets its own
// detached layers, request and settings, and does not read the application state.
void start_export(AnimationPart& app, BookHostState& h, const BookExportChoice& choice, const fs::path& chosen) {
  if (!h.book || h.export_run) return;
  BookExportRequest request;
  request.chosen = chosen;
  request.pdf = choice.pdf;
  request.split = !choice.pdf && choice.split;
  // Slices are at least 64 high: a choice of 10 becomes 64.
  request.slice_height = std::max<std::uint32_t>(64, choice.slice_height);
  request.page_count = h.book->pages.size();
  request.page_height = h.book->format.page_height;
  request.dpi = h.book->format.dpi;
  if (auto refused = check_book_export(request, h.book->format.page_width))
    return show_notice(app, refused->title, refused->body);
  // Pending edits are finished only once the request is known to be valid, and before any page is
  // detached, so the export includes them.
  if (refuse_while_timelapse_records(app) || !finish_pending_edits(app)) return;
  auto run = std::make_unique<BookExportRun>();
  run->request = request;
  for (std::size_t i = 0; i < h.book->pages.size(); ++i) {
    const std::string page = std::to_string(i + 1);
    // The live document's content is passed along because the page being edited is held there, not
    // among the parked ones.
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
  // Moving the unique_ptr into the host later leaves the run at the same address, so the worker
  // can keep this pointer.
  BookExportRun* r = run.get();
  // The pages as they look, as a document's own export writes them.
  const bool burn_panels = app.settings.burn_panels_into_export.value_or(true);
  run->worker = std::thread([r, burn_panels] {
    // The export pulls its pages through this feed. It blocks until the main thread fills the slot
    // or ends the stream; an empty result means there are no more pages.
    const BookPageFeed feed = [r, burn_panels]() -> std::optional<BookExportPage> {
      std::optional<BookExportRun::PageSource> source;
      {
        std::unique_lock lock(r->mutex);
        r->changed.wait(lock, [r] { return r->slot.has_value() || r->stream_ended; });
        if (!r->slot) return std::nullopt;
        source = std::move(r->slot);
        // Moving from an optional leaves it engaged, so without this reset the slot would look
        // occupied and drive_export would never fill it again.
        r->slot.reset();
      }
      r->changed.notify_all();  // the main thread may take the next page while this one composites
      // Kept apart because the source is gone by the time the failure message needs the page
      // number.
      const std::size_t index = source->index;
      auto page =
          render_book_page_layers(source->layers, source->width, source->height, index, source->setup, burn_panels);
      source.reset();  // the page's tiles go as soon as its pixels exist
      if (page) return std::move(*page);
      std::lock_guard lock(r->mutex);
      r->worker_reason =
          tr_args("notice.book.export.composite_failed", {{"page", std::to_string(index + 1)}, {"error", tr_error_text(page.error())}});
      // An empty result alone would look like the normal end of the pages; the stop flag marks the
      // run as broken off.
      r->stop = true;
      return std::nullopt;
    };
    BookExportOutcome outcome = run_book_export_worker(r->request, feed, r->stop);
    // The outcome is published under the lock as the worker's last step, and drive_export picks it
    // up on a later frame.
    std::lock_guard lock(r->mutex);
    r->outcome = std::move(outcome);
  });
  h.export_run = std::move(run);
  show_status(app, std::string(tr("status.book.exporting")), "", false);
  request_app_redraw(app);
}

// Once per frame: hands the next page to the worker, and ends the run on its outcome.
void drive_export(DocumentsPart& app, BookHostState& h) {
  if (!h.export_run || !h.book) return;
  BookExportRun& r = *h.export_run;
  std::optional<BookExportOutcome> outcome;
  bool slot_free = false;
  {
    // The lock covers only this snapshot. Acting on a free slot after releasing it holds, since
    // the worker only empties the slot and never fills it.
    std::lock_guard lock(r.mutex);
    outcome = std::move(r.outcome);
    slot_free = !r.slot && !r.stream_ended;
  }
  if (outcome) {
    // A reason set by the cancel action wins over the worker's. The worker does not touch
    // end_reason, so only worker_reason needs the lock.
    std::optional<std::string> reason = std::move(r.end_reason);
    if (!reason) {
      std::lock_guard lock(r.mutex);
      reason = std::move(r.worker_reason);
    }
    h.export_run.reset();
    // Read and cleared in one step, so a later export does not inherit the quit.
    const bool quit_waits = std::exchange(h.export_quit_waits, false);
    app.status.reset();
    // Must match the text the CancelBookExport action stores, otherwise a user's own cancel would
    // be reported as a failed export.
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
      // A real reason is shown even during a quit; a plain cancel stays silent then, as the quit
      // itself asked for it.
      if (other_reason) show_notice(app, std::string(tr("notice.book.export_failed")), tr_error_text(*reason));
      else if (!quit_waits) show_notice(app, std::string(tr("notice.book.export_cancelled.title")), std::string(tr("notice.book.export_cancelled.text")));
    } else if (const auto* done = std::get_if<BookExportDone>(&*outcome); done && !done->written.empty() && !quit_waits) {
      // One PDF is the place to show; PNG pages, their folder.
      const fs::path& first = done->written.front();
      // A single Book.PDF is noted as the file itself, as the extension is compared in lower case;
      // a single PNG still gives its folder.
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
    // One page per free slot: with 3 pages, three passes hand over indices 0, 1 and 2, and a
    // fourth ends the stream.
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
  // Asks for another frame, so the polling goes on until the outcome arrives.
  request_app_redraw(app);
}

void show_export_panel(DocumentsPart& app, BookHostState& h, const BookExportChoice& choice) {
  if (!h.book) return;
  // The choice waits here while the panel is open, and is dropped below if the panel cannot be
  // shown.
  h.export_pending = choice;
  const std::string stem = h.book->path ? h.book->path->stem().string() : std::string();
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = std::string(tr("panel.book.export_title"));
  request.filters = {choice.pdf ? FileFilter{std::string(tr("panel.book.filter_pdf")), {"pdf"}} : FileFilter{std::string(tr("panel.book.filter_png")), {"png"}}};
  // A Book saved as Tale suggests Tale.pdf or Tale_page.png; one without a path suggests book.pdf
  // or page.png.
  request.file_name = choice.pdf ? (stem.empty() ? "book.pdf" : stem + ".pdf") : (stem.empty() ? "page.png" : stem + "_page.png");
  if (h.book->path && h.book->path->has_parent_path()) request.folder = h.book->path->parent_path();
  if (!request.folder) request.folder = documents_folder();
  request.parent = app.main_window ? sdl_window_of(app.main_window) : nullptr;
  if (!show_file_panel(app, PendingFileDialog::Purpose::BookExport, 0, request)) h.export_pending.reset();
}

// The pointer leads into the host's own choice and goes stale once the options close.
const BookExportChoice* book_export_options(const BookPart& app) {
  return app.book_host && app.book_host->export_choice ? &*app.book_host->export_choice : nullptr;
}

bool book_export_running(const BookPart& app) { return app.book_host && app.book_host->export_run; }

void drive_book_export(App& app) {
  if (!app.book_host) return;
  drive_export(app, *app.book_host);
  land_book_save(app, *app.book_host);
  land_page_copy(app, *app.book_host);
  land_page_switch(app, *app.book_host);
}

// Meant to be asked repeatedly while quitting: the first call cancels the export, and each call
// drives it until the outcome has landed. The answer is true while the run still exists.
bool book_export_settling_for_quit(BookPart& app) {
  if (!app.book_host || !app.book_host->export_run) return false;
  BookHostState& h = *app.book_host;
  if (!h.export_quit_waits) {
    // Set before the cancel and the drive, so drive_export already knows a quit is waiting when it
    // handles the outcome.
    h.export_quit_waits = true;
    run_app_action(app, make_action<ActionTag::CancelBookExport>());
  }
  drive_export(app, h);
  return h.export_run != nullptr;
}

}  // namespace quoril
