// The mixer that plays the timeline's decoded audio inside the output device's callback,
// and the timing rules that tie the audio track to timeline frames.
//
// The main thread steers the mixer only by writing its atomic fields (position, stop, the
// audible window, gain, playing); the callback reads them, resamples linearly, maps source
// channels onto device channels and writes the position back. There is no lock and no
// allocation in the callback, and the callback holds its own reference to the samples, so
// dropping the player never frees memory it is reading.
//
// A seek (seek_audio) always wins over a callback running meanwhile: it counts itself in
// `seeks` first, and a callback that sees the count moved since it began stores nothing. The
// callback never waits; a seek that lands while a callback is storing (a few stores, marked
// by `storing`) waits those out and stores after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "animation/audio/audio_decode.h"

namespace quoril {

struct AudioMixer {
  std::shared_ptr<const std::vector<float>> samples;
  std::uint64_t channels = 1;
  std::uint32_t sample_rate = 1;
  std::atomic<double> position{0.0};  // source frames, fractional
  std::atomic<double> stop_at{std::numeric_limits<double>::infinity()};
  std::atomic<double> start{0.0};  // first audible position
  std::atomic<double> end{0.0};    // where the audible window ends
  std::atomic<float> gain{1.0f};
  std::atomic<bool> playing{false};
  std::atomic<std::uint64_t> seeks{0};
  std::atomic<bool> storing{false};
  // Called by the callback between rendering and storing its position, when set; lets a test
  // hold a callback there while another thread seeks.
  void (*rendered)(AudioMixer&) = nullptr;
};

std::shared_ptr<AudioMixer> make_audio_mixer(const DecodedAudio& audio);

// One device buffer of `device_channels` interleaved samples; `ratio` is source frames per
// device frame. Silence while not playing; at the stop limit playing clears itself.
void render_audio_f32(AudioMixer& mixer, double ratio, std::uint32_t device_channels, std::span<float> out);
void render_audio_i16(AudioMixer& mixer, double ratio, std::uint32_t device_channels, std::span<std::int16_t> out);

// Where the audio track sits on the timeline: its start frame, the seconds cut from both
// ends, its gain and mute.
struct AudioPlacement {
  std::int64_t start_frame = 0;
  float trim_start = 0.0f;
  float trim_end = 0.0f;
  float gain = 1.0f;
  bool muted = false;
};

// The audible window in source frames: [min(trim_start, D), max(D - trim_end, that)) × rate.
std::pair<double, double> audible_window(const AudioPlacement& placement, std::uint64_t frames, std::uint32_t rate);
// The source position heard at the start of timeline frame `frame`.
double audio_position_at_frame(const AudioPlacement& placement, std::int64_t frame, std::uint32_t fps,
                               std::uint32_t rate);
// The frame heard at source position `position` (saturated; not a number gives 0).
std::int64_t frame_heard_at(const AudioPlacement& placement, double position, std::uint32_t fps, std::uint32_t rate);

// The timeline's picture of the sound: per timeline frame the lowest and highest value of the
// channels' mean heard on that frame, sampled at most 64 times a frame, (0, 0) where nothing
// is heard. Gain and mute do not change it, so it is computed again only when the placement,
// the trims, the frame rate or the frame count change.
struct AudioWaveformKey {
  std::int64_t start_frame = 0;
  float trim_start = 0.0f;
  float trim_end = 0.0f;
  std::uint32_t frame_rate = 0;
  std::uint32_t frame_count = 0;
  bool operator==(const AudioWaveformKey&) const = default;
};
using AudioPeaks = std::vector<std::pair<float, float>>;
AudioPeaks audio_waveform(const DecodedAudio& audio, const AudioWaveformKey& key);

// Plays from `position` (source frames) up to `stop_at`, whatever a running callback stores.
void seek_audio(AudioMixer& mixer, double position, double stop_at = std::numeric_limits<double>::infinity());

// Per frame: the mixer's gain and window follow the track (volume clamped to 0..2, 0 muted).
void apply_audio_placement(AudioMixer& mixer, const AudioPlacement& placement);
// Continuous playback from `frame` on.
void start_audio_at_frame(AudioMixer& mixer, const AudioPlacement& placement, std::int64_t frame, std::uint32_t fps);
// One timeline frame of sound at `frame`, when that frame's window reaches the audible part;
// false (the mixer unchanged) when it does not.
bool scrub_audio_frame(AudioMixer& mixer, const AudioPlacement& placement, std::int64_t frame, std::uint32_t fps);

}  // namespace quoril
