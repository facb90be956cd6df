// The Typography panel in the real window, on a private virtual display with synthetic input
// (xdotool): a document holding a text object opens in the Vector mode, Select All selects
// it, and the size typed into the panel lays its letters out again larger; undo brings the
// old size back. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "vector/tree_walk.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
using test::Screen;

// Window points: the mode switch's Vector button and its prompt's "Switch this document".
constexpr std::array<int, 2> kTypographyVectorMode{1120, 14};
constexpr std::array<int, 2> kTypographySwitchThisDocument{605, 486};
constexpr std::array<int, 2> kTypeMenu{209, 14};
constexpr std::array<int, 2> kTypographyItem{227, 150};
constexpr std::array<int, 2> kSizeField{1228, 273};  // the Size row's number field in the panel
constexpr std::array<int, 2> kFontButton{1024, 245};  // the Font row's family button in the panel
constexpr std::array<int, 2> kPanelTextField{1127, 185};
constexpr std::array<int, 2> kPropertiesSizeField{1164, 311};  // the Properties column's Size field
constexpr std::array<int, 2> kPanelSpace{1107, 441};
constexpr std::array<int, 2> kCreatePointText{1018, 188};  // the empty panel's first button
constexpr std::array<int, 2> kSelectionTool{21, 104};
constexpr std::array<int, 2> kTypeTool{21, 576};  // the Vector mode's tool strip
constexpr std::array<int, 2> kTypographyCanvasPoint{300, 330};

struct TypographyWindow : test::ProgramWindow {
  TypographyWindow() : ProgramWindow("quoril-typography-window") {}

  // A white 512 x 256 document whose graphic layer holds the black text object "Type", saved
  // by the program's own save so that its records are what a user's file holds.
  bool write_document(const std::filesystem::path& path) {
    test::FakeApp fake;
    App& app = fake.app;
    if (!test::fonts_arrived(app)) return false;
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorObject o = test::filled_rectangle(1, 0, 0, 1, 1, {0, 0, 0, 255});
    LiveText text;
    text.text = "Type";
    text.size = 40;
    o.subpaths = layout_vector_text(text_font_registry(app), text);
    o.live = text;
    o.transform = {1, 0, 0, 1, 60, 60};
    LoadedDocument& doc = app.live->content;
    if (!commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, {make_vector_node(std::move(o))}, app.store,
                               doc.width, doc.height))
      return false;
    test::save_in_place(app);
    return true;
  }

  // A blank white document open in the Vector mode with the Type tool chosen; the file's
  // time as written, so that a save shows.
  std::filesystem::file_time_type open_blank_with_type_tool(const std::filesystem::path& path) {
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    const auto written = std::filesystem::last_write_time(path);
    start_with(path);
    click(kTypographyVectorMode[0], kTypographyVectorMode[1]);
    click(kTypographySwitchThisDocument[0], kTypographySwitchThisDocument[1]);
    click(kTypeTool[0], kTypeTool[1]);
    return written;
  }
  // The dark pixels of the blank canvas once it shows; -1 when it never does.
  int blank_canvas() {
    if (!eventually([&] { return dark_canvas_pixels() < 50; })) return -1;
    return dark_canvas_pixels();
  }
  // One click on the canvas places a text (the fonts are scanned in the background: a click
  // before they arrive places it once they do); true when it shows.
  bool place_text(int blank) {
    click(kTypographyCanvasPoint[0], kTypographyCanvasPoint[1]);
    return eventually([&] { return dark_canvas_pixels() > blank + 100; });
  }

  // Types 96 into a Size field: the letters are laid out larger, and one undo gives the old
  // size back.
  void resize_and_undo(std::array<int, 2> field, const std::string& shots) {
    const int before = dark_canvas_pixels();
    double_click(field[0], field[1]);
    key("9 6 Return");
    shot(shots + "-resized");
    EXPECT_TRUE(eventually([&] { return dark_canvas_pixels() > 3 * before; })) << "the letters are laid out larger";
    key("ctrl+z");
    shot(shots + "-undone");
    EXPECT_TRUE(eventually([&] { return std::abs(dark_canvas_pixels() - before) < before / 10; }))
        << "undo gives the old size back";
  }

  // The document's text object selected in the Vector mode and the Typography panel open on
  // it, the steps' screenshots named from `shots`.
  void open_panel_on_the_text(const std::string& shots) {
    click(kTypographyVectorMode[0], kTypographyVectorMode[1]);
    click(kTypographySwitchThisDocument[0], kTypographySwitchThisDocument[1]);
    key("ctrl+a");
    shot(shots + "-vector-mode");
    click(kTypeMenu[0], kTypeMenu[1]);
    shot(shots + "-type-menu");
    click(kTypographyItem[0], kTypographyItem[1]);
    shot(shots + "-panel");
  }
  // Light points of the font menu's list, under the Font button: the family names it shows.
  int listed_font_text(Screen& screen) {
    return test::count_window_points(screen.display, window, {kFontButton[0] - 20, kFontButton[1] + 40, 240, 320},
                                     [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; });
  }

  // Dark pixels over the canvas, where the black letters are (above the tool strip's tips).
  int dark_canvas_pixels() { return test::dark_pixels_in(display.name, window, 80, 200, 820, 340, 100); }
  // The leftmost and rightmost canvas columns holding anything but white paper: where the
  // words start and end, whatever colour the selection overlay draws them in.
  std::array<int, 2> ink_span() {
    Display* d = XOpenDisplay(display.name.c_str());
    std::array<int, 2> span{-1, -1};
    if (!d) return span;
    if (XImage* image = XGetImage(d, std::stoul(window), 80, 200, 820, 340, AllPlanes, ZPixmap)) {
      for (int j = 0; j < 340; ++j)
        for (int i = 0; i < 820; ++i) {
          const unsigned long p = XGetPixel(image, i, j);
          if (((p >> 16) & 0xFF) >= 200 && ((p >> 8) & 0xFF) >= 200 && (p & 0xFF) >= 200) continue;
          if (span[0] < 0 || i < span[0]) span[0] = i;
          span[1] = std::max(span[1], i);
        }
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    return span;
  }
};

