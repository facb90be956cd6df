// Small rows that several panels place in their layouts: the path closing distance, the
// timelapse recording status, the busy heading, the top strip's frame line, the swatch
// context menu and the text editing finish bar. None keeps state of its own: each draws
// what it is given and records actions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/gui/palette.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class Painter;
class UiContext;

// ---- Path closing distance
// The distance (pixels) within which the vector drawing tools close a path: a value that is
// not finite stores the default, any other is held to 0..100.
inline constexpr float kPathCloseDistanceDefault = 12.0f;
inline constexpr float kPathCloseDistanceMax = 100.0f;
float stored_path_close_distance(float value);
// The label, then a drag field over the distance (0..100, 0.5 per point, " px"); a change
// records SetPathCloseDistance.
void path_close_distance_row(float distance, std::vector<AppAction>& actions);

// ---- Timelapse recording status
// "m:ss" below one hour, "h:mm:ss" from one hour on; negative seconds read 0:00 and parts of
// a second are dropped.
std::string timelapse_elapsed_text(double seconds);
// The status dot centred in its 10 x 10 box: the colour while recording, else every channel
// (alpha too) at a quarter.
void paint_timelapse_status_dot(Painter& painter, UiRect box, bool recording, Rgba8 color);
void timelapse_status_row(UiContext& context, bool recording, Rgba8 color, std::string_view status,
                          double elapsed_seconds);

// ---- Busy heading: a spinner, 8 points, then the text in the semibold family at 15 points.
inline constexpr float kBusyHeadingTextSize = 15.0f;
void busy_heading_row(UiContext& context, std::string_view text);

// ---- Top strip frame: a one-point line across the strip 0.5 points above its bottom edge,
// in the border colour, then the strip's contents.
void top_strip_frame(Painter& painter, UiRect strip, Rgba8 border, const std::function<void()>& contents);

// ---- Swatch context menu, drawn inside the open popup: "Remove Swatch" records
// RemoveSwatch for (palette, swatch) and closes the menu.
void swatch_context_menu(std::uint64_t palette, std::uint64_t swatch, std::vector<AppAction>& actions);

// ---- Text editing finish bar: Done (or Ctrl+Enter that the text box took this frame)
// records CommitTextEdit; Cancel (or Escape pressed this frame, wherever the pointer is)
// records CancelTextEdit; then the dimmed shortcut note.
void text_edit_finish_bar(bool text_box_took_ctrl_enter, std::vector<AppAction>& actions);

}  // namespace quoril
