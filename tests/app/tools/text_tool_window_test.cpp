// The Text tool in the real window, on a private virtual display with synthetic input
// (xdotool): a click on the canvas opens a block, typed letters go into it and show on the
// canvas, and letters that are tool shortcuts elsewhere ("L" is the Lasso's) leave the Text
// tool active. Ctrl+Enter places the block. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "app/tools/layer_bounds.h"
#include "app/tools/text_tool_host.h"
#include "vector/geometry/node_bounds.h"
#include "io/native/load/doc_restore_carried.h"
#include "tiles/tile_blob.h"
#include "io/native/load/doc_file_loader.h"
#include "io/raster/image_import.h"
#include "document/blend_mode.h"
#include "records/doc_file.h"
#include "records/layer_records.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

// Window points of the tool strip's Text button and of the canvas where the block goes.
constexpr std::array<int, 2> kTextButton{21, 634};
constexpr std::array<int, 2> kCanvasPoint{560, 420};
// The Brush button at the top of the tool strip; in the text panel that opens below a 48-pixel
// block at kCanvasPoint, the Size field and the right-alignment button; the prompt's
// "Rasterize Layer" button.
constexpr std::array<int, 2> kBrushButton{21, 89};
constexpr std::array<int, 2> kPanelSize{844, 592};
constexpr std::array<int, 2> kPanelAlignRight{743, 721};
constexpr std::array<int, 2> kPromptRasterize{788, 464};

// A 512 x 256 document of white paper.
DocFile paper_document(BlendMode paper_blend = BlendMode::Normal) {
  DocFile doc = test::blank_doc_file(512, 256);
  LayerData paper;
  paper.name = "Paper";
  paper.blend = layer_blend_index(static_cast<std::uint32_t>(paper_blend));
  paper.tiles = {test::solid_tile_blob(255, 255, 255), test::solid_tile_blob(255, 255, 255)};
  doc.layers.push_back(std::move(paper));
  return doc;
}

// The red of one window point (-1 when it cannot be read): a modal's backdrop dims the white
// canvas under it.
int red_at(const std::string& display_name, const std::string& window, int x, int y) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return -1;
  int red = -1;
  if (XImage* image = XGetImage(d, std::stoul(window), x, y, 1, 1, AllPlanes, ZPixmap)) {
    red = int((XGetPixel(image, 0, 0) >> 16) & 0xFF);
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return red;
}

// The mode bar's Vector, and the mode prompt's Switch this document.
constexpr std::array<int, 2> kTextLayerVectorMode{1128, 14};
constexpr std::array<int, 2> kTextLayerSwitchDocument{604, 486};

// In the Vector workspace: the Rectangle tool's drag and the placed text's letters (the view
// fits the page anew there).
constexpr std::array<int, 2> kRectangleFrom{150, 250}, kRectangleTo{200, 300};
constexpr std::array<int, 2> kTextInVector{358, 428};

