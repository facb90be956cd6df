/*
 * Blends a finished stroke into copies of the layer tiles it covers and installs the results in
 * the layer. The stroke's clipped rectangle gives an ascending list of grid cells, and that order
 * ties the old tiles, the merged tiles and the reported cells together by index. Each cell is
 * unpacked, blended pixel by pixel in linear light and repacked on a worker thread, and the layer
 * itself is written afterwards in a plain loop. A null merged tile means the cell stays as it is.
 */
#include "canvas/cpu/stroke_merge.h"

#include "tiles/tile.h"
#include "common/process_values.h"
#include "document/layers.h"
#include "document/tile_grid.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace quoril {
namespace {

// Near black the curve climbs 12.92 * 255 / 16384, about 0.2 of a byte per step, so no byte value
// is skipped.
constexpr std::size_t kEncodeSteps = 1 << 14;

// Linear value quantised to 14 bits -> sRGB byte, exact to the nearest byte at the table's
// resolution; built once.
const std::array<std::uint8_t, kEncodeSteps + 1>& encode_table() {
  // The first call may come from several merge workers at once; a function-local static is still
  // initialised exactly once.
  static const auto table = [] {
    std::array<std::uint8_t, kEncodeSteps + 1> t{};
    for (std::size_t i = 0; i <= kEncodeSteps; ++i) {
      const double v = double(i) / kEncodeSteps;
      const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
      t[i] = static_cast<std::uint8_t>(std::clamp(e * 255.0 + 0.5, 0.0, 255.0));
    }
    return t;
  }();
  return table;
}

}  // namespace

std::uint8_t linear_to_srgb_byte(float linear) {
  const float v = std::clamp(linear, 0.0f, 1.0f);  // NaN falls through to 0 below
  if (!(v > 0.0f)) return 0;
  // 1.0 lands on index 16384, which is why the table has one extra entry; 0.5 lands on 8192 and
  // gives byte 188.
  return encode_table()[static_cast<std::size_t>(v * kEncodeSteps + 0.5f)];
}

void merge_stroke_pixel(std::uint8_t* px, const std::uint8_t* st, float cover, StrokeMergeMode mode,
                        bool keep_alpha) {
  // Written as a negation so that a NaN cover also leaves the pixel untouched.
  if (!(cover > 0.0f)) return;
  cover = std::min(cover, 1.0f);
  const auto& lin = srgb_to_linear_table();
  float r = lin[px[0]], g = lin[px[1]], b = lin[px[2]], a = px[3] / 255.0f;
  const float old_a = a;
  if (mode == StrokeMergeMode::Erase) {
    const float k = 1.0f - cover;
    // Premultiplied colour and alpha shrink by the same factor, so the straight colour of what
    // remains is unchanged.
    r *= k, g *= k, b *= k, a *= k;
  } else {
    const float k = 1.0f - cover;
    // The stroke colour is straight, so it is multiplied by cover here. White at cover 0.5 over an
    // empty pixel gives linear 0.5, stored as 188, with alpha 128.
    r = lin[st[0]] * cover + r * k;
    g = lin[st[1]] * cover + g * k;
    b = lin[st[2]] * cover + b * k;
    a = cover + a * k;
  }
  if (keep_alpha) {
    // Only the colour changes: the straight colour at the old alpha.
    const float s = a > 0.0f ? old_a / a : 0.0f;
    // Painting at cover 0.5 over alpha 0.5 gives a = 0.75, so colour is scaled by 2/3 to fit alpha
    // 0.5 again. A fully transparent pixel gets s = 0 and stays empty.
    r *= s, g *= s, b *= s, a = old_a;
  }
  px[0] = linear_to_srgb_byte(r);
  px[1] = linear_to_srgb_byte(g);
  px[2] = linear_to_srgb_byte(b);
  // Alpha is stored linearly, without the sRGB curve.
  px[3] = static_cast<std::uint8_t>(std::clamp(a * 255.0f + 0.5f, 0.0f, 255.0f));
}

namespace {

std::optional<PixelRect> clipped(const StrokeMerge& m) {
  // Rejecting zero sizes first keeps the width - 1 and height - 1 below from wrapping around.
  if (m.width == 0 || m.height == 0 || m.rect.x0 >= m.width || m.rect.y0 >= m.height) return std::nullopt;
  if (m.rect.x1 < m.rect.x0 || m.rect.y1 < m.rect.y0) return std::nullopt;
  return PixelRect{m.rect.x0, m.rect.y0, std::min<std::uint64_t>(m.rect.x1, m.width - 1),
                   std::min<std::uint64_t>(m.rect.y1, m.height - 1)};
}

}  // namespace

