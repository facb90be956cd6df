#include "platform/sdl_translate.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace quoril {
namespace {

constexpr WindowKey kWin{1};

SDL_Event key(SDL_Scancode sc, bool pressed, std::uint16_t mod, SDL_Keycode sym = SDLK_UNKNOWN) {
  SDL_Event e{};
  e.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = kWin.id;
  e.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event text_event(std::uint32_t type, const char* text, int start = 0, int length = 0) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_TEXTINPUT) {
    e.text.windowID = kWin.id;
    std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
  } else {
    e.edit.windowID = kWin.id;
    std::strncpy(e.edit.text, text, sizeof(e.edit.text) - 1);
    e.edit.start = start;
    e.edit.length = length;
  }
  return e;
}

SDL_Event window_event(std::uint8_t which, int d1 = 0, int d2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = kWin.id;
  e.window.event = which;
  e.window.data1 = d1;
  e.window.data2 = d2;
  return e;
}

SDL_Event wheel(float x, float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = kWin.id;
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  return e;
}

SDL_Event finger(bool down, std::int64_t id, std::uint32_t window = kWin.id) {
  SDL_Event e{};
  e.type = down ? SDL_FINGERDOWN : SDL_FINGERUP;
  e.tfinger.touchId = 7;
  e.tfinger.fingerId = id;
  e.tfinger.windowID = window;
  return e;
}

struct Recorder {
  SdlEventTranslator translator;
  std::vector<WindowEvent> events;
  explicit Recorder(TranslatorHooks hooks = {}) : translator(std::move(hooks)) {}
  void feed(std::initializer_list<SDL_Event> batch) {
    auto emit = [&](WindowKey k, WindowEvent e) {
      EXPECT_EQ(k, kWin);
      events.push_back(std::move(e));
    };
    for (const SDL_Event& e : batch) translator.translate(e, emit);
    translator.flush(emit);
  }
  template <typename T>
  const T& at(std::size_t i) const {
    EXPECT_LT(i, events.size());
    return std::get<T>(events.at(i));
  }
  // The events of one kind, in order.
  template <typename T>
  std::vector<T> only() const {
    std::vector<T> out;
    for (const WindowEvent& e : events)
      if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
  }
};

TEST(SdlTranslate, ModifierSidesAndOrder) {
  Recorder r;
  r.feed({key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT), key(SDL_SCANCODE_RSHIFT, true, KMOD_SHIFT),
          key(SDL_SCANCODE_LSHIFT, false, KMOD_RSHIFT), key(SDL_SCANCODE_RSHIFT, false, 0)});
  struct Row {
    std::string_view code;
    ElementState state;
    KeyLocation location;
    std::uint32_t mods;
    std::uint8_t sides;
  };
  const Row rows[] = {{"ShiftLeft", ElementState::Pressed, KeyLocation::Left, 4, 1},
                      {"ShiftRight", ElementState::Pressed, KeyLocation::Right, 4, 3},
                      {"ShiftLeft", ElementState::Released, KeyLocation::Left, 4, 2},
                      {"ShiftRight", ElementState::Released, KeyLocation::Right, 0, 0}};
  ASSERT_EQ(r.events.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& k = r.at<window_event::KeyInput>(2 * i);
    EXPECT_EQ(k.physical.code, rows[i].code) << i;
    EXPECT_EQ(k.state, rows[i].state) << i;
    EXPECT_EQ(k.location, rows[i].location) << i;
    EXPECT_EQ(k.logical.value, "Shift") << i;
    const auto& m = r.at<window_event::ModifiersSet>(2 * i + 1);
    EXPECT_EQ(m.state, rows[i].mods) << i;
    EXPECT_EQ(m.sides, rows[i].sides) << i;
  }
}

TEST(SdlTranslate, ModifierStateFollowsEveryModifierKind) {
  struct Row {
    SDL_Scancode sc;
    std::uint32_t mods;
    std::uint8_t sides;
  };
  const Row rows[] = {{SDL_SCANCODE_LCTRL, kModControl, kSideControlLeft},
                      {SDL_SCANCODE_RCTRL, kModControl, kSideControlRight},
                      {SDL_SCANCODE_LALT, kModAlt, kSideAltLeft},
                      {SDL_SCANCODE_RALT, kModAlt, kSideAltRight},
                      {SDL_SCANCODE_LGUI, kModCommand, kSideCommandLeft},
                      {SDL_SCANCODE_RGUI, kModCommand, kSideCommandRight}};
  for (const Row& row : rows) {
    Recorder r;
    r.feed({key(row.sc, true, 0)});
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.at<window_event::ModifiersSet>(1), (ModifiersSet{row.mods, row.sides}));
  }
}

