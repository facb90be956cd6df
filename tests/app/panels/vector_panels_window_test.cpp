// The vector panels in the real window, on a private virtual display with synthetic input
// (xdotool): a document holding three stroked rectangles opens in the Vector mode, Select All
// selects them, and the Properties tab's Align buttons, the Stroke tab's rows and the Objects
// list act on them; undo takes each step back. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "app/tools/object_commands_host.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "ui/appearance/artboards_panel.h"
#include "vector/geometry/live_shapes.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
using test::run;

constexpr std::array<int, 2> kPanelsVectorMode{1120, 14};
constexpr std::array<int, 2> kPanelsSwitchThisDocument{605, 486};
constexpr std::array<int, 2> kPanelsXField{1105, 335};  // the Transform section's X field
constexpr std::array<int, 2> kPanelsTransformTitle{1030, 297};
constexpr std::array<int, 2> kPanelsTransformTriangle{986, 297};
constexpr std::array<int, 2> kPanelsObjectMenu{136, 14};
constexpr std::array<int, 2> kPanelsAlignItem{166, 79};     // Object > Align and Distribute…
constexpr std::array<int, 2> kPanelsAlignLeft{1001, 225};
constexpr std::array<int, 2> kPanelsAlignTo{1142, 165};
constexpr std::array<int, 2> kPanelsPageEntry{1029, 211};
constexpr std::array<int, 2> kPanelsStylesItem{166, 312};  // Object > Appearance and Styles
constexpr std::array<int, 2> kPanelsStrokeItem{347, 330};  // its Stroke…
constexpr std::array<int, 2> kPanelsWidthSlider{1142, 223};  // the Stroke tab's Width, about 50
constexpr std::array<int, 2> kPanelsDashes{1067, 402};
constexpr std::array<int, 2> kPanelsDashedEntry{1036, 448};
constexpr std::array<int, 2> kPanelsBox2Eye{988, 313};  // the Objects list's rows, top of the stack first
constexpr std::array<int, 2> kPanelsBox1Row{1115, 331};  // its name, right of the picture
constexpr std::array<int, 2> kPanelsPropertiesTab{993, 82};
constexpr std::array<int, 2> kPanelsObjectsDelete{1149, 165};  // the Objects toolbar's trash
constexpr std::array<int, 2> kPanelsPathMenu{173, 14};
constexpr std::array<int, 2> kPanelsOffsetItem{212, 79};  // Path > Offset and Live Offset…
constexpr std::array<int, 2> kPanelsOffsetPath{1104, 193};
constexpr std::array<int, 2> kPanelsWindowMenu{325, 14};
constexpr std::array<int, 2> kPanelsToolsItem{385, 373};  // Window > All Vector Tools
constexpr std::array<int, 2> kPanelsToolsSearch{1119, 171};
constexpr std::array<int, 2> kPanelsFirstToolRow{995, 233};  // the found Ellipse's button
constexpr std::array<int, 2> kPanelsMakePrimary{1074, 233};  // and its Make Primary
constexpr std::array<int, 2> kPanelsResetToolbar{1024, 285};
constexpr std::array<int, 2> kPanelsAdvancedItem{395, 429};  // Window > Advanced Authoring
constexpr std::array<int, 2> kPanelsAddWave{1016, 181};
constexpr std::array<int, 2> kPanelsBox3Centre{685, 519};
constexpr std::array<int, 2> kPanelsEffectEnabled{986, 264};  // the first effect's checkbox
constexpr std::array<int, 2> kPanelsAddEffect{1003, 382};
constexpr std::array<int, 2> kPanelsTwistEntry{1032, 430};
constexpr std::array<int, 2> kPanelsEffectRemove{1129, 264};
constexpr std::array<int, 2> kPanelsReleaseSource{1014, 416};
constexpr std::array<int, 2> kPanelsMakeMesh{1060, 153};
constexpr std::array<int, 2> kPanelsMeshMiddle{1092, 390};  // the grid editor's middle node
constexpr std::array<int, 2> kPanelsWorkspacesItem{349, 19};  // Window > Vector Workspaces
constexpr std::array<int, 2> kPanelsNodeEditingItem{500, 37};
constexpr std::array<int, 2> kPanelsStripSelection{21, 104};  // the tool strip's buttons
constexpr std::array<int, 2> kPanelsStripShapes{21, 201};
constexpr std::array<int, 2> kPanelsQuickGroup{1016, 369};
constexpr std::array<int, 2> kPanelsViewGrid{1015, 387};
constexpr std::array<int, 2> kPanelsSnapGrid{1143, 419};  // the View section's Snap to Grid
constexpr std::array<int, 2> kPanelsBarAlign{527, 41};  // the options bar's Align menu
constexpr std::array<int, 2> kPanelsObjectsItem{165, 402};  // Object > Objects and Layers…
constexpr std::array<int, 2> kPanelsEmptyCanvas{877, 603};  // outside the selection's box
constexpr std::array<int, 2> kPanelsCreamChip{1094, 282};  // the Document section's page chips
constexpr std::array<int, 2> kPanelsResolution{1056, 237};
constexpr std::array<int, 2> kPanelsStripDirect{21, 145};
constexpr std::array<int, 2> kPanelsAnchorAlignX{1012, 283};
constexpr std::array<int, 2> kPanelsCornerRadius{1080, 323};
constexpr std::array<int, 2> kPanelsCornerChamfer{1087, 291};
constexpr std::array<int, 2> kPanelsEllipseOnCanvas{508, 413};
constexpr std::array<int, 2> kPanelsShapeSlice{1161, 255};
constexpr std::array<int, 2> kPanelsShapeWidth{1052, 227};
constexpr std::array<int, 2> kPanelsShapeHeader{1003, 149};  // the "Editing Ellipse 1" line
constexpr std::array<int, 2> kPanelsPageNone{1173, 283};
constexpr std::array<int, 2> kPanelsPaperEye{1188, 283};
constexpr std::array<int, 2> kPanelsPaperFold{1071, 314};
constexpr std::array<int, 2> kPanelsPaperCorner{186, 246};  // a canvas pixel the ellipse leaves
constexpr std::array<int, 2> kPanelsSymbolsItem{371, 317};  // Window > Symbols
constexpr std::array<int, 2> kPanelsCreateSymbol{1014, 153};
constexpr std::array<int, 2> kPanelsBox1Forward{1230, 331};  // the Objects list's bottom row
constexpr std::array<int, 2> kPanelsObjectsSearch{1107, 247};
constexpr std::array<int, 2> kPanelsRowMenuDelete{1090, 492};  // Delete in a row's object menu
constexpr std::array<int, 2> kPanelsMoveTo{1000, 219};
constexpr std::array<int, 2> kPanelsAppearanceItem{378, 233};  // Window > Appearance
constexpr std::array<int, 2> kPanelsBox3OnCanvas{750, 540};
constexpr std::array<int, 2> kPanelsFillPattern{1055, 377};
constexpr std::array<int, 2> kPanelsPatternSymbol{1001, 424};
constexpr std::array<int, 2> kPanelsPatternScale{986, 405};
constexpr std::array<int, 2> kPanelsIsolationExit{1065, 172};
constexpr std::array<int, 2> kPanelsAlignedBox2{121, 416};  // Box 2 once aligned to the page's left
constexpr std::array<int, 2> kPanelsMoveToLayerRoot{1029, 253};
constexpr std::array<int, 2> kPanelsGreyBorder{800, 110};  // the canvas view above the page: no hover over a panel
constexpr std::array<int, 2> kPanelsPlaceSymbol{1080, 243};
constexpr std::array<int, 2> kPanelsDeleteSymbol{1127, 243};
constexpr std::array<int, 2> kPanelsSymbolName{1107, 209};  // the selected instance's name field
constexpr std::array<int, 2> kPanelsRotateField{1085, 439};
constexpr std::array<int, 2> kPanelsScaleStrokes{1007, 405};  // the Transform section's check box
constexpr std::array<int, 2> kPanelsDefaultsDashes{1067, 384};  // the Stroke tab with nothing selected
constexpr std::array<int, 2> kPanelsDefaultsDashedEntry{1036, 430};
constexpr std::array<int, 2> kPanelsArtboardEntry{1029, 229};  // Align to's Active artboard
constexpr std::array<int, 2> kPanelsLayersTab{1084, 82};
constexpr std::array<int, 2> kPanelsLayersBox2Eye{1009, 357};  // Box 2's row under the graphic layer
constexpr std::array<int, 2> kPanelsLayersObjectsFold{1006, 289};
constexpr std::array<int, 2> kPanelsPairBox1Row{1122, 349};  // Box 1's name under its group's row
constexpr std::array<int, 2> kPanelsPairBox1Corner{200, 381};  // its frame's bottom right handle  // the layer's object-list toggle
constexpr std::array<int, 2> kPanelsLayersBox2Picture{1077, 358};  // the picture in Box 2's row
constexpr std::array<int, 2> kPanelsExactGap{989, 395};     // the Align tab's Exact gap check box
constexpr std::array<int, 2> kPanelsExactGapField{1095, 395};
constexpr std::array<int, 2> kPanelsAlignBlank{1100, 440};  // below the Align tab's rows: nothing to hover
constexpr std::array<int, 2> kPanelsSwatchesTab{1068, 489};
constexpr std::array<int, 2> kPanelsGreySwatch{1016, 629};  // the Basics palette's second swatch
constexpr std::array<int, 2> kPanelsOpacityHandle{1140, 178};  // the Appearance section's Opacity, at 100%
constexpr std::array<int, 2> kPanelsOpacityTrackStart{1030, 178};

