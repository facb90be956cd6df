/*
 * Rebuilds the object or group held by a Selection move as a separate node in document space.
 * lifted_object_key reads the held node and the drag offset from the vector tools' state, and
 * lifted_node_moved_by joins them with the selection, the active layer's tree and the isolation
 * path. The public variants differ in the offset they pass and in whether a group is accepted. The
 * held node is copied and stays unchanged.
 */
#include "app/tools/lifted_object.h"

#include <algorithm>

#include "app/app.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/vector_tools_state.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "app/live_document.h"

namespace quoril {

namespace {

VectorTransform isolation_transform_of(const VectorNodeList* tree, std::span<const std::uint64_t> path) {
  VectorTransform running = kIdentityTransform;
  if (!tree || path.empty()) return running;
  const VectorNodeList* level = tree;
  for (const std::uint64_t id : path) {
    const auto at = std::ranges::find_if(*level, [&](const VectorNodeRef& n) { return n && n->id() == id; });
    // A broken path drops the transforms gathered so far as well: if the first id is found and the
    // second is not, the result is the identity, not the first group's transform.
    if (at == level->end()) return kIdentityTransform;
    const VectorGroup* group = (*at)->group();
    if (!group || group->hidden || group->locked) return kIdentityTransform;
    // The outer transform stays on the left, so an inner group is placed within its parent.
    running = compose_transforms(running, group->transform);
    level = &group->children;
  }
  return running;
}

}  // namespace

std::optional<VectorObject> lifted_object_in_document_space(const VectorObject& lifted,
                                                            std::span<const std::uint64_t> selected_ids,
                                                            const VectorNodeList* active_tree,
                                                            std::span<const std::uint64_t> isolation_path,
                                                            VectorPoint drag_offset) {
  if (std::ranges::find(selected_ids, lifted.id) == selected_ids.end()) return std::nullopt;
  VectorObject out = lifted;
  out.transform = compose_transforms(isolation_transform_of(active_tree, isolation_path), lifted.transform);
  // Elements 4 and 5 are the translation. Adding the offset after composing keeps it in document
  // units: a drag of 10 inside a group scaled by 2 moves the object 10, not 20.
  out.transform[4] += drag_offset[0];
  out.transform[5] += drag_offset[1];
  return out;
}

LiftedObjectKey lifted_object_key(const ToolsPart& app) {
  if (!app.live || !app.vector_tools) return {};
  const VectorNodeRef node = vector_lifted_node(app);
  if (!node) return {};
  // The key holds a plain pointer and does not keep the node alive, so it must not be used after
  // the move lets go of the node.
  const VectorToolsState::Drag* drag = app.vector_tools->drag ? &*app.vector_tools->drag : nullptr;
  // Only a move carries the object along; a drag that scales or rotates it has a transform.
  return {node.get(), drag && !drag->transform ? drag->offset : VectorPoint{0, 0}};
}

namespace {

std::optional<VectorNodeRef> lifted_node_moved_by(const ToolsPart& app, const LiftedObjectKey& key) {
  // lifted_object_key also gives a null node when no document is open, so this return protects the
  // use of app.live below.
  if (!key.node) return std::nullopt;
  const VectorNode& node = *static_cast<const VectorNode*>(key.node);
  const DocumentLayers& doc = app.live->content.layers_state;
  // With no valid active layer, or one without a graphic, the tree is null and the isolation path
  // adds no transform.
  const VectorNodeList* tree = doc.active_layer < doc.layers.size() && doc.layers[doc.active_layer].graphic
                                   ? &doc.layers[doc.active_layer].graphic->nodes
                                   : nullptr;
  const std::vector<std::uint64_t> selected = object_selection(app).ids;
  if (const VectorObject* object = node.object()) {
    auto moved = lifted_object_in_document_space(*object, selected, tree, isolation_path(app), key.offset);
    return moved ? std::optional(make_vector_node(std::move(*moved))) : std::nullopt;
  }
  if (std::ranges::find(selected, node.id()) == selected.end()) return std::nullopt;
  // A node that is not an object is taken to be a group, and gets the same selection test,
  // transform order and offset as an object.
  VectorGroup group = *node.group();
  group.transform = compose_transforms(isolation_transform_of(tree, isolation_path(app)), group.transform);
  group.transform[4] += key.offset[0];
  group.transform[5] += key.offset[1];
  return make_vector_node(std::move(group));
}

}  // namespace

std::optional<VectorNodeRef> lifted_node_in_document_space(const ToolsPart& app) {
  return lifted_node_moved_by(app, lifted_object_key(app));
}

std::optional<VectorNodeRef> lifted_node_where_lifted(const ToolsPart& app) {
  return lifted_node_moved_by(app, {lifted_object_key(app).node, VectorPoint{0, 0}});
}

std::optional<VectorObject> lifted_object_in_document_space(const ToolsPart& app) {
  const auto node = lifted_node_in_document_space(app);
  // A lifted group gives none here; callers that handle groups use lifted_node_in_document_space.
  if (!node || !(*node)->object()) return std::nullopt;
  return *(*node)->object();
}

}  // namespace quoril
