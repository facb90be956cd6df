// The tool strip's rules without a window: how many columns fit, which tool a slot shows,
// what a click on a group button does, the press-and-hold record that opens a flyout, and
// the tools a flyout lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/tool_id.h"
#include "ui/tools/tool_strip_layout.h"

namespace quoril {

inline constexpr float kStripButtonWidth = 40.0f;
inline constexpr float kStripButtonHeight = 36.0f;
inline constexpr float kStripColumnPitch = 44.0f;
inline constexpr float kStripRowGap = 6.0f;
inline constexpr double kFlyoutHoldSeconds = 0.35;
inline constexpr float kFlyoutDragDistance = 12.0f;
inline constexpr float kFlyoutCornerArea = 14.0f;

// floor((width + 4) / 44), at least 1 and at most the visible slot count (1 when none).
std::size_t strip_column_count(float available_width, std::size_t visible_slots);

// The active tool when the slot holds it, else the slot's first tool.
ToolId slot_face(const ToolSlot& slot, ToolId active);
bool slot_holds(const ToolSlot& slot, ToolId tool);
// A group holding Mesh, a ruler, Symmetry or Perspective.
bool is_guide_group(const ToolSlot& slot);

// What a click on a group button does: the corner arrow opens the flyout; the ruler group's
// face toggles it (a double click opens it); any other face is selected.
enum class GroupClick : std::uint8_t { Nothing, OpenFlyout, ToggleFlyout, SelectFace };
struct GroupClickInput {
  bool long_press_fired = false;  // this slot's press was held 0.35 s
  bool double_click = false;
  bool in_corner = false;  // within 14 points of the button's bottom-right corner
  bool holds_active = false;
  bool guide_group = false;
};
GroupClick group_click(const GroupClickInput& in);

// The press-and-hold record of the strip, kept from frame to frame.
struct ToolStripPress {
  std::size_t slot = 0;
  double press_time = 0;
  float press_x = 0, press_y = 0, latest_x = 0, latest_y = 0;
  bool fired = false;
  bool moved = false;
  bool pressed = false;
  std::optional<ToolId> last_active;
};

struct PressFrame {
  bool drag_may_scroll = true;
  bool long_press_release = false;          // the release after a fired press, this frame
  std::optional<double> repaint_after;      // seconds until the hold fires
};

// Settles the record at the start of a frame (before the buttons are drawn).
PressFrame settle_strip_press(ToolStripPress& press, bool button_down, std::optional<std::array<float, 2>> pointer,
                              double now);
// A press beginning on a group button.
void begin_strip_press(ToolStripPress& press, std::size_t slot, double now, float x, float y);
// At the end of the frame.
void end_strip_press(ToolStripPress& press, bool button_down, ToolId active);

// A flyout's rows: the slot's tools, then (raster strip) the tools of the slot's default
// group that now stand alone in a slot of their own, marked so.
struct FlyoutEntry {
  ToolId tool = 0;
  bool own_key = false;
};
std::vector<FlyoutEntry> flyout_entries(const ToolStripLayout& layout, std::size_t slot, bool raster);

}  // namespace quoril
