// The small colour widgets other panels share: the colour chip of swatch grids, the colour
// button with its colour-and-alpha popup, and the gradient preview strip and swatch. Each
// only draws and reports interaction; the caller decides what a click does.
//
// Program colours are straight (unmultiplied) RGBA8; they are premultiplied only to paint.
#pragma once

#include <array>
#include <span>

#include "common/rgb8.h"
#include "common/tool_gradient.h"
#include "ui/gui/painter.h"

namespace quoril {

class UiContext;


struct WidgetResponse {
  bool clicked = false;
  bool secondary_clicked = false;
  bool double_clicked = false;
  bool hovered = false;
  bool changed = false;
  UiRect rect;
};

// A 22 x 22 point chip (the caller pushes an id for each chip of a row) showing the colour opaque, framed in the theme's border colour (the
// accent colour at 1.5 points while hovered).
WidgetResponse color_chip(const UiContext& context, Rgba8Bytes color);

// The checkerboard of 5-point cells (grey 150 and 104, the lighter at the top left), then 64
// strips sampled from the stops at their centres. No frame.
void gradient_preview_strip(Painter& painter, UiRect rect, std::span<const ToolGradientStop> stops, Rgb8 main);
// A 56 x 14 point clickable preview with a rounded frame.
WidgetResponse gradient_swatch(const UiContext& context, std::span<const ToolGradientStop> stops, Rgb8 main);

// The colour-and-alpha editor of the popup: an opaque RGB picker and an "Alpha" slider
// 0..255, each editing only its own bytes. True when the user edited either this frame.
bool alpha_slider(Rgba8Bytes& color);
// A swatch button (translucent colours shown over a checkerboard beside their opaque RGB)
// that opens the editor in a popup; `changed` when the user edited the colour this frame,
// even back to the same bytes.
WidgetResponse color_alpha_button(const char* id, Rgba8Bytes& color);

}  // namespace quoril
