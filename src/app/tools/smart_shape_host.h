// Smart Shape in the live document: a painting stroke held still at its end becomes a clean
// shape (the recogniser's line, arc, ellipse, rectangle or polygon) that stays pending with its
// handles until a tap outside them, Enter or a settling command paints it into the layer (one
// undo step), or Escape drops it. The shape model lives in src/tools/shapes/snap_session.h.
#pragma once

#include <array>
#include <chrono>
#include <vector>

#include "app/app_parts.h"
#include "tools/tool_id.h"

namespace quoril {

struct App;
struct CanvasPointerEvent;
struct PaintEngine;

// The hold is measured on the samples' own times (when the system took them), never on when
// the main thread got to them: a busy thread reads a moving pen's samples late, in a batch,
// and that pen never held still.
using HoldInstant = std::chrono::steady_clock::time_point;

// The painting stroke's press, taken at `time`: arms the hold for the painting tools when
// Smart Shape is on and the stroke paints (no erasing); in Quick Mask the shape edits the
// selection.
void smart_shape_stroke_began(ToolsPart& app, ToolId tool, bool erasing, std::array<float, 2> at, HoldInstant time);
// Every sample of the stroke (canvas pixels), taken at `time`.
void smart_shape_stroke_sample(ToolsPart& app, std::array<float, 2> at, float pressure, HoldInstant time);
// Whether the pen has been still long enough over a stroke that fits a shape, as far as the
// input read by `now` tells (the newest sample's time, or the moment up to which all input was
// read): the stroke is then ended without reaching the layer and the shape shows instead.
// True when it did.
bool smart_shape_take_stroke(App& app, PaintEngine& engine, HoldInstant now);
// The stroke's release (after any last look at the hold).
void smart_shape_stroke_ended(ToolsPart& app);

// While a shape is pending every canvas pointer event comes here first (but those of the
// ruler, symmetry and perspective tools); true when it was taken.
bool smart_shape_pointer(App& app, ToolId tool, const CanvasPointerEvent& event);
bool smart_shape_pending(const ToolsPart& app);
// Paints the pending shape into the layer (or its mask) as one undo step; nothing pending:
// nothing happens.
void commit_snapped_shape(App& app);
// A pointer event of the Line or Curve tool: the drag shows its line, and the release leaves
// it as a pending shape (a Curve with its two inner points to drag).
void line_tool_pointer(App& app, ToolId tool, const CanvasPointerEvent& event);
// Drops the pending shape; true when one was pending.
bool drop_snapped_shape(ToolsPart& app);
// The pending shape stroked with the brush, and its box, knob and handles over the canvas.
void draw_snapped_shape_overlay(App& app);
// Over the canvas: the polyline (canvas pixels) stroked with the current brush `width` pixels
// wide, as committing it will paint it. Re-stamped only when the line, the colour or the brush
// changed.
void draw_brush_polyline_preview(App& app, std::vector<std::array<float, 2>> points, bool closed, float width);

}  // namespace quoril
