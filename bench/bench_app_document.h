// An App holding one open document of side x side in memory, its last layer the given one and
// active, with an empty undo history: what the benches of the App's per-frame work start from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/live_document.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "tiles/tile_store.h"

namespace quoril::bench {

inline void open_bench_document(App& app, std::uint32_t side, Layer layer) {
  app.store = make_tile_store(nullptr, 64);
  auto doc = std::make_unique<OpenDocument>();
  doc->content.layers_state = build_new_document(app.store, side, side, std::nullopt);
  doc->content.undo_history = make_empty_undo_history();
  doc->content.width = side;
  doc->content.height = side;
  doc->content.layers_state.layers.push_back(std::move(layer));
  doc->content.layers_state.active_layer = doc->content.layers_state.layers.size() - 1;
  app.live = std::move(doc);
}

// Layer `index` of a painting of `cells` cells at 80% opacity: each cell takes the tile
// `tile_of(k)` picks for k = cell x 7 + index x 5, so each layer repeats its pool differently.
inline Layer painted_bench_layer(std::size_t index, std::uint64_t cells,
                                 const std::function<TileRef(std::uint64_t)>& tile_of) {
  Layer layer;
  layer.id = 1000 + index;
  layer.name = "Layer " + std::to_string(index + 1);
  layer.opacity = 0.8f;
  for (std::uint64_t c = 0; c < cells; ++c) layer.tiles.push_back(tile_of(c * 7 + index * 5));
  return layer;
}

}  // namespace quoril::bench
