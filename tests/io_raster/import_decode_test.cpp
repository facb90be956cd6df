// Every common variant of each format decodes to the pixels the codec library itself gives.
#include "color/icc/press_profile.h"
#include "color_icc/icc_test_profiles.h"
#include "io/raster/codecs.h"
#include "io/raster/image_import.h"
#include "io/raster/import_limits.h"
#include "io/raster/tiff_memory.h"
#include "io_raster/raster_fixtures.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>
#include <cstdio>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/resource.h>

#include <fmt/format.h>

namespace quoril {
namespace {

using test::Bytes;

DecodedImage must_decode(const Bytes& bytes) {
  auto decoded = decode_import_bytes(bytes);
  if (!decoded) ADD_FAILURE() << decoded.error().display();
  return decoded ? std::move(*decoded) : DecodedImage{};
}

TEST(ImportPng, EveryColourTypeDepthAndInterlaceMatchesLibpng) {
  struct Kind {
    int color_type;
    std::vector<int> depths;
  };
  const Kind kinds[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                        {PNG_COLOR_TYPE_RGB, {8, 16}},
                        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
                        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}}};
  for (const Kind& k : kinds)
    for (int depth : k.depths)
      for (bool interlace : {false, true})
        for (bool trns : {false, true}) {
          if (trns && (k.color_type & PNG_COLOR_MASK_ALPHA)) continue;
          test::PngSpec spec;
          spec.color_type = k.color_type;
          spec.bit_depth = depth;
          spec.interlace = interlace;
          spec.trns = trns;
          const Bytes png = test::make_png(spec);
          const std::string what = fmt::format("type {} depth {} interlace {} tRNS {}", k.color_type, depth,
                                               interlace, trns);
          const DecodedImage image = must_decode(png);
          ASSERT_EQ(image.width, spec.width) << what;
          ASSERT_EQ(image.height, spec.height) << what;
          EXPECT_EQ(image.profile.kind, ProfileOutcome::Kind::NoProfile);
          // The reference is libpng's simplified reader on the same samples without
          // interlacing (it misreads interlaced 16-bit files); 16-bit samples reduce with
          // rounding in both, so one level of slack there.
          test::PngSpec plain = spec;
          plain.interlace = false;
          EXPECT_LE(test::max_difference(image.pixels, test::libpng_reference_rgba(test::make_png(plain))),
                    depth == 16 ? 1u : 0u)
              << what;
        }
}

TEST(ImportPng, GammaIsAppliedLikeLibpng) {
  test::PngSpec spec;
  spec.gamma = 1.0;  // linear samples
  const Bytes png = test::make_png(spec);
  const DecodedImage image = must_decode(png);
  EXPECT_LE(test::max_difference(image.pixels, test::libpng_reference_rgba(png)), 1u);
  // A linear mid value is lighter once encoded for sRGB.
  test::PngSpec plain = spec;
  plain.gamma.reset();
  EXPECT_NE(image.pixels, must_decode(test::make_png(plain)).pixels);
}

TEST(ImportPng, EmbeddedWideGamutProfilesConvertToSrgb) {
  const Bytes rgba = test::pattern_rgba(9, 5, true);
  for (const auto& [profile, name] : {std::pair{test::display_p3_profile(), "Display P3"},
                                      std::pair{test::adobe_rgb_profile(), "Adobe RGB (1998)"}}) {
    const DecodedImage image = must_decode(test::encode_rgba_png(rgba, 9, 5, profile));
    EXPECT_EQ(image.profile.kind, ProfileOutcome::Kind::Converted);
    EXPECT_EQ(image.profile.name, name);
    EXPECT_EQ(image.pixels, test::lcms_reference_to_srgb(profile, rgba)) << name;
    EXPECT_EQ(color_profile_converted_note(image.profile, "This image"),
              fmt::format("This image used the \"{}\" color profile. Quoril converted its pixels to "
                          "the sRGB working space. The original file was not changed.",
                          name));
  }
  // A plain sRGB PNG gets no note.
  const DecodedImage plain = must_decode(test::encode_rgba_png(rgba, 9, 5));
  EXPECT_EQ(plain.pixels, rgba);
  EXPECT_FALSE(color_profile_converted_note(plain.profile, "This image"));
}

// 16-bit files with a profile go through it at 16 bits, as every peer opens them; what no
// profile step here can take (CMYK samples under an RGB profile) is still refused.
TEST(ImportPng, SixteenBitSamplesConvertThroughTheirProfile) {
  test::PngSpec spec;
  spec.bit_depth = 16;
  spec.icc = test::display_p3_profile();
  const Bytes png = test::make_png(spec);
  const DecodedImage image = must_decode(png);
  EXPECT_EQ(image.profile.kind, ProfileOutcome::Kind::Converted);
  const Bytes reference = test::lcms_reference_to_srgb(spec.icc, test::libpng_reference_rgba(png));
  // The reference had its samples cut to 8 bits before converting; the profile's matrix can
  // turn that half level into a little more.
  EXPECT_LE(test::max_difference(image.pixels, reference), 3u);

  // 16-bit gray through its gray profile, level by level as Little CMS converts them.
  test::PngSpec gray;
  gray.bit_depth = 16;
  gray.color_type = PNG_COLOR_TYPE_GRAY;
  gray.icc = test::gray_gamma_profile(1.0);
  const DecodedImage grey = must_decode(test::make_png(gray));
  ASSERT_EQ(grey.pixels.size(), std::size_t{gray.width} * gray.height * 4);
  std::vector<std::uint16_t> levels;
  for (std::uint32_t y = 0; y < gray.height; ++y)
    for (std::uint32_t x = 0; x < gray.width; ++x)
      levels.push_back(std::uint16_t(((x * 7 + y * 13) * 2654435761u >> 7) % 65536));  // the fixture's samples
  const Bytes want = test::lcms_deep_reference_to_srgb(gray.icc, levels, true);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(grey.pixels[i * 4 + c], want[i * 3 + c]) << "level " << levels[i];
    ASSERT_EQ(grey.pixels[i * 4 + 3], 255);
  }

  test::JpegSpec cmyk;
  cmyk.components = 4;
  cmyk.icc = test::display_p3_profile();
  auto refused = decode_import_bytes(test::make_jpeg(cmyk, test::jpeg_samples(cmyk)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "This file uses an embedded color profile Quoril cannot convert safely (profile "
            "conversion for this pixel format is unsupported). Convert it to sRGB in a "
            "color-managed editor and try again. Nothing was imported.");
}

// A 16-bit PNG goes through its profile a strip of rows at a time, cut to 8 bits as they
// come, to the pixels the whole decode gives; so its 16-bit samples never count against the
// decode budget whole, and the largest canvas opens.
TEST(ImportPng, SixteenBitRowsGoThroughTheProfileInStripsAsWhole) {
  const auto whole_decode = [](const Bytes& png, const Bytes& icc) {
    auto deep = png_decode16(png, {0, std::uint64_t{1} << 32});
    EXPECT_TRUE(deep) << deep.error();
    auto outcome = convert_embedded_rgb_profile(std::span<const std::uint8_t>(icc), {SampleModel::Rgb, true});
    EXPECT_TRUE(outcome);
    Bytes out(deep->samples.size());
    EXPECT_TRUE(transform_rgba16_rows(*outcome, deep->samples, out, deep->width));
    return out;
  };
  test::PngSpec spec;
  spec.bit_depth = 16;
  spec.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  spec.icc = test::display_p3_profile();
  // Rows of 16 KiB: more than one 16 MiB strip, the last one short.
  spec.width = 2048;
  spec.height = 1100;
  const Bytes tall = test::make_png(spec);
  std::vector<std::uint32_t> firsts;
  auto strips = png_decode16_strips(tall, {0, std::uint64_t{1} << 30}, [&](std::uint32_t first, auto) {
    firsts.push_back(first);
    return true;
  });
  ASSERT_TRUE(strips && *strips);
  EXPECT_EQ(firsts, (std::vector<std::uint32_t>{0, 1024}));
  EXPECT_EQ(must_decode(tall).pixels, whole_decode(tall, spec.icc));
  // Interlaced rows are whole only after the last pass: such a file is read whole.
  spec.width = 13;
  spec.height = 7;
  spec.interlace = true;
  const Bytes interlaced = test::make_png(spec);
  EXPECT_EQ(png_decode16_strips(interlaced, {0, std::uint64_t{1} << 30}, [](auto, auto) { return true; }), false);
  EXPECT_EQ(must_decode(interlaced).pixels, whole_decode(interlaced, spec.icc));

  // The largest canvas at 16 bits holds only its RGBA8 picture.
  auto header = read_codec_header(ImageFormat::Png, test::png_header_only(16384, 16384, 16));
  ASSERT_TRUE(header) << header.error();
  EXPECT_GT(header->output_bytes, kCodecMemoryBudget);
  EXPECT_LE(decode_held_bytes(ImageFormat::Png, *header), kCodecMemoryBudget);
}

