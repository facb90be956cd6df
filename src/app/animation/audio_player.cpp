#include "app/animation/audio_player.h"

#include <SDL.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "animation/timeline.h"
#include "app/animation/animation_host.h"
#include "app/app.h"
#include "app/live_document.h"
#include "app/animation/timeline_host.h"
#include "common/utf8_lossy.h"
#include "platform/window.h"

namespace quoril {

// The decode thread's result, shared with the detached thread so a replaced source never
// makes a frame wait.
struct AudioDecodeSlot {
  std::mutex mutex;
  std::optional<std::expected<DecodedAudio, std::string>> result;
  std::atomic<bool> done{false};
};

// What the last callback rendered and when, for the audio clock between callbacks. The
// callback writes it under a sequence count (odd while it writes), so it never waits on the
// main thread, which reads it again when the count moved meanwhile.
struct AudioCallbackMarkSlot {
  std::atomic<std::uint32_t> sequence{0};
  std::atomic<double> from{0.0};
  std::atomic<double> to{0.0};
  std::atomic<std::int64_t> at_ns{0};

  void write(double f, double t, Instant at) {
    const std::uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    from.store(f, std::memory_order_relaxed);
    to.store(t, std::memory_order_relaxed);
    at_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count(),
                std::memory_order_relaxed);
    sequence.store(s + 2, std::memory_order_release);
  }
  std::optional<AudioCallbackMark> read() const {
    for (int tries = 0; tries < 8; ++tries) {
      const std::uint32_t s = sequence.load(std::memory_order_acquire);
      if (s == 0) return std::nullopt;  // no callback yet
      if (s % 2 != 0) continue;
      AudioCallbackMark mark{from.load(std::memory_order_relaxed), to.load(std::memory_order_relaxed),
                             Instant(std::chrono::nanoseconds(at_ns.load(std::memory_order_relaxed)))};
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence.load(std::memory_order_relaxed) == s) return mark;
    }
    return std::nullopt;  // the callback keeps writing: the mixer's position is used as it is
  }
};

// What the device callback reads: its own reference to the mixer, the rate ratio and the
// device's layout, fixed when the device opens; and the mark it leaves.
struct AudioCallbackState {
  std::shared_ptr<AudioMixer> mixer;
  double ratio = 1.0;
  std::uint32_t channels = 1;
  bool float_samples = true;
  AudioCallbackMarkSlot mark;
};

struct AudioOutput {
  SDL_AudioDeviceID device = 0;
  std::unique_ptr<AudioCallbackState> callback;
  ~AudioOutput() {
    // Closing waits for a callback that is running, so its state can go after it.
    if (device != 0) SDL_CloseAudioDevice(device);
  }
};

AudioPlayer::AudioPlayer() = default;
AudioPlayer::AudioPlayer(AudioPlayer&&) noexcept = default;
AudioPlayer& AudioPlayer::operator=(AudioPlayer&&) noexcept = default;
AudioPlayer::~AudioPlayer() = default;

namespace {

void audio_callback(void* user, Uint8* stream, int length) {
  auto* state = static_cast<AudioCallbackState*>(user);
  if (length <= 0) return;
  const Instant at = std::chrono::steady_clock::now();
  const std::uint64_t seeks = state->mixer->seeks.load();
  const double from = state->mixer->position.load(std::memory_order_relaxed);
  if (state->float_samples) {
    render_audio_f32(*state->mixer, state->ratio, state->channels,
                     std::span(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float)));
  } else {
    render_audio_i16(*state->mixer, state->ratio, state->channels,
                     std::span(reinterpret_cast<std::int16_t*>(stream),
                               static_cast<std::size_t>(length) / sizeof(std::int16_t)));
  }
  const double to = state->mixer->position.load(std::memory_order_relaxed);
  // A seek meanwhile leaves the position where it sought; this buffer no longer tells the
  // clock anything, and the clock reads the position as it is until the next callback.
  if (state->mixer->seeks.load() == seeks) state->mark.write(from, to, at);
}

