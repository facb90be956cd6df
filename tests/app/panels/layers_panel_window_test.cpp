// The layers panel as a user reaches it in the real window, on a private virtual display with
// synthetic input (xdotool): the eye of the top row hides that layer on the canvas, Undo shows
// it again, and dragging the top row onto the lower part of the next one reorders the stack; a
// new layer mask takes the brush's and the smudge's strokes until its badge is clicked; a click
// that closes a row's menu neither toggles the eye nor picks the row it lands on.
// The canvas is read back from the screen. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "records/doc_file.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::PrivateDisplay;
using test::Program;
using test::run;
using test::Screen;

// Three opaque layers, bottom to top: blue, green and red (the active one): red shows. With
// `red_in_folder` the red layer sits in the folder "Top".
void write_document(const std::filesystem::path& path, bool red_in_folder = false) {
  DocFile doc;
  doc.width = 256;
  doc.height = 256;
  doc.dpi = 72.0f;
  doc.tile_size = 256;
  const std::array<std::array<std::uint8_t, 3>, 3> colours{{{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}};
  const std::array<const char*, 3> names{"Blue", "Green", "Red"};
  for (std::uint64_t i = 0; i < 3; ++i) {
    LayerData layer;
    layer.id = i;
    layer.name = names[i];
    layer.tiles.push_back(test::solid_tile_blob(colours[i][0], colours[i][1], colours[i][2]));
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = 2;
  if (red_in_folder) doc.groups.push_back(GroupData{10, "Top", 0, 1.0f, true, {2}});
  auto body = write_native_container(std::move(doc), std::nullopt);
  ASSERT_TRUE(body.has_value()) << body.error();
  auto saved = save_native_document_staged(std::move(*body), path);
  ASSERT_TRUE(saved.has_value()) << saved.error();
}

constexpr std::array<std::uint8_t, 3> kRed{255, 0, 0};
constexpr std::array<std::uint8_t, 3> kGreen{0, 255, 0};

// Window points of the Layers tab (right dock, default layout): the top row's eye and
// thumbnail, and the lower part of the second row.
constexpr std::array<int, 2> kTopEye{998, 211};
constexpr std::array<int, 2> kTopThumb{1062, 211};
constexpr std::array<int, 2> kSecondRowLower{1120, 257};
// The second row's name and the third row's, whose menu opens below it.
constexpr std::array<int, 2> kSecondRowName{1150, 244};
constexpr std::array<int, 2> kThirdRowName{1150, 277};
// The action bar's mask button, and the top row's mask badge once it has a mask.
constexpr std::array<int, 2> kMaskButton{1059, 438};
constexpr std::array<int, 2> kTopMaskBadge{1097, 211};
// The Folder opacity row under the folder "Top" and its blend row: the handle at 100% and a
// point past the track's start, where a drag holds the value at 0.
constexpr std::array<int, 2> kFolderOpacityHandle{1220, 280};
constexpr std::array<int, 2> kFolderOpacityTrackStart{1020, 280};
// The tool strip's Smudge button.
constexpr std::array<int, 2> kSmudgeButton{21, 299};
// Empty space of the tool settings panel, below its list of brush sections.
constexpr std::array<int, 2> kSettingsBlankSpot{100, 450};

struct LayersPanelWindow : ::testing::Test {
  PrivateDisplay display;
  test::TempFolder folder{"quoril-layers-panel"};
  std::unique_ptr<Program> program;
  std::string window;

  void SetUp() override { start(false); }
  void start(bool red_in_folder) {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "layers.quoril";
    write_document(path, red_in_folder);
    program = std::make_unique<Program>(display.name, std::vector<std::string>{path.string()});
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    settle();
  }
  // Waits until the program has handled the input sent so far: the interface reads the
  // pointer once a frame, so a press and the moves after it must reach it in separate frames.
  // A bound, not a check: an animating state (a drag in flight) never idles, and the steps'
  // own checks say whether the input did what it should.
  void settle() { program->settle(display.pid, std::chrono::seconds(5)); }
  void move(int x, int y) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    settle();
  }
  void click(int x, int y) {
    move(x, y);
    run(display.name, "xdotool click 1");
    settle();
  }
  void key(const std::string& keys) {
    run(display.name, "xdotool key --clearmodifiers " + keys);
    settle();
  }
  void shot(const std::string& name) {
    if (const char* shots = std::getenv("QUORIL_TEST_SHOTS"))
      run(display.name, std::string("import -window root ") + shots + "/" + name + ".png");
  }
  int shows(const std::array<std::uint8_t, 3>& c, Screen& screen) { return screen.count(c[0], c[1], c[2]); }
  // The row at `y` is the active one: the accent bar at its left edge shows.
  bool row_active(Screen& screen, int y) {
    const std::array<int, 4> bar{980, y - 6, 8, 12};
    return test::count_window_points(screen.display, window, bar, [](int r, int g, int b) {
             return r < 90 && g > 190 && b > 220;
           }) > 0;
  }
  // A brush stroke across the middle of the canvas.
  void stroke() {
    std::string cmd = "xdotool mousemove --window " + window + " 560 418 mousedown 1";
    for (int x = 570; x <= 760; x += 10) cmd += " mousemove --window " + window + " " + std::to_string(x) + " 418 sleep 0.03";
    run(display.name, cmd + " mouseup 1");
    settle();
  }
  // One drag down and up across the stroke's line, moving right a little each time.
  void smear() {
    std::string cmd = "xdotool mousemove --window " + window + " 600 418 mousedown 1";
    for (int x = 600, down = 1; x <= 720; x += 12, down = !down)
      for (int i = 1; i <= 12; ++i) {
        const int y = down ? 418 + i * 5 : 478 - i * 5;
        cmd += " mousemove --window " + window + " " + std::to_string(x + i) + " " + std::to_string(y) + " sleep 0.02";
      }
    run(display.name, cmd + " mouseup 1");
    std::this_thread::sleep_for(700ms);
  }
};

// The same three layers with the red one in a folder: the folder's row under its name shows
// the folder's blend mode and opacity.
struct LayersPanelFolderWindow : LayersPanelWindow {
  void SetUp() override { start(true); }
  void drag(int x0, int y0, int x1, int y1) {
    std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(x0) + " " + std::to_string(y0) +
                      " mousedown 1";
    for (int i = 1; i <= 10; ++i)
      cmd += " mousemove --window " + window + " " + std::to_string(x0 + (x1 - x0) * i / 10) + " " +
             std::to_string(y0 + (y1 - y0) * i / 10) + " sleep 0.03";
    run(display.name, cmd + " mouseup 1");
    settle();
  }
};

TEST_F(LayersPanelWindow, TheEyeHidesTheLayerAndADragReordersTheStack) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kRed, screen) > 100; })) << "the red canvas shows";
  const int canvas = shows(kRed, screen);
  shot("layers_panel_start");

  // The eye of the top row (Red): green shows; Undo shows the red layer again.
  click(kTopEye[0], kTopEye[1]);
  EXPECT_TRUE(eventually([&] { return shows(kGreen, screen) > canvas / 2; })) << "the red layer is hidden";
  shot("layers_panel_hidden");
  click(200, 450);  // the window takes the keyboard (a click on the canvas would paint)
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return shows(kRed, screen) > canvas / 2; })) << "Undo shows it again";

  // Red dragged by its thumbnail onto the lower part of Green's row goes under it: green shows.
  move(kTopThumb[0], kTopThumb[1]);
  run(display.name, "xdotool mousedown 1");
  settle();
  for (int y = kTopThumb[1]; y <= kSecondRowLower[1]; y += 6) move(kSecondRowLower[0], y);
  move(kSecondRowLower[0], kSecondRowLower[1]);
  run(display.name, "xdotool mouseup 1");
  EXPECT_TRUE(eventually([&] { return shows(kGreen, screen) > canvas / 2; })) << "red moved under green";
  shot("layers_panel_reordered");
}