TEST(ImportTiff, SixteenBitStripsConvertThroughTheirProfile) {
  for (const bool alpha : {false, true}) {
    test::TiffSpec spec;
    spec.bits = 16;
    spec.alpha = alpha;
    spec.icc = test::display_p3_profile();
    const auto [tiff, rgba] = test::make_tiff(spec);
    const DecodedImage image = must_decode(tiff);
    EXPECT_EQ(image.profile.kind, ProfileOutcome::Kind::Converted);
    // The fixture's 16-bit samples are its 8-bit ones times 257; alpha passes through.
    std::vector<std::uint16_t> samples;
    for (std::size_t i = 0; i < rgba.size(); ++i)
      if (i % 4 != 3) samples.push_back(std::uint16_t(rgba[i] * 257));
    const Bytes want = test::lcms_deep_reference_to_srgb(spec.icc, samples, false);
    ASSERT_EQ(image.pixels.size(), rgba.size());
    for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(image.pixels[p * 4 + c], want[p * 3 + c], 1) << p << " alpha " << alpha;
      ASSERT_EQ(image.pixels[p * 4 + 3], rgba[p * 4 + 3]);
    }
  }
}

// A TIFF stored upright is read a strip at a time as the whole read reads it, to the byte, for
// strips and tiles, every compression and the sample kinds the library's RGBA reader covers;
// one stored turned, or whose compressed strips or tiles a strip of ours would cut (and so
// decode twice), is left to the whole read, nothing handed on. An import hands a TIFF's rows
// on as they come.
test::TiffSpec tiff_spec_70_wide(std::uint32_t height, int compression, std::uint32_t rows_per_strip,
                                 std::uint32_t tile) {
  test::TiffSpec s;
  s.width = 70;
  s.height = height;
  s.compression = compression;
  s.rows_per_strip = rows_per_strip;
  s.tile = tile;
  return s;
}

TEST(ImportTiff, UprightStripsComeAsTheyDecodeWithTheWholeReadsRows) {
  constexpr std::uint32_t kStrip = 16;
  const auto spec = [](int compression, std::uint32_t rows_per_strip, std::uint32_t tile) {
    return tiff_spec_70_wide(53, compression, rows_per_strip, tile);
  };
  struct Case {
    const char* what;
    test::TiffSpec spec;
    bool streams;
  };
  std::vector<Case> cases = {
      {"strips of 4", spec(COMPRESSION_NONE, 4, 0), true},
      {"LZW strips of 1", spec(COMPRESSION_LZW, 1, 0), true},
      {"Deflate strips of 16", spec(COMPRESSION_ADOBE_DEFLATE, 16, 0), true},
      {"LZW tiles of 16", spec(COMPRESSION_LZW, 0, 16), true},
      {"uncompressed strips of 5", spec(COMPRESSION_NONE, 5, 0), true},
      {"uncompressed in one strip", spec(COMPRESSION_NONE, 53, 0), true},
      {"LZW strips of 5", spec(COMPRESSION_LZW, 5, 0), false},
      {"Deflate tiles of 32", spec(COMPRESSION_ADOBE_DEFLATE, 0, 32), false},
      {"LZW in one strip", spec(COMPRESSION_LZW, 53, 0), false},
      {"uncompressed tiles of 32", spec(COMPRESSION_NONE, 0, 32), true},
  };
  cases.push_back({"RGBA, straight", spec(COMPRESSION_LZW, 4, 0), true});
  cases.back().spec.alpha = true;
  cases.push_back({"RGBA, premultiplied, in tiles", spec(COMPRESSION_ADOBE_DEFLATE, 0, 16), true});
  cases.back().spec.alpha = cases.back().spec.associated = true;
  cases.push_back({"16-bit", spec(COMPRESSION_ADOBE_DEFLATE, 8, 0), true});
  cases.back().spec.bits = 16;
  cases.push_back({"CMYK", spec(COMPRESSION_LZW, 2, 0), true});
  cases.back().spec.photometric = PHOTOMETRIC_SEPARATED;
  cases.push_back({"grey, LZW strips of 4", spec(COMPRESSION_LZW, 4, 0), true});
  cases.back().spec.photometric = PHOTOMETRIC_MINISBLACK;
  cases.push_back({"grey, LZW tiles of 16", spec(COMPRESSION_LZW, 0, 16), true});
  cases.back().spec.photometric = PHOTOMETRIC_MINISBLACK;
  cases.push_back({"stored bottom up", spec(COMPRESSION_NONE, 4, 0), false});
  cases.back().spec.orientation = ORIENTATION_BOTLEFT;
  const CodecLimits limits{kMaxImportEdge, kCodecMemoryBudget};
  // The rows as the strips placed them, and each strip's first row in the order they came.
  struct Strips {
    std::expected<bool, std::string> read;
    Bytes rows;
    std::vector<std::uint32_t> firsts;
  };
  const auto read_strips = [&](const Bytes& tiff, std::uint32_t width, std::uint32_t bands) {
    Strips out{false, Bytes(std::size_t{width} * 53 * 4), {}};
    out.read = tiff_decode_strips(tiff, limits, kStrip, [&](std::uint32_t first, std::uint32_t n, Bytes& strip) {
      out.firsts.push_back(first);
      std::copy_n(strip.begin(), std::size_t{n} * width * 4, out.rows.begin() + std::ptrdiff_t(std::size_t{first} * width * 4));
      Bytes other(strip.size(), 0xCD);  // a sink keeping the strip swaps in a buffer of its own
      strip.swap(other);
      return true;
    }, bands);
    return out;
  };
  for (const Case& c : cases) {
    const auto [tiff, stands_for] = test::make_tiff(c.spec);
    const auto whole = tiff_decode(tiff, limits);
    ASSERT_TRUE(whole) << c.what << ": " << whole.error();
    if (c.spec.photometric == PHOTOMETRIC_MINISBLACK) EXPECT_TRUE(whole->pixels == stands_for) << c.what;
    // One stream, and bands on threads of their own (their strips in any order).
    for (const std::uint32_t bands : {1u, 3u}) {
      Strips strips = read_strips(tiff, c.spec.width, bands);
      const std::string what = fmt::format("{}, {} bands", c.what, bands);
      ASSERT_TRUE(strips.read) << what << ": " << strips.read.error();
      ASSERT_EQ(*strips.read, c.streams) << what;
      if (!c.streams) {
        EXPECT_TRUE(strips.firsts.empty()) << what;
        continue;
      }
      if (bands > 1) std::ranges::sort(strips.firsts);
      EXPECT_EQ(strips.firsts, (std::vector<std::uint32_t>{0, 16, 32, 48})) << what;
      EXPECT_TRUE(strips.rows == whole->pixels) << what;
    }
  }
  // Damaged in its second and last strips of ours, the bands fail with the error one stream
  // meets first.
  {
    Bytes tiff = test::make_tiff(spec(COMPRESSION_LZW, 4, 0)).first;
    const Strips intact = read_strips(tiff, 70, 1);
    ASSERT_TRUE(intact.read && *intact.read);
    // LZW's first code is a clear code: a strip whose first bytes are all ones is refused.
    const auto offsets = [&] {
      TiffMemory memory;
      memory.input = tiff;
      TIFF* t = open_tiff_memory(memory, "rm", 1 << 20);
      std::uint64_t* strips = nullptr;
      TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &strips);
      std::vector<std::uint64_t> at;
      for (const std::uint32_t strip : {5u, 13u}) at.push_back(strips[strip]);
      TIFFClose(t);
      return at;
    }();
    for (const std::uint64_t at : offsets) std::fill_n(tiff.begin() + std::ptrdiff_t(at), 4, 0xFF);
    const Strips one = read_strips(tiff, 70, 1), banded = read_strips(tiff, 70, 3);
    ASSERT_FALSE(one.read);
    ASSERT_FALSE(banded.read);
    EXPECT_NE(one.read.error().find("rows 16-31"), std::string::npos) << one.read.error();
    EXPECT_EQ(banded.read.error(), one.read.error());
  }
  const Bytes tiff = test::make_tiff(spec(COMPRESSION_LZW, 4, 0)).first;
  Bytes rows;
  ImportStripSink sink;
  sink.strip_rows = kStrip;
  sink.take = [&](std::uint32_t, std::uint32_t n, Bytes& strip) {
    rows.insert(rows.end(), strip.begin(), strip.begin() + std::ptrdiff_t(std::size_t{n} * 70 * 4));
    return true;
  };
  const auto streamed = decode_import_bytes(tiff, sink);
  ASSERT_TRUE(streamed) << streamed.error().display();
  EXPECT_TRUE(streamed->rows_streamed);
  EXPECT_TRUE(rows == must_decode(tiff).pixels);
}