TEST(SdlTranslate, FocusLossReleasesModifiersFirst) {
  Recorder r;
  r.feed({key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT), window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(r.at<window_event::ModifiersSet>(2), (ModifiersSet{0, 0}));
  EXPECT_FALSE(r.at<window_event::FocusChanged>(3).focused);

  Recorder plain;
  plain.feed({window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
  ASSERT_EQ(plain.events.size(), 1u);
  EXPECT_FALSE(plain.at<window_event::FocusChanged>(0).focused);
}

TEST(SdlTranslate, FingersAreCountedAndFocusLossTakesThemBack) {
  Recorder r;
  r.translator.note_window(kWin, 800, 600);
  // A repeated down and a lift never seen count nothing; a finger of no window belongs to
  // the only one.
  r.feed({finger(true, 1), finger(true, 1), finger(true, 2, 0), finger(false, 9), finger(false, 1)});
  auto touches = r.only<window_event::TouchPoints>();
  ASSERT_EQ(touches.size(), 3u);
  EXPECT_EQ(touches[0].fingers, 1u);
  EXPECT_EQ(touches[1].fingers, 2u);
  EXPECT_EQ(touches[2].fingers, 1u);
  EXPECT_FALSE(touches[2].cancelled);
  r.feed({window_event(SDL_WINDOWEVENT_FOCUS_LOST), finger(false, 2)});
  touches = r.only<window_event::TouchPoints>();
  ASSERT_EQ(touches.size(), 4u);
  EXPECT_EQ(touches[3], (window_event::TouchPoints{0, true, std::nullopt}));
  EXPECT_FALSE(std::get<window_event::FocusChanged>(r.events.back()).focused);

  // Fingers beyond the tracked number are not counted.
  Recorder many;
  many.translator.note_window(kWin, 800, 600);
  for (std::int64_t i = 0; i < 40; ++i) many.feed({finger(true, i)});
  EXPECT_EQ(many.only<window_event::TouchPoints>().size(), kMaxTrackedFingers);
}

TEST(SdlTranslate, TheFirstFingerIsPlacedInDevicePixelsAndFollowed) {
  Recorder r(TranslatorHooks{[](WindowKey) { return 2.0; }, {}, {}});
  r.translator.note_window(kWin, 800, 600);
  const auto at = [](SDL_Event e, float x, float y) {
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
  };
  SDL_Event move = finger(true, 1);
  move.type = SDL_FINGERMOTION;
  SDL_Event second_moves = finger(true, 2);
  second_moves.type = SDL_FINGERMOTION;
  r.feed({at(finger(true, 1), 0.5f, 0.25f), at(finger(true, 2), 0.125f, 0.125f), at(second_moves, 0.25f, 0.375f),
          at(move, 0.5f, 0.25f), at(move, 0.75f, 0.5f), at(finger(false, 1), 0.75f, 0.5f)});
  // Only the first finger's real moves are reported; when it lifts the second is first, where
  // it moved to.
  const auto touches = r.only<window_event::TouchPoints>();
  ASSERT_EQ(touches.size(), 4u);
  EXPECT_EQ(touches[0], (window_event::TouchPoints{1, false, std::array<double, 2>{800, 300}}));
  EXPECT_EQ(touches[1].first, (std::array<double, 2>{800, 300}));
  EXPECT_EQ(touches[2], (window_event::TouchPoints{2, false, std::array<double, 2>{1200, 600}}));
  EXPECT_EQ(touches[3], (window_event::TouchPoints{1, false, std::array<double, 2>{400, 450}}));
}

// Two fingers pinch and turn: their distance doubling is a pinch of ln 2 and a quarter turn
// clockwise on the screen a rotation of -90 degrees, both about the point between them where
// they began. A third finger ends both, as does a lift or the loss of the focus.
TEST(SdlTranslate, TwoFingersPinchAndTurnAboutThePointBetweenThem) {
  const auto at = [](std::uint32_t type, std::int64_t id, float x, float y) {
    SDL_Event e = finger(true, id);
    e.type = type;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
  };
  const auto sum = [](const auto& events) {
    double total = 0;
    for (const auto& e : events) total += e.phase == MotionPhase::Move ? e.delta : 0.0;
    return total;
  };
  Recorder r(TranslatorHooks{[](WindowKey) { return 1.0; }, {}, {}});
  r.translator.note_window(kWin, 800, 600);
  // Fingers at (200, 150) and (400, 150); the second moves to (600, 150), then round the
  // first to (200, 550).
  r.feed({at(SDL_FINGERDOWN, 1, 0.25f, 0.25f), at(SDL_FINGERDOWN, 2, 0.5f, 0.25f), at(SDL_FINGERMOTION, 2, 0.75f, 0.25f),
          at(SDL_FINGERMOTION, 2, 0.25f, 550.0f / 600.0f)});
  const auto pinches = r.only<window_event::PinchInput>();
  const auto turns = r.only<window_event::RotationInput>();
  ASSERT_GE(pinches.size(), 2u);
  ASSERT_GE(turns.size(), 2u);
  const std::array<double, 2> middle{300, 150};
  EXPECT_EQ(pinches[0], (window_event::PinchInput{0.0, MotionPhase::Start, middle}));
  EXPECT_EQ(turns[0], (window_event::RotationInput{0.0f, MotionPhase::Start, middle}));
  EXPECT_NEAR(sum(pinches), std::log(2.0), 1e-5);
  EXPECT_NEAR(sum(turns), -90.0, 1e-3);
  EXPECT_EQ(r.only<window_event::TouchPoints>().size(), 2u) << "the second finger's moves are no touch points";

  // A third finger ends the gesture: no pinch from the moves after it.
  r.events.clear();
  r.feed({finger(true, 3), at(SDL_FINGERMOTION, 2, 0.5f, 0.5f)});
  ASSERT_EQ(r.only<window_event::PinchInput>().size(), 1u);
  EXPECT_EQ(r.only<window_event::PinchInput>()[0].phase, MotionPhase::End);
  EXPECT_EQ(r.only<window_event::RotationInput>()[0].phase, MotionPhase::End);

  // Two fingers down as the focus goes: the gesture is cancelled, not ended.
  Recorder lost(TranslatorHooks{[](WindowKey) { return 1.0; }, {}, {}});
  lost.translator.note_window(kWin, 800, 600);
  lost.feed({at(SDL_FINGERDOWN, 1, 0.25f, 0.25f), at(SDL_FINGERDOWN, 2, 0.5f, 0.25f), window_event(SDL_WINDOWEVENT_FOCUS_LOST)});
  ASSERT_EQ(lost.only<window_event::PinchInput>().size(), 2u);
  EXPECT_EQ(lost.only<window_event::PinchInput>()[1].phase, MotionPhase::Cancel);
  EXPECT_EQ(lost.only<window_event::RotationInput>()[1].phase, MotionPhase::Cancel);
}

TEST(SdlTranslate, PlainTypingCarriesItsTextOnTheKeyPress) {
  Recorder r;
  r.feed({key(SDL_SCANCODE_A, true, KMOD_LSHIFT, SDLK_a), text_event(SDL_TEXTINPUT, "A"),
          key(SDL_SCANCODE_A, false, KMOD_LSHIFT, SDLK_a)});
  ASSERT_EQ(r.events.size(), 3u);  // modifiers seen on the key, then press and release
  const auto& press = r.at<window_event::KeyInput>(1);
  EXPECT_EQ(press.physical.code, "KeyA");
  EXPECT_EQ(press.logical, (LogicalKey{LogicalKey::Kind::Character, "A", 0}));
  EXPECT_EQ(press.key_without_modifiers.value, "a");
  EXPECT_EQ(press.text, "A");
  const auto& release = r.at<window_event::KeyInput>(2);
  EXPECT_EQ(release.state, ElementState::Released);
  EXPECT_FALSE(release.text);

  Recorder ctrl;  // with Control the logical key is the plain key, and SDL sends no text
  ctrl.feed({key(SDL_SCANCODE_V, true, KMOD_LCTRL, SDLK_v)});
  const auto& k = ctrl.at<window_event::KeyInput>(1);
  EXPECT_EQ(k.logical.value, "v");
  EXPECT_EQ(k.physical.code, "KeyV");

  Recorder enter;
  enter.feed({key(SDL_SCANCODE_KP_ENTER, true, 0, SDLK_KP_ENTER)});
  const auto& e = enter.at<window_event::KeyInput>(0);
  EXPECT_EQ(e.logical, (LogicalKey{LogicalKey::Kind::Named, "Enter", 0}));
  EXPECT_EQ(e.location, KeyLocation::Numpad);
  EXPECT_EQ(e.text, "\r");
}

TEST(SdlTranslate, ImeCompositionAndCommitInUtf8Offsets) {
  Recorder r;
  r.translator.set_text_input_allowed(kWin, true, [](WindowKey, WindowEvent) {});
  r.feed({text_event(SDL_TEXTEDITING, "ab", 1, 0)});
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.at<window_event::TextInput>(0).kind, TextInput::Kind::ComposeOn);
  EXPECT_EQ(r.at<window_event::TextInput>(1),
            (TextInput{TextInput::Kind::ComposeText, "ab", std::pair<std::size_t, std::size_t>{1, 1}}));
  EXPECT_EQ(r.translator.text_input_state(kWin), TextInputState::Composing);

  // "日本" is 6 bytes; a cursor after the first character selecting the second is (3, 6).
  r.feed({text_event(SDL_TEXTEDITING, "日本", 1, 1)});
  EXPECT_EQ(r.at<window_event::TextInput>(2).cursor, (std::pair<std::size_t, std::size_t>{3, 6}));
  // Offsets past the text are clamped to it.
  r.feed({text_event(SDL_TEXTEDITING, "日本", 5, 9)});
  EXPECT_EQ(r.at<window_event::TextInput>(3).cursor, (std::pair<std::size_t, std::size_t>{6, 6}));

  r.feed({text_event(SDL_TEXTINPUT, "日本")});
  ASSERT_EQ(r.events.size(), 6u);
  EXPECT_EQ(r.at<window_event::TextInput>(4), (TextInput{TextInput::Kind::ComposeText, "", std::nullopt}));
  EXPECT_EQ(r.at<window_event::TextInput>(5), (TextInput{TextInput::Kind::CommitText, "日本", std::nullopt}));
  EXPECT_EQ(r.translator.text_input_state(kWin), TextInputState::Idle);

  // Forbidding text input while composing ends it once.
  r.feed({text_event(SDL_TEXTEDITING, "x", 1, 0)});
  std::vector<WindowEvent> off;
  auto keep = [&](WindowKey, WindowEvent e) { off.push_back(std::move(e)); };
  r.translator.set_text_input_allowed(kWin, false, keep);
  r.translator.set_text_input_allowed(kWin, false, keep);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(std::get<window_event::TextInput>(off[0]).kind, TextInput::Kind::ComposeOff);
}

TEST(SdlTranslate, WheelStepsAsLinesAndSmoothScrollAsPixels) {
  Recorder r;
  r.feed({wheel(0, -1), wheel(0.5f, 0.25f)});
  ASSERT_EQ(r.events.size(), 2u);
  const auto& lines = r.at<window_event::WheelInput>(0);
  EXPECT_EQ(std::get<LineDelta>(lines.delta), (LineDelta{0, -1}));
  EXPECT_EQ(lines.source, kPhaseSourceNone);
  EXPECT_EQ(lines.phase, MotionPhase::Move);
  EXPECT_EQ(lines.raw_phase, 255);
  const auto& pixels = r.at<window_event::WheelInput>(1);
  EXPECT_EQ(std::get<PixelDelta>(pixels.delta), (PixelDelta{0.5 * kWheelPixelsPerLine, 0.25 * kWheelPixelsPerLine}));
}

TEST(SdlTranslate, TwoDroppedFilesGiveTwoEventsWithTheirBytes) {
  std::string a = "/tmp/a.png", b = "/tmp/\xff\xfe raw.png";
  SDL_Event e1{}, e2{};
  e1.type = e2.type = SDL_DROPFILE;
  e1.drop.windowID = e2.drop.windowID = kWin.id;
  e1.drop.file = a.data();
  e2.drop.file = b.data();
  Recorder r;
  r.feed({e1, e2});
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.at<window_event::FileDropped>(0).path, a);
  EXPECT_EQ(r.at<window_event::FileDropped>(1).path, b);
}

TEST(SdlTranslate, ButtonsArePrecededByAMoveInDevicePixels) {
  Recorder r(TranslatorHooks{[](WindowKey) { return 2.0; }, {}, {}});
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = kWin.id;
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.state = SDL_PRESSED;
  e.button.x = 10;
  e.button.y = 20;
  SDL_Event other = e;
  other.button.button = 7;
  r.feed({e, other});
  ASSERT_EQ(r.events.size(), 4u);
  EXPECT_EQ(r.at<window_event::PointerMotion>(0).x, 20.0);
  EXPECT_EQ(r.at<window_event::PointerMotion>(0).y, 40.0);
  EXPECT_EQ(r.at<window_event::ButtonChanged>(1).button.kind, MouseButton::Kind::Right);
  EXPECT_EQ(r.at<window_event::ButtonChanged>(3).button, (MouseButton{MouseButton::Kind::Other, 7}));
}

TEST(SdlTranslate, WindowChangesMapToTheirEvents) {
  Recorder r;
  r.feed({window_event(SDL_WINDOWEVENT_CLOSE), window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480),
          window_event(SDL_WINDOWEVENT_MOVED, 5, 6), window_event(SDL_WINDOWEVENT_MINIMIZED),
          window_event(SDL_WINDOWEVENT_RESTORED), window_event(SDL_WINDOWEVENT_ENTER),
          window_event(SDL_WINDOWEVENT_LEAVE)});
  ASSERT_EQ(r.events.size(), 7u);
  EXPECT_TRUE(std::holds_alternative<window_event::CloseAsked>(r.events[0]));
  EXPECT_EQ(r.at<window_event::SizeChanged>(1).width, 640u);
  EXPECT_EQ(r.at<window_event::PositionChanged>(2).y, 6);
  EXPECT_TRUE(r.at<window_event::OcclusionChanged>(3).hidden);
  EXPECT_FALSE(r.at<window_event::OcclusionChanged>(4).hidden);
  EXPECT_TRUE(std::holds_alternative<window_event::PointerEntered>(r.events[5]));
  EXPECT_TRUE(std::holds_alternative<window_event::PointerLeft>(r.events[6]));
}

