// The colour glyph reader: every index subtable format with the image formats it may carry
// finds each glyph's picture and metrics; a glyph a table lacks, and tables cut short or
// pointing past their ends, give none.
#include <gtest/gtest.h>

#include <string>

#include "text/color_glyph.h"
#include "text/color_glyph_tables.h"

namespace quoril {
namespace {

std::string text_of(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ColorGlyph, EachIndexFormatFindsEachGlyphsPicture) {
  struct Case {
    std::uint32_t index_format, image_format;
    bool shared_metrics;  // glyphs of one size all take glyph 5's metrics
    bool has_6;
  };
  for (const Case& c : {Case{1, 17, false, true}, Case{1, 18, false, true}, Case{3, 17, false, true},
                        Case{2, 19, true, true}, Case{2, 17, true, true}, Case{4, 18, false, false},
                        Case{5, 19, true, false}}) {
    SCOPED_TRACE(testing::Message() << "index format " << c.index_format << ", image format " << c.image_format);
    const test::ColorGlyphTables t = test::color_glyph_test_tables(c.index_format, c.image_format);
    for (std::uint32_t glyph : {5u, 6u, 7u}) {
      const auto found = color_glyph_picture(t.cblc, t.cbdt, glyph);
      if (glyph == 6 && !c.has_6) {
        EXPECT_FALSE(found);
        continue;
      }
      ASSERT_TRUE(found) << glyph;
      std::string png = text_of(found->png);
      // Pictures of one size are padded alike.
      while (!png.empty() && png.back() == ' ') png.pop_back();
      EXPECT_EQ(png, test::color_glyph_test_png(glyph));
      const int metric = int(c.shared_metrics ? 5 : glyph);
      EXPECT_EQ(found->width, 10 + metric);
      EXPECT_EQ(found->height, 20 + metric);
      EXPECT_EQ(found->bearing_x, 1);
      EXPECT_EQ(found->bearing_y, 18);
      EXPECT_EQ(found->ppem, 109);
    }
    // Outside the strike's glyphs.
    EXPECT_FALSE(color_glyph_picture(t.cblc, t.cbdt, 4));
    EXPECT_FALSE(color_glyph_picture(t.cblc, t.cbdt, 8));
  }
}

TEST(ColorGlyph, TablesCutShortOrPointingPastTheirEndsGiveNone) {
  const test::ColorGlyphTables whole = test::color_glyph_test_tables(1, 17);
  ASSERT_TRUE(color_glyph_picture(whole.cblc, whole.cbdt, 7));
  // Every cut of either table, and the picture format 19 where no index gives its metrics.
  for (std::size_t cut = 0; cut < whole.cblc.size(); ++cut) {
    const std::vector<std::uint8_t> cblc(whole.cblc.begin(), whole.cblc.begin() + std::ptrdiff_t(cut));
    EXPECT_FALSE(color_glyph_picture(cblc, whole.cbdt, 7)) << "index cut at " << cut;
  }
  for (std::size_t cut = 0; cut < whole.cbdt.size(); ++cut) {
    const std::vector<std::uint8_t> cbdt(whole.cbdt.begin(), whole.cbdt.begin() + std::ptrdiff_t(cut));
    EXPECT_FALSE(color_glyph_picture(whole.cblc, cbdt, 7)) << "data cut at " << cut;
  }
  const test::ColorGlyphTables no_metrics = test::color_glyph_test_tables(1, 19);
  EXPECT_FALSE(color_glyph_picture(no_metrics.cblc, no_metrics.cbdt, 5));
  // A picture length past its glyph's data, and a strike count past the limit.
  test::ColorGlyphTables long_picture = whole;
  long_picture.cbdt[4 + 5] = 0x7F;  // glyph 5's length, high byte
  EXPECT_FALSE(color_glyph_picture(long_picture.cblc, long_picture.cbdt, 5));
  test::ColorGlyphTables many = whole;
  many.cblc[7] = std::uint8_t(kColorGlyphStrikesMax + 1);
  EXPECT_FALSE(color_glyph_picture(many.cblc, many.cbdt, 5));
}

TEST(ColorGlyph, TheStrikeOfMostPixelsPerEmWins) {
  // Two strikes of the same glyphs, the second with more pixels per em; each subtable's own
  // data offset leads to the same pictures.
  const test::ColorGlyphTables small = test::color_glyph_test_tables(1, 17, 20);
  const test::ColorGlyphTables large = test::color_glyph_test_tables(1, 17, 109);
  std::vector<std::uint8_t> cblc(small.cblc.begin(), small.cblc.begin() + 8);
  cblc[7] = 2;
  // The strikes' records, then each one's array and subtable moved past both records.
  const std::size_t tail = small.cblc.size() - 56;
  for (const auto* t : {&small, &large}) {
    std::vector<std::uint8_t> record(t->cblc.begin() + 8, t->cblc.begin() + 56);
    const std::uint32_t array = 8 + 96 + std::uint32_t(t == &large ? tail : 0);
    record[0] = std::uint8_t(array >> 24), record[1] = std::uint8_t(array >> 16);
    record[2] = std::uint8_t(array >> 8), record[3] = std::uint8_t(array);
    cblc.insert(cblc.end(), record.begin(), record.end());
  }
  for (const auto* t : {&small, &large}) cblc.insert(cblc.end(), t->cblc.begin() + 56, t->cblc.end());
  const auto found = color_glyph_picture(cblc, large.cbdt, 6);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ppem, 109);
  EXPECT_EQ(text_of(found->png), test::color_glyph_test_png(6));
}

}  // namespace
}  // namespace quoril
