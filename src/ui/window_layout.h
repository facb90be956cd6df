// The main window's layout: which bars and panels are shown and where, around the canvas
// viewport, and the two dock drop zones. Pure: the frame draws into these rectangles.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/dock/dock_layouts.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

// Sizes the user set by dragging panel edges, kept from frame to frame.
struct PanelSizes {
  float tool_strip = 52;
  float left_dock = 304;
  float right_dock = 304;
  float timeline = 300;
};

struct LayoutInput {
  UiPoint screen{1280, 800};  // points
  bool canvas_focus = false;
  bool fullscreen = false;
  bool home_visible = false;
  bool book_screen_up = false;
  bool book_open = false;
  bool has_document_tabs = false;
  bool document_open = false;
  bool scrollbars = true;
  DockMode mode = DockMode::Illustration;
  bool main_has_tab = true;
  bool left_has_tab = true;
  std::uint8_t left_dock_visible = 2;  // 0 hidden, 1 shown, 2 automatic
  PanelSizes sizes;
  std::optional<float> timeline_request;
};

struct PanelMargins {
  float left = 0, right = 0, top = 0, bottom = 0;
};

struct WindowLayout {
  bool main_layout = true;
  std::optional<UiRect> mode_bar, tool_options_bar, document_tabs, status_bar, timeline, tool_strip, left_strip,
      left_dock, right_dock;
  PanelMargins mode_bar_margins;
  bool left_dock_shown = false;
  bool right_dock_resizable = true;
  UiRect central;
  UiRect canvas_viewport;
  UiRect left_drop_zone;
  UiRect right_drop_zone;
};

inline constexpr float kInteractHeight = 22.0f;
inline constexpr float kWideWindow = 1180.0f;

WindowLayout compute_window_layout(const LayoutInput& in);

}  // namespace quoril
