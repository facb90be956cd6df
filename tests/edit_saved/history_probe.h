// What the load tests read of a loaded history, from translation units that see the file
// records: those define the adjustment record that the undo entries only forward-declare,
// so the two headers do not meet in one file.
#pragma once

#include <cstddef>

namespace quoril {

struct UndoHistory;

std::size_t undo_step_count(const UndoHistory& history);
bool history_has_unsaved_changes(const UndoHistory& history);

}  // namespace quoril
