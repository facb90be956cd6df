#include "files/staging_cleanup.h"

#include "files/bounded_read.h"
#include "files/file_syscalls.h"
#include "files/staged_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace quoril {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kStagingHexDigits = 32;
constexpr std::size_t kPathBytes = 4096;

// kRemoving: a signal handler took an entered folder and is emptying it.
enum SlotState : int { kFree = 0, kBusy = 1, kEntered = 2, kReserved = 3, kRemoving = 4 };

// One staging file being written. `state` publishes the rest: a reader (the signal handler
// among them) looks at the other fields only after seeing kEntered with acquire order.
// Nothing here owns memory, so the table has no destructor to run at exit: a worker still
// writing (a Home picture, say) while the program ends keeps a table that is whole.
struct OpenStagingSlot {
  std::atomic<int> state{kFree};
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  int lock_fd = -1;
  bool folder = false;
  std::array<char, kPathBytes> path{};   // absolute, for the handler
  std::array<char, kPathBytes> given{};  // as the writer names it, to end the entry by
};
static_assert(std::is_trivially_destructible_v<OpenStagingSlot>);

std::array<OpenStagingSlot, kOpenStagingSlots> g_slots;

// The path as the table keeps it: absolute, so a handler needs no folder descriptor that may
// have been closed and reused.
std::string absolute_text(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal().native();
}

bool older(const struct timespec& modified, std::chrono::system_clock::time_point limit) {
  const auto since = std::chrono::seconds(modified.tv_sec) + std::chrono::nanoseconds(modified.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since)) <
         limit;
}

// Whether the slot's absolute path still names the file that was entered. Async-signal-safe.
bool names_its_file(const OpenStagingSlot& slot) {
  struct stat st {};
  return ::fstatat(AT_FDCWD, slot.path.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         static_cast<std::uint64_t>(st.st_dev) == slot.device && static_cast<std::uint64_t>(st.st_ino) == slot.inode;
}

// Every entry of an entered staging folder, then the folder. Async-signal-safe: the entries
// are read with getdents64 into a buffer on the stack. A writer still adding frames makes the
// folder's removal fail, so it is read again a few times.
void remove_folder_now(const OpenStagingSlot& slot) {
  const int dir = ::open(slot.path.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st {};
  if (::fstat(dir, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != slot.device ||
      static_cast<std::uint64_t>(st.st_ino) != slot.inode) {
    ::close(dir);
    return;
  }
  alignas(8) char buffer[4096];
  for (int pass = 0; pass < 4; ++pass) {
    ::lseek(dir, 0, SEEK_SET);
    for (;;) {
      const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        ::unlinkat(dir, name, 0);
      }
    }
    if (::unlinkat(AT_FDCWD, slot.path.data(), AT_REMOVEDIR) == 0 || errno != ENOTEMPTY) break;
  }
  ::close(dir);
}

// The decimal digits before `end` (or the string's end), taken off `rest`; too large a number
// saturates.
std::optional<long> digits_until(std::string_view& rest, char end) {
  const std::size_t stop = rest.find(end);
  const std::string_view number = rest.substr(0, stop);
  if (number.empty() || number.size() > 19) return std::nullopt;
  long value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value > (LONG_MAX - (c - '0')) / 10 ? LONG_MAX : value * 10 + (c - '0');
  }
  rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop + 1);
  return value;
}

// A process of that number runs (another user's included); an impossible number counts as
// running, so nothing is removed for it.
bool process_runs(long pid) {
  if (pid <= 0 || pid > INT_MAX) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The frames folder `name` (open as `held`, locked) emptied and removed, with the bytes it
// held; none, and nothing removed, when it holds anything but plain files or holds an earlier
// frame moved aside by a publication (".previous-"), the user's file to keep.
std::optional<std::uint64_t> remove_abandoned_frames(int parent, const std::string& name, int held) {
  const int listing_fd = ::dup(held);
  if (listing_fd < 0) return std::nullopt;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd), ::closedir);
  if (!listing) {
    ::close(listing_fd);
    return std::nullopt;
  }
  std::vector<std::string> entries;
  std::uint64_t bytes = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    struct stat st {};
    if (entry_name.starts_with(".previous-") || ::fstatat(held, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      return std::nullopt;
    entries.emplace_back(entry_name);
    bytes += static_cast<std::uint64_t>(st.st_size);
  }
  for (const std::string& entry : entries)
    if (::unlinkat(held, entry.c_str(), 0) != 0 && errno != ENOENT) return std::nullopt;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return std::nullopt;
  return bytes;
}

