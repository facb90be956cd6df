// The drawing-aid tools on the canvas: the four ruler tools (which also move guides), Symmetry
// and Perspective. A press picks the nearest aid handle within reach (12 view pixels) and
// switches to the tool that handle belongs to; the drag moves what it holds; the release ends
// the drag as one undo step. Positions are canvas pixels, clamped to the canvas.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "document/aids_undo.h"
#include "tools/tool_id.h"

namespace quoril {

struct ViewAids;
struct DocumentLayers;

// Tools 30 to 35.
bool is_aid_tool(ToolId tool);
// The ruler kind a ruler tool sets (1 to 4), 0 for any other tool.
std::uint8_t ruler_kind_of_tool(ToolId tool);

struct AidPointer {
  ToolId tool = tool::kRulerLinear;  // the active tool
  std::uint8_t phase = 0;            // 0 press, 1 move, 2 release
  std::array<float, 2> point{};      // canvas pixels
  float zoom = 1;                    // view pixels per canvas pixel
  std::uint32_t width = 0, height = 0;
};

struct AidPointerOutcome {
  ToolId tool = tool::kRulerLinear;  // the tool after the press (a handle may switch it)
  std::optional<AidsUndo> undo;      // the release's undo record, none when nothing changed
};

AidPointerOutcome handle_aid_pointer(ViewAids& aids, const DocumentLayers& layers, const AidPointer& in);

// The angle handle of the symmetry axis: 64 view pixels from the centre along the axis.
std::array<float, 2> symmetry_angle_handle(const ViewAids& aids, float zoom);

}  // namespace quoril
