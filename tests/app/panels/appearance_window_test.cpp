// The Appearance panel in the real window: a document holding a red rectangle opens in the
// Vector mode, Select All selects it, the panel opened from the Window menu shows its fill,
// Add Stroke puts a stroke on top (the rectangle is outlined on the canvas) and the saved
// document keeps both rows; undo takes the stroke away. Set QUORIL_TEST_SHOTS to a folder to
// keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "ui/appearance/artboards_panel.h"
#include "app/program_window.h"
#include "color/paint/gradient.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "io/native/load/doc_restore_carried.h"
#include "vector/selection_edits.h"
#include "vector/width_profiles.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "document/blend_mode.h"

namespace quoril {
namespace {

using test::eventually;
using test::run;

constexpr std::array<int, 2> kAppearanceVectorMode{1120, 14};
constexpr std::array<int, 2> kAppearanceSwitchThisDocument{605, 486};
constexpr std::array<int, 2> kAppearanceWindowMenu{325, 14};
constexpr std::array<int, 2> kAppearanceMenuItem{378, 233};
constexpr std::array<int, 2> kAddStroke{1059, 284};
constexpr std::array<int, 2> kFillRowShown{987, 336};
constexpr std::array<int, 2> kEmptyPaper{128, 591};
constexpr std::array<int, 2> kDefaultStrokeShown{986, 466};  // the Stroke row below the stack, nothing selected
constexpr std::array<int, 2> kGradientTab{1145, 489};
constexpr std::array<int, 2> kArtboardsMenuItem{407, 401};
constexpr std::array<int, 2> kAddArtboard{1020, 223};
constexpr std::array<int, 2> kArtboardWidthField{1050, 335};
constexpr std::array<int, 2> kExportDocumentMenu{1005, 448};
constexpr std::array<int, 2> kAddExportSetChoice{1030, 519};
constexpr std::array<int, 2> kShowOutlines{987, 251};  // once the first artboard's row is there
constexpr std::array<int, 4> kCanvasTopEdge{100, 188, 600, 14};
constexpr std::array<int, 2> kApplyGradient{1030, 634};  // the solid-colour state's button
constexpr std::array<int, 2> kShareGradient{1014, 547};  // once the Gradient panel is scrolled down
constexpr std::array<int, 4> kRectangleRightEnd{700, 330, 40, 120};
// A strip across the rectangle's top edge on the canvas.
constexpr std::array<int, 4> kTopEdge{300, 288, 400, 16};
// The paper left of the rectangle on the fitted canvas, and the navigator's next button.
constexpr std::array<int, 4> kBesideTheRectangle{80, 300, 60, 100};
constexpr std::array<int, 2> kNextArtboard{1194, 152};
constexpr std::array<int, 2> kExportAllSets{1044, 462};
constexpr std::array<int, 2> kQuestionCancel{781, 487};
// Window points: strips of the canvas surround above and below where the question sits, and
// a patch of the question's box by its first lines.
constexpr std::array<int, 4> kAboveTheQuestion{440, 120, 120, 30};
constexpr std::array<int, 4> kBelowTheQuestion{440, 540, 120, 60};
constexpr std::array<int, 4> kQuestionBox{440, 360, 120, 30};
constexpr std::array<int, 2> kQuestionOk{825, 487};
// The Appearance panel's scroll bar and the strip between its rows' boxes and the bar.
constexpr std::array<int, 4> kAppearanceScrollBar{1272, 80, 6, 250};
constexpr std::array<int, 4> kAppearanceRightMargin{1265, 170, 6, 290};
constexpr std::array<int, 2> kTopStrokeDetails{1049, 274};
constexpr std::array<int, 2> kTopDashes{1075, 409};
constexpr std::array<int, 2> kDashedChoice{1045, 455};
constexpr std::array<int, 2> kTaperBothChoice{1227, 414};

constexpr std::array<int, 2> kAddFill{990, 284};
constexpr std::array<int, 2> kTopRowBox{1200, 232};  // the top row's box, right of its controls
constexpr std::array<int, 2> kThirdPresetSwatch{1130, 686};  // the Gradient panel, once the fill is a gradient
constexpr std::array<int, 2> kAdvancedBlendButton{995, 153};
constexpr std::array<int, 2> kAdvancedMeshButton{1060, 153};
constexpr std::array<int, 2> kAdvancedRedRectangle{266, 418};
constexpr std::array<int, 2> kAdvancedEmptyPaper{508, 591};
constexpr std::array<int, 2> kAdvancedRowsField{1043, 282};
constexpr std::array<int, 2> kAdvancedBlueRectangle{750, 418};
constexpr std::array<int, 2> kAdvancedWaveButton{1015, 181};
constexpr std::array<int, 2> kAdvancedReleaseButton{1020, 420};
// A strip above the blue rectangle's top edge, where a wave's crests reach.
constexpr std::array<int, 4> kAdvancedBlueRim{620, 272, 250, 22};
// The canvas between the two rectangles, where a blend's steps show.
constexpr std::array<int, 4> kAdvancedGap{450, 330, 100, 150};
// Inside the red rectangle, clear of its mesh markers' column; a dark grey of the Color
// panel's square.
constexpr std::array<int, 4> kAdvancedRedInside{170, 320, 190, 180};
constexpr std::array<int, 2> kAdvancedDarkColour{1038, 758};

VectorObject rectangle_with_strokes(std::size_t strokes) {
  VectorObject rect = test::filled_rectangle(1, 100, 60, 400, 200, {220, 0, 0, 255});
  for (std::size_t i = 0; i < strokes; ++i) rect.appearance.rows.push_back(default_stroke_row(SolidPaint{}));
  return rect;
}

struct AppearanceWindow : test::ProgramWindow {
  AppearanceWindow() : ProgramWindow("quoril-appearance-window") {}

