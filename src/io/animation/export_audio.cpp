#include "io/animation/export_audio.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "io/animation/export_encoders.h"
#include "io/animation/export_staging.h"
#include "common/utf8_lossy.h"
#include "files/staged_write.h"

namespace quoril {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kWavChunkSamples = 8192;
// The RIFF size field holds data size + 36 in 32 bits.
constexpr std::uint64_t kMaxWavDataBytes = 4'294'967'260ull;

bool cancelled(ExportControl& control) {
  ExportControlLock lock(control);
  return control.cancelled;
}

void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

double duration_seconds(const ExportAudioSource& s) {
  const std::uint64_t values = s.samples ? s.samples->size() : 0;
  const std::uint64_t frames = values / std::max<std::uint16_t>(s.channels, 1);
  return static_cast<double>(frames) / static_cast<double>(std::max<std::uint32_t>(s.sample_rate, 1));
}

}  // namespace

bool audio_overlaps_range(const ExportAudioSource& source, std::uint32_t first, std::uint32_t last) {
  const double d = duration_seconds(source);
  const double s = std::min<double>(source.trim_start, d);
  const double e = std::max<double>(d - source.trim_end, s);
  double n = std::ceil(static_cast<double>(std::max<std::uint32_t>(source.fps, 1)) * (e - s));
  if (std::isnan(n)) n = 0;
  const double start = static_cast<double>(source.start_frame);
  // Nothing audible (a trim longer than the sound) is no sound, not a silent track.
  return n > 0 && start <= static_cast<double>(last) && static_cast<double>(first) < start + n;
}

std::expected<AudioExportSpan, std::string> plan_audio_export_span(const ExportAudioSource& source,
                                                                   std::uint32_t first, std::uint32_t last) {
  const auto finite_non_negative = [](float v) { return std::isfinite(v) && v >= 0.0f; };
  const double duration = duration_seconds(source);
  if (last < first || source.fps == 0 || source.sample_rate == 0 || source.channels == 0 || !source.samples ||
      !finite_non_negative(source.trim_start) || !finite_non_negative(source.trim_end) || !std::isfinite(duration) ||
      !std::isfinite(source.volume))
    return std::unexpected(std::string("The audio export range or sample format is invalid."));
  const std::uint64_t rate = source.sample_rate;
  const std::uint64_t frames = ((std::uint64_t{last} - first + 1) * rate + source.fps / 2) / source.fps;
  if (frames > std::numeric_limits<std::uint64_t>::max() / source.channels)
    return std::unexpected(std::string("The audio export sample count is too large for this device."));
  const double s = std::min<double>(source.trim_start, duration);
  const double e = std::max<double>(duration - source.trim_end, s);
  AudioExportSpan span;
  span.samples = source.samples;
  span.sample_rate = source.sample_rate;
  span.channels = source.channels;
  span.source_start = s * static_cast<double>(rate);
  span.source_end = e * static_cast<double>(rate);
  span.source_offset = ((static_cast<double>(first) - static_cast<double>(source.start_frame)) / source.fps +
                        source.trim_start) *
                       static_cast<double>(rate);
  span.frame_count = frames;
  span.gain = std::clamp(source.volume, 0.0f, 2.0f);
  return span;
}

float span_sample(const AudioExportSpan& span, std::uint64_t k, std::uint16_t c) {
  const double p = static_cast<double>(k) + span.source_offset;
  if (!(p >= 0 && span.source_start <= p && p < span.source_end)) return 0.0f;
  const double whole = std::trunc(p);
  if (whole >= 1.8e19) return 0.0f;
  const auto i = static_cast<std::uint64_t>(whole);
  if (i > (std::numeric_limits<std::uint64_t>::max() - c) / std::max<std::uint16_t>(span.channels, 1)) return 0.0f;
  const std::uint64_t at = c + std::uint64_t{span.channels} * i;
  return at < span.samples->size() ? (*span.samples)[at] * span.gain : 0.0f;
}

std::expected<std::vector<float>, std::string> render_audio_span(const AudioExportSpan& span, std::uint64_t max_values) {
  // Output frames past the end of the sound are silence the encoder pads by itself.
  const double audible_end = std::ceil(span.source_end - span.source_offset);
  const std::uint64_t frames =
      audible_end <= 0 ? 0 : std::min<std::uint64_t>(span.frame_count, static_cast<std::uint64_t>(std::min(audible_end, 1.8e19)));
  if (span.channels == 0 || frames > max_values / span.channels)
    return std::unexpected(std::string("The audio export sample count is too large for this device."));
  std::vector<float> out;
  out.reserve(frames * span.channels);
  for (std::uint64_t k = 0; k < frames; ++k)
    for (std::uint16_t c = 0; c < span.channels; ++c) out.push_back(span_sample(span, k, c));
  return out;
}

