// The audio player of the document in front: it follows the timeline's audio track, decodes
// its bytes on a thread of its own (never waited on by a frame), opens the default output
// device through SDL2 audio once the sound is decoded, and plays it in step with the
// timeline through the mixer, whose position is also the clock of playback.
//
// A failure never touches the document: why the sound could not be read or decoded, or why
// no device plays it, is kept in the player; exports decode the track themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_parts.h"
#include "animation/audio/audio_decode.h"
#include "animation/audio/audio_mixer.h"
#include "animation/timeline.h"
#include "app/animation/playback.h"

namespace quoril {

struct App;
struct AudioDecodeSlot;
struct AudioOutput;

struct AudioPlayer {
  AudioPlayer();
  AudioPlayer(AudioPlayer&&) noexcept;
  AudioPlayer& operator=(AudioPlayer&&) noexcept;
  ~AudioPlayer();  // closes the device; a running decode finishes on its own and is dropped

  std::optional<std::string> source_key;
  std::optional<std::string> source_message;  // the track could not be read or decoded
  std::optional<std::string> output_message;  // no device plays it
  std::shared_ptr<AudioDecodeSlot> decoding;
  std::optional<DecodedAudio> decoded;
  std::unique_ptr<AudioOutput> output;  // the open device and its mixer
  // The timeline row's waveform of the decoded sound and what it was computed for.
  std::shared_ptr<const AudioPeaks> waveform;
  AudioWaveformKey waveform_key;
};

// The key that tells whether the player must load again: the embedded buffer's identity and
// length with its name, or the linked path.
std::string audio_source_key(const AudioTrack& track);

// Once per frame: loads a changed track, collects a finished decode, and keeps the mixer's
// gain and audible window on the track's current values.
void sync_audio_player(AnimationPart& app);

// The playback contract, all on the main thread; each does nothing without an open output.
void start_playback_audio(AnimationPart& app);  // at the current frame, or stops when not allowed
void stop_playback_audio(AnimationPart& app);
void scrub_playback_audio(AnimationPart& app, std::uint32_t frame);  // one frame of sound while stopped
// The audio clock while the mixer plays continuously.
std::optional<PlaybackHost::AudioClock> playback_audio_clock(AnimationPart& app);
void seek_playback_audio(AnimationPart& app, double position);

}  // namespace quoril
