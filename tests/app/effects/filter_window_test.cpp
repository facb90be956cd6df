// The filter dialog as a user reaches it in the real window, on a private virtual display with
// synthetic input (xdotool): Filter > Gaussian Blur previews on the canvas while the dialog is
// open (the wheel over the canvas does not zoom meanwhile), Escape gives the layer back its
// pixels, Enter applies the blur, and one Undo removes it. The canvas is read back from the
// screen. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <signal.h>

#include "app/app_fixture.h"
#include "tiles/tile_blob.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "records/doc_file.h"
#include "ui/real_display.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::shows;
using test::PrivateDisplay;
using test::Program;
using test::run;
using test::Screen;

// A 256 x 256 document of one opaque layer in 4-pixel red and blue stripes: a blur of radius
// 4 turns every stripe purple. `side`: a larger square of the same tile; `stripe`: wider stripes.
void write_striped_document(const std::filesystem::path& path, std::uint32_t side = 256, std::uint32_t stripe = 4) {
  std::vector<std::uint8_t> pixels(256 * 256 * 4);
  for (std::size_t y = 0; y < 256; ++y) {
    for (std::size_t x = 0; x < 256; ++x) {
      std::uint8_t* p = &pixels[(y * 256 + x) * 4];
      const bool red = (x / stripe) % 2 == 0;
      p[0] = red ? 255 : 0;
      p[1] = 0;
      p[2] = red ? 0 : 255;
      p[3] = 255;
    }
  }
  const TileBlob blob = pack_tile(pixels);
  DocFile doc = test::blank_doc_file(side, side);
  LayerData layer;
  layer.id = 0;
  layer.name = "Stripes";
  for (std::uint32_t i = 0; i < (side / 256) * (side / 256); ++i)
    layer.tiles.emplace_back(std::vector<std::uint8_t>(blob.begin(), blob.end()));
  doc.layers.push_back(std::move(layer));
  test::write_doc_file(path, std::move(doc));
}

// Window points of the menu bar's Filter menu and its Gaussian Blur entry.
constexpr std::array<int, 2> kFilterMenu{214, 14};
constexpr std::array<int, 2> kGaussianBlurItem{251, 78};

struct FilterWindow : test::ProgramWindow {
  FilterWindow() : ProgramWindow("quoril-filter-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "stripes.quoril";
    write_striped_document(path);
    start_with(path);
  }
  void open_gaussian_blur() {
    click(kFilterMenu[0], kFilterMenu[1]);
    std::this_thread::sleep_for(800ms);
    click(kGaussianBlurItem[0], kGaussianBlurItem[1]);
  }
};

TEST_F(FilterWindow, GaussianBlurPreviewsCancelsAppliesAndUndoes) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto red = [&] { return screen.count(255, 0, 0); };
  ASSERT_TRUE(eventually([&] { return red() > 400; })) << "the striped canvas shows";
  const int stripes = red();

  // The dialog's preview blurs the canvas while it is open; Escape puts the stripes back.
  open_gaussian_blur();
  EXPECT_TRUE(eventually([&] { return red() < stripes / 10; })) << "the preview shows on the canvas";
  shot("filter_preview");
  // The wheel over the bare canvas below the dialog would zoom out; under the open dialog
  // it leaves the view alone, so the stripes come back as large as before.
  run(display.name, "xdotool mousemove --window " + window + " 640 560 click --repeat 3 --delay 60 5");
  settle();
  key("Escape");
  EXPECT_TRUE(eventually([&] { return red() > stripes * 9 / 10; })) << "Cancel restores the layer at its zoom";
  shot("filter_cancelled");

  // Enter applies the blur; it stays after the dialog closes.
  open_gaussian_blur();
  EXPECT_TRUE(eventually([&] { return red() < stripes / 10; }));
  key("Return");
  std::this_thread::sleep_for(1s);
  EXPECT_LT(red(), stripes / 10) << "the applied blur stays";
  shot("filter_applied");

  // One Undo brings the stripes back.
  click(200, 450);  // the window takes the keyboard (on a panel: a click on the canvas paints)
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return red() > stripes * 9 / 10; })) << "Undo removes the blur in one step";
  shot("filter_undone");
}

// Cancel gives a large layer its pixels back at once: once the program has handled Escape,
// or a click on the dialog's Cancel button, and gone idle, the canvas shows the stripes again
// with nothing of the preview left over.
constexpr std::array<int, 2> kHundredPercent{514, 780};  // the status bar's 100% button
constexpr std::array<int, 2> kDialogCancel{694, 347};

TEST_F(FilterWindow, CancelShowsALargeLayerAgainAtOnce) {
  const auto big = folder.path / "big.quoril";
  write_striped_document(big, 4096);
  program.reset();
  start_with(big);
  click(kHundredPercent[0], kHundredPercent[1]);  // the stripes larger than the screen's pixels
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto red = [&] { return screen.count(255, 0, 0); };
  ASSERT_TRUE(eventually([&] { return red() > 400; })) << "the striped canvas shows";
  const int stripes = red();
  const struct {
    const char* name;
    std::function<void()> cancel;
  } cancels[] = {{"Escape", [&] { key("Escape"); }}, {"Cancel", [&] { click(kDialogCancel[0], kDialogCancel[1]); }}};
  for (const auto& c : cancels) {
    open_gaussian_blur();
    ASSERT_TRUE(eventually([&] { return red() < stripes / 10; })) << "the preview shows on the canvas";
    c.cancel();
    shot(std::string("filter_large_cancelled_by_") + c.name);
    EXPECT_GT(red(), stripes * 9 / 10) << "the preview stayed on the canvas after " << c.name;
  }
}

// Cancel over a whole poster-sized canvas, fitted in the window: the first frame after it shows
// the stripes everywhere, not the blur over the part whose tiles are not composited again yet.
// The program is stopped just after that frame, so the screen read is what it showed then.
TEST_F(FilterWindow, CancelShowsAFittedPosterSizedCanvasAgainAtOnce) {
  const auto big = folder.path / "poster.quoril";
  write_striped_document(big, 8192, 64);
  program.reset();
  start_drawing_with(big);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  auto red = [&] { return screen.count(255, 0, 0); };
  ASSERT_TRUE(shows([&] { return red() > 2000; }, "the striped canvas")) << "the striped canvas shows";
  settle();
  const int stripes = red();
  open_gaussian_blur();
  settle();
  double_click(569, 312);  // the radius, typed
  run(display.name, "xdotool key --clearmodifiers ctrl+a type 50");
  ASSERT_TRUE(eventually([&] { return red() < stripes / 20; })) << "the preview shows over the whole canvas";
  settle();
  run(display.name, "xdotool key --clearmodifiers Escape");
  // Until the program has handled the Escape and drawn after it: on a loaded machine the
  // frames of a poster-sized canvas come seconds apart.
  ASSERT_TRUE(settle_or_drawing(std::chrono::seconds(60))) << "the window never drew after the Escape";
  ::kill(program->pid, SIGSTOP);
  const int shown = red();
  shot("filter_poster_cancelled");
  ::kill(program->pid, SIGCONT);
  EXPECT_GT(shown, stripes * 9 / 10) << "the preview stayed on part of the canvas after Cancel";
}

}  // namespace
}  // namespace quoril
