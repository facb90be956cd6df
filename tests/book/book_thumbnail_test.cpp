#include "book/book_thumbnail.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

TEST(PageThumbnail, FitsTheBoxAndAveragesCoveredPixels) {
  // 4 x 2: left half opaque red, right half transparent.
  std::vector<std::uint8_t> src;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool red = x < 2;
      src.insert(src.end(), {static_cast<std::uint8_t>(red ? 255 : 0), 0, 0, static_cast<std::uint8_t>(red ? 255 : 0)});
    }
  const auto t = downscale_page_thumbnail(src, 4, 2, 2);
  ASSERT_EQ(t.width, 2u);
  ASSERT_EQ(t.height, 1u);
  EXPECT_EQ(std::vector<std::uint8_t>(t.rgba.begin(), t.rgba.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(t.rgba[7], 0);  // transparent stays transparent, with no colour bled in

  const auto half = downscale_page_thumbnail(src, 4, 2, 1);  // one pixel: half covered
  ASSERT_EQ(half.rgba.size(), 4u);
  EXPECT_EQ(half.rgba[0], 255);  // the colour of what covers it, not darkened
  EXPECT_EQ(half.rgba[3], 128);

  const auto same = downscale_page_thumbnail(src, 4, 2, 100);  // never enlarged
  EXPECT_EQ(same.rgba, src);
  const auto tall = downscale_page_thumbnail(std::vector<std::uint8_t>(1 * 1000 * 4, 255), 1, 1000, 50);
  EXPECT_EQ(tall.width, 1u);
  EXPECT_EQ(tall.height, 50u);
  EXPECT_TRUE(downscale_page_thumbnail({}, 4, 2, 2).rgba.empty());  // short input: nothing
}

}  // namespace
}  // namespace quoril
