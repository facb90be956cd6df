#include "app/frame/frame_pacer.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

using namespace std::chrono_literals;

const Instant t0 = Instant{} + std::chrono::hours(1);

TEST(FramePacer, FailuresBackOffThenBlockUntilMarkedDirty) {
  struct Row {
    std::uint8_t outcome;
    std::vector<int> backoff_ms;  // one per consecutive failure; then blocked for good
  };
  const Row rows[] = {{kFrameRetry, {16, 33, 66, 125, 250, 250, 250, 250}},
                      {kFrameTimedOut, {16, 33, 66, 125, 250, 250, 250, 250}},
                      {kFrameNotShown, {16, 33, 66, 125, 250}},
                      {kFrameGpuFault, {1000}}};
  for (const Row& row : rows) {
    FramePacer pacer;
    pacer.visible = true;
    for (std::size_t i = 0; i < row.backoff_ms.size(); ++i) {
      finish_frame_pacing(pacer, {std::nullopt, row.outcome}, t0);
      EXPECT_TRUE(pacer.blocked);
      EXPECT_TRUE(pacer.dirty);
      EXPECT_EQ(pacer.blocked_until, t0 + std::chrono::milliseconds(row.backoff_ms[i])) << int(row.outcome) << " #" << i;
    }
    finish_frame_pacing(pacer, {std::nullopt, row.outcome}, t0);
    EXPECT_TRUE(pacer.blocked);
    EXPECT_FALSE(pacer.blocked_until) << int(row.outcome);
    mark_dirty(pacer);
    EXPECT_FALSE(pacer.blocked);
  }
}

TEST(FramePacer, AnotherOutcomeRestartsTheCount) {
  FramePacer pacer;
  finish_frame_pacing(pacer, {std::nullopt, kFrameRetry}, t0);
  finish_frame_pacing(pacer, {std::nullopt, kFrameRetry}, t0);
  finish_frame_pacing(pacer, {std::nullopt, kFrameNotShown}, t0);
  EXPECT_EQ(pacer.blocked_until, t0 + 16ms);
}

TEST(FramePacer, PresentedFramesFollowTheRepaintDelay) {
  FramePacer pacer;
  pacer.visible = pacer.dirty = pacer.in_flight = true;
  finish_frame_pacing(pacer, {std::nullopt, kFrameRetry}, t0);
  finish_frame_pacing(pacer, {5ms, kFramePresented}, t0);
  EXPECT_FALSE(pacer.dirty);
  EXPECT_FALSE(pacer.blocked);
  EXPECT_FALSE(pacer.in_flight);
  EXPECT_EQ(pacer.repaint_at, t0 + 5ms);
  EXPECT_EQ(pacer.failures, 0u);
  finish_frame_pacing(pacer, {0ns, kFramePresented}, t0);
  EXPECT_TRUE(pacer.dirty) << "a zero delay asks for the next frame at once";
  finish_frame_pacing(pacer, {std::nullopt, kFramePresented}, t0 + 1s);
  EXPECT_EQ(pacer.repaint_at, t0 + 5ms) << "no delay leaves the repaint time";
}

TEST(FramePacer, AtMostOneRedrawInFlight) {
  FramePacer pacer;
  int requests = 0;
  auto request = [&] { return ++requests, true; };
  request_frame(pacer, t0, request);
  EXPECT_EQ(requests, 0) << "not visible";
  pacer.visible = true;
  mark_dirty(pacer);
  request_frame(pacer, t0, request);
  request_frame(pacer, t0, request);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(pacer.last_request, t0);
  FramePacer gone;
  gone.visible = true;
  mark_dirty(gone);
  request_frame(gone, t0, [] { return false; });
  EXPECT_FALSE(gone.visible || gone.dirty || gone.in_flight || gone.last_request) << "a gone window resets the pacer";
}

TEST(FramePacer, InstantArithmeticOverflowGivesNone) {
  EXPECT_FALSE(instant_after(Instant::max() - 1ms, 1s));
  EXPECT_EQ(instant_after(t0, 1s), t0 + 1s);
}

}  // namespace
TEST(FramePacer, ARedrawAskedForWhileAFrameIsBuiltIsKept) {
  // Each row: what happens while the frame is built, its outcome, and whether the window is
  // dirty afterwards.
  struct Row {
    bool mark_during;
    bool reset_during;
    std::uint8_t code;
    bool dirty_after;
  };
  const Row rows[] = {
      {false, false, kFramePresented, false},
      {true, false, kFramePresented, true},
      {true, true, kFramePresented, true},  // shown again, then marked
      {false, false, kFrameRetry, true},
      {true, false, kFrameRetry, true},
  };
  for (const Row& row : rows) {
    FramePacer pacer;
    pacer.visible = true;
    mark_dirty(pacer);
    request_frame(pacer, t0, [] { return true; });
    begin_frame(pacer);
    EXPECT_FALSE(pacer.dirty || pacer.in_flight);
    if (row.reset_during) {
      reset_pacer(pacer);
      pacer.visible = true;
    }
    if (row.mark_during) mark_dirty(pacer);
    finish_frame_pacing(pacer, {std::nullopt, row.code}, t0);
    EXPECT_EQ(pacer.dirty, row.dirty_after) << row.mark_during << row.reset_during << int(row.code);
    EXPECT_FALSE(pacer.building);
  }
}

}  // namespace quoril
