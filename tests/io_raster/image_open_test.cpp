// Opening an image into a new document, the tiles of a PNG (8 or 16 bits) or a JPEG made a strip of rows at a
// time as the rows are decoded (a JPEG's first look before them): the same document as the
// picture decoded whole, the same errors, and a cancel that stops the decode.
#include "color_icc/icc_test_profiles.h"
#include "common/exit_waited_threads.h"
#include "io/raster/image_document.h"
#include "io/raster/image_import.h"
#include "io/raster/tiff_memory.h"
#include "io_raster/raster_fixtures.h"
#include "records/allocation_probe.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <cstdio>
#include <system_error>
#include <thread>
#include <cmath>
#include <utility>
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
    bool streams = true;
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
  test::PngSpec deep{300, 600, PNG_COLOR_TYPE_RGB_ALPHA};
  deep.bit_depth = 16;
  test::PngSpec deep_gray{520, 257, PNG_COLOR_TYPE_GRAY};
  deep_gray.bit_depth = 16;
  deep_gray.gamma = 0.8;
  test::PngSpec deep_profile{300, 700, PNG_COLOR_TYPE_RGB};
  deep_profile.bit_depth = 16;
  deep_profile.icc = test::display_p3_profile();
  test::PngSpec deep_interlaced = deep_profile;
  deep_interlaced.interlace = true;
  const Case cases[] = {
      {"RGBA over several rows of tiles, the last one short", test::make_png(rgba)},
      {"a single gray pixel", test::make_png(one)},
      {"gray and alpha, exactly one row of tiles", test::make_png(gray_alpha)},
      {"a palette with transparency, one column past the tiles", test::make_png(palette)},
      {"RGB with the file's gamma", test::make_png(gamma)},
      {"RGB through an embedded profile", test::make_png(profile)},
      {"gray through an embedded gray profile", test::make_png(gray_profile)},
      {"interlaced, which opens whole", test::make_png(interlaced), false},
      {"16-bit RGBA, scaled to 8 bits a strip at a time", test::make_png(deep)},
      {"16-bit gray with the file's gamma", test::make_png(deep_gray)},
      {"16-bit RGB through an embedded profile, regrouped into strips", test::make_png(deep_profile)},
      {"16-bit, interlaced, through a profile, which opens whole", test::make_png(deep_interlaced), false},
      // Clear corners: tiles with no visible pixel stay empty.
      {"a soft disc on a clear ground",
       test::encode_rgba_png(test::soft_disc_rgba(800, 600, 400, 300, 200, 30, 200, 90, 20), 800, 600)},
  };
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  for (const Case& c : cases) {
    const auto path = dir.write("picture.png", c.png);
    std::uint32_t rows = 0;
    PictureRowsWatch watch;
    watch.rows = [&](std::uint32_t, std::uint32_t count, std::span<const std::uint8_t>) { rows += count; };
    auto opened = open_image_document(store, path, nullptr, &watch);
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().display();
    EXPECT_EQ(rows, c.streams ? opened->content.height : 0u) << c.name;
    expect_same_layer(*opened, whole_picture_document(store, path), c.name);
  }
}

// A gentle gradient in every component, so a reduced look at it compares with the picture
// reduced.
Bytes smooth_samples(const test::JpegSpec& spec) {
  Bytes out(std::size_t{spec.width} * spec.height * spec.components);
  for (std::uint32_t y = 0; y < spec.height; ++y)
    for (std::uint32_t x = 0; x < spec.width; ++x)
      for (int c = 0; c < spec.components; ++c)
        out[(std::size_t{y} * spec.width + x) * spec.components + c] =
            std::uint8_t((x * 200 / spec.width + y * 150 / spec.height + c * 50) % 250);
  return out;
}

