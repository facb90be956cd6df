#include "files/mapped_read.h"

#include "files/file_syscalls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <algorithm>

namespace quoril {
namespace {

// The mappings a SIGBUS may come from. The handler reads them without a lock: a slot is taken
// by a compare-and-swap of `begin` from 0 to kTaken, filled, then opened with its real start;
// it is given back by clearing `begin` before its unmap.
constexpr std::uintptr_t kTaken = 1;
struct GuardSlot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
constexpr std::size_t kGuardSlots = 64;
std::array<GuardSlot, kGuardSlots> g_guard_slots;
struct sigaction g_bus_before {};
std::once_flag g_bus_handler_installed;
std::atomic<bool> g_bus_handler_ready{false};
std::uintptr_t g_page_bytes = 4096;  // set before the handler is

void guarded_bus_handler(int signo, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t page = g_page_bytes;
  for (GuardSlot& slot : g_guard_slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin <= kTaken || at < begin || at >= slot.end.load(std::memory_order_acquire)) continue;
    // The page the file no longer has becomes a page of zeros, and the read goes on: the
    // reader checks the mapping once it is done.
    void* zeros = ::mmap(reinterpret_cast<void*>(at / page * page), page, PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      slot.cut.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  // Not a guarded page: as before this handler was put in front.
  if (g_bus_before.sa_flags & SA_SIGINFO) {
    if (g_bus_before.sa_sigaction) return g_bus_before.sa_sigaction(signo, info, context);
  } else if (g_bus_before.sa_handler != SIG_DFL && g_bus_before.sa_handler != SIG_IGN) {
    return g_bus_before.sa_handler(signo);
  }
  // The default: the fault comes again on return and ends the process by it.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(SIGBUS, &plain, nullptr);
}

void install_bus_handler() {
  if (const long page = ::sysconf(_SC_PAGESIZE); page > 0) g_page_bytes = static_cast<std::uintptr_t>(page);
  struct sigaction ours {};
  ours.sa_sigaction = guarded_bus_handler;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  if (::sigaction(SIGBUS, &ours, &g_bus_before) == 0) g_bus_handler_ready.store(true);
}

std::optional<std::size_t> take_guard_slot(std::uintptr_t begin, std::uintptr_t end) {
  for (std::size_t i = 0; i < kGuardSlots; ++i) {
    GuardSlot& slot = g_guard_slots[i];
    std::uintptr_t none = 0;
    if (!slot.begin.compare_exchange_strong(none, kTaken, std::memory_order_acq_rel)) continue;
    slot.cut.store(false, std::memory_order_relaxed);
    slot.end.store(end, std::memory_order_relaxed);
    slot.begin.store(begin, std::memory_order_release);
    return i;
  }
  return std::nullopt;
}

}  // namespace

MappedFile::MappedFile(int fd, const std::uint8_t* data, std::uint64_t size, std::size_t guard)
    : fd_(fd), data_(data), size_(size), guard_(guard) {}

MappedFile::~MappedFile() {
  g_guard_slots[guard_].begin.store(0, std::memory_order_release);
  ::munmap(const_cast<std::uint8_t*>(data_), size_);
  file_syscalls().close(fd_);
}

void MappedFile::load(std::uint64_t first, std::uint64_t count) const {
  if (first >= size_) return;
  count = std::min(count, size_ - first);
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t from = first / page * page;
#ifdef MADV_POPULATE_READ
  // A cut found here is a SIGBUS no more than a read's; an old kernel's refusal leaves the
  // pages to come as they are read.
  if (::madvise(const_cast<std::uint8_t*>(data_) + from, first + count - from, MADV_POPULATE_READ) == 0) return;
#endif
  (void)::madvise(const_cast<std::uint8_t*>(data_) + from, first + count - from, MADV_WILLNEED);
}

bool MappedFile::intact() const {
  if (g_guard_slots[guard_].cut.load(std::memory_order_acquire)) return false;
  struct stat st {};
  return file_syscalls().fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size_;
}

std::shared_ptr<const MappedFile> map_file_for_reading(const std::filesystem::path& path, std::uint64_t limit) {
  if (path.native().find('\0') != std::string::npos) return nullptr;
  std::call_once(g_bus_handler_installed, install_bus_handler);
  if (!g_bus_handler_ready.load()) return nullptr;
  FileSyscalls& sys = file_syscalls();
  // Non-blocking, as the bounded read opens: a special file swapped in cannot make it wait.
  UniqueFd fd(sys.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!fd) return nullptr;
  struct stat st {};
  if (sys.fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit || size > std::uint64_t(SIZE_MAX)) return nullptr;
  void* at = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (at == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  const auto guard = take_guard_slot(begin, begin + size);
  if (!guard) {
    ::munmap(at, static_cast<std::size_t>(size));
    return nullptr;
  }
  auto* mapped = new (std::nothrow) MappedFile(fd.get(), static_cast<const std::uint8_t*>(at), size, *guard);
  if (!mapped) {
    g_guard_slots[*guard].begin.store(0, std::memory_order_release);
    ::munmap(at, static_cast<std::size_t>(size));
    return nullptr;
  }
  fd.release();  // the mapping's now, to tell whether the file changed size
  try {
    return std::shared_ptr<const MappedFile>(mapped);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the mapping was let go with its control block
  }
}

}  // namespace quoril
