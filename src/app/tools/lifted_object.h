// The object a Selection move holds off its layer, as a stand-alone object in document space:
// while the object is off the tree the panels and the options bar read it as the selected
// object, moving with the drag, instead of finding nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/app_parts.h"
#include "vector/vector_node.h"

namespace quoril {

struct App;

// A copy of `lifted` whose transform is the isolation path's group transforms (from the
// roots of `active_tree` inwards) composed before its own, moved by `drag_offset`. None when
// its id is not among `selected_ids`. An isolation path that names no group at some level,
// or a hidden or locked one, adds no transform.
std::optional<VectorObject> lifted_object_in_document_space(const VectorObject& lifted,
                                                            std::span<const std::uint64_t> selected_ids,
                                                            const VectorNodeList* active_tree,
                                                            std::span<const std::uint64_t> isolation_path,
                                                            VectorPoint drag_offset);

// The App's lifted object or group: none when no move holds one or it is not selected. A drag
// that scales or rotates leaves it where it was lifted; a move carries it by the move's delta.
std::optional<VectorNodeRef> lifted_node_in_document_space(const ToolsPart& app);
// The same before the move's delta: where the node stood when it was lifted, in document
// space. It stays the same node all through a move, so what is read of it can be read once.
std::optional<VectorNodeRef> lifted_node_where_lifted(const ToolsPart& app);
// The same as lifted_node_in_document_space when the lifted node is an object.
std::optional<VectorObject> lifted_object_in_document_space(const ToolsPart& app);

// What that object depends on besides the selection and the trees, without copying it: the
// node held (null: none) and the offset the drag carries it by. For caches that key on it.
struct LiftedObjectKey {
  const void* node = nullptr;
  VectorPoint offset{};
};
LiftedObjectKey lifted_object_key(const ToolsPart& app);

}  // namespace quoril
