#include "files/bounded_read.h"

#include "common/memory_guard.h"
#include "files/file_syscalls.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>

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
