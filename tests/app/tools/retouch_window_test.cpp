// Smudge in the real window, on a private virtual display with synthetic input (xdotool): a
// drag from a blue area across its hard edge into a yellow one shows the smear while the button
// is still held, the release leaves the canvas looking as it did under the held pointer, and
// Ctrl+Z brings the yellow back; on a layer mask the same holds for the smear of the mask. Under a Hue / Saturation adjustment layer an open Smudge or
// Brush stroke shows the canvas adjusted, as the release does. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "records/doc_file.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

constexpr std::array<int, 3> kBlue{20, 40, 160}, kYellow{240, 200, 40};
// Window points of the tool strip's Smudge button and the options bar's Smart Shape box.
constexpr std::array<int, 2> kSmudgeButton{21, 299}, kSmartShapeBox{997, 41};

// A band of the window as (r, g, b) per pixel, row by row.
struct Band {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::array<int, 3>> px;
  const std::array<int, 3>& at(int i, int j) const { return px[std::size_t(j) * width + i]; }
};

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > tolerance) return false;
  return true;
}

struct RetouchWindow : test::ProgramWindow {
  RetouchWindow() : ProgramWindow("quoril-retouch-window") {}

  // A 512 x 256 canvas: over a white paper, a layer blue on the left tile and yellow on the
  // right one, which is active.
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    DocFile doc = test::blank_doc_file(512, 256);
    LayerData paper;
    paper.name = "Paper";
    paper.tiles = {test::solid_tile_blob(255, 255, 255), test::solid_tile_blob(255, 255, 255)};
    doc.layers.push_back(std::move(paper));
    LayerData layer;
    layer.id = 1;
    layer.name = "Layer 1";
    layer.tiles = {test::solid_tile_blob(std::uint8_t(kBlue[0]), std::uint8_t(kBlue[1]), std::uint8_t(kBlue[2])),
                   test::solid_tile_blob(std::uint8_t(kYellow[0]), std::uint8_t(kYellow[1]), std::uint8_t(kYellow[2]))};
    doc.layers.push_back(std::move(layer));
    doc.active_layer = 1;
    const auto path = folder.path / "two-colours.quoril";
    test::write_doc_file(path, std::move(doc));
    start_with(path);
  }

  Band read_band(int x, int y, int width, int height) {
    Band b{x, y, width, height, {}};
    Display* d = XOpenDisplay(display.name.c_str());
    if (!d) return b;
    if (XImage* image = XGetImage(d, std::stoul(window), x, y, width, height, AllPlanes, ZPixmap)) {
      for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
          const unsigned long p = XGetPixel(image, i, j);
          b.px.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
        }
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    return b;
  }

  void drag_held_across(int edge, int y, int reach);
  template <class F>
  int changed_at_release(const Band& held, F&& band);
  template <class F, class S>
  void held_release_undo(const Band& before, F&& band, S&& shows_stroke, const std::string& shots);

  // The first yellow window column after the blue along row `y` (the view may blend a column
  // or two between them).
  std::optional<int> edge_at(int y) {
    const Band row = read_band(0, y, 1280, 1);
    std::optional<int> blue;
    for (int i = 0; i < row.width && i < int(row.px.size()); ++i) {
      if (near(row.at(i, 0), kBlue, 12)) blue = i;
      if (blue && i - *blue <= 3 && near(row.at(i, 0), kYellow, 12)) return i;
    }
    return std::nullopt;
  }
};

// Presses in the blue `reach` pixels before the edge and drags over it to as far into the
// yellow, the button still held. The drag ends well past the band next to the edge, so the
// brush outline stays clear of it.
void RetouchWindow::drag_held_across(int edge, int y, int reach) {
  std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(edge - reach) + " " +
                    std::to_string(y) + " mousedown 1";
  for (int i = 1; i <= 2 * reach / 5; ++i)
    cmd += " mousemove --window " + window + " " + std::to_string(edge - reach + i * 5) + " " + std::to_string(y) +
           " sleep 0.03";
  test::run(display.name, cmd);
}

