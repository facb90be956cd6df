/*
 * Forwards file operations to the C library through a table of virtual methods that can be swapped
 * at run time. One atomic pointer, shared by the whole process, names the table in force and
 * starts at the real one. ScopedFileSyscalls exchanges that pointer and later puts the old value
 * back, while pread_fully and UniqueFd look it up at each call, so an installed table also sees
 * their reads and closes.
 */
#include "files/file_syscalls.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>

namespace quoril {
namespace {

FileSyscalls g_real_calls;
std::atomic<FileSyscalls*> g_current{&g_real_calls};

}  // namespace

int FileSyscalls::openat(int dirfd, const char* path, int flags, mode_t mode) {
  return ::openat(dirfd, path, flags, mode);
}
int FileSyscalls::fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return ::fstatat(dirfd, path, st, flags);
}
int FileSyscalls::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
ssize_t FileSyscalls::read(int fd, void* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}

ssize_t FileSyscalls::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}

ssize_t FileSyscalls::write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}
int FileSyscalls::close(int fd) { return ::close(fd); }
int FileSyscalls::fsync(int fd) { return ::fsync(fd); }
int FileSyscalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSyscalls::renameat2(int from_dir, const char* from, int to_dir, const char* to,
                            unsigned flags) {
  return ::renameat2(from_dir, from, to_dir, to, flags);
}
int FileSyscalls::linkat(int from_dir, const char* from, int to_dir, const char* to,
                         int flags) {
  return ::linkat(from_dir, from, to_dir, to, flags);
}
int FileSyscalls::unlinkat(int dirfd, const char* path, int flags) {
  return ::unlinkat(dirfd, path, flags);
}
ssize_t FileSyscalls::flistxattr(int fd, char* names, std::size_t size) {
  return ::flistxattr(fd, names, size);
}
ssize_t FileSyscalls::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int FileSyscalls::fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                            int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}

int FileSyscalls::copy_access_acl(int from_fd, int to_fd) {
  const int extended = acl_extended_fd(from_fd);
  if (extended < 0) return errno == ENOTSUP ? 0 : -1;
  if (extended == 0) {
    // Nothing to copy, unless `to` inherited entries from its folder's default ACL: then
    // the old file's plain ACL below replaces them, so access never widens.
    const int inherited = acl_extended_fd(to_fd);
    if (inherited == 0) return 0;
    if (inherited < 0) return errno == ENOTSUP ? 0 : -1;
  }
  // Reached with an extended ACL on the source, or with a plain one that has to displace entries
  // the target inherited.
  acl_t acl = acl_get_fd(from_fd);
  if (acl == nullptr) return errno == ENOTSUP ? 0 : -1;
  const int result = acl_set_fd(to_fd, acl);
  // Freeing the ACL may change errno, which callers read after -1, so the value left by acl_set_fd
  // is carried across it.
  const int saved = errno;
  acl_free(acl);
  errno = saved;
  return result;
}

int FileSyscalls::getentropy(void* buffer, std::size_t size) {
  return ::getentropy(buffer, size);
}

FileSyscalls& file_syscalls() { return *g_current.load(std::memory_order_acquire); }

// For 10 bytes at offset 100, a first read of 4 is followed by a request for 6 at 104. An error
// after a partial read gives -1 and drops the count; an empty span gives 0 without any read.
ssize_t pread_fully(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    // The first test catches a 64-bit wrap of the sum, the second a position too large for off_t.
    if (at < offset || at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
      errno = EOVERFLOW;
      return -1;
    }
    const ssize_t n = file_syscalls().pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Guards may nest, but must end in reverse order, since each restores the pointer it found. The
// table has to outlive its guard.
ScopedFileSyscalls::ScopedFileSyscalls(FileSyscalls& table)
    : previous_(g_current.exchange(&table, std::memory_order_acq_rel)) {}

ScopedFileSyscalls::~ScopedFileSyscalls() {
  g_current.store(previous_, std::memory_order_release);
}

void UniqueFd::reset() {
  // The member becomes -1 before the close runs, so a later reset or the destructor cannot close a
  // reused descriptor number.
  if (fd_ >= 0) file_syscalls().close(std::exchange(fd_, -1));
}

}  // namespace quoril
