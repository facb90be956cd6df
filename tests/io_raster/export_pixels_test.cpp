// The shared export pixel steps on buffers of exactly the size they claim. This file also
// builds into an AddressSanitizer program of its own (see src/io/raster/area.cmake), so a
// step that reads or writes past the pixels fails every test run, not only sanitizer builds.
#include "io/raster/export_pixels.h"

#include <gtest/gtest.h>

#include "common/pixel_resize.h"

#include <cstdint>
#include <vector>

namespace quoril {
namespace {

ExportImage opaque_image(std::uint32_t w, std::uint32_t h) {
  ExportImage image{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t(i % 4 == 3 ? 255 : i * 7);
  return image;
}

WatermarkStamp stamp(std::uint32_t w, std::uint32_t h, std::uint8_t corner) {
  WatermarkStamp s;
  s.pixels.assign(std::size_t{w} * h * 4, 200);
  for (std::size_t i = 3; i < s.pixels.size(); i += 4) s.pixels[i] = 255;
  s.width = w;
  s.height = h;
  s.corner = corner;
  return s;
}

// A crop that reaches past any edge of a 40 x 30 image used to leave a buffer smaller than
// the size the resize and the stamp then worked on. Each is refused before either runs.
TEST(ExportPixels, ACropPastAnyEdgeIsRefusedBeforeResizeAndStamp) {
  const ExportResize shrink{1, 8};
  struct Case {
    const char* what;
    CropRect rect;  // width, height, left, top
  };
  const Case cases[] = {
      {"past the right edge", {30, 20, 20, 0}},
      {"past the bottom edge", {20, 30, 0, 10}},
      {"past both far edges", {40, 30, 1, 1}},
      {"starting right of the image", {10, 10, 41, 0}},
      {"starting below the image", {10, 10, 0, 31}},
      {"larger than the image", {4000, 3000, 0, 0}},
      {"sizes that wrap in 32 bits", {0xFFFFFFF0u, 10, 0x20, 0}},
      {"empty", {0, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    for (std::uint8_t corner : {0, 3, 4}) {
      auto out = prepare_export_image(opaque_image(40, 30), c.rect, shrink, stamp(6, 5, corner));
      ASSERT_FALSE(out) << c.what;
      EXPECT_NE(out.error().find("does not lie inside the 40 \u00d7 30 image"), std::string::npos) << out.error();
    }
  }
}

// Regions inside the image, up to its far edges, go through every step at the size asked.
TEST(ExportPixels, ACropInsideTheImageIsResizedAndStampedAtItsOwnSize) {
  struct Case {
    CropRect rect;
    ExportResize resize;
    std::uint32_t w, h;
  };
  const Case cases[] = {
      {{40, 30, 0, 0}, {1, 8}, 8, 6},
      {{10, 30, 30, 0}, {1, 5}, 5, 15},  // touching the right edge
      {{40, 4, 0, 26}, {1, 10}, 10, 1},  // touching the bottom edge
      {{1, 1, 39, 29}, {}, 1, 1},
  };
  for (const Case& c : cases) {
    auto out = prepare_export_image(opaque_image(40, 30), c.rect, c.resize, stamp(6, 5, 3));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->width, c.w);
    EXPECT_EQ(out->height, c.h);
    EXPECT_EQ(out->pixels.size(), std::size_t{c.w} * c.h * 4);
  }
  // The stamp lands at its own size in the bottom-right corner of the final image.
  auto out = prepare_export_image(opaque_image(40, 30), CropRect{20, 10, 20, 20}, {}, stamp(2, 2, 3));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pixels[(9 * 20 + 19) * 4], 200);
  EXPECT_NE(out->pixels[(7 * 20 + 17) * 4], 200);
}

TEST(ExportPixels, ABufferOfTheWrongLengthIsRefused) {
  ExportImage short_image = opaque_image(40, 30);
  short_image.pixels.resize(short_image.pixels.size() - 4);
  auto out = prepare_export_image(std::move(short_image), std::nullopt, ExportResize{1, 8}, stamp(6, 5, 3));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "the pixel buffer holds 4796 bytes where a 40 \u00d7 30 image needs 4800");
  WatermarkStamp torn = stamp(6, 5, 3);
  torn.pixels.pop_back();
  EXPECT_FALSE(prepare_export_image(opaque_image(40, 30), std::nullopt, {}, torn));
}

// The width asked for is the width written, past the canvas too: shrunk by box averages,
// grown as Image Size grows a layer, a grown picture kept within the largest edge on both
// sides (a tall one grows only until its height reaches it).
TEST(ExportPixels, TheWidthScalesTheExportDownOrUpWithinTheLargestEdge) {
  struct Case {
    std::uint32_t w, h, target;
    ExportSize out;
  };
  const Case cases[] = {
      {64, 48, 32, {32, 24}},
      {64, 48, 128, {128, 96}},
      {4096, 4096, 8000, {8000, 8000}},
      {64, 48, 64, {64, 48}},
      {64, 48, 99999, {16384, 12288}},
      {100, 4096, 16384, {400, 16384}},
      {16, 16384, 800, {16, 16384}},  // already at the largest height: kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(scaled_export_size(c.w, c.h, std::nullopt, {1, c.target}), c.out) << c.w << "x" << c.h << " to " << c.target;
  EXPECT_EQ(scaled_export_size(64, 48, CropRect{48, 48, 8, 0}, {1, 96}), (ExportSize{96, 96}));
  EXPECT_EQ(flattened_export_summary(false, 64, 48, ExportFraming::Native, {1, 128}),
            "Writes a 128 × 96 px image, scaled from 64 × 48 px.");

  // The grown pixels are Image Size's, and a crop is grown after it is cut.
  const ExportImage source = opaque_image(40, 30);
  const std::vector<std::uint8_t> cut = crop_rgba(source.pixels, 40, {20, 10, 10, 5});
  const Rgba8Buffer want = resample_rgba(cut, 20, 10, 50, 25);
  auto out = prepare_export_image(source, CropRect{20, 10, 10, 5}, {1, 50}, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->width, 50u);
  EXPECT_EQ(out->height, 25u);
  EXPECT_TRUE(std::equal(out->pixels.begin(), out->pixels.end(), want.begin(), want.end()));
}

}  // namespace
}  // namespace quoril
