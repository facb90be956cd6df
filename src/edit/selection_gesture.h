// The raster selection tools' gestures: the marquee (rectangle or ellipse), the lasso and the
// polygon. Pointer events only record points; the shape is drawn and combined with the
// selection as it was when the gesture began once per frame (step_selection_preview), so a
// fast drag never rasterises per event and previews never pile up. A finished gesture is
// one selection-mask undo entry.
//
// Points are canvas pixels, already clamped to [0, width] x [0, height] by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "edit/selection_commands.h"
#include "edit/selection_shapes.h"

namespace quoril {

enum class SelectionTool : std::uint8_t { Rect, Ellipse, Lasso, Polygon };

inline constexpr std::size_t kMaxPolygonCorners = 2000;
inline constexpr float kPolygonCloseDistance = 25.0f;

struct SelectionGesture {
  std::optional<std::vector<std::uint8_t>> snapshot;  // the plane when the gesture began
  SelectionCombine mode = SelectionCombine::Replace;
  SelectionTool tool = SelectionTool::Rect;
  std::optional<ShapePoint> marquee_start;
  ShapePoint marquee_end;
  bool marquee_pending = false;
  std::vector<ShapePoint> lasso_points;
  bool lasso_pending = false;
  std::vector<ShapePoint> polygon_points;

  bool busy() const { return marquee_start || !lasso_points.empty() || !polygon_points.empty(); }
};

// What one pointer event carries besides its point.
struct SelectionPointer {
  std::uint8_t phase = 0;  // 0 press, 1 move, 2 release
  ShapePoint at;
  // Screen pixels per canvas pixel; a non-positive or non-finite value counts as unknown.
  float zoom = 1.0f;
  bool shift = false;                       // constrains the marquee to a square
  std::optional<SelectionCombine> override_mode;  // from the modifier keys
  SelectionCombine option_mode = SelectionCombine::Replace;  // the tools' Mode option
};

// The combine override the modifier keys give: Shift alone Add, Control or Alt alone
// Subtract, both Intersect, none nothing.
std::optional<SelectionCombine> combine_override(bool shift, bool control_or_alt);

void selection_pointer_event(SelectionGesture& g, SelectionSession& s, UndoHistory& h, SelectionTool tool,
                             const SelectionPointer& p);

// The once-per-frame preview of a marquee or lasso in progress; true when it drew.
bool step_selection_preview(SelectionGesture& g, SelectionSession& s);

// Ends whatever gesture runs and records it (before a tool change, a command or a document
// switch).
void commit_pending_selection_shape(SelectionGesture& g, SelectionSession& s, UndoHistory& h);

// The Undo command inside a gesture: drops the last polygon corner or cancels a drag. False
// when no gesture runs (the history's own undo goes on).
bool undo_selection_gesture_step(SelectionGesture& g, SelectionSession& s);

}  // namespace quoril
