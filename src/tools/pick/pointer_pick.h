// Picking from the canvas while another tool is active: with Alt held (or a gradient stop
// armed) a press picks the colour under the pointer instead of using the tool, and with
// Control and Alt held it makes the layer under the pointer the active one.
#pragma once

#include "tools/tool_id.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace quoril {

struct DocumentLayers;
struct Layer;

enum class PointerPick : std::uint8_t { None, Color, Layer };

// What a press starts instead of the tool's own gesture.
PointerPick pointer_pick_for_press(ToolId tool, bool control, bool alt, bool stop_armed);

// Reads one 256 x 256 cell of a layer as RGBA bytes (kTileBytes); false when it cannot.
using CellReader = std::function<bool(const Layer&, std::uint64_t cell, std::span<std::uint8_t> out)>;

// The topmost visible layer with a pixel of alpha above 7 within one pixel of (x, y) (clipped
// to the canvas), reading only the cells that neighbourhood touches. The bottom layer takes
// part unless it is an opaque background (opacity 0.999 or more, Normal, not clipped, in no
// folder, every cell present). None for no hit, an empty canvas or a failed read.
std::optional<std::uint64_t> layer_under_point(const DocumentLayers& layers, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t x, std::uint32_t y,
                                               const CellReader& read);

}  // namespace quoril
