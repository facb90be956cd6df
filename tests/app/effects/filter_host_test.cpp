// The filter commands over the live document without a window: a selection limits the filter
// and its undo step to the tiles it touches, Repeat Last Filter applies the last filter again
// without a dialog, neutral settings leave no undo step, cancelling a filter that is still
// being applied gives the layer back every tile, live effects follow the preview, and while
// the mask is being edited the filter changes the mask alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/commands/app_commands.h"
#include "app/effects/effects_host.h"
#include "app/effects/filter_host.h"
#include "app/effects/adjustment_layer_host.h"
#include "color/adjustment_sanitize.h"
#include "color/filters/filter_settings.h"
#include "color/panels/filter_panel_model.h"
#include "color/panels/option_rows_model.h"
#include "ui/commands/error_text.h"
#include "ui/commands/localisation.h"
#include "app/frame/ui_host.h"
#include "app/panels/layers_panel_host.h"
#include "app/live_document.h"
#include "app/selection/selection_host.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "effects/layer_effect_entries.h"
#include "edit/selection_mask.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "app/app_fixture.h"
#include "vector/vector_mask.h"
#include "app/tools/vector_mask_points.h"

namespace quoril {
namespace {

// The menus' kind numbers.
constexpr std::uint8_t kInvert = 11;
constexpr std::uint8_t kBrightnessContrast = 14;
constexpr std::uint8_t kGaussianBlur = 9;
constexpr std::uint8_t kColorToAlpha = 16;

constexpr std::uint32_t kFilterCanvasWidth = 512, kFilterCanvasHeight = 300;  // 2 x 2 cells

struct FilterHost : ::testing::Test {
  test::FakeApp f;
  App& app = f.app;

