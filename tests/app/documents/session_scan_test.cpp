// The start-up scan against other processes: live instances keep their snapshots and lock
// files, dead sessions' snapshots are adopted and their empty lock files removed.
#include "app/documents/session_scan.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/app_fixture.h"
#include "diagnostics/recovery_files.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

struct Folder : test::TempFolder {
  Folder() : test::TempFolder("quoril-session-scan") {}
};

using test::write_text;

// Another instance: takes its session lock, then waits to be killed.
struct Instance {
  // Stays or returns to -1 whenever no child holds the lock: the pipe or fork failed, the lock was
  // refused, or kill() has run. The tests therefore assert pid > 0 before relying on a live
  // instance.
  pid_t pid = -1;
  Instance(const fs::path& folder, const std::string& id) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      // The handle stays in scope through the endless pause below, so the child holds the lock
      // until SIGKILL and never returns into the test runner.
      auto lock = acquire_config_lock(folder, session_lock_name(id), 0);
      const char answer = lock ? '1' : '0';
      (void)!::write(ready[1], &answer, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // Blocks until the child has tried the lock, so the constructor can't return too early. The
    // parent has closed its own write end, so a child that dies before answering gives end of file
    // (0 bytes) instead of a hang.
    if (::read(ready[0], &answer, 1) != 1 || answer != '1') kill();
    ::close(ready[0]);
  }
  void kill() {
    // Makes a second call, such as the destructor's after an explicit kill(), do nothing. It also
    // keeps -1 away from ::kill, which would signal every process the user may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Instance() { kill(); }
};

// Keeps the scan's order, so comparing the result checks the sequence as well as the names.
std::vector<fs::path> offered(const SessionScan& scan) {
  std::vector<fs::path> paths;
  for (const auto& entry : scan.offered) paths.push_back(entry.snapshot.filename());
  return paths;
}

TEST(SessionScan, ALiveInstanceKeepsItsSnapshotsUntilItDies) {
  Folder folder;
  const std::string own = "100-a-0", live = "200-b-0";
  auto own_lock = acquire_config_lock(folder.path, session_lock_name(own), 0);
  ASSERT_TRUE(own_lock);
  Instance other(folder.path, live);
  ASSERT_GT(other.pid, 0);
  write_text(folder.path / "tab3-200-b-0.morvinel", "doc");
  write_text(folder.path / "tab3-200-b-0.meta", "/home/a/picture.quoril");
  write_text(folder.path / "tab1-100-a-0.morvinel", "own");

  SessionScan scan = scan_recovery_sessions(folder.path, own);
  // Neither the live instance's tab3 nor this session's own tab1 is offered.
  EXPECT_TRUE(scan.offered.empty());
  EXPECT_TRUE(fs::exists(folder.path / session_lock_name(live)));

  other.kill();
  scan = scan_recovery_sessions(folder.path, own);
  ASSERT_EQ(scan.offered.size(), 1u);
  EXPECT_EQ(scan.offered[0].snapshot.filename(), "tab3-200-b-0.morvinel");
  // The source path is the text of the .meta file that shares the snapshot's stem.
  EXPECT_EQ(scan.offered[0].source, fs::path("/home/a/picture.quoril"));
  // One above the adopted tab3.
  EXPECT_EQ(scan.next_tab_number, 4u);
  // Adopted: the dead session's lock is this process's now, so no other instance takes it.
  EXPECT_FALSE(lock_recovery_session(folder.path, live));
  EXPECT_TRUE(fs::exists(folder.path / session_lock_name(live)));
}

TEST(SessionScan, AStaleLockGoesOnlyWhenLockableAndWithoutSnapshots) {
  Folder folder;
  const std::string own = "101-a-0";
  Instance live(folder.path, "300-c-0");
  ASSERT_GT(live.pid, 0);
  for (const std::string id : {"301-d-0", "302-e-0"}) write_text(folder.path / session_lock_name(id), "");
  write_text(folder.path / "tab2-302-e-0.morvinel", "doc");  // a dead session with a snapshot
  // Unheld and without snapshots, just like 301-d-0, yet it must survive because its id is the one
  // passed as own.
  write_text(folder.path / session_lock_name(own), "");

  const SessionScan scan = scan_recovery_sessions(folder.path, own);
  EXPECT_TRUE(fs::exists(folder.path / session_lock_name("300-c-0")));   // alive
  EXPECT_FALSE(fs::exists(folder.path / session_lock_name("301-d-0")));  // dead, nothing left
  EXPECT_TRUE(fs::exists(folder.path / session_lock_name("302-e-0")));   // dead, snapshot adopted
  EXPECT_TRUE(fs::exists(folder.path / session_lock_name(own)));
  EXPECT_EQ(offered(scan), std::vector<fs::path>{"tab2-302-e-0.morvinel"});
}

TEST(SessionScan, CandidatesOrderAndTabNumbers) {
  Folder folder;
  const std::string own = "102-a-0";
  // Created out of order on purpose: tabs are expected by ascending number (2, 5, 7), with the
  // book after them.
  write_text(folder.path / "tab7-400-f-0.morvinel", "doc");
  write_text(folder.path / "tab2-401-f-0.morvinel", "doc");
  write_text(folder.path / "tab5.morvinel", "doc");  // no session: always adopted
  write_text(folder.path / "book-402-f-0.quorilbook", "book");
  write_text(folder.path / "tab9-403-f-0.morvinel", "");  // empty: never a candidate
  write_text(folder.path / "elsewhere.morvinel", "doc");
  fs::create_symlink(folder.path / "elsewhere.morvinel", folder.path / "tab8-404-f-0.morvinel");
  write_text(folder.path / ".quoril-tmp-0123456789abcdef0123456789abcdef", "partial");
  // Leaves the tab8 link dangling, and keeps the target itself from being a candidate.
  fs::remove(folder.path / "elsewhere.morvinel");

  const SessionScan scan = scan_recovery_sessions(folder.path, own);
  EXPECT_EQ(offered(scan), (std::vector<fs::path>{"tab2-401-f-0.morvinel", "tab5.morvinel", "tab7-400-f-0.morvinel",
                                                  "book-402-f-0.quorilbook"}));
  // 7 + 1: the empty tab9 and the dangling tab8 don't raise the number.
  EXPECT_EQ(scan.next_tab_number, 8u);
  EXPECT_FALSE(scan.folder_unreadable);

  EXPECT_TRUE(scan_recovery_sessions(folder.path / "missing", own).folder_unreadable);
}

}  // namespace
}  // namespace quoril
