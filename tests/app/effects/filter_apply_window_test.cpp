// Long work as a user meets it: Gaussian Blur at a large radius and a gap-closing fill over a
// 4096-pixel layer run on a worker, with their progress and Cancel, while the window keeps
// drawing and answering (each held by a file the test owns, so the work surely runs while the
// window is looked at). Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/held_work.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;

struct FilterApplyWindow : test::ProgramWindow {
  FilterApplyWindow() : ProgramWindow("quoril-filter-apply-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "large.quoril";
    test::write_solid_document(path, 4096, 4096, 40, 90, 200);
    // Fills wait after their first region while `hold` exists; until a test makes it, none does.
    start_with(path, {{"QUORIL_HOLD_FILL", hold.string()}});
  }
  std::filesystem::path hold = folder.path / "hold";
};

// Where the filter dialog shows its progress bar, and the fitted square canvas beside it.
constexpr std::array<int, 4> kFilterBarRect{400, 300, 480, 200};
constexpr std::array<int, 4> kFittedCanvasRect{380, 130, 560, 560};

// A 4096-pixel layer of blue and yellow stripes a tile wide over white paper: a large Gaussian
// Blur mixes the stripes, so its result shows where the plain colours go.
void write_striped_document(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(4096, 4096);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  paper.tiles.assign(16 * 16, test::solid_tile_blob(255, 255, 255));
  doc.layers.push_back(std::move(paper));
  LayerData stripes;
  stripes.id = 1;
  stripes.name = "Stripes";
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      stripes.tiles.push_back(x % 2 ? test::solid_tile_blob(240, 220, 40) : test::solid_tile_blob(40, 90, 200));
  doc.layers.push_back(std::move(stripes));
  doc.active_layer = 1;
  test::write_doc_file(path, std::move(doc));
}

struct GaussianApplyWindow : test::ProgramWindow {
  GaussianApplyWindow() : ProgramWindow("quoril-gaussian-apply-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "stripes.quoril";
    write_striped_document(path);
    // An apply waits once its pixels are filtered while `hold` exists, and a coarse picture of
    // the canvas is not made while `coarse_hold` does; until a test makes them, neither waits.
    start_with(path, {{"QUORIL_HOLD_FILTER_APPLY", hold.string()}, {"QUORIL_HOLD_COARSE_PICTURE", coarse_hold.string()}});
  }
  // Gaussian Blur from the Filter menu at a large radius, applied with Enter.
  void apply_gaussian() {
    click(214, 14);  // the Filter menu
    click(251, 79);  // Gaussian Blur…
    click(569, 312);  // the radius slider, a third of the way along: some 70 pixels
    shot("gaussian_dialog");
    key_drawing("Return");  // Enter applies the dialog's filter
  }
  // The same with Return sent with the radius's click: its preview is still being made.
  void apply_gaussian_at_once() {
    click(214, 14);
    click(251, 79);
    run(display.name, "xdotool mousemove --window " + window + " 569 312 click 1 key --clearmodifiers Return");
  }
  // The points of the fitted canvas below the dialog (which would count while it is up) that
  // are neither stripe's colour: a wide band where the stripes were blurred.
  int blurred_points(test::Screen& screen) {
    constexpr std::array<int, 4> kBelowDialogRect{380, 400, 560, 290};
    return test::count_window_points(screen.display, window, kBelowDialogRect, [](int r, int g, int b) {
      const auto near = [&](int cr, int cg, int cb) {
        return std::abs(r - cr) < 24 && std::abs(g - cg) < 24 && std::abs(b - cb) < 24;
      };
      return !near(40, 90, 200) && !near(240, 220, 40);
    });
  }
  bool applying(test::Screen& screen) {
    return test::count_window_points(screen.display, window, kFilterBarRect, test::progress_yellow) > 20;
  }
  // Lets the held apply finish: the wide blur lands, and one Undo takes it back.
  void release_then_undo(test::Screen& screen, int sharp) {
    std::filesystem::remove(hold);
    ASSERT_TRUE(eventually([&] { return !applying(screen) && blurred_points(screen) > sharp + 2000; }))
        << "the blur never landed: " << blurred_points(screen) << " blurred points, " << sharp << " sharp";
    key("ctrl+z");
    ASSERT_TRUE(eventually([&] { return blurred_points(screen) <= sharp + 100; })) << "one Undo takes the blur back";
  }
  // Reads the blurred points until eight reads in a row agree; every read goes into `looks`.
  bool steady_looks(test::Screen& screen, std::vector<int>& looks, int at_least) {
    return eventually([&] {
      looks.push_back(blurred_points(screen));
      const std::size_t n = looks.size();
      return n >= 8 && looks[n - 1] >= at_least &&
             std::all_of(looks.end() - 8, looks.end(), [&](int m) { return std::abs(m - looks.back()) < 200; });
    });
  }
  std::filesystem::path hold = folder.path / "hold", coarse_hold = folder.path / "coarse_hold";
};