// A JPEG opens with a first look at its whole picture from the library's scaled decode, upright
// and in the colours the picture will have, before any of its rows; then the same document as
// the picture decoded whole, its rows streamed where it is stored upright.
TEST(ImageOpen, AJpegShowsAFirstLookThenMakesTheWholePicturesTiles) {
  struct Case {
    const char* name;
    test::JpegSpec spec;
    int orientation = 1;
    bool streams = true;
  };
  const auto spec = [](int components, bool progressive, Bytes icc = {}) {
    test::JpegSpec out{.width = 520, .height = 300, .progressive = progressive, .components = components};
    out.icc = std::move(icc);
    return out;
  };
  const Case cases[] = {
      {"gray", spec(1, false)},
      {"RGB", spec(3, false)},
      {"progressive RGB", spec(3, true)},
      {"RGB through an embedded profile", spec(3, false, test::adobe_rgb_profile())},
      {"CMYK by the ink model", spec(4, false)},
      {"CMYK through its embedded press profile", spec(4, false, test::cmyk_press_profile()), 1, false},
      {"mirrored side to side", spec(3, false), 2},
      {"turned a quarter, which opens whole", spec(3, true), 6, false},
      {"upside down, which opens whole", spec(1, false), 3, false},
  };
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  for (const Case& c : cases) {
    const Bytes plain = test::make_jpeg(c.spec, smooth_samples(c.spec));
    const auto path = dir.write("photo.jpg", c.orientation == 1 ? plain : test::with_exif_orientation(plain, c.orientation));
    RgbaImage look;
    std::uint32_t look_for_width = 0, look_for_height = 0, rows = 0;
    PictureRowsWatch watch;
    watch.look_edge = 64;
    watch.look = [&](std::uint32_t width, std::uint32_t height, const RgbaImage& seen) {
      EXPECT_EQ(rows, 0u) << c.name << ": the look came after rows";
      look_for_width = width, look_for_height = height, look = seen;
    };
    watch.rows = [&](std::uint32_t, std::uint32_t count, std::span<const std::uint8_t>) { rows += count; };
    auto opened = open_image_document(store, path, nullptr, &watch);
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().display();
    auto whole = decode_import_image(path);
    ASSERT_TRUE(whole) << c.name;
    expect_same_layer(*opened, image_document_from_pixels(store, *whole, image_layer_name(path)), c.name);
    EXPECT_EQ(rows, c.streams ? whole->height : 0u) << c.name;

    ASSERT_EQ(look_for_width, whole->width) << c.name;
    ASSERT_EQ(look_for_height, whole->height) << c.name;
    constexpr std::uint32_t kStep = 8;  // 520 reduced to fit 64 by halvings is past 1/8
    ASSERT_EQ(look.width, (whole->width + kStep - 1) / kStep) << c.name;
    ASSERT_EQ(look.height, (whole->height + kStep - 1) / kStep) << c.name;
    // Each look pixel against the picture's block under it. The blocks are the stored picture's:
    // along an edge the orientation reverses they are counted from the far end.
    const bool reversed_x = c.orientation == 2 || c.orientation == 3 || c.orientation == 6;
    const bool reversed_y = c.orientation == 3;
    const auto block = [&](std::uint32_t j, std::uint32_t length, std::uint32_t looks, bool reversed) {
      if (!reversed) return std::pair{j * kStep, std::min(length, j * kStep + kStep)};
      return std::pair{length - std::min(length, (looks - j) * kStep), length - (looks - 1 - j) * kStep};
    };
    double off = 0;
    for (std::uint32_t ly = 0; ly < look.height; ++ly)
      for (std::uint32_t lx = 0; lx < look.width; ++lx)
        for (int ch = 0; ch < 3; ++ch) {
          const auto [y0, y1] = block(ly, whole->height, look.height, reversed_y);
          const auto [x0, x1] = block(lx, whole->width, look.width, reversed_x);
          double sum = 0, count = 0;
          for (std::uint32_t y = y0; y < y1; ++y)
            for (std::uint32_t x = x0; x < x1; ++x, ++count) sum += whole->pixels[(std::size_t{y} * whole->width + x) * 4 + ch];
          off += std::abs(sum / count - look.pixels[(std::size_t{ly} * look.width + lx) * 4 + ch]);
        }
    // A progressive file's look is its first scan's: each block's mean alone, its colours
    // coarser than the scaled decode's across a sharp edge (the samples' wraps).
    EXPECT_LT(off / (double(look.width) * look.height * 3), c.spec.progressive ? 8.0 : 2.0)
        << c.name << ": the look is not the picture";
  }
}