// A gray profile says nothing about RGB pixels: they stay as they are, with a note.
// A large TIFF in strips gives a first look of the first row of each strip (in tiles, of each
// row of tiles), spread down the picture: each the whole read's row, the look before any strip
// of rows, the rows then the whole read's. Where no row is cheaper than its neighbours' there is
// no look.
TEST(ImportTiff, AFirstLookIsARowFromEachStripOfTheWholeRead) {
  const auto spec = [](int compression, std::uint32_t rows_per_strip, std::uint32_t tile) {
    return tiff_spec_70_wide(83, compression, rows_per_strip, tile);
  };
  struct Case {
    const char* what;
    test::TiffSpec spec;
    std::uint32_t edge;
    std::uint32_t rows;  // in the look, 0 for none
  };
  std::vector<Case> cases = {
      {"LZW strips of 4", spec(COMPRESSION_LZW, 4, 0), 64, 21},
      {"uncompressed strips of 1, a spread of them", spec(COMPRESSION_NONE, 1, 0), 40, 40},
      {"Deflate strips of 4, fewer rows than strips", spec(COMPRESSION_ADOBE_DEFLATE, 4, 0), 8, 8},
      {"LZW tiles", tiff_spec_70_wide(300, COMPRESSION_LZW, 0, 16), 64, 19},
      {"Deflate tiles, fewer rows than rows of tiles", tiff_spec_70_wide(300, COMPRESSION_ADOBE_DEFLATE, 0, 16), 8, 8},
      {"uncompressed tiles", tiff_spec_70_wide(600, COMPRESSION_NONE, 0, 32), 64, 0},
      {"too few rows of tiles", spec(COMPRESSION_LZW, 0, 16), 64, 0},
      {"fits the edge", spec(COMPRESSION_LZW, 4, 0), 83, 0},
      {"too few strips", spec(COMPRESSION_LZW, 8, 0), 64, 0},
  };
  cases.push_back({"RGBA, premultiplied", spec(COMPRESSION_LZW, 4, 0), 64, 21});
  cases.back().spec.alpha = cases.back().spec.associated = true;
  cases.push_back({"CMYK", spec(COMPRESSION_LZW, 2, 0), 64, 42});
  cases.back().spec.photometric = PHOTOMETRIC_SEPARATED;
  cases.push_back({"stored bottom up", spec(COMPRESSION_LZW, 4, 0), 64, 0});
  cases.back().spec.orientation = ORIENTATION_BOTLEFT;
  cases.push_back({"grey LZW tiles", tiff_spec_70_wide(300, COMPRESSION_LZW, 0, 16), 64, 19});
  cases.back().spec.photometric = PHOTOMETRIC_MINISBLACK;
  cases.push_back({"RGBA tiles", tiff_spec_70_wide(300, COMPRESSION_LZW, 0, 16), 64, 0});
  cases.back().spec.alpha = true;
  const CodecLimits limits{kMaxImportEdge, kCodecMemoryBudget};
  for (const Case& c : cases) {
    const Bytes tiff = test::make_tiff(c.spec).first;
    const DecodedImage whole = must_decode(tiff);
    auto look = tiff_decode_look(tiff, limits, c.edge);
    ASSERT_TRUE(look) << c.what << ": " << look.error();
    ASSERT_EQ(look->height, c.rows) << c.what;
    if (c.rows == 0) {
      EXPECT_TRUE(look->pixels.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(look->width, 70u) << c.what;
    const std::uint32_t per_strip = c.spec.tile ? c.spec.tile : c.spec.rows_per_strip;
    const std::uint32_t strips = (c.spec.height + per_strip - 1) / per_strip;
    for (std::uint32_t y = 0; y < c.rows; ++y) {
      const std::uint32_t row = std::uint32_t(std::uint64_t{y} * strips / c.rows) * per_strip;
      ASSERT_TRUE(std::equal(look->pixels.begin() + std::ptrdiff_t(std::size_t{y} * 70 * 4),
                             look->pixels.begin() + std::ptrdiff_t(std::size_t{y + 1} * 70 * 4),
                             whole.pixels.begin() + std::ptrdiff_t(std::size_t{row} * 70 * 4)))
          << c.what << ": look row " << y << " is not row " << row;
    }
  }
  // Through the import: the look first, at the picture's size, then the whole read's rows.
  const Bytes tiff = test::make_tiff(spec(COMPRESSION_LZW, 4, 0)).first;
  Bytes rows;
  int looks = 0;
  ImportStripSink sink;
  sink.strip_rows = 16;
  sink.look_edge = 64;
  sink.look = [&](std::uint32_t width, std::uint32_t height, const RgbaImage& seen) {
    EXPECT_TRUE(rows.empty()) << "the look came after rows";
    EXPECT_EQ(width, 70u);
    EXPECT_EQ(height, 83u);
    EXPECT_EQ(seen.height, 21u);
    ++looks;
    return true;
  };
  sink.take = [&](std::uint32_t, std::uint32_t n, Bytes& strip) {
    rows.insert(rows.end(), strip.begin(), strip.begin() + std::ptrdiff_t(std::size_t{n} * 70 * 4));
    return true;
  };
  const auto streamed = decode_import_bytes(tiff, sink);
  ASSERT_TRUE(streamed) << streamed.error().display();
  EXPECT_EQ(looks, 1);
  EXPECT_TRUE(rows == must_decode(tiff).pixels);
}

// Compressed 16-bit RGB and grey, in strips and in tiles, are read in strips (and a tiled one's
// first look) cut to 8 bits as the library's RGBA reader cuts them: every 16-bit level, to the
// byte of the whole read.
TEST(ImportTiff, SixteenBitStripsAndTilesKeepTheWholeReadsEightBits) {
  constexpr std::uint32_t kSide = 256, kStrip = 16;
  const auto make = [&](int photometric, int compression, bool tiled) {
    const std::uint16_t spp = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    TiffMemory memory;
    TIFF* t = open_tiff_memory(memory, "wl", std::uint64_t{1} << 30);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    if (tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    }
    // Pixel i holds level i in its first sample, the others run the levels the other way and
    // in a stride, so every level meets every rounding.
    std::vector<std::uint16_t> samples(std::size_t{kSide} * kSide * spp);
    for (std::size_t i = 0; i < std::size_t{kSide} * kSide; ++i) {
      samples[i * spp] = std::uint16_t(i);
      if (spp == 3) samples[i * 3 + 1] = std::uint16_t(65535 - i), samples[i * 3 + 2] = std::uint16_t(i * 7919);
    }
    bool ok = true;
    if (tiled) {
      std::vector<std::uint16_t> tile(16 * 16 * spp);
      for (std::uint32_t ty = 0; ty < kSide; ty += 16)
        for (std::uint32_t tx = 0; tx < kSide; tx += 16) {
          for (std::uint32_t y = 0; y < 16; ++y)
            std::copy_n(samples.begin() + std::ptrdiff_t((std::size_t{ty + y} * kSide + tx) * spp), 16 * spp,
                        tile.begin() + std::ptrdiff_t(std::size_t{y} * 16 * spp));
          ok = ok && TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
        }
    } else {
      for (std::uint32_t y = 0; y < kSide; ++y)
        ok = ok && TIFFWriteScanline(t, samples.data() + std::size_t{y} * kSide * spp, y, 0) >= 0;
    }
    TIFFClose(t);
    EXPECT_TRUE(ok);
    return memory.output;
  };
  const CodecLimits limits{kMaxImportEdge, kCodecMemoryBudget};
  for (const int photometric : {PHOTOMETRIC_RGB, PHOTOMETRIC_MINISBLACK})
    for (const int compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE})
      for (const bool tiled : {false, true}) {
        const std::string what = fmt::format("{}, compression {}, {}", photometric == PHOTOMETRIC_RGB ? "RGB" : "grey",
                                             compression, tiled ? "tiles" : "strips");
        const Bytes tiff = make(photometric, compression, tiled);
        const auto whole = tiff_decode(tiff, limits);
        ASSERT_TRUE(whole) << what << ": " << whole.error();
        for (const std::uint32_t bands : {1u, 3u}) {
          Bytes rows(std::size_t{kSide} * kSide * 4, 0xCD);
          const auto read = tiff_decode_strips(tiff, limits, kStrip, [&](std::uint32_t first, std::uint32_t n, Bytes& strip) {
            std::copy_n(strip.begin(), std::size_t{n} * kSide * 4, rows.begin() + std::ptrdiff_t(std::size_t{first} * kSide * 4));
            return true;
          }, bands);
          ASSERT_TRUE(read) << what << ": " << read.error();
          ASSERT_TRUE(*read) << what;
          EXPECT_TRUE(rows == whole->pixels) << what << ", " << bands << " bands";
        }
        if (!tiled) continue;
        // A row of each row of tiles, each the whole read's.
        const auto look = tiff_decode_look(tiff, limits, 64);
        ASSERT_TRUE(look) << what << ": " << look.error();
        ASSERT_EQ(look->height, kSide / 16) << what;
        for (std::uint32_t y = 0; y < look->height; ++y)
          EXPECT_TRUE(std::equal(look->pixels.begin() + std::ptrdiff_t(std::size_t{y} * kSide * 4),
                                 look->pixels.begin() + std::ptrdiff_t(std::size_t{y + 1} * kSide * 4),
                                 whole->pixels.begin() + std::ptrdiff_t(std::size_t{y} * 16 * kSide * 4)))
              << what << ": look row " << y;
      }
}

// Each band's library holds one of the file's strips as stored and its rows decoded beside our
// strips: bands are fewer where those would pass the memory limit, and the rows are still the
// whole read's. A 16-bit picture decodes into twice our strip's bytes; a strip stored with
// megabytes past its codes (a stored size reaching the file's end) is read whole by every band.
TEST(ImportTiff, BandsLeaveRoomForTheLibrarysOwnBuffers) {
  constexpr std::uint32_t kStrip = 16;
  test::TiffSpec deep;
  deep.width = 200;
  deep.height = 53;
  deep.bits = 16;
  deep.alpha = true;
  deep.compression = COMPRESSION_ADOBE_DEFLATE;
  deep.rows_per_strip = kStrip;
  test::TiffSpec padded = deep;
  padded.bits = 8;
  padded.alpha = false;
  padded.compression = COMPRESSION_LZW;
  Bytes long_strip = test::make_tiff(padded).first;
  {
    // The first strip's stored size reaches past 5 MiB of zeros added at the file's end.
    ASSERT_EQ(long_strip[0], 'I');
    const auto u16 = [&](std::size_t at) { return std::uint32_t(long_strip[at] | long_strip[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const std::size_t ifd = u32(4);
    std::size_t counts = 0, offsets = 0;
    for (std::uint32_t k = 0; k < u16(ifd); ++k) {
      const std::size_t entry = ifd + 2 + k * 12;
      if (u16(entry) != 273 && u16(entry) != 279) continue;
      ASSERT_EQ(u16(entry + 2), 4u) << "stored as LONGs";
      (u16(entry) == 273 ? offsets : counts) = u32(entry + 8);
    }
    ASSERT_TRUE(counts && offsets);
    long_strip.insert(long_strip.end(), std::size_t{5} << 20, 0);
    const std::uint32_t reach = std::uint32_t(long_strip.size() - u32(offsets));
    for (int b = 0; b < 4; ++b) long_strip[counts + b] = std::uint8_t(reach >> (8 * b));
  }
  const std::uint64_t strip_bytes = std::uint64_t{200} * 4 * kStrip;
  struct Case {
    const char* what;
    Bytes tiff;
    std::uint64_t limit;
    std::size_t bands;
  };
  const Bytes deep_tiff = test::make_tiff(deep).first;
  const Case cases[] = {
      {"16-bit, room for three bands", deep_tiff, std::uint64_t{1} << 30, 3},
      {"16-bit, room for our strips of three bands only", deep_tiff, strip_bytes * 11, 1},
      {"a long stored strip, room for three bands", long_strip, std::uint64_t{1} << 30, 3},
      {"a long stored strip, room for two", long_strip, std::uint64_t{12} << 20, 2},
  };
  for (const Case& c : cases) {
    const CodecLimits limits{kMaxImportEdge, c.limit};
    EXPECT_EQ(tiff_band_starts(c.tiff, limits, kStrip, 3).size(), c.bands + 1) << c.what;
    const auto whole = tiff_decode(c.tiff, {kMaxImportEdge, std::uint64_t{1} << 30});
    ASSERT_TRUE(whole) << c.what << ": " << whole.error();
    Bytes rows(whole->pixels.size());
    const auto read = tiff_decode_strips(c.tiff, limits, kStrip, [&](std::uint32_t first, std::uint32_t n, Bytes& strip) {
      std::copy_n(strip.begin(), std::size_t{n} * 200 * 4, rows.begin() + std::ptrdiff_t(std::size_t{first} * 200 * 4));
      return true;
    }, 3);
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    EXPECT_TRUE(*read) << c.what;
    EXPECT_TRUE(rows == whole->pixels) << c.what;
  }
}

// A 256 x 256 LZW RGB TIFF in tiles of `tile_width` x 16, each tile the same three-byte stream:
// a file of a few kilobytes whose tiles, decoded, would be as large as their width makes them.
Bytes tiff_of_wide_tiles(std::uint32_t tile_width) {
  constexpr std::uint32_t kEdge = 256, kTileLength = 16;
  const std::uint32_t tiles = (kEdge + tile_width - 1) / tile_width * (kEdge / kTileLength);
  Bytes out{'I', 'I', 42, 0, 0, 0, 0, 0};
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(std::uint8_t(v >> (8 * b)));
  };
  const std::uint32_t codes = std::uint32_t(out.size());
  out.insert(out.end(), {0x80, 0x40, 0x40, 0});  // a clear code and the end
  const std::uint32_t bits = std::uint32_t(out.size());
  for (int k = 0; k < 4; ++k) put(8, 2);
  const std::uint32_t offsets = std::uint32_t(out.size());
  for (std::uint32_t t = 0; t < tiles; ++t) put(codes, 4);
  const std::uint32_t counts = std::uint32_t(out.size());
  for (std::uint32_t t = 0; t < tiles; ++t) put(3, 4);
  const std::uint32_t ifd = std::uint32_t(out.size());
  for (int b = 0; b < 4; ++b) out[4 + b] = std::uint8_t(ifd >> (8 * b));
  const std::array<std::array<std::uint32_t, 4>, 11> entries{{{256, 4, 1, kEdge}, {257, 4, 1, kEdge},
      {258, 3, 3, bits}, {259, 3, 1, COMPRESSION_LZW}, {262, 3, 1, PHOTOMETRIC_RGB}, {277, 3, 1, 3},
      {284, 3, 1, PLANARCONFIG_CONTIG}, {322, 4, 1, tile_width}, {323, 4, 1, kTileLength},
      {324, 4, tiles, offsets}, {325, 4, tiles, counts}}};
  put(std::uint32_t(entries.size()), 2);
  for (const auto& [tag, type, count, value] : entries) put(tag, 2), put(type, 2), put(count, 4), put(value, 4);
  put(0, 4);
  return out;
}

// A file's tiles may be named far wider than its picture: where one tile decoded would pass the
// memory the open may take, the strips and the first look refuse it, naming the limit, before
// anything of its size is allocated.
TEST(ImportTiff, ATileBeyondTheMemoryLimitIsRefusedBeforeItIsAllocated) {
  // 100 MB a tile, 6 MB a row of one, against 64 MiB.
  const Bytes tiff = tiff_of_wide_tiles(1u << 21);
  ASSERT_LT(tiff.size(), 8192u);
  const CodecLimits limits{kMaxImportEdge, std::uint64_t{64} << 20};
  for (const std::uint32_t bands : {1u, 3u}) {
    const auto read = tiff_decode_strips(tiff, limits, 16, [](std::uint32_t, std::uint32_t, Bytes&) { return true; },
                                         bands);
    ASSERT_FALSE(read) << bands << " bands";
    EXPECT_EQ(read.error(), kMemoryLimitText) << bands << " bands";
  }
  const auto look = tiff_decode_look(tiff, limits, 64);
  ASSERT_FALSE(look);
  EXPECT_EQ(look.error(), kMemoryLimitText);
  // The whole read refuses it too (the library holds its tile to the same limit).
  EXPECT_FALSE(tiff_decode(tiff, limits));
}

TEST(ImportPng, AGrayProfileOnAnRgbImageIsIgnored) {
  const Bytes rgba{200, 40, 30, 255, 200, 240, 30, 255};
  // libpng will not write such a file, so the iCCP chunk goes in by hand, after IHDR.
  Bytes png = test::encode_rgba_png(rgba, 2, 1);
  const Bytes profile = test::gray_gamma_profile(2.2);
  uLongf packed_size = compressBound(uLong(profile.size()));
  Bytes packed(packed_size);
  ASSERT_EQ(compress(packed.data(), &packed_size, profile.data(), uLong(profile.size())), Z_OK);
  packed.resize(packed_size);
  Bytes chunk{'i', 'C', 'C', 'P', 'g', 'r', 'a', 'y', 0, 0};
  chunk.insert(chunk.end(), packed.begin(), packed.end());
  const std::uint32_t length = std::uint32_t(chunk.size() - 4), crc = std::uint32_t(crc32(0, chunk.data(), uInt(chunk.size())));
  Bytes framed{std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8), std::uint8_t(length)};
  framed.insert(framed.end(), chunk.begin(), chunk.end());
  for (int shift : {24, 16, 8, 0}) framed.push_back(std::uint8_t(crc >> shift));
  png.insert(png.begin() + 33, framed.begin(), framed.end());
  const DecodedImage image = must_decode(png);
  EXPECT_EQ(image.profile.kind, ProfileOutcome::Kind::Ignored);
  EXPECT_EQ(image.pixels, rgba);
  const auto note = color_profile_converted_note(image.profile, "This image");
  ASSERT_TRUE(note);
  EXPECT_NE(note->find("ignored the profile"), std::string::npos) << *note;
}

TEST(ImportJpeg, BaselineProgressiveGrayAndCmykMatchLibjpeg) {
  for (bool progressive : {false, true})
    for (int components : {1, 3}) {
      test::JpegSpec spec;
      spec.progressive = progressive;
      spec.components = components;
      const Bytes jpeg = test::make_jpeg(spec, test::jpeg_samples(spec));
      const DecodedImage image = must_decode(jpeg);
      EXPECT_EQ(image.width, spec.width);
      EXPECT_EQ(image.pixels, test::libjpeg_reference(jpeg, false))
          << "progressive " << progressive << " components " << components;
    }
  test::JpegSpec cmyk;
  cmyk.components = 4;
  const Bytes jpeg = test::make_jpeg(cmyk, test::jpeg_samples(cmyk));
  const Bytes inks = test::libjpeg_reference(jpeg, true);  // Adobe-inverted CMYK as stored
  const DecodedImage image = must_decode(jpeg);
  ASSERT_EQ(image.pixels.size(), inks.size());
  for (std::size_t i = 0; i < inks.size(); i += 4) {
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(image.pixels[i + c], (inks[i + c] * inks[i + 3] + 127) / 255) << i;
    ASSERT_EQ(image.pixels[i + 3], 255);
  }
}

TEST(ImportJpeg, EmbeddedProfileConverts) {
  test::JpegSpec spec;
  spec.icc = test::display_p3_profile();
  const Bytes jpeg = test::make_jpeg(spec, test::jpeg_samples(spec));
  const DecodedImage image = must_decode(jpeg);
  EXPECT_EQ(image.profile.kind, ProfileOutcome::Kind::Converted);
  EXPECT_EQ(image.pixels, test::lcms_reference_to_srgb(spec.icc, test::libjpeg_reference(jpeg, false)));
  // A gray JPEG converts through its gray profile: a linear one encodes each level.
  test::JpegSpec gray;
  gray.components = 1;
  gray.icc = test::gray_gamma_profile(1.0);
  const Bytes gray_jpeg = test::make_jpeg(gray, test::jpeg_samples(gray));
  const DecodedImage grey = must_decode(gray_jpeg);
  EXPECT_EQ(grey.profile.kind, ProfileOutcome::Kind::Converted);
  const Bytes decoded = test::libjpeg_reference(gray_jpeg, false);
  ASSERT_EQ(grey.pixels.size(), decoded.size());
  Bytes levels;
  for (std::size_t i = 0; i < decoded.size(); i += 4) levels.push_back(decoded[i]);
  const Bytes want = test::lcms_gray8_reference_to_srgb(gray.icc, levels);
  for (std::size_t i = 0; i < levels.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(grey.pixels[i * 4 + c], want[i * 3 + c]) << "level " << int(levels[i]);
}

// A JPEG with an EXIF orientation, big- or little-endian, opens upright: each stored pixel
// lands where the orientation puts it, and the size turns with it.
TEST(ImportJpeg, ExifOrientationTurnsThePictureUpright) {
  test::JpegSpec spec;
  spec.width = 5;
  spec.height = 3;
  spec.quality = 100;
  spec.full_chroma = true;
  const Bytes plain = test::make_jpeg(spec, test::jpeg_samples(spec));
  const Bytes stored = test::libjpeg_reference(plain, false);
  const std::uint32_t w = spec.width, h = spec.height;
  for (int orientation = 1; orientation <= 8; ++orientation)
    for (const bool little : {true, false}) {
      const DecodedImage image = must_decode(test::with_exif_orientation(plain, orientation, little));
      const bool turned = orientation >= 5;
      ASSERT_EQ(image.width, turned ? h : w) << orientation;
      ASSERT_EQ(image.height, turned ? w : h) << orientation;
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          // The upright position of stored (x, y), by the EXIF definitions.
          const std::uint32_t xr = w - 1 - x, yb = h - 1 - y;
          const std::array<std::array<std::uint32_t, 2>, 8> at = {{{x, y}, {xr, y}, {xr, yb}, {x, yb},
                                                                   {y, x}, {yb, x}, {yb, xr}, {y, xr}}};
          const auto [u, v] = at[orientation - 1];
          for (int c = 0; c < 4; ++c)
            ASSERT_EQ(image.pixels[(std::size_t{v} * image.width + u) * 4 + c], stored[(std::size_t{y} * w + x) * 4 + c])
                << "orientation " << orientation << " at " << x << "," << y;
        }
    }
}

// A camera's EXIF thumbnail decodes upright as the picture stands; one that is damaged, of
// another shape than the picture or not smaller than it is refused naming what does not fit,
// and a file without one has none.
TEST(ImportJpeg, AnExifThumbnailIsAFirstLookOnlyWhereItFitsThePicture) {
  const test::JpegSpec picture{.width = 600, .height = 400};
  const Bytes plain = test::make_jpeg(picture, test::jpeg_samples(picture));
  const auto thumb = [](std::uint32_t w, std::uint32_t h) {
    const test::JpegSpec spec{.width = w, .height = h, .quality = 60};
    return test::make_jpeg(spec, test::jpeg_samples(spec));
  };
  // One colour, so a large one still fits an EXIF segment.
  const auto flat = [](std::uint32_t w, std::uint32_t h) {
    const test::JpegSpec spec{.width = w, .height = h, .quality = 50};
    return test::make_jpeg(spec, Bytes(std::size_t{w} * h * 3, 128));
  };
  const Bytes small = thumb(150, 100);
  const auto put32 = [](Bytes tiff, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) tiff[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    return tiff;
  };
  const Bytes good = test::exif_with_thumbnail(small, 1);
  Bytes no_length = good;
  no_length[test::kExifThumbnailDirectory + 1] = 1;  // only the offset's entry
  Bytes garbage = good;
  std::fill(garbage.begin() + std::ptrdiff_t(test::kExifThumbnailBytes) + 2, garbage.end(), std::uint8_t{0x55});
  struct Case {
    const char* name;
    Bytes tiff;
    const char* error;  // a part of the refusal's text; none: the thumbnail is taken
  };
  const Case cases[] = {
      {"stored as the picture", good, nullptr},
      {"the picture turned a quarter", test::exif_with_thumbnail(small, 6), nullptr},
      {"a side rounded down", test::exif_with_thumbnail(thumb(151, 100), 1), nullptr},
      {"another shape, 4:3 over 3:2", test::exif_with_thumbnail(thumb(160, 120), 1), "another shape than the 600x400"},
      {"as large as the picture", test::exif_with_thumbnail(flat(600, 400), 1), "not smaller than the 600x400"},
      {"past the thumbnail's edge", test::exif_with_thumbnail(flat(1500, 1000), 1), "over the 1024 pixels a side"},
      {"its bytes past the segment", put32(good, test::kExifThumbnailLength, std::uint32_t(small.size() + 1)),
       "run past its"},
      {"its offset past the segment", put32(good, test::kExifThumbnailOffset, 0xFFFFFFF0u), "run past its"},
      {"a length of nothing", put32(good, test::kExifThumbnailLength, 0), "run past its"},
      {"its directory past the segment", put32(good, 22, 0x7FFFFFFFu), "starts past its"},
      {"its directory the picture's own", put32(good, 22, 8), "the picture's own"},
      {"more entries than the segment holds", [&] {
         Bytes t = good;
         t[test::kExifThumbnailDirectory] = 0x40;
         return t;
       }(), "entries at 26 run past"},
      {"an offset without its length", no_length, "not both"},
      {"bytes that are no JPEG", garbage, "the EXIF thumbnail: "},
  };
  for (const Case& c : cases) {
    const Bytes file = test::with_exif_segment(plain, c.tiff);
    auto decoded = jpeg_decode_thumbnail(file, {0, std::uint64_t{1} << 28, false});
    if (c.error) {
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_NE(decoded.error().find(c.error), std::string::npos) << c.name << ": " << decoded.error();
      continue;
    }
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
    // The thumbnail as the picture with its orientation decodes it: upright the same way.
    const int orientation = c.tiff[19];
    const Bytes stored(c.tiff.begin() + std::ptrdiff_t(test::kExifThumbnailBytes), c.tiff.end());
    const DecodedImage want = must_decode(test::with_exif_orientation(stored, orientation));
    EXPECT_EQ(decoded->width, want.width) << c.name;
    EXPECT_EQ(decoded->height, want.height) << c.name;
    EXPECT_TRUE(decoded->pixels == want.pixels) << c.name;
  }
  auto none = jpeg_decode_thumbnail(test::with_exif_orientation(plain, 6), {0, std::uint64_t{1} << 28, false});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->width, 0u);
  auto plain_none = jpeg_decode_thumbnail(plain, {0, std::uint64_t{1} << 28, false});
  ASSERT_TRUE(plain_none) << plain_none.error();
  EXPECT_EQ(plain_none->width, 0u);
}

// A progressive JPEG holds its coefficients whole until its last scan: past the decode's
// working memory it fails naming that limit, not the library's want of a temporary file.
TEST(ImportJpeg, AProgressiveFileOverTheWorkingMemoryFailsOnTheMemoryLimit) {
  const test::JpegSpec spec{.width = 1200, .height = 900, .progressive = true};
  const Bytes file = test::make_jpeg(spec, test::jpeg_samples(spec));
  for (const std::uint64_t limit : {std::uint64_t{1} << 20, std::uint64_t{1} << 30}) {
    auto image = decode_codec_rgba(ImageFormat::Jpeg, file, {0, limit, false}, false);
    if (limit > std::uint64_t{1} << 20) {
      EXPECT_TRUE(image) << image.error();
    } else {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error(), kMemoryLimitText);
    }
  }
}