TEST(SdlTranslate, ScaleChangeReportsScaleThenTheAnsweredSize) {
  double scale = 1.0;
  std::pair<std::uint32_t, std::uint32_t> resized{};
  Recorder r(TranslatorHooks{[&](WindowKey) { return scale; },
                             [&](WindowKey, std::uint32_t w, std::uint32_t h) { resized = {w, h}; }, {}});
  r.translator.note_window(kWin, 800, 600);
  scale = 2.0;
  SdlEventTranslator::Emit answer = [&](WindowKey, WindowEvent e) {
    if (auto* s = std::get_if<window_event::ScaleChanged>(&e)) {
      auto slot = s->reply.lock();
      ASSERT_TRUE(slot);
      EXPECT_EQ(slot->width, 1600u);
      std::lock_guard lock(slot->mutex);
      slot->width = 1000;
      slot->height = 700;
    }
    r.events.push_back(std::move(e));
  };
  r.translator.translate(window_event(SDL_WINDOWEVENT_DISPLAY_CHANGED), answer);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.at<window_event::ScaleChanged>(0).scale, 2.0);
  EXPECT_EQ(r.at<window_event::SizeChanged>(1).width, 1000u);
  EXPECT_EQ(r.at<window_event::SizeChanged>(1).height, 700u);
  EXPECT_EQ(resized, (std::pair<std::uint32_t, std::uint32_t>{1000, 700}));
}

