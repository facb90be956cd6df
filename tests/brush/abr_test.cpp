// The ABR reader, decoder, conversion and writer: hand-built packs of each layout, the
// writer's own files read back, and damaged input.
#include "abr_fixtures.h"
#include "brush/abr/abr_convert.h"
#include "brush/abr/abr_reader.h"
#include "brush/library/brush_import.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoril;
using namespace quoril::abr_fixture;

namespace {

// A hard-edged ellipse of 255 on 0 that fits any size. Pixel centres are scaled to -0.5 to 0.5 and
// kept within a radius of about 0.447, so the corners stay empty: in a 4 x 4 tip a corner gives
// 0.28 and is 0, while the rest of the edge gives 0.16 and is 255.
std::vector<std::uint8_t> disc(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f;
      px[std::size_t{y} * w + x] = dx * dx + dy * dy < 0.2f ? 255 : 0;
    }
  return px;
}

// Starts a fresh budget on each call, so nothing charged by one pack counts against the next.
// Tests that look at the charges call read_abr_bytes themselves.
std::expected<std::vector<AbrBrush>, std::string> read(const std::vector<std::uint8_t>& bytes) {
  AbrBudget budget;
  return read_abr_bytes(bytes, budget);
}

const std::string kIdName = "d0d0d0d0-1111-2222-3333-444455556666";

