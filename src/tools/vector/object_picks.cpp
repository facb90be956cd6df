#include "tools/vector/object_picks.h"
#include "tools/vector/points.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "vector/geometry/anchor_edits.h"
#include "vector/geometry/bez_path.h"
#include "vector/geometry/node_bounds.h"
#include "vector/geometry/path_crossings.h"
#include "vector/geometry/path_query.h"
#include "vector/geometry/polygon_hit.h"
#include "vector/leaf_walkers.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"
#include "vector/geometry/anchor_rules.h"

namespace quoril {

namespace {

// Object leaves reachable by the tools (visible, unlocked, under visible unlocked groups),
// bottom to top, with their world transforms.
std::vector<std::pair<const VectorObject*, VectorTransform>> editable_leaves(
    const VectorNodeList& roots, const VectorTransform& parent = kIdentityTransform) {
  std::vector<EditableLeaf> leaves;
  editable_node_leaves(roots, parent, 0, leaves);
  std::vector<std::pair<const VectorObject*, VectorTransform>> out;
  out.reserve(leaves.size());
  for (const EditableLeaf& leaf : leaves)
    if (const VectorObject* o = leaf.node->object()) out.emplace_back(o, leaf.world);
  return out;
}

bool has_anchors_to_edit(const VectorObject& o) {
  if (!o.live) return true;
  return !std::holds_alternative<AdvancedBox>(*o.live) && !std::holds_alternative<LiveClone>(*o.live) &&
         !std::holds_alternative<LiveText>(*o.live);
}

bool inside(const BoundsRect& r, VectorPoint p) { return p[0] >= r[0] && p[0] <= r[2] && p[1] >= r[1] && p[1] <= r[3]; }

// A text is picked where its letters are laid out, not only on their ink: a click between
// two letters, in a letter's counter or in a text box's empty part picks it, as the box its
// selection shows says. Point and box text take their whole laid-out box, text along a path
// each letter's own box (its baseline may bend round empty space).
bool text_hit_at(const VectorObject& object, const VectorTransform& world, VectorPoint p, float tolerance) {
  const LiveText* text = object.live ? std::get_if<LiveText>(&*object.live) : nullptr;
  if (!text) return false;
  const auto inverse = invert_affine_2d(world);
  if (!inverse) return false;
  const VectorPoint q = apply_transform(*inverse, p);
  // The tolerance in the text's own units.
  const float scale = std::sqrt(std::fabs(world[0] * world[3] - world[1] * world[2]));
  const float reach = scale > 0 ? tolerance / scale : 0.0f;
  const auto near = [&](const BoundsRect& b) {
    return q[0] >= b[0] - reach && q[0] <= b[2] + reach && q[1] >= b[1] - reach && q[1] <= b[3] + reach;
  };
  if (text->layout != TextLayoutKind::OnPath) {
    const auto box = object_bounds(object, kIdentityTransform);
    return box && near(*box);
  }
  for (const SubPath& contour : object.subpaths) {
    if (contour.anchors.empty()) continue;
    BoundsRect box{contour.anchors[0].pos[0], contour.anchors[0].pos[1], contour.anchors[0].pos[0], contour.anchors[0].pos[1]};
    for (const Anchor& a : contour.anchors)
      for (const VectorPoint& c : {a.pos, a.in_handle, a.out_handle})
        box = {std::fmin(box[0], c[0]), std::fmin(box[1], c[1]), std::fmax(box[2], c[0]), std::fmax(box[3], c[1])};
    if (near(box)) return true;
  }
  return false;
}

}  // namespace

bool object_hit_at(const VectorObject& object, const VectorTransform& world, VectorPoint p, float tolerance) {
  if (text_hit_at(object, world, p, tolerance)) return true;
  const BezPath path = object_bezpath(object, world);
  return object_path_hit(object.appearance.rows, path, Vec2d{p[0], p[1]}, tolerance);
}

std::optional<std::size_t> top_node_at(const VectorNodeList& nodes, VectorPoint p, float tolerance) {
  const ObjectHitTest hit = [](const VectorObject& o, const VectorTransform& t, VectorPoint q, float tol) {
    return object_hit_at(o, t, q, tol);
  };
  for (std::size_t i = nodes.size(); i-- > 0;) {
    if (nodes[i]->locked()) continue;
    if (hit_test_node_tree(hit, *nodes[i], kIdentityTransform, p, tolerance)) return i;
  }
  return std::nullopt;
}

std::vector<std::uint64_t> nodes_in_marquee(const VectorNodeList& nodes, const BoundsRect& rect) {
  const ObjectHitTest hit = [](const VectorObject& o, const VectorTransform& t, VectorPoint q, float tol) {
    return object_hit_at(o, t, q, tol);
  };
  std::vector<std::uint64_t> ids;
  for (const VectorNodeRef& n : nodes)
    if (!n->hidden() && !n->locked() && marquee_hits_node(hit, *n, kIdentityTransform, rect)) ids.push_back(n->id());
  return ids;
}

namespace {

// A group the walk may go into for a selected node below it: shown and unlocked, as the
// Objects list offers only those nodes.
const VectorGroup* open_group_of(const VectorNode& n) {
  const VectorGroup* g = n.group();
  return g && !g->hidden && !g->locked ? g : nullptr;
}

void add_nodes_bounds(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids, const VectorTransform& world,
                      std::optional<BoundsRect>& out) {
  for (const VectorNodeRef& n : nodes) {
    if (!ids.contains(n->id())) {
      if (const VectorGroup* g = open_group_of(*n)) add_nodes_bounds(g->children, ids, compose_transforms(world, g->transform), out);
      continue;
    }
    const auto b = exact_node_bounds(*n, world);
    if (!b) continue;
    if (!out) {
      out = b;
      continue;
    }
    *out = {std::min((*out)[0], (*b)[0]), std::min((*out)[1], (*b)[1]), std::max((*out)[2], (*b)[2]),
            std::max((*out)[3], (*b)[3])};
  }
}

// `edit` is in the list's parent space mapped by `world`; each listed node takes it in its own
// parent's space. A group is copied only when something under it changed.
bool transform_listed_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, const VectorTransform& edit,
                            const VectorTransform& world, float stroke_scale) {
  bool any = false;
  for (VectorNodeRef& slot : nodes) {
    if (!ids.contains(slot->id())) {
      const VectorGroup* g = open_group_of(*slot);
      if (!g) continue;
      VectorNodeList children = g->children;
      if (!transform_listed_nodes(children, ids, edit, compose_transforms(world, g->transform), stroke_scale)) continue;
      make_node_editable(slot).group()->children = std::move(children);
      any = true;
      continue;
    }
    VectorTransform local = edit;
    if (!(world == kIdentityTransform)) {
      const auto inverse = invert_affine_2d(world);
      if (!inverse) continue;
      local = compose_transforms(*inverse, compose_transforms(edit, world));
    }
    VectorNode& node = make_node_editable(slot);
    if (VectorGroup* g = node.group()) g->transform = compose_transforms(local, g->transform);
    if (VectorObject* o = node.object()) o->transform = compose_transforms(local, o->transform);
    if (stroke_scale != 1.0f) scale_node_strokes(slot, stroke_scale);
    any = true;
  }
  return any;
}

}  // namespace

