// Two windows on one document, as a user meets it: after another window saved the file, Ctrl+S
// in this one asks before replacing it. Escape cancels and leaves the other's file; Save a
// Copy… opens Save As, and the copy holds this window's painting while the other's
// file stays; Overwrite replaces it with this window's painting. Set QUORIL_TEST_SHOTS to keep
// screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"


namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
namespace fs = std::filesystem;

std::string bytes_on_disk(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct ChangedFileWindow : test::ProgramWindow {
  ChangedFileWindow() : ProgramWindow("quoril-changed-file-window") {}
  // The window's title as the program set it.
  std::string title() { return test::run(display.name, "xdotool getwindowname " + window); }
  // The prompt's buttons, left to right Overwrite, Cancel and Save a Copy… (found on its
  // screenshot; the prompt sits in the middle of the 1280 x 800 window).
  void click_overwrite() { click(657, 459); }
  void click_save_copy() { click(781, 459); }
  // A stroke across the canvas: the document has unsaved changes.
  void paint() {
    drag(520, 380, 760, 460);
    ASSERT_TRUE(eventually([&] { return title().find("\u2022") != std::string::npos; })) << "the stroke left no unsaved mark";
  }
  // Whether the file keeps `bytes` for a while after the last input (a save would have
  // replaced it by now).
  bool stays(const fs::path& path, const std::string& bytes) {
    for (int i = 0; i < 15; ++i) {
      if (bytes_on_disk(path) != bytes) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  }
};

TEST_F(ChangedFileWindow, SavingOverAFileAnotherWindowSavedAsksFirst) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const fs::path shared = folder.path / "shared.quoril";
  const fs::path copy = folder.path / "mine.quoril";
  test::write_solid_document(shared, 512, 512, 220, 30, 30);
  start_with(shared);
  paint();

  // The other window saves; this one's Ctrl+S asks, and Escape writes nothing.
  test::write_solid_document(shared, 512, 512, 20, 40, 220);
  std::string theirs = bytes_on_disk(shared);
  key("ctrl+s");
  shot("changed_file_prompt");
  EXPECT_TRUE(stays(shared, theirs)) << "the save replaced the other window's file without asking";
  key("Escape");
  EXPECT_TRUE(stays(shared, theirs)) << "Cancel saved";
  EXPECT_NE(title().find("\u2022"), std::string::npos) << "Cancel marked the document saved";

  // Overwrite replaces the other window's file with this one's.
  key("ctrl+s");
  EXPECT_TRUE(stays(shared, theirs)) << "the save replaced the other window's file without asking";
  click_overwrite();
  ASSERT_TRUE(eventually([&] { return bytes_on_disk(shared) != theirs && title().find("\u2022") == std::string::npos; }))
      << "Overwrite did not save";
  EXPECT_EQ(test::first_stored_pixel(shared), (std::array<std::uint8_t, 4>{220, 30, 30, 255}));

  // Saved over by another window once more: Save a Copy… opens Save As; the copy is this
  // window's, the other's file stays.
  paint();
  test::write_solid_document(shared, 512, 512, 20, 40, 220);
  theirs = bytes_on_disk(shared);
  key("ctrl+s");
  EXPECT_TRUE(stays(shared, theirs)) << "the save replaced the other window's file without asking";
  shot("changed_file_prompt_copy");
  click_save_copy();
  ASSERT_TRUE(answer_file_panel("Save As", copy)) << "Save a Copy opened no Save As panel";
  ASSERT_TRUE(eventually([&] { return fs::exists(copy) && title().find("\u2022") == std::string::npos; }))
      << "the copy was never saved";
  EXPECT_EQ(test::first_stored_pixel(copy), (std::array<std::uint8_t, 4>{220, 30, 30, 255}));
  EXPECT_EQ(bytes_on_disk(shared), theirs);
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
