#include "settings/recovery_state.h"
#include "settings/settings.h"
#include "settings/settings_folder.h"

#include "files/file_syscalls.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quoril;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTorn = "locale = \"de\nwindow_width = 1\n";  // cut inside a string

struct Snapshot {
  std::string bytes;
  ino_t inode = 0;
  timespec mtime{};
  bool operator==(const Snapshot& o) const {
    return bytes == o.bytes && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

Snapshot snapshot(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {test::TempHome::read_text(p), st.st_ino, st.st_mtim};
}

std::vector<std::string> names_matching(const fs::path& folder, const std::string& pattern) {
  std::vector<std::string> names;
  const std::regex re(pattern);
  for (const auto& e : fs::directory_iterator(folder))
    if (std::regex_match(e.path().filename().string(), re)) names.push_back(e.path().filename());
  return names;
}

AppSettings with_locale(std::string locale) {
  AppSettings s;
  s.locale = std::move(locale);
  return s;
}

// Entropy that is predictable: the first draw is all 0xAB, later ones count up.
class PredictableEntropy : public FileSyscalls {
 public:
  int getentropy(void* buffer, std::size_t size) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < size; ++i) out[i] = draws_ == 0 ? 0xAB : static_cast<std::uint8_t>(draws_ + i);
    ++draws_;
    return 0;
  }

 private:
  int draws_ = 0;
};

// Makes one kind of system call fail with EIO, or throw.
class InjectedFailure : public FileSyscalls {
 public:
  enum Call { Entropy, Write, Sync, Rename };
  explicit InjectedFailure(Call call, bool throws = false) : call_(call), throws_(throws) {}
  int getentropy(void* b, std::size_t n) override { return hit(Entropy) ? -1 : FileSyscalls::getentropy(b, n); }
  ssize_t write(int fd, const void* b, std::size_t n) override { return hit(Write) ? -1 : FileSyscalls::write(fd, b, n); }
  int fsync(int fd) override { return hit(Sync) ? -1 : FileSyscalls::fsync(fd); }
  int renameat2(int fd, const char* from, int to_fd, const char* to, unsigned flags) override {
    return hit(Rename) ? -1 : FileSyscalls::renameat2(fd, from, to_fd, to, flags);
  }

 private:
  bool hit(Call call) {
    if (call != call_) return false;
    if (throws_) throw std::runtime_error("injected");
    errno = EIO;
    return true;
  }
  Call call_;
  bool throws_;
};

class SettingsFiles : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    fs::create_directories(folder());
  }
  fs::path folder() const { return config() / "quoril"; }
  fs::path primary() const { return folder() / "settings.toml"; }
  fs::path backup() const { return folder() / "settings.toml.bak"; }
  std::vector<std::string> recovery_files() const {
    return names_matching(folder(), "settings-recovery-[0-9a-f]{32}\\.toml");
  }
  std::vector<std::string> staging_files() const { return names_matching(folder(), "\\.quoril-tmp-.*"); }

  // A recovery session: torn primary, good backup, one save done.
  AppSettings start_recovery_session() {
    write_text(primary(), kTorn);
    write_text(backup(), "locale = \"backup\"\n");
    AppSettings s = load_settings_from(primary());
    EXPECT_TRUE(s.recovery_state);
    EXPECT_TRUE(write_settings_file(s, primary()).has_value());
    return s;
  }
  fs::path recovery_path(const AppSettings& s) const {
    return std::get<fs::path>(s.recovery_state->recovery_file);
  }
};

}  // namespace

