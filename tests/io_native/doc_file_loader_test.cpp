// The loader's entry: sniffing, the version test, the header checks and the limits, through
// both entry points (bytes in memory and an open file) with the same expectations.
#include "io/native/load/doc_file_loader.h"

#include "io/native/container/container_layout.h"
#include "io/native/container/container_writer.h"
#include "records/record_writer.h"

#include "tiles/tile_blob.h"
#include "common/system_error.h"
#include "files/syscall_hooks.h"
#include "records/record_test_util.h"
#include "stream_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quoril {
namespace {

using testing::TempFile;

// Reads digit pairs and skips spaces between them, so "4C" directly followed by "01" in joined
// literals still gives two bytes. A space inside a pair would break the pairing, and a single
// digit left at the end is dropped.
std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> le64(uint64_t v) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}
// Copies the bit pattern instead of converting the value: 72.0 is 0x42900000 and comes out as 00
// 00 90 42.
std::vector<uint8_t> f32(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return le32(bits);
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
const std::vector<uint8_t> kStamp = {'M', 'O', 'R', 'V', 'I', 'N', 'E', 'L'};

// The loader's outcome as one text, the same through both entry points.
std::string outcome(const DecodeResult& r) {
  // Failures give the display text and successes a short summary, so one string comparison covers
  // both. Warnings and layer contents are not in it; tests that care compare them separately.
  if (!r) return r.error().display();
  const DocFile& d = r->record;
  return fmt::format("OK v{} {}x{} {} dpi {} layers", d.version, d.width, d.height, d.dpi,
                     d.layers.size());
}

// Runs the same bytes and limit through memory and through a file, and reports any difference
// before returning the text from memory. A caller's expectation therefore holds for both.
std::string load_both(const std::vector<uint8_t>& bytes, uint64_t limit) {
  const std::string from_bytes = outcome(decode_document_from_bytes(bytes, limit));
  TempFile file(bytes);
  const std::string from_file = outcome(decode_document_from_file(file.fd(), limit));
  EXPECT_EQ(from_bytes, from_file);
  return from_bytes;
}
// The limit is the full length, stamp included. A bare stream is not charged for its stamp, so
// this leaves eight bytes more than the record needs.
std::string load_both(const std::vector<uint8_t>& bytes) { return load_both(bytes, bytes.size()); }

// Versions 1 and 2: square edge, tile size, active layer, no layers (and an empty history).
std::vector<uint8_t> square_stream(uint32_t version, uint32_t edge, uint32_t tile) {
  // Version 1 ends after the layer count, 36 bytes in all. Version 2 needs the two further zero
  // counts, or the reader would run out of data.
  auto out = cat({kStamp, le32(version), le32(edge), le32(tile), le64(0), le64(0)});
  if (version == 2) out = cat({out, le64(0), le64(0)});
  return out;
}
// Version 3: width, height, dpi, tile size, active layer, layers, history.
std::vector<uint8_t> v3_stream(uint32_t w, uint32_t h, float dpi, uint32_t tile) {
  return cat({kStamp, le32(3), le32(w), le32(h), f32(dpi), le32(tile), le64(0), le64(0),
              le64(0), le64(0)});
}

TEST(DocFileLoader, SniffingAndVersionTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  // A stamp needs all four version bytes behind it to be recognised; with two it is still a
  // foreign file. The version is judged before the record, so 0 and 71 are refused by number,
  // while 5 and 70 get as far as the missing data. A ZIP that opens with its end record is not
  // taken for a container.
  const std::vector<Case> cases = {
      {"empty", {}, "not a Quoril document"},
      {"seven bytes", {'M', 'O', 'R', 'V', 'I', 'N', 'E'}, "not a Quoril document"},
      {"stamp only", kStamp, "not a Quoril document"},
      {"stamp and two bytes", cat({kStamp, {5, 0}}), "not a Quoril document"},
      {"foreign", hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D"), "not a Quoril document"},
      {"zip end record first", cat({hex("50 4B 05 06"), std::vector<uint8_t>(18, 0)}),
       "not a Quoril document"},
      {"version 0", cat({kStamp, le32(0)}), "unsupported file version 0"},
      {"version 71", cat({kStamp, le32(71)}), "unsupported file version 71"},
      {"version 5, no record",
       cat({kStamp, le32(5)}), "decode failed: io error: failed to fill whole buffer"},
      {"version 70, no record",
       cat({kStamp, le32(70)}), "decode failed: io error: failed to fill whole buffer"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_both(c.bytes), c.expected) << c.name;
}

TEST(DocFileLoader, ZipSignatureGoesToTheContainerReader) {
  // Only the signature is right, the rest is filler. The exact error belongs to the container
  // reader, so the test asks just that it is neither the sniffing refusal nor a success.
  auto bytes = cat({hex("50 4B 03 04"), std::vector<uint8_t>(60, 0x11)});
  const std::string text = load_both(bytes);
  EXPECT_NE(text, "not a Quoril document");
  EXPECT_FALSE(text.starts_with("OK"));
}

TEST(DocFileLoader, ContainerLoadsThroughTheRebuiltStream) {
  DocFile doc;
  doc.width = 300;
  doc.height = 200;
  // 300x200 with 256-pixel tiles is two columns by one row, so the layer has two cells, both empty
  // here. That is why the container below can be built without tile streams.
  doc.layers = {LayerData{1, "Ink", 0, 1.0f, true, StoredTileList(2)}};
  std::vector<uint8_t> manifest(kDocumentStamp.begin(), kDocumentStamp.end());
  // The sink appends to the vector that already holds the stamp, so the stamp has to go in first.
  ByteVectorSink sink(manifest);
  ASSERT_TRUE(encode_manifest_body(doc, sink));
  auto container = assemble_native_container(manifest, {}, std::nullopt);
  ASSERT_TRUE(container.has_value()) << container.error();
  EXPECT_EQ(load_both(*container), "OK v70 300x200 72 dpi 1 layers");
}

TEST(DocFileLoader, ZipLimits) {
  auto bytes = cat({hex("50 4B 03 04"), std::vector<uint8_t>(60, 0x11)});
  // The file grew past the size it was measured at.
  EXPECT_EQ(load_both(bytes, bytes.size() - 1), "native document exceeds its source byte limit");
  // The limit itself is refused here, although the file has only 64 bytes.
  TempFile file(bytes);
  EXPECT_EQ(outcome(decode_document_from_file(file.fd(), std::numeric_limits<uint64_t>::max())),
            "document byte limit exceeds addressable memory");

  // A container larger than the memory available now is refused before anything is
  // reserved (a sparse file of 1 TiB stands in for it).
  TempFile huge(bytes);
  // The limit equals the new length, so the byte limit cannot be what refuses the file. Where the
  // file system does not allow such a length, the check is skipped.
  const uint64_t tib = uint64_t{1} << 40;
  if (::ftruncate(huge.fd(), static_cast<off_t>(tib)) == 0) {
    EXPECT_EQ(outcome(decode_document_from_file(huge.fd(), tib)),
              "not enough memory to read the document");
  }
}

// The order of the checks shows in the cases with several faults: a 0x0 canvas with DPI 0 and tile
// size 512 reports the tile size. Versions 1 and 2 store no DPI and load as 96. Their edges 1000
// and 2000 are refused for not being whole tiles, and 16640 is refused although it is 65 x 256, as
// it is over 16384. Version 3 accepts 1000x700 but keeps the 16384 bound per side. DPI must be
// finite and above zero; 0.5 passes.
TEST(DocFileLoader, HeaderChecks) {
  const float inf = std::numeric_limits<float>::infinity();
  const char* size = "file has an invalid canvas size";
  const char* tile = "file tile size does not match this build";
  const char* dpi = "file has an invalid DPI";
  struct Case {
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {square_stream(1, 1000, 256), size},
      {square_stream(1, 1024, 256), "OK v1 1024x1024 96 dpi 0 layers"},
      {square_stream(1, 2048, 256), "OK v1 2048x2048 96 dpi 0 layers"},
      {square_stream(1, 2000, 256), size},
      {square_stream(1, 0, 256), size},
      {square_stream(1, 16640, 256), size},
      {square_stream(1, 16384, 256), "OK v1 16384x16384 96 dpi 0 layers"},
      {square_stream(2, 1000, 128), tile},
      {square_stream(2, 512, 256), "OK v2 512x512 96 dpi 0 layers"},
      {v3_stream(1000, 700, 72, 256), "OK v3 1000x700 72 dpi 0 layers"},
      {v3_stream(3000, 1000, 300, 256), "OK v3 3000x1000 300 dpi 0 layers"},
      {v3_stream(16385, 700, 72, 256), size},
      {v3_stream(1000, 0, 72, 256), size},
      {v3_stream(0, 0, 0, 512), tile},
      {v3_stream(1000, 700, 0, 256), dpi},
      {v3_stream(1000, 700, -0.0f, 256), dpi},
      {v3_stream(1000, 700, -72, 256), dpi},
      {v3_stream(1000, 700, inf, 256), dpi},
      {v3_stream(1000, 700, std::nanf(""), 256), dpi},
      {v3_stream(1000, 700, 0.5f, 256), "OK v3 1000x700 0.5 dpi 0 layers"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_both(c.bytes), c.expected);
}

TEST(DocFileLoader, WorkedVersion10Example) {
  // The hex reads as version 10, width 1000, height 700, DPI 72.0 and tile size 256. With the
  // stamp that makes 8 + 20 + 80 zero bytes = 108.
  const auto bytes = cat({kStamp,
                          hex("0A 00 00 00 E8 03 00 00 BC 02 00 00 00 00 90 42 00 01 00 00"),
                          std::vector<uint8_t>(8 + 8 + 16 + 6 * 8, 0)});
  ASSERT_EQ(bytes.size(), 108u);
  EXPECT_EQ(load_both(bytes), "OK v10 1000x700 72 dpi 0 layers");
  // Bytes after the record are never read.
  EXPECT_EQ(load_both(cat({bytes, hex("FF FF FF")})), "OK v10 1000x700 72 dpi 0 layers");
  // A budget one byte short of the record (the stamp is not charged).
  EXPECT_EQ(load_both(bytes, 99), "decode failed: the size limit has been reached");
  // 108 bytes less the 8 of the stamp is exactly 100, so the version's four bytes do count against
  // the budget.
  EXPECT_EQ(load_both(bytes, 100), "OK v10 1000x700 72 dpi 0 layers");
}

TEST(DocFileLoader, Version1FixtureWithALayer) {
  // Written out by hand and not produced by the record writer, so a change made to writer and
  // reader together cannot hide a break in the old format. A 256 canvas has one cell, stored as a
  // count of 1 and a zero byte for no tile. The data ends there, with no history, which must load
  // as empty.
  const auto bytes = hex(
      "4D 4F 52 56 49 4E 45 4C"   // stamp
      "01 00 00 00"               // version 1
      "00 01 00 00 00 01 00 00"   // canvas 256, tile 256
      "00 00 00 00 00 00 00 00"   // active layer 0
      "01 00 00 00 00 00 00 00"   // one layer:
      "05 00 00 00 00 00 00 00"   //   id 5
      "02 00 00 00 00 00 00 00 41 42"  // name "AB"
      "00 00 00 00 00 00 80 3F 01"     // blend 0, opacity 1.0, visible
      "01 00 00 00 00 00 00 00 00");   // one empty cell
  auto loaded = decode_document_from_bytes(bytes, bytes.size());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
  EXPECT_EQ(outcome(loaded), "OK v1 256x256 96 dpi 1 layers");
  EXPECT_EQ(loaded->record.layers[0].id, 5u);
  EXPECT_EQ(loaded->record.layers[0].name, "AB");
  EXPECT_EQ(loaded->record.layers[0].tiles.size(), 1u);
  EXPECT_TRUE(loaded->record.history.undo.empty());
}

TEST(DocFileLoader, HugeCountsFailAtTheEndOfTheData) {
  // Version 10 declaring 2^40 layers, then nothing.
  const auto bytes = cat({kStamp, le32(10), le32(64), le32(64), f32(72), le32(256), le64(0),
                          le64(uint64_t{1} << 40), le64(0)});
  // The count must not be used to reserve memory up front. The last eight zero bytes serve as the
  // first layer's id, and the data then ends where its name length should be.
  EXPECT_EQ(load_both(bytes), "decode failed: io error: failed to fill whole buffer");
  // A string length beyond the budget is refused before its bytes are read.
  const auto name = cat({kStamp, le32(10), le32(64), le32(64), f32(72), le32(256), le64(0),
                         le64(1), le64(7), le64(uint64_t{1} << 40)});
  // Here the count is a plausible 1 and the layer has id 7, but its name claims 2^40 bytes. The
  // budget stops this before the end of the data is noticed, hence the different text.
  EXPECT_EQ(load_both(name), "decode failed: the size limit has been reached");
}

TEST(DocFileLoader, OpensAPath) {
  auto bytes = testing::stream_bytes(testing::sample_doc_file(), 24);
  TempFile file(bytes);
  char path[64];
  // Gives the open temporary file a path that can be opened again, which ties this test to Linux's
  // /proc.
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file.fd());
  EXPECT_EQ(outcome(decode_document_at_path(path)), "OK v24 512x512 300 dpi 1 layers");
  EXPECT_EQ(decode_document_at_path("/nonexistent/quoril").error().kind, LoadError::Kind::Io);
}

// A container of two layers with tiles, as a save writes it.
std::vector<uint8_t> tiled_container() {
  DocFile doc;
  doc.width = 512;
  doc.height = 256;
  doc.layers = {LayerData{1, "Ink", 0, 1.0f, true, StoredTileList(2)},
                LayerData{2, "Wash", 0, 1.0f, true, StoredTileList(2)}};
  std::vector<uint8_t> manifest(kDocumentStamp.begin(), kDocumentStamp.end());
  ByteVectorSink sink(manifest);
  EXPECT_TRUE(encode_manifest_body(doc, sink));
  std::vector<uint8_t> noise(kTileBytes);
  // Spreads the index over the byte values so that the tile does not compress and is stored raw.
  // The constant tile of 9s below covers the opposite case.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  // Layer 2 has a tile only in cell 1, so its cell 0 has to load as empty. The noise tile appears
  // twice, which keeps the file more than two raw tiles long; the read size test relies on that.
  const std::vector<ContainerTileStream> streams{
      {TileFolder::Layers, 1, {{0, pack_tile(noise)}, {1, pack_tile(std::vector<uint8_t>(kTileBytes, 9))}}},
      {TileFolder::Layers, 2, {{1, pack_tile(noise)}}}};
  auto container = assemble_native_container(manifest, streams, std::nullopt);
  // EXPECT is needed in a function that returns a value. On failure the callers get an empty
  // vector, which then fails to load.
  EXPECT_TRUE(container.has_value());
  return container.value_or(std::vector<uint8_t>{});
}

TEST(DocFileLoader, ContainerFileReadsEntryByEntryToTheSameRecord) {
  const auto bytes = tiled_container();
  // Decoded before the hooks go in, so the measurement sees only the reads of the file.
  auto from_bytes = decode_document_from_bytes(bytes, bytes.size());
  TempFile file(bytes);
  std::atomic<std::size_t> largest_read = 0;
  struct Measuring : test::HookedSyscalls {
    std::atomic<std::size_t>* largest = nullptr;
    ssize_t pread(int fd, void* b, std::size_t n, off_t at) override {
      // Raises the stored maximum without a lock. If another read changes it first, the failed
      // exchange reloads seen: with 100 stored and n = 300, a rival 500 ends the loop and stays in
      // place.
      for (std::size_t seen = *largest; n > seen && !largest->compare_exchange_weak(seen, n);) {
      }
      return test::HookedSyscalls::pread(fd, b, n, at);
    }
  } measuring;
  measuring.largest = &largest_read;
  // Declared after measuring, so it is destroyed first and the hooks are gone before the object
  // they point to.
  ScopedFileSyscalls scoped(measuring);
  auto from_file = decode_document_from_file(file.fd(), bytes.size());
  ASSERT_TRUE(from_bytes) << from_bytes.error().display();
  ASSERT_TRUE(from_file) << from_file.error().display();
  EXPECT_EQ(from_file->record.layers, from_bytes->record.layers);
  EXPECT_EQ(from_file->warnings, from_bytes->warnings);
  ASSERT_TRUE(from_file->record.layers[0].tiles[0]);
  EXPECT_EQ((*from_file->record.layers[0].tiles[0])[0], 0) << "the raw tile came back raw";
  // No read is larger than one tile: the file is never taken whole.
  EXPECT_LE(largest_read.load(), kRawBlobBytes);
  // A raw tile is under half the file because two of them are in it. With a single raw tile in the
  // container this bound would not hold.
  EXPECT_LT(largest_read.load(), bytes.size() / 2);
}

TEST(DocFileLoader, AFailedReadAnywhereInAContainerIsAnIoError) {
  const auto bytes = tiled_container();
  TempFile file(bytes);
  test::HookedSyscalls counting;
  {
    // The inner scope removes the counting hooks before the loop installs its own, and keeps the
    // count to this one load.
    ScopedFileSyscalls scoped(counting);
    ASSERT_TRUE(decode_document_from_file(file.fd(), bytes.size()));
  }
  // A successful load sets how many failure points there are. This needs the number of reads to be
  // the same each time, or a chosen index might never come up and the load would succeed.
  const int reads = counting.counts[static_cast<int>(test::Op::Pread)].load();
  // Guards against a loop that runs rarely or not at all and so passes without testing much.
  ASSERT_GT(reads, 4);
  for (int failing = 0; failing < reads; ++failing) {
    // A new object for each round starts its call counts from zero again; a reused one would run
    // past the chosen index.
    test::HookedSyscalls calls;
    calls.hook = [&](test::Op op, std::string_view, int index) {
      // A non-zero result is the errno the call fails with, and zero lets it go through.
      return op == test::Op::Pread && index == failing ? EIO : 0;
    };
    ScopedFileSyscalls scoped(calls);
    ::lseek(file.fd(), 0, SEEK_SET);
    const auto r = decode_document_from_file(file.fd(), bytes.size());
    ASSERT_FALSE(r) << "read " << failing;
    // The kind matters as well as the text: a disk error must not be reported as a damaged
    // document, even when it strikes in the middle of decoding an entry.
    EXPECT_EQ(r.error().kind, LoadError::Kind::Io) << "read " << failing;
    EXPECT_EQ(r.error().display(), "read failed: " + system_error_text(EIO));
  }
}

}  // namespace
}  // namespace quoril
