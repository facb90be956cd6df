// Limits, damaged input and file changes: every refusal names its limit, nothing crashes, and
// oversized headers are refused before any pixel buffer exists.
#include "io/raster/export_encoders.h"
#include "io/raster/image_import.h"
#include "io/raster/import_limits.h"
#include "io/raster/openraster_import.h"
#include "io_raster/raster_fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace quoril {
namespace {

using test::Bytes;

std::string error_of(const Bytes& bytes) {
  auto decoded = decode_import_bytes(bytes);
  return decoded ? std::string("decoded") : decoded.error().display();
}

TEST(ImportLimits, EdgeAndBudgetTexts) {
  EXPECT_EQ(check_import_edge_limit(0, 5).error(), "the image has no pixels");
  EXPECT_TRUE(check_import_edge_limit(16384, 16384));
  EXPECT_EQ(check_import_edge_limit(16384, 16385).error(), "16384x16385 is larger than the 16384 px import limit");
  EXPECT_TRUE(check_import_rgba_budget(16384, 16384));
  EXPECT_EQ(check_import_rgba_budget(16384, 16385).error(),
            "16384x16385 needs 1024 MiB as RGBA, over Quoril's 1024 MiB import limit");
  EXPECT_EQ(check_import_rgba_budget(1ull << 31, 1ull << 31).error(),
            "2147483648x2147483648 overflows the import size calculation");
  EXPECT_TRUE(check_import_rgba_budget(40000, 100));
  EXPECT_EQ(check_import_edge_limit(40000, 100).error(), "40000x100 is larger than the 16384 px import limit");
}

TEST(ImportLimits, HugePngHeaderIsRefusedBeforeDecoding) {
  EXPECT_EQ(error_of(test::png_header_only(100000, 100000)),
            "100000x100000 is larger than the 16384 px import limit");
  // Samples of 16 bits are cut to 8 as their rows come, so the picture alone counts: inside
  // the budget, the file is read, and its missing rows are what it fails on.
  EXPECT_EQ(error_of(test::png_header_only(16000, 16000, 16)), "Not enough image data");
}

TEST(ImportLimits, DamagedAndTruncatedFilesGiveTexts) {
  test::PngSpec spec;
  const Bytes png = test::make_png(spec);
  test::JpegSpec jspec;
  const Bytes jpeg = test::make_jpeg(jspec, test::jpeg_samples(jspec));
  struct Case {
    const char* what;
    Bytes bytes;
    std::string want;  // empty: any non-empty text
  };
  std::vector<Case> cases = {
      {"empty", {}, "The image format could not be determined"},
      {"unknown bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "The image format could not be determined"},
      {"PNG cut in its IDAT", Bytes(png.begin(), png.end() - 20), ""},
      {"PNG signature only", Bytes(png.begin(), png.begin() + 8), "PNG is missing its IEND chunk"},
      {"JPEG cut after its header", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), ""},
      {"JPEG marker only", {0xFF, 0xD8, 0xFF}, "could not read JPEG marker: failed to fill whole buffer"},
  };
  Bytes bad_crc = png;
  bad_crc[40] ^= 0xFF;  // inside IDAT
  cases.push_back({"PNG with a bad IDAT", bad_crc, ""});
  for (std::size_t cut = 1; cut < png.size(); cut += 7) cases.push_back({"PNG prefix", Bytes(png.begin(), png.begin() + cut), ""});
  for (std::size_t cut = 3; cut < jpeg.size(); cut += 11) cases.push_back({"JPEG prefix", Bytes(jpeg.begin(), jpeg.begin() + cut), ""});
  for (const Case& c : cases) {
    const std::string text = error_of(c.bytes);
    EXPECT_NE(text, "decoded") << c.what << " " << c.bytes.size();
    EXPECT_FALSE(text.empty()) << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(text, c.want) << c.what;
    }
  }
}

TEST(ImportLimits, ContentDecidesTheFormat) {
  test::ScratchFolder dir;
  test::PngSpec spec;
  const auto path = dir.write("really-a-png.jpg", test::make_png(spec));
  auto decoded = decode_import_image(path);
  ASSERT_TRUE(decoded) << decoded.error().display();
  EXPECT_EQ(decoded->width, spec.width);
}