TEST_F(TypographyWindow, TheSizeTypedInThePanelLaysTheTextOutAgain) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "type.quoril";
  if (!write_document(path)) GTEST_SKIP() << "no fonts installed";
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  shot("typography-opened");
  open_panel_on_the_text("typography");
  ASSERT_GT(dark_canvas_pixels(), 100) << "the text object shows";
  resize_and_undo(kSizeField, "typography");

  // The font menu lists the families under its search field; a query no family holds empties
  // the list, and the query is still there when the menu is opened again.
  const auto listed_text = [&] { return listed_font_text(screen); };
  click(kFontButton[0], kFontButton[1]);
  shot("typography-font-menu");
  const int listed = listed_text();
  EXPECT_GT(listed, 20) << "the menu lists the installed families";
  click(kFontButton[0] + 40, kFontButton[1] + 12);  // its search field, at the top of the menu
  key("q x z");
  shot("typography-font-menu-filtered");
  EXPECT_TRUE(eventually([&] { return listed_text() < listed / 2; })) << "no family holds qxz";
  click(kTypographyVectorMode[0] - 300, kTypographyVectorMode[1]);  // away from the menu (Escape would undo the typing)
  click(kFontButton[0], kFontButton[1]);
  shot("typography-font-menu-reopened");
  EXPECT_TRUE(eventually([&] { return listed_text() < listed / 2; })) << "the query stayed";
  key("Escape");
}

// The font menu opens with the keyboard in its search field: letters typed at once filter the
// families and reach no tool shortcut (Q the Lasso, O the Reflect tool, R the Rotate tool): the
// Selection tool stays chosen.
TEST_F(TypographyWindow, TheFontMenuTakesTheTypingAtOnce) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "type.quoril";
  if (!write_document(path)) GTEST_SKIP() << "no fonts installed";
  start_with(path);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_panel_on_the_text("font-menu");
  ASSERT_GT(dark_canvas_pixels(), 100) << "the text object shows";
  // The chosen tool's tile is lit in the accent colour.
  const auto selection_tool_lit = [&] {
    return test::count_window_points(screen.display, window, {kSelectionTool[0] - 14, kSelectionTool[1] - 14, 28, 28},
                                     [](int r, int g, int b) { return r < 80 && g > 180 && b > 220; }) > 20;
  };
  ASSERT_TRUE(selection_tool_lit()) << "the Selection tool is chosen";
  const auto listed_text = [&] { return listed_font_text(screen); };
  click(kFontButton[0], kFontButton[1]);
  const int listed = listed_text();
  ASSERT_GT(listed, 20) << "the menu lists the installed families";
  key("q x z o r");
  shot("font-menu-typed-at-once");
  EXPECT_TRUE(eventually([&] { return listed_text() < listed / 2; })) << "the typing did not reach the search field";
  click(kTypographyVectorMode[0] - 300, kTypographyVectorMode[1]);  // away from the menu
  shot("font-menu-closed");
  EXPECT_TRUE(selection_tool_lit()) << "a typed letter chose another tool";
  EXPECT_GT(dark_canvas_pixels(), 100) << "the text object is still there";
}