  // The Vector mode for this document, everything selected when asked, and a panel opened
  // from the Window menu.
  void open_in_vector_mode_with_panel(const std::array<int, 2>& menu_item, bool select_all) {
    click(kAppearanceVectorMode[0], kAppearanceVectorMode[1]);
    click(kAppearanceSwitchThisDocument[0], kAppearanceSwitchThisDocument[1]);
    if (select_all) key("ctrl+a");
    click(kAppearanceWindowMenu[0], kAppearanceWindowMenu[1]);
    click(menu_item[0], menu_item[1]);
    key("Escape");
  }
  // A white 512 x 256 document whose graphic layer holds `objects`.
  bool write_objects(const std::filesystem::path& path, std::vector<VectorObject> objects) {
    test::FakeApp fake;
    App& app = fake.app;
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    open_path(app, path, OpenedBy::Command);
    if (!app.live) return false;
    run_app_action(app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = app.live->content;
    VectorNodeList nodes;
    for (VectorObject& o : objects) nodes.push_back(make_vector_node(std::move(o)));
    if (!commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), app.store, doc.width,
                               doc.height))
      return false;
    test::save_in_place(app);
    return true;
  }
  // The one object of the saved document's graphic layer; none when the file holds another
  // count of layers or objects.
  std::optional<VectorObject> saved_single_object(const std::filesystem::path& path) {
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live) return std::nullopt;
    const DocumentLayers& layers = fake.app.live->content.layers_state;
    if (layers.layers.size() != 2 || !layers.layers[1].graphic || layers.layers[1].graphic->nodes.size() != 1)
      return std::nullopt;
    const VectorObject* object = layers.layers[1].graphic->nodes[0]->object();
    return object ? std::optional<VectorObject>(*object) : std::nullopt;
  }
  // Points of the rectangle's right end that are no longer plain red.
  int off_red_points(const test::Screen& screen) {
    return test::count_window_points(screen.display, window, kRectangleRightEnd, [](int r, int g, int b) {
      return std::abs(r - 220) > 40 || g > 40 || b > 40;
    });
  }
  // The Gradient panel's Apply Gradient on the plain red rectangle changes its far end's colour.
  void apply_gradient_over_red(const test::Screen& screen, const char* shot_name) {
    ASSERT_EQ(off_red_points(screen), 0) << "the rectangle is plain red";
    click(kApplyGradient[0], kApplyGradient[1]);
    shot(shot_name);
    EXPECT_TRUE(eventually([&] { return off_red_points(screen) > 200; })) << "the far end changes colour";
  }
  // Saves, then reads the mesh gradient of the saved document's first object; none when it
  // is not one.
  std::optional<AdvMesh> saved_first_mesh(const std::filesystem::path& path) {
    const auto written = std::filesystem::last_write_time(path);
    key("ctrl+s");
    if (!eventually([&] { return std::filesystem::last_write_time(path) != written; })) return std::nullopt;
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live || fake.app.live->content.layers_state.layers.size() != 2) return std::nullopt;
    const VectorObject* red = fake.app.live->content.layers_state.layers[1].graphic->nodes[0]->object();
    const auto* box = red && red->live ? std::get_if<AdvancedBox>(&*red->live) : nullptr;
    const auto* mesh = box ? std::get_if<AdvMesh>(&(*box)->parameters) : nullptr;
    if (!mesh) return std::nullopt;
    return *mesh;
  }
  // A red rectangle; `strokes` stroke rows go on top of its fill.
  bool write_document(const std::filesystem::path& path, std::size_t strokes = 0) {
    return write_objects(path, {rectangle_with_strokes(strokes)});
  }
};

