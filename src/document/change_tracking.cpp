#include "document/change_tracking.h"

#include <algorithm>

namespace quoril {

namespace {

void touch(ChangeTracking& t) {
  t.content_changed = true;
  t.last_change = std::chrono::steady_clock::now();
}

void whole_layer_side_effects(ChangeTracking& t, const ChangeDependents& deps) {
  t.frame_thumbnails_reset = true;
  if (deps.clear_derived_caches) deps.clear_derived_caches();
}

}  // namespace

std::uint64_t changed_tiles_threshold(std::uint64_t tile_count) {
  return std::max<std::uint64_t>(64, tile_count / 2);
}

void record_changed_tiles(ChangeTracking& t, std::uint64_t tile_count, std::uint64_t layer_id,
                          const std::vector<std::uint64_t>& cells) {
  auto it = t.changed_tiles.find(layer_id);
  if (it == t.changed_tiles.end()) {
    t.changed_tiles.emplace(layer_id, cells);
    return;
  }
  QueuedTiles& entry = it->second;
  if (!entry) return;
  entry->insert(entry->end(), cells.begin(), cells.end());
  std::uint64_t limit = changed_tiles_threshold(tile_count);
  if (entry->size() <= limit) return;
  std::sort(entry->begin(), entry->end());
  entry->erase(std::unique(entry->begin(), entry->end()), entry->end());
  if (entry->size() > limit) entry.reset();
}

void mark_layer_tiles_changed(ChangeTracking& t, const ChangeDependents& deps,
                              std::uint64_t tile_count, std::uint64_t layer_id,
                              const std::vector<std::uint64_t>& cells, bool skip_dependents,
                              OwnerHandling handling, std::uint64_t owner_id) {
  touch(t);
  record_changed_tiles(t, tile_count, layer_id, cells);
  if (!skip_dependents) {
    switch (handling) {
      case OwnerHandling::ReleaseGenerated:
        if (deps.release_generated_layers_of) deps.release_generated_layers_of(layer_id);
        [[fallthrough]];
      case OwnerHandling::MarkEffects:
        if (deps.mark_layer_effects_dirty) deps.mark_layer_effects_dirty(layer_id, 1);
        break;
      case OwnerHandling::FoldIntoOwner:
        if (deps.release_owner_binding_folded) deps.release_owner_binding_folded(layer_id, owner_id);
        break;
    }
    if (deps.queue_clones_refresh) deps.queue_clones_refresh(layer_id, QueuedTiles(cells));
    if (deps.queue_colour_layers_over) deps.queue_colour_layers_over(layer_id);
  }
  if (deps.current_cel)
    if (auto cel = deps.current_cel(layer_id)) t.stale_cels.insert(*cel);
}

void mark_layer_changed(ChangeTracking& t, const ChangeDependents& deps, std::uint64_t layer_id,
                        bool mark_effects) {
  touch(t);
  t.changed_tiles[layer_id] = std::nullopt;
  if (deps.release_generated_layers_of) deps.release_generated_layers_of(layer_id);
  if (mark_effects && deps.mark_layer_effects_dirty) deps.mark_layer_effects_dirty(layer_id, 1);
  if (deps.queue_clones_refresh) deps.queue_clones_refresh(layer_id, std::nullopt);
  if (deps.queue_colour_layers_over) deps.queue_colour_layers_over(layer_id);
  whole_layer_side_effects(t, deps);
}

}  // namespace quoril
