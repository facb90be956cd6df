#include "app/workspace_state.h"
#include "app/documents/view_aids_state.h"
#include "app/documents/recovery.h"
#include "files/staging_cleanup.h"
#include "app/documents/session_scan.h"
#include "app/documents/session_start.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "book/book_text.h"
#include "app/documents/document_open.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "common/assert.h"
#include "common/environment.h"
#include "common/process_values.h"
#include "diagnostics/crash_log.h"
#include "edit/undo_history.h"
#include "files/bounded_read.h"
#include "files/same_file.h"
#include "files/staged_write.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_model.h"
#include "io/native/save/save_outcome.h"
#include "io/timelapse/timelapse_recorder.h"
#include "settings/settings.h"
#include "settings/settings_folder.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kCrashLogReadLimit = 4ull << 20;

AppRecovery& recovery_of(DocumentsPart& app) {
  if (!app.recovery) app.recovery = std::make_unique<AppRecovery>();
  return *app.recovery;
}

// The staged native save of a captured document into `destination`.
// The document as a save would store it: the record and the drawing aids entry.
struct CapturedDocument {
  DocFile record;
  std::optional<std::vector<std::uint8_t>> aids;
};

std::expected<std::optional<std::string>, std::string> write_snapshot_file(CapturedDocument captured,
                                                                           const fs::path& destination) {
  SaveJobResult result = run_save_job(
      [captured = std::move(captured)]() mutable {
        return write_native_container(std::move(captured.record), std::nullopt, process_save_form(),
                                      std::move(captured.aids));
      },
      destination);
  if (auto* saved = std::get_if<SaveJobSaved>(&result)) return std::move(saved->durability_warning);
  if (auto* failed = std::get_if<SaveJobFailed>(&result)) return std::unexpected(std::move(failed->error));
  return std::unexpected("the backup stopped unexpectedly");
}

// The document as a save would store it, read on the main thread while its tiles can be read.
std::expected<CapturedDocument, std::string> capture_document(App& app, const OpenDocument& doc, bool abandoned) {
  if (&doc == app.live.get()) app.documents_asks.settle_layer_effects_refresh(app);  // generated layers as their owners are
  SaveModelInputs inputs = save_model_inputs(doc.content, app.store);
  inputs.allow_abandoned = abandoned;
  // The timelapse as recorded so far (none past 256 MiB), not only as last saved.
  if (auto recorded = app.documents_asks.recovery_timelapse_segments(app, doc)) inputs.timelapse_segments = std::move(*recorded);
  auto model = build_container_model(std::move(inputs));
  if (!model) return std::unexpected(save_model_error_text(model.error()));
  return CapturedDocument{std::move(*model), stored_drawing_aids(doc)};
}

// A dialog or a session the user is still working in holds what it shows: the backup of the
// open document waits until it is applied or cancelled rather than settle it, which would
// close the dialog under the user's hand and throw its work away (or apply a session nobody
// applied).
bool open_edit_holds_backup(const App& app) {
  App& mutable_app = const_cast<App&>(app);  // the session checks read only
  return app.documents_asks.filter_dialog_open(app) || app.documents_asks.app_effects_editor_open(app) || app.documents_asks.text_entry_open(app) ||
         app.documents_asks.rename_channel_dialog_open(app) || mutable_app.documents_asks.shown_session_pending(mutable_app);
}

bool tab_owes_snapshot(const DocumentTab& tab) { return tab.suspended && tab.dirty && !tab.backup_current; }

bool active_document_qualifies(const DocumentsPart& app) {
  return !app.book_open && app.live && document_unsaved(*app.live);
}

void record_failure(DocumentsPart& app, SnapshotTarget kind, std::uint64_t id, std::string message) {
  AppRecovery& r = recovery_of(app);
  r.backup.failure = BackupFailure{kind, id, std::move(message)};
  request_app_redraw(app);
}

