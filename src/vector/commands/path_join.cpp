/*
 * Turns selected open paths into one path by working on canvas-space copies of their sub-paths and
 * writing the result back into the destination object. Both entry points first call prepare_join,
 * which gathers the records, puts the destination at index 0, refuses unfit operands and lists the
 * ids to consume. They then build the joined sub-paths in different ways, by nearest ends or by
 * the two picked anchors. write_join maps that geometry into the destination's own space, removes
 * the consumed nodes and returns a change for each layer whose tree differs. The snapshots are
 * never modified, so an error at any step leaves nothing to undo.
 */
#include "vector/commands/path_join.h"
#include "vector/commands/scoped_walk.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "vector/geometry/anchor_joins.h"
#include "vector/object_commands.h"
#include "vector/tree_copies.h"
#include "vector/tree_predicates.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

// Borrows its node from the snapshot's tree, so a record must not outlive the layers it was
// gathered from.
struct JoinRecord {
  const VectorNode* node = nullptr;
  VectorTransform world = kIdentityTransform;
  std::vector<SubPath> subpaths;  // in canvas space
};

// Appends in visiting order, so calling it layer by layer puts the first object met at index 0,
// the default destination. A listed group is recorded too, with its parent's transform, so that
// prepare_join can refuse it instead of silently dropping it.
void gather_join_records(const VectorNodeList& list, const std::set<std::uint64_t>& ids, std::vector<JoinRecord>& out) {
  visit_scoped_nodes(list, ids, kIdentityTransform, [&](const VectorNodeRef& n, const VectorTransform& parent) {
    const VectorTransform world = n->object() ? compose_transforms(parent, n->object()->transform) : parent;
    out.push_back({n.get(), world, {}});
  });
}

// A single anchor has no two distinct ends to bridge, so it does not count as open even when its
// closed flag is unset.
bool is_open_contour(const SubPath& s) { return !s.closed && s.anchors.size() >= 2; }

// Smallest of the four end-to-end gaps. With d running from (0,0) to (10,0) and c from (13,4) to
// (30,0), the gaps are about 13.6, 30, 5 and 20, so the result is 5. Both contours need at least
// one anchor, which is_open_contour has established for the callers' pairs.
float end_distance(const SubPath& d, const SubPath& c) {
  const auto gap = [](VectorPoint p, VectorPoint q) { return std::hypot(p[0] - q[0], p[1] - q[1]); };
  float best = std::numeric_limits<float>::infinity();
  for (float v : {gap(d.anchors.front().pos, c.anchors.front().pos), gap(d.anchors.front().pos, c.anchors.back().pos),
                  gap(d.anchors.back().pos, c.anchors.front().pos), gap(d.anchors.back().pos, c.anchors.back().pos)})
    if (v < best) best = v;  // a NaN never wins
  return best;
}

}  // namespace

