// A large colour layer as a user meets it: its colours are solved from the hints over the
// line layer on a worker, with the progress and a Cancel in the status bar, so the window keeps
// answering while the solve runs and the colours appear once it lands. Set QUORIL_TEST_SHOTS to
// keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app_fixture.h"
#include "app/documents/document_open.h"
#include "app/panels/artboards_host.h"
#include "app/program_window.h"
#include "io/raster/image_import.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/frame_gaps.h"

namespace quoril {
namespace {

using test::eventually;
using test::shows;

// The solve is needed as soon as the document opens. The test holds the solve, so it need not
// be long; beside a load its lowered-priority worker takes minutes over a larger canvas once
// let go.
constexpr std::uint32_t kPaintingSide = 2048;

// Whether the file's colour layer holds the green solve (its first stored tile green).
bool saved_colours_green(const std::filesystem::path& path) {
  return test::first_stored_pixel(path, "Colours") == std::array<std::uint8_t, 4>{40, 160, 90, 255};
}

// The fitted 2048 x 2048 canvas in the window, a little inside its edges.
constexpr std::array<int, 4> kFittedCanvas{380, 130, 560, 560};

struct ColorizeWindow : test::ProgramWindow {
  ColorizeWindow() : ProgramWindow("quoril-colorize-window") {}
  std::filesystem::path painting;
  std::filesystem::path hold = folder.path / "hold";
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    painting = folder.path / "colours.quoril";
    test::write_colour_layer_document(painting, kPaintingSide, artboards);
    // The solve starts with the document's first frame and waits partway while `hold` exists.
    std::ofstream(hold).put('1');
    start_with(painting, {{"QUORIL_HOLD_COLOUR_SOLVE", hold.string()}});
  }
  // The painting's artboards (none unless a fixture of its own gives some).
  Deliverables artboards;
};

// The same painting with two artboards, whose navigator (two arrows and a picker) takes the
// status bar's room for notes in a 1280-point window.
struct ColorizeArtboardsWindow : ColorizeWindow {
  ColorizeArtboardsWindow() {
    artboards.artboards = {{1, "Cover", {0, 0, 1024, 1024}}, {2, "Back", {1024, 1024, 2048, 2048}}};
    artboards.active = 1;
    artboards.show_outlines = true;
    artboards.next_id = 3;
  }
};

// The solve is held partway through its flood while a file the test owns exists, so "the
// solve still runs" is a state however fast the machine solves. Meanwhile its progress shows
// and the window answers the pointer (the menu titles light up under it in turn); Cancel
// leaves the colour layer as it was, also once the stopped solve is let go; a line drawn
// solves again, and a save asked for meanwhile waits for the colours and keeps them; one Undo
// takes the line back, the colours following.
TEST_F(ColorizeWindow, ALongSolveShowsItsProgressCancelsAndSolvesAgain) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(shows([&] { return screen.count(255, 255, 255) > 15000; }, "the paper")) << "the painting never showed";
  const auto progress = [&] { return test::status_bar_progress(screen.display, window) > 0; };
  const auto green = [&] { return screen.count(40, 160, 90) > 15000; };
  // The line drawn down the canvas, inside the fitted canvas (the colour swatches are black too).
  const auto ink = [&] {
    return test::count_window_points(screen.display, window, kFittedCanvas,
                                     [](int r, int g, int b) { return r + g + b < 60; }) > 20;
  };
  const auto answers_while_solving = [&](const char* work) {
    test::expect_answered_while_held(display.name, window, test::menu_hover_steps(screen.display, window),
                                     [&] { return progress() && !green(); }, work);
  };
  ASSERT_TRUE(eventually(progress)) << "the solve showed no progress";
  shot("colorize_solving");
  ASSERT_NO_FATAL_FAILURE(answers_while_solving("the colours were solved"));

  ASSERT_TRUE(test::click_status_cancel(display.name, screen.display, window)) << "no progress bar to cancel";
  EXPECT_TRUE(eventually([&] { return !progress(); })) << "Cancel left the progress showing";
  // The stopped solve let go lands nothing: the colour layer stays clear over the paper.
  std::filesystem::remove(hold);
  settle();
  shot("colorize_cancelled");
  EXPECT_EQ(screen.count(40, 160, 90), 0) << "the cancelled solve coloured the layer";
  EXPECT_GT(screen.count(255, 255, 255), 15000);

