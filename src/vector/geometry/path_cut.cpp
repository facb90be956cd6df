/*
 * Applies a knife, scissors or shape-builder request to the selected objects and returns new layer
 * trees. The handler for the request computes new sub-paths without touching the trees; it records
 * in CutState which nodes are to replace each object id. The trees are rebuilt only after the
 * finished map passes the clone and clipping checks, so an error never yields a partial cut.
 * Filled areas are cut as flattened rings in canvas coordinates and mapped back into the object's
 * own space, while scissors and the knife on unfilled paths split the curves themselves.
 */
#include "vector/geometry/path_cut.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <optional>
#include <unordered_set>

#include "vector/geometry/path_boolean.h"
#include "vector/geometry/path_crossings.h"
#include "vector/geometry/polygon_hit.h"
#include "vector/geometry/subpath_split.h"
#include "vector/tree_walk.h"

namespace quoril {
namespace {

// Half the width of the cut a Knife leaves in a filled area: a few overlay grid steps, so the
// pieces separate without visibly losing area.
constexpr double kSliceHalfWidth = 4.0 / kOverlayScale;

// Inverts the affine map, or gives nothing when it is singular or not finite. For a scale by 2
// with t[4] = 10, det is 4, a is 0.5 and the new translation is -5, so canvas x = 10 returns to 0.
std::optional<VectorTransform> inverse_of(const VectorTransform& t) {
  const double det = double{t[0]} * t[3] - double{t[1]} * t[2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const double a = t[3] / det, b = -t[1] / det, c = -t[2] / det, d = t[0] / det;
  return VectorTransform{float(a), float(b), float(c), float(d), float(-(a * t[4] + c * t[5])),
                         float(-(b * t[4] + d * t[5]))};
}

// Hidden rows and rows without paint do not count, so an object that has only those is cut as a
// bare path by the knife and refused by the shape builder.
bool filled_row(const AppearanceItem& row) {
  return row.kind == AppearanceRowKind::Fill && row.visible && !std::holds_alternative<NoPaint>(row.paint);
}

// The common fill rule of the visible filled rows; none when there is no such row.
std::expected<std::optional<FillRule>, std::string> common_fill_rule(const VectorObject& object) {
  std::optional<FillRule> rule;
  for (const AppearanceItem& row : object.appearance.rows) {
    if (!filled_row(row)) continue;
    const FillRule r = row.fill_rule == 1 ? FillRule::EvenOdd : FillRule::NonZero;
    // An overlay reads the whole object under one rule, so rows that disagree have no single area
    // to cut.
    if (rule && *rule != r) return std::unexpected(kMixedFillRules);
    rule = r;
  }
  return rule;
}

std::vector<Vec2d> widen(std::span<const VectorPoint> points) {
  std::vector<Vec2d> out;
  out.reserve(points.size());
  for (VectorPoint p : points) out.push_back({p[0], p[1]});
  return out;
}

using Pieces = std::vector<std::vector<SubPath>>;

// Working state of one request. `layers` keeps the uncut trees until the very end, so lookups by
// id find the source object even after `map` already holds its replacement.
struct CutState {
  std::vector<VectorNodeList> layers;
  std::uint64_t next_id = 0;
  std::vector<std::uint64_t> selection;
  CutReplacements map;

  // The pointer refers to an element of `map`; fetch it again after adding an entry.
  VectorNodeList* entry(std::uint64_t id) {
    for (auto& [key, nodes] : map) {
      if (key == id) return &nodes;
    }
    return nullptr;
  }
};

// Records `pieces` as the replacement of the candidate's object, one object per non-empty piece.
// With `world` set the pieces are in canvas coordinates and are mapped back, since each new object
// keeps the source's transform. If every piece is empty, the entry holds an empty list and the
// object disappears from the tree.
std::expected<void, std::string> place_cut_pieces(CutState& state, const CutCandidate& candidate, Pieces pieces,
                                                  bool world) {
  if (pieces.size() > kMaxCutPieces) return std::unexpected(kTooManyPieces);
  const VectorObject* source = find_object_by_id(state.layers[candidate.layer], candidate.object.id);
  if (!source) return std::unexpected(kSourceChanged);
  const auto inverse = inverse_of(candidate.object.transform);
  if (!inverse) return std::unexpected(kSingularPathTransform);
  VectorNodeList nodes;
  for (std::vector<SubPath>& piece : pieces) {
    if (piece.empty()) continue;
    if (world) transform_subpaths_in_place(piece, *inverse);
    VectorObject object = *source;
    object.subpaths = std::move(piece);
    object.live.reset();
    // The first piece placed keeps the source's id and name; only later ones draw new ids.
    if (!nodes.empty()) {
      auto id = allocate_vector_id(state.next_id);
      if (!id) return std::unexpected(id.error());
      object.id = *id;
      object.name = "Path " + std::to_string(*id);
    }
    state.selection.push_back(object.id);
    nodes.push_back(make_vector_node(std::move(object)));
  }
  if (VectorNodeList* existing = state.entry(candidate.object.id)) {
    *existing = std::move(nodes);
  } else {
    state.map.emplace_back(candidate.object.id, std::move(nodes));
  }
  return {};
}

// Every part of the area that the polyline separates from the rest, as its own shape.
std::vector<OverlayShape> slice_area(const ContourList& area, FillRule rule, std::span<const Vec2d> line) {
  std::vector<ContourList> bands;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Vec2d a = line[i - 1], b = line[i];
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    // Repeated points give no direction to build a band from; the negated test skips NaN lengths
    // as well.
    if (!(len > 0)) continue;
    const double ux = dx / len * kSliceHalfWidth, uy = dy / len * kSliceHalfWidth;
    // Extended past both ends so consecutive quads overlap at the joints.
    bands.push_back({{{a.x - ux - uy, a.y - uy + ux},
                      {a.x - ux + uy, a.y - uy - ux},
                      {b.x + ux + uy, b.y + uy - ux},
                      {b.x + ux - uy, b.y + uy + ux}}});
  }
  if (bands.empty()) return {};
  // The bands are merged first because the difference reads both inputs under the object's rule:
  // with even-odd, the overlaps at the joints would otherwise count as outside the cut.
  return overlay_contours(area, union_contour_sets(bands), OverlayRule::Difference, rule);
}

// Cuts one object along the gesture. An empty success means the object stays as it was, which is
// not an error for the request.
std::expected<void, std::string> knife(CutState& state, const CutCandidate& c, std::span<const VectorPoint> gesture) {
  auto rule = common_fill_rule(c.object);
  if (!rule) return std::unexpected(rule.error());
  if (*rule) {
    if (gesture.size() < 2) return {};
    const ContourList contours = paths_to_overlay_contours(c.object.subpaths, c.object.transform);
    if (contours.empty()) return {};
    const auto shapes = slice_area(contours, **rule, widen(gesture));
    // A gesture that does not part the area leaves fewer than two shapes; the object is then left
    // whole instead of keeping a slit.
    if (shapes.size() < 2) return {};
    Pieces pieces;
    for (const OverlayShape& shape : shapes) {
      auto subpaths = rings_to_subpaths(shape);
      if (!subpaths.empty()) pieces.push_back(std::move(subpaths));
    }
    if (pieces.size() < 2) return {};
    return place_cut_pieces(state, c, std::move(pieces), true);
  }
  // An unfilled object with even one closed sub-path is left alone, as split_open_subpath_at needs
  // open ones.
  if (std::ranges::any_of(c.object.subpaths, &SubPath::closed)) return {};
  const auto inverse = inverse_of(c.object.transform);
  if (!inverse) return {};
  // The gesture is brought into the object's space rather than the path into the canvas, so the
  // curves are split as curves and need no mapping back.
  std::vector<VectorPoint> local;
  for (VectorPoint p : gesture) local.push_back(apply_transform(*inverse, p));
  Pieces pieces;
  bool crossed = false;
  for (const SubPath& s : c.object.subpaths) {
    const auto crossings = collect_cut_points(std::span(&local, 1), s);
    if (crossings.empty()) {
      // Once any sub-path is crossed, the uncrossed ones become objects too: two sub-paths with
      // one cut in one of them give three objects.
      pieces.push_back({s});
      continue;
    }
    crossed = true;
    for (SubPath& part : split_open_subpath_at(s, crossings)) pieces.push_back({std::move(part)});
  }
  if (!crossed) return {};
  std::erase_if(pieces, [](const auto& p) { return p.empty(); });
  if (pieces.size() < 2) return {};
  return place_cut_pieces(state, c, std::move(pieces), false);
}

std::expected<void, std::string> scissors(CutState& state, std::span<const CutCandidate> candidates,
                                          const ScissorsCut& cut) {
  if (candidates.size() != 1 || !std::isfinite(cut.t) || cut.t < 0 || cut.t > 1) {
    return std::unexpected(kSelectOneSegment);
  }
  const CutCandidate& c = candidates.front();
  if (cut.subpath >= c.object.subpaths.size()) return std::unexpected(kSegmentChanged);
  const SubPath& s = c.object.subpaths[cut.subpath];
  // A closed sub-path has an extra segment from its last anchor to its first: four anchors make
  // four segments when closed and three when open.
  const std::size_t segments = s.closed ? s.anchors.size() : (s.anchors.empty() ? 0 : s.anchors.size() - 1);
  if (cut.segment >= segments) return std::unexpected(kSegmentChanged);
  auto split = split_subpath_at(s, cut.segment, cut.t);
  if (split.empty()) return std::unexpected(kCannotCutHere);
  // The first piece is the whole object with the cut sub-path swapped for the first part of the
  // split, so its other sub-paths stay together. Only further parts become new objects.
  Pieces pieces{c.object.subpaths};
  pieces[0][cut.subpath] = std::move(split[0]);
  for (std::size_t i = 1; i < split.size(); ++i) pieces.push_back({std::move(split[i])});
  return place_cut_pieces(state, c, std::move(pieces), false);
}

// Gradients and patterns of the rows follow `m`, so they stay where they were on the canvas.
void map_row_paints(std::vector<AppearanceItem>& rows, const VectorTransform& m) {
  for (AppearanceItem& row : rows) {
    if (auto* g = std::get_if<GradientPaint>(&row.paint)) g->xform = compose_transforms(m, g->xform);
    if (auto* p = std::get_if<PatternPaint>(&row.paint)) p->xform = compose_transforms(m, p->xform);
  }
}

// Takes the regions the gesture enters away from their source objects and, unless `remove` is set,
// joins them into one new object. Say A and B have regions A only, shared and B only, and the
// gesture enters the first two: A keeps nothing and is removed, B keeps its own part, and the new
// object covers the first two regions.
std::expected<void, std::string> shape_builder(CutState& state, std::span<const CutCandidate> candidates,
                                               const ShapeBuilderCut& cut) {
  auto regions = divide_cut_candidates(candidates);
  if (!regions) return std::unexpected(regions.error());
  const std::vector<Vec2d> gesture = widen(cut.gesture);
  std::vector<bool> hit;
  for (const DividedRegion& r : *regions) hit.push_back(polyline_enters_polygons(r.contours, gesture));
  std::vector<std::size_t> touched;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    bool touches = false;
    std::vector<ContourList> kept;
    for (std::size_t r = 0; r < regions->size(); ++r) {
      // `sources` holds indices into `candidates`, so a region shared by several objects is taken
      // from or kept for each of them.
      if (std::ranges::find((*regions)[r].sources, k) == (*regions)[r].sources.end()) continue;
      if (hit[r]) touches = true;
      else kept.push_back((*regions)[r].contours);
    }
    if (!touches) continue;
    touched.push_back(k);
    Pieces pieces{rings_to_subpaths(union_contour_sets(kept))};
    if (auto placed = place_cut_pieces(state, candidates[k], std::move(pieces), true); !placed) return placed;
  }
  if (cut.remove || touched.empty()) return {};