// Sets the stored and the declared size to the same value; a test that needs them apart changes
// declared_size afterwards. The tip's length is not checked against w x h.
AbrBrush plain_brush(std::string name, std::vector<std::uint8_t> tip, std::uint32_t w, std::uint32_t h) {
  AbrBrush b;
  b.name = std::move(name);
  b.tip = std::move(tip);
  b.tip_size = b.declared_size = {w, h};
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pixels

TEST(AbrImage, PackBitsRows) {
  struct Case {
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> want;  // width 4
  };
  // A header n below 128 copies the next n + 1 bytes, and one above 128 repeats the next byte 257
  // - n times. So 253 is a run of 4, and 252 a run of 5 that is cut to the row's 4. What a row
  // does not fill stays 0.
  const Case cases[] = {
      {{128, 0, 7}, {7, 0, 0, 0}},            // no-op header, then a literal of one
      {{253, 9}, {9, 9, 9, 9}},               // a run of four
      {{2, 1, 2}, {0, 0, 0, 0}},              // a literal that asks for more than the row holds
      {{255, 5, 1, 6, 7}, {5, 5, 6, 7}},      // run, then literal
      {{252, 3}, {3, 3, 3, 3}},               // a run longer than the row is cut
      {{}, {0, 0, 0, 0}},                     // an empty row
  };
  for (const Case& c : cases) {
    Be b;
    // Each row is preceded by its packed length in 16 bits, which lets a bad row end without
    // disturbing the next.
    b.u16(static_cast<std::uint32_t>(c.row.size())).bytes(c.row);
    AbrReader r(b.b);
    auto plane = unpack_packbits_rows(r, 4, 1);
    ASSERT_TRUE(plane);
    EXPECT_EQ(*plane, c.want);
  }
  Be truncated;
  // A row that declares 10 bytes when the file has 1 is an error, whereas bad packing inside a
  // complete row just leaves zeros.
  truncated.u16(10).u8(1);
  AbrReader r(truncated.b);
  EXPECT_EQ(unpack_packbits_rows(r, 4, 1).error(), "unexpected end of ABR file");
}

TEST(AbrImage, BitmapRectanglesAndDepth) {
  AbrBudget budget;
  std::vector<std::uint8_t> none;
  // The reader holds no bytes, so any result other than an end-of-file error was decided before
  // pixels were read.
  AbrReader r(none);
  // The arguments run top, left, bottom, right, so this is 20000 wide and 1 high. The size is
  // judged before the depth, since a 16-bit bitmap of plausible size is passed over without an
  // error, as below.
  auto wide = decode_abr_bitmap(r, 0, 0, 1, 20000, 16, 0, "x", budget);
  EXPECT_EQ(wide.error(), "brush bitmap dimensions implausible");
  // The result has two layers: the outer one tells failure from success, and the inner one is
  // empty when there is no usable bitmap. A rectangle of zero height is such a success.
  auto empty = decode_abr_bitmap(r, 5, 0, 5, 10, 8, 0, "x", budget);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  auto deep = decode_abr_bitmap(r, 0, 0, 4, 4, 16, 0, "x", budget);
  ASSERT_TRUE(deep);
  EXPECT_FALSE(*deep);
  // 16384 on a side passes the plausibility test and then needs its bytes.
  auto big = decode_abr_bitmap(r, 0, 0, 16384, 16384, 8, 0, "x", budget);
  EXPECT_EQ(big.error(), "unexpected end of ABR file");
}

TEST(AbrImage, LargeBitmapIsFittedKeepingItsDeclaredSize) {
  const auto px = disc(600, 300);
  AbrReader r(px);
  AbrBudget budget;
  auto b = decode_abr_bitmap(r, 0, 0, 300, 600, 8, 0, "big", budget);
  ASSERT_TRUE(b && *b);
  // The longer side goes from 600 to 512, and the other to 300 * 512 / 600 = 256.
  EXPECT_EQ((*b)->tip_size, (std::array<std::uint32_t, 2>{512, 256}));
  EXPECT_EQ((*b)->declared_size, (std::array<std::uint32_t, 2>{600, 300}));
  EXPECT_EQ((*b)->tip.size(), 512u * 256u);
  EXPECT_EQ(budget.tip_bytes, 512u * 256u);
  EXPECT_EQ(budget.decoded_bytes, 600u * 300u) << "a tip is charged its declared area once";
  // Area averaging keeps the disc's full centre and empty corners.
  EXPECT_EQ((*b)->tip[128 * 512 + 256], 255);
  EXPECT_EQ((*b)->tip[0], 0);
}

// A tip past 512 on its longer side is stored with that side at 512 exactly, and the decoded
// budget is charged width x height once: a tip that fills the budget's last bytes still
// decodes, one byte more does not.
TEST(AbrImage, LargeTipsFitTo512AndChargeTheirAreaOnce) {
  struct Case {
    std::uint32_t w, h, stored_w, stored_h;
  };
  // 700 * 512 / 1000 = 358.4 is stored as 358. For 2000 x 3 the short side would be 0.77, which
  // becomes 1 so that the tip does not vanish.
  const Case cases[] = {{1000, 700, 512, 358}, {700, 1000, 358, 512}, {513, 1, 512, 1}, {2000, 3, 512, 1}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> px(std::size_t{c.w} * c.h, 200);
    const std::uint64_t area = std::uint64_t{c.w} * c.h;
    for (const bool room : {true, false}) {
      AbrReader r(px);
      AbrBudget budget;
      // Leaves exactly the tip's area free, or one byte less. If the area were charged twice, the
      // first case would fail too.
      budget.decoded_bytes = kAbrDecodedByteLimit - area + (room ? 0 : 1);
      auto b = decode_abr_bitmap(r, 0, 0, static_cast<std::int32_t>(c.h), static_cast<std::int32_t>(c.w), 8, 0, "big",
                                 budget);
      if (!room) {
        EXPECT_FALSE(b) << c.w << " x " << c.h;
        continue;
      }
      ASSERT_TRUE(b && *b) << c.w << " x " << c.h;
      EXPECT_EQ((*b)->tip_size, (std::array<std::uint32_t, 2>{c.stored_w, c.stored_h})) << c.w << " x " << c.h;
      EXPECT_EQ((*b)->tip.size(), std::size_t{c.stored_w} * c.stored_h);
      // The source is 200 throughout, so averaging has to give 200 at whatever pixel is looked at.
      EXPECT_EQ((*b)->tip[(*b)->tip.size() / 2], 200);
      EXPECT_EQ(budget.decoded_bytes, kAbrDecodedByteLimit);
    }
  }
}

TEST(AbrImage, BudgetsSetTheLimitFlagOnlyAboveTheLimit) {
  AbrBudget b;
  // Reaching the limit exactly is allowed and leaves the flag clear; the next byte is refused and
  // sets it.
  EXPECT_TRUE(charge_tip_bytes(b, kAbrTipByteLimit));
  EXPECT_FALSE(b.limit_hit);
  EXPECT_EQ(charge_tip_bytes(b, 1).error(), "the file holds more brush tips than Quoril can keep in memory at once");
  EXPECT_TRUE(b.limit_hit);
  AbrBudget d;
  d.decoded_bytes = kAbrDecodedByteLimit - 1;
  // Plain addition would wrap round to the limit minus 2 and be accepted.
  EXPECT_FALSE(charge_decoded_bytes(d, UINT64_MAX));  // saturates, then fails
  EXPECT_TRUE(d.limit_hit);
}

TEST(AbrImage, IdentifiersNormalise) {
  // Braces or a leading dollar sign go and letters become lower case, so differently written
  // identifiers of one tip compare equal. Text that is no identifier gives an empty string.
  EXPECT_EQ(normalize_abr_id("{A1B2C3D4-0000-1111-2222-ABCDEFABCDEF}"), "a1b2c3d4-0000-1111-2222-abcdefabcdef");
  EXPECT_EQ(normalize_abr_id("$a1b2c3d4-0000-1111-2222-abcdefabcdef"), "a1b2c3d4-0000-1111-2222-abcdefabcdef");
  EXPECT_EQ(normalize_abr_id("xyz"), "");
}

// ---------------------------------------------------------------------------------------
// Versions 1 and 2

TEST(AbrRecords, ComputedRecordsAreCountedAndPassedOver) {
  const auto tip = disc(8, 8);
  // The two computed records yield no brush but still use up numbers 1 and 2, so the unnamed
  // sampled one is called ABR 3. Its 25 percent reads back as 0.25.
  const auto file = records_file(2, 3, {computed_record(), computed_record(),
                                        sampled_record(true, 25, "", 0, 0, 8, 8, 8, 0, tip)});
  auto brushes = read(file);
  ASSERT_TRUE(brushes);
  ASSERT_EQ(brushes->size(), 1u);
  EXPECT_EQ((*brushes)[0].name, "ABR 3");
  EXPECT_EQ((*brushes)[0].tip, tip);
  EXPECT_FLOAT_EQ(*(*brushes)[0].spacing, 0.25f);
  EXPECT_TRUE((*brushes)[0].identifier.empty());
}

TEST(AbrRecords, Version1ReadsNoNamesAndBoundsItsCount) {
  const auto tip = disc(4, 4);
  // Declares 50 brushes; the bytes hold one record and the next record's frame is missing.
  auto short_file = records_file(1, 50, {sampled_record(false, 0, "", 0, 0, 4, 4, 8, 0, tip)});
  EXPECT_EQ(read(short_file).error(), "unexpected end of ABR file");
  // 20 bytes after the header allow at most 3 records: three empty computed ones are read,
  // and the 2 bytes left are never taken for a fourth.
  const std::vector<std::uint8_t> empty_computed = {0, 1, 0, 0, 0, 0};
  auto bounded = records_file(1, 50, {empty_computed, empty_computed, empty_computed, {0xFF, 0xFF}});
  auto three = read(bounded);
  ASSERT_TRUE(three) << three.error();
  EXPECT_TRUE(three->empty());
  auto file = records_file(1, 1, {sampled_record(false, 0, "", 0, 0, 4, 4, 8, 0, tip)});
  auto brushes = read(file);
  ASSERT_TRUE(brushes) << brushes.error();
  ASSERT_EQ(brushes->size(), 1u);
  EXPECT_EQ((*brushes)[0].name, "ABR 1");
  EXPECT_FLOAT_EQ(*(*brushes)[0].spacing, 0.01f);  // 0 % is raised to the lowest spacing
}

TEST(AbrRecords, LongNamesAreSkippedAndBadRecordsSkipOnlyThemselves) {
  const auto tip = disc(4, 4);
  // A name of 2000 units: the numbered name stays and the fields after it still read.
  Be body;
  // The name is declared as 2000 units and all 4000 bytes follow, so the reader has to step over
  // them to find the rectangle in the right place.
  body.u32(0).u16(10).u32(2000);
  for (int i = 0; i < 2000; ++i) body.u16('a');
  body.u8(0).u16(0).u16(0).u16(0).u16(0).u32(0).u32(0).u32(4).u32(4).u16(8).u8(0).bytes(tip);
  Be long_name;
  long_name.u16(2).u32(static_cast<std::uint32_t>(body.b.size())).bytes(body.b);
  // The frames of these three records are sound. The last one states its true length but holds 2
  // of the 16 pixel bytes, so the fault stays inside it, unlike a broken frame, which fails the
  // whole file.
  const auto file = records_file(2, 3, {long_name.b,
                                        sampled_record(true, 10, "Deep", 0, 0, 4, 4, 16, 0, tip),
                                        sampled_record(true, 10, "Short", 0, 0, 4, 4, 8, 0, {1, 2})});
  auto brushes = read(file);
  ASSERT_TRUE(brushes) << brushes.error();
  ASSERT_EQ(brushes->size(), 1u);  // depth 16 skipped silently, the truncated bitmap skipped
  EXPECT_EQ((*brushes)[0].name, "ABR 1");
}

// Names whose UTF-8 ends in the bytes 0x85 or 0xA0 (the encodings of white-space code points
// when they stand alone) keep every byte; real white space around them is trimmed, by the
// version 2 record names and by the descriptor names alike.
TEST(AbrRecords, MultiByteNamesKeepEveryByte) {
  struct Case {
    std::string stored, expected;
  };
  // U+00E0 is C3 A0 in UTF-8. Trimming byte by byte would take the A0 for a space and leave a lone
  // C3. In the last two rows the spaces are whole characters, U+00A0, U+3000, U+2003 and U+0085,
  // and do go.
  const Case cases[] = {
      {"\u00E0", "\u00E0"},          {"\u00C5", "\u00C5"}, {"\u0160", "\u0160"},
      {"\u0105", "\u0105"},          {"\u0420", "\u0420"}, {"\u3045", "\u3045"},
      {"\u4E05\u4E00", "\u4E05\u4E00"}, {"Ink \u00E0", "Ink \u00E0"},
      {"\u00A0Ink\u3000", "Ink"},     {" \u2003\u00C5 \u0085", "\u00C5"},
  };
  const auto tip = disc(4, 4);
  for (const Case& c : cases) {
    auto v2 = read(records_file(2, 1, {sampled_record(true, 25, c.stored, 0, 0, 4, 4, 8, 0, tip)}));
    ASSERT_TRUE(v2) << v2.error();
    ASSERT_EQ(v2->size(), 1u);
    EXPECT_EQ((*v2)[0].name, c.expected);

    // Descriptor text is given a closing zero unit here, which must not end up in the name; record
    // names are written without one.
    const std::vector<Item> brush = {text_item("Nm  ", c.stored + std::string(1, '\0')),
                                     object_item("Brsh", {text_item("sampledData", kIdName)})};
    const auto samp = section("samp", samp_record(kIdName, 4, 4, tip));
    auto v6 = read(sections_file({samp, section("desc", versioned_descriptor({object_list_item("Brsh", {brush})}))}));
    ASSERT_TRUE(v6) << v6.error();
    ASSERT_EQ(v6->size(), 1u);
    EXPECT_EQ((*v6)[0].name, c.expected);
  }
}

TEST(AbrRecords, DamagedFramingFails) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // Framing errors reject the file as a whole. In the last case the record claims 0x1000 = 4096
  // bytes and 2 follow.
  const Case cases[] = {
      {{0x00}, "unexpected end of ABR file"},
      {{0x00, 0x02, 0x00}, "unexpected end of ABR file"},
      {{0x00, 0x05, 0x00, 0x00}, "unsupported ABR version 5"},
      // One record whose length runs past the end of the file.
      {records_file(2, 1, {{0x00, 0x01, 0x00, 0x00, 0x10, 0x00, 0, 0}}), "ABR seek past end of file"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.bytes).error(), c.error);
}

