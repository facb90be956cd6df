/*
 * Runs one operation over each selected object and collects the nodes that take its place.
 * run_path_object_operation validates the value and all operands first, then calls apply_to per
 * object, which yields no list when the object stays as it is, or a list of one or two nodes.
 * Those lists go into a map keyed by object id, and each layer's tree is rebuilt from that map in
 * one pass. A single id counter passes through all apply_to calls so that new objects get distinct
 * ids. Any refusal returns before the outcome does, so the caller sees either the whole result or
 * an error.
 */
#include "vector/commands/path_operations.h"
#include "vector/commands/scoped_walk.h"

#include <cmath>
#include <unordered_set>

#include "vector/geometry/outline_checks.h"
#include "vector/geometry/outline_stroke.h"
#include "vector/geometry/path_offset.h"
#include "vector/geometry/path_simplify.h"
#include "vector/object_commands.h"
#include "vector/replacement.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

// The node is borrowed from the layer snapshot and is valid only as long as that snapshot's tree.
struct PathOperand {
  std::size_t layer = 0;
  const VectorNode* node = nullptr;
  VectorTransform parent = kIdentityTransform;  // the world transform of the list holding it
};

void gather_path_operands(const VectorNodeList& list, const std::set<std::uint64_t>& ids, std::size_t layer,
                          std::vector<PathOperand>& out) {
  visit_scoped_nodes(list, ids, kIdentityTransform,
                     [&](const VectorNodeRef& n, const VectorTransform& parent) { out.push_back({layer, n.get(), parent}); });
}

// What the object shows: a live offset's outline, else its own sub-paths.
const std::vector<SubPath>& shown_geometry(const VectorObject& o) {
  if (o.live)
    if (const auto* offset = std::get_if<LiveOffset>(&*o.live)) return offset->output;
  return o.subpaths;
}

// Checks the object's own transform and its displayed anchors and handles, in object space. The
// negated determinant test also refuses a NaN, and the 1e7 bound refuses finite but extreme
// coordinates, such as a handle at x = 2e7.
bool geometry_is_sound(const VectorObject& o) {
  const VectorTransform& t = o.transform;
  if (!(std::fabs(t[0] * t[3] - t[1] * t[2]) >= 1e-12f)) return false;
  auto ok = [](VectorPoint p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::fabs(p[0]) <= 1e7f && std::fabs(p[1]) <= 1e7f;
  };
  for (const SubPath& s : shown_geometry(o))
    for (const Anchor& a : s.anchors)
      if (!ok(a.pos) || !ok(a.in_handle) || !ok(a.out_handle)) return false;
  return true;
}

std::size_t anchor_count(const std::vector<SubPath>& subpaths) {
  std::size_t n = 0;
  for (const SubPath& s : subpaths) n += s.anchors.size();
  return n;
}

// Clears the live state together with setting the sub-paths; if it stayed, shown_geometry could go
// on returning a live offset's output in place of the new geometry. Id, transform and appearance
// come from the object passed in.
VectorNodeRef plain_path(VectorObject o, std::vector<SubPath> subpaths) {
  o.live.reset();
  o.subpaths = std::move(subpaths);
  return make_vector_node(std::move(o));
}

// A new object in the operand's list (its parent's space), with a fresh id.
std::expected<VectorObject, std::string> new_object_from(const VectorObject& o, std::uint64_t& counter,
                                                         std::string name) {
  // Everything except id and name is copied, including the transform and any live state, so
  // callers reset what does not fit the new geometry.
  auto id = next_object_id(counter);
  if (!id) return std::unexpected(id.error());
  VectorObject made = o;
  made.id = *id;
  made.name = std::move(name);
  return made;
}

