#include "app/animation/playback.h"
#include "app/frame/frame_pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quoril {
namespace {

using namespace std::chrono_literals;

const Instant kStart = Instant{} + std::chrono::hours(1);

TEST(Playback, TimeClockStepsWithoutDrift) {
  struct Row {
    std::uint32_t fps;
    std::optional<PlaybackPolicy> policy;
    std::chrono::milliseconds late;
    std::uint32_t steps;
    std::optional<std::chrono::milliseconds> advanced;  // none: restarts at now
  };
  const Row rows[] = {
      {12, PlaybackPolicy::RealTime, 250ms, 2, 166ms},  // one interval of slack: the third comes next
      {24, PlaybackPolicy::RealTime, 90ms, 1, 42ms},     // under two intervals late: nothing skipped
      {24, PlaybackPolicy::RealTime, 1000ms, 8, std::nullopt},
      {24, std::nullopt, 20ms, 0, 0ms},
      {24, PlaybackPolicy::EveryFrame, 1000ms, 1, std::nullopt},
      {24, PlaybackPolicy::EveryFrame, 50ms, 1, 42ms},  // 1 interval late: keeps the cadence
      {0, PlaybackPolicy::RealTime, 1000ms, 1, 1000ms},  // 0 fps behaves as 1
  };
  for (const Row& row : rows) {
    const TimeClockPlan plan = plan_time_clock(kStart, kStart + row.late, row.fps, row.policy);
    EXPECT_EQ(plan.steps, row.steps) << row.fps << " fps, " << row.late.count() << " ms";
    const Instant want = row.advanced ? kStart + *row.advanced : kStart + row.late;
    if (row.advanced && (*row.advanced == 42ms || *row.advanced == 166ms)) {
      EXPECT_NEAR(std::chrono::duration<double>(*plan.last_step_at - kStart).count(), row.steps / double(row.fps), 1e-9);
    } else {
      EXPECT_EQ(plan.last_step_at, want) << row.fps << " fps, " << row.late.count() << " ms";
    }
  }
  const TimeClockPlan first = plan_time_clock(std::nullopt, kStart, 24, PlaybackPolicy::RealTime);
  EXPECT_EQ(first.steps, 1u) << "the first redraw steps at once";
  EXPECT_EQ(first.last_step_at, kStart);
}

TEST(Playback, AudioClockTargets) {
  EXPECT_EQ(audio_target_frame(24, 48000, 48000, 0, 0), 24);
  EXPECT_EQ(audio_target_frame(24, 48000, 48000, 0.5f, 10), 22);
  EXPECT_EQ(audio_target_frame(0, 44100, 0, 0, 0), 44100);
  EXPECT_EQ(audio_target_frame(24, std::nan(""), 48000, 0, 0), 0);
  EXPECT_DOUBLE_EQ(audio_position_of_frame(24, 48000, 0.5f, 34, 10), 48000 * 1.5);
}

struct FakeTimeline : PlaybackHost {
  bool allowed = true, is_playing = true, loop_range = true, audio_stopped = false, bounce = false;
  std::int64_t frame = 0, first = 0, last = 9, direction = 1;
  std::uint32_t fps = 12;
  std::optional<PlaybackPolicy> chosen_policy = PlaybackPolicy::RealTime;
  std::optional<AudioClock> audio;
  std::vector<std::int64_t> resynced;
  bool playback_allowed() override { return allowed; }
  bool playing() override { return is_playing; }
  std::uint32_t frame_rate() override { return fps; }
  std::int64_t current_frame() override { return frame; }
  std::optional<PlaybackPolicy> policy() override { return chosen_policy; }
  std::optional<std::int64_t> next_playback_frame() override {
    if (bounce) {
      if (frame + direction > last || frame + direction < first) direction = -direction;
      return frame + direction;
    }
    if (frame < last) return frame + 1;
    if (!loop_range) return std::nullopt;
    return first;
  }
  bool ping_pong() override { return bounce; }
  void go_to_frame(std::int64_t f) override { frame = f; }
  void stop_playback() override { is_playing = false; }
  void resync_playback_audio(std::int64_t f) override { resynced.push_back(f); }
  std::optional<AudioClock> audio_clock() override { return audio; }
  void seek_audio(double) override {}
  void stop_audio() override { audio_stopped = true; }
};

TEST(Playback, StepsWrapOrStopAtTheEndOfTheRange) {
  FakeTimeline looping;
  looping.frame = 8;
  std::optional<Instant> last = kStart;
  advance_playback(looping, last, kStart + 250ms);  // 3 steps due: 9, then wraps to 0 and ends
  EXPECT_EQ(looping.frame, 0);
  EXPECT_EQ(looping.resynced, std::vector<std::int64_t>{0});

  FakeTimeline once;
  once.loop_range = false;
  once.frame = 8;
  last = kStart;
  advance_playback(once, last, kStart + 250ms);
  EXPECT_EQ(once.frame, 9);
  EXPECT_FALSE(once.is_playing);
  EXPECT_FALSE(last);

  // Ping Pong turns at the end and walks back: every due step is taken, none is a wrap.
  FakeTimeline bouncing;
  bouncing.bounce = true;
  bouncing.frame = 8;
  last = kStart;
  advance_playback(bouncing, last, kStart + 420ms);  // 5 due, 4 taken: 9, 8, 7, 6
  EXPECT_EQ(bouncing.frame, 6);
  EXPECT_TRUE(bouncing.resynced.empty());

  FakeTimeline blocked;
  blocked.allowed = false;
  last = kStart;
  advance_playback(blocked, last, kStart + 1s);
  EXPECT_FALSE(blocked.is_playing) << "a modal editor or the home screen stops playback";
  EXPECT_TRUE(blocked.audio_stopped);
  EXPECT_EQ(blocked.frame, 0);
}

// However late a redraw comes, it moves the playhead at most 8 frames, so at most 7 frames
// go unshown between two redraws; Every frame shows each one. The clock then starts over
// from the late redraw rather than racing to catch up.
TEST(Playback, ALateRedrawDropsNoMoreThanSevenFrames) {
  struct Row {
    const char* name;
    std::optional<PlaybackPolicy> policy;
    bool audio_ahead;  // the audio clock is 60 frames ahead instead of the time clock
    std::int64_t moved;
  };
  const Row rows[] = {
      {"real time", PlaybackPolicy::RealTime, false, 8},
      {"unset policy", std::nullopt, false, 8},
      {"every frame", PlaybackPolicy::EveryFrame, false, 1},
      {"audio clock", PlaybackPolicy::RealTime, true, 8},
  };
  for (const Row& row : rows) {
    FakeTimeline t;
    t.last = 99;
    t.chosen_policy = row.policy;
    if (row.audio_ahead) t.audio = PlaybackHost::AudioClock{5.0 * 48000, 48000, 0, 0};  // 5 s at 12 fps
    std::optional<Instant> last = kStart;
    advance_playback(t, last, kStart + 5s);  // 60 frames due at 12 fps
    EXPECT_EQ(t.frame, row.moved) << row.name;
    EXPECT_EQ(last, kStart + 5s) << row.name << ": the clock starts over from the late redraw";
    if (row.audio_ahead) continue;
    // The next redraw on time steps one frame: nothing left over from the late one.
    advance_playback(t, last, kStart + 5s + 84ms);
    EXPECT_EQ(t.frame, row.moved + 1) << row.name;
  }
}

}  // namespace
// Ten seconds of playback as the window runs it: each redraw steps the clock, the interface
// asks for the next redraw 2 ms in, the frame ends 10 ms later and the loop wakes 1 ms after
// the asked time. Asked for the time the next frame is due, every step is shown: none falls
// into the same redraw as another (a whole interval asked each time came later by the frame's
// own time, and one frame in a few was never shown).
TEST(Playback, RedrawsAskedForTheNextDueFrameShowEveryFrame) {
  for (const std::uint32_t fps : {12u, 24u, 30u}) {
    // The time clock.
    std::optional<Instant> last;
    Instant t = kStart;
    std::uint32_t steps = 0, dropped = 0;
    while (t < kStart + 10s) {
      const TimeClockPlan plan = plan_time_clock(last, t, fps, PlaybackPolicy::RealTime);
      steps += plan.steps;
      dropped += plan.steps > 1 ? plan.steps - 1 : 0;
      last = plan.last_step_at;
      t += 12ms + time_clock_repaint_delay(last, t + 2ms, fps) + 1ms;
    }
    EXPECT_EQ(dropped, 0u) << fps << " fps";
    EXPECT_NEAR(double(steps), 10.0 * fps, 2.0) << fps << " fps";

    // The audio clock: 48 kHz from the start of playback.
    auto played = [&](Instant at) { return std::chrono::duration<double>(at - kStart).count() * 48000.0; };
    std::int64_t frame = 0;
    std::uint32_t audio_dropped = 0;
    for (t = kStart; t < kStart + 10s;) {
      const std::int64_t target = audio_target_frame(fps, played(t), 48000, 0.0f, 0);
      if (target > frame + 1) audio_dropped += std::uint32_t(target - frame - 1);
      frame = std::max(frame, target);
      t += 12ms + audio_clock_repaint_delay(fps, played(t + 2ms), 48000, 0.0f, 0, frame) + 1ms;
    }
    EXPECT_EQ(audio_dropped, 0u) << fps << " fps";
    EXPECT_NEAR(double(frame), 10.0 * fps, 2.0) << fps << " fps";
  }
}