  void SetUp() override {
    app.live = test::make_document(app, kFilterCanvasWidth, kFilterCanvasHeight, std::nullopt, false);
    std::vector<std::uint8_t> rgba(std::size_t{kFilterCanvasWidth} * kFilterCanvasHeight * 4);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
      rgba[i * 4] = static_cast<std::uint8_t>(i % 251);
      rgba[i * 4 + 1] = 40;
      rgba[i * 4 + 2] = static_cast<std::uint8_t>(i / kFilterCanvasWidth);
      rgba[i * 4 + 3] = 255;
    }
    layer().tiles = grid_from_rgba(app.store, rgba, kFilterCanvasWidth, kFilterCanvasHeight);
  }
  Layer& layer() {
    DocumentLayers& layers = app.live->content.layers_state;
    return layers.layers[layers.active_layer];
  }
  std::vector<std::uint8_t> pixels() {
    auto px = read_grid_pixels(app.store, layer().tiles, kFilterCanvasWidth, kFilterCanvasHeight);
    EXPECT_TRUE(px);
    return px ? *px : std::vector<std::uint8_t>{};
  }
  std::size_t undo_steps() const { return app.live->content.undo_history->undo.size(); }
  void select(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    SelectionMask* mask = live_selection_mask(app);
    ASSERT_NE(mask, nullptr);
    for (std::uint32_t y = y0; y <= y1; ++y)
      for (std::uint32_t x = x0; x <= x1; ++x) mask->selection_plane[std::size_t{y} * kFilterCanvasWidth + x] = 255;
    refresh_selection_mask(*mask);
  }
  void run(ActionTag tag) { run_app_action(app, AppAction{tag, {}}); }
};

TEST_F(FilterHost, ASelectionLimitsTheFilterAndItsUndoStep) {
  select(10, 20, 99, 119);  // inside the first cell
  const auto before = pixels();
  const TileGrid tiles = layer().tiles;
  const std::size_t steps = undo_steps();

  open_filter_dialog(app, FilterOpenRequest{kInvert});
  ASSERT_TRUE(filter_dialog_open(app));
  settle_filter_preview(app);
  EXPECT_NE(pixels(), before) << "the preview shows on the layer";
  ASSERT_TRUE(apply_filter_dialog(app));
  EXPECT_FALSE(filter_dialog_open(app));

  const auto after = pixels();
  for (std::uint32_t y = 0; y < kFilterCanvasHeight; ++y)
    for (std::uint32_t x = 0; x < kFilterCanvasWidth; ++x) {
      const std::size_t i = (std::size_t{y} * kFilterCanvasWidth + x) * 4;
      const bool inside = x >= 10 && x <= 99 && y >= 20 && y <= 119;
      ASSERT_EQ(after[i], inside ? 255 - before[i] : before[i]) << x << "," << y;
      ASSERT_EQ(after[i + 3], 255);
    }
  for (std::size_t cell = 1; cell < tiles.size(); ++cell)
    EXPECT_EQ(layer().tiles[cell], tiles[cell]) << "cell " << cell << " keeps its very tile";
  EXPECT_EQ(undo_steps(), steps + 1);
  EXPECT_TRUE(has_last_filter(app));

  run(ActionTag::Undo);
  EXPECT_EQ(pixels(), before) << "one undo step takes the filter back";
}

// The Apply's undo step, made while the final pass runs, holds what the layer held before it:
// each changed cell's own bytes, and no tile where a cell was empty (the blur spreads into it);
// one undo gives the layer back as it was.
TEST_F(FilterHost, TheApplysUndoStepHoldsTheKeptTilesOfEveryCellItChanges) {
  layer().tiles[3] = nullptr;
  const TileGrid kept = layer().tiles;
  const auto before = pixels();
  open_filter_dialog(app, FilterOpenRequest{kGaussianBlur, {6.0f}});
  ASSERT_TRUE(apply_filter_dialog(app));
  ASSERT_NE(layer().tiles[3], nullptr) << "the blur reached the empty cell";
  const auto* entry = app.live->content.undo_history->undo.back().as<LayerTilesEntry>();
  ASSERT_NE(entry, nullptr);
  const std::vector<std::uint64_t> cells{0, 1, 2, 3};
  const auto expected = capture_tile_snapshots(*app.store, kept, cells);
  ASSERT_TRUE(expected);
  EXPECT_EQ(entry->tiles, *expected);
  EXPECT_EQ(entry->layer_id, layer().id);
  run(ActionTag::Undo);
  EXPECT_EQ(pixels(), before);
  EXPECT_EQ(layer().tiles[3], nullptr);
}

TEST_F(FilterHost, WhileAFilterOrTheEffectsEditorIsOpenTheCanvasTakesNoPointer) {
  // The preview stands in for the layer: a stroke, pan or zoom under it would act on pixels
  // the dialog is about to replace.
  EXPECT_FALSE(ui_host_takes_pointer(app, 100, 100));
  open_filter_dialog(app, FilterOpenRequest{kGaussianBlur, {2.0f}});
  ASSERT_TRUE(filter_dialog_open(app));
  EXPECT_TRUE(ui_host_takes_pointer(app, 100, 100));
  cancel_filter_dialog(app);
  EXPECT_FALSE(ui_host_takes_pointer(app, 100, 100));

  DocumentLayers& layers = app.live->content.layers_state;
  layers.active_layer = add_raster_layer(layers, layers.active_layer + 1);  // effects sit above the paper
  run(ActionTag::OpenActiveLayerEffects);
  ASSERT_TRUE(app_effects_editor_open(app));
  EXPECT_TRUE(ui_host_takes_pointer(app, 100, 100));
  run_app_action(app, make_action<ActionTag::CloseLayerEffects>(layer().id));
  ASSERT_FALSE(app_effects_editor_open(app));
  EXPECT_FALSE(ui_host_takes_pointer(app, 100, 100));
}

TEST_F(FilterHost, RepeatLastFilterAppliesItAgainWithoutADialog) {
  const auto before = pixels();
  run(ActionTag::RepeatLastFilter);  // nothing applied yet: nothing happens
  EXPECT_FALSE(filter_dialog_open(app));
  EXPECT_EQ(undo_steps(), 0u);

  open_filter_dialog(app, FilterOpenRequest{kInvert});
  run(ActionTag::RepeatLastFilter);  // the dialog is open: still nothing
  ASSERT_TRUE(apply_filter_dialog(app));
  EXPECT_EQ(undo_steps(), 1u);

  run(ActionTag::RepeatLastFilter);
  ASSERT_TRUE(filter_dialog_open(app)) << "the repeated filter runs on the worker";
  ASSERT_TRUE(apply_filter_dialog(app));  // waits for it
  EXPECT_EQ(pixels(), before) << "inverting twice gives the layer back";
  EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(FilterHost, NeutralSettingsLeaveNoUndoStepAndNoLastFilter) {
  const auto before = pixels();
  open_filter_dialog(app, FilterOpenRequest{kBrightnessContrast});
  settle_filter_preview(app);
  ASSERT_TRUE(apply_filter_dialog(app));
  EXPECT_EQ(pixels(), before);
  EXPECT_EQ(undo_steps(), 0u);
  EXPECT_FALSE(has_last_filter(app));
}

TEST_F(FilterHost, CancellingAFilterBeingAppliedGivesEveryTileBack) {
  open_filter_dialog(app, FilterOpenRequest{kGaussianBlur, {6.0f}});
  ASSERT_TRUE(apply_filter_dialog(app));
  ASSERT_EQ(undo_steps(), 1u);
  const TileGrid tiles = layer().tiles;

  run(ActionTag::RepeatLastFilter);
  ASSERT_TRUE(filter_dialog_open(app));
  cancel_filter_dialog(app);
  EXPECT_FALSE(filter_dialog_open(app));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a late result has nowhere to land
  std::vector<AppAction> actions;
  filter_dialog_frame(app, actions);
  EXPECT_EQ(layer().tiles, tiles);
  EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(FilterHost, LiveEffectsFollowThePreviewAndComeBackOnCancel) {
  // An opaque blue layer with a white corner and an outside stroke on a generated layer:
  // Color to Alpha (white) empties the corner, so the previewed stroke runs inside the corner's
  // edge; Cancel takes it away again.
  DocumentLayers& layers = app.live->content.layers_state;
  std::vector<std::uint8_t> rgba(std::size_t{kFilterCanvasWidth} * kFilterCanvasHeight * 4, 255);
  for (std::size_t i = 0; i < rgba.size() / 4; ++i)
    if (i % kFilterCanvasWidth >= 100 || i / kFilterCanvasWidth >= 100) rgba[i * 4] = rgba[i * 4 + 1] = 0;
  layer().tiles = grid_from_rgba(app.store, rgba, kFilterCanvasWidth, kFilterCanvasHeight);
  const std::uint64_t owner = layer().id;
  const std::uint64_t output = layers.layers[add_raster_layer(layers, layers.active_layer)].id;
  layers.active_layer = *layer_index_of(layers, owner);
  auto fx = std::make_shared<LayerEffects>();
  fx->strokes = {EffectStroke{{255, 0, 0}, BlendMode::Normal, 1, 4, 0}};
  fx->outputs = {output};
  layer().live_effects = fx;
  auto stroke = [&] {  // the stroke's alpha just inside the corner's edge
    refresh_layer_effects(app);
    const auto at = layer_index_of(layers, output);
    EXPECT_TRUE(at);
    auto px = read_grid_pixels(app.store, layers.layers[at ? *at : 0].tiles, kFilterCanvasWidth, kFilterCanvasHeight);
    return px ? (*px)[(50 * kFilterCanvasWidth + 98) * 4 + 3] : 0;
  };
  refresh_layer_effects(app);  // meets the document
  mark_app_layer_effects_dirty(app, owner, 1);
  ASSERT_EQ(stroke(), 0) << "an opaque layer has no edge inside the canvas";

  open_filter_dialog(app, FilterOpenRequest{kColorToAlpha, {0.0f, 1.0f, 0.0f}, 0, {255, 255, 255}});
  settle_filter_preview(app);
  EXPECT_GT(stroke(), 200) << "the previewed corner is gone, and the stroke follows its edge";
  cancel_filter_dialog(app);
  EXPECT_EQ(stroke(), 0) << "Cancel takes the previewed stroke away";

  // A generated layer that is no plain raster layer any more cannot be drawn again safely:
  // the preview does not start.
  layers.layers[*layer_index_of(layers, output)].mask = LayerMask{};
  open_filter_dialog(app, FilterOpenRequest{kInvert});
  EXPECT_FALSE(filter_dialog_open(app));
}

TEST_F(FilterHost, WhileTheMaskIsEditedTheFilterChangesTheMaskAlone) {
  // The mask hides the left cells (value 0 in tiles) and reveals the right ones (no tiles).
  std::vector<std::uint8_t> grey(std::size_t{kFilterCanvasWidth} * kFilterCanvasHeight * 4, 255);
  for (std::size_t i = 0; i < grey.size() / 4; ++i)
    if (i % kFilterCanvasWidth < 256) grey[i * 4] = grey[i * 4 + 1] = grey[i * 4 + 2] = 0;
  TileGrid mask = grid_from_rgba(app.store, grey, kFilterCanvasWidth, kFilterCanvasHeight);
  mask[1] = mask[3] = TileRef{};
  layer().mask = LayerMask{mask, true};
  // The mask is a vector mask's drawing: filtering it directly keeps the filtered pixels.
  const auto vector_mask = std::make_shared<const VectorMask>();
  layer().vector_mask = vector_mask;
  set_layer_mask_editing(app, true);
  const auto before = pixels();
  auto plane = [&] {
    auto p = read_grid_mask_plane(app.store, layer().mask->tiles, kFilterCanvasWidth, kFilterCanvasHeight);
    EXPECT_TRUE(p);
    return p ? *p : std::vector<std::uint8_t>{};
  };
  const auto mask_before = plane();

  // Color to Alpha has nothing to write into a mask.
  open_filter_dialog(app, FilterOpenRequest{kColorToAlpha, {0.0f, 1.0f, 0.0f}, 0, {255, 255, 255}});
  EXPECT_FALSE(filter_dialog_open(app));

  open_filter_dialog(app, FilterOpenRequest{kInvert});
  ASSERT_TRUE(filter_dialog_open(app));
  settle_filter_preview(app);
  EXPECT_NE(plane(), mask_before) << "the preview shows on the mask";
  cancel_filter_dialog(app);
  EXPECT_EQ(layer().mask->tiles, mask) << "Cancel gives the mask its very tiles back";

  open_filter_dialog(app, FilterOpenRequest{kInvert});
  ASSERT_TRUE(apply_filter_dialog(app));
  const auto inverted = plane();
  for (std::size_t i = 0; i < inverted.size(); ++i) ASSERT_EQ(inverted[i], 255 - mask_before[i]) << i;
  EXPECT_FALSE(layer().mask->tiles[0]) << "a cell that reveals everywhere keeps no tile";
  EXPECT_TRUE(layer().mask->tiles[1]);
  EXPECT_EQ(pixels(), before) << "the layer's pixels are not filtered";
  EXPECT_EQ(undo_steps(), 1u);
  EXPECT_FALSE(layer().vector_mask) << "the vector points gave way to the pixels";
  ASSERT_TRUE(app.status.has_value());
  EXPECT_EQ(app.status->title, "Vector mask converted to pixels");

  run(ActionTag::Undo);
  EXPECT_EQ(plane(), mask_before);
  EXPECT_EQ(pixels(), before);
  EXPECT_EQ(layer().vector_mask, vector_mask) << "one undo brings the points back";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The filter and adjustment windows show the lower layers' English names and texts in the
// interface language: each title reads as the menu entry names the kind, and every text a
// filter's rows, description, hint or presets can show has a stored form, so a text added to
// the model without one is caught here rather than shown in English to a German user.
TEST(FilterWindowTexts, TitlesAndModelTextsFollowTheLanguage) {
  for (std::uint8_t kind = 0; kind < kFilterKindCount; ++kind)
    EXPECT_EQ(filter_shown_name(kind), filter_display_name(kind)) << int(kind);
  for (std::uint16_t tag = 0; tag < std::variant_size_v<AdjustmentKindVariant>; ++tag) {
    const AdjustmentKind kind = new_adjustment(tag);
    EXPECT_EQ(adjustment_shown_name(kind), adjustment_display_name(kind)) << tag;
  }
  std::vector<std::string> texts;
  for (std::uint8_t kind = 0; kind < kFilterKindCount; ++kind) {
    FilterSettings settings = new_filter_settings(kind);
    for (const FilterPanelRow& row : filter_panel_rows(settings)) {
      if (!row.label.empty()) texts.emplace_back(row.label);
      if (!row.hover.empty()) texts.emplace_back(row.hover);
    }
    if (!filter_description(settings).empty()) texts.emplace_back(filter_description(settings));
    if (!filter_hint(settings).empty()) texts.emplace_back(filter_hint(settings));
  }
  for (const GradientMapPreset& preset : gradient_map_presets()) texts.emplace_back(preset.name);
  for (const MedianPreset& preset : kMedianPresets) {
    texts.emplace_back(preset.label);
    texts.emplace_back(preset.hover);
  }
  texts.push_back(halftone_readout(300.0f, 60.0f));
  for (const std::string& text : texts) EXPECT_TRUE(has_error_text_form(text, "filter_text.")) << text;

  set_ui_language("de");
  EXPECT_EQ(filter_shown_name(std::uint8_t{5}), "Gaußscher Weichzeichner");
  EXPECT_EQ(adjustment_shown_name(new_adjustment(13)), "Helligkeit/Kontrast (Photoshop)");
  EXPECT_EQ(tr_error_text(halftone_readout(300.0f, 60.0f), "filter_text."), "Etwa 5.0 px pro Punkt bei 300 DPI");
  for (const std::string& text : texts) EXPECT_NE(tr_error_text(text, "filter_text."), "") << text;
  set_ui_language("en-US");
}

}  // namespace
}  // namespace quoril