std::optional<BoundsRect> nodes_bounds(const VectorNodeList& nodes, const std::set<std::uint64_t>& ids) {
  std::optional<BoundsRect> out;
  add_nodes_bounds(nodes, ids, kIdentityTransform, out);
  return out;
}

bool transform_top_nodes(VectorNodeList& nodes, const std::set<std::uint64_t>& ids, const VectorTransform& edit,
                         float stroke_scale) {
  return transform_listed_nodes(nodes, ids, edit, kIdentityTransform, stroke_scale);
}

namespace {

bool entry_before(const SelectedAnchorEntry& x, const SelectedAnchorEntry& y) {
  return std::tie(x.object_id, x.subpath, x.anchor) < std::tie(y.object_id, y.subpath, y.anchor);
}

}  // namespace

void sort_anchor_entries(std::vector<SelectedAnchorEntry>& entries) {
  std::sort(entries.begin(), entries.end(), entry_before);
}

bool anchor_handles_shown(std::span<const SelectedAnchorEntry> selected, std::uint64_t id, const SubPath& subpath,
                          std::size_t s, std::size_t a) {
  const std::size_t n = subpath.anchors.size();
  const auto listed = [&](std::size_t i) {
    return std::binary_search(selected.begin(), selected.end(), SelectedAnchorEntry{id, s, i}, entry_before);
  };
  if (listed(a)) return true;
  if (a > 0 ? listed(a - 1) : subpath.closed && n > 1 && listed(n - 1)) return true;
  return a + 1 < n ? listed(a + 1) : subpath.closed && n > 1 && listed(0);
}

