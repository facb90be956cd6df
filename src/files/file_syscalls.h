// The system calls of staged writes and bounded reads, behind one replaceable table.
//
// Production code always goes through file_syscalls(); tests install their own table with
// ScopedFileSyscalls to make any single call fail or stall, so every failure path (and every
// point where a save can be killed) is reachable without a broken disk. Every method has the
// C library's contract: -1 with errno set on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace quoril {

// Device and inode of a file: what the staged-write identity tests compare.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

inline FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

class FileSyscalls {
 public:
  virtual ~FileSyscalls() = default;
  virtual int openat(int dirfd, const char* path, int flags, mode_t mode);
  virtual int fstatat(int dirfd, const char* path, struct stat* st, int flags);
  virtual int fstat(int fd, struct stat* st);
  virtual ssize_t read(int fd, void* buffer, std::size_t size);
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset);
  virtual ssize_t write(int fd, const void* buffer, std::size_t size);
  virtual int close(int fd);
  virtual int fsync(int fd);
  virtual int fchmod(int fd, mode_t mode);
  virtual int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                        unsigned flags);
  virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags);
  virtual int unlinkat(int dirfd, const char* path, int flags);
  virtual ssize_t flistxattr(int fd, char* names, std::size_t size);
  virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
  virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                        int flags);
  // Gives one open file the POSIX access ACL of another: an extended ACL is copied, and
  // with none on `from`, entries that `to` inherited from its folder's default ACL are
  // removed. A file system without ACL support counts as nothing to copy.
  virtual int copy_access_acl(int from_fd, int to_fd);
  virtual int getentropy(void* buffer, std::size_t size);
};

// The table in force: the real calls unless a test installed its own.
FileSyscalls& file_syscalls();

// Reads `out.size()` bytes at `offset` through the table, retrying interrupted and partial
// reads: the count read (less only where the file ends), or -1 with errno set.
ssize_t pread_fully(int fd, std::span<std::uint8_t> out, std::uint64_t offset);

// Installs a table for the lifetime of the guard and restores the previous one after.
class ScopedFileSyscalls {
 public:
  explicit ScopedFileSyscalls(FileSyscalls& table);
  ~ScopedFileSyscalls();
  ScopedFileSyscalls(const ScopedFileSyscalls&) = delete;
  ScopedFileSyscalls& operator=(const ScopedFileSyscalls&) = delete;

 private:
  FileSyscalls* previous_;
};

// An owned file descriptor, closed through the table when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace quoril
