/*
 * Plays decoded audio into device buffers from a moving position counted in source frames, and
 * converts between that position and animation frames. The audio callback runs one of the two
 * render functions while another thread changes placement or seeks through the mixer's atomics.
 * seek_audio and render agree through two of these, seeks and storing, so a buffer in progress
 * cannot undo a seek. The waveform and the scrub test use the same audible window as playback.
 */
#include "animation/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace quoril {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Integer division drops an incomplete last frame: 7 values in 2 channels are 3 frames.
double whole_frames(const AudioMixer& m) {
  return m.channels == 0 ? 0.0 : static_cast<double>(m.samples->size() / m.channels);
}

// Renders chunk by chunk; `put(chunk, values)` writes one device frame from the per-source-
// channel values (already gained), `silence(from)` clears the rest of the buffer.
template <class Sample, class Convert>
void render(AudioMixer& m, double ratio, std::uint32_t device_channels, std::span<Sample> out, Convert convert) {
  const std::size_t width = std::max<std::uint32_t>(device_channels, 1);
  // Read first: a seek counted after this makes the callback store nothing.
  const std::uint64_t seeks = m.seeks.load();
  if (!m.playing.load(kRelaxed)) {
    std::fill(out.begin(), out.end(), Sample{});
    return;
  }
  const double stop_at = m.stop_at.load(kRelaxed);
  const double end = m.end.load(kRelaxed);
  double limit = std::min(stop_at, end);
  if (std::isnan(limit)) limit = stop_at;
  const double start = m.start.load(kRelaxed);
  const float gain = m.gain.load(kRelaxed);
  const std::vector<float>& s = *m.samples;
  const std::uint64_t c_count = std::max<std::uint64_t>(m.channels, 1);
  const bool enough = s.size() >= c_count;
  double position = m.position.load(kRelaxed);
  // Interpolates between source frame i and the next: position 10.25 gives three quarters of frame
  // 10 and one quarter of frame 11. The last frame has no successor and is held.
  const auto value = [&](std::uint64_t i, std::uint64_t c, double t) {
    const std::uint64_t ia = i * c_count + c;
    const float a = ia < s.size() ? s[ia] : 0.0f;
    const std::uint64_t ib = (i + 1) * c_count + c;
    const float b = ib < s.size() ? s[ib] : a;
    return (a + (b - a) * static_cast<float>(t)) * gain;
  };
  bool stopped = false;
  for (std::size_t at = 0; at < out.size(); at += width) {
    const std::size_t n = std::min(width, out.size() - at);
    // The limit itself is not played. The rest of the buffer is silenced, and playback stops
    // unless a seek came in meanwhile.
    if (position >= limit) {
      stopped = true;
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), Sample{});
      break;
    }
    // Before the window the output is silent but the position still advances, so the sound comes
    // in on time. Negative positions must not reach the unsigned conversion below.
    if (position < start || position < 0 || !enough) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), n, Sample{});
    } else {
      const double fi = std::floor(position);
      const auto i = static_cast<std::uint64_t>(fi);
      const double t = position - fi;
      if (c_count == 1) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), n, convert(value(i, 0, t)));
      } else if (n == 1) {
        float sum = 0.0f;
        for (std::uint64_t c = 0; c < c_count; ++c) sum += value(i, c, t);
        out[at] = convert(sum / static_cast<float>(c_count));
      } else {
        // Surplus device channels repeat the last source channel: stereo on six outputs plays
        // channel 0 once and channel 1 five times.
        for (std::size_t k = 0; k < n; ++k) out[at + k] = convert(value(i, std::min<std::uint64_t>(k, c_count - 1), t));
      }
    }
    // The ratio is source frames per device frame: 44100 Hz audio on a 48000 Hz device needs
    // 0.91875.
    position += ratio;
  }
  // Runs before storing is set, so a seek made from this hook does not wait for itself, and its
  // position is kept.
  if (m.rendered) m.rendered(m);
  // Sequentially consistent with seek_audio's count and wait: either the seek is seen here,
  // or the seek sees `storing` (or its clearing) and stores after this.
  m.storing.store(true);
  if (m.seeks.load() == seeks) {
    m.position.store(position, kRelaxed);
    if (stopped) m.playing.store(false, kRelaxed);
  }
  m.storing.store(false);
}

}  // namespace

std::shared_ptr<AudioMixer> make_audio_mixer(const DecodedAudio& audio) {
  auto m = std::make_shared<AudioMixer>();
  m->samples = audio.samples ? audio.samples : std::make_shared<const std::vector<float>>();
  m->channels = std::max<std::uint64_t>(audio.channels, 1);
  m->sample_rate = std::max<std::uint32_t>(audio.sample_rate, 1);
  m->end.store(whole_frames(*m), kRelaxed);
  return m;
}

void render_audio_f32(AudioMixer& mixer, double ratio, std::uint32_t device_channels, std::span<float> out) {
  render(mixer, ratio, device_channels, out, [](float v) { return v; });
}

void render_audio_i16(AudioMixer& mixer, double ratio, std::uint32_t device_channels, std::span<std::int16_t> out) {
  render(mixer, ratio, device_channels, out, [](float v) {
    // Full scale 1.0 becomes 32768, one more than fits, and gain can go beyond that, so the clamp
    // comes before the cast.
    return static_cast<std::int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
  });
}

std::pair<double, double> audible_window(const AudioPlacement& p, std::uint64_t frames, std::uint32_t rate) {
  const double r = std::max<std::uint32_t>(rate, 1);
  const double duration = static_cast<double>(frames) / r;
  // Trims are in seconds. Ten seconds at 48000 Hz with 2 off the start and 3 off the end give
  // 96000 to 336000. Trims that overlap give an empty window, since the end is held at the start.
  const double s = std::min<double>(p.trim_start, duration);
  const double e = std::max<double>(duration - p.trim_end, s);
  return {s * r, e * r};
}