// ---------------------------------------------------------------------------------------
// Versions 6+

namespace {

// One identifier is in lower case and one in upper case, so matching works only after both sides
// are normalised.
const std::string kIdA = "a0a0a0a0-1111-2222-3333-444455556666";
const std::string kIdB = "B0B0B0B0-1111-2222-3333-444455556666";
const std::string kIdP = "c0c0c0c0-1111-2222-3333-444455556666";

// One section holding tip A, 6 x 6 and marked with a dollar sign, then tip B, 5 x 5. The sizes
// differ so that a test can tell from tip_size or width which tip a brush received.
std::vector<std::uint8_t> two_tips() {
  std::vector<std::uint8_t> samp = samp_record("$" + kIdA, 6, 6, disc(6, 6));
  const auto b = samp_record(kIdB, 5, 5, disc(5, 5));
  // The records can simply be joined, because samp_record pads each to a multiple of four bytes.
  samp.insert(samp.end(), b.begin(), b.end());
  return section("samp", samp);
}

}  // namespace

TEST(AbrSections, TipsWithoutDescriptorsKeepFileOrderAndNumbers) {
  auto brushes = read(sections_file({two_tips()}));
  ASSERT_TRUE(brushes) << brushes.error();
  ASSERT_EQ(brushes->size(), 2u);
  EXPECT_EQ((*brushes)[0].name, "ABR 1");
  EXPECT_EQ((*brushes)[1].name, "ABR 2");
  // The dollar sign written before the identifier is gone.
  EXPECT_EQ((*brushes)[0].identifier, kIdA);
  EXPECT_EQ((*brushes)[1].identifier, normalize_abr_id(kIdB));
  EXPECT_EQ((*brushes)[1].tip_size, (std::array<std::uint32_t, 2>{5, 5}));
}

