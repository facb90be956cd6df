// A document whose layer carries every kind of effect, saved and opened again: the stack
// comes back whole, and rendering it again gives the pixels the saved generated layers hold.
#include <gtest/gtest.h>

#include <cstring>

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

// Builds a stack with one entry of each effect kind. The entries are brace-initialised by
// position, so reordering fields in an effect struct can shift these values into the wrong fields
// without a compile error.
LayerEffects every_kind() {
  LayerEffects fx;
  fx.drop_shadows = {EffectShadow{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 3, 0.2f, 2}};
  fx.inner_shadows = {EffectShadow{{20, 0, 0}, BlendMode::Multiply, 0.5f, 45, 2, 0, 1}};
  // The wire form of a glow holds its blend mode as a code, so the enum goes through
  // effect_blend_code first, while the plain structs such as EffectShadow take the enum itself.
  fx.outer_glow = EffectGlowWire{{255, 255, 0}, effect_blend_code(BlendMode::Screen), {0.8f, 0.3f, 4}};
  fx.strokes = {EffectStroke{{0, 0, 255}, BlendMode::Normal, 1, 2, 2}};
  fx.color_overlays = {EffectColorOverlay{{0, 255, 0}, BlendMode::Overlay, 0.3f}};
  fx.inner_glows = {EffectInnerGlowWire{{255, 0, 255}, 0, 0.6f, 0.1f, 3, 1}};
  EffectGradientOverlayWire g;
  // The middle stop differs from its neighbours in its last value as well as its colour, so losing
  // that value on the way through the file would show in the settings comparison.
  g.stops = {{0, {255, 0, 0}, 1}, {0.5f, {0, 255, 0}, 0.5f}, {1, {0, 0, 255}, 1}};
  g.shape = 1;
  g.angle = 30;
  fx.gradient_overlays = {g};
  EffectPatternOverlayWire p;
  p.pattern.name = "dots";
  p.pattern.width = p.pattern.height = 2;
  // Four bytes for each pixel: a 2 by 2 pattern needs exactly 2 * 2 * 4 = 16 of them, so changing
  // the width or height means changing this list too.
  p.pattern.pixels = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255};
  p.pattern.scale = 150;
  fx.pattern_overlays = {p};
  fx.bevel = EffectBevelWire{1, 2, 3, 1, 60, 40, false, {{255, 255, 255}, 0, 0.9f}, {{0, 0, 0}, 1, 0.7f}};
  return fx;
}

