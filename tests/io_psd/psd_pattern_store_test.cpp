// The document's patterns: records decoded into tiles by id (raw and PackBits planes, an
// alpha slot), failures named with the id skipped, and pattern fill layers made editable with
// a copy of their tile.
#include <gtest/gtest.h>

#include <string>

#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"
#include "io/psd/psd_fill_import.h"
#include "io/psd/psd_pattern_store.h"
#include "io_psd/hand_psd.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;
using hand_psd::pattern_record;

TEST(PsdPatternStore, RecordsBecomeTilesByIdAndFailuresAreNamed) {
  Bytes block = pattern_record("a", 2, 2);
  // Id c comes twice: a plain 1x1 tile, then one 8193 pixels wide. The last record of an id
  // decides, so the refused second one also leaves the first out of the store.
  for (const Bytes& r : {pattern_record("b", 1, 1, 3, 128), pattern_record("g", 1, 1, 1), pattern_record("c", 1, 1),
                         pattern_record("c", 8193, 1)})
    block.insert(block.end(), r.begin(), r.end());
  PsdPatternBudget budget;
  std::vector<std::string> notes;
  PsdPatternStore store;
  read_psd_pattern_block(block, budget, notes, store);
  // The finishing call comes after the block is read, with the same store, budget and notes; the
  // checks below describe the state after both.
  finish_psd_pattern_store(store, budget, notes);
  ASSERT_EQ(store.size(), 2u) << "the grey one failed; so did the last record of id c";
  // Without an alpha slot the four pixels come out opaque, 255; record b below carries 128 there
  // instead.
  EXPECT_EQ(store.at("a").rgba, (Bytes{10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255}));
  EXPECT_EQ(store.at("a").name, "P");
  EXPECT_EQ(store.at("b").rgba, (Bytes{10, 20, 30, 128})) << "the alpha slot";
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "A Photoshop pattern could not be decoded (unsupported pattern image mode 1). A fill layer using "
                      "it keeps its rendered pixels without a live fill.");
  EXPECT_NE(notes[1].find("implausible pattern size 8193x1"), std::string::npos) << notes[1];

  // PackBits planes: exact rows pass with bytes to spare; a repeat without its value fails.
  const Bytes ok{0, 4, 0xFF, 7, 9, 9};
  // The bytes 0, 4 give the row's packed length. 0xFF is -1, which repeats the next byte 1 + 1 = 2
  // times, so 7, 7 fills the row and the two 9s stay unread.
  EXPECT_EQ(decode_pattern_plane(ok, 2, 1, 1), (Bytes{7, 7}));
  // The row length of 1 covers only the repeat header, so the value it should repeat lies outside
  // the row.
  EXPECT_EQ(decode_pattern_plane(Bytes{0, 1, 0xFF}, 2, 1, 1).error(), "RLE repeat missing its value");
  EXPECT_EQ(decode_pattern_plane(Bytes{1}, 2, 1, 0).error(), "raw plane shorter than its rect");
  // The data is empty too, yet the error names the compression: the method is judged before the
  // length.
  EXPECT_EQ(decode_pattern_plane(Bytes{}, 2, 1, 2).error(), "unsupported plane compression 2");
}

// A fill block of one descriptor, behind its key in a layer's blocks.
Bytes pattern_fill_blocks(std::string_view id, double scale) {
  // The count is of top-level items only: the Ptrn object and the scale. The id is counted by the
  // object's own 1, so adding a field means raising the count it falls under.
  Bytes d = begin_descriptor_block(2);
  write_descriptor_object(d, "Ptrn", "Ptrn", 1);
  write_descriptor_text(d, "Idnt", id);
  write_descriptor_unit_float(d, "Scl ", "#Prc", scale);
  while (d.size() % 4) d.push_back(0);
  Bytes out{'8', 'B', 'I', 'M', 'P', 't', 'F', 'l'};
  // The length is taken after the padding loop, so here the zeros count as part of the block.
  put32(out, static_cast<std::uint32_t>(d.size()));
  out.insert(out.end(), d.begin(), d.end());
  return out;
}

