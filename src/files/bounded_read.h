// Whole-file reads with a byte limit: every whole-file read of the program goes through here.
//
// Only regular files are read (links are followed); pipes, devices and folders are refused
// without reading, and the open is non-blocking so a special file swapped in after the
// status check cannot make the read wait. Nothing past limit bytes is ever accepted, even
// when the file grows while it is read. The errors carry no wording: callers say which kind
// of file was refused. 64 MiB is the common limit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace quoril {

inline constexpr std::uint64_t kCommonReadLimit = 64ull << 20;

struct BoundedReadError {
  struct Io {
    int error_number;  // a status read, the open or a read failed
  };
  struct NotRegularFile {};
  struct TooLarge {
    // The reported size when the size test caught it; limit + 1 when the data grew past it.
    std::uint64_t bytes;
  };
  struct OutOfMemory {};
  std::variant<Io, NotRegularFile, TooLarge, OutOfMemory> value;
};

std::expected<std::vector<std::uint8_t>, BoundedReadError> read_bounded_file(
    const std::filesystem::path& path, std::uint64_t limit);
// The same, ending early: `needed` sees the bytes read so far (and the file's reported length)
// after every chunk and may answer how many the caller needs in all; the read stops there.
using ReadNeeded = std::function<std::optional<std::uint64_t>(std::span<const std::uint8_t> so_far,
                                                              std::uint64_t file_size)>;
std::expected<std::vector<std::uint8_t>, BoundedReadError> read_bounded_file(
    const std::filesystem::path& path, std::uint64_t limit, const ReadNeeded& needed);

}  // namespace quoril