// Flattens a layer's tiles into one w by h buffer with four bytes a pixel and rows w * 4 bytes
// apart, whatever the tile size. A read error is not passed on: the result is unwrapped directly.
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
  // The new layer is expected at index 1, above the paper, and the next line relies on that.
  add_raster_layer(doc.layers_state, 1);
  Layer& ink = doc.layers_state.layers[1];
  ink.name = "Ink";
  TilePixels px(kTileBytes, 0);
  // Fills x 12 to 35 and y 8 to 29, leaving bare canvas on every side for the effects that fall
  // outside the shape. Rows are kTileSize pixels apart, not the canvas width, because px is a
  // whole tile; the canvas fits in cell 0.
  for (std::uint32_t y = 8; y < 30; ++y)
    for (std::uint32_t x = 12; x < 36; ++x)
      for (int c = 0; c < 4; ++c) px[(y * kTileSize + x) * 4 + c] = c == 3 ? 200 : 150;
  set_layer_cell(ink, 0, tile_from_pixels(store, px));
  // Kept before the edit, which puts generated layers into the same list: from then on the layer
  // is looked up by id, since its index and the ink reference may no longer hold.
  const std::uint64_t owner = ink.id;

  const EffectsCanvas canvas{store, doc.width, doc.height, 1};
  LayerEffectsEdit edit = open_layer_effects_edit(doc.layers_state, canvas, owner).value();
  const LayerEffects fx = every_kind();
  ASSERT_TRUE(layer_effects_within_limits(fx));
  // Two checks in one: the call must not fail, and the value it returns must be true. The edit
  // also draws the generated layers that are saved below.
  ASSERT_TRUE(apply_layer_effects_edit(doc.layers_state, *doc.undo_history, canvas, edit, fx, {}).value());

  auto model = build_container_model(save_model_inputs(doc, store));
  ASSERT_TRUE(model) << save_model_error_text(model.error());
  auto body = write_native_container(std::move(*model), std::nullopt, SaveForm::Container);
  ASSERT_TRUE(body) << body.error();
  auto bytes = save_body_bytes(std::move(*body));
  ASSERT_TRUE(bytes) << bytes.error();
  auto reopened = load_document_from_bytes(*bytes, bytes->size(), store);
  ASSERT_TRUE(reopened);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(reopened->warnings.empty()) << reopened->warnings.front();

  const DocumentLayers& again = reopened->layers_state;
  const Layer& styled = again.layers[*layer_index_of(again, owner)];
  ASSERT_TRUE(styled.live_effects);
  EXPECT_TRUE(layer_effects_settings_eq(*styled.live_effects, fx));
  // Outputs are paired with the saved layer ids by index below, so an effect that draws nothing
  // must still hold its place; hence KeepEmpty::Yes.
  const auto outputs = apply_layer_effects(grid_pixels(store, styled, doc.width, doc.height), doc.width, doc.height,
                                           *styled.live_effects, KeepEmpty::Yes)
                           .value();
  ASSERT_EQ(outputs.size(), styled.live_effects->outputs.size());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Layer& shown = again.layers[*layer_index_of(again, styled.live_effects->outputs[i])];
    // The fresh pixels go into tiles and are read back just as the saved ones were, so both sides
    // carry the same rounding and can be compared exactly.
    Layer fresh = make_layer(0, "", again.tile_count);
    install_effect_pixels(fresh, store, outputs[i].pixels, doc.width, doc.height);
    EXPECT_EQ(grid_pixels(store, shown, doc.width, doc.height), grid_pixels(store, fresh, doc.width, doc.height))
        << outputs[i].name;
  }
}

