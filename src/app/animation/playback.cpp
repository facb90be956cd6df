#include "app/animation/playback.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace quoril {

namespace {

double interval_seconds(std::uint32_t frame_rate) { return 1.0 / std::max<std::uint32_t>(frame_rate, 1); }

std::chrono::nanoseconds seconds_to_ns(double s) {
  return std::chrono::nanoseconds(saturating_round<std::int64_t>(s * 1e9));
}


}  // namespace

TimeClockPlan plan_time_clock(std::optional<Instant> last_step_at, Instant now, std::uint32_t frame_rate,
                              std::optional<PlaybackPolicy> policy) {
  const double interval = interval_seconds(frame_rate);
  const double elapsed =
      last_step_at ? std::chrono::duration<double>(now - *last_step_at).count() : interval;
  if (!(elapsed >= interval)) return {0, last_step_at};
  const double ratio = std::floor(elapsed / interval);
  const std::uint32_t n = std::max<std::uint32_t>(saturating_cast<std::uint32_t>(ratio), 1);
  const bool every_frame = policy == PlaybackPolicy::EveryFrame;
  const bool restart = !last_step_at || (every_frame ? n >= 2 : n > kMaxPlaybackStepsPerRedraw);
  if (restart) return {every_frame ? 1 : std::min(n, kMaxPlaybackStepsPerRedraw), now};
  // A redraw up to two intervals late (the machine busy for a moment) shows the frame it is
  // late for instead of skipping it: the clock keeps the frame rate's cadence, so the next
  // redraw comes at once and catches up. Frames are dropped only beyond that one interval of
  // slack, where playing on in real time cannot show them all.
  const std::uint32_t steps = every_frame ? 1 : std::max<std::uint32_t>(n - 1, 1);
  return {steps, *last_step_at + seconds_to_ns(steps * interval)};
}

std::chrono::nanoseconds time_clock_repaint_delay(std::optional<Instant> last_step_at, Instant now,
                                                  std::uint32_t frame_rate) {
  if (!last_step_at) return std::chrono::nanoseconds::zero();
  const Instant due = *last_step_at + seconds_to_ns(interval_seconds(frame_rate));
  return std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(due - now), std::chrono::nanoseconds::zero(),
                    seconds_to_ns(interval_seconds(frame_rate)));
}

std::chrono::nanoseconds audio_clock_repaint_delay(std::uint32_t frame_rate, double played_samples,
                                                   std::uint32_t sample_rate, float start_offset,
                                                   std::int64_t start_frame, std::int64_t frame) {
  const double interval = interval_seconds(frame_rate);
  const double due = audio_position_of_frame(frame_rate, sample_rate, start_offset, frame + 1, start_frame);
  const double wait = (due - played_samples) / std::max<std::uint32_t>(sample_rate, 1);
  if (!(wait > 0)) return std::chrono::nanoseconds::zero();
  // Each callback sets the clock right by as much as it came late, at times a millisecond or
  // two back: asked for the very moment the frame is due, the redraw would now and then come
  // just before it and draw the window for nothing. A few milliseconds after it is unseen.
  constexpr double kAfterDue = 0.003;
  return seconds_to_ns(std::min(wait + kAfterDue, interval));
}

std::int64_t audio_target_frame(std::uint32_t frame_rate, double played_samples, std::uint32_t sample_rate,
                                float start_offset, std::int64_t start_frame) {
  const double rate = std::max<std::uint32_t>(frame_rate, 1);
  const double seconds = played_samples / std::max<std::uint32_t>(sample_rate, 1) - start_offset;
  return saturating_cast<std::int64_t>(std::floor(rate * seconds + static_cast<double>(start_frame)));
}

double audio_position_of_frame(std::uint32_t frame_rate, std::uint32_t sample_rate, float start_offset,
                               std::int64_t frame, std::int64_t start_frame) {
  return std::max<std::uint32_t>(sample_rate, 1) *
         (start_offset + static_cast<double>(frame - start_frame) / std::max<std::uint32_t>(frame_rate, 1));
}