  const CutCandidate& last = candidates[touched.back()];
  // The look comes from the topmost source under the gesture's start, then under its end, and
  // failing both from the last touched object.
  std::optional<std::size_t> style;
  if (!gesture.empty()) {
    style = topmost_region_source_at(*regions, gesture.front().x, gesture.front().y);
    if (!style) style = topmost_region_source_at(*regions, gesture.back().x, gesture.back().y);
  }
  const CutCandidate& source = candidates[style.value_or(touched.back())];
  std::vector<ContourList> hit_sets;
  for (std::size_t r = 0; r < regions->size(); ++r) {
    if (hit[r]) hit_sets.push_back((*regions)[r].contours);
  }
  std::vector<SubPath> merged = rings_to_subpaths(union_contour_sets(hit_sets));
  if (merged.empty()) return {};
  const auto inverse = inverse_of(last.object.transform);
  if (!inverse) return std::unexpected(kSingularDestination);
  transform_subpaths_in_place(merged, *inverse);
  // The new object starts as a copy of the last touched one, including its transform, which is why
  // the merged outline was mapped through that object's inverse.
  const VectorObject* found = find_object_by_id(state.layers[last.layer], last.object.id);
  if (!found) return std::unexpected(kMergeSourceChanged);
  VectorObject object = *found;
  auto id = allocate_vector_id(state.next_id);
  if (!id) return std::unexpected(id.error());
  object.id = *id;
  object.subpaths = std::move(merged);
  object.live.reset();
  object.name = "Path " + std::to_string(*id);
  object.appearance = source.object.appearance;
  // The paint moves from the style source's space to the canvas and from there into the
  // destination's space.
  map_row_paints(object.appearance.rows, compose_transforms(*inverse, source.object.transform));
  state.selection.push_back(*id);
  VectorNodeList* entry = state.entry(last.object.id);
  if (!entry) {
    state.map.emplace_back(last.object.id, VectorNodeList{});
    entry = &state.map.back().second;
  }
  entry->push_back(make_vector_node(std::move(object)));
  return {};
}

bool validate_gesture(std::span<const VectorPoint> gesture) {
  if (gesture.size() > kMaxGesturePoints) return false;
  return std::ranges::all_of(gesture, [](VectorPoint p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::fabs(p[0]) <= kMaxCutCoordinate &&
           std::fabs(p[1]) <= kMaxCutCoordinate;
  });
}

// `found` is overwritten at each node, so the walk has to end as soon as the callback returns
// false.
bool contains_key(const VectorNodeList& nodes, const std::unordered_set<std::uint64_t>& keys) {
  bool found = false;
  walk_vector_tree(nodes, [&](const VectorNode& n, std::span<const std::size_t>) {
    found = keys.contains(n.id());
    return !found;
  });
  return found;
}

// Returns the list with each keyed node swapped for its replacements, which may be none. Only
// groups with a keyed node somewhere below are rebuilt; other nodes are passed on by the same
// reference. Null entries are dropped, and so is a rebuilt group left without children.
VectorNodeList replace_with(const VectorNodeList& nodes, const CutReplacements& map,
                            const std::unordered_set<std::uint64_t>& keys) {
  VectorNodeList out;
  for (const VectorNodeRef& node : nodes) {
    if (!node) continue;
    if (keys.contains(node->id())) {
      for (const auto& [key, replacement] : map) {
        if (key == node->id()) out.insert(out.end(), replacement.begin(), replacement.end());
      }
      continue;
    }
    const VectorGroup* g = node->group();
    if (!g || !contains_key(g->children, keys)) {
      out.push_back(node);
      continue;
    }
    VectorNodeList children = replace_with(g->children, map, keys);
    if (children.empty()) continue;
    VectorGroup rebuilt = *g;
    rebuilt.children = std::move(children);
    out.push_back(make_vector_node(std::move(rebuilt)));
  }
  return out;
}

std::unordered_set<std::uint64_t> map_keys(const CutReplacements& map) {
  std::unordered_set<std::uint64_t> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

// A clipping group's mask (its last child) is replaced by one object or left alone, and a
// clipping group of two or more children keeps at least two.
bool clip_groups_survive(const VectorNodeList& roots, const CutReplacements& map,
                         const std::unordered_set<std::uint64_t>& keys) {
  bool ok = true;
  walk_vector_tree(roots, [&](const VectorNode& n, std::span<const std::size_t>) {
    const VectorGroup* g = n.group();
    if (!g || !g->clip || g->children.empty()) return true;
    const VectorNodeRef& mask = g->children.back();
    if (mask && keys.contains(mask->id())) {
      for (const auto& [key, nodes] : map) {
        if (key == mask->id() && nodes.size() != 1) ok = false;
      }
    }
    // Runs the replacement on the children alone to count what would remain: a group of one object
    // and its mask fails if that object is removed.
    if (g->children.size() >= 2 && replace_with(g->children, map, keys).size() < 2) ok = false;
    return ok;
  });
  return ok;
}

// True if a live clone draws on an object that is to be replaced. This holds even where the first
// piece keeps the id, since the clone's source would change shape.
bool clone_of_any(const VectorNodeList& roots, const std::unordered_set<std::uint64_t>& keys) {
  bool found = false;
  walk_vector_tree(roots, [&](const VectorNode& n, std::span<const std::size_t>) {
    if (const VectorObject* o = n.object(); o && o->live) {
      if (const auto* clone = std::get_if<LiveClone>(&*o->live)) found = keys.contains(clone->source_id);
    }
    return !found;
  });
  return found;
}

}  // namespace

std::expected<std::vector<DividedRegion>, std::string> divide_cut_candidates(std::span<const CutCandidate> candidates) {
  std::vector<BooleanOperand> operands;
  for (const CutCandidate& c : candidates) {
    auto rule = common_fill_rule(c.object);
    if (!rule) return std::unexpected(rule.error());
    if (!*rule) return std::unexpected(kShapeBuilderNeedsFill);
    // One operand per candidate, in the same order; shape_builder relies on this when it matches
    // region sources to candidate indices.
    operands.push_back({paths_to_overlay_contours(c.object.subpaths, c.object.transform), **rule});
  }
  return divide_paths(operands);
}

std::expected<PathCutResult, std::string> run_path_cut(std::span<const VectorNodeList> layers,
                                                       std::span<const std::uint64_t> selected,
                                                       const PathCutRequest& request, std::uint64_t next_id) {
  const bool scissors_cut = std::holds_alternative<ScissorsCut>(request);
  auto candidates = collect_cut_candidates(layers, selected, !scissors_cut, !scissors_cut);
  if (!candidates) return std::unexpected(candidates.error());
  CutState state{{layers.begin(), layers.end()}, next_id, {}, {}};

  // Starts out as success, so a request with no knife candidates passes through with the trees
  // unchanged.
  std::expected<void, std::string> handled;
  if (const auto* k = std::get_if<KnifeCut>(&request)) {
    if (!validate_gesture(k->gesture)) return std::unexpected(kGestureOutOfRange);
    for (const CutCandidate& c : *candidates) {
      if (handled = knife(state, c, k->gesture); !handled) break;
    }
  } else if (const auto* s = std::get_if<ScissorsCut>(&request)) {
    handled = scissors(state, *candidates, *s);
  } else {
    const auto& b = std::get<ShapeBuilderCut>(request);
    if (!validate_gesture(b.gesture)) return std::unexpected(kGestureOutOfRange);
    handled = shape_builder(state, *candidates, b);
  }
  if (!handled) return std::unexpected(handled.error());

  const auto keys = map_keys(state.map);
  // The checks wait for the complete map because several cut objects can share one clipping group,
  // and they read the trees as they were before the cut.
  for (const VectorNodeList& layer : state.layers) {
    if (clone_of_any(layer, keys)) return std::unexpected(kCloneDependsOnCut);
    if (!clip_groups_survive(layer, state.map, keys)) return std::unexpected(kClipGroupBroken);
  }
  // New pieces come first in the selection, followed by the selected ids that were not replaced.
  // An object cut away entirely drops out of it.
  for (std::uint64_t id : selected) {
    if (!keys.contains(id)) state.selection.push_back(id);
  }
  for (VectorNodeList& layer : state.layers) layer = replace_with(layer, state.map, keys);
  return PathCutResult{std::move(state.layers), std::move(state.selection), state.next_id};
}

}  // namespace quoril
