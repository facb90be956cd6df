// The long press that picks a layer row up on a touch screen: hold still to drag, move first
// to scroll, a second finger or a taken-back touch gives up until the finger lifts.
#include <gtest/gtest.h>

#include "ui/layers/layer_drag_gesture.h"

namespace quoril {
namespace {

using Kind = LayerDragGesture::Kind;

// One finger resting on the screen, with the remaining fields at their defaults. Each test starts
// from this and changes just the fields it is about.
TouchProbe finger(double time, float x, float y) {
  TouchProbe p;
  p.contact = true;
  p.pointer_down = true;
  p.time = time;
  p.position = std::array<float, 2>{x, y};
  return p;
}

// Layer 7, pressed at time 1.0 at the point (100, 50). The times and positions of the probes below
// are measured from these two values.
const LayerDragGesture kPending{Kind::Pending, 7, 3, 1.0, {100, 50}};
const LayerDragGesture kDragging{Kind::Dragging, 7, 3, 1.0, {100, 50}};
const LayerDragGesture kAbandoned{Kind::Abandoned};

TEST(LayerDragGesture, StepsFromEachState) {
  TouchProbe lifted = finger(1.2, 100, 50);
  lifted.contact = false;
  lifted.pointer_down = false;
  // Differs from `lifted` in the release flag alone, and that flag decides whether the payload is
  // left for the drop or let go.
  TouchProbe released = lifted;
  released.released = true;
  TouchProbe two = finger(1.2, 100, 50);
  two.multi_touch = true;
  // Copied from `two`, so the second finger has to be cleared again before the touch counts as
  // taken back.
  TouchProbe cancelled_up = two;
  cancelled_up.multi_touch = false;
  cancelled_up.cancelled = true;
  cancelled_up.pointer_down = false;
  TouchProbe nowhere = finger(1.2, 0, 0);
  nowhere.position.reset();

  struct Case {
    const char* what;
    LayerDragGesture from;
    TouchProbe probe;
    // Whether the drag payload is still held when the step runs. Without it a drag cannot go on,
    // even with the finger down.
    bool payload_held;
    Kind to;
    // `pick_up` is expected just on the step from Pending to Dragging. `let_go` can come from Idle
    // too, when a second finger is seen.
    bool pick_up, let_go;
  };
  // The hold lasts 0.45 s and allows 6 points of travel. (103, 54) is 3 and 4 points off, so 5 in
  // a straight line: at 1.5 the hold is complete, at 1.4 it is not. (104.3, 54.3) is 4.3 off on
  // each axis but about 6.08 in a straight line, so it counts as a scroll.
  const Case cases[] = {
      {"a still hold completes", kPending, finger(1.5, 103, 54), false, Kind::Dragging, true, false},
      {"5 points away and 0.4 s: still waiting", kPending, finger(1.4, 103, 54), false, Kind::Pending, false, false},
      {"more than 6 points is a scroll", kPending, finger(1.1, 104.3f, 54.3f), false, Kind::Abandoned, false, false},
      {"a finger of unknown position gives up", kPending, nowhere, false, Kind::Abandoned, false, false},
      {"dragging while the payload is held", kDragging, finger(3, 300, 300), true, Kind::Dragging, false, false},
      {"the payload went elsewhere", kDragging, finger(3, 300, 300), false, Kind::Abandoned, false, true},
      {"a second finger while dragging", kDragging, two, true, Kind::Abandoned, false, true},
      {"a second finger with no finger held", LayerDragGesture{}, [&] { auto p = two; p.pointer_down = false; return p; }(),
       false, Kind::Idle, false, true},
      {"a touch taken back as it lifts", kPending, cancelled_up, false, Kind::Idle, false, true},
      {"lifted after a release leaves the payload to the drop", kDragging, released, true, Kind::Idle, false, false},
      {"lifted with no release lets go", kDragging, lifted, true, Kind::Idle, false, true},
      {"lifted from idle has nothing to let go", LayerDragGesture{}, lifted, false, Kind::Idle, false, false},
      {"abandoned waits for the finger to lift", kAbandoned, finger(9, 0, 0), false, Kind::Abandoned, false, false},
  };
  for (const Case& c : cases) {
    const LayerDragStep s = layer_drag_step(c.from, c.probe, c.payload_held);
    EXPECT_EQ(s.next.kind, c.to) << c.what;
    EXPECT_EQ(s.pick_up, c.pick_up) << c.what;
    EXPECT_EQ(s.let_go, c.let_go) << c.what;
    // A drag has to keep the layer that was pressed, both when it is picked up and while it goes
    // on.
    if (c.to == Kind::Dragging) {
      EXPECT_EQ(s.next.layer_id, 7u) << c.what;
    }
  }
}

TEST(LayerDragGesture, AWaitingHoldAsksForAFrameWhenItCompletes) {
  const LayerDragStep s = layer_drag_step(kPending, finger(1.25, 100, 50), false);
  ASSERT_TRUE(s.redraw_in);
  // At 1.25 the hold has run 0.25 s of its 0.45, so 0.2 s remain. A finger lying still may bring
  // no new input, and the requested frame is what lets the hold complete on time.
  EXPECT_NEAR(*s.redraw_in, 0.2, 1e-9);
}

TEST(LayerDragGesture, APressRecordsWhereTheFingerWentDown) {
  const std::array<float, 2> centre{10, 10};
  TouchProbe p = finger(2.0, 40, 41);
  // The point where the finger went down wins over where it is now. Without that point the present
  // position is used, and without either the centre passed in.
  EXPECT_EQ(layer_row_touch_press(p, 5, 9, std::array<float, 2>{30, 31}, centre),
            (LayerDragGesture{Kind::Pending, 5, 9, 2.0, {30, 31}}));
  EXPECT_EQ(layer_row_touch_press(p, 5, 9, std::nullopt, centre)->press_at, (std::array<float, 2>{40, 41}));
  p.position.reset();
  EXPECT_EQ(layer_row_touch_press(p, 5, 9, std::nullopt, centre)->press_at, centre);
  // A mouse, two fingers, and a touch taken back (with and without the button down).
  TouchProbe mouse = finger(2.0, 1, 1);
  mouse.contact = false;
  EXPECT_FALSE(layer_row_touch_press(mouse, 5, 9, std::nullopt, centre));
  TouchProbe two = finger(2.0, 1, 1);
  two.multi_touch = true;
  EXPECT_FALSE(layer_row_touch_press(two, 5, 9, std::nullopt, centre));
  TouchProbe cancelled = finger(2.0, 1, 1);
  cancelled.cancelled = true;
  // With the button still down the touch is not over, so the gesture starts as Abandoned and no
  // hold can begin. With the button up there is nothing to wait for and no gesture is made.
  EXPECT_EQ(layer_row_touch_press(cancelled, 5, 9, std::nullopt, centre)->kind, Kind::Abandoned);
  cancelled.pointer_down = false;
  EXPECT_FALSE(layer_row_touch_press(cancelled, 5, 9, std::nullopt, centre));
}

TEST(LayerDragGesture, LongTouchOpensOnceWhenTheHoldIsReachedStill) {
  struct Case {
    double before, now;
    float travelled;
    bool opens;
  };
  // Opens just on the frame that crosses 0.45 s: `before` is under it and `now` has reached it.
  // From 0.46 to 0.52 the mark was already passed, so the menu does not open twice. A `before` of
  // -1 counts as not yet reached. Exactly 6 points of travel is still a hold, 6.5 is not.
  for (const Case& c : {Case{0.40, 0.46, 0, true}, Case{0.40, 0.45, 6, true}, Case{-1, 0.5, 0, true},
                        Case{0.46, 0.52, 0, false}, Case{0.30, 0.40, 0, false}, Case{0.40, 0.46, 6.5f, false}})
    EXPECT_EQ(long_touch_reached(c.before, c.now, c.travelled), c.opens) << c.before << " " << c.now << " " << c.travelled;
}

}  // namespace
}  // namespace quoril
