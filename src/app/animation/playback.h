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
