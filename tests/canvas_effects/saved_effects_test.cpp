// A document whose layer carries every kind of effect, saved and opened again: the stack
// comes back whole, and rendering it again gives the pixels the saved generated layers hold.
#include <gtest/gtest.h>

#include "effects/effects_edit.h"
#include "effects/generated_layers.h"
#include "effects/layer_effects_render.h"
#include "tiles/tile.h"
#include "document/canvas_raster.h"
#include "document/document.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"

namespace quoril {
namespace {

LayerEffects every_kind() {
  LayerEffects fx;
  fx.drop_shadows = {EffectShadow{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 3, 0.2f, 2}};
  fx.inner_shadows = {EffectShadow{{20, 0, 0}, BlendMode::Multiply, 0.5f, 45, 2, 0, 1}};
  fx.outer_glow = EffectGlowWire{{255, 255, 0}, effect_blend_code(BlendMode::Screen), {0.8f, 0.3f, 4}};
  fx.strokes = {EffectStroke{{0, 0, 255}, BlendMode::Normal, 1, 2, 2}};
  fx.color_overlays = {EffectColorOverlay{{0, 255, 0}, BlendMode::Overlay, 0.3f}};
  fx.inner_glows = {EffectInnerGlowWire{{255, 0, 255}, 0, 0.6f, 0.1f, 3, 1}};
  EffectGradientOverlayWire g;
  g.stops = {{0, {255, 0, 0}, 1}, {0.5f, {0, 255, 0}, 0.5f}, {1, {0, 0, 255}, 1}};
  g.shape = 1;
  g.angle = 30;
  fx.gradient_overlays = {g};
  EffectPatternOverlayWire p;
  p.pattern.name = "dots";
  p.pattern.width = p.pattern.height = 2;
  p.pattern.pixels = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255};
  p.pattern.scale = 150;
  fx.pattern_overlays = {p};
  fx.bevel = EffectBevelWire{1, 2, 3, 1, 60, 40, false, {{255, 255, 255}, 0, 0.9f}, {{0, 0, 0}, 1, 0.7f}};
  return fx;
}

std::vector<std::uint8_t> grid_pixels(const std::shared_ptr<TileStore>& store, const Layer& l, std::uint32_t w,
                                      std::uint32_t h) {
  return read_grid_pixels(store, l.tiles, w, h).value();
}

TEST(SavedEffects, ReopenedEffectsRenderTheSamePixels) {
  auto store = make_tile_store(nullptr, 8);
  LoadedDocument doc;
  doc.width = 48;
  doc.height = 40;
  doc.layers_state = build_new_document(store, doc.width, doc.height, PaperColor{});
  doc.undo_history = make_empty_undo_history();
  add_raster_layer(doc.layers_state, 1);
  Layer& ink = doc.layers_state.layers[1];
  ink.name = "Ink";
  TilePixels px(kTileBytes, 0);
  for (std::uint32_t y = 8; y < 30; ++y)
    for (std::uint32_t x = 12; x < 36; ++x)
      for (int c = 0; c < 4; ++c) px[(y * kTileSize + x) * 4 + c] = c == 3 ? 200 : 150;
  set_layer_cell(ink, 0, tile_from_pixels(store, px));
  const std::uint64_t owner = ink.id;

  const EffectsCanvas canvas{store, doc.width, doc.height, 1};
  LayerEffectsEdit edit = open_layer_effects_edit(doc.layers_state, canvas, owner).value();
  const LayerEffects fx = every_kind();
  ASSERT_TRUE(layer_effects_within_limits(fx));
  ASSERT_TRUE(apply_layer_effects_edit(doc.layers_state, *doc.undo_history, canvas, edit, fx, {}).value());

  auto model = build_container_model(save_model_inputs(doc, store));
  ASSERT_TRUE(model) << save_model_error_text(model.error());
  auto body = write_native_container(std::move(*model), std::nullopt, SaveForm::Container);
  ASSERT_TRUE(body) << body.error();
  auto bytes = save_body_bytes(std::move(*body));
  ASSERT_TRUE(bytes) << bytes.error();
  auto reopened = load_document_from_bytes(*bytes, bytes->size(), store);
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->warnings.empty()) << reopened->warnings.front();

  const DocumentLayers& again = reopened->layers_state;
  const Layer& styled = again.layers[*layer_index_of(again, owner)];
  ASSERT_TRUE(styled.live_effects);
  EXPECT_TRUE(layer_effects_settings_eq(*styled.live_effects, fx));
  const auto outputs = apply_layer_effects(grid_pixels(store, styled, doc.width, doc.height), doc.width, doc.height,
                                           *styled.live_effects, KeepEmpty::Yes)
                           .value();
  ASSERT_EQ(outputs.size(), styled.live_effects->outputs.size());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Layer& shown = again.layers[*layer_index_of(again, styled.live_effects->outputs[i])];
    Layer fresh = make_layer(0, "", again.tile_count);
    install_effect_pixels(fresh, store, outputs[i].pixels, doc.width, doc.height);
    EXPECT_EQ(grid_pixels(store, shown, doc.width, doc.height), grid_pixels(store, fresh, doc.width, doc.height))
        << outputs[i].name;
  }
}

}  // namespace
}  // namespace quoril