std::optional<AnchorPartHit> anchor_part_at(const VectorNodeList& nodes, VectorPoint p, float reach,
                                            const std::set<std::uint64_t>& with_handles,
                                            const std::vector<SelectedAnchorEntry>* shown, float min_handle) {
  const auto leaves = editable_leaves(nodes);
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
    const auto& [object, world] = *it;
    if (!has_anchors_to_edit(*object)) continue;
    const bool handles = with_handles.contains(object->id);
    for (std::size_t s = 0; s < object->subpaths.size(); ++s) {
      const auto& anchors = object->subpaths[s].anchors;
      for (std::size_t a = 0; a < anchors.size(); ++a) {
        const Anchor& an = anchors[a];
        if (handles && (!shown || anchor_handles_shown(*shown, object->id, object->subpaths[s], s, a))) {
          const VectorPoint at = apply_transform(world, an.pos);
          const auto pickable = [&](VectorPoint h) {
            const VectorPoint w = apply_transform(world, h);
            return h != an.pos && point_distance(w, at) >= min_handle && point_distance(w, p) <= reach;
          };
          if (pickable(an.out_handle)) return AnchorPartHit{{object->id, s, a}, AnchorPartKind::OutHandle};
          if (pickable(an.in_handle)) return AnchorPartHit{{object->id, s, a}, AnchorPartKind::InHandle};
        }
        if (point_distance(apply_transform(world, an.pos), p) <= reach)
          return AnchorPartHit{{object->id, s, a}, AnchorPartKind::Anchor};
      }
    }
  }
  return std::nullopt;
}

namespace {

bool chain_into(const VectorNodeList& nodes, std::uint64_t leaf, std::vector<std::uint64_t>& out, std::uint32_t depth) {
  if (depth > kMaxEditableDepth) return false;
  for (const VectorNodeRef& n : nodes) {
    if (n->object() && n->id() == leaf) {
      out.push_back(leaf);
      return true;
    }
    if (const VectorGroup* g = n->group(); g && chain_into(g->children, leaf, out, depth + 1)) {
      out.push_back(g->id);
      return true;
    }
  }
  return false;
}

void leaves_into(const VectorNode& node, std::vector<std::uint64_t>& out, std::uint32_t depth) {
  if (const VectorObject* o = node.object()) return out.push_back(o->id);
  if (depth > kMaxEditableDepth) return;
  for (const VectorNodeRef& child : node.group()->children) leaves_into(*child, out, depth + 1);
}

}  // namespace

std::vector<std::uint64_t> group_chain_of(const VectorNodeList& nodes, std::uint64_t leaf) {
  std::vector<std::uint64_t> out;
  (void)chain_into(nodes, leaf, out, 0);
  return out;
}

std::vector<std::uint64_t> leaf_ids_under(const VectorNodeList& nodes, std::uint64_t id) {
  std::vector<std::uint64_t> out;
  if (const VectorNode* node = find_node_by_id(nodes, id)) leaves_into(*node, out, 0);
  return out;
}

std::optional<std::uint64_t> leaf_object_at(const VectorNodeList& nodes, VectorPoint p, float tolerance,
                                            const VectorTransform& parent) {
  const auto leaves = editable_leaves(nodes, parent);
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it)
    if (object_hit_at(*it->first, it->second, p, tolerance)) return it->first->id;
  return std::nullopt;
}

std::vector<SelectedAnchorEntry> anchors_in_marquee(const VectorNodeList& nodes, const BoundsRect& rect) {
  std::vector<SelectedAnchorEntry> out;
  for (const auto& [object, world] : editable_leaves(nodes)) {
    if (!has_anchors_to_edit(*object)) continue;
    for (std::size_t s = 0; s < object->subpaths.size(); ++s)
      for (std::size_t a = 0; a < object->subpaths[s].anchors.size(); ++a)
        if (inside(rect, apply_transform(world, object->subpaths[s].anchors[a].pos))) out.push_back({object->id, s, a});
  }
  return out;
}

