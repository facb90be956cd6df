/*
 * Replaces the selected paths with the result of one numbered operation on their outlines or
 * areas. combine_paths gathers the operands backmost first over all layers, checks them and has
 * compute_results fill a CombineBuilder. The geometry is worked out in canvas space, and
 * CombineBuilder::add then brings each result back into the space of the operand whose look it
 * takes. At the end the operands leave their trees and the results take the place of the last one.
 * The checks have to come first, since the later steps use each operand's object, which a group
 * does not have.
 */
#include "vector/commands/path_combine.h"
#include "vector/commands/scoped_walk.h"

#include <fmt/format.h>

#include <algorithm>

#include "vector/geometry/outline_checks.h"
#include "vector/geometry/path_boolean.h"
#include "vector/geometry/path_divide.h"
#include "vector/geometry/path_outline.h"
#include "vector/object_commands.h"
#include "vector/replacement.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {

// One selected node. `object` is null for a group, so world() may be called only after
// combine_paths has refused groups. The pointers reach into the snapshots' trees and are valid
// only as long as those are.
struct CombineOperand {
  std::size_t layer = 0;
  const VectorObject* object = nullptr;
  const VectorNode* node = nullptr;
  VectorTransform parent_world = kIdentityTransform;
  VectorTransform world() const { return compose_transforms(parent_world, object->transform); }
};

// Backmost first: depth first in stacking order through visible, unlocked groups.
void gather_combine_operands(const VectorNodeList& list, const std::set<std::uint64_t>& ids, std::size_t layer,
                             std::vector<CombineOperand>& out) {
  visit_scoped_nodes(list, ids, kIdentityTransform, [&](const VectorNodeRef& n, const VectorTransform& parent) {
    out.push_back({layer, n->object(), n.get(), parent});
  });
}

// Hidden rows count as well, so a caller that cares about visibility has to test the row it gets.
const AppearanceItem* first_row(const Appearance& a, AppearanceRowKind kind) {
  for (const AppearanceItem& row : a.rows)
    if (row.kind == kind) return &row;
  return nullptr;
}

// A path without a fill row is treated as non-zero.
FillRule operand_fill_rule(const VectorObject& o) {
  const AppearanceItem* fill = first_row(o.appearance, AppearanceRowKind::Fill);
  return fill && fill->fill_rule == 1 ? FillRule::EvenOdd : FillRule::NonZero;
}

// The area an operand fills: its closed sub-paths, in canvas space.
BooleanOperand filled_area(const CombineOperand& op) {
  // Open sub-paths enclose no area here and are left out. A path made only of open ones ends up
  // without contours, which compute_results refuses.
  std::vector<SubPath> closed;
  for (const SubPath& s : object_path_geometry(*op.object))
    if (s.closed && s.anchors.size() >= 2) closed.push_back(s);
  return {paths_to_overlay_contours(closed, op.world()), operand_fill_rule(*op.object)};
}

Appearance fills_only(const Appearance& a) {
  Appearance out = a;
  std::erase_if(out.rows, [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; });
  return out;
}

// Colour for a fill that has to be invented from a stroke: opaque black without a stroke row,
// fully transparent for a stroke without paint, and mid grey for a paint that has no single
// colour.
std::array<std::uint8_t, 4> stroke_color_for_fill(const Appearance& a) {
  const AppearanceItem* stroke = first_row(a, AppearanceRowKind::Stroke);
  if (!stroke) return {0, 0, 0, 255};
  if (const auto* solid = std::get_if<SolidPaint>(&stroke->paint)) return solid->rgba;
  if (std::holds_alternative<NoPaint>(stroke->paint)) return {0, 0, 0, 0};
  return {128, 128, 128, 255};
}

// Outline Boundaries: one stroke in the colour of the operand's first visible fill.
Appearance boundary_appearance(const Appearance& a) {
  std::array<std::uint8_t, 4> color{0, 0, 0, 255};
  for (const AppearanceItem& row : a.rows) {
    if (row.kind != AppearanceRowKind::Fill || !row.visible) continue;
    if (const auto* solid = std::get_if<SolidPaint>(&row.paint)) {
      color = solid->rgba;
    } else if (!std::holds_alternative<NoPaint>(row.paint)) {
      color = {128, 128, 128, 255};
    } else {
      // A visible fill without paint does not settle the colour, so the search goes on to the next
      // row. If none settles it, black stays.
      continue;
    }
    break;
  }
  // The first stroke's width is kept only if that stroke is visible and wider than 0, otherwise
  // the width is 1.
  float width = 1.0f;
  if (const AppearanceItem* s = first_row(a, AppearanceRowKind::Stroke); s && s->visible && s->width > 0) width = s->width;
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{color, std::nullopt, 1.0f};
  stroke.width = width;
  stroke.miter_limit = 4.0f;
  Appearance out;
  out.rows.push_back(std::move(stroke));
  return out;
}