namespace {

// The selected objects as world-space records, the first one the destination, and the ids
// the join consumes. `first` names the object to put first.
struct PreparedJoin {
  std::vector<JoinRecord> records;
  std::vector<std::uint64_t> consumed;
};

// The checks run per record and stop at the first refusal. With `endpoints` set, a missing `first`
// is an error, and that is how a pick of other than two anchors is turned away before the caller
// indexes its span.
std::expected<PreparedJoin, std::string> prepare_join(std::span<const SceneSnapshot> layers,
                                                      const std::set<std::uint64_t>& ids,
                                                      std::optional<std::uint64_t> first, bool endpoints) {
  PreparedJoin out;
  std::vector<JoinRecord>& records = out.records;
  for (const SceneSnapshot& s : layers) gather_join_records(s.nodes, ids, records);
  if (records.empty() || records.size() > kMaxJoinedPaths) return std::unexpected(kJoinCount);
  if (endpoints && !first) return std::unexpected(kJoinTwoEndpoints);
  if (first) {
    // An id that is not among the records leaves the order as gathered, so a caller that passes
    // `first` has to confirm records[0] itself. The swap moves only two records; the others keep
    // their places.
    const auto it =
        std::find_if(records.begin(), records.end(), [&](const JoinRecord& r) { return r.node->id() == *first; });
    if (it != records.end()) std::iter_swap(records.begin(), it);
  }
  std::uint64_t anchors = 0;
  for (JoinRecord& r : records) {
    const VectorObject* o = r.node->object();
    if (!o) return std::unexpected(kJoinGroup);
    if (o->live && (std::holds_alternative<LiveText>(*o->live) || std::holds_alternative<LiveClone>(*o->live)))
      return std::unexpected(kJoinTextOrClone);
    // The determinant test is written negated so that a NaN is refused along with values near
    // zero. Scaling by 2 and 3 gives 6 and passes; scaling by 0 and 3 gives 0 and fails.
    // write_join later needs the inverse of the destination's transform.
    if (!(std::fabs(r.world[0] * r.world[3] - r.world[1] * r.world[2]) >= 1e-12f)) return std::unexpected(kJoinSingular);
    // The join uses the geometry on display, so a live offset contributes its output outline and
    // not the source sub-paths under it.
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
    // The count runs across all records, so two paths of 12,000 and 9,000 anchors are refused at
    // the second one although each is under the limit alone.
    if (anchors > kMaxJoinedAnchors) return std::unexpected(kJoinInvalid);
    if (!open) return std::unexpected(kJoinNoOpenContour);
  }
  // The destination at index 0 is left out: it survives under its own id, so clones that refer to
  // it do not block the join. Clones of the other records would lose their source, hence the
  // refusal below.
  for (std::size_t i = 1; i < records.size(); ++i) out.consumed.push_back(records[i].node->id());
  std::vector<VectorNodeList> lists;
  for (const SceneSnapshot& s : layers) lists.push_back(s.nodes);
  if (any_clone_referencing(lists, out.consumed)) return std::unexpected(kJoinDependentClones);
  return out;
}

// The destination takes the joined world-space sub-paths; the consumed objects go.
std::expected<JoinOutcome, std::string> write_join(std::span<const SceneSnapshot> layers, const PreparedJoin& join,
                                                   const std::vector<SubPath>& joined) {
  // The joined sub-paths are in canvas space while the destination keeps its own transform and
  // parents. Applying the inverse of its full world transform makes the two cancel out when drawn.
  const auto inverse = invert_affine_2d(join.records[0].world);
  if (!inverse) return std::unexpected(kJoinNoDestination);
  const std::vector<SubPath> local = transform_subpaths(joined, *inverse);
  JoinOutcome out;
  out.destination = join.records[0].node->id();
  const std::set<std::uint64_t> gone(join.consumed.begin(), join.consumed.end());
  for (const SceneSnapshot& s : layers) {
    VectorNodeList after = s.nodes;
    remove_nodes_by_id(after, gone);
    find_object_by_id(after, out.destination, [&](VectorObject& o) { set_plain_subpaths(local, o); });
    // Layers that held neither the destination nor a consumed object come out equal and produce no
    // change entry.
    if (after == s.nodes) continue;
    if (auto refusal = check_clip_group_integrity(s.nodes, after)) return std::unexpected(*refusal);
    out.changes.push_back({s.nodes, s.layer_id, std::move(after)});
  }
  return out;
}

}  // namespace

// Folds the records into the destination one at a time, in order. The choice is greedy: each step
// takes the closest pair for that record alone and does not revisit earlier steps.
std::expected<JoinOutcome, std::string> join_selected_paths(std::span<const SceneSnapshot> layers,
                                                            const std::set<std::uint64_t>& ids) {
  auto prepared = prepare_join(layers, ids, std::nullopt, false);
  if (!prepared) return std::unexpected(prepared.error());
  const std::vector<JoinRecord>& records = prepared->records;
  std::vector<SubPath> joined = records[0].subpaths;
  // With one record there is nothing to pair, so join_step works on a temporary object that
  // carries the canvas-space sub-paths; the real node is left alone until write_join.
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
        // The first open pair is taken whatever its distance, so an infinite gap still yields a
        // pair. After that only a strictly smaller distance replaces it, and a tie keeps the
        // earlier pair.
        if (!best || distance < best_distance) best = std::pair{d, c}, best_distance = distance;
      }
    }
    if (!best) return std::unexpected(kJoinNoPair);
    // The identity transform is passed because both contours are already in canvas space. The
    // bridged contour replaces the old one in place, and the record's leftover contours are
    // appended, so later records may attach to them as well.
    joined[best->first] = join_nearest_ends(joined[best->first].anchors, other[best->second].anchors, kIdentityTransform);
    for (std::size_t c = 0; c < other.size(); ++c)
      if (c != best->second) joined.push_back(other[c]);
  }
  return write_join(layers, *prepared, joined);
}

