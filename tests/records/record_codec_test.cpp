// The value encoding, the sinks and the reading frame, over every kind of value.
#include "allocation_probe.h"
#include "records/capped_buffer.h"
#include "records/capped_document_sink.h"
#include "record_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>

namespace quoril {

// The one-byte underlying type does not set the stored size. The field list passes this enum
// through unit<3>, which writes a four-byte index, so Dark becomes 02000000.
enum class Shade : uint8_t { Light, Mid, Dark };

// Every kind of value the encoding knows, in one record.
struct AllKinds {
  uint8_t u8 = 0;
  int8_t i8 = 0;
  uint16_t u16 = 0;
  int16_t i16 = 0;
  uint32_t u32 = 0;
  int32_t i32 = 0;
  uint64_t u64 = 0;
  int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  bool flag = false;
  std::string text;
  std::vector<uint8_t> blob;
  std::vector<uint32_t> numbers;
  std::optional<uint16_t> present;
  // Stays empty in sample(), so the pinned bytes hold both forms of an optional: 01 0B0A for the
  // present one and a lone 00 for this one.
  std::optional<uint16_t> absent;
  std::array<uint8_t, 3> rgb{};
  std::pair<uint64_t, uint8_t> pair{};
  // Stored as a four-byte alternative index followed by that alternative's own encoding. The
  // string "b" gives 01000000, then the length 1 in eight bytes, then 62.
  std::variant<uint8_t, std::string> choice;
  Shade shade = Shade::Light;
};

QUORIL_RECORD_FIELDS(AllKinds) {
  // The order of this list is the byte order of the record. Moving, adding or dropping a field
  // changes the layout and has to be matched in kSampleBytes.
  record_fields(io, v.u8, v.i8, v.u16, v.i16, v.u32, v.i32, v.u64, v.i64, v.f32, v.f64, v.flag,
                v.text, v.blob, v.numbers, v.present, v.absent, v.rgb, v.pair, v.choice,
                unit<3>(v.shade));
}

namespace {

using namespace quoril::testing;

// The values are picked so that mistakes show in the bytes: multi-byte integers with differing
// bytes reveal a wrong byte order, negative numbers reveal a lost sign, and the text mixes one-,
// two- and three-byte UTF-8 characters.
AllKinds sample() {
  AllKinds v;
  v.u8 = 0xAB;
  v.i8 = -2;
  v.u16 = 0x1234;
  v.i16 = -300;
  v.u32 = 0xDEADBEEF;
  v.i32 = -70000;
  v.u64 = 0x0102030405060708ull;
  v.i64 = -5;
  v.f32 = std::bit_cast<float>(uint32_t{0x7FC01234});  // NaN with a payload
  v.f64 = std::bit_cast<double>(uint64_t{0xFFF8000000ABCDEFull});
  v.flag = true;
  v.text = "Ébauche ✓";
  v.blob = {0, 1, 2, 255};
  v.numbers = {7, 8};
  v.present = 0x0A0B;
  v.rgb = {1, 2, 3};
  v.pair = {9, 200};
  v.choice = std::string("b");
  v.shade = Shade::Dark;
  return v;
}

// Adds up to 124 bytes: 43 for the numbers and the flag, 20 for the text, 12 for the blob, 16 for
// the numbers vector, 4 for the two optionals, 3 for rgb, 9 for the pair, 13 for the choice and 4
// for the shade. Numbers are little-endian, and lengths and counts take eight bytes. The text
// length is 12, not 9, because it counts UTF-8 bytes rather than characters.
const std::vector<uint8_t> kSampleBytes = hex(
    "AB FE 3412 D4FE EFBEADDE 90EEFEFF 0807060504030201 FBFFFFFFFFFFFFFF"
    "3412C07F EFCDAB000000F8FF 01"
    "0C00000000000000 C3896261756368652 0E29C93"
    "0400000000000000 000102FF"
    "0200000000000000 07000000 08000000"
    "01 0B0A 00 010203 0900000000000000 C8"
    "01000000 0100000000000000 62"
    "02000000");

TEST(RecordCodec, EveryValueKindIsPinnedAndIdenticalThroughEverySink) {
  const AllKinds v = sample();
  EXPECT_EQ(encode_to_vector(v), kSampleBytes);

  // Buffer sizes that make values straddle the file sink's buffer boundary, one smaller than
  // the string, and the real size.
  for (std::size_t buffer : {std::size_t{3}, std::size_t{7}, std::size_t{16},
                             BufferedFileSink::kBufferSize}) {
    SCOPED_TRACE(buffer);
    TempFile file;
    BufferedFileSink sink(file.fd(), buffer);
    ASSERT_TRUE(encode_record(sink, v).has_value());
    // Bytes may still sit in the sink's buffer after encoding, so the file can only be compared
    // once this has succeeded.
    ASSERT_TRUE(sink.flush().has_value());
    EXPECT_EQ(file.contents(), kSampleBytes);
  }

  // The capped buffer accepts a total equal to its limit and refuses one byte more.
  CappedDocumentBuffer exact{{}, kSampleBytes.size()};
  CappedDocumentSink capped(exact);
  ASSERT_TRUE(encode_record(capped, v).has_value());
  EXPECT_EQ(exact.bytes, kSampleBytes);
  // The limit here is 123 bytes for a 124-byte record. The error text gives the limit in MiB,
  // which is why it reads as 0.
  CappedDocumentBuffer short_buffer{{}, kSampleBytes.size() - 1};
  CappedDocumentSink one_short(short_buffer);
  auto r = encode_record(one_short, v);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "io error: document exceeds the 0 MiB safety limit");
}

// A NaN compares unequal even to itself, so the two floats are checked through their bits.
// Encoding the decoded record again then covers the fields that have no check of their own.
TEST(RecordCodec, EveryReaderGivesBackTheSameValueNaNBitsIncluded) {
  const AllKinds v = sample();
  for (ReaderKind kind : kAllReaders) {
    SCOPED_TRACE(reader_name(kind));
    auto d = decode_with<AllKinds>(kind, kSampleBytes);
    ASSERT_TRUE(d.has_value()) << d.error().message();
    EXPECT_EQ(std::bit_cast<uint32_t>(d->f32), 0x7FC01234u);
    EXPECT_EQ(std::bit_cast<uint64_t>(d->f64), 0xFFF8000000ABCDEFull);
    EXPECT_EQ(d->text, v.text);
    EXPECT_EQ(d->choice, v.choice);
    EXPECT_EQ(d->shade, Shade::Dark);
    EXPECT_FALSE(d->absent.has_value());
    EXPECT_EQ(encode_to_vector(*d), kSampleBytes);
  }
}

TEST(RecordCodec, ValuesStraddlingThePrefixReadAsOneStream) {
  // Every split point between the re-served prefix and the body.
  for (std::size_t split = 0; split <= 12; ++split) {
    // Split 0 leaves the prefix empty, split 3 cuts u16 in half, and split 12 cuts i32, which
    // occupies bytes 10 to 13.
    const std::span<const uint8_t> all(kSampleBytes);
    auto r = RecordReader::over_stream(all.first(split), all.subspan(split), 1000);
    auto d = decode_record<AllKinds>(r);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(encode_to_vector(*d), kSampleBytes);
    // Prefix bytes count against the budget just like body bytes. Whatever the split, 1000 - 124 =
    // 876 must be left.
    EXPECT_EQ(r.budget(), 1000 - kSampleBytes.size());
  }
}

TEST(RecordCodec, FileReadsStraddleTheirBufferBoundary) {
  // A string that ends 3 bytes before the reader's first buffer is full, then u64 values that
  // cross into the next buffer.
  std::pair<std::string, std::vector<uint64_t>> value{
      std::string(RecordReader::kFileBufferSize - 4 - 8 - 3, 's'), {1, 0x0102030405060708ull, 3}};
  for (ReaderKind kind : kAllReaders) {
    // The middle number has eight different bytes, so a value joined wrongly across two buffers
    // cannot compare equal by chance.
    auto d = decode_with<decltype(value)>(kind, encode_to_vector(value));
    ASSERT_TRUE(d.has_value()) << reader_name(kind);
    EXPECT_EQ(*d, value);
  }
}

TEST(RecordCodec, EveryPrefixFailsWithTheSameErrorOnStreamsAndFiles) {
  expect_truncation_fails<AllKinds>(kSampleBytes);
}

// One malformed input and the full error text it must produce. The name only labels a failure in
// the trace.
struct ErrorCase {
  const char* name;
  std::string bytes;  // hex
  const char* message;
};

// Runs each case through all the readers, so an error text may not depend on where the bytes come
// from. A failed ASSERT leaves only this helper; the calling test goes on with its next type.
template <class T>
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (ReaderKind kind : kAllReaders) {
      SCOPED_TRACE(reader_name(kind));
      auto d = decode_with<T>(kind, hex(c.bytes));
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().message(), c.message);
    }
  }
}

