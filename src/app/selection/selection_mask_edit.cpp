// Copy, cut and delete while the active layer's mask is the edit target: the clipboard gets
// the mask as grey pixels inside the selection, and the erase hides (or, outside, keeps only)
// the selected part of the mask. Only the 256 x 256 cells whose values change get new tiles,
// and each erase is one undo step.
#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "app/live_document.h"
#include "app/selection/selection_host_state.h"
#include "canvas/compositor.h"
#include "canvas/layer_pixels.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/selection_mask.h"
#include "edit/undo_snapshots.h"

namespace quoril {

namespace {

CanvasSize live_canvas(const DocumentsPart& app) { return CanvasSize{app.live->content.width, app.live->content.height}; }

}  // namespace

bool copy_layer_mask_inside_selection(DocumentsPart& app, SelectionHost& h) {
  if (!app.live || !app.store || !h.session.mask.non_empty || tile_store_fault(*app.store)) return false;
  const DocumentLayers& doc = app.live->content.layers_state;
  if (doc.active_layer >= doc.layers.size()) return false;
  const Layer& layer = doc.layers[doc.active_layer];
  if (!layer.mask) return false;
  auto plane = read_back_mask_plane(*app.store, live_canvas(app), layer.mask->tiles, layer.mask->enabled);
  if (!plane) return false;
  auto copied = copy_mask_inside_selection(h.session.mask, plane->plane);
  if (!copied) return false;
  h.clipboard = std::move(*copied);
  return true;
}

std::expected<bool, GpuTileError> delete_on_layer_mask(SelectionPart& app, SelectionHost& h, bool outside) {
  if (!app.live || !app.store) return false;
  LoadedDocument& content = app.live->content;
  DocumentLayers& doc = content.layers_state;
  if (doc.active_layer >= doc.layers.size()) return false;
  Layer& layer = doc.layers[doc.active_layer];
  if (layer.locked) return false;
  if (auto fault = tile_store_fault(*app.store)) return std::unexpected(*fault);
  if (!layer.mask) return false;
  const std::uint64_t width = content.width, height = content.height;
  auto read = read_back_mask_plane(*app.store, live_canvas(app), layer.mask->tiles, layer.mask->enabled);
  if (!read) return std::unexpected(read.error());
  std::vector<std::uint8_t> plane = std::move(read->plane);
  const std::vector<std::uint8_t> before = plane;
  if (!erase_mask_plane(plane, h.session.mask.selection_plane, outside)) return false;

  // Only the cells with a changed value get a new tile.
  const GridSize grid = grid_size_for_canvas(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  std::vector<std::uint64_t> changed;
  std::vector<TileRef> tiles;
  for (std::uint64_t cell = 0; cell < grid.tile_count; ++cell) {
    const std::uint64_t tx = (cell % grid.tiles_across) * kTileSize, ty = (cell / grid.tiles_across) * kTileSize;
    const std::uint64_t cols = std::min<std::uint64_t>(kTileSize, width - tx);
    const std::uint64_t rows = std::min<std::uint64_t>(kTileSize, height - ty);
    bool differs = false;
    for (std::uint64_t y = 0; y < rows && !differs; ++y) {
      const std::size_t at = (ty + y) * width + tx;
      differs = std::memcmp(plane.data() + at, before.data() + at, cols) != 0;
    }
    if (!differs) continue;
    TilePixels pixels(kTileBytes, 255);
    for (std::uint64_t y = 0; y < rows; ++y) {
      const std::uint8_t* src = plane.data() + (ty + y) * width + tx;
      std::uint8_t* px = pixels.data() + y * kTileSize * 4;
      for (std::uint64_t x = 0; x < cols; ++x, px += 4) px[0] = px[1] = px[2] = src[x];
    }
    changed.push_back(cell);
    tiles.push_back(tile_from_pixels(app.store, pixels));
  }
  if (changed.empty()) return false;
  if (auto pushed = push_mask_tiles_undo(*content.undo_history, *app.store, layer, changed); !pushed)
    return std::unexpected(pushed.error());
  TileGrid& grid_tiles = layer.mask->tiles;
  for (std::size_t i = 0; i < changed.size(); ++i)
    if (changed[i] < grid_tiles.size()) grid_tiles[changed[i]] = std::move(tiles[i]);
  app.canvas_asks.raster_mask_edited_directly(app, layer.id);
  ++doc.revision;
  doc.change_stamp = draw_layer_change_stamp();
  if (app.gpu) mark_tiles_dirty(*app.gpu->compositor, changed);
  request_app_redraw(app);
  return true;
}

}  // namespace quoril