// The Blue row's menu open: a click on Red's eye only closes it (red still shows), and so does
// a click on Green's row (Green is not made active); with no menu open the same click picks it.
TEST_F(LayersPanelWindow, AClickThatClosesARowsMenuReachesNoRow) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kRed, screen) > 100; })) << "the red canvas shows";
  const int canvas = shows(kRed, screen);
  const auto right_click = [&](const std::array<int, 2>& at) {
    move(at[0], at[1]);
    run(display.name, "xdotool click 3");
    settle();
  };
  right_click(kThirdRowName);
  shot("layers_panel_row_menu");
  click(kTopEye[0], kTopEye[1]);
  shot("layers_panel_row_menu_closed");
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(shows(kRed, screen), canvas / 2) << "the click that closed the menu hid the layer";
  ASSERT_TRUE(row_active(screen, kTopEye[1])) << "Red's row shows as the active one";
  right_click(kThirdRowName);
  click(kSecondRowName[0], kSecondRowName[1]);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(row_active(screen, kSecondRowName[1])) << "the click that closed the menu picked the row";
  EXPECT_TRUE(row_active(screen, kTopEye[1]));
  click(kSecondRowName[0], kSecondRowName[1]);
  EXPECT_TRUE(eventually([&] { return row_active(screen, kSecondRowName[1]); })) << "a click on the row picks it";
}

