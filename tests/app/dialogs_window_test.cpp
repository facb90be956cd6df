// The dialogs as a user meets them in the real window, on a private virtual display with
// synthetic input (xdotool): Ctrl+E exports the document through the save panel into a PNG
// that the decoder reads with the document's pixels, and the Home screen with its New
// Canvas card shows when the last document closes. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "io/raster/image_import.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::PrivateDisplay;
using test::Program;
using test::run;
using test::Screen;

struct DialogsWindow : ::testing::Test {
  PrivateDisplay display;
  test::TempFolder folder{"quoril-dialogs-window"};
  std::unique_ptr<Program> program;
  std::string window;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "blue.quoril";
    test::write_solid_document(path, 256, 256, 0, 0, 255);
    program = std::make_unique<Program>(display.name, std::vector<std::string>{path.string()});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    std::this_thread::sleep_for(1500ms);
  }
  void key(const std::string& keys) {
    run(display.name, "xdotool key --clearmodifiers " + keys);
    std::this_thread::sleep_for(400ms);
  }
  void click(int x, int y) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(150ms);
    run(display.name, "xdotool click 1");
    std::this_thread::sleep_for(500ms);
  }
  void shot(const std::string& name) {
    if (const char* shots = std::getenv("QUORIL_TEST_SHOTS"))
      run(display.name, std::string("import -window root ") + shots + "/" + name + ".png");
  }
  // The first window whose name is exactly `name`, once it shows.
  std::string wait_for_window(const std::string& name) {
    std::string found;
    eventually([&] {
      found = run(display.name, "xdotool search --name '^" + name + "$'");
      return !found.empty();
    });
    return found.substr(0, found.find('\n'));
  }
};

TEST_F(DialogsWindow, CtrlEExportsAPngWithTheDocumentsPixels) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 100; })) << "the blue canvas shows";
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  key("ctrl+e");
  const std::string panel = wait_for_window("Export PNG");
  ASSERT_FALSE(panel.empty()) << "the export panel never appeared";
  // The panel is a window of its own; the test display has no window manager to focus it.
  run(display.name, "xdotool windowfocus --sync " + panel);
  const auto target = folder.path / "exported";
  run(display.name, "xdotool key ctrl+a");
  run(display.name, "xdotool type '" + target.string() + "'");
  run(display.name, "xdotool key Return");
  const auto written = folder.path / "exported.png";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(written); })) << "no exported file";
  std::this_thread::sleep_for(500ms);
  shot("export_toast");
  auto image = load_raster_image(written);
  ASSERT_TRUE(image.has_value()) << image.error();
  ASSERT_EQ(image->width, 256u);
  ASSERT_EQ(image->height, 256u);
  const std::size_t middle = (128 * 256 + 128) * 4;
  EXPECT_EQ(image->pixels[middle + 0], 0);
  EXPECT_EQ(image->pixels[middle + 1], 0);
  EXPECT_EQ(image->pixels[middle + 2], 255);
  EXPECT_EQ(image->pixels[middle + 3], 255);
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