struct VectorPanelsWindow : test::ProgramWindow {
  VectorPanelsWindow() : ProgramWindow("quoril-vector-panels-window") {}

  // A white 512 x 256 document whose graphic layer holds three black rectangles, each with a
  // 4-pixel grey stroke, at different heights and widths.
  bool write_document(const std::filesystem::path& path, bool artboard_on_box2 = false, bool box2_symbol = false,
                      bool boxes_grouped = false) {
    test::FakeApp fake;
    App& app = fake.app;
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorNodeList nodes;
    const std::array<std::array<float, 4>, 3> boxes{{{40, 30, 80, 90}, {170, 100, 230, 160}, {320, 160, 400, 220}}};
    std::uint64_t id = 1;
    for (const auto& b : boxes) {
      VectorObject o = test::filled_rectangle(id, b[0], b[1], b[2], b[3], {0, 0, 0, 255});
      o.name = "Box " + std::to_string(id++);
      AppearanceItem stroke;
      stroke.kind = AppearanceRowKind::Stroke;
      stroke.paint = SolidPaint{{128, 128, 128, 255}, std::nullopt, 1.0f};
      stroke.width = 4.0f;
      o.appearance.rows.push_back(stroke);
      nodes.push_back(make_vector_node(std::move(o)));
    }
    if (boxes_grouped) {
      // Box 1 and Box 2 in the group "Pair", moved 20 px down.
      VectorGroup pair;
      pair.id = 4;
      pair.name = "Pair";
      pair.transform = {1, 0, 0, 1, 0, 20};
      pair.children = {nodes[0], nodes[1]};
      nodes = {make_vector_node(std::move(pair)), nodes[2]};
    }
    LoadedDocument& doc = app.live->content;
    if (!commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                               doc.height))
      return false;
    if (artboard_on_box2) {
      // The active artboard covers Box 2 alone: x 170 to 230.
      select_objects_on_layer(app, doc.layers_state.layers[1].id, {2});
      run_app_action(app, artboard_edit_action(AddArtboard{true}));
      select_objects_on_layer(app, doc.layers_state.layers[1].id, {});
    }
    if (box2_symbol) {
      // Box 2 becomes the one instance of "Symbol 1".
      doc.next_object_id = 4;
      select_objects_on_layer(app, doc.layers_state.layers[1].id, {2});
      run_app_action(app, AppAction{ActionTag::VectorSymbol, std::monostate{}});
      select_objects_on_layer(app, doc.layers_state.layers[1].id, {});
      if (doc.layers_state.symbols.size() != 1) return false;
    }
    test::save_in_place(app);
    return true;
  }

  // The same page holding one black live ellipse, 160 by 120 around (256, 128); with
  // `cream_page` the white layer is hidden and the page colour is cream.
  bool write_ellipse_document(const std::filesystem::path& path, bool cream_page = false, bool paper = false) {
    test::FakeApp fake;
    App& app = fake.app;
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    VectorObject o = test::filled_rectangle(1, 176, 68, 336, 188, {0, 0, 0, 255});
    o.name = "Ellipse 1";
    o.live = LiveEllipse{80, 60};
    o.subpaths = live_shape_subpaths(o.live, {176, 68}, {336, 188});
    LoadedDocument& doc = app.live->content;
    if (!commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, {make_vector_node(std::move(o))}, app.store,
                               doc.width, doc.height))
      return false;
    if (paper) doc.layers_state.layers[0].name = "Paper";
    if (cream_page) {
      // An artboard too, for the Document section's artboard picker.
      run_app_action(app, artboard_edit_action(AddArtboard{}));
      doc.layers_state.layers[0].visible = false;
      doc.layers_state.page_color = 1u | 0xFAu << 8 | 0xF6u << 16 | 0xECu << 24;
    }
    test::save_in_place(app);
    return true;
  }

  // Calls `visit(i, j, r, g, b)` for every pixel of a window rectangle.
  template <typename Visit>
  void each_pixel(int x, int y, int w, int h, Visit&& visit) {
    Display* d = XOpenDisplay(display.name.c_str());
    if (!d) return;
    if (XImage* image = XGetImage(d, std::stoul(window), x, y, w, h, AllPlanes, ZPixmap)) {
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
          const unsigned long p = XGetPixel(image, i, j);
          visit(i, j, int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
        }
      XDestroyImage(image);
    }
    XCloseDisplay(d);
  }
  // The r + g + b of every pixel of a window rectangle, row by row: what a label or row shows.
  std::vector<int> pixel_sums(int x, int y, int w, int h) {
    std::vector<int> px;
    each_pixel(x, y, w, h, [&](int, int, int r, int g, int b) { px.push_back(r + g + b); });
    return px;
  }
  // The leftmost and rightmost canvas columns holding dark ink (the black fills).
  std::array<int, 2> ink_span() {
    std::array<int, 2> span{-1, -1};
    each_pixel(80, 200, 820, 340, [&](int i, int, int r, int g, int b) {
      if (r > 40 || g > 40 || b > 40) return;
      if (span[0] < 0 || i < span[0]) span[0] = i;
      span[1] = std::max(span[1], i);
    });
    return span;
  }
  // What `read` gives once it holds still for `reads` reads in a row, 400 ms apart (at most
  // 40 reads). Zoomed in, a sharp picture replaces the magnified pixels a moment after the
  // document opens and after each edit, which moves an edge by a point or two.
  template <typename Read>
  auto holding_still(Read read, int reads = 1) {
    auto last = read();
    for (int i = 0, same = 0; i < 40 && same < reads; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      const auto now = read();
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  }
  // The ink span once it holds still for a second: a span to compare with later.
  std::array<int, 2> steady_ink_span() { return holding_still([&] { return ink_span(); }, 3); }
  // The span is back where it was, within the point or two the magnified picture differs by.
  bool ink_span_back_to(const std::array<int, 2>& before) {
    const auto now = ink_span();
    return now[0] >= 0 && std::abs(now[0] - before[0]) <= 2 && std::abs(now[1] - before[1]) <= 2;
  }
  // Accent-coloured pixels in a 36-point square around a window point (a lit tool button).
  int cyan_pixels_near(const std::array<int, 2>& at) {
    int count = 0;
    each_pixel(at[0] - 18, at[1] - 18, 36, 36,
               [&](int, int, int r, int g, int b) { count += r < 100 && g > 170 && b > 200; });
    return count;
  }
  int dark_pixels() { return test::dark_pixels_in(display.name, window, 80, 200, 850, 420, 40); }
  // Canvas pixels neither paper white nor fill black: the strokes (and the selection outlines).
  int stroke_pixels() {
    int count = 0;
    each_pixel(80, 200, 850, 420, [&](int, int, int r, int g, int b) {
      const bool white = r > 220 && g > 220 && b > 220, black = r < 40 && g < 40 && b < 40;
      count += !white && !black;
    });
    return count;
  }

  // Scrolls the upper dock panel down as far as it goes (Quick Actions close the Properties
  // tab), or back to its top.
  void scroll_panel_to_end(bool top = false) {
    run(display.name, "xdotool mousemove --window " + window + " 1100 300 click --repeat 30 --delay 20 " +
                          (top ? "4" : "5"));
    settle();
  }

  void right_click(int x, int y) {
    hover(x, y);
    run(display.name, "xdotool click 3");
    settle();
  }

  std::string settings_text() const {
    std::ifstream in(program->home / "config" / "quoril" / "settings.toml");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Whether the saved Vector strip layout names the Ellipse before the Rectangle.
  bool saved_ellipse_first() const {
    const std::string text = settings_text();
    const auto layout = text.find("vector_tool_layout =");
    if (layout == std::string::npos) return false;
    const auto ellipse = text.find("\"GraphicEllipse\"", layout), rectangle = text.find("\"GraphicRectangle\"", layout);
    return ellipse != std::string::npos && rectangle != std::string::npos && ellipse < rectangle;
  }

  // Whether the saved snap targets hold the grid.
  bool saved_snap_to_grid() const {
    const std::string text = settings_text();
    const auto snap = text.find("vector_snap");
    return snap != std::string::npos && text.substr(snap, 160).find("grid = true") != std::string::npos;
  }

  void open_in_vector_mode() {
    const auto path = folder.path / "boxes.quoril";
    ASSERT_TRUE(write_document(path));
    start_with(path);
    click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
    click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
    key("ctrl+a");
  }
};

TEST_F(VectorPanelsWindow, PropertiesAlignsTheSelection) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  shot("vpanels-properties");
  const auto before = ink_span();
  ASSERT_GE(before[0], 0) << "the rectangles show";
  double_click(kPanelsXField[0], kPanelsXField[1]);
  key("ctrl+a");
  key("1 0 0 Return");
  shot("vpanels-moved");
  const auto moved = steady_ink_span();
  EXPECT_GT(moved[0], before[0] + 80) << "X 100 moves the selection's left edge from 40 to 100";
  click(kPanelsObjectMenu[0], kPanelsObjectMenu[1]);
  click(kPanelsAlignItem[0], kPanelsAlignItem[1]);
  shot("vpanels-align");
  click(kPanelsAlignLeft[0], kPanelsAlignLeft[1]);
  shot("vpanels-aligned-left");
  EXPECT_TRUE(eventually([&] { return ink_span()[1] < moved[1] - 200; }))
      << "Left brings every box to the selection's left edge";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return ink_span_back_to(moved); })) << "undo puts the boxes back in one step";
  // Aligned to the page, Left takes the leftmost box to the canvas edge too.
  click(kPanelsAlignTo[0], kPanelsAlignTo[1]);
  shot("vpanels-align-to");
  click(kPanelsPageEntry[0], kPanelsPageEntry[1]);
  click(kPanelsAlignLeft[0], kPanelsAlignLeft[1]);
  shot("vpanels-aligned-page");
  EXPECT_TRUE(eventually([&] { return ink_span()[0] < moved[0] - 120; })) << "Left to the page reaches x = 0";
  // The options bar's Align menu holds the same section.
  click(kPanelsBarAlign[0], kPanelsBarAlign[1]);
  shot("vpanels-bar-align");
  key("Escape");
  // Group from the quick actions: the Properties tab then shows the group's rows.
  click(kPanelsPropertiesTab[0], kPanelsPropertiesTab[1]);
  scroll_panel_to_end();
  shot("vpanels-quick-actions");
  // Zoomed in, a sharp picture replaces the magnified pixels a moment after each edit: the
  // artwork is read once it holds still.
  const int ungrouped = holding_still([&] { return dark_pixels(); });
  click(kPanelsQuickGroup[0], kPanelsQuickGroup[1]);
  shot("vpanels-grouped");
  EXPECT_TRUE(eventually([&] { return dark_pixels() == ungrouped; })) << "grouping keeps the artwork";
  // A double click on the group (at the page's left edge now) enters it: the isolation bar
  // heads the Properties tab.
  scroll_panel_to_end(true);
  const auto bar = [&] {
    return pixel_sums(976, 142, 200, 14);
  };
  const auto outside = bar();
  double_click(kPanelsAlignedBox2[0], kPanelsAlignedBox2[1]);
  shot("vpanels-isolation");
  EXPECT_TRUE(eventually([&] { return bar() != outside; })) << "the bar names the entered group";
  const auto inside = bar();
  // Exit leaves the group: the bar goes, and the tab opens with the selection line again.
  click(kPanelsIsolationExit[0], kPanelsIsolationExit[1]);
  shot("vpanels-isolation-left");
  EXPECT_TRUE(eventually([&] { return bar() != inside; })) << "the isolation bar is gone";
}

