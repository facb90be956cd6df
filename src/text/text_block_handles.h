// The frame and handles of the open text block on the canvas, and the drag gestures they
// start. All positions are canvas pixels with y down, except where a parameter says screen.
// The block is the rectangle of its measured size centred on its position, turned by its
// rotation; a local point (u, v) lies at centre + (u cos r - v sin r, u sin r + v cos r).
//
// A drag keeps the values of its press and computes every step from them, so the block
// never drifts from a sum of small steps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "text/text_block.h"

namespace quoril {

using CanvasPoint = std::array<double, 2>;

struct TextBlockFrame {
  CanvasPoint centre{};
  double half_width = 0.5, half_height = 0.5;
  double rotation = 0.0;
};

// How near (in screen pixels) a pointer must come to a handle to take it.
inline constexpr double kTextHandleReach = 14.0;
// How far beyond the block the rotation handle sits.
inline constexpr double kTextRotationHandleGap = 50.0;

enum class TextBlockDragKind : std::uint8_t { Move = 0, Scale = 1, Rotate = 2, Width = 3 };

// In hit-test order: the four corners, the rotation handle, the side handle.
struct TextBlockHandles {
  std::array<CanvasPoint, 4> corners{};  // around the rectangle: top left, top right, bottom right, bottom left
  CanvasPoint rotation{};
  CanvasPoint side{};  // the middle of the right edge
};

// The block's frame for its measured size (each side at least 1).
TextBlockFrame text_block_frame(const TextBlock& block, std::array<float, 2> measured_size);
CanvasPoint text_block_point(const TextBlockFrame& frame, double u, double v);

// The rotation handle goes above the block, else below, right or left, on the first side
// whose spot lies inside the canvas shrunk by 14 screen pixels; when none does, the first
// spot pulled into that shrunk canvas.
TextBlockHandles text_block_handles(const TextBlockFrame& frame, std::array<double, 2> canvas_size, double zoom);

// The handle nearest a pointer within reach, given the handles' screen positions in hit-test
// order (four corners, rotation, side); the earlier handle wins a tie.
std::optional<TextBlockDragKind> text_handle_at(std::span<const CanvasPoint, 6> handles_screen, CanvasPoint pointer_screen);
// Inside the turned rectangle, its edge included.
bool text_block_contains(const TextBlockFrame& frame, CanvasPoint point);

struct TextBlockDrag {
  TextBlockDragKind kind = TextBlockDragKind::Move;
  CanvasPoint press{};
  CanvasPoint centre{};
  double rotation = 0.0;
  double size = 0.0;
  std::optional<float> box_width;
  std::optional<float> outline_width;  // present when the outline was on at the press
  double half_diagonal = 0.0;
  double measured_width = 1.0;
};

TextBlockDrag begin_text_block_drag(TextBlockDragKind kind, const TextBlock& block, const TextBlockFrame& frame,
                                    CanvasPoint press);
// Move, scale (size 4..1024, with the Area width 16..8192 and the outline width 0.5..128
// scaled by the same factor), rotate, or widen from the right edge keeping the left edge
// in place (16..8192; a Point block becomes Area text).
void apply_text_block_drag(const TextBlockDrag& drag, CanvasPoint pointer, TextBlock& block);

}  // namespace quoril
