// Per-kind restores. Index:
//   shared helpers (refresh lists, layer lookup)
//   layer pixels, layers added and removed, properties and records
//   masks (layer and folder)
//   compound entries and the dispatcher
#include "edit/undo_apply.h"
#include "common/overloaded.h"

#include <algorithm>

#include "animation/frame_cels.h"
#include "animation/timeline.h"
#include "document/tile_grid.h"
#include "document/view_aids.h"
#include "edit/channel_restore.h"
#include "edit/selection_commands.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "records/scene_side_records.h"
#include "vector/document_records.h"

namespace quoril {

namespace {

using Result = std::optional<UndoApplied>;

struct Env {
  DocumentLayers& doc;
  UndoHistory& history;
  const std::shared_ptr<TileStore>& store;
  const UndoApplyContext& ctx;
};

UndoRefresh all_tiles(const Env& env) { return UndoRefresh{identity_index_list(env.ctx.tile_count), {}}; }
UndoRefresh listed_tiles(const std::vector<TileSnapshot>& snaps) {
  UndoRefresh r;
  for (const auto& s : snaps) r.dirty_tiles.push_back(s.tile_index);
  return r;
}

Layer* layer_by_id(DocumentLayers& doc, std::uint64_t id) {
  auto i = layer_index_of(doc, id);
  return i ? &doc.layers[*i] : nullptr;
}

std::vector<std::uint64_t> indices_of(const std::vector<TileSnapshot>& snaps) {
  std::vector<std::uint64_t> out;
  out.reserve(snaps.size());
  for (const auto& s : snaps) out.push_back(s.tile_index);
  return out;
}

// ---- Layer pixels, layers, properties and records -------------------------------------

Result apply_tiles(Env& env, LayerTilesEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer) return std::nullopt;
  auto before = capture_tile_snapshots(*env.store, layer->tiles, indices_of(e.tiles));
  if (!before) return std::nullopt;
  UndoRefresh refresh = listed_tiles(e.tiles);
  restore_tile_snapshots(env.store, layer->tiles, &layer->occupancy, std::move(e.tiles));
  ++env.doc.revision;
  return UndoApplied{LayerTilesEntry{std::move(*before), e.frame, e.layer_id}, std::move(refresh)};
}

Result apply_placed(Env& env, PlacedImageContentsEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer || !layer->placed_image) return std::nullopt;
  auto before = capture_tile_snapshots(*env.store, layer->tiles, indices_of(e.tiles));
  if (!before) return std::nullopt;
  UndoRefresh refresh = listed_tiles(e.tiles);
  restore_tile_snapshots(env.store, layer->tiles, &layer->occupancy, std::move(e.tiles));
  std::swap(layer->placed_image, e.placed_image);
  ++env.doc.revision;
  return UndoApplied{PlacedImageContentsEntry{std::move(*before), e.frame, std::move(e.placed_image), e.layer_id},
                     std::move(refresh)};
}

Result apply_layer_added(Env& env, LayerAddedEntry e) {
  // The layer is found by id where the entry knows it, so a layer that moved since is still
  // the one removed.
  std::optional<std::uint64_t> at = e.layer_id ? layer_index_of(env.doc, *e.layer_id)
                                               : std::optional<std::uint64_t>(e.index);
  if (!at) return std::nullopt;
  auto layer = take_layer_at(env.doc, *at);
  if (!layer) return std::nullopt;
  return UndoApplied{LayerRemovedEntry{std::make_unique<Layer>(std::move(*layer)), *at}, all_tiles(env)};
}

Result apply_layer_removed(Env& env, LayerRemovedEntry e) {
  if (!e.layer) return std::nullopt;
  std::uint64_t id = e.layer->id;
  reinsert_layer(env.doc, std::move(*e.layer), e.index);
  return UndoApplied{LayerAddedEntry{e.index, id}, all_tiles(env)};
}

