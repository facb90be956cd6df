// The export sets in the real window: a set's name typed into its Name field (pressed while a
// menu of the panel is open: the one click closes the menu and starts the typing, and the
// letters never reach the tool keys) and a scale typed into its Scale field (a plain click
// opens the number for typing) are what the saved document keeps, the typed number one undo
// step; a set switched to PDF writes its artboard as one vector page at its scale, which
// poppler reads as paths; a PNG set of an artboard of hairlines has the pixels the command
// line's export of the saved file has there; an SVG set of translucent artwork first says that
// SVG viewers blend it in another space. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "support/command_output.h"
#include "vector/vector_fixtures.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "io/raster/image_import.h"
#include "ui/appearance/artboards_panel.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

constexpr std::array<int, 2> kSetsVectorMode{1120, 14};
constexpr std::array<int, 2> kSetsSwitchThisDocument{605, 486};
constexpr std::array<int, 2> kSetsWindowMenu{325, 14};
constexpr std::array<int, 2> kSetsArtboardsMenuItem{407, 401};
// The first export set's Name field (its left end, which the Document menu's list leaves
// uncovered) and Scale field in the panel scrolled to its foot.
constexpr std::array<int, 2> kSetName{990, 346};
constexpr std::array<int, 2> kSetScale{1050, 392};
// The lower edge of the Scale field, clear of the Document menu that covers the rest of it.
constexpr std::array<int, 2> kSetScaleBelowMenu{1050, 398};
constexpr std::array<int, 2> kSetPdfChoice{1034, 370};
constexpr std::array<int, 2> kSetsExportAll{1044, 462};
// The Document menu's button above the sets.
constexpr std::array<int, 2> kSetsDocumentMenu{1003, 295};
// A patch of the export question's box by its first lines, and its OK button.
constexpr std::array<int, 4> kSetsQuestionBox{440, 360, 120, 30};
constexpr std::array<int, 2> kSetsQuestionOk{797, 515};  // Keep as Vectors, beside the flatten offer

struct ExportSetFieldsWindow : test::ProgramWindow {
  ExportSetFieldsWindow() : ProgramWindow("quoril-export-set-fields-window") {}
  std::filesystem::path path = folder.path / "sets.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    test::write_solid_document(path, 512, 256, 255, 255, 255);
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live);
    run_app_action(fake.app, artboard_edit_action(AddArtboard{false}));
    run_app_action(fake.app, artboard_edit_action(AddExportSet{ExportScopeDocument{}}));
    test::save_in_place(fake.app);
  }
  // The Vector mode for the document, then the Artboards and Export Sets panel from the
  // Window menu, scrolled down to its export sets.
  void open_export_sets() {
    click(kSetsVectorMode[0], kSetsVectorMode[1]);
    click(kSetsSwitchThisDocument[0], kSetsSwitchThisDocument[1]);
    click(kSetsWindowMenu[0], kSetsWindowMenu[1]);
    click(kSetsArtboardsMenuItem[0], kSetsArtboardsMenuItem[1]);
    key("Escape");
    settle();
    test::run(display.name, "xdotool mousemove --window " + window + " 1100 300 click --repeat 8 5");
    settle();
  }
  // The document opened in `fake` with a red rectangle of `alpha` on a new graphic layer.
  void add_red_rectangle(test::FakeApp& fake, std::uint8_t alpha) {
    open_path(fake.app, path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live && fake.app.live->content.carried);
    run_app_action(fake.app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = fake.app.live->content;
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1,
                                      {make_vector_node(test::filled_rectangle(5, 40, 40, 200, 200, {220, 0, 0, alpha}))},
                                      fake.app.store, doc.width, doc.height));
  }
  std::vector<ExportSet> saved_sets() {
    const auto written = std::filesystem::last_write_time(path);
    key("ctrl+s");
    for (int i = 0; i < 100 && std::filesystem::last_write_time(path) == written; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live || !fake.app.live->content.carried) return {};
    return fake.app.live->content.carried->record.advanced.deliverables.sets;
  }
};

