/*
 * Carries one layer's effect edit from opening to commit or cancel. Opening captures the owner's
 * properties and pixels and a snapshot of each generated layer, all held in a `LayerEffectsEdit`.
 * A preview renders from those captured pixels and installs one output per slot key, reusing
 * layers where it can and recording new ones in the edit. Applying turns the difference from the
 * opening state into one undo group, while rolling back puts that state back. Layers are tracked
 * by id throughout, because inserts and removals shift their indices.
 */
#include "effects/effects_edit.h"

#include <algorithm>

#include <fmt/format.h>

#include "effects/generated_layers.h"
#include "effects/layer_effects_render.h"
#include "tiles/tile_store.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"

namespace quoril {

namespace {

constexpr const char* kFramesReason = "This document has animation frames, which do not carry layer effects yet";

// Both bevel slots share one key, so they look up the same `EffectTarget` and the same effect
// count, and one bevel in the settings drives two generated layers.
std::string_view kind_key_of(EffectSlotKind kind) {
  switch (kind) {
    case EffectSlotKind::DropShadow: return "drop_shadow";
    case EffectSlotKind::OuterGlow: return "outer_glow";
    case EffectSlotKind::PatternOverlay: return "pattern_overlay";
    case EffectSlotKind::GradientOverlay: return "gradient_overlay";
    case EffectSlotKind::InnerShadow: return "inner_shadow";
    case EffectSlotKind::ColorOverlay: return "color_overlay";
    case EffectSlotKind::InnerGlow: return "inner_glow";
    case EffectSlotKind::Stroke: return "stroke";
    case EffectSlotKind::BevelShadows:
    case EffectSlotKind::BevelHighlights: return "bevel";
  }
  return "";
}

// Decides which side of the owner a slot's layer goes on: 0 is beneath it, 1 directly above it, 2
// above group 1. It works on the enumerators' numeric values (0-1, 2-6, the rest), so reordering
// `EffectSlotKind` changes where new layers land.
int group_of(EffectSlotKind k) {
  const auto c = static_cast<int>(k);
  return c <= 1 ? 0 : c <= 6 ? 1 : 2;
}

void remove_layer_id(DocumentLayers& doc, std::uint64_t id) {
  if (auto i = layer_index_of(doc, id)) {
    // `active_layer` is an index, and taking out a lower layer would leave it pointing at a
    // neighbour. The id is noted first and looked up again afterwards; if the active layer is the
    // one removed, the lookup finds nothing and the index stays as `take_layer_at` left it.
    const std::uint64_t active_id = doc.active_layer < doc.layers.size() ? doc.layers[doc.active_layer].id : 0;
    (void)take_layer_at(doc, *i);
    if (auto a = layer_index_of(doc, active_id)) doc.active_layer = *a;
  }
}

// Where a new generated layer of the slot at position j goes, from the layers that slots
// already have.
std::uint64_t insert_position(const DocumentLayers& doc, std::uint64_t owner_index,
                              const std::vector<EffectSlotKey>& keys, const std::vector<std::optional<std::uint64_t>>& ids,
                              std::size_t j) {
  const int group = group_of(keys[j].kind);
  auto index_of = [&](std::size_t k) { return ids[k] ? layer_index_of(doc, *ids[k]) : std::nullopt; };
  // Beneath the owner, the new layer takes the index of the next later slot that already has a
  // layer, which pushes that layer up and keeps slot order. With none, it takes the owner's own
  // index and so lands right under it.
  if (group == 0) {
    for (std::size_t k = j + 1; k < keys.size(); ++k) {
      if (group_of(keys[k].kind) == 0)
        if (auto at = index_of(k)) return *at;
    }
    return owner_index;
  }
  // Above the owner the search runs the other way: one above the nearest earlier slot of the same
  // group.
  for (std::size_t k = j; k-- > 0;) {
    if (group_of(keys[k].kind) == group)
      if (auto at = index_of(k)) return *at + 1;
  }
  if (group == 1) return owner_index + 1;
  // The first layer of group 2 must clear all of group 1. With the owner at 4 and group 1 layers
  // at 5 and 7, it goes in at 8.
  std::uint64_t top = owner_index;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (group_of(keys[k].kind) == 1)
      if (auto at = index_of(k)) top = std::max(top, *at);
  }
  return top + 1;
}

// A generated layer as it was when the editor opened: properties and every cell.
void put_back(const DocumentLayers& doc, const EffectsCanvas& canvas, Layer& g, const LayerEffectSnapshot& snap) {
  restore_layer_properties(g, snap.props);
  // The grid is emptied before the captured cells return, so cells filled since opening don't
  // survive. The occupancy must be rebuilt along with it, as `restore_tile_snapshots` updates
  // both.
  g.tiles.assign(doc.tile_count, nullptr);
  g.occupancy = new_tile_occupancy(doc.tile_count, doc.tiles_across);
  restore_tile_snapshots(canvas.store, g.tiles, &g.occupancy, snap.tiles);
}

// Compares effect stacks by value, since a preview installs a freshly allocated stack even when
// its settings match. Two absent stacks count as equal, one absent stack as a change.
bool owner_unchanged(const Layer& owner, const LayerProps& before) {
  const bool same_fx = (!owner.live_effects && !before.live_effects) ||
                       (owner.live_effects && before.live_effects && *owner.live_effects == *before.live_effects);
  return same_fx && owner.name == before.name && owner.opacity == before.opacity &&
         owner.visible == before.visible && owner.clipped == before.clipped && owner.blend_mode == before.blend_mode;
}

}  // namespace

