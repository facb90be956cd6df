/*
 * Builds vector objects from drags and finished paths, gives them appearance and names, and
 * duplicates existing nodes. For a shape, constrained_shape_drag settles the two corners, and
 * build_live_shape_object then makes the outline together with the live parameters that describe
 * it. The appearance is added next, and gradients are placed last because they need both the
 * outline's bounds and the paint rows. The functions keep no state of their own; the id counter
 * used for duplicates belongs to the caller.
 */
#include "tools/vector/new_objects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "vector/copy_names.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/live_shapes.h"
#include "vector/tree_copies.h"
#include "vector/tree_walk.h"

namespace quoril {

namespace {

using namespace tool;

bool is_none(const VectorPaint& p) { return std::holds_alternative<NoPaint>(p); }

// The larger side, |dx| when the comparison meets a NaN.
float larger_side(float dx, float dy) {
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  return ay > ax ? ay : ax;
}

// The square of side max(|dx|, |dy|) centred on the drag's midpoint.
std::pair<VectorPoint, VectorPoint> centred_square(VectorPoint p, VectorPoint q) {
  // A drag from (0, 0) to (10, 4) has half side 5 and centre (5, 2), giving the square (0, -3) to
  // (10, 7).
  const float half = larger_side(q[0] - p[0], q[1] - p[1]) * 0.5f;
  const float cx = (p[0] + q[0]) * 0.5f, cy = (p[1] + q[1]) * 0.5f;
  return {{cx - half, cy - half}, {cx + half, cy + half}};
}

// Every gradient row runs across the object's bounds, from the left edge at half height.
void place_gradients(VectorObject& object) {
  // One length scales both axes, so the gradient is not stretched. Bounds of (10, 20) to (50, 40)
  // give length 40 and origin (10, 30), an axis ending at (50, 30). The minimum of 1 keeps the
  // transform invertible for a vertical line, and an object without bounds gets the identity.
  PaintXform xform = kIdentityPaintXform;
  if (const auto b = object_bounds(object, kIdentityTransform)) {
    const float length = std::max((*b)[2] - (*b)[0], 1.0f);
    xform = {length, 0, 0, length, (*b)[0], ((*b)[1] + (*b)[3]) * 0.5f};
  }
  for (AppearanceItem& row : object.appearance.rows)
    if (auto* g = std::get_if<GradientPaint>(&row.paint)) g->xform = xform;
}

}  // namespace

namespace {

AppearanceItem defaults_stroke_row(const DrawingDefaults& defaults) {
  // The stored style supplies everything but kind, paint and width, visibility included, so a
  // hidden style gives a hidden stroke row.
  AppearanceItem stroke = defaults.stroke_style.value_or(AppearanceItem{});
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = clone_paint(defaults.stroke);
  stroke.width = defaults.stroke_width;
  return stroke;
}

}  // namespace

Appearance drawing_appearance(const DrawingDefaults& defaults, DropFills drop) {
  // Without a stored look a new object starts from a fill row and the stroke row, so a fill
  // of None still leaves a (hidden) fill row the user can paint later.
  Appearance a;
  if (defaults.stored) {
    a.opacity = defaults.stored->opacity;
    a.blend = defaults.stored->blend;
    for (const AppearanceItem& row : defaults.stored->rows) {
      a.rows.push_back(row);
      a.rows.back().paint = clone_paint(row.paint);
    }
  } else {
    AppearanceItem fill;
    fill.kind = AppearanceRowKind::Fill;
    a.rows = {std::move(fill), defaults_stroke_row(defaults)};
  }
  // Looks the row up afresh on each call, because inserting a fill below invalidates iterators
  // found earlier.
  const auto first = [&a](AppearanceRowKind kind) { return std::ranges::find(a.rows, kind, &AppearanceItem::kind); };
  if (auto fill = first(AppearanceRowKind::Fill); fill != a.rows.end()) {
    // The first fill keeps its other settings and takes just the paint and visibility; a row
    // stored as hidden shows again when the paint is not None.
    fill->paint = clone_paint(defaults.fill);
    fill->visible = !is_none(defaults.fill);
  } else if (!is_none(defaults.fill)) {
    AppearanceItem row;
    row.kind = AppearanceRowKind::Fill;
    row.paint = clone_paint(defaults.fill);
    // Rows at the front lie beneath later ones, so an added fill goes under the strokes.
    a.rows.insert(a.rows.begin(), std::move(row));
  }
  // Unlike the fill, an existing first stroke is replaced whole, even by an invisible one; a
  // missing stroke is appended when it would show.
  AppearanceItem stroke = defaults_stroke_row(defaults);
  if (auto found = first(AppearanceRowKind::Stroke); found != a.rows.end())
    *found = std::move(stroke);
  else if (stroke.visible && !is_none(stroke.paint))
    a.rows.push_back(std::move(stroke));
  // Runs last so that it also removes further fill rows from the stored look and the fill added
  // above.
  if (drop == DropFills::Yes) std::erase_if(a.rows, [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Fill; });
  return a;
}

std::pair<VectorPoint, VectorPoint> constrained_shape_drag(ToolId tool, VectorPoint start, VectorPoint end,
                                                           ShapeModifiers modifiers) {
  if (modifiers.constrain) {
    const float dx = end[0] - start[0], dy = end[1] - start[1];
    if (tool == kGraphicLine) {
      const float length = std::hypot(dx, dy);
      if (length >= 0.001f) {
        constexpr float kEighth = 0.78539816f;  // pi / 4
        const float units = std::atan2(dy, dx) / kEighth;
        // Rounds to the nearest eighth of a turn, in either direction from zero. The constant sits
        // just under one half so that float addition does not push a value slightly below the
        // midpoint up a step. A drag of (10, 5) is 0.59 units, which becomes 1: a 45 degree line
        // of length 11.18.
        const float angle = std::trunc(units + std::copysign(0.49999997f, units)) * kEighth;
        end = {start[0] + length * std::cos(angle), start[1] + length * std::sin(angle)};
      }
    } else {
      const float side = larger_side(dx, dy);
      // Each axis keeps the sign of the drag, so the square grows towards the pointer: (10, -4)
      // becomes (10, -10).
      end = {start[0] + std::copysign(side, dx), start[1] + std::copysign(side, dy)};
    }
  }
  // Mirrors the end through the press, after the constraint so that the finished box keeps it. A
  // press at (5, 5) with the end at (8, 7) gives a start of (2, 3).
  if (modifiers.from_centre) start = {2 * start[0] - end[0], 2 * start[1] - end[1]};
  return {start, end};
}

std::string_view shape_base_name(ToolId tool) {
  switch (tool) {
    case kGraphicEllipse: return "Ellipse";
    case kGraphicLine: return "Line";
    case kGraphicPolygon: return "Polygon";
    case kGraphicStar: return "Star";
    case kGraphicSpiral: return "Spiral";
    default: return "Rectangle";
  }
}

std::optional<VectorObject> build_live_shape_object(ToolId tool, VectorPoint start, VectorPoint end, std::uint64_t id,
                                                    const ShapeToolOptions& options, const DrawingDefaults& defaults) {
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  // Travel on one axis is enough, so a level or upright line passes. Written as negations so that
  // NaN travel counts as too short.
  if (!(std::fabs(dx) >= 1.5f) && !(std::fabs(dy) >= 1.5f)) return std::nullopt;
  VectorObject object;
  object.id = id;
  const bool open = tool == kGraphicLine || tool == kGraphicSpiral;
  switch (tool) {
    case kGraphicEllipse:
      object.subpaths = {ellipse_subpath(start, end)};
      object.live = LiveEllipse{std::fabs(dx) / 2, std::fabs(dy) / 2};
      break;
    case kGraphicLine: {
      SubPath line;
      line.anchors = {Anchor{start, start, start}, Anchor{end, end, end}};
      object.subpaths = {std::move(line)};
      object.live = LiveLine{std::hypot(dx, dy)};
      break;
    }
    case kGraphicPolygon: {
      // The polygon is fitted to a square about the drag's midpoint, so an uneven drag does not
      // distort it; half the side is its live radius.
      const auto [p, q] = centred_square(start, end);
      // Counts below 4 draw a triangle, the fewest sides a polygon can have, and large counts stop
      // at kMaxShapeCount.
      const std::uint32_t sides = options.polygon_sides < 4 ? 3 : std::min(options.polygon_sides, kMaxShapeCount);
      object.subpaths = {polygon_subpath(p, q, sides)};
      object.live = LivePolygon{options.polygon_sides, (q[0] - p[0]) / 2, 0};
      break;
    }
    case kGraphicStar: {
      const auto [p, q] = centred_square(start, end);
      const std::uint32_t points = options.star_points < 4 ? 3 : std::min(options.star_points, kMaxShapeCount);
      object.subpaths = {star_subpath(p, q, points, options.star_ratio)};
      // The outer radius is half the square's side and the inner one a share of it: a side of 20
      // with ratio 0.42 gives 10 and 4.2.
      const float half = (q[0] - p[0]) / 2;
      object.live = LiveStar{options.star_points, half, options.star_ratio * half, 0};
      break;
    }
    case kGraphicSpiral:
      object.subpaths = {spiral_subpath(start, end, options.spiral_turns, options.spiral_inner)};
      object.live = LiveSpiral{options.spiral_turns, options.spiral_inner, larger_side(dx, dy) / 2};
      break;
    default:
      object.subpaths = {rectangle_subpath(start, end)};
      object.live = LiveRect{std::fabs(dx), std::fabs(dy), {}};
      break;
  }
  object.appearance = drawing_appearance(defaults, open ? DropFills::Yes : DropFills::No);
  object.name = fmt::format("{} {}", shape_base_name(tool), id);
  // Has to follow both the sub-paths, which give the bounds, and the appearance, which holds the
  // gradient rows to place.
  place_gradients(object);
  return object;
}

VectorObject build_path_object(std::uint64_t id, SubPath subpath, const DrawingDefaults& defaults) {
  VectorObject object;
  object.id = id;
  object.name = fmt::format("Path {}", id);
  // `closed` must be read before the sub-path is moved into the object below. Gradients are not
  // fitted to the bounds here, unlike those of live shapes.
  object.appearance = drawing_appearance(defaults, subpath.closed ? DropFills::No : DropFills::Yes);
  object.subpaths = {std::move(subpath)};
  return object;
}

std::string unique_object_name(std::string_view base, std::span<const VectorNodeList> lists) {
  // One set serves every list, so the number found is free across all of them together.
  std::set<std::uint32_t> used;
  // Only what the user can see takes a number: a hidden "Path 2" leaves "Path 2" free to take.
  for (const VectorNodeList& list : lists) {
    visit_leaves_with_transform(list, [&](const VectorObject& object, const VectorTransform&) {
      // No separator is required after the base: with base "Path", "Path2" takes the number 2,
      // while "Pathway" fails to parse and takes none.
      if (!object.name.starts_with(base)) return;
      std::string_view rest = std::string_view(object.name).substr(base.size());
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' ||
                               rest.front() == '\r' || rest.front() == '\f' || rest.front() == '\v'))
        rest.remove_prefix(1);
      if (rest.empty()) {
        // A bare base name counts as 0, which never blocks a number since the search starts at 1.
        used.insert(0);
        return;
      }
      if (rest.front() == '+') rest.remove_prefix(1);
      std::uint32_t n = 0;
      const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
      // The whole remainder must be digits, so "Path 2 copy" leaves 2 free; a value too large for
      // 32 bits reports an error and is ignored.
      if (ec == std::errc() && end == rest.data() + rest.size() && !rest.empty()) used.insert(n);
    });
  }
  // Wider than the stored numbers so that it can step past the 32-bit maximum and end the loop
  // instead of wrapping. With 1 and 3 in use the result is 2.
  std::uint64_t n = 1;
  while (n <= std::numeric_limits<std::uint32_t>::max() && used.contains(static_cast<std::uint32_t>(n))) ++n;
  return fmt::format("{} {}", base, n);
}

