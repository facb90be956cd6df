#include "app/documents/color_mixing_command.h"

#include "app/app.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "edit/undo_history.h"

namespace quoril {

bool toggle_color_mixing(DocumentsPart& app) {
  if (!app.live || !app.live->content.undo_history || !finish_pending_edits(app)) return false;
  DocumentLayers& doc = app.live->content.layers_state;
  push_undo_entry(*app.live->content.undo_history, ColorMixingEntry{doc.color_mixing});
  doc.color_mixing =
      doc.color_mixing == ColorMixing::StoredValues ? ColorMixing::LinearLight : ColorMixing::StoredValues;
  note_structure_changed(doc);
  app.canvas_needs_composite = true;
  request_app_redraw(app);
  return true;
}

bool mixes_on_stored_values(const DocumentsPart& app) {
  return app.live && app.live->content.layers_state.color_mixing == ColorMixing::StoredValues;
}

}  // namespace quoril
