// Geometry of the basic shapes and the transforms around them: shapes as subpaths, their
// bounds, viewBox mapping, transform scales and inverses, geometry gathered from items.
#include "io/svg/svg_reader_inside.h"

#include <cmath>
#include <variant>

#include "vector/geometry/path_boolean.h"

namespace quoril::svg_read {

// The names `shape_geometry` has a branch for. Another name falls through its branches and gives
// an empty list, so a new shape needs both an entry here and a branch there.
const std::unordered_set<std::string_view> kShapeNames = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"};

// An ellipse as four cubic quarters, starting at its rightmost point; none when a radius is
// not positive (the element draws nothing).
std::optional<SubPath> ellipse_subpath(float cx, float cy, float rx, float ry) {
  // Written as a negated test so that a NaN radius is refused along with zero and negative ones.
  if (!(rx > 0) || !(ry > 0)) return std::nullopt;
  // The handle length that makes a cubic follow a quarter circle closely, about 4/3 * (sqrt(2) -
  // 1) of the radius. A radius of 100 gives handles 55.23 long.
  const float kx = rx * 0.5522847f, ky = ry * 0.5522847f;
  SubPath sp;
  sp.closed = true;
  // Anchors are position, incoming handle, outgoing handle. The path heads from the right towards
  // larger y, and the closed flag supplies the fourth quarter, back from the last anchor to this
  // one.
  sp.anchors.push_back({{cx + rx, cy}, {cx + rx, cy - ky}, {cx + rx, cy + ky}});
  sp.anchors.push_back({{cx, cy + ry}, {cx + kx, cy + ry}, {cx - kx, cy + ry}});
  sp.anchors.push_back({{cx - rx, cy}, {cx - rx, cy + ky}, {cx - rx, cy - ky}});
  sp.anchors.push_back({{cx, cy - ry}, {cx - kx, cy - ry}, {cx + kx, cy - ry}});
  return sp;
}

// Reads one element's attributes into subpaths in its own space, with no transform applied.
// Percentages resolve against `vw` for horizontal values, `vh` for vertical ones and the
// viewport's diagonal for a circle's radius. `commands` is the caller's remaining allowance, taken
// by reference so that it runs down across calls.
std::vector<SubPath> shape_geometry(const pugi::xml_node& node, std::string_view name, std::uint64_t& commands,
                                    float vw, float vh) {
  std::vector<SubPath> out;
  const auto len = [&](const char* attr, float percent_of) {
    return svg_parse_length(node.attribute(attr).value(), percent_of).value_or(0.0f);
  };
  const auto rect = [&](float x, float y, float w, float h, float rx, float ry) {
    SubPath sp;
    sp.closed = true;
    // One zero radius is enough to make the corners square. Handles that sit on their anchors make
    // straight edges.
    if (rx <= 0 || ry <= 0) {
      for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + w, y}, VectorPoint{x + w, y + h}, VectorPoint{x, y + h}})
        sp.anchors.push_back({p, p, p});
    } else {
      const float k = 0.5522847f;
      const float kx = rx * k, ky = ry * k;
      const auto add = [&](VectorPoint p, VectorPoint in, VectorPoint out_h) { sp.anchors.push_back({p, in, out_h}); };
      // Two anchors per corner, and just the handle facing the corner is pulled out, so the sides
      // stay straight. For a 100 by 50 rect at the origin with radii of 10, this anchor is (10, 0)
      // with its incoming handle at (4.48, 0). The closing segment from the last anchor, (0, 10),
      // draws the top left corner into it.
      add({x + rx, y}, {x + rx - kx, y}, {x + rx, y});
      add({x + w - rx, y}, {x + w - rx, y}, {x + w - rx + kx, y});
      add({x + w, y + ry}, {x + w, y + ry - ky}, {x + w, y + ry});
      add({x + w, y + h - ry}, {x + w, y + h - ry}, {x + w, y + h - ry + ky});
      add({x + w - rx, y + h}, {x + w - rx + kx, y + h}, {x + w - rx, y + h});
      add({x + rx, y + h}, {x + rx, y + h}, {x + rx - kx, y + h});
      add({x, y + h - ry}, {x, y + h - ry + ky}, {x, y + h - ry});
      add({x, y + ry}, {x, y + ry}, {x, y + ry - ky});
    }
    out.push_back(std::move(sp));
  };
  const auto ellipse = [&](float cx, float cy, float rx, float ry) {
    if (auto sp = ellipse_subpath(cx, cy, rx, ry)) out.push_back(std::move(*sp));
  };
  // The length a percentage radius is taken of. A 300 by 400 viewport gives 353.55, so r="10%" is
  // 35.36.
  const float diag = std::sqrt((vw * vw + vh * vh) / 2.0f);
  if (name == "path") {
    svg_parse_path_data(node.attribute("d").value(), out, commands);
  } else if (name == "rect") {
    const float w = len("width", vw), h = len("height", vh);
    if (!(w > 0) || !(h > 0)) return out;
    auto rx = svg_parse_length(node.attribute("rx").value(), vw);
    auto ry = svg_parse_length(node.attribute("ry").value(), vh);
    // A negative radius is invalid and counts as not given (auto).
    if (rx && *rx < 0) rx.reset();
    if (ry && *ry < 0) ry.reset();
    // One given radius serves for both axes. This has to come after the negative ones are dropped
    // and before the limit of half a side: a 100 by 20 rect with rx="30" gets ry 30 too, and the
    // limits then leave 30 and 10.
    if (rx && !ry) ry = rx;
    if (ry && !rx) rx = ry;
    rect(len("x", vw), len("y", vh), w, h, std::min(rx.value_or(0.0f), w / 2), std::min(ry.value_or(0.0f), h / 2));
  } else if (name == "circle") {
    const float r = len("r", diag);
    ellipse(len("cx", vw), len("cy", vh), r, r);
  } else if (name == "ellipse") {
    auto rx = svg_parse_length(node.attribute("rx").value(), vw);
    auto ry = svg_parse_length(node.attribute("ry").value(), vh);
    // A negative radius is invalid and counts as not given (auto).
    if (rx && *rx < 0) rx.reset();
    if (ry && *ry < 0) ry.reset();
    // The same sharing as for a rect, without the limit. With neither radius given both become 0,
    // and `ellipse_subpath` returns nothing.
    if (rx && !ry) ry = rx;
    if (ry && !rx) rx = ry;
    ellipse(len("cx", vw), len("cy", vh), rx.value_or(0.0f), ry.value_or(0.0f));
  } else if (name == "line") {
    SubPath sp;
    const VectorPoint a{len("x1", vw), len("y1", vh)}, b{len("x2", vw), len("y2", vh)};
    sp.anchors = {{a, a, a}, {b, b, b}};
    out.push_back(std::move(sp));
  } else if (name == "polyline" || name == "polygon") {
    const std::string_view points = node.attribute("points").value();
    SubPath sp;
    std::size_t pos = 0;
    // Checked before the decrement, since the unsigned count would wrap below zero. When the
    // allowance runs out, the points read so far are kept.
    while (commands > 0) {
      const auto x = svg_read_number(points, pos);
      if (!x) break;
      const auto y = svg_read_number(points, pos);
      // An unpaired last number is dropped: "0,0 10,0 5" gives two points.
      if (!y) break;
      --commands;
      sp.anchors.push_back({{*x, *y}, {*x, *y}, {*x, *y}});
    }
    sp.closed = name == "polygon";
    if (!sp.anchors.empty()) out.push_back(std::move(sp));
  }
  return out;
}

