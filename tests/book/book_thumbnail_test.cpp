/*
 * Checks the page thumbnail downscaler, which fits a page into a 256 x 256 box and copies pages
 * that already fit. A downscaler is created for the page size, fed rows in bands by add_rows and
 * turned into the thumbnail by finish; downscale_page_thumbnail does this for a whole page in one
 * call. Averages are weighted by alpha, so transparent pixels do not darken colours.
 */
#include "book/book_thumbnail.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

TEST(PageThumbnail, TargetSizesFitTheBox) {
  struct Case {
    std::size_t w, h, tw, th;
    bool copy;
  };
  // The longer side becomes 256 and the other follows: 3000 * 256 / 4000 = 192. For 10000 x 1 the
  // height would come to 0.03, so it is raised to 1.
  const Case cases[] = {
      {200, 100, 200, 100, true}, {256, 256, 256, 256, true}, {4000, 3000, 256, 192, false},
      {3000, 4000, 192, 256, false}, {10000, 1, 256, 1, false}, {1, 10000, 1, 256, false},
  };
  for (const Case& c : cases) {
    const auto s = new_thumbnail_downscaler(c.w, c.h);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->target_width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(s->target_height, c.th) << c.w << "x" << c.h;
    EXPECT_EQ(s->copy, c.copy) << c.w << "x" << c.h;
    // A step of at most 2 means sampling skips no more than every other column or row.
    EXPECT_LE(s->column_step, 2u);
    EXPECT_LE(s->row_step, 2u);
  }
  EXPECT_FALSE(new_thumbnail_downscaler(0, 5).has_value());
  EXPECT_FALSE(new_thumbnail_downscaler(5, 0).has_value());
}

TEST(PageThumbnail, CopiesSmallPagesAndAveragesByAlpha) {
  std::vector<std::uint8_t> small(200 * 100 * 4);
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(i * 7);
  const PageThumbnail same = downscale_page_thumbnail(small, 200, 100);
  EXPECT_EQ(same.width, 200u);
  EXPECT_EQ(same.rgba, small);

  // 512 x 2: every column pair maps to one target pixel of a 256 x 1 thumbnail, one sample
  // each (columns stepped by 2). Left half: half-transparent red; right half: transparent.
  std::vector<std::uint8_t> wide(512 * 2 * 4, 0);
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 0; x < 256; ++x) {
      std::uint8_t* px = wide.data() + (y * 512 + x) * 4;
      px[0] = 255;
      px[3] = 128;
    }
  const PageThumbnail t = downscale_page_thumbnail(wide, 512, 2);
  ASSERT_EQ(t.width, 256u);
  ASSERT_EQ(t.height, 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(t.rgba.begin(), t.rgba.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 128}));
  EXPECT_EQ(std::vector<std::uint8_t>(t.rgba.end() - 4, t.rgba.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));

  // Half-transparent red and a transparent pixel in one target pixel: pure red, half alpha.
  std::vector<std::uint8_t> mix(1024 * 1 * 4, 0);
  // Four columns fall on each target pixel and columns 0 and 2 are sampled: one red at alpha 128,
  // one transparent. Alpha averages to 64, while red, weighted by alpha, stays 255.
  for (std::size_t x = 0; x < 1024; x += 4) {
    mix[x * 4 + 0] = 255;
    mix[x * 4 + 3] = 128;
  }
  const PageThumbnail m = downscale_page_thumbnail(mix, 1024, 1);
  ASSERT_EQ(m.width, 256u);
  EXPECT_EQ(std::vector<std::uint8_t>(m.rgba.begin(), m.rgba.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 64}));
  EXPECT_TRUE(downscale_page_thumbnail({}, 4, 2).rgba.empty());  // short input: nothing
}

TEST(PageThumbnail, BandsGiveTheSameThumbnailAsOnePiece) {
  const std::size_t w = 700, h = 530;
  std::vector<std::uint8_t> src(w * h * 4);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  const PageThumbnail whole = downscale_page_thumbnail(src, w, h);
  auto banded = new_thumbnail_downscaler(w, h);
  ASSERT_TRUE(banded.has_value());
  // Bands out of order, the last one short.
  const std::size_t band = 256;
  // Each band says where it starts, so order must not matter; the last has 530 - 512 = 18 rows.
  // About 2.7 source rows make one thumbnail row, so the seam at row 256 falls inside one, and its
  // sums must carry over between calls.
  for (std::size_t first : {std::size_t{256}, std::size_t{0}, std::size_t{512}}) {
    const std::size_t rows = std::min(band, h - first);
    add_rows(*banded, first, std::span(src).subspan(first * w * 4, rows * w * 4));
  }
  const PageThumbnail parts = finish(std::move(*banded));
  EXPECT_EQ(parts.width, whole.width);
  EXPECT_EQ(parts.height, whole.height);
  EXPECT_EQ(parts.rgba, whole.rgba);
}

}  // namespace
}  // namespace quoril
