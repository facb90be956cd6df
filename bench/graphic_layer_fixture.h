// A graphic layer of the given nodes for the vector benchmarks: an empty cell for every tile
// of a side x side canvas, the artwork not drawn yet.
#pragma once

#include <memory>

#include "document/layers.h"
#include "document/tile_grid.h"
#include "vector/document_records.h"
#include "vector/vector_node.h"

namespace quoril::bench {

inline Layer graphic_layer(const VectorNodeList& nodes, std::uint32_t side) {
  const GridSize grid = grid_size_for_canvas(side, side);
  Layer layer;
  layer.id = 1;
  layer.tiles.assign(grid.tile_count, nullptr);
  layer.occupancy = tile_occupancy(layer.tiles, grid.tiles_across);
  auto content = std::make_shared<GraphicContent>();
  content->nodes = nodes;
  layer.graphic = content;
  return layer;
}

}  // namespace quoril::bench
