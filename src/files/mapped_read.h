// Whole-file reads in place: a large file mapped instead of copied. A file the system already
// holds in its cache is then read from that cache, where a copy would take a fresh page of this
// process's for every page of the file (on a virtual machine, each one also a fault of the host).
//
// A mapped file cut short by another program while it is read would end this one: the pages
// past its new end raise SIGBUS. Every mapping made here is guarded against that: such a page
// reads as zeros from then on and the mapping says it no longer holds the file (`intact`),
// which its reader turns into an error. Faults outside these mappings reach whatever handled
// SIGBUS before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace quoril {

class MappedFile {
 public:
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  // Makes the bytes [first, first + count) resident now, from the cache or the disk: one call
  // instead of a fault every few pages as they are first read. Only a hint.
  void load(std::uint64_t first, std::uint64_t count) const;
  // False once a read found a page cut from the file, or the file is no longer the size it
  // was mapped at: the bytes read may then not be the file's.
  bool intact() const;

 private:
  friend std::shared_ptr<const MappedFile> map_file_for_reading(const std::filesystem::path&, std::uint64_t);
  MappedFile(int fd, const std::uint8_t* data, std::uint64_t size, std::size_t guard);
  int fd_;
  const std::uint8_t* data_;
  std::uint64_t size_;
  std::size_t guard_;  // the guard slot that watches this mapping
};

// A regular, non-empty file of at most `limit` bytes, mapped read-only; none when it cannot be
// mapped for any reason (another kind of file, too large, a file system that does not map, no
// guard slot free). The caller then reads the file with read_bounded_file, which says why.
std::shared_ptr<const MappedFile> map_file_for_reading(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace quoril
