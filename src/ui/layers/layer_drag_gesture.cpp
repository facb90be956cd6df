/*
 * Decides, one frame at a time, whether a touch on a layer row becomes a drag.
 * layer_row_touch_press starts a Pending gesture, and layer_drag_step returns the next state plus
 * what the caller must do; the caller has to pass `next` back in on the following frame. Holding
 * still long enough leads to Dragging, while moving too early leads to Abandoned, which lasts
 * until the finger lifts.
 */
#include "ui/layers/layer_drag_gesture.h"

#include <algorithm>
#include <cmath>

namespace quoril {

using Kind = LayerDragGesture::Kind;

LayerDragStep layer_drag_step(const LayerDragGesture& gesture, const TouchProbe& probe, bool payload_held) {
  LayerDragStep step;
  step.next = gesture;
  const bool holding = probe.contact && probe.pointer_down;
  if (probe.multi_touch || probe.cancelled) {
    // A second finger (a pinch) or a taken-back touch ends it; the finger still down waits.
    step.next = holding ? LayerDragGesture{Kind::Abandoned} : LayerDragGesture{};
    step.let_go = true;
    return step;
  }
  if (!holding) {
    // Lifted. A release in this frame leaves the payload for the drop target to take.
    step.next = LayerDragGesture{};
    // Contact that ends without a release in this frame drops the payload, as no drop target will
    // take it.
    step.let_go = gesture.kind != Kind::Idle && !probe.released;
    return step;
  }
  switch (gesture.kind) {
    case Kind::Idle:
    case Kind::Abandoned:
      break;
    case Kind::Pending: {
      const double elapsed = probe.time - gesture.press_time;
      // An unknown position counts as movement, so a drag cannot start without one.
      const bool moved = !probe.position || std::hypot((*probe.position)[0] - gesture.press_at[0],
                                                       (*probe.position)[1] - gesture.press_at[1]) > kLongPressSlop;
      if (moved) {
        step.next = LayerDragGesture{Kind::Abandoned};
      } else if (elapsed >= kLongPressSeconds) {
        step.next.kind = Kind::Dragging;
        step.pick_up = true;
      } else {
        // A finger at rest may cause no new frame, so the remaining wait is passed on for a timed
        // redraw.
        step.redraw_in = std::max(kLongPressSeconds - elapsed, 0.0);
      }
      break;
    }
    case Kind::Dragging:
      // The payload has gone while the finger is still down, so the gesture waits for the lift
      // instead of returning to Idle.
      if (!payload_held) {
        step.next = LayerDragGesture{Kind::Abandoned};
        step.let_go = true;
      }
      break;
  }
  return step;
}

std::optional<LayerDragGesture> layer_row_touch_press(const TouchProbe& probe, std::uint64_t layer_id,
                                                      std::uint32_t widget,
                                                      std::optional<std::array<float, 2>> down_at,
                                                      std::array<float, 2> widget_centre) {
  if (!probe.contact || probe.multi_touch) return std::nullopt;
  // A cancelled touch still on the screen starts as Abandoned, so holding it cannot pick the row
  // up.
  if (probe.cancelled) return probe.pointer_down ? std::optional(LayerDragGesture{Kind::Abandoned}) : std::nullopt;
  if (!probe.pointer_down) return std::nullopt;
  // The press point is the recorded touch-down, else the current position, else the widget's
  // centre; later movement is measured from it.
  return LayerDragGesture{Kind::Pending, layer_id, widget, probe.time, down_at.value_or(probe.position.value_or(widget_centre))};
}

bool long_touch_reached(double held_before, double held_now, float travelled) {
  // True only for the step that crosses the time limit, so a continued hold does not trigger
  // again.
  return held_before < kLongPressSeconds && held_now >= kLongPressSeconds && travelled <= kLongPressSlop;
}

}  // namespace quoril
