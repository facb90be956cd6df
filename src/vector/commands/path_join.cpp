#include "vector/commands/path_join.h"
#include "vector/commands/scoped_walk.h"

#include <cmath>
#include <limits>

#include "vector/geometry/anchor_joins.h"
#include "vector/object_commands.h"
#include "vector/tree_copies.h"
#include "vector/tree_predicates.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

struct JoinRecord {
  const VectorNode* node = nullptr;
  VectorTransform world = kIdentityTransform;
  std::vector<SubPath> subpaths;  // in canvas space
};

void gather_join_records(const VectorNodeList& list, const std::set<std::uint64_t>& ids, std::vector<JoinRecord>& out) {
  visit_scoped_nodes(list, ids, kIdentityTransform, [&](const VectorNodeRef& n, const VectorTransform& parent) {
    const VectorTransform world = n->object() ? compose_transforms(parent, n->object()->transform) : parent;
    out.push_back({n.get(), world, {}});
  });
}

bool is_open_contour(const SubPath& s) { return !s.closed && s.anchors.size() >= 2; }

float end_distance(const SubPath& d, const SubPath& c) {
  const auto gap = [](VectorPoint p, VectorPoint q) { return std::hypot(p[0] - q[0], p[1] - q[1]); };
  float best = std::numeric_limits<float>::infinity();
  for (float v : {gap(d.anchors.front().pos, c.anchors.front().pos), gap(d.anchors.front().pos, c.anchors.back().pos),
                  gap(d.anchors.back().pos, c.anchors.front().pos), gap(d.anchors.back().pos, c.anchors.back().pos)})
    if (v < best) best = v;  // a NaN never wins
  return best;
}

}  // namespace

std::expected<JoinOutcome, std::string> join_selected_paths(std::span<const SceneSnapshot> layers,
                                                            const std::set<std::uint64_t>& ids) {
  std::vector<JoinRecord> records;
  for (const SceneSnapshot& s : layers) gather_join_records(s.nodes, ids, records);
  if (records.empty() || records.size() > kMaxJoinedPaths) return std::unexpected(kJoinCount);
  std::uint64_t anchors = 0;
  for (JoinRecord& r : records) {
    const VectorObject* o = r.node->object();
    if (!o) return std::unexpected(kJoinGroup);
    if (o->live && (std::holds_alternative<LiveText>(*o->live) || std::holds_alternative<LiveClone>(*o->live)))
      return std::unexpected(kJoinTextOrClone);
    if (!(std::fabs(r.world[0] * r.world[3] - r.world[1] * r.world[2]) >= 1e-12f)) return std::unexpected(kJoinSingular);
    const std::vector<SubPath>* drawn = &o->subpaths;
    if (o->live)
      if (const auto* offset = std::get_if<LiveOffset>(&*o->live)) drawn = &offset->output;
    if (o->live && std::holds_alternative<AdvancedBox>(*o->live)) drawn = &object_path_geometry(*o);
    r.subpaths = transform_subpaths(*drawn, r.world);
    bool open = false;
    for (const SubPath& s : r.subpaths) {
      anchors += s.anchors.size();
      for (const Anchor& a : s.anchors)
        for (float v : {a.pos[0], a.pos[1], a.in_handle[0], a.in_handle[1], a.out_handle[0], a.out_handle[1]})
          if (!std::isfinite(v)) return std::unexpected(kJoinInvalid);
      open = open || is_open_contour(s);
    }
    if (anchors > kMaxJoinedAnchors) return std::unexpected(kJoinInvalid);
    if (!open) return std::unexpected(kJoinNoOpenContour);
  }
  std::vector<std::uint64_t> consumed;
  for (std::size_t i = 1; i < records.size(); ++i) consumed.push_back(records[i].node->id());
  std::vector<VectorNodeList> lists;
  for (const SceneSnapshot& s : layers) lists.push_back(s.nodes);
  if (any_clone_referencing(lists, consumed)) return std::unexpected(kJoinDependentClones);

  std::vector<SubPath> joined = records[0].subpaths;
  if (records.size() == 1) {
    VectorObject work;
    work.subpaths = std::move(joined);
    join_step(work);
    joined = std::move(work.subpaths);
  }
  for (std::size_t k = 1; k < records.size(); ++k) {
    const std::vector<SubPath>& other = records[k].subpaths;
    std::optional<std::pair<std::size_t, std::size_t>> best;
    float best_distance = std::numeric_limits<float>::infinity();
    for (std::size_t d = 0; d < joined.size(); ++d) {
      if (!is_open_contour(joined[d])) continue;
      for (std::size_t c = 0; c < other.size(); ++c) {
        if (!is_open_contour(other[c])) continue;
        const float distance = end_distance(joined[d], other[c]);
        if (!best || distance < best_distance) best = std::pair{d, c}, best_distance = distance;
      }
    }
    if (!best) return std::unexpected(kJoinNoPair);
    joined[best->first] = join_nearest_ends(joined[best->first].anchors, other[best->second].anchors, kIdentityTransform);
    for (std::size_t c = 0; c < other.size(); ++c)
      if (c != best->second) joined.push_back(other[c]);
  }
  const auto inverse = invert_affine_2d(records[0].world);
  if (!inverse) return std::unexpected(kJoinNoDestination);
  const std::vector<SubPath> local = transform_subpaths(joined, *inverse);

  JoinOutcome out;
  out.destination = records[0].node->id();
  const std::set<std::uint64_t> gone(consumed.begin(), consumed.end());
  for (const SceneSnapshot& s : layers) {
    VectorNodeList after = s.nodes;
    remove_nodes_by_id(after, gone);
    find_object_by_id(after, out.destination, [&](VectorObject& o) { set_plain_subpaths(local, o); });
    if (after == s.nodes) continue;
    if (auto refusal = check_clip_group_integrity(s.nodes, after)) return std::unexpected(*refusal);
    out.changes.push_back({s.nodes, s.layer_id, std::move(after)});
  }
  return out;
}

}  // namespace quoril