std::int16_t wav_pcm16(float value) {
  const float v = std::clamp(std::isnan(value) ? 0.0f : value, -1.0f, 1.0f) * 32767.0f;
  const float rounded = std::trunc(v + std::copysign(0.49999997f, v));
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

std::string wav_sidecar_name(const fs::path& destination) {
  const std::string name = destination.filename().string();
  if (name.empty()) return "animation.wav";
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return utf8_lossy(std::span(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size())) + ".wav";
}

std::expected<WavSidecarPlan, std::string> plan_wav_sidecar(AudioExportSpan span, const fs::path& destination) {
  if (span.channels == 0 || span.channels >= 32768)
    return std::unexpected(std::string("The WAV channel count is unsupported."));
  const std::uint16_t block = static_cast<std::uint16_t>(span.channels * 2);
  const std::uint64_t byte_rate = std::uint64_t{span.sample_rate} * block;
  if (byte_rate == 0 || byte_rate > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::string("The WAV sample rate is unsupported."));
  if (span.frame_count > kMaxWavDataBytes / block || span.frame_count * block >= kMaxWavDataBytes)
    return std::unexpected(std::string("The WAV sidecar exceeds the RIFF 4 GiB limit. Export a shorter frame range."));
  const auto data = static_cast<std::uint32_t>(span.frame_count * block);
  WavSidecarPlan plan;
  std::uint8_t* h = plan.header.data();
  std::copy_n("RIFF", 4, h);
  put_u32(h + 4, data + 36);
  std::copy_n("WAVEfmt ", 8, h + 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);
  put_u16(h + 22, span.channels);
  put_u32(h + 24, span.sample_rate);
  put_u32(h + 28, static_cast<std::uint32_t>(byte_rate));
  put_u16(h + 32, block);
  put_u16(h + 34, 16);
  std::copy_n("data", 4, h + 36);
  put_u32(h + 40, data);
  plan.file_name = wav_sidecar_name(destination);
  plan.path = destination.has_parent_path() ? destination.parent_path() / plan.file_name : fs::path(plan.file_name);
  plan.span = std::move(span);
  return plan;
}

std::expected<std::optional<fs::path>, std::string> stage_wav_sidecar(const WavSidecarPlan& plan,
                                                                     ExportControl& control) {
  auto staging_path = animation_staging_path(plan.path, "part");
  if (!staging_path) return std::unexpected(staging_path.error());
  auto staging = StagingFile::create(*staging_path);
  if (!staging) return std::unexpected(fmt::format("could not create WAV staging file: {}", staging.error()));
  if (cancelled(control)) return std::optional<fs::path>{};  // the staging file goes with `staging`
  if (auto w = staging->write(plan.header); !w)
    return std::unexpected(fmt::format("could not write WAV header: {}", w.error()));
  const AudioExportSpan& span = plan.span;
  if (span.frame_count > std::numeric_limits<std::uint64_t>::max() / span.channels)
    return std::unexpected(std::string("WAV sample count overflow"));
  const std::uint64_t total = span.frame_count * span.channels;
  std::vector<std::uint8_t> chunk;
  chunk.reserve(kWavChunkSamples * 2);
  for (std::uint64_t s = 0; s < total; s += kWavChunkSamples) {
    if (cancelled(control)) return std::optional<fs::path>{};
    chunk.clear();
    const std::uint64_t n = std::min(kWavChunkSamples, total - s);
    for (std::uint64_t j = 0; j < n; ++j) {
      const std::uint64_t at = s + j;
      const auto v = static_cast<std::uint16_t>(
          wav_pcm16(span_sample(span, at / span.channels, static_cast<std::uint16_t>(at % span.channels))));
      chunk.push_back(static_cast<std::uint8_t>(v));
      chunk.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    if (auto w = staging->write(chunk); !w)
      return std::unexpected(fmt::format("could not write WAV samples: {}", w.error()));
  }
  if (cancelled(control)) return std::optional<fs::path>{};
  if (auto done = staging->finish(); !done)
    return std::unexpected(fmt::format("could not finish WAV staging file: {}", done.error()));
  staging->release();
  return std::optional<fs::path>{*staging_path};
}

}  // namespace quoril