TEST(AbrSections, DescriptorsNameTipsAndCarryTheirSettings) {
  std::vector<std::uint8_t> pattern(16 * 16, 77);
  const auto patt = section("patt", patt_record("$" + kIdP, 16, 16, pattern));
  // The braces around B's identifier must not prevent the match. B is the second tip in the file
  // but the first described, and the result follows the descriptors.
  const std::vector<Item> first = {
      text_item("Nm  ", "Wet Sponge"),
      object_item("Brsh", {text_item("sampledData", "{" + kIdB + "}"), unit_item("Dmtr", 40), unit_item("Spcn", 12)}),
      bool_item("useTexture", true),
      object_item("Txtr", {text_item("Idnt", kIdP)}),
      doub_item("textureScale", 50),
      bool_item("useColorDynamics", true),
      doub_item("hueJitter", 20),
      bool_item("useScatter", true),
      bool_item("Wtdg", true),
  };
  // B is already the main tip of the first brush, yet it can still serve here as the second tip.
  const std::vector<Item> second = {
      text_item("Nm  ", "Dual"),
      object_item("Brsh", {text_item("sampledData", kIdA)}),
      object_item("dualBrush", {bool_item("useDualBrush", true), object_item("Brsh", {text_item("sampledData", kIdB)})}),
  };
  // Without a sampledData entry there is no bitmap to look up, so this descriptor yields no brush.
  const std::vector<Item> computed = {text_item("Nm  ", "Computed"), object_item("Brsh", {unit_item("Dmtr", 9)})};
  const std::vector<Item> orphan = {text_item("Nm  ", "Orphan"), object_item("Brsh", {text_item("sampledData", kIdA)})};
  const auto desc = section("desc", versioned_descriptor({object_list_item("Brsh", {first, second, computed, orphan})}));
  auto brushes = read(sections_file({two_tips(), patt, desc}));
  ASSERT_TRUE(brushes) << brushes.error();
  // The orphan names a tip already taken: it yields nothing.
  ASSERT_EQ(brushes->size(), 2u);
  const AbrBrush& wet = (*brushes)[0];
  EXPECT_EQ(wet.name, "Wet Sponge");
  EXPECT_EQ(wet.tip_size, (std::array<std::uint32_t, 2>{5, 5}));
  EXPECT_FLOAT_EQ(*wet.diameter, 40.0f);
  // Percentages become fractions: spacing 12 gives 0.12, texture scale 50 gives 0.5 and hue jitter
  // 20 gives 0.2. The diameter stays in pixels.
  EXPECT_FLOAT_EQ(*wet.spacing, 0.12f);
  ASSERT_TRUE(wet.texture);
  EXPECT_EQ(wet.texture->plane.pixels, pattern);
  EXPECT_FLOAT_EQ(wet.texture->scale, 0.5f);
  ASSERT_TRUE(wet.color_jitter);
  EXPECT_FLOAT_EQ((*wet.color_jitter)[0], 0.2f);
  EXPECT_FLOAT_EQ((*wet.color_jitter)[1], 0.15f);  // the default
  EXPECT_TRUE(wet.scatter);
  EXPECT_TRUE(wet.wet_edges);
  const AbrBrush& dual = (*brushes)[1];
  EXPECT_EQ(dual.name, "Dual");
  ASSERT_TRUE(dual.dual_tip);
  // A width of 5 shows that the second tip is B.
  EXPECT_EQ(dual.dual_tip->width, 5u);
  EXPECT_FALSE(dual.texture);
}

