// A long Image Size as a user meets it: after Apply the window keeps answering while the layers
// are resampled on a worker (held by a file the test owns, so the resize surely runs meanwhile), with the progress and a Cancel in the status bar; the resize
// lands as one undo step that saves, undoes and saves again; a cancelled one leaves the
// document and its history exactly as they were. Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "app/frame_trace.h"
#include "app/program_window.h"
#include "io/native/load/doc_file_loader.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/frame_gaps.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;

// The Image Size dialog's width field and Apply button.
constexpr int kWidthFieldX = 650, kWidthFieldY = 347, kApplyX = 778, kApplyY = 536;

std::optional<std::uint32_t> saved_width(const std::filesystem::path& path) {
  auto decoded = decode_document_at_path(path);
  if (!decoded) return std::nullopt;
  return decoded->record.width;
}

struct CanvasResizeWindow : test::ProgramWindow {
  CanvasResizeWindow() : ProgramWindow("quoril-canvas-resize-window") {}
  std::filesystem::path painting;
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    painting = folder.path / "painting.quoril";
    test::write_solid_document(painting, 4096, 4096, 40, 160, 90);
    // A resize waits once its first layer is read while `hold` exists, a canvas's first look while
    // `look_hold` does; until a test makes them, neither does. Each frame the window presents
    // is told in `frames` (the canvas's size and what its area showed).
    start_drawing_with(painting, {{"QUORIL_HOLD_RESIZE", hold.string()},
                                  {"QUORIL_HOLD_COARSE_PICTURE", look_hold.string()},
                                  {"QUORIL_FRAME_TRACE", frames.string()}});
  }
  std::filesystem::path hold = folder.path / "hold", look_hold = folder.path / "look_hold",
                        frames = folder.path / "frames";

  // Opens Image Size from the command palette and types the width (the height follows).
  void type_image_width(const std::string& width) {
    key("ctrl+k");
    run(display.name, "xdotool type 'Image Size'");
    key("Return");
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kWidthFieldX) + " " +
                          std::to_string(kWidthFieldY) + " click --repeat 2 1");
    settle();
    run(display.name, "xdotool key ctrl+a type " + width);
    settle();
    shot("image_size_" + width);
  }
  // ... and applies it.
  void apply_image_width(const std::string& width) {
    type_image_width(width);
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kApplyX) + " " +
                          std::to_string(kApplyY) + " click 1");
  }
  int progress_points(test::Screen& screen) {
    return test::status_bar_progress(screen.display, window);
  }
  bool click_status_cancel(test::Screen& screen) { return test::click_status_cancel(display.name, screen.display, window); }
  // Saves in place and waits until the file holds a canvas this wide.
  bool saves_at_width(std::uint32_t width) {
    key_drawing("ctrl+s");
    return eventually([&] { return saved_width(painting) == width; });
  }
};

TEST_F(CanvasResizeWindow, ALongImageSizeAnswersTheWindowAndCancelLeavesTheDocument) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(40, 160, 90) > 2000; })) << "the painting never showed";

  std::ofstream(hold).put('1');
  apply_image_width("8192");
  // While the layers are resampled (held once the first layer is read) the window answers the pointer:
  // the menu titles light up under it in turn, the progress still up in the status bar.
  ASSERT_TRUE(eventually([&] { return progress_points(screen) > 0; })) << "no progress showed";
  shot("image_size_resizing");
  ASSERT_NO_FATAL_FAILURE(test::expect_answered_while_held(display.name, window,
                                                           test::menu_hover_steps(screen.display, window),
                                                           [&] { return progress_points(screen) > 0; },
                                                           "the image was resized"));
  // Let go two bands of the new canvas at a time: each time the bar grows while the canvas still
  // has its old size, where a bar that moved only between a layer's read, resample, pack and
  // tiles would stand still through the resample. The hold file is replaced whole, so the
  // resize never reads it half written.
  const int held_points = progress_points(screen);
  const auto old_size = [&] {
    const auto traced = test::traced_frames(frames);
    return !traced.empty() && traced.back().size == "4096x4096";
  };
  const auto let_bands = [&](int n) {
    const std::filesystem::path next = folder.path / "hold.next";
    std::ofstream(next) << "bands " << n;
    std::filesystem::rename(next, hold);
  };
  std::set<int> lengths;
  int last = held_points;
  for (int n = 2; n <= 8; n += 2) {
    let_bands(n);
    const auto grew = [&] {
      const int now = progress_points(screen);
      if (now <= last) return false;
      last = now;
      return true;
    };
    ASSERT_TRUE(eventually(grew)) << "the progress stood still while the layer was resampled (held at " << held_points
                                  << " points, then " << lengths.size() << " lengths, " << n << " bands let through)";
    EXPECT_TRUE(old_size()) << "the canvas changed size before its bands were made";
    lengths.insert(last);
  }
  EXPECT_EQ(lengths.size(), 4u);
  std::filesystem::remove(hold);
  // The resize lands, then the larger canvas is composited over some frames (its own progress).
  const auto ended = [&] { return progress_points(screen) == 0; };
  // Resampling 8192 x 8192 on a small, busy machine is slow: the wait lasts while it works.
  ASSERT_TRUE(test::shows(ended, "the resize ending")) << "the resize never ended";
  shot("image_size_landed");
  EXPECT_TRUE(saves_at_width(8192)) << "the resized canvas was not saved";
  key("ctrl+z");
  EXPECT_TRUE(saves_at_width(4096)) << "the undo did not bring the canvas back";

  // Cancel in the status bar: the document stays as it was, and so does its history (the
  // resize undone above is still there to redo).
  std::ofstream(hold).put('1');
  apply_image_width("16384");
  ASSERT_TRUE(eventually([&] { return progress_points(screen) > 0; })) << "no progress showed";
  ASSERT_TRUE(click_status_cancel(screen)) << "no progress bar to cancel";
  EXPECT_TRUE(eventually([&] { return progress_points(screen) == 0; })) << "Cancel left the progress showing";
  shot("image_size_cancelled");
  std::filesystem::remove(hold);
  EXPECT_TRUE(saves_at_width(4096));
  key("ctrl+shift+z");
  EXPECT_TRUE(saves_at_width(8192)) << "the cancelled resize took the redo step";
  EXPECT_EQ(program->terminate(), 0);
}