// Ten seconds of playback with every frame ready, as the window runs it on a loaded machine,
// on a clock of the test's own: each redraw steps the playback, the interface asks for the
// next redraw 3 ms in, the canvas and the present take the rest of the frame (5 to 20 ms),
// and the loop wakes 1 ms after the asked time, or, one redraw in eight, up to 40 ms late (the
// core was busy). No frame may go unshown, under the time clock or the audio clock.
TEST(Playback, AReadyFrameIsNeverDroppedWhenRedrawsComeLate) {
  for (const bool audio : {false, true}) {
    for (const std::uint32_t fps : {24u, 30u}) {
      SCOPED_TRACE(::testing::Message() << fps << " fps, " << (audio ? "audio clock" : "time clock"));
      FakeTimeline t;
      t.fps = fps;
      t.last = 100000;
      std::optional<Instant> last;
      std::uint32_t seed = 7, dropped = 0, shown = 0;
      auto next = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
      };
      Instant now = kStart;
      while (now < kStart + 10s) {
        if (audio) {
          // 48 kHz played from the start, read as the mixer hands it on: in 1024-sample blocks.
          const double samples = std::chrono::duration<double>(now - kStart).count() * 48000.0;
          t.audio = PlaybackHost::AudioClock{std::floor(samples / 1024) * 1024, 48000, 0, 0};
        }
        const std::int64_t before = t.frame;
        advance_playback(t, last, now);
        if (t.frame != before) {
          ++shown;
          dropped += std::uint32_t(t.frame - before - 1);
        }
        const Instant asked_at = now + 3ms;
        const std::chrono::nanoseconds asked =
            audio ? audio_clock_repaint_delay(fps, t.audio->played_samples, 48000, 0, 0, t.frame)
                  : time_clock_repaint_delay(last, asked_at, fps);
        const Instant end = asked_at + std::chrono::milliseconds(5 + next(16));
        const auto left = repaint_delay_left(asked, asked_at, end);
        const auto wake = next(8) == 0 ? std::chrono::milliseconds(10 + next(31)) : 1ms;
        now = end + *left + wake;
      }
      EXPECT_EQ(dropped, 0u) << "of " << shown << " frames shown";
      EXPECT_NEAR(double(t.frame), 10.0 * fps, 3.0) << "playback kept its pace";
    }
  }
}