// The Appearance section's Opacity row: dragged to its start it fades the three boxes out,
// and one undo step brings them back whole.
TEST_F(VectorPanelsWindow, TheAppearanceOpacityRowFadesTheSelection) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  scroll_panel_to_end();
  shot("vpanels-appearance-opacity");
  const int opaque = dark_pixels();
  ASSERT_GT(opaque, 1000) << "the black boxes show";
  drag(kPanelsOpacityHandle[0], kPanelsOpacityHandle[1], kPanelsOpacityTrackStart[0], kPanelsOpacityTrackStart[1]);
  shot("vpanels-appearance-faded");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < opaque / 10; })) << "at opacity 0 no black is left";
  key("ctrl+z");
  shot("vpanels-appearance-restored");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - opaque) < opaque / 100; }))
      << "the drag was one undo step";
}

TEST_F(VectorPanelsWindow, SectionsFoldFromTheirTitleAndTriangle) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  const auto field = [&] { return pixel_sums(kPanelsXField[0] - 30, kPanelsXField[1] - 8, 60, 16); };
  ASSERT_TRUE(eventually([&] { return !field().empty(); }));
  const auto open = field();
  click(kPanelsTransformTitle[0], kPanelsTransformTitle[1]);
  shot("vpanels-transform-folded");
  EXPECT_TRUE(eventually([&] { return field() != open; })) << "a click on the title folds the Transform rows away";
  click(kPanelsTransformTriangle[0], kPanelsTransformTriangle[1]);
  shot("vpanels-transform-unfolded");
  EXPECT_TRUE(eventually([&] { return field() == open; })) << "the triangle opens the section again";
}

