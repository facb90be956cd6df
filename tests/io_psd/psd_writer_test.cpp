// The PSD writer's byte layout: PackBits rows, padded names, the layer section with group
// dividers, the resources and the merged image's choice of packed or raw.
#include <gtest/gtest.h>

#include <string>

#include "io/psd/psd_reader.h"
#include "io/psd/psd_writer.h"
#include "io/raster/layered_export.h"
#include "support/text_bytes.h"

namespace quoril {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::be32;

TEST(PsdWriter, PackBitsRowsAndPaddedNames) {
  struct Case {
    Bytes row;
    Bytes packed;
  };
  const Case cases[] = {
      {Bytes(200, 7), {0x81, 7, 0xB9, 7}},  // -127 and the byte, then -71 and the byte
      {{1, 2, 1, 2, 1, 2}, {5, 1, 2, 1, 2, 1, 2}},
      {{9, 9, 1}, {2, 9, 9, 1}},  // a run of two stays literal
      {{4, 4, 5, 5, 5}, {1, 4, 4, 0xFE, 5}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    Bytes out{0xAA};
    EXPECT_EQ(pack_bits_row(c.row, out), c.packed.size());
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.packed);
  }
  for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
           {"", 4}, {"abc", 4}, {"abcd", 8}, {std::string(300, 'x'), 256}}) {
    Bytes out;
    write_padded_pascal_name(out, name);
    EXPECT_EQ(out.size(), size) << name.size();
    EXPECT_EQ(out[0], std::min<std::size_t>(name.size(), 255));
  }
  EXPECT_STREQ(psd_blend_key(26), "pass");
  EXPECT_STREQ(psd_blend_key(28), "norm") << "grain merge has no key";
  EXPECT_STREQ(psd_blend_key(1), "mul ");
}

TEST(PsdWriter, SectionsCountRecordsAndGroupsHaveDividers) {
  Bytes empty;
  ASSERT_TRUE(write_psd_layer_section(empty, {}, 4, 4));
  EXPECT_EQ(empty, (Bytes{0, 0, 0, 10, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}));

  PsdWriterLayer layer;
  layer.name = "Ink";
  layer.rgba = Bytes(2 * 3 * 4, 200);
  layer.top = 5;
  layer.left = 6;
  layer.bottom = 7;
  layer.right = 9;
  layer.visible = false;
  PsdWriterFolder folder{"Group", 26, 0.5f, true, true, {}, false};
  const std::vector<PsdSectionRecord> records{PsdDivider{}, layer, folder};
  Bytes out;
  ASSERT_TRUE(write_psd_layer_section(out, records, 16, 16));
  EXPECT_EQ(out[8], 0xFF);
  EXPECT_EQ(out[9], 0xFD) << "minus three records";
  const std::string text(out.begin(), out.end());
  EXPECT_NE(text.find(std::string("\x0E</Layer group>\0", 16)), std::string::npos);
  EXPECT_NE(text.find(std::string("lsct\0\0\0\x04\0\0\0\x03", 12)), std::string::npos) << "the bounding divider";
  EXPECT_NE(text.find(std::string("lsct\0\0\0\x0C\0\0\0\x02" "8BIMpass", 20)), std::string::npos)
      << "a collapsed pass-through folder";
  // The layer: its rectangle, four channels, hidden flag.
  const std::size_t at = text.find(std::string("\0\0\0\x05\0\0\0\x06\0\0\0\x07\0\0\0\x09", 16));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out[at + 16], 0);
  EXPECT_EQ(out[at + 17], 4);
  const std::size_t blend = at + 18 + 4 * 6;
  EXPECT_EQ(text.substr(blend, 8), "8BIMnorm");
  EXPECT_EQ(out[blend + 8], 255);
  EXPECT_EQ(out[blend + 10], 2) << "hidden";
  EXPECT_EQ(be32(out, 0), out.size() - 4) << "the section length covers the layer info and the mask info";
}

