/*
 * Searches vector node trees for reading and edits them by copy-on-write. Readers use the shared
 * tree walks and may hand back pointers into the nodes they were given. Editors that look for
 * particular leaves first ask whether a branch holds one, and call make_node_editable on its slot
 * only then, so the change lands in the caller's list while other branches stay shared. The
 * gradient and stroke functions reach leaves inside groups through for_each_matching_leaf. Fresh
 * ids take two passes, one that numbers the nodes and one that copies them.
 */
#include "vector/tree_copies.h"

#include <algorithm>
#include <cmath>

#include "vector/object_visitors.h"
#include "vector/tree_predicates.h"
#include "vector/tree_walk.h"

namespace quoril {

bool node_contains_id(const VectorNode& node, std::uint64_t id) { return subtree_has_id(id, node); }

const VectorObject* find_leaf_object_by_id(const VectorNodeList& nodes, std::uint64_t id) {
  for (const VectorObject* o : collect_leaf_objects(nodes))
    if (o->id == id) return o;
  return nullptr;
}

void for_each_group(const VectorNodeList& nodes,
                    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& visit) {
  walk_vector_tree(nodes, [&](const VectorNode& n, std::span<const std::size_t>) {
    if (const VectorGroup* g = n.group()) visit(g->id, g->symbol);
    return true;
  });
}

std::unordered_map<std::uint64_t, std::string> object_names_by_id(const VectorNodeList& nodes) {
  std::unordered_map<std::uint64_t, std::string> names;
  for (const VectorObject* o : collect_leaf_objects(nodes)) names[o->id] = o->name;
  return names;
}

// Recursion in the editors below stays within the tree's nesting limit.

bool find_object_by_id(VectorNodeList& nodes, std::uint64_t id, const std::function<void(VectorObject&)>& visit) {
  for (VectorNodeRef& slot : nodes) {
    if (const VectorObject* o = slot->object()) {
      if (o->id != id) continue;
      // Making the slot editable may put a new node in it, so the object is fetched again from the
      // result; `o` may still point at the shared one.
      visit(*make_node_editable(slot).object());
      return true;
    }
    const VectorGroup& g = *slot->group();
    // Tests the children, not the group itself, whose own id would match too. The group is made
    // editable only when the id lies somewhere below it.
    bool inside = std::any_of(g.children.begin(), g.children.end(),
                              [&](const VectorNodeRef& c) { return node_contains_id(*c, id); });
    // The id below may belong to an inner group. The recursion then returns false and the search
    // goes on with the next sibling.
    if (inside && find_object_by_id(make_node_editable(slot).group()->children, id, visit)) return true;
  }
  return false;
}

std::size_t for_each_matching_leaf(VectorNodeList& nodes, const std::function<bool(const VectorObject&)>& filter,
                                   const std::function<void(VectorObject&)>& visit) {
  std::size_t count = 0;
  for (VectorNodeRef& slot : nodes) {
    if (const VectorObject* o = slot->object()) {
      if (!filter(*o)) continue;
      visit(*make_node_editable(slot).object());
      ++count;
      continue;
    }
    // Looks before copying, so a group without a match keeps its shared node. The filter therefore
    // runs more than once on a nested leaf and has to give the same answer each time.
    if (!any_leaf_matches(filter, *slot)) continue;
    count += for_each_matching_leaf(make_node_editable(slot).group()->children, filter, visit);
  }
  return count;
}

VectorNodeList apply_shared_gradient_to_leaves(const VectorNodeList& nodes, const SharedGradient* gradient,
                                               std::uint64_t gradient_id) {
  // Copies the references only; the leaves that use the gradient are then made editable in `out`,
  // and the caller's list keeps its nodes.
  VectorNodeList out = nodes;
  for_each_matching_leaf(
      out, [&](const VectorObject& o) { return uses_shared_gradient(o.appearance.rows, gradient_id); },
      [&](VectorObject& o) { relink_shared_gradient(o.appearance.rows, gradient_id, gradient); });
  return out;
}

VectorNodeRef transformed_node(const VectorNode& node, const VectorTransform& transform) {
  VectorNodeRef copy = clone_vector_node(node);
  VectorNode& c = make_node_editable(copy);
  // The new transform is the left, outer argument: the node's own placement applies first, then
  // `transform` in the parent's space.
  if (VectorGroup* g = c.group())
    g->transform = compose_transforms(transform, g->transform);
  else
    c.object()->transform = compose_transforms(transform, c.object()->transform);
  return copy;
}

VectorNodeList transform_nodes_copy(const VectorNodeList& nodes, const VectorTransform& transform) {
  VectorNodeList out;
  out.reserve(nodes.size());
  for (const VectorNodeRef& n : nodes) out.push_back(transformed_node(*n, transform));
  return out;
}

float stroke_scale_of(const VectorTransform& t) {
  // The determinant is the area scale, its sign dropped so that a mirror counts as positive.
  // Scales of 2 and 8 give sqrt(16) = 4. A flattened transform gives 0, which is not normal, and
  // so returns 1, as do infinity and NaN.
  const float scale = std::sqrt(std::fabs(t[0] * t[3] - t[1] * t[2]));
  return std::isnormal(scale) && scale > 0.0f ? scale : 1.0f;
}

namespace {

// Scaled stroke lengths stay finite: one that would overflow keeps its old value.
void scale_stroke_length(float& length, float factor) {
  const float scaled = length * factor;
  if (std::isfinite(scaled)) length = scaled;
}

void scale_stroke_rows(std::vector<AppearanceItem>& rows, float factor) {
  for (AppearanceItem& row : rows) {
    if (row.kind != AppearanceRowKind::Stroke) continue;
    scale_stroke_length(row.width, factor);
    for (float& dash : row.dash) scale_stroke_length(dash, factor);
    scale_stroke_length(row.dash_offset, factor);
  }
}

// An advanced object's generated pieces and a blend's end style are strokes of the artwork
// too: they scale with its own rows, so a later update draws what the object shows now.
void scale_object_strokes(VectorObject& object, float factor) {
  scale_stroke_rows(object.appearance.rows, factor);
  AdvancedBox* box = object.live ? std::get_if<AdvancedBox>(&*object.live) : nullptr;
  if (!box) return;
  for (AdvancedPiece& piece : (*box)->pieces) scale_stroke_rows(piece.rows, factor);
  if (auto* blend = std::get_if<AdvBlend>(&(*box)->parameters)) scale_stroke_length(blend->end_style.width, factor);
}

}  // namespace

void scale_node_strokes(VectorNodeRef& slot, float factor) {
  // Returns before make_node_editable, so an empty slot, a non-finite factor or one that changes
  // nothing causes no copy.
  if (!slot || !std::isfinite(factor) || std::fabs(factor - 1.0f) <= 1e-6f) return;
  VectorNode& node = make_node_editable(slot);
  if (VectorObject* object = node.object()) return scale_object_strokes(*object, factor);
  (void)for_each_matching_leaf(
      node.group()->children, [](const VectorObject&) { return true; },
      [&](VectorObject& object) { scale_object_strokes(object, factor); });
}

void scale_strokes_by_id(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, float factor) {
  if (!std::isfinite(factor) || std::fabs(factor - 1.0f) <= 1e-6f) return;
  for (VectorNodeRef& slot : nodes) {
    if (slot->hidden() || slot->locked()) continue;
    // A listed group is scaled whole, hidden and locked leaves inside it included, and is not
    // entered again. Otherwise a listed child would be scaled twice: with factor 2, a width of 3
    // would become 12 instead of 6.
    if (ids.contains(slot->id())) {
      scale_node_strokes(slot, factor);
      continue;
    }
    const VectorGroup* group = slot->group();
    // Only a group with a listed node somewhere below it is made editable; the rest stay shared.
    if (!group || !std::ranges::any_of(ids, [&](std::uint64_t id) { return node_contains_id(*slot, id); })) continue;
    scale_strokes_by_id(make_node_editable(slot).group()->children, ids, factor);
  }
}

namespace {

VectorNodeList copy_with_ids(const VectorNodeList& nodes, const std::unordered_map<std::uint64_t, std::uint64_t>& ids) {
  VectorNodeList out;
  out.reserve(nodes.size());
  for (const VectorNodeRef& n : nodes) {
    if (const VectorGroup* g = n->group()) {
      VectorGroup copy = *g;
      // `at` throws for an unknown id, so the map must already cover every node of the list being
      // copied.
      copy.id = ids.at(g->id);
      copy.children = copy_with_ids(g->children, ids);
      out.push_back(make_vector_node(std::move(copy)));
      continue;
    }
    VectorObject copy = copy_object_leaf(*n->object());
    copy.id = ids.at(copy.id);
    // A clone whose source was not copied along finds no entry and keeps pointing at the original
    // source.
    if (copy.live)
      if (auto* clone = std::get_if<LiveClone>(&*copy.live))
        if (auto it = ids.find(clone->source_id); it != ids.end()) clone->source_id = it->second;
    out.push_back(make_vector_node(std::move(copy)));
  }
  return out;
}

}  // namespace

VectorNodeList copy_nodes_with_fresh_ids(const VectorNodeList& nodes, std::uint64_t& counter) {
  // A repeated old id takes the later new value.
  std::unordered_map<std::uint64_t, std::uint64_t> ids;
  walk_vector_tree(nodes, [&](const VectorNode& n, std::span<const std::size_t>) {
    ids[n.id()] = counter++;
    return true;
  });
  return copy_with_ids(nodes, ids);
}

VectorObject copy_object_leaf(const VectorObject& object) { return object; }

std::vector<SubPath> transform_subpaths(const std::vector<SubPath>& subpaths, const VectorTransform& transform) {
  std::vector<SubPath> out = subpaths;
  for (SubPath& sp : out)
    for (Anchor& a : sp.anchors) {
      // Handles are stored as positions, not as offsets from the anchor, so they take the full
      // transform, translation included.
      a.pos = apply_transform(transform, a.pos);
      a.in_handle = apply_transform(transform, a.in_handle);
      a.out_handle = apply_transform(transform, a.out_handle);
    }
  return out;
}

std::vector<SubPath> transform_object_subpaths(const VectorObject& object) {
  return transform_subpaths(object.subpaths, object.transform);
}

// The result refers into the object, so it must not be used after the object is changed or
// destroyed.
const std::vector<SubPath>& object_path_geometry(const VectorObject& object) {
  if (object.live)
    if (const auto* advanced = std::get_if<AdvancedBox>(&*object.live)) return (*advanced)->output;
  return object.subpaths;
}

std::pair<std::vector<SubPath>, std::vector<AppearanceItem>> object_world_geometry(const VectorObject& object) {
  std::vector<AppearanceItem> rows = object.appearance.rows;
  // The rows are a copy, so the object's own paints keep their placement. Gradient and pattern
  // placements are composed with the same transform as the path, which keeps them in register with
  // it.
  for (AppearanceItem& row : rows) {
    if (auto* g = std::get_if<GradientPaint>(&row.paint)) g->xform = compose_transforms(object.transform, g->xform);
    if (auto* p = std::get_if<PatternPaint>(&row.paint)) p->xform = compose_transforms(object.transform, p->xform);
  }
  return {transform_subpaths(object_path_geometry(object), object.transform), std::move(rows)};
}

bool layer_roots_differ(std::span<const LayerRoots> a, std::span<const LayerRoots> b) {
  // Compares entries by position, up to the end of the shorter span.
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i].layer_id != b[i].layer_id || a[i].roots != b[i].roots) return true;
  return false;
}

}  // namespace quoril