Result apply_properties(Env& env, LayerPropertiesEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer) return std::nullopt;
  LayerProps before = snapshot_layer_properties(*layer);
  if (!e.props.mask_enabled || !layer->mask) before.mask_enabled.reset();
  restore_layer_properties(*layer, e.props);
  return UndoApplied{LayerPropertiesEntry{std::move(before), e.layer_id}, all_tiles(env)};
}

Result apply_structure(Env& env, LayerStructureEntry e) {
  auto current = snapshot_layer_tree(env.doc, env.store, false);
  if (!current) return std::nullopt;
  restore_layer_tree(env.doc, std::move(e.snapshot));
  return UndoApplied{LayerStructureEntry{std::move(*current)}, all_tiles(env)};
}

Result apply_folder_props(Env& env, FolderPropertiesEntry e) {
  const FolderNode* folder = find_folder(env.doc, e.props.id);
  if (!folder) return std::nullopt;
  FolderProps before = folder_props_of(*folder);
  restore_folder_properties(env.doc, e.props);
  return UndoApplied{FolderPropertiesEntry{std::move(before)}, all_tiles(env)};
}

// Exchanges one optional record of a layer; `bump` raises the revision.
template <typename Entry, typename Field>
Result swap_layer_record(Env& env, Entry e, Field Layer::*field, Field Entry::*stored, bool bump) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer) return std::nullopt;
  std::swap(layer->*field, e.*stored);
  if (bump) ++env.doc.revision;
  return UndoApplied{std::move(e), UndoRefresh{}};
}

Result apply_fill_adjustment(Env& env, LayerFillAndAdjustmentEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer) return std::nullopt;
  std::swap(layer->fill, e.fill);
  std::swap(layer->adjustment, e.adjustment);
  // The compositor takes adjustments again when the revision moves.
  if (layer->adjustment != e.adjustment) ++env.doc.revision;
  return UndoApplied{std::move(e), UndoRefresh{}};
}

Result apply_artwork(Env& env, VectorLayerArtworkEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer || !layer->graphic) return std::nullopt;
  auto content = std::make_shared<GraphicContent>(*layer->graphic);
  std::swap(content->nodes, e.objects);
  layer->graphic = std::move(content);
  std::swap(env.history.object_selection_slot, e.selection);
  ++env.doc.revision;
  UndoRefresh refresh;
  refresh.layer_regions.push_back(LayerRegion{e.layer_id, {0, 0, 1e9f, 1e9f}, std::pair{e.objects, layer->graphic->nodes}});
  return UndoApplied{std::move(e), std::move(refresh)};
}

// A restored list may hold ids handed out before its records were replaced: the next id
// moves above all of them (and is at least 1) so none is handed out twice.
template <typename Record>
void raise_next_id(std::uint64_t& next, const std::vector<SharedRecord<Record>>& list) {
  next = std::max<std::uint64_t>(next, 1);
  for (const auto& r : list)
    if (r) next = std::max(next, r->id == ~std::uint64_t{0} ? r->id : r->id + 1);
}

Result apply_artboards(Env& env, ArtboardsEntry e) {
  std::swap(env.doc.artboards, e.artboards);
  std::swap(env.doc.export_sets, e.export_sets);
  // Ids handed out since must never come back.
  std::uint64_t art = std::max(env.doc.next_artboard_id, e.next_artboard_id);
  std::uint64_t sets = std::max(env.doc.next_export_set_id, e.next_export_set_id);
  e.next_artboard_id = env.doc.next_artboard_id;
  e.next_export_set_id = env.doc.next_export_set_id;
  env.doc.next_artboard_id = art;
  env.doc.next_export_set_id = sets;
  return UndoApplied{std::move(e), UndoRefresh{}};
}

// ---- Masks ----------------------------------------------------------------------------

std::uint8_t flag_of(const std::optional<LayerMask>& m) { return m && m->enabled ? 1 : 0; }