namespace {

// Moves each selected anchor (with its handles) by its own world-space delta.
// The selected (sub-path, anchor) pairs per object, and the objects' world transforms.
struct AnchorPicks {
  std::map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> by_object;
  std::map<std::uint64_t, VectorTransform> worlds;
};
AnchorPicks anchor_picks(const VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors) {
  AnchorPicks out;
  for (const SelectedAnchorEntry& e : anchors) out.by_object[e.object_id].emplace_back(e.subpath, e.anchor);
  for (const auto& [object, world] : editable_leaves(nodes))
    if (out.by_object.contains(object->id)) out.worlds[object->id] = world;
  return out;
}

bool move_anchors_each(VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors,
                       const std::vector<VectorPoint>& deltas) {
  AnchorDeltas moves;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const SelectedAnchorEntry& e = anchors[i];
    moves[{e.object_id, e.subpath, e.anchor}] = deltas[i];
  }
  const auto [by_object, worlds] = anchor_picks(nodes, anchors);
  bool changed = false;
  for (const auto& [id, picks] : by_object) {
    const auto w = worlds.find(id);
    if (w == worlds.end()) continue;
    (void)edit_node_by_id(nodes, id, [&](VectorNode& node) {
      if (VectorObject* o = node.object(); o && has_anchors_to_edit(*o))
        move_selected_anchors(*o, picks, moves, w->second, changed);
    });
  }
  return changed;
}

}  // namespace

bool move_anchors(VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors, VectorPoint delta) {
  return move_anchors_each(nodes, anchors, std::vector<VectorPoint>(anchors.size(), delta));
}

bool transform_anchors(VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors,
                       const VectorTransform& edit) {
  const auto [by_object, worlds] = anchor_picks(nodes, anchors);
  bool changed = false;
  for (const auto& [id, picks] : by_object) {
    const auto w = worlds.find(id);
    if (w == worlds.end()) continue;
    (void)edit_node_by_id(nodes, id, [&](VectorNode& node) {
      if (VectorObject* o = node.object(); o && has_anchors_to_edit(*o))
        transform_selected_anchors(*o, picks, w->second, edit, changed);
    });
  }
  return changed;
}

std::optional<BoundsRect> selected_anchors_box(const VectorNodeList& nodes,
                                               const std::vector<SelectedAnchorEntry>& anchors) {
  if (anchors.size() < 2) return std::nullopt;
  std::optional<BoundsRect> box;
  for (const auto& [object, world] : editable_leaves(nodes)) {
    if (!has_anchors_to_edit(*object)) continue;
    for (const SelectedAnchorEntry& e : anchors) {
      if (e.object_id != object->id || e.subpath >= object->subpaths.size() ||
          e.anchor >= object->subpaths[e.subpath].anchors.size())
        continue;
      const VectorPoint p = apply_transform(world, object->subpaths[e.subpath].anchors[e.anchor].pos);
      if (!box) box = BoundsRect{p[0], p[1], p[0], p[1]};
      *box = {std::min((*box)[0], p[0]), std::min((*box)[1], p[1]), std::max((*box)[2], p[0]), std::max((*box)[3], p[1])};
    }
  }
  if (!box || !((*box)[2] - (*box)[0] > 0.001f || (*box)[3] - (*box)[1] > 0.001f)) return std::nullopt;
  return box;
}

bool align_anchors(VectorNodeList& nodes, const std::vector<SelectedAnchorEntry>& anchors, std::uint8_t mode) {
  const bool spacing = mode == 6 || mode == 7;
  const std::size_t axis = mode == 1 || mode == 6 ? 0 : 1;
  if ((mode != 1 && mode != 4 && !spacing) || anchors.size() < (spacing ? 3u : 2u)) return false;
  // Where each selected anchor sits on the canvas; anchors of objects out of reach stay out.
  std::vector<SelectedAnchorEntry> found;
  std::vector<float> at;
  for (const auto& [object, world] : editable_leaves(nodes)) {
    if (!has_anchors_to_edit(*object)) continue;
    for (const SelectedAnchorEntry& e : anchors) {
      if (e.object_id != object->id || e.subpath >= object->subpaths.size() ||
          e.anchor >= object->subpaths[e.subpath].anchors.size())
        continue;
      found.push_back(e);
      at.push_back(apply_transform(world, object->subpaths[e.subpath].anchors[e.anchor].pos)[axis]);
    }
  }
  if (found.size() < (spacing ? 3u : 2u)) return false;
  std::vector<float> target(at.size());
  if (!spacing) {
    double sum = 0;
    for (float v : at) sum += v;
    std::fill(target.begin(), target.end(), static_cast<float>(sum / static_cast<double>(at.size())));
  } else {
    // Even steps between the outermost two, the anchors keeping their order along the axis.
    std::vector<std::size_t> order(at.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return at[a] < at[b]; });
    const float first = at[order.front()], step = (at[order.back()] - first) / static_cast<float>(order.size() - 1);
    for (std::size_t k = 0; k < order.size(); ++k) target[order[k]] = first + step * static_cast<float>(k);
  }
  std::vector<VectorPoint> deltas(found.size(), VectorPoint{0, 0});
  for (std::size_t i = 0; i < found.size(); ++i) deltas[i][axis] = target[i] - at[i];
  return move_anchors_each(nodes, found, deltas);
}