// An interlaced PNG opens whole, its first pass a look at all of it before: each look pixel is
// the picture's pixel at every eighth column of every eighth row, through the same gamma and
// profile as the picture.
TEST(ImageOpen, AnInterlacedPngShowsItsFirstPassThenOpensWhole) {
  test::PngSpec rgba{300, 203, PNG_COLOR_TYPE_RGB_ALPHA};
  test::PngSpec gamma{97, 64, PNG_COLOR_TYPE_GRAY};
  gamma.gamma = 0.8;
  test::PngSpec profile{130, 90, PNG_COLOR_TYPE_RGB};
  profile.icc = test::display_p3_profile();
  test::PngSpec deep{66, 70, PNG_COLOR_TYPE_RGB_ALPHA};
  deep.bit_depth = 16;
  test::PngSpec palette{41, 9, PNG_COLOR_TYPE_PALETTE};
  palette.trns = true;
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  for (test::PngSpec spec : {rgba, gamma, profile, deep, palette}) {
    spec.interlace = true;
    const auto path = dir.write("picture.png", test::make_png(spec));
    RgbaImage look;
    std::uint32_t rows = 0;
    PictureRowsWatch watch;
    watch.look_edge = 64;
    watch.look = [&](std::uint32_t, std::uint32_t, const RgbaImage& seen) { look = seen; };
    watch.rows = [&](std::uint32_t, std::uint32_t count, std::span<const std::uint8_t>) { rows += count; };
    auto opened = open_image_document(store, path, nullptr, &watch);
    const std::string name = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    ASSERT_TRUE(opened) << name << ": " << opened.error().display();
    expect_same_layer(*opened, whole_picture_document(store, path), name);
    EXPECT_EQ(rows, 0u) << name;
    const auto whole = decode_import_image(path);
    ASSERT_TRUE(whole) << name;
    ASSERT_EQ(look.width, (spec.width + 7) / 8) << name;
    ASSERT_EQ(look.height, (spec.height + 7) / 8) << name;
    for (std::uint32_t y = 0; y < look.height; ++y)
      for (std::uint32_t x = 0; x < look.width; ++x)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(look.pixels[(std::size_t{y} * look.width + x) * 4 + c],
                    whole->pixels[(std::size_t{y} * 8 * whole->width + x * 8) * 4 + c])
              << name << " at " << x << "," << y;
  }
}

// An open cancelled while its first look shows hands on no rows and gives no document.
TEST(ImageOpen, AJpegCancelledAtItsFirstLookStopsThere) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const test::JpegSpec spec{.width = 600, .height = 700};
  const auto path = dir.write("photo.jpg", test::make_jpeg(spec, smooth_samples(spec)));
  std::atomic<bool> cancelled{false};
  int rows = 0;
  PictureRowsWatch watch;
  watch.look_edge = 64;
  watch.look = [&](std::uint32_t, std::uint32_t, const RgbaImage&) { cancelled = true; };
  watch.rows = [&](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) { ++rows; };
  auto opened = open_image_document(store, path, &cancelled, &watch);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "");
  EXPECT_EQ(rows, 0);
}

