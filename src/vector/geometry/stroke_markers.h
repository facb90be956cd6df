// The markers a stroke row puts on both ends of each open sub-path, as geometry in canvas
// coordinates: what the canvas draws, the PDF and SVG writers write as paths of their own so
// that an exported arrowhead sits where the canvas shows it, at the same size.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Marker codes as the stroke row stores them: 1 open arrow, 2 triangle, 3 circle, 4 square,
// 5 bar; anything else draws nothing.
struct StrokeMarker {
  std::vector<SubPath> shape;  // canvas coordinates
  bool stroked = false;        // a round-capped, round-joined line `line_width` wide; else filled (non-zero)
  float line_width = 1.0f;
};

// One marker of `code` at `tip`, pointing along the unit direction (dx, dy) out of the path,
// sized by the stroke `width` (at least 1); none for a code that draws nothing.
std::optional<StrokeMarker> stroke_marker(std::optional<std::uint64_t> code, double tip_x, double tip_y, double dx,
                                          double dy, double width);

// The markers of `row` on every open sub-path of `paths` under `transform`, start before end.
// A sub-path whose end points or directions cannot be worked out gets none.
std::vector<StrokeMarker> stroke_row_markers(const std::vector<SubPath>& paths, const VectorTransform& transform,
                                             const AppearanceItem& row);

}  // namespace quoril
