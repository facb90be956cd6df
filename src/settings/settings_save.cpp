// Saving the preferences: settings.toml then its backup in a normal session; in a recovery
// session only the private recovery file, replaced only while it is provably the file this
// session wrote. Also the text of the recovery notice.
#include "settings/settings.h"

#include "settings/config_lock.h"
#include "settings/recovery_state.h"

#include "common/system_error.h"
#include "files/staged_write.h"

#include <fmt/format.h>

#include <cerrno>
#include <exception>
#include <span>

#include <fcntl.h>

namespace quoril {

namespace fs = std::filesystem;

namespace {

// Holds the state's mutex; leaving by an exception marks the state broken before unlocking.
class RecoveryStateLock {
 public:
  explicit RecoveryStateLock(SettingsRecoveryState& state)
      : state_(state), lock_(state.mutex), exceptions_at_entry_(std::uncaught_exceptions()) {}
  ~RecoveryStateLock() {
    if (std::uncaught_exceptions() > exceptions_at_entry_) state_.broken = true;
  }
  RecoveryStateLock(const RecoveryStateLock&) = delete;
  RecoveryStateLock& operator=(const RecoveryStateLock&) = delete;

 private:
  SettingsRecoveryState& state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_entry_;
};

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// 0 or the errno of a failed open of the folder.
int open_folder(const fs::path& folder, UniqueFd& out) {
  out = UniqueFd(file_syscalls().openat(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  return out ? 0 : errno;
}

fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The locks two instances take in turn around settings.toml and its backup, beside the file:
// ".settings.toml.lock" held for the whole save, and ".settings.toml.queue.lock" held by the
// writer waiting for it. Locks are taken by polling, so without the queue a writer saving
// again right after its last save would win every time and the other would time out.
constexpr std::uint64_t kSettingsLockSeconds = 2;

std::expected<ConfigLock, std::string> take_settings_lock(const fs::path& settings_path) {
  const fs::path folder = folder_of(settings_path);
  const std::string name = settings_path.filename().string();
  auto queue = acquire_config_lock(folder, "." + name + ".queue.lock", kSettingsLockSeconds);
  if (!queue) return std::unexpected(std::move(queue.error()));
  return acquire_config_lock(folder, "." + name + ".lock", kSettingsLockSeconds);
}

using StepResult = std::expected<void, std::string>;

StepResult first_recovery_write(SettingsRecoveryState& state, const fs::path& recovery,
                                const std::string& text) {
  auto staged = begin_staged_write(recovery);
  if (!staged) return std::unexpected(std::move(staged.error()));
  auto identity = inspect_opened_destination(staged->staging.get());
  if (!identity) return std::unexpected(abandon_staged_write(std::move(*staged), "could not verify file identity"));
  if (auto cause = write_all(staged->staging.get(), bytes_of(text)))
    return std::unexpected(abandon_staged_write(std::move(*staged), *cause));
  if (const int e = sync_fully(staged->staging.get()))
    return std::unexpected(abandon_staged_write(std::move(*staged), system_error_text(e)));
  if (auto finished = finish_staged_write_new_file(std::move(*staged)); !finished)
    return std::unexpected(std::move(finished.error()));

  state.last_written = text;
  state.identity = *identity;
  state.identity_retained = true;
  UniqueFd folder;
  int e = open_folder(folder_of(recovery), folder);
  if (e == 0) e = sync_dir_and_close(std::move(folder));
  if (e != 0) return std::unexpected(settings_dir_sync_error(e));
  return {};
}

// Proves that the file at `recovery` is still what this session last wrote there.
std::optional<std::string> recovery_file_changed(const SettingsRecoveryState& state, const fs::path& recovery) {
  static constexpr std::string_view kChanged =
      "the settings recovery file changed outside this session; it was not replaced";
  FileSyscalls& sys = file_syscalls();
  const std::string& recorded = *state.last_written;
  struct stat st {};
  if (sys.fstatat(AT_FDCWD, recovery.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fmt::format("the settings recovery file is no longer available: {}", system_error_text(errno));
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != recorded.size())
    return std::string(kChanged);
  UniqueFd file(sys.openat(AT_FDCWD, recovery.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0));
  if (!file) return system_error_text(errno);
  auto identity = inspect_opened_destination(file.get());
  if (!identity) return std::string("could not verify file identity");
  if (*identity != state.identity)
    return std::string("the settings recovery file was replaced outside this session; it was not overwritten");
  std::string found(recorded.size() + 1, '\0');
  std::size_t have = 0;
  while (have < found.size()) {
    const ssize_t n = sys.read(file.get(), found.data() + have, found.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error_text(errno);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  found.resize(have);
  if (found != recorded) return std::string(kChanged);
  return std::nullopt;
}

StepResult replace_recovery_file(SettingsRecoveryState& state, const fs::path& recovery,
                                 const std::string& text) {
  auto staged = begin_staged_write(recovery);
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (!staged->staging_identity)
    return std::unexpected(abandon_staged_write(std::move(*staged), "could not verify file identity"));
  const FileIdentity staging_identity = *staged->staging_identity;
  if (auto cause = write_all(staged->staging.get(), bytes_of(text)))
    return std::unexpected(abandon_staged_write(std::move(*staged), *cause));
  if (auto changed = recovery_file_changed(state, recovery))
    return std::unexpected(abandon_staged_write(std::move(*staged), *changed));
  if (const int e = sync_fully(staged->staging.get()))
    return std::unexpected(abandon_staged_write(
        std::move(*staged), fmt::format("could not sync staging file: {}", system_error_text(e))));
  struct stat st {};
  if (file_syscalls().fstat(staged->staging.get(), &st) != 0)
    return std::unexpected(abandon_staged_write(std::move(*staged), system_error_text(errno)));
  auto committed = commit_staged_write(std::move(*staged));
  if (!committed) return std::unexpected(std::move(committed.error()));

  std::optional<std::string> warning;
  UniqueFd folder;
  int e = open_folder(folder_of(recovery), folder);
  if (e == 0) e = sync_dir_and_close(std::move(folder));
  if (e != 0)
    warning = fmt::format("the new file was saved, but crash durability could not be confirmed: {}",
                          system_error_text(e));
  state.last_written = text;
  state.identity = staging_identity;
  state.identity_retained = true;
  if (warning)
    return std::unexpected(
        fmt::format("settings recovery was written, but durability could not be confirmed: {}", *warning));
  if (committed->leftover_warning)
    return std::unexpected(
        fmt::format("settings recovery was written, but {}", *committed->leftover_warning));
  return {};
}

std::expected<void, std::string> save_to_recovery_file(SettingsRecoveryState& state, const std::string& text) {
  RecoveryStateLock lock(state);
  if (state.broken) return std::unexpected(std::string("settings recovery ownership is unavailable"));
  StepResult step;
  if (const auto* naming_error = std::get_if<std::string>(&state.recovery_file)) {
    step = std::unexpected(*naming_error);
  } else {
    const fs::path& recovery = std::get<fs::path>(state.recovery_file);
    if (!state.last_written) step = first_recovery_write(state, recovery, text);
    else if (!state.identity_retained) step = std::unexpected(std::string("settings recovery identity was not retained"));
    else step = replace_recovery_file(state, recovery, text);
  }
  if (!step) {
    state.last_failure = step.error();
    return std::unexpected(fmt::format("settings recovery save failed: {}", step.error()));
  }
  state.last_failure.reset();
  return {};
}

}  // namespace

int sync_dir_and_close(UniqueFd folder) {
  const int e = sync_fully(folder.get());
  folder.reset();
  return e;
}

std::string settings_dir_sync_error(int error_number) {
  return fmt::format("settings recovery was written, but its directory could not be synced: {}",
                     system_error_text(error_number));
}

std::expected<SettingsSaved, std::string> write_settings_file(const AppSettings& settings,
                                                              const fs::path& settings_path) {
  auto text = encode_settings(settings);
  if (!text) return std::unexpected(fmt::format("settings encode failed: {}", text.error()));
  if (settings.recovery_state) {
    if (auto saved = save_to_recovery_file(*settings.recovery_state, *text); !saved)
      return std::unexpected(std::move(saved.error()));
    return SettingsSaved{};
  }

  // Two running instances save in turn. A staged write proves the file it replaces is the one
  // it found, but two writers replacing each other's files between that proof and the rename
  // could still put an older generation back, or leave the newer one under a staging name.
  auto lock = take_settings_lock(settings_path);
  if (!lock) return std::unexpected(fmt::format("settings save failed: {}", lock.error()));
  auto written = write_file_durably(settings_path, bytes_of(*text));
  if (!written) return std::unexpected(fmt::format("settings save failed: {}", written.error()));
  // The backup is the last state saved in full; failing to refresh it loses nothing new,
  // but a previous version it leaves behind is a file in the user's folder all the same.
  const fs::path backup = backup_file_path(settings_path);
  auto backed_up = write_file_durably(backup, bytes_of(*text));
  if (auto notice = durable_write_notice(settings_path.string(), written->durability_warning, written->leftover_warning))
    return notice;
  if (backed_up) return durable_write_notice(backup.string(), std::nullopt, backed_up->leftover_warning);
  return SettingsSaved{};
}

std::expected<SettingsSaved, std::string> save_settings(const AppSettings& settings) {
  auto path = settings_file_path();
  if (!path) return std::unexpected(std::string("settings directory is unavailable"));
  return write_settings_file(settings, *path);
}

void save_settings_quietly(const AppSettings& settings) { (void)save_settings(settings); }

std::optional<std::string> settings_recovery_notice(const std::shared_ptr<SettingsRecoveryState>& state) {
  if (!state) return std::nullopt;
  RecoveryStateLock lock(*state);
  if (state->broken)
    return std::string(
        "Settings recovery ownership is unavailable. The original settings and backup remain protected; "
        "restart Quoril after preserving your documents.");
  const std::string paragraph =
      std::holds_alternative<fs::path>(state->recovery_file)
          ? fmt::format("Preference changes from this session will be saved separately to:\n{}",
                        std::get<fs::path>(state->recovery_file).native())
          : fmt::format("A separate recovery file could not be prepared: {}",
                        std::get<std::string>(state->recovery_file));
  const std::string failure =
      state->last_failure ? fmt::format("\n\nThe latest recovery save failed: {}", *state->last_failure) : "";
  return fmt::format(
      "{}\n\nQuoril is preserving the original settings and backup without changing them:\n{}\n{}\n\n{}\n\n"
      "Before restoring preferences, close all Quoril windows and keep copies of these files. Restore or "
      "repair the settings file you want to use at the original path, then reopen Quoril. The recovery "
      "file contains this session's preferences; it is not loaded automatically.{}",
      state->startup_problem, state->settings_path.native(), backup_file_path(state->settings_path).native(),
      paragraph, failure);
}

}  // namespace quoril
