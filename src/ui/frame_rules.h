// The rules the frame pass carries out after the interface is drawn: panel tabs and floating
// panel windows dragged between the two docks, a tab dropped over the canvas floats, the
// Reference panel pulled out of the window pops out, and the status message's lifetime.
// Pure logic over the docks and the frame's observations.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/dock/dock_layouts.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct DragObservation {
  std::optional<UiPoint> pointer;  // known pointer position, points
  bool any_button_down = false;
  bool released_this_frame = false;
  UiRect left_drop_zone, right_drop_zone, canvas_viewport;
  UiRect screen;  // the main window's screen rectangle
  bool left_dock_shown_previous = false;
};

// The surfaces of the main dock then the left dock as the rules compare them.
std::vector<SurfaceSnapshot> collect_surfaces(const Docks& docks);

// Runs the move and drop rules; true when a dock changed. Actions go to `actions`.
bool apply_panel_drag_rules(Docks& docks, const DragObservation& seen, std::vector<AppAction>& actions);

// The status message shown in the status bar for (level × 5 + 4) whole seconds.
struct StatusBarMessage {
  std::string title;
  std::string detail;
  std::uint8_t level = 0;
  std::optional<std::chrono::steady_clock::time_point> shown_since;
};

enum class StatusVerdict : std::uint8_t { Show, Remove };
// Starts the clock on the first frame that shows it; `repaint_in` is the time left.
StatusVerdict advance_status_message(StatusBarMessage& message, std::chrono::steady_clock::time_point now,
                                     std::optional<std::chrono::nanoseconds>& repaint_in);

}  // namespace quoril
