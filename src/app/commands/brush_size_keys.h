// The grow and shrink brush-size keys: what they change depends on the active tool (the
// Liquefy brush, the Line and Curve width, or the brush in use), and a stroke under way takes
// the new brush size at once.
#pragma once

#include "app/tools/tool_host.h"

#include <optional>

#include "tools/tool_id.h"

namespace quoril {

struct App;

// The key for the active tool. False when the tool has no size the keys change.
bool step_brush_size(App& app, bool larger);

}  // namespace quoril