TEST(PsdWriter, DocumentHeaderResourcesAndMergedImage) {
  const Bytes flat(256 * 2 * 4, 90);
  auto psd = write_psd_document(256, 2, 72.0f, Bytes{1, 2, 3}, {}, flat);
  ASSERT_TRUE(psd);
  const Bytes& b = *psd;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "8BPS");
  EXPECT_EQ(be32(b, 14), 2u);
  EXPECT_EQ(be32(b, 18), 256u);
  EXPECT_EQ(be32(b, 26), 0u) << "no colour mode data";
  EXPECT_EQ(be32(b, 30), 28u + 12 + 3 + 1);
  EXPECT_EQ(be32(b, 34 + 12), 4'718'592u) << "72 ppi in 16.16";
  // The merged image: a flat 256-wide image packs to 4 bytes a row.
  const std::size_t image = b.size() - (2 + 8 * 2 + 8 * 4);
  EXPECT_EQ(b[image + 1], 1);
  auto raw = write_psd_document(4, 1, 0.5f, {}, {}, Bytes(16, 90));
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)[raw->size() - 18 + 1], 0) << "a 4-wide flat image is not smaller packed";
  EXPECT_EQ(be32(*raw, 34 + 12), 65'536u) << "below 1 ppi is written as 1";
  EXPECT_EQ(be32(*raw, 30), 28u) << "no profile, no profile block";
  const std::vector<PsdSectionRecord> too_many(kPsdRecordsMax + 1, PsdDivider{});
  EXPECT_FALSE(write_psd_document(4, 1, 72.0f, {}, too_many, Bytes(16, 0)));
}

// Layer masks and folder masks travel as channel -2 with their 20-byte mask data; an
// adjustment layer is flagged and carries its block.
TEST(PsdWriter, MasksAreChannelsAndAdjustmentLayersAreFlagged) {
  constexpr std::uint32_t w = 3, h = 2;
  PsdWriterLayer masked;
  masked.name = "M";
  masked.rgba = Bytes(4, 9);
  masked.bottom = masked.right = 1;
  masked.mask = {0, 255, 128, 7, 7, 7};
  masked.mask_disabled = true;
  PsdWriterLayer adjustment;
  adjustment.name = "A";
  adjustment.adjustment = true;
  adjustment.visible = false;
  adjustment.adjustment_blocks = {'8', 'B', 'I', 'M', 'n', 'v', 'r', 't', 0, 0, 0, 0};
  PsdWriterFolder folder{"F", 0, 1.0f, true, false, Bytes{1, 2, 3, 4, 5, 6}, false};
  const std::vector<PsdSectionRecord> records{PsdDivider{}, masked, adjustment, folder};
  Bytes out;
  ASSERT_TRUE(write_psd_layer_section(out, records, w, h));
  const std::string text(out.begin(), out.end());
  // The masked layer: five channels, the last -2; mask data of 20 bytes over the canvas, disabled.
  const std::size_t at = text.find(std::string("\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\x01\0\x05", 18));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out[at + 18 + 4 * 6], 0xFF);
  EXPECT_EQ(out[at + 18 + 4 * 6 + 1], 0xFE) << "channel -2";
  const std::string mask_data = std::string("\0\0\0\x14\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0\x03\xFF\x02\0\0", 24);
  EXPECT_NE(text.find(mask_data), std::string::npos) << "the layer's disabled mask";
  const std::string folder_mask = std::string("\0\0\0\x14\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0\x03\xFF\0\0\0", 24);
  EXPECT_NE(text.find(folder_mask), std::string::npos) << "the folder's enabled mask";
  EXPECT_NE(text.find(std::string("\0\0\x01\x02\x03\x04\x05\x06", 8)), std::string::npos)
      << "the folder mask raw, after its compression word";
  // The adjustment layer: hidden and irrelevant pixels (2 + 8 + 16), its block after its name.
  const std::size_t name = text.find(std::string("\x01" "A\0\0" "8BIMnvrt", 12));
  ASSERT_NE(name, std::string::npos);
  EXPECT_EQ(out[name - 8 - 8 + 2], 26) << "flags";
}

// Translucent merged pixels are stored over white: colour c at alpha a becomes
// c a / 255 + 255 - a, which readers turn back into c.
TEST(PsdWriter, TheMergedImageIsBlendedOverWhite) {
  const Bytes rgba{200, 40, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0, 255, 255, 255, 1};
  Bytes out;
  write_psd_merged_image(out, rgba, 4, 1);
  ASSERT_EQ(out.size(), 2u + 16u);
  EXPECT_EQ(out[1], 0) << "raw";
  EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 6), (Bytes{227, 10, 255, 255})) << "red plane";
  EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 10), (Bytes{147, 20, 255, 255})) << "green plane";
  EXPECT_EQ(Bytes(out.begin() + 14, out.end()), (Bytes{128, 255, 0, 1})) << "alpha as it is";
}

