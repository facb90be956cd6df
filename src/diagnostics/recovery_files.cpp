/*
 * Names, finds, reserves and removes the files of the recovery folder, "autosave" under the
 * settings folder. The session id is part of the snapshot, staging log and lock file names, so it
 * ties files to the process that wrote them, and the lock shows whether that process still runs.
 * Functions ending in _in work on a folder passed to them, while tab_snapshot_paths and
 * book_snapshot_paths use the real folder and the own session. The parsers near the top undo the
 * formats of the path builders further down, so a name has to change on both sides.
 */
#include "diagnostics/recovery_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>

#include "common/process_values.h"
#include "common/system_error.h"
#include "common/utf8_lossy.h"
#include "files/bounded_read.h"
#include "files/staged_write.h"
#include "files/staging_cleanup.h"
#include "settings/settings_folder.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockPrefix = ".autosave-session-";
constexpr std::string_view kGpuFailurePrefix = "gpu-failure-";

// An empty run is refused, so an id with nothing between or after its dashes is not valid.
bool is_hex_run(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Text counts as valid when the lossy conversion gives it back unchanged.
bool valid_utf8(std::string_view s) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  return utf8_lossy(bytes) == s;
}

// The final component's stem and extension as 46.x names them: a leading dot that is the
// only dot makes no extension; "." and ".." have none.
std::pair<std::string, std::string> stem_and_extension(const std::string& name) {
  if (name == "." || name == "..") return {name, {}};
  // The last dot decides: "a.b.c" splits into "a.b" and "c", and ".b" has no extension.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string> checked(std::string_view id) {
  if (!is_valid_session_id(id)) return std::nullopt;
  return std::string(id);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

// Accepts a decimal number that fits in 32 bits, then two hex runs, joined by exactly two dashes,
// as in "4321-1a-2b". An accepted id holds no dot, path separator or double dash; the file name
// parsers rely on that.
bool is_valid_session_id(std::string_view id) {
  const auto first = id.find('-');
  if (first == std::string_view::npos) return false;
  const auto second = id.find('-', first + 1);
  if (second == std::string_view::npos || id.find('-', second + 1) != std::string_view::npos) return false;
  std::string_view pid = id.substr(0, first);
  // from_chars takes no leading plus sign, so one is removed first.
  if (pid.starts_with('+')) pid.remove_prefix(1);
  if (pid.empty()) return false;
  for (char c : pid)
    if (c < '0' || c > '9') return false;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
  // Refuses a number that overflows: 4294967295 passes, 4294967296 does not.
  if (ec != std::errc() || end != pid.data() + pid.size()) return false;
  return is_hex_run(id.substr(first + 1, second - first - 1)) && is_hex_run(id.substr(second + 1));
}

std::optional<std::string> session_id_of_snapshot(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  const std::string name = path.filename().string();
  if (name == "." || name == ".." || !valid_utf8(name)) return std::nullopt;
  const auto [stem, extension] = stem_and_extension(name);
  // The extension is not checked for these names, because reserve_gpu_failure_snapshot takes it
  // from its caller. A valid id has no double dash, so the first one ends it:
  // "gpu-failure-4321-1a-2b--0-x" gives "4321-1a-2b".
  if (stem.starts_with(kGpuFailurePrefix)) {
    const std::string_view rest = std::string_view(stem).substr(kGpuFailurePrefix.size());
    const auto end = rest.find("--");
    if (end == std::string_view::npos) return std::nullopt;
    return checked(rest.substr(0, end));
  }
  if (extension == kBookSnapshotExtension && stem.starts_with("book-"))
    return checked(std::string_view(stem).substr(5));
  if (extension == kSnapshotExtension && stem.starts_with("tab")) {
    // The search starts after "tab", and the first dash ends the tab number: "tab7-4321-1a-2b"
    // gives "4321-1a-2b". The number itself is not checked here.
    const auto dash = stem.find('-', 3);
    if (dash == std::string::npos) return std::nullopt;
    return checked(std::string_view(stem).substr(dash + 1));
  }
  return std::nullopt;
}

// Looks at the stem alone, so a snapshot and its sidecar give the same number: "tab12-4321-1a-2b"
// gives 12, and so does a bare "tab12". The session part is not validated; session_id_of_snapshot
// does that.
std::optional<std::uint64_t> tab_number_of_snapshot(const fs::path& path) {
  if (!path.has_filename()) return std::nullopt;
  const std::string name = path.filename().string();
  if (name == "." || name == ".." || !valid_utf8(name)) return std::nullopt;
  const std::string stem = stem_and_extension(name).first;
  if (!stem.starts_with("tab")) return std::nullopt;
  // "tab{number}" or "tab{number}-{session}": a dash with nothing after it names no session.
  std::string_view number = std::string_view(stem).substr(3);
  if (const auto dash = number.find('-'); dash != std::string_view::npos) {
    if (dash + 1 == number.size()) return std::nullopt;
    number = number.substr(0, dash);
  }
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty() || !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;  // too large
  return value;
}

std::string session_lock_name(std::string_view session_id) {
  return fmt::format("{}{}.lock", kLockPrefix, session_id);
}

// Creating the folder is attempted on each call and a failure is ignored, so the returned path may
// not exist. The error then shows up when a file in it is opened.
std::optional<fs::path> recovery_folder_in(const std::optional<fs::path>& settings) {
  if (!settings) return std::nullopt;
  fs::path folder = *settings / "autosave";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

std::optional<fs::path> recovery_folder_path() { return recovery_folder_in(settings_folder()); }

// For tab 7 and session "4321-1a-2b" both names start with "tab7-4321-1a-2b" and differ only in
// the extension. sidecar_of depends on that to get from one to the other.
SnapshotPaths tab_snapshot_paths_in(const fs::path& folder, std::string_view session, std::uint64_t tab_id) {
  const std::string stem = fmt::format("tab{}-{}", tab_id, session);
  return {folder / (stem + "." + std::string(kSnapshotExtension)), folder / (stem + ".meta")};
}

SnapshotPaths book_snapshot_paths_in(const fs::path& folder, std::string_view session) {
  const std::string stem = fmt::format("book-{}", session);
  return {folder / (stem + "." + std::string(kBookSnapshotExtension)), folder / (stem + ".meta")};
}

// Takes the session lock before handing out a path, so other processes can see that this session
// is alive before its first snapshot exists. A failed lock does not stop the backup; the paths are
// returned all the same.
std::optional<SnapshotPaths> tab_snapshot_paths(std::uint64_t tab_id) {
  const auto folder = recovery_folder_path();
  if (!folder) return std::nullopt;
  (void)ensure_own_session_lock(*folder);
  return tab_snapshot_paths_in(*folder, session_id(), tab_id);
}

std::optional<SnapshotPaths> book_snapshot_paths() {
  const auto folder = recovery_folder_path();
  if (!folder) return std::nullopt;
  (void)ensure_own_session_lock(*folder);
  return book_snapshot_paths_in(*folder, session_id());
}

// The lock is tried once per process, with the folder of the first call; later calls return that
// first outcome whatever folder they pass. call_once makes simultaneous first calls wait for the
// one attempt.
const std::expected<void, std::string>& ensure_own_session_lock(const fs::path& folder) {
  // Held until the process ends: the kernel releases it then, and nothing ever deletes it.
  static std::optional<ConfigLock> held;
  static std::expected<void, std::string> outcome;
  static std::once_flag once;
  std::call_once(once, [&folder] {
    auto lock = acquire_config_lock(folder, session_lock_name(session_id()), 2);
    if (lock) {
      held.emplace(std::move(*lock));
    } else {
      outcome = std::unexpected(std::move(lock.error()));
    }
  });
  return outcome;
}

// Gives no lock for any failure, not just for a lock held elsewhere, so a session whose state is
// unknown is treated as still running.
std::optional<ConfigLock> lock_recovery_session(const fs::path& folder, std::string_view session_id) {
  auto lock = acquire_config_lock(folder, session_lock_name(session_id), 0);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

namespace {
constexpr std::string_view kStagingLogPrefix = ".staging-folders-";
constexpr std::string_view kStagingLogExtension = ".log";
}  // namespace

fs::path staging_folder_log_in(const fs::path& folder, std::string_view session) {
  return folder / fmt::format("{}{}{}", kStagingLogPrefix, session, kStagingLogExtension);
}

// Returns what was found so far when the folder cannot be listed to its end, and nothing when it
// cannot be opened.
std::vector<EndedStagingLog> ended_sessions_staging_logs(const fs::path& folder, std::string_view own_session) {
  std::vector<EndedStagingLog> ended;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return ended;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    if (!name.starts_with(kStagingLogPrefix) || !name.ends_with(kStagingLogExtension)) continue;
    // The subtraction cannot wrap: the prefix ends in a dash and the extension contains none, so
    // the two cannot overlap in a name that matches both.
    const std::string id =
        name.substr(kStagingLogPrefix.size(), name.size() - kStagingLogPrefix.size() - kStagingLogExtension.size());
    if (!is_valid_session_id(id) || id == own_session) continue;
    // A session that still runs may go on writing beside its folders: its log stays.
    if (!lock_recovery_session(folder, id)) continue;
    // The lock taken in the test above was a temporary and is gone by now; it only showed that the
    // session had ended.
    ended.push_back({it->path(), read_staging_folder_log(it->path())});
  }
  return ended;
}

// Meant to run after the staging files were swept: a log stays while one of its folders still
// holds a staging file, so a later sweep can find that folder again. A folder that cannot be
// opened counts as holding none, and a log that lists no folders is removed.
void remove_swept_staging_logs(const std::vector<EndedStagingLog>& logs) {
  const auto holds_staging = [](const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().native();
      if (is_staging_file_name(name) || animation_staging_name(name)) return true;
    }
    return false;
  };
  for (const EndedStagingLog& l : logs) {
    if (std::any_of(l.folders.begin(), l.folders.end(), holds_staging)) continue;
    std::error_code ignored;
    fs::remove(l.log, ignored);
  }
}

SnapshotReservation::SnapshotReservation(fs::path snapshot, fs::path reservation)
    : snapshot_(std::move(snapshot)), reservation_(std::move(reservation)) {}

// The source gives up ownership, so its destructor deletes nothing. Otherwise returning a
// reservation by value would remove the files it had just claimed.
SnapshotReservation::SnapshotReservation(SnapshotReservation&& other) noexcept
    : snapshot_(std::move(other.snapshot_)),
      reservation_(std::move(other.reservation_)),
      kept_(other.kept_),
      owned_(std::exchange(other.owned_, false)) {}

// The reservation file goes in either case; the snapshot stays only when kept_ is set.
SnapshotReservation::~SnapshotReservation() {
  if (!owned_) return;
  remove_quietly(reservation_);
  if (!kept_) remove_quietly(snapshot_);
}

std::expected<SnapshotReservation, std::string> reserve_gpu_failure_snapshot(const fs::path& folder,
                                                                             std::string_view session,
                                                                             std::string_view tag,
                                                                             std::string_view extension) {
  static std::atomic<std::uint64_t> counter{0};
  // The id must be valid for session_id_of_snapshot to find it again in front of the double dash.
  if (!is_valid_session_id(session)) return std::unexpected("invalid GPU recovery session namespace");
  // O_EXCL makes creation fail with EEXIST if the name is taken, so two processes cannot claim the
  // same one. The descriptor is closed at once, as only the file's existence matters here.
  auto create_new = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  };
  for (int attempt = 0; attempt < kReservationAttempts; ++attempt) {
    // The counter is shared by the whole process, so each attempt here and in other threads gets a
    // new number.
    const std::uint64_t n = counter.fetch_add(1);
    const std::string stem = fmt::format("gpu-failure-{}--{}-{}", session, n, tag);
    const fs::path snapshot = folder / fmt::format("{}.{}", stem, extension);
    const fs::path reservation = folder / (stem + ".reserve");
    // The reservation's name leaves out the extension, so it claims the stem for snapshots of any
    // extension. A taken name moves on to the next number; another error, such as a folder that
    // cannot be written, would hardly change with the number and ends the search.
    if (const int error = create_new(reservation); error == EEXIST) {
      continue;
    } else if (error != 0) {
      return std::unexpected(fmt::format("could not reserve recovery snapshot: {}", system_error_text(error)));
    }
    if (const int error = create_new(snapshot); error != 0) {
      // The stem was free but the snapshot's name was not: the reservation just made is undone
      // before the next attempt or the error return, as no object owns it yet.
      remove_quietly(reservation);
      if (error == EEXIST) continue;
      return std::unexpected(fmt::format("could not reserve recovery snapshot: {}", system_error_text(error)));
    }
    // Both files exist and are empty at this point, and the returned object now owns them.
    return SnapshotReservation(snapshot, reservation);
  }
  return std::unexpected("could not reserve a unique recovery snapshot name");
}