// The folder log of this session and the folders already entered in it.
struct FolderLog {
  std::mutex mutex;
  fs::path file;
  std::set<std::string> entered;
};
FolderLog& folder_log() {
  static FolderLog* log = new FolderLog;  // never destroyed: a worker may still save at exit
  return *log;
}

// Enters the folder of `absolute_path` (a staging file's) in the log, once. The bookkeeping
// bypasses the syscall table, as the slots do; a failed write only loses the hint.
void enter_staging_folder(const std::string& absolute_path) {
  const std::string folder = fs::path(absolute_path).parent_path().native();
  if (folder.empty()) return;
  FolderLog& log = folder_log();
  const std::lock_guard lock(log.mutex);
  if (log.file.empty() || log.entered.contains(folder)) return;
  const int fd = ::open(log.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = folder + '\0';
  const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (whole) log.entered.insert(folder);
}

}  // namespace

void set_staging_folder_log(const fs::path& log) {
  FolderLog& l = folder_log();
  const std::lock_guard lock(l.mutex);
  l.file = log;
  l.entered.clear();
}

std::vector<fs::path> read_staging_folder_log(const fs::path& log) {
  std::vector<fs::path> folders;
  auto bytes = read_bounded_file(log, kStagingFolderLogLimit);
  if (!bytes) return folders;
  std::set<std::string> seen;
  std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Only whole entries count: a write cut short leaves a last one without its end.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) break;
    const std::string folder(rest.substr(0, end));
    rest = rest.substr(end + 1);
    if (folder.empty() || folder.front() != '/' || !seen.insert(folder).second) continue;
    folders.emplace_back(folder);
  }
  return folders;
}

std::optional<AnimationStagingName> animation_staging_name(std::string_view name) {
  if (!name.starts_with(kAnimationStagingPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kAnimationStagingPrefix.size());
  const auto pid = digits_until(rest, '-');
  if (!pid || !digits_until(rest, '-') || !digits_until(rest, '.')) return std::nullopt;
  if (rest == "part") return AnimationStagingName{*pid, AnimationStagingKind::File};
  if (rest == "frames") return AnimationStagingName{*pid, AnimationStagingKind::Folder};
  return std::nullopt;
}

bool is_staging_file_name(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + kStagingHexDigits || !name.starts_with(kStagingPrefix)) return false;
  for (char c : name.substr(kStagingPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

int reserve_open_staging_file(const fs::path& path, bool folder) {
  const std::string text = absolute_text(path);
  if (text.size() >= kPathBytes || path.native().size() >= kPathBytes) return -1;
  // Before the file exists, so a crash at any later point leaves its folder on record.
  enter_staging_folder(text);
  int found = -1;
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    int expected = kFree;
    if (g_slots[i].state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) {
      found = static_cast<int>(i);
      break;
    }
  }
  // All taken: an entry whose name no longer holds its file belongs to a write that ended
  // without saying so, and gives its slot up.
  for (std::size_t i = 0; found < 0 && i < g_slots.size(); ++i) {
    OpenStagingSlot& slot = g_slots[i];
    if (slot.state.load(std::memory_order_acquire) != kEntered || names_its_file(slot)) continue;
    int expected = kEntered;
    if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) continue;
    ::close(slot.lock_fd);
    slot.lock_fd = -1;
    found = static_cast<int>(i);
  }
  if (found < 0) return -1;
  OpenStagingSlot& slot = g_slots[static_cast<std::size_t>(found)];
  slot.device = slot.inode = 0;
  slot.folder = folder;
  std::memcpy(slot.path.data(), text.c_str(), text.size() + 1);
  std::memcpy(slot.given.data(), path.c_str(), path.native().size() + 1);
  slot.state.store(kReserved, std::memory_order_release);
  return found;
}

void release_open_staging_file(int reserved) {
  if (reserved < 0 || static_cast<std::size_t>(reserved) >= g_slots.size()) return;
  int expected = kReserved;
  g_slots[static_cast<std::size_t>(reserved)].state.compare_exchange_strong(expected, kFree,
                                                                             std::memory_order_acq_rel);
}

void enter_open_staging_file(int reserved, int folder, std::string_view name, int fd) {
  if (reserved < 0 || static_cast<std::size_t>(reserved) >= g_slots.size()) return;
  OpenStagingSlot& slot = g_slots[static_cast<std::size_t>(reserved)];
  // The bookkeeping bypasses the syscall table: tests that fail the write's own calls must
  // not see these, nor have them fail.
  struct stat created {};
  const std::string file(name);
  // A descriptor of its own: the writer closes its descriptor before the commit, and the
  // lock must last until the file is in place.
  const int lock = ::fstat(fd, &created) == 0
                       ? ::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                       : -1;
  struct stat locked {};
  if (lock < 0 || ::fstat(lock, &locked) != 0 || identity_of(locked) != identity_of(created) ||
      ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (lock >= 0) ::close(lock);
    release_open_staging_file(reserved);
    return;
  }
  int expected = kReserved;
  if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) {
    ::close(lock);
    return;
  }
  slot.device = identity_of(created).device;
  slot.inode = identity_of(created).inode;
  slot.lock_fd = lock;
  slot.state.store(kEntered, std::memory_order_release);
}

