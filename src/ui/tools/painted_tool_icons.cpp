/*
 * Paints tool icons as vector shapes on a small design grid instead of taking them from a font.
 * painter_of maps a tool to its painter function, and paint_tool_icon builds the grid for the
 * target rectangle and runs that painter on it. The painters hold no state and write straight to
 * the draw list, so later shapes cover earlier ones. Shapes built as a path must end in a stroke,
 * which also empties the path for the next shape.
 */
#include "ui/tools/painted_tool_icons.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "ui/gui/icon_grid.h"

namespace quoril {

namespace {

// The shared grid with the curves these painters add.
struct Grid : IconGrid {
  // The middle two points are control points, which the curve doesn't pass through. The stroke
  // width goes on unscaled, so it must already be in points and not in grid units.
  void cubic(ImVec2 a, ImVec2 b, ImVec2 c1, ImVec2 d, float w) const {
    paint_icon_curve(IconPen{ox, oy, u, w, c}, IconPainter{&dl}, {{{a.x, a.y}, {b.x, b.y}, {c1.x, c1.y}, {d.x, d.y}}});
  }
  // A smooth open curve through the points (Catmull-Rom, as cubic pieces).
  void smooth(std::initializer_list<ImVec2> grid_points, float w) const {
    const std::vector<ImVec2> p(grid_points);
    // Returns before touching the path, so a single point leaves nothing behind for the next
    // stroke.
    if (p.size() < 2) return;
    dl.PathLineTo(at(p[0].x, p[0].y));
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      // The end points stand in for their missing neighbours, so the first and last pieces need no
      // special case.
      const ImVec2 p0 = p[i == 0 ? 0 : i - 1], p1 = p[i], p2 = p[i + 1], p3 = p[std::min(i + 2, p.size() - 1)];
      // Each handle is a sixth of the distance between the neighbours on either side. For p0 (0,
      // 0), p1 (6, 3) and p2 (12, 0), the handle leaving p1 lies at (8, 3). Both pieces that meet
      // in a point use the same direction there, which keeps the joint smooth.
      const ImVec2 b(p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6);
      const ImVec2 e(p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6);
      dl.PathBezierCubicCurveTo(at(b.x, b.y), at(e.x, e.y), at(p2.x, p2.y));
    }
    dl.PathStroke(c, ImDrawFlags_None, w);
  }
  // A half circle over the top, from the left end to the right end, as part of the path.
  void arc_over(float cx, float cy, float r) const {
    // With y growing downwards, the angles from pi to 2 pi pass over the top. This only adds
    // points; the caller strokes the path.
    dl.PathArcTo(at(cx, cy), r * u, std::numbers::pi_v<float>, 2 * std::numbers::pi_v<float>);
  }
};

void ink_pen(const Grid& g) {
  const float w = g.width(1.4f, 1);
  g.polyline({{6.2f, 3.2f}, {13.8f, 3.2f}, {13.8f, 8.6f}, {10, 17.4f}, {6.2f, 8.6f}}, true, w);
  g.line(10, 10.4f, 10, 16.2f, w);
  // Radius and stroke are held to at least 1 point so the ring survives at small sizes.
  g.dl.AddCircle(g.at(10, 9.4f), std::max(1.25f * g.u, 1.0f), g.c, 0, std::max(1.3f * g.u, 1.0f));
}

void smudge(const Grid& g) {
  const float w = g.width(1.4f, 1);
  // A finger: up from its base, over its round tip, down the other side.
  auto finger = [&](ImVec2 from, float tip_x, float tip_y, float r, ImVec2 to) {
    // The path joins the base to the arc's left end by itself. Sides are upright when the base x
    // values equal the tip's x minus and plus the radius, as in the first finger: 10 - 1.3 = 8.7
    // and 10 + 1.3 = 11.3.
    g.dl.PathLineTo(g.at(from.x, from.y));
    g.arc_over(tip_x, tip_y, r);
    g.dl.PathLineTo(g.at(to.x, to.y));
    g.dl.PathStroke(g.c, ImDrawFlags_None, w);
  };
  finger({8.7f, 12.6f}, 10, 4.2f, 1.3f, {11.3f, 9.4f});
  finger({11.3f, 7.8f}, 12.5f, 7.8f, 1.2f, {13.7f, 9.6f});
  finger({13.7f, 8.6f}, 14.9f, 8.6f, 1.2f, {16.1f, 12.4f});
  // Starts where the third finger ends, so the hand's edge continues without a gap.
  g.smooth({{16.1f, 12.4f}, {14.8f, 15.7f}, {10, 17}, {7.5f, 16.1f}}, w);
  g.smooth({{4.3f, 11.4f}, {5.5f, 9.4f}, {8.7f, 12.9f}}, w);
}

void transform(const Grid& g) {
  g.rect(4.8f, 5.8f, 15.2f, 14.2f, g.width(1.4f, 1));
  for (const auto& [x, y] : {std::pair{4.8f, 5.8f}, std::pair{15.2f, 5.8f}, std::pair{4.8f, 14.2f}, std::pair{15.2f, 14.2f}})
    g.square(x, y, 2.6f);
}

void gradient(const Grid& g) {
  // Falls from 1 to 0.92 over the first 14 percent, then in a straight line towards 0.03 at the
  // end. The strips sample their left edges, so the last one uses t = 0.9 and gets about 0.13.
  auto alpha = [](float t) {
    const float a = t < 0.14f ? 1 - 0.08f * t / 0.14f : 0.92f - 0.89f * (t - 0.14f) / 0.86f;
    return std::clamp(a, 0.0f, 1.0f);
  };
  for (int i = 0; i < 10; ++i) {
    // Ten strips of 1.48 units; the extra 0.05 laps over the next strip so no seam shows between
    // them.
    const float x0 = 2.6f + 14.8f * static_cast<float>(i) / 10, x1 = 2.6f + 14.8f * static_cast<float>(i + 1) / 10 + 0.05f;
    g.dl.AddRectFilled(g.at(x0, 5.2f), g.at(x1, 14.8f), g.at_opacity(alpha(static_cast<float>(i) / 10) * 100));
  }
  const float w = g.width(1.3f, 1);
  g.dl.AddRect(g.at(2.6f, 5.2f), g.at(17.4f, 14.8f), g.at_opacity(55), std::round(std::max(1.4f * g.u, 1.0f)), 0, w);
}

void mesh(const Grid& g) {
  const float w = g.width(1.35f, 1);
  // Three lines across and three down. The two control points of each lie on opposite sides of the
  // line between its ends, which gives the S-shaped wave.
  const std::array<std::array<ImVec2, 4>, 6> curves = {{
      {{{3, 4.6f}, {7, 2.4f}, {13, 6.8f}, {17, 4.6f}}},
      {{{3, 10}, {7, 7.8f}, {13, 12.2f}, {17, 10}}},
      {{{3, 15.4f}, {7, 13.2f}, {13, 17.6f}, {17, 15.4f}}},
      {{{4.6f, 3}, {2.4f, 7}, {6.8f, 13}, {4.6f, 17}}},
      {{{10, 2.4f}, {7.8f, 6.4f}, {12.2f, 13.6f}, {10, 17.6f}}},
      {{{15.4f, 3}, {13.2f, 7}, {17.6f, 13}, {15.4f, 17}}},
  }};
  for (const auto& k : curves) g.cubic(k[0], k[1], k[2], k[3], w);
}

void liquefy(const Grid& g) {
  const float w = g.width(1.5f, 1.2f);
  // The spiral ends at (7.3, 5), where the outer arc below takes over; that arc ends at (16.2,
  // 10.4), the tip of the arrow head.
  g.smooth({{10.8f, 9.5f}, {11.4f, 11.1f}, {9.3f, 12.8f}, {6.6f, 9.8f}, {9.4f, 6.9f}, {13.8f, 10.5f}, {10.7f, 15.0f},
            {5.0f, 12.8f}, {4.2f, 9.5f}, {7.3f, 5.0f}},
           w);
  g.polyline({{7.3f, 5}, {9.1f, 4.5f}, {11.1f, 4.5f}, {13, 5.2f}, {14.6f, 6.5f}, {15.7f, 8.3f}, {16.2f, 10.4f}}, false, w);
  g.polyline({{14.65f, 8.31f}, {16.2f, 10.4f}, {17.24f, 8.02f}}, false, w);
}

void parallel_ruler(const Grid& g) {
  const float w = g.width(1.4f, 1);
  g.line(2.6f, 13.4f, 13.4f, 2.6f, w);
  g.line(6.6f, 17.4f, 17.4f, 6.6f, w);
  g.line(5.6f, 10.4f, 7, 11.8f, w);
  g.line(8.4f, 7.6f, 9.8f, 9, w);
  g.line(11.2f, 4.8f, 12.6f, 6.2f, w);
}

void symmetry(const Grid& g) {
  const float w = g.width(1.4f, 1);
  // Gives four dashes of 2 units, starting at 2.4, 6.6, 10.8 and 15.
  for (float y = 2.4f; y < 17.6f; y += 4.2f) g.line(10, y, 10, std::min(y + 2, 17.6f), w);
  // The filled half is also outlined with the same stroke, so it is as large as the hollow half
  // mirrored across x = 10.
  g.dl.AddTriangleFilled(g.at(7.9f, 5.6f), g.at(3.2f, 10), g.at(7.9f, 14.4f), g.c);
  g.polyline({{7.9f, 5.6f}, {3.2f, 10}, {7.9f, 14.4f}}, true, w);
  g.polyline({{12.1f, 5.6f}, {16.8f, 10}, {12.1f, 14.4f}}, true, w);
}

void direct_select(const Grid& g) {
  g.polyline({{6, 2.5f}, {6, 15.5f}, {9.2f, 12.6f}, {11.4f, 17.6f}, {13.7f, 16.6f}, {11.5f, 11.6f}, {15.6f, 11.6f}}, true,
             g.width(1.5f, 1.2f));
}

void width_tool(const Grid& g) {
  const float w = g.width(1.5f, 1.2f);
  g.cubic({3, 15}, {8, 4}, {12, 16}, {17, 5}, w);
  // Crosses the curve at its middle: both the curve at t = 1/2 and the centre of this bar are at
  // (10, 10).
  g.line(10.5f, 5.5f, 9.5f, 14.5f, w);
  g.dot(10.5f, 5.5f, 1.5f);
  g.dot(9.5f, 14.5f, 1.5f);
}

void join(const Grid& g) {
  const float w = g.width(1.5f, 1.2f);
  g.line(3.5f, 16.5f, 9, 9, w);
  g.line(16.5f, 16.5f, 11, 9, w);
  g.dot(10, 7.3f, 1.7f);
  g.line(10, 7.3f, 10, 3, w);
}

void shape_builder(const Grid& g) {
  const float w = 1.5f * g.u;
  const float deg = std::numbers::pi_v<float> / 180;
  // The overlap of the two circles. Their centres are 4.8 apart with radius 5.2, so they cross at
  // acos(2.4 / 5.2), about 62.5 degrees either side of the line between the centres. The first
  // loop runs down the left circle's right arc and the second back up the right circle's left arc;
  // this order keeps the outline convex, as the fill call requires.
  std::vector<ImVec2> lens;
  for (int i = 0; i < 13; ++i) {
    const float a = (-62.5f + 125.0f * static_cast<float>(i) / 12) * deg;
    lens.push_back(g.at(7.6f + 5.2f * std::cos(a), 11.6f + 5.2f * std::sin(a)));
  }
  for (int i = 0; i < 13; ++i) {
    const float a = (117.5f + 125.0f * static_cast<float>(i) / 12) * deg;
    lens.push_back(g.at(12.4f + 5.2f * std::cos(a), 11.6f + 5.2f * std::sin(a)));
  }
  g.dl.AddConvexPolyFilled(lens.data(), static_cast<int>(lens.size()), g.at_opacity(43));
  g.dl.AddCircle(g.at(7.6f, 11.6f), 5.2f * g.u, g.c, 0, w);
  g.dl.AddCircle(g.at(12.4f, 11.6f), 5.2f * g.u, g.c, 0, w);
  g.line(14.9f, 3.6f, 18.3f, 3.6f, w);
  g.line(16.6f, 1.9f, 16.6f, 5.3f, w);
}

void curvature(const Grid& g) {
  const float w = g.width(1.5f, 1.2f);
  // A cubic weighs its points 1, 3, 3, 1 over 8 at the middle, so the dot lands on (10, 10).
  // Changing a control point here means changing the dot's formula too.
  g.cubic({4, 16}, {4, 6.5f}, {16, 13.5f}, {16, 4}, w);
  // The curve's middle (t = 1/2).
  g.dot((4 + 3 * 4 + 3 * 16 + 16) / 8.0f, (16 + 3 * 6.5f + 3 * 13.5f + 4) / 8.0f, 1.5f);
  g.square(4, 16, 2.6f);
  g.square(16, 4, 2.6f);
}

void scale(const Grid& g) {
  const float w = g.width(1.5f, 1.2f);
  // Both rectangles share the lower left corner (3.5, 15), so the larger reads as the smaller one
  // scaled up along the arrow.
  g.rect(3.5f, 9, 9.5f, 15, w);
  g.rect(3.5f, 4.5f, 14, 15, w);
  g.line(10.5f, 8, 17, 1.5f, w);
  g.line(17, 1.5f, 13.2f, 1.5f, w);
  g.line(17, 1.5f, 17, 5.3f, w);
}

using GridPainter = void (*)(const Grid&);

// The one table behind both tool_has_painter and paint_tool_icon, so the two can't disagree. A
// null result means the tool has no painter.
GridPainter painter_of(ToolId tool) {
  switch (tool) {
    case tool::kInkPen: return ink_pen;
    case tool::kSmudge: return smudge;
    case tool::kTransform: return transform;
    case tool::kGradient: return gradient;
    case tool::kMesh: return mesh;
    case tool::kLiquefy: return liquefy;
    case tool::kRulerParallel: return parallel_ruler;
    case tool::kSymmetry: return symmetry;
    case tool::kDirectSelect: return direct_select;
    case tool::kGraphicWidth: return width_tool;
    case tool::kJoin: return join;
    case tool::kShapeBuilder: return shape_builder;
    case tool::kCurvature: return curvature;
    case tool::kGraphicScale: return scale;
    default: return nullptr;
  }
}

}  // namespace

