// The unfinished tool edits the App holds between pointer events (a drag of a drawing aid, a
// shape or gradient drag, a held smart shape, a Liquefy stroke, a Transform or Mesh Warp session, a changed crop box) settled in one fixed
// order (an open text block first): committed before an operation that replaces or re-shapes the document (a canvas
// resize, a document switch, open or close), abandoned by Undo and Redo instead of stepping
// the history. Each call settles the first pending item only; the tools keep at most one
// pending at a time.
#pragma once

namespace quoril {

struct App;

// Applies the first pending item; true when there was one.
bool commit_all_sessions(App& app);
// Discards the first pending item; true when there was one.
bool cancel_all_sessions(App& app);
// Commits until nothing is pending (an item that cannot be applied stays; the loop is bounded).
void commit_every_session(App& app);

}  // namespace quoril