// Collects the results of one operation. `counter` is the running object id handed to each new
// path, and it goes back to the caller at the end. The operands are held by reference and must
// outlive the builder.
struct CombineBuilder {
  std::vector<CombineOperand>& operands;
  VectorTransform to_destination;  // canvas space to the destination list's space
  std::uint64_t counter;
  VectorNodeList results;

  // One result in the space of operand `source`, from sub-paths in canvas space.
  std::expected<void, std::string> add(std::size_t source, const std::vector<SubPath>& world,
                                       const Appearance& appearance) {
    // An empty outcome is no error, it just adds no path.
    if (world.empty()) return {};
    const VectorTransform source_world = operands[source].world();
    const auto inverse = invert_affine_2d(source_world);
    if (!inverse) return std::unexpected(kSingularPathTransform);
    // The points are stored in the source's space and the transform undoes that. With a source
    // scaled by 2 and a destination group shifted by 10, canvas x 30 is stored as 15, the
    // transform gives 15 * 2 - 10 = 20, and the group's shift brings it back to 30.
    return add_result_path(counter, results, compose_transforms(to_destination, source_world),
                           transform_subpaths(world, *inverse), appearance);
  }
};

std::vector<SubPath> ring_subpaths(const ContourList& rings) { return rings_to_subpaths(rings); }

std::expected<void, std::string> compute_results(CombineBuilder& b, std::uint8_t operation) {
  std::vector<CombineOperand>& ops = b.operands;
  const std::size_t n = ops.size();
  if (operation == kMakeCompoundPath) {
    // The look comes from the frontmost operand that has a fill row, or from the frontmost operand
    // when none has one.
    std::size_t source = n - 1;
    for (std::size_t i = n; i-- > 0;)
      if (first_row(ops[i].object->appearance, AppearanceRowKind::Fill)) {
        source = i;
        break;
      }
    std::vector<SubPath> world;
    // Takes the stored sub-paths as they are, open ones included, unlike filled_area.
    for (const CombineOperand& op : ops)
      for (SubPath& s : transform_subpaths(op.object->subpaths, op.world())) world.push_back(std::move(s));
    Appearance appearance = ops[source].object->appearance;
    // Reached without a fill only when no operand had one. The new fill takes the stroke's colour
    // and goes in as the first row.
    if (!first_row(appearance, AppearanceRowKind::Fill)) {
      AppearanceItem fill;
      fill.kind = AppearanceRowKind::Fill;
      fill.paint = SolidPaint{stroke_color_for_fill(appearance), std::nullopt, 1.0f};
      appearance.rows.insert(appearance.rows.begin(), std::move(fill));
    }
    // Even-odd on each fill makes a sub-path lying inside another cut a hole, whichever way the
    // two are drawn.
    for (AppearanceItem& row : appearance.rows)
      if (row.kind == AppearanceRowKind::Fill) row.fill_rule = 1;
    return b.add(source, world, appearance);
  }

  std::vector<BooleanOperand> areas;
  for (const CombineOperand& op : ops) {
    areas.push_back(filled_area(op));
    // One operand without an area refuses the whole operation, before a result is added.
    if (areas.back().contours.empty()) return std::unexpected(kCombineEmptyArea);
  }
  if (operation <= 4) {
    // Operation 1 keeps the look of the backmost operand, the other boolean operations that of the
    // frontmost.
    const std::size_t source = operation == 1 ? 0 : n - 1;
    const ContourList rings = flatten_shapes(combine_paths_boolean(areas, operation));
    return b.add(source, ring_subpaths(rings), ops[source].object->appearance);
  }
  if (operation == 5) {
    for (const DividedRegion& region : divide_paths(areas)) {
      if (region.sources.empty()) return std::unexpected("A divided region has no source");
      // A region covered by several operands takes the look of the last one listed. The index is
      // checked before it is used on the operands.
      const std::size_t source = region.sources.back();
      if (source >= n) return std::unexpected("Invalid divided region source");
      if (auto ok = b.add(source, ring_subpaths(region.contours), ops[source].object->appearance); !ok) return ok;
    }
    return {};
  }
  if (operation == 6) {
    const std::vector<std::vector<SubPath>> edges = outline_paths(areas);
    for (std::size_t i = 0; i < edges.size() && i < n; ++i) {
      const Appearance appearance = boundary_appearance(ops[i].object->appearance);
      // Each edge becomes a path of its own, so one operand can give several results.
      for (const SubPath& edge : edges[i])
        if (auto ok = b.add(i, {edge}, appearance); !ok) return ok;
    }
    return {};
  }
  const std::vector<DividedRegion> regions = divide_paths(areas);
  // Operations 7, 8 and 9 get this far: 9 crops, 7 and 8 trim, and 8 also merges the trimmed
  // pieces.
  GroupedRegions pieces = operation == 9 ? crop_regions(regions, n) : trim_regions(regions);
  if (operation == 8) {
    // Trimmed pieces of the same solid look melt into one.
    std::vector<const VectorObject*> objects;
    for (const CombineOperand& op : ops) objects.push_back(op.object);
    std::vector<MergeRegion> regions;
    for (auto& [source, rings] : pieces) {
      if (source >= n) return std::unexpected("Invalid region source");
      regions.push_back({source, std::move(rings)});
    }
    // The rings were moved out of the pieces above, so the list is emptied before the merged
    // regions refill it.
    pieces.clear();
    for (MergeRegion& r : merge_equal_appearance_regions(std::move(regions), objects))
      pieces.emplace_back(r.object, std::move(r.polygons));
  }
  for (const auto& [source, rings] : pieces) {
    if (source >= n) return std::unexpected("Invalid region source");
    // Strokes are dropped, so the cut edges of the pieces are not outlined.
    if (auto ok = b.add(source, ring_subpaths(rings), fills_only(ops[source].object->appearance)); !ok) return ok;
  }
  return {};
}

}  // namespace

