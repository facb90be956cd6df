// The object commands' window tests: a document of white paper under one graphic layer, the
// program started on it, and the command palette and Vector mode as a user reaches them.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "app/tools/paper_and_artwork.h"

namespace quoril::test {

struct ObjectWindow : ProgramWindow {
  using ProgramWindow::ProgramWindow;

  void palette(const std::string& text) {
    key("ctrl+k");
    run(display.name, "xdotool type --delay 60 '" + text + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // The top bar's Vector mode switch, then the prompt's "Switch this document".
  void switch_to_vector_mode() {
    click(1128, 14);
    click(604, 486);
  }
  // Ctrl+S; once the file on disk changed the program is ended, which must exit cleanly.
  void save_and_end(const std::filesystem::path& path) {
    const auto written = std::filesystem::last_write_time(path);
    key("ctrl+s");
    for (int i = 0; i < 200 && std::filesystem::last_write_time(path) == written; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(std::filesystem::last_write_time(path), written) << "nothing saved";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(program->terminate(), 0);
    program.reset();
  }
  // A closed file panel leaves the keyboard nowhere (the display has no window manager).
  void focus_main_window() { run(display.name, "xdotool windowfocus --sync " + window); }
};

}  // namespace quoril::test