  // A line on the line layer solves again (held as before); Save meanwhile waits for it.
  std::ofstream(hold).put('1');
  const auto saved_at = std::filesystem::last_write_time(painting);
  drag(900, 150, 900, 700);
  // The stroke lands and the canvas redraws under it first, with a progress line of its own:
  // once the program is at rest only the held solve shows one.
  program->settle(display.pid, std::chrono::seconds(30));
  ASSERT_TRUE(eventually(progress)) << "the line drawn solved no colours";
  key_drawing("ctrl+s");
  ASSERT_NO_FATAL_FAILURE(answers_while_solving("the colours were solved again"));
  EXPECT_EQ(std::filesystem::last_write_time(painting), saved_at) << "the save did not wait for the colours";
  std::filesystem::remove(hold);
  // The wait lasts while the program works.
  EXPECT_TRUE(shows(green, "the solved colours")) << "the colours never showed";
  EXPECT_TRUE(ink()) << "the line never showed";
  shot("colorize_solved");
  EXPECT_TRUE(eventually([&] { return saved_colours_green(painting); })) << "the save did not keep the solved colours";

  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return !ink(); })) << "Undo left the line";
  EXPECT_TRUE(shows(green, "the colours solved without the line")) << "the colours went with the line";
  shot("colorize_undone");
  EXPECT_EQ(program->terminate(), 0);
}

// The navigator gives way while the solve's progress shows, so its line and Cancel show in
// the bar and Cancel stops the solve; the navigator comes back once the line has gone, the
// view controls staying where they were.
TEST_F(ColorizeArtboardsWindow, ASolvesProgressAndCancelShowBesideTheArtboards) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(shows([&] { return screen.count(255, 255, 255) > 15000; }, "the paper")) << "the painting never showed";
  {
    test::FakeApp opened;
    open_path(opened.app, painting, OpenedBy::Command);
    ASSERT_EQ(document_artboard_count(opened.app), 2u) << "the painting has no artboards";
  }
  const auto progress = [&] { return test::status_bar_progress(screen.display, window) > 0; };
  // Where along the status row the zoom slider's knob shows: the view controls' place.
  const auto zoom_knob_x = [&] {
    XImage* row = XGetImage(screen.display, std::stoul(window), 0, test::kStatusRowY, 1280, 1, AllPlanes, ZPixmap);
    int at = -1;
    for (int x = 0; row && x < 1280 && at < 0; ++x)
      if ((XGetPixel(row, x, 0) & 0xFFFFFF) == 0x2DE2FF) at = x;
    if (row) XDestroyImage(row);
    return at;
  };
  const bool shown = eventually(progress);
  shot("colorize_artboards_solving");
  ASSERT_TRUE(shown) << "the solve's progress did not show beside the artboards";
  const int knob_while_solving = zoom_knob_x();
  ASSERT_TRUE(test::click_status_cancel(display.name, screen.display, window)) << "no progress bar to cancel";
  EXPECT_TRUE(eventually([&] { return !progress(); })) << "Cancel did not stop the solve";
  std::filesystem::remove(hold);
  hover(700, 400);  // off the bar: the hover text of what came under the pointer covers it
  shot("colorize_artboards_cancelled");
  EXPECT_EQ(screen.count(40, 160, 90), 0) << "the cancelled solve coloured the layer";
  EXPECT_GT(knob_while_solving, 0) << "no zoom slider beside the progress";
  EXPECT_EQ(zoom_knob_x(), knob_while_solving) << "the view controls moved as the navigator came back";
  EXPECT_EQ(program->terminate(), 0);
}