// A progressive file of more scans than the format can carry without resending bits is
// refused by every read that reads past the limit, naming it: here copies of its second scan
// (the luma's first AC band) ahead of its first, the DC scan the scaled look waits for, so that
// the look reads past the limit only where the DC scan itself is past it. The limit still opens.
TEST(ImportJpeg, AFileOfMoreScansThanTheFormatCarriesIsRefusedNamingTheLimit) {
  const test::JpegSpec spec{.width = 64, .height = 48, .progressive = true};
  const Bytes plain = test::make_jpeg(spec, test::jpeg_samples(spec));
  // Each scan with the table segments written just before it; the header before the first.
  std::vector<std::pair<std::size_t, std::size_t>> scans;
  std::size_t at = 2, group = 0;
  while (at + 4 <= plain.size() && plain[at + 1] != 0xD9) {
    const std::uint8_t marker = plain[at + 1];
    const std::size_t length = std::size_t{plain[at + 2]} << 8 | plain[at + 3];
    if (marker != 0xC4 && marker != 0xDA) group = at + 2 + length;
    at += 2 + length;
    if (marker == 0xDA) {
      while (!(plain[at] == 0xFF && plain[at + 1] != 0x00 && (plain[at + 1] < 0xD0 || plain[at + 1] > 0xD7))) ++at;
      scans.emplace_back(group, at);
      group = at;
    }
  }
  ASSERT_EQ(scans.size(), 10u);
  const auto with_copies = [&](int copies) {
    Bytes file(plain.begin(), plain.begin() + std::ptrdiff_t(scans[0].first));
    for (int copy = 0; copy < copies; ++copy)
      file.insert(file.end(), plain.begin() + std::ptrdiff_t(scans[1].first), plain.begin() + std::ptrdiff_t(scans[1].second));
    file.insert(file.end(), plain.begin() + std::ptrdiff_t(scans[0].first), plain.end());
    return file;
  };
  const CodecLimits limits{0, std::uint64_t{1} << 28, false};
  const std::string refused = fmt::format("the JPEG holds more than {} scans (the most read)", kMostJpegScans);
  struct Case {
    int copies;
    bool whole_opens, look_opens;
  };
  for (const Case& c : {Case{kMostJpegScans - 10, true, true}, Case{kMostJpegScans - 9, false, true},
                        Case{kMostJpegScans, false, false}}) {
    const Bytes file = with_copies(c.copies);
    const auto whole = jpeg_decode(file, limits);
    const auto strips = jpeg_decode_strips(file, limits, 16, [](std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&) { return true; });
    const auto look = jpeg_decode_look(file, limits, 8, false);
    for (const auto& [what, error] : {std::pair{"whole", whole ? std::string() : whole.error()},
                                      std::pair{"strips", strips ? std::string() : strips.error()}})
      EXPECT_EQ(error, c.whole_opens ? "" : refused) << what << ", " << c.copies << " copies";
    if (c.look_opens) {
      ASSERT_TRUE(look) << c.copies << " copies: " << look.error();
      EXPECT_EQ(look->width, 8u);
    } else {
      ASSERT_FALSE(look);
      EXPECT_EQ(look.error(), refused);
    }
  }
}

