// The pointer's shape each frame: the interface's own requests over its widgets (a text
// field's I-beam, a splitter's resize arrows, a link's hand), and over the bare canvas the
// shape that fits the tool, the navigation state and the handle under the pointer.
// Pure choice; the frame hands the result to the window's system cursor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "tools/tool_id.h"

namespace quoril {

enum class PointerShape : std::uint8_t {
  Arrow,
  Crosshair,
  Text,
  Move,
  Grab,
  Grabbing,
  Hand,  // a link or a clickable card
  ResizeHorizontal,
  ResizeVertical,
  ResizeNeSw,  // the diagonal from top right to bottom left
  ResizeNwSe,  // top left to bottom right
  ResizeAll,
  ZoomIn,
  ZoomOut,
  NotAllowed,
  Hidden,  // the brush outline stands for the pointer
};

// What the canvas cursor reads.
struct CanvasCursorInput {
  bool document_open = false;
  bool zoom_armed = false;    // a temporary zoom (Space with Control) is held or dragging
  bool pan_dragging = false;  // Space, the middle button or the Pan tool drags the view
  bool pan_armed = false;     // Space is held
  bool crosshair = false;     // Caps Lock turned the brush outline into the plain crosshair
  bool alt_held = false;
  ToolId tool = tool::kBrush;
  bool brush_outline_drawn = false;  // the painting tool's ring is drawn at the pointer
  // The tool's own answer over a handle it owns (a transform corner, an object's handle),
  // already worked out by the tool: none when there is no handle under the pointer.
  std::optional<PointerShape> handle;
};

// The canvas cursor, or none where the interface's default shows (no document, a painting
// tool without an outline, the tools that draw their own hints).
std::optional<PointerShape> choose_canvas_cursor(const CanvasCursorInput& in);

// A resize arrow along the screen direction from a box's centre to one of its corners
// (window pixels), so a turned canvas turns the arrows with it.
PointerShape corner_resize_shape(std::array<double, 2> centre_px, std::array<double, 2> corner_px);

// The interface's request for this frame (the toolkit's cursor number), none for the arrow
// the toolkit asks for when nothing wants another shape.
std::optional<PointerShape> interface_pointer_shape(int toolkit_cursor);

}  // namespace quoril