std::optional<LayerMask> mask_from(const Env& env, std::optional<std::vector<TileSnapshot>> snaps, std::uint8_t flag) {
  if (!snaps) return std::nullopt;
  return LayerMask{grid_from_snapshots(env.store, env.ctx.tile_count, std::move(*snaps)), flag != 0};
}

std::expected<std::optional<std::vector<TileSnapshot>>, GpuTileError> painted_snapshots(Env& env, const Layer& l) {
  if (!l.painted_mask) return std::optional<std::vector<TileSnapshot>>{};
  auto s = snapshot_tiles_by_index(*env.store, l.painted_mask->tiles);
  if (!s) return std::unexpected(s.error());
  return std::optional<std::vector<TileSnapshot>>(std::move(*s));
}

Result apply_mask_tiles(Env& env, LayerMaskTilesEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer || !layer->mask) return std::nullopt;
  auto before = capture_mask_tile_snapshots(*env.store, *layer, indices_of(e.mask_tiles));
  if (!before) return std::nullopt;
  auto painted = painted_snapshots(env, *layer);
  if (!painted) return std::nullopt;
  std::uint8_t painted_flag = flag_of(layer->painted_mask);
  UndoRefresh refresh = listed_tiles(e.mask_tiles);
  std::swap(layer->vector_mask, e.vector_mask);
  restore_tile_snapshots(env.store, layer->mask->tiles, nullptr, std::move(e.mask_tiles));
  layer->painted_mask = mask_from(env, std::move(e.painted_tiles), e.painted_flag);
  ++env.doc.revision;
  return UndoApplied{LayerMaskTilesEntry{std::move(e.vector_mask), std::move(*before), std::move(*painted),
                                         painted_flag, e.layer_id},
                     std::move(refresh)};
}

Result apply_mask_added(Env& env, LayerMaskAddedEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer || !layer->mask) return std::nullopt;
  auto tiles = snapshot_tiles_by_index(*env.store, layer->mask->tiles);
  if (!tiles) return std::nullopt;
  auto painted = painted_snapshots(env, *layer);
  if (!painted) return std::nullopt;
  LayerMaskRemovedEntry inverse{std::move(layer->vector_mask), std::move(*tiles), std::move(*painted),
                                flag_of(layer->painted_mask), e.layer_id, flag_of(layer->mask)};
  layer->mask.reset();
  layer->vector_mask.reset();
  layer->painted_mask.reset();
  ++env.doc.revision;
  return UndoApplied{std::move(inverse), all_tiles(env)};
}

Result apply_mask_removed(Env& env, LayerMaskRemovedEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer) return std::nullopt;
  layer->mask = mask_from(env, std::move(e.mask_tiles), e.mask_enabled);
  layer->vector_mask = std::move(e.vector_mask);
  layer->painted_mask = mask_from(env, std::move(e.painted_tiles), e.painted_flag);
  ++env.doc.revision;
  return UndoApplied{LayerMaskAddedEntry{e.layer_id}, all_tiles(env)};
}

Result apply_vector_mask_edit(Env& env, VectorMaskEditEntry e) {
  Layer* layer = layer_by_id(env.doc, e.layer_id);
  if (!layer || !layer->mask || !layer->vector_mask) return std::nullopt;
  auto before = snapshot_tiles_by_index(*env.store, layer->mask->tiles);
  if (!before) return std::nullopt;
  std::uint8_t old_flag = flag_of(layer->mask);
  std::swap(layer->vector_mask, e.vector_mask);
  layer->mask = mask_from(env, std::move(e.mask_tiles), e.mask_enabled);
  ++env.doc.revision;
  return UndoApplied{VectorMaskEditEntry{std::move(e.vector_mask), std::move(*before), e.layer_id, old_flag},
                     all_tiles(env)};
}

