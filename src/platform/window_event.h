// The platform-neutral events a window delivers: pointer, keyboard and text input, size,
// position, focus, occlusion, drops, close requests and redraws. Positions and sizes are in
// device pixels of the window's content area, origin top left, y downwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quoril {

// The identity of a window, compared by value (the SDL window id).
struct WindowKey {
  std::uint32_t id = 0;
  auto operator<=>(const WindowKey&) const = default;
};

enum class PointingDevice : std::uint8_t { Mouse = 0, Tablet = 1, Other = 2 };
enum class ElementState : std::uint8_t { Pressed, Released };

// Modifier state bits and the sides of the held modifier keys.
inline constexpr std::uint32_t kModShift = 4;
inline constexpr std::uint32_t kModControl = 32;
inline constexpr std::uint32_t kModAlt = 256;
inline constexpr std::uint32_t kModCommand = 2048;
inline constexpr std::uint8_t kSideShiftLeft = 1, kSideShiftRight = 2;
inline constexpr std::uint8_t kSideControlLeft = 4, kSideControlRight = 8;
inline constexpr std::uint8_t kSideAltLeft = 16, kSideAltRight = 32;
inline constexpr std::uint8_t kSideCommandLeft = 64, kSideCommandRight = 128;

struct MouseButton {
  enum class Kind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };
  Kind kind = Kind::Left;
  std::uint16_t number = 0;  // only for Other
  bool operator==(const MouseButton&) const = default;
};

// A physical key as a UI Events `code` value ("KeyA", "ShiftLeft"); an empty code means
// unidentified, with the native scancode kept.
struct PhysicalKey {
  std::string_view code;
  std::uint32_t native = 0;
  bool operator==(const PhysicalKey&) const = default;
};

// A logical key: a UI Events named key ("Enter", "Shift"), a character string, a dead key,
// or unidentified with the native key code.
struct LogicalKey {
  enum class Kind : std::uint8_t { Named, Character, Dead, Unidentified };
  Kind kind = Kind::Unidentified;
  std::string value;
  std::uint32_t native = 0;
  bool operator==(const LogicalKey&) const = default;
};

enum class KeyLocation : std::uint8_t { Standard, Left, Right, Numpad };

struct KeyInput {
  PhysicalKey physical;
  LogicalKey logical;
  std::optional<std::string> text;  // only on press
  KeyLocation location = KeyLocation::Standard;
  ElementState state = ElementState::Pressed;
  bool repeat = false;
  LogicalKey key_without_modifiers;
  std::optional<std::string> text_with_all_modifiers;
  bool synthetic = false;
};

struct ModifiersSet {
  std::uint32_t state = 0;
  std::uint8_t sides = 0;
  bool operator==(const ModifiersSet&) const = default;
};

struct TextInput {
  enum class Kind : std::uint8_t { ComposeOn, ComposeText, CommitText, ComposeOff };
  Kind kind = Kind::ComposeOn;
  std::string text;
  // Cursor range in UTF-8 byte offsets into `text` (ComposeText only).
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  bool operator==(const TextInput&) const = default;
};

enum class MotionPhase : std::uint8_t { Start = 0, Move = 1, End = 2, Cancel = 3 };

struct LineDelta {
  float x = 0, y = 0;
  bool operator==(const LineDelta&) const = default;
};
struct PixelDelta {
  double x = 0, y = 0;
  bool operator==(const PixelDelta&) const = default;
};

// Where a scroll's phase came from: 0 none, 1 gesture, 2 momentum, 3 both or unknown.
inline constexpr std::uint8_t kPhaseSourceNone = 0;
inline constexpr std::uint8_t kPhaseSourceGesture = 1;
inline constexpr std::uint8_t kPhaseSourceMomentum = 2;
inline constexpr std::uint8_t kPhaseSourceUnknown = 3;

struct WheelInput {
  std::variant<LineDelta, PixelDelta> delta;
  MotionPhase phase = MotionPhase::Move;
  std::uint8_t source = kPhaseSourceNone;
  std::uint8_t raw_phase = 255;
};

