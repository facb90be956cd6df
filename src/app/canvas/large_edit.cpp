#include "app/canvas/large_edit.h"

#include <algorithm>

#include "app/app.h"
#include "canvas/coarse_composite.h"
#include "canvas/compositor.h"

namespace quoril {

namespace {

std::vector<const Tile*> addresses(const TileGrid& grid) {
  std::vector<const Tile*> out(grid.size());
  std::ranges::transform(grid, out.begin(), [](const TileRef& t) { return t.get(); });
  return out;
}

TilesLook::LayerLook look_at(const Layer& layer) {
  return {layer.id, layer.opacity, layer.blend_mode, layer.visible, addresses(layer.tiles),
          layer.mask ? addresses(layer.mask->tiles) : std::vector<const Tile*>{}};
}

}  // namespace

TilesLook look_at_tiles(const DocumentLayers& doc) {
  TilesLook look;
  look.cells = doc.tile_count;
  look.layers.reserve(doc.layers.size());
  for (const Layer& layer : doc.layers) look.layers.push_back(look_at(layer));
  return look;
}

std::uint64_t cells_changed_since(const TilesLook& before, const DocumentLayers& now) {
  // Another canvas size: every cell is another picture.
  if (before.cells != now.tile_count) return std::max(before.cells, now.tile_count);
  std::vector<std::uint8_t> changed(now.tile_count, 0);
  const auto mark_present = [&](const std::vector<const Tile*>& tiles) {
    for (std::size_t i = 0; i < tiles.size() && i < changed.size(); ++i)
      if (tiles[i]) changed[i] = 1;
  };
  const auto mark_different = [&](const std::vector<const Tile*>& a, const std::vector<const Tile*>& b) {
    for (std::size_t i = 0; i < changed.size(); ++i)
      if ((i < a.size() ? a[i] : nullptr) != (i < b.size() ? b[i] : nullptr)) changed[i] = 1;
  };
  std::vector<std::uint8_t> matched(before.layers.size(), 0);
  for (const Layer& layer : now.layers) {
    const TilesLook::LayerLook after = look_at(layer);
    const auto was = std::ranges::find(before.layers, layer.id, &TilesLook::LayerLook::id);
    if (was == before.layers.end() || was->opacity != after.opacity || was->blend_mode != after.blend_mode ||
        was->visible != after.visible) {
      mark_present(after.tiles);
      if (was != before.layers.end()) mark_present(was->tiles);
    } else {
      mark_different(was->tiles, after.tiles);
      mark_different(was->mask, after.mask);
    }
    if (was != before.layers.end()) matched[std::size_t(was - before.layers.begin())] = 1;
  }
  for (std::size_t i = 0; i < before.layers.size(); ++i)
    if (!matched[i]) mark_present(before.layers[i].tiles);
  // Layers in another order over each other: where each one moved, the stack is another.
  std::vector<std::uint64_t> order_before, order_now;
  for (std::size_t i = 0; i < before.layers.size(); ++i)
    if (matched[i]) order_before.push_back(before.layers[i].id);
  for (const Layer& layer : now.layers)
    if (std::ranges::find(before.layers, layer.id, &TilesLook::LayerLook::id) != before.layers.end())
      order_now.push_back(layer.id);
  for (std::size_t k = 0; k < order_now.size(); ++k)
    if (order_now[k] != order_before[k])
      mark_present(std::ranges::find(before.layers, order_now[k], &TilesLook::LayerLook::id)->tiles);
  return std::uint64_t(std::ranges::count(changed, 1));
}

void show_large_edit_whole(CanvasPart& app, std::uint64_t cells_changed) {
  if (cells_changed <= kCoarseAfterTiles || !app.gpu || !app.gpu->compositor) return;
  ask_coarse_picture_of_edit(*app.gpu->compositor);
}

}  // namespace quoril