std::string listed(const std::vector<int>& looks) {
  std::string counts;
  for (const int m : looks) counts += " " + std::to_string(m);
  return counts;
}

// A Gaussian Blur whose apply is held once its pixels are filtered (QUORIL_HOLD_FILTER_APPLY),
// so "the apply still runs" is a state however fast or loaded the machine is. Escape stops a
// running apply and leaves the layer as it was; while another runs, the menu titles light up
// under the pointer in turn, each in a frame of its own, the progress still up; released, the blur lands and one Undo takes
// it back.
TEST_F(GaussianApplyWindow, ALongApplyAnswersTheWindowAndLandsAsOneUndoStep) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  for (int i = 0; i < 3; ++i) settle();
  // The fitted canvas's points that are neither stripe's colour: its edges when sharp, a wide
  // band where the stripes were blurred (the preview shows it before the apply lands too).
  const auto mixed = [&] {
    return test::count_window_points(screen.display, window, kFittedCanvasRect, [](int r, int g, int b) {
      const auto near = [&](int cr, int cg, int cb) {
        return std::abs(r - cr) < 24 && std::abs(g - cg) < 24 && std::abs(b - cb) < 24;
      };
      return !near(40, 90, 200) && !near(240, 220, 40);
    });
  };
  const int sharp = mixed();
  ASSERT_GE(sharp, 0);
  ASSERT_GT(screen.count(40, 90, 200), 10000) << "the stripes show";
  const auto blurred = [&] { return mixed() > sharp + 3000; };
  const auto applying = [&] {
    return test::count_window_points(screen.display, window, kFilterBarRect, test::progress_yellow) > 20;
  };
  std::ofstream(hold).put('1');

  apply_gaussian();
  ASSERT_TRUE(eventually(applying)) << "the apply showed no progress";
  shot("gaussian_held");
  key_drawing("Escape");
  ASSERT_TRUE(eventually([&] { return !applying(); })) << "Escape left the apply running";
  const bool restored = eventually([&] { return mixed() <= sharp + 100; });
  shot("gaussian_cancelled");
  ASSERT_TRUE(restored) << "a cancelled apply leaves the layer as it was: " << mixed() << " mixed points, not "
                        << sharp;

  apply_gaussian();
  ASSERT_TRUE(eventually(applying)) << "the apply showed no progress";
  ASSERT_NO_FATAL_FAILURE(test::expect_answered_while_held(
      display.name, window, test::menu_hover_steps(screen.display, window), applying, "the blur was held"));
  shot("answered_during_apply");

  std::filesystem::remove(hold);
  const bool landed = eventually([&] { return !applying() && blurred(); });
  shot("gaussian_applied");
  ASSERT_TRUE(landed) << "the blur lands: " << mixed() << " mixed points against " << sharp << " sharp";
  key("ctrl+z");
  const bool undone = eventually([&] { return mixed() <= sharp + 100; });
  shot("gaussian_undone");
  ASSERT_TRUE(undone) << "one Undo takes the blur back: " << mixed() << " mixed points against " << sharp;
  EXPECT_EQ(program->terminate(), 0);
}

