// Small vector trees the tests of several areas build.
#pragma once

#include <array>
#include <cstdint>

#include "vector/vector_node.h"

namespace quoril::test {

// A chain of `groups` nested groups (ids 1, 2, ...), the innermost holding one object
// (id 1000) when `content` is set.
inline VectorNodeList nested_groups(int groups, bool content) {
  VectorNodeList list;
  if (content) {
    VectorObject leaf;
    leaf.id = 1000;
    list.push_back(make_vector_node(leaf));
  }
  for (int i = groups; i >= 1; --i) {
    VectorGroup g;
    g.id = std::uint64_t(i);
    g.children = std::move(list);
    list = {make_vector_node(std::move(g))};
  }
  return list;
}

// One closed four-corner path from (x0, y0) to (x1, y1) filled with an opaque colour, as the
// Rectangle tool leaves it.
inline VectorObject filled_rectangle(std::uint64_t id, float x0, float y0, float x1, float y1, std::array<std::uint8_t, 4> colour) {
  VectorObject rect;
  rect.id = id;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) sp.anchors.push_back({p, p, p});
  sp.closed = true;
  rect.subpaths = {sp};
  AppearanceItem fill;
  fill.paint = SolidPaint{colour, std::nullopt, 1.0f};
  rect.appearance.rows = {fill};
  return rect;
}

// A shown stroke row of one opaque colour, as Add Stroke leaves it but for the width.
inline AppearanceItem solid_stroke_row(std::array<std::uint8_t, 4> colour, float width = 1.0f) {
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = SolidPaint{colour, std::nullopt, 1.0f};
  stroke.width = width;
  return stroke;
}

}  // namespace quoril::test
