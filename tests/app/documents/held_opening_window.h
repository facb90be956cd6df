// A fixture for opens looked at part-way in the real program: the program on a private display
// with its opens held (QUORIL_HOLD_OPENING_ROWS) while a file the test owns exists, so a half
// opened file is a state to wait for, not a race; and what such tests read of the window.
// Include it after GoogleTest and the program's headers (it reads the screen through Xlib).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/program_window.h"
#include "app/screen_sampler.h"

namespace quoril::test {

struct HeldOpeningWindow : ProgramWindow {
  explicit HeldOpeningWindow(const std::string& folder_name) : ProgramWindow(folder_name) {}
  std::filesystem::path hold;
  std::unique_ptr<Screen> screen;
  // The opens started from now on wait at their hold until release().
  void hold_opens() {
    hold = folder.path / "hold";
    std::ofstream(hold).put('1');
  }
  void release() { std::filesystem::remove(hold); }
  // The program on `file`, its opens held while the hold file exists (and with `more` in its
  // environment).
  void start(const std::filesystem::path& file, std::vector<std::pair<std::string, std::string>> more = {}) {
    more.emplace_back("QUORIL_HOLD_OPENING_ROWS", hold.string());
    program = std::make_unique<Program>(display.name, std::vector<std::string>{file.string()}, std::move(more));
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    screen = std::make_unique<Screen>(display.name);
    ASSERT_NE(screen->display, nullptr);
    // The display has no window manager: a click on the menu bar's empty middle gives the
    // window the keyboard and does nothing else.
    click(600, 14);
  }
  // Points of the canvas area (between the docked panels of the 1280 x 800 window) near `c`.
  int count(const std::array<std::uint8_t, 3>& c) {
    return count_window_points(screen->display, window, {360, 72, 598, 680}, [&](int r, int g, int b) {
      return std::abs(r - c[0]) < 24 && std::abs(g - c[1]) < 24 && std::abs(b - c[2]) < 24;
    });
  }
  std::string title() { return run(display.name, "xdotool getwindowname " + window); }
  // What the settings list as recently opened, once the program has ended and saved them.
  std::string settings() {
    std::ifstream in(program->settings_file());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

}  // namespace quoril::test