fs::path sidecar_of(const fs::path& snapshot) {
  fs::path sidecar = snapshot;
  sidecar.replace_extension("meta");
  return sidecar;
}

// Builds the paths without taking the session lock, since nothing is written. It reaches only
// files of this process's own session; tab_id is ignored for the Book, and missing files are no
// error.
void remove_snapshot_pair(SnapshotTarget kind, std::uint64_t tab_id) {
  const auto folder = recovery_folder_path();
  if (!folder) return;
  const SnapshotPaths paths = kind == SnapshotTarget::Book ? book_snapshot_paths_in(*folder, session_id())
                                                           : tab_snapshot_paths_in(*folder, session_id(), tab_id);
  remove_quietly(paths.snapshot);
  remove_quietly(paths.sidecar);
}

void move_snapshot_with_meta(const fs::path& from, const fs::path& to, const fs::path& sidecar_to,
                             const std::optional<std::string>& meta_text) {
  const fs::path old_sidecar = sidecar_of(from);
  // Without text the old sidecar goes first, so it is gone even if the paths turn out equal or the
  // rename fails.
  if (!meta_text) remove_quietly(old_sidecar);
  if (from.lexically_normal() == to.lexically_normal()) return;
  std::error_code error;
  fs::rename(from, to, error);
  // The snapshot did not move, so its sidecar must stay beside it.
  if (error) return;
  if (meta_text) {
    fs::rename(old_sidecar, sidecar_to, error);
    if (!error) return;
    // The old sidecar could not be moved, for instance because it never existed, so it is written
    // anew from the text. If that fails too, a stale file at the target is removed rather than
    // left to describe the moved snapshot.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(meta_text->data()),
                                              meta_text->size());
    if (!write_file_durably(sidecar_to, bytes)) remove_quietly(sidecar_to);
  } else {
    remove_quietly(old_sidecar);
    // An older sidecar at the target would otherwise give the moved snapshot a wrong source.
    remove_quietly(sidecar_to);
  }
}

