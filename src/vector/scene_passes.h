// Copy-on-write edit passes over several graphic layers' object trees, the test that finds
// the layers a pass really changed, and the walk over the objects an object command may
// reach (its scope).
//
// A pass starts each layer from a copy of its root list that shares every node; edits copy
// only the nodes on their paths (vector_node.h), so an unchanged layer's copy is dropped and
// a changed one is handed back with the list it started from, ready for one undo entry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct DocumentLayers;

struct SceneSnapshot {
  VectorNodeList nodes;
  std::uint64_t layer_id = 0;
};

struct SceneChange {
  VectorNodeList before;
  std::uint64_t layer_id = 0;
  VectorNodeList after;
};

// For each snapshot, runs `edit` with every id of `ids` in order on a shared copy of its
// list; `edit` returns whether it changed something. Only changed layers are returned.
std::vector<SceneChange> edit_scene_by_id_list(
    std::span<const SceneSnapshot> snapshots, std::span<const std::uint64_t> ids,
    const std::function<bool(VectorNodeList&, std::uint64_t)>& edit);

// For each snapshot, runs `edit` for every key of `edits` (ascending) that `values` also holds,
// with that key's value and edit; only changed layers are returned.
template <typename Value, typename Edit>
std::vector<SceneChange> edit_scene_by_id_map(
    std::span<const SceneSnapshot> snapshots, const std::map<std::uint64_t, Edit>& edits,
    const std::map<std::uint64_t, Value>& values,
    const std::function<bool(VectorNodeList&, std::uint64_t, const Value&, const Edit&)>& edit) {
  std::vector<SceneChange> changes;
  for (const SceneSnapshot& snapshot : snapshots) {
    VectorNodeList work = snapshot.nodes;
    bool changed = false;
    for (const auto& [id, e] : edits)
      if (auto v = values.find(id); v != values.end()) changed = edit(work, id, v->second, e) || changed;
    if (changed) changes.push_back({snapshot.nodes, snapshot.layer_id, std::move(work)});
  }
  return changes;
}

// With `changed`, the current lists of the snapshots' layers that still hold artwork, each
// against the list the snapshot kept; nothing otherwise.
std::vector<SceneChange> snapshot_current_scene(std::span<const SceneSnapshot> snapshots, const DocumentLayers& doc,
                                                bool changed);

// For each list, its objects whose ids are in the set, with the list's index.
std::vector<std::pair<std::size_t, const VectorObject*>> collect_flat_objects(std::span<const VectorNodeList> lists,
                                                                             const std::set<std::uint64_t>& ids);
// Each object's path geometry in its parent's space, one sub-path list per object.
std::vector<std::vector<SubPath>> transformed_outlines(std::span<const VectorObject* const> objects);

// The first pair whose lists differ in length or hold a different node anywhere (identity of
// the shared nodes, not their contents); the walk ends with the shorter list.
std::optional<std::pair<const SceneSnapshot*, const VectorNodeList*>> first_mismatched_pair(
    std::span<const SceneSnapshot> before, std::span<const VectorNodeList> after);

// One object an object command may reach: a copy with the transform of its isolation path
// applied, and the index of its layer.
struct ScopedObject {
  std::size_t layer_index = 0;
  VectorNodeRef object;
};

// The listed objects of every graphic layer that is unlocked and effectively visible (with
// an isolation path, the active layer only, inside the innermost isolated group). A path id
// that is missing, names an object, or names a hidden or locked group leaves that layer out.
std::vector<ScopedObject> collect_scoped_objects(const DocumentLayers& doc,
                                                 std::span<const std::uint64_t> isolation_path,
                                                 const std::set<std::uint64_t>& ids);

}  // namespace quoril
