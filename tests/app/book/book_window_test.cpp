// Books as a user meets them in the real window, on a private virtual display with synthetic
// input (xdotool): Home > New Book asks for the page settings and Create shows the Book
// screen with its page grid; Add Page adds a card; a card's Open button opens its page on the canvas and the
// mode bar's Book button brings the grid back. A page records a timelapse while it is painted:
// the page list waits for the recording, which exports as a video of the strokes. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::Screen;

struct BookWindow : test::ProgramWindow {
  BookWindow() : ProgramWindow("quoril-book-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
  int new_book_grid(Screen& screen);
  // The grid comes to show two cards (or one), by its paper against that of one card.
  bool two_cards(Screen& screen, int one_card, bool two = true) {
    return eventually([&] { return (screen.count(255, 255, 255) > one_card * 3 / 2) == two; });
  }
};

// Points of the 1280 x 800 window.
constexpr int kHomeNewBook[2] = {90, 470};
constexpr int kNewBookCreate[2] = {806, 588};
constexpr int kAddPage[2] = {1103, 58};
constexpr int kSecondCardOpen[2] = {198, 343};  // the card's Open button
constexpr int kModeBarBook[2] = {1204, 14};
constexpr int kFirstCardDuplicate[2] = {64, 343};  // the card's second button

TEST_F(BookWindow, NewBookShowsThePageGridAndPagesOpenOnTheCanvas) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  EXPECT_LT(screen.count(255, 255, 255), 500) << "the Home screen shows no paper";
  click(kHomeNewBook[0], kHomeNewBook[1]);
  std::this_thread::sleep_for(300ms);
  shot("book_new_dialog");
  click(kNewBookCreate[0], kNewBookCreate[1]);
  // One white page card: more paper than Home, far less than a page fitted on the canvas.
  int one_card = 0;
  ASSERT_TRUE(eventually([&] {
    one_card = screen.count(255, 255, 255);
    return one_card > 1500;
  })) << "the page grid never showed its first page";
  EXPECT_LT(one_card, 5000);
  shot("book_page_grid");

  click(kAddPage[0], kAddPage[1]);
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 3 / 2; })) << "Add Page added no card";
  shot("book_two_pages");

  click(kSecondCardOpen[0], kSecondCardOpen[1]);
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 4; })) << "the page never opened on the canvas";
  shot("book_page_canvas");

  click(kModeBarBook[0], kModeBarBook[1]);
  EXPECT_TRUE(eventually([&] {
    const int white = screen.count(255, 255, 255);
    return white > one_card * 3 / 2 && white < one_card * 3;
  })) << "the Book button did not bring the page grid back";
  EXPECT_EQ(program->terminate(), 0);
}

// The Timelapse tab and its buttons once the panel is scrolled to its foot.
constexpr int kTimelapseTabPoint[2] = {1070, 468};
constexpr int kTimelapseRecord[2] = {1127, 728};
constexpr int kTimelapseStopAndSave[2] = {1222, 578};

// New Book from Home until its page grid shows: the paper of one card (0: it never showed).
int BookWindow::new_book_grid(Screen& screen) {
  click(kHomeNewBook[0], kHomeNewBook[1]);
  std::this_thread::sleep_for(300ms);
  click(kNewBookCreate[0], kNewBookCreate[1]);
  int one_card = 0;
  const bool shown = eventually([&] {
    one_card = screen.count(255, 255, 255);
    return one_card > 1500;
  });
  return shown ? one_card : 0;
}

// Duplicate Page from a card: the copy's card comes once its worker is done, and the Book's
// Undo takes it back.
TEST_F(BookWindow, ADuplicatedPageGetsItsCardAndUndoTakesItBack) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int one_card = new_book_grid(screen);
  ASSERT_GT(one_card, 0) << "no page grid";
  click(kFirstCardDuplicate[0], kFirstCardDuplicate[1]);
  EXPECT_TRUE(two_cards(screen, one_card)) << "Duplicate added no card";
  shot("book_duplicated_page");
  key("ctrl+z");
  EXPECT_TRUE(two_cards(screen, one_card, false)) << "Undo kept the copy";
  shot("book_duplicate_undone");
  EXPECT_EQ(program->terminate(), 0);
}

// The Book's Undo right after Add Page takes the added page, which is live, out of the grid
// (the page before it goes live first), and Redo brings it back.
TEST_F(BookWindow, UndoOfAddPageTakesTheLivePageAwayAndRedoBringsItBack) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int one_card = new_book_grid(screen);
  ASSERT_GT(one_card, 0) << "no page grid";
  click(kAddPage[0], kAddPage[1]);
  ASSERT_TRUE(two_cards(screen, one_card)) << "Add Page added no card";
  key("ctrl+z");
  EXPECT_TRUE(two_cards(screen, one_card, false)) << "Undo kept the page";
  shot("book_add_page_undone");
  key("ctrl+shift+z");
  EXPECT_TRUE(two_cards(screen, one_card)) << "Redo left the page out";
  shot("book_add_page_redone");
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(BookWindow, APageRecordsATimelapseAndThePageListWaitsForIt) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int one_card = new_book_grid(screen);
  ASSERT_GT(one_card, 0) << "no page grid";
  click(kAddPage[0], kAddPage[1]);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 3 / 2; })) << "Add Page added no card";
  click(kSecondCardOpen[0], kSecondCardOpen[1]);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 4; })) << "the page never opened";

  click(kTimelapseTabPoint[0], kTimelapseTabPoint[1]);
  test::run(display.name, "xdotool mousemove --window " + window + " 1100 600 click --repeat 20 --delay 30 5");
  settle();
  click(kTimelapseRecord[0], kTimelapseRecord[1]);
  settle();
  shot("book_timelapse_recording");
  for (int i = 0; i < 3; ++i) {
    drag(560 + 30 * i, 300, 640 + 30 * i, 420);
    std::this_thread::sleep_for(200ms);
  }
  // Back on the page grid, Add Page is refused while the page records.
  const int painted = screen.count(255, 255, 255);
  click(kModeBarBook[0], kModeBarBook[1]);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) < painted / 2; })) << "the page grid never showed";
  click(kAddPage[0], kAddPage[1]);
  settle();
  shot("book_timelapse_add_page_refused");
  key("Escape");  // the notice
  settle();
  click(kSecondCardOpen[0], kSecondCardOpen[1]);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 255, 255) > one_card * 4; })) << "the live page never came back";

  click(kTimelapseStopAndSave[0], kTimelapseStopAndSave[1]);
  const auto out = folder.path / "page.mp4";
  ASSERT_TRUE(answer_file_panel("Export Timelapse", out)) << "the save panel never showed";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out); })) << "the video was written";
  settle();
  shot("book_timelapse_exported");
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe not installed";
  const std::string facts = test::run(display.name, "ffprobe -v error -count_frames -show_entries "
                                                    "stream=codec_name,nb_read_frames -of csv=p=0 '" + out.string() + "'");
  ASSERT_TRUE(facts.starts_with("h264,")) << facts;
  EXPECT_GE(std::stoi(facts.substr(5)), 4) << "the first frame and one per stroke: " << facts;
}

}  // namespace
}  // namespace quoril