// The box of the geometry itself: the curves' extremes, not their control points.
std::optional<std::array<float, 4>> geometry_bounds(const std::vector<SubPath>& geometry) {
  double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
  const auto take = [&](int axis, double v) { lo[axis] = std::min(lo[axis], v), hi[axis] = std::max(hi[axis], v); };
  for (const SubPath& sp : geometry) {
    const std::size_t n = sp.anchors.size();
    for (const Anchor& a : sp.anchors) take(0, a.pos[0]), take(1, a.pos[1]);
    // A closed subpath has one more segment, from its last anchor back to the first, which the
    // modulo below picks up. The test for zero keeps the unsigned `n - 1` from wrapping. A lone
    // anchor has no segment and counts by its position.
    const std::size_t segments = sp.closed ? n : (n > 0 ? n - 1 : 0);
    for (std::size_t i = 0; i < segments && n > 1; ++i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      for (int axis = 0; axis < 2; ++axis) {
        const double p0 = a.pos[axis], p1 = a.out_handle[axis], p2 = b.in_handle[axis], p3 = b.pos[axis];
        // Where the derivative of the cubic is zero: a t^2 + b t + c = 0 inside (0, 1).
        const double qa = -p0 + 3 * p1 - 3 * p2 + p3, qb = 2 * (p0 - 2 * p1 + p2), qc = p1 - p0;
        double roots[2];
        int count = 0;
        // Without a square term the derivative is a straight line, and the quadratic formula would
        // divide by nearly zero. For values 0, 10, 10, 0 this gives qa = 0, qb = -20, qc = 10, so
        // t = 0.5. The curve there reaches 7.5, which goes into the box instead of the handles'
        // 10.
        if (std::fabs(qa) < 1e-12) {
          if (std::fabs(qb) > 1e-12) roots[count++] = -qc / qb;
        } else {
          const double disc = qb * qb - 4 * qa * qc;
          if (disc >= 0) {
            const double r = std::sqrt(disc);
            roots[count++] = (-qb + r) / (2 * qa), roots[count++] = (-qb - r) / (2 * qa);
          }
        }
        for (int k = 0; k < count; ++k) {
          const double t = roots[k];
          // The ends at 0 and 1 are anchors, already taken above. Roots outside belong to the
          // cubic's extension beyond the segment.
          if (!(t > 0 && t < 1)) continue;
          const double u = 1 - t;
          take(axis, u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
        }
      }
    }
  }
  // With no anchors the limits keep their starting infinities and there is no box. A level line
  // passes, as equal limits are allowed, and gives a box of zero height.
  if (!(hi[0] >= lo[0]) || !(hi[1] >= lo[1])) return std::nullopt;
  return std::array<float, 4>{float(lo[0]), float(lo[1]), float(hi[0]), float(hi[1])};
}

// The mean of the transform's column lengths: the one width a stroke keeps under it.
float transform_scale(const VectorTransform& t) {
  // Scales of 2 and 4 give 3. The floor keeps the result above zero even for a collapsed
  // transform.
  return std::max((std::hypot(t[0], t[1]) + std::hypot(t[2], t[3])) / 2.0f, 0.000001f);
}

// The most a transform stretches any direction (its largest singular value).
float transform_stretch(const VectorTransform& t) {
  const double a = t[0], b = t[1], c = t[2], d = t[3];
  const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
  // The squared stretches add up to `sum` and multiply to `det` squared, so they are the roots of
  // a quadratic. Scales of 3 and 2 give sum 13, det 6 and root 2.5, and the square root of 6.5 +
  // 2.5 is 3. Equal stretches make the difference zero, which rounding can push below it, hence
  // the max.
  const double root = std::sqrt(std::max(sum * sum / 4 - det * det, 0.0));
  return float(std::max(std::sqrt(sum / 2 + root), 0.000001));
}

// A similarity keeps a stroke's shape; anything else can only be approximated by one width.
bool uniform_transform(const VectorTransform& t) {
  const float s1 = std::hypot(t[0], t[1]), s2 = std::hypot(t[2], t[3]);
  const float s = transform_scale(t);
  // Both tests are needed: columns of equal length can still lean, as (1, 0) and (0.6, 0.8) do
  // with a dot product of 0.6. The tolerances grow with the transform, so its overall size does
  // not matter. Turns and mirrors pass.
  return std::fabs(s1 - s2) <= 0.0001f * s && std::fabs(t[0] * t[2] + t[1] * t[3]) <= 0.0001f * s1 * s2;
}

// The ratio of the transform's largest to its smallest stretch.
double transform_axis_ratio(const VectorTransform& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  const double t = a * a + b * b + c * c + d * d, det = std::fabs(a * d - b * c);
  // The quadratic of `transform_stretch`, doubled throughout, as the factor cancels in the ratio.
  // Scales of 3 and 2 give t = 13 and root = 5, so sqrt(18 / 8) = 1.5. The floor below keeps a
  // flat transform from dividing by zero.
  const double root = std::sqrt(std::max(t * t - 4 * det * det, 0.0));
  return std::sqrt((t + root) / std::max(t - root, 1e-12));
}

// The list as written: left, top, width, height. Sizes are not checked here, because the callers
// treat zero and negative ones differently.
std::optional<std::array<float, 4>> viewbox_numbers(const pugi::xml_node& node) {
  const std::string_view vb = node.attribute("viewBox").value();
  std::size_t pos = 0;
  std::array<float, 4> v;
  for (float& f : v) {
    auto n = svg_read_number(vb, pos);
    if (!n) return std::nullopt;
    f = *n;
  }
  // Four numbers and nothing more: a fifth makes the whole list invalid.
  while (pos < vb.size() && std::isspace(static_cast<unsigned char>(vb[pos]))) ++pos;
  if (pos != vb.size()) return std::nullopt;
  return v;
}

// True for a valid list with a zero side, such as "0 0 0 10". A negative side makes this false,
// and `viewbox_transform` then answers with the identity, as if no viewBox were given.
bool viewbox_disables(const pugi::xml_node& node) {
  const auto v = viewbox_numbers(node);
  return v && (*v)[2] >= 0 && (*v)[3] >= 0 && ((*v)[2] == 0 || (*v)[3] == 0);
}

// Maps the viewBox onto a `width` by `height` area at the origin. A given `aspect` replaces the
// node's own preserveAspectRatio.
VectorTransform viewbox_transform(const pugi::xml_node& node, float width, float height,
                                  std::optional<std::string_view> aspect) {
  const auto numbers = viewbox_numbers(node);
  if (!numbers) return kIdentityTransform;
  const auto& v = *numbers;
  if (!(v[2] > 0) || !(v[3] > 0)) return kIdentityTransform;
  const SvgAspect par =
      svg_parse_aspect(aspect ? *aspect : std::string_view(node.attribute("preserveAspectRatio").value()));
  float sx = width / v[2], sy = height / v[3];
  float tx = -v[0] * sx, ty = -v[1] * sy;
  if (!par.none) {
    // The space left over is shared out by the alignment. A "0 0 100 50" viewBox in a 200 by 200
    // area has scales 2 and 4: fitting takes 2 and leaves 100 in height, so par.y = 0.5 gives ty =
    // 50. Slicing takes 4, the leftover width is -200, and par.x = 0.5 gives tx = -100.
    const float s = par.slice ? std::max(sx, sy) : std::min(sx, sy);
    sx = sy = s;
    tx = -v[0] * s + (width - v[2] * s) * par.x;
    ty = -v[1] * s + (height - v[3] * s) * par.y;
  }
  return {sx, 0, 0, sy, tx, ty};
}

// Uses the same positive-size test as `viewbox_transform`, so a size is returned exactly when that
// function would map the viewBox.
std::optional<std::array<float, 2>> viewbox_size(const pugi::xml_node& node) {
  const auto v = viewbox_numbers(node);
  if (!v || !((*v)[2] > 0) || !((*v)[3] > 0)) return std::nullopt;
  return std::array<float, 2>{(*v)[2], (*v)[3]};
}

// A determinant too close to zero, or not finite, gives the identity, so a caller cannot tell that
// case from a real inverse by the result. The offset is undone through the inverted axes: scale 2
// with offset 10 becomes scale 0.5 with offset -5.
VectorTransform invert_transform(const VectorTransform& m) {
  const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return kIdentityTransform;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return {float(a), float(b), float(c), float(d), float(-(a * m[4] + c * m[5])), float(-(b * m[4] + d * m[5]))};
}

// Moving anchors and handles alike is exact, since an affine map of a cubic's control points gives
// the mapped cubic.
std::vector<SubPath> moved_subpaths(const std::vector<SubPath>& subpaths, const VectorTransform& t) {
  std::vector<SubPath> out = subpaths;
  for (SubPath& sp : out)
    for (Anchor& a : sp.anchors) {
      a.pos = apply_transform(t, a.pos);
      a.in_handle = apply_transform(t, a.in_handle);
      a.out_handle = apply_transform(t, a.out_handle);
    }
  return out;
}

// Every path object below `items`, with its geometry in the items' space and its fill rule.
// Given the items' space to canvas pixels, a group's own clip path narrows its geometry (the
// shapes below it united, then intersected with the clip, in canvas pixels and brought back).
void collect_geometry(const std::vector<SvgItem>& items, const VectorTransform& parent,
                      std::vector<std::pair<std::vector<SubPath>, std::uint8_t>>& out,
                      const VectorTransform* to_canvas) {
  for (const SvgItem& item : items) {
    if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
      // The first row's rule stands for the whole object, and an object without rows gets 0, which
      // is read as nonzero below.
      const std::uint8_t rule = o->rows.empty() ? 0 : o->rows.front().fill_rule;
      out.emplace_back(moved_subpaths(o->subpaths, compose_transforms(parent, o->transform)), rule);
    } else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) {
      const VectorTransform inner = compose_transforms(parent, g->transform);
      // Unclipped groups, and clipped ones when no canvas transform is given, add their children
      // straight to `out`, each with its own rule.
      if (!to_canvas || !g->clip || g->clip_kind != SvgGroupClip::ClipPath || g->clip->rows.empty()) {
        collect_geometry(g->children, inner, out, to_canvas);
        continue;
      }
      std::vector<std::pair<std::vector<SubPath>, std::uint8_t>> part;
      // Gathered into a separate list so that the clip touches this group's shapes alone. Clips of
      // nested groups have already been applied when this returns.
      collect_geometry(g->children, inner, part, to_canvas);
      if (part.empty()) continue;
      std::vector<BooleanOperand> united;
      for (const auto& [subpaths, rule] : part)
        united.push_back({paths_to_overlay_contours(subpaths, *to_canvas), rule ? FillRule::EvenOdd : FillRule::NonZero});
      // A single shape keeps its own fill rule. Several are united first, each under its own rule,
      // and the result is read as nonzero. The clip's transform is composed with `inner` because
      // the clip lies in the group's space.
      const BooleanOperand ops[] = {
          united.size() == 1 ? united[0] : BooleanOperand{flatten_shapes(combine_paths_boolean(united, 0)), FillRule::NonZero},
          {paths_to_overlay_contours(moved_subpaths(g->clip->subpaths, compose_transforms(inner, g->clip->transform)),
                                     *to_canvas),
           g->clip->rows.front().fill_rule ? FillRule::EvenOdd : FillRule::NonZero}};
      std::vector<SubPath> narrowed = moved_subpaths(rings_to_subpaths(flatten_shapes(combine_paths_boolean(ops, 3))),
                                                     invert_transform(*to_canvas));
      // A group clipped away entirely adds no entry.
      if (!narrowed.empty()) out.emplace_back(std::move(narrowed), 0);
    }
  }
}

