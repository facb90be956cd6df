// The reduced copy a picture shows while it decodes: made strip by strip from the decoder's rows,
// it ends as the whole picture reduced, each preview pixel the coverage-weighted average of the
// picture pixels under it (short blocks at the right and bottom edges included).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <vector>

#include "app/app_fixture.h"
#include "app/documents/picture_opening.h"
#include "io/raster/export_encoders.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "common/environment.h"
#include "tiles/tile_store.h"

namespace quoril {
namespace {

TEST(OpeningPicture, TheStripsReduceToTheWholePictureReduced) {
  // Past twice the preview's edge, with a row and a column past the blocks: 4 pixels a side.
  constexpr std::uint32_t kWidth = 2 * kOpeningPreviewEdge + 1, kHeight = 701;
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * kWidth + x) * 4];
      // Colour that changes from pixel to pixel and an alpha that is clear in places.
      p[0] = std::uint8_t(x * 7 + y), p[1] = std::uint8_t(y * 5), p[2] = std::uint8_t(x ^ y);
      p[3] = (x + y) % 5 == 0 ? 0 : std::uint8_t(60 + (x * 3 + y) % 190);
    }
  test::TempFolder folder("quoril-opening-picture");
  const auto path = folder.path / "picture.png";
  const auto png = encode_png_rgba(rgba, kWidth, kHeight);
  ASSERT_TRUE(png.has_value());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));

  auto picture = std::make_shared<OpeningPicture>();
  const std::atomic<bool> dropped{false};
  const PictureRowsWatch watch = opening_picture_watch(picture, &dropped);
  ASSERT_TRUE(open_image_document(make_tile_store(nullptr, kMinCachePages), path, &dropped, &watch));

  const auto whole = decode_import_image(path);
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ(picture->step, 4u);
  ASSERT_EQ(picture->preview_width, (kWidth + 3) / 4);
  ASSERT_EQ(picture->preview_height, (kHeight + 3) / 4);
  EXPECT_EQ(picture->rows_done, kHeight);
  int worst = 0;
  for (std::uint32_t py = 0; py < picture->preview_height; ++py)
    for (std::uint32_t px = 0; px < picture->preview_width; ++px) {
      double sum[3] = {0, 0, 0}, alpha = 0, count = 0;
      for (std::uint32_t y = py * 4; y < std::min(kHeight, py * 4 + 4); ++y)
        for (std::uint32_t x = px * 4; x < std::min(kWidth, px * 4 + 4); ++x, ++count) {
          const std::uint8_t* p = &whole->pixels[(std::size_t{y} * kWidth + x) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += double(p[c]) * p[3];
          alpha += p[3];
        }
      const std::uint8_t* got = &picture->preview[(std::size_t{py} * picture->preview_width + px) * 4];
      for (int c = 0; c < 3; ++c)
        if (alpha > 0) worst = std::max(worst, std::abs(int(got[c]) - int(sum[c] / alpha + 0.5)));
      worst = std::max(worst, std::abs(int(got[3]) - int(alpha / count + 0.5)));
    }
  EXPECT_LE(worst, 1) << "a preview pixel is not the average of the picture under it";
}

}  // namespace
}  // namespace quoril
