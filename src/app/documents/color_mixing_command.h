// The document's colour mixing as a command: linear light or on the stored values, toggled
// as one undoable step.
#pragma once

namespace quoril {

struct DocumentsPart;

// Switches the live document between mixing in linear light and on its stored values, as
// one undo step, and redraws the canvas; false when there is no document to change.
bool toggle_color_mixing(DocumentsPart& app);
bool mixes_on_stored_values(const DocumentsPart& app);

}  // namespace quoril