bool leave_open_staging_file(const fs::path& path) {
  // By the name the writer gave, not the absolute one: a relative name stays the writer's
  // even when the working folder changed meanwhile.
  for (OpenStagingSlot& slot : g_slots) {
    const int state = slot.state.load(std::memory_order_acquire);
    if (state != kEntered && state != kRemoving) continue;
    if (path.native() != std::string_view(slot.given.data())) continue;
    int expected = kEntered;
    if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) {
      if (expected == kRemoving) return false;
      continue;
    }
    ::close(slot.lock_fd);
    slot.lock_fd = -1;
    slot.state.store(kFree, std::memory_order_release);
    return true;
  }
  return true;
}

std::size_t open_staging_file_count() {
  std::size_t count = 0;
  for (const OpenStagingSlot& slot : g_slots)
    if (slot.state.load(std::memory_order_acquire) == kEntered) ++count;
  return count;
}

void remove_open_staging_files_now() noexcept {
  const int saved_errno = errno;
  for (OpenStagingSlot& slot : g_slots) {
    const int state = slot.state.load(std::memory_order_acquire);
    // Being created: the fresh random name is the writer's own, made with O_EXCL (a folder is
    // still empty).
    if (state == kReserved) slot.folder ? ::rmdir(slot.path.data()) : ::unlink(slot.path.data());
    if (state != kEntered) continue;
    if (slot.folder) {
      // Taken first, so its writer cannot leave it and move anything of the user's into it.
      int expected = kEntered;
      if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acq_rel)) remove_folder_now(slot);
      continue;
    }
    // A committed write may have left the name to the replaced file's bytes, or to nothing:
    // only the file that was entered goes.
    if (names_its_file(slot)) ::unlink(slot.path.data());
  }
  errno = saved_errno;
}

FolderCreationLock::FolderCreationLock(int folder, const fs::path& folder_path) noexcept {
  // An animation's frames folder is held whole by its writer's own lock, and no sweep looks
  // inside it while that runs: the frames written there need no more.
  if (folder < 0 || animation_staging_name(folder_path.filename().native())) return;
  // A sweep holds the folder a moment. Without the lock (one that stays busy, a file system
  // that refuses flock) the file is protected as before, by its own lock soon after and by its
  // age.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::flock(folder, LOCK_SH | LOCK_NB) == 0) {
      folder_ = folder;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    ::usleep(2000);
  }
}

FolderCreationLock::~FolderCreationLock() {
  if (folder_ >= 0) ::flock(folder_, LOCK_UN);
}

StagingSweep remove_abandoned_staging_files(const fs::path& folder, std::chrono::system_clock::time_point older_than) {
  StagingSweep sweep;
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return sweep;
  // A writer holds the folder only while it creates a file and locks it, a moment; one that
  // stays busy longer (a process stopped in that moment) leaves the folder to a later sweep
  // rather than hold a start.
  int busy = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    busy = ::flock(dir.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (busy != EWOULDBLOCK && busy != EINTR) break;
    ::usleep(2000);
  }
  if (busy == EWOULDBLOCK || busy == EINTR) return sweep;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return sweep;
  const uid_t me = ::geteuid();
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    const auto animation = animation_staging_name(name);
    if (!animation && !is_staging_file_name(name)) continue;
    const bool frames = animation && animation->kind == AnimationStagingKind::Folder;
    // O_NOFOLLOW: a link of that name is never followed, nor removed.
    UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) continue;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !(frames ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) || st.st_uid != me)
      continue;
    if (!older(st.st_mtim, older_than)) continue;
    if (animation && process_runs(animation->pid)) continue;
    // Held by a writer that still runs: not abandoned.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Removed while locked, and only while the name still holds the file inspected.
    struct stat now {};
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || identity_of(now) != identity_of(st))
      continue;
    if (frames) {
      const auto held = remove_abandoned_frames(dir.get(), name, file.get());
      if (!held) continue;
      ++sweep.removed;
      sweep.bytes += *held;
      continue;
    }
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0) continue;
    ++sweep.removed;
    sweep.bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return sweep;
}

}  // namespace quoril
