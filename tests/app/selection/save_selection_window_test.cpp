// Save Selection… in the real window, on a private virtual display with synthetic input
// (xdotool): it asks for the new channel's name, and the name typed there is the one the
// saved file keeps. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "io/native/load/doc_file_loader.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

struct SaveSelectionWindow : test::ProgramWindow {
  SaveSelectionWindow() : ProgramWindow("quoril-save-selection-window") {}
};

TEST_F(SaveSelectionWindow, SaveSelectionAsksForTheChannelsName) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "channels.quoril";
  test::write_solid_document(path, 256, 256, 255, 255, 255);
  start_with(path);
  ASSERT_FALSE(HasFatalFailure());
  click(200, 650);  // the window takes the keyboard (a bare part of the tool settings)
  // From Select All on the outline marches and the window never idles: each key waits for
  // frames drawn after it.
  key_drawing("ctrl+a");
  key_drawing("ctrl+k");
  test::run(display.name, "xdotool type --delay 60 'Save Selection'");
  std::this_thread::sleep_for(500ms);
  key_drawing("Return");
  std::this_thread::sleep_for(300ms);
  shot("save_selection_name_asked");
  // The name field holds the name it was saved under, selected: typing replaces it.
  test::run(display.name, "xdotool type --delay 60 'Sky'");
  std::this_thread::sleep_for(300ms);
  key_drawing("Return");
  key_drawing("ctrl+s");
  const auto names = [&] {
    std::vector<std::string> out;
    if (auto decoded = decode_document_at_path(path))
      for (const auto& s : decoded->record.selections) out.push_back(s.name);
    return out;
  };
  EXPECT_TRUE(test::eventually([&] { return names() == std::vector<std::string>{"Sky"}; }))
      << "the saved file keeps " << names().size() << " channel(s), the first named \""
      << (names().empty() ? std::string() : names()[0]) << "\"";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