// The sub-paths of every path object below `items`, in one list in the items' space.
std::vector<SubPath> all_geometry(const std::vector<SvgItem>& items, const VectorTransform& parent) {
  std::vector<std::pair<std::vector<SubPath>, std::uint8_t>> shapes;
  collect_geometry(items, parent, shapes);
  std::vector<SubPath> all;
  // Fill rules are dropped here, so a caller that needs them has to use `collect_geometry`.
  for (auto& [subpaths, rule] : shapes)
    for (SubPath& sp : subpaths) all.push_back(std::move(sp));
  return all;
}

namespace {
using Box = std::optional<std::array<float, 4>>;

// The upright box around the moved corners, which can be larger than the shape needs: a 10 by 10
// box turned by 45 degrees becomes 14.14 by 14.14.
Box carried_box(const VectorTransform& t, const Box& box) {
  if (!box) return std::nullopt;
  const auto& [x0, y0, x1, y1] = *box;
  std::array<float, 4> out{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const VectorPoint& corner : {VectorPoint{x0, y0}, VectorPoint{x1, y0}, VectorPoint{x0, y1}, VectorPoint{x1, y1}}) {
    const VectorPoint p = apply_transform(t, corner);
    out = {std::min(out[0], p[0]), std::min(out[1], p[1]), std::max(out[2], p[0]), std::max(out[3], p[1])};
  }
  return out;
}

// An empty box changes nothing, and the first real one is taken as it is, so items without
// geometry do not pull the result towards the origin.
void unite(Box& into, const Box& box) {
  if (!box) return;
  if (!into) into = box;
  else into = std::array<float, 4>{std::min((*into)[0], (*box)[0]), std::min((*into)[1], (*box)[1]),
                                   std::max((*into)[2], (*box)[2]), std::max((*into)[3], (*box)[3])};
}

// Children are measured in their group's own space and the finished box is then carried out, so
// boxes can grow at each level. A 10 by 10 square turned by -45 degrees in a group turned by 45
// measures 20 by 20, though it ends up upright. Clips are not considered.
Box items_box(const std::vector<SvgItem>& items, const VectorTransform& parent) {
  Box all;
  for (const SvgItem& item : items) {
    if (const auto* o = std::get_if<SvgObject>(&item.payload))
      unite(all, carried_box(compose_transforms(parent, o->transform), geometry_bounds(o->subpaths)));
    else if (const auto* g = std::get_if<SvgGroup>(&item.payload))
      unite(all, carried_box(compose_transforms(parent, g->transform), items_box(g->children, kIdentityTransform)));
  }
  return all;
}
}  // namespace

// Browsers measure a group this way (the outline's own box only for the element itself), and
// the files made with them expect its bounding-box units to span that box.
std::vector<SubPath> box_geometry(const std::vector<SvgItem>& items, const VectorTransform& parent) {
  const Box box = items_box(items, parent);
  // Without shapes, or with limits that are not finite, the result is an empty list.
  if (!box || !std::isfinite((*box)[0]) || !std::isfinite((*box)[2]) || !std::isfinite((*box)[1]) || !std::isfinite((*box)[3]))
    return {};
  return rect_clip((*box)[0], (*box)[1], (*box)[2] - (*box)[0], (*box)[3] - (*box)[1]).subpaths;
}

}  // namespace quoril::svg_read
