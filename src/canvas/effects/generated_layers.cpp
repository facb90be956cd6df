#include "canvas/effects/generated_layers.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "canvas/effects/layer_effects_render.h"
#include "canvas/tiles/tile.h"
#include "common/pixel_resize.h"
#include "document/canvas_raster.h"
#include "document/tile_grid.h"

namespace quoril {

namespace {

BlendMode code_mode(std::uint32_t code) { return effect_blend_mode(code).value_or(BlendMode::Normal); }

const Layer* find_layer(std::span<const Layer> layers, std::uint64_t id) {
  for (const Layer& l : layers) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

std::size_t count_id(std::span<const Layer> layers, std::uint64_t id) {
  return static_cast<std::size_t>(std::ranges::count_if(layers, [&](const Layer& l) { return l.id == id; }));
}

bool same_blob(const TileRef& old, const std::optional<TileBlob>& now) {
  if (!old) return !now.has_value();
  if (!now) return false;
  std::lock_guard lock(old->mutex);
  return !old->state.gpu_dirty && old->state.packed == *now;
}

}  // namespace

EffectSlotStyle effect_slot_style(const LayerEffects& fx, EffectSlotKey slot) {
  const std::size_t i = slot.index;
  switch (slot.kind) {
    case EffectSlotKind::DropShadow: return {fx.drop_shadows[i].blend_mode, fx.drop_shadows[i].opacity, false};
    case EffectSlotKind::OuterGlow: return {code_mode(fx.outer_glow->blend), fx.outer_glow->values[0], false};
    case EffectSlotKind::PatternOverlay:
      return {code_mode(fx.pattern_overlays[i].blend), fx.pattern_overlays[i].opacity, true};
    case EffectSlotKind::GradientOverlay:
      return {code_mode(fx.gradient_overlays[i].blend), fx.gradient_overlays[i].opacity, true};
    case EffectSlotKind::InnerShadow: return {fx.inner_shadows[i].blend_mode, fx.inner_shadows[i].opacity, true};
    case EffectSlotKind::ColorOverlay: return {fx.color_overlays[i].blend_mode, fx.color_overlays[i].opacity, true};
    case EffectSlotKind::InnerGlow: return {code_mode(fx.inner_glows[i].blend), fx.inner_glows[i].opacity, true};
    case EffectSlotKind::Stroke:
      return {fx.strokes[i].blend_mode, fx.strokes[i].opacity, fx.strokes[i].position == 1};
    case EffectSlotKind::BevelShadows:
      return {code_mode(fx.bevel->shadow.blend), fx.bevel->shadow.opacity, fx.bevel->style == 0};
    case EffectSlotKind::BevelHighlights:
      return {code_mode(fx.bevel->highlight.blend), fx.bevel->highlight.opacity, fx.bevel->style == 0};
  }
  return {};
}

bool layer_is_plain_raster(const Layer& l) {
  return layer_is_plain(l) && !l.mask && !l.vector_mask && !l.painted_mask && !l.live_effects &&
         !l.placed_image && !l.retained_transform;
}

bool effect_slots_valid(std::span<const Layer> layers, std::uint64_t owner_id, const LayerEffects& fx,
                        std::span<const std::uint64_t> ids, std::uint32_t width, std::uint32_t height) {
  if (!layer_effects_within_limits(fx) || !check_layer_effects_budget(width, height, fx)) return false;
  if (ids.size() != layer_effect_output_count(fx) || count_id(layers, owner_id) != 1) return false;
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t id : ids) {
    if (id == owner_id || !seen.insert(id).second || count_id(layers, id) != 1) return false;
    if (!layer_is_plain_raster(*find_layer(layers, id))) return false;
  }
  return true;
}

bool effect_slots_unlocked(std::span<const Layer> layers, std::uint64_t owner_id, const LayerEffects& fx,
                           std::span<const std::uint64_t> ids, std::uint32_t width, std::uint32_t height) {
  if (!effect_slots_valid(layers, owner_id, fx, ids, width, height)) return false;
  if (find_layer(layers, owner_id)->locked) return false;
  return std::ranges::none_of(ids, [&](std::uint64_t id) { return find_layer(layers, id)->locked; });
}

bool apply_derived_effect_properties(DocumentLayers& doc, const Layer& owner_in) {
  if (!owner_in.live_effects) return false;
  const Layer owner_copy = owner_in;  // the owner may move while generated layers are written
  const LayerEffects& fx = *owner_copy.live_effects;
  const std::vector<EffectSlotKey> keys = effect_slot_keys(fx);
  bool changed = false;
  for (std::size_t i = 0; i < keys.size() && i < fx.outputs.size(); ++i) {
    const auto index = layer_index_of(doc, fx.outputs[i]);
    if (!index) continue;
    Layer& g = doc.layers[*index];
    const EffectSlotStyle style = effect_slot_style(fx, keys[i]);
    const float opacity = std::clamp(style.opacity * owner_copy.opacity, 0.0f, 1.0f);
    const bool clipped = style.clipped || owner_copy.clipped;
    if (g.blend_mode != style.blend_mode || g.opacity != opacity || g.visible != owner_copy.visible ||
        g.clipped != clipped) {
      g.blend_mode = style.blend_mode;
      g.opacity = opacity;
      g.visible = owner_copy.visible;
      g.clipped = clipped;
      changed = true;
    }
  }
  return changed;
}

std::vector<std::uint64_t> install_effect_pixels(Layer& layer, const std::shared_ptr<TileStore>& store,
                                                 std::span<const std::uint8_t> straight_rgba, std::uint32_t width,
                                                 std::uint32_t height) {
  std::vector<std::uint8_t> tile_form(straight_rgba.begin(), straight_rgba.end());
  premultiply_linear_pixels(tile_form);
  const CellBlobs blobs = pack_rgba_cells(tile_form, width, height);
  std::vector<std::uint64_t> changed;
  if (layer.tiles.size() < blobs.size()) layer.tiles.resize(blobs.size());
  for (std::uint64_t cell = 0; cell < blobs.size(); ++cell) {
    if (same_blob(layer.tiles[cell], blobs[cell])) continue;
    TileRef tile;
    if (blobs[cell]) {
      auto made = tile_from_packed(store, *blobs[cell]);
      tile = made ? *made : tile_from_pixels(store, unpack_tile_blob(*blobs[cell]));
    }
    set_layer_cell(layer, cell, std::move(tile));
    changed.push_back(cell);
  }
  return changed;
}

bool mark_layer_effects_dirty(EffectDirtyMap& map, const DocumentLayers& doc, std::uint64_t layer_id,
                              std::uint8_t flags) {
  const auto index = layer_index_of(doc, layer_id);
  if (!index || !doc.layers[*index].live_effects) return false;
  map[layer_id] |= flags;
  return true;
}

EffectRefresh compute_effect_outputs(EffectDirtyMap& map, DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                                     std::uint32_t width, std::uint32_t height,
                                     std::optional<std::uint64_t> skip_owner) {
  EffectRefresh out;
  EffectDirtyMap taken = std::exchange(map, {});
  for (const auto& [owner_id, flags] : taken) {
    if (skip_owner && *skip_owner == owner_id) {
      map[owner_id] |= flags;
      continue;
    }
    const auto index = layer_index_of(doc, owner_id);
    if (!index || !doc.layers[*index].live_effects) continue;
    const SharedRecord<LayerEffects> fx = doc.layers[*index].live_effects;
    if (!effect_slots_valid(doc.layers, owner_id, *fx, fx->outputs, width, height)) continue;
    if (flags & kEffectPixelsChanged) {
      auto pixels = read_grid_pixels(store, doc.layers[*index].tiles, width, height);
      if (!pixels) {
        map[owner_id] |= flags;
        continue;
      }
      // The renderer reads only the alpha bytes, which the tile form keeps as they are.
      auto outputs = apply_layer_effects(*pixels, width, height, *fx, KeepEmpty::Yes);
      if (!outputs) {
        out.failures.push_back(outputs.error());
        continue;
      }
      for (std::size_t i = 0; i < outputs->size() && i < fx->outputs.size(); ++i) {
        const auto g = layer_index_of(doc, fx->outputs[i]);
        if (!g) continue;
        auto cells = install_effect_pixels(doc.layers[*g], store, (*outputs)[i].pixels, width, height);
        if (!cells.empty()) out.changed_cells.emplace_back(fx->outputs[i], std::move(cells));
      }
    }
    const auto again = layer_index_of(doc, owner_id);
    if (again && apply_derived_effect_properties(doc, doc.layers[*again])) out.properties_changed = true;
  }
  if (!out.changed_cells.empty() || out.properties_changed) ++doc.revision;
  return out;
}

}  // namespace quoril
