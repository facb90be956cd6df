// A part of the window whose pixels were lost (as where another window covered it on an X
// server that keeps no copy), in the real window on a private virtual display: the program,
// which sends the window only what changed between frames, sends it the whole frame again
// when the server asks for the area to be drawn (where frames go whole, there is nothing to
// see, and the test says so). And after every kind of change a user makes (a hover, a menu
// opened and closed, a dialog over the canvas and gone, a zoom, a tab switch, the window
// resized), the window shows exactly the whole frame the program sends when the server asks for
// all of it; a played frame is sent as its boxes (the canvas, the playhead, the frame number),
// not the whole window. The screen is read back. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/app_fixture.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "document/tile_grid.h"
#include "records/doc_file.h"
#include "tiles/tile.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// Over the canvas and the panel left of it, in window pixels.
constexpr std::array<int, 4> kCovered{150, 150, 500, 300};

struct UncoveredWindow : test::ProgramWindow {
  UncoveredWindow() : ProgramWindow("quoril-uncovered-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(UncoveredWindow, AnAreaToDrawAgainGetsTheWholeFrame) {
  const auto path = folder.path / "page.quoril";
  test::write_solid_document(path, 256, 256, 200, 120, 60);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  const auto drawn = [](int r, int g, int b) { return r + g + b > 0; };
  const int points = (kCovered[2] / 2) * (kCovered[3] / 2);
  ASSERT_TRUE(test::shows([&] { return test::count_window_points(screen.display, window, kCovered, drawn) > points / 2; },
                          "the interface over the area"));
  const int before = test::count_window_points(screen.display, window, kCovered, drawn);

  // Only where frames go in boxes can the covered area be left as the server had it: a change
  // as small as a menu title's highlight must write less than the window.
  Display* d = screen.display;
  const ::Window target = std::stoul(window);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(d, target, &attributes));
  const long whole = long{attributes.width} * attributes.height;
  long hovered = 0;
  {
    test::PresentedAreas presented(d, target);  // let go of while the window is there
    presented.largest();
    for (const auto& at : {test::kLayerMenu, std::array<int, 2>{kCovered[0] + 40, kCovered[1] + 40}}) {
      hover(at[0], at[1]);
      hovered = std::max(hovered, presented.largest());
    }
  }
  if (hovered < 0) GTEST_SKIP() << "needs the Damage extension";
  if (hovered == 0 || hovered >= whole)
    GTEST_SKIP() << "frames go to this window whole (largest write " << hovered << " of " << whole
                 << " pixels), so no part of it is left undrawn";

  // The area's pixels lost, as the X server loses what another window covered where it keeps
  // no copy of it: painted black by another client, and the program told to draw it again.
  GC gc = XCreateGC(d, target, 0, nullptr);
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  XFillRectangle(d, target, gc, kCovered[0], kCovered[1], unsigned(kCovered[2]), unsigned(kCovered[3]));
  XFreeGC(d, gc);
  XSync(d, False);
  XClearArea(d, target, kCovered[0], kCovered[1], unsigned(kCovered[2]), unsigned(kCovered[3]), True);
  XSync(d, False);

  EXPECT_TRUE(test::shows(
      [&] { return test::count_window_points(d, window, kCovered, drawn) >= before; }, "the area drawn again"))
      << "points drawn: " << test::count_window_points(d, window, kCovered, drawn) << " of " << before << " before";
  shot("uncovered");
  EXPECT_EQ(program->terminate(), 0);
}

// An animation of `frames` frames, each one colour over the whole canvas, saved in Animation
// mode so that Return plays it.
void write_coloured_animation(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                              std::uint32_t frames) {
  const std::uint64_t cells = std::uint64_t{(width + 255) / 256} * ((height + 255) / 256);
  DocFile file = test::blank_doc_file(width, height);
  LayerData layer;
  layer.name = "Layer 1";
  layer.tiles.assign(cells, test::solid_tile_blob(255, 255, 255));
  file.layers.push_back(std::move(layer));
  file.active_layer = 0;
  test::write_animation(path, std::move(file), frames, [cells](App& app, std::uint32_t f) {
    std::vector<std::uint8_t> pixels(std::size_t{256} * 256 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = std::uint8_t(40 + f * 25);
      pixels[i + 1] = std::uint8_t(200 - f * 20);
      pixels[i + 2] = 90;
      pixels[i + 3] = 255;
    }
    const TileRef tile = tile_from_pixels(app.store, pixels);
    // The frames are the active layer's.
    DocumentLayers& layers = app.live->content.layers_state;
    for (std::uint64_t c = 0; c < cells; ++c) set_layer_cell(layers.layers[layers.active_layer], c, tile);
  });
}

