// A stray click of the Crop tool in the real window (a private virtual display, synthetic
// input): with a frame dragged out, a quick click below it, where the Apply / Cancel bar sits
// near, keeps the frame, and Enter then crops to that frame, not to a dot of 16 x 16 pixels.
// The canvas size is read from the saved file. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "io/native/load/doc_file_loader.h"
#include "records/doc_file.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::run;

// Window points over the 256 x 256 canvas, shown at 228% over x 366..950, y 120..704: its
// corners (the frame's handles when the tool starts), where they are dragged to (a frame of
// canvas about 59..190 each way) and a point below the frame and its bar, inside the canvas.
constexpr int kCanvasX0 = 366, kCanvasY0 = 120, kCanvasX1 = 950, kCanvasY1 = 704;
constexpr int kFrameX0 = 500, kFrameY0 = 250, kFrameX1 = 800, kFrameY1 = 550;
constexpr int kBelowX = 650, kBelowY = 625;

struct CropClickWindow : test::ProgramWindow {
  CropClickWindow() : ProgramWindow("quoril-crop-click-window") {}
  std::filesystem::path path = folder.path / "plain.quoril";
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    test::write_solid_document(path, 256, 256, 200, 220, 240);
    start_with(path);
  }
};

TEST_F(CropClickWindow, AStrayClickKeepsTheFrameAndEnterCropsToIt) {
  click(200, 700);  // an empty spot of the tool panel takes the keyboard without painting
  key("c");
  drag(kCanvasX0, kCanvasY0, kFrameX0, kFrameY0);
  drag(kCanvasX1, kCanvasY1, kFrameX1, kFrameY1);
  shot("crop_framed");
  // A quick press and release, no drag.
  run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kBelowX) + " " +
                        std::to_string(kBelowY) + " click 1");
  settle();
  shot("crop_after_click");
  key("Return");
  std::this_thread::sleep_for(1s);
  shot("crop_applied");
  key("ctrl+s");
  const auto size_now = [&]() -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    auto decoded = decode_document_at_path(path);
    if (!decoded) return std::nullopt;
    return std::pair{decoded->record.width, decoded->record.height};
  };
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  for (int i = 0; i < 100; ++i) {
    size = size_now();
    if (size && size->first != 256) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(size.has_value());
  EXPECT_GT(size->first, 100u) << "the crop took the framed box, not a dot";
  EXPECT_LT(size->first, 160u) << "the frame was applied";
  EXPECT_GT(size->second, 100u);
  EXPECT_LT(size->second, 160u);
}

}  // namespace
}  // namespace quoril
