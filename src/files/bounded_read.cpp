#include "files/bounded_read.h"

#include "common/memory_guard.h"
#include "files/file_syscalls.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

namespace quoril {
namespace {

constexpr std::size_t kReadChunk = 65536;

std::unexpected<BoundedReadError> fail(auto error) {
  return std::unexpected(BoundedReadError{error});
}

// Grows the buffer's capacity to at least `needed`, refusing what the system cannot give.
bool reserve_checked(std::vector<std::uint8_t>& buffer, std::uint64_t capacity) {
  if (capacity <= buffer.capacity()) return true;
  // Linux overcommits: a reservation past what the system can hand out would "succeed"
  // and the process be killed later, so it counts as failed.
  if (!allocation_may_succeed(capacity - buffer.capacity())) return false;
  if (capacity > buffer.max_size()) return false;
  try {
    buffer.reserve(static_cast<std::size_t>(capacity));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// A read that knows it needs this much more of the file reads the rest straight into place, in
// ranges side by side: read a chunk at a time on one thread, a gigabyte's copies and page
// faults take over a second.
constexpr std::uint64_t kReadAtOnceFrom = 64ull << 20;
constexpr std::uint64_t kReadAtOnceRange = 16ull << 20;

// Runs work(k) for every k below `count` on as many threads as the process may use (at most 8),
// each taking the next k. The launcher compiles this file too, so it uses no task pool.
template <typename Work>
void on_threads(std::uint64_t count, const Work& work) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int usable = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
  const std::uint64_t threads = std::min<std::uint64_t>({count, std::uint64_t(std::max(usable, 1)), 8});
  std::atomic<std::uint64_t> next{0};
  const auto run = [&] {
    for (std::uint64_t k = next++; k < count; k = next++) work(k);
  };
  std::vector<std::thread> others;
  try {
    for (std::uint64_t t = 1; t < threads; ++t) others.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones there take the rest.
  }
  run();
  for (std::thread& t : others) t.join();
}

// The file from the offset just past `contents` up to `wanted` (no more than the capacity
// reserved), in ranges read at once into pages made resident beforehand the same way (one
// thread's faults on fresh pages would cost as much as the reads). A range that comes short
// (the file shrank) ends the contents there.
std::expected<void, BoundedReadError> read_rest_at_once(int fd, std::vector<std::uint8_t>& contents,
                                                        std::uint64_t wanted) {
  const std::uint64_t from = contents.size();
  const std::uint64_t ranges = (wanted - from + kReadAtOnceRange - 1) / kReadAtOnceRange;
  const auto range = [&](std::uint64_t k) {
    const std::uint64_t at = from + k * kReadAtOnceRange;
    return std::pair{at, std::min(kReadAtOnceRange, wanted - at)};
  };
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
  on_threads(ranges, [&](std::uint64_t k) {
    const auto [at, n] = range(k);
    const auto first = (reinterpret_cast<std::uintptr_t>(contents.data() + at) + page - 1) / page * page;
    const auto last = reinterpret_cast<std::uintptr_t>(contents.data() + at + n) / page * page;
    // Only a hint (older systems refuse it): the pages are then made as they are written.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  });
  contents.resize(static_cast<std::size_t>(wanted));
  std::atomic<std::uint64_t> end{wanted};
  std::atomic<int> error{0};
  on_threads(ranges, [&](std::uint64_t k) {
    const auto [at, n] = range(k);
    const ssize_t got = pread_fully(fd, std::span(contents.data() + at, static_cast<std::size_t>(n)), at);
    if (got < 0) {
      int none = 0;
      error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
      return;
    }
    if (static_cast<std::uint64_t>(got) == n) return;
    const std::uint64_t stop = at + static_cast<std::uint64_t>(got);
    for (std::uint64_t seen = end.load(); stop < seen && !end.compare_exchange_weak(seen, stop);) {
    }
  });
  if (error.load() != 0) return fail(BoundedReadError::Io{error.load()});
  contents.resize(static_cast<std::size_t>(end.load()));
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, BoundedReadError> read_bounded_file(
    const std::filesystem::path& path, std::uint64_t limit) {
  return read_bounded_file(path, limit, {});
}

std::expected<std::vector<std::uint8_t>, BoundedReadError> read_bounded_file(
    const std::filesystem::path& path, std::uint64_t limit, const ReadNeeded& needed) {
  using E = BoundedReadError;
  FileSyscalls& sys = file_syscalls();
  struct stat st {};
  if (path.native().find('\0') != std::string::npos) return fail(E::Io{EINVAL});
  if (sys.fstatat(AT_FDCWD, path.c_str(), &st, 0) != 0) return fail(E::Io{errno});
  if (!S_ISREG(st.st_mode)) return fail(E::NotRegularFile{});

  UniqueFd fd(sys.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!fd) return fail(E::Io{errno});
  if (sys.fstat(fd.get(), &st) != 0) return fail(E::Io{errno});
  if (!S_ISREG(st.st_mode)) return fail(E::NotRegularFile{});
  const auto reported = static_cast<std::uint64_t>(st.st_size);
  if (reported > limit) return fail(E::TooLarge{reported});

  std::vector<std::uint8_t> contents;
  // A read that may end early takes room once it knows how much it needs.
  if (!needed && !reserve_checked(contents, reported)) return fail(E::OutOfMemory{});

  const std::uint64_t past_limit =
      limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  std::uint64_t allowance = past_limit;
  std::vector<std::uint8_t> chunk(kReadChunk);
  std::optional<std::uint64_t> wanted;
  for (;;) {
    if (needed && !wanted) {
      wanted = needed(contents, reported);
      if (wanted && !reserve_checked(contents, std::min(*wanted, reported))) return fail(E::OutOfMemory{});
    }
    if (wanted && contents.size() >= *wanted) {
      contents.resize(static_cast<std::size_t>(*wanted));
      return contents;
    }
    if (wanted && *wanted <= reported && *wanted - contents.size() >= kReadAtOnceFrom) {
      if (auto rest = read_rest_at_once(fd.get(), contents, *wanted); !rest) return std::unexpected(rest.error());
      return contents;
    }
    // A read that knows how much it needs asks for no more: a last chunk past it would grow
    // the buffer to twice its size, copying everything read so far.
    const std::uint64_t room = wanted ? *wanted - contents.size() : allowance;
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::uint64_t>({kReadChunk, allowance, room}));
    if (ask == 0) return fail(E::TooLarge{past_limit});
    const ssize_t n = sys.read(fd.get(), chunk.data(), ask);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(E::Io{errno});
    }
    if (n == 0) return contents;
    const auto got = static_cast<std::uint64_t>(n);
    allowance -= got;
    const std::uint64_t needed = contents.size() + got;
    if (needed > limit) return fail(E::TooLarge{past_limit});
    if (needed > contents.capacity()) {
      const std::uint64_t doubled = 2 * static_cast<std::uint64_t>(contents.capacity());
      if (!reserve_checked(contents, std::min(std::max(needed, doubled), limit)))
        return fail(E::OutOfMemory{});
    }
    contents.insert(contents.end(), chunk.begin(), chunk.begin() + n);
  }
}

}  // namespace quoril