TEST(AbrSections, UnusableDescriptorsLeaveTheTipsImportable) {
  // A "desc" that does not parse, and one whose descriptors match no tip.
  const auto broken = section("desc", {0, 0, 0, 16, 1, 2});
  // The descriptor breaks off two bytes into the length of its first string. The error is not
  // passed on, and both tips are still delivered.
  auto a = read(sections_file({two_tips(), broken}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 2u);
  const std::vector<Item> other = {text_item("Nm  ", "X"),
                                   object_item("Brsh", {text_item("sampledData", "ffffffff-0000-0000-0000-000000000000")})};
  // The descriptor parses but names an unknown tip, so the reader falls back to numbered brushes
  // instead of returning none.
  auto b = read(sections_file({two_tips(), section("desc", versioned_descriptor({object_list_item("Brsh", {other})}))}));
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 2u);
  EXPECT_EQ((*b)[0].name, "ABR 1");
}

// A 1 x 1 raw tip whose bitmap ends its record with no padding: the header search reaches
// the last offset that leaves room for a header.
TEST(AbrSections, TheHeaderSearchReachesTheRecordsLastOffset) {
  Be body;
  // The header takes 19 bytes (16 for the rectangle, 2 for depth, 1 for compression) and the pixel
  // one more. With a body of 20 and no identifier, offset 0 is the one place where both fit.
  body.u32(0).u32(0).u32(1).u32(1).u16(8).u8(0).u8(77);
  ASSERT_EQ(body.b.size(), 20u);
  Be rec;
  rec.u32(20).bytes(body.b);
  auto brushes = read(sections_file({section("samp", rec.b)}));
  ASSERT_TRUE(brushes) << brushes.error();
  ASSERT_EQ(brushes->size(), 1u);
  EXPECT_EQ((*brushes)[0].tip, std::vector<std::uint8_t>{77});
}