double audio_clock_position(const std::optional<AudioCallbackMark>& mark, double position, std::uint32_t sample_rate,
                            Instant now) {
  if (!mark || mark->to != position || !(mark->to >= mark->from)) return position;
  const double since = std::max(std::chrono::duration<double>(now - mark->at).count(), 0.0);
  // A callback that comes late (its thread kept waiting on a busy machine) does not hold the
  // clock: the device goes on playing what it holds, one more buffer at least.
  return std::clamp(mark->from + since * std::max<std::uint32_t>(sample_rate, 1), mark->from,
                    mark->to + (mark->to - mark->from));
}

namespace {

enum class StepEnd : std::uint8_t { Continue, Wrapped, EndOfTimeline };

// One playback step: the next frame, or the end of a play-once timeline. A step followed by
// another in the same redraw only passes its frame: it would never be on screen, and putting
// its picture on the canvas costs a late redraw, when the cores are short, as much as the
// frame shown.
StepEnd step_once(PlaybackHost& host, std::int64_t& landed, bool shown) {
  const std::int64_t before = host.current_frame();
  const auto next = host.next_playback_frame();
  if (!next) return StepEnd::EndOfTimeline;
  landed = *next;
  // Outside Ping Pong, a step that lands on a frame not after the one before wrapped to the
  // range's start; Ping Pong walks back a frame at a time, which is no jump.
  const bool wrapped = !host.ping_pong() && *next <= before;
  // The steps end at a wrap: its frame is the one shown.
  if (shown || wrapped) host.go_to_frame(*next);
  else host.pass_frame(*next);
  return wrapped ? StepEnd::Wrapped : StepEnd::Continue;
}

}  // namespace

void advance_playback(PlaybackHost& host, std::optional<Instant>& last_step_at, Instant now) {
  auto stop = [&] {
    host.stop_playback();
    last_step_at.reset();
    host.stop_audio();
  };
  if (!host.playback_allowed() || !host.playing()) {
    if (host.playing()) stop();
    last_step_at.reset();
    return;
  }
  const std::uint32_t rate = host.frame_rate();
  const auto audio = host.audio_clock();
  std::uint32_t steps = kMaxPlaybackStepsPerRedraw;
  std::int64_t target = 0;
  if (audio) {
    target = audio_target_frame(rate, audio->played_samples, audio->sample_rate, audio->start_offset,
                                audio->start_frame);
  } else {
    const TimeClockPlan plan = plan_time_clock(last_step_at, now, rate, host.policy());
    if (plan.steps == 0) return;
    steps = plan.steps;
    last_step_at = plan.last_step_at;
  }
  if (audio) {
    // The same slack under the audio clock: one frame behind the sound is shown, not skipped;
    // the redraw after it, due at once, catches up.
    const std::int64_t behind = target - host.current_frame();
    steps = behind >= 2 ? std::uint32_t(std::min<std::int64_t>(behind - 1, kMaxPlaybackStepsPerRedraw))
                        : std::uint32_t(std::max<std::int64_t>(behind, 0));
  }
  for (std::uint32_t i = 0; i < steps; ++i) {
    std::int64_t landed = 0;
    const StepEnd end = step_once(host, landed, i + 1 == steps);
    if (end == StepEnd::EndOfTimeline) {
      // A play-once timeline rests on its last frame, shown.
      host.show_passed_frame();
      stop();
      return;
    }
    if (end == StepEnd::Wrapped) {
      // Playback wrapped to the start of its range: the audio follows it there.
      if (audio) {
        host.seek_audio(audio_position_of_frame(rate, audio->sample_rate, audio->start_offset, landed,
                                                audio->start_frame));
      } else {
        host.resync_playback_audio(landed);
      }
      break;
    }
  }
  if (audio) last_step_at = now;
}

}  // namespace quoril