struct PlayedFramesWindow : test::ProgramWindow {
  PlayedFramesWindow() : ProgramWindow("quoril-played-frames-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

// What each played frame costs the window's server: on the software renderer the window is
// sent the boxes a frame drew, a share of the window, where each whole frame was sent before.
TEST_F(PlayedFramesWindow, APlayedFrameIsSentAsItsBoxes) {
  const auto path = folder.path / "played.quoril";
  ASSERT_NO_FATAL_FAILURE(write_coloured_animation(path, 640, 360, 8));
  ASSERT_NO_FATAL_FAILURE(start_with(path));
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const ::Window target = std::stoul(window);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(screen.display, target, &attributes));
  const long whole = long{attributes.width} * attributes.height;
  test::PresentedAreas presented(screen.display, target);
  if (presented.largest() < 0) GTEST_SKIP() << "needs the Damage extension";
  key("Return");  // play
  // The frames played: what the window was sent, counted over many of them.
  long largest = 0;
  int reports = 0;
  const auto frames_played = [&] {
    const auto [most, count] = presented.reports();
    largest = std::max(largest, most);
    reports += count;
    return reports >= 60;
  };
  ASSERT_TRUE(test::eventually(frames_played)) << "the window drew " << reports << " times while playing";
  shot("playing");
  test::run(display.name, "xdotool key --clearmodifiers Return");  // stop
  EXPECT_GT(largest, 0);
  EXPECT_LT(largest, whole * 3 / 4) << "the largest part of the window one played frame wrote, of " << whole;
  EXPECT_EQ(program->terminate(), 0);
}

struct BoxedFramesWindow : test::ProgramWindow {
  BoxedFramesWindow() : ProgramWindow("quoril-boxed-frames-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(BoxedFramesWindow, EveryChangeLeavesTheWindowAsTheWholeFrame) {
  // Names long enough that a click near a tab's left end lands on its name, not its close box.
  const auto red = folder.path / "the red one.quoril";
  const auto green = folder.path / "the green one.quoril";
  test::write_solid_document(red, 640, 480, 200, 40, 40);
  test::write_solid_document(green, 480, 640, 40, 160, 60);
  program = std::make_unique<test::Program>(display.name, std::vector<std::string>{red.string(), green.string()});
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto green_shown = [&] {
    return test::count_window_points(screen.display, window, {420, 200, 400, 400},
                                     [](int r, int g, int b) { return r < 70 && g > 130 && b < 90; });
  };
  ASSERT_TRUE(test::shows([&] { return green_shown() > 1000; }, "the green document")) << "the canvas never showed";
  settle();
  const auto tabs = test::document_tab_row();
  ASSERT_TRUE(tabs);
  const std::string first_tab = std::to_string(int(tabs->min.x + 24)) + " " + std::to_string(int(tabs->center().y));

  // Each step as xdotool takes it, and what it changes.
  const std::vector<std::pair<std::string, std::string>> steps{
      {"mousemove --window " + window + " " + std::to_string(test::kLayerMenu[0]) + " " +
           std::to_string(test::kLayerMenu[1]),
       "a menu title hovered"},
      {"click 1", "the Layer menu open over the panels"},
      {"key --clearmodifiers Escape", "the menu closed"},
      {"key --clearmodifiers ctrl+equal", "the view zoomed in"},
      {"key --clearmodifiers ctrl+n", "the New Document dialog over the dimmed window"},
      {"key --clearmodifiers Escape", "the dialog closed"},
      // The pointer then rests on the menu bar's empty middle, where no tooltip comes up late.
      {"mousemove --window " + window + " " + first_tab + " click 1 mousemove --window " + window + " 600 14",
       "the other tab shown"},
      {"key --clearmodifiers ctrl+minus", "the view zoomed out"},
      {"windowsize " + window + " 1100 720", "the window made smaller"},
      {"mousemove --window " + window + " 600 400", "the pointer over the canvas"},
  };
  for (const auto& [command, what] : steps) {
    test::run(display.name, "xdotool " + command);
    settle();
    std::string name = what;
    std::ranges::replace(name, ' ', '_');
    shot(name);
    EXPECT_EQ(test::window_pixels_unlike_whole_frame(screen.display, window), 0) << "after " << what;
  }
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