// A tip used as a dual tip is copied into the dual-tip table once, however many descriptors
// name it; each brush that uses it is charged its own copy.
TEST(AbrSections, ADualTipIsChargedOncePlusOncePerUse) {
  const std::string kIdC = "e0e0e0e0-1111-2222-3333-444455556666";
  std::vector<std::uint8_t> samp = samp_record(kIdA, 6, 6, disc(6, 6));
  // C and A have the same size and B differs, so the charges at the end can be told apart as 36 or
  // 25 bytes.
  for (const auto& more : {samp_record(kIdC, 6, 6, disc(6, 6)), samp_record(kIdB, 5, 5, disc(5, 5))})
    samp.insert(samp.end(), more.begin(), more.end());
  // Describes a brush with the given main tip and always B as its second tip.
  const auto dual_user = [&](const std::string& name, const std::string& id) {
    return std::vector<Item>{text_item("Nm  ", name), object_item("Brsh", {text_item("sampledData", id)}),
                             object_item("dualBrush", {bool_item("useDualBrush", true),
                                                       object_item("Brsh", {text_item("sampledData", kIdB)})})};
  };
  const auto desc =
      section("desc", versioned_descriptor({object_list_item("Brsh", {dual_user("One", kIdA), dual_user("Two", kIdC)})}));
  AbrBudget budget;
  // Calls the reader directly because read() would throw the budget away.
  auto brushes = read_abr_bytes(sections_file({section("samp", samp), desc}), budget);
  ASSERT_TRUE(brushes) << brushes.error();
  ASSERT_EQ(brushes->size(), 2u);
  EXPECT_TRUE((*brushes)[0].dual_tip && (*brushes)[1].dual_tip);
  // The three tips, the table's copy of B, and the two brushes' copies.
  EXPECT_EQ(budget.tip_bytes, 36u + 36u + 25u + 25u + 2 * 25u);
}

TEST(AbrSections, NoSignatureMeansNoBrushes) {
  Be f;
  // An unknown tag where a section should start ends the search without an error.
  f.u16(6).u16(2).tag("XXXX").tag("samp").u32(0);
  auto brushes = read(f.b);
  ASSERT_TRUE(brushes);
  EXPECT_TRUE(brushes->empty());
}

