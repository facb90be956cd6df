/*
 * Turns a text block and its measured size into a frame, places the handles around it, tells which
 * handle a pointer takes, and rewrites the block during a drag. The frame comes first, since
 * handle placement, the containment test and the start of a drag all read it.
 * begin_text_block_drag copies the values at the press, and apply_text_block_drag works each
 * pointer position against that copy, so it can run on the same block again and again. Hit-testing
 * takes handles in screen pixels, so the caller converts the canvas positions first.
 */
#include "text/text_block_handles.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

double handle_distance(CanvasPoint a, CanvasPoint b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

}  // namespace

TextBlockFrame text_block_frame(const TextBlock& block, std::array<float, 2> measured_size) {
  TextBlockFrame frame;
  frame.centre = {finite_or(block.position[0], 0.0), finite_or(block.position[1], 0.0)};
  // The fallback has to come before std::max, which would hand a NaN first argument straight back.
  // A measured size of 0 by 48 gives half sizes 0.5 and 24.
  frame.half_width = std::max(finite_or(measured_size[0], 1.0), 1.0) / 2.0;
  frame.half_height = std::max(finite_or(measured_size[1], 1.0), 1.0) / 2.0;
  frame.rotation = finite_or(block.rotation, 0.0);
  return frame;
}

CanvasPoint text_block_point(const TextBlockFrame& frame, double u, double v) {
  const double c = std::cos(frame.rotation), s = std::sin(frame.rotation);
  return {frame.centre[0] + u * c - v * s, frame.centre[1] + u * s + v * c};
}

TextBlockHandles text_block_handles(const TextBlockFrame& frame, std::array<double, 2> canvas_size, double zoom) {
  const double w2 = frame.half_width, h2 = frame.half_height;
  TextBlockHandles out;
  out.corners = {text_block_point(frame, -w2, -h2), text_block_point(frame, w2, -h2), text_block_point(frame, w2, h2),
                 text_block_point(frame, -w2, h2)};
  out.side = text_block_point(frame, w2, 0.0);
  // Dividing by the zoom turns the screen reach into canvas pixels: 7 at zoom 2, 28 at zoom 0.5.
  // The floor of 0.05 limits the inset to 280 and keeps a zero zoom out of the division.
  const double inset = kTextHandleReach / std::max(finite_or(zoom, 1.0), 0.05);
  const double lo_x = inset, lo_y = inset, hi_x = canvas_size[0] - inset, hi_y = canvas_size[1] - inset;
  const double gap = kTextRotationHandleGap;
  // In order of preference. The offsets are local, so they turn with the block: at half a turn the
  // first spot lies below it on the canvas.
  const std::array<CanvasPoint, 4> spots{text_block_point(frame, 0.0, -(h2 + gap)),
                                         text_block_point(frame, 0.0, h2 + gap),
                                         text_block_point(frame, w2 + gap, 0.0),
                                         text_block_point(frame, -(w2 + gap), 0.0)};
  for (const CanvasPoint& p : spots)
    if (p[0] >= lo_x && p[0] <= hi_x && p[1] >= lo_y && p[1] <= hi_y) {
      out.rotation = p;
      return out;
    }
  // A canvas smaller than twice the inset has no inside: its middle stands in.
  auto pull = [](double v, double lo, double hi) { return lo <= hi ? std::clamp(v, lo, hi) : (lo + hi) / 2.0; };
  out.rotation = {pull(spots[0][0], lo_x, hi_x), pull(spots[0][1], lo_y, hi_y)};
  return out;
}

