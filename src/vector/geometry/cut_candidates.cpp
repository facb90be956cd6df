/*
 * Gathers the objects a cut may work on and refuses input that is too large or not usable.
 * Selected nodes are copied out of each layer with their ancestors' transforms folded in, then
 * groups are opened into leaves if the caller allows it. Every object passes through one check
 * that adds to a shared collection of candidates, anchor total, budget and note. An error ends the
 * whole collection, while a note records something passed over and matters only if no candidate
 * remains.
 */
#include "vector/geometry/cut_candidates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "vector/geometry/bez_path.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/path_crossings.h"

namespace quoril {
namespace {

constexpr std::uint32_t kMaxLeafDepth = 64;
constexpr std::size_t kMaxLeaves = 100000;

bool invertible(const VectorTransform& t) {
  // The first factor of each product is widened so the products are formed in double. A NaN
  // determinant fails the comparison and counts as not invertible.
  return std::fabs(double{t[0]} * t[3] - double{t[1]} * t[2]) >= 1e-12;
}

bool coordinate_ok(VectorPoint p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::fabs(p[0]) <= kMaxCutCoordinate &&
         std::fabs(p[1]) <= kMaxCutCoordinate;
}

// Works on a clone, so the document's node keeps its own transform while the copy can stand
// without its parents.
VectorNodeRef with_world_transform(const VectorNode& node, const VectorTransform& parent) {
  VectorNodeRef copy = clone_vector_node(node);
  VectorNode& editable = make_node_editable(copy);
  if (VectorGroup* g = editable.group()) g->transform = compose_transforms(parent, g->transform);
  if (VectorObject* o = editable.object()) o->transform = compose_transforms(parent, o->transform);
  return copy;
}

void copy_matching(const VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& ids,
                   const VectorTransform& transform, std::uint32_t depth, VectorNodeList& out) {
  if (depth > kMaxLeafDepth) return;
  for (const VectorNodeRef& node : nodes) {
    // Skipping a hidden or locked group skips everything below it, selected or not.
    if (!node || node->hidden() || node->locked()) continue;
    if (ids.contains(node->id())) {
      // A matched group is copied whole and not searched further, so a child that is also selected
      // does not appear twice.
      out.push_back(with_world_transform(*node, transform));
    } else if (const VectorGroup* g = node->group()) {
      copy_matching(g->children, ids, compose_transforms(transform, g->transform), depth + 1, out);
    }
  }
}

void editable_leaves(const VectorNodeList& nodes, const VectorTransform& transform, std::uint32_t depth,
                     std::vector<VectorObject>& out) {
  if (depth >= kMaxLeafDepth) return;
  for (const VectorNodeRef& node : nodes) {
    if (out.size() >= kMaxLeaves) return;
    if (!node || node->hidden() || node->locked()) continue;
    if (const VectorGroup* g = node->group()) {
      editable_leaves(g->children, compose_transforms(transform, g->transform), depth + 1, out);
    } else if (const VectorObject* o = node->object()) {
      VectorObject leaf = *o;
      leaf.subpaths = clone_subpaths(o->subpaths);
      leaf.transform = compose_transforms(transform, o->transform);
      // Collapsed leaves are dropped quietly here; add_cut_candidate would fail the entire cut
      // over one.
      if (invertible(leaf.transform)) out.push_back(std::move(leaf));
    }
  }
}

void set_note(CutCollection& c, const char* text) {
  // The first note wins, so a later, more general one cannot replace it.
  if (!c.note) c.note = text;
}

}  // namespace

VectorNodeList collect_objects_in_id_set(const VectorNodeList& nodes, std::span<const std::uint64_t> ids) {
  VectorNodeList out;
  if (ids.empty()) return out;
  const std::unordered_set<std::uint64_t> set(ids.begin(), ids.end());
  copy_matching(nodes, set, kIdentityTransform, 0, out);
  return out;
}

std::vector<VectorObject> collect_editable_leaf_refs(const VectorNodeList& nodes, const VectorTransform& transform) {
  std::vector<VectorObject> out;
  editable_leaves(nodes, transform, 0, out);
  return out;
}

// With skip set, an object of an unsupported live kind leaves a note and returns success without
// adding a candidate, so callers must compare the candidate count to learn whether anything was
// added.
std::expected<void, std::string> add_cut_candidate(std::uint64_t layer, VectorObject object, CutCollection& collection,
                                                   bool skip) {
  if (object.live && (std::holds_alternative<AdvancedBox>(*object.live) ||
                      std::holds_alternative<LiveClone>(*object.live) ||
                      std::holds_alternative<LiveText>(*object.live))) {
    if (!skip) return std::unexpected(kConvertBeforeCutting);
    set_note(collection, kConvertBeforeCutting);
    return {};
  }
  // A live offset is cut along the outline it shows, not along its source.
  if (object.live) {
    if (const auto* offset = std::get_if<LiveOffset>(&*object.live)) object.subpaths = clone_subpaths(offset->output);
  }
  for (const SubPath& s : object.subpaths) {
    const std::uint64_t n = s.anchors.size();
    // The sum sticks at the largest value instead of wrapping round to a small one that would pass
    // the limit below.
    collection.anchors = n > std::numeric_limits<std::uint64_t>::max() - collection.anchors
                             ? std::numeric_limits<std::uint64_t>::max()
                             : collection.anchors + n;
  }
  // The anchor total covers this object already, but the candidate count does not, hence > for one
  // and >= for the other.
  if (collection.anchors > kMaxCutAnchors || collection.candidates.size() >= kMaxCutCandidates) {
    return std::unexpected(kCutSmallerSelection);
  }
  const VectorTransform& t = object.transform;
  // The determinant does not read every entry, so an infinite offset would get past invertible
  // alone.
  if (!std::all_of(t.begin(), t.end(), [](float v) { return std::isfinite(v); }) || !invertible(t)) {
    return std::unexpected(kInvalidCutGeometry);
  }
  // These limits apply to the object's own coordinates, before its transform.
  for (const SubPath& s : object.subpaths) {
    for (const Anchor& a : s.anchors) {
      if (!coordinate_ok(a.pos) || !coordinate_ok(a.in_handle) || !coordinate_ok(a.out_handle)) {
        return std::unexpected(kInvalidCutGeometry);
      }
    }
  }
  for (const SubPath& s : object.subpaths) {
    BezPath path;
    append_subpath_to_bezpath(s, t, path);
    // The polyline is discarded; only failure matters here. Each call gets the collection's one
    // budget, and an error returns before the object is added.
    auto flat = flatten_path_to_polyline(path, collection.budget);
    if (!flat) return std::unexpected(flat.error());
  }
  collection.candidates.push_back(CutCandidate{layer, std::move(object)});
  return {};
}

std::expected<std::vector<CutCandidate>, std::string> collect_cut_candidates(std::span<const VectorNodeList> layers,
                                                                             std::span<const std::uint64_t> selected,
                                                                             bool skip, bool descend) {
  CutCollection c;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    for (const VectorNodeRef& node : collect_objects_in_id_set(layers[i], selected)) {
      if (const VectorObject* o = node->object()) {
        VectorObject copy = *o;
        copy.subpaths = clone_subpaths(o->subpaths);
        if (auto r = add_cut_candidate(i, std::move(copy), c, skip); !r) return std::unexpected(r.error());
      } else if (const VectorGroup* g = node->group()) {
        if (!descend) {
          if (!skip) return std::unexpected(kEnterGroupsBeforeCutting);
          set_note(c, kEnterGroupsBeforeCutting);
          continue;
        }
        const std::size_t before = c.candidates.size();
        // The collected group already carries its ancestors' transforms, so its own transform is
        // the full starting point for the leaves.
        for (VectorObject& leaf : collect_editable_leaf_refs(g->children, g->transform)) {
          if (auto r = add_cut_candidate(i, std::move(leaf), c, skip); !r) return std::unexpected(r.error());
        }
        // Reached when each leaf was skipped or none was found. If a leaf was skipped for its live
        // kind, that earlier note stays.
        if (c.candidates.size() == before) set_note(c, kEnterGroupsBeforeCutting);
      }
    }
  }
  // One usable candidate is enough to drop the note. A selection that matches nothing leaves no
  // note and gives an empty list, not an error.
  if (c.candidates.empty() && c.note) return std::unexpected(*c.note);
  return std::move(c.candidates);
}

}  // namespace quoril
