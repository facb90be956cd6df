/*
 * Decides the strip's column count, a slot's face, the result of a click, the press-and-hold state
 * and the flyout rows, without drawing. One ToolStripPress carries a press across frames:
 * begin_strip_press arms it, settle_strip_press turns it into a drag or a fired hold, and
 * end_strip_press clears it once the button is up. Settling has to come before ending in a frame,
 * because the release of a fired press is reported while pressed is still set.
 */
#include "ui/tools/strip_rules.h"

#include <algorithm>
#include <cmath>

#include "ui/tools/tool_catalog.h"

namespace quoril {

std::size_t strip_column_count(float available_width, std::size_t visible_slots) {
  const float fit = std::floor((available_width + 4.0f) / kStripColumnPitch);
  // A width of 172 gives floor(176 / 44) = 4 columns. NaN, infinity and widths under one pitch
  // fall back to 1, and the cap at 4096 comes before the cast, so a huge width cannot overflow it.
  const std::size_t columns = fit >= 1.0f && std::isfinite(fit) ? static_cast<std::size_t>(std::min(fit, 4096.0f)) : 1;
  return std::clamp<std::size_t>(columns, 1, std::max<std::size_t>(visible_slots, 1));
}

bool slot_holds(const ToolSlot& slot, ToolId tool) { return std::find(slot.begin(), slot.end(), tool) != slot.end(); }

ToolId slot_face(const ToolSlot& slot, ToolId active) {
  if (slot_holds(slot, active) || slot.empty()) return active;
  return slot.front();
}

bool is_guide_group(const ToolSlot& slot) { return std::any_of(slot.begin(), slot.end(), is_guide_tool); }

GroupClick group_click(const GroupClickInput& in) {
  if (in.long_press_fired) return GroupClick::Nothing;
  if (in.in_corner) return GroupClick::OpenFlyout;
  // The ruler group's face is no tool: a click there is for its flyout.
  if (in.guide_group) return in.double_click ? GroupClick::OpenFlyout : GroupClick::ToggleFlyout;
  // A click on the face selects it, even the tool already in use (which changes nothing): only
  // the corner arrow and a long press open the flyout, so a click never leaves a flyout open
  // for the next canvas drag to close.
  return GroupClick::SelectFace;
}

PressFrame settle_strip_press(ToolStripPress& press, bool button_down, std::optional<std::array<float, 2>> pointer,
                              double now) {
  PressFrame out;
  if (!press.pressed) return out;
  if (!button_down) {
    out.drag_may_scroll = false;
    out.long_press_release = press.fired;
    return out;
  }
  if (pointer) {
    press.latest_x = (*pointer)[0];
    press.latest_y = (*pointer)[1];
  }
  if (press.fired) {
    out.drag_may_scroll = false;
  } else if (press.moved) {
    out.drag_may_scroll = true;
  } else if (std::hypot(press.latest_x - press.press_x, press.latest_y - press.press_y) > kFlyoutDragDistance) {
    // moved and fired exclude each other: past 12 points of travel the hold can no longer fire,
    // and after it has fired, travel no longer scrolls.
    press.moved = true;
    out.drag_may_scroll = true;
  } else if (now - press.press_time >= kFlyoutHoldSeconds) {
    press.fired = true;
    out.drag_may_scroll = false;
  } else {
    out.repaint_after = std::max(0.0, kFlyoutHoldSeconds - (now - press.press_time));
    out.drag_may_scroll = false;
  }
  return out;
}

void begin_strip_press(ToolStripPress& press, std::size_t slot, double now, float x, float y) {
  if (press.pressed) return;
  press.slot = slot;
  press.press_time = now;
  press.press_x = press.latest_x = x;
  press.press_y = press.latest_y = y;
  press.fired = press.moved = false;
  press.pressed = true;
}

void end_strip_press(ToolStripPress& press, bool button_down, ToolId active) {
  if (!button_down) press.pressed = false;
  press.last_active = active;
}

std::vector<FlyoutEntry> flyout_entries(const ToolStripLayout& layout, std::size_t slot, bool raster) {
  std::vector<FlyoutEntry> out;
  if (slot >= layout.size() || layout[slot].empty()) return out;
  for (ToolId t : layout[slot]) out.push_back({t, false});
  if (!raster) return out;
  const ToolStripLayout defaults = default_tool_strip_groups();
  const ToolId first = layout[slot].front();
  // The candidates come from the default group that contains the slot's first tool. One is added
  // when some slot holds exactly that tool and nothing else; a tool grouped with others elsewhere
  // is left out.
  auto group = std::find_if(defaults.begin(), defaults.end(), [&](const ToolSlot& s) { return slot_holds(s, first); });
  if (group == defaults.end()) return out;
  for (ToolId t : *group) {
    if (slot_holds(layout[slot], t)) continue;
    const bool alone = std::any_of(layout.begin(), layout.end(), [&](const ToolSlot& s) { return s == ToolSlot{t}; });
    if (alone) out.push_back({t, true});
  }
  return out;
}

}  // namespace quoril
