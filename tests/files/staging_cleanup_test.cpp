// What interrupted writes leave behind: a write killed at any call leaves at most its staging
// file, which the sweep removes while it touches nothing else in the folder (a file another
// process is still writing, a newer one, look-alike names, links); an animation export's
// staging goes only once the process its name records has ended, and its frames folder only
// while no earlier frame of the user's waits in it; and what a signal handler removes of the
// writes in progress.
#include "files/staging_cleanup.h"

#include "files/staged_write.h"
#include "syscall_hooks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

using namespace quoril;
using namespace quoril::test;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::system_clock;

std::vector<fs::path> staging_names_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (is_staging_file_name(entry.path().filename().string())) found.push_back(entry.path());
  return found;
}

// Every name in the folder with what it holds (a link: its target; a folder: "<dir>").
std::map<std::string, std::string> folder_listing(const fs::path& folder) {
  std::map<std::string, std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) names[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory()) names[name] = "<dir>";
    else names[name] = read_text(entry.path());
  }
  return names;
}

const std::string kStagingHex = "0123456789abcdef0123456789abcdef";

// A child process that began a write with `begin` and holds it until killed.
pid_t process_holding(const std::function<void()>& begin) {
  int ready[2];
  if (::pipe(ready) != 0) std::abort();
  const pid_t writer = ::fork();
  if (writer == 0) {
    begin();
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return writer;
}

struct Swept {
  std::map<std::string, std::string> before, after;
  StagingSweep sweep;
};
// The folder swept while `writer` (process_holding) holds its write, which then ends.
Swept sweep_while_held(const fs::path& dir, Clock::time_point cutoff, pid_t writer) {
  Swept swept;
  swept.before = folder_listing(dir);
  swept.sweep = remove_abandoned_staging_files(dir, cutoff);
  swept.after = folder_listing(dir);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  return swept;
}

// A file modified after `cutoff`: a running session may be writing it.
void write_newer_than(const fs::path& path, Clock::time_point cutoff) {
  write_text(path, "newer");
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  times[1].tv_sec = Clock::to_time_t(cutoff) + 5;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(StagingSweep, TheNameIsExactlyThePrefixAndThirtyTwoLowercaseHexDigits) {
  EXPECT_TRUE(is_staging_file_name(".quoril-tmp-" + kStagingHex));
  for (const std::string& name : std::vector<std::string>{".quoril-tmp-" + kStagingHex.substr(1), ".quoril-tmp-" + kStagingHex + "0",
                                 ".quoril-tmp-0123456789ABCDEF0123456789abcdef", ".quoril-tmp-" + kStagingHex + ".png",
                                 "quoril-tmp-" + kStagingHex + "0", ".quoril-tmp-0123456789abcdef0123456789abcdeg",
                                 ".Quoril.migrating-" + kStagingHex, std::string(".quoril-tmp-")})
    EXPECT_FALSE(is_staging_file_name(name)) << name;
}

// Killed at each call of a save in turn (a child process ends at that call), the folder holds
// the old file or the new one, and the sweep leaves no staging file and every other name as
// it was.
TEST(StagingSweep, AWriteKilledAtAnyCallLeavesNothingTheSweepDoesNotRemove) {
  ScratchFolder dir;
  const fs::path dest = dir / "doc.quoril";
  const std::string fresh(96 * 1024, 'n');
  write_text(dir / "notes.txt", "notes");
  write_text(dir / (".quoril-tmp-" + kStagingHex.substr(1)), "look-alike");
  for (int kill_at = 0;; ++kill_at) {
    ASSERT_LT(kill_at, 500);
    write_text(dest, "old bytes");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HookedSyscalls calls;
      int total = 0;
      calls.hook = [&](Op, std::string_view, int) {
        if (total++ == kill_at) ::_exit(0);
        return 0;
      };
      ScopedFileSyscalls scope(calls);
      ::_exit(write_file_durably(dest, bytes_of(fresh)) ? 2 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    ASSERT_NE(code, 3) << "the save failed without a fault at call " << kill_at;
    const StagingSweep sweep = remove_abandoned_staging_files(dir.path(), Clock::now() + std::chrono::seconds(1));
    EXPECT_TRUE(staging_names_in(dir.path()).empty()) << "killed at call " << kill_at;
    const std::string kept = read_text(dest);
    EXPECT_TRUE(kept == "old bytes" || kept == fresh) << "killed at call " << kill_at;
    EXPECT_EQ(read_text(dir / "notes.txt"), "notes");
    EXPECT_EQ(read_text(dir / (".quoril-tmp-" + kStagingHex.substr(1))), "look-alike");
    EXPECT_EQ(folder_listing(dir.path()).size(), 3u) << "killed at call " << kill_at;
    if (code == 2) {
      EXPECT_EQ(sweep.removed, 0u) << "a whole save left something behind";
      break;
    }
  }
}

// Look-alikes and files someone still writes stay; only the abandoned one goes.
TEST(StagingSweep, OnlyAnAbandonedStagingFileOfTheUsersOwnGoes) {
  ScratchFolder dir;
  const std::size_t entered = open_staging_file_count();
  ScratchFolder elsewhere;
  const fs::path target = elsewhere / "target.txt";
  write_text(target, "outside");
  const std::string abandoned = ".quoril-tmp-" + kStagingHex;
  write_text(dir / abandoned, std::string(5000, 'a'));
  write_text(dir / "picture.png", "picture");
  write_text(dir / ".quoril-tmp-0123456789ABCDEF0123456789ABCDEF", "upper case");
  write_text(dir / (".quoril-tmp-" + kStagingHex + ".bak"), "suffix");
  fs::create_symlink(target, dir / ".quoril-tmp-11111111111111111111111111111111");
  fs::create_directory(dir / ".quoril-tmp-22222222222222222222222222222222");
  if (::geteuid() == 0) {
    write_text(dir / ".quoril-tmp-33333333333333333333333333333333", "another user's");
    ASSERT_EQ(::chown((dir / ".quoril-tmp-33333333333333333333333333333333").c_str(), 4321, 4321), 0);
  }
  // A write this process has under way, and one another process holds open.
  auto own = begin_staged_write(dir / "own.quoril");
  ASSERT_TRUE(own) << own.error();
  ASSERT_EQ(::write(own->staging.get(), "own", 3), 3);
  const pid_t writer = process_holding([&] {
    auto held = begin_staged_write(dir / "other.quoril");
    if (!held || ::write(held->staging.get(), "other", 5) != 5) ::_exit(1);
    held->staging.reset();  // closed, as before a commit; the lock stays
  });
  const auto cutoff = Clock::now() + std::chrono::seconds(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Newer than the cutoff: a running session may be writing it.
  write_newer_than(dir / ".quoril-tmp-44444444444444444444444444444444", cutoff);

  auto [before, after, sweep] = sweep_while_held(dir.path(), cutoff, writer);

  EXPECT_EQ(sweep.removed, 1u);
  EXPECT_EQ(sweep.bytes, 5000u);
  ASSERT_TRUE(before.contains(abandoned));
  before.erase(abandoned);
  EXPECT_EQ(after, before);
  EXPECT_EQ(read_text(target), "outside");
  EXPECT_EQ(staging_names_in(dir.path()).size(), ::geteuid() == 0 ? 6u : 5u);  // own, other, newer, link, folder (+ user)

  // The other process ended: its file is abandoned now. The own write still runs.
  const StagingSweep later = remove_abandoned_staging_files(dir.path(), cutoff);
  EXPECT_EQ(later.removed, 1u);
  EXPECT_TRUE(fs::exists(own->staging_path));
  (void)abandon_staged_write(std::move(*own), "test over");
  EXPECT_EQ(open_staging_file_count(), entered);
}

// Another instance's staging file between its creation and its own lock looks abandoned: the
// writer holds the folder in that moment, and the sweep leaves the folder alone meanwhile.
// Conversions side by side into one folder lost their exports to each other's starts.
TEST(StagingSweep, AStagingFileBeingCreatedIsLeftUntilItsWriterHoldsIt) {
  ScratchFolder dir;
  const std::string name = ".quoril-tmp-" + kStagingHex;
  const pid_t creating = process_holding([&] {
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    static std::optional<FolderCreationLock> held;
    held.emplace(folder, dir.path());
    write_text(dir / name, "created, not locked yet");
  });
  const auto cutoff = Clock::now() + std::chrono::seconds(1);
  auto [before, after, sweep] = sweep_while_held(dir.path(), cutoff, creating);
  EXPECT_EQ(sweep.removed, 0u);
  EXPECT_TRUE(after.contains(name));
  // Its writer gone, the file is a leftover like any other.
  EXPECT_EQ(remove_abandoned_staging_files(dir.path(), cutoff).removed, 1u);

  // The write itself holds the folder while it creates its staging file.
  HookedSyscalls calls;
  int sweeps_kept_out = 0, creations = 0;
  calls.hook = [&](Op op, std::string_view called, int) {
    const std::string file = fs::path(std::string(called)).filename().string();
    if (op == Op::Openat && is_staging_file_name(file)) {
      ++creations;
      const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (::flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ++sweeps_kept_out;
      ::close(folder);
    }
    return 0;
  };
  {
    ScopedFileSyscalls scope(calls);
    ASSERT_TRUE(write_file_durably(dir / "doc.quoril", bytes_of(std::string("saved"))));
  }
  EXPECT_EQ(creations, 1);
  EXPECT_EQ(sweeps_kept_out, 1);
  EXPECT_EQ(read_text(dir / "doc.quoril"), "saved");
}

// What a handler removes: each write under way, never a name that holds another file now,
// nor what a committed write left in place.
TEST(StagingSweep, TheSignalPathRemovesTheWritesUnderWayOnly) {
  ScratchFolder dir;
  const std::size_t before = open_staging_file_count();
  write_text(dir / "kept.quoril", "old");
  auto committed = begin_staged_write(dir / "kept.quoril");
  auto running = begin_staged_write(dir / "running.png");
  auto replaced = begin_staged_write(dir / "replaced.png");
  ASSERT_TRUE(committed && running && replaced);
  ASSERT_EQ(::write(committed->staging.get(), "new", 3), 3);
  ASSERT_TRUE(commit_staged_write(std::move(*committed)));
  // Another file under the staging name of a write under way.
  const fs::path swapped = replaced->staging_path;
  fs::remove(swapped);
  write_text(swapped, "someone else's");
  EXPECT_EQ(open_staging_file_count(), before + 2);

  remove_open_staging_files_now();
  EXPECT_FALSE(fs::exists(running->staging_path));
  EXPECT_EQ(read_text(swapped), "someone else's");
  EXPECT_EQ(read_text(dir / "kept.quoril"), "new");
  EXPECT_EQ(folder_listing(dir.path()).size(), 2u);
  (void)abandon_staged_write(std::move(*running), "test over");
  (void)abandon_staged_write(std::move(*replaced), "test over");
  EXPECT_EQ(open_staging_file_count(), before);
}

// A process that has ended: forked, ended and reaped, its number not yet given again.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// An animation staging name of process `pid`.
std::string animation_name(long pid, std::string_view extension) {
  return ".quoril-animation-" + std::to_string(pid) + "-3-1767100000000000000." + std::string(extension);
}

// A frames folder entered as a PNG-sequence export enters it, holding two frames.
int enter_frames_folder(const fs::path& path) {
  const int reserved = reserve_open_staging_file(path, true);
  EXPECT_EQ(::mkdir(path.c_str(), 0777), 0);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  enter_open_staging_file(reserved, AT_FDCWD, path.native(), fd);
  ::close(fd);
  write_text(path / "walk_0001.png", "frame one");
  write_text(path / "walk_0002.png", "frame two");
  return reserved;
}

TEST(StagingSweep, AnAnimationStagingNameRecordsItsProcessAndKind) {
  struct Case {
    std::string name;
    std::optional<long> pid;
    AnimationStagingKind kind = AnimationStagingKind::File;
  };
  const std::vector<Case> cases = {
      {".quoril-animation-4242-0-1767100000123456789.part", 4242},
      {".quoril-animation-7-12-0.frames", 7, AnimationStagingKind::Folder},
      // A publication's backup of the user's file and its quarantine are not staging.
      {".quoril-animation-4242-0-17671.previous", std::nullopt},
      {".quoril-animation-4242-0-17671.rollback", std::nullopt},
      {".quoril-animation-4242-0-17671.part.png", std::nullopt},
      {".quoril-animation-42x-0-1.part", std::nullopt},
      {".quoril-animation--0-1.part", std::nullopt},
      {".quoril-animation-4242-0.part", std::nullopt},
      {".quoril-animation-4242-0-1-2.part", std::nullopt},
      {"quoril-animation-4242-0-1.part", std::nullopt},
      {".quoril-animation-4242-0-1.PART", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = animation_staging_name(c.name);
    ASSERT_EQ(got.has_value(), c.pid.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->pid, *c.pid) << c.name;
    EXPECT_EQ(got->kind, c.kind) << c.name;
  }
}

// The start-up sweep removes an ended process's export staging, file and frames folder, and
// keeps a running export's (this process's, another's held open and locked), a newer one,
// a frames folder holding an earlier frame of the user's, and the user's moved-aside file.
TEST(StagingSweep, AnAnimationsStagingGoesOnlyOnceItsProcessEnded) {
  ScratchFolder dir;
  const pid_t ended = ended_process();
  const auto cutoff = Clock::now() + std::chrono::seconds(1);
  write_text(dir / animation_name(ended, "part"), std::string(3000, 'p'));
  fs::create_directory(dir / animation_name(ended, "frames"));
  write_text(dir / animation_name(ended, "frames") / "walk_0001.png", std::string(200, 'f'));
  write_text(dir / animation_name(ended, "frames") / ("walk.timing.json"), std::string(50, 'j'));
  // Killed while publishing: the user's earlier frame waits in the folder.
  const std::string publishing = ".quoril-animation-" + std::to_string(ended) + "-9-1.frames";
  fs::create_directory(dir / publishing);
  write_text(dir / publishing / ".previous-00000000", "the user's frame");
  write_text(dir / animation_name(ended, "previous"), "the user's earlier export");
  write_text(dir / animation_name(::getpid(), "part"), "this process exports");
  write_text(dir / animation_name(ended, "gif"), "look-alike");
  // Newer than the cutoff, though of an ended process.
  const std::string newer = ".quoril-animation-" + std::to_string(ended) + "-5-1.part";
  write_newer_than(dir / newer, cutoff);
  // Another process's export under way, its number in the name.
  const pid_t writer = process_holding([&] {
    const fs::path path = dir / animation_name(::getpid(), "part");
    const int reserved = reserve_open_staging_file(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    enter_open_staging_file(reserved, AT_FDCWD, path.native(), fd);
  });

  auto [before, after, sweep] = sweep_while_held(dir.path(), cutoff, writer);

  EXPECT_EQ(sweep.removed, 2u);
  EXPECT_EQ(sweep.bytes, 3250u);
  before.erase(animation_name(ended, "part"));
  before.erase(animation_name(ended, "frames"));
  EXPECT_EQ(after, before);
  EXPECT_EQ(read_text(dir / publishing / ".previous-00000000"), "the user's frame");
}

// An ending signal takes an export's frames folder with what it holds, and its writer,
// leaving the folder afterwards to publish, learns that it must not.
TEST(StagingSweep, TheSignalPathRemovesAnExportsFramesFolderWhole) {
  ScratchFolder dir;
  const std::size_t before = open_staging_file_count();
  const fs::path frames = dir / animation_name(::getpid(), "frames");
  const fs::path published = dir / ".quoril-animation-0-0-0.frames";
  enter_frames_folder(frames);
  enter_frames_folder(published);
  // The other export went on to publish: its folder is no longer the handler's to empty.
  EXPECT_TRUE(leave_open_staging_file(published));
  write_text(published / ".previous-00000000", "the user's frame");

  remove_open_staging_files_now();
  EXPECT_FALSE(fs::exists(frames));
  EXPECT_EQ(read_text(published / ".previous-00000000"), "the user's frame");
  // (Its slot stays taken: the process was to end.)
  EXPECT_FALSE(leave_open_staging_file(frames)) << "the writer would go on publishing into a folder being emptied";
  EXPECT_EQ(open_staging_file_count(), before);
}

// Writes that ended without a word to the table (their files moved away by other means) give
// their slots to new writes once the table is full, and a new write is still protected.
TEST(StagingSweep, AFullTableGivesUpTheSlotsOfWritesThatEndedUnannounced) {
  ScratchFolder dir;
  const std::size_t before = open_staging_file_count();
  std::vector<fs::path> unannounced;
  for (std::size_t i = 0; i < kOpenStagingSlots + 4; ++i) {
    auto staged = begin_staged_write(dir / ("file" + std::to_string(i)));
    ASSERT_TRUE(staged) << staged.error();
    fs::rename(staged->staging_path, dir / ("moved" + std::to_string(i)));
    unannounced.push_back(staged->staging_path);
  }
  EXPECT_LE(open_staging_file_count(), kOpenStagingSlots);
  auto last = begin_staged_write(dir / "last.quoril");
  ASSERT_TRUE(last);
  EXPECT_EQ(remove_abandoned_staging_files(dir.path(), Clock::now() + std::chrono::seconds(1)).removed, 0u);
  EXPECT_TRUE(fs::exists(last->staging_path));
  (void)abandon_staged_write(std::move(*last), "test over");
  for (const fs::path& path : unannounced) leave_open_staging_file(path);
  EXPECT_LE(open_staging_file_count(), before);
}

}  // namespace
