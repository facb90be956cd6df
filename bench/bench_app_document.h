// An App holding one open document of side x side in memory, its last layer the given one and
// active, with an empty undo history: what the benches of the App's per-frame work start from.
#pragma once

#include <memory>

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

}  // namespace quoril::bench