TEST_F(SettingsFiles, LoadFallsBackInTheFixedOrder) {
  const std::string p = primary().native(), b = backup().native();
  const std::string parse_p = "The settings file " + p + " could not be parsed.";
  const std::string parse_b = "The settings file " + b + " could not be parsed.";
  const std::string defaults = " This session starts with temporary default preferences.";
  enum Kind { Missing, Good, Torn, Empty, Folder, NotUtf8, Fifo };
  struct Case {
    Kind primary, backup;
    const char* locale;  // the record in use: "primary", "backup" or none for the defaults
    std::string notice;  // empty: no notice and no recovery state
  } cases[] = {
      {Missing, Missing, nullptr, ""},
      {Missing, Good, "backup", ""},
      {Missing, Torn, nullptr, "The primary settings file was not found. " + parse_b + defaults},
      {Torn, Good, "backup", parse_p + " Quoril is using the last readable backup for this session."},
      {Torn, Missing, nullptr, parse_p + " No backup was found, so this session starts with temporary default preferences."},
      {Torn, Torn, nullptr, parse_p + " " + parse_b + defaults},
      {Good, Torn, "primary", ""},
      {Empty, Good, "backup", ""},
      {Empty, Missing, nullptr, ""},
      {Empty, Torn, nullptr, "The settings file " + p + " is empty. " + parse_b + defaults},
      {NotUtf8, Missing, nullptr, "Could not read " + p + ": stream did not contain valid UTF-8. No backup was found, so this session starts with temporary default preferences."},
      {Folder, Good, "backup", "Could not read " + p + ": not a regular file. Quoril is using the last readable backup for this session."},
      {Fifo, Good, "backup", "Could not read " + p + ": not a regular file. Quoril is using the last readable backup for this session."},
  };
  auto make = [&](const fs::path& path, Kind kind, const char* locale) {
    std::error_code ec;
    fs::remove_all(path, ec);
    switch (kind) {
      case Missing: break;
      case Good: write_text(path, std::string("locale = \"") + locale + "\"\n"); break;
      case Torn: write_text(path, kTorn); break;
      case Empty: write_text(path, ""); break;
      case Folder: fs::create_directories(path); break;
      case NotUtf8: write_text(path, "locale = \"\xff\"\n"); break;
      case Fifo: ::mkfifo(path.c_str(), 0600); break;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.primary << "/" << c.backup);
    make(primary(), c.primary, "primary");
    make(backup(), c.backup, "backup");
    AppSettings s = load_settings_from(primary());
    EXPECT_EQ(s.locale, c.locale ? std::optional<std::string>(c.locale) : std::nullopt);
    ASSERT_EQ(s.recovery_state != nullptr, !c.notice.empty());
    if (s.recovery_state) {
      EXPECT_EQ(s.recovery_state->startup_problem, c.notice);
      EXPECT_EQ(s.recovery_state->settings_path, primary());
    }
  }
  EXPECT_EQ(load_settings_from(std::nullopt), AppSettings{});
}

TEST_F(SettingsFiles, NormalSaveWritesPrimaryThenIdenticalBackup) {
  ASSERT_TRUE(write_settings_file(with_locale("one"), primary()).has_value());
  EXPECT_EQ(read_text(primary()), *encode_settings(with_locale("one")));
  EXPECT_EQ(read_text(backup()), read_text(primary()));
  EXPECT_EQ(load_settings_from(primary()).locale, "one");

  // A backup that cannot be written does not fail the save.
  fs::remove(backup());
  fs::create_directories(backup());
  EXPECT_TRUE(write_settings_file(with_locale("two"), primary()).has_value());
  EXPECT_EQ(load_settings_from(primary()).locale, "two");
  fs::remove(backup());

  // A read-only primary is not replaced, and the backup keeps the last full save.
  ASSERT_TRUE(write_settings_file(with_locale("three"), primary()).has_value());
  ::chmod(primary().c_str(), 0444);
  auto failed = write_settings_file(with_locale("four"), primary());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "settings save failed: destination is read-only: " + primary().native());
  EXPECT_EQ(load_settings_from(backup()).locale, "three");

  AppSettings bad;
  bad.last_open_dir = fs::path("/\xff");
  fs::remove(primary());
  EXPECT_EQ(write_settings_file(bad, primary()).error(),
            "settings encode failed: path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(primary()));
  EXPECT_TRUE(staging_files().empty());
}