std::vector<AnchorPosition> selected_anchor_positions(const VectorNodeList& nodes,
                                                      const std::vector<SelectedAnchorEntry>& anchors) {
  std::unordered_map<std::uint64_t, std::pair<const VectorObject*, VectorTransform>> reachable;
  for (const auto& [object, world] : editable_leaves(nodes))
    if (has_anchors_to_edit(*object)) reachable.emplace(object->id, std::pair{object, world});
  std::vector<AnchorPosition> out;
  for (const SelectedAnchorEntry& e : anchors) {
    const auto it = reachable.find(e.object_id);
    if (it == reachable.end()) continue;
    const VectorObject& o = *it->second.first;
    if (e.subpath >= o.subpaths.size() || e.anchor >= o.subpaths[e.subpath].anchors.size()) continue;
    out.push_back({e, apply_transform(it->second.second, o.subpaths[e.subpath].anchors[e.anchor].pos)});
  }
  return out;
}

bool place_anchors(VectorNodeList& nodes, const std::vector<AnchorPosition>& placed) {
  std::vector<SelectedAnchorEntry> wanted;
  std::map<std::tuple<std::uint64_t, std::size_t, std::size_t>, VectorPoint> targets;
  for (const AnchorPosition& p : placed) {
    wanted.push_back(p.anchor);
    targets[{p.anchor.object_id, p.anchor.subpath, p.anchor.anchor}] = p.at;
  }
  std::vector<SelectedAnchorEntry> found;
  std::vector<VectorPoint> deltas;
  for (const AnchorPosition& now : selected_anchor_positions(nodes, wanted)) {
    const auto key = std::tuple{now.anchor.object_id, now.anchor.subpath, now.anchor.anchor};
    const auto target = targets.find(key);
    if (target == targets.end()) continue;  // listed twice: placed once
    const VectorPoint to = target->second;
    targets.erase(target);
    if (!std::isfinite(to[0]) || !std::isfinite(to[1])) continue;
    found.push_back(now.anchor);
    deltas.push_back({to[0] - now.at[0], to[1] - now.at[1]});
  }
  return !found.empty() && move_anchors_each(nodes, found, deltas);
}

bool move_handle(VectorNodeList& nodes, const AnchorPartHit& handle, VectorPoint delta) {
  if (handle.part == AnchorPartKind::Anchor) return move_anchors(nodes, {handle.anchor}, delta);
  std::optional<VectorTransform> world;
  for (const auto& [object, w] : editable_leaves(nodes))
    if (object->id == handle.anchor.object_id) world = w;
  if (!world) return false;
  const auto inv = invert_affine_2d(*world);
  if (!inv) return false;
  const VectorPoint local{(*inv)[0] * delta[0] + (*inv)[2] * delta[1], (*inv)[1] * delta[0] + (*inv)[3] * delta[1]};
  bool changed = false;
  (void)edit_node_by_id(nodes, handle.anchor.object_id, [&](VectorNode& node) {
    VectorObject* o = node.object();
    if (o == nullptr || !has_anchors_to_edit(*o) || handle.anchor.subpath >= o->subpaths.size()) return;
    auto& anchors = o->subpaths[handle.anchor.subpath].anchors;
    if (handle.anchor.anchor >= anchors.size()) return;
    Anchor& a = anchors[handle.anchor.anchor];
    const bool out = handle.part == AnchorPartKind::OutHandle;
    VectorPoint& moved = out ? a.out_handle : a.in_handle;
    moved = {moved[0] + local[0], moved[1] + local[1]};
    // The other handle follows the anchor's kind; a hand-placed handle of an Auto anchor
    // turns it Smooth first, so its partner stays opposite.
    apply_handle_constraint(a, !out);
    if (!(o->live && std::holds_alternative<LiveOffset>(*o->live))) o->live.reset();
    changed = local[0] != 0.0f || local[1] != 0.0f;
  });
  return changed;
}

