/*
 * Moves layers in two stages, so that a tile that cannot be read is found before the document
 * changes. The first stage builds a shifted tile grid beside each pixel layer and sets text layers
 * aside; the second swaps in the cells that differ, with their undo entries, and then moves the
 * texts. The stages are joined by layer ids for pixels but by layer indexes for texts, so the
 * layer order must not change between them.
 */
#include "app/tools/raster_layer_moves.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>

#include "app/app.h"
#include "app/documents/recovery.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/text_tool_host.h"
#include "common/numeric.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

namespace quoril {

namespace {

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 / 4 gives 0, but
// floor_div(-1, 4) gives -1, the tile left of or above the first.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::expected<TileGrid, GpuTileError> shifted_tile_grid(const std::shared_ptr<TileStore>& store, const TileGrid& grid,
                                                        std::uint64_t tiles_across, std::uint32_t width,
                                                        std::uint32_t height, std::int64_t dx, std::int64_t dy) {
  // Also keeps the division below from dividing by zero.
  if (tiles_across == 0 || (dx == 0 && dy == 0)) return grid;
  const std::int64_t across = std::int64_t(tiles_across), down = std::int64_t(grid.size() / tiles_across);
  const std::int64_t w = width, h = height, side = kTileSize;
  TileGrid out(grid.size());
  // The source tiles read so far: a destination row of tiles needs two source rows, so the
  // rows above them are dropped as the walk goes down.
  std::map<std::int64_t, TilePixels> decoded;
  // A null pointer means transparent, for a cell off the grid or without a tile, and is not an
  // error. The pointers stay good while more tiles are read, because inserting into a std::map
  // does not move its entries.
  auto source = [&](std::int64_t col, std::int64_t row) -> std::expected<const TilePixels*, GpuTileError> {
    if (col < 0 || row < 0 || col >= across || row >= down) return nullptr;
    const std::int64_t cell = row * across + col;
    const TileRef& tile = grid[std::size_t(cell)];
    if (!tile) return nullptr;
    if (auto found = decoded.find(cell); found != decoded.end()) return &found->second;
    auto blobs = read_tile_blobs(*store, std::span<const TileRef>(&tile, 1));
    if (!blobs) return std::unexpected(blobs.error());
    if (blobs->size() != 1 || (*blobs)[0].empty()) return std::unexpected(GpuTileError::readback("a tile read back empty"));
    return &decoded.emplace(cell, unpack_tile_blob((*blobs)[0])).first->second;
  };
  TilePixels pixels(kTileBytes);
  for (std::int64_t ty = 0; ty < down; ++ty) {
    // The first of the two source rows that can feed this row. With a side of 10 for illustration,
    // row 2 moved down by 3 starts at 20 - 3 = 17, so it reads rows 1 and 2.
    const std::int64_t first_row = floor_div(ty * side - dy, side);
    std::erase_if(decoded, [&](const auto& entry) { return entry.first / across < first_row; });
    for (std::int64_t tx = 0; tx < across; ++tx) {
      const std::int64_t first_col = floor_div(tx * side - dx, side);
      bool any_source = false;
      for (std::int64_t r = first_row; r <= first_row + 1; ++r)
        for (std::int64_t c = first_col; c <= first_col + 1; ++c)
          any_source = any_source || (c >= 0 && r >= 0 && c < across && r < down && grid[std::size_t(r * across + c)]);
      if (!any_source) continue;
      std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
      bool any_pixel = false;
      // Canvas columns of this tile that come from inside the canvas.
      const std::int64_t x0 = std::max({tx * side, dx, std::int64_t{0}}), x1 = std::min({tx * side + side, w, w + dx});
      // Only pixels whose source lies on the canvas are copied: at width 100, dx = 30 fills
      // columns 30 to 99 and dx = -30 fills 0 to 69. An empty range skips the tile.
      for (std::int64_t y = ty * side; y < std::min(ty * side + side, h) && x0 < x1; ++y) {
        const std::int64_t sy = y - dy;
        if (sy < 0 || sy >= h) continue;
        // The run splits where it crosses from one source tile into the next.
        for (std::int64_t x = x0; x < x1;) {
          const std::int64_t sx = x - dx, scol = floor_div(sx, side);
          // With a side of 10, ten pixels from source column 17 split into a run of 3 up to the
          // tile's edge and one of 7 from the next tile.
          const std::int64_t run = std::min(x1 - x, (scol + 1) * side - sx);
          auto tile = source(scol, floor_div(sy, side));
          if (!tile) return std::unexpected(tile.error());
          if (*tile) {
            const std::uint8_t* from = (*tile)->data() + std::size_t(((sy % side) * side + (sx - scol * side)) * 4);
            std::uint8_t* to = pixels.data() + std::size_t(((y - ty * side) * side + (x - tx * side)) * 4);
            std::memcpy(to, from, std::size_t(run) * 4);
            // Looks only at the alpha byte, so a tile whose pixels are all fully transparent
            // counts as empty and its cell stays null.
            for (std::int64_t k = 0; k < run && !any_pixel; ++k) any_pixel = to[k * 4 + 3] != 0;
          }
          x += run;
        }
      }
      if (any_pixel) out[std::size_t(ty * across + tx)] = tile_from_pixels(store, pixels);
    }
  }
  return out;
}

std::expected<PreparedRasterMoves, GpuTileError> prepare_raster_layer_moves(ToolsPart& app,
                                                                            std::span<const RasterLayerMove> moves) {
  PreparedRasterMoves out;
  if (!app.live || !app.store) return out;
  const LoadedDocument& content = app.live->content;
  const DocumentLayers& doc = content.layers_state;
  for (const RasterLayerMove& move : moves) {
    if (move.index >= doc.layers.size()) continue;
    const Layer& layer = doc.layers[move.index];
    if (layer.text) {
      // Texts keep their fractional offset, so a move of 0.4 counts here, while a pixel layer
      // rounds it to 0 and is skipped.
      if (move.by[0] != 0 || move.by[1] != 0) out.texts.push_back(move);
      continue;
    }
    // Pixels move by whole pixels, so they are copied exactly and never resampled.
    const std::int64_t dx = saturating_round<std::int64_t>(move.by[0]);
    const std::int64_t dy = saturating_round<std::int64_t>(move.by[1]);
    if (dx == 0 && dy == 0) continue;
    // A move by the full width or height already empties the layer, so clamping changes no result
    // and keeps huge offsets from overflowing the sums: at width 100, 5000 becomes 100.
    auto shifted = shifted_tile_grid(app.store, layer.tiles, doc.tiles_across, content.width, content.height,
                                     std::clamp<std::int64_t>(dx, -std::int64_t{content.width}, content.width),
                                     std::clamp<std::int64_t>(dy, -std::int64_t{content.height}, content.height));
    if (!shifted) return std::unexpected(record_tile_fault(*app.store, shifted.error()));
    out.shifted.push_back({layer.id, std::move(*shifted)});
  }
  return out;
}

void apply_raster_layer_moves(ToolsPart& app, PreparedRasterMoves prepared) {
  if (!app.live || !app.store || !app.live->content.undo_history) return;
  LoadedDocument& content = app.live->content;
  DocumentLayers& doc = content.layers_state;
  UndoHistory& history = *content.undo_history;
  std::vector<std::uint64_t> dirty;
  for (PreparedRasterMoves::Shifted& shifted : prepared.shifted) {
    // Looked up again by id, since the layer may have moved in the list or gone since the pixels
    // were prepared.
    const auto index = layer_index_of(doc, shifted.layer_id);
    if (!index) continue;
    Layer& layer = doc.layers[*index];
    if (layer.tiles.size() != shifted.tiles.size()) continue;  // the canvas changed size meanwhile
    std::vector<std::uint64_t> cells;
    for (std::uint64_t c = 0; c < layer.tiles.size(); ++c)
      if (layer.tiles[c] != shifted.tiles[c]) cells.push_back(c);
    if (cells.empty()) continue;
    // The undo entry must be pushed while the layer still holds its old tiles. If that fails, this
    // layer stays as it was and the others go on.
    if (auto pushed = push_layer_tiles_undo(history, *app.store, layer, cells); !pushed) {
      record_tile_fault(*app.store, pushed.error());
      continue;
    }
    for (const std::uint64_t c : cells) set_layer_cell(layer, c, std::move(shifted.tiles[c]));
    dirty.insert(dirty.end(), cells.begin(), cells.end());
  }
  // One stamp and one revision cover all the pixel layers together; when no cell differed, nothing
  // is marked as changed.
  if (!dirty.empty()) {
    doc.change_stamp = draw_layer_change_stamp();
    ++doc.revision;
    app.canvas_needs_composite = true;
    mark_canvas_cells_dirty(app, dirty);
    note_layer_change(app, std::chrono::steady_clock::now());
  }
  // A text renders again where it now stands, as the Text tool places it.
  for (const RasterLayerMove& move : prepared.texts) (void)move_text_layer(app, move.index, move.by);
  request_app_redraw(app);
}

}  // namespace quoril
