#include "app/documents/session_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <limits>
#include <utility>

#include "diagnostics/recovery_files.h"
#include "settings/config_lock.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockPrefix = ".autosave-session-";
constexpr std::string_view kLockSuffix = ".lock";

// Locks of dead sessions this process took over: held until it ends.
std::mutex g_adopted_mutex;
std::map<std::pair<std::string, std::string>, ConfigLock>& adopted_locks() {
  static std::map<std::pair<std::string, std::string>, ConfigLock> table;
  return table;
}

bool regular_file(const fs::path& path, struct stat& st) {
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::vector<fs::path>> list_folder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(it->path());
  }
  return entries;
}

bool adopt_session(const fs::path& folder, const std::string& id) {
  std::lock_guard guard(g_adopted_mutex);
  auto& table = adopted_locks();
  const auto key = std::make_pair(folder.string(), id);
  if (table.contains(key)) return true;
  auto lock = lock_recovery_session(folder, id);
  if (!lock) return false;
  table.emplace(key, std::move(*lock));
  return true;
}

struct Adopted {
  fs::path path;
  std::optional<struct timespec> modified;
  bool book = false;
};

bool newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool adopted_here(const fs::path& folder, const std::string& id) {
  std::lock_guard guard(g_adopted_mutex);
  return adopted_locks().contains(std::make_pair(folder.string(), id));
}

}  // namespace

SessionScan scan_recovery_sessions(const fs::path& folder, std::string_view own_session) {
  SessionScan scan;
  // Candidates: regular, non-empty snapshot files.
  std::vector<fs::path> candidates;
  if (auto entries = list_folder(folder)) {
    for (const fs::path& path : *entries) {
      const std::string extension = path.extension().string();
      if (extension != ".morvinel" && extension != ".quorilbook") continue;
      struct stat st {};
      if (!regular_file(path, st) || st.st_size == 0) continue;
      candidates.push_back(path);
    }
  } else {
    scan.folder_unreadable = true;
  }
  std::set<std::string> with_snapshots;
  for (const fs::path& path : candidates)
    if (auto id = session_id_of_snapshot(path)) with_snapshots.insert(*id);

  // Stale locks: dead sessions without snapshots.
  if (auto entries = list_folder(folder)) {
    for (const fs::path& path : *entries) {
      const std::string name = path.filename().string();
      if (name.size() <= 22 || !name.starts_with(kLockPrefix) || !name.ends_with(kLockSuffix)) continue;
      struct stat st {};
      if (!regular_file(path, st)) continue;
      const std::string id = name.substr(kLockPrefix.size(), name.size() - kLockPrefix.size() - kLockSuffix.size());
      if (!is_valid_session_id(id) || id == own_session || with_snapshots.contains(id)) continue;
      if (auto lock = lock_recovery_session(folder, id)) {
        // Removed while locked, so no instance starting now can take it over meanwhile.
        std::error_code ignored;
        fs::remove(path, ignored);
        lock->release();
      }
    }
  }

  // Adoption.
  std::map<std::string, bool> answers;
  std::vector<Adopted> adopted;
  for (const fs::path& path : candidates) {
    const auto id = session_id_of_snapshot(path);
    bool take = true;
    if (id) {
      if (*id == own_session) {
        take = false;
      } else if (auto found = answers.find(*id); found != answers.end()) {
        take = found->second;
      } else {
        take = adopt_session(folder, *id);
        answers.emplace(*id, take);
      }
    }
    if (!take) continue;
    Adopted entry{path, std::nullopt, path.extension() == ".quorilbook"};
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) entry.modified = st.st_mtim;
    adopted.push_back(std::move(entry));
  }
  std::stable_sort(adopted.begin(), adopted.end(), [](const Adopted& a, const Adopted& b) {
    if (a.book != b.book) return !a.book;
    if (a.book && a.modified.has_value() != b.modified.has_value()) return a.modified.has_value();
    if (a.book && a.modified && b.modified) {
      if (newer(*a.modified, *b.modified)) return true;
      if (newer(*b.modified, *a.modified)) return false;
    }
    return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end());
  });

  for (const Adopted& entry : adopted) {
    if (auto number = tab_number_of_snapshot(entry.path)) {
      const std::uint64_t next = *number + 1;
      if (next > scan.next_tab_number.value_or(0)) scan.next_tab_number = next;
    }
    scan.offered.push_back(RecoveryCandidate{entry.path, read_meta_sidecar(entry.path, folder)});
  }
  return scan;
}

std::optional<std::chrono::system_clock::time_point> session_started(std::string_view id) {
  if (!is_valid_session_id(id)) return std::nullopt;
  const auto first = id.find('-');
  const std::string_view hex = id.substr(first + 1, id.find('-', first + 1) - first - 1);
  std::uint64_t nanos = 0;
  const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), nanos, 16);
  if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  const auto since = std::chrono::nanoseconds(std::min<std::uint64_t>(nanos, std::numeric_limits<std::int64_t>::max()));
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

std::chrono::system_clock::time_point oldest_running_session_start(const std::optional<fs::path>& folder,
                                                                   std::string_view own_session) {
  using Clock = std::chrono::system_clock;
  Clock::time_point oldest = session_started(own_session).value_or(Clock::now());
  if (!folder) return oldest;
  const auto entries = list_folder(*folder);
  if (!entries) return oldest;
  for (const fs::path& path : *entries) {
    const std::string name = path.filename().string();
    if (!name.starts_with(kLockPrefix) || !name.ends_with(kLockSuffix) ||
        name.size() <= kLockPrefix.size() + kLockSuffix.size())
      continue;
    const std::string id = name.substr(kLockPrefix.size(), name.size() - kLockPrefix.size() - kLockSuffix.size());
    if (!is_valid_session_id(id) || id == own_session || adopted_here(*folder, id)) continue;
    // A lock that can be taken belongs to a session that no longer runs.
    if (auto lock = lock_recovery_session(*folder, id)) {
      lock->release();
      continue;
    }
    oldest = std::min(oldest, session_started(id).value_or(Clock::time_point::min()));
  }
  return oldest;
}

}  // namespace quoril
