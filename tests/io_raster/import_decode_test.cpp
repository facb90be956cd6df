// Every common variant of each format decodes to the pixels the codec library itself gives.
#include "color_icc/icc_test_profiles.h"
#include "io/raster/image_import.h"
#include "io_raster/raster_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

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

TEST(ImportPng, ProfileOnAnUnsupportedPixelFormatIsRefused) {
  test::PngSpec spec;
  spec.bit_depth = 16;
  spec.icc = test::display_p3_profile();
  auto decoded = decode_import_bytes(test::make_png(spec));
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().display(),
            "This file uses an embedded color profile Quoril cannot convert safely (profile "
            "conversion for this pixel format is unsupported). Convert it to sRGB in a "
            "color-managed editor and try again. Nothing was imported.");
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
  // A gray JPEG with a profile is refused; without one it imports.
  test::JpegSpec gray;
  gray.components = 1;
  gray.icc = test::gray_gamma_profile(2.2);
  auto refused = decode_import_bytes(test::make_jpeg(gray, test::jpeg_samples(gray)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<ProfileConversionError>(refused.error().value), ProfileConversionError::UnsupportedPixelFormat);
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
                        {8, COMPRESSION_LZW, PHOTOMETRIC_SEPARATED, false}};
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
