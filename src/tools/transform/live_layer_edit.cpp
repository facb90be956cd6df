/*
 * Lets an edit write its result straight into a layer's tiles while it is still in progress, then
 * either records it for undo or takes it back. begin_live_layer_edit keeps the tiles as they were,
 * the write functions replace cells and note them in the edit's touched list, and commit or cancel
 * works from that list. A cell changed by other means is therefore neither recorded nor restored
 * here.
 */
#include "tools/transform/live_layer_edit.h"

#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_snapshots.h"
#include "tools/transform/selection_lift.h"

#include <algorithm>

namespace quoril {

// Has to run before the first write, because the tiles copied here are what commit and cancel put
// back.
LiveLayerEdit begin_live_layer_edit(const Layer& layer) { return LiveLayerEdit{layer.id, layer.tiles, {}, {}}; }

// Copies one cell's part of the edit's background into `tile` and reports whether any copied pixel
// has alpha above 0. The tile is cleared first, so the part of an edge cell beyond the canvas
// stays transparent. A background that is not exactly w x h RGBA counts as none. With 4 tiles
// across, cell 6 is column 2, row 1.
bool background_cell(const LiveLayerEdit& edit, std::uint32_t w, std::uint32_t h, std::uint64_t cell,
                     std::span<std::uint8_t> tile) {
  std::fill(tile.begin(), tile.end(), std::uint8_t{0});
  if (edit.background.size() != std::size_t{w} * h * 4) return false;
  const GridSize grid = grid_size_for_canvas(w, h);
  const std::uint32_t tx = static_cast<std::uint32_t>(cell % grid.tiles_across) * kTileSize;
  const std::uint32_t ty = static_cast<std::uint32_t>(cell / grid.tiles_across) * kTileSize;
  if (tx >= w || ty >= h) return false;
  const std::uint32_t cw = std::min(kTileSize, w - tx), ch = std::min(kTileSize, h - ty);
  bool any = false;
  for (std::uint32_t y = 0; y < ch; ++y) {
    const std::uint8_t* from = edit.background.data() + (std::size_t(ty + y) * w + tx) * 4;
    std::copy_n(from, std::size_t{cw} * 4, tile.data() + std::size_t{y} * kTileSize * 4);
    for (std::uint32_t x = 0; x < cw && !any; ++x) any = from[x * 4 + 3] != 0;
  }
  return any;
}

// Rebuilds each cell of `region` from nothing: the background first if there is one, then the part
// of `drawn` that falls in the cell. The cell's earlier pixels are not kept, so a region covering
// the previous position as well as the new one erases the old drawing. `drawn` is packed to `box`,
// whose corners are inclusive: x0 = 10 and x1 = 19 make rows of 10 pixels.
std::vector<std::uint64_t> write_live_cells(LiveLayerEdit& edit, Layer& layer, const std::shared_ptr<TileStore>& store,
                                            std::uint32_t w, std::uint32_t h, const PixelBox& region,
                                            std::span<const std::uint8_t> drawn, const std::optional<PixelBox>& box) {
  const GridSize grid = grid_size_for_canvas(w, h);
  const auto cells = tiles_in_rect(region.x0, region.y0, region.x1, region.y1, grid.tiles_across, grid.tiles_down);
  std::vector<std::uint8_t> tile(kTileBytes);
  std::vector<std::uint64_t> written;
  for (const std::uint64_t cell : cells) {
    if (cell >= layer.tiles.size()) continue;
    std::fill(tile.begin(), tile.end(), std::uint8_t{0});
    bool any = false;
    const std::uint32_t tx = static_cast<std::uint32_t>(cell % grid.tiles_across) * kTileSize;
    const std::uint32_t ty = static_cast<std::uint32_t>(cell / grid.tiles_across) * kTileSize;
    const bool behind = edit.background.size() == std::size_t{w} * h * 4;
    if (behind) any = background_cell(edit, w, h, cell, tile);
    if (box && !drawn.empty()) {
      const std::uint32_t x0 = std::max(tx, box->x0), x1 = std::min(tx + kTileSize - 1, box->x1);
      const std::uint32_t y0 = std::max(ty, box->y0), y1 = std::min(ty + kTileSize - 1, box->y1);
      const std::uint32_t bw = box->x1 - box->x0 + 1;
      // The x0 <= x1 test matters for cells the box misses: the coordinates are unsigned, so x1 -
      // x0 would wrap to a huge count.
      for (std::uint32_t y = y0; y <= y1 && x0 <= x1; ++y) {
        const std::uint8_t* from = drawn.data() + (std::size_t(y - box->y0) * bw + (x0 - box->x0)) * 4;
        std::uint8_t* to = tile.data() + (std::size_t(y - ty) * kTileSize + (x0 - tx)) * 4;
        if (behind)
          for (std::uint32_t x = 0; x <= x1 - x0; ++x) stored_over(to + x * 4, from + x * 4);
        else
          std::copy_n(from, std::size_t(x1 - x0 + 1) * 4, to);
        for (std::uint32_t x = 0; x <= x1 - x0 && !any; ++x) any = from[x * 4 + 3] != 0;
      }
    }
    // A cell without any visible pixel gets an empty reference instead of a stored transparent
    // tile.
    set_layer_cell(layer, cell, any ? tile_from_pixels(store, tile) : TileRef{});
    written.push_back(cell);
  }
  // Commit needs each cell listed once. On a second visit it would find the original tile already
  // back in the layer, save that as the final one and so lose the edit.
  edit.touched.insert(edit.touched.end(), written.begin(), written.end());
  std::sort(edit.touched.begin(), edit.touched.end());
  edit.touched.erase(std::unique(edit.touched.begin(), edit.touched.end()), edit.touched.end());
  return written;
}

std::vector<std::uint64_t> write_live_cells_from_canvas(LiveLayerEdit& edit, Layer& layer,
                                                        const std::shared_ptr<TileStore>& store, std::uint32_t w,
                                                        std::uint32_t h, const PixelRect& r,
                                                        std::span<const std::uint8_t> canvas) {
  // Whole cells, so every rewritten tile is drawn from the buffer alone.
  const PixelBox box{std::uint32_t(r.x0 / kTileSize * kTileSize), std::uint32_t(r.y0 / kTileSize * kTileSize),
                     std::min<std::uint32_t>(std::uint32_t((r.x1 / kTileSize + 1) * kTileSize), w) - 1,
                     std::min<std::uint32_t>(std::uint32_t((r.y1 / kTileSize + 1) * kTileSize), h) - 1};
  // Repacks the canvas rows, w pixels apart, into rows of the box's width, as write_live_cells
  // expects. With a tile size of 100, r.x0 = 130 and r.x1 = 250 give a box from 100 to 299, or to
  // w - 1 on a narrower canvas.
  const std::size_t bw = box.x1 - box.x0 + 1, bh = box.y1 - box.y0 + 1;
  std::vector<std::uint8_t> drawn(bw * bh * 4);
  for (std::size_t y = 0; y < bh; ++y)
    std::copy_n(canvas.data() + ((box.y0 + y) * std::size_t{w} + box.x0) * 4, bw * 4, drawn.data() + y * bw * 4);
  return write_live_cells(edit, layer, store, w, h, box, drawn, box);
}

std::expected<std::vector<std::uint64_t>, GpuTileError> commit_live_layer_edit(const LiveLayerEdit& edit, Layer& layer,
                                                                                UndoHistory& history, TileStore& store) {
  // The undo entry snapshots the layer's current cells, so the old tiles go back in for that
  // moment and the new ones follow.
  std::vector<TileRef> finals;
  std::vector<std::uint64_t> cells;
  for (const std::uint64_t c : edit.touched) {
    if (c >= layer.tiles.size() || c >= edit.original.size()) continue;
    cells.push_back(c);
    finals.push_back(layer.tiles[c]);
    set_layer_cell(layer, c, edit.original[c]);
  }
  auto pushed = push_layer_tiles_undo(history, store, layer, cells);
  // Runs before the error check, so a failed push still leaves the edited tiles in the layer and
  // the caller can retry or cancel.
  for (std::size_t i = 0; i < cells.size(); ++i) set_layer_cell(layer, cells[i], finals[i]);
  if (!pushed) return std::unexpected(pushed.error());
  return cells;
}

// Needs no undo entry, since the touched cells return to their state at the start. The returned
// cells are the ones put back.
std::vector<std::uint64_t> cancel_live_layer_edit(const LiveLayerEdit& edit, Layer& layer) {
  std::vector<std::uint64_t> cells;
  for (const std::uint64_t c : edit.touched) {
    if (c >= layer.tiles.size() || c >= edit.original.size()) continue;
    set_layer_cell(layer, c, edit.original[c]);
    cells.push_back(c);
  }
  return cells;
}

}  // namespace quoril
