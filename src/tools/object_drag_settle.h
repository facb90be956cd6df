// The end of an object drag in the vector tools: whether it leaves an undo step, and the
// step itself, the layer's objects as the press found them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "document/layers.h"

namespace quoril {

struct UndoHistory;

struct ObjectDragState {
  bool pending = false;  // a drag was started and has not ended
  bool changed = false;  // it moved something
  // The layer content the drag holds on to while it runs, released when it ends.
  SharedRecord<GraphicContent> held;
};

// Ends the drag and takes the saved pre-gesture list out of `saved`. A drag that changed the
// objects and has a saved list pushes one undo entry with that list for `layer_id` (the
// selection as it stands goes with it) and returns true: the caller then records the
// change. Otherwise the list is released and nothing is pushed.
bool settle_object_drag(ObjectDragState& drag, std::optional<std::vector<std::shared_ptr<const VectorNode>>>& saved,
                        UndoHistory& history, std::uint64_t layer_id);

}  // namespace quoril
