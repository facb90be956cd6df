// Every stream version from 1 to 70 through the loader: each reaches its decoder, versions
// that share a layout decode alike while every other step changes the document, the record
// lengths of the older layouts are pinned, and no truncation crashes.
#include "io/native/load/doc_file_loader.h"
#include "records/stream_versioned.h"

#include "records/record_test_util.h"
#include "stream_fixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace quoril {
namespace {

using testing::document_fingerprint;
using testing::sample_doc_file;
using testing::stream_bytes;

// Versions whose record has the same layout as the version before.
const std::set<uint32_t> kSharesPreviousLayout = {7, 30, 32, 33, 34, 35, 39, 41, 45, 64, 65};

DecodedDocument load(const std::vector<uint8_t>& bytes, uint32_t version) {
  auto loaded = decode_document_from_bytes(bytes, bytes.size());
  EXPECT_TRUE(loaded.has_value()) << "version " << version << ": "
                                  << (loaded ? "" : loaded.error().display());
  if (!loaded) return {};
  EXPECT_EQ(loaded->record.version, version);
  return std::move(*loaded);
}

TEST(StreamVersions, EveryVersionDecodesAndEachStepAddsItsFields) {
  const DocFile sample = sample_doc_file();
  std::vector<uint8_t> previous;
  for (uint32_t v = 1; v <= kNewestStreamVersion; ++v) {
    const auto bytes = stream_bytes(sample, v);
    const DecodedDocument doc = load(bytes, v);
    const auto fingerprint = document_fingerprint(doc);
    if (v > 1) {
      if (kSharesPreviousLayout.contains(v))
        EXPECT_EQ(fingerprint, previous) << "version " << v;
      else
        EXPECT_NE(fingerprint, previous) << "version " << v;
    }
    previous = fingerprint;

    // The file entry point reads the same document.
    testing::TempFile file(bytes);
    auto from_file = decode_document_from_file(file.fd(), bytes.size());
    ASSERT_TRUE(from_file.has_value()) << "version " << v;
    EXPECT_EQ(document_fingerprint(*from_file), fingerprint) << "version " << v;
  }
}

TEST(StreamVersions, OlderLayoutsKeepTheirLengths) {
  // An empty record of each version: the header, then a u64 count per list, 16 bytes for the
  // history and the statistics, a tag byte per optional value.
  const std::vector<std::pair<uint32_t, std::size_t>> lengths = {
      {1, 28},   {2, 44},   {3, 52},   {4, 60},   {5, 68},   {6, 76},   {7, 76},
      {8, 84},   {9, 100},  {10, 100}, {11, 116}, {12, 124}, {13, 132}, {14, 140},
      {15, 148}, {16, 164}, {17, 181}, {18, 190}, {19, 198}, {20, 214}, {21, 222},
      {22, 230}, {23, 246}, {24, 262}, {25, 270}, {26, 286}, {27, 294}, {28, 302},
  };
  DocFile empty;
  empty.width = 256;
  empty.height = 256;
  for (const auto& [version, length] : lengths) {
    const auto bytes = stream_bytes(empty, version);
    EXPECT_EQ(bytes.size(), 8 + length) << "version " << version;
    EXPECT_EQ(legacy_field_count(version) > 0, true);
    auto loaded = decode_document_from_bytes(bytes, bytes.size());
    ASSERT_TRUE(loaded.has_value()) << "version " << version;
  }
  // Version 9 ends with its two empty lists: strokes, then brushes.
  const auto v9 = stream_bytes(empty, 9);
  EXPECT_EQ(std::vector<uint8_t>(v9.end() - 16, v9.end()), std::vector<uint8_t>(16, 0));
}

TEST(StreamVersions, OldFormsAreUpgraded) {
  const DocFile sample = sample_doc_file();
  // Version 9 strokes have no end flags: both come out set. Version 10 keeps them as stored.
  auto v9 = load(stream_bytes(sample, 9), 9);
  ASSERT_EQ(v9.record.vector_strokes.size(), 1u);
  EXPECT_TRUE(v9.record.vector_strokes[0].strokes[0].starts_at_first);
  EXPECT_TRUE(v9.record.vector_strokes[0].strokes[0].ends_at_last);
  auto v10 = load(stream_bytes(sample, 10), 10);
  EXPECT_FALSE(v10.record.vector_strokes[0].strokes[0].starts_at_first);
  EXPECT_FALSE(v10.record.vector_strokes[0].strokes[0].ends_at_last);

  // Text layers before version 29 lose the two later fields; the rest is kept.
  auto v28 = load(stream_bytes(sample, 28), 28);
  ASSERT_EQ(v28.record.text_layers.size(), 1u);
  EXPECT_EQ(v28.record.text_layers[0].data.text, "hi");
  EXPECT_FALSE(v28.record.text_layers[0].data.wrap_width.has_value());
  auto v29 = load(stream_bytes(sample, 29), 29);
  EXPECT_EQ(v29.record.text_layers[0].data.wrap_width, 40.0f);

  // Version 1 has no history; version 2 keeps it.
  EXPECT_TRUE(load(stream_bytes(sample, 1), 1).record.history.undo.empty());
  EXPECT_EQ(load(stream_bytes(sample, 2), 2).record.history.undo.size(), 1u);

  // The handles are read and dropped; the board list becomes the one optional board.
  for (uint32_t v : {28u, 70u}) {
    auto doc = load(stream_bytes(sample, v), v);
    EXPECT_TRUE(doc.record.vector_handles.empty());
    EXPECT_TRUE(doc.record.reference_boards.boards.empty());
    ASSERT_TRUE(doc.reference_board.has_value());
    EXPECT_EQ(doc.reference_board->zoom, 2.0f);
  }
  EXPECT_FALSE(load(stream_bytes(sample, 27), 27).reference_board.has_value());

  // Before version 61 the document gets the artboard settings of a new document.
  for (uint32_t v : {12u, 60u}) {
    auto doc = load(stream_bytes(sample, v), v);
    EXPECT_TRUE(doc.record.advanced.deliverables.show_outlines);
    EXPECT_EQ(doc.record.advanced.deliverables.next_id, 1u);
  }
  EXPECT_EQ(load(stream_bytes(sample, 61), 61).record.advanced.deliverables.next_id, 5u);
}

TEST(StreamVersions, OldDocumentsWithSeveralBoardsKeepTheFirst) {
  DocFile doc = sample_doc_file();
  doc.reference_boards.boards.resize(3);
  doc.reference_boards.boards[0].zoom = 3.0f;
  doc.reference_boards.boards[1].zoom = 4.0f;
  // Version 28 could hold several boards: the document opens with its first, from memory
  // and from a file alike.
  const auto old = stream_bytes(doc, 28);
  const DecodedDocument opened = load(old, 28);
  ASSERT_TRUE(opened.reference_board.has_value());
  EXPECT_EQ(opened.reference_board->zoom, 3.0f);
  EXPECT_TRUE(opened.record.reference_boards.boards.empty());
  testing::TempFile file(old);
  auto from_file = decode_document_from_file(file.fd(), old.size());
  ASSERT_TRUE(from_file.has_value());
  EXPECT_EQ(from_file->reference_board->zoom, 3.0f);

  // A dropped board is still read whole: damage in it is reported, and a count beyond the
  // stored boards is a truncated record.
  auto damaged = old;
  damaged.resize(damaged.size() - 1);
  EXPECT_FALSE(decode_document_from_bytes(damaged, damaged.size()).has_value());

  // The later versions store at most one board; a record with more is refused.
  for (uint32_t v : {29u, 61u, 70u}) {
    const auto bytes = stream_bytes(doc, v);
    auto loaded = decode_document_from_bytes(bytes, bytes.size());
    ASSERT_FALSE(loaded.has_value()) << "version " << v;
    EXPECT_EQ(loaded.error().text, "decode failed: document has multiple reference boards");
  }
}

TEST(StreamVersions, TruncationNeverCrashes) {
  const DocFile sample = sample_doc_file();
  for (uint32_t v = 1; v <= kNewestStreamVersion; ++v) {
    const auto bytes = stream_bytes(sample, v);
    for (std::size_t cut = 12; cut < bytes.size(); ++cut) {
      const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + cut);
      auto loaded = decode_document_from_bytes(part, part.size());
      ASSERT_FALSE(loaded.has_value()) << "version " << v << " cut at " << cut;
      EXPECT_TRUE(loaded.error().text.starts_with("decode failed: "))
          << "version " << v << " cut at " << cut << ": " << loaded.error().text;
      if (cut % 7 == 0) {  // the file reader fails alike
        testing::TempFile file(part);
        auto from_file = decode_document_from_file(file.fd(), part.size());
        ASSERT_FALSE(from_file.has_value());
        EXPECT_EQ(from_file.error(), loaded.error()) << "version " << v << " cut at " << cut;
      }
    }
  }
}

}  // namespace
}  // namespace quoril