// The backup job of one tab: its snapshot and sidecar paths and the captured document.
std::expected<BackupJob, std::string> make_tab_job(App& app, std::uint64_t tab_id, const OpenDocument& doc,
                                                   const std::optional<fs::path>& source) {
  const auto paths = tab_snapshot_paths(tab_id);
  if (!paths) return std::unexpected("the recovery directory is unavailable");
  // Without the own session lock another instance could take these files for a dead
  // session's: nothing is written then.
  if (const auto folder = recovery_folder_path()) {
    if (const auto& lock = ensure_own_session_lock(*folder); !lock)
      return std::unexpected(fmt::format("could not lock the recovery session: {}", lock.error()));
  }
  auto captured = capture_document(app, doc, false);
  if (!captured) return std::unexpected(std::move(captured.error()));
  BackupJob job;
  job.kind = SnapshotTarget::Tab;
  job.id = tab_id;
  job.paths = *paths;
  job.sidecar_text = meta_text_for(source).value_or(std::string());
  job.write_snapshot = [captured = std::move(*captured), destination = paths->snapshot]() mutable {
    return write_snapshot_file(std::move(captured), destination);
  };
  return job;
}

void start_tab_job(App& app, std::uint64_t tab_id, const OpenDocument& doc,
                   const std::optional<fs::path>& source) {
  if (!tab_snapshot_paths(tab_id)) return;
  auto job = make_tab_job(app, tab_id, doc, source);
  if (!job) {
    recovery_of(app).backup.last_backup = BackupClock::now();
    return record_failure(app, SnapshotTarget::Tab, tab_id, std::move(job.error()));
  }
  start_backup_job(recovery_of(app).backup, std::move(*job));
}

void apply_finished_backup(DocumentsPart& app, const FinishedBackup& finished) {
  const auto index = finished.target.kind == SnapshotTarget::Tab ? tab_index_of(app, finished.target.id)
                                                                   : std::nullopt;
  if (const auto* ok = std::get_if<BackupSucceeded>(&finished.outcome)) {
    if (index) app.tabs[*index].keep_recovery_snapshot = false;
    if (ok->durability_warning)
      show_notice(app, std::string(tr("notice.recovery.durability.title")),
                  tr_args("notice.recovery.durability.text", {{"reason", tr_error_text(*ok->durability_warning)}}));
  } else if (index && app.tabs[*index].suspended) {
    app.tabs[*index].backup_current = false;
  }
  request_app_redraw(app);
}

void collect_backup(DocumentsPart& app) {
  if (auto finished = finish_backup(recovery_of(app).backup)) apply_finished_backup(app, *finished);
}

void forget_recent_path(AppCore& app, const fs::path& path) {
  std::erase_if(app.settings.recent_files, [&](const fs::path& p) { return paths_equal(p, path); });
  std::erase_if(app.settings.recent_books, [&](const fs::path& p) { return paths_equal(p, path); });
  const auto thumb = take_home_recent_entry(app.settings, path);
  const auto folder = settings_folder();
  if (thumb && folder && is_plain_file_name(*thumb)) {
    std::error_code ignored;
    fs::remove(*folder / "thumbs" / *thumb, ignored);
  }
}

bool is_book_snapshot(const fs::path& path) { return path.extension() == ".quorilbook"; }

std::string file_name_text(const fs::path& path) {
  return path.has_filename() ? path.filename().string() : path.string();
}

