// Clone layers: live copies of one plain raster layer shown at an offset. A clone keeps its
// own opacity, blend mode, visibility and mask; its tiles hold the rendered copy, so every
// consumer reads it like a raster layer. This unit creates clones, breaks and moves their
// links, and keeps the queue of clone cells waiting for a re-render.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "document_commands/layer_commands.h"

namespace quoril {

// Clone layer id to the cells waiting for a re-render (none: the whole layer).
using CloneRefreshMap = std::map<std::uint64_t, QueuedTiles>;

// Offsets are packed dx in the low 32 bits, dy in the high 32 bits, both signed.
std::uint64_t pack_clone_offset(std::int32_t dx, std::int32_t dy);

void create_clone_layer(LayerCommandContext& ctx);
void break_clone_link(LayerCommandContext& ctx, std::uint64_t layer_id);
void set_clone_offset(LayerCommandContext& ctx, std::uint64_t packed_offset);

// Adds to the map (`merge_tile_lists` rules); nothing in Animation mode.
void queue_clone_refresh(CloneRefreshMap& map, std::uint64_t clone_id, QueuedTiles cells, std::uint64_t tile_count,
                         bool animation_mode);
// Every clone of the source, each with its own copy of the cells.
void queue_clones_refresh(CloneRefreshMap& map, const DocumentLayers& doc, std::uint64_t source_id,
                          const QueuedTiles& cells, bool animation_mode);
void queue_all_clones_refresh(CloneRefreshMap& map, const DocumentLayers& doc, bool animation_mode);

// The status an edit refused on the active clone layer shows: title and detail.
std::pair<std::string, std::string> clone_refusal_status(const DocumentLayers& doc, std::string_view operation);

}  // namespace quoril