TEST_F(ExportSetFieldsWindow, TheNameAndScaleFieldsTakeTyping) {
  start_with(path);
  open_export_sets();
  shot("export-set-fields-panel");
  const auto tool = [&] {
    std::ifstream in(program->settings_file());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("last_tool = ");
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
  };
  const std::string tool_before = tool();
  click(kSetsDocumentMenu[0], kSetsDocumentMenu[1]);
  settle_or_drawing();
  shot("export-set-fields-menu");
  click(kSetName[0], kSetName[1]);
  key("ctrl+a");
  test::run(display.name, "xdotool type --delay 60 'Poster'");
  key("Return");
  settle();
  shot("export-set-fields-named");
  EXPECT_EQ(tool(), tool_before) << "the typed name reached the tool keys";
  // The drag-number Scale field under the menu takes typing from the press that closes it,
  // and the typed number is one undo step.
  click(kSetsDocumentMenu[0], kSetsDocumentMenu[1]);
  settle_or_drawing();
  click(kSetScaleBelowMenu[0], kSetScaleBelowMenu[1]);
  key("ctrl+a");
  test::run(display.name, "xdotool type --delay 60 '2.5'");
  key("Return");
  settle();
  shot("export-set-fields-scaled");
  std::vector<ExportSet> sets = saved_sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].name, "Poster") << "the typed name was not kept";
  EXPECT_FLOAT_EQ(sets[0].scale, 2.5f) << "the press that closed the menu did not open the scale for typing";
  EXPECT_EQ(tool(), tool_before) << "the typed scale reached the tool keys";
  key("ctrl+z");
  sets = saved_sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].name, "Poster");
  EXPECT_FLOAT_EQ(sets[0].scale, 1.0f) << "one undo did not take back the whole typed scale";
  // Without a menu a plain click opens the number for typing as well.
  click(kSetScale[0], kSetScale[1]);
  key("ctrl+a");
  test::run(display.name, "xdotool type --delay 60 '3'");
  key("Return");
  settle();
  sets = saved_sets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_FLOAT_EQ(sets[0].scale, 3.0f) << "a plain click did not open the scale for typing";
  EXPECT_EQ(program->terminate(), 0);
}

// A red rectangle on a graphic layer over hidden paper, an artboard round the canvas's left half and a PNG set of that
// artboard at twice its size: switched to PDF in the panel, Export All writes one page of the
// artboard at twice its size in points, drawn as paths.
TEST_F(ExportSetFieldsWindow, APdfSetWritesItsArtboardAsAVectorPage) {
  if (!test::command_output("command -v pdfinfo").size() || !test::command_output("command -v pdftocairo").size())
    GTEST_SKIP() << "needs poppler's pdfinfo and pdftocairo";
  float dpi = 72.0f;
  {
    test::FakeApp fake;
    add_red_rectangle(fake, 255);
    ASSERT_FALSE(HasFatalFailure());
    LoadedDocument& doc = fake.app.live->content;
    dpi = doc.dpi;
    doc.layers_state.layers[0].visible = false;  // the white paper would go in as a picture
    const Deliverables& d = doc.carried->record.advanced.deliverables;
    Artboard board = d.artboards.at(0);
    board.rect = {0, 0, 256, 256};
    run_app_action(fake.app, artboard_edit_action(UpdateArtboard{false, 0, board}));
    ExportSet set = doc.carried->record.advanced.deliverables.sets.at(0);
    set.scope = ExportScope{std::in_place_type<std::uint64_t>, board.id};
    set.scale = 2.0f;
    run_app_action(fake.app, artboard_edit_action(UpdateExportSet{false, 0, set}));
    test::save_in_place(fake.app);
  }
  start_with(path);
  open_export_sets();
  click(kSetPdfChoice[0], kSetPdfChoice[1]);
  settle();
  shot("export-set-pdf-chosen");
  click(kSetsExportAll[0], kSetsExportAll[1]);
  const auto pdf = folder.path / "board.pdf";
  ASSERT_TRUE(answer_file_panel("Export artwork", folder.path / "board")) << "the save panel never appeared";
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(pdf); })) << "no PDF";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(program->terminate(), 0);
  std::string info = test::command_output("pdfinfo '" + pdf.string() + "'");
  for (std::size_t at; (at = info.find("  ")) != std::string::npos;) info.erase(at, 1);
  EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
  const std::string side = std::to_string(int(std::lround(256.0 * 2 * 72 / dpi)));
  EXPECT_NE(info.find("Page size: " + side + " x " + side + " pts"), std::string::npos) << info;
  const auto svg = folder.path / "board.svg";
  test::command_output("pdftocairo -svg '" + pdf.string() + "' '" + svg.string() + "'");
  const std::string drawn = test::command_output("cat '" + svg.string() + "'");
  EXPECT_NE(drawn.find("<path"), std::string::npos) << "the rectangle is not a path";
  EXPECT_EQ(drawn.find("<image"), std::string::npos) << "the page holds a picture";
}

