// Generated effect layers: every output slot of a styled layer's live effects is shown by
// one plain raster layer that the program draws and keeps in step with its owner. The
// compositor, exports, saving and undo see only layers; the settings live on the owner.
//
// Stacking inside the owner's folder, bottom to top: drop shadows and the outer glow (codes
// 0, 1), the owner, the overlay-type outputs (codes 2..6), then strokes and the bevel (7..9).
// Derived properties: the output's blend mode, opacity = effect x owner opacity, the owner's
// visibility, and clipping from the slot or the owner's own clipping.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "effects/effect_kernels.h"
#include "effects/effects_model.h"
#include "effects/layer_effects_render.h"
#include "document/layers.h"

namespace quoril {

struct EffectSlotStyle {
  BlendMode blend_mode = BlendMode::Normal;
  float opacity = 1;
  bool clipped = false;
};
EffectSlotStyle effect_slot_style(const LayerEffects& fx, EffectSlotKey slot);
// The slot's mode, opacity and placement as the stack holds them (effect_slot_style gives
// what its generated layer is laid with).
EffectSlotStyle effect_slot_style_as_stored(const LayerEffects& fx, EffectSlotKey slot);
// The slot's rendered pixels as its generated layer shows them in a document that mixes as
// `mixing` says: an effect whose strength lies inside its mode carries it in its colour.
void lay_effect_output(std::span<std::uint8_t> rgba, const LayerEffects& fx, EffectSlotKey slot, ColorMixing mixing);
// Whether any slot of the stack carries its strength in its generated layer's colour.
bool layer_effects_strength_in_colour(const LayerEffects& fx);

// Builds before effects carried their strength in their colour saved such a slot's generated
// layer with its cover in its alpha and the effect's opacity in the layer's. Lays each such
// layer of `doc` as a render now would (a region drawn again later then meets the same look
// around it) and sets its derived properties; a layer laid so already (whole, at its owner's
// opacity alone) is left. True when a layer changed.
bool lay_saved_effect_strength(DocumentLayers& doc, const std::shared_ptr<TileStore>& store);

// No clone link, mask, vector, text, fill, adjustment or colour-layer data, and no effects.
bool layer_is_plain_raster(const Layer& layer);

// The stack is within limits and within the renderer's budget for the canvas, there is one
// distinct id per slot, the owner is not among them and occurs once, and every id names
// exactly one plain raster layer.
bool effect_slots_valid(std::span<const Layer> layers, std::uint64_t owner_id, const LayerEffects& fx,
                        std::span<const std::uint64_t> ids, std::uint32_t width, std::uint32_t height);
// Valid, and neither the owner nor any generated layer is locked.
bool effect_slots_unlocked(std::span<const Layer> layers, std::uint64_t owner_id, const LayerEffects& fx,
                           std::span<const std::uint64_t> ids, std::uint32_t width, std::uint32_t height);

// Whether the live effects of these layers can be drawn again while an edit previews them
// (a filter, a transform, text): every owner exists once, every generated layer exists once
// as a plain raster layer of one owner, and the preview's working memory (the owners' render
// buffers and outputs, plus `extra_buffers` canvas buffers) stays within 1 GiB. None when it
// can, else the reason. Owners without effects pass and cost nothing.
std::optional<std::string> effect_preview_refusal(std::span<const Layer> layers, std::span<const std::uint64_t> owner_ids,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::uint64_t extra_buffers);

// Sets each generated layer's blend mode, opacity, visibility and clipping from the owner and
// its stack; true when any of them changed.
bool apply_derived_effect_properties(DocumentLayers& doc, const Layer& owner);

// Puts a straight RGBA8 canvas image into the layer in the tiles' own form; a cell gets a new
// tile only when its pixels changed, and cells without any alpha get none. The changed cells.
std::vector<std::uint64_t> install_effect_pixels(Layer& layer, const std::shared_ptr<TileStore>& store,
                                                 std::span<const std::uint8_t> straight_rgba,
                                                 std::uint32_t width, std::uint32_t height);

// Marks per owner: bit 0 set means the owner's pixels changed and its effects must be
// rendered again; a clear byte asks only for the derived properties. Marks OR together.
using EffectDirtyMap = std::map<std::uint64_t, std::uint8_t>;
inline constexpr std::uint8_t kEffectPixelsChanged = 1;
// Records the mark when the layer exists and carries effects; true when recorded.
bool mark_layer_effects_dirty(EffectDirtyMap& map, const DocumentLayers& doc, std::uint64_t layer_id,
                              std::uint8_t flags);

// Owners whose pixels changed only inside a rectangle of the canvas; an owner marked for its
// pixels without an entry here changed as a whole.
using EffectDirtyRegions = std::map<std::uint64_t, Frame>;
// Marks the owner's pixels changed inside `region` (none: as a whole). Regions of one owner
// join into the rectangle holding both; a pending whole-layer mark stays whole.
bool mark_layer_effects_region_dirty(EffectDirtyMap& map, EffectDirtyRegions& regions, const DocumentLayers& doc,
                                     std::uint64_t layer_id, std::optional<Frame> region);

// What one refresh pass did, for the caller's compositor and notices.
struct EffectRefresh {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> changed_cells;  // per layer
  bool properties_changed = false;
  std::vector<std::pair<std::uint64_t, std::string>> failures;  // owner and the renderer's refusal
};

// One owner's refresh, in three steps so the effects can be worked out off the main thread:
// `plan_effect_refresh` reads the owners' pixels (with the tiles, where the tiles live),
// `render_effect_refresh` works the outputs out from that copy alone (on any thread), and
// `install_effect_refresh` puts them into the generated layers, for an owner that still carries
// the very stack its pixels were read for; the others go to `stale`, to be drawn again.
struct EffectRefreshJob {
  std::uint64_t owner_id = 0;
  SharedRecord<LayerEffects> effects;
  bool render = false;          // false: only the derived properties follow the owner
  std::optional<Frame> region;  // the cells drawn again; none: the whole canvas
  Frame window{};               // the owner's pixels read for them
  std::vector<std::uint8_t> pixels;
  // A clipped owner's own cover over `window` (its transparency and switched-on mask), which
  // the outputs clipped to it take in: clipped themselves, they would clip to the base below.
  std::vector<std::uint8_t> owner_shape;
  std::expected<std::vector<std::optional<EffectOutput>>, std::string> outputs;
};
struct EffectRefreshPlan {
  std::vector<EffectRefreshJob> jobs;
  std::uint64_t pixel_count = 0;  // the pixels the renders read, a measure of their cost
};
EffectRefreshPlan plan_effect_refresh(EffectDirtyMap& map, const DocumentLayers& doc,
                                      const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                      std::uint32_t height, std::optional<std::uint64_t> skip_owner,
                                      EffectDirtyRegions* regions = nullptr);
void render_effect_refresh(EffectRefreshJob& job, std::uint32_t width, std::uint32_t height);
void install_effect_refresh(DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                            std::vector<EffectRefreshJob>& jobs, std::uint32_t width, std::uint32_t height,
                            EffectRefresh& out, std::vector<std::uint64_t>* stale);

// Refreshes every owner in the map (except `skip_owner`, whose mark stays), leaving the map
// empty of the others. Invalid owners are skipped; a tile-store fault puts the mark back.
// An owner with a dirty region re-renders only the cells its effects can reach from there.
EffectRefresh compute_effect_outputs(EffectDirtyMap& map, DocumentLayers& doc,
                                     const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                     std::uint32_t height, std::optional<std::uint64_t> skip_owner,
                                     EffectDirtyRegions* regions = nullptr);

}  // namespace quoril
