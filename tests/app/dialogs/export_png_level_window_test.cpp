// The Export As chooser's PNG options as a user sets them in the real window. The Compression
// slider on the watermark's line: the level set there is the one the file is deflated at (the
// zlib header names the slowest class of levels for 12) and is kept as a preference for the
// next export. The width field: a width typed past the canvas is the width the file is
// written at, the picture grown to it.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "io/raster/image_import.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::Screen;

// The Export As chooser's Compression slider (its right end), width field and Export button
// (window points).
constexpr std::array<int, 2> kPngLevelSliderRight{742, 441};
constexpr std::array<int, 2> kExportWidthField{560, 415};
constexpr std::array<int, 2> kPngExportButton{818, 549};

struct ExportAsWindow : test::ProgramWindow {
  ExportAsWindow() : ProgramWindow("quoril-export-png-level-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  // A 256 x 256 blue document shown, then File > Export As opened on it.
  void open_export_as(Screen& screen, const char* shot_name) {
    const auto doc = folder.path / "blue.quoril";
    test::write_solid_document(doc, 256, 256, 0, 0, 255);
    start_with(doc);
    ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "the blue document shows";
    click(28, 14);   // File
    click(60, 330);  // Export As…
    shot(shot_name);
  }
  // Export pressed and the panel answered with `written`, which must then appear.
  void export_to(const std::filesystem::path& written) {
    click(kPngExportButton[0], kPngExportButton[1]);
    ASSERT_TRUE(answer_file_panel("Export PNG", written)) << "the export panel never appeared";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(written) && std::filesystem::file_size(written) > 0; }))
        << "no PNG was written";
  }
};
using ExportPngLevelWindow = ExportAsWindow;

std::vector<std::uint8_t> png_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The second byte of the zlib header (FLG) at the start of the first IDAT chunk; -1 when the
// file has none.
int zlib_flags(const std::vector<std::uint8_t>& png) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                               std::size_t(png[at + 2]) << 8 | png[at + 3];
    if (std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)) == "IDAT" && length > 2)
      return png[at + 9];
    at += length + 12;
  }
  return -1;
}

TEST_F(ExportPngLevelWindow, TheLevelChosenInExportAsDeflatesTheFileAndIsKept) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_NO_FATAL_FAILURE(open_export_as(screen, "png_level_export_as_open"));
  click(kPngLevelSliderRight[0], kPngLevelSliderRight[1]);  // the slider's right end: level 12
  std::this_thread::sleep_for(300ms);
  shot("png_level_smallest_chosen");
  const auto written = folder.path / "smallest.png";
  ASSERT_NO_FATAL_FAILURE(export_to(written));
  shot("png_level_written");
  EXPECT_EQ(zlib_flags(png_file_bytes(written)) >> 6, 3) << "deflated at one of the slowest levels";
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(program->home / "config" / "quoril" / "settings.toml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("png_compression_level = 12") != std::string::npos;
  })) << "the level is kept as a preference";
}

// Typed into the field (a double click opens its typing mode), 640 on the 256 px canvas.
TEST_F(ExportAsWindow, AWidthTypedPastTheCanvasWritesTheExportThatWide) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_NO_FATAL_FAILURE(open_export_as(screen, "export_width_open"));
  double_click(kExportWidthField[0], kExportWidthField[1]);
  key("ctrl+a");
  run(display.name, "xdotool type --delay 40 640");
  key("Return");
  std::this_thread::sleep_for(300ms);
  shot("export_width_typed");
  const auto written = folder.path / "wide.png";
  ASSERT_NO_FATAL_FAILURE(export_to(written));
  auto image = decode_import_image(written);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 640u) << "the typed width, past the 256 px canvas";
  EXPECT_EQ(image->height, 640u);
}

}  // namespace
}  // namespace quoril
