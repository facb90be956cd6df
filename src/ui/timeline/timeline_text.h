// The timeline's readout texts, shared by the transport bar and the audio track panel:
// clock times, the frame and time readout and the audio track's status line. Pure
// functions, no toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quoril {

// Whole minutes, a colon and the seconds with one decimal padded to four characters:
// 65.3 s reads "1:05.3". Negative, infinite or not-a-number times read "0:00.0".
std::string clock_text(double seconds);

// "Frame {} / {}   {} / {}": the current frame one-based, the frame count (at least 1), the
// current time and the duration at the frame rate (0 read as 1).
std::string frame_time_text(std::uint32_t frame_count, std::uint32_t current_frame, std::uint32_t frame_rate);

// What the timeline shows of the document's audio track.
struct AudioTrackView {
  std::string name;
  std::optional<std::string> problem;  // why the sound cannot be used
  std::int64_t start_frame = 0;        // counted from 0; negative starts before the first frame
  float trim_start = 0, trim_end = 0;  // seconds cut from either end
  float duration = 0;                  // seconds of the decoded file; 0 or less while unknown
  float volume = 1;
  bool embedded = false;
  bool decoding = false;
  bool muted = false;
  bool scrub = false;  // the audio-scrub preference
  // Per timeline frame, the lowest and highest value heard there (-1..1); none until decoded.
  std::shared_ptr<const std::vector<std::pair<float, float>>> waveform;
};

// The status line: the problem, else "Decoding audio" until a duration is known, else the
// duration and where the bytes live.
std::string audio_status_text(const AudioTrackView& audio);

// The frames the trimmed clip covers, [first, end), at the frame rate (0 read as 1).
struct FrameSpan {
  std::int64_t first = 0;
  std::int64_t end = 0;
};
FrameSpan audio_clip_frames(const AudioTrackView& audio, std::uint32_t frame_rate);

}  // namespace quoril
