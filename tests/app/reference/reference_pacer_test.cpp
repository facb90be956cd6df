// The Reference window's own frame pacing: shown and hidden by the window system's occlusion
// reports, marked dirty by its events, quiet during a quit wait and during pressure
// calibration, and backing off after frames that could not be shown.
#include "app/frame/reference_window.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quoril {
namespace {

using namespace std::chrono_literals;

WindowEvent occlusion(bool hidden) { return window_event::OcclusionChanged{hidden}; }
WindowEvent redraw() { return window_event::RedrawDue{}; }
WindowEvent pointer_motion() {
  window_event::PointerMotion m;
  m.x = 10, m.y = 20;
  return m;
}
WindowEvent key_press() {
  window_event::KeyInput k;
  k.physical.code = "KeyV";
  k.state = ElementState::Pressed;
  return k;
}

TEST(ReferencePacer, OcclusionShowsAndHidesTheWindowAndForgetsWhatWasAsked) {
  FramePacer pacer;
  std::uint32_t modifiers = 0;
  const Instant now{};
  pacer.visible = true;
  pacer.in_flight = true;
  pacer.last_request = now;
  pacer.repaint_at = now + 10ms;
  pacer.blocked = true;
  pacer.blocked_until = now + 250ms;
  EXPECT_TRUE(pace_reference_event(pacer, occlusion(true), false, false, modifiers));
  EXPECT_FALSE(pacer.visible);
  EXPECT_FALSE(pacer.in_flight || pacer.blocked || pacer.last_request || pacer.repaint_at || pacer.blocked_until);
  EXPECT_TRUE(pacer.dirty) << "drawn once it shows again";

  // Hidden, nothing is asked for; an event still leaves it dirty for when it shows.
  pacer.dirty = false;
  int asked = 0;
  EXPECT_TRUE(pace_reference_event(pacer, pointer_motion(), false, false, modifiers));
  EXPECT_TRUE(pacer.dirty);
  request_frame(pacer, now, [&] { return ++asked, true; });
  EXPECT_EQ(asked, 0);
  // Hidden again (no change): not marked.
  pacer.dirty = false;
  pace_reference_event(pacer, occlusion(true), false, false, modifiers);
  EXPECT_FALSE(pacer.dirty);

  EXPECT_TRUE(pace_reference_event(pacer, occlusion(false), false, false, modifiers));
  EXPECT_TRUE(pacer.visible && pacer.dirty);
  request_frame(pacer, now, [&] { return ++asked, true; });
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(pacer.in_flight);
  // A redraw does not mark it dirty by itself.
  pacer.dirty = false;
  EXPECT_TRUE(pace_reference_event(pacer, redraw(), false, false, modifiers));
  EXPECT_FALSE(pacer.dirty);
}

TEST(ReferencePacer, AQuitWaitAndPressureCalibrationKeepTheWindowQuiet) {
  const Instant now{};
  {
    SCOPED_TRACE("quit wait");
    FramePacer pacer;
    std::uint32_t modifiers = 0;
    pacer.visible = true;
    pacer.in_flight = true;
    pacer.last_request = now;
    pacer.dirty = true;
    pacer.blocked_until = now + 16ms;
    EXPECT_FALSE(pace_reference_event(pacer, pointer_motion(), true, false, modifiers)) << "input goes no further";
    EXPECT_FALSE(pace_reference_event(pacer, redraw(), true, false, modifiers)) << "nothing is drawn";
    EXPECT_FALSE(pacer.in_flight || pacer.last_request || pacer.dirty || pacer.blocked_until)
        << "the redraw was answered";
    // A blocked pacer keeps its dirt and its back-off.
    pacer.blocked = true, pacer.dirty = true, pacer.blocked_until = now + 16ms;
    pace_reference_event(pacer, redraw(), true, false, modifiers);
    EXPECT_TRUE(pacer.dirty && pacer.blocked_until);
  }
  {
    SCOPED_TRACE("pressure calibration");
    FramePacer pacer;
    pacer.visible = true;
    std::uint32_t modifiers = kModControl;
    for (const WindowEvent& kept : {WindowEvent{window_event::SizeChanged{}}, WindowEvent{window_event::FocusChanged{}},
                                    WindowEvent{window_event::PointerLeft{}}, WindowEvent{window_event::ScaleChanged{}},
                                    occlusion(false), redraw()}) {
      EXPECT_TRUE(pace_reference_event(pacer, kept, false, true, modifiers));
    }
    EXPECT_EQ(modifiers, kModControl);
    for (const WindowEvent& dropped : {key_press(), pointer_motion(), WindowEvent{window_event::ButtonChanged{}},
                                       WindowEvent{window_event::WheelInput{}}, WindowEvent{window_event::CloseAsked{}}}) {
      modifiers = kModControl;
      EXPECT_FALSE(pace_reference_event(pacer, dropped, false, true, modifiers));
      EXPECT_EQ(modifiers, 0u) << "a held Control is let go";
    }
    // Without the calibration the same events go on.
    EXPECT_TRUE(pace_reference_event(pacer, key_press(), false, false, modifiers));
  }
}

TEST(ReferencePacer, FramesThatCannotBeShownBackOffUntilOneIs) {
  FramePacer pacer;
  pacer.visible = true;
  Instant now{};
  int asked = 0;
  const auto ask = [&] { return ++asked, true; };
  mark_dirty(pacer);
  request_frame(pacer, now, ask);
  ASSERT_EQ(asked, 1);
  begin_frame(pacer);
  finish_frame_pacing(pacer, {std::nullopt, kFrameNotShown}, now);
  EXPECT_TRUE(pacer.blocked && pacer.dirty);
  ASSERT_TRUE(pacer.blocked_until);
  EXPECT_EQ(*pacer.blocked_until - now, 16ms);
  request_frame(pacer, now, ask);
  EXPECT_EQ(asked, 1) << "blocked until the back-off passes";
  // An event of the window unblocks it at once (the user is there).
  std::uint32_t modifiers = 0;
  pace_reference_event(pacer, pointer_motion(), false, false, modifiers);
  request_frame(pacer, now, ask);
  EXPECT_EQ(asked, 2);
  begin_frame(pacer);
  finish_frame_pacing(pacer, {std::chrono::nanoseconds::zero(), kFramePresented}, now);
  EXPECT_FALSE(pacer.blocked);
  EXPECT_TRUE(pacer.dirty) << "the interface asked for the next frame at once";
}

}  // namespace
}  // namespace quoril