TEST_F(VectorPanelsWindow, PathTabCombinesTheSelection) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsPathMenu[0], kPanelsPathMenu[1]);
  click(kPanelsOffsetItem[0], kPanelsOffsetItem[1]);
  shot("vpanels-path");
  const int painted = dark_pixels() + stroke_pixels();
  click(kPanelsOffsetPath[0], kPanelsOffsetPath[1]);
  shot("vpanels-path-offset");
  EXPECT_TRUE(eventually([&] { return dark_pixels() + stroke_pixels() > painted * 13 / 10; }))
      << "Offset Path adds a copy 10 px larger around each box";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() + stroke_pixels() - painted) < painted / 20; }));
}

TEST_F(VectorPanelsWindow, ToolsTabChoosesTools) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsWindowMenu[0], kPanelsWindowMenu[1]);
  shot("vpanels-window-menu");
  click(kPanelsToolsItem[0], kPanelsToolsItem[1]);
  key("Escape");
  shot("vpanels-tools");
  EXPECT_GT(cyan_pixels_near(kPanelsStripSelection), 100) << "the Selection tool is in use";
  click(kPanelsToolsSearch[0], kPanelsToolsSearch[1]);
  key("e l l i p s e");
  shot("vpanels-tools-found");
  click(kPanelsFirstToolRow[0], kPanelsFirstToolRow[1]);
  shot("vpanels-tools-chosen");
  EXPECT_TRUE(eventually([&] { return cyan_pixels_near(kPanelsStripShapes) > 100; }))
      << "the found Ellipse row chooses the tool: the shapes button lights up";
  EXPECT_LT(cyan_pixels_near(kPanelsStripSelection), 50);
  // Make Primary puts the Ellipse first in the shapes group (the strip drops its captions, which
  // belong to the default groups) and the settings keep it; Reset Vector Toolbar undoes both.
  const auto shapes_button = [&] { return pixel_sums(kPanelsStripShapes[0] - 12, kPanelsStripShapes[1] - 12, 24, 24); };
  const auto rectangle_first = shapes_button();
  click(kPanelsMakePrimary[0], kPanelsMakePrimary[1]);
  shot("vpanels-tools-primary");
  EXPECT_TRUE(eventually([&] { return shapes_button() != rectangle_first; })) << "the button shows the Ellipse";
  EXPECT_TRUE(eventually([&] { return saved_ellipse_first(); })) << "the saved Vector strip leads with the Ellipse";
  click(kPanelsResetToolbar[0], kPanelsResetToolbar[1]);
  shot("vpanels-tools-reset");
  EXPECT_TRUE(eventually([&] { return shapes_button() == rectangle_first; })) << "the strip is as it was";
  EXPECT_TRUE(eventually([&] { return !saved_ellipse_first(); })) << "the Rectangle is the primary again";
  // Window > Vector Workspaces > Node Editing lays the dock out anew: Align and Path join
  // Properties and Layers in place of the tools tab.
  const auto upper_tabs = [&] { return pixel_sums(1119, 74, 150, 16); };
  const auto tools_tab = upper_tabs();
  click(kPanelsWindowMenu[0], kPanelsWindowMenu[1]);
  click(kPanelsWorkspacesItem[0], kPanelsWorkspacesItem[1]);
  click(kPanelsNodeEditingItem[0], kPanelsNodeEditingItem[1]);
  shot("vpanels-node-editing");
  EXPECT_TRUE(eventually([&] { return upper_tabs() != tools_tab; })) << "the upper dock shows the preset's tabs";
}

TEST_F(VectorPanelsWindow, StrokeAndObjectsTabsEditTheSelection) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsObjectMenu[0], kPanelsObjectMenu[1]);
  click(kPanelsStylesItem[0], kPanelsStylesItem[1]);
  shot("vpanels-styles-menu");
  click(kPanelsStrokeItem[0], kPanelsStrokeItem[1]);
  shot("vpanels-stroke");
  const int thin = stroke_pixels();
  click(kPanelsWidthSlider[0], kPanelsWidthSlider[1]);
  shot("vpanels-stroke-wide");
  EXPECT_TRUE(eventually([&] { return stroke_pixels() > 4 * thin; })) << "the wide stroke shows on every box";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(stroke_pixels() - thin) < thin / 10; })) << "undo narrows them again";
  click(kPanelsDashes[0], kPanelsDashes[1]);
  shot("vpanels-dashes");
  click(kPanelsDashedEntry[0], kPanelsDashedEntry[1]);
  shot("vpanels-dashed");
  EXPECT_TRUE(eventually([&] { return stroke_pixels() < thin * 85 / 100; })) << "the strokes break into dashes";
  click(kPanelsObjectMenu[0], kPanelsObjectMenu[1]);
  click(kPanelsObjectsItem[0], kPanelsObjectsItem[1]);
  shot("vpanels-objects");
  const int all = dark_pixels();
  click(kPanelsBox2Eye[0], kPanelsBox2Eye[1]);
  shot("vpanels-objects-hidden");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < all * 3 / 4; })) << "the eye hides Box 2";
  const int two = dark_pixels();
  // A double click on Box 1's name renames it; the row then reads the new name.
  const auto row_pixels = [&] {
    return pixel_sums(kPanelsBox1Row[0] - 30, kPanelsBox1Row[1] - 7, 120, 14);
  };
  const auto named_box = row_pixels();
  double_click(kPanelsBox1Row[0], kPanelsBox1Row[1]);
  key("ctrl+a");
  key("H e r o Return");
  click(kPanelsEmptyCanvas[0] + 300, kPanelsEmptyCanvas[1] - 300);  // off the list: no hover over the row
  shot("vpanels-objects-renamed");
  EXPECT_TRUE(eventually([&] { return row_pixels() != named_box; })) << "the row shows its new name";
  // Box 1's row alone becomes the selection: the toolbar's Delete then takes only it.
  click(kPanelsBox1Row[0], kPanelsBox1Row[1]);
  click(kPanelsObjectsDelete[0], kPanelsObjectsDelete[1]);
  shot("vpanels-objects-deleted");
  EXPECT_TRUE(eventually([&] { const int left = dark_pixels(); return left < two * 3 / 4 && left > two / 3; }))
      << "only Box 1 was selected and deleted";
  // With nothing selected, the View section's Grid switch draws the grid over the canvas.
  click(kPanelsPropertiesTab[0], kPanelsPropertiesTab[1]);
  const int plain = stroke_pixels();
  click(kPanelsViewGrid[0], kPanelsViewGrid[1]);
  shot("vpanels-view-grid");
  EXPECT_TRUE(eventually([&] { return stroke_pixels() > plain + 2000; })) << "the grid shows";
  // Its Snap to row: Grid lights and the settings keep it.
  const auto snap_grid = [&] { return pixel_sums(kPanelsSnapGrid[0] - 14, kPanelsSnapGrid[1] - 8, 28, 16); };
  const auto unsnapped = snap_grid();
  click(kPanelsSnapGrid[0], kPanelsSnapGrid[1]);
  click(kPanelsEmptyCanvas[0] + 300, kPanelsEmptyCanvas[1] - 300);
  shot("vpanels-view-snap-grid");
  EXPECT_TRUE(eventually([&] { return snap_grid() != unsnapped; })) << "the Grid target shows on";
  EXPECT_TRUE(eventually([&] { return saved_snap_to_grid(); }));
}