// The handler may write another size into this slot while it handles ScaleChanged; the
// window is then sized to it and the following SizeChanged carries it.
struct SizeReplySlot {
  std::mutex mutex;
  std::uint32_t width = 0, height = 0;
};

enum class ThemeChoice : std::uint8_t { Light, Dark };

namespace window_event {
struct KeyInput : quoril::KeyInput {};
struct SizeChanged {
  std::uint32_t width = 0, height = 0;
};
struct PositionChanged {
  std::int32_t x = 0, y = 0;
};
struct CloseAsked {};
struct WindowClosing {};
struct FileDropped {
  std::string path;  // the bytes as the file system gave them
};
struct FileHovered {
  std::string path;
  // The pointer over the content in pixels, when the platform tells it with the drag.
  std::optional<std::pair<double, double>> position;
};
struct FileHoverCancelled {};
struct FocusChanged {
  bool focused = false;
};
struct ModifiersSet : quoril::ModifiersSet {};
struct TextInput : quoril::TextInput {};
// `time`: when the system took the sample, in seconds on the input clock (the clock of pen
// readings); 0 when the platform could not tell, and the handler then takes the time it reads
// the event at.
struct PointerMotion {
  double x = 0, y = 0;
  PointingDevice device = PointingDevice::Mouse;
  double time = 0;
};
struct PointerEntered {};
struct PointerLeft {};
struct WheelInput : quoril::WheelInput {};
struct ButtonChanged {
  MouseButton button;
  ElementState state = ElementState::Pressed;
  PointingDevice device = PointingDevice::Mouse;
  double time = 0;  // as PointerMotion's
};
// Pinch and rotation: from a trackpad, or from two fingers on a touch screen, which name the
// point between them at the gesture's start (`at`, device pixels of the content) for the
// view to zoom and turn about.
struct PinchInput {
  double delta = 0;  // the view's scale changes by e^delta
  MotionPhase phase = MotionPhase::Move;
  std::optional<std::array<double, 2>> at;
  bool operator==(const PinchInput&) const = default;
};
struct SmartMagnifyInput {};
// The fingers on a touch screen over the window changed, or the first of them moved.
// `cancelled`: the system took the touch back (the window lost focus with fingers down), so
// no lift will be reported. `first`: where the finger down longest is, in device pixels of
// the content; none without a finger.
struct TouchPoints {
  std::uint32_t fingers = 0;
  bool cancelled = false;
  std::optional<std::array<double, 2>> first;
  bool operator==(const TouchPoints&) const = default;
};
struct RotationInput {
  float delta = 0;  // degrees, counter-clockwise as seen on the screen
  MotionPhase phase = MotionPhase::Move;
  std::optional<std::array<double, 2>> at;
  bool operator==(const RotationInput&) const = default;
};
struct PressureInput {
  float pressure = 0;
  std::int64_t stage = 0;
};
struct ScaleChanged {
  double scale = 1.0;
  std::weak_ptr<SizeReplySlot> reply;
};
struct AppearanceChanged {
  ThemeChoice theme = ThemeChoice::Light;
};
struct OcclusionChanged {
  bool hidden = false;
};
struct RedrawDue {};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::KeyInput, window_event::SizeChanged,
                 window_event::PositionChanged, window_event::CloseAsked,
                 window_event::WindowClosing, window_event::FileDropped,
                 window_event::FileHovered, window_event::FileHoverCancelled,
                 window_event::FocusChanged, window_event::ModifiersSet,
                 window_event::TextInput, window_event::PointerMotion,
                 window_event::PointerEntered, window_event::PointerLeft,
                 window_event::WheelInput, window_event::ButtonChanged,
                 window_event::PinchInput, window_event::SmartMagnifyInput,
                 window_event::RotationInput, window_event::PressureInput,
                 window_event::ScaleChanged, window_event::AppearanceChanged,
                 window_event::OcclusionChanged, window_event::RedrawDue,
                 window_event::TouchPoints>;

}  // namespace quoril
