// The timing of animation playback on each main-window redraw: how many frames to step (at
// most 8, so a slow frame never races through the timeline) by the time clock or the audio
// clock, and when the next step is due. The timeline and audio player are reached through
// PlaybackHost, which the animation model implements.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/loop_event.h"
#include "settings/app_settings.h"

namespace quoril {

inline constexpr std::uint32_t kMaxPlaybackStepsPerRedraw = 8;

struct TimeClockPlan {
  std::uint32_t steps = 0;               // 0: not due yet
  std::optional<Instant> last_step_at;   // the clock after these steps
};

// The time clock: steps due at `now` since the last step (the first redraw steps at once),
// keeping the frame rate's cadence without drift, or restarting from now when it fell behind.
// A policy that is not set behaves as RealTime.
TimeClockPlan plan_time_clock(std::optional<Instant> last_step_at, Instant now, std::uint32_t frame_rate,
                              std::optional<PlaybackPolicy> policy);

// How long the window may wait before its next redraw while playing: until the next step of
// the time clock is due (a redraw asked for a whole interval after the last one would come
// later by the time a frame takes to draw, and every few frames two steps would fall into one
// redraw, one of them never shown). None: no step taken yet, redraw now.
std::chrono::nanoseconds time_clock_repaint_delay(std::optional<Instant> last_step_at, Instant now,
                                                  std::uint32_t frame_rate);
// The same under the audio clock: until the audio reaches the frame after `frame`.
std::chrono::nanoseconds audio_clock_repaint_delay(std::uint32_t frame_rate, double played_samples,
                                                   std::uint32_t sample_rate, float start_offset,
                                                   std::int64_t start_frame, std::int64_t frame);

// The audio clock: the frame the audio has reached (saturated; not a number gives 0), and the
// player position in samples for a frame.
std::int64_t audio_target_frame(std::uint32_t frame_rate, double played_samples, std::uint32_t sample_rate,
                                float start_offset, std::int64_t start_frame);
double audio_position_of_frame(std::uint32_t frame_rate, std::uint32_t sample_rate, float start_offset,
                               std::int64_t frame, std::int64_t start_frame);

// The audio device takes its sound a buffer at a time (1024 samples, 21 ms at 48 kHz), and the
// mixer's position jumps by that buffer at each callback. Read as it stands, the clock would
// reach a frame up to a buffer early or late: a redraw asked for when the next frame is due
// would find it not yet reached and draw the window for nothing, and at 24 fps the frames
// would come 21 and 43 ms apart. The clock instead runs on from where the last callback
// started, at the sound's rate: the device plays that buffer over the time until the next
// callback, and goes on playing the one it holds after it when that callback comes late.
struct AudioCallbackMark {
  double from = 0;  // the mixer's position when the callback began, in source samples
  double to = 0;    // and when it ended
  Instant at{};     // when it ran
};
// The played position at `now`: `position` (the mixer's) when no callback is known or the
// position moved since the last one (a seek), else the mark's start carried on at
// `sample_rate` for the time since it ran, at most a buffer past the one it rendered.
double audio_clock_position(const std::optional<AudioCallbackMark>& mark, double position, std::uint32_t sample_rate,
                            Instant now);

class PlaybackHost {
 public:
  virtual ~PlaybackHost() = default;
  // No modal editor is open, the document is in Animation mode and the home screen is hidden.
  virtual bool playback_allowed() = 0;
  virtual bool playing() = 0;
  virtual std::uint32_t frame_rate() = 0;
  virtual std::int64_t current_frame() = 0;
  virtual std::optional<PlaybackPolicy> policy() = 0;
  // The next frame of the playback range; none at the end of a play-once timeline.
  virtual std::optional<std::int64_t> next_playback_frame() = 0;
  // Playback turns at the range's ends (Ping Pong): a step back is no wrap to the start.
  virtual bool ping_pong() = 0;
  virtual void go_to_frame(std::int64_t frame) = 0;
  // A frame the clock steps past within one redraw, on its way to a later one: the playhead
  // moves there without the frame being shown (current_frame and next_playback_frame follow
  // it), until show_passed_frame or go_to_frame. By default it is shown like any other.
  virtual void pass_frame(std::int64_t frame) { go_to_frame(frame); }
  // The frame passed last shown, as playback ends on it.
  virtual void show_passed_frame() {}
  virtual void stop_playback() = 0;
  virtual void resync_playback_audio(std::int64_t frame) = 0;
  // The audio clock, when audio sync drives playback: played samples, sample rate, the
  // track's start offset (seconds) and start frame.
  struct AudioClock {
    double played_samples = 0;
    std::uint32_t sample_rate = 0;
    float start_offset = 0;
    std::int64_t start_frame = 0;
  };
  virtual std::optional<AudioClock> audio_clock() = 0;
  virtual void seek_audio(double position_samples) = 0;
  virtual void stop_audio() = 0;
};

// Steps the playback for one redraw and updates the last-step instant.
void advance_playback(PlaybackHost& host, std::optional<Instant>& last_step_at, Instant now);

}  // namespace quoril