// A camera's JPEG shows its EXIF thumbnail first, upright as the picture stands, then the
// scaled look over it, then its rows, and opens as the same document as without a thumbnail;
// read ahead the same. A thumbnail of another shape shows nothing, and an open cancelled at
// the thumbnail stops there.
TEST(ImageOpen, AJpegsExifThumbnailIsItsFirstLookBeforeTheScaledOne) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const test::JpegSpec spec{.width = 1200, .height = 800};
  const Bytes plain = test::make_jpeg(spec, smooth_samples(spec));
  // Red in its stored top left corner, blue elsewhere, so a look not turned shows.
  const auto corner = [](std::uint32_t w, std::uint32_t h) {
    const test::JpegSpec thumb{.width = w, .height = h, .quality = 80};
    Bytes samples(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const bool red = x < w / 2 && y < h / 2;
        samples[(std::size_t{y} * w + x) * 3] = red ? 230 : 20;
        samples[(std::size_t{y} * w + x) * 3 + 2] = red ? 20 : 230;
      }
    return test::make_jpeg(thumb, samples);
  };
  struct Case {
    const char* name;
    Bytes thumbnail;
    int orientation;
    bool shown;
  };
  const Case cases[] = {
      {"stored upright", corner(150, 100), 1, true},
      {"mirrored, streamed mirrored back", corner(150, 100), 2, true},
      {"turned a quarter, which opens whole", corner(150, 100), 6, true},
      {"another shape than the picture", corner(160, 120), 1, false},
  };
  for (const Case& c : cases) {
    const Bytes file = test::with_exif_segment(plain, test::exif_with_thumbnail(c.thumbnail, c.orientation));
    const auto path = dir.write("photo.jpg", file);
    const Bytes tagged = test::with_exif_orientation(plain, c.orientation);
    const auto want_thumbnail = decode_import_bytes(test::with_exif_orientation(c.thumbnail, c.orientation));
    ASSERT_TRUE(want_thumbnail) << c.name;
    auto want_look = jpeg_decode_look(tagged, {0, std::uint64_t{1} << 28, false}, 64, false);
    ASSERT_TRUE(want_look) << c.name;
    for (const bool ahead : {false, true}) {
      const std::string name = std::string(c.name) + (ahead ? ", read ahead" : "");
      std::vector<RgbaImage> looks;
      std::uint32_t rows = 0;
      PictureRowsWatch watch;
      watch.look_edge = 64;
      watch.look = [&](std::uint32_t width, std::uint32_t height, const RgbaImage& seen) {
        EXPECT_EQ(rows, 0u) << name << ": a look came after rows";
        EXPECT_EQ(width, c.orientation >= 5 ? spec.height : spec.width) << name;
        EXPECT_EQ(height, c.orientation >= 5 ? spec.width : spec.height) << name;
        looks.push_back(seen);
      };
      watch.rows = [&](std::uint32_t, std::uint32_t count, std::span<const std::uint8_t>) { rows += count; };
      std::shared_ptr<EarlyPictureRead> early;
      if (ahead) {
        early = start_early_picture_read(path, watch);
        ASSERT_TRUE(early) << name;
        finish_early_picture_read(*early);
      }
      auto opened = open_image_document(store, path, nullptr, &watch, early);
      ASSERT_TRUE(opened) << name << ": " << opened.error().display();
      test::ScratchFolder other;
      expect_same_layer(*opened, whole_picture_document(store, other.write("photo.jpg", tagged)), name);
      ASSERT_EQ(looks.size(), c.shown ? 2u : 1u) << name;
      if (c.shown) {
        EXPECT_EQ(looks[0].width, want_thumbnail->width) << name;
        EXPECT_EQ(looks[0].height, want_thumbnail->height) << name;
        EXPECT_TRUE(looks[0].pixels == want_thumbnail->pixels) << name << ": the first look is not the thumbnail";
      }
      EXPECT_TRUE(looks.back().pixels == want_look->pixels) << name << ": the last look is not the scaled decode";
    }
  }

  const auto path = dir.write("photo.jpg", test::with_exif_segment(plain, test::exif_with_thumbnail(corner(150, 100), 1)));
  std::atomic<bool> cancelled{false};
  int looks = 0, rows = 0;
  PictureRowsWatch watch;
  watch.look_edge = 64;
  watch.look = [&](std::uint32_t, std::uint32_t, const RgbaImage&) { ++looks, cancelled = true; };
  watch.rows = [&](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) { ++rows; };
  auto opened = open_image_document(store, path, &cancelled, &watch);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "");
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(rows, 0);
}

// Where each scan's header starts: in the scan data a 0xFF is always followed by 0 or a
// restart marker, so 0xFF 0xDA is only ever a scan's start.
std::vector<std::size_t> scan_starts(const Bytes& jpeg) {
  std::vector<std::size_t> out;
  for (std::size_t at = 0; at + 1 < jpeg.size(); ++at)
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) out.push_back(at);
  return out;
}

// A progressive JPEG's first look comes from its first scan alone, which holds every
// component's DC: the same look when the file is cut just after that scan, and the open then
// fails as the whole decode does.
TEST(ImageOpen, AProgressiveJpegsFirstLookNeedsOnlyItsFirstScan) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  for (const int components : {1, 3}) {
    const test::JpegSpec spec{.width = 700, .height = 500, .progressive = true, .components = components};
    const Bytes file = test::make_jpeg(spec, smooth_samples(spec));
    const auto scans = scan_starts(file);
    ASSERT_GT(scans.size(), 3u);
    // The second scan's header and a little of its data: the first scan is whole.
    const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(scans[1] + 40));
    RgbaImage looks[2];
    for (int i = 0; i < 2; ++i) {
      const auto path = dir.write("photo.jpg", i == 0 ? file : cut);
      PictureRowsWatch watch;
      watch.look_edge = 64;
      bool looked = false;
      watch.look = [&](std::uint32_t width, std::uint32_t height, const RgbaImage& seen) {
        EXPECT_EQ(width, spec.width);
        EXPECT_EQ(height, spec.height);
        looks[i] = seen, looked = true;
      };
      auto opened = open_image_document(store, path, nullptr, &watch);
      ASSERT_TRUE(looked) << components << " components, " << (i ? "cut" : "whole");
      auto whole = decode_import_image(path);
      ASSERT_EQ(bool(opened), bool(whole)) << components;
      if (i == 1) {
        ASSERT_FALSE(opened) << components;
        EXPECT_EQ(opened.error().display(), whole.error().display()) << components;
      }
    }
    EXPECT_EQ(looks[0].width, (spec.width + 7) / 8) << components;
    EXPECT_EQ(looks[0].height, (spec.height + 7) / 8) << components;
    EXPECT_TRUE(looks[0].pixels == looks[1].pixels) << components << " components: the look read past the first scan";
  }
}

