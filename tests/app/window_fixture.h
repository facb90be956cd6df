// A test of the real program's window on a private virtual display, driven with synthetic
// input (xdotool): the test writes its document, `start` opens it in the built program and
// waits for the main window. Without Xvfb or xdotool the test skips. Set QUORIL_TEST_SHOTS to
// a folder to keep the screenshots `shot` takes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "ui/real_display.h"

namespace quoril::test {

struct RealWindowTest : ::testing::Test {
  PrivateDisplay display;
  TempFolder folder{"quoril-window-test"};
  std::unique_ptr<Program> program;
  std::string window;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  // Opens the document in the program and waits for its window to settle.
  void start(const std::filesystem::path& document) {
    using namespace std::chrono_literals;
    program = std::make_unique<Program>(display.name, std::vector<std::string>{document.string()});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    std::this_thread::sleep_for(1500ms);
  }
  // A click at a point of the window (points: the display scale is 1).
  void click(int x, int y) {
    using namespace std::chrono_literals;
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(150ms);
    run(display.name, "xdotool click 1");
    std::this_thread::sleep_for(500ms);
  }
  void key(const std::string& keys) {
    using namespace std::chrono_literals;
    run(display.name, "xdotool key --clearmodifiers " + keys);
    std::this_thread::sleep_for(400ms);
  }
  void shot(const std::string& name) {
    if (const char* shots = std::getenv("QUORIL_TEST_SHOTS"))
      run(display.name, std::string("import -window root ") + shots + "/" + name + ".png");
  }
};

}  // namespace quoril::test