std::vector<std::uint64_t> stroke_tiles(const StrokeMerge& merge) {
  const auto r = clipped(merge);
  if (!r) return {};
  const GridSize grid = grid_size_for_canvas(merge.width, merge.height);
  return tiles_in_rect(r->x0, r->y0, r->x1, r->y1, grid.tiles_across, grid.tiles_down);
}

std::vector<TileRef> merge_stroke_tiles(std::span<const TileRef> old_tiles, bool keep_alpha,
                                        const std::shared_ptr<TileStore>& store, const StrokeMerge& merge) {
  const std::vector<std::uint64_t> cells = stroke_tiles(merge);
  std::vector<TileRef> merged(cells.size());
  const auto r = clipped(merge);
  // Old tiles are paired with cells by index, so a list of another length cannot be matched and
  // every result stays null.
  if (!r || old_tiles.size() != cells.size()) return merged;
  const PixelLayout layout = merge.layout();
  if (merge.stroke_rgba.size() < layout.pixels() * 4) return merged;
  const GridSize grid = grid_size_for_canvas(merge.width, merge.height);
  // std::clamp would pass NaN through, hence the separate test.
  const float opacity = std::clamp(std::isnan(merge.opacity) ? 0.0f : merge.opacity, 0.0f, 1.0f);
  // The cells are merged and packed on all cores (a stroke across the largest canvas touches
  // hundreds of tiles, a quarter second on one core).
  tbb::parallel_for(std::size_t{0}, cells.size(), [&](std::size_t i) {
    const std::uint64_t cell = cells[i];
    // With 3 tiles across, cell 7 is column 1, row 2; tx and ty are that tile's top left canvas
    // pixel.
    const std::uint64_t tx = (cell % grid.tiles_across) * kTileSize, ty = (cell / grid.tiles_across) * kTileSize;
    const std::uint64_t x0 = std::max(tx, r->x0), x1 = std::min(tx + kTileSize - 1, r->x1);
    const std::uint64_t y0 = std::max(ty, r->y0), y1 = std::min(ty + kTileSize - 1, r->y1);
    const TileRef& old = old_tiles[i];
    // Erasing or recolouring an empty cell changes nothing.
    if (!old && (merge.mode == StrokeMergeMode::Erase || keep_alpha)) return;
    TilePixels pixels;
    if (old) {
      // The lock covers only the unpacking; blending then works on a private buffer.
      std::lock_guard lock(old->mutex);
      pixels = unpack_tile_blob(old->state.packed);
    } else {
      pixels.assign(kTileBytes, 0);
    }
    bool any = false;
    for_each_run(layout, {x0, y0, x1, y1}, [&](std::uint64_t x, std::uint64_t y, std::size_t at, std::size_t n) {
      const std::uint8_t* st = merge.stroke_rgba.data() + at * 4;
      std::uint8_t* px = pixels.data() + ((y - ty) * kTileSize + (x - tx)) * 4;
      for (std::size_t k = 0; k < n; ++k, st += 4, px += 4) {
        if (st[3] == 0) continue;
        merge_stroke_pixel(px, st, st[3] / 255.0f * opacity, merge.mode, keep_alpha);
        any = true;
      }
    });
    // Each worker writes only its own slot, so the vector needs no lock. A cell where the stroke
    // is fully transparent keeps its null.
    if (any) merged[i] = tile_from_pixels(store, pixels);
  });
  return merged;
}

std::vector<std::uint64_t> set_merged_stroke_tiles(Layer& layer, std::span<const std::uint64_t> cells,
                                                   std::vector<TileRef> merged) {
  std::vector<std::uint64_t> changed;
  for (std::size_t i = 0; i < cells.size() && i < merged.size(); ++i) {
    // Null is skipped here, whereas set_vector_layer_cells takes it as an emptied cell.
    if (!merged[i] || cells[i] >= layer.tiles.size()) continue;
    set_layer_cell(layer, cells[i], std::move(merged[i]));
    changed.push_back(cells[i]);
  }
  return changed;
}

std::vector<std::uint64_t> merge_stroke_into_layer(DocumentLayers& doc, std::uint64_t layer_index,
                                                   const std::shared_ptr<TileStore>& store,
                                                   const StrokeMerge& merge) {
  if (layer_index >= doc.layers.size()) return {};
  Layer& layer = doc.layers[layer_index];
  const std::vector<std::uint64_t> cells = stroke_tiles(merge);
  // Slots start null, so a cell beyond the layer's tile list counts as empty and is dropped again
  // when the tiles are set.
  std::vector<TileRef> old(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (cells[i] < layer.tiles.size()) old[i] = layer.tiles[cells[i]];
  return set_merged_stroke_tiles(layer, cells, merge_stroke_tiles(old, layer.transparency_locked, store, merge));
}

}  // namespace quoril