AudioPlacement placement_of(const AudioTrack& t) {
  return AudioPlacement{t.start_frame, t.trim_start, t.trim_end, t.gain, t.muted};
}

const AudioTrack* front_track(DocumentsPart& app) {
  if (!timeline_active(app) || !app.live->content.timeline.audio) return nullptr;
  return &*app.live->content.timeline.audio;
}

std::uint32_t front_fps(DocumentsPart& app) { return std::max<std::uint32_t>(app.live->content.timeline.frame_rate, 1); }

// Continuous sound plays only in real time and not in Ping Pong (it cannot play backwards).
bool continuous_audio_allowed(DocumentsPart& app) {
  const bool real_time = app.settings.playback_policy.value_or(PlaybackPolicy::RealTime) == PlaybackPolicy::RealTime;
  return real_time && app.live->content.timeline.playback_mode != PlaybackMode::PingPong;
}

// Opens the default output at its own rate and layout; the mixer stays silent until started.
void open_output(AudioPlayer& player, const DecodedAudio& audio) {
  player.output.reset();
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    player.output_message = fmt::format("no audio output device ({})", SDL_GetError());
    return;
  }
  auto state = std::make_unique<AudioCallbackState>();
  state->mixer = make_audio_mixer(audio);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(std::min<std::uint32_t>(std::max<std::uint32_t>(audio.sample_rate, 1), 192000));
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(std::clamp<std::uint16_t>(audio.channels, 1, 8));
  want.samples = 1024;
  want.callback = audio_callback;
  want.userdata = state.get();
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE | SDL_AUDIO_ALLOW_FORMAT_CHANGE);
  if (device == 0) {
    player.output_message = fmt::format("could not open the audio stream: {}", SDL_GetError());
    return;
  }
  auto output = std::make_unique<AudioOutput>();
  output->device = device;
  if (have.format != AUDIO_F32SYS && have.format != AUDIO_S16SYS) {
    player.output_message = "audio device has no default output format: Sample format is not supported; supported "
                            "formats are F32 and I16";
    return;  // the output closes the device as it goes
  }
  if (have.channels == 0 || have.freq <= 0) {
    player.output_message = "could not open the audio stream: the device has no channels or rate";
    return;
  }
  // The callback is paused until here, so its fixed state may still be filled in.
  state->float_samples = have.format == AUDIO_F32SYS;
  state->channels = have.channels;
  state->ratio = static_cast<double>(state->mixer->sample_rate) / static_cast<double>(have.freq);
  output->callback = std::move(state);
  SDL_PauseAudioDevice(device, 0);
  player.output_message.reset();
  player.output = std::move(output);
}

void collect_decoded(AudioPlayer& player) {
  std::shared_ptr<AudioDecodeSlot> slot = std::move(player.decoding);
  std::lock_guard lock(slot->mutex);
  if (!slot->result) {
    player.source_message = "the audio decoder crashed";
    return;
  }
  if (!*slot->result) {
    player.source_message = slot->result->error();
    return;
  }
  player.decoded = std::move(**slot->result);
  open_output(player, *player.decoded);
}

AudioMixer* mixer_of(AnimationPart& app) {
  AudioPlayer& p = animation_host(app).audio;
  return p.output && p.output->callback ? p.output->callback->mixer.get() : nullptr;
}

}  // namespace

std::string audio_source_key(const AudioTrack& track) {
  if (const auto* embedded = std::get_if<EmbeddedAudio>(&track.source))
    return fmt::format("embedded:{}:{}:{}", embedded->name, static_cast<const void*>(embedded->bytes.get()),
                       embedded->bytes ? embedded->bytes->size() : 0);
  const std::string& path = std::get<LinkedAudio>(track.source).path;
  return fmt::format("path:{}",
                     utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size())));
}