// The Background option puts an opaque canvas of the given colour under every layer; an
// animation becomes one plain layer a frame, each cut to its visible pixels.
TEST(PsdWriter, BackgroundLayersAndAnimationFrames) {
  constexpr std::uint32_t w = 5, h = 3;
  PsdWriterLayer ink;
  ink.name = "Ink";
  ink.rgba = Bytes(4, 9);
  ink.bottom = ink.right = 1;
  const std::vector<PsdSectionRecord> records{ink};
  auto file = write_psd_document(w, h, 72.0f, {}, records, Bytes(w * h * 4, 255), psd_background_word(255, 128, 0));
  ASSERT_TRUE(file) << file.error();
  auto doc = read_psd_document(*file);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->tree.layers.size(), 2u);
  EXPECT_EQ(doc->tree.layers[0].name, "Background");
  EXPECT_EQ(Bytes(doc->tree.layers[0].pixels.end() - 4, doc->tree.layers[0].pixels.end()), (Bytes{255, 128, 0, 255}));
  EXPECT_EQ(doc->tree.layers[1].name, "Ink");
  const std::vector<PsdSectionRecord> full(kPsdRecordsMax, PsdDivider{});
  EXPECT_EQ(write_psd_document(1, 1, 72.0f, {}, full, Bytes(4, 0), psd_background_word(0, 0, 0)).error(),
            "too many layers for PSD export; the format allows at most 32767 (each folder counts as two)");

  Bytes first(w * h * 4, 0), clear(w * h * 4, 0);
  for (std::uint32_t x = 1; x < 3; ++x) first[(2 * w + x) * 4 + 3] = 200;
  const std::vector<PsdFrame> frames{{"Frame 1", first}, {"Frame 2", clear}};
  auto anim = write_psd_frames_document(w, h, 72.0f, {}, frames, Bytes(w * h * 4, 0));
  ASSERT_TRUE(anim) << anim.error();
  const std::string text(anim->begin(), anim->end());
  EXPECT_NE(text.find(std::string("\0\0\0\x02\0\0\0\x01\0\0\0\x03\0\0\0\x03", 16)), std::string::npos)
      << "the first frame cut to its two visible pixels";
  EXPECT_NE(text.find(std::string(16, '\0') + std::string("\0\x04\0\0\0\0\0\x02", 8)), std::string::npos)
      << "the clear frame: empty rectangle, four 2-byte channels";
  auto back = read_psd_document(*anim);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->tree.layers.size(), 2u);
  EXPECT_EQ(back->tree.layers[0].name, "Frame 1");
  EXPECT_EQ(back->tree.layers[0].pixels, first);
  EXPECT_EQ(back->tree.layers[1].name, "Frame 2");
  EXPECT_EQ(write_psd_frames_document(w, h, 72.0f, {}, {}, {}).error(), "the animation has no frames to export");
  const std::vector<PsdFrame> too_many(kPsdRecordsMax + 1, PsdFrame{"f", clear});
  EXPECT_EQ(write_psd_frames_document(w, h, 72.0f, {}, too_many, {}).error(),
            "too many animation frames for PSD export; the format allows at most 32767 layers");
}

// The frames an animation exports to PSD: the play range clamped to the timeline, and the
// size and memory refusals.
TEST(PsdWriter, AnimationFrameRangesAndTheirLimits) {
  using Range = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    std::uint32_t w, h, count;
    Range play;
    std::uint32_t first, last;  // when accepted
    bool too_large;
    std::uint64_t estimate_mib;  // when over the budget
  };
  const Case cases[] = {
      {64, 32, 5, std::nullopt, 0, 4, false, 0},
      {64, 32, 5, Range{{1, 3}}, 1, 3, false, 0},
      {64, 32, 5, Range{{7, 9}}, 4, 4, false, 0},  // past the end: the last frame
      {64, 32, 5, Range{{3, 2}}, 3, 3, false, 0},
      {1, 1, 32'767, std::nullopt, 0, 32'766, false, 0},
      {1, 1, 32'768, std::nullopt, 0, 0, true, 0},
      {0, 32, 5, std::nullopt, 0, 0, true, 0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 2, std::nullopt, 0, 0, true, 0},
      // 24 x 4096 x 4096 x 2 + 32 x 4096 x 4096 + 8 KiB + 1 MiB: 1,281 MiB rounded up, within.
      {4096, 4096, 2, std::nullopt, 0, 1, false, 0},
      // 24 x 4096 x 4096 x 10 + 32 x 4096 x 4096 + 40 KiB + 1 MiB: 4,353.04 MiB.
      {4096, 4096, 10, std::nullopt, 0, 0, false, 4'354},
  };
  for (const Case& c : cases) {
    const auto range = psd_frames_range(c.w, c.h, c.count, c.play);
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << ", " << c.count << " frames");
    if (!c.too_large && c.estimate_mib == 0) {
      ASSERT_TRUE(range);
      EXPECT_EQ(range->first, c.first);
      EXPECT_EQ(range->last, c.last);
    } else {
      ASSERT_FALSE(range);
      EXPECT_EQ(range.error().too_large, c.too_large);
      EXPECT_EQ(range.error().estimate_mib, c.estimate_mib);
    }
  }
}

}  // namespace
}  // namespace quoril