// A JPEG whose bytes are the decoder's to spend (a file read for this decode alone) hands
// them back as it reads them: most of a large file reads as zero afterwards, and the picture
// is libjpeg's own, baseline or progressive, turned upright by an orientation read before its
// bytes went. Bytes not the decoder's to spend stay as they were.
TEST(ImportJpeg, AFileSpentAsItDecodesGivesLibjpegsPixels) {
  test::JpegSpec spec{.width = 2000, .height = 1500, .quality = 100, .full_chroma = true};
  std::mt19937 random(11);
  Bytes grain(std::size_t{spec.width} * spec.height * 3);
  for (auto& b : grain) b = std::uint8_t(random());
  // An EXIF orientation of 6, big-endian, its directory a few pages into the segment (as
  // after a stored thumbnail), where spent pages would lose it.
  const auto turned = [](const Bytes& plain) {
    constexpr std::size_t kPad = 12000;
    Bytes tiff{'M', 'M', 0, 42, 0, 0, std::uint8_t((8 + kPad) >> 8), std::uint8_t(8 + kPad)};
    tiff.insert(tiff.end(), kPad, 0);
    tiff.insert(tiff.end(), {0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0});
    return test::with_exif_segment(plain, tiff);
  };
  for (const bool progressive : {false, true}) {
    spec.progressive = progressive;
    const Bytes plain = test::make_jpeg(spec, grain);
    ASSERT_GT(plain.size(), std::size_t{8} << 20);
    const Bytes stored = test::libjpeg_reference(plain, false);
    for (const bool upright : {true, false}) {
      const Bytes file = upright ? plain : turned(plain);
      Bytes spent = file;
      auto image = decode_codec_rgba(ImageFormat::Jpeg, spent, {0, std::uint64_t{1} << 30, true}, false);
      ASSERT_TRUE(image) << image.error();
      ASSERT_EQ(image->width, upright ? spec.width : spec.height) << progressive;
      ASSERT_EQ(image->height, upright ? spec.height : spec.width) << progressive;
      if (upright) EXPECT_TRUE(image->pixels == stored) << progressive;
      else EXPECT_EQ(image->pixels[(std::size_t{0} * image->width + (spec.height - 1)) * 4], stored[0]) << progressive;
      const auto zeros = std::count(spent.begin(), spent.end(), std::uint8_t{0});
      EXPECT_GT(std::size_t(zeros), spent.size() / 2) << "the file's bytes were not handed back";
      Bytes kept = file;
      auto again = decode_codec_rgba(ImageFormat::Jpeg, kept, {0, std::uint64_t{1} << 30, false}, false);
      ASSERT_TRUE(again) << again.error();
      EXPECT_TRUE(again->pixels == image->pixels) << progressive;
      EXPECT_TRUE(kept == file);
    }
  }
}