TEST_F(AppearanceWindow, AddStrokePutsAStrokeOnTheSelectedRectangle) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "rectangle.quoril";
  ASSERT_TRUE(write_document(path));
  start_with(path);
  click(kAppearanceVectorMode[0], kAppearanceVectorMode[1]);
  click(kAppearanceSwitchThisDocument[0], kAppearanceSwitchThisDocument[1]);
  key("ctrl+a");
  shot("appearance-vector-mode");
  click(kAppearanceWindowMenu[0], kAppearanceWindowMenu[1]);
  shot("appearance-window-menu");
  click(kAppearanceMenuItem[0], kAppearanceMenuItem[1]);
  key("Escape");
  shot("appearance-panel");
  const auto edge_ink = [&] {
    return test::dark_pixels_in(display.name, window, kTopEdge[0], kTopEdge[1], kTopEdge[2], kTopEdge[3]);
  };
  const int before = edge_ink();
  // The Fill row's checkbox hides the red fill; undo shows it again.
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto red_points = [&] {
    return test::count_window_points(screen.display, window, kRectangleRightEnd,
                                     [](int r, int g, int b) { return r > 180 && g < 60 && b < 60; });
  };
  ASSERT_GT(red_points(), 1000) << "the red fill shows";
  click(kFillRowShown[0], kFillRowShown[1]);
  shot("appearance-fill-hidden");
  EXPECT_TRUE(eventually([&] { return red_points() == 0; })) << "the Fill row hides the fill";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return red_points() > 1000; })) << "undo shows it again";
  click(kAddStroke[0], kAddStroke[1]);
  shot("appearance-stroke-added");
  click(kEmptyPaper[0], kEmptyPaper[1]);  // deselected, so the selection outline leaves the edge
  shot("appearance-deselected");
  EXPECT_TRUE(eventually([&] { return edge_ink() > before + 150; })) << "the rectangle is outlined in black";
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
  key("ctrl+z");
  shot("appearance-stroke-undone");
  EXPECT_TRUE(eventually([&] { return edge_ink() < before + 50; })) << "undo takes the stroke away";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(program->terminate(), 0);
  program.reset();

  const std::optional<VectorObject> rectangle = saved_single_object(path);
  ASSERT_TRUE(rectangle);
  ASSERT_EQ(rectangle->appearance.rows.size(), 2u) << "the saved file keeps the fill and the stroke";
  EXPECT_EQ(rectangle->appearance.rows[0].kind, AppearanceRowKind::Fill);
  EXPECT_EQ(rectangle->appearance.rows[1].kind, AppearanceRowKind::Stroke);
}

// A stack taller than the panel: its rows stay inside the panel with a margin on the right
// (the stroke details header too), and the panel scrolls; a row's stroke details set its own
// dashes.
TEST_F(AppearanceWindow, ATallStackScrollsAndItsRowsKeepClearOfThePanelEdge) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "tall.quoril";
  ASSERT_TRUE(write_document(path, 8));
  start_with(path);
  open_in_vector_mode_with_panel(kAppearanceMenuItem, true);
  shot("appearance-tall-stack");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int scroll_grab = test::count_window_points(screen.display, window, kAppearanceScrollBar, [](int r, int g, int b) {
    return r > 60 && r < 110 && std::abs(r - g) < 8 && std::abs(r - b) < 12;
  });
  EXPECT_GT(scroll_grab, 20) << "the panel shows no scroll bar";
  const int in_margin = test::count_window_points(screen.display, window, kAppearanceRightMargin,
                                                  [](int r, int g, int b) { return r > 30 || g > 30 || b > 30; });
  EXPECT_EQ(in_margin, 0) << "a row runs into the margin before the panel's edge";
  click(kTopStrokeDetails[0], kTopStrokeDetails[1]);
  shot("appearance-stroke-details");
  // The top row's stroke details hold its dashes: Dashed reaches that row only.
  click(kTopDashes[0], kTopDashes[1]);
  shot("appearance-dashes-open");
  click(kDashedChoice[0], kDashedChoice[1]);
  shot("appearance-dashed");
  // Below the markers, Taper both gives the top stroke a width profile at its thinnest.
  run(display.name, "xdotool mousemove --window " + window + " 1100 300 click --repeat 3 5");
  settle();
  shot("appearance-details-scrolled");
  click(kTaperBothChoice[0], kTaperBothChoice[1]);
  shot("appearance-tapered");
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
  EXPECT_EQ(program->terminate(), 0);
  program.reset();
  test::FakeApp saved;
  open_path(saved.app, path, OpenedBy::Command);
  ASSERT_TRUE(saved.app.live);
  const VectorObject* rectangle = saved.app.live->content.layers_state.layers[1].graphic->nodes[0]->object();
  ASSERT_EQ(rectangle->appearance.rows.size(), 9u);
  EXPECT_FALSE(rectangle->appearance.rows.back().dash.empty()) << "the top stroke is dashed";
  EXPECT_EQ(rectangle->appearance.rows.back().width_profile,
            (WidthProfile{{0, kMinThinWidth}, {0.5f, 1}, {1, kMinThinWidth}}))
      << "Taper both at its thinnest";
  EXPECT_TRUE(rectangle->appearance.rows[1].dash.empty()) << "the other strokes stay solid";
}