// The time the native event carried reaches the samples SDL made of it, and only those: an
// event translated in between drops it, and an unstamped sample says it has no time (0).
TEST(SdlTranslate, PointerSamplesCarryTheTimeOfTheirNativeEvent) {
  Recorder r;
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.windowID = kWin.id;
  move.motion.x = 5;
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.windowID = kWin.id;
  press.button.button = SDL_BUTTON_LEFT;
  press.button.state = SDL_PRESSED;
  const auto emit = [&](WindowKey, WindowEvent e) { r.events.push_back(std::move(e)); };
  r.translator.stamp_next_event(12.5);
  r.translator.translate(move, emit);
  r.translator.stamp_next_event(12.75);
  r.translator.translate(press, emit);
  r.translator.translate(move, emit);  // no stamp of its own
  r.translator.stamp_next_event(13.0);
  r.translator.translate(window_event(SDL_WINDOWEVENT_FOCUS_GAINED), emit);
  r.translator.translate(move, emit);
  const auto moves = r.only<window_event::PointerMotion>();
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[0].time, 12.5);
  EXPECT_EQ(moves[1].time, 12.75) << "the move that places a press shares its time";
  EXPECT_EQ(r.only<window_event::ButtonChanged>().at(0).time, 12.75);
  EXPECT_EQ(moves[2].time, 0.0);
  EXPECT_EQ(moves[3].time, 0.0) << "a stamp meant for another event reached a sample";
}

}  // namespace
}  // namespace quoril
