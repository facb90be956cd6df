// The shared records an undo entry keeps alive, for measuring what the history holds
// beyond its own bytes.
#pragma once

#include <vector>

#include "edit/undo_entry.h"

namespace quoril {

// One shared record an entry keeps alive, by address, and whether the entry owns it as its
// saved state (`owned`) or only names it (a layer's effects, which the live layer may share).
struct EntryReference {
  const void* record = nullptr;
  bool owned = false;
};
// Adds the shared records the entry holds (a group: its members') to `list`; a record
// already listed gets the new flag OR-ed into its own. Entries that hold their state by
// value (tiles, structure, sizes) add nothing.
void collect_entry_references(const UndoEntry& entry, std::vector<EntryReference>& list);

}  // namespace quoril