// A canvas that changes size keeps showing its picture until the new size shows whole, which
// then comes in one frame: no frame between them shows the canvas area's backdrop or the
// undrawn field of a canvas not yet drawn, in an Image Size, its undo or its redo. The new
// size's first look is held until a frame of that size has been presented, so the wait between
// the two pictures surely comes.
TEST_F(CanvasResizeWindow, ACanvasChangingSizeShowsItsPictureUntilTheNewSizeShowsWhole) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // The middle of the fitted canvas, sampled every second pixel.
  constexpr std::array<int, 4> kMiddle{580, 340, 150, 150};
  constexpr int kAll = 75 * 75;
  const auto green = [&] {
    return test::count_window_points(screen.display, window, kMiddle, [](int r, int g, int b) {
      return std::abs(r - 40) < 12 && std::abs(g - 160) < 12 && std::abs(b - 90) < 12;
    });
  };
  ASSERT_TRUE(eventually([&] { return green() == kAll; })) << "the painting never showed";
  // The resize is staged while the dialog has gone and the painting shows again.
  std::ofstream(hold).put('1');
  apply_image_width("8000");
  ASSERT_TRUE(eventually([&] { return progress_points(screen) > 0 && green() == kAll; })) << "no progress showed";
  const auto step = [&](const std::string& what, const std::function<void()>& act, const std::string& size) {
    std::string name = "size_changed_" + what;
    std::replace(name.begin(), name.end(), ' ', '_');
    const std::size_t before = test::traced_frames(frames).size();
    std::ofstream(look_hold).put('1');
    act();
    int grey_looks = 0;
    bool released = false, settled = false;
    std::vector<test::TracedFrame> traced;
    for (const auto until = std::chrono::steady_clock::now() + 120s; !settled && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(5ms)) {
      const int shown = green();
      grey_looks += shown >= 0 && shown < kAll * 9 / 10;
      traced = test::traced_frames(frames);
      const auto of_size = [&](const test::TracedFrame& f) { return f.size == size; };
      if (!released && std::any_of(traced.begin() + std::ptrdiff_t(before), traced.end(), of_size)) {
        shot(name + "_waiting");  // the picture before, with the new size's progress
        std::filesystem::remove(look_hold);  // a frame of the new size came before its first look
        released = true;
      }
      settled = released && !traced.empty() && traced.back().size == size && traced.back().shown == 'c' && shown == kAll &&
                progress_points(screen) == 0;
    }
    std::filesystem::remove(look_hold);
    ASSERT_TRUE(settled) << what << ": the canvas never showed whole at " << size;
    const auto backdrops = std::count_if(traced.begin() + std::ptrdiff_t(before), traced.end(),
                                         [](const auto& f) { return f.shown != 'c' && f.shown != 'h'; });
    const auto held = std::count_if(traced.begin() + std::ptrdiff_t(before), traced.end(),
                                    [](const auto& f) { return f.shown == 'h'; });
    std::printf("%s: %zu frames until whole at %s, %td of them the picture before, %td the backdrop; %d grey looks\n",
                what.c_str(), traced.size() - before, size.c_str(), held, backdrops, grey_looks);
    EXPECT_EQ(backdrops, 0) << what << ": frames showed the backdrop where the canvas was";
    EXPECT_EQ(grey_looks, 0) << what << ": the canvas area showed grey between the two pictures";
    shot(name);
  };
  step("Image Size", [&] { std::filesystem::remove(hold); }, "8000x8000");
  step("Undo", [&] { run(display.name, "xdotool key ctrl+z"); }, "4096x4096");
  step("Redo", [&] { run(display.name, "xdotool key ctrl+shift+z"); }, "8000x8000");
  EXPECT_TRUE(saves_at_width(8000)) << "the redone resize was not saved";
  EXPECT_EQ(program->terminate(), 0);
}

