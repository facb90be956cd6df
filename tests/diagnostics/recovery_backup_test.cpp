// The backup scheduler's timing, the worker's outcomes and the clean-up of closed targets.
#include "diagnostics/recovery_backup.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace quoril;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Folder = test::TempFolder;

using test::read_text;

BackupJob job_writing(const fs::path& folder, std::uint64_t id, SnapshotWriter writer) {
  BackupJob job;
  job.id = id;
  job.paths = tab_snapshot_paths_in(folder, "9-a-0", id);
  job.sidecar_text = "/home/a/x.quoril";
  job.write_snapshot = std::move(writer);
  return job;
}

std::optional<FinishedBackup> wait_finished(BackupState& state) {
  for (int i = 0; i < 500; ++i) {
    if (auto done = finish_backup(state)) return done;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

}  // namespace

TEST(RecoveryBackup, DueAfterTheIntervalAndAQuietGapButNeverMoreThanAMinuteLate) {
  const auto t0 = BackupClock::time_point{} + 1000s;
  BackupState state;
  state.interval_secs = 5;
  state.last_backup = t0;
  EXPECT_FALSE(backup_due(state, t0 + 4999ms));
  EXPECT_TRUE(backup_due(state, t0 + 5s));  // no change recorded

  // Edits every second: the due backup waits for a 2-second pause, at most 60 seconds.
  for (auto at = t0 + 5s; at < t0 + 65s; at += 1s) {
    state.last_change = at - 1s;
    EXPECT_FALSE(backup_due(state, at)) << (at - t0).count();
  }
  state.last_change = t0 + 64s;
  EXPECT_TRUE(backup_due(state, t0 + 65s));
  state.last_change = t0 + 10s;
  EXPECT_TRUE(backup_due(state, t0 + 12s));  // two whole seconds of quiet

  EXPECT_EQ(next_backup_due(state, t0 + 2s, false), std::nullopt);
  EXPECT_EQ(next_backup_due(state, t0 + 2s, true), std::chrono::nanoseconds(3s));
  EXPECT_EQ(next_backup_due(state, t0 + 9s, true), std::chrono::nanoseconds(0));
}

TEST(RecoveryBackup, TheWorkerWritesTheSnapshotThenItsSidecar) {
  Folder folder;
  BackupState state;
  const auto paths = tab_snapshot_paths_in(folder.path, "9-a-0", 3);
  start_backup_job(state, job_writing(folder.path, 3, [&]() -> std::expected<std::optional<std::string>, std::string> {
                     std::ofstream(paths.snapshot) << "doc";
                     return std::string("disk cache not flushed");
                   }));
  EXPECT_EQ(next_backup_due(state, BackupClock::now(), false).value_or(0ns) <= kBackupPoll, true);
  const auto done = wait_finished(state);
  ASSERT_TRUE(done);
  const auto* ok = std::get_if<BackupSucceeded>(&done->outcome);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->durability_warning.value_or(""), "disk cache not flushed");
  EXPECT_EQ(read_text(paths.sidecar), "/home/a/x.quoril");
  EXPECT_EQ(state.last_target, (BackupTargetKey{SnapshotTarget::Tab, 3}));
}

TEST(RecoveryBackup, FailuresAndCrashesBecomeTheFailureRecordUntilTheTargetSucceeds) {
  Folder folder;
  BackupState state;
  start_backup_job(state, job_writing(folder.path, 1, []() -> std::expected<std::optional<std::string>, std::string> {
                     return std::unexpected("the disk is full");
                   }));
  // Queued behind the running one, started when it is collected.
  start_backup_job(state, job_writing(folder.path, 2, []() -> std::expected<std::optional<std::string>, std::string> {
                     throw std::runtime_error("boom");
                   }));
  auto first = wait_finished(state);
  ASSERT_TRUE(first);
  ASSERT_TRUE(state.failure);
  EXPECT_EQ(state.failure->message, "the disk is full");
  EXPECT_EQ(backup_failure_notice_text(*state.failure),
            "Quoril could not save a crash-recovery backup: the disk is full\n\nUntil a backup succeeds, a crash "
            "could lose unsaved work, so save your work. Quoril keeps trying.");
  auto second = wait_finished(state);
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<BackupCrashed>(second->outcome));
  EXPECT_EQ(state.failure->message, "the backup stopped unexpectedly");
  EXPECT_EQ(state.failure->id, 2u);

  start_backup_job(state, job_writing(folder.path, 2, []() -> std::expected<std::optional<std::string>, std::string> {
                     return std::nullopt;
                   }));
  ASSERT_TRUE(wait_finished(state));
  EXPECT_FALSE(state.failure);
}

TEST(RecoveryBackup, ATargetClosedWhileItsSnapshotIsWrittenLosesItOnceTheWorkerEnds) {
  Folder folder;
  BackupState state;
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  const fs::path snapshot = folder.path / "written";
  start_backup_job(state, job_writing(folder.path, 4, [&]() -> std::expected<std::optional<std::string>, std::string> {
                     std::unique_lock lock(mutex);
                     cv.wait(lock, [&] { return release; });
                     std::ofstream(snapshot) << "doc";
                     return std::nullopt;
                   }));
  // A queued job of the same tab goes at once; the running one is marked for deletion.
  start_backup_job(state, job_writing(folder.path, 4, []() -> std::expected<std::optional<std::string>, std::string> {
                     return std::nullopt;
                   }));
  EXPECT_FALSE(discard_backup_for_closed_target(state, {SnapshotTarget::Tab, 4}));
  EXPECT_TRUE(state.queue.empty());
  EXPECT_EQ(state.pending_deletion, (BackupTargetKey{SnapshotTarget::Tab, 4}));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  const auto done = wait_finished(state);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->delete_snapshot);
  EXPECT_FALSE(state.pending_deletion);
  EXPECT_FALSE(state.worker);
}