// The Gradient panel edits the selected rectangle's fill: for the solid red fill it offers
// Apply Gradient, which turns the fill into a gradient the canvas shows at once; Share then
// makes it a document resource; undo brings the red back.
TEST_F(AppearanceWindow, TheGradientPanelTurnsTheFillIntoAGradient) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "gradient.quoril";
  ASSERT_TRUE(write_document(path));
  start_with(path);
  click(kAppearanceVectorMode[0], kAppearanceVectorMode[1]);
  click(kAppearanceSwitchThisDocument[0], kAppearanceSwitchThisDocument[1]);
  key("ctrl+a");
  click(kGradientTab[0], kGradientTab[1]);
  shot("gradient-panel");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  apply_gradient_over_red(screen, "gradient-applied");
  const auto changed_points = [&] { return off_red_points(screen); };
  // Share Gradient, at the foot of the scrolled panel, makes the fill a document resource
  // that the saved file keeps; the panel lists it.
  run(display.name, "xdotool mousemove --window " + window + " 1100 700 click --repeat 8 5");
  settle();
  shot("gradient-scrolled");
  click(kShareGradient[0], kShareGradient[1]);
  run(display.name, "xdotool mousemove --window " + window + " 1100 700 click --repeat 8 5");
  settle();
  shot("gradient-shared");
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
  {
    test::FakeApp saved;
    open_path(saved.app, path, OpenedBy::Command);
    ASSERT_TRUE(saved.app.live);
    const DocumentLayers& layers = saved.app.live->content.layers_state;
    ASSERT_EQ(layers.shared_gradients.size(), 1u);
    EXPECT_EQ(layers.shared_gradients[0]->name, "Gradient 1");
    const VectorObject* rectangle = layers.layers[1].graphic->nodes[0]->object();
    const auto* fill = std::get_if<GradientPaint>(&rectangle->appearance.rows[0].paint);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->link, layers.shared_gradients[0]->id) << "the fill follows the shared gradient";
  }
  key("ctrl+z");
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return changed_points() == 0; })) << "undo brings the plain fill back";
}

// The Artboards and Export Sets panel from the Window menu: Add Artboard makes "Artboard 1"
// covering the canvas, the panel lists it, its outline shows on the canvas (a new document
// shows outlines; the panel's box hides them), and the saved document keeps it.
TEST_F(AppearanceWindow, AnArtboardMadeInThePanelIsSaved) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "artboard.quoril";
  ASSERT_TRUE(write_document(path));
  start_with(path);
  open_in_vector_mode_with_panel(kArtboardsMenuItem, false);
  shot("artboards-panel");
  click(kAddArtboard[0], kAddArtboard[1]);
  shot("artboards-added");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto outline_points = [&] {
    return test::count_window_points(screen.display, window, kCanvasTopEdge,
                                     [](int r, int g, int b) { return r < 40 && g > 140 && b > 220; });
  };
  // A new document shows the outline at once; the panel's box hides it and shows it again.
  EXPECT_TRUE(eventually([&] { return outline_points() > 50; })) << "the new artboard is outlined";
  shot("artboards-outlined");
  click(kShowOutlines[0], kShowOutlines[1]);
  EXPECT_TRUE(eventually([&] { return outline_points() < 10; })) << "the box hides the outline";
  click(kShowOutlines[0], kShowOutlines[1]);
  EXPECT_TRUE(eventually([&] { return outline_points() > 50; })) << "the box shows it again";
  const auto saved_artboards = [&]() -> std::vector<Artboard> {
    const auto written = std::filesystem::last_write_time(path);
    key("ctrl+s");
    if (!eventually([&] { return std::filesystem::last_write_time(path) != written; })) return {};
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live || !fake.app.live->content.carried) return {};
    return fake.app.live->content.carried->record.advanced.deliverables.artboards;
  };
  const std::vector<Artboard> made = saved_artboards();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "Artboard 1");
  EXPECT_EQ(made[0].rect, (std::array<float, 4>{0, 0, 512, 256}));
  // The active artboard's Width field, dragged narrower, keeps its place and height; one undo
  // takes the whole drag back.
  drag(kArtboardWidthField[0], kArtboardWidthField[1], kArtboardWidthField[0] - 60, kArtboardWidthField[1]);
  shot("artboards-narrowed");
  const std::vector<Artboard> narrowed = saved_artboards();
  ASSERT_EQ(narrowed.size(), 1u);
  EXPECT_LT(narrowed[0].rect[2], 512.0f);
  EXPECT_EQ(narrowed[0].rect[0], 0.0f);
  EXPECT_EQ(narrowed[0].rect[3], 256.0f);
  key("ctrl+z");
  const std::vector<Artboard> undone = saved_artboards();
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(undone[0].rect, (std::array<float, 4>{0, 0, 512, 256})) << "one undo step for the drag";
  // The Document menu's Add Export Set stores a set of the whole document.
  click(kExportDocumentMenu[0], kExportDocumentMenu[1]);
  shot("artboards-document-menu");
  click(kAddExportSetChoice[0], kAddExportSetChoice[1]);
  shot("artboards-set-added");
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
  EXPECT_EQ(program->terminate(), 0);
  program.reset();
  test::FakeApp fake;
  open_path(fake.app, path, OpenedBy::Command);
  ASSERT_TRUE(fake.app.live && fake.app.live->content.carried);
  const auto& sets = fake.app.live->content.carried->record.advanced.deliverables.sets;
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].name, "Asset 1");
  EXPECT_TRUE(std::holds_alternative<ExportScopeDocument>(sets[0].scope));
}

