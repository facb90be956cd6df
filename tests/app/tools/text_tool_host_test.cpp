// Rasterize Text: the active text layer keeps its pixels and loses its text record as one
// undo step, and undo makes it editable again; other layers and locked ones are left alone.
// Choosing the Text tool with a text layer active opens it, and cancelling gives the layer
// back exactly. A painting tool's press on a text layer raises the rasterize prompt instead.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/tools/canvas_tool_input.h"
#include "app/app_fixture.h"
#include "app/canvas/canvas_pointer.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_tabs.h"
#include "app/canvas/canvas_view_input.h"
#include "app/dialogs/dialogs_host.h"
#include "app/effects/effects_host.h"
#include "app/live_document.h"
#include "app/tools/text_objects_host.h"
#include "app/tools/text_tool_host.h"
#include "effects/layer_effect_entries.h"
#include "tiles/tile.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "records/doc_restore_records.h"
#include "tools/tool_id.h"

namespace quoril {
namespace {

struct TextLayerCommands : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;
  SharedRecord<TextLayerRecord> record;

  void SetUp() override {
    app.live = test::make_document(app, 64, 64, std::nullopt, false);
    DocumentLayers& doc = layers();
    add_raster_layer(doc, doc.active_layer + 1);
    doc.active_layer = doc.layers.size() - 1;
    TilePixels paint(kTileBytes, 0);
    for (std::size_t i = 3; i < paint.size(); i += 4) paint[i] = 255;
    active().tiles[0] = tile_from_pixels(app.store, paint);
    TextLayerRecord text;
    text.data.text = "Hello";
    TextSpanData bold;
    bold.id = active().id;
    bold.target = SpanTargetLayer{};
    bold.end = 2;
    bold.bold = true;
    text.spans = {bold};
    record = std::make_shared<const TextLayerRecord>(text);
    active().text = record;
  }
  DocumentLayers& layers() { return app.live->content.layers_state; }
  Layer& active() { return layers().layers[layers().active_layer]; }
  UndoHistory& history() { return *app.live->content.undo_history; }
  void rasterize() { run_app_action(app, AppAction{ActionTag::RasterizeText, {}}); }
};

TEST_F(TextLayerCommands, KeepsThePixelsAndUndoGivesTheTextBack) {
  const TileRef pixels = active().tiles[0];
  rasterize();
  EXPECT_FALSE(active().text);
  EXPECT_EQ(active().tiles[0], pixels);
  ASSERT_EQ(history().undo.size(), 1u) << "one step";
  run_app_action(app, AppAction{ActionTag::Undo, {}});
  ASSERT_TRUE(active().text);
  EXPECT_EQ(*active().text, *record);
  run_app_action(app, AppAction{ActionTag::Redo, {}});
  EXPECT_FALSE(active().text);
}

TEST_F(TextLayerCommands, LayersWithoutTextAndLockedLayersAreLeftAlone) {
  active().locked = true;
  rasterize();
  EXPECT_EQ(active().text, record);
  layers().active_layer = 0;
  rasterize();
  EXPECT_TRUE(history().undo.empty());
}

TEST_F(TextLayerCommands, APaintingPressOnATextLayerRaisesTheRasterizePrompt) {
  auto event = [](std::uint8_t phase) {
    CanvasPointerEvent e;
    e.phase = phase;
    return e;
  };
  // Tools that do not paint, and moves, go on; a raster layer takes the paint.
  for (const ToolId tool : {tool::kText, tool::kLasso, tool::kEyedropper, tool::kLiquefy, tool::kTransform}) {
    SCOPED_TRACE(int(tool));
    EXPECT_FALSE(refuse_paint_on_text_layer(app, tool, event(kPointerDown)));
  }
  EXPECT_FALSE(refuse_paint_on_text_layer(app, tool::kBrush, event(kPointerMoved)));
  layers().active_layer = 0;
  EXPECT_FALSE(refuse_paint_on_text_layer(app, tool::kBrush, event(kPointerDown)));
  EXPECT_FALSE(refuse_fill_on_text_layer(app));
  EXPECT_FALSE(rasterize_text_prompt_shown(app));
  // Every painting tool's press on the text layer stops at the prompt.
  layers().active_layer = layers().layers.size() - 1;
  for (const ToolId tool : {tool::kBrush, tool::kAirbrush, tool::kEraser, tool::kSmudge, tool::kBlur, tool::kClone,
                            tool::kHeal, tool::kFill, tool::kRectangle, tool::kLine, tool::kGradient}) {
    SCOPED_TRACE(int(tool));
    EXPECT_TRUE(refuse_paint_on_text_layer(app, tool, event(kPointerDown)));
  }
  EXPECT_TRUE(refuse_fill_on_text_layer(app));
  EXPECT_TRUE(rasterize_text_prompt_shown(app));
  // Its answer rasterizes the layer.
  run_app_action(app, AppAction{ActionTag::RasterizeTextLayer, {}});
  EXPECT_FALSE(active().text);
}

// The note about a text layer's family that is not installed comes once the fonts are known,
// but never over another notice (a file's import notice shown before the fonts came): it
// waits until that one is closed.
TEST_F(TextLayerCommands, TheMissingFontNoteWaitsForTheNoticeBeforeIt) {
  TextLayerRecord text = *record;
  text.data.font_family = "Quoril Family Nobody Installed";
  active().text = std::make_shared<const TextLayerRecord>(text);
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts are installed";
  show_notice(app, "Imported with changes", "the import's own notes");
  note_missing_fonts(app);
  ASSERT_TRUE(app.notice);
  EXPECT_EQ(app.notice->title, "Imported with changes") << "the import notice stays up";
  app.notice.reset();  // read and closed
  note_missing_fonts(app);
  ASSERT_TRUE(app.notice) << "the font note comes next";
  EXPECT_NE(app.notice->body.find("Quoril Family Nobody Installed"), std::string::npos) << app.notice->body;
}

TEST_F(TextLayerCommands, ChoosingTheTextToolOpensTheActiveTextLayerAndCancelRestoresIt) {
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts installed";
  const TileRef pixels = active().tiles[0];
  active().locked = true;
  text_tool_chosen(app, tool::kText);
  EXPECT_FALSE(text_entry_open(app)) << "a locked layer stays closed";
  active().locked = false;
  text_tool_chosen(app, tool::kText);
  ASSERT_TRUE(text_entry_open(app));
  EXPECT_EQ(active().tiles[0], nullptr) << "the preview stands in for the layer's pixels";
  discard_text_edit(app);
  EXPECT_FALSE(text_entry_open(app));
  EXPECT_EQ(active().tiles[0], pixels);
  EXPECT_EQ(active().text, record);
  EXPECT_TRUE(history().undo.empty());
}

// Set Text Bold turns the open block bold as a whole and back; with no block open it does
// nothing to the layer.
TEST_F(TextLayerCommands, SetTextBoldTogglesTheOpenBlock) {
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts installed";
  run_app_action(app, AppAction{ActionTag::SetTextBold, {}});
  EXPECT_EQ(active().text, record) << "no block open";
  EXPECT_FALSE(record->data.bold);
  // Each row: the toggles sent while the block is open, and whether the layer is bold after.
  for (const auto& [toggles, bold] : {std::pair{1, true}, {2, true}, {1, false}}) {
    text_tool_chosen(app, tool::kText);
    ASSERT_TRUE(text_entry_open(app));
    for (int i = 0; i < toggles; ++i) run_app_action(app, AppAction{ActionTag::SetTextBold, {}});
    finish_text_edit(app);
    ASSERT_TRUE(active().text);
    EXPECT_EQ(active().text->data.bold, bold) << toggles;
    EXPECT_EQ(active().text->data.text, "Hello");
  }
}

// Opened for editing, a text layer with a live stroke shows the block as its own pixels, and
// its stroke is drawn from them rather than vanishing with the layer's tiles; cancelling gives
// the layer and the stroke back as they were.
TEST_F(TextLayerCommands, AnEditedTextLayersEffectsFollowTheBlock) {
  if (!test::fonts_arrived(app)) GTEST_SKIP() << "no fonts installed";
  TextLayerRecord text = *record;
  text.data.size = 24;
  text.data.position = {32, 32};
  text.spans.clear();
  record = std::make_shared<const TextLayerRecord>(text);
  active().text = record;
  active().tiles[0] = nullptr;  // what the layer showed does not matter: the preview replaces it
  const std::uint64_t owner = active().id;
  DocumentLayers& doc = layers();
  const std::uint64_t output = doc.layers[add_raster_layer(doc, doc.active_layer)].id;
  doc.active_layer = *layer_index_of(doc, owner);
  auto fx = std::make_shared<LayerEffects>();
  fx->strokes = {EffectStroke{{255, 0, 0}, BlendMode::Normal, 1, 3, 0}};
  fx->outputs = {output};
  active().live_effects = fx;
  refresh_layer_effects(app);
  auto alpha_sum = [&](std::uint64_t id) {
    refresh_layer_effects(app);
    const Layer& layer = doc.layers[*layer_index_of(doc, id)];
    std::uint64_t sum = 0;
    if (auto px = read_grid_pixels(app.store, layer.tiles, 64, 64))
      for (std::size_t i = 3; i < px->size(); i += 4) sum += (*px)[i];
    return sum;
  };
  const std::uint64_t stroke_before = alpha_sum(output);

  text_tool_chosen(app, tool::kText);
  ASSERT_TRUE(text_entry_open(app));
  refresh_text_preview(app);
  EXPECT_GT(alpha_sum(owner), 0u) << "the layer shows the block";
  EXPECT_GT(alpha_sum(output), 0u) << "the stroke is drawn around the previewed letters";
  discard_text_edit(app);
  EXPECT_EQ(active().tiles[0], nullptr);
  EXPECT_EQ(alpha_sum(output), stroke_before);
}

// The installed fonts are scanned in the background from the first look on: a press of the
// Text tool (or of the vector Type tool) before they arrived is kept, and its block (or text)
// opens once they do, rather than the click doing nothing. Another tool chosen meanwhile drops it.
TEST(TextToolPress, APressBeforeTheFontsArriveOpensItsBlockOnceTheyDo) {
  struct Case {
    ToolId tool;
    bool switched;
  };
  for (const Case c : {Case{tool::kText, false}, Case{tool::kText, true}, Case{tool::kGraphicType, false},
                       Case{tool::kGraphicType, true}}) {
    const bool switched = c.switched;
    SCOPED_TRACE(c.tool == tool::kText ? "Text" : "Type");
    test::FakeApp f;
    App& app = f.app;
    if (!test::attach_headless_gpu(app, 64, 64)) GTEST_SKIP() << "no headless GPU device";
    ASSERT_TRUE(install_document_in_new_tab(app, test::make_document(app, 64, 64, std::nullopt, false)));
    app.canvas = make_canvas_view_input(app);
    set_canvas_tool(app, c.tool);
    const auto at = app_canvas_to_window(app, 20, 30);
    ASSERT_TRUE(at);
    CanvasPointerEvent press;
    press.phase = kPointerDown;
    press.x = (*at)[0];
    press.y = (*at)[1];
    ASSERT_TRUE(c.tool == tool::kText ? text_tool_event(app, c.tool, press) : type_tool_event(app, c.tool, press));
    if (text_fonts_known(app)) GTEST_SKIP() << "the fonts were known at the press";
    EXPECT_FALSE(text_entry_open(app));
    if (switched) {
      set_canvas_tool(app, tool::kBrush);
      text_tool_chosen(app, tool::kBrush);
      set_canvas_tool(app, c.tool);
    }
    if (!test::fonts_arrived(app)) GTEST_SKIP() << "no installed fonts";
    EXPECT_EQ(text_entry_open(app), !switched) << (switched ? "a dropped press opened a block" : "the press was lost");
  }
}

}  // namespace
}  // namespace quoril