struct TextToolWindow : test::ProgramWindow {
  TextToolWindow() : ProgramWindow("quoril-text-tool-window") {}
  BlendMode paper_blend = BlendMode::Normal;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    DocFile doc = paper_document(paper_blend);
    const auto path = folder.path / "blank.quoril";
    test::write_doc_file(path, std::move(doc));
    start_with(path);
    // The letters are counted against the paper over the click. On a loaded machine the window
    // may settle before the canvas is composited, and the grey canvas area read then would
    // leave no room for the letters to count.
    ASSERT_TRUE(test::shows([&] { return dark_pixels() == 0; }, "the white paper over the click"));
  }

  // Dark pixels (the typed text in the default black, anti-aliased by the view) in a window band over the click: the
  // block is centred on the click point and its field opens below its first line.
  int dark_pixels() {
    return test::dark_pixels_in(display.name, window, kCanvasPoint[0] - 40, kCanvasPoint[1] - 60, 200, 62);
  }

  // Dark pixels under the click, where the block's field opens over the white canvas.
  int field_pixels() {
    return test::dark_pixels_in(display.name, window, kCanvasPoint[0], kCanvasPoint[1] + 20, 150, 60, 40);
  }

  // One click opens a block (the fonts are scanned in the background: a click before they
  // arrive opens it once they do). Once its field shows, "Lil" is typed into it.
  ::testing::AssertionResult type_into_new_block(int dark_before) {
    click(kCanvasPoint[0], kCanvasPoint[1]);
    if (auto field = test::shows([&] { return field_pixels() > 3000; }, "the text block's field"); !field) {
      shot("text-block-no-field");
      return field;
    }
    key("L i l");
    auto typed = test::shows([&] { return dark_pixels() > dark_before + 40; }, "the letters typed into the block");
    if (!typed) shot("text-block-untyped");
    return typed;
  }

  std::string title() { return test::run(display.name, "xdotool getwindowname " + window); }

  // A Text tool block typed and placed, then the same document seen in the Vector workspace.
  // The mode's prompt dims the canvas beside it while it is up.
  void place_text_and_switch_to_vector(const std::string& shots) {
    click(kTextButton[0], kTextButton[1]);
    ASSERT_TRUE(type_into_new_block(dark_pixels()));
    key("ctrl+Return");
    shot(shots + "-placed");
    click(kTextLayerVectorMode[0], kTextLayerVectorMode[1]);
    ASSERT_TRUE(eventually([&] { return red_at(display.name, window, 400, 300) < 240; })) << "the mode's prompt did not show";
    shot(shots + "-vector-prompt");
    click(kTextLayerSwitchDocument[0], kTextLayerSwitchDocument[1]);
    ASSERT_TRUE(eventually([&] { return red_at(display.name, window, 400, 300) == 255; })) << "the prompt stayed";
    shot(shots + "-vector");
  }

  // The Artboards and Export Sets panel, opened from the command palette.
  void open_artboards_panel(const std::string& shots) {
    key("ctrl+k");
    test::run(display.name, "xdotool type --delay 40 'Artboards and Export Sets'");
    key("Return");
    shot(shots + "-panel");
  }

  // A text placed, then in the Vector workspace a rectangle drawn and chosen, and a Shift-click
  // on the text's letters adding its layer.
  void choose_a_rectangle_and_the_text(const std::string& shots) {
    place_text_and_switch_to_vector(shots);
    if (HasFatalFailure()) return;
    key("m");
    drag(kRectangleFrom[0], kRectangleFrom[1], kRectangleTo[0], kRectangleTo[1]);
    shot(shots + "-rectangle");
    key("v");
    click((kRectangleFrom[0] + kRectangleTo[0]) / 2, (kRectangleFrom[1] + kRectangleTo[1]) / 2);
    test::run(display.name, "xdotool keydown shift");
    click(kTextInVector[0], kTextInVector[1]);
    test::run(display.name, "xdotool keyup shift");
    shot(shots + "-chosen");
  }
};

TEST_F(TextToolWindow, TypedLettersGoIntoTheBlockAndNeverSwitchTools) {
  click(kTextButton[0], kTextButton[1]);
  shot("text-tool-chosen");
  const int before = dark_pixels();
  const auto drawn = type_into_new_block(before);
  shot("text-tool-typed");
  EXPECT_TRUE(drawn) << "the typed text shows on the canvas";
  // Still the Text tool: a click elsewhere places the block as a layer and opens the next
  // block there, rather than starting a lasso.
  click(kCanvasPoint[0] - 150, kCanvasPoint[1] - 40);
  key("L");
  shot("text-tool-second-block");
  EXPECT_TRUE(eventually([&] { return dark_pixels() > before + 40; })) << "the placed text stays";
  // Saved, the placed layer is a text layer holding what was typed.
  key("Escape");
  key("ctrl+s");
  std::optional<std::string> saved_text;
  int opaque_black = 0;
  eventually([&] {
    auto decoded = decode_document_at_path(folder.path / "blank.quoril");
    if (!decoded || decoded->record.text_layers.empty() || decoded->record.layers.size() < 2) return false;
    saved_text = decoded->record.text_layers[0].data.text;
    for (const auto& tile : decoded->record.layers[1].tiles) {
      if (!tile) continue;
      const TilePixels px = unpack_tile_blob(*tile);
      for (std::size_t i = 0; i + 3 < px.size(); i += 4)
        if (px[i + 3] == 255 && px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 0) ++opaque_black;
    }
    return true;
  });
  EXPECT_EQ(saved_text, "Lil");
  EXPECT_GT(opaque_black, 40) << "the placed layer holds the text in solid black";
  // A click on the placed text reopens it (its field holds the text, the preview stands in for
  // the layer's pixels); Escape gives the layer its pixels back unchanged.
  click(kCanvasPoint[0], kCanvasPoint[1]);
  shot("text-tool-reopened");
  EXPECT_TRUE(eventually([&] { return dark_pixels() > before + 40; })) << "the reopened text shows";
  key("Escape");
  shot("text-tool-reopen-cancelled");
  EXPECT_TRUE(eventually([&] { return dark_pixels() > before + 40; })) << "cancel keeps the layer's text";
  click(kCanvasPoint[0] - 150, kCanvasPoint[1] - 40);
  key("L");
  // Ctrl+Enter places the second block too; Escape on a third drops it; two Ctrl+Z then
  // remove both layers.
  key("ctrl+Return");
  shot("text-tool-confirmed");
  click(kCanvasPoint[0] + 100, kCanvasPoint[1] + 100);
  key("x");
  key("Escape");
  key("ctrl+z");
  key("ctrl+z");
  shot("text-tool-undone");
  EXPECT_TRUE(eventually([&] { return dark_pixels() < before + 20; })) << "undo removes the placed text";
}