Bytes noise_rgba(std::uint32_t w, std::uint32_t h) {
  std::mt19937 random(9);
  Bytes rgba(std::size_t{w} * h * 4);
  for (auto& b : rgba) b = std::uint8_t(random());
  return rgba;
}

// Noise does not compress: the file's rows run through many IDAT chunks.
Bytes noise_png(std::uint32_t w, std::uint32_t h) { return test::encode_rgba_png(noise_rgba(w, h), w, h); }

// A JPEG of noise, its scan data most of the file.
Bytes noise_jpeg(std::uint32_t w, std::uint32_t h, bool progressive) {
  std::mt19937 random(9);
  const test::JpegSpec spec{.width = w, .height = h, .progressive = progressive};
  Bytes samples(std::size_t{w} * h * 3);
  for (auto& b : samples) b = std::uint8_t(random());
  return test::make_jpeg(spec, samples);
}

// A TIFF of `strips` LZW strips whose strip `damaged` starts with a code the format never
// begins a strip with: the rows above it read, then the file fails.
Bytes tiff_damaged_in_strip(std::uint32_t width, std::uint32_t strips, std::uint32_t damaged) {
  constexpr std::uint32_t kRows = 64;
  Bytes tiff = test::make_tiff({.width = width, .height = strips * kRows, .compression = COMPRESSION_LZW,
                                .rows_per_strip = kRows}).first;
  TiffMemory memory;
  memory.input = tiff;
  TIFF* t = open_tiff_memory(memory, "rm", 1 << 20);
  std::uint64_t* offsets = nullptr;
  const bool found = t && TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) == 1;
  const std::uint64_t at = found ? offsets[damaged] : 0;
  if (t) TIFFClose(t);
  if (!found) return {};
  // LZW's first code is a clear code: a strip whose first bytes are all ones is refused.
  std::fill_n(tiff.begin() + std::ptrdiff_t(at), 4, 0xFF);
  return tiff;
}

// Damaged, read by the open or ahead of it from the program's start: the open fails with the
// whole decode's error, never with what it had made of the rows above the damage.
TEST(ImageOpen, ADamagedFileFailsAsTheWholeDecodeDoes) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  // The open's watch asks a JPEG for its first look too.
  PictureRowsWatch watch;
  watch.look_edge = 64;
  watch.look = [](std::uint32_t, std::uint32_t, const RgbaImage&) {};
  std::vector<std::pair<std::string, Bytes>> damaged;
  const Bytes noise = noise_rgba(600, 900);
  for (const auto& [name, file] : {std::pair{"cut.png", noise_png(600, 900)}, std::pair{"cut.jpg", noise_jpeg(600, 900, false)},
                                   std::pair{"cut-progressive.jpg", noise_jpeg(600, 900, true)},
                                   std::pair{"cut.webp", test::make_webp(noise, 600, 900, true)},
                                   std::pair{"cut-lossy.webp", test::make_webp(noise, 600, 900, false)},
                                   std::pair{"cut.tif", test::make_tiff({.width = 600, .height = 900, .compression = COMPRESSION_LZW,
                                                                         .rows_per_strip = 64}).first}})
    for (const double kept : {0.1, 0.6, 0.99})
      damaged.emplace_back(name + (" " + std::to_string(kept)),
                           Bytes(file.begin(), file.begin() + std::ptrdiff_t(double(file.size()) * kept)));
  // Its first look reads a row of each strip: a damaged one leaves the look out.
  for (const std::uint32_t strip : {0u, 17u}) {
    damaged.emplace_back("damaged.tif in strip " + std::to_string(strip), tiff_damaged_in_strip(600, 24, strip));
    ASSERT_FALSE(damaged.back().second.empty());
  }
  for (const auto& [what, file] : damaged) {
    const auto path = dir.write(what.substr(0, what.find(' ')), file);
    auto whole = decode_import_image(path);
    ASSERT_FALSE(whole) << what;
    EXPECT_FALSE(whole.error().display().empty()) << what;
    // A TIFF read by strips names the rows it failed in.
    std::optional<std::string> first;
    for (const bool ahead : {false, true}) {
      const std::string name = what + (ahead ? ", read ahead" : "");
      std::shared_ptr<EarlyPictureRead> early;
      if (ahead) {
        early = start_early_picture_read(path, watch);
        ASSERT_TRUE(early) << name;
      }
      auto opened = open_image_document(store, path, nullptr, &watch, early);
      ASSERT_FALSE(opened) << name;
      EXPECT_TRUE(opened.error().display().starts_with(whole.error().display()))
          << name << ": " << opened.error().display() << " against " << whole.error().display();
      EXPECT_EQ(opened.error().display(), first.value_or(opened.error().display())) << name;
      first = opened.error().display();
    }
  }
}