bool is_inside_folder(const fs::path& path, const fs::path& folder) {
  std::error_code ea, eb;
  const fs::path canonical_path = fs::canonical(path, ea);
  const fs::path canonical_folder = fs::canonical(folder, eb);
  // Both paths are used resolved, or both as given. If one does not exist, comparing a resolved
  // path with an unresolved one could miss a match across a symlink.
  const fs::path& p = ea || eb ? path : canonical_path;
  const fs::path& f = ea || eb ? folder : canonical_folder;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    // Whole components are compared, so "/a/bc" is not inside "/a/b".
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

bool is_inside_recovery_folder(const fs::path& path) {
  const auto folder = recovery_folder_path();
  return folder && is_inside_folder(path, *folder);
}

// None means there is no source to record: the document has no path, or its path is itself in the
// recovery folder. An empty string still makes a sidecar, but one that names no source.
std::optional<std::string> meta_text_for(const std::optional<fs::path>& path) {
  if (!path || is_inside_recovery_folder(*path)) return std::nullopt;
  std::string text = path->string();
  // A name that is not UTF-8 could only be recorded lossily, and a lossy path could name
  // another file: such a snapshot is reopened without a source instead.
  if (!valid_utf8(text)) return std::string();
  return text;
}

std::optional<fs::path> read_meta_sidecar(const fs::path& snapshot, const fs::path& folder) {
  const fs::path sidecar = sidecar_of(snapshot);
  struct stat st {};
  // lstat does not follow a symlink, so a link in the sidecar's place is refused, as is a FIFO,
  // which could block the read.
  if (::lstat(sidecar.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kMetaSidecarLimit) return std::nullopt;
  auto bytes = read_bounded_file(sidecar, kMetaSidecarLimit);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!valid_utf8(text)) return std::nullopt;
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  // A blank sidecar, such as the empty one run_backup_job writes for a tab without text, means no
  // source.
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  fs::path source = text.substr(first, last - first + 1);
  // Mirrors meta_text_for: a file in the recovery folder is not reported as the document's source.
  if (is_inside_folder(source, folder)) return std::nullopt;
  return source;
}

}  // namespace quoril