TEST(AbrSections, TruncatedPacksNeverCrashAndSayWhy) {
  const auto good = sections_file({two_tips()});
  // Cuts the pack at each length from nothing to one byte short. Which cuts must fail is left
  // open; a failure just has to carry a message.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = read(cut);
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

// ---------------------------------------------------------------------------------------
// Conversion

TEST(AbrConvert, SizeSpacingAndNameHints) {
  std::vector<AbrBrush> list;
  list.push_back(plain_brush("Empty", std::vector<std::uint8_t>(16, 0), 4, 4));
  auto big = plain_brush("Big", disc(8, 8), 8, 8);
  // The diameter is capped at 2000 and the spacing of 0 is raised to 0.02.
  big.diameter = 5000;
  big.spacing = 0;
  list.push_back(big);
  auto declared = plain_brush("Wide", disc(512, 256), 512, 256);
  // The preset takes its size from the declared 600, not from the stored 512, so a tip that was
  // shrunk on reading still paints at its intended size.
  declared.declared_size = {600, 300};
  list.push_back(declared);
  // Nothing but the name marks this brush as wet and the next as a mixer. The brush called Plain
  // gets its low opacity from the wet_edges flag instead.
  list.push_back(plain_brush("Wet Sponge", disc(8, 8), 8, 8));
  list.push_back(plain_brush("Mixer Brush 3", disc(8, 8), 8, 8));
  auto wet = plain_brush("Plain", disc(8, 8), 8, 8);
  wet.wet_edges = true;
  list.push_back(wet);
  const auto presets = convert_abr_brushes(list);
  // With the empty tip gone, presets[n] belongs to list[n + 1]: presets[0] is Big and presets[4]
  // is Plain.
  ASSERT_EQ(presets.size(), 5u);  // the empty tip is passed over
  EXPECT_EQ(presets[0].size, 2000.0f);
  EXPECT_FLOAT_EQ(presets[0].spacing, 0.02f);
  EXPECT_EQ(presets[1].size, 600.0f);
  EXPECT_FLOAT_EQ(presets[1].spacing, 0.25f);
  EXPECT_LE(presets[2].opacity, 0.5f);
  EXPECT_FALSE(presets[2].smudge);
  EXPECT_TRUE(presets[3].smudge);
  EXPECT_LE(presets[4].opacity, 0.5f);
  EXPECT_EQ(presets[1].category, "Basic");
  ASSERT_TRUE(presets[1].tip);
  EXPECT_EQ(presets[1].tip->width, 512u);
}

TEST(AbrConvert, EdgeDetailSetsOpacityAndAngleJitter) {
  // A hard disc keeps an opacity near 1; a spatter of single pixels is detailed.
  std::vector<std::uint8_t> spatter(40 * 40, 0);
  // Each row starts one step further into the pattern of three, as 40 and 100 both leave 1 when
  // divided by 3. The dots therefore form diagonals rather than solid stripes, and have edges in
  // both directions.
  for (std::size_t i = 0; i < spatter.size(); i += 3) spatter[i] = 255;
  std::vector<std::uint8_t> big_spatter(100 * 100, 0);
  for (std::size_t i = 0; i < big_spatter.size(); i += 3) big_spatter[i] = 255;
  const auto presets = convert_abr_brushes({plain_brush("Disc", disc(100, 100), 100, 100),
                                            plain_brush("Spatter", spatter, 40, 40),
                                            plain_brush("Big spatter", big_spatter, 100, 100)});
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_GT(presets[0].opacity, presets[1].opacity + 0.1f);
  EXPECT_EQ(presets[0].angle_jitter, 0.0f);
  EXPECT_NEAR(presets[1].opacity, 0.505f, 0.01f);  // e is clamped to 0.9
  EXPECT_EQ(presets[1].angle_jitter, 1.0f);
  // The pattern is the same as in the small spatter, so detail alone does not turn on angle
  // jitter; the tip's size counts as well.
  EXPECT_EQ(presets[2].angle_jitter, 0.0f);
}

TEST(AbrConvert, TexturesDualTipsJitterAndScatter) {
  auto b = plain_brush("T", disc(8, 8), 8, 8);
  // The scale of 40 and the strength of 2 lie above what a preset takes and come back as 16 and 1.
  b.texture = AbrBrush::Texture{AbrPlane{std::vector<std::uint8_t>(9, 5), 3, 3}, 40.0f, 2.0f};
  b.dual_tip = AbrPlane{std::vector<std::uint8_t>(5, 1), 3, 3};  // does not hold 3 x 3 bytes
  // Each part is clamped to 0 to 1 by itself, so 2 becomes 1, 0.5 stays and -1 becomes 0.
  b.color_jitter = std::array<float, 3>{2.0f, 0.5f, -1.0f};
  b.scatter = true;
  const auto p = convert_abr_brushes({b});
  ASSERT_EQ(p.size(), 1u);
  ASSERT_TRUE(p[0].grain);
  EXPECT_FLOAT_EQ(p[0].grain->scale, 16.0f);
  EXPECT_FLOAT_EQ(p[0].grain->strength, 1.0f);
  EXPECT_EQ(p[0].opacity, 1.0f);  // textured brushes skip the edge analysis
  EXPECT_FALSE(p[0].dual_tip);
  EXPECT_EQ(p[0].dab_hue_jitter, 1.0f);
  EXPECT_EQ(p[0].dab_saturation_jitter, 0.5f);
  EXPECT_EQ(p[0].dab_value_jitter, 0.0f);
  EXPECT_EQ(p[0].scatter, 0.5f);
  EXPECT_EQ(p[0].scatter_count, 3u);
  EXPECT_FALSE(grain_image_from_plane({}, 0, 0, 1, 1));
  // Grain is fitted to 512 on its longer side like a tip, so 1024 x 8 is halved to 512 x 4.
  auto large = grain_image_from_plane(std::vector<std::uint8_t>(1024 * 8, 9), 1024, 8, 1, 1);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->width, 512u);
  EXPECT_EQ(large->height, 4u);
}

// ---------------------------------------------------------------------------------------
// Export

TEST(AbrExport, RoundTipSizes) {
  struct Case {
    float size, roundness;
    std::uint32_t w, h;
  };
  // The longer side follows the brush size but stays within 24 to 512. Roundness scales the
  // height: 100 * 0.5 = 50, while 0.01 gives 5 rather than 1, so very flat brushes keep some
  // thickness.
  const Case cases[] = {{10, 1, 24, 24}, {1000, 1, 512, 512}, {100, 0.5f, 100, 50}, {100, 0.01f, 100, 5}};
  for (const Case& c : cases) {
    BrushPreset p = default_brush_preset();
    p.size = c.size;
    p.roundness = c.roundness;
    const AbrSample s = abr_sample_of(p);
    EXPECT_EQ(s.width, c.w) << c.size;
    EXPECT_EQ(s.height, c.h) << c.size;
    EXPECT_EQ(s.coverage.size(), std::size_t{c.w} * c.h);
  }
  BrushPreset hard = default_brush_preset();
  hard.size = 24;
  hard.hardness = 1;
  const AbrSample s = abr_sample_of(hard);
  // Row 12, column 12 is the middle of the 24 x 24 sample, and index 0 is its corner.
  EXPECT_EQ(s.coverage[12 * 24 + 12], 255);
  EXPECT_EQ(s.coverage[0], 0);
}

