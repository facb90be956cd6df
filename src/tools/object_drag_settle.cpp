/*
 * Closes a drag by clearing its state and, if something moved, handing the saved objects to the
 * undo history.
 */
#include "tools/object_drag_settle.h"

#include <utility>

#include "edit/undo_history.h"

namespace quoril {

bool settle_object_drag(ObjectDragState& drag, std::optional<std::vector<std::shared_ptr<const VectorNode>>>& saved,
                        UndoHistory& history, std::uint64_t layer_id) {
  // Both are taken before any return, so no stale list reaches a later drag.
  const bool was_pending = std::exchange(drag.pending, false);
  std::optional<std::vector<std::shared_ptr<const VectorNode>>> list = std::exchange(saved, std::nullopt);
  if (!was_pending) return false;
  drag.held = nullptr;
  // The flag is cleared even without a list.
  if (!std::exchange(drag.changed, false) || !list) return false;
  VectorLayerArtworkEntry entry;
  entry.objects = std::move(*list);
  entry.selection = history.object_selection_slot;
  entry.layer_id = layer_id;
  push_undo_entry(history, std::move(entry));
  return true;
}

}  // namespace quoril
