// The Gradient tool's gradient as a user edits it in the real window: with the Gradient tool
// the Tool Settings panel shows the gradient editor; "Pick" arms the selected stop and the
// next canvas click gives that stop the colour under the pointer (stored in the preferences)
// while the main colour stays as it was, so the next brush stroke still paints dark.
// Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;

// Window points: the selected stop's "Pick" button in the Tool Settings panel, and a point
// of the white canvas.
constexpr int kPickX = 99, kPickY = 300;
constexpr int kCanvasX = 666, kCanvasY = 300;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct GradientEditorWindow : test::ProgramWindow {
  GradientEditorWindow() : ProgramWindow("quoril-gradient-editor-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "white.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    start_with(path);
  }
  // The mean brightness (0..765) of a short horizontal band of the window.
  int band(int y) {
    Display* d = XOpenDisplay(display.name.c_str());
    if (!d) return -1;
    XImage* image = XGetImage(d, std::stoul(window), kCanvasX - 40, y - 2, 80, 4, AllPlanes, ZPixmap);
    long sum = 0;
    for (int j = 0; image && j < 4; ++j)
      for (int i = 0; i < 80; ++i) {
        const unsigned long p = XGetPixel(image, i, j);
        sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      }
    if (image) XDestroyImage(image);
    XCloseDisplay(d);
    return static_cast<int>(sum / 320);
  }
  void stroke(int y) {
    std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(kCanvasX - 60) + " " +
                      std::to_string(y) + " mousedown 1";
    for (int x = kCanvasX - 50; x <= kCanvasX + 60; x += 10)
      cmd += " mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.03";
    cmd += " mouseup 1";
    run(display.name, cmd);
    std::this_thread::sleep_for(600ms);
  }
};

TEST_F(GradientEditorWindow, APickedStopTakesTheCanvasColourAndTheMainColourStays) {
  ASSERT_TRUE(eventually([&] { return band(kCanvasY) > 700; })) << "the white canvas shows";
  const auto settings = program->settings_file();
  key("g");
  shot("gradient_tool");
  click(kPickX, kPickY);
  shot("pick_armed");
  click(kCanvasX, kCanvasY);
  shot("picked");
  // The stored gradient's first stop is now the canvas white and no longer follows the main
  // colour.
  EXPECT_TRUE(eventually([&] {
    const std::string text = read_text(settings);
    const auto at = text.find("[[tool_gradient.stops]]");
    return at != std::string::npos && text.find("color = [\n    255,\n    255,\n    255,", at) == text.find("color", at);
  })) << read_text(settings);
  EXPECT_GT(band(kCanvasY), 700) << "the click picked; it drew no gradient";

  // The main colour is still the dark one: a brush stroke shows.
  key("b");
  stroke(kCanvasY + 100);
  shot("stroke");
  EXPECT_TRUE(eventually([&] { return band(kCanvasY + 100) < 300; })) << "the brush still paints dark";
}

}  // namespace
}  // namespace quoril