EffectOwnerPixels::EffectOwnerPixels(std::vector<SharedBytes> blobs, std::uint32_t width, std::uint32_t height)
    : blobs_(std::move(blobs)), width_(width), height_(height) {}

// Unpacks on first use, and threads calling at the same time wait for that one run. If unpacking
// throws, the flag stays unset and the blobs are still there, so the next call tries again.
const std::vector<std::uint8_t>& EffectOwnerPixels::pixels() const {
  std::call_once(once_, [this] {
    pixels_ = pixels_from_blobs(blobs_, width_, height_);
    blobs_ = {};  // the raster holds them now
    unpacked_.store(true);
  });
  return pixels_;
}

// Takes the snapshots by value and moves each into one of the two lists; both keep the incoming
// order.
SplitSnapshots split_snapshots_by_layer_ids(std::vector<LayerEffectSnapshot> snapshots,
                                            std::span<const std::uint64_t> ids) {
  SplitSnapshots out;
  for (auto& s : snapshots) {
    const bool listed = std::ranges::find(ids, s.layer_id) != ids.end();
    (listed ? out.matching : out.rest).push_back(std::move(s));
  }
  return out;
}

// Returns the first reason that applies, or nullopt when effects can be edited, so the order of
// the checks decides which message is shown.
std::optional<std::string_view> layer_effects_unavailable_key(const DocumentLayers* doc, std::uint64_t index,
                                                              EffectsMode mode, std::uint32_t frame_count) {
  if (!doc || index >= doc->layers.size()) return "cmd.reason.no_doc";
  if (mode == EffectsMode::Animation) return "cmd.reason.layer_effects_animation";
  const Layer& l = doc->layers[index];
  if (l.locked) return "cmd.reason.layer_effects_locked";
  // A layer that already has effects skips the checks below, so its effects stay editable in
  // vector mode or with several frames. Animation mode and a locked layer still refuse it, being
  // tested above.
  if (l.live_effects) return std::nullopt;
  if (mode == EffectsMode::Vector) return "cmd.not_available_in_vector_mode";
  if (generated_layer_owner(doc->layers, l.id)) return "cmd.reason.layer_effects_output";
  if (l.adjustment) return "cmd.reason.layer_effects_adjustment";
  if (l.graphic) return "cmd.reason.layer_effects_graphic";
  if (index == 0) return "cmd.reason.layer_effects_bottom";
  if (frame_count >= 2) return "cmd.reason.layer_effects_frames";
  return std::nullopt;
}

