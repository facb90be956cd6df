// The document side of vector (editable stroke) layers: New Vector Layer, which layers refuse
// raster work, and the notice's "Rasterize Layer" answer.
//
// A layer holds vector strokes in two ways: a live stroke record on the layer, or the
// document's set of lines for the layer (read from the file, drawn by the brush, edited by the
// line commands of stroke_lines_host.h). Either way the layer's tiles already hold the pixels
// the strokes show, so rasterizing keeps the tiles and drops the strokes.
#include <algorithm>
#include <memory>

#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/live_document.h"
#include "tiles/tile_store.h"
#include "document_commands/command_support.h"
#include "document/layer_tree.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "ui/commands/localisation.h"

namespace quoril {

namespace {

Layer* live_active_layer(DocumentsPart& app) {
  if (!app.live) return nullptr;
  DocumentLayers& layers = app.live->content.layers_state;
  return layers.active_layer < layers.layers.size() ? &layers.layers[layers.active_layer] : nullptr;
}

bool carries_vector_strokes(const LoadedDocument& doc, std::uint64_t layer_id) {
  if (!doc.carried) return false;
  const auto& sets = doc.carried->record.vector_strokes;
  return std::any_of(sets.begin(), sets.end(), [&](const VStrokeSet& s) { return s.layer_id == layer_id; });
}

bool holds_vector_strokes(const LoadedDocument& doc, const Layer& layer) {
  return layer.vector_strokes != nullptr || carries_vector_strokes(doc, layer.id);
}

}  // namespace

bool active_layer_holds_strokes(const DocumentsPart& app) {
  if (!app.live) return false;
  const DocumentLayers& layers = app.live->content.layers_state;
  return layers.active_layer < layers.layers.size() &&
         holds_vector_strokes(app.live->content, layers.layers[layers.active_layer]);
}

bool refuse_on_vector_strokes_layer(DocumentsPart& app, std::string_view what) {
  if (!active_layer_holds_strokes(app)) return false;
  show_vector_layer_notice(app, what);
  return true;
}

bool add_vector_layer(DocumentsPart& app, LayerCommandContext& ctx) {
  if (!app.live || !command_support::command_guard_passes(ctx)) return false;
  command_support::prepare(ctx);
  if (tile_store_fault(*ctx.tiles)) return false;
  LoadedDocument& doc = app.live->content;
  DocumentLayers& layers = doc.layers_state;
  // The layer is a vector layer by the stroke set the document carries for it: the set is
  // saved with the layer, so the layer reopens as a vector layer, and the undo step puts the
  // document's sets back as they were when it takes the layer away.
  const auto before = doc.carried ? doc.carried->record.vector_strokes : std::vector<VStrokeSet>{};
  begin_undo_group(ctx.history);
  const std::uint64_t index =
      add_named_raster_layer(layers, layers.active_layer + 1, next_numbered_name(layers, "Vector "));
  push_undo_entry(ctx.history, LayerAddedEntry{index, layers.layers[index].id});
  push_undo_entry(ctx.history, RecordedStrokesEntry{std::make_shared<const std::vector<VStrokeSet>>(before)});
  auto carried = doc.carried ? std::make_shared<CarriedRecords>(*doc.carried) : std::make_shared<CarriedRecords>();
  carried->record.vector_strokes.push_back(VStrokeSet{layers.layers[index].id, 0, {}});
  doc.carried = std::move(carried);
  end_undo_group(ctx.history);
  command_support::invalidate(ctx);
  return true;
}

bool rasterize_active_vector_layer(DocumentsPart& app) {
  Layer* layer = live_active_layer(app);
  if (layer == nullptr) return false;
  LoadedDocument& doc = app.live->content;
  if (!doc.undo_history || !holds_vector_strokes(doc, *layer)) return false;
  if (layer->locked) {
    show_status(app, std::string(tr("dialog.rasterize.locked")), std::string(tr("dialog.rasterize.unlock")), true);
    return false;
  }
  // One undo step brings back whichever strokes the layer held.
  begin_undo_group(*doc.undo_history);
  if (layer->vector_strokes) {
    push_undo_entry(*doc.undo_history, VectorLayerRecordEntry{std::move(layer->vector_strokes), layer->id});
    layer->vector_strokes = nullptr;
  }
  if (carries_vector_strokes(doc, layer->id)) {
    // The carried records are shared with saves in flight: the document takes a copy
    // without this layer's strokes, and the undo step keeps the list as it was.
    push_undo_entry(*doc.undo_history,
                    RecordedStrokesEntry{std::make_shared<const std::vector<VStrokeSet>>(doc.carried->record.vector_strokes)});
    auto carried = std::make_shared<CarriedRecords>(*doc.carried);
    std::erase_if(carried->record.vector_strokes, [&](const VStrokeSet& s) { return s.layer_id == layer->id; });
    doc.carried = std::move(carried);
  }
  end_undo_group(*doc.undo_history);
  note_structure_changed(doc.layers_state);
  request_app_redraw(app);
  return true;
}

}  // namespace quoril
