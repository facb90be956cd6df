/*
 * Carves the window into bars, docks and a canvas by cutting strips off one shrinking free
 * rectangle. Each cut starts where the last one ended, so the order of the calls decides which
 * region spans which: bars take the full width before the docks divide the height between them.
 * What is left becomes the central area, and the drop zones are then laid over the result without
 * taking space.
 */
#include "ui/window_layout.h"

#include <algorithm>

namespace quoril {

WindowLayout compute_window_layout(const LayoutInput& in) {
  WindowLayout out;
  out.main_layout = !(in.home_visible && !in.book_screen_up);
  UiRect free = UiRect::from_min_size(0, 0, std::max(0.0f, in.screen.x), std::max(0.0f, in.screen.y));
  // Measured before any cut, so the wide-window test does not depend on the docks it decides.
  const float available_width = free.width();

  auto take_top = [&](float h) {
    // A request larger than the space left is cut to fit: asking for 120 with 100 left yields 100,
    // and later cuts get zero height.
    h = std::clamp(h, 0.0f, std::max(0.0f, free.height()));
    const UiRect r = UiRect::from_min_max(free.min.x, free.min.y, free.max.x, free.min.y + h);
    free.min.y += h;
    return r;
  };
  auto take_bottom = [&](float h) {
    h = std::clamp(h, 0.0f, std::max(0.0f, free.height()));
    const UiRect r = UiRect::from_min_max(free.min.x, free.max.y - h, free.max.x, free.max.y);
    free.max.y -= h;
    return r;
  };
  auto take_left = [&](float w) {
    w = std::clamp(w, 0.0f, std::max(0.0f, free.width()));
    const UiRect r = UiRect::from_min_max(free.min.x, free.min.y, free.min.x + w, free.max.y);
    free.min.x += w;
    return r;
  };
  auto take_right = [&](float w) {
    w = std::clamp(w, 0.0f, std::max(0.0f, free.width()));
    const UiRect r = UiRect::from_min_max(free.max.x - w, free.min.y, free.max.x, free.max.y);
    free.max.x -= w;
    return r;
  };

  if (!in.canvas_focus) {
    out.mode_bar = take_top(std::max(20.0f, kInteractHeight + 8.0f));
    // Room for window buttons on the left exists only for title-bar-less windows; a normally
    // decorated window (and full screen) keeps 10 points.
    out.mode_bar_margins = {10, 10, 4, 4};
  }
  if (out.main_layout) out.tool_options_bar = take_top(kInteractHeight + 16.0f);
  if (out.main_layout && in.has_document_tabs && !in.book_open && !in.book_screen_up)
    out.document_tabs = take_top(std::max(20.0f, kInteractHeight + 12.0f));
  if (out.main_layout) out.status_bar = take_bottom(std::max(20.0f, kInteractHeight + 8.0f));
  if (out.main_layout && in.mode == DockMode::Animation) {
    // An explicit request bypasses the 120 minimum, though the cut still limits it to the free
    // height.
    const float h = in.timeline_request ? *in.timeline_request : std::max(120.0f, in.sizes.timeline);
    out.timeline = take_bottom(h);
  }
  if (out.main_layout) {
    out.tool_strip = take_left(std::max(52.0f, in.sizes.tool_strip));
    const bool wide = available_width > kWideWindow;
    // State 1 shows the dock at any width, state 2 only in a wide window.
    out.left_dock_shown =
        in.left_has_tab && (in.left_dock_visible == 1 || (in.left_dock_visible == 2 && wide));
    // In a narrow window a shown dock keeps the strip beside it.
    if (in.left_has_tab && !(out.left_dock_shown && wide)) out.left_strip = take_left(24.0f);
    if (out.left_dock_shown) out.left_dock = take_left(std::max(220.0f, in.sizes.left_dock));
    out.right_dock_resizable = in.main_has_tab;
    out.right_dock = take_right(in.main_has_tab ? std::max(220.0f, in.sizes.right_dock) : 14.0f);
  }
  out.central = free;
  out.canvas_viewport = free;
  if (in.scrollbars && in.document_open) {
    out.canvas_viewport.max.x -= 12.0f;
    out.canvas_viewport.max.y -= 12.0f;
  }

  if (out.left_dock) {
    out.left_drop_zone = *out.left_dock;
  } else if (out.left_strip) {
    out.left_drop_zone = *out.left_strip;
  } else if (out.tool_strip) {
    out.left_drop_zone = UiRect::from_min_max(out.tool_strip->max.x, out.tool_strip->min.y, out.tool_strip->max.x + 96.0f,
                                              out.tool_strip->max.y);
  }
  if (out.right_dock) {
    out.right_drop_zone = *out.right_dock;
    // Widens the 14 point sliver to a 96 point target, overlapping the canvas.
    if (!in.main_has_tab) out.right_drop_zone.min.x -= 82.0f;
  } else {
    out.right_drop_zone =
        UiRect::from_min_max(in.screen.x - 96.0f, out.canvas_viewport.min.y, in.screen.x, in.screen.y);
  }
  return out;
}

}  // namespace quoril
