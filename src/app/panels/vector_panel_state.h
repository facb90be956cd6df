// The frame's vector panel record: made once a frame from the open document's vector state,
// the object selection, the isolation path and the drawing defaults, and handed by value to
// the panels, rows and chips that show it.
#pragma once

#include <optional>
#include <vector>

#include "app/app_parts.h"
#include "ui/tools/vector_panel_state.h"

namespace quoril {

struct App;

// Reads the App and changes nothing; keeps nothing from one call to the next.
VectorPanelState build_vector_panel_state(App& app);
// The record's selection bounds alone: the union of the layer-space boxes of the selected
// objects in scope (nested ones too), or of the object a held move carries.
std::optional<BoundsRect> vector_selection_bounds(ToolsPart& app);

}  // namespace quoril