// The Type tool on a blank document in the Vector mode: a click places "Text" on a new graphic
// layer with its baseline at the click, the Typography panel shows it, and the words typed
// into the panel's field replace it; one undo takes the typing back, the next the text.
TEST_F(TypographyWindow, TheTypeToolPlacesTextThePanelEdits) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  (void)open_blank_with_type_tool(folder.path / "blank.quoril");
  const int blank = blank_canvas();
  ASSERT_GE(blank, 0) << "the blank canvas shows";
  const bool placed = place_text(blank);
  shot("type-tool-placed");
  ASSERT_TRUE(placed) << "the click places the text";
  const int text = dark_canvas_pixels();
  const std::array<int, 2> text_span = ink_span();
  click(kTypeMenu[0], kTypeMenu[1]);
  click(kTypographyItem[0], kTypographyItem[1]);
  click(kPanelTextField[0], kPanelTextField[1]);
  key("ctrl+a");
  key("H e l l o space w o r l d");
  shot("type-tool-edited");
  EXPECT_TRUE(eventually([&] { return dark_canvas_pixels() > text * 2; })) << "the longer words show";
  // Out of the field (the panel's empty space): the typing is one step, so one undo shows
  // "Text" again.
  click(kPanelSpace[0], kPanelSpace[1]);
  // The words' ends tell "Text" from what is left of "Hello world" on the way back.
  const auto back_to_text = [&] {
    const std::array<int, 2> span = ink_span();
    return std::abs(span[0] - text_span[0]) <= 1 && std::abs(span[1] - text_span[1]) <= 2;
  };
  key("ctrl+z");
  shot("type-tool-edit-undone");
  EXPECT_TRUE(eventually(back_to_text)) << "one undo takes the typed words back";
  key("ctrl+z");
  shot("type-tool-undone");
  EXPECT_TRUE(eventually([&] { return dark_canvas_pixels() < 50; })) << "undo takes the text away";
  // Without text selected the panel offers Create Point Text, which picks the Type tool again.
  click(kSelectionTool[0], kSelectionTool[1]);
  click(kCreatePointText[0], kCreatePointText[1]);
  click(kTypographyCanvasPoint[0], kTypographyCanvasPoint[1]);
  shot("type-tool-created-again");
  EXPECT_TRUE(eventually([&] { return dark_canvas_pixels() > blank + 100; })) << "the Type tool places text again";
}

