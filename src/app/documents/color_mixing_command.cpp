/*
 * Switches how the live document mixes colours. Both toggles pick a target mode from the current
 * one and go through one setter, which records the undo step, renders graphic layers again and
 * asks for a composite.
 */
#include "app/documents/color_mixing_command.h"

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "edit/undo_history.h"

namespace quoril {

namespace {

bool set_color_mixing(DocumentsPart& app, ColorMixing mixing) {
  // Pending edits are finished only once there is a document with a history; if they cannot be,
  // the mode stays as it was.
  if (!app.live || !app.live->content.undo_history || !finish_pending_edits(app)) return false;
  DocumentLayers& doc = app.live->content.layers_state;
  // The entry holds the old mode, so it must be pushed before the assignment below.
  push_undo_entry(*app.live->content.undo_history, ColorMixingEntry{doc.color_mixing});
  doc.color_mixing = mixing;
  // The objects of graphic layers mix among themselves as the layers do.
  const LoadedDocument& content = app.live->content;
  for (Layer& layer : doc.layers)
    if (layer.graphic)
      render_vector_layer_tiles(layer, app.store, content.width, content.height, std::nullopt, doc.symbols,
                                doc.color_mixing);
  note_structure_changed(doc);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
  return true;
}

bool mixes(const DocumentsPart& app, ColorMixing mixing) {
  return app.live && app.live->content.layers_state.color_mixing == mixing;
}

}  // namespace

bool toggle_color_mixing(DocumentsPart& app) {
  // Starting from LinearModes, the first call gives StoredValues and the second LinearLight, so
  // two calls do not always restore the starting mode.
  return set_color_mixing(app, mixes(app, ColorMixing::StoredValues) ? ColorMixing::LinearLight : ColorMixing::StoredValues);
}

bool mixes_on_stored_values(const DocumentsPart& app) { return mixes(app, ColorMixing::StoredValues); }

bool toggle_linear_modes(DocumentsPart& app) {
  return set_color_mixing(app, mixes(app, ColorMixing::LinearModes) ? ColorMixing::LinearLight : ColorMixing::LinearModes);
}

bool modes_on_linear_values(const DocumentsPart& app) { return mixes(app, ColorMixing::LinearModes); }

}  // namespace quoril
