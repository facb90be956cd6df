// Test support for staged writes and bounded reads: a scratch folder, small file helpers,
// and a syscall table whose hook runs before every call and can make it fail.
#pragma once

#include "support/text_bytes.h"

#include "files/file_syscalls.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quoril::test {

enum class Op {
  Openat, Fstatat, Fstat, Read, Write, Close, Fsync, Fchmod, Renameat2, Linkat, Unlinkat,
  Flistxattr, Fgetxattr, Fsetxattr, CopyAcl, Getentropy, Pread
};

// Runs `hook` before each call with the operation, the name it acts on ("" for handle-only
// calls) and how many calls of that operation came before (0 for the first). A non-zero
// result is the errno the call fails with, without running it. Reads may come from several
// threads at once (a container's tiles are read in parallel): the counts are atomic, and a
// hook must be safe to call that way.
class HookedSyscalls : public FileSyscalls {
 public:
  std::function<int(Op, std::string_view name, int index)> hook;
  std::atomic<int> counts[17] = {};

  int openat(int d, const char* p, int f, mode_t m) override {
    return run(Op::Openat, p, [&] { return FileSyscalls::openat(d, p, f, m); });
  }
  int fstatat(int d, const char* p, struct stat* st, int f) override {
    return run(Op::Fstatat, p, [&] { return FileSyscalls::fstatat(d, p, st, f); });
  }
  int fstat(int fd, struct stat* st) override {
    return run(Op::Fstat, "", [&] { return FileSyscalls::fstat(fd, st); });
  }
  ssize_t read(int fd, void* b, std::size_t n) override {
    return run(Op::Read, "", [&] { return FileSyscalls::read(fd, b, n); });
  }
  ssize_t pread(int fd, void* b, std::size_t n, off_t at) override {
    return run(Op::Pread, "", [&] { return FileSyscalls::pread(fd, b, n, at); });
  }
  ssize_t write(int fd, const void* b, std::size_t n) override {
    return run(Op::Write, "", [&] { return FileSyscalls::write(fd, b, n); });
  }
  int close(int fd) override {
    return run(Op::Close, "", [&] { return FileSyscalls::close(fd); });
  }
  int fsync(int fd) override {
    return run(Op::Fsync, "", [&] { return FileSyscalls::fsync(fd); });
  }
  int fchmod(int fd, mode_t m) override {
    return run(Op::Fchmod, "", [&] { return FileSyscalls::fchmod(fd, m); });
  }
  int renameat2(int fd, const char* f, int td, const char* t, unsigned fl) override {
    return run(Op::Renameat2, t, [&] { return FileSyscalls::renameat2(fd, f, td, t, fl); });
  }
  int linkat(int fd, const char* f, int td, const char* t, int fl) override {
    return run(Op::Linkat, t, [&] { return FileSyscalls::linkat(fd, f, td, t, fl); });
  }
  int unlinkat(int d, const char* p, int f) override {
    return run(Op::Unlinkat, p, [&] { return FileSyscalls::unlinkat(d, p, f); });
  }
  ssize_t flistxattr(int fd, char* n, std::size_t s) override {
    return run(Op::Flistxattr, "", [&] { return FileSyscalls::flistxattr(fd, n, s); });
  }
  ssize_t fgetxattr(int fd, const char* n, void* v, std::size_t s) override {
    return run(Op::Fgetxattr, n, [&] { return FileSyscalls::fgetxattr(fd, n, v, s); });
  }
  int fsetxattr(int fd, const char* n, const void* v, std::size_t s, int f) override {
    return run(Op::Fsetxattr, n, [&] { return FileSyscalls::fsetxattr(fd, n, v, s, f); });
  }
  int copy_access_acl(int from, int to) override {
    return run(Op::CopyAcl, "", [&] { return FileSyscalls::copy_access_acl(from, to); });
  }
  int getentropy(void* b, std::size_t n) override {
    return run(Op::Getentropy, "", [&] { return FileSyscalls::getentropy(b, n); });
  }

 private:
  template <typename F>
  auto run(Op op, std::string_view name, F&& call) -> decltype(call()) {
    const int index = counts[static_cast<int>(op)]++;
    if (hook) {
      if (const int e = hook(op, name, index)) {
        errno = e;
        return -1;
      }
    }
    return call();
  }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quoril-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint64_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace quoril::test
