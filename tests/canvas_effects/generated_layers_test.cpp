// Generated effect layers and the editor's document side: previews, cancel, apply as one
// undo group, slot mapping with targets, availability and the refresh of dirty owners.
#include <gtest/gtest.h>

#include <sstream>

#include "effects/effects_edit.h"
#include "effects/generated_layers.h"
#include "tiles/tile.h"
#include "document/canvas_raster.h"
#include "document/document.h"
#include "edit/undo_history.h"
#include "edit/undo_steps.h"

namespace quoril {
namespace {

std::string dump(const DocumentLayers& d) {
  std::ostringstream out;
  for (const auto& l : d.layers) {
    out << l.id << ' ' << l.name << ' ' << l.opacity << ' ' << int(l.blend_mode) << l.visible << l.clipped << ' '
        << (l.live_effects ? l.live_effects->outputs.size() : 99) << ' ';
    for (std::size_t i = 0; i < l.tiles.size(); ++i) {
      if (!l.tiles[i]) continue;
      std::lock_guard lock(l.tiles[i]->mutex);
      auto px = unpack_tile_blob(l.tiles[i]->state.packed);
      out << i << ':' << std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(px.data()), px.size()));
    }
    out << '\n';
  }
  return out.str();
}

EffectShadow shadow(float distance) { return EffectShadow{{0, 0, 0}, BlendMode::Multiply, 0.8f, -45, distance, 0, 2}; }

struct Fixture {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  DocumentLayers doc;
  UndoHistory history;
  SharedRecord<Timeline> timeline;
  std::uint32_t width = 40, height = 30;
  std::uint64_t owner = 0;

  Fixture() {
    doc = build_new_document(store, width, height, PaperColor{});
    add_raster_layer(doc, 1);
    owner = doc.layers[1].id;
    doc.layers[1].name = "Ink";
    TilePixels px(kTileBytes, 0);
    for (std::uint32_t y = 10; y < 20; ++y)
      for (std::uint32_t x = 10; x < 20; ++x)
        for (int c = 0; c < 4; ++c) px[(y * kTileSize + x) * 4 + c] = 255;
    set_layer_cell(doc.layers[1], 0, tile_from_pixels(store, px));
  }
  EffectsCanvas canvas(std::uint32_t frames = 1) { return EffectsCanvas{store, width, height, frames}; }
  LayerEffectsEdit open() { return open_layer_effects_edit(doc, canvas(), owner).value(); }
  UndoStepInputs inputs() { return UndoStepInputs{doc, timeline, store, width, height, 72, nullptr}; }
  const Layer& layer(std::uint64_t id) { return doc.layers[*layer_index_of(doc, id)]; }
};

LayerEffects shadows(std::initializer_list<float> distances) {
  LayerEffects fx;
  for (float d : distances) fx.drop_shadows.push_back(shadow(d));
  return fx;
}

TEST(GeneratedLayers, PreviewsThenCancelLeaveEverythingAsBefore) {
  Fixture f;
  const std::string before = dump(f.doc);
  LayerEffectsEdit edit = f.open();
  for (float d : {2.0f, 4.0f, 6.0f}) {
    LayerEffects fx = shadows({d});
    fx.strokes = {EffectStroke{{255, 0, 0}, BlendMode::Normal, 1, 2, 0}};
    ASSERT_TRUE(render_effect_outputs(f.doc, edit, f.canvas(), fx, {}));
  }
  // Drop shadow under the owner, stroke above it, named after the owner.
  ASSERT_EQ(f.doc.layers.size(), 4u);
  EXPECT_EQ(f.doc.layers[1].name, "Ink's Drop Shadow");
  EXPECT_EQ(f.doc.layers[2].id, f.owner);
  EXPECT_EQ(f.doc.layers[3].name, "Ink's Stroke");
  EXPECT_NEAR(f.doc.layers[1].opacity, 0.8f, 1e-6);
  EXPECT_EQ(f.doc.active_layer, 2u);
  rollback_layer_effects_edit(f.doc, f.canvas(), edit);
  EXPECT_EQ(dump(f.doc), before);
  EXPECT_TRUE(f.history.undo.empty());
}