TEST_F(VectorPanelsWindow, DocumentAndAnchorSectionsAct) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsEmptyCanvas[0], kPanelsEmptyCanvas[1]);
  shot("vpanels-document");
  // A page chip sets the page colour as one undo step: its outline lights in the accent.
  const int unlit = cyan_pixels_near(kPanelsCreamChip);
  click(kPanelsCreamChip[0], kPanelsCreamChip[1]);
  shot("vpanels-document-cream");
  EXPECT_TRUE(eventually([&] { return cyan_pixels_near(kPanelsCreamChip) > unlit + 20; })) << "Cream is the page colour";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return cyan_pixels_near(kPanelsCreamChip) <= unlit; })) << "undo takes it back";
  // A typed resolution changes the print size line; undo brings the old line back.
  const auto print_line = [&] {
    click(kPanelsEmptyCanvas[0], kPanelsEmptyCanvas[1]);  // no hover text over the line
    return pixel_sums(976, 253, 200, 14);
  };
  const auto at_72 = print_line();
  double_click(kPanelsResolution[0], kPanelsResolution[1]);
  key("ctrl+a");
  key("1 5 0 Return");
  shot("vpanels-document-150dpi");
  EXPECT_TRUE(eventually([&] { return print_line() != at_72; })) << "150 DPI prints smaller";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return print_line() == at_72; })) << "one undo step restores 72 DPI";
  // Direct Selection's marquee over Box 1 selects its four anchors: the Anchor section shows.
  click(kPanelsStripDirect[0], kPanelsStripDirect[1]);
  drag(120, 230, 225, 365);
  shot("vpanels-anchors");
  // Align X brings the four corners to one x: Box 1 folds to a line; undo unfolds it.
  const int boxes = dark_pixels();
  click(kPanelsAnchorAlignX[0], kPanelsAnchorAlignX[1]);
  shot("vpanels-anchors-aligned");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < boxes * 85 / 100; })) << "Box 1's fill is gone";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - boxes) < boxes / 50; })) << "one undo step restores it";
  // The anchors' positions stand between the Anchor and the Corners rows: the column scrolls
  // down to the Corners section.
  run(display.name, "xdotool mousemove --window " + window + " 1010 190 click --repeat 4 5");
  settle();
  shot("vpanels-corners");
  // The Corners section rounds Box 1's four corners, then cuts them straight instead.
  double_click(kPanelsCornerRadius[0], kPanelsCornerRadius[1]);
  key("ctrl+a");
  key("2 0 Return");
  shot("vpanels-corners-rounded");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < boxes * 985 / 1000; })) << "the rounded corners show";
  const int rounded = dark_pixels();
  click(kPanelsCornerChamfer[0], kPanelsCornerChamfer[1]);
  shot("vpanels-corners-chamfered");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < rounded - 50; })) << "a chamfer cuts more than the arc";
  key("ctrl+z");
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - boxes) < boxes / 200; })) << "two undo steps, two edits";
}

TEST_F(VectorPanelsWindow, ShapeSectionEditsTheLiveEllipse) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "ellipse.quoril";
  ASSERT_TRUE(write_ellipse_document(path));
  start_with(path);
  click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
  click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
  click(kPanelsEllipseOnCanvas[0], kPanelsEllipseOnCanvas[1]);
  click(kPanelsPropertiesTab[0], kPanelsPropertiesTab[1]);
  shot("vpanels-shape");
  const int whole = dark_pixels();
  ASSERT_GT(whole, 5000) << "the ellipse shows";
  // Slice cuts a quarter out: 0° to 270° through the centre.
  click(kPanelsShapeSlice[0], kPanelsShapeSlice[1]);
  shot("vpanels-shape-slice");
  EXPECT_TRUE(eventually([&] { const int n = dark_pixels(); return n < whole * 82 / 100 && n > whole * 68 / 100; }))
      << "a three-quarter slice is left";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - whole) < whole / 100; })) << "one undo step";
  // A typed width of 80 halves the ellipse.
  double_click(kPanelsShapeWidth[0], kPanelsShapeWidth[1]);
  key("ctrl+a");
  key("8 0 Return");
  shot("vpanels-shape-narrow");
  EXPECT_TRUE(eventually([&] { const int n = dark_pixels(); return n < whole * 60 / 100 && n > whole * 40 / 100; }))
      << "W 80 leaves half the ellipse";
  click(kPanelsShapeHeader[0], kPanelsShapeHeader[1]);  // the field lets the keys go
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - whole) < whole / 100; }));
}

TEST_F(VectorPanelsWindow, ThePageColourShowsUnderTheArtwork) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "cream.quoril";
  ASSERT_TRUE(write_ellipse_document(path, true));
  start_with(path);
  click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
  click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
  const auto corner = [&] {
    std::array<int, 3> rgb{};
    each_pixel(kPanelsPaperCorner[0], kPanelsPaperCorner[1], 1, 1, [&](int, int, int r, int g, int b) { rgb = {r, g, b}; });
    return rgb;
  };
  const auto cream = [&] {
    const auto c = corner();
    return std::abs(c[0] - 0xFA) < 4 && std::abs(c[1] - 0xF6) < 4 && std::abs(c[2] - 0xEC) < 4;
  };
  shot("vpanels-page-cream");
  EXPECT_TRUE(eventually(cream)) << "the hidden layer leaves the cream page showing";
  click(kPanelsPageNone[0], kPanelsPageNone[1]);
  shot("vpanels-page-none");
  EXPECT_TRUE(eventually([&] { return !cream(); })) << "None takes the page away";
  key("ctrl+z");
  EXPECT_TRUE(eventually(cream)) << "undo brings it back";
}

// With a Paper layer the row offers its eye and the fold into a page colour.
TEST_F(VectorPanelsWindow, ThePaperLayerHidesAndFoldsIntoThePage) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "paper.quoril";
  ASSERT_TRUE(write_ellipse_document(path, false, true));
  start_with(path);
  click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
  click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
  const auto white = [&] {
    int bright = 0;
    each_pixel(kPanelsPaperCorner[0], kPanelsPaperCorner[1], 1, 1,
               [&](int, int, int r, int g, int b) { bright = r > 245 && g > 245 && b > 245; });
    return bright == 1;
  };
  shot("vpanels-paper");
  ASSERT_TRUE(eventually(white));
  click(kPanelsPaperEye[0], kPanelsPaperEye[1]);
  shot("vpanels-paper-hidden");
  EXPECT_TRUE(eventually([&] { return !white(); })) << "the eye hides the paper";
  key("ctrl+z");
  EXPECT_TRUE(eventually(white));
  click(kPanelsPaperFold[0], kPanelsPaperFold[1]);
  shot("vpanels-paper-folded");
  // The page is white now without the layer: None takes it away.
  click(kPanelsPageNone[0], kPanelsPageNone[1]);
  shot("vpanels-paper-folded-none");
  EXPECT_TRUE(eventually([&] { return !white(); })) << "the white is the page colour now";
  key("ctrl+z");
  key("ctrl+z");
  EXPECT_TRUE(eventually(white)) << "undo brings the Paper layer back";
}