// A save whose previous version cannot be removed succeeds and says where that file stayed,
// as the document save does; the backup's leftover is named the same way.
TEST_F(SettingsFiles, APreviousVersionLeftBehindIsReported) {
  ASSERT_TRUE(write_settings_file(with_locale("one"), primary()).has_value());
  struct NoRemoval : FileSyscalls {
    int unlinkat(int, const char*, int) override {
      errno = EACCES;
      return -1;
    }
  } table;
  {
    ScopedFileSyscalls scoped(table);
    auto saved = write_settings_file(with_locale("two"), primary());
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_EQ((*saved)->title, "Saved, but the previous version was left behind");
    EXPECT_TRUE((*saved)->body.starts_with(primary().native() +
                                           " was saved, but the previous version could not be removed and remains at "))
        << (*saved)->body;
    EXPECT_TRUE((*saved)->body.ends_with(". It can be deleted.")) << (*saved)->body;
  }
  EXPECT_EQ(load_settings_from(primary()).locale, "two");
  EXPECT_EQ(staging_files().size(), 2u);  // the old primary and the old backup
  for (const auto& name : staging_files()) fs::remove(folder() / name);
  fs::remove(primary());
  fs::remove(backup());
  // Only the backup had a previous version.
  write_text(backup(), "locale = \"old\"\n");
  {
    ScopedFileSyscalls scoped(table);
    auto saved = write_settings_file(with_locale("three"), primary());
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_TRUE(*saved);
    EXPECT_TRUE((*saved)->body.starts_with(backup().native() + " was saved, but ")) << (*saved)->body;
  }
  EXPECT_FALSE(*write_settings_file(with_locale("four"), primary()));
}

TEST_F(SettingsFiles, RecoverySessionNeverTouchesTheStoredFiles) {
  write_text(primary(), kTorn);
  write_text(backup(), "locale = \"backup\"\n");
  const Snapshot primary_before = snapshot(primary()), backup_before = snapshot(backup());
  AppSettings s = load_settings_from(primary());
  ASSERT_TRUE(s.recovery_state);
  EXPECT_EQ(s.locale, "backup");
  for (int i = 0; i < 3; ++i) {
    s.locale = "session-" + std::to_string(i);
    ASSERT_TRUE(write_settings_file(s, primary()).has_value());
  }
  EXPECT_EQ(snapshot(primary()), primary_before);
  EXPECT_EQ(snapshot(backup()), backup_before);
  ASSERT_EQ(recovery_files().size(), 1u);
  EXPECT_EQ(folder() / recovery_files()[0], recovery_path(s));
  EXPECT_EQ(read_text(recovery_path(s)), *encode_settings(s));
  EXPECT_TRUE(staging_files().empty());

  const std::string notice = *settings_recovery_notice(s.recovery_state);
  EXPECT_EQ(notice, s.recovery_state->startup_problem +
                        "\n\nQuoril is preserving the original settings and backup without changing them:\n" +
                        primary().native() + "\n" + backup().native() +
                        "\n\nPreference changes from this session will be saved separately to:\n" +
                        recovery_path(s).native() +
                        "\n\nBefore restoring preferences, close all Quoril windows and keep copies of these "
                        "files. Restore or repair the settings file you want to use at the original path, "
                        "then reopen Quoril. The recovery file contains this session's preferences; it is "
                        "not loaded automatically.");
  EXPECT_FALSE(settings_recovery_notice(nullptr));
}

TEST_F(SettingsFiles, TamperedRecoveryFileIsNeverOverwritten) {
  const std::string changed = "the settings recovery file changed outside this session; it was not replaced";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> tamper;
    std::string inner;  // the start of the failure inside "write failed: "
    bool file_remains;
  } cases[] = {
      {"same size, other bytes",
       [](const fs::path& p) {
         std::string t = read_text(p);
         t[0] = t[0] == '#' ? '!' : '#';
         write_text(p, t);
       },
       changed, true},
      {"other size", [](const fs::path& p) { write_text(p, read_text(p) + "\n"); }, changed, true},
      {"deleted", [](const fs::path& p) { fs::remove(p); },
       "the settings recovery file is no longer available: ", false},
      {"replaced by the same bytes",
       [](const fs::path& p) {
         // Written beside it first, so the new file cannot reuse the old inode number.
         write_text(p.native() + ".new", read_text(p));
         fs::rename(p.native() + ".new", p);
       },
       "the settings recovery file was replaced outside this session; it was not overwritten", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& n : recovery_files()) fs::remove(folder() / n);
    AppSettings s = start_recovery_session();
    const fs::path recovery = recovery_path(s);
    c.tamper(recovery);
    const std::string tampered = c.file_remains ? read_text(recovery) : "";
    for (int attempt = 0; attempt < 2; ++attempt) {
      s.locale = "later";
      auto saved = write_settings_file(s, primary());
      ASSERT_FALSE(saved.has_value());
      EXPECT_TRUE(saved.error().starts_with("settings recovery save failed: write failed: " + c.inner))
          << saved.error();
      EXPECT_EQ(fs::exists(recovery), c.file_remains);
      if (c.file_remains) {
        EXPECT_EQ(read_text(recovery), tampered);
      }
      EXPECT_TRUE(staging_files().empty());
    }
    const std::string notice = *settings_recovery_notice(s.recovery_state);
    EXPECT_NE(notice.find("\n\nThe latest recovery save failed: write failed: " + c.inner), std::string::npos);
  }
}

