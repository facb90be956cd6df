// The Panel tool's geometry: comic panels are rectangles turned about their centre. A press
// picks a handle of the selected panel (rotation knob, corners, edge middles), the selected
// panel's inside, or the topmost panel under the pointer, else starts drawing a new one; a drag
// moves, resizes (the opposite corner or edge stays put, 4 canvas pixels at the least) or turns
// it; unturned edges snap to nearby lines. Pure functions on canvas pixels; the App keeps the
// list, the selection and the undo steps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "canvas/cpu/panel_burn.h"
#include "document/layers.h"

namespace quoril {

enum class PanelDragKind : std::uint8_t { Move = 0, Corner = 1, Edge = 2, Rotate = 3 };

struct PanelHandleHit {
  PanelDragKind kind = PanelDragKind::Move;
  std::uint8_t index = 0;  // corner 0..3 (TL, TR, BR, BL) or edge 0..3 (top, right, bottom, left)
  bool operator==(const PanelHandleHit&) const = default;
};

// The smallest side a resize leaves, in canvas pixels; also the smallest drag that adds a panel.
inline constexpr float kPanelMinSide = 4.0f;
// Handles are hit within this many window pixels.
inline constexpr float kPanelHandleReach = 12.0f;

// The rectangle with x0 <= x1 and y0 <= y1.
Panel normalised_panel(Panel p);
bool point_in_panel(const Panel& p, PanelPoint at);
// The index of the topmost panel (last in the list) containing the point.
std::optional<std::size_t> topmost_panel_at(std::span<const Panel> panels, PanelPoint at);
// The rotation knob: 28 window pixels (at `screen_scale` window pixels per canvas pixel) beyond
// the middle of the top edge, along the panel's turned vertical.
PanelPoint panel_rotate_handle(const Panel& p, float screen_scale);
// The middles of the top, right, bottom and left edges.
std::array<PanelPoint, 4> panel_edge_middles(const Panel& p);

// The handle of `p` under the pointer (window pixels) within 12 window pixels, tested knob
// first, then corners 0..3, then edges 0..3; `to_window` maps canvas points to the window.
std::optional<PanelHandleHit> panel_handle_at(const Panel& p, PanelPoint pointer_window, float screen_scale,
                                              const std::function<PanelPoint(PanelPoint)>& to_window);

// An edit under way: the panel as it was at the press and where the press was.
struct PanelEditStart {
  PanelHandleHit handle;
  PanelPoint anchor{};
  Panel start;  // normalised
};
// The panel after dragging to `pointer` (canvas pixels); every kind but Rotate keeps the turn.
Panel dragged_panel(const PanelEditStart& edit, PanelPoint pointer);

// The lines edges snap to: page lines (trim / safe boxes of a Book page, none without one)
// first, then both edges of every unturned panel but the excluded one.
struct PanelSnapLines {
  std::vector<float> xs, ys;
};
PanelSnapLines panel_snap_lines(std::span<const Panel> panels, std::optional<std::size_t> exclude,
                                PanelSnapLines page_lines = {});
// Moves each of x0, x1 to the nearest x line within 10 window pixels (y likewise); on a tie the
// line listed first wins.
void snap_panel_edges(Panel& p, const PanelSnapLines& lines, float screen_scale);

// A new panel's rectangle from a drawing drag; none when it spans less than 4 canvas pixels
// either way.
std::optional<Panel> drawn_panel(PanelPoint start, PanelPoint current);

// ---- a Book page's side (its callers come with Books)

// The page lines of a Book page of `width` x `height` with bleed b and safe margin s, in the
// order ties are broken: the canvas edges, the trim box (b in from them), the safe box (b + s).
PanelSnapLines page_snap_lines(float bleed, float safe, std::uint32_t width, std::uint32_t height);

// Whether the page overlay (paper outside the panels, their fills) is drawn: a Book page with
// panels, or with a bleed or safe margin above half a pixel, while the page manager is hidden.
bool page_overlay_visible(bool book_open, bool document_open, bool page_manager_shown, bool has_panels,
                          float bleed, float safe);

// The overlay's two images over a w x h grid laid on a W x H canvas, cell (i, j) standing for
// the canvas point ((i + 0.5) W / w, (j + 0.5) H / h): a coverage byte (255 inside some panel)
// and the fills as RGBA, later panels over earlier ones; the other cells of a filled panel's
// box take its colour with alpha 0, so the overlay's filtering does not darken the edges.
// Only each panel's box is visited, clamped to the grid (a stored panel may lie anywhere).
struct PanelOverlayImages {
  std::vector<std::uint8_t> coverage;  // w x h
  std::vector<std::uint8_t> fill;      // w x h x 4
};
PanelOverlayImages build_panel_overlay_images(std::span<const Panel> panels, std::uint32_t canvas_width,
                                              std::uint32_t canvas_height, std::uint32_t w, std::uint32_t h);

// The paper colour (sRGB bytes) as the overlay's uniform takes it: linear light, alpha 1.
std::array<float, 4> panel_paper_linear(std::array<std::uint8_t, 3> srgb);

}  // namespace quoril
