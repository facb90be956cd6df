/*
 * Writes recovery snapshots on a background thread and keeps the schedule around that thread in a
 * BackupState. start_backup_job creates the one worker or queues the job behind it; finish_backup
 * collects the result, carries out a deletion that had to wait and starts the next queued job, so
 * the queue drains only as it is called again. BackupState has no lock and belongs to the
 * scheduling thread; the worker shares just a done flag and an outcome with it.
 */
#include "diagnostics/recovery_backup.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "files/staged_write.h"

namespace quoril {

namespace {

std::optional<std::string> join_optional_texts(std::optional<std::string> a, std::optional<std::string> b) {
  if (a && b) return *a + "\n" + *b;
  return a ? a : b;
}

void remove_backup_file_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Truncates toward zero, so 1.9 s counts as 1. A negative duration counts as 0 instead of wrapping
// to a huge unsigned value.
std::uint64_t whole_seconds(BackupClock::duration d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace

// The catch-all matters because a worker thread runs this, and an exception leaving a thread's
// function ends the program. The snapshot is written first; if that fails, the sidecar is left
// untouched.
BackupOutcome run_backup_job(BackupJob job) {
  try {
    auto written = job.write_snapshot();
    if (!written) return BackupFailed{std::move(written.error())};
    std::optional<std::string> warning = std::move(*written);
    // A sidecar left by an earlier backup would still name a source file for a Book that now has
    // none, so it is removed. One that is already missing counts as success.
    if (job.kind == SnapshotTarget::Book && !job.sidecar_text) {
      std::error_code error;
      std::filesystem::remove(job.paths.sidecar, error);
      if (error && error != std::errc::no_such_file_or_directory)
        return BackupFailed{fmt::format("could not remove unnamed Book autosave metadata: {}", error.message())};
      return BackupSucceeded{std::move(warning)};
    }
    // A tab without sidecar text gets an empty sidecar, which read_meta_sidecar reads as no
    // source.
    const std::string text = job.sidecar_text.value_or(std::string());
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto sidecar = write_file_durably(job.paths.sidecar, bytes);
    if (!sidecar) {
      // With no sidecar the new snapshot reads as having no source, rather than one named by an
      // older sidecar. The snapshot itself stays.
      remove_backup_file_quietly(job.paths.sidecar);
      return BackupFailed{std::move(sidecar.error())};
    }
    return BackupSucceeded{join_optional_texts(std::move(warning), std::move(sidecar->durability_warning))};
  } catch (...) {
    return BackupCrashed{};
  }
}

BackupWorker::BackupWorker(BackupJob job) : shared_(std::make_shared<Shared>()) {
  // The thread holds its own reference to the shared block. The outcome is written before the
  // release store and finished() loads with acquire, so a reader that sees done also sees the
  // complete outcome.
  thread_ = std::thread([shared = shared_, job = std::move(job)]() mutable {
    shared->outcome = run_backup_job(std::move(job));
    shared->done.store(true, std::memory_order_release);
  });
}

BackupWorker::~BackupWorker() {
  if (thread_.joinable()) thread_.join();
}

bool BackupWorker::finished() const { return shared_->done.load(std::memory_order_acquire); }

// Take the outcome once per worker, as it is moved out; finish_backup destroys the worker right
// afterwards.
std::optional<BackupOutcome> BackupWorker::take_outcome() {
  if (!finished()) return std::nullopt;
  if (thread_.joinable()) thread_.join();
  return std::move(shared_->outcome);
}

bool backup_due(const BackupState& state, BackupClock::time_point now) {
  const std::uint64_t since_backup = whole_seconds(now - state.last_backup);
  if (since_backup < state.interval_secs) return false;
  // Quiet means at least 2 whole seconds since the last change. With an interval of 120, a change
  // 1 second ago holds the backup back at 150 seconds but no longer at 180.
  if (!state.last_change || whole_seconds(now - *state.last_change) > 1) return true;
  return since_backup >= state.interval_secs + kBackupQuietLimitSecs;
}

std::optional<std::chrono::nanoseconds> next_backup_due(const BackupState& state, BackupClock::time_point now,
                                                        bool work_pending) {
  if (state.worker) {
    if (state.worker->finished()) return std::chrono::nanoseconds(0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(kBackupPoll);
  }
  if (!work_pending) return std::nullopt;
  const auto elapsed = now - state.last_backup;
  const auto interval = std::chrono::seconds(state.interval_secs);
  if (elapsed >= interval) return std::chrono::nanoseconds(0);
  // With an interval of 120 and 45 seconds elapsed, the loop may sleep for 75 seconds.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(interval - elapsed);
}

void start_backup_job(BackupState& state, BackupJob job) {
  if (state.worker) {
    state.queue.push_back(std::move(job));
    return;
  }
  // Copied before the job is moved into the worker, as the failure record and running both need it
  // afterwards.
  const BackupTargetKey key{job.kind, job.id};
  try {
    state.worker = std::make_unique<BackupWorker>(std::move(job));
  } catch (const std::system_error& e) {
    // No thread: the failure is recorded and the next try waits a full interval.
    state.failure = BackupFailure{key.kind, key.id, fmt::format("could not start the backup: {}", e.what())};
    state.last_backup = BackupClock::now();
    return;
  }
  state.running = key;
  state.last_target = key;
}

std::optional<FinishedBackup> finish_backup(BackupState& state) {
  if (!state.worker || !state.worker->finished()) return std::nullopt;
  // start_backup_job sets running together with worker, so running holds a value here.
  FinishedBackup finished{*state.running, state.worker->take_outcome().value_or(BackupCrashed{}), false};
  // Cleared before the queue is served: with worker still set, start_backup_job would put the next
  // job back at the end of the queue.
  state.worker.reset();
  state.running.reset();
  if (std::holds_alternative<BackupSucceeded>(finished.outcome)) {
    // A success clears the failure of its own target only; one recorded for another tab stays.
    if (state.failure && BackupTargetKey{state.failure->kind, state.failure->id} == finished.target)
      state.failure.reset();
  } else {
    state.failure = BackupFailure{finished.target.kind, finished.target.id, backup_outcome_failure_text(finished.outcome)};
    state.last_backup = BackupClock::now();
  }
  // Waits until the worker has ended, which could otherwise write the files again, and comes
  // before the next job starts, which may write to the same paths.
  if (state.pending_deletion && *state.pending_deletion == finished.target) {
    remove_snapshot_pair(finished.target.kind, finished.target.id);
    state.pending_deletion.reset();
    finished.delete_snapshot = true;
  }
  if (!state.queue.empty()) {
    BackupJob next = std::move(state.queue.front());
    state.queue.pop_front();
    start_backup_job(state, std::move(next));
  }
  return finished;
}

std::optional<FinishedBackup> discard_backup_for_closed_target(BackupState& state, BackupTargetKey target) {
  if (state.failure && BackupTargetKey{state.failure->kind, state.failure->id} == target) state.failure.reset();
  // The target's queued jobs must go before finish_backup runs, as that call may start the front
  // of the queue.
  std::erase_if(state.queue, [&](const BackupJob& job) { return BackupTargetKey{job.kind, job.id} == target; });
  auto finished = finish_backup(state);
  // Tested after finish_backup, which may have ended this target's worker or started one for
  // another target.
  if (state.running && *state.running == target) {
    state.pending_deletion = target;
  } else {
    remove_snapshot_pair(target.kind, target.id);
    if (state.pending_deletion && *state.pending_deletion == target) state.pending_deletion.reset();
  }
  return finished;
}

std::string backup_outcome_failure_text(const BackupOutcome& outcome) {
  if (const auto* failed = std::get_if<BackupFailed>(&outcome)) return failed->message;
  if (std::holds_alternative<BackupCrashed>(outcome)) return "the backup stopped unexpectedly";
  return {};
}

std::string backup_failure_notice_text(const BackupFailure& failure) {
  return fmt::format(
      "Quoril could not save a crash-recovery backup: {}\n\nUntil a backup succeeds, a crash could lose "
      "unsaved work, so save your work. Quoril keeps trying.",
      failure.message);
}

}  // namespace quoril