TEST(PsdPatternStore, PatternFillsTakeTheirTile) {
  PsdPatternStore store;
  store["a"] = PsdPattern{"a", "Dots", 1, 1, {1, 2, 3, 255}};
  std::vector<std::string> notes;
  const PsdFillPlace place{4, 4, 0, 0, 4, 4};
  const Bytes held = pattern_fill_blocks("a", 50);
  auto fill = read_psd_fill_layer(held, 0, place, "Dots", notes, &store);
  ASSERT_TRUE(fill);
  const auto& p = std::get<PatternFillData>(*fill);
  EXPECT_EQ(p.pixels, (Bytes{1, 2, 3, 255}));
  EXPECT_EQ(p.name, "Dots");
  EXPECT_EQ(p.scale, 50);
  EXPECT_TRUE(notes.empty());
  // The second block names a pattern the store does hold, so only its scale can be the reason for
  // refusal.
  const Bytes missing = pattern_fill_blocks("zz", 100), tiny = pattern_fill_blocks("a", 0.5);
  EXPECT_FALSE(read_psd_fill_layer(missing, 0, place, "Gone", notes, &store));
  EXPECT_FALSE(read_psd_fill_layer(tiny, 0, place, "Tiny", notes, &store));
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], "\"Gone\" is a pattern fill layer whose pattern is not usable from this file. It arrives as "
                      "pixels, so the fill cannot be re-edited here.");
  EXPECT_NE(notes[1].find("pattern scale 0.5 is outside 1..=1000 percent"), std::string::npos) << notes[1];

  // A tile wider than 8,192 pixels is not usable; copies past the import's budget are refused.
  notes.clear();
  // The pixel bytes match the declared size, 8193 * 4, which leaves the width as the only thing to
  // refuse.
  store["wide"] = PsdPattern{"wide", "Wide", 8193, 1, Bytes(8193 * 4, 9)};
  EXPECT_FALSE(read_psd_fill_layer(pattern_fill_blocks("wide", 100), 0, place, "Wide", notes, &store));
  // A copy of the 1x1 tile costs 4 bytes. With 3 bytes of room it would end one past the limit.
  PsdPatternCopies copies{kPsdPatternCopiesMax - 3};
  EXPECT_FALSE(read_psd_fill_layer(held, 0, place, "Late", notes, &store, &copies));
  // With exactly 4 bytes of room the copy fits: the limit itself is allowed, and the copy is added
  // to the held count.
  copies.held = kPsdPatternCopiesMax - 4;
  EXPECT_TRUE(read_psd_fill_layer(held, 0, place, "Fits", notes, &store, &copies));
  EXPECT_EQ(copies.held, kPsdPatternCopiesMax);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[0].starts_with("\"Wide\" is a pattern fill layer whose pattern is not usable")) << notes[0];
  EXPECT_EQ(notes[1], "\"Late\" needs another pattern copy beyond the PSD import memory limit. Its Photoshop-rendered "
                      "pixels arrived unchanged, without live pattern editing.");
}

// One embedded-file record with its 8-byte length, padded to 4 bytes.
Bytes embedded_record(std::string_view type, std::string_view id, std::uint64_t length, std::size_t bytes) {
  // `length` is what the record declares and `bytes` is how much data follows, so the two can be
  // made to disagree.
  Bytes r(type.begin(), type.end());
  put32(r, 7);
  r.push_back(static_cast<std::uint8_t>(id.size()));
  r.insert(r.end(), id.begin(), id.end());
  put32(r, 1);
  put16(r, 'f');
  r.insert(r.end(), {'p', 'n', 'g', ' ', '8', 'B', 'I', 'M'});
  // The 64-bit length is written as two big-endian halves, the high one first.
  put32(r, static_cast<std::uint32_t>(length >> 32));
  put32(r, static_cast<std::uint32_t>(length));
  r.push_back(0);
  r.insert(r.end(), bytes, 0x5A);
  Bytes out;
  put32(out, 0);
  // The size is taken before the padding, so the zeros added below are not counted and a reader
  // has to step over them.
  put32(out, static_cast<std::uint32_t>(r.size()));
  out.insert(out.end(), r.begin(), r.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

TEST(PsdPatternStore, EmbeddedOriginalsAreKeptByIdWithinTheirBudget) {
  Bytes block = embedded_record("liFD", "one", 5, 5);
  // Only the inner file lengths are wrong here; the outer record lengths hold. That is why the
  // walk gets past "zero" and still reports "cut", which declares 50 bytes and has 5.
  for (const Bytes& r : {embedded_record("liFE", "linked", 5, 0), embedded_record("liFD", "zero", 0, 0),
                         embedded_record("liFD", "cut", 50, 5)})
    block.insert(block.end(), r.begin(), r.end());
  PsdEmbeddedBudget budget;
  std::vector<std::string> notes;
  PsdEmbeddedFileStore store;
  read_psd_embedded_block(block, budget, notes, store);
  finish_psd_embedded_store(store, budget, notes);
  ASSERT_EQ(store.size(), 1u);
  EXPECT_EQ(store.at("one").bytes, Bytes(5, 0x5A));
  EXPECT_EQ(store.at("one").name, "f");
  ASSERT_EQ(notes.size(), 2u) << "a linked file is passed over quietly";
  EXPECT_NE(notes[0].find("implausible embedded file length 0"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("file bytes run past the entry"), std::string::npos) << notes[1];

  // A record longer than its block stops the walk with its note.
  Bytes overrun = embedded_record("liFD", "big", 5, 5);
  // Byte 7 is the low byte of the record's 8-byte length. It was 40, and 200 now reaches far past
  // the 48 bytes of the whole block, so there is no next record to find.
  overrun[7] = 200;
  notes.clear();
  read_psd_embedded_block(overrun, budget, notes, store);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "A Photoshop embedded-file store declares more data than it holds; the remaining embedded "
                      "originals were skipped.");
}

}  // namespace
}  // namespace quoril