// A picture read ahead (its first look made as the program starts) opens into the same
// document as one opened from its file, its look made once and its file read once: changed
// after the read ahead, the open refuses it as a file changed while it was read. Another kind
// of file is not read ahead.
TEST(ImageOpen, APictureReadAheadOpensAsItsFileDoes) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const test::JpegSpec baseline{.width = 1500, .height = 900};
  const test::JpegSpec progressive{.width = 900, .height = 1300, .progressive = true};
  test::PngSpec interlaced{1200, 700, PNG_COLOR_TYPE_RGB};
  interlaced.interlace = true;
  const std::pair<const char*, Bytes> files[] = {{"photo.jpg", test::make_jpeg(baseline, smooth_samples(baseline))},
                                                 {"scan.jpg", test::make_jpeg(progressive, smooth_samples(progressive))},
                                                 {"plain.png", noise_png(700, 600)},
                                                 {"interlaced.png", test::make_png(interlaced)},
                                                 {"strips.tif", test::make_tiff({.width = 700, .height = 600,
                                                                                 .compression = COMPRESSION_LZW,
                                                                                 .rows_per_strip = 32}).first},
                                                 {"still.webp", test::make_webp(noise_rgba(600, 700), 600, 700, true)},
                                                 // Clear cells and flat ones among those it covers.
                                                 {"disc.png", test::encode_rgba_png(test::soft_disc_rgba(800, 600, 400, 300, 100, 30, 200, 90, 20),
                                                                                    800, 600)}};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    const auto& [name, bytes] = files[i];
    const auto path = dir.write(name, bytes);
    const bool has_look = !std::string(name).ends_with(".webp") && std::string(name) != "plain.png" &&
                          std::string(name) != "disc.png";
    int looks = 0, sizes = 0;
    PictureRowsWatch watch;
    watch.look_edge = 64;
    watch.size = [&](std::uint32_t, std::uint32_t) { ++sizes; };
    watch.look = [&](std::uint32_t, std::uint32_t, const RgbaImage&) { ++looks; };
    auto early = start_early_picture_read(path, watch);
    ASSERT_TRUE(early) << name;
    // Its canvas can show from the header read ahead, before the open starts.
    finish_early_picture_read(*early);
    EXPECT_GE(sizes, 1) << name;
    auto opened = open_image_document(store, path, nullptr, &watch, early);
    ASSERT_TRUE(opened) << name << ": " << opened.error().display();
    expect_same_layer(*opened, whole_picture_document(store, path), name);
    EXPECT_EQ(looks, has_look ? 1 : 0) << name;
    EXPECT_GE(sizes, 1) << name;

    // The file written again once it was read ahead: its open refuses it.
    auto ahead = start_early_picture_read(path, PictureRowsWatch{});
    ASSERT_TRUE(ahead) << name;
    finish_early_picture_read(*ahead);
    Bytes longer = bytes;
    longer.push_back(0);
    dir.write(name, longer);
    auto changed = open_image_document(store, path, nullptr, nullptr, ahead);
    ASSERT_FALSE(changed) << name;
    EXPECT_NE(changed.error().display().find("changed"), std::string::npos) << name << ": " << changed.error().display();
    dir.write(name, bytes);

    // Another picture saved over it through a temporary file once it was read ahead: the open
    // gives the picture the file now holds, not the one read ahead.
    auto before = start_early_picture_read(path, PictureRowsWatch{});
    ASSERT_TRUE(before) << name;
    finish_early_picture_read(*before);
    const auto other = dir.write(std::string("other-") + name, files[(i + 1) % std::size(files)].second);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0) << name;
    auto renamed = open_image_document(store, path, nullptr, nullptr, before);
    ASSERT_TRUE(renamed) << name << ": " << renamed.error().display();
    expect_same_layer(*renamed, whole_picture_document(store, path), name + std::string(" renamed over"));
    dir.write(name, bytes);
  }
  // An open cancelled while the decode ahead runs stops it at its next strip: the decode waits
  // after its first strip until it is told to stop (or never starts, stopped before it could).
  const auto photo = dir.path / "photo.jpg";
  auto stop = std::make_shared<std::atomic<bool>>(false);
  PictureRowsWatch watch;
  watch.look_edge = 64;
  watch.look = [](std::uint32_t, std::uint32_t, const RgbaImage&) {};
  std::atomic<int> strips{0};
  watch.after_strip = [&] {
    // Bounded, so a decode never told to stop fails the test rather than hanging it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (++strips == 1)
      while (!*stop && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const std::atomic<bool> cancelled{true};
  auto held = start_early_picture_read(photo, watch, stop);
  ASSERT_TRUE(held);
  auto stopped = open_image_document(store, photo, &cancelled, &watch, held);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().display(), "");
  finish_early_picture_read(*held);
  EXPECT_LE(strips, 1) << "the decode ahead went on past a cancelled open";
  // Only a picture that shows before it is whole is read ahead.
  EXPECT_FALSE(start_early_picture_read(dir.write("picture.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}), {}));
  EXPECT_FALSE(start_early_picture_read(dir.path / "missing.jpg", {}));
  // Nor a FIFO named on the command line, even one that starts as a JPEG: its reader would
  // wait on whoever writes to it. The test holds the writing end, so a read ahead started
  // anyway is seen here and then ends at the pipe's end when it is closed.
  const auto pipe_path = dir.path / "pipe.jpg";
  ASSERT_EQ(::mkfifo(pipe_path.c_str(), 0600), 0);
  const int writer = ::open(pipe_path.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const unsigned char jpeg_start[] = {0xFF, 0xD8, 0xFF};
  ASSERT_EQ(::write(writer, jpeg_start, sizeof jpeg_start), ssize_t(sizeof jpeg_start));
  auto from_pipe = start_early_picture_read(pipe_path, {});
  EXPECT_FALSE(from_pipe) << "a FIFO was read ahead";
  ::close(writer);
  from_pipe.reset();
}

// A read ahead that runs out of memory, before its file is read, in its first look or once its
// decode is under way, ends its threads and leaves the open to read the file itself (which, short of memory
// still, gives the open's own notice): the program goes on and the open never waits for it.
TEST(ImageOpen, AReadAheadOutOfMemoryLeavesTheOpenToReadTheFile) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const auto path = dir.write("photo.jpg", noise_jpeg(900, 700, false));
  const auto throws = [] { throw std::bad_alloc(); };
  PictureRowsWatch at_size;  // before the file is read
  at_size.size = [&](std::uint32_t, std::uint32_t) { throws(); };
  PictureRowsWatch at_decode;  // the file read and its look made: the decode goes on from the look
  at_decode.look_edge = 64;
  at_decode.look = [](std::uint32_t, std::uint32_t, const RgbaImage&) {};
  at_decode.after_strip = throws;
  PictureRowsWatch at_rows;
  at_rows.rows = [&](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) { throws(); };
  PictureRowsWatch at_look;  // the task pool short of threads: it throws its own error
  at_look.look_edge = 64;
  at_look.look = [](std::uint32_t, std::uint32_t, const RgbaImage&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "pthread_create has failed");
  };
  for (const auto& [where, watch] : {std::pair{"before the read", at_size}, std::pair{"in the decode", at_decode},
                                     std::pair{"in the rows", at_rows}, std::pair{"in the look", at_look}}) {
    auto early = start_early_picture_read(path, watch);
    ASSERT_TRUE(early) << where;
    finish_early_picture_read(*early);
    auto opened = open_image_document(store, path, nullptr, nullptr, early);
    ASSERT_TRUE(opened) << where << ": " << opened.error().display();
    expect_same_layer(*opened, whole_picture_document(store, path), where);
  }
}

// Large blocks that cannot be had, from the decoder's first buffers to strips' tiles made on the
// task pool: the read ahead ends without ending the program and the open (with room again)
// reads the file itself, and an open short of memory says so rather than land a half picture.
TEST(ImageOpen, LargeBlocksRunningOutNeverLandAHalfPicture) {
  test::ScratchFolder dir;
  auto store = make_tile_store(nullptr, kMinCachePages);
  const auto path = dir.write("photo.jpg", noise_jpeg(2000, 256 * 8 + 10, false));
  const ImageDocument whole = whole_picture_document(store, path);
  int out_of_memory_opens = 0;
  for (const long allowed : {0L, 2L, 8L, 30L}) {
    const std::string where = "after " + std::to_string(allowed) + " large blocks";
    {
      std::shared_ptr<testing::LargeAllocationFailure> failing;
      PictureRowsWatch watch;
      watch.size = [&failing, allowed](std::uint32_t, std::uint32_t) {
        if (!failing) failing = std::make_shared<testing::LargeAllocationFailure>(512, allowed);
      };
      auto early = start_early_picture_read(path, watch);
      ASSERT_TRUE(early) << where;
      finish_early_picture_read(*early);
      ASSERT_TRUE(failing && failing->failed() > 0) << where << ": nothing failed";
      failing.reset();
      auto opened = open_image_document(store, path, nullptr, nullptr, early);
      ASSERT_TRUE(opened) << where << ": " << opened.error().display();
      expect_same_layer(*opened, whole, where + ", read ahead");
    }
    // The open itself ends with its error, naming the process's limit where it has one (the
    // program's probe and command line have no catch of their own).
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &was), 0);
    for (const bool limited : {false, true}) {
      const std::string how = where + (limited ? ", under an address-space limit" : "");
      rlimit limit = was;
      if (limited) limit.rlim_cur = std::min<rlim_t>(was.rlim_max, rlim_t{1} << 46);
      ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
      std::expected<ImageDocument, ImageImportError> opened = std::unexpected(ImageImportError::message(""));
      bool thrown = false;
      try {
        testing::LargeAllocationFailure failing(512, allowed);
        opened = open_image_document(store, path, nullptr, nullptr, nullptr);
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
      ASSERT_EQ(::setrlimit(RLIMIT_AS, &was), 0);
      EXPECT_FALSE(thrown) << how << ": the open let the failure out";
      if (opened) {
        expect_same_layer(*opened, whole, how + ", opened");
      } else if (!thrown) {
        // The decoder's own checks say so in their words; what ran out making the tiles says
        // which limit it ran into.
        std::string text = opened.error().display();
        if (text.starts_with("not enough memory to open the picture")) {
          ++out_of_memory_opens;
          if (limited && limit.rlim_cur != RLIM_INFINITY)
            EXPECT_NE(text.find(std::to_string(limit.rlim_cur >> 20) + " MiB memory limit"), std::string::npos)
                << how << ": " << text;
        }
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        EXPECT_NE(text.find("memory"), std::string::npos) << how << ": " << opened.error().display();
      }
    }
  }
  EXPECT_GT(out_of_memory_opens, 0) << "no open ran out of memory making its tiles";
}

// What the read ahead's threads hold (the file's bytes, its pixels, what its watch holds) is
// freed before the program's end stops waiting for them.
TEST(ImageOpen, TheExitWaitCoversTheReadAheadsFreeing) {
  test::ScratchFolder dir;
  const auto path = dir.write("plain.png", noise_png(300, 200));
  auto freed = std::make_shared<std::atomic<bool>>(false);
  struct SlowToFree {
    std::shared_ptr<std::atomic<bool>> freed;
    ~SlowToFree() {
      // Long enough that an exit wait not covering the freeing sees it unfinished.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      *freed = true;
    }
  };
  {
    PictureRowsWatch watch;
    watch.size = [held = std::make_shared<SlowToFree>(freed)](std::uint32_t, std::uint32_t) {};
    auto early = start_early_picture_read(path, std::move(watch));
    ASSERT_TRUE(early);
    finish_early_picture_read(*early);
  }
  ExitWaitedThreads& threads = exit_waited_threads();
  std::unique_lock hold(threads.lock);
  ASSERT_TRUE(threads.ended.wait_for(hold, std::chrono::seconds(60), [&] { return threads.running == 0; }));
  EXPECT_TRUE(*freed) << "the exit wait ended while the read ahead was still freeing";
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

