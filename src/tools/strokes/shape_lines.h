// A shape drawn on an editable stroke layer (Line, Curve, Rectangle, Ellipse) becomes one line:
// its outline resampled as if drawn at 600 px a second, with a sharp corner wherever the
// outline turns by more than about 16 degrees, replayed through a plain copy of the brush.
#pragma once

#include <span>
#include <vector>

#include "edit/selection_shapes.h"
#include "records/brush_records.h"
#include "records/scene_side_records.h"

namespace quoril {

// The samples along the outline: one every 4 px at most, a corner point twice, pressure and
// width factor 1; an open outline ends on its last point, a closed one closes itself. Fewer
// than 2 samples when the outline is too short to draw.
std::vector<VPoint> shape_line_samples(std::span<const ShapePoint> outline, bool closed);
// The brush a shape line is drawn with: `brush` at the shape's width (at least 1 px), its size
// and flow following nothing, without scatter or jitter.
BrushData shape_line_brush(BrushData brush, float width);

}  // namespace quoril