// Releases the held stroke: how many pixels of `band` change from what the open stroke showed.
template <class F>
int RetouchWindow::changed_at_release(const Band& held, F&& band) {
  test::run(display.name, "xdotool mouseup 1");
  settle();
  const Band released = band();
  if (released.px.size() != held.px.size()) return int(held.px.size());
  int moved = 0;
  for (std::size_t i = 0; i < held.px.size(); ++i) moved += near(held.px[i], released.px[i], 3) ? 0 : 1;
  return moved;
}

// With a stroke held: the band shows it while the button is down, the release changes nothing
// of what it showed, and Ctrl+Z brings the band back as it was `before`. Screenshots are named
// after `shots`.
template <class F, class S>
void RetouchWindow::held_release_undo(const Band& before, F&& band, S&& shows_stroke, const std::string& shots) {
  Band held;
  EXPECT_TRUE(eventually([&] { return shows_stroke(held = band()); })) << "the stroke shows while dragging";
  // The stroke shows from its first moves on; the held state to compare is the one after the
  // last move has landed, which a loaded machine draws a few frames later.
  settle();
  held = band();
  shot(shots + "-held");
  EXPECT_EQ(changed_at_release(held, band), 0) << "pixels that changed at the release";
  shot(shots + "-released");
  EXPECT_TRUE(shows_stroke(band())) << "the release keeps the stroke";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] {
    const Band now = band();
    return std::equal(now.px.begin(), now.px.end(), before.px.begin(), before.px.end(),
                      [](const auto& a, const auto& b) { return near(a, b, 3); });
  })) << "undo brings the band back";
  shot(shots + "-undone");
}

TEST_F(RetouchWindow, SmudgeShowsWhileDraggingAndTheReleaseKeepsWhatWasShown) {
  constexpr int y = 412;
  std::optional<int> edge;
  ASSERT_TRUE(eventually([&] { return (edge = edge_at(y)).has_value(); })) << "the two colours meet on the canvas";
  const Band before = read_band(*edge + 4, y - 3, 24, 6);

  click(kSmudgeButton[0], kSmudgeButton[1]);
  drag_held_across(*edge, y, 80);
  // The smear shows over the yellow next to the edge while the stroke is still open: on
  // average its pixels are well off the yellow.
  const auto band = [&] { return read_band(*edge + 4, y - 3, 24, 6); };
  const auto smeared = [&](const Band& b) {
    long off = 0;
    for (const auto& p : b.px)
      for (int k = 0; k < 3; ++k) off += std::abs(p[k] - kYellow[k]);
    return !b.px.empty() && off > 45 * long(b.px.size());
  };
  // The smear shows while the stroke is open; the release writes it into the layer and the
  // canvas keeps what it showed; Undo brings the yellow back.
  held_release_undo(before, band, smeared, "retouch");
}

// The action bar's mask button: a new mask, which takes the strokes that follow.
constexpr std::array<int, 2> kMaskButton{1059, 438};

TEST_F(RetouchWindow, OnAMaskTheOpenSmudgeShowsAsTheReleaseAndUndoTakesItBack) {
  constexpr int y = 412;
  std::optional<int> edge;
  ASSERT_TRUE(eventually([&] { return (edge = edge_at(y)).has_value(); })) << "the two colours meet on the canvas";
  // A mask on the yellow layer, and a black brush line across the yellow that hides it: the
  // white paper shows along the line.
  click(kMaskButton[0], kMaskButton[1]);
  key("b");
  drag(*edge + 40, y, *edge + 220, y);
  settle();
  const auto band = [&] { return read_band(*edge + 110, y + 26, 24, 6); };
  const Band before = band();
  ASSERT_TRUE(std::all_of(before.px.begin(), before.px.end(), [](const auto& p) { return near(p, kYellow, 12); }))
      << "the band under the line shows the yellow";

  // Smudge pulls the hiding down from the line while the button is held: the band pales.
  click(kSmudgeButton[0], kSmudgeButton[1]);
  std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(*edge + 122) + " " +
                    std::to_string(y) + " mousedown 1";
  for (int i = 1; i <= 12; ++i)
    cmd += " mousemove --window " + window + " " + std::to_string(*edge + 122) + " " + std::to_string(y + i * 5) +
           " sleep 0.03";
  test::run(display.name, cmd);
  const auto paled = [](const Band& b) {
    long blue = 0;
    for (const auto& p : b.px) blue += p[2] - kYellow[2];
    return !b.px.empty() && blue > 30 * long(b.px.size());
  };
  // The release writes the mask once and the canvas keeps what it showed; Undo takes the smear
  // out of the mask.
  held_release_undo(before, band, paled, "retouch-mask");
}

