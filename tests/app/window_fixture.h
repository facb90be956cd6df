// The real program on a private virtual display with synthetic input (xdotool), for tests
// that act as a user in the window: the program opens the document a test writes, and the
// test presses keys and clicks at window points (points: the display scale is 1). Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "ui/real_display.h"

namespace quoril::test {

struct ProgramWindow : ::testing::Test {
  PrivateDisplay display;
  std::unique_ptr<TempFolder> folder;
  std::unique_ptr<Program> program;
  std::string window;

  // Starts the program on the document `write` puts at <folder>/<file>.
  void start(const std::string& folder_name, const std::string& file,
             const std::function<void(const std::filesystem::path&)>& write) {
    using namespace std::chrono_literals;
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    folder = std::make_unique<TempFolder>(folder_name);
    const auto path = folder->path / file;
    write(path);
    program = std::make_unique<Program>(display.name, std::vector<std::string>{path.string()});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    std::this_thread::sleep_for(1500ms);
  }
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
