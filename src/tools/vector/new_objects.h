// The objects the vector drawing tools make: a live shape from one drag (Rectangle, Ellipse,
// Line, Polygon, Star, Spiral), a plain path from the Pen, their appearance from the drawing
// defaults, and the numbered names they take ("Ellipse 4").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tools/tool_id.h"
#include "vector/vector_node.h"

namespace quoril {

// The paints and stroke width new drawings take.
struct DrawingDefaults {
  VectorPaint fill = SolidPaint{{255, 255, 255, 255}, std::nullopt, 1.0f};
  VectorPaint stroke = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  float stroke_width = 1.0f;
  // Caps, joins, alignment, dashes, markers and width profile of the stroke row; its paint and
  // width are replaced by the two above. None: the plain stroke.
  std::optional<AppearanceItem> stroke_style;
  // The whole appearance last adopted (every row, opacity, blend): its first fill and first
  // stroke take the paints above, its other rows come through as they are.
  std::optional<Appearance> stored;
};

// The shape tools' own options, as the options bar sets them.
struct ShapeToolOptions {
  std::uint32_t polygon_sides = 5;  // 3..100
  std::uint32_t star_points = 5;    // 3..100
  float star_ratio = 0.42f;         // 0.05..0.95 of the outer radius
  float spiral_turns = 3.0f;        // 0.5..20
  float spiral_inner = 0.0f;        // 0..0.9 of the radius
};

enum class DropFills : std::uint8_t { No, Yes };
// The stored appearance (else a fill row under the stroke row) with its first fill taking the
// fill paint (hidden when that is None) and its first stroke replaced by the defaults' stroke;
// a missing fill or stroke is added when it would show. Dropped fills leave no fill row.
Appearance drawing_appearance(const DrawingDefaults& defaults, DropFills drop);

struct ShapeModifiers {
  bool constrain = false;    // Shift: a square box, or a line at a multiple of 45 degrees
  bool from_centre = false;  // Alt: the press is the shape's centre
};
// The drag's start and end after the modifiers.
std::pair<VectorPoint, VectorPoint> constrained_shape_drag(ToolId tool, VectorPoint start, VectorPoint end,
                                                           ShapeModifiers modifiers);

// "Ellipse", "Line", "Polygon", "Star", "Spiral", else "Rectangle".
std::string_view shape_base_name(ToolId tool);

// The live shape a drag from `start` to `end` makes, named "{base} {id}"; none when the drag
// stays under 1.5 units on both axes.
std::optional<VectorObject> build_live_shape_object(ToolId tool, VectorPoint start, VectorPoint end, std::uint64_t id,
                                                    const ShapeToolOptions& options, const DrawingDefaults& defaults);

// A plain path named "Path {id}"; an open path takes no fill.
VectorObject build_path_object(std::uint64_t id, SubPath subpath, const DrawingDefaults& defaults);

// "{base} {N}" with the smallest N >= 1 that no visible object of the lists uses (hidden
// objects and objects under hidden groups do not count): a name counts when
// it starts with the base and the rest, after leading white space, reads as an unsigned
// 32-bit decimal (a leading plus allowed).
std::string unique_object_name(std::string_view base, std::span<const VectorNodeList> lists);

// Deep copies of the top-level nodes with these ids, in list order, every group and object
// under fresh ids from `counter` (advanced past them), each copied node named after its
// original by next_copy_name; refused, with the counter untouched,
// when the counter cannot give them all.
std::expected<VectorNodeList, std::string> duplicate_top_nodes(const VectorNodeList& nodes,
                                                               const std::set<std::uint64_t>& ids,
                                                               std::uint64_t& counter);

}  // namespace quoril
