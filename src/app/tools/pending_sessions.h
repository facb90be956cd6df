// The unfinished tool edits the App holds between pointer events (a drag of a drawing aid, a
// shape or gradient drag, a held smart shape, a Liquefy stroke, a Transform or Mesh Warp
// session, a changed crop box) settled in one fixed order (an open text block first):
// committed before an operation that replaces or re-shapes the document (a canvas resize, a
// document switch, open or close). Undo and Redo settle them instead of stepping the
// history: a gesture is abandoned (a path being drawn loses its last anchor) and a Transform,
// Mesh Warp or Liquefy session is cancelled, its layers as they were before it.
// Each call settles the first pending item only; the tools keep at most one pending at a time.
#pragma once

#include "app/app_parts.h"

namespace quoril {

struct App;

// Applies the first pending item; true when there was one.
bool commit_all_sessions(App& app);
// Undo's and Redo's first step: abandons the first pending gesture or session (Undo steps back
// inside a Pen or Curvature path instead); true when there was one and the command ends there.
bool settle_sessions_for_undo(App& app, bool redo);
// Commits an open Transform, Mesh Warp or Liquefy session; true when there was one.
bool commit_open_interaction(App& app);
// Before a Book page is switched or the reference window takes over: a transform typed into
// the fields is applied, what is still held under the button (a Pen path, a Width drag, a
// cut, erase or build stroke, a move, an arc handle, an Artboard-tool drag) is dropped with
// its layer as before the press, and the other sessions are committed as for a switch.
void commit_sessions_for_page_switch(App& app);
// A session the user is still shaping with its own Apply and Cancel (a changed crop box, a
// Transform, Mesh Warp or Liquefy session): background work waits for it rather than apply it.
bool shown_session_pending(ToolsPart& app);
// Commits until nothing is pending (an item that cannot be applied stays; the loop is bounded).
void commit_every_session(App& app);
// What the canvas asks of the tools before its brush settles: the eraser's cut, the fill
// clicks and retouch strokes, the stroke lines' gestures and the tiles a move's release left
// to a worker are landed.
void settle_tool_paint(App& app);
// What the documents ask before a save, an export, a switch or a close: a brush stroke the
// worker is still finishing lands, every tool session is committed, an open effects edit or
// filter is cancelled; false when the tile store has faulted.
bool finish_every_pending_edit(App& app);

}  // namespace quoril