// Activating an artboard from the panel's navigator fits the view to it: the small artboard
// inside the red rectangle fills the view, so the paper beside the rectangle is out of sight.
TEST_F(AppearanceWindow, ActivatingAnArtboardFitsTheViewToIt) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "boards.quoril";
  ASSERT_TRUE(write_document(path));
  {
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live);
    run_app_action(fake.app, artboard_edit_action(AddArtboard{false}));
    run_app_action(fake.app, artboard_edit_action(AddArtboard{false}));
    ASSERT_TRUE(fake.app.live->content.carried);
    Artboard small = fake.app.live->content.carried->record.advanced.deliverables.artboards[1];
    small.rect = {150, 80, 250, 130};
    run_app_action(fake.app, artboard_edit_action(UpdateArtboard{false, 1, small}));
    run_app_action(fake.app, make_action<ActionTag::ActivateArtboard>(
                                 fake.app.live->content.carried->record.advanced.deliverables.artboards[0].id));
    test::save_in_place(fake.app);
  }
  start_with(path);
  open_in_vector_mode_with_panel(kArtboardsMenuItem, false);
  shot("artboards-two");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto red_points = [&] {
    return test::count_window_points(screen.display, window, kBesideTheRectangle,
                                     [](int r, int g, int b) { return r > 180 && g < 60 && b < 60; });
  };
  EXPECT_EQ(red_points(), 0) << "the paper beside the rectangle shows at first";
  click(kNextArtboard[0], kNextArtboard[1]);
  shot("artboards-fitted");
  EXPECT_TRUE(eventually([&] { return red_points() > 100; })) << "the view did not fit the small artboard";
  EXPECT_EQ(program->terminate(), 0);
}

// An SVG export set of a document with a Linear Burn layer: Export All Sets first asks
// whether to go on, listing what SVG cannot carry. Cancel writes nothing; OK goes on to the
// save panel and the file is written.
TEST_F(AppearanceWindow, AnSvgExportSetAsksAboutWhatSvgCannotCarry) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "burn.quoril";
  ASSERT_TRUE(write_document(path));
  {
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live);
    fake.app.live->content.layers_state.layers[0].blend_mode = BlendMode::LinearBurn;
    run_app_action(fake.app, artboard_edit_action(AddExportSet{ExportScopeDocument{}}));
    ASSERT_TRUE(fake.app.live->content.carried);
    ExportSet svg = fake.app.live->content.carried->record.advanced.deliverables.sets[0];
    svg.format = 1;
    run_app_action(fake.app, artboard_edit_action(UpdateExportSet{false, 0, svg}));
    test::save_in_place(fake.app);
  }
  start_with(path);
  open_in_vector_mode_with_panel(kArtboardsMenuItem, false);
  run(display.name, "xdotool mousemove --window " + window + " 1100 300 click --repeat 8 5");
  settle();
  shot("export-sets-scrolled");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  // The question, sized to its lines and centred: the strips above and below it show the
  // canvas's grey surround, not the question's dark box.
  const auto question_box_points = [&] {
    return test::count_window_points(screen.display, window, kAboveTheQuestion, [](int r, int g, int b) {
             return r < 40 && g < 40 && b < 40;
           }) +
           test::count_window_points(screen.display, window, kBelowTheQuestion,
                                     [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; });
  };
  ASSERT_EQ(question_box_points(), 0);
  click(kExportAllSets[0], kExportAllSets[1]);
  shot("export-sets-question");
  const auto heading_points = [&] {
    return test::count_window_points(screen.display, window, kQuestionBox,
                                     [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; });
  };
  EXPECT_TRUE(eventually([&] { return heading_points() > 500; })) << "no question shows";
  EXPECT_TRUE(eventually([&] { return question_box_points() == 0; })) << "the question is not sized to its lines";
  click(kQuestionCancel[0], kQuestionCancel[1]);
  shot("export-sets-cancelled");
  const auto answer = folder.path / "burn-out.svg";
  click(kExportAllSets[0], kExportAllSets[1]);
  shot("export-sets-asked-again");
  click(kQuestionOk[0], kQuestionOk[1]);
  ASSERT_TRUE(answer_file_panel("Export artwork", answer)) << "OK goes on to the save panel";
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(answer); })) << "the file is written";
  EXPECT_EQ(program->terminate(), 0);
}

