#include "settings/config_lock.h"
#include "settings/folder_copy.h"
#include "settings/settings_folder.h"

#include "files/file_syscalls.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quoril;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs `body` in a child process that exits with its result (0 on true).
pid_t spawn(const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a child still running when a test stops early, so a failed assertion leaves no process
// behind holding a lock or the run's output.
struct EndsChild {
  pid_t pid = -1;
  ~EndsChild() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  int wait() { return wait_exit(std::exchange(pid, -1)); }
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ConfigLockTest : public test::TempHome {};
class SettingsFolderTest : public test::TempHome {
 protected:
  fs::path legacy() const { return config() / "morvinel"; }
  fs::path folder() const { return config() / "quoril"; }
};

}  // namespace

TEST_F(ConfigLockTest, CreatesFolderAndKeepsAnEmptyPrivateLockFile) {
  const fs::path folder = root() / "a" / "b";
  {
    auto lock = acquire_config_lock(folder, ".x.lock", 0);
    ASSERT_TRUE(lock.has_value()) << lock.error();
  }
  struct stat st;
  ASSERT_EQ(::stat((folder / ".x.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // An existing file with looser bits is tightened and its content left alone.
  write_text(folder / ".y.lock", "keep");
  ::chmod((folder / ".y.lock").c_str(), 0644);
  ASSERT_TRUE(acquire_config_lock(folder, ".y.lock", 0).has_value());
  ASSERT_EQ(::stat((folder / ".y.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_text(folder / ".y.lock"), "keep");
}

TEST_F(ConfigLockTest, RefusesAFileInPlaceOfTheFolderAndASymlinkedLockFile) {
  write_text(root() / "plain", "");
  auto no_folder = acquire_config_lock(root() / "plain", ".x.lock", 0);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(no_folder.error().starts_with("could not create the lock folder (")) << no_folder.error();

  write_text(root() / "target", "t");
  fs::create_symlink(root() / "target", root() / ".link.lock");
  auto link = acquire_config_lock(root(), ".link.lock", 0);
  ASSERT_FALSE(link.has_value());
  EXPECT_TRUE(link.error().starts_with("could not open the config lock (")) << link.error();
  EXPECT_TRUE(fs::is_symlink(root() / ".link.lock"));
  EXPECT_EQ(read_text(root() / "target"), "t");
}

TEST_F(ConfigLockTest, ExcludesEvenWithinOneProcessUntilReleased) {
  auto first = acquire_config_lock(root(), ".x.lock", 0);
  ASSERT_TRUE(first.has_value());
  // No time to wait: one attempt. A wait would last as long as the holder, which here only lets
  // go once the attempt has answered.
  auto second = acquire_config_lock(root(), ".x.lock", 0);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "timed out waiting for another Quoril process to finish updating " +
                                (root() / ".x.lock").string());
  first->release();
  EXPECT_TRUE(acquire_config_lock(root(), ".x.lock", 0).has_value());
}

TEST_F(ConfigLockTest, WaiterTakesTheLockOnceTheHolderDiesOrReleases) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const fs::path folder = root();
  EndsChild holder;
  holder.pid = spawn([&] {
    auto lock = acquire_config_lock(folder, ".x.lock", 0);
    char c = lock ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    return true;
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  EXPECT_FALSE(acquire_config_lock(root(), ".x.lock", 0).has_value());
  ::kill(holder.pid, SIGKILL);
  holder.wait();
  EXPECT_TRUE(acquire_config_lock(root(), ".x.lock", 0).has_value());

  // A holder that lets go while a waiter is between its attempts is followed by that waiter.
  // The holder lets go only once the waiter is seen asleep between two attempts, so the waiter
  // has surely found the lock held at least once, however the processes are scheduled.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  EndsChild timed;
  timed.pid = spawn([&] {
    auto lock = acquire_config_lock(folder, ".x.lock", 0);
    char c = lock ? '1' : '0';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    return true;
  });
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  std::atomic<pid_t> waiter_thread{0};
  auto waited = std::async(std::launch::async, [&] {
    waiter_thread = static_cast<pid_t>(::syscall(SYS_gettid));
    return acquire_config_lock(root(), ".x.lock", 60);
  });
  // The waiter sleeps between attempts in clock_nanosleep (or nanosleep); an answer before the
  // holder lets go is a waiter that gave up.
  // Where the system does not tell a thread's call, the holder lets go at once, and the test
  // shows only that the waiter takes the lock.
  const auto asleep_between_attempts = [&] {
    const pid_t tid = waiter_thread.load();
    if (tid == 0) return false;
    std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
    if (!call) return true;
    std::string first;
    if (!(call >> first)) return true;
    if (first == "running") return false;
    const long number = std::strtol(first.c_str(), nullptr, 10);
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
  };
  while (!asleep_between_attempts() && waited.wait_for(1ms) != std::future_status::ready) {
  }
  ASSERT_NE(waited.wait_for(0ms), std::future_status::ready) << "the waiter gave up while the lock was held";
  (void)!::write(go[1], "x", 1);
  auto lock = waited.get();
  ASSERT_TRUE(lock.has_value()) << lock.error();
  timed.wait();
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(SettingsFolderTest, ResolvesUnderXdgConfigHomeElseHomeConfig) {
  EXPECT_EQ(prepare_settings_folder(), folder());
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  EXPECT_EQ(prepare_settings_folder(), root() / "home" / ".config" / "quoril");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "", 1);
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(prepare_settings_folder(), fs::path(pw->pw_dir) / ".config" / "quoril");
  // Nothing was created by resolving alone.
  EXPECT_FALSE(fs::exists(root() / "home"));
}

TEST_F(SettingsFolderTest, WithoutLegacyFolderTouchesNothing) {
  fs::create_directories(config());
  EXPECT_EQ(prepare_settings_folder(), folder());
  EXPECT_TRUE(names_in(config()).empty());
}

TEST_F(SettingsFolderTest, MigratesLegacyFilesAndFoldersButNotLinks) {
  write_text(legacy() / "settings.toml", "locale = \"de\"\n");
  write_text(legacy() / "thumbs" / "a.png", "png");
  ::chmod((legacy() / "settings.toml").c_str(), 0640);
  fs::create_symlink("/etc/passwd", legacy() / "link");
  EXPECT_EQ(prepare_settings_folder(), folder());
  EXPECT_EQ(read_text(folder() / "settings.toml"), "locale = \"de\"\n");
  EXPECT_EQ(read_text(folder() / "thumbs" / "a.png"), "png");
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder() / "link")));
  struct stat st;
  ASSERT_EQ(::stat((folder() / "settings.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The legacy folder is unchanged and the lock file stays behind, harmless.
  EXPECT_EQ(read_text(legacy() / "settings.toml"), "locale = \"de\"\n");
  EXPECT_EQ(names_in(config()), (std::vector<std::string>{".quoril-migration.lock", "morvinel", "quoril"}));
  // Once the folder exists, a changed legacy folder is never copied again.
  write_text(legacy() / "new.txt", "x");
  EXPECT_EQ(prepare_settings_folder(), folder());
  EXPECT_FALSE(fs::exists(folder() / "new.txt"));
}

// A file already at the destination is replaced; an empty source leaves the created
// destination alone; a missing source fails once the destination exists.
TEST_F(SettingsFolderTest, AFolderCopyReplacesFilesAlreadyThere) {
  write_text(legacy() / "settings.toml", "new");
  write_text(legacy() / "thumbs" / "a.png", "png");
  const fs::path staging = config() / "staging";
  write_text(staging / "settings.toml", "old");
  EXPECT_FALSE(settings_detail::copy_folder_tree(legacy(), staging));
  EXPECT_EQ(read_text(staging / "settings.toml"), "new");
  EXPECT_EQ(read_text(staging / "thumbs" / "a.png"), "png");

  fs::create_directories(config() / "empty");
  EXPECT_FALSE(settings_detail::copy_folder_tree(config() / "empty", config() / "a" / "b"));
  EXPECT_TRUE(names_in(config() / "a" / "b").empty());
  EXPECT_TRUE(settings_detail::copy_folder_tree(config() / "missing", config() / "c"));
  EXPECT_TRUE(fs::is_directory(config() / "c"));
}

TEST_F(SettingsFolderTest, AnythingAtTheFolderPathSuppressesMigration) {
  write_text(legacy() / "settings.toml", "x");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"empty folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"plain file", [](const fs::path& p) { write_text(p, ""); }},
      {"link to a folder", [this](const fs::path& p) {
         fs::create_directories(root() / "elsewhere");
         fs::create_directory_symlink(root() / "elsewhere", p);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(folder(), ec);
    c.make(folder());
    EXPECT_EQ(prepare_settings_folder(), folder());
    EXPECT_FALSE(fs::exists(folder() / "settings.toml"));
    EXPECT_FALSE(fs::exists(config() / ".quoril-migration.lock"));
  }
}

TEST_F(SettingsFolderTest, LegacyGivenAsLinkToAFolderIsCopied) {
  write_text(root() / "real-legacy" / "brushes.dat", "b");
  fs::create_directories(config());
  fs::create_directory_symlink(root() / "real-legacy", legacy());
  EXPECT_EQ(prepare_settings_folder(), folder());
  EXPECT_EQ(read_text(folder() / "brushes.dat"), "b");
}

TEST_F(SettingsFolderTest, CleanupRemovesOnlyStaleStagingFolders) {
  write_text(legacy() / "crash.log", "c");
  const std::string hex32(32, 'a');
  const std::vector<std::string> removed = {".Quoril.migrating-" + hex32,
                                            ".Quoril.migrating-" + std::string(32, 'F')};
  const std::vector<std::string> kept = {".Quoril.migrating-" + std::string(31, 'a'),
                                         ".Quoril.migrating-" + std::string(33, 'a'),
                                         ".Quoril.migrating-" + std::string(31, 'a') + "g"};
  for (const auto& n : removed) write_text(config() / n / "partial", "p");
  for (const auto& n : kept) fs::create_directories(config() / n);
  const std::string file_name = ".Quoril.migrating-" + std::string(32, '1');
  const std::string link_name = ".Quoril.migrating-" + std::string(32, '2');
  write_text(config() / file_name, "f");
  fs::create_directory_symlink(config() / kept[0], config() / link_name);

  EXPECT_EQ(prepare_settings_folder(), folder());
  EXPECT_EQ(read_text(folder() / "crash.log"), "c");
  for (const auto& n : removed) EXPECT_FALSE(fs::exists(config() / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::is_directory(config() / n)) << n;
  EXPECT_TRUE(fs::is_regular_file(config() / file_name));
  EXPECT_TRUE(fs::is_symlink(config() / link_name));
}

namespace {

// A file system that refuses rename flags (EINVAL, as NFS and some FUSE mounts do); plain
// renames go through, or fail with `plain_errno` when that is set. `before_refusal` runs just
// before each refusal, to change the folder at that moment.
class NoRenameFlags : public FileSyscalls {
 public:
  int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                unsigned flags) override {
    if (flags != 0) {
      if (before_refusal) before_refusal();
      errno = EINVAL;
      return -1;
    }
    if (plain_errno != 0) {
      errno = plain_errno;
      return -1;
    }
    return FileSyscalls::renameat2(from_dir, from, to_dir, to, flags);
  }
  std::function<void()> before_refusal;
  int plain_errno = 0;
};

}  // namespace

TEST_F(SettingsFolderTest, MigratesWhereRenameFlagsAreRefused) {
  write_text(legacy() / "settings.toml", "locale = \"fr\"\n");
  write_text(legacy() / "thumbs" / "a.png", "png");
  const std::vector<std::string> settled{".quoril-migration.lock", "morvinel", "quoril"};
  {
    NoRenameFlags refusing;
    ScopedFileSyscalls seam(refusing);
    EXPECT_EQ(prepare_settings_folder(), folder());
  }
  EXPECT_EQ(read_text(folder() / "settings.toml"), "locale = \"fr\"\n");
  EXPECT_EQ(read_text(folder() / "thumbs" / "a.png"), "png");
  EXPECT_EQ(names_in(config()), settled);

  // A folder that appears at the last moment is kept as it is, never replaced.
  fs::remove_all(folder());
  {
    NoRenameFlags refusing;
    refusing.before_refusal = [this] { write_text(folder() / "new.toml", "n"); };
    ScopedFileSyscalls seam(refusing);
    EXPECT_EQ(prepare_settings_folder(), folder());
  }
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"new.toml"}));
  EXPECT_EQ(names_in(config()), settled);
  fs::remove_all(folder());
  {
    NoRenameFlags refusing;
    refusing.before_refusal = [this] { fs::create_directories(folder()); };
    ScopedFileSyscalls seam(refusing);
    EXPECT_EQ(prepare_settings_folder(), folder());
  }
  EXPECT_TRUE(names_in(folder()).empty());
  EXPECT_EQ(names_in(config()), settled);

  // A failed fallback leaves no folder behind, so the next start migrates.
  fs::remove_all(folder());
  {
    NoRenameFlags refusing;
    refusing.plain_errno = EIO;
    ScopedFileSyscalls seam(refusing);
    EXPECT_EQ(prepare_settings_folder(), folder());
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder())));
  EXPECT_EQ(names_in(config()), (std::vector<std::string>{".quoril-migration.lock", "morvinel"}));
  EXPECT_EQ(prepare_settings_folder(), folder());
  EXPECT_EQ(read_text(folder() / "settings.toml"), "locale = \"fr\"\n");
}

TEST_F(SettingsFolderTest, ConcurrentStartsMigrateOnceAndAgreeOnTheFolder) {
  for (int i = 0; i < 50; ++i) write_text(legacy() / ("f" + std::to_string(i)), std::string(2000, 'x'));
  const fs::path expected = folder();
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i)
    children.push_back(spawn([&] { return prepare_settings_folder() == expected; }));
  for (pid_t pid : children) EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(names_in(folder()).size(), 50u);
  EXPECT_EQ(names_in(config()), (std::vector<std::string>{".quoril-migration.lock", "morvinel", "quoril"}));
}

// The answer is decided once per process, so the test runs in a child process of its own.
TEST_F(SettingsFolderTest, EveryThreadSeesTheFirstAnswer) {
  write_text(legacy() / "settings.toml", "x");
  const fs::path expected = folder();
  pid_t child = spawn([&] {
    std::vector<std::optional<fs::path>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = settings_folder(); });
    for (auto& t : threads) t.join();
    // Later changes go unnoticed: the answer never changes.
    ::setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
    seen.push_back(settings_folder());
    return std::all_of(seen.begin(), seen.end(), [&](const auto& s) { return s == expected; });
  });
  EXPECT_EQ(wait_exit(child), 0);
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"settings.toml"});
}