// The options bar of the Text tool: its hint before a block is open, then Bold for the
// characters selected in the block being typed, which the saved layer keeps as a bold run.
constexpr std::array<int, 2> kBarBold{284, 40};

TEST_F(TextToolWindow, TheOptionsBarBoldsTheSelectedCharacters) {
  click(kTextButton[0], kTextButton[1]);
  shot("text-bar-hint");
  const int before = dark_pixels();
  ASSERT_TRUE(type_into_new_block(before));
  key("ctrl+a");
  shot("text-bar-style-row");
  click(kBarBold[0], kBarBold[1]);
  shot("text-bar-bold");
  key("ctrl+Return");
  key("ctrl+s");
  const auto path = folder.path / "blank.quoril";
  EXPECT_TRUE(eventually([&] {
    auto decoded = decode_document_at_path(path);
    if (!decoded || decoded->record.text_spans.empty()) return false;
    const TextSpanData& run = decoded->record.text_spans[0];
    return run.start == 0 && run.end == 3 && run.bold == std::optional<bool>(true);
  })) << "the bold run over \"Lil\" is saved with the layer";
}

// The Tool Settings panel (docked at the left) edits the open block too: letters typed into
// its field join the block's text, and its Confirm places the block.
constexpr std::array<int, 2> kSettingsTextField{185, 159};
constexpr std::array<int, 2> kSettingsConfirm{328, 508};

TEST_F(TextToolWindow, TheToolSettingsPanelTypesAndConfirmsTheBlock) {
  click(kTextButton[0], kTextButton[1]);
  const int before = dark_pixels();
  ASSERT_TRUE(type_into_new_block(before));
  click(kSettingsTextField[0], kSettingsTextField[1]);
  key("ctrl+End");
  key("y");
  shot("text-settings-typed");
  click(kSettingsConfirm[0], kSettingsConfirm[1]);
  shot("text-settings-confirmed");
  key("ctrl+s");
  std::optional<std::string> saved;
  EXPECT_TRUE(eventually([&] {
    auto decoded = decode_document_at_path(folder.path / "blank.quoril");
    if (!decoded || decoded->record.text_layers.empty()) return false;
    saved = decoded->record.text_layers[0].data.text;
    return true;
  }));
  EXPECT_EQ(saved, "Lily") << "the panel's letter went into the block";
  EXPECT_TRUE(eventually([&] { return dark_pixels() > before + 40; })) << "the placed text shows";
}

// The Artboards panel's New from Selection, the panel opened from the command palette.
constexpr std::array<int, 2> kNewFromSelection{1119, 223};