// The Advanced Authoring panel, from the command palette, on a red and a blue rectangle. With
// both selected, Blend makes a blend whose steps show purple between them; undo takes it away.
// With the red one alone (picked on the canvas), Mesh Gradient makes a mesh whose Rows field,
// dragged, grows the grid in one undo step, as the saved document shows. The blue one takes a
// wave that ripples its edges until Release Source.
TEST_F(AppearanceWindow, TheAdvancedAuthoringPanelMakesAndEditsAdvancedObjects) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "advanced.quoril";
  ASSERT_TRUE(write_objects(path, {test::filled_rectangle(1, 40, 60, 190, 200, {220, 0, 0, 255}),
                                  test::filled_rectangle(2, 320, 60, 470, 200, {0, 0, 220, 255})}));
  start_with(path);
  click(kAppearanceVectorMode[0], kAppearanceVectorMode[1]);
  click(kAppearanceSwitchThisDocument[0], kAppearanceSwitchThisDocument[1]);
  key("ctrl+a");
  key("ctrl+k");
  run(display.name, "xdotool type --delay 40 'Advanced Authoring'");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("Return");
  shot("advanced-two-selected");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto purple = [&] {
    return test::count_window_points(screen.display, window, kAdvancedGap,
                                     [](int r, int g, int b) { return r > 60 && b > 60 && g < 40; });
  };
  ASSERT_EQ(purple(), 0) << "the paper between the rectangles is plain";
  click(kAdvancedBlendButton[0], kAdvancedBlendButton[1]);
  shot("advanced-blend");
  EXPECT_TRUE(eventually([&] { return purple() > 100; })) << "the blend's steps show between the rectangles";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return purple() == 0; })) << "undo takes the blend away";

  click(kAdvancedEmptyPaper[0], kAdvancedEmptyPaper[1]);  // nothing selected
  click(kAdvancedRedRectangle[0], kAdvancedRedRectangle[1]);
  shot("advanced-one-selected");
  click(kAdvancedMeshButton[0], kAdvancedMeshButton[1]);
  shot("advanced-mesh");
  // One drag of the Rows field, over many frames, grows the grid; one undo takes it all back.
  drag(kAdvancedRowsField[0], kAdvancedRowsField[1], kAdvancedRowsField[0] + 60, kAdvancedRowsField[1]);
  shot("advanced-mesh-rows");
  const auto saved_mesh = [&] { return saved_first_mesh(path); };
  const auto grown = saved_mesh();
  ASSERT_TRUE(grown) << "the saved red rectangle is a mesh gradient";
  EXPECT_GT(grown->rows, 3u) << "the dragged Rows field grew the grid";
  EXPECT_EQ(grown->points.size(), std::size_t(grown->rows) * grown->columns) << "the nodes follow the grid";
  key("ctrl+z");
  const auto undone = saved_mesh();
  ASSERT_TRUE(undone) << "one undo keeps the mesh";
  EXPECT_EQ(undone->rows, 3u) << "one undo takes the whole drag back";
  EXPECT_EQ(undone->points.size(), 9u);

  // A colour picked in the Color panel becomes the mesh's fill: every node takes it, so the
  // red area turns dark at once, and one undo gives the red nodes back.
  const auto red_area = [&] {
    return test::count_window_points(screen.display, window, kAdvancedRedInside,
                                     [](int r, int g, int b) { return r > 150 && g < 60 && b < 60; });
  };
  ASSERT_GT(red_area(), 1000);
  click(kAdvancedDarkColour[0], kAdvancedDarkColour[1]);
  shot("advanced-mesh-recoloured");
  EXPECT_TRUE(eventually([&] { return red_area() < 50; })) << "the mesh's nodes follow the new fill";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return red_area() > 1000; })) << "undo brings the red nodes back";

  // The blue rectangle with a wave: its edges ripple past where they were; Release Source
  // brings the plain rectangle back.
  const auto blue_outside = [&] {
    return test::count_window_points(screen.display, window, kAdvancedBlueRim,
                                     [](int r, int g, int b) { return b > 150 && r < 60 && g < 60; });
  };
  click(kAdvancedEmptyPaper[0], kAdvancedEmptyPaper[1]);
  click(kAdvancedBlueRectangle[0], kAdvancedBlueRectangle[1]);
  const int rim_before = blue_outside();
  click(kAdvancedWaveButton[0], kAdvancedWaveButton[1]);
  shot("advanced-wave");
  EXPECT_TRUE(eventually([&] { return blue_outside() > rim_before + 50; })) << "the wave ripples the edges";
  click(kAdvancedReleaseButton[0], kAdvancedReleaseButton[1]);
  shot("advanced-released");
  EXPECT_TRUE(eventually([&] { return blue_outside() <= rim_before + 5; })) << "Release Source restores the source";
  EXPECT_EQ(program->terminate(), 0);
}

