/*
 * Adds one filled layer to the live document at most once per process, then tells the undo
 * history, the recovery bookkeeping and the compositor about it.
 */
#include "app/test_edit_hook.h"

#include <cstdlib>
#include <string_view>

#include "app/app.h"
#include "app/live_document.h"
#include "app/recovery.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"

namespace quoril {

void apply_test_edit_hook(App& app) {
  static const bool wanted = [] {
    const char* value = std::getenv("QUORIL_TEST_EDIT_LAYER");
    return value && std::string_view(value) == "1";
  }();
  static bool done = false;
  // Calls made before a document and a store exist leave done false, so a later call can still
  // act.
  if (!wanted || done || !app.live || !app.store) return;
  done = true;
  DocumentLayers& doc = app.live->content.layers_state;
  // The post-increment uses up the id, so the next layer created gets a different one.
  Layer layer = make_filled_layer(app.store, doc.next_layer_id++, "Test edit", doc.tile_count, {0.0, 0.0, 1.0, 1.0});
  layer.occupancy = tile_occupancy(layer.tiles, doc.tiles_across);
  note_structure_changed(doc);
  doc.layers.push_back(std::move(layer));
  if (app.live->content.undo_history) record_change_without_undo(*app.live->content.undo_history);
  note_layer_change(app, std::chrono::steady_clock::now());
  app.canvas_needs_composite = true;
  request_app_redraw(app);
}

}  // namespace quoril
