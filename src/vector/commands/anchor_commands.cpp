/*
 * Applies one anchor command to the picked anchors of several paths and hands back a changed tree
 * per affected layer. A first pass over the layers finds the owning objects and checks their kind
 * and transform. A second pass checks the picked indices and groups them by object, and the last
 * edits copies of the layers. Each refusal is returned before the first edit, so the caller gets
 * the whole set of changes or none.
 */
#include "vector/commands/anchor_commands.h"

#include <cmath>
#include <map>
#include <utility>

#include "vector/commands/scoped_walk.h"
#include "vector/geometry/anchor_edits.h"
#include "vector/tree_walk.h"

namespace quoril {

std::expected<std::vector<SceneChange>, AnchorEditRefusal> edit_selected_anchors(
    std::span<const SceneSnapshot> layers, const std::set<std::uint64_t>& selected,
    std::span<const SelectedAnchorEntry> anchors, AnchorCommand command, AnchorKind kind) {
  std::set<std::uint64_t> owners;
  for (const SelectedAnchorEntry& a : anchors) owners.insert(a.object_id);
  // The reachable objects the anchors belong to, by ascending id.
  std::map<std::uint64_t, const VectorObject*> objects;
  std::optional<AnchorEditRefusal> refusal;
  for (const SceneSnapshot& layer : layers)
    visit_scoped_nodes(
        layer.nodes, owners, kIdentityTransform, [&](const VectorNodeRef& n, const VectorTransform& parent) {
          const VectorObject* o = n->object();
          // The walk goes on after a refusal, so this test keeps the first reason found from being
          // overwritten.
          if (o == nullptr || refusal) return;
          if (o->live && (std::holds_alternative<LiveText>(*o->live) || std::holds_alternative<LiveClone>(*o->live))) {
            refusal = AnchorEditRefusal::TextOrClone;
            return;
          }
          const VectorTransform w = compose_transforms(parent, o->transform);
          // Written as a negated comparison so that a NaN determinant is refused too. Scales of
          // 1e-7 on both axes give 1e-14 and are refused.
          if (!(std::fabs(w[0] * w[3] - w[1] * w[2]) >= 1e-12f)) {
            refusal = AnchorEditRefusal::Singular;
            return;
          }
          objects.emplace(o->id, o);
        });
  if (refusal) return std::unexpected(*refusal);
  std::map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> targets;
  for (const SelectedAnchorEntry& a : anchors) {
    const auto it = objects.find(a.object_id);
    // A pick whose owner the walk did not reach is dropped without a refusal, and the other picks
    // still apply.
    if (it == objects.end()) continue;
    const VectorObject& o = *it->second;
    if (a.subpath >= o.subpaths.size() || a.anchor >= o.subpaths[a.subpath].anchors.size())
      return std::unexpected(AnchorEditRefusal::AnchorChanged);
    targets[a.object_id].emplace_back(a.subpath, a.anchor);
  }
  std::vector<SceneChange> changes;
  if (targets.empty()) return changes;
  for (const SceneSnapshot& layer : layers) {
    bool holds_selection = false;
    for (std::uint64_t id : selected)
      if (find_node_by_id(layer.nodes, id)) {
        holds_selection = true;
        break;
      }
    // Picks in a layer without a selected object are passed over here, although the checks above
    // covered them.
    if (!holds_selection) continue;
    VectorNodeList after = layer.nodes;
    bool layer_changed = false;
    for (const auto& [id, picks] : targets) {
      if (!find_object_by_id(after, id)) continue;
      // Each object is edited in its own copy, so an edit that changes nothing is thrown away
      // while the results for earlier objects stay in `after`.
      VectorNodeList copy = after;
      bool changed = false;
      (void)edit_node_by_id(copy, id, [&](VectorNode& node) {
        VectorObject* o = node.object();
        if (o == nullptr) return;
        if (command == AnchorCommand::Break)
          cut_at_selected_anchors(*o, picks, changed);
        else
          set_selected_anchor_kind(*o, picks, kind, changed);
      });
      if (!changed) continue;
      after = std::move(copy);
      layer_changed = true;
    }
    if (layer_changed) changes.push_back({layer.nodes, layer.layer_id, std::move(after)});
  }
  return changes;
}

}  // namespace quoril
