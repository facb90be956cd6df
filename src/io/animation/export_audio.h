// The sound of an exported frame range: which source samples fall on which output samples
// once the track's start frame, trims and gain are applied, and the 16-bit WAV file written
// beside an export that carries its audio that way (a PNG sequence, or an MP4 asked to).
//
// The span is arithmetic only; the samples are read from the shared decoded buffer as the
// writer goes, so a long silence before or after the sound costs no memory.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

struct ExportControl;

// The decoded track and where it sits on the timeline.
struct ExportAudioSource {
  std::shared_ptr<const std::vector<float>> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::int64_t start_frame = 0;  // the timeline frame the trimmed sound begins on
  float trim_start = 0.0f;       // seconds cut from the start
  float trim_end = 0.0f;         // seconds cut from the end
  float volume = 1.0f;
  std::uint32_t fps = 12;  // the timeline's frame rate
};

// Whether the trimmed sound plays anywhere in frames first..last (inclusive).
bool audio_overlaps_range(const ExportAudioSource& source, std::uint32_t first, std::uint32_t last);

struct AudioExportSpan {
  std::shared_ptr<const std::vector<float>> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  double source_start = 0;   // first audible source frame
  double source_end = 0;     // end of the audible window (exclusive)
  double source_offset = 0;  // source frame under output frame 0
  std::uint64_t frame_count = 0;  // output sample frames
  float gain = 1.0f;
};

std::expected<AudioExportSpan, std::string> plan_audio_export_span(const ExportAudioSource& source,
                                                                   std::uint32_t first, std::uint32_t last);
// Output sample frame k, channel c: silence outside the audible window, else the source
// sample times the gain (unclamped).
float span_sample(const AudioExportSpan& span, std::uint64_t k, std::uint16_t c);
// The span rendered as interleaved floats up to the end of its sound (the silence after it
// is left out), for an encoder that takes a buffer; refused past `max_values`.
std::expected<std::vector<float>, std::string> render_audio_span(const AudioExportSpan& span, std::uint64_t max_values);

// A float sample as 16-bit PCM: clamped to -1..1, times 32767, rounded half away from zero.
std::int16_t wav_pcm16(float value);

struct WavSidecarPlan {
  std::filesystem::path path;  // beside the animation
  std::string file_name;       // "<stem>.wav"
  AudioExportSpan span;
  std::array<std::uint8_t, 44> header{};
};

// "<stem>.wav" for the destination (its last "." not the first character ends the stem;
// "animation" without a file name).
std::string wav_sidecar_name(const std::filesystem::path& destination);
// The plan, or the channel, rate and 4 GiB limits that refuse it.
std::expected<WavSidecarPlan, std::string> plan_wav_sidecar(AudioExportSpan span,
                                                            const std::filesystem::path& destination);

// The sidecar's staging file beside it, written whole and synced; the cancel flag is read
// before the header and before every chunk. Gives the staging path, none when cancelled
// (nothing left behind), or the failure (nothing left behind).
std::expected<std::optional<std::filesystem::path>, std::string> stage_wav_sidecar(const WavSidecarPlan& plan,
                                                                                   ExportControl& control);

}  // namespace quoril