// A text placed with the Text tool is the chosen layer, with no object chosen: Artboards >
// New from Selection makes the artboard round the laid-out text, centred where the text
// stands and far narrower than the canvas (it used to refuse, as if nothing were chosen).
TEST_F(TextToolWindow, AnArtboardFromTheChosenTextLayerHoldsItsText) {
  // Artboards belong to the Vector workspace: the same document, seen there.
  place_text_and_switch_to_vector("artboard-text-layer");
  if (HasFatalFailure()) return;
  open_artboards_panel("artboard-text-layer");
  click(kNewFromSelection[0], kNewFromSelection[1]);
  shot("artboard-text-layer-made");
  const auto path = folder.path / "blank.quoril";
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  std::optional<std::array<float, 4>> rect;
  std::optional<TextLayerData> text;
  EXPECT_TRUE(eventually([&] {
    if (std::filesystem::last_write_time(path) == written) return false;
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live || !fake.app.live->content.carried) return false;
    const auto& artboards = fake.app.live->content.carried->record.advanced.deliverables.artboards;
    auto decoded = decode_document_at_path(path);
    if (artboards.empty() || !decoded || decoded->record.text_layers.empty()) return false;
    rect = artboards.back().rect;
    text = decoded->record.text_layers[0].data;
    return true;
  })) << "no artboard was saved";
  ASSERT_TRUE(rect && text);
  const auto& r = *rect;
  SCOPED_TRACE("the artboard " + std::to_string(r[0]) + ", " + std::to_string(r[1]) + " to " + std::to_string(r[2]) +
               ", " + std::to_string(r[3]) + ", the text at " + std::to_string(text->position[0]) + ", " +
               std::to_string(text->position[1]));
  EXPECT_NEAR((r[0] + r[2]) / 2, text->position[0], 2.0f);
  EXPECT_NEAR((r[1] + r[3]) / 2, text->position[1], 2.0f);
  EXPECT_LT(r[2] - r[0], 300.0f) << "the artboard is not the text's";
  EXPECT_GT(r[2] - r[0], 20.0f);
}

// The Object menu's Align and Distribute…, and its Align Left.
constexpr std::array<int, 2> kObjectMenu{136, 14};
constexpr std::array<int, 2> kAlignItem{166, 79};
constexpr std::array<int, 2> kAlignLeft{1001, 225};

// A text placed with the Text tool, then a rectangle drawn in the Vector workspace: the
// rectangle chosen, a Shift-click on the text's letters adds its layer, and Align Left takes
// the text to the rectangle's left edge. The saved layer is still a text, its letters there.
TEST_F(TextToolWindow, ATextLayerAlignsLeftWithARectangle) {
  choose_a_rectangle_and_the_text("align-text");
  if (HasFatalFailure()) return;
  click(kObjectMenu[0], kObjectMenu[1]);
  click(kAlignItem[0], kAlignItem[1]);
  shot("align-text-panel");
  click(kAlignLeft[0], kAlignLeft[1]);
  shot("align-text-aligned");
  const auto path = folder.path / "blank.quoril";
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  std::optional<std::array<float, 4>> rectangle, text_box, letters;
  EXPECT_TRUE(eventually([&] {
    if (std::filesystem::last_write_time(path) == written) return false;
    test::FakeApp fake;
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live || !test::fonts_arrived(fake.app)) return false;
    const DocumentLayers& layers = fake.app.live->content.layers_state;
    for (const Layer& layer : layers.layers) {
      if (layer.graphic && !layer.graphic->nodes.empty())
        rectangle = find_node_bounds(layer.graphic->nodes, layer.graphic->nodes.front()->id(), kIdentityTransform);
      if (layer.text) {
        text_box = text_layer_laid_out_box(fake.app, layer);
        letters = layer_pixel_box(*fake.app.store, layer, layers.tiles_across);
      }
    }
    return rectangle && text_box && letters;
  })) << "no rectangle and text layer were saved";
  ASSERT_TRUE(rectangle && text_box && letters);
  SCOPED_TRACE("the rectangle from x " + std::to_string((*rectangle)[0]) + ", the text's box from x " +
               std::to_string((*text_box)[0]) + ", its letters from x " + std::to_string((*letters)[0]));
  EXPECT_NEAR((*text_box)[0], (*rectangle)[0], 0.5f) << "the text did not go to the rectangle's left edge";
  EXPECT_GE((*letters)[0], (*text_box)[0] - 2.0f) << "the text's letters were left behind";
  EXPECT_LE((*letters)[2], (*text_box)[2] + 2.0f) << "the text's letters were left behind";
}

// The Artboards and Export Sets panel's Selection menu, and its png.
constexpr std::array<int, 2> kSelectionMenu{1067, 346}, kSelectionPng{1093, 367};

// The paper in Linear Burn, a blend an SVG file cannot carry, so the SVG renderer's exports
// ask about it first.
struct TextToolWindowBurntPaper : TextToolWindow {
  TextToolWindowBurntPaper() { paper_blend = BlendMode::LinearBurn; }
};

