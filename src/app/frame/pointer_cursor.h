// The main window's pointer shape, chosen once per interface frame: what the interface asked
// for over its widgets, else over the bare canvas the cursor of the tool and the navigation
// state, else the arrow. The window's system cursor changes only when the shape does.
#pragma once

#include "app/app_parts.h"
#include "ui/pointer_shape.h"

namespace quoril {

struct App;

struct PointerCursorSeen {
  int toolkit_cursor = 0;   // the interface's request this frame (its cursor number)
  bool over_canvas = false; // the pointer is over the bare canvas, no panel or popup above it
  double x = 0, y = 0;      // the pointer in window pixels
};

PointerShape frame_pointer_shape(ToolsPart& app, const PointerCursorSeen& seen);
// Shows the frame's shape as the main window's cursor.
void show_frame_pointer(ToolsPart& app, const PointerCursorSeen& seen);

}  // namespace quoril
