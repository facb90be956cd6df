// Inside the animation export area: the staging file every encoder writes through, and the
// four encoders the worker dispatches to. Each encoder reads frames until the stream closes,
// publishes only after exactly the expected number arrived, and leaves no staging output
// behind on any other ending.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "io/animation/animation_export.h"
#include "files/file_syscalls.h"

namespace quoril {

// A fresh staging file (created exclusively, never through a link), written through an
// 8 KiB buffer with the seam's write; removed when dropped unless released.
class StagingFile {
 public:
  static std::expected<StagingFile, std::string> create(const std::filesystem::path& path);
  // Takes over a file the caller created exclusively and opened for writing.
  static StagingFile adopt(std::filesystem::path path, UniqueFd fd);
  StagingFile(StagingFile&& other) noexcept;
  StagingFile& operator=(StagingFile&&) = delete;
  ~StagingFile();

  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> flush();
  // Flushes, syncs and closes: the bytes are durable before anything is published.
  std::expected<void, std::string> finish();
  // Moves the write position (MP4 patches sizes written earlier).
  std::expected<void, std::string> seek(std::int64_t offset);
  // Reads bytes written earlier (after flushing what is buffered), from `offset`; the write
  // position stays.
  std::expected<void, std::string> read_at(std::int64_t offset, std::span<std::uint8_t> bytes);
  std::int64_t position() const { return position_; }
  const std::filesystem::path& path() const { return path_; }
  // The file is no longer removed when this is dropped.
  void release() { owned_ = false; }

 private:
  StagingFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  UniqueFd fd_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t position_ = 0;
  bool owned_ = true;
};

// A GIF's learnt palette comes from about this many pixels spread over the whole animation,
// each presented to the quantiser once in this many: a sample of a few frames' worth sees the
// colours of small moving parts too.
inline constexpr std::uint64_t kGifPaletteSamplePixels = std::uint64_t{1} << 20;
inline constexpr int kGifPaletteLearningFactor = 2;

class NeuQuant;
// The palette of 255 colours a GIF of more colours is diffused onto, learnt from the sample
// (RGBA; one opaque black pixel when it is empty).
NeuQuant learn_gif_palette(std::span<const std::uint8_t> sample);
// Floyd-Steinberg of one RGBA frame onto the quantiser's palette; alpha below 128 becomes
// index 255. True when some pixel came out transparent.
bool dither_gif_frame(const NeuQuant& quant, std::span<const std::uint8_t> rgba, std::uint32_t width,
                      std::uint32_t height, std::vector<float>& rows, std::vector<std::uint8_t>& indices);

// How an encoder's run ended before publication.
enum class EncodeEnd : std::uint8_t { Complete, StreamEnded };

ExportWorkerResult encode_gif(const AnimationExportSpec& spec, FrameReceiver& frames, ExportControl& control);
ExportWorkerResult encode_apng(const AnimationExportSpec& spec, FrameReceiver& frames, ExportControl& control);
ExportWorkerResult encode_mp4(const AnimationExportSpec& spec, FrameReceiver& frames, ExportControl& control);
ExportWorkerResult encode_png_sequence(const AnimationExportSpec& spec, FrameReceiver& frames, ExportControl& control);

// The common ending of a single-file encoder: a failure or a short stream removes the staging
// file; a complete one is published unless the export was cancelled meanwhile (checked under
// the control's lock, which the cancel takes too).
ExportWorkerResult finish_single_file_export(const AnimationExportSpec& spec, StagingFile staging,
                                             std::expected<EncodeEnd, std::string> outcome, ExportControl& control,
                                             std::uint32_t frames_written);

}  // namespace quoril
