// `quoril --export OUT.png IN.png` of a picture with transparency: the conversion keeps the
// file's own alpha rather than the white Paper the window opens an image over.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/app_fixture.h"
#include "app/cli/command_line.h"
#include "files/bounded_read.h"
#include "io/raster/codecs.h"
#include "io/raster/export_encoders.h"

namespace quoril {
namespace {

namespace fs = std::filesystem;

TEST(ExportTransparency, AConvertedPngKeepsItsTransparency) {
  test::TempFolder folder{"quoril-export-alpha"};
  // Noise strokes over a clear ground: clear, faint and solid paint side by side.
  constexpr std::uint32_t kW = 48, kH = 32;
  std::vector<std::uint8_t> pixels(std::size_t{kW} * kH * 4, 0);
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      std::uint8_t* p = &pixels[(std::size_t{y} * kW + x) * 4];
      const bool stroke = (x + 2 * y) % 11 < 5;
      p[0] = std::uint8_t(seed >> 24), p[1] = std::uint8_t(seed >> 16), p[2] = std::uint8_t(x * 5);
      p[3] = !stroke ? 0 : x < kW / 2 ? std::uint8_t(60 + (seed >> 26)) : 255;
    }
  const fs::path input = folder.path / "sketch.png";
  ASSERT_TRUE(export_png_file({pixels, kW, kH}, std::nullopt, {}, 0.0f, std::nullopt, input));

  for (const bool batch : {false, true}) {
    ExportCommand command;
    command.output = batch ? folder.path / "out" / "" : folder.path / "single.png";
    command.inputs = {input};
    if (batch) command.format = "png";
    std::FILE* sink = std::tmpfile();
    ASSERT_TRUE(sink);
    const int status = run_export_command(command, sink, sink);
    std::rewind(sink);
    std::string said;
    for (int c; (c = std::fgetc(sink)) != EOF;) said += char(c);
    std::fclose(sink);
    ASSERT_EQ(status, 0) << (batch ? "batch" : "single") << ": " << said;
    const auto bytes = read_bounded_file(batch ? command.output / "sketch.png" : command.output, 1 << 22);
    ASSERT_TRUE(bytes);
    const auto image = png_decode(*bytes, CodecLimits{}, false);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, kW);
    ASSERT_EQ(image->height, kH);
    int worst_alpha = 0, worst_colour = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      worst_alpha = std::max(worst_alpha, std::abs(int(image->pixels[i + 3]) - int(pixels[i + 3])));
      if (pixels[i + 3] == 255)
        for (int c = 0; c < 3; ++c) worst_colour = std::max(worst_colour, std::abs(int(image->pixels[i + c]) - int(pixels[i + c])));
    }
    EXPECT_EQ(worst_alpha, 0) << (batch ? "batch" : "single") << ": the file's alpha, not the Paper's";
    EXPECT_LE(worst_colour, 1) << (batch ? "batch" : "single");
  }
}

}  // namespace
}  // namespace quoril
