// The Book project file ".quorilbook": the magic "QUORLBK\0", then one BookFile record
// (records/book_records.h) whose pages each embed a whole document stream. Nothing else
// reads or writes the format.
//
// Decoding works on the whole file held in memory and never allocates by a declared length;
// every limit is checked before the bytes it covers are taken. A write goes to a staging file
// beside the destination, is read back and compared field by field before it is renamed over
// the destination, so a file that does not reopen never replaces a good one.
#pragma once

#include "records/book_records.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quoril {

inline constexpr std::array<std::uint8_t, 8> kBookMagic{'Q', 'U', 'O', 'R', 'L', 'B', 'K', 0};
inline constexpr std::uint64_t kBookFileLimit = 268'435'456;
inline constexpr std::uint32_t kBookPageEdgeMax = 16'384;

// First rule broken, as a full sentence; the page numbers count from 1.
std::expected<void, std::string> validate_book_file(const BookFile& book);

// The whole file content in; no file system access.
std::expected<BookFile, std::string> decode_book_file(std::span<const std::uint8_t> content);

// The magic and the record, as the file holds them.
std::expected<std::vector<std::uint8_t>, std::string> encode_book_file(const BookFile& book);

struct BookSaved {
  std::uint64_t bytes = 0;
};
struct BookSavedWithWarning {
  std::string warning;
  std::uint64_t bytes = 0;
};
struct BookNotSaved {
  std::string error;
  bool cancelled = false;  // stopped on request before the destination was touched
};
inline constexpr std::string_view kBookSaveCancelled = "the save was cancelled; the file on disk is as it was";
using BookWriteOutcome = std::variant<BookSaved, BookSavedWithWarning, BookNotSaved>;

// Staged, read back and compared, synced, renamed over the destination, folder synced. After
// BookNotSaved the destination is unchanged. `stop` is looked at before each step up to the
// rename: once set, the staging file goes and the destination is never touched.
BookWriteOutcome write_book_file(const std::filesystem::path& destination, const BookFile& book,
                                 const std::atomic<bool>* stop = nullptr);

// The whole file, at most 256 MiB; a file that changes while it is read is refused.
std::expected<std::vector<std::uint8_t>, std::string> read_book_file_bytes(
    const std::filesystem::path& path);

}  // namespace quoril
