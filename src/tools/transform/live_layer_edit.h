// A layer edited live by a session (Free Transform, Mesh Warp): while the session is open its
// tiles are rewritten in place for the preview, without undo; the commit records the tiles as
// they were before the session as one undo step, and the cancel puts every touched tile back.
// Tiles are shared and never written in place, so keeping the old grid costs no pixels.
#pragma once

#include "tiles/tile_store.h"
#include "common/pixel_rect.h"
#include "document/tile_copy.h"
#include "tools/transform/transform_geometry.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct Layer;
struct UndoHistory;

struct LiveLayerEdit {
  std::uint64_t layer_id = 0;
  TileGrid original;                   // the layer's tiles before the session
  std::vector<std::uint64_t> touched;  // cells rewritten so far, ascending
  // What stays on the layer under the session's pixels (canvas-sized, the tiles' stored
  // form) when the session lifted only part of it; empty when nothing stays.
  std::vector<std::uint8_t> background;
};

LiveLayerEdit begin_live_layer_edit(const Layer& layer);

// The edit's background over one cell, as a whole tile (kTileBytes); false when it holds no
// pixel there.
bool background_cell(const LiveLayerEdit& edit, std::uint32_t canvas_width, std::uint32_t canvas_height,
                     std::uint64_t cell, std::span<std::uint8_t> tile);

// Rewrites every cell that `region` touches: the edit's background (else transparent), with
// `drawn` (premultiplied pixels over `drawn_box`) laid over it where it covers the cell.
// Returns the cells rewritten.
std::vector<std::uint64_t> write_live_cells(LiveLayerEdit& edit, Layer& layer, const std::shared_ptr<TileStore>& store,
                                            std::uint32_t canvas_width, std::uint32_t canvas_height,
                                            const PixelBox& region, std::span<const std::uint8_t> drawn,
                                            const std::optional<PixelBox>& drawn_box);

// Rewrites the whole cells under `changed` from `canvas` (the layer as a canvas-sized
// premultiplied buffer); the cells rewritten.
std::vector<std::uint64_t> write_live_cells_from_canvas(LiveLayerEdit& edit, Layer& layer,
                                                        const std::shared_ptr<TileStore>& store,
                                                        std::uint32_t canvas_width, std::uint32_t canvas_height,
                                                        const PixelRect& changed, std::span<const std::uint8_t> canvas);

// Pushes one tile undo entry holding the tiles before the session and keeps the new ones;
// returns the touched cells (to composite again).
std::expected<std::vector<std::uint64_t>, GpuTileError> commit_live_layer_edit(const LiveLayerEdit& edit, Layer& layer,
                                                                                UndoHistory& history, TileStore& store);

// Puts every touched cell back as it was; returns those cells.
std::vector<std::uint64_t> cancel_live_layer_edit(const LiveLayerEdit& edit, Layer& layer);

}  // namespace quoril
