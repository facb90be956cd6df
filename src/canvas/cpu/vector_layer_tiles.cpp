#include "canvas/cpu/vector_layer_tiles.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "canvas/cpu/vector_raster.h"
#include "canvas/tiles/tile.h"
#include "common/numeric.h"
#include "document/tile_grid.h"
#include "edit/undo_entry.h"
#include "edit/undo_history.h"
#include "vector/tree_walk.h"

namespace quoril {

std::vector<std::uint64_t> render_vector_layer_tiles(Layer& layer, const std::shared_ptr<TileStore>& store,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::optional<std::array<float, 4>> region,
                                                     std::span<const std::shared_ptr<const SymbolDefinition>> symbols) {
  if (!layer.graphic || width == 0 || height == 0) return {};
  const GridSize grid = grid_size_for_canvas(width, height);
  std::array<float, 4> r = region.value_or(std::array<float, 4>{0, 0, float(width - 1), float(height - 1)});
  if (!(r[2] >= 0 && r[3] >= 0 && r[0] < float(width) && r[1] < float(height) && r[0] <= r[2] && r[1] <= r[3])) return {};
  auto clamp_to = [](float v, std::uint32_t size) {
    return saturating_cast<std::uint64_t>(std::clamp(v, 0.0f, float(size - 1)));
  };
  std::vector<std::uint64_t> cells = tiles_in_rect(clamp_to(r[0], width), clamp_to(r[1], height), clamp_to(r[2], width),
                                                   clamp_to(r[3], height), grid.tiles_across, grid.tiles_down);
  const std::vector<DrawItem> items = build_draw_list(layer.graphic->nodes);
  // Each pattern is drawn once per re-render, however many tiles and objects use it.
  const PatternTileCache patterns = render_pattern_tiles(layer.graphic->nodes, symbols);
  std::vector<std::uint8_t> tile(kTileBytes);
  DrawBoundsMemo bounds;  // each object measured once for all the tiles
  for (std::uint64_t cell : cells) {
    if (cell >= layer.tiles.size()) continue;
    const std::int64_t x0 = std::int64_t(cell % grid.tiles_across) * kTileSize;
    const std::int64_t y0 = std::int64_t(cell / grid.tiles_across) * kTileSize;
    CanvasRegion area{x0, y0, std::min<std::int64_t>(x0 + kTileSize, width), std::min<std::int64_t>(y0 + kTileSize, height)};
    std::vector<std::uint8_t> pixels = items.empty() ? std::vector<std::uint8_t>{} : render_vector_region(items, area, &patterns, &bounds);
    bool any = std::any_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b != 0; });
    if (!any) {
      set_layer_cell(layer, cell, nullptr);
      continue;
    }
    std::fill(tile.begin(), tile.end(), 0);
    const std::size_t row_bytes = std::size_t(area.width()) * 4;
    for (std::int64_t y = 0; y < area.height(); ++y)
      std::copy_n(&pixels[std::size_t(y) * row_bytes], row_bytes, &tile[std::size_t(y) * kTileSize * 4]);
    set_layer_cell(layer, cell, tile_from_pixels(store, tile));
  }
  return cells;
}

namespace {

// The canvas bounds of what the nodes paint, hidden parts included (they may just have been
// shown or hidden).
void add_list_bounds(const VectorNodeList& list, std::optional<std::array<float, 4>>& bounds) {
  struct Level {
    const VectorNodeList* list;
    std::size_t next;
    VectorTransform to_root;
  };
  std::vector<Level> stack{{&list, 0, kIdentityTransform}};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.list->size()) {
      stack.pop_back();
      continue;
    }
    const VectorNode& n = *(*top.list)[top.next++];
    if (const VectorGroup* g = n.group()) {
      stack.push_back({&g->children, 0, compose_transforms(top.to_root, g->transform)});
      continue;
    }
    auto b = object_paint_bounds(*n.object(), compose_transforms(top.to_root, n.object()->transform));
    if (!b) continue;
    if (!bounds)
      bounds = b;
    else
      bounds = std::array<float, 4>{std::min((*bounds)[0], (*b)[0]), std::min((*bounds)[1], (*b)[1]),
                                    std::max((*bounds)[2], (*b)[2]), std::max((*bounds)[3], (*b)[3])};
  }
}

}  // namespace

bool commit_vector_artwork(DocumentLayers& doc, UndoHistory& history, std::uint64_t layer_index,
                           std::vector<std::shared_ptr<const VectorNode>> nodes,
                           const std::shared_ptr<TileStore>& store, std::uint32_t width, std::uint32_t height) {
  if (layer_index >= doc.layers.size() || !doc.layers[layer_index].graphic) return false;
  Layer& layer = doc.layers[layer_index];
  const VectorNodeList& old_nodes = layer.graphic->nodes;
  // Top-level nodes are replaced, never changed in place, when anything below them changes:
  // the ones that are not in both lists are what moved, appeared or went.
  std::unordered_set<const VectorNode*> before, after;
  for (const auto& n : old_nodes) before.insert(n.get());
  for (const auto& n : nodes) after.insert(n.get());
  VectorNodeList went, came;
  for (const auto& n : old_nodes)
    if (!after.contains(n.get())) went.push_back(n);
  for (const auto& n : nodes)
    if (!before.contains(n.get())) came.push_back(n);
  std::optional<std::array<float, 4>> changed;
  add_list_bounds(went, changed);
  add_list_bounds(came, changed);
  // A reorder changes no bounds but what lies on top: the whole layer draws again.
  bool reordered = old_nodes.size() == nodes.size() && !changed && old_nodes != nodes;

  auto content = std::make_shared<GraphicContent>(*layer.graphic);
  VectorLayerArtworkEntry entry;
  entry.layer_id = layer.id;
  entry.objects = std::exchange(content->nodes, std::move(nodes));
  entry.selection = history.object_selection_slot;
  layer.graphic = std::move(content);
  ++doc.revision;
  push_undo_entry(history, std::move(entry));
  if (changed || reordered) render_vector_layer_tiles(layer, store, width, height, reordered ? std::nullopt : changed, doc.symbols);
  return true;
}

}  // namespace quoril
