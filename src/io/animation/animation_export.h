// Animation export: the entry header of the area.
//
// An Animation-mode document leaves the program as an animated GIF, an MP4 (H.264), an
// animated PNG or a numbered PNG folder. The main thread renders one frame at a time and
// offers it to a bounded channel; a worker thread owns the encoder and the staging file
// beside the destination, and publishes only when every expected frame arrived and the
// export was not cancelled (cancellation and publication meet under one lock). A short
// stream, a cancel or any failure leaves no partial file and the old file untouched.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "io/animation/export_audio.h"
#include "io/animation/export_staging.h"
#include "files/staged_write.h"

namespace quoril {

enum class AnimationExportFormat : std::uint8_t { Gif = 0, Mp4 = 1, Apng = 2, PngSequence = 3 };

struct AnimationFormatInfo {
  std::string_view default_name;
  std::string_view extension;
};
AnimationFormatInfo animation_format_info(AnimationExportFormat format);

struct AnimationFrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const AnimationFrameSize&, const AnimationFrameSize&) = default;
};

// The format's size rule: GIF long side <= 1280; MP4 long side <= 3840 and short side <= 2160
// with even sides when reduced; APNG and PNG folders long side <= 16384.
AnimationFrameSize clamp_animation_export_size(std::uint32_t width, std::uint32_t height,
                                               AnimationExportFormat format);
// The canvas scaled by `scale_pct` (read as 10..400), each side at least 1.
AnimationFrameSize requested_export_size(std::uint32_t width, std::uint32_t height, std::uint32_t scale_pct);

// ceil(frame count / step); step 0 reads as 1.
std::uint32_t expected_export_frames(std::uint32_t frame_count, std::uint32_t step);
// Timeline frames output frame k covers: min(step, frame count - k x step).
std::uint32_t frames_covered(std::uint32_t k, std::uint32_t frame_count, std::uint32_t step);
// The GIF delay of output frame k in centiseconds, rounded cumulatively so the delays add
// up to the whole range's running time.
std::expected<std::uint16_t, std::string> gif_frame_delay(std::uint64_t k, std::uint32_t frame_count,
                                                          std::uint32_t fps, std::uint32_t step);
// Appends (r, g, b, 255) of pixel 0 and every stride-th pixel after it whose alpha is >= 128.
void collect_palette_sample(std::span<const std::uint8_t> frame, std::uint64_t stride,
                            std::vector<std::uint8_t>& sample);

// The distinct colours of every pixel of the frames counted, as long as one GIF palette can
// hold them all: opaque colours (alpha >= 128) as 0xRRGGBB, sorted, and whether any pixel is
// transparent (it takes a palette entry of its own). Counting stops once they cannot fit.
struct GifColourCount {
  std::vector<std::uint32_t> colours;
  bool transparent = false;
  bool overflowed = false;
  void add(std::span<const std::uint8_t> rgba);
  bool fits() const { return !overflowed && colours.size() + (transparent ? 1 : 0) <= 256; }
};

// ============================================================================ frame channel

// A bounded single-producer channel of RGBA frames; the main thread never waits on it.
enum class FrameSendOutcome : std::uint8_t { Accepted, Full, Disconnected };

struct FrameChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::vector<std::uint8_t>> queue;
  std::size_t capacity = 3;
  bool sender_alive = true;
  bool receiver_alive = true;
};

class FrameSender {
 public:
  explicit FrameSender(std::shared_ptr<FrameChannelState> state) : state_(std::move(state)) {}
  FrameSender(FrameSender&&) noexcept = default;
  FrameSender& operator=(FrameSender&& other) noexcept;
  ~FrameSender();
  // Full and Disconnected leave the frame with the caller.
  FrameSendOutcome try_send(std::vector<std::uint8_t>& frame);

 private:
  void close();
  std::shared_ptr<FrameChannelState> state_;
};

class FrameReceiver {
 public:
  explicit FrameReceiver(std::shared_ptr<FrameChannelState> state) : state_(std::move(state)) {}
  FrameReceiver(FrameReceiver&&) noexcept = default;
  ~FrameReceiver();
  // Waits for the next frame; none once the sender is gone and the queue is drained.
  std::optional<std::vector<std::uint8_t>> recv();