std::optional<PathPointHit> path_point_at(const VectorNodeList& nodes, VectorPoint p, float reach) {
  const auto leaves = editable_leaves(nodes);
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
    const auto& [object, world] = *it;
    if (!has_anchors_to_edit(*object)) continue;
    const auto inv = invert_affine_2d(world);
    if (!inv) continue;
    const VectorPoint local = apply_transform(*inv, p);
    const auto nearest = nearest_point_on_subpaths(object->subpaths, local);
    if (!nearest) continue;
    if (point_distance(apply_transform(world, nearest->point), p) <= reach)
      return PathPointHit{object->id, nearest->subpath, nearest->segment, nearest->t};
  }
  return std::nullopt;
}

std::expected<std::vector<std::uint64_t>, std::string> nodes_in_lasso(const VectorNodeList& nodes,
                                                                      std::span<const VectorPoint> polygon,
                                                                      std::uint64_t& budget) {
  std::vector<std::uint64_t> ids;
  if (polygon.size() < 3) return ids;
  const auto spend = [&](std::uint64_t units) {
    if (units > budget) return false;
    budget -= units;
    return true;
  };
  Contour lasso;
  lasso.reserve(polygon.size());
  for (VectorPoint q : polygon) lasso.push_back({q[0], q[1]});
  for (const VectorNodeRef& n : nodes) {
    if (n->hidden() || n->locked()) continue;
    bool hit = false;
    for (const auto& [object, world] : editable_leaves(VectorNodeList{n})) {
      if (object_hit_at(*object, world, polygon.front(), 0)) hit = true;
      const BezPath path = object_bezpath(*object, world);
      const bool limited = budget < 200000;
      std::uint64_t flatten_budget = limited ? budget : 200000;
      const auto line = flatten_path_to_polyline(path, flatten_budget);
      if (!line) {
        // Past the gesture's budget the lasso stops; an outline that cannot be flattened
        // otherwise only keeps its outline from counting.
        if (limited) return std::unexpected(kLassoTooComplex);
        if (hit) break;
        continue;
      }
      if (!spend(line->size())) return std::unexpected(kLassoTooComplex);
      for (Vec2d q : *line) {
        if (hit) break;
        if (!spend(polygon.size())) return std::unexpected(kLassoTooComplex);
        if (point_in_polygons(std::span(&lasso, 1), q)) hit = true;
      }
      if (hit) break;
    }
    if (hit) ids.push_back(n->id());
  }
  return ids;
}

std::optional<PenHit> pen_hit_test(const VectorNodeList& nodes, VectorPoint p, float anchor_reach, float segment_reach) {
  const auto leaves = editable_leaves(nodes);
  for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
    const auto& [object, world] = *it;
    if (object->live && std::holds_alternative<AdvancedBox>(*object->live)) continue;
    const auto inv = invert_affine_2d(world);
    if (!has_anchors_to_edit(*object) || !inv) continue;
    for (std::size_t s = 0; s < object->subpaths.size(); ++s) {
      const SubPath& sp = object->subpaths[s];
      for (std::size_t a = 0; a < sp.anchors.size(); ++a) {
        if (point_distance(apply_transform(world, sp.anchors[a].pos), p) > anchor_reach) continue;
        const bool end = !sp.closed && sp.anchors.size() >= 2 && (a == 0 || a + 1 == sp.anchors.size());
        return PenHit{end ? PenHit::Kind::OpenEnd : PenHit::Kind::Anchor, object->id, s, a, 0, a == 0};
      }
    }
    const VectorPoint local = apply_transform(*inv, p);
    if (const auto near = nearest_point_on_subpaths(object->subpaths, local))
      if (point_distance(apply_transform(world, near->point), p) <= segment_reach)
        return PenHit{PenHit::Kind::Segment, object->id, near->subpath, near->segment, near->t, false};
  }
  return std::nullopt;
}

std::optional<VectorTransform> object_world_transform(const VectorNodeList& nodes, std::uint64_t id) {
  for (const auto& [object, world] : editable_leaves(nodes))
    if (object->id == id) return world;
  return std::nullopt;
}

std::vector<std::pair<const VectorObject*, VectorTransform>> visible_leaves(const VectorNodeList& nodes) {
  std::vector<std::pair<const VectorObject*, VectorTransform>> out;
  visit_leaves_with_transform(nodes, [&](const VectorObject& o, const VectorTransform& t) { out.emplace_back(&o, t); });
  return out;
}

}  // namespace quoril