std::expected<CombineOutcome, std::string> combine_paths(std::span<const SceneSnapshot> layers,
                                                         const std::set<std::uint64_t>& ids, std::uint8_t operation,
                                                         std::uint64_t next_object_id) {
  if (operation > 9 && operation != kMakeCompoundPath) return std::unexpected(kCombineNoDestination);
  std::vector<CombineOperand> operands;
  for (std::size_t i = 0; i < layers.size(); ++i)
    gather_combine_operands(layers[i].nodes, ids, i, operands);
  // Operation 6 can work on a single path, the others need two.
  const std::size_t minimum = operation == 6 ? 1 : 2;
  if (operands.size() < minimum) return std::unexpected(fmt::format(fmt::runtime(kCombineTooFew), minimum));
  std::uint64_t anchors = 0;
  std::vector<std::uint64_t> operand_ids;
  for (const CombineOperand& op : operands) {
    // This test must stay ahead of the ones below, which read the object.
    if (!op.object) return std::unexpected(kCombineGroup);
    if (op.object->live && (std::holds_alternative<AdvancedBox>(*op.object->live) ||
                            std::holds_alternative<LiveClone>(*op.object->live) ||
                            std::holds_alternative<LiveText>(*op.object->live)))
      return std::unexpected(kCombineSpecialKind);
    for (const SubPath& s : op.object->subpaths) anchors += s.anchors.size();
    // The total runs across all operands, so many simple paths can pass the limit together.
    if (anchors > kMaxCombinedAnchors) return std::unexpected(kCombineTooComplex);
    operand_ids.push_back(op.object->id);
  }
  std::vector<VectorNodeList> lists;
  for (const SceneSnapshot& s : layers) lists.push_back(s.nodes);
  // Operands are removed below, which would leave a clone of one without its source.
  if (any_clone_referencing(lists, operand_ids)) return std::unexpected(kCombineDependentClones);

  // The last operand is the frontmost one of the last layer that holds any. Its parent's space is
  // where the results are placed.
  const CombineOperand& last = operands.back();
  const auto to_destination = invert_affine_2d(last.parent_world);
  if (!to_destination) return std::unexpected(kCombineSingularDestination);
  CombineBuilder builder{operands, *to_destination, next_object_id, {}};
  if (auto ok = compute_results(builder, operation); !ok) return std::unexpected(ok.error());

  ReplacementMap map;
  for (std::uint64_t id : operand_ids) map[id] = {};
  // Has to follow the loop, which gives each operand an empty replacement. With operands 4, 7 and
  // 9, the first two vanish and 9 gives way to the results. If the operation produced nothing, 9
  // vanishes too.
  map[last.object->id] = builder.results;
  CombineOutcome out;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    VectorNodeList after = replace_list_by_id_map(layers[i].nodes, map);
    if (after == layers[i].nodes) continue;
    // A refusal here drops the changes already gathered for earlier layers, so no partial result
    // gets out.
    if (auto refusal = check_clip_group_integrity(layers[i].nodes, after)) return std::unexpected(*refusal);
    out.changes.push_back({layers[i].nodes, layers[i].layer_id, std::move(after)});
  }
  for (const VectorNodeRef& r : builder.results) out.result_ids.push_back(r->id());
  out.destination_layer = layers[last.layer].layer_id;
  out.next_object_id = builder.counter;
  return out;
}

}  // namespace quoril
