// The Magic Wand's side of the selection: the coverage built from the fill tools' region
// search becomes one selection change.
#pragma once

#include <cstdint>
#include <span>

#include "edit/selection_commands.h"

namespace quoril {

// Combines the wand's coverage into the selection (an empty region combines an empty shape:
// under Replace and Intersect the selection empties) as one undo entry when it changed.
void apply_magic_wand(SelectionSession& s, UndoHistory& h, std::span<const std::uint8_t> coverage,
                      bool region_found, SelectionCombine mode);

}  // namespace quoril
