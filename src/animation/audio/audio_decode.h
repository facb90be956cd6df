// Decoding an audio file held in memory into interleaved 32-bit float samples.
//
// FFmpeg reads the bytes through an in-memory reader only (no protocols, so a playlist or a
// concatenation list cannot make it open other files or URLs), and may only probe the
// containers and decoders a painting program's audio track needs. The decoded length is
// bounded as the decoding goes: a file that says little and decodes to a lot is refused.
// Every failure is one sentence naming what was wrong or which limit was hit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

// 256 MiB of f32 values: about 12 minutes of 48 kHz stereo.
inline constexpr std::uint64_t kMaxDecodedAudioValues = 67'108'864;
inline constexpr std::uint64_t kMaxAudioFileBytes = 268'435'456;

struct DecodedAudio {
  std::shared_ptr<const std::vector<float>> samples;  // frame 0 channel 0, frame 0 channel 1, …
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t frames() const { return channels == 0 ? 0 : samples->size() / channels; }
};

// `hint` is the file's extension in lower case ("" when none), which helps the probe.
std::expected<DecodedAudio, std::string> decode_audio(std::span<const std::uint8_t> bytes, std::string_view hint);

// The lower-cased text after the last "." of the file name; "" for none (a name whose only
// dot is its first character has none).
std::string audio_extension_hint(const std::filesystem::path& path);

// A linked audio file: a regular file of at most 256 MiB, read whole.
std::expected<std::vector<std::uint8_t>, std::string> read_audio_file(const std::filesystem::path& path);

}  // namespace quoril