TEST_F(SettingsFiles, LatestFailureLeavesTheNoticeAfterASuccessfulSave) {
  AppSettings s = start_recovery_session();
  {
    InjectedFailure failing(InjectedFailure::Sync);
    ScopedFileSyscalls seam(failing);
    EXPECT_EQ(write_settings_file(s, primary()).error().rfind(
                  "settings recovery save failed: write failed: could not sync staging file: ", 0),
              0u);
  }
  EXPECT_NE(settings_recovery_notice(s.recovery_state)
                ->find("\n\nThe latest recovery save failed: write failed: could not sync staging file: "),
            std::string::npos);
  EXPECT_TRUE(write_settings_file(s, primary()).has_value());
  EXPECT_EQ(settings_recovery_notice(s.recovery_state)->find("The latest recovery save failed"), std::string::npos);
}

TEST_F(SettingsFiles, AFileAlreadyAtTheRecoveryPathIsNotReplaced) {
  PredictableEntropy entropy;
  ScopedFileSyscalls seam(entropy);
  write_text(primary(), kTorn);
  AppSettings s = load_settings_from(primary());
  ASSERT_TRUE(s.recovery_state);
  const fs::path expected = folder() / "settings-recovery-abababababababababababababababab.toml";
  ASSERT_EQ(recovery_path(s), expected);
  write_text(expected, "someone else's");
  auto saved = write_settings_file(s, primary());
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("settings recovery save failed: write failed: ")) << saved.error();
  EXPECT_EQ(read_text(expected), "someone else's");
  EXPECT_TRUE(staging_files().empty());
}

TEST_F(SettingsFiles, RecoveryFileThatCannotBeNamedFailsEverySave) {
  write_text(primary(), kTorn);
  AppSettings s = [&] {
    InjectedFailure no_entropy(InjectedFailure::Entropy);
    ScopedFileSyscalls seam(no_entropy);
    return load_settings_from(primary());
  }();
  ASSERT_TRUE(s.recovery_state);
  auto saved = write_settings_file(s, primary());
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with(
      "settings recovery save failed: could not name a private settings recovery file: "))
      << saved.error();
  EXPECT_NE(settings_recovery_notice(s.recovery_state)
                ->find("A separate recovery file could not be prepared: could not name a private settings "
                       "recovery file: "),
            std::string::npos);
  EXPECT_EQ(read_text(primary()), kTorn);
}

TEST_F(SettingsFiles, AnExceptionInsideTheRecoverySaveBreaksTheState) {
  write_text(primary(), kTorn);
  AppSettings s = load_settings_from(primary());
  {
    InjectedFailure throwing(InjectedFailure::Sync, /*throws=*/true);
    ScopedFileSyscalls seam(throwing);
    EXPECT_THROW((void)write_settings_file(s, primary()), std::runtime_error);
  }
  EXPECT_EQ(write_settings_file(s, primary()).error(), "settings recovery ownership is unavailable");
  EXPECT_EQ(*settings_recovery_notice(s.recovery_state),
            "Settings recovery ownership is unavailable. The original settings and backup remain protected; "
            "restart Quoril after preserving your documents.");
  EXPECT_EQ(read_text(primary()), kTorn);
}