TEST(RecordCodec, DecodeErrorsCarryTheirExactTexts) {
  expect_errors<bool>({{"bool 2", "02", "invalid u8 while decoding bool, expected 0 or 1, found 2"}});
  expect_errors<std::optional<uint8_t>>({{"tag 7", "07", "tag for enum is not valid, found 7"}});
  // With two alternatives the valid indices are 0 and 1, so 2 is the smallest index that must be
  // refused.
  expect_errors<std::variant<uint8_t, uint16_t>>(
      {{"index 2 of 2", "02000000",
        "invalid value: integer `2`, expected variant index 0 <= i < 2"}});
  // The index in each message is the offset where the bad sequence starts within the string, not
  // counting the eight length bytes. A sequence cut off by the end of the string is "incomplete";
  // one broken by a wrong byte is "invalid", with the count of bytes accepted before the break. In
  // 41 E2 82 41 the A at index 0 is fine, E2 82 starts a three-byte character, and the last 41
  // cannot continue it: 2 bytes from index 1.
  expect_errors<std::string>({
      {"bad second byte", "0200000000000000 C328",
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"lone lead byte at the end", "0300000000000000 6162C3",
       "string is not valid utf8: incomplete utf-8 byte sequence from index 2"},
      {"0xFF", "0100000000000000 FF",
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"overlong E0 80", "0300000000000000 E08080",
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"two of three bytes", "0200000000000000 E282",
       "string is not valid utf8: incomplete utf-8 byte sequence from index 0"},
      {"bad third byte", "0400000000000000 41E28241",
       "string is not valid utf8: invalid utf-8 sequence of 2 bytes from index 1"},
      {"surrogate", "0300000000000000 EDA080",
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
  });
}

TEST(RecordCodec, StreamsRunOutOfDataManifestsOutOfBudget) {
  const auto bytes = hex("0500000000000000 0102");  // a 5-byte string with 2 bytes behind it
  for (ReaderKind kind : {ReaderKind::Stream, ReaderKind::File}) {
    auto d = decode_with<std::vector<uint8_t>>(kind, bytes);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error().message(), "io error: failed to fill whole buffer");
  }
  // The same bytes give a different error here, because a manifest's budget runs out with its
  // data: after the length only 2 bytes remain for the 5 claimed.
  auto m = decode_with<std::vector<uint8_t>>(ReaderKind::Manifest, bytes);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().message(), "the size limit has been reached");
}