// The rectangle and the placed text chosen, as for Align, and Selection > png in the Artboards
// and Export Sets panel: the PNG holds the rectangle at its left and the text's dark letters
// beside it, not the rectangle alone. Drawn by the compositor, which carries the paper's
// blend, it goes straight to the save panel with no question about the SVG renderer.
TEST_F(TextToolWindowBurntPaper, ASelectionPngHoldsTheChosenTextLayerWithTheRectangle) {
  choose_a_rectangle_and_the_text("export-text");
  if (HasFatalFailure()) return;
  open_artboards_panel("export-text");
  click(kSelectionMenu[0], kSelectionMenu[1]);
  shot("export-text-menu");
  click(kSelectionPng[0], kSelectionPng[1]);
  const auto png = folder.path / "chosen.png";
  ASSERT_TRUE(answer_file_panel("Export artwork", folder.path / "chosen")) << "the save panel never appeared";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(png); })) << "no PNG";
  shot("export-text-written");
  if (const char* shots = std::getenv("QUORIL_TEST_SHOTS"))  // the file itself, to look at
    std::filesystem::copy_file(png, std::filesystem::path(shots) / "export-text-file.png",
                               std::filesystem::copy_options::overwrite_existing);
  const auto image = load_raster_image(png);
  ASSERT_TRUE(image);
  // Columns holding opaque pixels, and those holding dark ones (the letters are black; the
  // rectangle is not).
  std::vector<int> painted(image->width), dark(image->width);
  for (std::uint32_t y = 0; y < image->height; ++y)
    for (std::uint32_t x = 0; x < image->width; ++x) {
      const std::uint8_t* p = image->pixels.data() + (std::size_t(y) * image->width + x) * 4;
      if (p[3] > 128) ++painted[x];
      if (p[3] > 128 && p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark[x];
    }
  SCOPED_TRACE("a PNG of " + std::to_string(image->width) + " x " + std::to_string(image->height));
  const std::uint32_t half = image->width / 2;
  int letters = 0;
  for (std::uint32_t x = half; x < image->width; ++x) letters += dark[x];
  EXPECT_GT(letters, 100) << "no letters in the PNG's right half";
  EXPECT_GT(painted[2], 0) << "the rectangle is not at the PNG's left edge";
}

// The Selection menu's Add Export Set.
constexpr std::array<int, 2> kSelectionAddSet{1115, 422};

// The rectangle and the placed text chosen, and Selection > Add Export Set: the saved set
// names the rectangle and the text's layer, and the panel's row says so.
TEST_F(TextToolWindow, AnExportSetFromTheSelectionKeepsTheChosenTextLayer) {
  choose_a_rectangle_and_the_text("set-text");
  if (HasFatalFailure()) return;
  open_artboards_panel("set-text");
  click(kSelectionMenu[0], kSelectionMenu[1]);
  click(kSelectionAddSet[0], kSelectionAddSet[1]);
  shot("set-text-added");
  const auto path = folder.path / "blank.quoril";
  const auto written = std::filesystem::last_write_time(path);
  key("ctrl+s");
  std::optional<ExportSet> set;
  std::optional<std::uint64_t> text_layer;
  EXPECT_TRUE(eventually([&] {
    if (std::filesystem::last_write_time(path) == written) return false;
    auto decoded = decode_document_at_path(path);
    if (!decoded || decoded->record.text_layers.empty() || decoded->record.advanced.deliverables.sets.empty()) return false;
    set = decoded->record.advanced.deliverables.sets.front();
    text_layer = decoded->record.text_layers[0].layer_id;
    return true;
  })) << "no export set was saved";
  ASSERT_TRUE(set && text_layer);
  const auto* objects = std::get_if<std::vector<std::uint64_t>>(&set->scope);
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->size(), 1u) << "the rectangle";
  EXPECT_EQ(set->layers, std::vector<std::uint64_t>{*text_layer}) << "the text's layer was left out of the set";
}

// The saved text record of the document's first text layer, once a save has written one.
std::optional<TextLayerData> saved_text_record(const std::filesystem::path& path, std::size_t layers) {
  auto decoded = decode_document_at_path(path);
  if (!decoded || decoded->record.text_layers.empty() || decoded->record.layers.size() < layers) return std::nullopt;
  return decoded->record.text_layers[0].data;
}

