// The design grid the painted icons draw on: a square of 20 by 20 units centred in the icon's
// rectangle, u points a unit, one colour every shape starts from, and the primitives the
// painters are made of.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace quoril {

struct IconGrid {
  ImDrawList& dl;
  float ox = 0, oy = 0, u = 1;
  ImU32 c = 0;

  ImVec2 at(float x, float y) const { return ImVec2(ox + x * u, oy + y * u); }
  float width(float k, float minimum) const { return std::max(k * u, minimum); }
  // c at `percent`: its alpha scaled to that share (of 255 for an opaque c).
  ImU32 at_opacity(float percent) const {
    const float alpha = static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) * percent / 100.0f;
    return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::clamp(std::lround(alpha), 0L, 255L)) << IM_COL32_A_SHIFT);
  }
  void line(float x0, float y0, float x1, float y1, float w) const { dl.AddLine(at(x0, y0), at(x1, y1), c, w); }
  void polyline(std::initializer_list<ImVec2> grid_points, bool closed, float w) const {
    std::vector<ImVec2> pts;
    for (const ImVec2& p : grid_points) pts.push_back(at(p.x, p.y));
    dl.AddPolyline(pts.data(), static_cast<int>(pts.size()), c, closed ? ImDrawFlags_Closed : ImDrawFlags_None, w);
  }
  void dot(float x, float y, float r) const { dl.AddCircleFilled(at(x, y), std::max(r * u, 0.8f), c); }
  void rect(float x0, float y0, float x1, float y1, float w, float rounding = 0) const {
    dl.AddRect(at(x0, y0), at(x1, y1), c, rounding, 0, w);
  }
  void square(float cx, float cy, float side) const {
    dl.AddRectFilled(at(cx - side / 2, cy - side / 2), at(cx + side / 2, cy + side / 2), c);
  }
};

// The grid of the rectangle (x, y, width, height): u is the smaller side over 20 (the width
// when the height is not a number).
inline IconGrid icon_grid_in(ImDrawList& dl, float x, float y, float width, float height, ImU32 color) {
  const float h = std::isnan(height) ? width : height;
  const float u = std::max(std::min(width, h), 0.0f) / 20.0f;
  return IconGrid{dl, x + width / 2 - 10 * u, y + h / 2 - 10 * u, u, color};
}

}  // namespace quoril
