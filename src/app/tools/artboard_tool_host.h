// The Artboard tool on the canvas: draw a new artboard, move or resize the active one by its
// handles, or click another to make it active. The release is one undo step through the
// artboard lists' own edit (refused with a notice when the lists' checks fail); Escape or a
// cancel leaves the lists as they were.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/app_parts.h"
#include "tools/vector/canvas_readouts.h"
#include "vector/vector_node.h"

namespace quoril {

struct App;
struct CanvasPointerEvent;

// `p` in canvas units.
void artboard_tool_event(ToolsPart& app, const CanvasPointerEvent& event, VectorPoint p);
// The release of a drag still open (pending edits settled, the tool changed); true when
// there was one.
bool finish_artboard_tool_drag(ToolsPart& app);
bool cancel_artboard_tool_drag(ToolsPart& app);
// While a move or resize of an artboard has moved: that artboard and where the drag has it,
// so that its outline on the canvas follows the drag; the document keeps the rectangle until
// the release.
std::optional<std::pair<std::uint64_t, std::array<float, 4>>> artboard_drag_preview(const ToolsPart& app);
// The active artboard's handles, and while a drag moves the rectangle it will leave with its
// size beside the pointer.
void build_artboard_hud(ToolsPart& app, const VectorTransform& to_window, CanvasHud& hud);

}  // namespace quoril