// A poster of light hairlines (quarter-pixel strokes) over hidden paper, so their soft edges
// are translucent in the file, and a PNG set of an artboard that starts off the pixel grid:
// Export All writes the artboard with the pixels `quoril --export` gives the same saved file
// there, the edges keeping their light colour instead of darkening towards black.
TEST_F(ExportSetFieldsWindow, AnArtboardPngHasTheCommandLineExportsPixels) {
  constexpr std::array<float, 4> kBoard{37.5f, 21.25f, 421.5f, 233.75f};
  {
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    ASSERT_TRUE(fake.app.live && fake.app.live->content.carried);
    run_app_action(fake.app, make_action<ActionTag::VectorGraphicLayer>());
    LoadedDocument& doc = fake.app.live->content;
    doc.layers_state.layers[0].visible = false;
    VectorNodeList nodes;
    for (int i = 0; i < 40; ++i) {
      VectorObject line;
      line.id = std::uint64_t(10 + i);
      SubPath sp;
      const VectorPoint a{float(i) * 12.3f, 4.0f}, b{float(i) * 9.7f + 60.0f, 250.0f};
      sp.anchors = {{a, a, a}, {b, b, b}};
      line.subpaths = {sp};
      line.appearance.rows = {test::solid_stroke_row({235, 232, 210, 255}, 0.25f)};
      nodes.push_back(make_vector_node(std::move(line)));
    }
    ASSERT_TRUE(commit_vector_artwork(doc.layers_state, *doc.undo_history, 1, std::move(nodes), fake.app.store,
                                      doc.width, doc.height));
    Artboard board = doc.carried->record.advanced.deliverables.artboards.at(0);
    board.rect = kBoard;
    run_app_action(fake.app, artboard_edit_action(UpdateArtboard{false, 0, board}));
    ExportSet set = doc.carried->record.advanced.deliverables.sets.at(0);
    set.scope = ExportScope{std::in_place_type<std::uint64_t>, board.id};
    run_app_action(fake.app, artboard_edit_action(UpdateExportSet{false, 0, set}));
    test::save_in_place(fake.app);
  }
  start_with(path);
  open_export_sets();
  click(kSetsExportAll[0], kSetsExportAll[1]);
  const auto png = folder.path / "board.png";
  ASSERT_TRUE(answer_file_panel("Export artwork", folder.path / "board")) << "the save panel never appeared";
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(png); })) << "no PNG";
  shot("export-set-hairlines-written");
  EXPECT_EQ(program->terminate(), 0);

  const auto whole = folder.path / "whole.png";
  const std::string binary = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quoril").string();
  ASSERT_EQ(std::system(("env -u DISPLAY XDG_CONFIG_HOME='" + (folder.path / "cli").string() + "' '" + binary +
                         "' --export '" + whole.string() + "' '" + path.string() + "' > /dev/null")
                            .c_str()),
            0);
  auto from_panel = load_raster_image(png);
  auto from_command = load_raster_image(whole);
  ASSERT_TRUE(from_panel && from_command);
  // The artboard's whole pixels: from its floor to its ceiling.
  const int x0 = int(std::floor(kBoard[0])), y0 = int(std::floor(kBoard[1]));
  ASSERT_EQ(from_panel->width, std::uint32_t(std::ceil(kBoard[2])) - std::uint32_t(x0));
  ASSERT_EQ(from_panel->height, std::uint32_t(std::ceil(kBoard[3])) - std::uint32_t(y0));
  std::size_t off = 0, edges = 0;
  int worst = 0;
  for (std::uint32_t y = 0; y < from_panel->height; ++y)
    for (std::uint32_t x = 0; x < from_panel->width; ++x) {
      const std::size_t a = (std::size_t(y) * from_panel->width + x) * 4;
      const std::size_t b = (std::size_t(y + std::uint32_t(y0)) * from_command->width + x + std::uint32_t(x0)) * 4;
      int most = 0;
      for (int c = 0; c < 4; ++c) most = std::max(most, std::abs(int(from_panel->pixels[a + c]) - from_command->pixels[b + c]));
      worst = std::max(worst, most);
      if (most > 0) ++off;
      if (from_command->pixels[b + 3] > 0 && from_command->pixels[b + 3] < 255) ++edges;
    }
  ASSERT_GT(edges, 1000u) << "the hairlines have no translucent edges to compare";
  EXPECT_EQ(off, 0u) << off << " of " << from_panel->width * from_panel->height
                     << " pixels differ from the command line's export, by up to " << worst;
}

// Half-transparent red over the paper: an SVG set of it asks first, naming the blending
// space and offering to flatten, and Keep as Vectors goes on to the save panel.
TEST_F(ExportSetFieldsWindow, AnSvgSetOfTranslucentArtworkSaysHowViewersBlendIt) {
  {
    test::FakeApp fake;
    add_red_rectangle(fake, 128);
    ASSERT_FALSE(HasFatalFailure());
    LoadedDocument& doc = fake.app.live->content;
    ExportSet set = doc.carried->record.advanced.deliverables.sets.at(0);
    set.format = 1;
    run_app_action(fake.app, artboard_edit_action(UpdateExportSet{false, 0, set}));
    test::save_in_place(fake.app);
  }
  start_with(path);
  open_export_sets();
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  click(kSetsExportAll[0], kSetsExportAll[1]);
  shot("export-set-translucent-question");
  const auto heading_points = [&] {
    return test::count_window_points(screen.display, window, kSetsQuestionBox,
                                     [](int r, int g, int b) { return r < 40 && g < 40 && b < 40; });
  };
  EXPECT_TRUE(test::eventually([&] { return heading_points() > 500; })) << "no question shows";
  click(kSetsQuestionOk[0], kSetsQuestionOk[1]);
  const auto answer = folder.path / "translucent.svg";
  ASSERT_TRUE(answer_file_panel("Export artwork", answer)) << "Keep as Vectors goes on to the save panel";
  EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(answer); })) << "the file is written";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