std::expected<VectorNodeList, std::string> duplicate_top_nodes(const VectorNodeList& nodes,
                                                               const std::set<std::uint64_t>& ids,
                                                               std::uint64_t& counter) {
  VectorNodeList picked;
  for (const VectorNodeRef& n : nodes)
    if (ids.contains(n->id())) picked.push_back(n);
  // Nodes inside picked groups need ids as well, so a group holding three objects takes four.
  const std::uint64_t needed = count_vector_nodes(picked);
  // The range tests come first so that the unsigned subtraction cannot wrap. Ids run up to and
  // including kLastVectorId, so a counter standing on it still has one to give.
  if (counter == 0 || counter > kLastVectorId || kLastVectorId - counter + 1 < needed)
    return std::unexpected(std::string(kNoUnusedObjectIds));
  VectorNodeList copies = copy_nodes_with_fresh_ids(picked, counter);
  // "Star" leaves "Star copy", and a copy of that "Star copy 2", not "Star copy copy".
  for (VectorNodeRef& slot : copies) {
    // Makes the slot's node editable before renaming it. The loop covers the top-level copies, so
    // this step does not rename nodes inside a copied group.
    VectorNode& node = make_node_editable(slot);
    std::string& name = node.group() ? node.group()->name : node.object()->name;
    name = next_copy_name(name);
  }
  return copies;
}

}  // namespace quoril