// Reads the document without changing it. Failed lookups and captures return a refusal with no
// text and its last field true; the refusals that carry a message set it false.
std::expected<LayerEffectsEdit, EffectsOpenRefusal> open_layer_effects_edit(const DocumentLayers& doc,
                                                                            const EffectsCanvas& canvas,
                                                                            std::uint64_t owner_id) {
  const auto index = layer_index_of(doc, owner_id);
  if (!index) return std::unexpected(EffectsOpenRefusal{"", "", true});
  const Layer& owner = doc.layers[*index];
  LayerEffectsEdit edit;
  edit.owner_id = owner_id;
  if (owner.live_effects) edit.stack_at_open = *owner.live_effects;
  edit.owner_props = snapshot_layer_properties(owner);
  if (owner.live_effects) {
    const auto& ids = owner.live_effects->outputs;
    if (!effect_slots_valid(doc.layers, owner_id, *owner.live_effects, ids, canvas.width, canvas.height)) {
      return std::unexpected(EffectsOpenRefusal{
          "Layer effects cannot be edited",
          "The effect model is too large for safe editing, or one of its generated layers is missing or no longer "
          "a plain raster layer. Their current pixels have been left unchanged.",
          false});
    }
    if (!effect_slots_unlocked(doc.layers, owner_id, *owner.live_effects, ids, canvas.width, canvas.height)) {
      return std::unexpected(EffectsOpenRefusal{
          "Layer effects are locked",
          "Unlock the styled layer and all of its generated effect layers before editing the effect settings.", false});
    }
  }
  // Rendering uses this capture rather than the live tiles, so each preview of the session starts
  // from the same owner pixels.
  auto blobs = snapshot_grid_blobs(canvas.store, owner.tiles);
  if (!blobs) return std::unexpected(EffectsOpenRefusal{"", "", true});
  edit.owner_pixels = std::make_shared<const EffectOwnerPixels>(std::move(*blobs), canvas.width, canvas.height);
  edit.opening_keys = effect_slot_keys(edit.stack_at_open);
  const std::uint64_t cells = doc.tile_count;
  // Slot i of the opening keys belongs to `outputs[i]`. The pairing goes into `slot_map`, through
  // which previews find the layer that a slot had at opening.
  for (std::size_t i = 0; i < edit.opening_keys.size() && i < edit.stack_at_open.outputs.size(); ++i) {
    const std::uint64_t id = edit.stack_at_open.outputs[i];
    edit.slot_map[edit.opening_keys[i]] = id;
    const auto g = layer_index_of(doc, id);
    if (!g) return std::unexpected(EffectsOpenRefusal{"", "", true});
    // The capture covers the full list of cell indices, because `put_back` clears the whole grid
    // before restoring.
    auto tiles = capture_tile_snapshots(*canvas.store, doc.layers[*g].tiles, identity_index_list(cells));
    if (!tiles) return std::unexpected(EffectsOpenRefusal{"", "", true});
    edit.generated.push_back({id, snapshot_layer_properties(doc.layers[*g]), std::move(*tiles)});
  }
  return edit;
}

// Needs no document, only pixels and settings, so rendering is separate from installing. Limits
// and canvas budget are checked before the render starts.
std::expected<std::vector<EffectOutput>, std::string> render_effect_layers(std::span<const std::uint8_t> owner_pixels,
                                                                            std::uint32_t width, std::uint32_t height,
                                                                            const LayerEffects& fx) {
  std::vector<EffectOutput> outputs;
  if (effect_slot_keys(fx).empty()) return outputs;
  if (!layer_effects_within_limits(fx) || !check_layer_effects_budget(width, height, fx))
    return std::unexpected(std::string("The effect model is too large for safe editing on this canvas."));
  // Blank outputs are kept because `install_effect_outputs` pairs outputs with slot keys by
  // position and refuses differing counts.
  auto rendered = apply_layer_effects(owner_pixels, width, height, fx, KeepEmpty::Yes);
  if (!rendered) return std::unexpected(fmt::format("The effect model cannot be rendered: {}", rendered.error()));
  return std::move(*rendered);
}

