// The Reference board's zoom row in the real window, on a private virtual display with
// synthetic input (xdotool): zoom in changes the percentage shown between the two buttons, and
// a click on the percentage brings it back to actual size. Set QUORIL_TEST_SHOTS to a folder
// to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// Where the Reference tab and its zoom row sit in the default dock at the window's size.
constexpr std::array<int, 2> kReferenceTabAt{1145, 468};
constexpr std::array<int, 2> kReferenceZoomInAt{1082, 557};
constexpr std::array<int, 2> kReferencePopOutAt{999, 508};
constexpr std::array<int, 2> kReferenceZoomLabelAt{1040, 557};
constexpr std::array<int, 4> kReferenceZoomLabelRect{1022, 547, 38, 20};

struct ReferenceZoomWindow : test::ProgramWindow {
  ReferenceZoomWindow() : ProgramWindow("quoril-reference-zoom-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "plain.quoril";
    test::write_solid_document(path, 200, 200, 250, 250, 250);
    start_with(path);
  }
  // Pops the Reference panel out; the separate window's id, empty when it never opens.
  std::string pop_out() {
    click(kReferencePopOutAt[0], kReferencePopOutAt[1]);
    // The program's other visible window (the display has no window manager to name it by).
    std::string reference;
    test::eventually([&] {
      std::istringstream ids(test::run(display.name, "xdotool search --onlyvisible --pid " + std::to_string(program->pid)));
      for (std::string id; std::getline(ids, id);)
        if (!id.empty() && id != window) reference = id;
      return !reference.empty();
    });
    return reference;
  }
};

TEST_F(ReferenceZoomWindow, ZoomInChangesThePercentageAndAClickOnItResetsIt) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto label_ink = [&] {
    return test::count_window_points(screen.display, window, kReferenceZoomLabelRect,
                                     [](int r, int g, int b) { return r > 150 && g > 150 && b > 150; });
  };
  click(kReferenceTabAt[0], kReferenceTabAt[1]);
  ASSERT_TRUE(test::eventually([&] { return label_ink() > 0; })) << "the zoom row never showed";
  const int actual_size = label_ink();
  shot("reference_zoom_100");

  click(kReferenceZoomInAt[0], kReferenceZoomInAt[1]);
  EXPECT_TRUE(test::eventually([&] { return label_ink() != actual_size; })) << "zoom in left the percentage as it was";
  shot("reference_zoom_125");

  click(kReferenceZoomLabelAt[0], kReferenceZoomLabelAt[1]);
  // The pointer leaves the button: its hover shading would change the ink count.
  test::run(display.name, "xdotool mousemove --window " + window + " 1100 700");
  settle();
  EXPECT_TRUE(test::eventually([&] { return label_ink() == actual_size; })) << "the percentage did not go back to 100%";
  shot("reference_zoom_reset");
  EXPECT_EQ(program->terminate(), 0);
}

// The separate Reference window open at quit: the next start finds it where it was left
// (before, only closing the window kept its place, so a quit forgot where it had been moved).
TEST_F(ReferenceZoomWindow, AQuitWithTheReferenceWindowOpenKeepsWhereItWas) {
  click(kReferenceTabAt[0], kReferenceTabAt[1]);
  settle();
  const std::string reference = pop_out();
  ASSERT_FALSE(reference.empty()) << "the Reference window never opened";
  test::run(display.name, "xdotool windowmove " + reference + " 310 220");
  settle();
  shot("reference_window_moved");
  EXPECT_EQ(program->terminate(), 0);

  std::ifstream in(program->settings_file());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("reference_popped_out = true"), std::string::npos) << text;
  const auto geometry = text.find("[reference_popout_geometry]");
  ASSERT_NE(geometry, std::string::npos) << "no place kept for the Reference window";
  const std::string kept = text.substr(geometry, 120);
  EXPECT_NE(kept.find("x = 310"), std::string::npos) << kept;
  EXPECT_NE(kept.find("y = 220"), std::string::npos) << kept;
}

// Control+V in the separate Reference window puts the copied image on its board.
TEST_F(ReferenceZoomWindow, ControlVInTheReferenceWindowPastesOntoItsBoard) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  click(kReferenceTabAt[0], kReferenceTabAt[1]);  // a panel takes the click, the window the keys
  // While the selection shows its outline marches and the window never idles: these keys
  // wait for frames drawn after them, and the selection goes once the copy is made.
  key_drawing("ctrl+a");
  key_drawing("ctrl+c");  // the near-white canvas goes to the clipboard
  key_drawing("ctrl+d");
  const std::string reference = pop_out();
  ASSERT_FALSE(reference.empty()) << "the Reference window never opened";
  settle();
  const auto bright = [&] {
    return test::count_window_points(screen.display, reference, {0, 0, 300, 300},
                                     [](int r, int g, int b) { return r > 235 && g > 235 && b > 235; });
  };
  const int before = bright();
  test::run(display.name, "xdotool windowfocus --sync " + reference + " key --clearmodifiers ctrl+v");
  settle();
  EXPECT_TRUE(test::eventually([&] { return bright() > before + 400; })) << "the board shows no pasted image";
  shot("reference_window_pasted");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