Result apply_folder_mask_added(Env& env, FolderMaskAddedEntry e) {
  auto it = env.doc.folder_masks.find(e.folder_id);
  if (it == env.doc.folder_masks.end()) return std::nullopt;
  auto tiles = snapshot_tiles_by_index(*env.store, it->second.tiles);
  if (!tiles) return std::nullopt;
  auto removed = replace_folder_mask(env.doc, e.folder_id, std::nullopt);
  if (!removed) return std::nullopt;
  return UndoApplied{FolderMaskRemovedEntry{std::move(*tiles), e.folder_id, flag_of(removed)}, all_tiles(env)};
}

Result apply_folder_mask_removed(Env& env, FolderMaskRemovedEntry e) {
  if (!find_folder(env.doc, e.folder_id)) return std::nullopt;
  replace_folder_mask(env.doc, e.folder_id, mask_from(env, std::move(e.tiles), e.enabled));
  return UndoApplied{FolderMaskAddedEntry{e.folder_id}, all_tiles(env)};
}

Result apply_folder_mask_toggle(Env& env, FolderMaskToggleEntry e) {
  auto it = env.doc.folder_masks.find(e.folder_id);
  if (it == env.doc.folder_masks.end()) return std::nullopt;
  std::uint8_t old = it->second.enabled ? 1 : 0;
  it->second.enabled = e.enabled != 0;
  return UndoApplied{FolderMaskToggleEntry{e.folder_id, old}, all_tiles(env)};
}

// ---- Compound entries -----------------------------------------------------------------

void compact(std::vector<std::uint64_t>& tiles) {
  std::sort(tiles.begin(), tiles.end());
  tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
}

Result apply_entry(Env& env, UndoEntry entry);

Result apply_group(Env& env, GroupEntry g) {
  GroupEntry inverse;
  UndoRefresh merged;
  for (auto it = g.entries.rbegin(); it != g.entries.rend(); ++it) {
    auto child = apply_entry(env, std::move(*it));
    if (!child) continue;
    inverse.entries.push_back(std::move(child->inverse));
    auto& tiles = merged.dirty_tiles;
    tiles.insert(tiles.end(), child->refresh.dirty_tiles.begin(), child->refresh.dirty_tiles.end());
    if (tiles.size() > env.ctx.tile_count && tiles.size() > 1) compact(tiles);
    merged.layer_regions.insert(merged.layer_regions.end(), child->refresh.layer_regions.begin(),
                                child->refresh.layer_regions.end());
  }
  if (inverse.entries.empty()) return std::nullopt;
  if (merged.dirty_tiles.size() > 1) compact(merged.dirty_tiles);
  return UndoApplied{std::move(inverse), std::move(merged)};
}

Result apply_recorded_strokes(Env& env, RecordedStrokesEntry e) {
  if (!env.ctx.recorded_strokes || !e.strokes) return std::nullopt;
  auto now = std::make_shared<const std::vector<VStrokeSet>>(std::move(*env.ctx.recorded_strokes));
  *env.ctx.recorded_strokes = *e.strokes;
  return UndoApplied{RecordedStrokesEntry{std::move(now)}, UndoRefresh{}};
}