// The Symbols tab: Place adds an instance in the middle of the canvas, the selected instance's
// name field renames the symbol (each one undo step), Delete leaves the artwork, and Create
// Symbol makes the selection an instance of a new definition.
TEST_F(VectorPanelsWindow, SymbolsTabPlacesRenamesAndDeletes) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "boxes.quoril";
  ASSERT_TRUE(write_document(path, false, true));
  start_with(path);
  click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
  click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
  key("ctrl+a");
  click(kPanelsWindowMenu[0], kPanelsWindowMenu[1]);
  click(kPanelsSymbolsItem[0], kPanelsSymbolsItem[1]);
  key("Escape");
  shot("vpanels-symbols");
  const int boxes = dark_pixels();
  click(kPanelsPlaceSymbol[0], kPanelsPlaceSymbol[1]);
  shot("vpanels-symbols-placed");
  EXPECT_TRUE(eventually([&] { return dark_pixels() > boxes * 12 / 10; })) << "a second instance shows";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - boxes) < boxes / 50; })) << "one undo step takes it away";
  // The name field renames the symbol: its definition row reads the new name.
  key("ctrl+a");
  const auto row_label = [&] {
    return pixel_sums(975, 236, 60, 14);
  };
  const auto named = row_label();
  click(kPanelsSymbolName[0], kPanelsSymbolName[1]);
  key("ctrl+a");
  key("B a d g e Return");
  click(kPanelsEmptyCanvas[0] + 300, kPanelsEmptyCanvas[1] - 300);  // off the panel: no hover text
  shot("vpanels-symbols-renamed");
  EXPECT_TRUE(eventually([&] { return row_label() != named; })) << "the row shows the new name";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return row_label() == named; })) << "one undo step gives the old name back";
  // Delete removes the definition; its instance stays on the canvas as a plain group.
  click(kPanelsDeleteSymbol[0], kPanelsDeleteSymbol[1]);
  shot("vpanels-symbols-deleted");
  EXPECT_TRUE(eventually([&] { return row_label() != named; })) << "the definition row is gone";
  // Zoomed in, the sharp picture of the artwork comes a moment after each edit: it is waited for.
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - boxes) < boxes / 50; })) << "the artwork stays";
  // Create Symbol makes the selection an instance of a new definition, named as the first was.
  key("ctrl+a");
  click(kPanelsCreateSymbol[0], kPanelsCreateSymbol[1]);
  click(kPanelsEmptyCanvas[0] + 300, kPanelsEmptyCanvas[1] - 300);
  shot("vpanels-symbols-created");
  EXPECT_TRUE(eventually([&] { return row_label() == named; })) << "a new definition row shows";
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - boxes) < boxes / 50; }))
      << "the instance shows the same artwork";
}

// With nothing selected the Stroke tab's details go to the stroke new shapes take: a
// rectangle drawn after Dashed is chosen comes out dashed, one drawn before stays solid.
TEST_F(VectorPanelsWindow, StrokeDetailsWithNothingSelectedShapeNewStrokes) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsEmptyCanvas[0], kPanelsEmptyCanvas[1]);
  // The thin strokes draw grey: every pixel darker than the paper counts.
  const auto dark_in = [&](const std::array<int, 4>& r) {
    int n = 0;
    each_pixel(r[0], r[1], r[2] - r[0], r[3] - r[1], [&](int, int, int red, int, int) { n += red < 200; });
    return n;
  };
  // Two empty stretches of the page, each framing one new rectangle.
  constexpr std::array<int, 4> kSolidArea{790, 230, 930, 360}, kDashedArea{100, 480, 240, 610};
  click(kPanelsStripShapes[0], kPanelsStripShapes[1]);
  drag(kSolidArea[0] + 10, kSolidArea[1] + 10, kSolidArea[2] - 10, kSolidArea[3] - 10);
  click(kPanelsStripSelection[0], kPanelsStripSelection[1]);
  click(kPanelsEmptyCanvas[0], kPanelsEmptyCanvas[1]);
  click(kPanelsObjectMenu[0], kPanelsObjectMenu[1]);
  click(kPanelsStylesItem[0], kPanelsStylesItem[1]);
  click(kPanelsStrokeItem[0], kPanelsStrokeItem[1]);
  shot("vpanels-stroke-defaults");
  click(kPanelsDefaultsDashes[0], kPanelsDefaultsDashes[1]);
  click(kPanelsDefaultsDashedEntry[0], kPanelsDefaultsDashedEntry[1]);
  shot("vpanels-stroke-defaults-dashed");
  click(kPanelsStripShapes[0], kPanelsStripShapes[1]);
  drag(kDashedArea[0] + 10, kDashedArea[1] + 10, kDashedArea[2] - 10, kDashedArea[3] - 10);
  click(kPanelsStripSelection[0], kPanelsStripSelection[1]);
  click(kPanelsEmptyCanvas[0], kPanelsEmptyCanvas[1]);
  shot("vpanels-stroke-defaults-drawn");
  const int solid = dark_in(kSolidArea);
  ASSERT_GT(solid, 300) << "the first rectangle's stroke shows";
  EXPECT_TRUE(eventually([&] { const int n = dark_in(kDashedArea); return n > solid / 3 && n < solid * 8 / 10; }))
      << "the second rectangle's stroke is dashed";
}

// Rotate scrubs the selection about the reference point while the field is dragged; the
// release applies it, and one undo takes the whole scrub back. Scale strokes sits above it.
TEST_F(VectorPanelsWindow, RotateScrubPreviewsAndUndoesInOneStep) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  const auto before = steady_ink_span();
  ASSERT_GE(before[0], 0);
  // Press on the field and drag right in steps, holding the button.
  std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(kPanelsRotateField[0]) + " " +
                    std::to_string(kPanelsRotateField[1]) + " mousedown 1";
  for (int i = 1; i <= 10; ++i)
    cmd += " mousemove --window " + window + " " + std::to_string(kPanelsRotateField[0] + i * 6) + " " +
           std::to_string(kPanelsRotateField[1]) + " sleep 0.03";
  run(display.name, cmd);
  settle_or_drawing();
  shot("vpanels-rotate-held");
  EXPECT_TRUE(eventually([&] { return ink_span() != before; })) << "the turn shows while the field is held";
  run(display.name, "xdotool mouseup 1");
  settle();
  shot("vpanels-rotate-applied");
  const auto turned = ink_span();
  EXPECT_NE(turned, before) << "letting go keeps the turn";
  key("ctrl+z");
  shot("vpanels-rotate-undone");
  EXPECT_TRUE(eventually([&] { return ink_span_back_to(before); }))
      << "one undo step takes the whole scrub back: before " << before[0] << ".." << before[1] << ", now "
      << ink_span()[0] << ".." << ink_span()[1];
  // The section's Scale strokes box is the Object tool's setting: a click ticks it, another
  // clears it.
  const auto box = [&] { return pixel_sums(kPanelsScaleStrokes[0] - 8, kPanelsScaleStrokes[1] - 8, 16, 16); };
  hover(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);
  const auto clear = box();
  click(kPanelsScaleStrokes[0], kPanelsScaleStrokes[1]);
  shot("vpanels-scale-strokes");
  EXPECT_TRUE(eventually([&] { return box() != clear; })) << "the box shows its tick";
  click(kPanelsScaleStrokes[0], kPanelsScaleStrokes[1]);
  hover(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);  // no hover light, no hover text
  EXPECT_TRUE(eventually([&] { return box() == clear; })) << "and clears again";
}

