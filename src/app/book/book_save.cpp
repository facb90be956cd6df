// The Book's save: the pages captured at the command and written by a worker, the save and
// export panels' answers, the name dialog, the changed-file and replace prompts.
#include "app/book/book_host.h"
#include "app/book/book_host_parts.h"

#include <fmt/format.h>

#include <cstdlib>

#include "app/animation/timelapse_host.h"
#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/file_panels.h"
#include "app/documents/pending_replace.h"
#include "app/documents/recovery.h"
#include "app/live_document.h"
#include "diagnostics/recovery_files.h"
#include "edit/undo_history.h"
#include "settings/settings.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

// Before a Book save: a parked page that still has an open segment closes it, so the file
// holds whole segments. A page whose closed segment had frames counts as changed.
bool seal_parked_page_recordings(AnimationPart& app, BookHostState& h) {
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

void mark_book_saved(DocumentsPart& app, BookHostState& h) {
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
void end_save_chain(DocumentsPart& app, BookHostState& h, const std::optional<BookFollowUp>& follow_up) {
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

// A save over the Book's own file that someone else saved since this window read or last
// wrote it waits for the changed-file prompt, with what was to follow; true when it waits.
bool hold_book_save_over_changed_file(DocumentsPart& app, BookHostState& h, const fs::path& path,
                                      std::optional<BookFollowUp>& follow_up) {
  if (!h.book || !h.book->path || !paths_equal(*h.book->path, path) || !changed_since(path, h.disk_stamp))
    return false;
  h.after_changed_file = std::move(follow_up);
  app.changed_file_prompt = ChangedFilePrompt{0, path, path.filename().string(), true};
  request_app_redraw(app);
  return true;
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

}  // namespace

// Reads the pages' recordings from their segment files for a snapshot: handling 0 for the
// Book's own file (unreadable segments left out with a text each), 1 for a recovery copy
// (nothing past 256 MiB).
BookTimelapseSource page_recordings(AnimationPart& app, const BookHostState& h) {
  BookTimelapseSource source;
  const BookState* book = &*h.book;
  AnimationPart* a = &app;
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

void report_omitted_timelapse_segments(AppCore& app, const std::string& title, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  show_status(app, title,
              tr_args("status.book.segments_omitted.text", {{"lines", joined}}),
              true);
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

void show_book_save_panel(App& app, BookHostState& h) {
  // A mask drag under way lands before the panel takes the window.
  (void)app.canvas_asks.commit_pending_vector_mask_drag(app);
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

// The save started (what follows goes on once it lands), or the chain ended.
bool save_book_to_path_then(App& app, BookHostState& h, const fs::path& path, std::optional<BookFollowUp> follow_up) {
  if (hold_book_save_over_changed_file(app, h, path, follow_up)) return false;
  if (save_book_to_path(app, h, path, follow_up)) return true;
  end_save_chain(app, h, follow_up);
  return false;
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

bool book_save_running(const BookPart& app) { return app.book_host && app.book_host->save_run; }

void save_book_command(App& app) {
  BookHostState& h = book_host_of(app);
  if (!h.book) return;
  if (h.book->path) {
    std::optional<BookFollowUp> none;
    if (!hold_book_save_over_changed_file(app, h, *h.book->path, none)) (void)save_book_to_path(app, h, *h.book->path, none);
    return;
  }
  show_book_save_panel(app, h);
}

void answer_book_changed_file_prompt(App& app, ChangedFileAnswer answer, const fs::path& path) {
  BookHostState& h = book_host_of(app);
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

void save_book_as_command(BookPart& app) {
  BookHostState& h = book_host_of(app);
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
  BookHostState& h = book_host_of(app);
  auto follow_up = std::exchange(h.after_replace, std::nullopt);
  if (!h.book) return end_save_chain(app, h, follow_up);
  (void)save_book_to_path_then(app, h, path, std::move(follow_up));
}

void cancel_book_replace(BookPart& app) {
  BookHostState& h = book_host_of(app);
  end_save_chain(app, h, std::exchange(h.after_replace, std::nullopt));
}

void continue_book_panel(App& app, BookPanel panel, const fs::path& chosen) {
  BookHostState& h = book_host_of(app);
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

void cancel_book_panel(BookPart& app, BookPanel panel) {
  BookHostState& h = book_host_of(app);
  if (panel == BookPanel::SaveAs) {
    end_save_chain(app, h, std::exchange(h.after_save, std::nullopt));
    h.pending_new_book.reset();
  }
  if (panel == BookPanel::Export) h.export_pending.reset();
}

}  // namespace quoril