Result apply_entry(Env& env, UndoEntry entry) {
  return std::visit(
      Overloaded{
          [&](LayerTilesEntry& e) { return apply_tiles(env, std::move(e)); },
          [&](RecordedStrokesEntry& e) { return apply_recorded_strokes(env, std::move(e)); },
          [&](PlacedImageContentsEntry& e) { return apply_placed(env, std::move(e)); },
          [&](LayerAddedEntry& e) { return apply_layer_added(env, std::move(e)); },
          [&](LayerRemovedEntry& e) { return apply_layer_removed(env, std::move(e)); },
          [&](LayerMaskTilesEntry& e) { return apply_mask_tiles(env, std::move(e)); },
          [&](LayerMaskAddedEntry& e) { return apply_mask_added(env, std::move(e)); },
          [&](FolderMaskAddedEntry& e) { return apply_folder_mask_added(env, std::move(e)); },
          [&](FolderMaskRemovedEntry& e) { return apply_folder_mask_removed(env, std::move(e)); },
          [&](FolderMaskToggleEntry& e) { return apply_folder_mask_toggle(env, std::move(e)); },
          [&](ArtboardsEntry& e) { return apply_artboards(env, std::move(e)); },
          [&](PaperColorEntry& e) -> Result {
            std::swap(env.doc.page_color, e.color);
            return UndoApplied{std::move(e), all_tiles(env)};
          },
          [&](ColorMixingEntry& e) -> Result {
            std::swap(env.doc.color_mixing, e.mixing);
            note_structure_changed(env.doc);
            // Graphic layers are drawn again: their objects mix among themselves as the layers do.
            UndoRefresh refresh = all_tiles(env);
            for (const Layer& layer : env.doc.layers)
              if (layer.graphic) refresh.layer_regions.push_back(LayerRegion{layer.id, {0, 0, 1e9f, 1e9f}});
            return UndoApplied{std::move(e), std::move(refresh)};
          },
          [&](SharedGradientsEntry& e) -> Result {
            std::swap(env.doc.shared_gradients, e.gradients);
            raise_next_id(env.doc.next_shared_gradient_id, env.doc.shared_gradients);
            return UndoApplied{std::move(e), UndoRefresh{}};
          },
          [&](SymbolDefinitionsEntry& e) -> Result {
            std::swap(env.doc.symbols, e.symbols);
            raise_next_id(env.doc.next_symbol_id, env.doc.symbols);
            return UndoApplied{std::move(e), UndoRefresh{}};
          },
          [&](LayerMaskRemovedEntry& e) { return apply_mask_removed(env, std::move(e)); },
          [&](LayerPropertiesEntry& e) { return apply_properties(env, std::move(e)); },
          [&](GroupEntry& e) { return apply_group(env, std::move(e)); },
          [&](LayerStructureEntry& e) { return apply_structure(env, std::move(e)); },
          [&](FolderPropertiesEntry& e) { return apply_folder_props(env, std::move(e)); },
          [&](VectorLayerRecordEntry& e) {
            return swap_layer_record(env, std::move(e), &Layer::vector_strokes, &VectorLayerRecordEntry::record, false);
          },
          [&](GraphicContentEntry& e) {
            return swap_layer_record(env, std::move(e), &Layer::graphic, &GraphicContentEntry::content, true);
          },
          [&](LayerFillAndAdjustmentEntry& e) { return apply_fill_adjustment(env, std::move(e)); },
          [&](CloneLinkEntry& e) {
            return swap_layer_record(env, std::move(e), &Layer::clone_source, &CloneLinkEntry::link, true);
          },
          [&](RetainedTransformEntry& e) {
            return swap_layer_record(env, std::move(e), &Layer::retained_transform, &RetainedTransformEntry::transform, false);
          },
          [&](ColorizeLinkEntry& e) {
            return swap_layer_record(env, std::move(e), &Layer::colorize, &ColorizeLinkEntry::link, true);
          },
          [&](VectorLayerArtworkEntry& e) { return apply_artwork(env, std::move(e)); },
          [&](VectorMaskEditEntry& e) { return apply_vector_mask_edit(env, std::move(e)); },
          [&](SelectionChannelsEntry& e) -> Result {
            auto inverse = apply_selection_channels_change(env.doc, std::move(e), env.ctx.channel_masks);
            if (!inverse) return std::nullopt;
            return UndoApplied{std::move(*inverse), UndoRefresh{}};
          },
          [&](SelectionMaskChangeEntry& e) -> Result {
            if (env.ctx.selection == nullptr) return std::nullopt;
            auto inverse = apply_selection_mask_change(*env.ctx.selection, std::move(e));
            if (!inverse) return std::nullopt;
            return UndoApplied{std::move(*inverse), UndoRefresh{}};
          },
          [&](ViewAidsEntry& e) -> Result {
            if (env.ctx.aids == nullptr) return std::nullopt;
            auto inverse = apply_aids_undo(std::move(e.aids), env.doc, *env.ctx.aids);
            if (!inverse) return std::nullopt;
            return UndoApplied{ViewAidsEntry{std::move(*inverse)}, UndoRefresh{}};
          },
          [&](PanelsEntry& e) -> Result {
            std::swap(env.doc.panels, e.panels);
            return UndoApplied{std::move(e), UndoRefresh{}};
          },
          // Inside a group (a keyed adjustment edit): the layer's keys from before come back
          // with its settings; the rest of the timeline stays as it is now.
          [&](LayerChannelKeysEntry& e) -> Result {
            if (env.ctx.timeline == nullptr || !*env.ctx.timeline || !e.channels) return std::nullopt;
            auto timeline = std::make_shared<Timeline>(**env.ctx.timeline);
            auto& keyed = timeline->channel_tracks;
            const auto now = keyed.find(e.layer_id);
            std::vector<ChannelTrack> current;
            if (now != keyed.end()) {
              current = std::move(now->second);
              keyed.erase(now);
            }
            if (!e.channels->empty()) keyed[e.layer_id] = *e.channels;
            *env.ctx.timeline = std::move(timeline);
            return UndoApplied{LayerChannelKeysEntry{e.layer_id, std::make_shared<const std::vector<ChannelTrack>>(
                                                                     std::move(current))},
                               all_tiles(env)};
          },
          // A hold split before an edit of the current frame: undo joins it again, redo splits.
          [&](HeldCelSplitEntry& e) -> Result {
            Layer* layer = layer_by_id(env.doc, e.layer_id);
            if (env.ctx.timeline == nullptr || !*env.ctx.timeline || !layer) return std::nullopt;
            auto timeline = std::make_shared<Timeline>(**env.ctx.timeline);
            std::uint8_t next_key = e.next_key;
            if (e.already_split) {
              if (!rejoin_held_cel(*timeline, *layer, e.frame, e.next_key != 0, env.ctx.tile_count,
                                   env.doc.tiles_across))
                return std::nullopt;
            } else {
              auto split = split_held_cel(*timeline, *layer, e.frame, e.next_key != 0, env.doc.tiles_across, env.store);
              if (!split || !*split) return std::nullopt;
              next_key = (*split)->next_key_added ? 1 : 0;
            }
            *env.ctx.timeline = std::move(timeline);
            note_structure_changed(env.doc);
            return UndoApplied{HeldCelSplitEntry{e.layer_id, e.frame, !e.already_split, next_key}, all_tiles(env)};
          },
          // Whole-document kinds belong to the undo and redo steps; the rest restore state of
          // parts of the program that apply them themselves (adjustments, vector strokes,
          // held cels).
          [&](auto&) -> Result { return std::nullopt; },
      },
      entry.kind);
}

}  // namespace

std::uint64_t reinsert_layer(DocumentLayers& doc, Layer layer, std::uint64_t index) {
  if (layer.reference)
    for (const auto& l : doc.layers)
      if (l.reference) layer.reference = false;
  note_structure_changed(doc);
  std::uint64_t at = std::min<std::uint64_t>(index, doc.layers.size());
  layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
  doc.layers.insert(doc.layers.begin() + std::ptrdiff_t(at), std::move(layer));
  doc.active_layer = at;
  doc.selected_layers = {at};
  // Also clears a link to a folder that is gone, so no layer names a missing folder.
  prune_folder_links(doc);
  return at;
}

std::optional<UndoApplied> apply_undo_entry(DocumentLayers& doc, UndoHistory& history,
                                            const std::shared_ptr<TileStore>& store,
                                            UndoEntry entry, const UndoApplyContext& ctx) {
  Env env{doc, history, store, ctx};
  return apply_entry(env, std::move(entry));
}

}  // namespace quoril
