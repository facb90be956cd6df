/*
 * Turns objects into other objects by id: cut pieces are gathered per source into a map from id to
 * replacement nodes, and a tree is then rewritten from that map. place_cut_pieces fills the map
 * and draws new ids from the counter kept with it. clip_groups_survive_replacement tests a
 * finished map against a tree without changing either, so it belongs before the rewrite. The
 * replace functions share one recursive walk.
 */
#include "vector/replacement.h"

#include <cmath>

#include <fmt/format.h>

#include "vector/tree_predicates.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

std::expected<std::uint64_t, std::string> next_object_id(std::uint64_t& counter) {
  return allocate_vector_id(counter);
}

std::expected<void, std::string> add_result_path(std::uint64_t& counter, VectorNodeList& results,
                                                 const VectorTransform& transform, std::vector<SubPath> subpaths,
                                                 const Appearance& appearance) {
  if (subpaths.empty()) return {};
  auto taken = allocate_vector_id(counter);
  if (!taken) return std::unexpected(kNoUnusedObjectIdsShort);
  std::uint64_t id = *taken;
  if (results.size() >= kMaxResultPaths) return std::unexpected(kTooManyResultPaths);
  VectorObject o;
  o.id = id;
  o.subpaths = std::move(subpaths);
  o.appearance = appearance;
  o.name = fmt::format("Path {}", id);
  o.transform = transform;
  results.push_back(make_vector_node(std::move(o)));
  return {};
}

// The map is written only after every piece is built, so a refusal leaves replacements as it was,
// though next_id and piece_ids keep what earlier pieces took.
std::expected<void, std::string> place_cut_pieces(CutPlacement& placement, std::size_t layer_index,
                                                  const VectorObject& source,
                                                  const std::vector<std::vector<SubPath>>& pieces, PieceSpace space) {
  if (pieces.size() > kMaxCutPieces) return std::unexpected(kTooManyCutPieces);
  const VectorObject* current = nullptr;
  for (const VectorObject* o : collect_leaf_objects(placement.layers.at(layer_index)))
    if (o->id == source.id) {
      current = o;
      break;
    }
  if (!current) return std::unexpected(kCutSourceChanged);
  // Worked out for local pieces too, so a singular transform refuses the cut in either space.
  std::optional<VectorTransform> to_local = invert_affine_2d(source.transform);
  if (!to_local) return std::unexpected(kSingularPathTransform);

  VectorNodeList replacement;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].empty()) continue;
    std::vector<SubPath> subpaths = pieces[k];
    if (space == PieceSpace::World)
      for (SubPath& sp : subpaths)
        for (Anchor& a : sp.anchors) {
          a.pos = apply_transform(*to_local, a.pos);
          a.in_handle = apply_transform(*to_local, a.in_handle);
          a.out_handle = apply_transform(*to_local, a.out_handle);
        }
    VectorObject copy = *current;
    // With pieces {empty, A, B}, A is k = 1 and B is k = 2, so both take new ids and the source's
    // id goes out of use.
    if (k != 0) {
      auto id = next_object_id(placement.next_id);
      if (!id) return std::unexpected(id.error());
      copy.id = *id;
      copy.name = fmt::format("Path {}", *id);
    }
    set_plain_subpaths(subpaths, copy);
    placement.piece_ids.push_back(copy.id);
    replacement.push_back(make_vector_node(std::move(copy)));
  }
  // If every piece was empty this stores an empty list, which removes the source from the tree.
  placement.replacements[source.id] = std::move(replacement);
  return {};
}

bool clip_groups_survive_replacement(const ReplacementMap& map, const VectorNode& node) {
  std::vector<const VectorNode*> stack{&node};
  while (!stack.empty()) {
    const VectorGroup* g = stack.back()->group();
    stack.pop_back();
    if (!g) continue;
    if (g->clip && !g->children.empty()) {
      // A clip group's mask is its last child, and it may only be replaced by exactly one node.
      auto mask = map.find(g->children.back()->id());
      if (mask != map.end() && mask->second.size() != 1) return false;
      // Counts the direct children after replacement: a mask plus one content path mapped to an
      // empty list gives 1 + 0 = 1, so the answer is false. A group that had one child to begin
      // with is not held to this.
      if (g->children.size() >= 2) {
        std::size_t after = 0;
        for (const VectorNodeRef& child : g->children) {
          auto it = map.find(child->id());
          after += it == map.end() ? 1 : it->second.size();
        }
        if (after < 2) return false;
      }
    }
    for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.push_back(it->get());
  }
  return true;
}

namespace {

enum class EmptiedGroup : std::uint8_t { Keep, Drop };

// Recursion is bounded: loaded and edited trees never nest past kMaxVectorNesting.
VectorNodeList replace_node(const ReplacementMap& map, const VectorNodeRef& node, EmptiedGroup emptied) {
  // A hit ends the descent, so keys inside a replaced group have no effect, and the replacement
  // nodes are not searched in turn.
  if (auto it = map.find(node->id()); it != map.end()) return it->second;
  const VectorGroup* g = node->group();
  bool below = false;
  if (g)
    for (const auto& [key, nodes] : map) {
      for (const VectorNodeRef& child : g->children)
        if (subtree_has_id(key, *child)) {
          below = true;
          break;
        }
      if (below) break;
    }
  // Objects without a key of their own leave here, so g is not null below this line.
  if (!below) return {node};
  VectorGroup copy = *g;
  copy.children.clear();
  for (const VectorNodeRef& child : g->children) {
    VectorNodeList part = replace_node(map, child, emptied);
    copy.children.insert(copy.children.end(), part.begin(), part.end());
  }
  // Only groups on the way to a key get this far, so a group that was empty beforehand stays even
  // when dropping. A dropped group can empty its parent, which is then dropped as well.
  if (copy.children.empty() && emptied == EmptiedGroup::Drop) return {};
  return {make_vector_node(std::move(copy))};
}

VectorNodeList replace_list(const VectorNodeList& nodes, const ReplacementMap& map, EmptiedGroup emptied) {
  VectorNodeList out;
  out.reserve(nodes.size());
  for (const VectorNodeRef& node : nodes) {
    VectorNodeList part = replace_node(map, node, emptied);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

}  // namespace

VectorNodeList replace_by_id_map(const ReplacementMap& map, const VectorNodeRef& node) {
  return replace_node(map, node, EmptiedGroup::Keep);
}
VectorNodeList replace_by_id_map_pruning(const ReplacementMap& map, const VectorNodeRef& node) {
  return replace_node(map, node, EmptiedGroup::Drop);
}
VectorNodeList replace_list_by_id_map(const VectorNodeList& nodes, const ReplacementMap& map) {
  return replace_list(nodes, map, EmptiedGroup::Keep);
}
VectorNodeList replace_list_by_id_map_pruning(const VectorNodeList& nodes, const ReplacementMap& map) {
  return replace_list(nodes, map, EmptiedGroup::Drop);
}

}  // namespace quoril
