// The document's colour mixing as a command: linear light, on the stored values, or linear
// light with the blend modes on the linear values, each switch one undoable step.
#pragma once

namespace quoril {

struct DocumentsPart;

// Switches the live document between mixing in linear light and on its stored values, as
// one undo step, and redraws the canvas; false when there is no document to change. A
// document with its modes on linear values goes to the stored values.
bool toggle_color_mixing(DocumentsPart& app);
bool mixes_on_stored_values(const DocumentsPart& app);
// The same between linear light with the modes on the encoded colour and with the modes on the
// linear values; a document on its stored values goes to the modes on linear values.
bool toggle_linear_modes(DocumentsPart& app);
bool modes_on_linear_values(const DocumentsPart& app);

}  // namespace quoril
