/*
 * Reads the history where its full type is visible; callers need only the forward declaration.
 */
#include "history_probe.h"

#include "edit/undo_history.h"

namespace quoril {

std::size_t undo_step_count(const UndoHistory& history) { return history.undo.size(); }
bool history_has_unsaved_changes(const UndoHistory& history) { return has_unsaved_changes(history); }

}  // namespace quoril