void sync_audio_player(AnimationPart& app) {
  AudioPlayer& player = animation_host(app).audio;
  const AudioTrack* track = front_track(app);
  if (!track) {
    if (player.source_key) player = AudioPlayer{};
    return;
  }
  std::string key = audio_source_key(*track);
  if (player.source_key != key) {
    player = AudioPlayer{};
    player.source_key = std::move(key);
    const auto* embedded = std::get_if<EmbeddedAudio>(&track->source);
    const auto* linked = std::get_if<LinkedAudio>(&track->source);
    std::shared_ptr<const std::vector<std::uint8_t>> bytes = embedded ? embedded->bytes : nullptr;
    std::string hint = audio_extension_hint(std::filesystem::path(embedded ? embedded->name : linked->path));
    if (!bytes) {
      auto read = read_audio_file(linked ? linked->path : std::string());
      if (!read) {
        player.source_message = read.error();
        return;
      }
      bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*read));
    }
    auto slot = std::make_shared<AudioDecodeSlot>();
    player.decoding = slot;
    try {
      std::thread([slot, bytes, hint = std::move(hint)] {
        auto result = decode_audio(*bytes, hint);
        {
          std::lock_guard lock(slot->mutex);
          slot->result = std::move(result);
        }
        slot->done.store(true, std::memory_order_release);
      }).detach();
    } catch (const std::system_error& e) {
      player.decoding.reset();
      player.source_message = fmt::format("could not start the audio decoder: {}", e.what());
      return;
    }
  }
  bool arrived = false;
  if (player.decoding && player.decoding->done.load(std::memory_order_acquire)) {
    collect_decoded(player);
    arrived = true;
    request_app_redraw(app);
  }
  if (AudioMixer* mixer = mixer_of(app)) {
    apply_audio_placement(*mixer, placement_of(*track));
    if (arrived && app.live->content.timeline.playing) start_playback_audio(app);
  }
  if (player.decoded) {
    const Timeline& t = app.live->content.timeline;
    const AudioWaveformKey wanted{track->start_frame, track->trim_start, track->trim_end,
                                  t.frame_rate, t.frame_count};
    if (!player.waveform || player.waveform_key != wanted) {
      player.waveform = std::make_shared<const AudioPeaks>(audio_waveform(*player.decoded, wanted));
      player.waveform_key = wanted;
    }
  }
}

void start_playback_audio(AnimationPart& app) {
  AudioMixer* mixer = mixer_of(app);
  const AudioTrack* track = front_track(app);
  if (!mixer || !track) return;
  if (!continuous_audio_allowed(app)) return stop_playback_audio(app);
  const AudioPlacement placement = placement_of(*track);
  apply_audio_placement(*mixer, placement);
  start_audio_at_frame(*mixer, placement, app.live->content.timeline.current_frame, front_fps(app));
}

void stop_playback_audio(AnimationPart& app) {
  if (AudioMixer* mixer = mixer_of(app)) mixer->playing.store(false, std::memory_order_relaxed);
}

void scrub_playback_audio(AnimationPart& app, std::uint32_t frame) {
  AudioMixer* mixer = mixer_of(app);
  const AudioTrack* track = front_track(app);
  if (!mixer || !track || track->muted || app.live->content.timeline.playing) return;
  if (!app.settings.audio_scrub.value_or(true)) return;
  (void)scrub_audio_frame(*mixer, placement_of(*track), frame, front_fps(app));
}

std::optional<PlaybackHost::AudioClock> playback_audio_clock(AnimationPart& app) {
  AudioMixer* mixer = mixer_of(app);
  const AudioTrack* track = front_track(app);
  // Only while the sound runs: before its start and after its end the time clock steps on.
  if (!mixer || !track || track->muted || !continuous_audio_allowed(app)) return std::nullopt;
  if (!mixer->playing.load(std::memory_order_relaxed)) return std::nullopt;
  const double position = mixer->position.load(std::memory_order_relaxed);
  const AudioOutput& output = *animation_host(app).audio.output;
  const double played = audio_clock_position(output.callback->mark.read(), position, mixer->sample_rate,
                                             std::chrono::steady_clock::now());
  return PlaybackHost::AudioClock{played, mixer->sample_rate, track->trim_start, track->start_frame};
}

void seek_playback_audio(AnimationPart& app, double position) {
  AudioMixer* mixer = mixer_of(app);
  if (mixer) seek_audio(*mixer, position);
}

}  // namespace quoril