std::optional<TextBlockDragKind> text_handle_at(std::span<const CanvasPoint, 6> handles_screen,
                                                CanvasPoint pointer_screen) {
  std::optional<std::size_t> best;
  // Starting at the reach with a strict comparison means a pointer exactly 14 pixels away takes
  // nothing, and a NaN distance never wins.
  double best_distance = kTextHandleReach;
  for (std::size_t i = 0; i < handles_screen.size(); ++i) {
    const double d = handle_distance(handles_screen[i], pointer_screen);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  if (!best) return std::nullopt;
  // Indices 0 to 3 are corners, 4 the rotation handle, 5 the side handle; the caller's array must
  // keep that order or the wrong drag starts.
  if (*best < 4) return TextBlockDragKind::Scale;
  return *best == 4 ? TextBlockDragKind::Rotate : TextBlockDragKind::Width;
}

bool text_block_contains(const TextBlockFrame& frame, CanvasPoint point) {
  const double dx = point[0] - frame.centre[0], dy = point[1] - frame.centre[1];
  const double c = std::cos(frame.rotation), s = std::sin(frame.rotation);
  // The inverse of the turn in text_block_point. At a quarter turn, a point 10 below the centre
  // gives u = 10, v = 0, so it is tested against the half width.
  const double u = dx * c + dy * s, v = -dx * s + dy * c;
  return std::fabs(u) <= frame.half_width && std::fabs(v) <= frame.half_height;
}

TextBlockDrag begin_text_block_drag(TextBlockDragKind kind, const TextBlock& block, const TextBlockFrame& frame,
                                    CanvasPoint press) {
  TextBlockDrag drag;
  drag.kind = kind;
  drag.press = press;
  drag.centre = frame.centre;
  drag.rotation = frame.rotation;
  drag.size = block.size;
  drag.box_width = block.box_width;
  if (block.outline) drag.outline_width = block.outline->width;
  drag.half_diagonal = std::hypot(frame.half_width, frame.half_height);
  drag.measured_width = frame.half_width * 2.0;
  return drag;
}

void apply_text_block_drag(const TextBlockDrag& drag, CanvasPoint p, TextBlock& block) {
  // A non-finite pointer leaves the block as the last step set it, instead of writing NaN into its
  // fields.
  if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
  const CanvasPoint c0 = drag.centre;
  switch (drag.kind) {
    case TextBlockDragKind::Move:
      block.position = {static_cast<float>(c0[0] + p[0] - drag.press[0]), static_cast<float>(c0[1] + p[1] - drag.press[1])};
      break;
    case TextBlockDragKind::Scale: {
      // The pointer's distance from the centre against the corner's: with a half diagonal of 50, a
      // pointer 100 away doubles size 48 to 96. A half diagonal of 1 or less keeps the size.
      const double k = drag.half_diagonal > 1.0 ? std::hypot(p[0] - c0[0], p[1] - c0[1]) / drag.half_diagonal : 1.0;
      const double size = std::clamp(drag.size * k, 4.0, 1024.0);
      // Taken from the clamped size, so the box and outline stop growing with the text: size 800
      // doubled stops at 1024, f is 1.28, and a box of 300 becomes 384.
      const double f = size / std::max(drag.size, 1.0);
      block.size = static_cast<float>(size);
      if (drag.box_width) block.box_width = static_cast<float>(std::clamp(*drag.box_width * f, 16.0, 8192.0));
      if (drag.outline_width && block.outline)
        block.outline->width = static_cast<float>(std::clamp(*drag.outline_width * f, 0.5, 128.0));
      break;
    }
    case TextBlockDragKind::Rotate: {
      // Only the angle swept since the press counts: pressed straight above the centre and dragged
      // to its right, the block gains a quarter turn.
      const double now = std::atan2(p[1] - c0[1], p[0] - c0[0]);
      const double then = std::atan2(drag.press[1] - c0[1], drag.press[0] - c0[0]);
      block.rotation = static_cast<float>(drag.rotation + now - then);
      break;
    }
    case TextBlockDragKind::Width: {
      const double ax = std::cos(drag.rotation), ay = std::sin(drag.rotation);
      const double w0 = drag.measured_width;
      // The pointer is projected on the block's own horizontal axis and measured from the left
      // edge. Unturned, with centre x 100 and width 200, a pointer at x 260 gives 100 + 160 = 260.
      const double w = std::clamp(w0 / 2.0 + (p[0] - c0[0]) * ax + (p[1] - c0[1]) * ay, 16.0, 8192.0);
      // The centre moves by half the growth, here 30 to x 130, so the left edge stays at 0.
      const double shift = (w - w0) / 2.0;
      block.position = {static_cast<float>(c0[0] + shift * ax), static_cast<float>(c0[1] + shift * ay)};
      block.box_width = static_cast<float>(w);
      break;
    }
  }
}

}  // namespace quoril
