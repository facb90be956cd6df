// The Book project record: page table limits, the bounded byte fields and both readers.
#include "records/book_records.h"

#include "allocation_probe.h"
#include "record_test_util.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

using namespace quoril::testing;

BookFile sample_book() {
  BookFile b;
  b.page_width = 1000;
  b.page_height = 1400;
  b.page_color = Rgb8{255, 250, 240};
  b.layout = 1;
  b.right_to_left = true;
  b.default_setup = {3, 5};
  b.pages = {BookPage{1, "Cover ✓", PageSetup{1, 2}, "comic", {'M', 'O'}},
             BookPage{2, "", std::nullopt, "", {}}};
  return b;
}

std::string message_of(const std::expected<BookFile, RecordDecodeError>& r) {
  return r ? "ok" : r.error().message();
}

TEST(BookRecords, RoundTripThroughBothReadersAndRefuseTrailingBytes) {
  const BookFile b = sample_book();
  auto bytes = encode_to_vector(b);
  EXPECT_EQ(decode_book_file_limited(bytes), b);
  EXPECT_EQ(decode_book_record(bytes), b);
  expect_truncation_fails<BookFile>(bytes);
  bytes.push_back(0);
  EXPECT_EQ(message_of(decode_book_record(bytes)),
            "Slice had bytes remaining after deserialization");
  // A page without its own margins is one 0 byte; no pages is eight zero bytes.
  EXPECT_EQ(encode_to_vector(BookPage{}).size(), 8u + 8 + 1 + 8 + 8);
  EXPECT_EQ(encode_to_vector(std::vector<BookPage>{}), hex("0000000000000000"));
}

TEST(BookRecords, PageTableLimits) {
  BookFile b;
  b.pages.resize(1024);
  auto bytes = encode_to_vector(b);
  EXPECT_EQ(message_of(decode_book_record(bytes)), "ok");

  // A count of 1,025 is refused before any page is read.
  const std::size_t count_at = bytes.size() - 1024 * encode_to_vector(BookPage{}).size() - 8;
  const uint64_t too_many = 1025;
  std::memcpy(bytes.data() + count_at, &too_many, 8);
  EXPECT_EQ(message_of(decode_book_record(bytes)),
            "book page count exceeds the 1024 page safety limit");

  struct Case {
    BookPage page;
    const char* message;
  };
  const Case cases[] = {
      {BookPage{1, std::string(4096, 't'), std::nullopt, std::string(64, 'm'), {}}, "ok"},
      {BookPage{1, std::string(4097, 't'), std::nullopt, "", {}},
       "book page title exceeds the 4096 byte safety limit"},
      {BookPage{1, "", std::nullopt, std::string(65, 'm'), {}},
       "book page mode id exceeds the 64 byte safety limit"},
  };
  for (const Case& c : cases) {
    BookFile one;
    one.pages = {c.page};
    EXPECT_EQ(message_of(decode_book_file_limited(encode_to_vector(one))), c.message);
  }

  BookFile bad;
  bad.pages = {BookPage{1, "ab", std::nullopt, "", {0xC3, 0x28}}};
  auto bad_bytes = encode_to_vector(bad);
  EXPECT_EQ(message_of(decode_book_record(bad_bytes)), "ok");  // documents are not text
  bad.pages[0].title = "\xC3(";
  EXPECT_EQ(message_of(decode_book_record(encode_to_vector(bad))),
            "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(BookRecords, AForgedDocumentLengthReservesLittle) {
  BookFile b;
  b.pages = {BookPage{}};
  auto bytes = encode_to_vector(b);
  // The last 8 bytes are the document length: claim 128 MiB with nothing behind it.
  const uint64_t claimed = kBookPageDocumentLimit;
  std::memcpy(bytes.data() + bytes.size() - 8, &claimed, 8);
  AllocationProbe probe;
  auto r = decode_book_file_limited(bytes);
  EXPECT_LE(probe.largest(), 2 * 65536u);
  EXPECT_EQ(message_of(r), "io error: failed to fill whole buffer");
  EXPECT_EQ(message_of(decode_book_record(bytes)), "io error: unexpected end of file");
}

// A page's document grows by doubling: the bytes allocated while it is read stay a small
// multiple of its size. Grown by a fixed step, every step moved the whole buffer again, and
// a page of 8 MiB took half a gigabyte of allocations (a 59 MB page took half a minute).
TEST(BookRecords, APageDocumentIsReadInTimeLinearInItsSize) {
  for (const std::size_t size : {std::size_t{65536} + 1, std::size_t{8} << 20}) {
    BookFile b;
    b.pages = {BookPage{1, "", std::nullopt, "", std::vector<uint8_t>(size, 0x5A)}};
    const auto bytes = encode_to_vector(b);
    AllocationProbe probe;
    auto r = decode_book_file_limited(bytes);
    const std::size_t total = probe.total();
    ASSERT_TRUE(r.has_value()) << size;
    EXPECT_EQ(r->pages.at(0).document.size(), size);
    EXPECT_LE(total, 4 * size + 65536) << size;
  }
}

TEST(BookRecords, OwnSetupTagAndLayoutIndexAreChecked) {
  BookFile b;
  b.pages = {BookPage{}};
  auto bytes = encode_to_vector(b);
  auto tag = bytes;
  tag[bytes.size() - 8 - 8 - 1] = 2;
  EXPECT_EQ(message_of(decode_book_record(tag)), "tag for enum is not valid, found 2");
  auto layout = bytes;
  layout[4 + 4 + 4 + 4 + 1] = 2;  // after version, size, dpi and the absent colour
  EXPECT_EQ(message_of(decode_book_record(layout)),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

TEST(BookRecords, SizePassChargesAgainstTheAllowance) {
  BookSizeCount count{20, 0};
  EXPECT_TRUE(count_page_setup_size(count).has_value());
  EXPECT_TRUE(add_length_prefixed_size(count, 4).has_value());
  EXPECT_EQ(count.total, 20u);
  auto over = add_length_prefixed_size(count, 0);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "the size limit has been reached");
}

}  // namespace
}  // namespace quoril
