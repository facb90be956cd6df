#include "settings/settings_folder.h"

#include "settings/config_lock.h"
#include "settings/folder_copy.h"
#include "settings/random_name.h"

#include "files/file_syscalls.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quoril {

namespace fs = std::filesystem;

namespace settings_detail {

std::expected<RandomBytes, int> draw_random_bytes() {
  RandomBytes bytes{};
  if (file_syscalls().getentropy(bytes.data(), bytes.size()) != 0) return std::unexpected(errno);
  return bytes;
}

std::string hex_digits(const RandomBytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace settings_detail

namespace {

constexpr std::string_view kFolderName = "quoril";
constexpr std::string_view kLegacyFolderName = "morvinel";
constexpr std::string_view kMigrationLockName = ".quoril-migration.lock";
constexpr std::uint64_t kMigrationLockSeconds = 2;
constexpr std::string_view kStagingPrefix = ".Quoril.migrating-";
constexpr int kStagingAttempts = 16;

std::optional<fs::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found && found->pw_dir && *found->pw_dir) return fs::path(found->pw_dir);
  return std::nullopt;
}

// The folder holding the settings folder, its legacy predecessor and the migration lock.
// A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
std::optional<fs::path> settings_parent_folder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
    return fs::path(xdg);
  auto home = home_directory();
  if (!home) return std::nullopt;
  return *home / ".config";
}

bool status_readable(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_staging_name(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + 32 || !name.starts_with(kStagingPrefix)) return false;
  for (char c : name.substr(kStagingPrefix.size()))
    if (!is_hex_digit(c)) return false;
  return true;
}

// Leftovers of migrations that ended with the process. Runs only under the migration lock,
// so it never removes the staging folder of a migration still in progress.
void remove_stale_staging_folders(const fs::path& parent) {
  std::error_code ec;
  fs::directory_iterator it(parent, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (!is_staging_name(it->path().filename().native())) continue;
    std::error_code entry_ec;
    if (!fs::is_directory(it->symlink_status(entry_ec)) || entry_ec) continue;
    fs::remove_all(it->path(), entry_ec);
  }
}

// Gives the staging folder the settings folder's name. A folder that appeared meanwhile is
// never replaced (a plain rename would swap out an empty folder another process may already
// be writing into): the migration fails and that folder is used. Where the file system
// refuses rename flags (EINVAL: NFS, some FUSE mounts), an exclusive mkdir claims the name
// and a plain rename then replaces only that claim, which fails once anything was put into
// it; a claim the rename did not take is given back while still empty, so that a later
// start migrates again. 0 or an errno.
int rename_folder_into_place(const fs::path& staging, const fs::path& folder) {
  FileSyscalls& sys = file_syscalls();
  if (sys.renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL) return errno;
  if (::mkdir(folder.c_str(), 0700) != 0) return errno;
  if (sys.renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), 0) == 0) return 0;
  const int error = errno;
  sys.unlinkat(AT_FDCWD, folder.c_str(), AT_REMOVEDIR);  // removes only an empty folder
  return error;
}

// Copies the legacy folder into a private staging folder and renames it into place. Errors
// end the migration silently: the caller uses the folder path either way.
void migrate_legacy_folder(const fs::path& parent, const fs::path& legacy, const fs::path& folder) {
  fs::path staging;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kStagingAttempts) return;  // no free staging name
    auto bytes = settings_detail::draw_random_bytes();
    if (!bytes) return;
    staging = parent / (std::string(kStagingPrefix) + settings_detail::hex_digits(*bytes));
    if (::mkdir(staging.c_str(), 0700) == 0) break;
    if (errno != EEXIST) return;
  }
  std::error_code ignored;
  if (settings_detail::copy_folder_tree(legacy, staging)) {
    fs::remove_all(staging, ignored);
    return;
  }
  if (rename_folder_into_place(staging, folder) != 0) fs::remove_all(staging, ignored);
}

}  // namespace

std::optional<fs::path> prepare_settings_folder() {
  const auto parent = settings_parent_folder();
  if (!parent) return std::nullopt;
  const fs::path folder = *parent / kFolderName;
  if (status_readable(folder)) return folder;

  const fs::path legacy = *parent / kLegacyFolderName;
  std::error_code ec;
  if (!fs::is_directory(legacy, ec)) return folder;

  auto lock = acquire_config_lock(*parent, kMigrationLockName, kMigrationLockSeconds);
  if (!lock) {
    if (status_readable(folder)) return folder;
    return std::nullopt;
  }
  remove_stale_staging_folders(*parent);
  if (!status_readable(folder)) migrate_legacy_folder(*parent, legacy, folder);
  lock->release();
  return folder;
}

namespace {
std::atomic<const std::optional<fs::path>*> g_scoped_folder{nullptr};
}  // namespace

ScopedSettingsFolder::ScopedSettingsFolder(std::optional<fs::path> folder)
    : folder_(std::move(folder)), previous_(g_scoped_folder.exchange(&folder_, std::memory_order_acq_rel)) {}

ScopedSettingsFolder::~ScopedSettingsFolder() { g_scoped_folder.store(previous_, std::memory_order_release); }

std::optional<fs::path> settings_folder() {
  if (const auto* scoped = g_scoped_folder.load(std::memory_order_acquire)) return *scoped;
  static std::once_flag once;
  static std::optional<fs::path> folder;
  std::call_once(once, [] { folder = prepare_settings_folder(); });
  return folder;
}

}  // namespace quoril
