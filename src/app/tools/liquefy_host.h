// The App's side of the Liquefy tool: a stroke's start rules with their notices, the session
// that deforms the selected layers while the pen moves or is held, its per-frame drawing, and
// its commit (one undo step) or cancel. The deformation itself lives in src/tools/liquefy/.
#pragma once

#include "app/app_parts.h"

#include <cstdint>

namespace quoril {

struct App;
struct CanvasPointerEvent;

// A pointer event of the Liquefy tool.
void liquefy_tool_event(App& app, const CanvasPointerEvent& event);
// Per frame: the queued dabs drawn and shown. The held-still repeats are queued by the event
// loop's background tick, at every wake-up.
void update_liquefy(ToolsPart& app);
// Writes an open stroke into the layers (before anything that needs the document settled).
void commit_liquefy(ToolsPart& app);
// Drops an open stroke, the layers as before it; true when one was open.
bool end_liquefy_session(ToolsPart& app);
// Whether the layer is shown through a transform key that is not the identity at the
// current frame of an animation (edits of its own pixels would land moved).
bool layer_transform_keyed_now(DocumentsPart& app, std::uint64_t layer_id);
// The brush ring under the pointer while the Liquefy tool is active.
void draw_liquefy_overlay(ToolsPart& app);

}  // namespace quoril