TEST(AbrExport, FileLayoutSpacingAndNames) {
  AbrSample s{"Ink", {1, 2, 3, 4}, 2, 2, 0.08f};
  auto bytes = encode_abr_file({s});
  ASSERT_TRUE(bytes);
  const std::vector<std::uint8_t> head(bytes->begin(), bytes->begin() + 6);
  // Version 2, one record, and record type 2 for a sampled brush.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0, 2, 0, 1, 0, 2}));
  // The spacing sits at bytes 14 and 15: 4 of file header, 6 of record frame and 4 zero bytes come
  // first.
  EXPECT_EQ((*bytes)[15], 8);  // spacing percent, low byte
  // 4 for the header, 6 for the frame, 38 of fixed fields including the name's count, 2 for each
  // letter of Ink and 4 pixels: 58 bytes.
  EXPECT_EQ(bytes->size(), 4 + 6 + 38 + 2 * 3 + 4u);
  struct Spacing {
    float in;
    std::uint32_t out;
  };
  // 0.145 as a 32-bit float is just below 0.145: its percentage rounds to 14, not 15.
  for (const Spacing sp : {Spacing{0, 1}, Spacing{25, 999}, Spacing{NAN, 1}, Spacing{0.145f, 14}, Spacing{0.125f, 13}}) {
    // The percentage is kept within 1 to 999: 25 would be 2500 and is cut, and NaN falls to 1.
    // 0.125 is 12.5 percent and rounds up to 13.
    s.spacing = sp.in;
    auto b = encode_abr_file({s});
    // Both bytes are joined because 999 does not fit into one.
    EXPECT_EQ((std::uint32_t{(*b)[14]} << 8) | (*b)[15], sp.out);
  }
  // Names are cut to 255 characters, so the emoji after the 300 letters is not reached.
  AbrSample named{std::string(300, 'n') + "\xF0\x9F\x98\x80", {9}, 1, 1, 1};
  auto long_name = read(*encode_abr_file({named}));
  ASSERT_TRUE(long_name);
  EXPECT_EQ((*long_name)[0].name, std::string(255, 'n'));
  // A character beyond U+FFFF is written as one question mark, not as two for its surrogate pair.
  AbrSample emoji{"a\xF0\x9F\x98\x80", {9}, 1, 1, 1};
  EXPECT_EQ((*read(*encode_abr_file({emoji})))[0].name, "a?");
  AbrSample too_wide{"W", {}, 20000, 1, 1};
  // When its one sample cannot be used, the encoder fails rather than writing a pack with no
  // brushes.
  EXPECT_EQ(encode_abr_file({too_wide}).error(), "no exportable brushes (empty tip bitmaps)");
}

TEST(AbrExport, RoundTripKeepsTipsNamesAndSpacing) {
  std::vector<BrushPreset> library;
  BrushPreset round = default_brush_preset();
  round.name = "Round Ink";
  // A size between 24 and 512 is sampled at its own width, which is why 40 comes back unchanged
  // below.
  round.size = 40;
  round.spacing = 0.15f;
  library.push_back(round);
  BrushPreset tipped = default_brush_preset();
  tipped.name = "Spatter";
  auto tip = std::make_shared<TipImage>();
  tip->width = 30;
  tip->height = 20;
  tip->pixels = disc(30, 20);
  tipped.tip = tip;
  tipped.spacing = 0.5f;
  library.push_back(tipped);
  // Index 7 lies past the end of the library and is passed over, leaving two samples.
  const std::size_t indices[] = {0, 1, 7};
  const auto samples = abr_samples(indices, library);
  ASSERT_EQ(samples.size(), 2u);
  auto bytes = encode_abr_file(samples);
  ASSERT_TRUE(bytes);
  auto back = read(*bytes);
  ASSERT_TRUE(back);
  const auto presets = convert_abr_brushes(std::move(*back));
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0].name, "Round Ink");
  // The file holds spacing as whole percent, so 0.15 and 0.5 survive exactly, which a value such
  // as 0.155 could not.
  EXPECT_FLOAT_EQ(presets[0].spacing, 0.15f);
  // The round brush is compared with the coverage worked out for export, the tipped one with its
  // original pixels.
  EXPECT_EQ(presets[0].tip->pixels, samples[0].coverage);
  EXPECT_EQ(presets[0].size, 40.0f);
  EXPECT_EQ(presets[1].name, "Spatter");
  EXPECT_EQ(presets[1].tip->pixels, tip->pixels);
  EXPECT_EQ(presets[1].tip->width, 30u);
  EXPECT_FLOAT_EQ(presets[1].spacing, 0.5f);
}
