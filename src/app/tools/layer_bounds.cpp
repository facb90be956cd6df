/*
 * Measures raster layers by their laid-out text or by their visible pixels, and picks out the
 * chosen layers that align, distribute and export work on. layer_pixel_box reads tiles from the
 * store, while raster_layer_bounds tries the text's frame first and falls back to those pixels.
 * movable_chosen is the shared test behind both the list of movable layers and their count, so the
 * two apply the same rules before a box is measured. The cached variant compares a key built from
 * document state and tile pointers, and measures again when that key differs.
 */
#include "app/tools/layer_bounds.h"

#include <algorithm>
#include <span>

#include "app/app.h"
#include "app/live_document.h"
#include "app/tools/liquefy_host.h"
#include "app/tools/text_tool_host.h"
#include "document/layer_tree.h"
#include "document/layers.h"
#include "document/tile_copy.h"
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

namespace quoril {

std::optional<std::array<float, 4>> layer_pixel_box(TileStore& store, const Layer& layer, std::uint64_t tiles_across) {
  // A width of zero tiles would divide by zero below, where a cell index is split into column and
  // row.
  if (tiles_across == 0 || layer.occupancy.present == 0) return std::nullopt;
  std::optional<std::array<std::uint64_t, 4>> box;  // pixels, x1 and y1 past the last
  for (std::uint64_t cell = 0; cell < layer.tiles.size(); ++cell) {
    const TileRef& tile = layer.tiles[cell];
    if (!tile) continue;
    // Cells run row by row: with 3 tiles across, cell 7 is column 1, row 2, so its corner is
    // (kTileSize, 2 * kTileSize).
    const std::uint64_t x0 = (cell % tiles_across) * kTileSize, y0 = (cell / tiles_across) * kTileSize;
    // A tile inside the box found so far cannot widen it.
    if (box && x0 >= (*box)[0] && y0 >= (*box)[1] && x0 + kTileSize <= (*box)[2] && y0 + kTileSize <= (*box)[3]) continue;
    auto blobs = read_tile_blobs(store, std::span<const TileRef>(&tile, 1));
    // One unreadable tile gives up the whole box, even when others were measured, because a box
    // from the rest could be too small.
    if (!blobs || blobs->size() != 1 || (*blobs)[0].empty()) return std::nullopt;
    const TilePixels pixels = unpack_tile_blob((*blobs)[0]);
    if (pixels.size() < kTileBytes) return std::nullopt;
    std::uint32_t min_x = kTileSize, min_y = kTileSize, max_x = 0, max_y = 0;
    for (std::uint32_t y = 0; y < kTileSize; ++y) {
      const std::uint8_t* row = pixels.data() + std::size_t{y} * kTileSize * 4;
      for (std::uint32_t x = 0; x < kTileSize; ++x) {
        if (row[x * 4 + 3] == 0) continue;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x + 1);
        min_y = std::min(min_y, y);
        // Rows are visited downwards, so the latest row with alpha is the lowest and needs no max.
        // Visible columns 10 to 19 give min_x 10 and max_x 20.
        max_y = y + 1;
      }
    }
    // A fully transparent tile still has its starting minimums and maximums, which would widen the
    // box if they were merged.
    if (max_x == 0) continue;
    const std::array<std::uint64_t, 4> here{x0 + min_x, y0 + min_y, x0 + max_x, y0 + max_y};
    box = box ? std::array{std::min((*box)[0], here[0]), std::min((*box)[1], here[1]), std::max((*box)[2], here[2]),
                           std::max((*box)[3], here[3])}
              : here;
  }
  if (!box) return std::nullopt;
  return std::array{float((*box)[0]), float((*box)[1]), float((*box)[2]), float((*box)[3])};
}

namespace {

bool raster_kind(const Layer& layer) { return !layer.graphic && !layer.fill && !layer.adjustment; }

// A chosen layer align and distribute may move (see movable_chosen_raster_layers).
bool movable_chosen(DocumentsPart& app, std::uint64_t index) {
  const DocumentLayers& doc = app.live->content.layers_state;
  // The range test comes before the visibility test and the layer access, which both use the
  // index.
  if (index == 0 || index >= doc.layers.size() || !layer_is_effectively_visible(doc, index)) return false;
  const Layer& layer = doc.layers[index];
  if (layer.locked || !raster_kind(layer)) return false;
  const bool text = layer.text && !layer.vector_strokes;
  const bool pixels = layer_is_plain(layer) && !layer.placed_image && layer.occupancy.present > 0;
  return (text || pixels) && !layer_transform_keyed_now(app, layer.id);
}

}  // namespace

