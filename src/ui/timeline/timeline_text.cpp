/*
 * Turns frame counts, frame rates and audio track state into the timeline's texts and the clip's
 * frame range, keeping no state between calls.
 */
#include "ui/timeline/timeline_text.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/numeric.h"
#include "ui/commands/localisation.h"

namespace quoril {

std::string clock_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Rounded to tenths first, so 59.96 s reads 1:00.0 and never 0:60.0.
  const auto tenths = saturating_round<std::int64_t>(seconds * 10.0);
  // 125.27 s arrives as 1253 tenths: 2 minutes and a rest of 53, so "2:05.3".
  const std::int64_t minutes = tenths / 600;
  const std::int64_t rest = tenths % 600;
  return fmt::format("{}:{:02}.{}", minutes, rest / 10, rest % 10);
}

std::string frame_time_text(std::uint32_t frame_count, std::uint32_t current_frame, std::uint32_t frame_rate) {
  const double rate = std::max<std::uint32_t>(frame_rate, 1);
  const std::uint32_t count = std::max<std::uint32_t>(frame_count, 1);
  // Widened to 64 bits before adding, so the largest frame index does not wrap to 0.
  const std::string frame = std::to_string(std::uint64_t{current_frame} + 1), total = std::to_string(count);
  const std::string now = clock_text(current_frame / rate), length = clock_text(count / rate);
  return tr_args("tl_bar.readout", {{"frame", frame}, {"count", total}, {"time", now}, {"length", length}});
}

std::string audio_status_text(const AudioTrackView& audio) {
  if (audio.problem) return *audio.problem;
  // The negated test also catches a not-a-number duration.
  if (audio.decoding || !(audio.duration > 0)) return std::string(tr("tl_popup.audio_decoding"));
  return tr_args(audio.embedded ? "tl_popup.audio_embedded_status" : "tl_popup.audio_linked_status",
                 {{"seconds", fmt::format("{:.1f}", audio.duration)}});
}

FrameSpan audio_clip_frames(const AudioTrackView& audio, std::uint32_t frame_rate) {
  const double rate = std::max<std::uint32_t>(frame_rate, 1);
  // Negative trims count as zero, and trims longer than the sound leave an empty span. 2.5 s less
  // 0.25 s at rate 25 is 56.25 frames, rounded up to 57, so a clip starting at -10 spans [-10,
  // 47).
  const double heard = std::max(0.0, static_cast<double>(audio.duration) - std::max(0.0f, audio.trim_start) -
                                          std::max(0.0f, audio.trim_end));
  const auto frames = saturating_cast<std::int64_t>(std::ceil(heard * rate));
  return {audio.start_frame, audio.start_frame + frames};
}

}  // namespace quoril