TEST_F(SettingsFiles, AFailedSaveLeavesPrimaryAndBackupAsTheyWere) {
  ASSERT_TRUE(write_settings_file(with_locale("kept"), primary()).has_value());
  const Snapshot primary_before = snapshot(primary()), backup_before = snapshot(backup());
  for (auto call : {InjectedFailure::Write, InjectedFailure::Sync, InjectedFailure::Rename}) {
    SCOPED_TRACE(call);
    InjectedFailure failing(call);
    ScopedFileSyscalls seam(failing);
    auto saved = write_settings_file(with_locale("lost"), primary());
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("settings save failed: write failed: ")) << saved.error();
    EXPECT_EQ(snapshot(primary()), primary_before);
    EXPECT_EQ(snapshot(backup()), backup_before);
    EXPECT_TRUE(staging_files().empty());
  }
}

TEST_F(SettingsFiles, ASaveKilledAtAnyMomentLeavesOneCompleteGeneration) {
  std::mt19937 rng(12345);
  std::set<std::string> generations;
  for (int g = 0; g < 400; ++g) generations.insert(*encode_settings(with_locale("gen-" + std::to_string(g))));
  // A generation is in place before the first kill, so a slow machine (whose children may
  // never finish a save before they are killed) still checks that nothing tore it.
  ASSERT_TRUE(write_settings_file(with_locale("gen-0"), primary()).has_value());
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (int g = 0;; g = (g + 1) % 400) (void)write_settings_file(with_locale("gen-" + std::to_string(g)), primary());
    }
    ::usleep(std::uniform_int_distribution<int>(1000, 30000)(rng));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    SCOPED_TRACE(round);
    EXPECT_TRUE(generations.contains(read_text(primary())));
    EXPECT_TRUE(std::holds_alternative<SettingsFileLoaded>(read_settings_file(primary())));
  }
  EXPECT_TRUE(fs::exists(primary()));
  for (const auto& e : fs::directory_iterator(folder())) {
    const std::string name = e.path().filename();
    EXPECT_TRUE(name == "settings.toml" || name == "settings.toml.bak" || name == ".settings.toml.lock" ||
                name == ".settings.toml.queue.lock" || name.starts_with(".quoril-tmp-"))
        << name;
  }
}

// Two instances saving at once take turns: every save succeeds, the file and its backup end
// as one writer's last generation, and no file is left under a staging name.
TEST_F(SettingsFiles, TwoProcessesSavingAtOnceLeaveOneWritersText) {
  constexpr int kSaves = 200;
  ASSERT_TRUE(write_settings_file(with_locale("start"), primary()).has_value());
  std::vector<pid_t> children;
  for (const char* who : {"A", "B"}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kSaves; ++i) {
        auto saved = write_settings_file(with_locale(std::string(who) + "-" + std::to_string(i)), primary());
        if (!saved) ++failed, std::fprintf(stderr, "%s: %s\n", who, saved.error().c_str());
      }
      ::_exit(failed == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed while the other process saved";
  }
  const std::string last = "[AB]-" + std::to_string(kSaves - 1);
  for (const fs::path& file : {primary(), backup()}) {
    SCOPED_TRACE(file.filename().string());
    const auto loaded = read_settings_file(file);
    ASSERT_TRUE(std::holds_alternative<SettingsFileLoaded>(loaded));
    const AppSettings& s = std::get<SettingsFileLoaded>(loaded).settings;
    ASSERT_TRUE(s.locale);
    EXPECT_TRUE(std::regex_match(*s.locale, std::regex(last))) << "an older generation came back: " << *s.locale;
    EXPECT_EQ(read_text(file), *encode_settings(with_locale(*s.locale)));
  }
  EXPECT_TRUE(staging_files().empty());
}

// Without a settings folder (here: a legacy folder to migrate and a lock that cannot be taken)
// loading gives the defaults and saving stores nothing. Run in a child: the folder is decided
// once per process.
TEST_F(SettingsFiles, WithoutASettingsFolderNothingIsStored) {
  fs::remove_all(folder());
  write_text(config() / "morvinel" / "settings.toml", "locale = \"legacy\"\n");
  fs::create_symlink("/nonexistent", config() / ".quoril-migration.lock");
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = !prepare_settings_folder() && !settings_file_path() && load_settings() == AppSettings{} &&
                    save_settings(with_locale("x")).error() == "settings directory is unavailable";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(folder()));
}
