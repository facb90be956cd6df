/*
 * Blends a finished stroke into the active layer's raster mask on the CPU, tile by tile.
 * commit_mask_stroke checks the layer and the buffer, works out which tiles the stroke touches,
 * records them for undo and only then writes, with mask_value_after giving the arithmetic for one
 * pixel. The undo entry has to be pushed before the vector mask is converted and before a tile is
 * replaced, because it must hold the state before both. Tiles in which no pixel changes are
 * neither stored again nor reported.
 */
#include "app/tools/mask_paint.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "canvas/cpu/stroke_merge.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "common/process_values.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_snapshots.h"
#include "vector/vector_mask.h"

namespace quoril {

// With value 255, black paint and cover 0.5 the sum is 1.0 * 0.5 + 0 * 0.5 = 0.5, and 127.5 rounds
// to 128. Erasing leaves the goal at 0, so the stroke's colour plays no part in it.
std::uint8_t mask_value_after(std::uint8_t value, const std::uint8_t* stroke_px, float cover, bool erase) {
  float goal = 0.0f;
  if (!erase) {
    // The luminance weights of the compositor's blend formulas, on linear light.
    const auto& lin = srgb_to_linear_table();
    goal = 0.3f * lin[stroke_px[0]] + 0.59f * lin[stroke_px[1]] + 0.11f * lin[stroke_px[2]];
  }
  const float c = std::clamp(cover, 0.0f, 1.0f);
  const float v = value / 255.0f * (1.0f - c) + goal * c;
  return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0l, 255l));
}

std::expected<std::vector<std::uint64_t>, GpuTileError> commit_mask_stroke(DocumentLayers& doc, UndoHistory& history,
                                                                           const std::shared_ptr<TileStore>& store,
                                                                           const MaskStroke& stroke) {
  std::vector<std::uint64_t> changed;
  if (doc.active_layer >= doc.layers.size() || !store) return changed;
  Layer& layer = doc.layers[doc.active_layer];
  if (layer.locked || !layer.mask || !layer.mask->enabled) return changed;
  // A stroke that lays nothing down leaves the mask as it is: no step, and a vector mask
  // stays a vector mask.
  if (!(stroke.opacity > 0.0f)) return changed;
  const StrokeMerge merge{stroke.stroke_rgba, stroke.width, stroke.height, stroke.rect, stroke.opacity,
                          StrokeMergeMode::Paint, stroke.layout_shift};
  const PixelLayout layout = merge.layout();
  if (stroke.stroke_rgba.size() < layout.pixels() * 4) return changed;
  std::vector<std::uint64_t> cells = stroke_tiles(merge);
  // Cells past the end of the mask's own grid are dropped, so that indexing tiles by cell below
  // stays in range.
  std::erase_if(cells, [&](std::uint64_t c) { return c >= layer.mask->tiles.size(); });
  if (cells.empty()) return changed;
  if (auto pushed = push_mask_tiles_undo(history, *store, layer, cells); !pushed) return std::unexpected(pushed.error());
  // Painting the raster mask of a vector-masked layer turns it into pixels; the entry just
  // pushed holds the vector mask, so one undo brings the points back.
  convert_vector_mask_to_raster(doc, layer.id);

  const GridSize grid = grid_size_for_canvas(stroke.width, stroke.height);
  const float opacity = std::clamp(std::isnan(stroke.opacity) ? 0.0f : stroke.opacity, 0.0f, 1.0f);
  // The rectangle is inclusive, so the last column is width - 1: on a canvas 100 wide an x1 of 100
  // becomes 99.
  const std::uint64_t rx1 = std::min<std::uint64_t>(stroke.rect.x1, stroke.width - 1);
  const std::uint64_t ry1 = std::min<std::uint64_t>(stroke.rect.y1, stroke.height - 1);
  TileGrid& tiles = layer.mask->tiles;
  for (const std::uint64_t cell : cells) {
    const std::uint64_t tx = (cell % grid.tiles_across) * kTileSize, ty = (cell / grid.tiles_across) * kTileSize;
    const std::uint64_t x0 = std::max<std::uint64_t>(tx, stroke.rect.x0), x1 = std::min(tx + kTileSize - 1, rx1);
    const std::uint64_t y0 = std::max<std::uint64_t>(ty, stroke.rect.y0), y1 = std::min(ty + kTileSize - 1, ry1);
    TilePixels pixels;
    if (const TileRef& old = tiles[cell]) {
      std::lock_guard lock(old->mutex);
      pixels = unpack_tile_blob(old->state.packed);
    } else {
      pixels.assign(kTileBytes, 255);  // an empty cell reveals
    }
    bool any = false;
    for_each_run(layout, {x0, y0, x1, y1}, [&](std::uint64_t x, std::uint64_t y, std::size_t at, std::size_t n) {
      const std::uint8_t* st = stroke.stroke_rgba.data() + at * 4;
      // The stroke buffer is addressed by canvas position, the tile by the offset from its corner
      // (tx, ty), so the two pointers are worked out separately for each run.
      std::uint8_t* px = pixels.data() + ((y - ty) * kTileSize + (x - tx)) * 4;
      for (std::size_t k = 0; k < n; ++k, st += 4, px += 4) {
        if (st[3] == 0) continue;
        const std::uint8_t v = mask_value_after(px[0], st, st[3] / 255.0f * opacity, stroke.erase);
        // An equal value is skipped only if all three colour channels hold it and alpha is 255; a
        // pixel that differs there is rewritten and counts as a change.
        if (v == px[0] && px[1] == v && px[2] == v && px[3] == 255) continue;
        px[0] = px[1] = px[2] = v;
        px[3] = 255;
        any = true;
      }
    });
    if (!any) continue;
    const bool reveals_all = std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 255; });
    tiles[cell] = reveals_all ? TileRef{} : tile_from_pixels(store, pixels);
    changed.push_back(cell);
  }
  if (!changed.empty()) doc.change_stamp = draw_layer_change_stamp();
  return changed;
}

}  // namespace quoril
