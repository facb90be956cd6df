// The grow and shrink brush-size keys: what they change depends on the active tool (the
// Liquefy brush, the Line and Curve width, or the brush in use), and a stroke under way takes
// the new brush size at once.
#pragma once

#include <optional>

#include "tools/tool_id.h"

namespace quoril {

struct App;

// One key step of a size: a tenth of it, at least one, clamped to [lo, hi]. Nothing when the
// value would not change.
std::optional<float> stepped_tool_size(float value, bool larger, float lo, float hi);

// The key for the active tool. False when the tool has no size the keys change.
bool step_brush_size(App& app, bool larger);

}  // namespace quoril