// Typing on the canvas: the Type tool's click places "Text" selected, the typed words replace
// it (an "l" types a letter rather than choosing the Lasso), a click in the text moves the
// caret there, Ctrl+Enter ends the edit, and the
// saved document holds the typed text; one undo takes the whole edit away with its layer.
// Escape ends an edit without keeping it.
TEST_F(TypographyWindow, TextTypedOnTheCanvasIsKeptAsOneStep) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "typed.quoril";
  const auto written = open_blank_with_type_tool(path);
  const int blank = blank_canvas();
  ASSERT_GE(blank, 0) << "the blank canvas shows";
  ASSERT_TRUE(place_text(blank)) << "the click places the text";
  const std::array<int, 2> placed = ink_span();
  key("L a s s o space l i n e");
  shot("canvas-typing");
  // The selected text shows in the selection's colour: its width tells the words apart.
  ASSERT_TRUE(eventually([&] {
    const std::array<int, 2> span = ink_span();
    return span[1] - span[0] > 2 * (placed[1] - placed[0]);
  })) << "the typed words show as they are typed";
  key("BackSpace BackSpace");
  // A click on the first letter puts the caret before it.
  const std::array<int, 2> typed = ink_span();
  click(80 + typed[0] + 2, kTypographyCanvasPoint[1] - 12);
  key("X");
  shot("canvas-typing-caret-moved");
  key("ctrl+Return");
  shot("canvas-typing-committed");
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  key("ctrl+z");
  shot("canvas-typing-undone");
  EXPECT_TRUE(eventually([&] { return dark_canvas_pixels() < blank + 50; })) << "one undo takes the typed text away";
  ASSERT_TRUE(place_text(blank)) << "a second click places text again";
  key("a b c Escape");
  shot("canvas-typing-cancelled");
  EXPECT_TRUE(eventually([&] { return dark_canvas_pixels() < blank + 50; })) << "Escape keeps nothing";
  EXPECT_EQ(program->terminate(), 0);
  program.reset();

  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live);
  const DocumentLayers& layers = fake.app.live->content.layers_state;
  ASSERT_EQ(layers.layers.size(), 2u) << "the text came with a graphic layer";
  ASSERT_TRUE(layers.layers[1].graphic);
  const std::vector<const VectorObject*> leaves = collect_leaf_objects(layers.layers[1].graphic->nodes);
  ASSERT_EQ(leaves.size(), 1u);
  ASSERT_TRUE(leaves[0]->live && std::holds_alternative<LiveText>(*leaves[0]->live));
  EXPECT_EQ(std::get<LiveText>(*leaves[0]->live).text, "XLasso li");
}

// The object properties column shows the selected text's Character and Paragraph sections in
// place of Shape; the size typed into its Character section lays the letters out again, and
// one undo gives the old size back.
TEST_F(TypographyWindow, ThePropertiesColumnEditsTheSelectedTextsCharacters) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "properties.quoril";
  if (!write_document(path)) GTEST_SKIP() << "no fonts installed";
  start_with(path);
  click(kTypographyVectorMode[0], kTypographyVectorMode[1]);
  click(kTypographySwitchThisDocument[0], kTypographySwitchThisDocument[1]);
  key("ctrl+a");
  ASSERT_TRUE(eventually([&] { return dark_canvas_pixels() > 100; })) << "the text object shows";
  shot("properties-text");
  resize_and_undo(kPropertiesSizeField, "properties-text");
}

// A drag with the Type tool places area text in the box it spans: the box's size shows beside
// the pointer while the button is held, and the text hangs from the press (a click puts its
// baseline there instead). Escape takes it away again.
TEST_F(TypographyWindow, ATypeToolDragPlacesAreaTextInTheBox) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  (void)open_blank_with_type_tool(folder.path / "box.quoril");
  const int blank = blank_canvas();
  ASSERT_GE(blank, 0) << "the blank canvas shows";
  ASSERT_TRUE(place_text(blank)) << "the fonts arrived: a click places text";
  key("Escape");
  ASSERT_TRUE(eventually([&] { return dark_canvas_pixels() < blank + 50; })) << "Escape keeps nothing";
  const int x = kTypographyCanvasPoint[0], y = kTypographyCanvasPoint[1];
  auto at = [&](int dx, int dy) { return " mousemove --window " + window + " " + std::to_string(x + dx) + " " + std::to_string(y + dy); };
  test::run(display.name, "xdotool" + at(0, 0) + " mousedown 1" + at(30, 15) + " sleep 0.05" + at(120, 60) + " sleep 0.05" + at(240, 120));
  settle();
  shot("type-box-held");
  test::run(display.name, "xdotool mouseup 1");
  settle();
  shot("type-box-placed");
  auto ink_below = [&] { return test::dark_pixels_in(display.name, window, x, y + 2, 240, 60, 100); };
  auto ink_above = [&] { return test::dark_pixels_in(display.name, window, x, y - 40, 240, 38, 100); };
  EXPECT_TRUE(eventually([&] { return ink_below() > 100; })) << "the text hangs from the press";
  EXPECT_LT(ink_above(), 20) << "nothing sits on the press as a baseline";
  key("Escape");
  EXPECT_TRUE(eventually([&] { return dark_canvas_pixels() < blank + 50; })) << "Escape takes the box text away";
}

}  // namespace
}  // namespace quoril