// A placed block reopened by a click is dragged from its inside to move it and by its
// rotation handle (above it) to turn it a quarter; both arrive in the saved record.
TEST_F(TextToolWindow, TheBlocksFrameMovesAndTurnsIt) {
  click(kTextButton[0], kTextButton[1]);
  ASSERT_TRUE(type_into_new_block(dark_pixels()));
  key("ctrl+Return");
  key("ctrl+s");
  const auto path = folder.path / "blank.quoril";
  std::optional<TextLayerData> placed;
  ASSERT_TRUE(eventually([&] { return (placed = saved_text_record(path, 2)).has_value(); }));

  click(kCanvasPoint[0], kCanvasPoint[1]);  // reopens the layer
  shot("text-frame-reopened");
  drag(kCanvasPoint[0], kCanvasPoint[1], kCanvasPoint[0] + 100, kCanvasPoint[1] + 20);
  shot("text-frame-moved");
  // The handle sits 50 canvas pixels above the block's top edge: about 85 window pixels
  // above its centre at this zoom. Dragged to the block's right, it turns the block a quarter.
  const int cx = kCanvasPoint[0] + 100, cy = kCanvasPoint[1] + 20;
  drag(cx, cy - 85, cx + 85, cy);
  shot("text-frame-turned");
  key("ctrl+Return");
  std::filesystem::remove(path);
  key("ctrl+s");
  std::optional<TextLayerData> moved;
  ASSERT_TRUE(eventually([&] { return (moved = saved_text_record(path, 2)).has_value(); }));
  EXPECT_EQ(moved->text, "Lil");
  const float scale = 512.0f / 584.0f;  // canvas pixels per window pixel at the fitted zoom
  EXPECT_NEAR(moved->position[0] - placed->position[0], 100 * scale, 3.0f);
  EXPECT_NEAR(moved->position[1] - placed->position[1], 20 * scale, 3.0f);
  EXPECT_NEAR(moved->rotation, 1.5708f, 0.1f);
  // The edit was one step: undo gives the layer its old record back, as the next save shows.
  key("ctrl+z");
  std::filesystem::remove(path);
  key("ctrl+s");
  std::optional<TextLayerData> undone;
  ASSERT_TRUE(eventually([&] { return (undone = saved_text_record(path, 2)).has_value(); }));
  EXPECT_EQ(undone, placed);
}

// The text panel beside a reopened block: the size typed into its Size field and its
// right-alignment button restyle the block live and reach the layer when it is confirmed, as
// one undo step.
TEST_F(TextToolWindow, TheTextPanelRestylesTheBlockAsOneStep) {
  click(kTextButton[0], kTextButton[1]);
  const int blank = dark_pixels();
  ASSERT_TRUE(type_into_new_block(blank));
  key("ctrl+Return");
  key("ctrl+s");
  const auto path = folder.path / "blank.quoril";
  std::optional<TextLayerData> placed;
  ASSERT_TRUE(eventually([&] { return (placed = saved_text_record(path, 2)).has_value(); }));
  EXPECT_EQ(placed->size, 48.0f);
  EXPECT_EQ(placed->align, 0u);

  click(kCanvasPoint[0], kCanvasPoint[1]);  // reopens the layer with its panel below it
  shot("text-panel-reopened");
  const int at_48 = dark_pixels();
  double_click(kPanelSize[0], kPanelSize[1]);
  key("9 6 Return");
  click(kPanelAlignRight[0], kPanelAlignRight[1]);
  shot("text-panel-restyled");
  EXPECT_TRUE(eventually([&] { return dark_pixels() > at_48 + 200; })) << "the lettering grows as it is restyled";
  key("ctrl+Return");
  std::filesystem::remove(path);
  key("ctrl+s");
  std::optional<TextLayerData> styled;
  ASSERT_TRUE(eventually([&] { return (styled = saved_text_record(path, 2)).has_value(); }));
  EXPECT_EQ(styled->text, "Lil");
  EXPECT_EQ(styled->size, 96.0f);
  EXPECT_EQ(styled->align, 2u);
  key("ctrl+z");
  shot("text-panel-undone");
  std::filesystem::remove(path);
  key("ctrl+s");
  std::optional<TextLayerData> undone;
  ASSERT_TRUE(eventually([&] { return (undone = saved_text_record(path, 2)).has_value(); }));
  EXPECT_EQ(undone, placed);
}