TEST(RecordCodec, AStringLongerThanTheBudgetFailsBeforeItIsRead) {
  // Length 10 with 9 bytes of budget left after the length.
  const auto bytes = hex("0A00000000000000 41414141414141414141");
  // All ten characters are present in the input, so only the budget can cause this failure. It
  // covers the 8 length bytes plus 9, one short of the string.
  auto d = decode_with<std::string>(ReaderKind::Stream, bytes, 8 + 9);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "the size limit has been reached");

  // A length near 2^64 is refused on the budget without allocating it.
  std::size_t largest = 0;
  {
    AllocationProbe probe;
    auto huge = decode_with<std::string>(ReaderKind::Manifest, hex("FFFFFFFFFFFFFF7F 41"));
    // Read before the assertion, so that anything the assertion allocates stays out of the
    // measurement.
    largest = probe.largest();
    ASSERT_FALSE(huge.has_value());
  }
  EXPECT_LT(largest, 4096u);
}

TEST(RecordCodec, AHugeCountReservesAtMostOneMebibyte) {
  // 2^40 elements claimed, three present.
  const auto bytes = hex("0000000000010000 01000000 02000000 03000000");
  for (ReaderKind kind : kAllReaders) {
    SCOPED_TRACE(reader_name(kind));
    std::size_t largest = 0;
    {
      AllocationProbe probe;
      EXPECT_FALSE(decode_with<std::vector<uint32_t>>(kind, bytes).has_value());
      // The same count is tried with elements of 1, 4 and 16 bytes, since a cap on elements
      // instead of bytes would let the larger ones reserve more.
      EXPECT_FALSE(decode_with<std::vector<uint8_t>>(kind, bytes).has_value());
      EXPECT_FALSE(
          (decode_with<std::vector<std::pair<uint64_t, uint64_t>>>(kind, bytes).has_value()));
      largest = probe.largest();
    }
    // The file reader's own read buffer is the one allocation above the cap.
    EXPECT_LE(largest, std::max(kRecordReserveBytes, uint64_t{RecordReader::kFileBufferSize}));
  }
}