// Replaces `o` (or adds beside it); none when it stays as it is.
// Distances and tolerances are measured on the canvas: the geometry is taken to world space
// through `parent` (the holding group's world transform) and the result mapped back.
std::expected<std::optional<VectorNodeList>, std::string> apply_to(const VectorObject& o, const VectorTransform& parent,
                                                                   PathObjectOp op, float value, std::uint64_t& counter,
                                                                   const OutlinePlan& plan,
                                                                   std::vector<std::uint64_t>& selected) {
  // Lets the cases that add an object place the unchanged source beside it; the replacement list
  // must contain the source or it would vanish from the tree.
  const VectorNodeRef self = make_vector_node(o);
  switch (op) {
    case PathObjectOp::RemoveLiveOffset:
      // The id is reported even when the object has no live offset, so the selection still covers
      // operands that needed no change. The other in-place cases do the same.
      selected.push_back(o.id);
      if (!o.live || !std::holds_alternative<LiveOffset>(*o.live)) return std::nullopt;
      return VectorNodeList{plain_path(o, o.subpaths)};
    case PathObjectOp::SetLiveOffset: {
      selected.push_back(o.id);
      VectorObject live = o;
      const auto* current = o.live ? std::get_if<LiveOffset>(&*o.live) : nullptr;
      // An equal distance returns no replacement, which avoids an empty change. A zero distance on
      // an object without a live offset is still applied.
      if (current && current->distance == value) return std::nullopt;
      // The outline is generated from the source below, once the trees are rebuilt.
      live.live = LiveOffset{{}, 0, value};
      return VectorNodeList{make_vector_node(std::move(live))};
    }
    case PathObjectOp::CreateClone: {
      auto clone = new_object_from(o, counter, o.name + " clone");
      if (!clone) return std::unexpected(clone.error());
      // The new object keeps the source's copied sub-paths and transform and refers to the source
      // by id. It goes ahead of the source in the list.
      clone->live = LiveClone{o.id};
      selected.push_back(clone->id);
      return VectorNodeList{make_vector_node(std::move(*clone)), self};
    }
    case PathObjectOp::UnlinkClone:
      selected.push_back(o.id);
      if (!o.live || !std::holds_alternative<LiveClone>(*o.live)) return std::nullopt;
      return VectorNodeList{plain_path(o, o.subpaths)};
    case PathObjectOp::ConvertToPath:
      selected.push_back(o.id);
      if (!o.live) return std::nullopt;
      // A live offset becomes its visible outline; for other live kinds the object's stored
      // sub-paths are kept.
      return VectorNodeList{plain_path(o, shown_geometry(o))};
    case PathObjectOp::ClosePaths: {
      selected.push_back(o.id);
      std::vector<SubPath> shown = shown_geometry(o);
      bool open = false;
      // At least one sub-path must be open with two or more anchors, otherwise the object is left
      // alone and keeps its live state. A lone anchor is neither counted here nor closed below.
      for (const SubPath& s : shown) open = open || (!s.closed && s.anchors.size() >= 2);
      if (!open) return std::nullopt;
      for (SubPath& s : shown)
        if (s.anchors.size() > 1) s.closed = true;
      return VectorNodeList{plain_path(o, std::move(shown))};
    }
    case PathObjectOp::OffsetPath: {
      VectorObject on_canvas = o;
      // With the parent's transform folded in, a distance of 10 means 10 canvas units even inside
      // a group scaled by 2.
      on_canvas.transform = compose_transforms(parent, o.transform);
      std::vector<SubPath> outline = offset_area_paths(on_canvas, value);
      if (outline.empty()) return std::unexpected(kPathOffsetEmpty);
      // The outline is in canvas space and has to be stored in the parent's space. Under a parent
      // that shifts x by 100, a point at x = 150 is stored as 50. The inverse is dereferenced
      // unchecked because run_path_object_operation has already refused parents without one.
      if (parent != kIdentityTransform) outline = transform_subpaths(outline, *invert_affine_2d(parent));
      auto copy = new_object_from(o, counter, o.name + " offset");
      if (!copy) return std::unexpected(copy.error());
      // The object's transform is already baked into the outline, so keeping the copied one would
      // apply it twice.
      copy->transform = kIdentityTransform;
      selected.push_back(copy->id);
      return VectorNodeList{plain_path(std::move(*copy), std::move(outline)), self};
    }
    case PathObjectOp::Simplify: {
      selected.push_back(o.id);
      const VectorTransform full = compose_transforms(parent, o.transform);
      const auto inverse = invert_affine_2d(full);
      if (!inverse) return std::nullopt;
      const std::vector<SubPath> world = transform_subpaths(shown_geometry(o), full);
      std::vector<SubPath> refit = simplify_subpaths(world, value);
      // A refit that does not lower the anchor count is dropped: 40 anchors refitted to 40 leave
      // the object untouched, while 40 refitted to 12 replace it. This also keeps an object
      // without anchors as it is.
      if (anchor_count(refit) >= anchor_count(world)) return std::nullopt;
      // The inverse covers parent and object together because the object keeps its own transform
      // here, unlike in the offset case.
      return VectorNodeList{plain_path(o, transform_subpaths(refit, *inverse))};
    }
    case PathObjectOp::OutlineStroke: {
      selected.push_back(o.id);
      // The plan maps an object id to the index of the appearance row to outline. An object
      // without an entry stays unchanged.
      auto row = plan.find(o.id);
      if (row == plan.end()) return std::nullopt;
      const AppearanceItem& stroke = o.appearance.rows.at(row->second);
      std::vector<SubPath> outline = outline_stroke_geometry(o, stroke.cap, stroke.join, stroke.width, stroke.miter_limit);
      if (outline.empty()) return std::unexpected(kPathOutlineEmpty);
      AppearanceItem fill;
      fill.kind = AppearanceRowKind::Fill;
      fill.paint = clone_paint(stroke.paint);
      // A visible fill decides whether one object is enough. Without one, the object itself turns
      // into the outline and keeps its id; with one, the fill has to stay on the old shape, so the
      // outline needs an object of its own.
      bool painted_fill = false;
      for (const AppearanceItem& r : o.appearance.rows)
        painted_fill = painted_fill || (r.kind == AppearanceRowKind::Fill && r.visible && paint_visible(r.paint));
      if (!painted_fill) {
        VectorObject outlined = o;
        outlined.transform = kIdentityTransform;
        // The stroke's paint becomes the sole row, a fill, since the outline area now stands for
        // what the stroke covered. The other rows are dropped.
        outlined.appearance.rows = {fill};
        return VectorNodeList{plain_path(std::move(outlined), std::move(outline))};
      }
      VectorObject kept = o;
      // All stroke rows go, not just the outlined one; the original keeps its geometry, id and
      // remaining rows.
      std::erase_if(kept.appearance.rows, [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; });
      auto made = new_object_from(o, counter, o.name + " outline");
      if (!made) return std::unexpected(made.error());
      made->transform = kIdentityTransform;
      made->appearance.rows = {fill};
      // Both ids end up selected, the original's having been added at the start of the case.
      selected.push_back(made->id);
      return VectorNodeList{make_vector_node(std::move(kept)), plain_path(std::move(*made), std::move(outline))};
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<PathOperationOutcome, std::string> run_path_object_operation(std::span<const SceneSnapshot> layers,
                                                                           const std::set<std::uint64_t>& ids,
                                                                           PathObjectOp op, float value,
                                                                           std::uint64_t next_object_id) {
  // Zero is refused for a one-time offset but allowed for a live one. Simplify takes tolerances
  // above 0 and up to 50; the remaining operations ignore the value. The finite test comes first,
  // so NaN and infinity fail in the three that use it.
  const bool in_range = op == PathObjectOp::OffsetPath    ? std::isfinite(value) && value != 0 && std::fabs(value) <= 2000
                        : op == PathObjectOp::SetLiveOffset ? std::isfinite(value) && std::fabs(value) <= 2000
                        : op == PathObjectOp::Simplify      ? std::isfinite(value) && value > 0 && value <= 50
                                                            : true;
  if (!in_range) return std::unexpected(kPathValueOutOfRange);
  std::vector<PathOperand> operands;
  for (std::size_t i = 0; i < layers.size(); ++i) gather_path_operands(layers[i].nodes, ids, i, operands);
  if (operands.empty()) return std::unexpected(kPathNothingSelected);
  // Cloning, unlinking and converting are left out because they have to accept text and clones,
  // which the other operations refuse.
  const bool edits_geometry = op == PathObjectOp::RemoveLiveOffset || op == PathObjectOp::SetLiveOffset ||
                              op == PathObjectOp::ClosePaths || op == PathObjectOp::OffsetPath ||
                              op == PathObjectOp::Simplify || op == PathObjectOp::OutlineStroke;
  std::uint64_t anchors = 0;
  std::vector<const VectorObject*> objects;
  std::vector<VectorTransform> parents;
  for (const PathOperand& p : operands) {
    const VectorObject* o = p.node->object();
    if (!o) return std::unexpected(kPathGroupSelected);
    if (o->live && std::holds_alternative<AdvancedBox>(*o->live)) return std::unexpected(kPathAdvancedSelected);
    if (edits_geometry && o->live &&
        (std::holds_alternative<LiveText>(*o->live) || std::holds_alternative<LiveClone>(*o->live)))
      return std::unexpected(kPathTextOrClone);
    anchors += anchor_count(shown_geometry(*o));
    // The total runs over the whole selection and the limit is inclusive: 20,000 anchors pass and
    // 20,001 do not.
    if (anchors > kMaxPathOperationAnchors) return std::unexpected(kPathTooComplex);
    if (!geometry_is_sound(*o)) return std::unexpected(kPathInvalidGeometry);
    const VectorTransform& t = p.parent;
    // Checked here for every operand so that apply_to can invert the parent's transform without a
    // failure path.
    if (!(std::fabs(t[0] * t[3] - t[1] * t[2]) >= 1e-12f) || !invert_affine_2d(t))
      return std::unexpected(kPathParentSingular);
    objects.push_back(o);
    parents.push_back(p.parent);
  }
  OutlinePlan plan;
  // These checks see the whole selection at once, before any object is converted. Clones depending
  // on an operand block the operation, since outlining changes their source's geometry and
  // appearance.
  if (op == PathObjectOp::OutlineStroke) {
    std::vector<VectorNodeList> lists;
    std::vector<std::uint64_t> operand_ids;
    for (const SceneSnapshot& s : layers) lists.push_back(s.nodes);
    for (const VectorObject* o : objects) operand_ids.push_back(o->id);
    if (any_clone_referencing(lists, operand_ids)) return std::unexpected(kPathOutlineDependentClones);
    auto checked = check_outline_stroke(objects, std::unordered_set<std::uint64_t>(operand_ids.begin(), operand_ids.end()));
    if (!checked) return std::unexpected(checked.error());
    plan = std::move(*checked);
  }

  PathOperationOutcome out;
  std::uint64_t counter = next_object_id;
  ReplacementMap map;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const VectorObject* o = objects[i];
    auto replaced = apply_to(*o, parents[i], op, value, counter, plan, out.selected);
    if (!replaced) return std::unexpected(replaced.error());
    // An operand without an entry is left in place by the rebuild, so a mixed selection changes
    // just the objects that need it.
    if (*replaced) map[o->id] = std::move(**replaced);
  }
  out.next_object_id = counter;
  // Nothing changed, but the selection and the id counter are still returned.
  if (map.empty()) return out;
  for (const SceneSnapshot& s : layers) {
    VectorNodeList after = replace_list_by_id_map(s.nodes, map);
    if (after == s.nodes) continue;
    // apply_to left the new live offsets with empty output, so they are filled in here, before the
    // tree is checked and stored. Storing it first would hand out objects that show no outline.
    if (op == PathObjectOp::SetLiveOffset) refresh_stale_live_offsets(after);
    if (auto refusal = check_clip_group_integrity(s.nodes, after)) return std::unexpected(*refusal);
    out.changes.push_back({s.nodes, s.layer_id, std::move(after)});
  }
  out.next_object_id = counter;
  return out;
}

}  // namespace quoril
