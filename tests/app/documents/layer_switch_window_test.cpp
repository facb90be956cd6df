// Switching between documents of different layer counts in the real window, on a private
// virtual display: two opened documents (two layers that show purple, one that shows green)
// traded by their tabs, a layer added or deleted in one and undone after a switch, the live
// tab closed and the other carried on, and a new document opened beside. Every switch shows
// the live document's own layers and the program keeps running. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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

struct LayerSwitchWindow : test::ProgramWindow {
  LayerSwitchWindow() : ProgramWindow("quoril-layer-switch-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  std::string title() {
    std::string t = test::run(display.name, "xdotool getwindowname " + window);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }
  // Points of the canvas area whose colour matches.
  int canvas_points(bool (*match)(int, int, int)) {
    Display* d = XOpenDisplay(display.name.c_str());
    if (!d) return -1;
    const int n = test::count_window_points(d, window, {360, 90, 600, 660},
                                            [match](int r, int g, int b) { return match(r, g, b); });
    XCloseDisplay(d);
    return n;
  }
  static bool purple(int r, int g, int b) { return r > 90 && b > 90 && g < 40; }
  static bool blue(int r, int g, int b) { return r < 30 && g < 30 && b > 200; }
  static bool green(int r, int g, int b) { return r < 40 && g > 160 && b < 40; }
  // The canvas shows the colour and none of the other's.
  void expect_shows(bool (*want)(int, int, int), bool (*not_want)(int, int, int), const char* what) {
    EXPECT_TRUE(eventually([&] { return canvas_points(want) > 2000 && canvas_points(not_want) < 20; }))
        << what << " (" << title() << ")";
  }
  bool running() const { return program && program->pid > 0 && ::kill(program->pid, 0) == 0; }
  int tab_y = 0, first_tab_x = 0, second_tab_x = 0;
};

TEST_F(LayerSwitchWindow, EverySwitchShowsTheLiveDocumentsOwnLayers) {
  const auto two = folder.path / "two.quoril";
  const auto one = folder.path / "one.quoril";
  test::write_blue_under_half_red(two);
  test::write_solid_document(one, 256, 256, 0, 200, 0);
  program = std::make_unique<test::Program>(display.name, std::vector<std::string>{two.string(), one.string()});
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  const auto tabs = test::document_tab_row();
  ASSERT_TRUE(tabs);
  tab_y = static_cast<int>(tabs->center().y);
  first_tab_x = static_cast<int>(tabs->min.x + 24);
  second_tab_x = first_tab_x + 44;  // the tabs are as wide as their short names

  // Opened beside: the second document, one layer.
  expect_shows(green, purple, "the one-layer document opened beside");
  shot("switch_opened");
  // Tab changes, back and forth.
  click(first_tab_x, tab_y);
  expect_shows(purple, green, "the two-layer document by its tab");
  click(second_tab_x, tab_y);
  expect_shows(green, purple, "the one-layer document by its tab");
  shot("switch_tabs");

  // A layer added in the one-layer document, a switch, and its undo after coming back.
  key("n");
  click(first_tab_x, tab_y);
  expect_shows(purple, green, "the other tab after New Layer");
  click(second_tab_x, tab_y);
  expect_shows(green, purple, "back after New Layer");
  key("ctrl+z");
  expect_shows(green, purple, "New Layer undone across a switch");
  // The two-layer document's top layer deleted, a switch, and the delete undone.
  click(first_tab_x, tab_y);
  key("shift+Delete");
  expect_shows(blue, green, "the red layer deleted");
  click(second_tab_x, tab_y);
  expect_shows(green, blue, "the other tab after Delete Layer");
  click(first_tab_x, tab_y);
  expect_shows(blue, green, "back after Delete Layer");
  key("ctrl+z");
  expect_shows(purple, green, "Delete Layer undone across a switch");
  shot("switch_undone");
  ASSERT_TRUE(running()) << "the program ended";

  // Close and continue: the two-layer tab closes, the other carries on.
  key("ctrl+w");
  expect_shows(green, purple, "closed and continued");
  EXPECT_EQ(title().find("two"), std::string::npos) << title();
  shot("switch_closed");
  // Open beside: a new document, then back to the one-layer tab.
  key("ctrl+n");
  std::this_thread::sleep_for(500ms);
  click(787, 571);  // Create, at the dialog's bottom right
  key("Escape");    // "Not now" on the offer to record a timelapse
  EXPECT_TRUE(eventually([&] { return canvas_points(green) < 20; })) << "the new document shows";
  click(first_tab_x, tab_y);
  expect_shows(green, purple, "the one-layer document beside a new one");
  shot("switch_new_beside");
  ASSERT_TRUE(running()) << "the program ended";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
