// A press followed at once by moves, all arriving in one batch as they do on a loaded machine
// (the program is stopped while xdotool sends them): what the press starts begins where the
// button went down, not where the pointer went next: a brush stroke, a rectangle marquee and a
// layer row dragged in the Layers panel. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

// Window points: the fitted canvas spans about x 356..963, y 109..716. The brush press and
// the marquee's press sit in the white under the block; the Layers panel's rows (the top one
// first) show their thumbnails at x 1050.
constexpr std::array<int, 2> kBrushPressAt{450, 500};
constexpr std::array<int, 2> kMarqueePressAt{450, 620};
constexpr int kRowThumbX = 1050, kTopRowY = 201, kSecondRowY = 235, kRowDragX = 1095, kSecondRowPressY = 254;

struct PressPositionWindow : test::ProgramWindow {
  PressPositionWindow() : ProgramWindow("quoril-press-position") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "press.quoril";
    test::write_red_block_document(path, "Top");
    start_with(path);
  }
  // The input sent while the program is stopped, so it reads all of it in one batch.
  void send_in_one_batch(const std::string& xdotool_args) {
    ::kill(program->pid, SIGSTOP);
    test::run(display.name, "xdotool " + xdotool_args);
    ::kill(program->pid, SIGCONT);
    settle();
  }
  std::string to(int x, int y) const {
    return " mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y);
  }
};

TEST_F(PressPositionWindow, WhatAPressStartsBeginsWhereTheButtonWentDown) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto dark = [&](const std::array<int, 4>& rect) {
    return test::count_window_points(screen.display, window, rect, [](int r, int g, int b) { return r < 80 && g < 80 && b < 80; });
  };
  const auto red = [&](int y) {
    return test::count_window_points(screen.display, window, {kRowThumbX, y, 12, 12},
                                     [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; });
  };
  ASSERT_TRUE(eventually([&] { return screen.count(255, 0, 0) > 1000 && red(kSecondRowY) > 5; })) << "the document shows";

  // The brush: a press, then moves to the right at once. The stroke covers the press point.
  std::string moves;
  for (int x = 600; x <= 900; x += 50) moves += to(x, kBrushPressAt[1]);
  send_in_one_batch(to(kBrushPressAt[0], kBrushPressAt[1]) + " mousedown 1" + moves + " mouseup 1");
  shot("press_brush");
  EXPECT_GT(dark({kBrushPressAt[0] - 4, kBrushPressAt[1] - 4, 8, 8}), 5) << "the stroke began past the press";

  // Rectangle Select: the marquee's left edge runs through the press point, its inside is clear.
  key("m");
  moves.clear();
  for (int x = 600; x <= 900; x += 50) moves += to(x, kMarqueePressAt[1] + 60);
  send_in_one_batch(to(kMarqueePressAt[0], kMarqueePressAt[1]) + " mousedown 1" + moves + " mouseup 1");
  shot("press_marquee");
  EXPECT_GT(dark({kMarqueePressAt[0] - 2, kMarqueePressAt[1] + 10, 5, 40}), 3) << "the marquee began past the press";
  EXPECT_EQ(dark({kMarqueePressAt[0] + 20, kMarqueePressAt[1] + 15, 20, 20}), 0);
  key("ctrl+d");

  // The Layers panel: the Red row (second) pressed and dragged to the top row's upper edge
  // (the middle of a row would put the two in a group).
  moves.clear();
  for (int y = kSecondRowPressY - 4; y > kTopRowY; y -= 10) moves += to(kRowDragX, y);
  moves += to(kRowDragX, kTopRowY - 2);
  send_in_one_batch(to(kRowDragX, kSecondRowPressY) + " mousedown 1" + moves + " mouseup 1");
  shot("press_layer_row");
  EXPECT_TRUE(eventually([&] { return red(kTopRowY) > 5; })) << "the pressed row is not the one that moved";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
