// Which layers changed and where, so that thumbnails, effects, clone and colour layers and
// timeline cels refresh only where needed. Main thread only.
//
// A layer's entry is a list of grid cells or, once it grows past the threshold
// T = max(64, tile_count / 2) after de-duplication, the whole layer; a whole-layer entry
// never turns back into a list before the thumbnail refresh takes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "document/layer_tree.h"

namespace quoril {

// What depends on layer pixels elsewhere in the program. Unset hooks do nothing.
struct ChangeDependents {
  std::function<void(std::uint64_t layer_id, std::uint8_t bits)> mark_layer_effects_dirty;
  std::function<void(std::uint64_t layer_id)> release_generated_layers_of;
  std::function<void(std::uint64_t layer_id, std::uint64_t owner_id)> release_owner_binding_folded;
  std::function<void(std::uint64_t layer_id, const QueuedTiles& cells)> queue_clones_refresh;
  std::function<void(std::uint64_t layer_id)> queue_colour_layers_over;
  // The cel the layer shows at the current frame, in an Animation document with more than
  // one frame that holds cels; none otherwise.
  std::function<std::optional<std::uint64_t>(std::uint64_t layer_id)> current_cel;
  std::function<void()> clear_derived_caches;
};

enum class OwnerHandling : std::uint8_t { MarkEffects = 0, FoldIntoOwner = 1, ReleaseGenerated = 2 };

struct ChangeTracking {
  std::map<std::uint64_t, QueuedTiles> changed_tiles;  // none: whole layer
  bool content_changed = false;
  std::chrono::steady_clock::time_point last_change{};
  bool frame_thumbnails_reset = false;
  std::set<std::uint64_t> stale_cels;
};

std::uint64_t changed_tiles_threshold(std::uint64_t tile_count);
void record_changed_tiles(ChangeTracking& t, std::uint64_t tile_count, std::uint64_t layer_id,
                          const std::vector<std::uint64_t>& cells);
void mark_layer_tiles_changed(ChangeTracking& t, const ChangeDependents& deps,
                              std::uint64_t tile_count, std::uint64_t layer_id,
                              const std::vector<std::uint64_t>& cells, bool skip_dependents,
                              OwnerHandling handling, std::uint64_t owner_id);
// The layer's whole content changed (fill and adjustment edits pass mark_effects).
void mark_layer_changed(ChangeTracking& t, const ChangeDependents& deps, std::uint64_t layer_id,
                        bool mark_effects);

}  // namespace quoril