TEST(ImportTiff, DepthsCompressionsAndCmyk) {
  struct Case {
    int bits, compression, photometric;
    bool alpha;
  };
  const Case cases[] = {{8, COMPRESSION_NONE, PHOTOMETRIC_RGB, false},
                        {8, COMPRESSION_LZW, PHOTOMETRIC_RGB, false},
                        {8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, true},
                        {16, COMPRESSION_LZW, PHOTOMETRIC_RGB, false},
                        {16, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_RGB, false},
                        {8, COMPRESSION_LZW, PHOTOMETRIC_SEPARATED, false},
                        {16, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_SEPARATED, false}};
  for (const Case& c : cases) {
    test::TiffSpec spec;
    spec.bits = c.bits;
    spec.compression = c.compression;
    spec.photometric = c.photometric;
    spec.alpha = c.alpha;
    const auto [tiff, expected] = test::make_tiff(spec);
    const DecodedImage image = must_decode(tiff);
    // Unassociated alpha goes through libtiff's premultiplied RGBA and back: a level of slack.
    EXPECT_LE(test::max_difference(image.pixels, expected), c.alpha ? 2u : 1u)
        << c.bits << " bits, compression " << c.compression << ", photometric " << c.photometric;
  }
}

// Print work from other programs carries its CMYK profile: the inks go through it, as those
// programs show them, at 8 and 16 bits, in JPEG and TIFF alike.
TEST(ImportCmyk, InksGoThroughTheirEmbeddedCmykProfile) {
  const Bytes icc = test::cmyk_press_profile();
  auto press = open_press_profile_bytes(icc, "press.icc");
  ASSERT_TRUE(press) << press.error();
  const auto through_profile = [&](const Bytes& inks) {
    Bytes rgb(inks.size() / 4 * 3), rgba;
    press_from_cmyk(*press->core, inks.data(), rgb.data(), inks.size() / 4);
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    return rgba;
  };
  struct Case {
    const char* name;
    Bytes file, inks;
  };
  std::vector<Case> cases;
  test::JpegSpec jpeg;
  jpeg.components = 4;
  jpeg.icc = icc;
  const Bytes jpeg_file = test::make_jpeg(jpeg, test::jpeg_samples(jpeg));
  Bytes jpeg_inks = test::libjpeg_reference(jpeg_file, true);
  for (std::uint8_t& v : jpeg_inks) v = static_cast<std::uint8_t>(255 - v);  // stored Adobe-inverted
  cases.push_back({"JPEG", jpeg_file, jpeg_inks});
  for (const int bits : {8, 16}) {
    test::TiffSpec tiff;
    tiff.bits = bits;
    tiff.photometric = PHOTOMETRIC_SEPARATED;
    tiff.compression = COMPRESSION_LZW;
    tiff.icc = icc;
    Bytes inks;
    for (std::uint32_t y = 0; y < tiff.height; ++y)
      for (std::uint32_t x = 0; x < tiff.width; ++x)
        for (std::uint32_t c = 0; c < 4; ++c) inks.push_back(static_cast<std::uint8_t>((x * 13 + y * 23 + c * 71) & 0xFF));
    cases.push_back({bits == 8 ? "TIFF 8" : "TIFF 16", test::make_tiff(tiff).first, inks});
  }
  for (const Case& c : cases) {
    const DecodedImage image = must_decode(c.file);
    EXPECT_EQ(image.profile.kind, ProfileOutcome::Kind::Converted) << c.name;
    EXPECT_EQ(image.pixels, through_profile(c.inks)) << c.name;
  }
}

