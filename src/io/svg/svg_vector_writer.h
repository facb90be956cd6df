// Vector artwork into SVG text: a tree of vector nodes becomes groups, clip paths, masks and
// path elements in one user space (canvas pixels, or a pattern tile's space), with every
// transform applied to the coordinates while the path data is made. Paints become colours
// or references to gradient, pattern and marker definitions, which go to a separate
// definitions text; each use writes its own definition.
//
// Ids: "marker{}", "grad{}" and "pat{}" share one counter, "clip{}" and "mask{}" another;
// both start at 0 for each document.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

struct SvgWriteContext {
  const std::vector<SymbolDefinition>* symbols = nullptr;  // pattern paints draw from these
  std::uint64_t definition_counter = 0;
  std::uint64_t clip_counter = 0;
  // An artboard's export: x0, y0, x1, y1 in canvas pixels. Objects that lie wholly outside
  // it are left out; one that crosses its edge is written whole (the view box cuts it).
  std::optional<std::array<float, 4>> region;
};

// How the objects below a clipping group refer to its shape.
enum class SvgClipKind : std::uint8_t { ClipPath = 0, Mask = 1, None = 2 };
struct SvgClipRef {
  std::uint64_t id = 0;
  SvgClipKind kind = SvgClipKind::None;
};

struct SvgPaintRef {
  std::string value;  // "#rrggbb" or "url(#id)"
  std::optional<float> opacity;
};

void write_svg_node(const VectorNode& node, const VectorTransform& parent, SvgClipRef clip, std::string& body,
                    std::string& defs, SvgWriteContext& ctx);
void write_svg_object(const VectorObject& object, const VectorTransform& transform, SvgClipRef clip,
                      std::string& body, std::string& defs, SvgWriteContext& ctx);
// The path data of the object's geometry in transformed coordinates; empty when nothing is
// drawable.
std::string svg_path_data(const VectorObject& object, const VectorTransform& transform);
// The same for a list of sub-paths, corners cut as the canvas cuts them.
std::string svg_subpaths_data(const std::vector<SubPath>& subpaths, const VectorTransform& transform);

std::optional<SvgPaintRef> svg_paint_ref(const VectorPaint& paint, const VectorTransform& transform,
                                         std::string& defs, SvgWriteContext& ctx);
std::string svg_fill_attrs(const AppearanceItem* row, const VectorTransform& transform, std::string& defs,
                           SvgWriteContext& ctx);
std::string svg_stroke_attrs(const AppearanceItem* row, const VectorTransform& transform, std::string& defs,
                             SvgWriteContext& ctx);

struct SvgGradientStop {
  float offset = 0;
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
void write_svg_gradient_stops(std::string& defs, const std::vector<SvgGradientStop>& stops);

}  // namespace quoril
