// The tool strip and the tool options as a user reaches them in the real window, on a
// private virtual display with synthetic input (xdotool): the tool keys and a click on the
// strip change the active tool, the ] key makes the next stroke wider, and both are in the
// preferences file at once, for the next start. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::PrivateDisplay;
using test::Program;
using test::run;

// Window points: the strip's first button (Brush), a column across the canvas and, while a
// Free Transform is open, the options bar's Angle field.
constexpr int kBrushButtonX = 21, kBrushButtonY = 90;
constexpr int kColumnX = 666;
constexpr int kAngleFieldX = 1059, kAngleFieldY = 41;
// The menu bar's Edit menu and its Free Transform entry.
constexpr int kEditMenuX = 59, kEditMenuY = 14;
constexpr int kFreeTransformEntryX = 100, kFreeTransformEntryY = 276;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ToolStripWindow : ::testing::Test {
  PrivateDisplay display;
  test::TempFolder folder{"quoril-tool-strip-window"};
  std::unique_ptr<Program> program;
  std::string window;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "white.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    program = std::make_unique<Program>(display.name, std::vector<std::string>{path.string()});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    std::this_thread::sleep_for(1500ms);
  }
  void typed_angle_turns_the_transform(const std::function<void()>& open_transform);
  // Each key and click waits until the program has handled it: a fixed pause is too short on a
  // loaded machine, and a second Enter sent before the first was read would still go to the
  // field the first one closes.
  void settle() { program->settle(display.pid, std::chrono::seconds(5)); }
  void key(const std::string& keys) {
    run(display.name, "xdotool key --window " + window + " " + keys);
    settle();
  }
  void click(int x, int y) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    settle();
  }
  void stroke(int y) {
    std::string cmd = "xdotool mousemove --window " + window + " 600 " + std::to_string(y) + " mousedown 1";
    for (int x = 610; x <= 730; x += 10) cmd += " mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.03";
    // Then onto the tool strip, so the brush outline at the pointer is not measured as paint.
    cmd += " mouseup 1 mousemove --window " + window + " " + std::to_string(kBrushButtonX) + " " +
           std::to_string(kBrushButtonY);
    run(display.name, cmd);
    std::this_thread::sleep_for(600ms);
  }
  void shot(const std::string& name) {
    if (const char* shots = std::getenv("QUORIL_TEST_SHOTS"))
      run(display.name, std::string("import -window root ") + shots + "/" + name + ".png");
  }
  // The runs of dark pixels down the canvas column, top to bottom, as their lengths.
  std::vector<int> dark_runs() {
    std::vector<int> runs;
    Display* d = XOpenDisplay(display.name.c_str());
    if (!d) return runs;
    const Window w = std::stoul(window);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    XImage* image = XGetImage(d, w, kColumnX, 0, 1, a.height, AllPlanes, ZPixmap);
    // The canvas is the stretch between the column's first and last white pixel; the dark
    // interface around it does not count.
    auto sum = [&](int y) {
      const unsigned long p = XGetPixel(image, 0, y);
      return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
    };
    int first = -1, last = -1;
    for (int y = 0; image && y < a.height; ++y) {
      if (sum(y) > 700) {
        if (first < 0) first = y;
        last = y;
      }
    }
    int run_length = 0;
    for (int y = first; image && first >= 0 && y <= last; ++y) {
      const bool dark = sum(y) < 150;
      if (dark) {
        ++run_length;
      } else if (run_length > 0) {
        runs.push_back(run_length);
        run_length = 0;
      }
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(d);
    return runs;
  }
};

TEST_F(ToolStripWindow, ToolKeysStripClicksAndBrushSizeReachTheCanvasAndThePreferences) {
  ASSERT_TRUE(eventually([&] { return dark_runs().empty(); })) << "the white canvas shows";
  const auto settings = program->settings_file();

  // E picks the Eraser, and the choice is stored at once; a click on the strip's first
  // button brings the Brush back.
  key("e");
  EXPECT_TRUE(eventually([&] { return read_text(settings).find("last_tool = \"Eraser\"") != std::string::npos; }));
  shot("eraser_by_key");
  click(kBrushButtonX, kBrushButtonY);
  EXPECT_TRUE(eventually([&] { return read_text(settings).find("last_tool = \"Brush\"") != std::string::npos; }));

  // A stroke at the built-in size, then ten steps of ] and a second stroke below it.
  stroke(200);
  ASSERT_TRUE(eventually([&] { return dark_runs().size() == 1; })) << "the first stroke shows";
  for (int i = 0; i < 10; ++i) key("bracketright");
  EXPECT_TRUE(eventually([&] { return read_text(settings).find("\"Round (soft)\" = 62.2498") != std::string::npos; }))
      << "the brush size is stored";
  stroke(560);
  ASSERT_TRUE(eventually([&] { return dark_runs().size() == 2; })) << "the second stroke shows";
  shot("two_strokes");
  const std::vector<int> runs = dark_runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_GT(runs[1], runs[0] * 2) << "the wider brush paints a wider stroke: " << runs[0] << " then " << runs[1];
}