// Whatever Quoril writes at its largest canvas it opens again: each format's file and decode
// fit the import's limits. Noise is the worst a painting gets (nothing compresses), measured on
// a narrower picture, whose framing per pixel is no smaller than a wide one's; deflate's
// stored-block fallback is measured at every level the export offers.
TEST(ImportLimits, WhatOurExportsWriteAtTheLargestCanvasOpensAgain) {
  constexpr std::uint32_t kW = 1024, kH = 256;
  std::vector<std::uint8_t> rgba(std::size_t{kW} * kH * 4);
  std::mt19937 random(7);
  for (auto& b : rgba) b = std::uint8_t(random());
  const double largest_pixels = double(kMaxImportEdge) * kMaxImportEdge;
  // Encoded bytes a pixel at that size, against the file limit.
  const auto fits = [&](double bytes_per_pixel) { return bytes_per_pixel * largest_pixels <= double(kMaxImportFileBytes); };

  const auto png = encode_png_rgba(rgba, kW, kH);
  ASSERT_TRUE(png) << png.error();
  EXPECT_TRUE(fits(double(png->size()) / (kW * kH))) << "the PNG export's own file";
  for (int level : {kMinPngLevel, kDefaultPngLevel, 6, kMaxPngLevel}) {
    std::uint64_t bytes = 0;
    PngStreamEncoder encoder(kW, kH, 4, level, [&](std::span<const std::uint8_t> b) -> std::expected<void, std::string> {
      bytes += b.size();
      return {};
    });
    ASSERT_TRUE(encoder.start({}));
    ASSERT_TRUE(encoder.rows(rgba, kH));
    ASSERT_TRUE(encoder.finish());
    EXPECT_TRUE(fits(double(bytes) / (kW * kH))) << "PNG level " << level;
  }
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < rgba.size(); ++i)
    if (i % 4 != 3) rgb.push_back(rgba[i]);
  const auto jpeg = encode_jpeg_rgb(rgb, kW, kH, {});
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_TRUE(fits(double(jpeg->size()) / (kW * kH))) << "the JPEG export's own file";

  // Decoding the largest picture: RGBA beside the decoder's working memory, in a plain import
  // and as an OpenRaster layer.
  EXPECT_TRUE(check_import_rgba_budget(kMaxImportEdge, kMaxImportEdge));
  EXPECT_GE(kCodecMemoryBudget, kMaxImportRgbaBytes + kCodecWorkingMemory);
  EXPECT_GE(kOpenRasterImageRgbaMax, kMaxImportRgbaBytes);
  EXPECT_GE(kOpenRasterDecodeBudget, kOpenRasterImageRgbaMax + kCodecWorkingMemory);
  // An OpenRaster file holds that picture as a PNG entry, beside its merged picture.
  EXPECT_GE(kOpenRasterFileMax, 2 * kMaxImportFileBytes);
}

TEST(ImportLimits, FileSizeLimitAtOpen) {
  test::ScratchFolder dir;
  const auto path = dir.path / "big.png";
  std::filesystem::resize_file(dir.write("big.png", {}), kMaxImportFileBytes + 1);
  auto opened = open_import_file(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "the encoded image is larger than Quoril's 1152 MiB import limit");
  std::filesystem::resize_file(path, kMaxImportFileBytes);
  EXPECT_TRUE(open_import_file(path));
}

TEST(ImportLimits, ChangedFilesAreRefused) {
  test::ScratchFolder dir;
  test::PngSpec spec;
  const auto path = dir.write("a.png", test::make_png(spec));
  auto opened = open_import_file(path);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(ensure_import_file_unchanged(*opened));
  // Same size, new modification time.
  struct timeval times[2] = {{1, 0}, {1000, 5}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  EXPECT_EQ(ensure_import_file_unchanged(*opened).error(),
            "the image file changed while Quoril was importing it; try again when the file is no "
            "longer being edited");
  // Grown after the open: the read notices.
  auto reopened = open_import_file(path);
  ASSERT_TRUE(reopened);
  std::ofstream(path, std::ios::app) << "more";
  auto read = read_import_file(*reopened);
  ASSERT_FALSE(read);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(ImportLimits, SpecialFilesAreRefusedWithoutWaiting) {
  test::ScratchFolder dir;
  const auto fifo = dir.path / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(decode_import_image(fifo));  // no writer: a blocking open would hang here
  EXPECT_FALSE(decode_import_image(dir.path));
}

}  // namespace
}  // namespace quoril
