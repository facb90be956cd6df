#include "platform/sdl_translate.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "common/numeric.h"
#include "common/utf8_encode.h"

namespace quoril {

namespace {

constexpr std::array<std::string_view, 232> make_code_table() {
  std::array<std::string_view, 232> t{};
  constexpr std::string_view letters[] = {"KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG",
                                          "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN",
                                          "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU",
                                          "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
  for (int i = 0; i < 26; ++i) t[4 + i] = letters[i];
  constexpr std::string_view digits[] = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                                         "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
  for (int i = 0; i < 10; ++i) t[30 + i] = digits[i];
  t[40] = "Enter"; t[41] = "Escape"; t[42] = "Backspace"; t[43] = "Tab"; t[44] = "Space";
  t[45] = "Minus"; t[46] = "Equal"; t[47] = "BracketLeft"; t[48] = "BracketRight";
  t[49] = "Backslash"; t[50] = "Backslash"; t[51] = "Semicolon"; t[52] = "Quote";
  t[53] = "Backquote"; t[54] = "Comma"; t[55] = "Period"; t[56] = "Slash"; t[57] = "CapsLock";
  constexpr std::string_view fkeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                        "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                        "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
  for (int i = 0; i < 12; ++i) t[58 + i] = fkeys[i];
  for (int i = 0; i < 12; ++i) t[104 + i] = fkeys[12 + i];
  t[70] = "PrintScreen"; t[71] = "ScrollLock"; t[72] = "Pause"; t[73] = "Insert";
  t[74] = "Home"; t[75] = "PageUp"; t[76] = "Delete"; t[77] = "End"; t[78] = "PageDown";
  t[79] = "ArrowRight"; t[80] = "ArrowLeft"; t[81] = "ArrowDown"; t[82] = "ArrowUp";
  t[83] = "NumLock"; t[84] = "NumpadDivide"; t[85] = "NumpadMultiply";
  t[86] = "NumpadSubtract"; t[87] = "NumpadAdd"; t[88] = "NumpadEnter";
  constexpr std::string_view numpad[] = {"Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5",
                                         "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0"};
  for (int i = 0; i < 10; ++i) t[89 + i] = numpad[i];
  t[99] = "NumpadDecimal"; t[100] = "IntlBackslash"; t[101] = "ContextMenu"; t[102] = "Power";
  t[103] = "NumpadEqual"; t[117] = "Help"; t[119] = "Select"; t[121] = "Again";
  t[122] = "Undo"; t[123] = "Cut"; t[124] = "Copy"; t[125] = "Paste"; t[126] = "Find";
  t[127] = "AudioVolumeMute"; t[128] = "AudioVolumeUp"; t[129] = "AudioVolumeDown";
  t[133] = "NumpadComma"; t[135] = "IntlRo"; t[136] = "KanaMode"; t[137] = "IntlYen";
  t[138] = "Convert"; t[139] = "NonConvert"; t[144] = "Lang1"; t[145] = "Lang2";
  t[224] = "ControlLeft"; t[225] = "ShiftLeft"; t[226] = "AltLeft"; t[227] = "MetaLeft";
  t[228] = "ControlRight"; t[229] = "ShiftRight"; t[230] = "AltRight"; t[231] = "MetaRight";
  return t;
}

constexpr auto kCodeTable = make_code_table();

// Side bit of a modifier key's scancode (224 to 231), 0 for other keys.
std::uint8_t side_of_scancode(std::uint32_t sc) {
  switch (sc) {
    case SDL_SCANCODE_LSHIFT: return kSideShiftLeft;
    case SDL_SCANCODE_RSHIFT: return kSideShiftRight;
    case SDL_SCANCODE_LCTRL: return kSideControlLeft;
    case SDL_SCANCODE_RCTRL: return kSideControlRight;
    case SDL_SCANCODE_LALT: return kSideAltLeft;
    case SDL_SCANCODE_RALT: return kSideAltRight;
    case SDL_SCANCODE_LGUI: return kSideCommandLeft;
    case SDL_SCANCODE_RGUI: return kSideCommandRight;
    default: return 0;
  }
}

std::uint8_t sides_of_sdl_mod(std::uint16_t mod) {
  std::uint8_t s = 0;
  if (mod & KMOD_LSHIFT) s |= kSideShiftLeft;
  if (mod & KMOD_RSHIFT) s |= kSideShiftRight;
  if (mod & KMOD_LCTRL) s |= kSideControlLeft;
  if (mod & KMOD_RCTRL) s |= kSideControlRight;
  if (mod & KMOD_LALT) s |= kSideAltLeft;
  if (mod & KMOD_RALT) s |= kSideAltRight;
  if (mod & KMOD_LGUI) s |= kSideCommandLeft;
  if (mod & KMOD_RGUI) s |= kSideCommandRight;
  return s;
}

std::uint32_t state_of_sides(std::uint8_t s) {
  std::uint32_t m = 0;
  if (s & (kSideShiftLeft | kSideShiftRight)) m |= kModShift;
  if (s & (kSideControlLeft | kSideControlRight)) m |= kModControl;
  if (s & (kSideAltLeft | kSideAltRight)) m |= kModAlt;
  if (s & (kSideCommandLeft | kSideCommandRight)) m |= kModCommand;
  return m;
}

KeyLocation location_of_code(std::string_view code) {
  if (code == "AltLeft" || code == "ControlLeft" || code == "MetaLeft" || code == "ShiftLeft")
    return KeyLocation::Left;
  if (code == "AltRight" || code == "ControlRight" || code == "MetaRight" || code == "ShiftRight")
    return KeyLocation::Right;
  if (code == "NumLock" || code.starts_with("Numpad")) return KeyLocation::Numpad;
  return KeyLocation::Standard;
}

// The logical key a key code gives without modifiers: a character for printable codes.
LogicalKey key_of_sdl_keycode(SDL_Keycode sym) {
  if (sym >= 0x20 && sym != 0x7F && (sym & SDLK_SCANCODE_MASK) == 0 && sym <= 0x10FFFF) {
    std::string s;
    append_utf8(s, static_cast<char32_t>(sym));
    return {LogicalKey::Kind::Character, std::move(s), 0};
  }
  return {LogicalKey::Kind::Unidentified, {}, static_cast<std::uint32_t>(sym)};
}

std::optional<std::string> text_of_logical(const LogicalKey& key) {
  if (key.kind == LogicalKey::Kind::Character) return key.value;
  if (key.kind != LogicalKey::Kind::Named) return std::nullopt;
  if (key.value == "Enter") return std::string("\r");
  if (key.value == "Tab") return std::string("\t");
  if (key.value == "Space") return std::string(" ");
  if (key.value == "Backspace") return std::string("\b");
  if (key.value == "Escape") return std::string("\x1b");
  return std::nullopt;
}

std::uint32_t pixels_u32(double points, double scale) {
  return saturating_round<std::uint32_t>(points * scale);
}
std::int32_t pixels_i32(double points, double scale) {
  return saturating_round<std::int32_t>(points * scale);
}

}  // namespace

std::string_view ui_events_code(std::uint32_t sdl_scancode) {
  return sdl_scancode < kCodeTable.size() ? kCodeTable[sdl_scancode] : std::string_view{};
}

std::string_view named_key_of_code(std::string_view code) {
  static constexpr std::string_view same[] = {
      "Enter",   "Tab",       "Space",     "Backspace",  "Escape",    "Delete",  "Insert",
      "Home",    "End",       "PageUp",    "PageDown",   "ArrowLeft", "ArrowUp", "ArrowRight",
      "ArrowDown", "NumLock", "F1",        "F2",         "F3",        "F4",      "F5",
      "F6",      "F7",        "F8",        "F9",         "F10",       "F11",     "F12",
      "F13",     "F14",       "F15",       "F16",        "F17",       "F18",     "F19",
      "F20"};
  for (auto s : same)
    if (code == s) return s;
  if (code == "NumpadEnter") return "Enter";
  if (code == "AltLeft" || code == "AltRight") return "Alt";
  if (code == "ControlLeft" || code == "ControlRight") return "Control";
  if (code == "ShiftLeft" || code == "ShiftRight") return "Shift";
  if (code == "MetaLeft" || code == "MetaRight") return "Meta";
  return {};
}

std::size_t utf8_offset_of_char(std::string_view text, std::int64_t chars) {
  std::size_t i = 0;
  for (std::int64_t n = 0; n < chars && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

SdlEventTranslator::SdlEventTranslator(TranslatorHooks hooks) : hooks_(std::move(hooks)) {}

SdlEventTranslator::ViewState& SdlEventTranslator::view(WindowKey window) { return views_[window.id]; }

double SdlEventTranslator::scale(WindowKey window) {
  ViewState& v = view(window);
  if (v.scale <= 0) v.scale = hooks_.scale_of ? hooks_.scale_of(window) : 1.0;
  if (!(v.scale > 0) || !std::isfinite(v.scale)) v.scale = 1.0;
  return v.scale;
}

void SdlEventTranslator::note_window(WindowKey window, std::uint32_t width_pt, std::uint32_t height_pt) {
  ViewState& v = view(window);
  v.width_pt = width_pt;
  v.height_pt = height_pt;
  v.scale = 0;
  scale(window);
}

PointingDevice SdlEventTranslator::pointer_device(WindowKey window, std::uint32_t which, double x, double y,
                                                  double time) {
  if (which == SDL_TOUCH_MOUSEID) return PointingDevice::Other;
  return hooks_.pointer_device ? hooks_.pointer_device(window, x, y, time) : PointingDevice::Mouse;
}

TextInputState SdlEventTranslator::text_input_state(WindowKey window) const {
  auto it = views_.find(window.id);
  return it == views_.end() ? TextInputState::Off : it->second.text_state;
}

void SdlEventTranslator::set_sides(WindowKey window, std::uint8_t sides, const Emit& emit) {
  ViewState& v = view(window);
  const std::uint32_t state = state_of_sides(sides);
  if (state == v.modifier_state && sides == v.modifier_sides) return;
  v.modifier_state = state;
  v.modifier_sides = sides;
  emit(window, window_event::ModifiersSet{{state, sides}});
}

void SdlEventTranslator::flush(const Emit& emit) {
  if (!held_press_) return;
  HeldPress held = std::move(*held_press_);
  held_press_.reset();
  emit(held.window, window_event::KeyInput{std::move(held.key)});
}

void SdlEventTranslator::set_text_input_allowed(WindowKey window, bool allowed, const Emit& emit) {
  ViewState& v = view(window);
  if (v.text_input_allowed == allowed) return;
  v.text_input_allowed = allowed;
  if (allowed) return;
  v.has_marked_text = false;
  if (v.text_state != TextInputState::Off) {
    v.text_state = TextInputState::Off;
    emit(window, window_event::TextInput{{TextInput::Kind::ComposeOff, {}, std::nullopt}});
  }
}

void SdlEventTranslator::translate_key(const SDL_Event& event, const Emit& emit) {
  const SDL_KeyboardEvent& k = event.key;
  const WindowKey window{k.windowID};
  const bool pressed = k.state == SDL_PRESSED;
  const auto sc = static_cast<std::uint32_t>(k.keysym.scancode);
  flush(emit);

  KeyInput key;
  key.physical = {ui_events_code(sc), ui_events_code(sc).empty() ? sc : 0};
  key.state = pressed ? ElementState::Pressed : ElementState::Released;
  key.repeat = pressed && k.repeat != 0;
  key.location = location_of_code(key.physical.code);
  const std::string_view named = named_key_of_code(key.physical.code);
  if (!named.empty()) {
    key.key_without_modifiers = {LogicalKey::Kind::Named, std::string(named), 0};
  } else {
    key.key_without_modifiers = key_of_sdl_keycode(k.keysym.sym);
  }
  key.logical = key.key_without_modifiers;

  ViewState& v = view(window);
  if (const std::uint8_t side = side_of_scancode(sc)) {
    // A modifier key: its own event first, then the new state with the held sides.
    emit(window, window_event::KeyInput{std::move(key)});
    const std::uint8_t sides = pressed ? (v.modifier_sides | side) : (v.modifier_sides & ~side);
    set_sides(window, sides, emit);
    return;
  }
  // Modifiers pressed or released while another window had the keyboard.
  set_sides(window, sides_of_sdl_mod(k.keysym.mod), emit);
  if (pressed) {
    key.text = text_of_logical(key.logical);
    // Hold the press until the end of the batch: SDL sends its typed text as a separate
    // event right behind it.
    held_press_ = HeldPress{window, std::move(key), view(window).modifier_state};
    return;
  }
  emit(window, window_event::KeyInput{std::move(key)});
}

void SdlEventTranslator::translate_text(const SDL_Event& event, const Emit& emit) {
  const WindowKey window{event.text.windowID};
  std::string text(event.text.text, strnlen(event.text.text, sizeof(event.text.text)));
  ViewState& v = view(window);
  if (v.has_marked_text && v.text_state != TextInputState::Off) {
    flush(emit);
    v.has_marked_text = false;
    emit(window, window_event::TextInput{{TextInput::Kind::ComposeText, {}, std::nullopt}});
    emit(window, window_event::TextInput{{TextInput::Kind::CommitText, std::move(text), std::nullopt}});
    // Committed during this key press; ready for the next one.
    v.text_state = TextInputState::Idle;
    return;
  }
  if (held_press_ && held_press_->window == window) {
    KeyInput& key = held_press_->key;
    if ((held_press_->modifier_state & (kModControl | kModCommand)) == 0)
      key.logical = {LogicalKey::Kind::Character, text, 0};
    key.text_with_all_modifiers = text;
    key.text = text;
    flush(emit);
    return;
  }
  // Text without a key press of its own (an input method committing after its composition
  // was cleared, or pasting into it): delivered as committed text rather than lost.
  flush(emit);
  emit(window, window_event::TextInput{{TextInput::Kind::CommitText, std::move(text), std::nullopt}});
}

void SdlEventTranslator::translate_editing(const SDL_Event& event, const Emit& emit) {
  const WindowKey window{event.edit.windowID};
  ViewState& v = view(window);
  if (!v.text_input_allowed) return;
  flush(emit);
  std::string text(event.edit.text, strnlen(event.edit.text, sizeof(event.edit.text)));
  if (v.text_state == TextInputState::Off) {
    if (text.empty()) return;  // nothing to compose, and no input method became active
    emit(window, window_event::TextInput{{TextInput::Kind::ComposeOn, {}, std::nullopt}});
  }
  v.has_marked_text = !text.empty();
  v.text_state = v.has_marked_text ? TextInputState::Composing : TextInputState::Idle;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  if (!text.empty()) {
    const std::int64_t start = std::max<std::int64_t>(event.edit.start, 0);
    const std::int64_t end = start + std::max<std::int64_t>(event.edit.length, 0);
    cursor = std::pair{utf8_offset_of_char(text, start), utf8_offset_of_char(text, end)};
  }
  emit(window, window_event::TextInput{{TextInput::Kind::ComposeText, std::move(text), cursor}});
}

void SdlEventTranslator::check_scale(WindowKey window, std::uint32_t w_pt, std::uint32_t h_pt,
                                     SizeReport report, const Emit& emit) {
  ViewState& v = view(window);
  v.width_pt = w_pt;
  v.height_pt = h_pt;
  const double old_scale = v.scale;
  v.scale = 0;
  const double s = scale(window);
  if (old_scale <= 0 || s == old_scale) {
    if (report == SizeReport::Always)
      emit(window, window_event::SizeChanged{pixels_u32(w_pt, s), pixels_u32(h_pt, s)});
    return;
  }
  auto slot = std::make_shared<SizeReplySlot>();
  const std::uint32_t suggested_w = pixels_u32(w_pt, s), suggested_h = pixels_u32(h_pt, s);
  slot->width = suggested_w;
  slot->height = suggested_h;
  emit(window, window_event::ScaleChanged{s, slot});
  std::uint32_t w, h;
  {
    std::lock_guard lock(slot->mutex);
    w = slot->width;
    h = slot->height;
  }
  if ((w != suggested_w || h != suggested_h) && hooks_.set_content_size_px)
    hooks_.set_content_size_px(window, w, h);
  emit(window, window_event::SizeChanged{w, h});
}

void SdlEventTranslator::translate_window(const SDL_Event& event, const Emit& emit) {
  const SDL_WindowEvent& we = event.window;
  const WindowKey window{we.windowID};
  flush(emit);
  switch (we.event) {
    case SDL_WINDOWEVENT_CLOSE: emit(window, window_event::CloseAsked{}); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      check_scale(window, static_cast<std::uint32_t>(std::max(we.data1, 0)),
                  static_cast<std::uint32_t>(std::max(we.data2, 0)), SizeReport::Always, emit);
      break;
    case SDL_WINDOWEVENT_MOVED: {
      const double s = scale(window);
      emit(window, window_event::PositionChanged{pixels_i32(we.data1, s), pixels_i32(we.data2, s)});
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED: emit(window, window_event::FocusChanged{true}); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      // Keys released while another program has the keyboard are never reported, so the
      // modifiers are released first.
      ViewState& v = view(window);
      if (v.modifier_state != 0 || v.modifier_sides != 0) {
        v.modifier_state = 0;
        v.modifier_sides = 0;
        emit(window, window_event::ModifiersSet{{0, 0}});
      }
      // Fingers down as the focus goes are taken back: their lifts will not arrive here.
      if (!v.fingers.empty()) {
        two_finger_gesture(window, v, MotionPhase::Cancel, emit);
        v.fingers.clear();
        emit(window, window_event::TouchPoints{0, true, std::nullopt});
      }
      emit(window, window_event::FocusChanged{false});
      break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN: emit(window, window_event::OcclusionChanged{true}); break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: emit(window, window_event::OcclusionChanged{false}); break;
    case SDL_WINDOWEVENT_EXPOSED: emit(window, window_event::RedrawDue{}); break;
    case SDL_WINDOWEVENT_ENTER: emit(window, window_event::PointerEntered{}); break;
    case SDL_WINDOWEVENT_LEAVE: emit(window, window_event::PointerLeft{}); break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
      const ViewState& v = view(window);
      check_scale(window, v.width_pt, v.height_pt, SizeReport::OnlyWithScale, emit);
      break;
    }
    default: break;
  }
}

void SdlEventTranslator::translate_finger(const SDL_Event& event, const Emit& emit) {
  const SDL_TouchFingerEvent& f = event.tfinger;
  // A touch screen that maps to no window of ours (id 0) belongs to the only one, if any.
  std::uint32_t id = f.windowID;
  if (id == 0 && views_.size() == 1) id = views_.begin()->first;
  if (id == 0 || !views_.contains(id)) return;
  flush(emit);
  const WindowKey window{id};
  ViewState& v = view(window);
  auto& fingers = v.fingers;
  // SDL places a finger in 0..1 over the window; the content is width_pt x height_pt points.
  const double s = scale(window);
  const std::array<double, 2> at{double(f.x) * v.width_pt * s, double(f.y) * v.height_pt * s};
  const auto at_finger = std::find_if(fingers.begin(), fingers.end(), [&](const ViewState::Finger& g) {
    return g.touch == f.touchId && g.finger == f.fingerId;
  });
  if (event.type == SDL_FINGERDOWN) {
    if (at_finger != fingers.end() || fingers.size() >= kMaxTrackedFingers) return;
    // A third finger ends the two fingers' pinch; a second one starts it.
    if (fingers.size() == 2) two_finger_gesture(window, v, MotionPhase::End, emit);
    fingers.push_back({f.touchId, f.fingerId, at});
    if (fingers.size() == 2) two_finger_gesture(window, v, MotionPhase::Start, emit);
  } else if (event.type == SDL_FINGERMOTION) {
    if (at_finger == fingers.end() || at_finger->at == at) return;
    const bool first = at_finger == fingers.begin();
    at_finger->at = at;
    if (fingers.size() == 2) two_finger_gesture(window, v, MotionPhase::Move, emit);
    // Only the first finger's moves are reported as touch points; the others only count.
    if (!first) return;
  } else {
    if (at_finger == fingers.end()) return;
    if (fingers.size() == 2) two_finger_gesture(window, v, MotionPhase::End, emit);
    fingers.erase(at_finger);
  }
  window_event::TouchPoints points{static_cast<std::uint32_t>(fingers.size()), false, std::nullopt};
  if (!fingers.empty()) points.first = fingers.front().at;
  emit(window, points);
}

// Two fingers on a touch screen pinch and turn the view as a trackpad's gestures do: the
// change of their distance is the pinch (its logarithm, so that e^delta is the scale), the
// change of the angle between them the rotation, both about the point between them where
// they began.
void SdlEventTranslator::two_finger_gesture(WindowKey window, ViewState& v, MotionPhase phase, const Emit& emit) {
  if (phase == MotionPhase::End || phase == MotionPhase::Cancel) {
    if (!v.two_fingers) return;
    v.two_fingers.reset();
    emit(window, window_event::PinchInput{0.0, phase, std::nullopt});
    emit(window, window_event::RotationInput{0.0f, phase, std::nullopt});
    return;
  }
  if (v.fingers.size() != 2) return;
  const std::array<double, 2> a = v.fingers[0].at, b = v.fingers[1].at;
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double distance = std::hypot(dx, dy), angle = std::atan2(dy, dx);
  if (!std::isfinite(distance) || !std::isfinite(angle)) return;
  if (phase == MotionPhase::Start) {
    v.two_fingers = ViewState::TwoFingers{distance, angle};
    const std::array<double, 2> middle{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
    emit(window, window_event::PinchInput{0.0, MotionPhase::Start, middle});
    emit(window, window_event::RotationInput{0.0f, MotionPhase::Start, middle});
    return;
  }
  if (!v.two_fingers) return;
  // Fingers closer than a pixel give no trustworthy scale or angle: wait for them to part.
  constexpr double kMinFingerDistance = 1.0;
  if (distance < kMinFingerDistance || v.two_fingers->distance < kMinFingerDistance) {
    v.two_fingers->distance = distance;
    v.two_fingers->angle = angle;
    return;
  }
  constexpr double pi = std::numbers::pi;
  const double pinch = std::log(distance / v.two_fingers->distance);
  double turn = angle - v.two_fingers->angle;
  if (turn > pi) turn -= 2 * pi;
  if (turn < -pi) turn += 2 * pi;
  v.two_fingers->distance = distance;
  v.two_fingers->angle = angle;
  if (pinch != 0.0) emit(window, window_event::PinchInput{pinch, MotionPhase::Move, std::nullopt});
  // Screen angles grow clockwise (y points down); the rotation counts counter-clockwise.
  if (turn != 0.0) emit(window, window_event::RotationInput{static_cast<float>(-turn * 180.0 / pi), MotionPhase::Move, std::nullopt});
}

void SdlEventTranslator::translate(const SDL_Event& event, const Emit& emit) {
  const double time = std::exchange(next_time_, 0.0);
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: translate_key(event, emit); break;
    case SDL_TEXTINPUT: translate_text(event, emit); break;
    case SDL_TEXTEDITING: translate_editing(event, emit); break;
    case SDL_KEYMAPCHANGED:
      flush(emit);
      for (auto& [id, v] : views_) {
        if (v.text_state == TextInputState::Off) continue;
        v.text_state = TextInputState::Off;
        v.has_marked_text = false;
        emit(WindowKey{id}, window_event::TextInput{{TextInput::Kind::ComposeOff, {}, std::nullopt}});
      }
      break;
    case SDL_WINDOWEVENT: translate_window(event, emit); break;
    case SDL_MOUSEMOTION: {
      flush(emit);
      const WindowKey window{event.motion.windowID};
      const double s = scale(window);
      const double x = event.motion.x * s, y = event.motion.y * s;
      const PointingDevice device = pointer_device(window, event.motion.which, x, y, time);
      emit(window, window_event::PointerMotion{x, y, device, time});
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      flush(emit);
      const SDL_MouseButtonEvent& b = event.button;
      const WindowKey window{b.windowID};
      const double s = scale(window);
      const double x = b.x * s, y = b.y * s;
      const PointingDevice device = pointer_device(window, b.which, x, y, time);
      MouseButton button;
      switch (b.button) {
        case SDL_BUTTON_LEFT: button.kind = MouseButton::Kind::Left; break;
        case SDL_BUTTON_MIDDLE: button.kind = MouseButton::Kind::Middle; break;
        case SDL_BUTTON_RIGHT: button.kind = MouseButton::Kind::Right; break;
        case SDL_BUTTON_X1: button.kind = MouseButton::Kind::Back; break;
        case SDL_BUTTON_X2: button.kind = MouseButton::Kind::Forward; break;
        default: button = {MouseButton::Kind::Other, b.button}; break;
      }
      emit(window, window_event::PointerMotion{x, y, device, time});
      emit(window, window_event::ButtonChanged{button,
                                               b.state == SDL_PRESSED ? ElementState::Pressed
                                                                      : ElementState::Released,
                                               device, time});
      break;
    }
    case SDL_MOUSEWHEEL: {
      flush(emit);
      const SDL_MouseWheelEvent& w = event.wheel;
      const WindowKey window{w.windowID};
      const float sign = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      const float px = w.preciseX * sign, py = w.preciseY * sign;
      window_event::WheelInput wheel;
      wheel.phase = MotionPhase::Move;
      wheel.source = kPhaseSourceNone;
      wheel.raw_phase = 255;
      // Notched wheels step whole lines; smooth wheels and touchpads report fractions,
      // which pan by pixels.
      if (std::trunc(px) == px && std::trunc(py) == py) {
        wheel.delta = LineDelta{px, py};
      } else {
        const double s = scale(window) * kWheelPixelsPerLine;
        wheel.delta = PixelDelta{px * s, py * s};
      }
      emit(window, std::move(wheel));
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: translate_finger(event, emit); break;
    case SDL_DROPFILE: {
      flush(emit);
      if (!event.drop.file) break;
      emit(WindowKey{event.drop.windowID}, window_event::FileDropped{std::string(event.drop.file)});
      break;
    }
    default: break;
  }
}

}  // namespace quoril