TEST(RecordCodec, DecodedMemoryIsCheckedAsItGrows) {
  // 4,000 absent tiles: 4,008 bytes stored, far more decoded.
  std::vector<std::optional<std::vector<uint8_t>>> tiles(4000);
  const auto bytes = encode_to_vector(tiles);
  for (bool available : {true, false}) {
    auto r = RecordReader::over_manifest(bytes);
    uint64_t asked = 0;
    // Stands in for the system's answer on free memory. Returning false has to stop the decoding,
    // and the running sum proves that the reader asked at all.
    r.set_memory_check(4096, [&](uint64_t step) {
      asked += step;
      return available;
    });
    auto d = decode_record<decltype(tiles)>(r);
    EXPECT_GT(asked, 0u);
    if (available) {
      EXPECT_TRUE(d.has_value());
    } else {
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().message(), "not enough memory to read the document");
    }
  }
}

TEST(RecordCodec, EmptyValuesTakeTheirFixedSizes) {
  EXPECT_EQ(encode_to_vector(std::string()), hex("0000000000000000"));
  EXPECT_EQ(encode_to_vector(std::vector<uint64_t>()), hex("0000000000000000"));
  EXPECT_EQ(encode_to_vector(std::optional<double>()), hex("00"));
}

TEST(RecordCodec, ManifestRefusesTrailingBytes) {
  // The u32 uses four of the five bytes. The value itself is complete, so only the check for
  // leftovers can fail.
  auto d = decode_with<uint32_t>(ReaderKind::Manifest, hex("01000000 00"));
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "Slice had bytes remaining after deserialization");
}

TEST(RecordCodec, AFailedFileReadCarriesTheSystemText) {
  // A directory opens for reading without trouble, but read() on it fails with EISDIR, error 21 on
  // Linux. That gives a real read error without a broken disk.
  const int dir = ::open("/tmp", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  auto r = RecordReader::over_file({}, dir, 100);
  auto d = decode_record<uint32_t>(r);
  ::close(dir);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().kind, RecordDecodeError::Kind::Io);
  EXPECT_NE(d.error().message().find("(os error 21)"), std::string::npos) << d.error().message();
}

TEST(RecordCodec, FileSinkWritesLongValuesStraightAndReportsWriteErrors) {
  // Ten characters longer than the sink's buffer, so the string cannot fit in it whole.
  std::string big(BufferedFileSink::kBufferSize + 10, 'x');
  TempFile file;
  BufferedFileSink sink(file.fd());
  ASSERT_TRUE(encode_record(sink, big).has_value());
  ASSERT_TRUE(sink.flush().has_value());
  EXPECT_EQ(file.contents(), encode_to_vector(big));

  const int full = ::open("/dev/full", O_WRONLY);
  // Skipping here marks the whole test as skipped, although the checks on the regular file have
  // already run.
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  // Writes to /dev/full fail with ENOSPC, error 28. With 16 bytes of buffer the long string has to
  // reach the device during encode_record, so the error shows up without a flush.
  BufferedFileSink failing(full, 16);
  auto r = encode_record(failing, big);
  ::close(full);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("io error: "), std::string::npos);
  EXPECT_NE(r.error().message().find("(os error 28)"), std::string::npos);
}

}  // namespace
}  // namespace quoril