std::expected<EffectRenderDone, std::string> render_effect_outputs(DocumentLayers& doc, LayerEffectsEdit& edit,
                                                                   const EffectsCanvas& canvas, const LayerEffects& fx,
                                                                   const EffectTargets& targets) {
  if (!layer_index_of(doc, edit.owner_id)) return std::unexpected(std::string("The effect owner no longer exists."));
  static const std::vector<std::uint8_t> kNoPixels;
  // Both arms are lvalues of the same type, so the reference binds directly and the raster isn't
  // copied.
  const std::vector<std::uint8_t>& pixels = edit.owner_pixels ? edit.owner_pixels->pixels() : kNoPixels;
  auto outputs = render_effect_layers(pixels, canvas.width, canvas.height, fx);
  if (!outputs) return std::unexpected(outputs.error());
  return install_effect_outputs(doc, edit, canvas, fx, targets, std::move(*outputs));
}

// Settles which layer shows each slot, creates those lacking one, then writes settings, pixels and
// derived properties. The checks up to the output count come before the document is touched.
std::expected<EffectRenderDone, std::string> install_effect_outputs(DocumentLayers& doc, LayerEffectsEdit& edit,
                                                                    const EffectsCanvas& canvas, const LayerEffects& fx_in,
                                                                    const EffectTargets& targets,
                                                                    std::vector<EffectOutput> outputs) {
  if (!layer_index_of(doc, edit.owner_id)) return std::unexpected(std::string("The effect owner no longer exists."));
  const std::vector<EffectSlotKey> keys = effect_slot_keys(fx_in);
  // `previous[j]` names the opening slot that new slot j continues, or is empty for a newly added
  // effect.
  std::vector<std::optional<EffectSlotKey>> previous(keys.size());
  for (std::size_t j = 0; j < keys.size(); ++j) {
    const std::string_view key = kind_key_of(keys[j].kind);
    const auto target = std::ranges::find(targets, key, &EffectTarget::kind_key);
    const std::size_t count = layer_effects_count(fx_in, key);
    // Without a target list of matching length, each slot is taken to continue itself. Otherwise
    // the list maps new index to old: if the first of two strokes is deleted, `previous` is {1},
    // and new stroke 0 keeps the layer of old stroke 1.
    if (target == targets.end() || target->previous.size() != count) {
      previous[j] = keys[j];
    } else if (auto from = target->previous[keys[j].index]) {
      previous[j] = EffectSlotKey{*from, keys[j].kind};
    }
  }
  // The structure is the same only if each slot continues the opening slot at its own position;
  // reordering two effects counts as a change even though the number of slots is equal.
  bool same_structure = keys.size() == edit.opening_keys.size();
  for (std::size_t j = 0; same_structure && j < keys.size(); ++j)
    same_structure = previous[j] && *previous[j] == edit.opening_keys[j];
  if (!same_structure && canvas.frame_count >= 2) return std::unexpected(std::string(kFramesReason));

  if (outputs.size() != keys.size())
    return std::unexpected(std::string("The effect model does not match its generated layers."));

  // Which layer shows each new slot: the layer of the slot it came from, else one this edit
  // made for it at an earlier preview.
  std::vector<std::optional<std::uint64_t>> ids(keys.size());
  for (std::size_t j = 0; j < keys.size(); ++j) {
    if (!previous[j]) continue;
    if (auto it = edit.slot_map.find(*previous[j]); it != edit.slot_map.end()) ids[j] = it->second;
  }
  std::vector<std::pair<std::uint64_t, EffectSlotKey>> kept;
  // A layer made by an earlier preview is reused if its key is still present and the slot has no
  // layer yet; otherwise it leaves the document. This keeps repeated previews from piling up
  // layers.
  for (const auto& [id, key] : edit.created) {
    const auto j = std::ranges::find(keys, key) - keys.begin();
    if (j < std::ptrdiff_t(keys.size()) && !ids[j]) {
      ids[j] = id;
      kept.emplace_back(id, key);
    } else {
      remove_layer_id(doc, id);
    }
  }
  edit.created = std::move(kept);
  // Opening layers that no slot uses any more are only hidden. They must stay in the document so
  // that rollback can restore them and applying can record their removal.
  for (const LayerEffectSnapshot& snap : edit.generated) {
    if (std::ranges::find(ids, std::optional<std::uint64_t>(snap.layer_id)) != ids.end()) continue;
    if (auto g = layer_index_of(doc, snap.layer_id)) doc.layers[*g].visible = false;
  }
  bool structure_changed = false;
  // A copy, not a reference: the inserts below may reallocate `doc.layers`.
  const Layer owner_before = doc.layers[*layer_index_of(doc, edit.owner_id)];
  for (std::size_t j = 0; j < keys.size(); ++j) {
    if (ids[j]) continue;
    // Looked up afresh on each pass, since a layer inserted beneath the owner moves the owner up
    // by one.
    const std::uint64_t owner_index = *layer_index_of(doc, edit.owner_id);
    const std::uint64_t at = std::min<std::uint64_t>(insert_position(doc, owner_index, keys, ids, j), doc.layers.size());
    const std::uint64_t active_id = doc.active_layer < doc.layers.size() ? doc.layers[doc.active_layer].id : edit.owner_id;
    const std::uint64_t id = doc.next_layer_id++;
    Layer layer = make_layer(id, fmt::format("{}'s {}", owner_before.name, outputs[j].name), doc.tile_count);
    layer.folder = owner_before.folder;
    doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(at), std::move(layer));
    if (auto a = layer_index_of(doc, active_id)) select_single_layer(doc, *a);
    ids[j] = id;
    edit.created.emplace_back(id, keys[j]);
    structure_changed = true;
  }
  if (structure_changed) note_structure_changed(doc);
  std::vector<std::uint64_t> id_list;
  for (const auto& id : ids) id_list.push_back(*id);
  // By now the document has changed. A refusal here leaves the new layers in place, but
  // `edit.created` lists them, so `rollback_layer_effects_edit` can still take them out.
  if (!keys.empty() && !effect_slots_unlocked(doc.layers, edit.owner_id, fx_in, id_list, canvas.width, canvas.height)) {
    return std::unexpected(std::string(
        "The effect model is too large for safe editing, one or more generated effect layers are missing or "
        "invalid, or the owner or an output layer is locked."));
  }
  Layer& owner = doc.layers[*layer_index_of(doc, edit.owner_id)];
  if (keys.empty()) {
    owner.live_effects.reset();
  } else {
    // A new stack replaces the old one instead of changing it in place, so other holders of the
    // old pointer keep the settings they had.
    auto stack = std::make_shared<LayerEffects>(fx_in);
    stack->outputs = id_list;
    owner.live_effects = std::move(stack);
  }
  EffectRenderDone done;
  for (std::size_t j = 0; j < keys.size(); ++j) {
    Layer& g = doc.layers[*layer_index_of(doc, id_list[j])];
    lay_effect_output(outputs[j].pixels, fx_in, keys[j], doc.color_mixing);
    auto cells = install_effect_pixels(g, canvas.store, outputs[j].pixels, canvas.width, canvas.height);
    if (!cells.empty()) done.changed_cells.emplace_back(id_list[j], std::move(cells));
  }
  // Runs last because the owner must already carry its new stack and output ids.
  if (auto at = layer_index_of(doc, edit.owner_id)) apply_derived_effect_properties(doc, doc.layers[*at]);
  ++doc.revision;
  return done;
}

