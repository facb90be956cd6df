// Audio files decoded from memory: a WAV made here comes out sample for sample; the other
// formats (made by FFmpeg's own encoder when it is installed) keep their rate, channels and
// length; bad input gets its sentence and never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "animation/audio/audio_decode.h"
#include "files/syscall_hooks.h"

namespace quoril {
namespace {

// A 16-bit PCM WAV of the given interleaved samples.
std::vector<std::uint8_t> wav_bytes(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::uint16_t channels) {
  std::vector<std::uint8_t> out;
  // Bytes are pushed lowest first by shifting, so the little-endian layout doesn't depend on the
  // machine running the test.
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { out.push_back(static_cast<std::uint8_t>(v)); out.push_back(static_cast<std::uint8_t>(v >> 8)); };
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own eight leading bytes: a 44-byte header less 8 gives 36, plus
  // the samples.
  u32(36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  // Bytes per second, then bytes per sample frame. For 22050 Hz stereo these are 88200 and 4.
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (std::int16_t s : samples) u16(static_cast<std::uint16_t>(s));
  return out;
}

TEST(AudioDecode, WavComesOutSampleForSample) {
  std::vector<std::int16_t> samples;
  // Odd indexes are negated, and odd indexes are the right channel, so swapped or mixed channels
  // would fail the comparison. The peak of 12000 stays well inside 16 bits.
  for (int i = 0; i < 2000; ++i) samples.push_back(static_cast<std::int16_t>(std::lround(12000 * std::sin(i * 0.05)) * (i % 2 ? -1 : 1)));
  const auto decoded = decode_audio(wav_bytes(samples, 22050, 2), "wav");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->sample_rate, 22050u);
  EXPECT_EQ(decoded->channels, 2u);
  ASSERT_EQ(decoded->samples->size(), samples.size());
  // Dividing by 32768, a power of two, is exact in float, so the full negative value would map to
  // -1.0.
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_FLOAT_EQ((*decoded->samples)[i], samples[i] / 32768.0f) << i;
  // The hint only helps the probe: a wrong or missing one still finds the WAV.
  EXPECT_TRUE(decode_audio(wav_bytes(samples, 22050, 2), ""));
  EXPECT_TRUE(decode_audio(wav_bytes(samples, 22050, 2), "mp3"));
}

TEST(AudioDecode, BadInputIsRefusedWithItsReason) {
  const std::vector<std::uint8_t> garbage(3000, 0x5A);
  const auto header_only = wav_bytes({}, 44100, 1);
  auto truncated = wav_bytes(std::vector<std::int16_t>(1000, 300), 8000, 1);
  // The full file is 44 + 2000 = 2044 bytes; half is 1022, which leaves 978 bytes or 489 samples
  // while the header still promises 1000. Decoding must succeed with what is there.
  truncated.resize(truncated.size() / 2);
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* error;  // start of the error; null when a shorter decode is right
  };
  const Case cases[] = {
      {{}, "the audio file is empty"},
      {garbage, "not a supported audio file: "},
      {header_only, "the audio file decoded to nothing"},
      {truncated, nullptr},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_audio(c.bytes, "wav");
    if (!c.error) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_LT(decoded->frames(), 1000u);
      continue;
    }
    ASSERT_FALSE(decoded);
    // Only the start is compared, because the garbage case's message continues after the colon
    // with further detail.
    EXPECT_TRUE(decoded.error().starts_with(c.error)) << decoded.error();
  }
}

TEST(AudioDecode, CompressedFormatsThroughFfmpegsDecoders) {
  // The shell's exit status tells whether the program exists; without it there is nothing to make
  // the inputs with, so the test is skipped rather than failed.
  if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  test::ScratchFolder dir;
  for (const char* ext : {"mp3", "m4a", "flac", "ogg"}) {
    SCOPED_TRACE(ext);
    const auto path = dir / (std::string("tone.") + ext);
    // FFmpeg picks the container and encoder from the file's extension, so one command serves all
    // four formats.
    const std::string command = "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 -ac 2 '" +
                                path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto bytes = read_audio_file(path);
    ASSERT_TRUE(bytes) << bytes.error();
    const auto decoded = decode_audio(*bytes, audio_extension_hint(path));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->sample_rate, 44100u);
    EXPECT_EQ(decoded->channels, 2u);
    // Lossy encoders work in fixed blocks and may pad the ends, so the length is allowed to be off
    // by 0.06 s, about 2646 frames. Rate and channels must match exactly.
    EXPECT_NEAR(static_cast<double>(decoded->frames()) / 44100.0, 1.5, 0.06);
  }
}

TEST(AudioDecode, LinkedFilesAreReadOnlyWhenRegular) {
  test::ScratchFolder dir;
  const auto fifo = dir / "pipe.wav";
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here. A
  // reader that didn't refuse it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_audio_file(fifo).error(), "could not read " + fifo.string() + ": not a regular file");
  EXPECT_TRUE(read_audio_file(dir / "gone.wav").error().starts_with("could not read "));
  struct Hint {
    const char* name;
    const char* hint;
  };
  // The hint is the lower-cased text after the last dot. A leading dot alone starts a hidden name,
  // not an extension, and a trailing dot gives an empty hint.
  for (const Hint h : {Hint{"a.WAV", "wav"}, {"song.final.Mp3", "mp3"}, {".hidden", ""}, {"noext", ""}, {"end.", ""}})
    EXPECT_EQ(audio_extension_hint(h.name), h.hint) << h.name;
}

}  // namespace
}  // namespace quoril
