// The document side of the layer effects editor. Opening takes snapshots of the styled layer
// and of all its generated layers; every change is previewed by rendering straight into the
// generated layers; Apply turns the whole editing into one undo group; Cancel, a failure or
// leaving the document puts every snapshot back, so pixels and history are exactly as before.
// Main thread only; the App adapter adds notices, redraws and the dialog.
#pragma once

#include <cstdint>
#include <atomic>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_kernels.h"
#include "effects/effects_model.h"
#include "document/layer_props.h"
#include "document/layers.h"
#include "edit/undo_payloads.h"
#include "common/shared_bytes.h"

namespace quoril {

struct UndoHistory;

// How an edited stack relates to the stack at opening, per kind: for each entry of that kind
// in the new stack, the index of the entry it came from, or none for a new entry.
struct EffectTarget {
  std::string kind_key;
  std::vector<std::optional<std::uint32_t>> previous;
  bool operator==(const EffectTarget&) const = default;
};
using EffectTargets = std::vector<EffectTarget>;

struct LayerEffectSnapshot {
  std::uint64_t layer_id = 0;
  LayerProps props;
  std::vector<TileSnapshot> tiles;  // every cell, absent where empty
};

// Snapshots whose layer id is listed, and the rest, each in input order.
struct SplitSnapshots {
  std::vector<LayerEffectSnapshot> matching;
  std::vector<LayerEffectSnapshot> rest;
};
SplitSnapshots split_snapshots_by_layer_ids(std::vector<LayerEffectSnapshot> snapshots,
                                            std::span<const std::uint64_t> layer_ids);

// The styled layer's pixels as the edit read them at opening: its tiles' packed blobs, taken at
// once, unpacked into a full-canvas raster by whichever thread first asks (a render's worker),
// so the editor opens without unpacking a print-size layer on the window's thread.
class EffectOwnerPixels {
 public:
  EffectOwnerPixels(std::vector<SharedBytes> blobs, std::uint32_t width, std::uint32_t height);
  // Full canvas, the tiles' own form; unpacked once, safe from any thread.
  const std::vector<std::uint8_t>& pixels() const;
  bool unpacked() const { return unpacked_.load(); }

 private:
  mutable std::once_flag once_;
  mutable std::vector<SharedBytes> blobs_;
  mutable std::vector<std::uint8_t> pixels_;
  mutable std::atomic<bool> unpacked_{false};
  std::uint32_t width_ = 0, height_ = 0;
};

struct LayerEffectsEdit {
  std::uint64_t owner_id = 0;
  LayerEffects stack_at_open;
  LayerProps owner_props;
  std::vector<LayerEffectSnapshot> generated;
  std::vector<EffectSlotKey> opening_keys;
  std::map<EffectSlotKey, std::uint64_t> slot_map;  // never changed after opening
  std::vector<std::pair<std::uint64_t, EffectSlotKey>> created;
  // Shared so a render on a worker can read them after the edit has closed.
  std::shared_ptr<const EffectOwnerPixels> owner_pixels;
  bool previewed = false;
  EffectTargets last_targets;
};

enum class EffectsMode : std::uint8_t { Illustration = 0, Vector = 1, Animation = 2 };

// The localisation key of the reason why effects are not available for the layer at the
// index, or none.
std::optional<std::string_view> layer_effects_unavailable_key(const DocumentLayers* doc, std::uint64_t index,
                                                              EffectsMode mode, std::uint32_t frame_count);

struct EffectsCanvas {
  std::shared_ptr<TileStore> store;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t frame_count = 1;
};

// Refusals at opening, with the notice they show.
struct EffectsOpenRefusal {
  std::string title;
  std::string body;
  bool silent = false;  // a tile-store fault: nothing is shown
};
std::expected<LayerEffectsEdit, EffectsOpenRefusal> open_layer_effects_edit(const DocumentLayers& doc,
                                                                            const EffectsCanvas& canvas,
                                                                            std::uint64_t owner_id);

// Renders a stack into the owner's generated layers, creating, keeping and hiding layers as
// the targets say. On failure the document may be part-way changed: roll back.
struct EffectRenderDone {
  std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> changed_cells;
};
std::expected<EffectRenderDone, std::string> render_effect_outputs(DocumentLayers& doc, LayerEffectsEdit& edit,
                                                                   const EffectsCanvas& canvas,
                                                                   const LayerEffects& fx,
                                                                   const EffectTargets& targets);

// The two halves of a render: the effect layers' pixels, the slow part, pure over its
// arguments so any thread may run it; then, on the document's thread, those pixels put into
// the generated layers as render_effect_outputs does.
std::expected<std::vector<EffectOutput>, std::string> render_effect_layers(std::span<const std::uint8_t> owner_pixels,
                                                                            std::uint32_t width, std::uint32_t height,
                                                                            const LayerEffects& fx);
std::expected<EffectRenderDone, std::string> install_effect_outputs(DocumentLayers& doc, LayerEffectsEdit& edit,
                                                                    const EffectsCanvas& canvas, const LayerEffects& fx,
                                                                    const EffectTargets& targets,
                                                                    std::vector<EffectOutput> outputs);

void rollback_layer_effects_edit(DocumentLayers& doc, const EffectsCanvas& canvas, LayerEffectsEdit& edit);

// Apply: renders once more unless the last preview already shows these settings, then records
// one undo group (none when nothing changed, after rolling the preview back). True when a
// group was pushed; a failure text when the render failed (roll back then).
std::expected<bool, std::string> apply_layer_effects_edit(DocumentLayers& doc, UndoHistory& history,
                                                          const EffectsCanvas& canvas, LayerEffectsEdit& edit,
                                                          const LayerEffects& fx, const EffectTargets& targets);

}  // namespace quoril
