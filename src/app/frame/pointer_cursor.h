// The main window's pointer shape, chosen once per interface frame: what the interface asked
// for over its widgets, else over the bare canvas the cursor of the tool and the navigation
// state, else the arrow. The window's system cursor changes only when the shape does.
#pragma once

#include "app/app_parts.h"
#include "app/ui_host_state.h"
#include "ui/pointer_shape.h"

namespace quoril {

struct App;


PointerShape frame_pointer_shape(ToolsPart& app, const PointerCursorSeen& seen);
// Shows the frame's shape as the main window's cursor.
void show_frame_pointer(ToolsPart& app, const PointerCursorSeen& seen);

}  // namespace quoril
