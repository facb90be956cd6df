#include "files/staging_cleanup.h"

#include "files/file_syscalls.h"
#include "files/staged_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

namespace quoril {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kStagingHexDigits = 32;
constexpr std::size_t kPathBytes = 4096;

enum SlotState : int { kFree = 0, kBusy = 1, kEntered = 2, kReserved = 3 };

// One staging file being written. `state` publishes the rest: a reader (the signal handler
// among them) looks at the other fields only after seeing kEntered with acquire order.
// Nothing here owns memory, so the table has no destructor to run at exit: a worker still
// writing (a Home picture, say) while the program ends keeps a table that is whole.
struct OpenStagingSlot {
  std::atomic<int> state{kFree};
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  int lock_fd = -1;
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

}  // namespace

bool is_staging_file_name(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + kStagingHexDigits || !name.starts_with(kStagingPrefix)) return false;
  for (char c : name.substr(kStagingPrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

int reserve_open_staging_file(const fs::path& path) {
  const std::string text = absolute_text(path);
  if (text.size() >= kPathBytes || path.native().size() >= kPathBytes) return -1;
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

void leave_open_staging_file(const fs::path& path) {
  // By the name the writer gave, not the absolute one: a relative name stays the writer's
  // even when the working folder changed meanwhile.
  for (OpenStagingSlot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) != kEntered) continue;
    if (path.native() != std::string_view(slot.given.data())) continue;
    int expected = kEntered;
    if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acq_rel)) continue;
    ::close(slot.lock_fd);
    slot.lock_fd = -1;
    slot.state.store(kFree, std::memory_order_release);
    return;
  }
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
    // Being created: the fresh random name is the writer's own, made with O_EXCL.
    if (state == kReserved) ::unlink(slot.path.data());
    if (state != kEntered) continue;
    // A committed write may have left the name to the replaced file's bytes, or to nothing:
    // only the file that was entered goes.
    if (names_its_file(slot)) ::unlink(slot.path.data());
  }
  errno = saved_errno;
}

StagingSweep remove_abandoned_staging_files(const fs::path& folder, std::chrono::system_clock::time_point older_than) {
  StagingSweep sweep;
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return sweep;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return sweep;
  const uid_t me = ::geteuid();
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().native();
    if (!is_staging_file_name(name)) continue;
    // O_NOFOLLOW: a link of that name is never followed, nor removed.
    UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) continue;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (!older(st.st_mtim, older_than)) continue;
    // Held by a writer that still runs: not abandoned.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Removed while locked, and only while the name still holds the file inspected.
    struct stat now {};
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || identity_of(now) != identity_of(st))
      continue;
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0) continue;
    ++sweep.removed;
    sweep.bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return sweep;
}

}  // namespace quoril