 private:
  std::shared_ptr<FrameChannelState> state_;
};

inline constexpr std::size_t kExportChannelFrames = 3;
std::pair<FrameSender, FrameReceiver> make_frame_channel(std::size_t capacity = kExportChannelFrames);

// ============================================================================ worker

// What the user authorised at the destination: nothing there, a regular file, or the
// existing files of a PNG-sequence family.
struct AnimationExportDestination {
  struct Absent {};
  struct ExistingFile {
    AnimationFileIdentity identity;
  };
  struct PngSequenceFamily {
    std::vector<std::pair<std::filesystem::path, AnimationFileIdentity>> files;
  };
  std::variant<Absent, ExistingFile, PngSequenceFamily> kind;
  std::filesystem::path path;
};

// Inspects what is at `path` without following links (the family scan for a PNG folder).
// "Could not inspect…" texts on failure.
std::expected<AnimationExportDestination, std::string> inspect_animation_destination(
    const std::filesystem::path& path, AnimationExportFormat format);
// The worker's authorisation: a single-file destination's previous identity.
DestinationAuthorization authorization_of(const AnimationExportDestination& destination);

// The sound of the exported range, interleaved floats starting at the range's first frame.
struct ExportAudio {
  std::shared_ptr<const std::vector<float>> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// The H.264 encoder an MP4 is made with: x264 where the system's libavcodec has it (a camera
// move about half the size at the same closeness), else OpenH264; or OpenH264 whatever is
// there (what the timelapse's own reader decodes).
enum class H264Encoder : std::uint8_t { X264WherePresent, OpenH264 };

// Everything a worker needs; frames are width x height x 4 straight RGBA bytes.
struct AnimationExportSpec {
  AnimationExportFormat format = AnimationExportFormat::Gif;
  AnimationExportDestination destination;
  std::uint32_t first_frame = 0;  // of the range, counted from 0
  std::uint32_t frame_count = 0;  // timeline frames in the range
  std::uint32_t fps = 12;
  std::uint32_t step = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> colour_sample;  // GIF only
  // GIF only: the colours of every frame, from the colour pass over the whole range; none
  // when no pass counted them.
  std::optional<GifColourCount> colour_count;
  std::optional<ExportAudio> audio;         // MP4 only: the AAC track
  H264Encoder video_encoder = H264Encoder::X264WherePresent;  // MP4 only
  // MP4 and PNG sequences: the WAV written beside the output, on disk before the first frame
  // is taken and published after the output.
  std::optional<WavSidecarPlan> sidecar;
};

struct AnimationWritten {
  std::filesystem::path path;
  std::uint32_t frames = 0;
  std::optional<std::string> sidecar_name;  // the WAV placed beside it
};
struct ExportStreamEnded {};
struct ExportFailed {
  std::string message;
};
using ExportWorkerResult = std::variant<AnimationWritten, ExportStreamEnded, ExportFailed>;

// Runs the format's encoder on the calling thread until the stream closes.
ExportWorkerResult run_export_worker(AnimationExportSpec spec, FrameReceiver frames, ExportControl& control);

struct ExportWorkerShared {
  ExportControl control;
  std::atomic<bool> finished{false};
  std::optional<ExportWorkerResult> result;  // written by the worker before `finished`
};

class ExportWorkerHandle {
 public:
  ExportWorkerHandle(std::thread thread, std::shared_ptr<ExportWorkerShared> shared)
      : thread_(std::move(thread)), shared_(std::move(shared)) {}
  ExportWorkerHandle(ExportWorkerHandle&&) noexcept = default;
  ~ExportWorkerHandle();  // cancels and joins a worker that was never joined
  bool finished() const { return shared_->finished.load(std::memory_order_acquire); }
  void cancel() { cancel_export(shared_->control); }
  // Waits for the thread; a thread that crashed reports as Failed with the crash text.
  ExportWorkerResult join();

 private:
  std::thread thread_;
  std::shared_ptr<ExportWorkerShared> shared_;
};

ExportWorkerHandle spawn_export_worker(AnimationExportSpec spec, FrameReceiver frames);

}  // namespace quoril