// A press profile carrying its measurement data (734 KB of 'targ' text, past the text budget)
// is kept without that text: the CMYK JPEG and TIFF import as they do under the plain profile.
TEST(ImportCmyk, AProfileWithLargeMeasurementTextIsKeptWithoutIt) {
  const Bytes plain = test::cmyk_press_profile();
  const Bytes measured = test::cmyk_press_profile_with_target(734'000);
  for (const bool jpeg : {true, false}) {
    const auto file = [&](const Bytes& icc) {
      if (jpeg) {
        test::JpegSpec spec;
        spec.components = 4;
        spec.icc = icc;
        return test::make_jpeg(spec, test::jpeg_samples(spec));
      }
      test::TiffSpec tiff;
      tiff.photometric = PHOTOMETRIC_SEPARATED;
      tiff.icc = icc;
      return test::make_tiff(tiff).first;
    };
    auto decoded = decode_import_bytes(file(measured));
    ASSERT_TRUE(decoded) << (jpeg ? "JPEG: " : "TIFF: ") << decoded.error().display();
    EXPECT_EQ(decoded->profile.kind, ProfileOutcome::Kind::Converted);
    EXPECT_EQ(decoded->pixels, must_decode(file(plain)).pixels) << (jpeg ? "JPEG" : "TIFF");
  }
}

TEST(ImportWebP, LossyAndLosslessWithAlpha) {
  const Bytes rgba = test::pattern_rgba(21, 14, true);
  const Bytes lossless = test::make_webp(rgba, 21, 14, true);
  const Bytes decoded = must_decode(lossless).pixels;
  EXPECT_EQ(decoded, test::libwebp_reference(lossless));
  ASSERT_EQ(decoded.size(), rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4)  // exact wherever a pixel is visible
    if (rgba[i + 3]) {
      ASSERT_TRUE(std::equal(rgba.begin() + i, rgba.begin() + i + 4, decoded.begin() + i)) << i;
    }
  const Bytes lossy = test::make_webp(rgba, 21, 14, false);
  EXPECT_EQ(must_decode(lossy).pixels, test::libwebp_reference(lossy));
}

// A still WebP's rows come a strip at a time as the library's incremental decode makes them,
// byte for byte the whole decode's, lossy or lossless, with alpha or without. A file cut short
// has handed on the rows above the cut before it fails with the whole decode's error; a sink
// that stops ends it; an animation is read whole.
TEST(ImportWebP, AStillsRowsComeAsTheyDecodeWithTheWholeDecodesBytes) {
  constexpr std::uint32_t kStrip = 64;
  const CodecLimits limits{kMaxImportEdge, kCodecMemoryBudget};
  struct Strips {
    std::expected<bool, std::string> read;
    Bytes rows;
    std::vector<std::uint32_t> firsts;
  };
  const auto read_strips = [&](const Bytes& webp, std::uint32_t w, std::uint32_t h, std::size_t stop_at = 0) {
    Strips out{false, Bytes(std::size_t{w} * h * 4), {}};
    out.read = webp_decode_strips(webp, limits, kStrip, [&](std::uint32_t first, std::uint32_t n, Bytes& strip) {
      out.firsts.push_back(first);
      std::copy_n(strip.begin(), std::size_t{n} * w * 4, out.rows.begin() + std::ptrdiff_t(std::size_t{first} * w * 4));
      Bytes other(strip.size(), 0xCD);  // a sink keeping the strip swaps in a buffer of its own
      strip.swap(other);
      return out.firsts.size() != stop_at;
    });
    return out;
  };
  std::mt19937 random(7);
  Bytes noise(std::size_t{768} * 768 * 4);
  for (auto& b : noise) b = std::uint8_t(random());
  struct Case {
    const char* what;
    Bytes webp;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {"lossless with alpha", test::make_webp(test::pattern_rgba(300, 530, true), 300, 530, true), 300, 530},
      {"lossy", test::make_webp(test::pattern_rgba(300, 530, false), 300, 530, false), 300, 530},
      {"lossy with alpha", test::make_webp(test::pattern_rgba(300, 530, true), 300, 530, false), 300, 530},
      {"lossless noise over several steps of the feed", test::make_webp(noise, 768, 768, true), 768, 768},
  };
  for (const Case& c : cases) {
    const auto whole = webp_decode(c.webp, limits);
    ASSERT_TRUE(whole) << c.what << ": " << whole.error();
    const Strips strips = read_strips(c.webp, c.w, c.h);
    ASSERT_TRUE(strips.read) << c.what << ": " << strips.read.error();
    EXPECT_TRUE(*strips.read) << c.what;
    std::vector<std::uint32_t> expected;
    for (std::uint32_t first = 0; first < c.h; first += kStrip) expected.push_back(first);
    EXPECT_EQ(strips.firsts, expected) << c.what;
    EXPECT_TRUE(strips.rows == whole->pixels) << c.what;
  }
  const Case& large = cases[3];
  ASSERT_GT(large.webp.size(), std::size_t{2} << 20);
  const Bytes cut(large.webp.begin(), large.webp.begin() + std::ptrdiff_t(large.webp.size() * 7 / 10));
  const auto cut_whole = webp_decode(cut, limits);
  ASSERT_FALSE(cut_whole);
  const Strips cut_strips = read_strips(cut, large.w, large.h);
  ASSERT_FALSE(cut_strips.read);
  EXPECT_EQ(cut_strips.read.error(), cut_whole.error());
  EXPECT_GE(cut_strips.firsts.size(), 2u) << "the rows above the cut came before the fault";
  EXPECT_LT(cut_strips.firsts.size(), 12u);
  const auto large_whole = webp_decode(large.webp, limits);
  ASSERT_TRUE(large_whole);
  for (const std::uint32_t first : cut_strips.firsts) {
    const auto at = std::ptrdiff_t(std::size_t{first} * large.w * 4), end = at + std::ptrdiff_t(std::size_t{kStrip} * large.w * 4);
    EXPECT_TRUE(std::equal(large_whole->pixels.begin() + at, large_whole->pixels.begin() + end, cut_strips.rows.begin() + at)) << first;
  }
  const Strips stopped = read_strips(large.webp, large.w, large.h, 2);
  ASSERT_FALSE(stopped.read);
  EXPECT_EQ(stopped.read.error(), "");
  EXPECT_EQ(stopped.firsts.size(), 2u);
  const Bytes anim = test::make_animated_webp(64, 64, {{test::make_webp(test::pattern_rgba(64, 64, true), 64, 64, true)}});
  const Strips animated = read_strips(anim, 64, 64);
  ASSERT_TRUE(animated.read) << animated.read.error();
  EXPECT_FALSE(*animated.read);
  EXPECT_TRUE(animated.firsts.empty());
  // The import streams a still and reads an animation whole.
  for (const auto& [webp, streams] : {std::pair{cases[2].webp, true}, std::pair{anim, false}}) {
    std::size_t rows = 0;
    ImportStripSink sink;
    sink.strip_rows = kStrip;
    sink.take = [&](std::uint32_t, std::uint32_t n, Bytes&) {
      rows += n;
      return true;
    };
    const auto imported = decode_import_bytes(webp, sink);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->rows_streamed, streams);
    EXPECT_EQ(rows, streams ? std::size_t{530} : 0u);
  }
}