TEST(GeneratedLayers, ApplyIsOneUndoStepAndNoChangeIsNone) {
  Fixture f;
  const std::string before = dump(f.doc);
  LayerEffectsEdit edit = f.open();
  const LayerEffects fx = shadows({3});
  ASSERT_TRUE(render_effect_outputs(f.doc, edit, f.canvas(), fx, {}));
  edit.previewed = true;
  ASSERT_EQ(apply_layer_effects_edit(f.doc, f.history, f.canvas(), edit, fx, {}).value(), true);
  ASSERT_EQ(f.history.undo.size(), 1u);
  const std::string after = dump(f.doc);
  ASSERT_FALSE(std::holds_alternative<UndoNothing>(undo_last_entry(f.history, f.inputs())));
  EXPECT_EQ(dump(f.doc), before);
  ASSERT_FALSE(std::holds_alternative<UndoNothing>(redo_last_entry(f.history, f.inputs())));
  EXPECT_EQ(dump(f.doc), after);
  // Opening again and applying the same settings records nothing and changes nothing.
  LayerEffectsEdit again = f.open();
  ASSERT_EQ(apply_layer_effects_edit(f.doc, f.history, f.canvas(), again, fx, {}).value(), false);
  EXPECT_EQ(f.history.undo.size(), 1u);
  EXPECT_EQ(dump(f.doc), after);
}

// Opening keeps the owner's tiles as they are and unpacks nothing (a print-size layer took a
// fifth of a second and more on the window's thread); the first render unpacks them, and shows
// the owner as it was at opening even when its cells changed since.
TEST(GeneratedLayers, OpeningKeepsTheOwnersTilesPackedAndTheFirstRenderReadsThemAsTheyWere) {
  Fixture f;
  LayerEffectsEdit edit = f.open();
  ASSERT_TRUE(edit.owner_pixels);
  EXPECT_FALSE(edit.owner_pixels->unpacked());
  Fixture opened;  // the same owner, shadowed straight away
  LayerEffectsEdit reference = opened.open();
  ASSERT_TRUE(render_effect_outputs(opened.doc, reference, opened.canvas(), shadows({3}), {}));
  set_layer_cell(f.doc.layers[1], 0, tile_from_pixels(f.store, TilePixels(kTileBytes, 255)));
  ASSERT_TRUE(render_effect_outputs(f.doc, edit, f.canvas(), shadows({3}), {}));
  EXPECT_TRUE(edit.owner_pixels->unpacked());
  const auto shadow_of = [](Fixture& x) {
    return read_grid_pixels(x.store, x.doc.layers[1].tiles, x.width, x.height).value();
  };
  EXPECT_EQ(f.doc.layers[1].name, "Ink's Drop Shadow");
  EXPECT_EQ(shadow_of(f), shadow_of(opened));
}

TEST(GeneratedLayers, RemovingTheMiddleShadowKeepsTheOthersOnTheirLayers) {
  Fixture f;
  LayerEffectsEdit edit = f.open();
  ASSERT_TRUE(render_effect_outputs(f.doc, edit, f.canvas(), shadows({1, 2, 3}), {}));
  ASSERT_TRUE(apply_layer_effects_edit(f.doc, f.history, f.canvas(), edit, shadows({1, 2, 3}), {}).value());
  const std::vector<std::uint64_t> ids = f.layer(f.owner).live_effects->outputs;
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(f.layer(ids[1]).name, "Ink's Drop Shadow 2");
  EXPECT_EQ(f.layer(ids[2]).name, "Ink's Drop Shadow 3");
  const std::string applied = dump(f.doc);

  LayerEffectsEdit removal = f.open();
  const EffectTargets targets = {{"drop_shadow", {0u, 2u}}};
  ASSERT_TRUE(render_effect_outputs(f.doc, removal, f.canvas(), shadows({1, 3}), targets));
  EXPECT_EQ(f.layer(f.owner).live_effects->outputs, (std::vector<std::uint64_t>{ids[0], ids[2]}));
  EXPECT_FALSE(f.layer(ids[1]).visible);  // existed before opening: hidden, so Cancel can bring it back
  removal.previewed = true;
  removal.last_targets = targets;
  ASSERT_TRUE(apply_layer_effects_edit(f.doc, f.history, f.canvas(), removal, shadows({1, 3}), targets).value());
  EXPECT_FALSE(layer_index_of(f.doc, ids[1]));
  ASSERT_FALSE(std::holds_alternative<UndoNothing>(undo_last_entry(f.history, f.inputs())));
  EXPECT_EQ(dump(f.doc), applied);
}