// Both anchors may lie on the same object; the set then holds one id, there is one record, and
// `other` ends up pointing at records[0].
std::expected<JoinOutcome, std::string> join_selected_endpoints(std::span<const SceneSnapshot> layers,
                                                                std::span<const SelectedAnchorEntry> anchors) {
  std::set<std::uint64_t> ids;
  for (const SelectedAnchorEntry& a : anchors) ids.insert(a.object_id);
  const std::optional<std::uint64_t> first = anchors.size() == 2 ? std::optional(anchors[0].object_id) : std::nullopt;
  auto prepared = prepare_join(layers, ids, first, true);
  if (!prepared) return std::unexpected(prepared.error());
  const SelectedAnchorEntry& e1 = anchors[0];
  const SelectedAnchorEntry& e2 = anchors[1];
  const std::vector<JoinRecord>& records = prepared->records;
  // The object may be listed in the selection yet not gathered, for example because it is hidden
  // or locked. In that case prepare_join could not move it to the front, and this comparison
  // catches it.
  if (records[0].node->id() != e1.object_id) return std::unexpected(kJoinEndpointGone);
  const JoinRecord* other = nullptr;
  for (const JoinRecord& r : records)
    if (r.node->id() == e2.object_id) other = &r;
  if (!other) return std::unexpected(kJoinOtherGone);
  std::vector<SubPath> joined = records[0].subpaths;
  // The picks are stored as indices, so they are checked against the present sub-paths before
  // anything is indexed with them.
  if (e1.subpath >= joined.size()) return std::unexpected(kJoinFirstChanged);
  if (e2.subpath >= other->subpaths.size()) return std::unexpected(kJoinSecondChanged);
  const SubPath& a = joined[e1.subpath];
  const SubPath& b = other->subpaths[e2.subpath];
  const auto is_end = [](const SubPath& s, std::size_t i) { return i == 0 || i + 1 == s.anchors.size(); };
  if (!is_open_contour(a) || !is_open_contour(b) || !is_end(a, e1.anchor) || !is_end(b, e2.anchor))
    return std::unexpected(kJoinNotEnd);
  const bool same_object = other == &records[0];
  if (same_object && e1.subpath == e2.subpath) {
    if (e1.anchor == e2.anchor) return std::unexpected(kJoinSameEnd);
    // Two ends of one contour need no bridge; setting the flag joins last to first without adding
    // or moving an anchor.
    joined[e1.subpath].closed = true;
    return write_join(layers, *prepared, joined);
  }
  // The chosen end of the first contour comes last, that of the second first.
  SubPath bridged = join_chosen_ends(a.anchors, e1.anchor == 0 ? KeepOrder::No : KeepOrder::Yes, b.anchors,
                                     e2.anchor == 0 ? Reverse::No : Reverse::Yes);
  if (same_object) {
    // The bridge takes the lower slot and the higher one is erased, so the erase cannot shift the
    // slot just written. Picks in sub-paths 3 and 1 give low 1 and high 3: the bridge lands in 1
    // and 3 goes.
    const std::size_t low = std::min(e1.subpath, e2.subpath), high = std::max(e1.subpath, e2.subpath);
    joined[low] = std::move(bridged);
    joined.erase(joined.begin() + std::ptrdiff_t(high));
  } else {
    joined[e1.subpath] = std::move(bridged);
    for (std::size_t c = 0; c < other->subpaths.size(); ++c)
      if (c != e2.subpath) joined.push_back(other->subpaths[c]);
  }
  return write_join(layers, *prepared, joined);
}

}  // namespace quoril
