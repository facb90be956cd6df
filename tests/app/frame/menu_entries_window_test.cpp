// Menu entries and preferences as a user meets them in the real window, on a private virtual
// display with synthetic input (xdotool): entries that cannot act are greyed and Help's manual
// is handed to the browser; Preferences' switches show the settings and turn both ways; the
// Interface Scale slider keeps the menu still while it is dragged and applies on release; and
// a slider's value stays readable beside its thumb. Read back from the screen and the saved
// settings. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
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
using test::run;
using test::Screen;

// Enabled menu text is near white; greyed text stays below this in every channel.
bool bright(int r, int g, int b) { return r > 170 && g > 170 && b > 170; }
bool cyan(int r, int g, int b) { return r < 90 && g > 190 && b > 220; }

struct MenuEntriesWindow : test::ProgramWindow {
  MenuEntriesWindow() : ProgramWindow("quoril-menu-entries-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  // Starts on a blue 256 x 256 document (one raster layer without a mask) with further
  // environment, and gives the window the keyboard with a click on a panel.
  void start_blue(Screen& screen, std::vector<std::pair<std::string, std::string>> env = {}) {
    const auto path = folder.path / "blue.quoril";
    test::write_solid_document(path, 256, 256, 0, 0, 255);
    program = std::make_unique<test::Program>(display.name, std::vector<std::string>{path.string()}, std::move(env));
    window = program->window();
    ASSERT_FALSE(window.empty()) << "the main window never appeared";
    settle();
    ASSERT_NE(screen.display, nullptr);
    ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "the blue canvas shows";
    click(200, 450);
  }
  // An open menu keeps drawing: the steps wait for frames drawn since rather than for idle.
  void move(int x, int y) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    settle_or_drawing();
  }
  void click_menu(int x, int y) {
    move(x, y);
    run(display.name, "xdotool click 1");
    settle_or_drawing();
  }
  int points(Screen& screen, const std::array<int, 4>& rect, bool (*match)(int, int, int)) {
    return test::count_window_points(screen.display, window, rect, match);
  }
  std::string settings_text() const {
    std::ifstream in(program->home / "config" / "quoril" / "settings.toml");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::optional<std::string> setting(const std::string& key) const {
    const std::string text = settings_text();
    const auto at = text.find("\n" + key + " = ");
    if (at == std::string::npos) return std::nullopt;
    const auto from = at + key.size() + 4;
    return text.substr(from, text.find('\n', from) - from);
  }
  // Edit > Preferences, its submenu open beside it.
  void open_preferences() {
    click_menu(59, 14);
    move(100, 312);
  }
};

// On a raster layer without a mask, Layer > Mask offers Add Layer Mask while Apply,
// Enable/Disable and Delete Layer Mask are greyed, as Rasterize Text is under Rasterize; Help >
// Quoril Manual hands the manual shipped beside the program to the browser.
TEST_F(MenuEntriesWindow, EntriesThatCannotActAreGreyedAndTheManualOpens) {
  const auto bin = folder.path / "bin";
  std::filesystem::create_directories(bin);
  const auto opened = folder.path / "opened.txt";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  Screen screen(display.name);
  start_blue(screen, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  if (HasFatalFailure()) return;
  click_menu(136, 14);  // Layer
  move(160, 114);       // Mask
  shot("layer_menu");
  const std::array<int, 4> add_mask{262, 108, 120, 12};
  ASSERT_TRUE(eventually([&] { return points(screen, add_mask, bright) > 2; }))
      << "Layer > Mask opens with Add Layer Mask: " << points(screen, add_mask, bright);
  shot("layer_mask_submenu");
  for (const int y : {216, 234, 252})
    EXPECT_EQ(points(screen, {262, y, 120, 12}, bright), 0) << "a mask entry at y " << y << " is not greyed";
  move(160, 150);  // Rasterize
  const std::array<int, 4> rasterize_text{262, 144, 120, 12};
  ASSERT_TRUE(eventually([&] { return points(screen, add_mask, bright) == 0; })) << "the Rasterize submenu replaces Mask's";
  std::this_thread::sleep_for(300ms);
  shot("layer_rasterize_submenu");
  EXPECT_EQ(points(screen, rasterize_text, bright), 0) << "Rasterize Text is offered on a raster layer";
  move(334, 14);  // Help: with a menu open, the pointer over its title opens it
  const std::array<int, 4> manual{340, 36, 80, 12};
  ASSERT_TRUE(eventually([&] { return points(screen, manual, bright) > 2; })) << "Help > Quoril Manual is offered";
  shot("help_menu");
  click_menu(370, 42);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(opened); })) << "the manual never reached the browser";
  std::this_thread::sleep_for(200ms);
  std::ifstream in(opened);
  std::string url;
  std::getline(in, url);
  EXPECT_TRUE(url.starts_with("file://")) << url;
  EXPECT_TRUE(url.ends_with("/manual/index.html")) << url;
  EXPECT_EQ(program->terminate(), 0);
}