// A number typed slowly into an Advanced Authoring field, a digit corrected after a pause,
// is one undo step: one Ctrl+Z gives the grid its old size back.
TEST_F(AppearanceWindow, ANumberTypedSlowlyIntoAnAdvancedFieldIsOneUndoStep) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "typed.quoril";
  ASSERT_TRUE(write_objects(path, {test::filled_rectangle(1, 40, 60, 190, 200, {220, 0, 0, 255})}));
  start_with(path);
  click(kAppearanceVectorMode[0], kAppearanceVectorMode[1]);
  click(kAppearanceSwitchThisDocument[0], kAppearanceSwitchThisDocument[1]);
  key("ctrl+k");
  run(display.name, "xdotool type --delay 40 'Advanced Authoring'");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  key("Return");
  click(kAdvancedRedRectangle[0], kAdvancedRedRectangle[1]);
  click(kAdvancedMeshButton[0], kAdvancedMeshButton[1]);
  settle();
  click(kAdvancedRowsField[0], kAdvancedRowsField[1]);
  key("ctrl+a");
  run(display.name, "xdotool type '5'");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // longer than edits close together
  key("BackSpace");
  run(display.name, "xdotool type '7'");
  key("Return");
  settle();
  shot("advanced-typed-rows");
  const auto typed = saved_first_mesh(path);
  ASSERT_TRUE(typed) << "the saved red rectangle is a mesh gradient";
  EXPECT_EQ(typed->rows, 7u) << "the typed rows were not kept";
  key("ctrl+z");
  const auto undone = saved_first_mesh(path);
  ASSERT_TRUE(undone) << "one undo keeps the mesh";
  EXPECT_EQ(undone->rows, 3u) << "one undo did not take back the whole typed number";
  EXPECT_EQ(program->terminate(), 0);
}

// With nothing selected the Stroke row stands for the stroke new objects get: taken away
// with None it shows unticked, and ticking it again paints new objects' strokes black.
TEST_F(AppearanceWindow, AnUnpaintedNewObjectStrokeTicksBackBlack) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "empty.quoril";
  ASSERT_TRUE(write_objects(path, {}));
  start_with(path);
  open_in_vector_mode_with_panel(kAppearanceMenuItem, false);
  shot("defaults-panel");
  key("x");
  key("slash");
  shot("defaults-stroke-none");
  click(kDefaultStrokeShown[0], kDefaultStrokeShown[1]);
  shot("defaults-stroke-ticked");
  key("m");
  drag(400, 450, 600, 600);
  shot("defaults-rectangle");
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(program->terminate(), 0);
  program.reset();

  const std::optional<VectorObject> rectangle = saved_single_object(path);
  ASSERT_TRUE(rectangle) << "the rectangle was drawn";
  const auto stroke = std::ranges::find(rectangle->appearance.rows, AppearanceRowKind::Stroke, &AppearanceItem::kind);
  ASSERT_NE(stroke, rectangle->appearance.rows.end());
  EXPECT_TRUE(stroke->visible);
  EXPECT_TRUE(paint_eq(stroke->paint, SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f})) << "black at full tint";
}

