// The reference board and its stored record: the live board rebuilt when a document or Book
// is opened, and the record written when it is saved. Kept apart from the board's model so
// that the record types stay out of the interface's drawing code.
#pragma once

#include <optional>

#include "records/reference_board_records.h"
#include "ui/dialogs/reference_board.h"

namespace quoril {

// The live board from the stored one: the first 24 images, repeated ids given the smallest
// free ones, nothing selected.
ReferenceBoard restore_reference_board(const ReferenceBoards& stored);
// The stored form (sharing the pixels); nothing for an empty board.
std::optional<ReferenceBoardData> clone_reference_board(const ReferenceBoard& board);

}  // namespace quoril
