// The GUI's input glue: window events queued as they arrive and handed to the toolkit one
// frame at a time.
//
// The toolkit reads input as state (is the button down now), so a press and release that
// both arrive between two frames would cancel out and the click would be lost. The queue
// therefore stops a frame's batch before a second change of the same button (or key), and
// before a button that follows a pointer move (the toolkit needs one frame to see what lies
// under the pointer); it keeps the rest for the next frame and says so, so the caller draws
// that next frame at once. While a text field is about to take the keyboard (it asked for it
// in this frame, or waits for the click that opened it to be read), keys and typed text wait
// too: the toolkit drops typing that comes while nothing has the keyboard.
//
// While a blocking dialog is up the input is filtered: only pointer moves, the pointer
// leaving, focus changes and pointer buttons (with the modifiers cleared) pass; keys, text
// and scrolling are dropped, and an Escape press is reported to the caller instead.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "platform/window_event.h"

struct ImGuiIO;

namespace quoril {

namespace gui_input {
struct PointerMove {
  float x = 0, y = 0;  // physical pixels of the window
};
struct PointerGone {};
struct Button {
  int button = 0;  // 0 primary, 1 secondary, 2 middle, 3 back, 4 forward
  bool down = false;
  // A press within the double-click time of the button's press before it, by the events'
  // times (unset: the toolkit judges on its frames' clock); and one that also lies near it
  // and is the second of its run: a double-click's.
  std::optional<bool> soon_after_last;
  bool second_of_pair = false;
};
struct Wheel {
  float x = 0, y = 0;  // lines; positive y scrolls up
};
struct Key {
  int key = -1;  // the toolkit's key index (ImGuiKey_*)
  bool down = false;
  bool escape = false;
};
struct Modifiers {
  bool ctrl = false, shift = false, alt = false, super = false;
};
struct Text {
  std::string utf8;
};
struct Focus {
  bool focused = false;
};
}  // namespace gui_input

using GuiInputEvent = std::variant<gui_input::PointerMove, gui_input::PointerGone, gui_input::Button,
                                   gui_input::Wheel, gui_input::Key, gui_input::Modifiers, gui_input::Text,
                                   gui_input::Focus>;

enum class InputBlocking : std::uint8_t { Open, Blocked };
// Whether keys and typed text wait a frame: a text field is about to take the keyboard, and
// keys the toolkit read before it has it would be dropped, since nothing reads them.
enum class KeyboardWait : std::uint8_t { No, UntilFieldFocused };

// What a frame's batch did.
struct InputBatchResult {
  bool more_pending = false;        // events wait for the next frame: draw it at once
  bool escape_while_blocked = false;
  bool any_event = false;
  bool pressed = false;  // a button or key went down or up
};

class InputQueue {
 public:
  // Translates one window event of the main window; events the GUI does not read are
  // ignored.
  void push_window_event(const WindowEvent& event);
  void push(GuiInputEvent event) { queue_.push_back(std::move(event)); }
  bool empty() const { return queue_.empty(); }
  // Keys or typed text wait in the queue for a frame to read them.
  bool keyboard_pending() const;
  // A pointer button change waits in the queue for a frame to read it.
  bool button_pending() const;
  // The second press of a double-click waits in the queue for a frame to read it.
  bool double_click_pending() const;
  std::size_t size() const { return queue_.size(); }

  // Takes the events of one frame, filtered by the blocking state, and applies them to io.
  // Positions are divided by pixels_per_point.
  InputBatchResult apply_frame(ImGuiIO& io, InputBlocking blocking, float pixels_per_point);

  // Drops every queued event (input reset when a blocking dialog appears).
  void clear() { queue_.clear(); }

  // The next frame's batch stops before its first key or text: a field asked for the
  // keyboard this frame and takes it in the next. Asked again each frame it still waits.
  void wait_for_field_focus() { keyboard_wait_ = KeyboardWait::UntilFieldFocused; }

 private:
  std::deque<GuiInputEvent> queue_;
  KeyboardWait keyboard_wait_ = KeyboardWait::No;
  // Each button's run of presses in quick succession (as the toolkit counts clicks) and the
  // pointer, to tell a double-click's second press as it comes.
  struct PressRun {
    double time = -1.0;
    float x = 0, y = 0;
    int count = 0;
  };
  PressRun runs_[5];
  float pointer_x_ = 0, pointer_y_ = 0;
};

// The batch rules without the toolkit: which of the queued events go into this frame
// (filtered), leaving the rest queued. Exposed for tests.
struct FilteredBatch {
  std::deque<GuiInputEvent> events;
  bool more_pending = false;
  bool escape_while_blocked = false;
};
FilteredBatch take_frame_batch(std::deque<GuiInputEvent>& queue, InputBlocking blocking,
                               KeyboardWait keyboard = KeyboardWait::No);

// The toolkit's key index for a physical key code ("KeyA", "Enter"); -1 when it reads none.
int gui_key_of_code(std::string_view code);

}  // namespace quoril