// Returns false when the snapshot stays on disk for the next launch.
bool recover_document_snapshot(App& app, const RecoveryCandidate& entry) {
  const fs::path& snapshot = entry.snapshot;
  std::optional<fs::path> source = entry.source;
  // A snapshot older than its source file would overwrite newer work at the next Save: it
  // opens detached instead.
  const bool stale = source && modified_before(snapshot, *source);
  if (source) {
    bool any_unsaved = false;
    std::vector<std::uint64_t> showing;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
      const DocumentTab& tab = app.tabs[i];
      const auto& path = tab.suspended || i != app.active_tab ? tab.path : (app.live ? app.live->path : tab.path);
      if (!path || !paths_refer_to_same_file(*path, *source)) continue;
      showing.push_back(tab.id);
      const bool unsaved = tab.suspended ? tab.dirty : (app.live && document_unsaved(*app.live));
      any_unsaved = any_unsaved || unsaved;
    }
    for (auto it = showing.rbegin(); it != showing.rend(); ++it) {
      const auto index = tab_index_of(app, *it);
      if (!index) continue;
      const DocumentTab& tab = app.tabs[*index];
      const bool unsaved = tab.suspended ? tab.dirty : (app.live && document_unsaved(*app.live));
      if (!unsaved) remove_document_tab(app, *index);
    }
    if (any_unsaved) source.reset();
  }
  const bool attached = source && !stale;

  const std::optional<fs::path> remembered_folder = app.settings.last_open_dir;
  open_native_document(app, snapshot);
  const bool opened = app.live && app.active_tab < app.tabs.size() && app.live->path &&
                      paths_refer_to_same_file(*app.live->path, snapshot);
  if (!opened) return false;
  forget_recent_path(app, snapshot);
  app.settings.last_open_dir = attached && source->has_parent_path() ? source->parent_path() : remembered_folder;

  DocumentTab& tab = app.tabs[app.active_tab];
  if (attached) {
    app.live->path = *source;
    // Saves compare the file with what it was at this moment, not with the snapshot's own
    // stamp: the first Save would otherwise ask about a change nobody made.
    app.live->disk_stamp = file_stamp(*source);
    note_recent_file(app.settings, *source);
    note_home_recent(app.settings, *source, HomeRecentKind::Document,
                     CanvasSize{app.live->content.width, app.live->content.height}, document_mode_name(app));
    update_tab_title_from_path(app);
  } else {
    app.live->path.reset();
    app.live->disk_stamp.reset();
    update_tab_title_from_path(app);
    tab.title = "Recovered";
  }
  if (stale && source) {
    const std::string name = file_name_text(*source);
    show_status(app, std::string(tr("notice.recovery.stale.title")),
                tr_args("notice.recovery.stale.text", {{"name", name}}), true);
  }
  // Every save check treats the reopened document as modified.
  if (app.live->content.undo_history) record_change_without_undo(*app.live->content.undo_history);

  // The snapshot goes on protecting the document under this session's name.
  if (const auto paths = tab_snapshot_paths(tab.id)) {
    move_snapshot_with_meta(snapshot, paths->snapshot, paths->sidecar,
                            attached ? meta_text_for(source) : std::nullopt);
  }
  return true;
}

}  // namespace

// ---- start-up ------------------------------------------------------------------------------

void scan_sessions_at_start(App& app) {
  AppRecovery& r = recovery_of(app);
  keep_work_on_failed_check(app);
  r.backup.interval_secs = backup_interval_secs();
  r.backup.last_backup = BackupClock::now();
  r.crash_report = unreported_crash(existing_crash_log_path(), app.settings.crash_log_reported);
  const auto folder = recovery_folder_path();
  if (!folder) return;
  (void)ensure_own_session_lock(*folder);
  set_staging_folder_log(staging_folder_log_in(*folder, session_id()));
  SessionScan scan = scan_recovery_sessions(*folder, session_id());
  // After the scan: the dead sessions it adopted no longer count as running.
  sweep_abandoned_saves(app);
  // A session ended outright leaves its time-lapse segments behind, and nothing reads them
  // again (a backup holds the recording's bytes themselves).
  (void)remove_dead_timelapse_segments(timelapse_segment_folder(), oldest_running_session_start(folder, session_id()));
  r.folder_unreadable = scan.folder_unreadable;
  if (scan.next_tab_number && *scan.next_tab_number > app.title_counters.next_tab_id)
    app.title_counters.next_tab_id = *scan.next_tab_number;
  if (scan.offered.empty()) return;
  r.pending = true;
  for (const RecoveryCandidate& entry : scan.offered) r.offered.push_back(entry.snapshot);
  r.prompt = std::move(scan.offered);
  request_app_redraw(app);
}

