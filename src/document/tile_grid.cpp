/*
 * Sizes tile grids, changes their cells and keeps per-row and per-column tile counts from which a
 * layer's content bounds follow. Single-cell writes go through set_layer_cell, which hands the
 * before and after state to update_tile_occupancy; whole-grid paths start from fresh counts made
 * by new_tile_occupancy. layer_tile_mut creates a missing tile on demand.
 */
#include "document/tile_grid.h"

#include <algorithm>
#include <limits>

#include "common/assert.h"

namespace quoril {

GridSize grid_size_for_canvas(std::uint32_t width, std::uint32_t height) {
  GridSize g;
  // Rounds up, so one pixel past a tile edge adds a column; widening first keeps the addition from
  // wrapping at widths near 2^32.
  g.tiles_across = (std::uint64_t(width) + kTileSize - 1) / kTileSize;
  g.tiles_down = (std::uint64_t(height) + kTileSize - 1) / kTileSize;
  std::uint64_t product = g.tiles_across * g.tiles_down;
  g.tile_count = std::min<std::uint64_t>(product, std::numeric_limits<std::uint32_t>::max());
  return g;
}

TileOccupancy new_tile_occupancy(std::uint64_t n, std::uint64_t w) {
  TileOccupancy occ;
  if (n == 0) return occ;
  // A width of 0 counts as one column and a width above n is cut to n. With n = 10 and w = 4 there
  // are 3 rows, the last holding 2 cells.
  occ.tiles_across = w == 0 ? 1 : std::min(w, n);
  occ.column_counts.assign(occ.tiles_across, 0);
  occ.row_counts.assign((n + occ.tiles_across - 1) / occ.tiles_across, 0);
  return occ;
}

TileOccupancy tile_occupancy(const TileGrid& grid, std::uint64_t w) {
  TileOccupancy occ = new_tile_occupancy(grid.size(), w);
  for (std::uint64_t i = 0; i < grid.size(); ++i)
    if (grid[i]) update_tile_occupancy(occ, i, false, true);
  return occ;
}

void update_tile_occupancy(TileOccupancy& occ, std::uint64_t cell, bool before, bool now) {
  // Swapping one tile for another leaves the counts as they are.
  if (before == now || occ.tiles_across == 0) return;
  std::uint64_t c = cell % occ.tiles_across, r = cell / occ.tiles_across;
  QUORIL_ASSERT(r < occ.row_counts.size(), "occupancy cell outside the grid");
  if (now) {
    ++occ.column_counts[c];
    ++occ.row_counts[r];
    if (occ.present == 0) {
      occ.min_column = occ.max_column = c;
      occ.min_row = occ.max_row = r;
    } else {
      occ.min_column = std::min(occ.min_column, c);
      occ.max_column = std::max(occ.max_column, c);
      occ.min_row = std::min(occ.min_row, r);
      occ.max_row = std::max(occ.max_row, r);
    }
    ++occ.present;
    return;
  }
  --occ.column_counts[c];
  --occ.row_counts[r];
  --occ.present;
  if (occ.present == 0) {
    // With nothing present the bounds hold no position; the next tile added sets all four afresh.
    occ.min_column = occ.max_column = occ.min_row = occ.max_row = 0;
    return;
  }
  // Only a column or row that became empty can move a bound; scan from it inwards.
  auto shrink = [](const std::vector<std::uint32_t>& counts, std::uint64_t at,
                   std::uint64_t& lo, std::uint64_t& hi) {
    if (counts[at] != 0) return;
    if (at == lo) {
      std::uint64_t k = at + 1;
      while (k < counts.size() && counts[k] == 0) ++k;
      lo = k;
    }
    // With counts {0, 2, 0, 0} after column 3 emptied, k stops at 2 and hi becomes 1.
    if (at == hi) {
      std::uint64_t k = at;
      while (k > 0 && counts[k - 1] == 0) --k;
      hi = k > 0 ? k - 1 : 0;
    }
  };
  shrink(occ.column_counts, c, occ.min_column, occ.max_column);
  shrink(occ.row_counts, r, occ.min_row, occ.max_row);
}

void set_layer_cell(Layer& layer, std::uint64_t cell, TileRef tile) {
  QUORIL_ASSERT(cell < layer.tiles.size(), "tile cell outside the layer grid");
  // Both are read before the assignment, which overwrites the old cell and empties tile.
  bool before = layer.tiles[cell] != nullptr, now = tile != nullptr;
  layer.tiles[cell] = std::move(tile);
  update_tile_occupancy(layer.occupancy, cell, before, now);
}

TileRef& layer_tile_mut(DocumentLayers& doc, std::uint64_t layer_index, std::uint64_t cell,
                        const std::shared_ptr<TileStore>& store) {
  QUORIL_ASSERT(layer_index < doc.layers.size(), "layer index out of range");
  Layer& layer = doc.layers[layer_index];
  QUORIL_ASSERT(cell < layer.tiles.size(), "tile cell outside the layer grid");
  if (!layer.tiles[cell]) {
    ++doc.revision;
    set_layer_cell(layer, cell, blank_tile(store));
  }
  return layer.tiles[cell];
}

TileGrid take_layer_tiles(Layer& layer) {
  TileGrid old = std::move(layer.tiles);
  layer.tiles.assign(old.size(), nullptr);
  // The old width is read before the assignment replaces it, so the cleared layer keeps its column
  // count.
  layer.occupancy = new_tile_occupancy(old.size(), layer.occupancy.tiles_across);
  return old;
}

std::vector<std::uint64_t> tiles_in_rect(std::uint64_t x_min, std::uint64_t y_min,
                                         std::uint64_t x_max, std::uint64_t y_max,
                                         std::uint64_t across, std::uint64_t down) {
  std::vector<std::uint64_t> out;
  if (across == 0 || down == 0) return out;
  std::uint64_t last_row = down - 1, last_col = across - 1;
  std::uint64_t first_row = std::min(last_row, y_min / kTileSize);
  // Compared with the unclamped end row, so a rectangle whose end tile lies before its start comes
  // back empty; otherwise the unsigned size in the reserve below could wrap.
  if (y_max / kTileSize < first_row) return out;
  std::uint64_t first_col = std::min(last_col, x_min / kTileSize);
  std::uint64_t end_row = std::min(last_row, y_max / kTileSize);
  std::uint64_t end_col = std::min(last_col, x_max / kTileSize);
  if (x_max / kTileSize < first_col) return out;
  out.reserve((end_row - first_row + 1) * (end_col - first_col + 1));
  for (auto r = first_row; r <= end_row; ++r)
    for (auto c = first_col; c <= end_col; ++c) out.push_back(r * across + c);
  return out;
}

}  // namespace quoril
