// What a file on disk looked like at one moment: its identity (device and inode), size and
// modification time. Two stamps differ when the file was replaced (a new inode, as a staged
// save leaves) or rewritten in place (another size or time), so a window can tell that its
// file was saved by someone else since it opened or last saved it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quoril {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t mtime_nsec = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of a status already read.
FileStamp file_stamp_of(const struct stat& status);
// The stamp of the file `path` names (links followed); none when it cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// True when both files' status can be read and `a` was modified before `b`.
bool modified_before(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `recorded` is known and the file now differs from it. A file that is gone, or
// whose status cannot be read, has not been saved over by anyone: false.
bool changed_since(const std::filesystem::path& path, const std::optional<FileStamp>& recorded);

}  // namespace quoril
