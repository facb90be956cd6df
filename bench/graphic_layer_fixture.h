// Shared pieces of the vector benchmarks: random objects spread over a square canvas, and a
// graphic layer holding them with an empty cell for every tile, the artwork not drawn yet.
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "document/layers.h"
#include "document/tile_grid.h"
#include "vector/document_records.h"
#include "vector/vector_node.h"

namespace quoril::bench {

enum class RandomObjectKind : std::uint8_t {
  FilledSquares,  // four corners, one fill, 4 to 40 units
  StrokedCurves,  // a closed three-anchor curve with a fill and a 2-unit black stroke, 4 to 60 units
};

// `count` objects with ids 1 to count, the same for the same seed.
inline VectorNodeList random_objects(std::uint32_t seed, std::uint32_t side, std::size_t count, RandomObjectKind kind) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(0.0f, float(side));
  std::uniform_real_distribution<float> size(4.0f, kind == RandomObjectKind::FilledSquares ? 40.0f : 60.0f);
  VectorNodeList nodes;
  nodes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    VectorObject o;
    o.id = i + 1;
    const float x = pos(rng), y = pos(rng), s = size(rng);
    SubPath sp;
    sp.closed = true;
    AppearanceItem fill;
    if (kind == RandomObjectKind::FilledSquares) {
      for (VectorPoint p : {VectorPoint{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}) sp.anchors.push_back({p, p, p});
      fill.paint = SolidPaint{{std::uint8_t(i), 90, 200, 255}, std::nullopt, 1.0f};
      o.appearance.rows = {fill};
    } else {
      sp.anchors = {{{x, y}, {x, y}, {x + s, y}},
                    {{x + s, y + s}, {x + s, y}, {x, y + s}, AnchorKind::Smooth},
                    {{x, y + s * 1.5f}, {x, y + s}, {x, y + s}}};
      fill.paint = SolidPaint{{std::uint8_t(i), std::uint8_t(i * 7), 200, 220}, std::nullopt, 1.0f};
      AppearanceItem stroke;
      stroke.kind = AppearanceRowKind::Stroke;
      stroke.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
      stroke.width = 2;
      o.appearance.rows = {fill, stroke};
    }
    o.subpaths = {sp};
    nodes.push_back(make_vector_node(std::move(o)));
  }
  return nodes;
}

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