// Preferences' two switches show what the settings hold: Show Home Screen on Startup starts
// on and Outline uneven SVG strokes off, and each click turns one the other way, both on the
// screen and in the saved settings.
TEST_F(MenuEntriesWindow, PreferenceSwitchesShowTheSettingsAndTurnBothWays) {
  Screen screen(display.name);
  start_blue(screen);
  if (HasFatalFailure()) return;
  const std::array<int, 4> show_home{281, 618, 20, 20}, outline{281, 590, 20, 20};
  const auto ticked = [&](const std::array<int, 4>& box) { return points(screen, box, cyan) > 4; };
  open_preferences();
  ASSERT_TRUE(eventually([&] { return ticked(show_home); })) << "Show Home Screen on Startup shows on";
  EXPECT_TRUE(ticked(outline)) << "Outline uneven SVG strokes shows off";
  shot("preferences_at_start");
  // The submenu stays open across the clicks.
  for (const bool home_on : {false, true}) {
    click_menu(291, 628);
    EXPECT_TRUE(eventually([&] { return ticked(show_home) == home_on; })) << "the switch does not show " << home_on;
    EXPECT_TRUE(eventually([&] { return setting("show_home_on_startup") == (home_on ? "true" : "false"); }))
        << "saved " << setting("show_home_on_startup").value_or("nothing") << " after turning it " << home_on;
  }
  click_menu(291, 600);
  EXPECT_TRUE(eventually([&] { return !ticked(outline); })) << "Outline uneven SVG strokes does not show off";
  EXPECT_TRUE(eventually([&] { return setting("svg_outline_uneven_strokes") == "false"; }))
      << setting("svg_outline_uneven_strokes").value_or("nothing");
  shot("preferences_after_clicks");
  EXPECT_EQ(program->terminate(), 0);
}

// The Interface Scale slider dragged right from 1.00x: while the button is held the menu does
// not move under the pointer (its text stays where it was), and the scale the drag ended on,
// above 1.00x, applies and is saved on release.
TEST_F(MenuEntriesWindow, InterfaceScaleAppliesWhenTheDragEnds) {
  Screen screen(display.name);
  start_blue(screen);
  if (HasFatalFailure()) return;
  open_preferences();
  const std::array<int, 4> show_home_text{309, 622, 120, 12};
  ASSERT_TRUE(eventually([&] { return points(screen, show_home_text, bright) > 2; })) << "Preferences opens";
  const int text_before = points(screen, show_home_text, bright);
  std::string cmd = "xdotool mousemove --window " + window + " 409 498 mousedown 1";
  for (int x = 415; x <= 470; x += 5) cmd += " mousemove --window " + window + " " + std::to_string(x) + " 498 sleep 0.03";
  run(display.name, cmd);
  settle_or_drawing();
  std::this_thread::sleep_for(300ms);
  shot("interface_scale_dragging");
  EXPECT_NEAR(points(screen, show_home_text, bright), text_before, text_before / 10 + 2)
      << "the menu moved while the slider was dragged";
  run(display.name, "xdotool mouseup 1");
  settle_or_drawing();
  ASSERT_TRUE(eventually([&] { return setting("ui_scale").has_value(); })) << "no scale was saved on release";
  const double scale = std::stod(*setting("ui_scale"));
  EXPECT_GT(scale, 1.1) << "a drag to the right ended below where it went";
  EXPECT_LT(scale, 2.0);
  std::this_thread::sleep_for(500ms);
  shot("interface_scale_applied");
  EXPECT_EQ(program->terminate(), 0);
}

// The brush Size slider's value stays readable wherever the thumb is: with the thumb moved
// onto where the value sat, no value text lies on the thumb and the value shows beside it.
TEST_F(MenuEntriesWindow, ASlidersValueStaysOffItsThumb) {
  Screen screen(display.name);
  start_blue(screen);
  if (HasFatalFailure()) return;
  // The Size slider of Tool Settings spans x 143 to 322 at y 214, its value at the right.
  const auto thumb_columns = [&] {
    std::pair<int, int> span{-1, -1};
    for (int x = 143; x < 322; ++x)
      if (points(screen, {x, 204, 1, 20}, cyan) > 3) {
        if (span.first < 0) span.first = x;
        span.second = x;
      }
    return span;
  };
  shot("size_slider_start");
  for (const int to : {300, 312, 180}) {
    const auto [x0, x1] = thumb_columns();
    ASSERT_GE(x0, 0) << "the Size slider's thumb is not where it should be";
    drag((x0 + x1) / 2, 214, to, 214);
    std::this_thread::sleep_for(300ms);
    shot("size_slider_at_" + std::to_string(to));
    const auto [t0, t1] = thumb_columns();
    ASSERT_GE(t0, 0);
    EXPECT_EQ(points(screen, {t0, 204, t1 - t0 + 1, 20}, bright), 0) << "value text drawn over the thumb at " << t0;
    EXPECT_GT(points(screen, {143, 204, 179, 20}, bright), 2) << "the value is not shown with the thumb at " << t0;
  }
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
