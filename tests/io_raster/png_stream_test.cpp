#include "io/raster/png_stream.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "io_raster/raster_fixtures.h"

using namespace quoril;
using quoril::test::Bytes;

namespace {

// Noise (barely compresses), long runs (compress to almost nothing: many short blocks and
// long matches) and text-like repeats, so the pieces hold stored, fixed and dynamic blocks.
Bytes sample(int kind, std::size_t n) {
  Bytes out(n);
  std::uint32_t h = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    out[i] = kind == 0 ? std::uint8_t(h) : kind == 1 ? std::uint8_t(i / 5000 % 3) : std::uint8_t("the quick brown fox "[i % 20] + (h % 97 == 0));
  }
  return out;
}

Bytes inflated(const Bytes& stream, std::size_t expected) {
  Bytes out(expected + 16);
  uLongf n = out.size();
  if (uncompress(out.data(), &n, stream.data(), stream.size()) != Z_OK) return {};
  out.resize(n);
  return out;
}

// Encodes straight RGBA (or grey and alpha) handing the rows over in bands of `band` rows.
Bytes encode(const Bytes& px, std::uint32_t w, std::uint32_t h, int channels, int level, std::uint32_t band) {
  Bytes out;
  PngStreamEncoder enc(w, h, channels, level, [&](std::span<const std::uint8_t> b) -> std::expected<void, std::string> {
    out.insert(out.end(), b.begin(), b.end());
    return {};
  });
  EXPECT_TRUE(enc.start({}).has_value());
  const std::size_t row = std::size_t{w} * unsigned(channels);
  for (std::uint32_t y = 0; y < h; y += band) {
    const std::uint32_t n = std::min(band, h - y);
    EXPECT_TRUE(enc.rows(std::span(px).subspan(y * row, n * row), n).has_value());
  }
  EXPECT_TRUE(enc.finish().has_value());
  return out;
}

}  // namespace

// Pieces deflated on their own join into one zlib stream that inflates to the whole input,
// whatever blocks each piece ends with and however small the pieces are.
TEST(PngStream, PiecesJoinIntoOneZlibStream) {
  for (int kind = 0; kind < 3; ++kind)
    for (int level : {0, 1, 6, 12})
      for (std::size_t piece : {std::size_t{997}, std::size_t{1} << 19})
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{70001}, std::size_t{1300000}}) {
          const Bytes data = sample(kind, n);
          const Bytes stream = deflate_in_pieces(data, piece, level);
          EXPECT_EQ(inflated(stream, n), data) << "kind " << kind << " level " << level << " piece " << piece << " n " << n;
        }
}

// The file is the same bytes however the rows are handed over, libpng reads it back to the
// pixels given at every level, and a larger level gives no larger file here.
TEST(PngStream, RowsInAnyBandsGiveOneFileThatLibpngReadsToThePixels) {
  constexpr std::uint32_t kW = 300, kH = 700;
  const Bytes rgba = quoril::test::pattern_rgba(kW, kH, true);
  std::size_t stored = 0, smallest = 0;
  for (int level : {0, 1, 12}) {
    const Bytes whole = encode(rgba, kW, kH, 4, level, kH);
    for (std::uint32_t band : {1u, 37u, 256u}) EXPECT_EQ(encode(rgba, kW, kH, 4, level, band), whole) << band;
    EXPECT_EQ(quoril::test::libpng_reference_rgba(whole), rgba) << "level " << level;
    (level == 0 ? stored : smallest) = whole.size();
  }
  EXPECT_LT(smallest, stored);
  Bytes grey(std::size_t{kW} * kH * 2);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = rgba[i * 2];
  const Bytes png = encode(grey, kW, kH, 2, 1, 64);
  const Bytes back = quoril::test::libpng_reference_rgba(png);
  ASSERT_EQ(back.size(), std::size_t{kW} * kH * 4);
  for (std::size_t i = 0; i < std::size_t{kW} * kH; ++i) {
    ASSERT_EQ(back[i * 4], grey[i * 2]) << i;
    ASSERT_EQ(back[i * 4 + 3], grey[i * 2 + 1]) << i;
  }
}

// A picture handed over whole is many pieces; their rows are filtered into blocks handed on
// from piece to piece, so the blocks made are one for each core deflating, not one a piece.
TEST(PngStream, APictureHandedOverWholeFiltersIntoABlockACoreNotAPiece) {
  constexpr std::uint32_t kW = 300, kH = 2000;  // 16 pieces of 128 rows
  const Bytes rgba = quoril::test::pattern_rgba(kW, kH, true);
  const Bytes banded = encode(rgba, kW, kH, 4, 1, 256);
  tbb::task_arena two(2);
  two.execute([&] {
    Bytes out;
    PngStreamEncoder enc(kW, kH, 4, 1, [&](std::span<const std::uint8_t> b) -> std::expected<void, std::string> {
      out.insert(out.end(), b.begin(), b.end());
      return {};
    });
    ASSERT_TRUE(enc.start({}).has_value());
    ASSERT_TRUE(enc.rows(rgba, kH).has_value());
    ASSERT_TRUE(enc.finish().has_value());
    EXPECT_LE(enc.row_blocks_made(), 2u);
    EXPECT_TRUE(out == banded);
  });
}

// ImageMagick, a reader of its own, decodes the file to the same pixels (skipped without it).
TEST(PngStream, ImageMagickReadsTheSamePixels) {
  if (std::system("/usr/bin/convert -version 2>/dev/null | grep -q ImageMagick") != 0)
    GTEST_SKIP() << "ImageMagick is not installed";
  constexpr std::uint32_t kW = 257, kH = 300;
  const Bytes rgba = quoril::test::pattern_rgba(kW, kH, true);
  const quoril::test::ScratchFolder folder;
  for (int level : {1, 9}) {
    const auto png = folder.write("level.png", encode(rgba, kW, kH, 4, level, 100));
    const auto raw = folder.path / "level.rgba";
    ASSERT_EQ(std::system(("/usr/bin/convert '" + png.string() + "' -depth 8 'RGBA:" + raw.string() + "'").c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), rgba) << "level " << level;
  }
}