// A click beside the dialog closes Image Size as its Cancel does: the typed width is
// thrown away and the canvas keeps its size.
TEST_F(CanvasResizeWindow, ABackdropClickClosesImageSizeAndResizesNothing) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(40, 160, 90) > 2000; })) << "the painting never showed";
  const int shown = screen.count(40, 160, 90);
  type_image_width("8192");
  // The backdrop dims the painting while the dialog is up.
  ASSERT_LT(screen.count(40, 160, 90), shown / 2) << "the dialog's backdrop never showed";
  run(display.name, "xdotool mousemove --window " + window + " 1100 600 click 1");
  settle();
  shot("image_size_backdrop_click");
  EXPECT_TRUE(eventually([&] { return screen.count(40, 160, 90) >= shown * 9 / 10; })) << "the dialog stayed up";
  EXPECT_TRUE(saves_at_width(4096)) << "the typed width was applied";
  EXPECT_EQ(program->terminate(), 0);
}

// A square canvas rotated keeps its size, so every tile is composited again over the picture
// before the rotation: the view shows the rotated canvas whole at once, never a band of it
// over the old one, and so does the undo. The canvas is blue on its left half and yellow on its
// right: turned clockwise, its top-right quarter goes blue and its bottom-left yellow, which a
// band coming from the top shows one before the other.
struct CanvasRotateWindow : test::ProgramWindow {
  CanvasRotateWindow() : ProgramWindow("quoril-canvas-rotate-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "halves.quoril";
    DocFile doc = test::blank_doc_file(4096, 4096);
    LayerData halves;
    halves.id = 1;
    halves.name = "Halves";
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        halves.tiles.push_back(x < 8 ? test::solid_tile_blob(40, 90, 200) : test::solid_tile_blob(240, 220, 40));
    doc.layers.push_back(std::move(halves));
    test::write_doc_file(path, std::move(doc));
    start_with(path, {});
  }
};

TEST_F(CanvasRotateWindow, ARotatedSquareCanvasShowsWholeAtOnceAndSoDoesItsUndo) {
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // Quarters of the fitted square canvas (window points), each 150 points square, read in one
  // image a look: two reads could fall either side of the frame that turns the canvas, and
  // show a band that no frame showed.
  constexpr std::array<int, 4> kBoth{440, 180, 430, 470};
  constexpr std::array<int, 2> kTopRight{280, 0}, kBottomLeft{0, 320};  // within kBoth
  constexpr int kAll = 75 * 75;
  // The blue points of each quarter (every second pixel), none when the window was not read.
  const auto look = [&]() -> std::optional<std::array<int, 2>> {
    XImage* image = test::read_window_area(screen.display, window, kBoth);
    if (!image) return std::nullopt;
    const auto blue_in = [&](const std::array<int, 2>& at) {
      int n = 0;
      for (int y = 0; y < 150 && at[1] + y < image->height; y += 2)
        for (int x = 0; x < 150 && at[0] + x < image->width; x += 2) {
          const unsigned long p = XGetPixel(image, at[0] + x, at[1] + y);
          const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
          n += std::abs(r - 40) < 24 && std::abs(g - 90) < 24 && std::abs(b - 200) < 24;
        }
      return n;
    };
    const std::array<int, 2> out{blue_in(kTopRight), blue_in(kBottomLeft)};
    XDestroyImage(image);
    return out;
  };
  ASSERT_TRUE(eventually([&] {
    const auto l = look();
    return l && (*l)[1] == kAll && (*l)[0] == 0;
  })) << "the halves never showed";
  // The looks until both quarters show the canvas as `turned` says; a look with one of them
  // as it will be and the other as it was is a band of the new canvas over the old.
  const auto banded_looks = [&](bool turned) {
    int banded = 0;
    const auto until = std::chrono::steady_clock::now() + 120s;  // a bound against a hang only
    while (std::chrono::steady_clock::now() < until) {
      const auto l = look();
      if (!l) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      const bool top_right = (*l)[0] == (turned ? kAll : 0);
      const bool bottom_left = (*l)[1] == (turned ? 0 : kAll);
      if (top_right && bottom_left) return banded;
      banded += top_right != bottom_left;
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  };
  // From the Image menu (the command palette would dim the canvas while it is up).
  click(96, 14);
  hover(128, 132);  // Rotate Canvas
  run(display.name, "xdotool mousemove --window " + window + " 340 132 click 1");  // Rotate 90 Clockwise
  EXPECT_EQ(banded_looks(true), 0) << "the rotated canvas came a band at a time over the old one (-1: never)";
  shot("rotated");
  run(display.name, "xdotool key --clearmodifiers ctrl+z");
  EXPECT_EQ(banded_looks(false), 0) << "the undone rotation came a band at a time over the rotated canvas (-1: never)";
  shot("rotation_undone");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
