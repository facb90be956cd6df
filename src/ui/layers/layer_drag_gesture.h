// The long-press drag of layer rows on a touch screen. A finger that goes down on a row's
// thumbnail or name and stays within 6 points for 0.45 seconds picks the layer up; one that
// moves further first is scrolling the list, and a second finger or a cancelled touch drops
// the gesture until the finger lifts. A mouse or a pen drags rows as soon as they move.
//
// The rules are values in, values out: the panel reads the touch once per frame into a
// `TouchProbe`, keeps the `LayerDragGesture` in the toolkit's memory, and does what the step
// answers (pick the layer up, let go of the payload, draw again after a while).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quoril {

inline constexpr double kLongPressSeconds = 0.45;
inline constexpr float kLongPressSlop = 6.0f;

// What the input says of the touch in this frame.
struct TouchProbe {
  bool contact = false;      // a finger is on the screen
  bool multi_touch = false;  // more than one finger
  bool cancelled = false;    // the system took the touch back
  bool pointer_down = false; // the primary pointer button is held (the finger, as a pointer)
  bool released = false;     // the pointer button was released in this frame
  double time = 0;           // seconds, on any steady clock
  std::optional<std::array<float, 2>> position;
};

struct LayerDragGesture {
  enum class Kind : std::uint8_t { Idle, Pending, Dragging, Abandoned };
  Kind kind = Kind::Idle;
  std::uint64_t layer_id = 0;
  std::uint32_t widget = 0;  // the pressed thumbnail or name
  double press_time = 0;
  std::array<float, 2> press_at{};
  bool operator==(const LayerDragGesture&) const = default;
};

struct LayerDragStep {
  LayerDragGesture next;
  bool pick_up = false;       // the layer becomes the drag payload
  bool let_go = false;        // the payload goes and the toolkit's drag stops
  std::optional<double> redraw_in;  // seconds until the hold completes without new input
};

// Once per frame, before the rows. `payload_held`: the toolkit still carries this gesture's
// layer as its drag payload.
LayerDragStep layer_drag_step(const LayerDragGesture& gesture, const TouchProbe& probe, bool payload_held);

// A finger going down on a row (not the bottom one) while nothing is being dragged: the
// pending press, the abandoned state for a touch cancelled as it went down, or nothing for a
// pointer that is no touch. The press point is where the pointer went down (`down_at`), else
// the probe's position, else the widget's centre.
std::optional<LayerDragGesture> layer_row_touch_press(const TouchProbe& probe, std::uint64_t layer_id,
                                                      std::uint32_t widget,
                                                      std::optional<std::array<float, 2>> down_at,
                                                      std::array<float, 2> widget_centre);

// A finger held still on a control that opens a menu on a long touch (a folder's name):
// true only in the frame the hold reaches the long-press time, while the finger has stayed
// within the slop. `held_before` / `held_now`: how long the finger had been down at the
// previous frame and at this one (negative while it was up).
bool long_touch_reached(double held_before, double held_now, float travelled);

}  // namespace quoril