std::optional<PendingCrashReport> unreported_crash(const std::optional<fs::path>& log,
                                                   std::optional<std::uint64_t> reported) {
  if (!log) return std::nullopt;
  auto bytes = read_bounded_file(*log, kCrashLogReadLimit);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const auto at = text.rfind(kPanicMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + kPanicMarker.size();
  const char* end = text.data() + text.size();
  std::uint64_t id = 0;
  const auto [stop, ec] = std::from_chars(begin, end, id);
  if (ec != std::errc() || stop == begin) return std::nullopt;
  if (reported && *reported == id) return std::nullopt;
  return PendingCrashReport{*log, id};
}

// ---- each frame ----------------------------------------------------------------------------

void note_layer_change(DocumentsPart& app, Instant now) {
  if (app.recovery) app.recovery->backup.last_change = now;
}

void finish_backup(DocumentsPart& app) {
  if (app.recovery) collect_backup(app);
}

void run_periodic_backup(App& app, Instant now) {
  if (!app.recovery) return;  // recovery starts with the session scan
  AppRecovery& r = *app.recovery;
  collect_backup(app);
  // The failure is told once while it lasts (the interface will show it for as long); a
  // success clears it, and a later failure is told again.
  if (r.backup.failure && !r.failure_shown) {
    r.failure_shown = true;
    show_notice(app, std::string(tr("notice.recovery.backup_failed.title")), backup_failure_notice_text(*r.backup.failure));
  }
  if (!r.backup.failure) r.failure_shown = false;
  if (app.job || app.running_save || app.shutdown_deadline || r.pending || r.hold_backups || r.backup.worker)
    return;
  if (!settings_folder()) return;
  // A press held down is editing under way, as a change of the last second is: settling the
  // document for the backup would end the stroke, drag or held control under the user's hand.
  // It waits for the release, or as long as for a pause in changes at most.
  if (app.press_held) r.backup.last_change = now;
  if (!backup_due(r.backup, now)) return;

  // Suspended tabs first, one per call; the interval is not restarted for them.
  for (DocumentTab& tab : app.tabs) {
    if (!tab_owes_snapshot(tab)) continue;
    tab.backup_current = true;
    start_tab_job(app, tab.id, *tab.suspended, tab.path);
    return;
  }
  if (app.book_open) {
    // The open Book is one snapshot, all its pages together.
    if (!open_edit_holds_backup(app) && app.documents_asks.start_book_backup(app)) r.backup.last_backup = now;
    return;
  }
  if (!active_document_qualifies(app)) return;
  // The layer shows a preview, or settling would place a text block under the typing user.
  if (open_edit_holds_backup(app)) return;
  if (!finish_pending_edits(app)) return;
  const std::uint64_t id = app.active_tab < app.tabs.size() ? app.tabs[app.active_tab].id : 0;
  r.backup.last_backup = now;
  start_tab_job(app, id, *app.live, app.live->path);
}

bool backup_held_back(const App& app) {
  if (!app.recovery || app.recovery->backup.worker) return false;
  if (app.job || app.running_save || app.shutdown_deadline) return true;
  if (std::any_of(app.tabs.begin(), app.tabs.end(), tab_owes_snapshot)) return false;
  return open_edit_holds_backup(app) || app.press_held;
}

std::optional<std::chrono::nanoseconds> next_backup_due(const App& app, Instant now) {
  if (!app.recovery) return std::nullopt;
  const AppRecovery& r = *app.recovery;
  if (r.pending) return std::nullopt;
  if (!r.backup.worker && r.hold_backups) return std::nullopt;
  const bool pending = active_document_qualifies(app) || app.documents_asks.book_owes_backup(app) ||
                       std::any_of(app.tabs.begin(), app.tabs.end(), tab_owes_snapshot);
  return quoril::next_backup_due(r.backup, now, pending);
}

void apply_recovery_decision(App& app) {
  if (!app.recovery || !app.recovery->decision) return;
  AppRecovery& r = *app.recovery;
  const RecoveryDecision decision = *std::exchange(r.decision, std::nullopt);
  std::vector<RecoveryCandidate> entries = r.prompt.value_or(std::vector<RecoveryCandidate>{});
  r.prompt.reset();
  if (decision == RecoveryDecision::Restore) {
    recover_snapshots(app, entries);
  } else {
    delete_recovery_snapshots(app);
    r.pending = false;
  }
  request_app_redraw(app);
}

void show_crash_report_prompt(DocumentsPart& app) {
  if (!app.recovery || !app.recovery->crash_report || !app.live) return;
  const PendingCrashReport report = *std::exchange(app.recovery->crash_report, std::nullopt);
  app.settings.crash_log_reported = report.id;
  save_settings_or_notify(app);
  show_status(app, std::string(tr("notice.recovery.crash.title")),
              tr_args("notice.recovery.crash.text", {{"path", report.log.string()}}), true);
}

// ---- documents -----------------------------------------------------------------------------

void drop_tab_snapshot(DocumentsPart& app, std::uint64_t tab_id) {
  if (!app.recovery) return;
  if (auto finished = discard_backup_for_closed_target(app.recovery->backup, {SnapshotTarget::Tab, tab_id}))
    apply_finished_backup(app, *finished);
  request_app_redraw(app);
}

std::expected<void, std::string> save_gpu_failure_snapshot(App& app, const OpenDocument& doc,
                                                           std::string_view tag) {
  const auto folder = recovery_folder_path();
  if (!folder) return std::unexpected("the recovery directory is unavailable");
  auto reservation = reserve_gpu_failure_snapshot(*folder, session_id(), tag, kSnapshotExtension);
  if (!reservation) return std::unexpected(std::move(reservation.error()));
  auto captured = capture_document(app, doc, true);
  if (!captured) return std::unexpected(std::move(captured.error()));
  // The staged save replaces the empty reserved file only once the copy is complete and synced.
  if (auto written = write_snapshot_file(std::move(*captured), reservation->snapshot()); !written)
    return std::unexpected(std::move(written.error()));
  reservation->keep();
  std::error_code ignored;
  fs::remove(reservation->reservation(), ignored);
  const std::string text = meta_text_for(doc.path).value_or(std::string());
  const fs::path sidecar = sidecar_of(reservation->snapshot());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!write_file_durably(sidecar, bytes)) fs::remove(sidecar, ignored);
  return {};
}