// Ten seconds of playback under the audio clock as the device hands its sound on: a callback
// every 1024 samples at 48 kHz (some of them up to 2.5 ms late, their thread kept waiting),
// each moving the mixer's position a whole buffer on. The window redraws as in the test
// above. Every redraw after the first shows the next frame: none is skipped, and none comes
// before its frame is due to draw the window again for nothing, under 24 or 30 fps.
TEST(Playback, TheAudioClockBetweenCallbacksShowsEachFrameOnceAsItIsDue) {
  constexpr double kBuffer = 1024, kRate = 48000;
  const auto period = std::chrono::duration<double>(kBuffer / kRate);
  for (const std::uint32_t fps : {24u, 30u}) {
    SCOPED_TRACE(::testing::Message() << fps << " fps");
    std::uint32_t seed = 11;
    auto next = [&](std::uint32_t below) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % below;
    };
    // When each callback ran: on its period, or late by 1 or 2.5 ms.
    std::vector<Instant> callbacks;
    for (int k = 0; k < 600; ++k) {
      const double late_ms = next(4) == 0 ? (next(2) == 0 ? 1.0 : 2.5) : 0.0;
      callbacks.push_back(kStart + std::chrono::duration_cast<std::chrono::nanoseconds>(period * k) +
                          std::chrono::microseconds(std::int64_t(late_ms * 1000)));
    }
    // The clock as the window reads it at `at`: the mixer's position and the last callback's mark.
    auto clock_at = [&](Instant at) {
      std::size_t k = 0;
      while (k + 1 < callbacks.size() && callbacks[k + 1] <= at) ++k;
      const AudioCallbackMark mark{k * kBuffer, (k + 1) * kBuffer, callbacks[k]};
      return audio_clock_position(mark, mark.to, std::uint32_t(kRate), at);
    };
    FakeTimeline t;
    t.fps = fps;
    t.last = 100000;
    std::optional<Instant> last;
    std::uint32_t redraws = 0, skipped = 0, empty = 0;
    Instant now = kStart + std::chrono::milliseconds(1);
    while (now < kStart + 10s) {
      t.audio = PlaybackHost::AudioClock{clock_at(now), std::uint32_t(kRate), 0, 0};
      const std::int64_t before = t.frame;
      advance_playback(t, last, now);
      if (t.frame > 0 || before > 0) {
        ++redraws;
        if (t.frame == before) ++empty;
        skipped += t.frame > before + 1 ? std::uint32_t(t.frame - before - 1) : 0;
      }
      const Instant asked_at = now + 3ms;
      const auto asked = audio_clock_repaint_delay(fps, clock_at(asked_at), std::uint32_t(kRate), 0, 0, t.frame);
      const Instant end = asked_at + std::chrono::milliseconds(5 + next(16));
      now = end + *repaint_delay_left(asked, asked_at, end) + 1ms;
    }
    EXPECT_EQ(skipped, 0u) << "of " << redraws << " redraws";
    EXPECT_EQ(empty, 0u) << "of " << redraws << " redraws drew no new frame";
    EXPECT_NEAR(double(t.frame), 10.0 * fps, 3.0) << "playback kept the sound's pace";
  }
  // The mixer moved since the last callback (a seek): its position is the clock until the next.
  const AudioCallbackMark mark{0, kBuffer, kStart};
  EXPECT_DOUBLE_EQ(audio_clock_position(mark, 96000, 48000, kStart + 5ms), 96000);
  EXPECT_DOUBLE_EQ(audio_clock_position(std::nullopt, 512, 48000, kStart), 512);
  EXPECT_DOUBLE_EQ(audio_clock_position(mark, kBuffer, 48000, kStart + 10ms), 480) << "between callbacks it runs on";
  EXPECT_DOUBLE_EQ(audio_clock_position(mark, kBuffer, 48000, kStart + 1s), 2 * kBuffer) << "a buffer past the last at most";
}

}  // namespace quoril
