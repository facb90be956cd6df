#include "records/book_records.h"

#include "records/record_io.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>

namespace quoril {

namespace {
constexpr uint64_t kBlockStep = 65536;
}  // namespace

void read_bounded_bytes(RecordReader& r, std::vector<uint8_t>& out, const char* label,
                        uint64_t limit) {
  out.clear();
  const uint64_t length = r.value<uint64_t>();
  if (r.failed() || length == 0) return;
  if (length > limit) {
    r.fail(RecordDecodeError::custom(
        fmt::format("{} exceeds the {} byte safety limit", label, limit)));
    return;
  }
  // Grow in steps so a false length never claims memory far ahead of the bytes read: at
  // most what has been read plus one step. The room doubles rather than growing by a step,
  // or each step would move every byte read so far and a page would take time in the
  // square of its size.
  try {
    uint64_t left = length;
    while (left > 0 && r.ok()) {
      const uint64_t step = std::min(left, kBlockStep);
      if (out.capacity() < out.size() + step)
        out.reserve(static_cast<std::size_t>(
            std::min<uint64_t>(length, std::max<uint64_t>(out.size() + step, 2 * uint64_t{out.capacity()}))));
      r.bytes(out, step);
      left -= step;
    }
  } catch (const std::bad_alloc&) {
    out = {};
    r.fail(RecordDecodeError::custom(fmt::format("not enough memory to decode {}", label)));
  }
}

namespace {

void bounded_text(RecordWriter& w, const std::string& s, const char*, uint64_t) {
  record_io(w, s);
}
void bounded_text(RecordReader& r, std::string& s, const char* label, uint64_t limit) {
  std::vector<uint8_t> bytes;
  read_bounded_bytes(r, bytes, label, limit);
  if (r.failed()) return;
  if (auto fault = find_utf8_fault(bytes.data(), bytes.size())) {
    r.fail(RecordDecodeError::invalid_utf8(fault->valid_up_to, fault->error_len));
    return;
  }
  s.assign(bytes.begin(), bytes.end());
}

void bounded_block(RecordWriter& w, const std::vector<uint8_t>& b, const char*, uint64_t) {
  record_io(w, b);
}
void bounded_block(RecordReader& r, std::vector<uint8_t>& b, const char* label, uint64_t limit) {
  read_bounded_bytes(r, b, label, limit);
}

void page_table_io(RecordWriter& w, const std::vector<BookPage>& pages) { record_io(w, pages); }

void page_table_io(RecordReader& r, std::vector<BookPage>& pages) {
  pages.clear();
  const uint64_t count = r.value<uint64_t>();
  if (r.failed() || count == 0) return;
  if (count > kBookPageLimit) {
    r.fail(RecordDecodeError::custom(
        fmt::format("book page count exceeds the {} page safety limit", kBookPageLimit)));
    return;
  }
  try {
    pages.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    r.fail(RecordDecodeError::custom("not enough memory to decode the book page table"));
    return;
  }
  uint64_t documents = 0;
  for (uint64_t i = 0; i < count && r.ok(); ++i) {
    BookPage& page = pages.emplace_back();
    record_io(r, page);
    documents += page.document.size();
    if (r.ok() && documents > kBookEmbeddedDataLimit) {
      r.fail(RecordDecodeError::custom(
          fmt::format("book embedded page data exceeds the {} MiB safety limit",
                      kBookEmbeddedDataLimit / 1048576)));
    }
  }
  if (r.failed()) pages = {};
}

}  // namespace

QUORIL_RECORD_FIELDS(PageSetup) { record_fields(io, v.bleed, v.safe); }

QUORIL_RECORD_FIELDS(BookPage) {
  record_io(io, v.id);
  bounded_text(io, v.title, "book page title", kBookTitleLimit);
  record_io(io, v.setup);
  bounded_text(io, v.mode_id, "book page mode id", kBookModeIdLimit);
  bounded_block(io, v.document, "book page document", kBookPageDocumentLimit);
}

QUORIL_RECORD_FIELDS(BookFile) {
  record_fields(io, v.version, v.page_width, v.page_height, v.dpi, v.page_color,
                unit<2>(v.layout), v.right_to_left, v.flag, v.default_setup, v.current_page,
                v.next_page_id);
  page_table_io(io, v.pages);
}

std::expected<BookFile, RecordDecodeError> decode_book_file_limited(
    std::span<const uint8_t> body) {
  auto r = RecordReader::over_stream({}, body, kBookReadBackBudget);
  return decode_record<BookFile>(r);
}

std::expected<BookFile, RecordDecodeError> decode_book_record(std::span<const uint8_t> body) {
  auto r = RecordReader::over_brush_file(body);
  auto book = decode_record<BookFile>(r);
  if (book && r.remaining_in_memory() != 0) {
    return std::unexpected(
        RecordDecodeError::custom("Slice had bytes remaining after deserialization"));
  }
  return book;
}

std::expected<void, RecordDecodeError> count_fixed_size(BookSizeCount& count, uint64_t bytes) {
  if (count.allowance < bytes) return std::unexpected(RecordDecodeError::size_limit());
  count.allowance -= bytes;
  count.total += bytes;
  return {};
}

std::expected<void, RecordDecodeError> count_page_setup_size(BookSizeCount& count) {
  if (auto r = count_fixed_size(count, 4); !r) return r;
  return count_fixed_size(count, 4);
}

std::expected<void, RecordDecodeError> add_length_prefixed_size(BookSizeCount& count,
                                                                uint64_t n) {
  if (auto r = count_fixed_size(count, 8); !r) return r;
  return count_fixed_size(count, n);
}

}  // namespace quoril