// A brush stroke on a text layer stops at the prompt instead of painting; its Rasterize Layer
// turns the layer into plain pixels, and the next stroke paints without asking.
TEST_F(TextToolWindow, PaintingOnATextLayerAsksToRasterizeItFirst) {
  click(kTextButton[0], kTextButton[1]);
  ASSERT_TRUE(type_into_new_block(dark_pixels()));
  key("ctrl+Return");
  click(kBrushButton[0], kBrushButton[1]);
  const auto dimmed = [&] { return red_at(display.name, window, kCanvasPoint[0] - 100, kCanvasPoint[1] + 60) < 245; };
  ASSERT_FALSE(dimmed());
  drag(kCanvasPoint[0] - 120, kCanvasPoint[1] + 40, kCanvasPoint[0] - 60, kCanvasPoint[1] + 50);
  shot("text-paint-prompt");
  ASSERT_TRUE(eventually(dimmed)) << "the prompt's backdrop dims the canvas";
  click(kPromptRasterize[0], kPromptRasterize[1]);
  shot("text-paint-rasterized");
  EXPECT_TRUE(eventually([&] { return !dimmed(); })) << "the prompt closes";
  const auto path = folder.path / "blank.quoril";
  key("ctrl+s");
  std::optional<std::size_t> text_layers;
  ASSERT_TRUE(eventually([&] {
    auto decoded = decode_document_at_path(path);
    if (!decoded || decoded->record.layers.size() < 2) return false;
    text_layers = decoded->record.text_layers.size();
    return true;
  }));
  EXPECT_EQ(text_layers, 0u) << "the layer is plain pixels now";
  drag(kCanvasPoint[0] - 120, kCanvasPoint[1] + 40, kCanvasPoint[0] - 60, kCanvasPoint[1] + 50);
  shot("text-paint-painted");
  EXPECT_FALSE(dimmed()) << "no prompt for a raster layer";
}

// The tools picked by their keys ask too (Brush, Eraser, Fill Bucket, Gradient, Rectangle),
// and so does a text layer made active again by undoing the layer painted above it.
TEST_F(TextToolWindow, EveryPaintingToolPickedByItsKeyAsksToRasterizeTheTextLayer) {
  click(kTextButton[0], kTextButton[1]);
  ASSERT_TRUE(type_into_new_block(dark_pixels()));
  key("ctrl+Return");
  const auto dimmed = [&] { return red_at(display.name, window, kCanvasPoint[0] - 100, kCanvasPoint[1] + 60) < 245; };
  const auto paint = [&] { drag(kCanvasPoint[0] - 120, kCanvasPoint[1] + 40, kCanvasPoint[0] - 60, kCanvasPoint[1] + 50); };
  key("n");  // a new layer above the text layer: painted without a prompt, then undone twice
  key("b");
  paint();
  EXPECT_FALSE(dimmed()) << "a prompt for the new raster layer";
  key("ctrl+z");
  key("ctrl+z");
  for (const char* tool_key : {"b", "e", "shift+g", "g", "u"}) {
    key(tool_key);
    paint();
    EXPECT_TRUE(eventually(dimmed)) << tool_key << " painted on the text layer without asking";
    shot(std::string("text-paint-key-") + tool_key);
    key("Escape");
    ASSERT_TRUE(eventually([&] { return !dimmed(); })) << "the prompt stays after Escape";
  }
}

struct MissingFontWindow : test::ProgramWindow {
  MissingFontWindow() : ProgramWindow("quoril-missing-font-window") {}
  int canvas_red() { return red_at(display.name, window, kCanvasPoint[0] - 20, kCanvasPoint[1] - 80); }
};

// A document whose text layer names a family that is not installed opens with the modal note
// that names it (its text is checked on the kept screenshot).
TEST_F(MissingFontWindow, ADocumentWithAnUninstalledFamilyGetsTheNote) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  DocFile doc = paper_document();
  LayerData text;
  text.id = 5;
  text.name = "Hello";
  text.tiles = {std::nullopt, std::nullopt};
  doc.layers.push_back(std::move(text));
  TextLayerEntry entry;
  entry.layer_id = 5;
  entry.data.text = "Hello";
  entry.data.font_family = "Quoril Test Sans";
  entry.data.size = 48;
  doc.text_layers.push_back(entry);
  const auto path = folder.path / "missing-font.quoril";
  test::write_doc_file(path, std::move(doc));
  start_with(path);
  EXPECT_TRUE(eventually([&] { return canvas_red() >= 0 && canvas_red() < 245; })) << "the note dims the canvas";
  shot("missing-font-note");
}

}  // namespace
}  // namespace quoril