AudioPeaks audio_waveform(const DecodedAudio& audio, const AudioWaveformKey& key) {
  // Starting from zero makes each pair include silence: values from 0.2 to 0.6 give 0 and 0.6.
  AudioPeaks peaks(key.frame_count, {0.0f, 0.0f});
  const std::uint64_t frames = audio.samples ? audio.frames() : 0;
  if (frames == 0) return peaks;
  const double rate = std::max<std::uint32_t>(audio.sample_rate, 1);
  const double fps = std::max<std::uint32_t>(key.frame_rate, 1);
  const double per_frame = rate / fps;
  // About 64 probes per animation frame: 48000 Hz at 24 fps is 2000 source frames, probed in steps
  // of 31.25.
  const double step = std::max(1.0, per_frame / 64.0);
  const AudioPlacement placement{key.start_frame, key.trim_start, key.trim_end};
  const auto [lo, hi] = audible_window(placement, frames, audio.sample_rate);
  const std::vector<float>& v = *audio.samples;
  const std::size_t channels = audio.channels;
  for (std::uint32_t j = 0; j < key.frame_count; ++j) {
    const double w0 = (static_cast<double>(std::int64_t{j} - key.start_frame) / fps + key.trim_start) * rate;
    const double w1 = w0 + per_frame;
    if (!(hi > w0 && w1 > lo)) continue;
    auto& [low, high] = peaks[j];
    const double end = std::min(w1, hi);
    for (double p = std::max(w0, lo); p < end; p += step) {
      const auto i = p < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(p);
      if (i >= frames) break;
      float sum = 0.0f;
      for (std::size_t c = 0; c < channels; ++c) sum += v[i * channels + c];
      const float mean = sum / static_cast<float>(channels);
      if (std::isnan(mean)) continue;
      low = std::min(low, mean);
      high = std::max(high, mean);
    }
  }
  return peaks;
}

// With start frame 10, a start trim of 0.5 s, 24 fps and 48000 Hz, frame 34 lies at 48000 * (0.5 +
// 1) = 72000.
double audio_position_at_frame(const AudioPlacement& p, std::int64_t frame, std::uint32_t fps, std::uint32_t rate) {
  const double f = std::max<std::uint32_t>(fps, 1);
  const double r = std::max<std::uint32_t>(rate, 1);
  return r * (p.trim_start + static_cast<double>(frame - p.start_frame) / f);
}

std::int64_t frame_heard_at(const AudioPlacement& p, double position, std::uint32_t fps, std::uint32_t rate) {
  const double f = std::max<std::uint32_t>(fps, 1);
  const double r = std::max<std::uint32_t>(rate, 1);
  // The inverse of audio_position_at_frame. It needs floor because a cast rounds towards zero:
  // -0.5 belongs to frame -1, not 0.
  const double heard = std::floor(f * (position / r - p.trim_start) + static_cast<double>(p.start_frame));
  if (std::isnan(heard)) return 0;
  // Casting a double outside the integer's range is undefined, and 2^63 is about 9.22e18, so such
  // values are pinned first.
  if (heard >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (heard <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(heard);
}

void apply_audio_placement(AudioMixer& m, const AudioPlacement& p) {
  const auto frames = static_cast<std::uint64_t>(whole_frames(m));
  const auto [s, e] = audible_window(p, frames, m.sample_rate);
  const float gain = std::isfinite(p.gain) ? std::clamp(p.gain, 0.0f, 2.0f) : 1.0f;
  // Muting only sets the gain to zero, so the position keeps running and unmuting is in step.
  m.gain.store(p.muted ? 0.0f : gain, kRelaxed);
  m.start.store(s, kRelaxed);
  m.end.store(e, kRelaxed);
}

void seek_audio(AudioMixer& m, double position, double stop_at) {
  const auto store = [&] {
    m.position.store(position, kRelaxed);
    m.stop_at.store(stop_at, kRelaxed);
    m.playing.store(true, kRelaxed);
  };
  // Stored before the count too: a callback that starts after the count reads the new
  // position, so the position it stores back follows the seek.
  store();
  // The count makes a callback already under way drop its position; the wait below covers one that
  // had passed its check.
  m.seeks.fetch_add(1);
  while (m.storing.load()) std::this_thread::yield();
  // Repeated because such a callback may have written its old position, or cleared playing, over
  // the first store.
  store();
}

void start_audio_at_frame(AudioMixer& m, const AudioPlacement& p, std::int64_t frame, std::uint32_t fps) {
  seek_audio(m, audio_position_at_frame(p, frame, fps, m.sample_rate));
}

bool scrub_audio_frame(AudioMixer& m, const AudioPlacement& p, std::int64_t frame, std::uint32_t fps) {
  const auto frames = static_cast<std::uint64_t>(whole_frames(m));
  const auto [s, e] = audible_window(p, frames, m.sample_rate);
  const double h = audio_position_at_frame(p, frame, fps, m.sample_rate);
  const double w = static_cast<double>(m.sample_rate) / std::max<std::uint32_t>(fps, 1);
  // False when frame and window do not meet. With the numbers at audio_position_at_frame, frame 9
  // spans 22000 to 24000 and the window starts at 24000, so nothing is played.
  if (s >= h + w || h >= e) return false;
  seek_audio(m, std::max(h, s), std::min(h + w, e));
  return true;
}

}  // namespace quoril