TEST(GeneratedLayers, FramesRefuseNewSlotsButNotNewSettings) {
  Fixture f;
  LayerEffectsEdit edit = f.open();
  ASSERT_TRUE(render_effect_outputs(f.doc, edit, f.canvas(), shadows({1}), {}));
  ASSERT_TRUE(apply_layer_effects_edit(f.doc, f.history, f.canvas(), edit, shadows({1}), {}).value());
  LayerEffectsEdit framed = f.open();
  EXPECT_EQ(render_effect_outputs(f.doc, framed, f.canvas(2), shadows({1, 2}), {}).error(),
            "This document has animation frames, which do not carry layer effects yet");
  EXPECT_TRUE(render_effect_outputs(f.doc, framed, f.canvas(2), shadows({7}), {}));
}

TEST(GeneratedLayers, AvailabilityReasonsInOrder) {
  Fixture f;
  EXPECT_EQ(layer_effects_unavailable_key(nullptr, 0, EffectsMode::Illustration, 1), "cmd.reason.no_doc");
  EXPECT_EQ(layer_effects_unavailable_key(&f.doc, 0, EffectsMode::Illustration, 1), "cmd.reason.layer_effects_bottom");
  EXPECT_EQ(layer_effects_unavailable_key(&f.doc, 1, EffectsMode::Illustration, 1), std::nullopt);
  EXPECT_EQ(layer_effects_unavailable_key(&f.doc, 1, EffectsMode::Illustration, 2), "cmd.reason.layer_effects_frames");
  EXPECT_EQ(layer_effects_unavailable_key(&f.doc, 1, EffectsMode::Vector, 1), "cmd.not_available_in_vector_mode");
  f.doc.layers[1].locked = true;
  EXPECT_EQ(layer_effects_unavailable_key(&f.doc, 1, EffectsMode::Animation, 1), "cmd.reason.layer_effects_animation");
  EXPECT_EQ(layer_effects_unavailable_key(&f.doc, 1, EffectsMode::Illustration, 1), "cmd.reason.layer_effects_locked");
  f.doc.layers[1].locked = false;
  LayerEffectsEdit edit = f.open();
  ASSERT_TRUE(render_effect_outputs(f.doc, edit, f.canvas(), shadows({1}), {}));
  EXPECT_EQ(layer_effects_unavailable_key(&f.doc, 1, EffectsMode::Illustration, 1), "cmd.reason.layer_effects_output");
  // A layer that carries effects stays editable where adding would be refused.
  EXPECT_EQ(layer_effects_unavailable_key(&f.doc, 2, EffectsMode::Vector, 3), std::nullopt);
}

TEST(GeneratedLayers, RefreshFollowsTheOwner) {
  Fixture f;
  LayerEffectsEdit edit = f.open();
  ASSERT_TRUE(render_effect_outputs(f.doc, edit, f.canvas(), shadows({2}), {}));
  ASSERT_TRUE(apply_layer_effects_edit(f.doc, f.history, f.canvas(), edit, shadows({2}), {}).value());
  const std::uint64_t shadow_id = f.layer(f.owner).live_effects->outputs[0];
  EffectDirtyMap dirty;
  EXPECT_FALSE(mark_layer_effects_dirty(dirty, f.doc, shadow_id, 1));  // no effects of its own
  EXPECT_TRUE(mark_layer_effects_dirty(dirty, f.doc, f.owner, 1));
  EXPECT_TRUE(mark_layer_effects_dirty(dirty, f.doc, f.owner, 0));
  EXPECT_EQ(dirty[f.owner], 1);
  // Half the owner's opacity, hidden, and its pixels gone: the shadow follows all three.
  Layer& owner = f.doc.layers[*layer_index_of(f.doc, f.owner)];
  owner.opacity = 0.5f;
  owner.visible = false;
  set_layer_cell(owner, 0, nullptr);
  EffectRefresh done = compute_effect_outputs(dirty, f.doc, f.store, f.width, f.height, std::nullopt);
  EXPECT_TRUE(dirty.empty());
  EXPECT_TRUE(done.properties_changed);
  ASSERT_EQ(done.changed_cells.size(), 1u);
  EXPECT_NEAR(f.layer(shadow_id).opacity, 0.4f, 1e-6);
  EXPECT_FALSE(f.layer(shadow_id).visible);
  EXPECT_FALSE(f.layer(shadow_id).tiles[0]);  // an empty shadow keeps no tile
  // The open editor's own owner waits.
  mark_layer_effects_dirty(dirty, f.doc, f.owner, 1);
  compute_effect_outputs(dirty, f.doc, f.store, f.width, f.height, f.owner);
  EXPECT_EQ(dirty.size(), 1u);
}