bool tool_has_painter(ToolId tool) { return painter_of(tool) != nullptr; }

void paint_icon_curve(const IconPen& pen, const IconPainter& painter,
                      const std::array<std::array<float, 2>, 4>& points) {
  // Written as negated comparisons so that NaN is rejected along with zero and negative values.
  if (painter.list == nullptr || !(painter.opacity > 0) || !(pen.width > 0)) return;
  ImU32 color = pen.color;
  if (painter.opacity < 1) {
    // Only the alpha byte is scaled: 200 at opacity 0.5 becomes 100. An opacity of 1 or more
    // leaves the colour as it is.
    const float alpha = static_cast<float>((color >> IM_COL32_A_SHIFT) & 0xFF) * painter.opacity;
    color = (color & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::lround(alpha)) << IM_COL32_A_SHIFT);
  }
  std::array<ImVec2, 4> at;
  for (std::size_t i = 0; i < 4; ++i)
    at[i] = ImVec2(pen.origin_x + points[i][0] * pen.unit, pen.origin_y + points[i][1] * pen.unit);
  painter.list->AddBezierCubic(at[0], at[1], at[2], at[3], color, pen.width);
}

bool paint_tool_icon(ToolId tool, ImDrawList& list, float x, float y, float width, float height, std::uint32_t color) {
  const GridPainter paint = painter_of(tool);
  if (paint == nullptr) return false;
  // A NaN height means that only the width limits the icon.
  const float side = std::isnan(height) ? width : std::min(width, height);
  // An empty or NaN size still returns true: the result tells whether the tool has a painter, not
  // whether anything was drawn.
  if (!(side > 0)) return true;
  const Grid g{icon_grid_in(list, x, y, width, height, color)};
  paint(g);
  return true;
}

}  // namespace quoril