// Aligned to the active artboard, Left takes every box to the artboard's left edge.
TEST_F(VectorPanelsWindow, AlignToTheActiveArtboard) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "boxes.quoril";
  ASSERT_TRUE(write_document(path, true));
  start_with(path);
  click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
  click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
  key("ctrl+a");
  const auto before = steady_ink_span();
  click(kPanelsObjectMenu[0], kPanelsObjectMenu[1]);
  click(kPanelsAlignItem[0], kPanelsAlignItem[1]);
  click(kPanelsAlignTo[0], kPanelsAlignTo[1]);
  shot("vpanels-artboard-align-to");
  click(kPanelsArtboardEntry[0], kPanelsArtboardEntry[1]);
  click(kPanelsAlignLeft[0], kPanelsAlignLeft[1]);
  shot("vpanels-artboard-aligned");
  // The page's x 170 lies 130 document pixels (about 220 window points) right of Box 1's edge.
  EXPECT_TRUE(eventually([&] { const auto s = ink_span(); return s[0] > before[0] + 180 && s[0] < before[0] + 260; }))
      << "the boxes' left edges meet the artboard's";
  key("ctrl+z");
  shot("vpanels-artboard-undone");
  EXPECT_TRUE(eventually([&] { return ink_span_back_to(before); }))
      << "undo puts the boxes back: before " << before[0] << ".." << before[1] << ", now " << ink_span()[0] << ".."
      << ink_span()[1];
}

// Box 1 chosen inside its group from the Objects list gets the selection frame round it alone.
TEST_F(VectorPanelsWindow, AnObjectChosenInsideAGroupGetsItsFrame) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "pair.quoril";
  ASSERT_TRUE(write_document(path, false, false, true));
  start_with(path);
  click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
  click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
  click(kPanelsObjectMenu[0], kPanelsObjectMenu[1]);
  click(kPanelsObjectsItem[0], kPanelsObjectsItem[1]);
  // The frame's blue pixels round Box 1 (moved down with its group) and round Box 2.
  const auto frame_round = [&](int x, int y, int w, int h) {
    int count = 0;
    each_pixel(x, y, w, h, [&](int, int, int r, int, int b) { count += b > r + 80; });
    return count;
  };
  const auto round_box1 = [&] { return frame_round(110, 260, 110, 145); };
  const auto round_box2 = [&] { return frame_round(335, 380, 140, 140); };
  ASSERT_LT(round_box1(), 10) << "nothing is selected yet";
  click(kPanelsPairBox1Row[0], kPanelsPairBox1Row[1]);
  hover(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);
  shot("vpanels-pair-box1");
  EXPECT_TRUE(eventually([&] { return round_box1() > 60; })) << "Box 1 has its frame";
  EXPECT_LT(round_box2(), 10) << "Box 2 is not framed";
  // The frame's corner handle scales Box 1 alone.
  const int painted = dark_pixels();
  drag(kPanelsPairBox1Corner[0], kPanelsPairBox1Corner[1], kPanelsPairBox1Corner[0] + 40, kPanelsPairBox1Corner[1] + 40);
  shot("vpanels-pair-box1-scaled");
  EXPECT_TRUE(eventually([&] { return dark_pixels() > painted * 115 / 100; })) << "Box 1 grew";
}

// A right click on a row selects it and opens the object menu; the Objects list's stacking
// buttons move one row among its siblings and Move to takes the selection to a layer's top,
// each one undo step; the search keeps only the rows that match.
TEST_F(VectorPanelsWindow, ObjectRowsStepAndFilter) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsObjectMenu[0], kPanelsObjectMenu[1]);
  click(kPanelsObjectsItem[0], kPanelsObjectsItem[1]);
  const auto row_pixels = [&](int y) {
    return pixel_sums(kPanelsBox1Row[0] - 30, y - 7, 120, 14);
  };
  // A right click on a row that is not selected selects it alone and opens the object menu.
  click(kPanelsEmptyCanvas[0], kPanelsEmptyCanvas[1]);
  const int painted = dark_pixels();
  right_click(kPanelsBox1Row[0], kPanelsBox1Row[1]);
  shot("vpanels-objects-menu");
  click(kPanelsRowMenuDelete[0], kPanelsRowMenuDelete[1]);
  EXPECT_TRUE(eventually([&] { return dark_pixels() < painted * 85 / 100 && dark_pixels() > painted / 2; }))
      << "the menu's Delete takes Box 1 alone";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - painted) < painted / 50; }));
  click(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);  
  const auto bottom = row_pixels(kPanelsBox1Row[1]);
  click(kPanelsBox1Forward[0], kPanelsBox1Forward[1]);
  click(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);
  shot("vpanels-objects-forward");
  EXPECT_TRUE(eventually([&] { return row_pixels(kPanelsBox1Row[1]) != bottom; })) << "Box 2 is now the bottom row";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return row_pixels(kPanelsBox1Row[1]) == bottom; })) << "one undo step puts Box 1 back";
  // Move to the layer's root puts the selected Box 1 on top of the stack: the top row is its.
  const auto top = row_pixels(kPanelsBox1Row[1] - 37);
  click(kPanelsBox1Row[0], kPanelsBox1Row[1]);
  click(kPanelsMoveTo[0], kPanelsMoveTo[1]);
  shot("vpanels-objects-move-to");
  click(kPanelsMoveToLayerRoot[0], kPanelsMoveToLayerRoot[1]);
  click(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);
  shot("vpanels-objects-moved");
  EXPECT_TRUE(eventually([&] { return row_pixels(kPanelsBox1Row[1] - 37) != top; })) << "Box 1 is the top row now";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return row_pixels(kPanelsBox1Row[1] - 37) == top; })) << "one undo step";
  click(kPanelsObjectsSearch[0], kPanelsObjectsSearch[1]);
  key("B O X space 3");
  click(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);
  shot("vpanels-objects-search");
  const auto blank = row_pixels(kPanelsBox1Row[1] + 60);
  EXPECT_TRUE(eventually([&] { return row_pixels(kPanelsBox1Row[1] - 18) == blank; }))
      << "only Box 3's row is left: the typed capitals find the lower-case name";
}

// The Align tab's Exact gap: the gap dragged while it is on comes back when it is turned off
// and on again.
TEST_F(VectorPanelsWindow, ExactGapKeepsItsGapWhileOff) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsObjectMenu[0], kPanelsObjectMenu[1]);
  click(kPanelsAlignItem[0], kPanelsAlignItem[1]);
  const auto field = [&] { return pixel_sums(kPanelsExactGapField[0] - 40, kPanelsExactGapField[1] - 7, 80, 14); };
  const auto off = field();
  click(kPanelsExactGap[0], kPanelsExactGap[1]);
  hover(kPanelsAlignBlank[0], kPanelsAlignBlank[1]);
  const auto zero = field();
  EXPECT_NE(zero, off) << "the field is enabled";
  drag(kPanelsExactGapField[0], kPanelsExactGapField[1], kPanelsExactGapField[0] + 40, kPanelsExactGapField[1]);
  hover(kPanelsAlignBlank[0], kPanelsAlignBlank[1]);
  shot("vpanels-exact-gap");
  const auto dragged = field();
  EXPECT_NE(dragged, zero) << "the drag set a gap";
  click(kPanelsExactGap[0], kPanelsExactGap[1]);
  click(kPanelsExactGap[0], kPanelsExactGap[1]);
  hover(kPanelsAlignBlank[0], kPanelsAlignBlank[1]);
  shot("vpanels-exact-gap-again");
  EXPECT_TRUE(eventually([&] { return field() == dragged; })) << "turned off and on, the gap is the dragged one";
}

