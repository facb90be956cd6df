// Opening an image into a new document, the tiles of a PNG made a strip of rows at a time as the
// rows are decoded: the same document as the picture decoded whole, the same errors, and a
// cancel that stops the decode.
#include "color_icc/icc_test_profiles.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "io_raster/raster_fixtures.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <random>
#include <string>

namespace quoril {
namespace {

using test::Bytes;

// The document the picture decoded whole makes, the way every image opened before strips.
ImageDocument whole_picture_document(const std::shared_ptr<TileStore>& store, const std::filesystem::path& path) {
  auto decoded = decode_import_image(path);
  EXPECT_TRUE(decoded) << decoded.error().display();
  EXPECT_FALSE(decoded->rows_streamed);
  return image_document_from_pixels(store, std::move(*decoded), image_layer_name(path));
}

void expect_same_layer(const ImageDocument& got, const ImageDocument& want, const std::string& name) {
  EXPECT_EQ(got.content.width, want.content.width) << name;
  EXPECT_EQ(got.content.height, want.content.height) << name;
  EXPECT_EQ(got.profile_note, want.profile_note) << name;
  const auto& a = got.content.layers_state.layers;
  const auto& b = want.content.layers_state.layers;
  ASSERT_EQ(a.size(), 2u) << name;
  ASSERT_EQ(b.size(), 2u) << name;
  EXPECT_EQ(a[1].name, b[1].name) << name;
  EXPECT_EQ(a[1].occupancy, b[1].occupancy) << name;
  ASSERT_EQ(a[1].tiles.size(), b[1].tiles.size()) << name;
  std::vector<TileRef> got_tiles, want_tiles;
  for (std::size_t cell = 0; cell < a[1].tiles.size(); ++cell) {
    ASSERT_EQ(bool(a[1].tiles[cell]), bool(b[1].tiles[cell])) << name << ": tile " << cell;
    if (!a[1].tiles[cell]) continue;
    got_tiles.push_back(a[1].tiles[cell]);
    want_tiles.push_back(b[1].tiles[cell]);
  }
  EXPECT_TRUE(unpack_tiles_parallel(got_tiles) == unpack_tiles_parallel(want_tiles)) << name;
}

TEST(ImageOpen, StripsOfRowsMakeTheWholePicturesTiles) {
  struct Case {
    const char* name;
    Bytes png;
  };
  test::PngSpec rgba{300, 520, PNG_COLOR_TYPE_RGB_ALPHA};
  test::PngSpec one{1, 1, PNG_COLOR_TYPE_GRAY};
  test::PngSpec gray_alpha{257, 256, PNG_COLOR_TYPE_GRAY_ALPHA};
  test::PngSpec palette{513, 300, PNG_COLOR_TYPE_PALETTE};
  palette.trns = true;
  test::PngSpec gamma{520, 300, PNG_COLOR_TYPE_RGB};
  gamma.gamma = 0.8;
  test::PngSpec profile{300, 700, PNG_COLOR_TYPE_RGB};
  profile.icc = test::display_p3_profile();
  test::PngSpec gray_profile{260, 520, PNG_COLOR_TYPE_GRAY};
  gray_profile.icc = test::gray_gamma_profile(1.8);
  test::PngSpec interlaced{600, 260, PNG_COLOR_TYPE_RGB_ALPHA};
  interlaced.interlace = true;
  const Case cases[] = {
      {"RGBA over several rows of tiles, the last one short", test::make_png(rgba)},
      {"a single gray pixel", test::make_png(one)},
      {"gray and alpha, exactly one row of tiles", test::make_png(gray_alpha)},
      {"a palette with transparency, one column past the tiles", test::make_png(palette)},
      {"RGB with the file's gamma", test::make_png(gamma)},
      {"RGB through an embedded profile", test::make_png(profile)},
      {"gray through an embedded gray profile", test::make_png(gray_profile)},
      {"interlaced, which opens whole", test::make_png(interlaced)},
      // Clear corners: tiles with no visible pixel stay empty.
      {"a soft disc on a clear ground",
       test::encode_rgba_png(test::soft_disc_rgba(800, 600, 400, 300, 200, 30, 200, 90, 20), 800, 600)},
  };
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  for (const Case& c : cases) {
    const auto path = dir.write("picture.png", c.png);
    auto opened = open_image_document(store, path);
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().display();
    expect_same_layer(*opened, whole_picture_document(store, path), c.name);
  }
}

// Noise does not compress: the file's rows run through many IDAT chunks.
Bytes noise_png(std::uint32_t w, std::uint32_t h) {
  std::mt19937 random(9);
  Bytes rgba(std::size_t{w} * h * 4);
  for (auto& b : rgba) b = std::uint8_t(random());
  return test::encode_rgba_png(rgba, w, h);
}

TEST(ImageOpen, ADamagedFileFailsAsTheWholeDecodeDoes) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const Bytes png = noise_png(600, 900);
  for (const double kept : {0.1, 0.6, 0.99}) {
    const Bytes cut(png.begin(), png.begin() + std::ptrdiff_t(double(png.size()) * kept));
    const auto path = dir.write("cut.png", cut);
    auto opened = open_image_document(store, path);
    ASSERT_FALSE(opened) << kept;
    auto whole = decode_import_image(path);
    ASSERT_FALSE(whole) << kept;
    EXPECT_EQ(opened.error().display(), whole.error().display()) << kept;
    EXPECT_FALSE(opened.error().display().empty()) << kept;
  }
}

TEST(ImageOpen, ACancelStopsTheDecodeAtItsNextStrip) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const auto path = dir.write("tall.png", noise_png(300, 1300));  // six strips of rows
  // The decode itself hands on one strip past the answer that stops it, and no more.
  int strips = 0;
  ImportStripSink count{256, {}, [&](std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&) {
                          ++strips;
                          return strips < 2;
                        }};
  auto stopped = decode_import_image(path, count);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().display(), "");
  EXPECT_EQ(strips, 2);
  // An open cancelled before its first strip gives no document.
  const std::atomic<bool> cancelled{true};
  auto opened = open_image_document(store, path, &cancelled);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "");
  const std::atomic<bool> going{false};
  EXPECT_TRUE(open_image_document(store, path, &going));
}

}  // namespace
}  // namespace quoril