// Window points: the Layer menu, its New submenu, the New Adjustment Layer entry and its Hue /
// Saturation entry (each reached by moving along the open menus), the Hue slider's handle in
// the adjustment window, and the colour layer's row in the layers panel once the adjustment
// layer sits above it.
using test::kLayerMenu;
constexpr std::array<std::array<int, 2>, 4> kToHueSaturation{{{150, 42}, {280, 42}, {310, 150}, {460, 150}}};
constexpr std::array<int, 2> kHueSaturationEntry{460, 222}, kHueHandle{662, 302}, kColourLayerRow{1100, 279};

TEST_F(RetouchWindow, UnderAnAdjustmentLayerTheOpenStrokeShowsAdjustedAsTheRelease) {
  constexpr int y = 412;
  std::optional<int> edge;
  ASSERT_TRUE(eventually([&] { return (edge = edge_at(y)).has_value(); })) << "the two colours meet on the canvas";
  const auto move_to = [&](const std::array<int, 2>& at) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(at[0]) + " " +
                                std::to_string(at[1]) + " sleep 0.3");
  };
  click(kLayerMenu[0], kLayerMenu[1]);
  for (const auto& at : kToHueSaturation) move_to(at);
  move_to(kHueSaturationEntry);
  test::run(display.name, "xdotool click 1");
  settle();
  // A third of the way round the hue circle: the blue and the yellow both turn.
  std::string turn = "xdotool mousemove --window " + window + " " + std::to_string(kHueHandle[0]) + " " +
                     std::to_string(kHueHandle[1]) + " sleep 0.3 mousedown 1 sleep 0.2";
  for (int dx = 10; dx <= 60; dx += 10)
    turn += " mousemove --window " + window + " " + std::to_string(kHueHandle[0] + dx) + " " +
            std::to_string(kHueHandle[1]) + " sleep 0.1";
  test::run(display.name, turn + " mouseup 1");
  settle();
  ASSERT_TRUE(eventually([&] { return !near(read_band(*edge + 30, y, 1, 1).at(0, 0), kYellow, 40); }))
      << "the hue turns the yellow";
  click(kColourLayerRow[0], kColourLayerRow[1]);  // the colour layer takes the strokes again

  // A smear, and a brush stroke (kept from turning into a shape while held) further down.
  for (const bool smudge : {true, false}) {
    const int row = smudge ? y : y + 60;
    if (smudge) {
      click(kSmudgeButton[0], kSmudgeButton[1]);
    } else {
      key("b");
      click(kSmartShapeBox[0], kSmartShapeBox[1]);
    }
    // Across the edge, from the stroke's middle down past its rim.
    const auto band = [&] { return read_band(*edge - 30, row - 3, 60, 30); };
    const Band turned = band();
    drag_held_across(*edge, row, 80);
    Band held;
    EXPECT_TRUE(eventually([&] {
      held = band();
      return held.px.size() == turned.px.size() && !near(held.at(34, 3), turned.at(34, 3), 10);
    })) << "the stroke shows while dragging; smudge " << smudge;
    // Compared after the last move has landed: until then the brush outline still crosses the
    // band on its way to where the drag ends.
    settle();
    held = band();
    shot(smudge ? "retouch-adjusted-smear-held" : "retouch-adjusted-brush-held");
    EXPECT_EQ(changed_at_release(held, band), 0) << "pixels that changed at the release; smudge " << smudge;
  }
}

}  // namespace
}  // namespace quoril
