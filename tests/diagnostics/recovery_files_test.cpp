// Recovery names, session locks across processes, emergency-copy reservations and sidecars.
#include "diagnostics/recovery_files.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "files/file_syscalls.h"
#include "files/staged_write.h"
#include "files/staging_cleanup.h"
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace quoril;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Folder = test::TempFolder;

using test::write_text;

// A child process that takes the session's lock, says so through a pipe, then waits to be
// killed.
pid_t fork_lock_holder(const fs::path& folder, const std::string& id) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    auto lock = lock_recovery_session(folder, id);
    const char answer = lock ? '1' : '0';
    (void)!::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  const bool ok = ::read(ready[0], &answer, 1) == 1 && answer == '1';
  ::close(ready[0]);
  if (!ok) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

}  // namespace

TEST(RecoveryFiles, SessionIdsAndSnapshotNames) {
  struct Case {
    const char* name;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"tab12-4211-17f3a5c0e1b2d3a0-0.morvinel", "4211-17f3a5c0e1b2d3a0-0"},
      {"tab12-4211-17f3a5c0e1b2d3a0-0.quoril", std::nullopt},
      {"book-4211-abc-0.quorilbook", "4211-abc-0"},
      {"book-4211-abc.quorilbook", std::nullopt},
      {"book-4211-xyz-0.quorilbook", std::nullopt},
      {"gpu-failure-4211-abc-0--7-tab3.morvinel", "4211-abc-0"},
      {"gpu-failure-4211-abc-0--7-tab3.reserve", "4211-abc-0"},
      {"gpu-failure-4211-abc-0--7-tab3.meta", "4211-abc-0"},
      {"gpu-failure-4211-abc-0.morvinel", std::nullopt},
      {"tab3.morvinel", std::nullopt},
      {"tab3-4294967296-a-0.morvinel", std::nullopt},
      {"tab3-4294967295-A-f.morvinel", "4294967295-A-f"},
      {"tab3-+12-a-0.morvinel", "+12-a-0"},
      {"tab3-+-a-0.morvinel", std::nullopt},
      {"tab3-12-a-0-1.morvinel", std::nullopt},
      {"..", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(session_id_of_snapshot(fs::path("/x") / c.name), c.id) << c.name;

  EXPECT_EQ(tab_number_of_snapshot("tab12-4211-abc-0.morvinel"), 12u);
  EXPECT_EQ(tab_number_of_snapshot("tab7.morvinel"), 7u);
  EXPECT_EQ(tab_number_of_snapshot("tabx-4211-abc-0.morvinel"), std::nullopt);
  EXPECT_EQ(tab_number_of_snapshot("book-4211-abc-0.quorilbook"), std::nullopt);
  for (const char* name : {"tab12-3.ext", "tab12.ext", "tab+12-x", "dir/tab12-x.ext"})
    EXPECT_EQ(tab_number_of_snapshot(name), 12u) << name;
  for (const char* name : {"tab12-.ext", "tab-3.ext", "tab.ext", "tabs12.ext", "tab12a.ext", "tab+.ext", "dir/..",
                           "tab99999999999999999999.ext"})
    EXPECT_EQ(tab_number_of_snapshot(name), std::nullopt) << name;

  const SnapshotPaths paths = tab_snapshot_paths_in("/r", "1-a-0", 4);
  EXPECT_EQ(paths.snapshot, fs::path("/r/tab4-1-a-0.morvinel"));
  EXPECT_EQ(paths.sidecar, fs::path("/r/tab4-1-a-0.meta"));
  EXPECT_EQ(book_snapshot_paths_in("/r", "1-a-0").snapshot, fs::path("/r/book-1-a-0.quorilbook"));
  EXPECT_EQ(session_lock_name("1-a-0"), ".autosave-session-1-a-0.lock");
}

TEST(RecoveryFiles, ALiveHolderKeepsTheSessionLockUntilItIsKilled) {
  Folder folder;
  const pid_t holder = fork_lock_holder(folder.path, "77-abc-0");
  ASSERT_GT(holder, 0);
  // Another descriptor of this process, as another instance would try it.
  EXPECT_FALSE(lock_recovery_session(folder.path, "77-abc-0"));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(lock_recovery_session(folder.path, "77-abc-0"));
}

TEST(RecoveryFiles, SixtyFourTakenNamesFailWithoutLeavingAReservation) {
  Folder folder;
  // The name counter is process-wide: every name it can reach in this test is taken.
  for (int n = 0; n < 4096; ++n) write_text(folder.path / ("gpu-failure-5-a-0--" + std::to_string(n) + "-tab1.morvinel"), "x");
  auto reserved = reserve_gpu_failure_snapshot(folder.path, "5-a-0", "tab1", "morvinel");
  ASSERT_FALSE(reserved);
  EXPECT_EQ(reserved.error(), "could not reserve a unique recovery snapshot name");
  for (const auto& entry : fs::directory_iterator(folder.path))
    EXPECT_NE(entry.path().extension(), ".reserve") << entry.path();

  EXPECT_EQ(reserve_gpu_failure_snapshot(folder.path, "5-a", "tab1", "morvinel").error(),
            "invalid GPU recovery session namespace");
}

TEST(RecoveryFiles, AReservationOwnsItsFilesUntilKept) {
  Folder folder;
  fs::path snapshot, reservation;
  {
    auto reserved = reserve_gpu_failure_snapshot(folder.path, "5-a-0", "tab2", "morvinel");
    ASSERT_TRUE(reserved) << reserved.error();
    snapshot = reserved->snapshot();
    reservation = reserved->reservation();
    EXPECT_TRUE(fs::exists(snapshot));
    EXPECT_TRUE(fs::exists(reservation));
    EXPECT_EQ(session_id_of_snapshot(snapshot), "5-a-0");
  }
  EXPECT_FALSE(fs::exists(snapshot));
  EXPECT_FALSE(fs::exists(reservation));
  {
    auto reserved = reserve_gpu_failure_snapshot(folder.path, "5-a-0", "tab2", "morvinel");
    ASSERT_TRUE(reserved);
    snapshot = reserved->snapshot();
    reserved->keep();
  }
  EXPECT_TRUE(fs::exists(snapshot));
}

TEST(RecoveryFiles, SidecarsNameTheSourceOnlyWhenTheyCanBeTrusted) {
  Folder folder;
  const fs::path snapshot = folder.path / "tab1-5-a-0.morvinel";
  write_text(snapshot, "x");
  const fs::path sidecar = sidecar_of(snapshot);
  EXPECT_EQ(sidecar, folder.path / "tab1-5-a-0.meta");

  EXPECT_FALSE(read_meta_sidecar(snapshot, folder.path));  // none
  write_text(sidecar, "  /home/a/drawing.quoril\n");
  EXPECT_EQ(read_meta_sidecar(snapshot, folder.path), fs::path("/home/a/drawing.quoril"));
  write_text(sidecar, " \n\t ");
  EXPECT_FALSE(read_meta_sidecar(snapshot, folder.path));
  write_text(sidecar, (folder.path / "other.morvinel").string());
  EXPECT_FALSE(read_meta_sidecar(snapshot, folder.path));  // inside the recovery folder
  write_text(sidecar, "/a/\xff\xfe.quoril");
  EXPECT_FALSE(read_meta_sidecar(snapshot, folder.path));  // not UTF-8

  std::string exact = "/" + std::string(65535, 'a');
  write_text(sidecar, exact);
  EXPECT_EQ(read_meta_sidecar(snapshot, folder.path), fs::path(exact));
  write_text(sidecar, exact + "a");
  EXPECT_FALSE(read_meta_sidecar(snapshot, folder.path));

  fs::remove(sidecar);
  write_text(folder.path / "target", "/home/a/drawing.quoril");
  fs::create_symlink(folder.path / "target", sidecar);
  EXPECT_FALSE(read_meta_sidecar(snapshot, folder.path));
}

TEST(RecoveryFiles, MovingASnapshotCarriesOrDropsItsSidecar) {
  Folder folder;
  const fs::path a = folder.path / "tab1-5-a-0.morvinel";
  const fs::path b = folder.path / "tab3-6-b-0.morvinel";
  write_text(a, "doc");
  write_text(sidecar_of(a), "/x.quoril");

  // Onto its own path: only the sidecar goes, as no text is kept.
  move_snapshot_with_meta(a, a, sidecar_of(a), std::nullopt);
  EXPECT_TRUE(fs::exists(a));
  EXPECT_FALSE(fs::exists(sidecar_of(a)));

  write_text(sidecar_of(a), "/x.quoril");
  struct stat before {}, after {};
  ASSERT_EQ(::stat(a.c_str(), &before), 0);
  move_snapshot_with_meta(a, b, sidecar_of(b), std::string("/x.quoril"));
  EXPECT_FALSE(fs::exists(a));
  ASSERT_EQ(::stat(b.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // moved, not copied
  std::ifstream in(sidecar_of(b));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "/x.quoril");

  // A recorded path that is not UTF-8 could name another file: it is not recorded.
  EXPECT_EQ(meta_text_for(fs::path("/a/\xff.quoril")), std::string());
  EXPECT_EQ(meta_text_for(std::nullopt), std::nullopt);
  EXPECT_EQ(meta_text_for(fs::path("/a/b.quoril")), std::string("/a/b.quoril"));
}

namespace {

// Every write of a save ends the process there, as a crash in the middle of it would.
class DieAtWrite final : public FileSyscalls {
 public:
  ssize_t write(int, const void*, std::size_t) override { ::_exit(0); }
};

}  // namespace

// A session that dies while saving a document it opened itself (so no recent file points at
// it) left its folder on record: the next start finds that staging file and removes it, and
// the record with it; a session still running keeps its record.
TEST(RecoveryFiles, ACrashedSessionsStagingFileIsFoundWhereverItWrote) {
  Folder recovery, documents;
  const std::string crashed = "41-abc-0", running = "42-abc-0";
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    auto lock = lock_recovery_session(recovery.path, crashed);
    set_staging_folder_log(staging_folder_log_in(recovery.path, crashed));
    DieAtWrite die;
    ScopedFileSyscalls seam(die);
    (void)write_file_durably(documents.path / "painting.quoril", std::vector<std::uint8_t>(4096, 7));
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save never reached its write";
  const auto staging_left = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(documents.path)) n += is_staging_file_name(e.path().filename().native());
    return n;
  };
  ASSERT_EQ(staging_left(), 1u);

  write_text(staging_folder_log_in(recovery.path, running), documents.path.native() + '\0');
  const pid_t holder = fork_lock_holder(recovery.path, running);
  ASSERT_GT(holder, 0);
  const auto ended = ended_sessions_staging_logs(recovery.path, "43-abc-0");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].log, staging_folder_log_in(recovery.path, crashed));
  EXPECT_EQ(ended[0].folders, std::vector<fs::path>{documents.path});

  // A log keeps its record while a leftover there remains, and goes once the sweep took it.
  remove_swept_staging_logs(ended);
  EXPECT_TRUE(fs::exists(ended[0].log));
  EXPECT_EQ(remove_abandoned_staging_files(documents.path, std::chrono::system_clock::now() + 1s).removed, 1u);
  EXPECT_EQ(staging_left(), 0u);
  remove_swept_staging_logs(ended);
  EXPECT_FALSE(fs::exists(ended[0].log));
  EXPECT_TRUE(fs::exists(staging_folder_log_in(recovery.path, running)));
}

// The log names each folder once, and only whole absolute entries count.
TEST(RecoveryFiles, AStagingFolderLogReadsWholeAbsoluteEntriesOnce) {
  Folder folder;
  const fs::path log = folder.path / "log";
  write_text(log, std::string("/a/b\0relative\0/a/b\0\0/c\0/cut", 27));
  EXPECT_EQ(read_staging_folder_log(log), (std::vector<fs::path>{"/a/b", "/c"}));
  EXPECT_TRUE(read_staging_folder_log(folder.path / "missing").empty());
}
