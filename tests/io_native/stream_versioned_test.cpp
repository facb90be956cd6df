// The versioned record the classic save writes: the stored version is the record's own,
// the variant is never written, and every layout from 24 to 70 reads back to the same bytes.
#include "records/stream_versioned.h"

#include "io/native/container/container_layout.h"
#include "io/native/load/doc_file_loader.h"
#include "records/record_writer.h"
#include "stream_fixtures.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

// Builds a whole document in memory: the stamp goes in first, then the sink appends the record
// behind it in the same vector. `doc` is taken by value so that it can be moved into the versioned
// record while the caller's sample stays usable for the next version.
std::vector<uint8_t> encode_stream(DocFile doc, uint32_t version) {
  std::vector<uint8_t> out(kDocumentStamp.begin(), kDocumentStamp.end());
  ByteVectorSink sink(out);
  EXPECT_TRUE(encode_versioned_doc_file(versioned_doc_file(std::move(doc), version), sink));
  return out;
}

TEST(StreamVersioned, OnlyTheVersionBytesTellSharedLayoutsApart) {
  const DocFile sample = testing::sample_doc_file();
  for (auto [a, b] : {std::pair{31u, 35u}, {63u, 64u}, {38u, 39u}, {29u, 30u}}) {
    auto first = encode_stream(sample, a);
    auto second = encode_stream(sample, b);
    ASSERT_EQ(first.size(), second.size());
    // The stamp takes 8 bytes, so byte 8 is the low byte of the stored version, and 31 or 64 fits
    // in it whole. Copying that one byte across must make the two streams equal.
    EXPECT_EQ(first[8], a);
    EXPECT_EQ(second[8], b);
    first[8] = second[8];
    EXPECT_EQ(first, second) << a << " and " << b;
  }
}

TEST(StreamVersioned, EveryWritableVersionReadsBackToTheSameBytes) {
  DocFile sample = testing::sample_doc_file();
  sample.vector_handles.clear();  // the loader drops them
  for (uint32_t v = 24; v <= kNewestStreamVersion; ++v) {
    const auto bytes = encode_stream(sample, v);
    auto loaded = decode_document_from_bytes(bytes, bytes.size());
    ASSERT_TRUE(loaded.has_value()) << v << ": " << loaded.error().display();
    DocFile back = std::move(loaded->record);
    // The loader hands the board over outside the record, so it is put back before encoding.
    // Without this the second stream would lack the board and differ from `bytes`.
    if (loaded->reference_board) back.reference_boards.boards = {*loaded->reference_board};
    EXPECT_EQ(encode_stream(std::move(back), v), bytes) << "version " << v;
  }
}

TEST(StreamVersioned, WriteErrorsStopTheEncode) {
  struct FailingSink final : RecordSink {
    std::expected<void, EncodeError> write(std::span<const uint8_t>) override {
      return std::unexpected(EncodeError::io("No space left on device (os error 28)"));
    }
  } sink;
  // The two ends of the writable range, 24 and 70. The sink refuses its first write, and that
  // error must come back with its text unchanged.
  for (uint32_t v : {24u, 70u}) {
    auto written = encode_versioned_doc_file(
        versioned_doc_file(testing::sample_doc_file(), v), sink);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "io error: No space left on device (os error 28)");
  }
}

}  // namespace
}  // namespace quoril