// Save As and an export asked for while the solve runs wait for it as Save does: their panels
// show and the window answers meanwhile, nothing is written until the colours have landed, and
// both files hold them.
TEST_F(ColorizeWindow, SaveAsAndExportAskedForDuringASolveWaitForItsColours) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(shows([&] { return screen.count(255, 255, 255) > 15000; }, "the paper")) << "the painting never showed";
  const auto progress = [&] { return test::status_bar_progress(screen.display, window) > 0; };
  const auto green = [&] { return screen.count(40, 160, 90) > 15000; };
  ASSERT_TRUE(eventually(progress)) << "the solve showed no progress";
  const auto copy = folder.path / "copy.quoril";
  key_drawing("ctrl+shift+s");
  ASSERT_TRUE(answer_file_panel("Save As", copy)) << "the Save As panel never appeared";
  const auto written = folder.path / "colours.png";
  test::run(display.name, "xdotool windowfocus --sync " + window);  // the keyboard back from the panel
  key_drawing("ctrl+e");
  ASSERT_TRUE(answer_file_panel("Export PNG", written)) << "the export panel never appeared";
  test::expect_answered_while_held(display.name, window, test::menu_hover_steps(screen.display, window),
                                   [&] { return progress() && !green(); }, "the colours were solved");
  EXPECT_TRUE(program->settle(display.pid, std::chrono::seconds(30)))
      << "the window never rested while its save and export waited for the colours";
  shot("colorize_save_as_and_export_waiting");
  EXPECT_FALSE(std::filesystem::exists(copy)) << "Save As did not wait for the colours";
  EXPECT_FALSE(std::filesystem::exists(written)) << "the export did not wait for the colours";
  std::filesystem::remove(hold);
  EXPECT_TRUE(shows(green, "the solved colours")) << "the colours never showed";
  EXPECT_TRUE(eventually([&] { return saved_colours_green(copy); })) << "Save As did not keep the solved colours";
  // The export's file is put in place whole, once written.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(written); })) << "no exported file";
  const auto image = load_raster_image(written);
  ASSERT_TRUE(image.has_value()) << image.error();
  ASSERT_EQ(image->width, 2048u);
  const std::size_t middle = (1024 * 2048 + 1024) * 4;
  EXPECT_EQ((std::array<int, 4>{image->pixels[middle], image->pixels[middle + 1], image->pixels[middle + 2],
                                image->pixels[middle + 3]}),
            (std::array<int, 4>{40, 160, 90, 255}))
      << "the export wrote the colours as they were before the solve";
  EXPECT_EQ(program->terminate(), 0);
}

// A save of a changed painting waiting for the solve goes on once the solve is cancelled,
// keeping the colours the layer had (none yet).
TEST_F(ColorizeWindow, ASaveWaitingForASolveGoesOnWhenTheSolveIsCancelled) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(shows([&] { return screen.count(255, 255, 255) > 15000; }, "the paper")) << "the painting never showed";
  const auto progress = [&] { return test::status_bar_progress(screen.display, window) > 0; };
  const auto saved_at = std::filesystem::last_write_time(painting);
  drag(900, 150, 900, 700);  // a line: something to save, and a solve again
  program->settle(display.pid, std::chrono::seconds(30));
  ASSERT_TRUE(eventually(progress)) << "the solve showed no progress";
  key_drawing("ctrl+s");
  EXPECT_EQ(std::filesystem::last_write_time(painting), saved_at) << "the save did not wait for the colours";
  ASSERT_TRUE(test::click_status_cancel(display.name, screen.display, window)) << "no progress bar to cancel";
  EXPECT_TRUE(eventually([&] { return !progress(); })) << "Cancel left the progress showing";
  // The stopped solve ends once let go.
  std::filesystem::remove(hold);
  EXPECT_TRUE(eventually([&] { return std::filesystem::last_write_time(painting) != saved_at; }))
      << "the save never went on after the solve was cancelled";
  EXPECT_FALSE(saved_colours_green(painting)) << "the save kept colours of the cancelled solve";
  EXPECT_EQ(program->terminate(), 0);
}

// Close and Quit asked for while the solve runs wait for it without holding the window: the
// menus answer and the document stays open meanwhile; Cancel lets them go on in turn.
TEST_F(ColorizeWindow, CloseAndQuitAskedForDuringASolveWaitWithTheWindowAnswering) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto paper = [&] { return screen.count(255, 255, 255) > 15000; };
  ASSERT_TRUE(shows(paper, "the paper")) << "the painting never showed";
  const auto progress = [&] { return test::status_bar_progress(screen.display, window) > 0; };
  ASSERT_TRUE(eventually(progress)) << "the solve showed no progress";
  key_drawing("ctrl+w");
  key_drawing("ctrl+q");
  test::expect_answered_while_held(display.name, window, test::menu_hover_steps(screen.display, window),
                                   [&] { return progress() && paper(); }, "the colours were solved");
  shot("colorize_close_and_quit_waiting");
  // The unchanged document closes without a prompt, and the Quit after it ends the program.
  const auto ended = [&] {
    std::ifstream stat("/proc/" + std::to_string(program->pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'Z';
  };
  EXPECT_FALSE(ended()) << "the Quit did not wait for the solve";
  ASSERT_TRUE(test::click_status_cancel(display.name, screen.display, window)) << "no progress bar to cancel";
  EXPECT_TRUE(test::wait_until(ended, std::chrono::minutes(2))) << "the Close and Quit never went on after Cancel";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