// Two copies of a styled 3 x 2 cell document, one refreshed by region after a one-cell edit and
// one as a whole: the generated layers end up with the same tiles, and the region refresh
// touches only the cells the effects can reach from the edit.
TEST(GeneratedLayers, RegionRefreshMatchesTheWholeRefresh) {
  const std::uint32_t w = 3 * kTileSize - 20, h = 2 * kTileSize;
  auto make = [&](std::shared_ptr<TileStore> store) {
    DocumentLayers doc = build_new_document(store, w, h, PaperColor{});
    add_raster_layer(doc, 1);
    Layer& owner = doc.layers[1];
    TilePixels px(kTileBytes, 0);
    for (std::uint32_t y = 100; y < 200; ++y)
      for (std::uint32_t x = 200; x < 256; ++x)
        for (int c = 0; c < 4; ++c) px[(y * kTileSize + x) * 4 + c] = 255;
    set_layer_cell(owner, 0, tile_from_pixels(store, px));
    auto fx = std::make_shared<LayerEffects>(shadows({3}));
    fx->strokes = {EffectStroke{{255, 0, 0}, BlendMode::Normal, 1, 2, 2}};
    fx->color_overlays = {EffectColorOverlay{{1, 2, 3}, BlendMode::Normal, 1}};
    const std::uint64_t owner_id = owner.id;
    for (int i = 0; i < 3; ++i) fx->outputs.push_back(doc.layers[add_raster_layer(doc, 1)].id);
    doc.layers[*layer_index_of(doc, owner_id)].live_effects = fx;
    EffectDirtyMap dirty;
    mark_layer_effects_dirty(dirty, doc, owner_id, kEffectPixelsChanged);
    compute_effect_outputs(dirty, doc, store, w, h, std::nullopt);
    // The edit: a block across the edge of cells 0 and 1.
    Layer& o = doc.layers[*layer_index_of(doc, owner_id)];
    TilePixels next(kTileBytes, 0);
    for (std::uint32_t y = 120; y < 140; ++y)
      for (std::uint32_t x = 0; x < 10; ++x)
        for (int c = 0; c < 4; ++c) next[(y * kTileSize + x) * 4 + c] = 255;
    set_layer_cell(o, 1, tile_from_pixels(store, next));
    return std::pair{std::move(doc), owner_id};
  };
  auto store_a = make_tile_store(nullptr, 8), store_b = make_tile_store(nullptr, 8);
  auto [by_region, owner_a] = make(store_a);
  auto [whole, owner_b] = make(store_b);
  EffectDirtyMap dirty;
  EffectDirtyRegions regions;
  ASSERT_TRUE(mark_layer_effects_region_dirty(dirty, regions, by_region, owner_a, Frame{256, 120, 10, 20}));
  EffectRefresh partial = compute_effect_outputs(dirty, by_region, store_a, w, h, std::nullopt, &regions);
  EXPECT_TRUE(dirty.empty() && regions.empty());
  mark_layer_effects_dirty(dirty, whole, owner_b, kEffectPixelsChanged);
  compute_effect_outputs(dirty, whole, store_b, w, h, std::nullopt);
  EXPECT_EQ(dump(by_region), dump(whole));
  // Only the edited row of cells changed (the fills are left alone), and both shadow and stroke follow.
  ASSERT_EQ(partial.changed_cells.size(), 2u);
  for (const auto& [layer, cells] : partial.changed_cells)
    for (std::uint64_t cell : cells) EXPECT_LT(cell, 3u);
  // A whole-layer mark is not narrowed by a later region.
  mark_layer_effects_dirty(dirty, by_region, owner_a, kEffectPixelsChanged);
  mark_layer_effects_region_dirty(dirty, regions, by_region, owner_a, Frame{0, 0, 1, 1});
  EXPECT_TRUE(regions.empty());
}

