// The limits every raster import shares, and reading an import file so that a file changed
// on disk while it is imported is refused. All limits are fixed constants; each refusal says
// which limit was hit, with its numbers.
#pragma once

#include "files/file_syscalls.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

// Each limit is derived from the largest canvas Quoril makes, so that whatever it writes at
// that size, in any format, it reads again whole.
inline constexpr std::uint32_t kMaxImportEdge = 16'384;  // pixels, inclusive: the largest canvas
inline constexpr std::uint64_t kMaxImportRgbaBytes = std::uint64_t{kMaxImportEdge} * kMaxImportEdge * 4;  // 1 GiB
// What a decoder may take beside the RGBA picture it makes: row and table buffers, a picture
// read at its own depth before it becomes RGBA.
inline constexpr std::uint64_t kCodecWorkingMemory = 134'217'728;  // 128 MiB
inline constexpr std::uint64_t kCodecMemoryBudget = kMaxImportRgbaBytes + kCodecWorkingMemory;  // output + working
// The encoded file, inclusive: the largest picture at four bytes a pixel that do not compress
// (deflate falls back to stored blocks on noise; a CMYK TIFF is stored as it is), with an
// eighth more for its framing (a filter byte a row, block and chunk headers, strip tables) and
// its metadata (an embedded profile is at most 4 MiB). A JPEG of noise at the export's quality
// takes about half of that.
inline constexpr std::uint64_t kMaxImportFileBytes = kMaxImportRgbaBytes + kMaxImportRgbaBytes / 8;  // 1152 MiB

// "the image has no pixels" / "{}x{} is larger than the {} px import limit".
std::expected<void, std::string> check_import_edge_limit(std::uint32_t width,
                                                         std::uint32_t height);
// "the image has no pixels" / "{}x{} overflows the import size calculation" /
// "{}x{} needs {} MiB as RGBA, over Quoril's {} MiB import limit".
std::expected<void, std::string> check_import_rgba_budget(std::uint64_t width,
                                                          std::uint64_t height);

struct ImportFileSnapshot {
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::optional<std::uint32_t> mtime_nanoseconds;  // absent: compare by size alone
};

struct OpenedImportFile {
  UniqueFd file;
  ImportFileSnapshot snapshot;
};

// Refuses files over kMaxImportFileBytes at open ("the encoded image is larger than Quoril's {} MiB
// import limit"); other failures are the system's own text.
std::expected<OpenedImportFile, std::string> open_import_file(const std::filesystem::path& path);
// "the image file changed while Quoril was importing it; try again when the file is no
// longer being edited" when size or modification time moved since the open.
std::expected<void, std::string> ensure_import_file_unchanged(const OpenedImportFile& file);
// The whole encoded file, checked unchanged before and after the read; a byte past the
// recorded length is "The encoded image changed while it was being read."
std::expected<std::vector<std::uint8_t>, std::string> read_import_file(OpenedImportFile& file);

// The file's bytes read again into `out` from `offset` (for CodecLimits::refill): true when they
// were all there and the file is as it was read (ensure_import_file_unchanged).
bool reread_import_file(const OpenedImportFile& file, std::uint64_t offset, std::span<std::uint8_t> out);

inline constexpr const char* kReadMemoryErrorText = "Not enough memory to read this image.";

// Why an open ran out of memory part way: "not enough memory to open the picture within this
// process's N MiB memory limit" where the process has an address-space or data limit (the
// smaller named), else "not enough memory to open the picture".
std::string open_out_of_memory_text();

}  // namespace quoril
