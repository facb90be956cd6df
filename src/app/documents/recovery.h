// Crash recovery as the App runs it: the start-up scan's results, the periodic backup of
// unsaved documents, the recovery prompt's decision, reopening snapshots marked unsaved, the
// clean-quit removal of this session's snapshots and the crash report prompt.
//
// The file work is the diagnostics area's (recovery_files.h, recovery_backup.h); this side
// captures documents on the main thread, keeps the tabs' snapshot flags and turns outcomes
// into notices.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "app/documents/session_scan.h"
#include "diagnostics/recovery_backup.h"
#include "platform/loop_event.h"

namespace quoril {

struct App;
struct OpenDocument;

enum class RecoveryDecision : std::uint8_t { Restore, Discard };

// While it lives, a failed internal check on the App's thread writes a recovery copy of every
// unsaved document and of the open Book before the program ends (see keep_work_on_failed_check).
struct FailedCheckKeeper {
  App* app = nullptr;
  ~FailedCheckKeeper();
};

struct PendingCrashReport {
  std::filesystem::path log;
  std::uint64_t id = 0;  // the time of the last panic block
};

struct AppRecovery {
  BackupState backup;
  // The prompt's list, until the user decides; the decision runs with the next frame.
  std::optional<std::vector<RecoveryCandidate>> prompt;
  std::optional<RecoveryDecision> decision;
  // Adopted snapshots not yet reopened or deleted; deleted at a discard and a clean quit.
  std::vector<std::filesystem::path> offered;
  bool pending = false;            // a decision is awaited: no backup runs meanwhile
  bool folder_unreadable = false;  // nothing is deleted at quit then
  bool hold_backups = false;
  bool failure_shown = false;  // the failure record's notice was shown once
  std::optional<PendingCrashReport> crash_report;
  std::unique_ptr<FailedCheckKeeper> failed_check_keeper;
};

// ---- start-up
// The own session lock, the scan and the prompt's list; from then on a failed check keeps the
// work (keep_work_on_failed_check).
void scan_sessions_at_start(App& app);
// A failed internal check ends the program; on the App's own thread it first writes every
// unsaved tab and the open Book to their recovery snapshots as the periodic backup does (after
// a backup still writing has ended), so the next start offers them with nothing lost since the
// last stroke. The crash report is written before. Lasts as long as the App's recovery state.
void keep_work_on_failed_check(App& app);
// What that does, also for a quit on a signal: every unsaved tab and the Book written now, on
// this thread. Nothing on success, else the first failure's text (the rest are still written).
std::optional<std::string> keep_all_unsaved_as_recovery(App& app);
// The last panic block's time in crash.log when it was not reported yet.
std::optional<PendingCrashReport> unreported_crash(const std::optional<std::filesystem::path>& log,
                                                   std::optional<std::uint64_t> reported);

// A due backup waits while a save or an export runs or waits, the program shuts down, or (for
// the open document) a filter dialog, typing or a press held down holds its layers. Each of
// those (or an open effects editor, a crop box or transform being shaped) ends with a wake of its own (the save's poll, the user's input), so the loop asks for
// no wake for the backup meanwhile.
bool backup_held_back(const App& app);

// ---- each frame and between frames
void run_periodic_backup(App& app, Instant now);
// Joins a finished backup worker and applies its outcome; nothing while it still writes.
void finish_backup(DocumentsPart& app);
std::optional<std::chrono::nanoseconds> next_backup_due(const App& app, Instant now);
void apply_recovery_decision(App& app);
// The crash report prompt, once a document shows.
void show_crash_report_prompt(DocumentsPart& app);
// Layer content changed: a due backup waits for a pause in editing.
void note_layer_change(DocumentsPart& app, Instant now);

// ---- documents
// A tab closed, or its document was saved: its snapshot goes (once a running write ends).
void drop_tab_snapshot(DocumentsPart& app, std::uint64_t tab_id);
// An emergency copy under a one-off name ("gpu-failure-..."), from the CPU-held tiles of an
// abandoned store; nothing on success, else the failure's text.
std::expected<void, std::string> save_gpu_failure_snapshot(App& app, const OpenDocument& doc,
                                                           std::string_view tag);
void recover_snapshots(App& app, const std::vector<RecoveryCandidate>& entries);
void delete_recovery_snapshots(DocumentsPart& app);
// A quit asked for from outside the window: every unsaved tab is written to its recovery
// snapshot now, on this thread, so the next start offers it. Nothing on success, else the
// tab's title and the failure's text.
std::optional<std::string> keep_unsaved_tabs_as_recovery(App& app);
// At the end of a clean quit; `keep_unsaved` keeps the snapshots of every unsaved tab.
void remove_session_snapshots_at_shutdown(DocumentsPart& app, bool keep_unsaved = false);

}  // namespace quoril