// An overlay on a clipped layer is clipped as well, and so clips to the base below: it takes
// the layer's own shape, its mask included, into its pixels, refreshed whole or by region.
TEST(GeneratedLayers, AClippedOwnersOverlayKeepsToTheOwnersShape) {
  for (const bool by_region : {false, true}) {
    SCOPED_TRACE(by_region ? "by region" : "whole");
    Fixture f;
    Layer& owner = f.doc.layers[*layer_index_of(f.doc, f.owner)];
    owner.clipped = true;
    // The mask hides the owner's left two columns.
    std::vector<std::uint8_t> hide(std::size_t{f.width} * f.height, 255);
    for (std::uint32_t y = 0; y < f.height; ++y) hide[std::size_t{y} * f.width + 10] = hide[std::size_t{y} * f.width + 11] = 0;
    owner.mask = LayerMask{mask_grid_from_plane(f.store, hide, f.width, f.height)};
    auto fx = std::make_shared<LayerEffects>();
    fx->color_overlays = {EffectColorOverlay{{0, 255, 0}, BlendMode::Normal, 1}};
    const std::uint64_t out_id = f.doc.layers[add_raster_layer(f.doc, 2)].id;
    fx->outputs.push_back(out_id);
    f.doc.layers[*layer_index_of(f.doc, f.owner)].live_effects = fx;
    EffectDirtyMap dirty;
    EffectDirtyRegions regions;
    if (by_region)
      ASSERT_TRUE(mark_layer_effects_region_dirty(dirty, regions, f.doc, f.owner, Frame{0, 0, f.width, f.height}));
    else
      mark_layer_effects_dirty(dirty, f.doc, f.owner, kEffectPixelsChanged);
    compute_effect_outputs(dirty, f.doc, f.store, f.width, f.height, std::nullopt, by_region ? &regions : nullptr);
    const Layer& overlay = f.layer(out_id);
    EXPECT_TRUE(overlay.clipped);
    auto px = read_grid_pixels(f.store, overlay.tiles, f.width, f.height);
    ASSERT_TRUE(px);
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return (*px)[(std::size_t{y} * f.width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(15, 15), 255) << "over the owner";
    EXPECT_EQ(alpha(5, 5), 0) << "beside the owner, over the base";
    EXPECT_EQ(alpha(10, 15), 0) << "where the owner's mask hides it";
  }
}

// What an edit's preview of live effects refuses, in the order it checks.
TEST(EffectPreviewRefusal, OwnersOutputsAndTheWorkspaceLimit) {
  auto store = make_tile_store(nullptr, 8);
  DocumentLayers doc = build_new_document(store, 40, 30, PaperColor{});
  auto add = [&] { return doc.layers[add_raster_layer(doc, 1)].id; };
  const std::uint64_t a = add(), a_out = add(), b = add(), b_out = add();
  auto give = [&](std::uint64_t owner, std::uint64_t out) {
    auto fx = std::make_shared<LayerEffects>();
    fx->drop_shadows = {shadow(2)};
    fx->outputs = {out};
    doc.layers[*layer_index_of(doc, owner)].live_effects = fx;
  };
  give(a, a_out);
  give(b, b_out);
  const std::uint64_t plain = doc.layers[0].id;
  struct Case {
    std::vector<std::uint64_t> owners;
    std::uint32_t width, height;
    const char* refusal;  // null: the preview may start
  };
  const Case cases[] = {
      {{a}, 0, 100, "the canvas dimensions are invalid"},
      {{plain, plain}, 40, 30, "an effect owner was requested more than once"},
      {{999}, 40, 30, "an effect owner no longer exists"},
      {{plain}, 40, 30, nullptr},  // no effects: nothing to plan
      {{a, b}, 40, 30, nullptr},
      {{a, b}, 4096, 4096, nullptr},  // 2 x (8 + 1 + 1) x 64 MiB = 1.25 GiB
      {{a}, 8000, 8000, nullptr},     // (8 + 1 + 1) x 244 MiB = 2.4 GiB
      {{a, b}, 8000, 8000, "the effect-preview workspace exceeds the safe memory limit"},
      {{a, a_out}, 40, 30, "an effect output id is duplicated or points at an owner"},
  };
  for (const Case& c : cases) {
    const auto refusal = effect_preview_refusal(doc.layers, c.owners, c.width, c.height, 0);
    EXPECT_EQ(refusal.value_or("none"), c.refusal ? c.refusal : "none") << c.width << " " << c.owners.size();
  }
  give(b, a_out);  // two owners share one output
  EXPECT_EQ(effect_preview_refusal(doc.layers, std::vector<std::uint64_t>{a, b}, 40, 30, 0).value_or("none"),
            "an effect output id is duplicated or points at an owner");
  give(b, b_out);
  doc.layers[*layer_index_of(doc, a_out)].mask = LayerMask{};
  EXPECT_EQ(effect_preview_refusal(doc.layers, std::vector<std::uint64_t>{a}, 40, 30, 0).value_or("none"),
            "a generated effect layer is not an independent raster layer");
}

}  // namespace
}  // namespace quoril
