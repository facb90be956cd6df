// The canvas scrollbars: a 12-point strip along the right and bottom edges of the canvas
// viewport with a thumb each that shows which part of the document is in view. Dragging a
// thumb asks for the view to be centred on a document point (the caller queues that as the
// view's centre-on action); the bars never move the view themselves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/gui/painter.h"

namespace quoril {

class UiContext;

inline constexpr float kScrollbarStrip = 12.0f;

// The four corners of the canvas viewport mapped into document pixels (a quadrilateral when
// the view is rotated).
using VisibleRegionQuad = std::array<UiPoint, 4>;

struct CanvasScrollbarsInput {
  bool scrollbars = true;     // the preference
  bool document_open = false;
  std::optional<VisibleRegionQuad> region;
  std::uint32_t doc_width = 1, doc_height = 1;  // 0 counts as 1
  UiRect full_viewport;  // before the strips were taken off
  UiRect viewport;       // after
  Rgba8 accent;
};

// The interaction state of one thumb in this frame.
struct ThumbState {
  bool hovered = false;
  bool dragged = false;
  float drag = 0;  // this frame's pointer movement along the bar, in points
};

struct ScrollbarGeometry {
  UiRect strip;
  UiRect thumb;
};
struct CanvasScrollbarsLayout {
  ScrollbarGeometry horizontal, vertical;
  UiRect corner;
};

// Whether the bars show at all: preference on, a document open and a visible region known.
bool canvas_scrollbars_shown(const CanvasScrollbarsInput& in);
// The strips, thumbs and corner (only meaningful when the bars show).
CanvasScrollbarsLayout canvas_scrollbars_layout(const CanvasScrollbarsInput& in);

// Paints the bars for the thumbs' states and answers the document point the view should be
// centred on when a thumb is dragged (the vertical one wins when both are).
std::optional<UiPoint> paint_canvas_scrollbars(Painter& painter, const CanvasScrollbarsInput& in, ThumbState horizontal,
                                               ThumbState vertical);

// The bars in the current toolkit window: both thumbs sense clicks and drags (cut to the
// window's clip rectangle), then paint_canvas_scrollbars.
std::optional<UiPoint> canvas_scrollbars(const UiContext& context, Painter& painter, const CanvasScrollbarsInput& in);

}  // namespace quoril
