// Books as a user meets them in the real window, on a private virtual display with synthetic
// input (xdotool): Home > New Book asks for the page settings and Create shows the Book
// screen with its page grid; Add Page adds a card; a card's Open button opens its page on the canvas and the
// mode bar's Book button brings the grid back. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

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
};

// Points of the 1280 x 800 window.
constexpr int kHomeNewBook[2] = {90, 470};
constexpr int kNewBookCreate[2] = {806, 588};
constexpr int kAddPage[2] = {1103, 58};
constexpr int kSecondCardOpen[2] = {198, 343};  // the card's Open button
constexpr int kModeBarBook[2] = {1204, 14};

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

}  // namespace
}  // namespace quoril
