// The playback mixer as the device callback runs it: resampling, channel mapping, the
// audible window and stop limit, gain, and the timing rules that tie it to frames; the
// timeline's waveform of the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "animation/audio/audio_mixer.h"

namespace quoril {
namespace {

DecodedAudio audio_of(std::vector<float> samples, std::uint32_t rate, std::uint16_t channels) {
  return DecodedAudio{std::make_shared<const std::vector<float>>(std::move(samples)), rate, channels};
}

TEST(AudioMixer, ChannelMappingOntoTheDevice) {
  struct Case {
    const char* name;
    std::uint16_t source_channels;
    std::uint32_t device_channels;
    std::vector<float> expected;  // the first device frame
  };
  // Source frame 0: (0.2, 0.6) for stereo, 0.4 for mono.
  const Case cases[] = {
      {"stereo on mono: the mean", 2, 1, {0.4f}},
      {"mono on stereo: both the same", 1, 2, {0.4f, 0.4f}},
      {"stereo on six: the right repeats", 2, 6, {0.2f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mixer = make_audio_mixer(c.source_channels == 2 ? audio_of({0.2f, 0.6f, 0.2f, 0.6f}, 100, 2)
                                                         : audio_of({0.4f, 0.4f}, 100, 1));
    mixer->playing = true;
    std::vector<float> out(c.device_channels, -9.0f);
    render_audio_f32(*mixer, 1.0, c.device_channels, out);
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
  }
}

TEST(AudioMixer, InterpolatesAndStopsAtTheLimit) {
  auto mixer = make_audio_mixer(audio_of({0.0f, 1.0f, 0.0f, -1.0f}, 4, 1));
  mixer->playing = true;
  mixer->stop_at = 2.5;
  std::vector<float> out(8, -9.0f);
  render_audio_f32(*mixer, 0.5, 1, out);  // a device twice the source's rate
  const std::vector<float> expected = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_EQ(out, expected) << "the samples up to the limit, then silence";
  EXPECT_FALSE(mixer->playing.load()) << "the callback stopped itself";
  EXPECT_DOUBLE_EQ(mixer->position.load(), 2.5) << "the first chunk at the limit";

  std::fill(out.begin(), out.end(), -9.0f);
  render_audio_f32(*mixer, 0.5, 1, out);
  EXPECT_EQ(out, std::vector<float>(8, 0.0f)) << "not playing: silence, the position stays";
  EXPECT_DOUBLE_EQ(mixer->position.load(), 2.5);

  // Before the trimmed start it is silent while the position runs on.
  mixer->start = 2.0;
  mixer->stop_at = 100.0;
  mixer->position = 0.0;
  mixer->playing = true;
  std::vector<float> two(3, -9.0f);
  render_audio_f32(*mixer, 1.0, 1, two);
  EXPECT_EQ(two, (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_DOUBLE_EQ(mixer->position.load(), 3.0);
}

TEST(AudioMixer, GainOnFloatAndSixteenBitDevices) {
  auto mixer = make_audio_mixer(audio_of({1.0f, 1.0f}, 10, 1));
  apply_audio_placement(*mixer, AudioPlacement{0, 0.0f, 0.0f, 2.0f, false});
  mixer->playing = true;
  std::vector<float> f(1);
  render_audio_f32(*mixer, 0.0, 1, f);
  EXPECT_FLOAT_EQ(f[0], 2.0f) << "float output is not clamped";
  std::vector<std::int16_t> i(1);
  render_audio_i16(*mixer, 0.0, 1, i);
  EXPECT_EQ(i[0], 32767);
  apply_audio_placement(*mixer, AudioPlacement{0, 0.0f, 0.0f, 2.0f, true});
  render_audio_f32(*mixer, 0.0, 1, f);
  EXPECT_FLOAT_EQ(f[0], 0.0f) << "muted";
}

TEST(AudioMixer, FramesAndTheirSound) {
  // 48 kHz, 2 s, the sound starting on frame 10 from half a second in, at 24 fps.
  auto mixer = make_audio_mixer(audio_of(std::vector<float>(96000, 0.1f), 48000, 1));
  const AudioPlacement p{10, 0.5f, 0.5f, 1.0f, false};
  apply_audio_placement(*mixer, p);
  EXPECT_DOUBLE_EQ(mixer->start.load(), 24000.0);
  EXPECT_DOUBLE_EQ(mixer->end.load(), 72000.0);

  start_audio_at_frame(*mixer, p, 34, 24);
  EXPECT_DOUBLE_EQ(mixer->position.load(), 48000.0 * 1.5) << "frame 34 is one second into the sound";
  EXPECT_TRUE(std::isinf(mixer->stop_at.load()));
  EXPECT_EQ(frame_heard_at(p, mixer->position.load(), 24, 48000), 34);
  EXPECT_EQ(frame_heard_at(p, std::nan(""), 24, 48000), 0);

  mixer->playing = false;
  EXPECT_TRUE(scrub_audio_frame(*mixer, p, 12, 24));
  EXPECT_DOUBLE_EQ(mixer->position.load(), 24000.0 + 4000.0);
  EXPECT_DOUBLE_EQ(mixer->stop_at.load(), 24000.0 + 6000.0) << "one frame of sound";
  mixer->playing = false;
  const double before = mixer->position.load();
  EXPECT_FALSE(scrub_audio_frame(*mixer, p, 5, 24)) << "before the sound starts";
  EXPECT_FALSE(scrub_audio_frame(*mixer, p, 40, 24)) << "after the trimmed end";
  EXPECT_DOUBLE_EQ(mixer->position.load(), before);
  EXPECT_FALSE(mixer->playing.load());
}

// Holds a callback between its render and its store until the test opens it.
struct CallbackGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool open = false;
};
CallbackGate* gate = nullptr;

void hold_at_gate(AudioMixer&) {
  std::unique_lock lock(gate->mutex);
  gate->reached = true;
  gate->changed.notify_all();
  gate->changed.wait(lock, [] { return gate->open; });
}

TEST(AudioMixer, ASeekDuringACallbackWins) {
  // A ramp, so a rendered value tells where the mixer played from.
  std::vector<float> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  struct Case {
    const char* name;
    double playing_from;
    double stop_at;  // the callback reaches it when it is within its 64 frames
    double seek_to;
  };
  const Case cases[] = {
      {"a loop wrapping to its start while the sound plays on", 500.0, 1e9, 100.0},
      {"a play starting while a one-frame scrub stops itself", 300.0, 310.0, 600.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mixer = make_audio_mixer(audio_of(ramp, 100, 1));
    seek_audio(*mixer, c.playing_from, c.stop_at);
    CallbackGate held;
    gate = &held;
    mixer->rendered = hold_at_gate;
    std::thread callback([&] {
      std::vector<float> out(64);
      render_audio_f32(*mixer, 1.0, 1, out);
    });
    {
      std::unique_lock lock(held.mutex);
      held.changed.wait(lock, [&] { return held.reached; });
    }
    seek_audio(*mixer, c.seek_to);
    {
      std::lock_guard lock(held.mutex);
      held.open = true;
    }
    held.changed.notify_all();
    callback.join();
    mixer->rendered = nullptr;
    gate = nullptr;

    EXPECT_DOUBLE_EQ(mixer->position.load(), c.seek_to) << "the callback's own position was not stored";
    EXPECT_TRUE(mixer->playing.load()) << "the seek's play was not undone by the callback's stop";
    EXPECT_TRUE(std::isinf(mixer->stop_at.load()));
    std::vector<float> next(1);
    render_audio_f32(*mixer, 1.0, 1, next);
    EXPECT_FLOAT_EQ(next[0], static_cast<float>(c.seek_to) / 1000.0f) << "the next callback plays from the seek";
    EXPECT_DOUBLE_EQ(mixer->position.load(), c.seek_to + 1.0);
  }
}

TEST(AudioWaveform, EachFrameShowsTheSoundHeardOnIt) {
  // Two seconds at 100 Hz, stereo: the channels' mean is 0.6 for the first second and -0.4
  // for the second. At 10 frames a second each timeline frame hears ten source frames.
  std::vector<float> samples;
  for (int i = 0; i < 200; ++i) {
    samples.push_back(i < 100 ? 0.8f : -0.2f);
    samples.push_back(i < 100 ? 0.4f : -0.6f);
  }
  samples[2 * 150] = NAN;  // one broken value changes nothing
  const DecodedAudio audio = audio_of(samples, 100, 2);
  using Peak = std::pair<float, float>;
  const Peak up{0.0f, 0.6f}, down{-0.4f, 0.0f}, none{0.0f, 0.0f};
  struct Case {
    const char* what;
    AudioWaveformKey key;
    std::vector<std::pair<std::uint32_t, Peak>> expected;  // frame, peak
  };
  const Case cases[] = {
      {"starting at frame 2", {2, 0, 0, 10, 30}, {{0, none}, {1, none}, {2, up}, {11, up}, {12, down}, {21, down}, {22, none}}},
      {"half a second trimmed", {0, 0.5f, 0, 10, 30}, {{0, up}, {4, up}, {5, down}, {14, down}, {15, none}}},
      {"starting before frame 0", {-3, 0, 0, 10, 30}, {{0, up}, {6, up}, {7, down}, {17, none}}},
      {"the end trimmed", {0, 0, 1.5f, 10, 30}, {{0, up}, {4, up}, {5, none}}},
      {"all trimmed", {0, 0, 5, 10, 30}, {{0, none}, {10, none}}},
  };
  for (const Case& c : cases) {
    const AudioPeaks peaks = audio_waveform(audio, c.key);
    ASSERT_EQ(peaks.size(), 30u) << c.what;
    for (const auto& [frame, peak] : c.expected) {
      EXPECT_FLOAT_EQ(peaks[frame].first, peak.first) << c.what << ", frame " << frame;
      EXPECT_FLOAT_EQ(peaks[frame].second, peak.second) << c.what << ", frame " << frame;
    }
  }
  // A frame that straddles the change hears both halves.
  const AudioPeaks straddle = audio_waveform(audio, {0, 0.05f, 0, 10, 30});
  EXPECT_FLOAT_EQ(straddle[9].first, -0.4f);
  EXPECT_FLOAT_EQ(straddle[9].second, 0.6f);
  EXPECT_EQ(audio_waveform(audio_of({}, 100, 2), {0, 0, 0, 10, 4}), AudioPeaks(4, none)) << "no sound, no peaks";
}

}  // namespace
}  // namespace quoril
