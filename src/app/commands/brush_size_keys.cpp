/*
 * Steps the active tool's size for one key press: Liquefy and the line tools send an action
 * through run_app_action, while other tools are stepped directly.
 */
#include "app/tools/canvas_tool_input.h"
#include "app/commands/brush_size_keys.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/commands/app_commands.h"
#include "app/canvas/canvas_view_input.h"
#include "app/tools/tool_host.h"
#include "ui/commands/app_action.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

bool step_brush_size(App& app, bool larger) {
  const ToolSettings& s = app_tool_settings(app);
  switch (s.active) {
    case tool::kLiquefy:
      // An open session keeps the size it was opened with.
      if (s.liquefy_session_open) return true;
      // Without a value from stepped_tool_size no action runs, yet the key still counts as
      // handled.
      if (const auto size = stepped_tool_size(s.liquefy_size, larger, 12.0f, 1024.0f))
        run_app_action(app, make_action<ActionTag::SetLiquefySize>(*size));
      return true;
    case tool::kLine:
    case tool::kCurve:
      if (const auto width = stepped_tool_size(s.shape_line_width, larger, 1.0f, 512.0f))
        run_app_action(app, make_action<ActionTag::SetShapeLineWidth>(*width));
      return true;
    default:
      // The only false result comes from here; a live stroke is resized only after the step has
      // succeeded.
      if (!step_tool_brush_size(app, larger)) return false;
      resize_live_stroke(app);
      return true;
  }
}

}  // namespace quoril