namespace {

std::optional<std::pair<std::int64_t, std::int64_t>> snapshot_modified_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

}  // namespace

void recover_snapshots(App& app, const std::vector<RecoveryCandidate>& offered) {
  AppRecovery& r = recovery_of(app);
  // Documents first; of the Books, only one opens: the newest.
  std::vector<std::pair<RecoveryOrderKey, const RecoveryCandidate*>> ordered;
  for (const RecoveryCandidate& entry : offered)
    ordered.push_back({RecoveryOrderKey{entry.snapshot, snapshot_modified_time(entry.snapshot)}, &entry});
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return recovery_snapshot_order(a.first, b.first); });
  std::vector<RecoveryCandidate> entries;
  for (const auto& [key, entry] : ordered) entries.push_back(*entry);
  std::vector<fs::path> keep;
  for (const RecoveryCandidate& entry : entries) {
    if (is_book_snapshot(entry.snapshot)) continue;
    if (!recover_document_snapshot(app, entry)) keep.push_back(entry.snapshot);
  }
  for (const RecoveryCandidate& entry : entries) {
    if (!is_book_snapshot(entry.snapshot)) continue;
    // One Book opens at a time: further Book snapshots stay and are offered again.
    if (!app.documents_asks.restore_book_recovery(app, entry.snapshot, entry.source)) keep.push_back(entry.snapshot);
  }
  std::erase_if(r.offered, [&](const fs::path& p) {
    return std::any_of(keep.begin(), keep.end(), [&](const fs::path& k) { return paths_equal(k, p); });
  });
  r.pending = false;
  save_settings_or_notify(app);
}

void delete_recovery_snapshots(DocumentsPart& app) {
  AppRecovery& r = recovery_of(app);
  for (const fs::path& snapshot : r.offered) {
    std::error_code ignored;
    fs::remove(sidecar_of(snapshot), ignored);
    fs::remove(snapshot, ignored);
  }
  r.offered.clear();
}

