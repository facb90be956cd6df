// Periodic recovery backup: when a backup is due, the worker that writes one snapshot at a
// time, and the queue behind it.
//
// The main thread decides and prepares (the capture needs the tile store); the worker only
// writes: the snapshot through the staged, synced save handed to it, then the sidecar with
// write_file_durably. The main thread never waits for a running worker: it looks at the
// worker's done flag once per frame and joins only a worker that has finished. A worker that
// ends by an exception is reported as "the backup stopped unexpectedly"; it never ends the
// program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "diagnostics/recovery_files.h"

namespace quoril {

using BackupClock = std::chrono::steady_clock;

inline constexpr auto kBackupQuietGap = std::chrono::seconds(2);
inline constexpr std::uint64_t kBackupQuietLimitSecs = 60;
inline constexpr auto kBackupPoll = std::chrono::milliseconds(100);

// Writes the snapshot file durably; the durability warning, or the failure's text.
using SnapshotWriter = std::move_only_function<std::expected<std::optional<std::string>, std::string>()>;

struct BackupJob {
  SnapshotTarget kind = SnapshotTarget::Tab;
  std::uint64_t id = 0;  // the tab's id; unused for the Book
  SnapshotPaths paths;
  std::optional<std::string> sidecar_text;  // none: no sidecar (a Book without a file)
  SnapshotWriter write_snapshot;
};

struct BackupSucceeded {
  std::optional<std::string> durability_warning;
};
struct BackupFailed {
  std::string message;
};
struct BackupCrashed {};
using BackupOutcome = std::variant<BackupSucceeded, BackupFailed, BackupCrashed>;

// Runs a job on the calling thread.
BackupOutcome run_backup_job(BackupJob job);

// One job on its own thread.
class BackupWorker {
 public:
  explicit BackupWorker(BackupJob job);
  ~BackupWorker();  // joins; only ever reached for a finished worker by the scheduler
  BackupWorker(const BackupWorker&) = delete;
  BackupWorker& operator=(const BackupWorker&) = delete;
  bool finished() const;
  // The outcome of a finished worker (joined); none while it runs.
  std::optional<BackupOutcome> take_outcome();

 private:
  struct Shared {
    std::atomic<bool> done{false};
    std::optional<BackupOutcome> outcome;
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

struct BackupFailure {
  SnapshotTarget kind = SnapshotTarget::Tab;
  std::uint64_t id = 0;
  std::string message;
};

struct BackupTargetKey {
  SnapshotTarget kind = SnapshotTarget::Tab;
  std::uint64_t id = 0;
  // The Book is one target whatever the id.
  bool operator==(const BackupTargetKey& o) const {
    return kind == o.kind && (kind == SnapshotTarget::Book || id == o.id);
  }
};

struct BackupState {
  std::uint64_t interval_secs = 120;
  BackupClock::time_point last_backup{};
  std::optional<BackupClock::time_point> last_change;
  std::optional<BackupTargetKey> running;
  std::unique_ptr<BackupWorker> worker;
  std::deque<BackupJob> queue;
  std::optional<BackupFailure> failure;
  std::optional<BackupTargetKey> pending_deletion;
  // The last target a job was started for (the clean-quit removal looks at it).
  std::optional<BackupTargetKey> last_target;
};

// A finished job, collected.
struct FinishedBackup {
  BackupTargetKey target;
  BackupOutcome outcome;
  bool delete_snapshot = false;  // its target closed while it ran
};

// The due and quiet tests: a backup waits for the interval, then for a 2-second pause in
// editing, but never more than 60 seconds past due.
bool backup_due(const BackupState& state, BackupClock::time_point now);
// How long the loop may sleep before the scheduler must run; none when nothing is pending.
std::optional<std::chrono::nanoseconds> next_backup_due(const BackupState& state, BackupClock::time_point now,
                                                        bool work_pending);
// Starts the job now, or queues it behind a running worker.
void start_backup_job(BackupState& state, BackupJob job);
// Collects a finished worker (and starts the next queued job); none while it runs.
std::optional<FinishedBackup> finish_backup(BackupState& state);
// A tab or the Book closed: its queued jobs go; its snapshot is removed now, or once the
// worker writing it has finished. Returns what finish_backup collected on the way.
std::optional<FinishedBackup> discard_backup_for_closed_target(BackupState& state, BackupTargetKey target);

// "the backup stopped unexpectedly"
std::string backup_outcome_failure_text(const BackupOutcome& outcome);
std::string backup_failure_notice_text(const BackupFailure& failure);

}  // namespace quoril
