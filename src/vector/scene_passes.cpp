/*
 * Runs edits over snapshots of layers' node lists and gathers objects from layer trees for
 * commands to work on. Edits go to a copy of a snapshot's root list, and a before/after pair comes
 * out just for layers that report a change, so the snapshots stay as they were. The gathering
 * functions return either borrowed pointers into the caller's lists or copies with the transforms
 * of the groups above them applied.
 */
#include "vector/scene_passes.h"

#include "document/layer_tree.h"
#include "document/layers.h"
#include "vector/leaf_walkers.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"

namespace quoril {

std::vector<SceneChange> edit_scene_by_id_list(
    std::span<const SceneSnapshot> snapshots, std::span<const std::uint64_t> ids,
    const std::function<bool(VectorNodeList&, std::uint64_t)>& edit) {
  std::vector<SceneChange> changes;
  for (const SceneSnapshot& snapshot : snapshots) {
    VectorNodeList work = snapshot.nodes;
    bool changed = false;
    // The call to edit stands before || so that it still runs for later ids once one has reported
    // a change; the other way round, the first change would end the work.
    for (std::uint64_t id : ids) changed = edit(work, id) || changed;
    if (changed) changes.push_back({snapshot.nodes, snapshot.layer_id, std::move(work)});
  }
  return changes;
}

std::optional<std::pair<const SceneSnapshot*, const VectorNodeList*>> first_mismatched_pair(
    std::span<const SceneSnapshot> before, std::span<const VectorNodeList> after) {
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i].nodes != after[i]) return std::pair{&before[i], &after[i]};
  return std::nullopt;
}

std::vector<SceneChange> snapshot_current_scene(std::span<const SceneSnapshot> snapshots, const DocumentLayers& doc,
                                                bool changed) {
  std::vector<SceneChange> out;
  if (!changed) return out;
  // A layer that has been removed or no longer holds artwork yields no entry, and one that still
  // does is listed even if its nodes are the same.
  for (const SceneSnapshot& snapshot : snapshots)
    for (const Layer& layer : doc.layers)
      if (layer.id == snapshot.layer_id && layer.graphic) {
        out.push_back({snapshot.nodes, layer.id, layer.graphic->nodes});
        break;
      }
  return out;
}

std::vector<std::pair<std::size_t, const VectorObject*>> collect_flat_objects(std::span<const VectorNodeList> lists,
                                                                             const std::set<std::uint64_t>& ids) {
  std::vector<std::pair<std::size_t, const VectorObject*>> out;
  // The pointers are borrowed from the nodes in lists, which must outlive the result.
  for (std::size_t i = 0; i < lists.size(); ++i)
    for (const VectorObject* o : collect_leaf_objects(lists[i]))
      if (ids.contains(o->id)) out.emplace_back(i, o);
  return out;
}

std::vector<std::vector<SubPath>> transformed_outlines(std::span<const VectorObject* const> objects) {
  std::vector<std::vector<SubPath>> out;
  out.reserve(objects.size());
  for (const VectorObject* o : objects) out.push_back(transform_subpaths(object_path_geometry(*o), o->transform));
  return out;
}

namespace {

void collect_objects_in_set(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids,
                            const VectorTransform& t, std::size_t layer_index, std::vector<ScopedObject>& out) {
  // Depth first in list order: a group's objects come before its later siblings.
  std::vector<std::pair<const VectorNodeRef*, VectorTransform>> pending;
  // Pushed in reverse so that the stack pops the first node first; the same goes for the children
  // below.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) pending.push_back({&*it, t});
  while (!pending.empty()) {
    auto [ref, world] = pending.back();
    pending.pop_back();
    const VectorNode& n = **ref;
    if (const VectorGroup* g = n.group()) {
      // Two nested groups moved by 10 and 5 along x give their objects 10 + 5 = 15.
      VectorTransform inner = compose_transforms(world, g->transform);
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) pending.push_back({&*it, inner});
      continue;
    }
    // Tests the object's own id: listing a group's id does not bring in its contents.
    if (ids.contains(n.id())) out.push_back({layer_index, transform_node_copy(*ref, world)});
  }
}

}  // namespace

std::vector<ScopedObject> collect_scoped_objects(const DocumentLayers& doc,
                                                 std::span<const std::uint64_t> isolation_path,
                                                 const std::set<std::uint64_t>& ids) {
  std::vector<ScopedObject> out;
  for (std::size_t index = 0; index < doc.layers.size(); ++index) {
    const Layer& layer = doc.layers[index];
    if (layer.locked || !layer.graphic || !layer_is_effectively_visible(doc, index)) continue;
    if (!isolation_path.empty() && index != doc.active_layer) continue;
    const VectorNodeList* list = &layer.graphic->nodes;
    VectorTransform t = kIdentityTransform;
    bool reachable = true;
    // Each step looks only among the direct children of the group before, so the path must run
    // from the outermost group inwards.
    for (std::uint64_t gid : isolation_path) {
      const VectorNodeRef* step = nullptr;
      for (const VectorNodeRef& n : *list)
        if (n->id() == gid) {
          step = &n;
          break;
        }
      const VectorGroup* g = step ? (*step)->group() : nullptr;
      if (!g || g->hidden || g->locked) {
        reachable = false;
        break;
      }
      t = compose_transforms(t, g->transform);
      list = &g->children;
    }
    if (reachable) collect_objects_in_set(*list, ids, t, index, out);
  }
  return out;
}

}  // namespace quoril