// An animation opens as its first frame, as libwebp's own animation decoder composes it: on a
// cleared canvas at the frame's offset, past frames that carry no picture.
TEST(ImportWebP, AnAnimationOpensAsItsFirstFrame) {
  const Bytes rgba = test::pattern_rgba(5, 3, true);
  const Bytes lossy = test::make_webp(rgba, 5, 3, false), lossless = test::make_webp(rgba, 5, 3, true);
  const Bytes tiny = test::make_webp(Bytes{9, 8, 7, 255}, 1, 1, true);
  struct Case {
    const char* name;
    std::vector<test::WebPAnimFrame> frames;
  };
  const std::vector<Case> cases = {
      {"lossless filling the canvas", {{lossless, 0, 0}, {tiny, 2, 2}}},
      {"lossy with alpha at an offset", {{lossy, 2, 4}, {lossless, 0, 0}}},
      {"after a frame with no picture", {{Bytes{}, 0, 0}, {lossless, 4, 6}, {tiny, 0, 0}}},
  };
  for (const Case& c : cases) {
    const std::uint32_t w = c.frames[0].still.empty() ? 9 : 7, h = 10;
    const Bytes anim = test::make_animated_webp(w, h, c.frames);
    const Bytes expected = test::libwebp_animation_first_frame(anim);
    ASSERT_EQ(expected.size(), std::size_t{w} * h * 4) << c.name;
    const DecodedImage image = must_decode(anim);
    EXPECT_EQ(image.width, w) << c.name;
    EXPECT_EQ(image.pixels, expected) << c.name;
  }
  // Tiny frames up to the chunk limit open within the canvas's own memory; one more is refused
  // naming the limit.
  std::vector<test::WebPAnimFrame> many(65'534, {tiny, 0, 0});  // with VP8X and ANIM: 65536 chunks
  many.front() = {lossy, 2, 4};
  const Bytes crowd = test::make_animated_webp(2048, 2048, many);
  const Bytes expected = test::libwebp_animation_first_frame(crowd);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(must_decode(crowd).pixels, expected);
  many.push_back({tiny, 0, 0});
  auto refused = decode_import_bytes(test::make_animated_webp(2048, 2048, many));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("more than 65536 chunks"), std::string::npos) << refused.error().display();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The memory is judged in a fresh process, where no heap kept from earlier work can hide it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("QUORIL_WEBP_MEMORY_CHILD", "1", 1);
    execl("/proc/self/exe", "io_raster", "--gtest_filter=ImportWebP.ATinyFramedAnimationOpensWithinItsCanvas",
          static_cast<char*>(nullptr));
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

// Run by the test above in a process of its own: the address space allows the 16 MiB canvas
// and 8 MiB more, where listing every frame and composing on two more canvases takes 38 MiB more.
TEST(ImportWebP, ATinyFramedAnimationOpensWithinItsCanvas) {
  if (!std::getenv("QUORIL_WEBP_MEMORY_CHILD")) GTEST_SKIP() << "run in its own process by the test above";
  const Bytes tiny = test::make_webp(Bytes{9, 8, 7, 255}, 1, 1, true);
  std::vector<test::WebPAnimFrame> many(65'534, {tiny, 0, 0});
  const Bytes crowd = test::make_animated_webp(2048, 2048, many);
  ASSERT_TRUE(decode_import_bytes(test::make_webp(Bytes{1, 2, 3, 4}, 1, 1, true)));  // libraries loaded
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t allowed = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (24u << 20);
  const rlimit limit{allowed, allowed};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  auto decoded = decode_import_bytes(crowd);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(decoded->pixels.size(), std::size_t{2048} * 2048 * 4);
}

// A damaged or cut animation fails with a clear error and hands over no picture.
TEST(ImportWebP, ADamagedAnimationFailsClearly) {
  const Bytes rgba = test::pattern_rgba(5, 3, true);
  const Bytes lossy = test::make_webp(rgba, 5, 3, false);
  const Bytes good = test::make_animated_webp(8, 8, {{lossy, 2, 4}, {lossy, 0, 0}});
  const auto cut = [&](std::size_t drop) { return Bytes(good.begin(), good.end() - static_cast<std::ptrdiff_t>(drop)); };
  Bytes overrun = good;
  overrun[4] += 2;  // the RIFF claims more than the file holds
  Bytes inner_overrun = good;
  const std::size_t first_anmf = 12 + 18 + 14;  // past RIFF, VP8X and ANIM
  inner_overrun[first_anmf + 8 + 16 + 6] += 1;  // the first frame's first inner chunk grows past it
  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"cut in the last frame", cut(5), "past the RIFF boundary"},
      {"cut in the first frame", cut(lossy.size() + 20), "past the RIFF boundary"},
      {"bitstream running past its frame", inner_overrun, "frame is malformed"},
      {"RIFF longer than the file", overrun, "truncated"},
      {"frame past the canvas edge", test::make_animated_webp(6, 8, {{lossy, 2, 4}}), "outside the canvas"},
      {"no frame with a picture", test::make_animated_webp(8, 8, {{Bytes{}, 0, 0}}), "no frames"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_import_bytes(c.file);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_NE(decoded.error().display().find(c.error), std::string::npos) << c.name << ": " << decoded.error().display();
  }
}

TEST(ImportGif, FramesComposeWithTransparencyAndDelays) {
  const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  const std::uint32_t w = 4, h = 3;
  test::GifSpecFrame first{std::vector<std::uint8_t>(w * h, 0), 10, -1, 1};
  test::GifSpecFrame second{std::vector<std::uint8_t>(w * h, 3), 25, 3, 1};
  second.indices[5] = 1;  // one green pixel; the rest is transparent and shows the red below
  const Bytes gif = test::make_gif(w, h, palette, {first, second});
  auto frames = decode_gif_frame_bytes(gif);
  ASSERT_TRUE(frames) << frames.error().display();
  ASSERT_EQ(frames->frames.size(), 2u);
  EXPECT_FALSE(frames->stopped_early);
  EXPECT_EQ(frames->frames[0].delay_ms, 100u);
  EXPECT_EQ(frames->frames[1].delay_ms, 250u);
  const Bytes& px = frames->frames[1].image.pixels;
  EXPECT_EQ(Bytes(px.begin(), px.begin() + 4), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(Bytes(px.begin() + 20, px.begin() + 24), (Bytes{0, 255, 0, 255}));
  // Single-image import takes the first frame.
  EXPECT_EQ(must_decode(gif).pixels, frames->frames[0].image.pixels);
}

TEST(ImportGif, FrameCountFollowsTheBudget) {
  const std::uint32_t w = 4096, h = 4096;  // 64 MiB a frame: four frames fit the budget
  const std::vector<std::uint8_t> palette = {1, 2, 3};
  std::vector<test::GifSpecFrame> frames(5, test::GifSpecFrame{std::vector<std::uint8_t>(w * h, 0), 1, -1, 0});
  auto decoded = decode_gif_frame_bytes(test::make_gif(w, h, palette, frames));
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(decoded->frames.size(), 4u);
  EXPECT_TRUE(decoded->stopped_early);
}

TEST(ImportBmp, TwentyFourBitReadsThroughStb) {
  Bytes rgb;
  const Bytes rgba = test::pattern_rgba(5, 3, false);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
  EXPECT_EQ(must_decode(test::make_bmp24(rgb, 5, 3)).pixels, rgba);
}

TEST(ImportHeif, HeicAndAvifMatchTheirLibraries) {
  const Bytes rgba = test::pattern_rgba(32, 24, false);
  const Bytes heic = test::make_heic(rgba, 32, 24);
  if (heic.empty()) GTEST_SKIP() << "libheif has no HEVC encoder here";
  const DecodedImage from_heic = must_decode(heic);
  EXPECT_EQ(from_heic.width, 32u);
  EXPECT_EQ(from_heic.pixels, test::libheif_reference(heic));
  const Bytes avif = test::make_avif(rgba, 32, 24);
  ASSERT_FALSE(avif.empty());
  const DecodedImage from_avif = must_decode(avif);
  EXPECT_EQ(from_avif.height, 24u);
  EXPECT_EQ(from_avif.pixels, test::libavif_reference(avif));
  EXPECT_LE(test::max_difference(from_avif.pixels, rgba), 40u);  // a lossy copy of the pattern
}

}  // namespace
}  // namespace quoril
