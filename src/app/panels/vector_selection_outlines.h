// The selected objects' outlines that the canvas draws over the artwork in the Vector mode,
// made once a frame for the frame's vector panel record.
#pragma once

#include <optional>

#include "app/app_parts.h"
#include "ui/tools/vector_panel_state.h"

namespace quoril {

struct App;

// The outlines of the selected objects in the effectively visible graphic layers, in order,
// mapped to the screen with the canvas view and flattened under one budget of points for the
// whole frame (past it the rest is left out and the record says so). None outside the Vector
// mode, without a canvas on the screen, or with the outlines turned off.
std::optional<PanelSelectionOutlines> describe_selection_outlines(ToolsPart& app);
// Whether this frame draws selection outlines over the canvas; cheaper than making them.
bool selection_outlines_shown(ToolsPart& app);

}  // namespace quoril
