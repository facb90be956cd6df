// The canvas tools' identifiers: one byte, 66 values, each with a fixed English name that
// settings, tool layouts and per-tool memories store.
#pragma once

#include <cstdint>
#include <string_view>

namespace quoril {

using ToolId = std::uint8_t;

inline constexpr int kToolCount = 66;

// The stored name of the tool ("Brush", "ink_pen", …); the id is masked into range.
std::string_view tool_name(ToolId id);
// The inverse for stored names, byte-exact: "Blur" reads as Smudge (5) and a text that names
// no tool reads as Brush (0). Callers that must tell such a text from "Brush" compare
// tool_name of the result with the text.
ToolId parse_tool_name(std::string_view text);

namespace tool {
inline constexpr ToolId kBrush = 0, kInkPen = 1, kRasterPencil = 2, kAirbrush = 3, kEraser = 4, kSmudge = 5,
                        kBlur = 6, kClone = 7, kHeal = 8, kSelectRect = 9, kSelectEllipse = 10, kLasso = 11,
                        kSelectPolygon = 12, kTransform = 13, kCrop = 14, kMagicWand = 15, kFill = 16,
                        kColorize = 17, kEyedropper = 18, kRectangle = 19, kEllipse = 20, kLine = 21, kCurve = 22,
                        kGradient = 23, kLayerMove = 24, kMesh = 25, kLiquefy = 26, kText = 27, kOperate = 28,
                        kLineEdit = 29, kRulerLinear = 30, kRulerParallel = 31, kRulerRadial = 32,
                        kRulerConcentric = 33, kSymmetry = 34, kPerspective = 35, kPen = 36, kDirectSelect = 37,
                        kGraphicSelect = 38, kGraphicType = 39, kGraphicStylePicker = 40, kGraphicLasso = 41,
                        kGraphicWidth = 42, kGraphicBrush = 43, kGraphicRectangle = 44, kGraphicEllipse = 45,
                        kGraphicLine = 46, kGraphicPolygon = 47, kGraphicStar = 48, kGraphicSpiral = 49,
                        kScissors = 50, kJoin = 51, kGraphicGradient = 52, kPencil = 53, kKnife = 54,
                        kPathfinder = 55, kShapeBuilder = 56, kVectorEraser = 57, kCurvature = 58, kArtboard = 59,
                        kGraphicRotate = 60, kGraphicScale = 61, kGraphicReflect = 62, kPanel = 63, kPan = 64,
                        kZoom = 65;
}  // namespace tool

}  // namespace quoril
