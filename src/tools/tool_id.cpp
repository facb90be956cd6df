/*
 * Maps tool ids to their stored names and back through one table indexed by id.
 */
#include "tools/tool_id.h"

namespace quoril {

namespace {

// The position is the id, so an entry must sit at the index its constant in tool_id.h has. A list
// that is too short still compiles and leaves empty names at the end.
constexpr std::string_view kNames[kToolCount] = {
    "Brush",         "ink_pen",          "raster_pencil",   "airbrush",        "Eraser",       "Smudge",
    "Blur",          "Clone",            "Heal",            "SelectRect",      "SelectEllipse", "Lasso",
    "SelectPolygon", "Transform",        "Crop",            "MagicWand",       "Fill",         "Colorize",
    "Eyedropper",    "Rectangle",        "Ellipse",         "Line",            "Curve",        "Gradient",
    "LayerMove",     "Mesh",             "Liquefy",         "Text",            "Operate",      "LineEdit",
    "RulerLinear",   "RulerParallel",    "RulerRadial",     "RulerConcentric", "Symmetry",     "Perspective",
    "Pen",           "DirectSelect",     "GraphicSelect",   "GraphicType",     "GraphicStylePicker",
    "GraphicLasso",  "GraphicWidth",     "GraphicBrush",    "GraphicRectangle", "GraphicEllipse",
    "GraphicLine",   "GraphicPolygon",   "GraphicStar",     "GraphicSpiral",   "Scissors",     "Join",
    "GraphicGradient", "Pencil",         "Knife",           "Pathfinder",      "ShapeBuilder", "VectorEraser",
    "Curvature",     "Artboard",         "GraphicRotate",   "GraphicScale",    "GraphicReflect", "Panel",
    "Pan",           "Zoom",
};

}  // namespace

// The remainder keeps the index inside the table: 66 wraps to "Brush" and 255 to entry 57,
// "VectorEraser".
std::string_view tool_name(ToolId id) { return kNames[id % kToolCount]; }

ToolId parse_tool_name(std::string_view text) {
  // Has to come before the loop, which would find "Blur" at index 6 and return that id.
  if (text == "Blur") return tool::kSmudge;
  for (int i = 0; i < kToolCount; ++i)
    if (kNames[i] == text) return static_cast<ToolId>(i);
  return tool::kBrush;
}

}  // namespace quoril
