// The Book's part of crash recovery: its periodic backup job, the copy kept at quit or after the
// GPU stopped, and a recovery snapshot reopened.
#include "app/book/book_host.h"
#include "app/book/book_host_parts.h"

#include <span>

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/documents/recovery.h"
#include "common/process_values.h"
#include "diagnostics/recovery_files.h"
#include "files/staged_write.h"
#include "tiles/tile_store.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

std::expected<std::optional<std::string>, std::string> write_book_snapshot(const BookFile& file, const fs::path& to) {
  const BookWriteOutcome outcome = write_book_file(to, file);
  if (const auto* failed = std::get_if<BookNotSaved>(&outcome)) return std::unexpected(failed->error);
  if (const auto* warned = std::get_if<BookSavedWithWarning>(&outcome)) return warned->warning;
  return std::optional<std::string>();
}

// The Book's recovery job: the snapshot of every page (the live one as it is now, captured
// here and encoded where the job runs, the backup's worker) and its sidecar naming the Book's
// file; `notices` takes the recording segments left out.
std::expected<BackupJob, std::string> make_book_backup_job(AnimationPart& app, BookHostState& h,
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

bool book_owes_backup(const BookPart& app) {
  if (!app.book_host || !app.book_host->book || !book_unsaved(app)) return false;
  const BookHostState& h = *app.book_host;
  const bool edited_since = app.recovery && app.recovery->backup.last_change && *app.recovery->backup.last_change > h.backed_up_at;
  return !h.backup_current || edited_since;
}

bool start_book_backup(BookPart& app) {
  if (!app.recovery || !book_owes_backup(app)) return false;
  BookHostState& h = book_host_of(app);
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

std::optional<std::string> keep_book_as_recovery(BookPart& app) {
  if (!app.book_host || !app.book_host->book || !book_unsaved(app)) return std::nullopt;
  std::vector<std::string> notices;
  auto job = make_book_backup_job(app, *app.book_host, notices);
  if (!job) return std::move(job.error());
  if (BackupOutcome outcome = run_backup_job(std::move(*job)); !std::holds_alternative<BackupSucceeded>(outcome))
    return backup_outcome_failure_text(outcome);
  return std::nullopt;
}

std::optional<std::expected<void, std::string>> save_book_gpu_failure_copy(BookPart& app, std::uint64_t& omitted) {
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
  BookHostState& h = book_host_of(app);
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

}  // namespace quoril