// A second fill added in the Appearance panel and selected there is the one the Gradient
// panel edits: Apply Gradient and a preset's stops reach it, the first fill stays red, and
// the saved document keeps both.
TEST_F(AppearanceWindow, TheGradientPanelEditsTheFillRowSelectedInTheAppearancePanel) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "second-fill.quoril";
  ASSERT_TRUE(write_document(path));
  start_with(path);
  open_in_vector_mode_with_panel(kAppearanceMenuItem, true);
  click(kAddFill[0], kAddFill[1]);
  shot("second-fill-added");
  click(kTopRowBox[0], kTopRowBox[1]);
  shot("second-fill-selected");
  click(kGradientTab[0], kGradientTab[1]);
  shot("second-fill-gradient-panel");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  apply_gradient_over_red(screen, "second-fill-gradient-applied");
  // Past the time in which gradient edits of one selection join one undo step.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  click(kThirdPresetSwatch[0], kThirdPresetSwatch[1]);
  shot("second-fill-preset");
  // The saved fills: the first still plain red, the second a gradient of `stops`, kept in
  // `saved`.
  std::optional<GradientPaint> saved;
  const auto expect_saved = [&](const std::vector<ToolGradientStop>& stops, const char* what) {
    saved.reset();
    const auto written = std::filesystem::last_write_time(path);
    key("ctrl+s");
    ASSERT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing saved";
    const std::optional<VectorObject> rectangle = saved_single_object(path);
    ASSERT_TRUE(rectangle);
    ASSERT_EQ(rectangle->appearance.rows.size(), 2u);
    const auto* first = std::get_if<SolidPaint>(&rectangle->appearance.rows[0].paint);
    ASSERT_TRUE(first) << "the first fill stays solid";
    EXPECT_EQ(first->rgba, (std::array<std::uint8_t, 4>{220, 0, 0, 255}));
    const auto* second = std::get_if<GradientPaint>(&rectangle->appearance.rows[1].paint);
    ASSERT_TRUE(second) << "the selected fill is the gradient";
    EXPECT_EQ(second->ramp.stops, stops) << what;
    saved = *second;
  };
  const std::vector<GradientPreset> presets = builtin_gradient_presets();
  ASSERT_GE(presets.size(), 3u);
  expect_saved(presets[2].gradient.stops, "the preset's stops reach the selected fill");
  // Red to white, as Apply Gradient made it.
  const std::vector<ToolGradientStop> applied{{0.0f, Rgb8{220, 0, 0}, 255, false}, {1.0f, Rgb8{255, 255, 255}, 255, false}};
  key("ctrl+z");
  shot("second-fill-preset-undone");
  expect_saved(applied, "undo gives the selected fill its applied stops back");
  ASSERT_TRUE(saved);
  EXPECT_GT(std::fabs(saved->xform[0]), 10.0f) << "Apply Gradient runs the axis across";
  // The Gradient tool's drag from top to bottom turns the selected fill's axis down.
  key("g");
  drag(500, 310, 500, 520);
  shot("second-fill-tool-drag");
  expect_saved(applied, "the tool keeps the stops");
  ASSERT_TRUE(saved);
  EXPECT_LT(std::fabs(saved->xform[0]), 1.0f) << "the axis has no sideways run";
  EXPECT_GT(saved->xform[1], 10.0f) << "the axis runs down";
  EXPECT_EQ(program->terminate(), 0);
  program.reset();
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Inside the new rectangle drawn over the first one, the Swatches tab beside the Color panel
// and its blue swatch.
constexpr std::array<int, 4> kNewRectangleInside{440, 480, 120, 90};
constexpr std::array<int, 2> kSwatchesTab{1060, 489};
constexpr std::array<int, 2> kBlueSwatch{1257, 629};

// After a second fill goes on a shape, new shapes take that stack of two fills (the look of
// the last edit); a colour chosen then paints the fill on top, the one the user sees, and the
// new shape shows it.
TEST_F(AppearanceWindow, AColourChosenForANewShapeWithTwoFillsPaintsTheFillOnShow) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "two-fills.quoril";
  ASSERT_TRUE(write_document(path));
  start_with(path);
  open_in_vector_mode_with_panel(kAppearanceMenuItem, true);
  click(kAddFill[0], kAddFill[1]);
  shot("two-fills-added");
  key("m");
  drag(400, 450, 600, 600);
  shot("two-fills-new-rectangle");
  click(kSwatchesTab[0], kSwatchesTab[1]);
  shot("two-fills-swatches");
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto blue_points = [&] {
    return test::count_window_points(screen.display, window, kNewRectangleInside,
                                     [](int r, int g, int b) { return b > r + 80 && b > g + 40; });
  };
  ASSERT_EQ(blue_points(), 0) << "the new rectangle starts red";
  click(kBlueSwatch[0], kBlueSwatch[1]);
  shot("two-fills-colour-chosen");
  EXPECT_TRUE(eventually([&] { return blue_points() > 1000; }))
      << "the swatch left the new rectangle's fill on show as it was: " << blue_points() << " blue points";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