// The options bar adjusts an open Free Transform: an angle typed into the bar turns the
// pixels while the frame stays open; Enter in the field belongs to the field, the next Enter
// commits, and one undo puts the stroke back. `open_transform` opens the session.
void ToolStripWindow::typed_angle_turns_the_transform(const std::function<void()>& open_transform) {
  ASSERT_TRUE(eventually([&] { return dark_runs().empty(); })) << "the white canvas shows";
  click(kBrushButtonX, kBrushButtonY);
  // A horizontal stroke across the column: a short dark run down it.
  std::string cmd = "xdotool mousemove --window " + window + " 600 400 mousedown 1";
  for (int x = 610; x <= 732; x += 6) cmd += " mousemove --window " + window + " " + std::to_string(x) + " 400 sleep 0.03";
  run(display.name, cmd + " mouseup 1");
  ASSERT_TRUE(eventually([&] { return dark_runs().size() == 1; })) << "the stroke shows";
  // The stroke's width is read once the program has drawn all of it: on a loaded machine the
  // first dabs show while the later ones, which darken the column further, are still queued,
  // and a width read then is a fraction of the one the undo brings back.
  ASSERT_EQ(test::wait_shown([] { return false; }, 0ms), test::ShowWait::CameToRest) << "the stroke ends";
  shot("transform_stroke");
  const int across = dark_runs().at(0);

  open_transform();
  // The session's action bar under the stroke is a second dark run: the options bar holds the
  // Angle field from then on.
  ASSERT_TRUE(eventually([&] { return dark_runs().size() == 2; })) << "the transform opens";
  shot("transform_open");
  // Ctrl+click types into the field (its text comes selected).
  run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kAngleFieldX) + " " +
                        std::to_string(kAngleFieldY) + " sleep 0.2 keydown ctrl click 1 keyup ctrl");
  settle();
  run(display.name, "xdotool type --window " + window + " 90");
  key("Return");
  // Turned upright about its middle, the stroke runs down the column. The stroke has a layer
  // of its own above the paper, so the frame fits the stroke and the session's action bar
  // hangs under it, a second dark run further down.
  EXPECT_TRUE(eventually([&] {
    const auto runs = dark_runs();
    return !runs.empty() && runs.size() <= 2 && runs[0] > across * 3;
  })) << "the typed angle turns the pixels";
  shot("transform_turned");
  key("Return");
  // The commit shows once the action bar has gone, which on a loaded machine takes a while.
  std::vector<int> committed;
  ASSERT_TRUE(eventually([&] { return (committed = dark_runs()).size() == 1; })) << "Enter ends the session";
  EXPECT_GT(committed[0], across * 3) << "Enter keeps the turned pixels";
  key("ctrl+z");
  std::vector<int> undone;
  EXPECT_TRUE(eventually([&] { return (undone = dark_runs()).size() == 1 && undone[0] < across * 2; }))
      << "one undo puts the stroke back: " << undone.size() << " dark runs, the first " << (undone.empty() ? 0 : undone[0])
      << " long, the stroke " << across;
  shot("transform_undone");
}

TEST_F(ToolStripWindow, ATypedAngleTurnsTheTransformOpenedByItsKey) {
  typed_angle_turns_the_transform([&] { key("ctrl+t"); });
}

// One click on the menu entry opens the session, and it stays open.
TEST_F(ToolStripWindow, ATypedAngleTurnsTheTransformOpenedFromTheEditMenu) {
  typed_angle_turns_the_transform([&] {
    click(kEditMenuX, kEditMenuY);
    click(kFreeTransformEntryX, kFreeTransformEntryY);
  });
}

}  // namespace
}  // namespace quoril