// The Appearance tab's pattern row tiles a symbol as the selected object's fill; its Scale
// row then resizes the tiles, one undo step each.
TEST_F(VectorPanelsWindow, AppearancePatternRowTilesASymbol) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "boxes.quoril";
  ASSERT_TRUE(write_document(path, false, true));
  start_with(path);
  click(kPanelsVectorMode[0], kPanelsVectorMode[1]);
  click(kPanelsSwitchThisDocument[0], kPanelsSwitchThisDocument[1]);
  click(kPanelsBox3OnCanvas[0], kPanelsBox3OnCanvas[1]);
  click(kPanelsWindowMenu[0], kPanelsWindowMenu[1]);
  click(kPanelsAppearanceItem[0], kPanelsAppearanceItem[1]);
  key("Escape");
  // The pattern rows sit below the stack: the panel is scrolled to its foot.
  run(display.name, "xdotool mousemove --window " + window + " 1100 300 click --repeat 10 5");
  settle();
  shot("vpanels-pattern");
  const int solid = dark_pixels();
  click(kPanelsFillPattern[0], kPanelsFillPattern[1]);
  shot("vpanels-pattern-list");
  click(kPanelsPatternSymbol[0], kPanelsPatternSymbol[1]);
  shot("vpanels-pattern-tiled");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < solid * 98 / 100; })) << "Box 2's grey edge tiles Box 3";
  const auto box3 = [&] {
    return pixel_sums(630, 480, 110, 80);
  };
  // Zoomed in, a sharp picture of the artwork replaces the magnified pixels a moment after an
  // edit: the tiles are read once they hold still.
  const auto tiled = holding_still(box3);
  // The Scale row's left end makes the tiles small: Box 3 looks different.
  click(kPanelsPatternScale[0], kPanelsPatternScale[1]);
  shot("vpanels-pattern-small");
  EXPECT_TRUE(eventually([&] { return box3() != tiled; })) << "smaller tiles";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return box3() == tiled; })) << "one undo step";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - solid) < solid / 100; })) << "and the black fill is back";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The Advanced Authoring tab makes a live effects object of the one selected box, and its
// rows edit the effect stack, each edit one undo step.
TEST_F(VectorPanelsWindow, AdvancedAuthoringMakesAndEditsALiveEffect) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsWindowMenu[0], kPanelsWindowMenu[1]);
  click(kPanelsAdvancedItem[0], kPanelsAdvancedItem[1]);
  key("Escape");
  shot("vpanels-advanced");
  click(kPanelsEmptyCanvas[0], kPanelsEmptyCanvas[1]);
  click(kPanelsBox3Centre[0], kPanelsBox3Centre[1]);
  shot("vpanels-advanced-one");
  const int plain = dark_pixels();
  const auto size_readout = [&] { return pixel_sums(380, 34, 60, 14); };  // the options bar's "W × H px"
  const auto source_size = size_readout();
  click(kPanelsAddWave[0], kPanelsAddWave[1]);
  shot("vpanels-advanced-wave");
  EXPECT_TRUE(eventually([&] { return size_readout() != source_size; })) << "the wave widens the box's bounds";
  const auto waved = size_readout();
  // Turning the effect off is one update: the bounds are the source's again; undo waves again.
  click(kPanelsEffectEnabled[0], kPanelsEffectEnabled[1]);
  shot("vpanels-advanced-off");
  EXPECT_TRUE(eventually([&] { return size_readout() == source_size; })) << "the effect is off";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return size_readout() == waved; })) << "one undo step turns it on again";
  // Add Effect > Twist appends a second effect; Remove on the first leaves the Twist alone
  // at the top, one undo step brings the Wave back above it and the next takes the Twist away.
  const auto first_effect = [&] { return pixel_sums(1000, 257, 60, 14); };  // "Wave" beside the checkbox
  const auto add_button = [&] { return pixel_sums(980, 375, 60, 14); };
  const auto wave_first = first_effect(), one_effect = add_button();
  click(kPanelsAddEffect[0], kPanelsAddEffect[1]);
  shot("vpanels-advanced-add");
  click(kPanelsTwistEntry[0], kPanelsTwistEntry[1]);
  EXPECT_TRUE(eventually([&] { return add_button() != one_effect; })) << "the Twist's rows push Add Effect down";
  // Updates of the object less than 0.9 s apart join into one undo step: the Remove waits
  // past that, so its undo brings back the Wave beside the Twist however fast the program ran.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  click(kPanelsEffectRemove[0], kPanelsEffectRemove[1]);
  shot("vpanels-advanced-removed");
  EXPECT_TRUE(eventually([&] { return first_effect() != wave_first; })) << "the Twist is first now";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return first_effect() == wave_first; })) << "undo puts the Wave back";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return add_button() == one_effect; })) << "a second undo step takes the Twist away";
  // Release Source gives the plain box back; Mesh Gradient then shows its grid editor.
  click(kPanelsReleaseSource[0], kPanelsReleaseSource[1]);
  EXPECT_TRUE(eventually([&] { return size_readout() == source_size; })) << "the source box is back";
  click(kPanelsMakeMesh[0], kPanelsMakeMesh[1]);
  shot("vpanels-advanced-mesh");
  // Dragging the middle node in the grid editor moves it in the document; undo moves it back.
  const auto grid = [&] { return pixel_sums(kPanelsMeshMiddle[0] - 40, kPanelsMeshMiddle[1] - 40, 80, 80); };
  hover(1230, 330);
  const auto square = grid();
  drag(kPanelsMeshMiddle[0], kPanelsMeshMiddle[1], kPanelsMeshMiddle[0] + 25, kPanelsMeshMiddle[1] + 20);
  hover(1230, 330);  // off the grid: no handle lit under the pointer
  shot("vpanels-advanced-mesh-moved");
  EXPECT_TRUE(eventually([&] { return grid() != square; })) << "the node moved";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return grid() == square; })) << "one undo step";
}

// The layers panel lists a graphic layer's objects under its row: an object row's eye hides
// that object on the canvas, undo shows it again, and the layer's toggle folds the list away.
TEST_F(VectorPanelsWindow, TheLayersPanelListsAGraphicLayersObjects) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  open_in_vector_mode();
  click(kPanelsLayersTab[0], kPanelsLayersTab[1]);
  click(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);
  shot("vpanels-layers-objects");
  // The row's picture: Box 2's grey stroke round its black fill, on the dark panel.
  const auto picture_grey = [&] {
    int count = 0;
    each_pixel(kPanelsLayersBox2Picture[0] - 8, kPanelsLayersBox2Picture[1] - 8, 16, 16, [&](int, int, int r, int g, int b) {
      count += r > 90 && r < 200 && std::abs(r - g) < 12 && std::abs(g - b) < 12;
    });
    return count;
  };
  EXPECT_TRUE(eventually([&] { return picture_grey() > 12; })) << "Box 2's row shows the box's picture";
  const int all = dark_pixels();
  click(kPanelsLayersBox2Eye[0], kPanelsLayersBox2Eye[1]);
  shot("vpanels-layers-object-hidden");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < all * 3 / 4; })) << "the row's eye hides Box 2";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return std::abs(dark_pixels() - all) < all / 50; })) << "undo shows it again";
  const auto rows = [&] { return pixel_sums(kPanelsLayersBox2Eye[0], kPanelsLayersBox2Eye[1] - 30, 200, 60); };
  const auto listed = rows();
  click(kPanelsLayersObjectsFold[0], kPanelsLayersObjectsFold[1]);
  click(kPanelsGreyBorder[0], kPanelsGreyBorder[1]);
  shot("vpanels-layers-objects-folded");
  EXPECT_TRUE(eventually([&] { return rows() != listed; })) << "the fold hides the object rows";
  // The Swatches tab: a swatch paints the selected boxes' fills.
  click(kPanelsSwatchesTab[0], kPanelsSwatchesTab[1]);
  key("ctrl+a");
  shot("vpanels-swatches");
  const int black = dark_pixels();
  click(kPanelsGreySwatch[0], kPanelsGreySwatch[1]);
  shot("vpanels-swatch-picked");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < black / 2; })) << "the grey swatch fills the boxes";
}

}  // namespace
}  // namespace quoril
