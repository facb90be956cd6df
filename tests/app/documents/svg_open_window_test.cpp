// A large SVG opened as a user meets it: the whole page shows fitted as soon as the file is
// read, drawn once at the view's size, while its full-size tiles are still to be drawn; the
// document lands after them, and until then nothing of it can be saved, and a close ends the
// open leaving no tab. The open is held before the tiles while a file the test owns exists
// (QUORIL_HOLD_OPENING_ROWS), so "shown, tiles not drawn" is a state to wait for, not a race.
// Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/documents/held_opening_window.h"

namespace quoril {
namespace svg_open_window {
namespace {

using test::run;
using test::shows;

constexpr std::array<std::uint8_t, 3> kTop{230, 120, 30}, kBottom{30, 170, 160};
// The loading pattern's blue-greys and the grey of a canvas not yet composited.
constexpr std::array<std::uint8_t, 3> kLoading{80, 90, 100}, kUndrawn{64, 64, 64};
// The fitted canvas is some 60,000 sampled points, each half some 30,000; the Home screen's
// text has a few hundred near the loading pattern's colour.
constexpr int kHalf = 20000, kNone = 100, kGone = 2000;

struct SvgOpenWindow : test::HeldOpeningWindow {
  SvgOpenWindow() : HeldOpeningWindow("quoril-svg-open-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    hold_opens();
    // A 4000 x 4000 page, orange above the middle and teal below, each half a shape of its own.
    const auto svg = folder.path / "poster.svg";
    std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\">"
                          "<rect width=\"4000\" height=\"2000\" fill=\"rgb(230,120,30)\"/>"
                          "<path d=\"M0 2000H4000V4000H0Z\" fill=\"rgb(30,170,160)\"/></svg>";
    start(svg);
  }
  bool whole_page() {
    return count(kTop) > kHalf && count(kBottom) > kHalf && count(kLoading) < kNone && count(kUndrawn) < kNone;
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  }
};

TEST_F(SvgOpenWindow, TheWholePageShowsBeforeItsTilesAreDrawnAndTheDocumentLandsAfterThem) {
  ASSERT_TRUE(shows([&] { return whole_page(); }, "the whole page while its tiles are held"));
  shot("svg_page_first");
  // Not a document yet: the title does not name it, and a save has nothing to write.
  EXPECT_EQ(title().find("poster"), std::string::npos) << "the document landed before its tiles: " << title();
  key("ctrl+s");
  key("ctrl+shift+s");

  release();
  ASSERT_TRUE(shows([&] { return title().find("poster") != std::string::npos; }, "the opened document"));
  ASSERT_TRUE(shows([&] { return whole_page(); }, "the document's canvas"));
  shot("svg_document");
  EXPECT_TRUE(run(display.name, "xdotool search --onlyvisible --name '^Save As$'").empty())
      << "a save panel opened for the page still being drawn";
  EXPECT_EQ(files(), (std::vector<std::string>{"poster.svg"})) << "a save wrote a file";
  // Undo begins at the opened document: there is nothing before it to go back to.
  key("ctrl+z");
  settle();
  EXPECT_TRUE(whole_page()) << "an undo changed the opened page";
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(SvgOpenWindow, ClosingAnSvgStillOpeningLeavesNothing) {
  ASSERT_TRUE(shows([&] { return whole_page(); }, "the whole page while its tiles are held"));
  key("ctrl+w");
  ASSERT_TRUE(shows([&] { return count(kTop) < kGone && count(kBottom) < kGone; }, "the window without the page"));
  shot("svg_closed");
  // The open ends at the hold (it is cancelled), and no tab of it comes later.
  release();
  settle();
  EXPECT_EQ(title().find("poster"), std::string::npos) << "the window shows " << title();
  EXPECT_LT(count(kTop), kGone) << "the closed SVG came back";
  EXPECT_EQ(program->terminate(), 0);
  EXPECT_EQ(settings().find("poster.svg"), std::string::npos) << "the closed SVG is listed as opened";
}

}  // namespace
}  // namespace svg_open_window
}  // namespace quoril