std::optional<std::string> keep_unsaved_tabs_as_recovery(App& app) {
  std::optional<std::string> first_failure;
  for (std::size_t i = 0; i < app.tabs.size(); ++i) {
    const DocumentTab& tab = app.tabs[i];
    const OpenDocument* doc = tab.suspended ? tab.suspended.get() : (i == app.active_tab ? app.live.get() : nullptr);
    if (!doc || !(tab.suspended ? tab.dirty : document_unsaved(*doc))) continue;
    const std::optional<fs::path>& source = tab.suspended ? tab.path : doc->path;
    auto job = make_tab_job(app, tab.id, *doc, source);
    std::string failure;
    if (!job) {
      failure = std::move(job.error());
    } else if (BackupOutcome outcome = run_backup_job(std::move(*job));
               !std::holds_alternative<BackupSucceeded>(outcome)) {
      failure = backup_outcome_failure_text(outcome);
    }
    // The other tabs are still kept: a failure of one costs only its own work.
    if (!failure.empty() && !first_failure) first_failure = fmt::format("{}: {}", tab.title, failure);
  }
  return first_failure;
}

std::optional<std::string> keep_all_unsaved_as_recovery(App& app) {
  auto tabs = keep_unsaved_tabs_as_recovery(app);
  auto book = app.documents_asks.keep_book_as_recovery(app);
  return tabs ? std::move(tabs) : std::move(book);
}

namespace {

std::atomic<App*> g_kept_app{nullptr};
std::atomic<PanicHook> g_hook_before_keeping{nullptr};
std::thread::id g_kept_thread;
constexpr auto kBackupWaitOnFailedCheck = std::chrono::seconds(10);

void keep_work_then_end(std::string_view message, const std::source_location& where) {
  // The report first, with the failing frames still innermost.
  if (PanicHook previous = g_hook_before_keeping.load()) previous(message, where);
  App* app = g_kept_app.load();
  // Another thread's failure leaves the App to its own thread: reading it from here could
  // tear what that thread is changing.
  if (!app || std::this_thread::get_id() != g_kept_thread) return;
  // A backup still writing a snapshot ends first, so the two never write one file together.
  if (app->recovery && app->recovery->backup.worker) {
    const auto until = std::chrono::steady_clock::now() + kBackupWaitOnFailedCheck;
    while (!app->recovery->backup.worker->finished() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (const auto failure = keep_all_unsaved_as_recovery(*app))
    append_crash_log_line(fmt::format("recovery copy on a failed check: {}", *failure));
}

}  // namespace

FailedCheckKeeper::~FailedCheckKeeper() {
  App* expected = app;
  g_kept_app.compare_exchange_strong(expected, nullptr);
}

void keep_work_on_failed_check(App& app) {
  static std::once_flag once;
  std::call_once(once, [] { g_hook_before_keeping.store(set_panic_hook(&keep_work_then_end)); });
  AppRecovery& r = recovery_of(app);
  r.failed_check_keeper.reset();  // an earlier one lets go of the App before this one holds it
  r.failed_check_keeper = std::make_unique<FailedCheckKeeper>();
  r.failed_check_keeper->app = &app;
  g_kept_thread = std::this_thread::get_id();
  g_kept_app.store(&app);
}

void remove_session_snapshots_at_shutdown(DocumentsPart& app, bool keep_unsaved) {
  if (!app.recovery) return;
  AppRecovery& r = *app.recovery;
  if (r.pending || r.folder_unreadable) return;
  delete_recovery_snapshots(app);
  auto owes = [&](std::size_t i) {
    const DocumentTab& tab = app.tabs[i];
    if (tab.suspended) return tab.dirty && (keep_unsaved || !tab.backup_current);
    return i == app.active_tab && app.live && document_unsaved(*app.live);
  };
  std::vector<std::uint64_t> ids;
  if (const auto last = r.backup.last_target; last && last->kind == SnapshotTarget::Tab) {
    const auto index = tab_index_of(app, last->id);
    if (!index || !owes(*index)) ids.push_back(last->id);
  }
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (!owes(i) && std::find(ids.begin(), ids.end(), app.tabs[i].id) == ids.end()) ids.push_back(app.tabs[i].id);
  for (std::uint64_t id : ids) remove_snapshot_pair(SnapshotTarget::Tab, id);
}

}  // namespace quoril
