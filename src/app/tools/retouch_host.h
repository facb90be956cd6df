// The App's side of the tools that change the active layer's own pixels under the brush
// (Smudge, Blur, Clone, Heal) and of the Eyedropper. A retouch stroke runs on the main thread:
// the brush engine's stroke geometry places dabs. Smudge and Blur paint them into canvas-sized
// stroke buffers, which the GPU shows over the layer or its mask each frame through the stroke
// texture; Clone and Heal (and Smudge and Blur on the selection, which the selection overlay
// shows, not the compositor) change a working copy whose changed pixels the frame step writes
// back (no undo). The release commits the stroke as one undo step. Alt with Clone or Heal aims the source.
#pragma once

#include "app/app_parts.h"
#include "app/canvas/canvas_pointer.h"
#include "tools/tool_id.h"

#include <vector>

namespace quoril {

struct App;
struct AppAction;
struct CompositeInputs;
struct UiRect;

// A pointer event of Smudge, Blur, Clone, Heal or the Eyedropper; false for any other tool.
bool retouch_tool_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// The per-frame step before compositing: Smudge and Blur paint their queued dabs into the
// stroke buffers and upload what changed to the stroke textures; Clone and Heal, and Smudge
// and Blur on the selection, rewrite the changed pixels of the plane they edit.
void update_retouch(ToolsPart& app);
// After the canvas is composited: the tiles where a Smudge or Blur stroke changed show it over
// the layer or its mask through the stroke pass; the layer's tiles or mask cells are written
// once, when the stroke ends.
// False when the tile store faulted.
bool composite_retouch_stroke(ToolsPart& app, const CompositeInputs& inputs);
// Commits an open stroke (before commands, saves, undo and tool switches) and drops a held
// Eyedropper source.
void settle_retouch(ToolsPart& app);
// A Smudge, Blur, Clone or Heal stroke is open: the canvas shows it before the layer holds it.
bool retouch_stroke_in_progress(const ToolsPart& app);
// A press with Alt (or with a gradient stop armed) picks the colour under the pointer instead
// of using `tool`, and one with Control and Alt makes the layer under it active; true while
// such a pick takes the events, up to its release.
bool pointer_pick_event(App& app, ToolId tool, const CanvasPointerEvent& event);
// Over the canvas with Clone or Heal: the marker where the source is read (the aimed point
// before a stroke without a kept offset, the pointer plus the offset while one runs).
void draw_retouch_overlay(ToolsPart& app, const UiRect& canvas, std::vector<AppAction>& actions);
// Whether Clone and Heal have a source to copy from (a press without one only asks for it).
bool clone_source_aimed(const ToolsPart& app);
// While a Smudge stroke that smears every layer runs without its backdrop: writes the
// stroke's pending pixels into the layer, composites the document and keeps a GPU copy of the
// composite for the stroke to pick colour up from. Otherwise nothing. Layer commands call it
// before they change anything.
void capture_composite_backdrop(ToolsPart& app);

}  // namespace quoril