// A dodged or burnt effect over its layer carries its strength in its generated layer's
// colour. A build before that saved such a layer with its cover in its alpha and the effect's
// opacity in the layer's: opened now, it must show the look drawn now, so that a dab that
// draws a few cells again meets the same look around it, and saving it again keeps it.
TEST(SavedEffects, DodgedEffectsSavedTheEarlierWayOpenAsTheyAreDrawnNow) {
  // Three cells across and one down, the last cell running 20 pixels past the canvas edge. With a
  // single row, a cell's index is also its column.
  const std::uint32_t w = 3 * kTileSize - 20, h = kTileSize;
  auto store = make_tile_store(nullptr, 8);
  LoadedDocument doc;
  doc.width = w;
  doc.height = h;
  doc.layers_state = build_new_document(store, w, h, PaperColor{});
  doc.undo_history = make_empty_undo_history();
  add_raster_layer(doc.layers_state, 1);
  {
    Layer& ink = doc.layers_state.layers[1];
    // An opacity other than 1 makes the layer's own share visible in the generated layers; the
    // earlier form built below multiplies by this same 0.8.
    ink.opacity = 0.8f;
    for (std::uint64_t cell = 0; cell < 3; ++cell) {
      TilePixels px(kTileBytes, 0);
      // The paint is one unbroken band across the cells: it starts at x 30 in the first, fills the
      // second from side to side and stops at x 200 in the third, so effects have to join over
      // cell edges.
      for (std::uint32_t y = 40; y < 200; ++y)
        for (std::uint32_t x = cell == 0 ? 30 : 0; x < (cell == 2 ? 200u : kTileSize); ++x) {
          std::uint8_t* p = &px[(y * kTileSize + x) * 4];
          p[0] = 200, p[1] = 150, p[2] = 40, p[3] = 255;
        }
      set_layer_cell(ink, cell, tile_from_pixels(store, px));
    }
  }
  const std::uint64_t owner = doc.layers_state.layers[1].id;
  const EffectsCanvas canvas{store, w, h, 1};
  LayerEffects fx;
  // This overlay and the glow after it are the two effects that the count of earlier-form layers
  // below expects.
  fx.color_overlays = {EffectColorOverlay{{100, 160, 120}, BlendMode::LinearDodge, 0.4f}};
  fx.inner_glows = {EffectInnerGlowWire{{100, 160, 120}, effect_blend_code(BlendMode::ColorBurn), 0.8f, 0.0f, 12.0f, 0}};
  // Drawn beside the layer, a shadow keeps its cover: it stays as it was saved.
  fx.drop_shadows = {EffectShadow{{90, 30, 0}, BlendMode::LinearDodge, 0.5f, 120, 6, 0, 4}};
  LayerEffectsEdit edit = open_layer_effects_edit(doc.layers_state, canvas, owner).value();
  ASSERT_TRUE(apply_layer_effects_edit(doc.layers_state, *doc.undo_history, canvas, edit, fx, {}).value());

  // Returns a reference into the layers passed in, so it must not outlive them.
  const auto styled = [&](const DocumentLayers& layers) -> const Layer& { return layers.layers[*layer_index_of(layers, owner)]; };
  // Copies each generated layer's pixels and opacity in output order. Being copies, they stay good
  // after the document changes or a temporary one is gone.
  const auto generated = [&](const DocumentLayers& layers) {
    std::vector<std::pair<std::vector<std::uint8_t>, float>> out;
    for (const std::uint64_t id : styled(layers).live_effects->outputs) {
      const Layer& g = layers.layers[*layer_index_of(layers, id)];
      out.emplace_back(grid_pixels(store, g, w, h), g.opacity);
    }
    return out;
  };
  // Rounding through the tiles' premultiplied form moves a byte or two, never a look.
  const auto expect_near = [](const auto& got, const auto& want, const char* what) {
    // Stops this comparison before a shorter list could be indexed past its end; it leaves only
    // the lambda, and the test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].second, want[i].second, 1e-6f) << what << ", output " << i;
      int worst = 0;
      for (std::size_t b = 0; b < got[i].first.size(); ++b)
        worst = std::max(worst, std::abs(int(got[i].first[b]) - int(want[i].first[b])));
      EXPECT_LE(worst, 2) << what << ", output " << i;
    }
  };
  const auto drawn_now = generated(doc.layers_state);
  // Takes a document through a full save and load and returns the reopened one. It uses EXPECT
  // because ASSERT needs a function returning void. With as_earlier only the mark in the model is
  // cleared; the layers are written as they stand.
  const auto save = [&](const LoadedDocument& d, bool as_earlier) {
    auto model = build_container_model(save_model_inputs(d, store));
    EXPECT_TRUE(model) << save_model_error_text(model.error());
    EXPECT_TRUE(model->effect_strength_in_colour);
    if (as_earlier) model->effect_strength_in_colour = false;
    auto body = write_native_container(std::move(*model), std::nullopt, SaveForm::Container);
    EXPECT_TRUE(body) << body.error();
    auto bytes = save_body_bytes(std::move(*body));
    EXPECT_TRUE(bytes) << bytes.error();
    auto opened = load_document_from_bytes(*bytes, bytes->size(), store);
    EXPECT_TRUE(opened);
    return std::move(*opened);
  };

  // Saved by this build, and by a build that laid them so but wrote no mark: kept as they are.
  expect_near(generated(save(doc, false).layers_state), drawn_now, "saved now");
  expect_near(generated(save(doc, true).layers_state), drawn_now, "laid, without the mark");

  // The earlier form: the renderer's cover, the effect's opacity in the layer's.
  const LayerEffects& stack = *styled(doc.layers_state).live_effects;
  // The render, the slot keys and stack.outputs are all walked with one index below, so they must
  // have the same order and length.
  const auto raw = apply_layer_effects(grid_pixels(store, styled(doc.layers_state), w, h), w, h, stack, KeepEmpty::Yes).value();
  const std::vector<EffectSlotKey> keys = effect_slot_keys(stack);
  std::size_t earlier = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const EffectSlotStyle style = effect_slot_style_as_stored(stack, keys[i]);
    // Skips effects whose strength is not carried in the colour, here the drop shadow.
    if (!effect_strength_inside_mode(style.blend_mode, style.clipped)) continue;
    Layer& g = doc.layers_state.layers[*layer_index_of(doc.layers_state, stack.outputs[i])];
    install_effect_pixels(g, store, raw[i].pixels, w, h);
    // The effect's opacity times the ink layer's: for the overlay, 0.4 * 0.8 = 0.32.
    g.opacity = style.opacity * 0.8f;
    ++earlier;
  }
  ASSERT_EQ(earlier, 2u);
  // Proves the layers really changed, so the match after reopening has to come from the load and
  // not from an unchanged document.
  ASSERT_NE(generated(doc.layers_state), drawn_now);
  LoadedDocument opened = save(doc, true);
  EXPECT_TRUE(opened.warnings.empty()) << opened.warnings.front();
  expect_near(generated(opened.layers_state), drawn_now, "saved the earlier way");

  // A dab on the first cell draws only the cells it reaches again; the whole stays one look,
  // the look a whole render of the painted layer gives.
  DocumentLayers& layers = opened.layers_state;
  {
    Layer& ink = layers.layers[*layer_index_of(layers, owner)];
    auto px = read_grid_pixels(store, ink.tiles, w, h).value();
    TilePixels cell(kTileBytes, 0);
    // Cuts the first cell out of the flat canvas buffer: source rows are w pixels apart, tile rows
    // kTileSize.
    for (std::uint32_t y = 0; y < kTileSize; ++y)
      std::memcpy(&cell[std::size_t{y} * kTileSize * 4], &px[(std::size_t{y} * w) * 4], kTileSize * 4);
    // Clears alpha on a 20 by 20 square inside the band, x 60 to 79 and y 90 to 109, the same area
    // as the Frame marked dirty below. The two must change together.
    for (std::uint32_t y = 90; y < 110; ++y)
      for (std::uint32_t x = 60; x < 80; ++x) cell[(y * kTileSize + x) * 4 + 3] = 0;
    set_layer_cell(ink, 0, tile_from_pixels(store, cell));
  }
  EffectDirtyMap dirty;
  EffectDirtyRegions regions;
  ASSERT_TRUE(mark_layer_effects_region_dirty(dirty, regions, layers, owner, Frame{60, 90, 20, 20}));
  // Writes the redrawn cells into layers, so opened now holds the partly refreshed effects.
  EffectRefresh partial = compute_effect_outputs(dirty, layers, store, w, h, std::nullopt, &regions);
  ASSERT_FALSE(partial.changed_cells.empty());
  for (const auto& [layer, cells] : partial.changed_cells)
    for (const std::uint64_t c : cells) EXPECT_EQ(c % 3, 0u) << "the dab reaches the first cells alone";
  // A separate copy with the same painted ink, so the full render below leaves the partial result
  // in opened untouched for comparison.
  LoadedDocument whole = save(opened, false);
  EffectDirtyMap all;
  mark_layer_effects_dirty(all, whole.layers_state, owner, kEffectPixelsChanged);
  // No regions are passed this time, so the redraw is not held to the dab's area.
  compute_effect_outputs(all, whole.layers_state, store, w, h, std::nullopt);
  const auto after_dab = generated(layers);
  expect_near(after_dab, generated(whole.layers_state), "after a dab");
  // Saved and opened again, it keeps that look.
  expect_near(generated(save(opened, false).layers_state), after_dab, "saved again");
}

}  // namespace
}  // namespace quoril