// Restores the opening state but keeps the snapshots, the slot map and the owner's pixels in the
// edit, so it can be previewed again. Opening layers that have since left the document are
// skipped.
void rollback_layer_effects_edit(DocumentLayers& doc, const EffectsCanvas& canvas, LayerEffectsEdit& edit) {
  bool removed = false;
  for (const auto& [id, key] : edit.created) {
    if (layer_index_of(doc, id)) {
      remove_layer_id(doc, id);
      removed = true;
    }
  }
  edit.created.clear();
  if (removed) note_structure_changed(doc);
  if (auto at = layer_index_of(doc, edit.owner_id)) restore_layer_properties(doc.layers[*at], edit.owner_props);
  for (const LayerEffectSnapshot& snap : edit.generated) {
    const auto at = layer_index_of(doc, snap.layer_id);
    if (!at) continue;
    put_back(doc, canvas, doc.layers[*at], snap);
  }
  ++doc.revision;
}

// Returns true once an undo group is recorded, and false when the owner ends up as it was at
// opening, in which case the edit is rolled back and the history stays untouched.
std::expected<bool, std::string> apply_layer_effects_edit(DocumentLayers& doc, UndoHistory& history,
                                                          const EffectsCanvas& canvas, LayerEffectsEdit& edit,
                                                          const LayerEffects& fx, const EffectTargets& targets) {
  const auto at = layer_index_of(doc, edit.owner_id);
  if (!at) return std::unexpected(std::string("The effect owner no longer exists."));
  const Layer& owner = doc.layers[*at];
  // The last preview is reused only if both targets and settings match. Targets matter on their
  // own: equal settings can still assign the existing layers to different slots.
  const bool current = edit.previewed && edit.last_targets == targets &&
                       ((!owner.live_effects && layer_effect_output_count(fx) == 0) ||
                        (owner.live_effects && layer_effects_settings_eq(*owner.live_effects, fx)));
  if (!current) {
    auto done = render_effect_outputs(doc, edit, canvas, fx, targets);
    if (!done) return std::unexpected(done.error());
  }
  if (owner_unchanged(doc.layers[*layer_index_of(doc, edit.owner_id)], edit.owner_props)) {
    rollback_layer_effects_edit(doc, canvas, edit);
    return false;
  }
  const Layer& styled = doc.layers[*layer_index_of(doc, edit.owner_id)];
  // Copied because the removals below shift `doc.layers` and would leave `styled` referring to
  // another layer.
  const std::vector<std::uint64_t> outputs = styled.live_effects ? styled.live_effects->outputs : std::vector<std::uint64_t>{};
  begin_undo_group(history);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> created;  // (index, id)
  for (const auto& [id, key] : edit.created) {
    if (auto i = layer_index_of(doc, id)) created.emplace_back(*i, id);
  }
  // Lowest index first, so that adding the layers again in this order puts each at its recorded
  // place: 3 before 5, as the layer at 3 is counted in the 5.
  std::ranges::sort(created);
  for (const auto& [index, id] : created) push_undo_entry(history, LayerAddedEntry{index, id});
  SplitSnapshots split = split_snapshots_by_layer_ids(std::move(edit.generated), outputs);
  // Highest index first, so taking one layer out doesn't move those still to go: with 7 and 4,
  // removing 7 leaves 4 where it was.
  std::ranges::sort(split.rest, std::greater<>{}, [&](const LayerEffectSnapshot& s) {
    return layer_index_of(doc, s.layer_id).value_or(0);
  });
  for (LayerEffectSnapshot& gone : split.rest) {
    const auto i = layer_index_of(doc, gone.layer_id);
    if (!i) continue;
    // Previews hid this layer, so its opening state is restored before it is taken; the undo entry
    // then owns the layer as it was when the edit began.
    put_back(doc, canvas, doc.layers[*i], gone);
    auto taken = take_layer_at(doc, *i);
    if (taken) push_undo_entry(history, LayerRemovedEntry{std::make_unique<Layer>(std::move(*taken)), *i});
  }
  if (!split.rest.empty()) note_structure_changed(doc);
  push_undo_entry(history, LayerPropertiesEntry{edit.owner_props, edit.owner_id});
  // Layers that stay are already up to date in the document, so their entries carry the opening
  // properties and tiles.
  for (LayerEffectSnapshot& kept : split.matching) {
    push_undo_entry(history, LayerPropertiesEntry{kept.props, kept.layer_id});
    push_undo_entry(history, LayerTilesEntry{std::move(kept.tiles), history.current_edit_frame, kept.layer_id});
  }
  end_undo_group(history);
  // The history now accounts for these layers, so the edit drops its claim on them; `generated`
  // was also moved from above, and clearing gives it a definite state.
  edit.created.clear();
  edit.generated.clear();
  return true;
}

}  // namespace quoril
