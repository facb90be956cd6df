// The canvas's pointer input: hands each pointer event to the tool in use (brush, retouch,
// selection, text, vector, shapes, lines, aids) and lands their strokes, above every tool.
#pragma once

#include <chrono>
#include <memory>

#include "app/app.h"
#include "app/canvas/canvas_view_input.h"
#include "tools/tool_id.h"

namespace quoril {

struct CompositeInputs;

std::unique_ptr<CanvasInput> make_canvas_view_input(App& app);
// The per-frame paint step, before the canvas is composited: takes the stamp worker's results,
// commits finished strokes, and keeps frames coming while a stroke is open.
void update_canvas_paint(App& app);
// A pen resting long enough at the end of a stroke that fits a shape: the stroke ends without
// reaching the layer and the shape shows instead. True when it did. The background tick of
// the event loop asks this, so it also happens while no frame is drawn. The rest is measured
// up to `input_known_until`, the moment up to which all input has been read: input still
// waiting (the thread was busy) may show the pen moving on.
bool snap_held_stroke_to_shape(App& app, std::chrono::steady_clock::time_point input_known_until);
// After the canvas is composited: shows the open stroke over the active layer where it changed.
// False when the tile store faulted.
bool composite_live_stroke(App& app, const CompositeInputs& inputs);
// A stroke under way on the stamp worker takes the size of the brush in use now (after a
// size key). False when no stroke is under way or the worker refused (it is restarted).
bool resize_live_stroke(App& app);
// The active tool; switching settles an open stroke first.
void set_canvas_tool(App& app, ToolId tool);

}  // namespace quoril
