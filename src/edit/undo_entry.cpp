#include "edit/undo_entry.h"
#include "edit/undo_references.h"
#include "common/numeric.h"
#include "common/overloaded.h"

#include "records/scene_side_records.h"

#include "animation/timeline.h"

#include <algorithm>
#include <limits>

namespace quoril {

namespace {

// Fixed estimates for records whose layout belongs to other parts of the program.
constexpr std::uint64_t kVectorMaskEstimate = 64;
constexpr std::uint64_t kEffectsEstimate = 272;
constexpr std::uint64_t kContentRecordEstimate = 64;
constexpr std::uint64_t kAdjustmentRecordEstimate = 3616;

std::uint64_t grid_size(const TileGrid& grid, bool full_tiles) {
  std::uint64_t total = 0;
  for (const auto& t : grid) {
    if (!t) continue;
    if (full_tiles) {
      total = saturating_add(total, kTileBytes);
      continue;
    }
    std::lock_guard lock(t->mutex);
    total = saturating_add(total, t->state.packed.size());
  }
  return total;
}

std::uint64_t layer_estimate(const Layer& l, bool full_tiles) {
  std::uint64_t n = full_tiles ? saturating_add(0, l.occupancy.present * kTileBytes) : grid_size(l.tiles, false);
  if (l.mask) n = saturating_add(n, grid_size(l.mask->tiles, full_tiles));
  if (l.painted_mask) n = saturating_add(n, grid_size(l.painted_mask->tiles, full_tiles));
  if (l.vector_mask) n = saturating_add(n, kVectorMaskEstimate);
  if (l.text) n = saturating_add(n, kContentRecordEstimate);
  if (l.vector_strokes) n = saturating_add(n, kContentRecordEstimate);
  if (l.graphic) n = saturating_add(n, 64 + 8 * l.graphic->nodes.size());
  if (l.adjustment) n = saturating_add(n, kAdjustmentRecordEstimate);
  if (l.live_effects) n = saturating_add(n, kEffectsEstimate);
  return n;
}

std::uint64_t mask_entry_size(const std::vector<TileSnapshot>& tiles,
                              const std::optional<std::vector<TileSnapshot>>& painted,
                              bool has_vector_mask) {
  std::uint64_t n = tile_snapshots_size(tiles);
  if (painted) n = saturating_add(n, tile_snapshots_size(*painted));
  if (has_vector_mask) n = saturating_add(n, kVectorMaskEstimate);
  return n;
}

// A timeline snapshot keeps a packed copy of every drawing of its own, so its drawings'
// packed bytes count, with small estimates for the keyed tables; embedded audio is shared
// with the live timeline and not counted.
std::uint64_t timeline_snapshot_size(const Timeline& t) {
  constexpr std::uint64_t kKeyEstimate = 24, kExposureEstimate = 24, kCelEstimate = 48;
  std::uint64_t n = 256;
  for (const auto& [layer, exposures] : t.exposures) n = saturating_add(n, kExposureEstimate * exposures.size());
  for (const auto& [id, pixels] : t.cels) n = saturating_add(n, kCelEstimate + grid_size(pixels, false));
  auto keys = [&](const auto& track) {
    for (const KeyChannel& c : track.channels) n = saturating_add(n, kKeyEstimate * c.size());
  };
  keys(t.camera);
  for (const auto& [id, track] : t.transform_tracks) keys(track);
  for (const auto& [id, list] : t.channel_tracks)
    for (const ChannelTrack& c : list) n = saturating_add(n, kKeyEstimate * c.keys.size());
  return n;
}

template <typename Pred>
bool any_member(const GroupEntry& g, Pred pred) {
  for (const auto& e : g.entries)
    if (pred(e)) return true;
  return false;
}

}  // namespace

std::uint16_t undo_entry_tag(const UndoEntry& entry) {
  return std::visit(Overloaded{[](const AdjustmentParamsEntry& e) { return e.kind_tag; },
                               [](const auto& e) { return std::decay_t<decltype(e)>::kTag; }},
                    entry.kind);
}

std::uint64_t undo_entry_size(const UndoEntry& entry) {
  return std::visit(
      Overloaded{
          [](const AdjustmentParamsEntry&) -> std::uint64_t { return 536; },
          [](const ViewAidsEntry& e) -> std::uint64_t {
            return 112 + 32 * e.aids.ruler_changes.size() + (e.aids.guides ? 8 * e.aids.guides->size() : 0);
          },
          [](const LayerTilesEntry& e) { return tile_snapshots_size(e.tiles); },
          [](const PlacedImageContentsEntry& e) { return saturating_add(128, tile_snapshots_size(e.tiles)); },
          [](const LayerRemovedEntry& e) -> std::uint64_t { return e.layer ? layer_estimate(*e.layer, false) : 0; },
          [](const LayerMaskTilesEntry& e) { return mask_entry_size(e.mask_tiles, e.painted_tiles, e.vector_mask != nullptr); },
          [](const LayerMaskRemovedEntry& e) { return mask_entry_size(e.mask_tiles, e.painted_tiles, e.vector_mask != nullptr); },
          [](const FolderMaskRemovedEntry& e) { return tile_snapshots_size(e.tiles); },
          [](const ArtboardsEntry& e) -> std::uint64_t { return 80 + 48 * e.artboards.size() + 64 * e.export_sets.size(); },
          [](const SharedGradientsEntry& e) -> std::uint64_t { return 64 + 256 * e.gradients.size(); },
          [](const SymbolDefinitionsEntry& e) -> std::uint64_t { return 64 + 64 * e.symbols.size(); },
          [](const SelectionMaskChangeEntry& e) -> std::uint64_t {
            return 32 + std::visit(Overloaded{[](const SelectionDeltaRect& r) { return r.bytes.size(); },
                                              [](const SelectionDeltaPacked& p) { return p.packed.size(); }},
                                   e.delta);
          },
          [](const LayerPropertiesEntry& e) -> std::uint64_t { return 64 + (e.props.live_effects ? kEffectsEstimate : 0); },
          [](const GroupEntry& g) {
            std::uint64_t n = 0;
            for (const auto& c : g.entries) n = saturating_add(n, undo_entry_size(c));
            return n;
          },
          [](const CanvasResizeEntry& e) -> std::uint64_t {
            if (!e.state) return 0;
            // The tiles the step holds at the bytes they take: a canvas that only moved keeps
            // just the cells it cut, and each layer's tiles are counted once.
            std::uint64_t n = 240;
            for (const auto& l : e.state->layers) n = saturating_add(n, layer_estimate(l, false));
            for (const auto& [id, m] : e.state->folder_masks) n = saturating_add(n, grid_size(m.tiles, false));
            for (const auto& c : e.state->channels) n = saturating_add(n, 64 + c.plane.size());
            return n;
          },
          [](const LayerStructureEntry& e) {
            const auto& s = e.snapshot;
            std::uint64_t n = 24 * s.placement.size() + 8 * s.selected_layers.size();
            for (const auto& f : s.folders) n = saturating_add(n, 32 + f.name.size());
            for (const auto& m : s.folder_masks) n = saturating_add(n, grid_size(m.tiles, false));
            return n;
          },
          [](const FolderPropertiesEntry& e) -> std::uint64_t { return 32 + e.props.name.size(); },
          [](const VectorStrokesEntry& e) -> std::uint64_t { return 64 + 8 * e.strokes.size(); },
          [](const VectorLayerRecordEntry& e) -> std::uint64_t { return e.record ? 32 + kContentRecordEstimate : 64; },
          [](const GraphicContentEntry& e) -> std::uint64_t { return e.content ? 64 + 8 * e.content->nodes.size() : 64; },
          [](const LayerFillAndAdjustmentEntry& e) -> std::uint64_t {
            return (e.fill ? 576 : 64) + (e.adjustment ? kAdjustmentRecordEstimate : 0);
          },
          [](const ColorizeLinkEntry& e) -> std::uint64_t { return e.link ? 112 : 64; },
          [](const VectorLayerArtworkEntry& e) -> std::uint64_t { return 64 + 8 * e.objects.size(); },
          [](const VectorMaskEditEntry& e) -> std::uint64_t {
            return saturating_add(64 + (e.vector_mask ? kVectorMaskEstimate : 0), tile_snapshots_size(e.mask_tiles));
          },
          [](const PanelsEntry& e) -> std::uint64_t { return 64 + 36 * e.panels.size(); },
          [](const RecordedStrokesEntry& e) -> std::uint64_t {
            std::uint64_t n = 64;
            if (e.strokes)
              for (const auto& set : *e.strokes)
                for (const auto& stroke : set.strokes) n = saturating_add(n, 48 + sizeof(VPoint) * stroke.points.size());
            return n;
          },
          [](const LayerChannelKeysEntry& e) -> std::uint64_t {
            std::uint64_t n = 64;
            if (e.channels)
              for (const ChannelTrack& c : *e.channels) n = saturating_add(n, 48 + 48 * c.keys.size());
            return n;
          },
          [](const SelectionChannelsEntry& e) -> std::uint64_t {
            return e.name ? 64 + e.name->size() + e.packed_mask.size() : 64;
          },
          [](const TimelineSnapshotEntry& e) -> std::uint64_t {
            return e.timeline ? timeline_snapshot_size(*e.timeline) : 64;
          },
          [](const auto&) -> std::uint64_t { return 64; },
      },
      entry.kind);
}

void collect_entry_references(const UndoEntry& entry, std::vector<EntryReference>& list) {
  auto add = [&](const void* record, bool owned) {
    if (record == nullptr) return;
    auto it = std::find_if(list.begin(), list.end(), [&](const EntryReference& r) { return r.record == record; });
    if (it == list.end()) return list.push_back({record, owned});
    it->owned = it->owned || owned;
  };
  auto add_nodes = [&](const std::vector<std::shared_ptr<const VectorNode>>& nodes) {
    for (const auto& n : nodes) add(n.get(), true);
  };
  std::visit(Overloaded{
                 [&](const AdjustmentParamsEntry& e) { add(e.previous.get(), true); },
                 [&](const PlacedImageContentsEntry& e) { add(e.placed_image.get(), true); },
                 [&](const LayerRemovedEntry& e) {
                   if (e.layer && e.layer->live_effects) add(e.layer->live_effects.get(), false);
                 },
                 [&](const LayerPropertiesEntry& e) { add(e.props.live_effects.get(), false); },
                 [&](const GroupEntry& g) {
                   for (const UndoEntry& c : g.entries) collect_entry_references(c, list);
                 },
                 [&](const VectorStrokesEntry& e) { add_nodes(e.strokes); },
                 [&](const VectorLayerRecordEntry& e) { add(e.record.get(), true); },
                 [&](const GraphicContentEntry& e) { add(e.content.get(), true); },
                 [&](const LayerFillAndAdjustmentEntry& e) {
                   add(e.fill.get(), true);
                   add(e.adjustment.get(), true);
                 },
                 [&](const VectorLayerArtworkEntry& e) { add_nodes(e.objects); },
                 [](const auto&) {},
             },
             entry.kind);
}

bool undo_entry_clears_redo_in_group(const UndoEntry& entry) {
  if (auto g = entry.as<GroupEntry>()) return any_member(*g, undo_entry_clears_redo_in_group);
  switch (undo_entry_tag(entry)) {
    case 21: case 23: case 24: case 25: case 27: case 28: case 29: case 30: case 31: case 32:
    case 33: case 34: case 35: case 37: case 42: case 43: case 45: case 46: case 47: case 48:
    case 49: case 50: case 51: case 57: case 59:
      return true;
    default:
      return false;
  }
}

std::optional<std::uint32_t> undo_entry_target_frame(const UndoEntry& entry) {
  return std::visit(Overloaded{
                        [](const LayerTilesEntry& e) { return e.frame; },
                        [](const PlacedImageContentsEntry& e) { return e.frame; },
                        [](const HeldCelSplitEntry& e) { return std::optional<std::uint32_t>(e.frame); },
                        [](const GroupEntry& g) -> std::optional<std::uint32_t> {
                          for (const auto& c : g.entries)
                            if (auto f = undo_entry_target_frame(c)) return f;
                          return std::nullopt;
                        },
                        [](const auto&) -> std::optional<std::uint32_t> { return std::nullopt; },
                    },
                    entry.kind);
}

bool undo_entry_touches_layer(const UndoEntry& entry, std::uint64_t id) {
  return std::visit(Overloaded{
                        [&](const LayerTilesEntry& e) { return e.layer_id == id; },
                        [&](const PlacedImageContentsEntry& e) { return e.layer_id == id; },
                        [&](const VectorStrokesEntry& e) { return e.layer_id == id; },
                        [&](const VectorLayerRecordEntry& e) { return e.layer_id == id; },
                        [&](const GraphicContentEntry& e) { return e.layer_id == id; },
                        [&](const LayerFillAndAdjustmentEntry& e) { return e.layer_id == id; },
                        [&](const VectorLayerArtworkEntry& e) { return e.layer_id == id; },
                        [&](const GroupEntry& g) {
                          return any_member(g, [&](const UndoEntry& c) { return undo_entry_touches_layer(c, id); });
                        },
                        [](const auto&) { return false; },
                    },
                    entry.kind);
}

bool undo_entry_changes_document(const UndoEntry& entry) {
  if (auto g = entry.as<GroupEntry>()) return any_member(*g, undo_entry_changes_document);
  if (auto v = entry.as<ViewAidsEntry>()) return !v->aids.ruler_changes.empty() || v->aids.guides.has_value();
  return true;
}

bool undo_entry_is_view_aids_only(const UndoEntry& entry) {
  if (auto g = entry.as<GroupEntry>()) {
    if (g->entries.empty()) return false;
    for (const auto& c : g->entries)
      if (!undo_entry_is_view_aids_only(c)) return false;
    return true;
  }
  return entry.as<ViewAidsEntry>() != nullptr;
}

bool undo_entry_has_view_aids_change(const UndoEntry& entry) {
  if (auto g = entry.as<GroupEntry>()) return any_member(*g, undo_entry_has_view_aids_change);
  return entry.as<ViewAidsEntry>() != nullptr;
}

bool undo_entry_touches_channels(const UndoEntry& entry) {
  if (auto g = entry.as<GroupEntry>()) return any_member(*g, undo_entry_touches_channels);
  return entry.as<CanvasResizeEntry>() || entry.as<SelectionChannelsEntry>();
}

bool undo_entry_touches_recorded_strokes(const UndoEntry& entry) {
  if (auto g = entry.as<GroupEntry>()) return any_member(*g, undo_entry_touches_recorded_strokes);
  if (auto resize = entry.as<CanvasResizeEntry>()) return resize->state && resize->state->recorded_strokes;
  return entry.as<RecordedStrokesEntry>() != nullptr;
}

}  // namespace quoril