bool raster_layer_content_chosen(const DocumentsPart& app) {
  if (!app.live) return false;
  const DocumentLayers& doc = app.live->content.layers_state;
  return std::ranges::any_of(doc.selected_layers, [&](std::uint64_t i) {
    // Text counts even when no tile is present. Visibility and index 0 are not tested here, unlike
    // in chosen_raster_layer_ids.
    return i < doc.layers.size() && raster_kind(doc.layers[i]) && (doc.layers[i].text || doc.layers[i].occupancy.present > 0);
  });
}

std::vector<std::uint64_t> chosen_raster_layer_ids(ToolsPart& app) {
  std::vector<std::uint64_t> ids;
  if (!app.live) return ids;
  const DocumentLayers& doc = app.live->content.layers_state;
  // raster_layer_bounds may read tiles, so it runs last, after the cheap tests have dropped what
  // they can.
  for (const std::uint64_t i : doc.selected_layers)
    if (i > 0 && i < doc.layers.size() && layer_is_effectively_visible(doc, i) && raster_layer_bounds(app, i))
      ids.push_back(doc.layers[i].id);
  return ids;
}

std::vector<ChosenRasterLayer> movable_chosen_raster_layers(ToolsPart& app) {
  std::vector<ChosenRasterLayer> out;
  if (!app.live || !app.store) return out;
  const std::vector<std::uint64_t> chosen = app.live->content.layers_state.selected_layers;
  const DocumentLayers& doc = app.live->content.layers_state;
  for (const std::uint64_t i : chosen) {
    if (!movable_chosen(app, i)) continue;
    // A text moves by where its letters are set, so only once the fonts are known.
    const auto box = doc.layers[i].text ? text_layer_laid_out_box(app, doc.layers[i])
                                        : layer_pixel_box(*app.store, doc.layers[i], doc.tiles_across);
    // A text without a laid-out box is left out here, not measured by its pixels as
    // raster_layer_bounds would do.
    if (box) out.push_back({i, *box});
  }
  return out;
}

const std::vector<ChosenRasterLayer>& cached_movable_chosen_raster_layers(ToolsPart& app, ChosenRasterLayerCache& cache) {
  std::vector<std::uintptr_t> key;
  if (app.live && app.store) {
    const DocumentLayers& doc = app.live->content.layers_state;
    key = {doc.identity.value(), doc.revision, doc.change_stamp, text_fonts_known(app) ? 1u : 0u};
    for (const std::uint64_t i : doc.selected_layers) {
      if (i >= doc.layers.size()) continue;
      const Layer& layer = doc.layers[i];
      // The tile count goes in ahead of the tile pointers, so the key shows where one layer's
      // entries end. Shown and unlocked packs to 2, shown and locked to 3.
      key.insert(key.end(), {std::uintptr_t(i), std::uintptr_t(layer.id), std::uintptr_t(layer.text.get()),
                             std::uintptr_t(layer.locked) | std::uintptr_t(layer.visible) << 1, layer.tiles.size()});
      for (const TileRef& tile : layer.tiles) key.push_back(std::uintptr_t(tile.get()));
    }
  }
  // An empty key means no document or no store. The rebuild then returns at once with an empty
  // list, which also clears layers kept from before.
  if (key != cache.key || key.empty()) {
    cache.layers = movable_chosen_raster_layers(app);
    cache.key = std::move(key);
  }
  return cache.layers;
}

std::uint64_t movable_chosen_raster_layer_count(DocumentsPart& app) {
  if (!app.live) return 0;
  const std::vector<std::uint64_t>& chosen = app.live->content.layers_state.selected_layers;
  // Runs the same test as the list but skips the box, so a text whose fonts are not yet known is
  // counted too.
  return std::uint64_t(std::ranges::count_if(chosen, [&](std::uint64_t i) { return movable_chosen(app, i); }));
}

std::optional<std::array<float, 4>> raster_layer_bounds(ToolsPart& app, std::uint64_t layer_index) {
  if (!app.live || !app.store) return std::nullopt;
  const DocumentLayers& doc = app.live->content.layers_state;
  if (layer_index >= doc.layers.size()) return std::nullopt;
  const Layer& layer = doc.layers[layer_index];
  if (!raster_kind(layer)) return std::nullopt;
  if (layer.text)
    if (auto box = text_layer_laid_out_box(app, layer)) return box;
  return layer_pixel_box(*app.store, layer, doc.tiles_across);
}

}  // namespace quoril