TEST_F(LayersPanelWindow, ANewMaskTakesTheStrokesUntilItsBadgeIsClicked) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kRed, screen) > 100; })) << "the red canvas shows";
  const int canvas = shows(kRed, screen);
  const int thumbnails = shows(kGreen, screen);  // the Green row's thumbnail

  // A mask on Red, then a black stroke: it hides red along its path and green shows there;
  // had it painted the layer, the path would be black.
  click(kMaskButton[0], kMaskButton[1]);
  key("b");
  stroke();
  shot("layers_panel_mask_stroke");
  EXPECT_TRUE(eventually([&] { return shows(kGreen, screen) > thumbnails + 20; })) << "the stroke went to the mask";

  // Smudge works on the mask too: dragged down from the line it spreads the hiding, and Undo
  // takes back the smear alone.
  std::this_thread::sleep_for(300ms);
  const int red_stroked = shows(kRed, screen);
  click(kSmudgeButton[0], kSmudgeButton[1]);
  smear();
  shot("layers_panel_mask_smudge");
  EXPECT_TRUE(eventually([&] { return shows(kRed, screen) < red_stroked - 200; })) << "the smear hid more of red";
  click(kSettingsBlankSpot[0], kSettingsBlankSpot[1]);  // the keyboard, without touching a setting
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(shows(kRed, screen) - red_stroked) < 20; })) << "Undo takes the smear away";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return shows(kGreen, screen) <= thumbnails; })) << "Undo takes the mask stroke away";

  // The badge of the active row ends mask editing: the next stroke paints the layer black.
  click(kTopMaskBadge[0], kTopMaskBadge[1]);
  key("b");
  stroke();
  shot("layers_panel_pixel_stroke");
  EXPECT_TRUE(eventually([&] { return shows(kRed, screen) < canvas - 20; })) << "the stroke shows";
  EXPECT_LE(shows(kGreen, screen), thumbnails) << "and it painted the layer, not the mask";
}

TEST_F(LayersPanelFolderWindow, TheFolderOpacityRowFadesTheFolder) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return shows(kRed, screen) > 100; })) << "the red layer shows through its folder";
  const int canvas = shows(kRed, screen);
  shot("layers-folder");
  // The Folder row's handle, at 100%, dragged to the start of its track: the folder fades out
  // and the green layer under it shows; one undo step brings the red back.
  drag(kFolderOpacityHandle[0], kFolderOpacityHandle[1], kFolderOpacityTrackStart[0], kFolderOpacityTrackStart[1]);
  shot("layers-folder-faded");
  EXPECT_TRUE(eventually([&] { return shows(kGreen, screen) > canvas / 2; })) << "the folder is see-through";
  click(200, 450);  // the window takes the keyboard (a click on the canvas would paint)
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return shows(kRed, screen) > canvas / 2; })) << "one undo step restores the folder";
}

}  // namespace
}  // namespace quoril
