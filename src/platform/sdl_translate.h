// Turns SDL events into window events: pointer and buttons (each button preceded by a move
// to its position), wheel, keys with physical code, logical key, text and the side of each
// held modifier, input-method composition, drops, and the window's own changes.
//
// Pure translation over the SDL_Event record, so tables of synthetic events test it
// without a display. What needs the live window (its scale, a size written back by the
// handler, the pen's presence) comes in through the hooks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/window_event.h"

union SDL_Event;

namespace quoril {

enum class TextInputState : std::uint8_t { Off = 0, Idle = 1, Composing = 2, JustCommitted = 3 };

struct TranslatorHooks {
  // Device pixels per window point (drawable size over window size); 1 when unset.
  std::function<double(WindowKey)> scale_of;
  // Sizes the window's content to a pixel size (a ScaleChanged answer).
  std::function<void(WindowKey, std::uint32_t, std::uint32_t)> set_content_size_px;
  // The source of a pointer sample at a content position in pixels, taken at a time on the
  // input clock (0: not known); the mouse when unset.
  std::function<PointingDevice(WindowKey, double, double, double)> pointer_device;
};

// Fingers tracked per window; further fingers are not counted (a lift never reported must
// not grow the list without bound).
inline constexpr std::size_t kMaxTrackedFingers = 16;

// Pixels per wheel line for fractional (smooth) wheel steps.
inline constexpr double kWheelPixelsPerLine = 40.0;

class SdlEventTranslator {
 public:
  using Emit = std::function<void(WindowKey, WindowEvent)>;

  explicit SdlEventTranslator(TranslatorHooks hooks = {});

  // Translates one event; events that are not a window's (quit, wake-ups) give nothing.
  void translate(const SDL_Event& event, const Emit& emit);
  // Ends a batch of events: a key press held back to collect its text is delivered.
  void flush(const Emit& emit);

  // Whether the window's text input may compose through an input method. Forbidding it
  // during a composition ends it with ComposeOff.
  void set_text_input_allowed(WindowKey window, bool allowed, const Emit& emit);
  TextInputState text_input_state(WindowKey window) const;
  // A new window: its content size in points and its scale.
  void note_window(WindowKey window, std::uint32_t width_pt, std::uint32_t height_pt);
  void forget_window(WindowKey window) { views_.erase(window.id); }
  // The windows noted and not yet forgotten.
  std::vector<WindowKey> windows() const {
    std::vector<WindowKey> keys;
    for (const auto& entry : views_) keys.push_back(WindowKey{entry.first});
    return keys;
  }
  void set_pointer_device_hook(std::function<PointingDevice(WindowKey, double, double, double)> hook) {
    hooks_.pointer_device = std::move(hook);
  }
  // The time the system took the sample of the next SDL event (seconds on the input clock):
  // the native event that SDL turns into that event comes first and carries it. Any other
  // event translated first drops it, so it never reaches a later event's sample.
  void stamp_next_event(double time) { next_time_ = time; }

 private:
  struct ViewState {
    std::uint32_t modifier_state = 0;
    std::uint8_t modifier_sides = 0;
    double scale = 0;  // 0 until first asked
    TextInputState text_state = TextInputState::Off;
    bool text_input_allowed = false;
    bool has_marked_text = false;
    std::uint32_t width_pt = 0, height_pt = 0;  // last known content size in points
    struct Finger {
      std::int64_t touch = 0, finger = 0;  // the touch device and the finger on it
      std::array<double, 2> at{};          // device pixels of the content
    };
    std::vector<Finger> fingers;  // down, in the order they went down
    // While exactly two fingers are down: their distance and angle (radians, screen axes)
    // when last reported, for the pinch and the rotation their moves make.
    struct TwoFingers {
      double distance = 0, angle = 0;
    };
    std::optional<TwoFingers> two_fingers;
  };
  enum class SizeReport : std::uint8_t { Always, OnlyWithScale };
  struct HeldPress {
    WindowKey window;
    KeyInput key;
    std::uint32_t modifier_state = 0;
  };

  ViewState& view(WindowKey window);
  double scale(WindowKey window);
  PointingDevice pointer_device(WindowKey window, std::uint32_t which, double x, double y, double time);
  void set_sides(WindowKey window, std::uint8_t sides, const Emit& emit);
  void translate_key(const SDL_Event& event, const Emit& emit);
  void translate_window(const SDL_Event& event, const Emit& emit);
  void translate_text(const SDL_Event& event, const Emit& emit);
  void translate_editing(const SDL_Event& event, const Emit& emit);
  void translate_finger(const SDL_Event& event, const Emit& emit);
  void two_finger_gesture(WindowKey window, ViewState& v, MotionPhase phase, const Emit& emit);
  void check_scale(WindowKey window, std::uint32_t w_pt, std::uint32_t h_pt, SizeReport report,
                   const Emit& emit);

  TranslatorHooks hooks_;
  std::map<std::uint32_t, ViewState> views_;
  std::optional<HeldPress> held_press_;
  double next_time_ = 0;  // for the next event's pointer samples; 0: none
};

// The UI Events `code` value of an SDL scancode; empty when it has none.
std::string_view ui_events_code(std::uint32_t sdl_scancode);
// The named key of a physical code ("Enter", "Shift"...); empty when the key has none.
std::string_view named_key_of_code(std::string_view code);

// UTF-8 byte offset of the character index `chars` in `text`, clamped to the text.
std::size_t utf8_offset_of_char(std::string_view text, std::int64_t chars);

}  // namespace quoril
