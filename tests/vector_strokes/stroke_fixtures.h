// Small lines for the stroke kernel tests: a brush whose half-width is half its size times the
// point's width factor (no pressure, tilt or scatter), and lines through given positions.
#pragma once

#include <initializer_list>
#include <memory>

#include "brush/strokes/stroke_line.h"

namespace quoril::test {

inline std::shared_ptr<const BrushPreset> plain_brush(float size = 10) {
  BrushPreset p = default_brush_preset();
  p.size = size;
  p.size_dynamics.enabled = false;
  p.size_dynamics.tilt = 0;
  p.size_dynamics.jitter = 0;
  p.scatter = 0;
  return std::make_shared<const BrushPreset>(std::move(p));
}

inline StrokePoint at(float x, float y, float width_factor = 1) {
  StrokePoint p;
  p.x = x;
  p.y = y;
  p.width_factor = width_factor;
  return p;
}

inline VectorStroke line(std::initializer_list<StrokePoint> points, bool closed = false, float size = 10) {
  return new_vector_stroke(points, 1, closed, plain_brush(size), {0, 0, 0}, 1);
}

}  // namespace quoril::test