// Return pressed as the radius is set, before its preview shows: over a 4096-pixel layer the
// preview still being made is let finish and shown whole at once at the view's level while the
// final pass is held, never the old stripes with a band of the blur coming over them (the
// preview's tiles composite a band at a time). Escape then gives back exactly the old layer;
// applied again and released, the blur lands and one Undo takes it back.
TEST_F(GaussianApplyWindow, AnApplyShowsTheResultsLookWholeWhileItsFinalPassRuns) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  for (int i = 0; i < 3; ++i) settle();
  const int sharp = blurred_points(screen);
  ASSERT_GE(sharp, 0);
  std::ofstream(hold).put('1');
  apply_gaussian_at_once();
  std::vector<int> looks;
  const bool shown = steady_looks(screen, looks, sharp + 2000);
  shot("first_look_held");
  ASSERT_TRUE(shown) << "the held apply never showed the blur:" << listed(looks) << " blurred points, " << sharp
                     << " sharp";
  ASSERT_TRUE(applying(screen)) << "the apply was held, yet its progress is gone";
  // A look between the stripes and the blur shows a band of each: the old picture left where
  // the result should be.
  const int whole = looks.back();
  const auto partial = std::count_if(looks.begin(), looks.end(), [&](int m) {
    return m > sharp + (whole - sharp) / 10 && m < sharp + (whole - sharp) * 9 / 10;
  });
  EXPECT_EQ(partial, 0) << "the blur came a band at a time over the old stripes (" << partial << " of "
                        << looks.size() << " looks, blurred points" << listed(looks) << "; " << sharp << " sharp)";

  key_drawing("Escape");
  ASSERT_TRUE(eventually([&] { return !applying(screen); })) << "Escape left the apply running";
  EXPECT_TRUE(eventually([&] { return blurred_points(screen) <= sharp + 100; })) << "Escape leaves the layer as it was";

  apply_gaussian();
  ASSERT_TRUE(eventually([&] { return applying(screen); })) << "the apply showed no progress";
  ASSERT_NO_FATAL_FAILURE(release_then_undo(screen, sharp));
  EXPECT_EQ(program->terminate(), 0);
}

// A radius typed into the dialog's number field (a Ctrl+click puts it in typing mode) and
// Return pressed with the field still taking the keys, or after a Tab has moved the typing on:
// Return applies the typed radius from the field, as it does once the dialog has been clicked.
// The default radius (4) would leave the stripes almost sharp, so the blur landing wide shows
// that the typed value was applied; one Undo takes each back.
TEST_F(GaussianApplyWindow, ReturnAppliesTheTypedValueFromTheNumberField) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  for (int i = 0; i < 3; ++i) settle();
  const int sharp = blurred_points(screen);
  ASSERT_GE(sharp, 0);
  for (const char* keys : {"Return", "Tab Return"}) {
    SCOPED_TRACE(keys);
    std::ofstream(hold).put('1');
    click(214, 14);  // the Filter menu
    click(251, 79);  // Gaussian Blur…
    run(display.name, "xdotool mousemove --window " + window + " 569 312 keydown ctrl click 1 keyup ctrl");
    settle();
    key("ctrl+a");
    run(display.name, "xdotool type 60");
    settle_or_drawing();
    shot("radius_typed");
    key_drawing(keys);
    ASSERT_TRUE(eventually([&] { return applying(screen); })) << "Return in the field did not apply the dialog";
    ASSERT_NO_FATAL_FAILURE(release_then_undo(screen, sharp));
  }
  EXPECT_EQ(program->terminate(), 0);
}

// Cancelled while the picture of its preview is still being made (held by QUORIL_HOLD_COARSE_PICTURE
// until the preview's tiles have begun to show without it), the apply gives the layer back and
// that picture never lands over it once it could be made.
TEST_F(GaussianApplyWindow, ACancelledApplyNeverShowsItsPreviewAfterwards) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  for (int i = 0; i < 3; ++i) settle();
  const int sharp = blurred_points(screen);
  ASSERT_GE(sharp, 0);
  std::ofstream(hold).put('1');
  std::ofstream(coarse_hold).put('1');
  apply_gaussian_at_once();
  ASSERT_TRUE(eventually([&] { return blurred_points(screen) > sharp + 2000; })) << "the preview never showed";
  key_drawing("Escape");
  ASSERT_TRUE(eventually([&] { return !applying(screen) && blurred_points(screen) <= sharp + 100; }))
      << "Escape leaves the layer as it was";
  std::filesystem::remove(coarse_hold);
  std::vector<int> looks;
  ASSERT_TRUE(steady_looks(screen, looks, 0)) << "the canvas never came to rest:" << listed(looks);
  shot("cancelled_first_look");
  EXPECT_TRUE(std::ranges::all_of(looks, [&](int m) { return m <= sharp + 100; }))
      << "the preview came back over the cancelled layer: blurred points" << listed(looks) << ", " << sharp << " sharp";
  std::filesystem::remove(hold);
  EXPECT_EQ(program->terminate(), 0);
}

