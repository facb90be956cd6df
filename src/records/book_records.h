// The stored Book project record (after the 8-byte magic "QUORLBK\0"): page size, colour and
// reading settings, the default page setup, and the page table whose pages each embed a whole
// document stream.
//
// Decoding applies the Book's limits while reading: at most 1,024 pages (checked before any
// page is read), titles of at most 4,096 bytes, mode ids of at most 64, page documents of at
// most 128 MiB each and 192 MiB together. Lengths are checked before any byte is read, and no
// block reserves more than the bytes already read plus 64 KiB ahead of them.
#pragma once

#include "common/rgb8.h"
#include "records/record_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

class RecordWriter;
class RecordReader;

struct PageSetup {
  float bleed = 0.0f;
  float safe = 0.0f;
  bool operator==(const PageSetup&) const = default;
};

struct BookPage {
  uint64_t id = 0;
  std::string title;
  std::optional<PageSetup> setup;  // absent: the Book's default
  std::string mode_id;
  std::vector<uint8_t> document;  // stamp + record
  bool operator==(const BookPage&) const = default;
};

struct BookFile {
  uint32_t version = 1;
  uint32_t page_width = 0;
  uint32_t page_height = 0;
  float dpi = 300.0f;
  std::optional<Rgb8> page_color;
  uint32_t layout = 0;  // a two-valued setting, variant index 0 or 1
  bool right_to_left = false;
  bool flag = false;
  PageSetup default_setup;
  uint32_t current_page = 0;
  uint64_t next_page_id = 1;
  std::vector<BookPage> pages;
  bool operator==(const BookFile&) const = default;
};

inline constexpr uint64_t kBookPageLimit = 1024;
inline constexpr uint64_t kBookTitleLimit = 4096;
inline constexpr uint64_t kBookModeIdLimit = 64;
inline constexpr uint64_t kBookPageDocumentLimit = 134217728;
inline constexpr uint64_t kBookEmbeddedDataLimit = 201326592;
inline constexpr uint64_t kBookReadBackBudget = 268435456;

// A byte field whose stored length may not pass `limit` ("{} exceeds the {} byte safety
// limit"), read without reserving more than the bytes read plus 64 KiB ahead of them, in
// time linear in the length; memory exhaustion is
// "not enough memory to decode {}".
void read_bounded_bytes(RecordReader& r, std::vector<uint8_t>& out, const char* label,
                        uint64_t limit);

// The read-back decode of a Book record body just written: an in-memory reader with a
// 256 MiB budget.
std::expected<BookFile, RecordDecodeError> decode_book_file_limited(std::span<const uint8_t> body);
// The Book open reader: the whole file is in memory (already bounded), no budget of its own;
// trailing bytes fail with "Slice had bytes remaining after deserialization".
std::expected<BookFile, RecordDecodeError> decode_book_record(std::span<const uint8_t> body);

// The size pass of the Book save: charges values against a remaining allowance.
struct BookSizeCount {
  uint64_t allowance = kBookReadBackBudget;
  uint64_t total = 0;
};
std::expected<void, RecordDecodeError> count_fixed_size(BookSizeCount& count, uint64_t bytes);
std::expected<void, RecordDecodeError> count_page_setup_size(BookSizeCount& count);
std::expected<void, RecordDecodeError> add_length_prefixed_size(BookSizeCount& count, uint64_t n);

void record_io(RecordWriter&, const PageSetup&);
void record_io(RecordReader&, PageSetup&);
void record_io(RecordWriter&, const BookPage&);
void record_io(RecordReader&, BookPage&);
void record_io(RecordWriter&, const BookFile&);
void record_io(RecordReader&, BookFile&);

}  // namespace quoril
