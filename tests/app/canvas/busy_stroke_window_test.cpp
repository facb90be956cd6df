// Strokes painted while the program's main thread is held up, as a user meets it on a large
// canvas being prepared: the program is stopped part way through a stroke while the pointer
// goes on moving for over a second, then carries on and reads the rest in one batch. The
// stroke reaches its end (Smart Shape, on by default, must not take the pointer for one held
// still and cut the stroke into a shape there), and the stroke painted right after lands too
// (a press on a pending shape only places the shape). Set QUORIL_TEST_SHOTS to a folder to
// keep screenshots.
#include <gtest/gtest.h>

#include <signal.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;

// Window points over the fitted canvas (about x 356..963, y 109..716 for a square document).
constexpr int kFirstY = 300, kSecondY = 520, kFromX = 420, kStep = 5;

struct BusyStrokeWindow : test::ProgramWindow {
  BusyStrokeWindow() : ProgramWindow("quoril-busy-stroke") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "white.quoril";
    test::write_solid_document(path, 1024, 1024, 255, 255, 255);
    start_with(path);
  }
  std::string to(int x, int y) const {
    return " mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y);
  }
  // Moves right from x by kStep per move, `moves` times, 15 ms apart.
  std::string moves_from(int& x, int y, int moves) const {
    std::string out;
    for (int i = 0; i < moves; ++i) out += to(x += kStep, y) + " sleep 0.015";
    return out;
  }
};

TEST_F(BusyStrokeWindow, AStrokeReadLateLandsWholeAndTheNextOneToo) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto dark = [&](int x, int y) {
    return test::count_window_points(screen.display, window, {x - 4, y - 6, 8, 12},
                                     [](int r, int g, int b) { return r < 100 && g < 100 && b < 100; });
  };
  ASSERT_EQ(dark(700, kFirstY), 0) << "the canvas is not clear";
  // The document opens on a worker and its canvas is prepared over frames: on a loaded
  // machine that outlasts a settle, and a press before the paper shows paints nothing.
  const auto paper = [&](int x, int y) {
    return test::count_window_points(screen.display, window, {x - 4, y - 6, 8, 12},
                                     [](int r, int g, int b) { return r > 230 && g > 230 && b > 230; });
  };
  for (int i = 0; i < 300 && (paper(kFromX, kFirstY) < 12 || paper(kFromX, kSecondY) < 12); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_GE(paper(kFromX, kFirstY), 12) << "the paper never showed under the strokes";

  // The stroke's first part is read as it comes.
  int x = kFromX;
  test::run(display.name, "xdotool" + to(x, kFirstY) + " mousedown 1" + moves_from(x, kFirstY, 20));
  std::this_thread::sleep_for(150ms);
  // Then the program stops for about 1.3 s while the pointer moves on and lifts.
  ::kill(program->pid, SIGSTOP);
  test::run(display.name, "xdotool" + moves_from(x, kFirstY, 80) + " mouseup 1");
  ::kill(program->pid, SIGCONT);
  const int first_end = x;
  // The next stroke at once.
  x = kFromX;
  test::run(display.name, "xdotool" + to(x, kSecondY) + " mousedown 1" + moves_from(x, kSecondY, 40) + " mouseup 1");
  const int second_end = x;
  settle();
  shot("busy_strokes");

  EXPECT_GT(dark(kFromX + 200, kFirstY), 5) << "the stroke is missing where it was read late";
  EXPECT_GT(dark(first_end - 10, kFirstY), 5) << "the stroke lost its tail";
  EXPECT_GT(dark(second_end - 10, kSecondY), 5) << "the stroke after it is missing";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