// A fill bucket click closing gaps over the whole layer, held after its first region while a
// file the test owns exists (QUORIL_HOLD_FILL), so "the fill still runs" is a state however
// fast or loaded the machine is. Escape stops a running fill and leaves the layer as it was;
// while another runs, the window answers each key with a frame that shows it, the fill's
// progress still up; released, the fill lands whole and one Undo takes it back.
TEST_F(FilterApplyWindow, ALongFillKeepsTheWindowDrawingAndCancelLeavesTheLayer) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // Window points: the canvas's middle; a strip of the canvas area above the fitted square
  // canvas, which shows the canvas only once the view is zoomed in; the fill's progress bar.
  constexpr std::array<int, 2> kCanvasMiddleAt{660, 420};
  constexpr std::array<int, 4> kAboveFittedCanvasRect{560, 74, 200, 20};
  constexpr std::array<int, 4> kFillBarRect{440, 324, 90, 12};
  const auto canvas_above = [&] {
    return test::count_window_points(screen.display, window, kAboveFittedCanvasRect,
                                     [](int r, int g, int b) { return r < 80 && g > 60 && g < 120 && b > 170; });
  };
  const auto fill_bar = [&] {
    return test::count_window_points(screen.display, window, kFillBarRect,
                                     [](int r, int g, int b) { return r > 200 && g > 140 && b < 60; });
  };
  const auto start_fill = [&] {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kCanvasMiddleAt[0]) + " " +
                          std::to_string(kCanvasMiddleAt[1]) + " click 1");
    settle_or_drawing();
  };
  for (int i = 0; i < 3; ++i) settle();
  const int blue = screen.count(40, 90, 200);
  ASSERT_GT(blue, 10000) << "the canvas shows";
  ASSERT_EQ(canvas_above(), 0) << "the fitted canvas already reaches the strip above it";
  std::ofstream(hold).put('1');
  key("shift+g");  // the Fill Bucket, closing gaps of 3 pixels as it starts

  start_fill();
  ASSERT_TRUE(test::eventually([&] { return fill_bar() > 20; })) << "the fill showed no progress";
  key_drawing("Escape");
  ASSERT_TRUE(test::eventually([&] { return fill_bar() == 0; })) << "Escape left the fill running";
  settle();
  shot("fill_cancelled");
  EXPECT_NEAR(screen.count(40, 90, 200), blue, 40) << "a cancelled fill leaves the layer as it was";

  start_fill();
  ASSERT_TRUE(test::eventually([&] { return fill_bar() > 20; })) << "the fill showed no progress";
  shot("filling");
  // Each key must come back as a frame showing it while the fill still runs: a window that
  // stops drawing, or draws only as the fill lands, fails the first step.
  struct Step {
    const char* keys;
    bool zoomed;
  };
  test::FrameReports drawn(display.name, window);
  for (const Step step : {Step{"ctrl+equal", true}, Step{"ctrl+minus", false}, Step{"ctrl+equal", true},
                          Step{"ctrl+minus", false}}) {
    drawn.take();
    run(display.name, std::string("xdotool key --clearmodifiers ") + step.keys);
    const bool shown = test::eventually([&] { return step.zoomed ? canvas_above() > 100 : canvas_above() == 0; });
    ASSERT_TRUE(shown) << step.keys << " during the fill never showed";
    EXPECT_GT(drawn.take(), 0) << step.keys << " showed without a frame drawn since";
    ASSERT_GT(fill_bar(), 20) << step.keys << " waited for the held fill to land";
  }
  shot("answered_during_fill");

  std::filesystem::remove(hold);
  ASSERT_TRUE(eventually([&] { return screen.count(40, 90, 200) < blue / 10; })) << "the fill lands";
  shot("filled");
  key("ctrl+z");
  const bool undone = eventually([&] { return screen.count(40, 90, 200) > blue - 40; });
  shot("fill_undone");
  ASSERT_TRUE(undone) << "one Undo takes the fill back";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
