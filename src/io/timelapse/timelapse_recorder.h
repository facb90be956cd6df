// Timelapse recording: the canvas captured while the user paints, conformed to one video size
// and streamed to an encoder thread per segment that writes H.264 in an MP4 file. A recording
// is the list of finished segments plus, while recording, the open one; segments are cut at
// every save so the stored document always holds whole files. The recorder belongs to the
// main thread; only the encoder thread behind each open segment runs elsewhere, fed through a
// channel of 8 frames that drops a frame rather than make painting wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/timelapse_rules.h"
#include "files/file_syscalls.h"
#include "records/layer_records.h"

namespace quoril {

enum class TimelapseCaptureMode : std::uint8_t { EveryEdit = 0, Timed = 1, EveryEditAndTimed = 2 };
enum class TimelapseTiming : std::uint8_t { RealSpeed = 0, Faster = 1, FitToTime = 2 };
enum class TimelapseAspect : std::uint8_t { Native = 0, Vertical9x16 = 1, Square = 2, Wide16x9 = 3 };

inline constexpr std::size_t kTimelapseChannelFrames = 8;

// Held for the running program only; the clamps are applied as each setting changes.
struct TimelapseSettings {
  TimelapseCaptureMode capture_mode = TimelapseCaptureMode::EveryEdit;
  float capture_interval_s = 1.0f;  // 0.2 .. 10
  std::int32_t quality = 19;        // 12 (best) .. 32
  std::uint8_t video_size_choice = 0;
  TimelapseTiming timing = TimelapseTiming::RealSpeed;
  float speed = 4.0f;             // 0.05 .. 200
  float target_length_s = 30.0f;  // 1 .. 600
  float end_card_s = 0.0f;        // 0 .. 10
  TimelapseAspect aspect = TimelapseAspect::Native;
};

struct TimelapseSegmentFile {
  std::filesystem::path path;
  std::uint32_t frames = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TimelapseEncoderState;

// The sending end of one segment's encoder thread.
class TimelapseEncoderHandle {
 public:
  TimelapseEncoderHandle();
  TimelapseEncoderHandle(TimelapseEncoderHandle&&) noexcept;
  TimelapseEncoderHandle& operator=(TimelapseEncoderHandle&&) noexcept;
  ~TimelapseEncoderHandle();
  // Never waits: "encoder behind, frame dropped" when 8 frames are queued, "encoder thread
  // stopped, frame dropped" after an encoding error, "encoder already finished" after finish.
  std::expected<void, std::string> send_frame(std::vector<std::uint8_t> frame);
  // Closes the channel and waits for the thread; the segment path, or the failure (the file
  // is deleted then).
  std::expected<std::filesystem::path, std::string> finish();

  // Starts the encoder on a file reserved by reserve_timelapse_segment_file.
  static std::expected<TimelapseEncoderHandle, std::string> start(std::filesystem::path path, UniqueFd file,
                                                                  std::uint32_t width, std::uint32_t height,
                                                                  std::int32_t quality);

 private:
  std::unique_ptr<TimelapseEncoderState> state_;
};

struct ActiveTimelapseSegment {
  using Clock = std::chrono::steady_clock;
  std::filesystem::path path;
  Clock::time_point started_at;
  Clock::duration paused_total{0};
  std::optional<Clock::time_point> paused_since;
  TimelapseEncoderHandle encoder;
  std::uint32_t frames = 0;
  std::uint32_t width = 0, height = 0;
};

struct TimelapseRecorder {
  std::vector<TimelapseSegmentFile> segments;
  std::optional<ActiveTimelapseSegment> active;
  std::uint64_t recorded_bytes = 0;
  std::pair<std::uint32_t, std::uint32_t> video_size{0, 0};
  // Capture state: an edit landed this frame; the canvas changed since the last capture.
  bool edit_pending = false;
  bool canvas_changed = false;
  std::optional<std::chrono::steady_clock::time_point> last_capture;
  TimelapseSettings settings;

  bool recording() const { return active.has_value(); }
  bool paused() const { return active && active->paused_since.has_value(); }
  // Finished segments' frames plus the open one's.
  std::uint32_t total_frames() const;
  std::uint32_t finished_frames() const;
};


// Where segment files live: TMPDIR when set; else the user's cache folder
// ("$XDG_CACHE_HOME/quoril/timelapse" or "~/.cache/quoril/timelapse", made private); else /tmp.
std::filesystem::path timelapse_segment_folder();
// "quoril_timelapse_{pid}_{ms}_{counter}.mp4", created exclusively and readable by the user
// only, up to 16 attempts.
std::expected<std::pair<std::filesystem::path, UniqueFd>, std::string> reserve_timelapse_segment_file(
    const std::filesystem::path& folder);

// Removes the segment files that processes no longer running left directly in `folder` (a
// process ended outright never finishes or deletes its own): the exact segment name, a regular
// file (never a link) owned by this user, naming a process id that is not this process's and
// that no process has, and modified before `older_than` (anything a running session wrote is
// newer). Nothing else in the folder is touched; an unreadable folder sweeps nothing. Returns
// how many files went.
std::uint64_t remove_dead_timelapse_segments(const std::filesystem::path& folder,
                                             std::chrono::system_clock::time_point older_than);

// Opens a new segment at the recording's size for a canvas of canvas_w x canvas_h; the texts
// of a refusal are the ones the "Timelapse couldn't start" notice shows.
std::expected<void, std::string> start_timelapse_segment(TimelapseRecorder& recorder, std::uint32_t canvas_w,
                                                         std::uint32_t canvas_h,
                                                         const std::filesystem::path& folder);
// Closes the open segment into `segments` (a segment without frames leaves nothing); no
// segment is open afterwards, whatever the outcome.
std::expected<void, std::string> finish_timelapse_segment(TimelapseRecorder& recorder);
// Stops the open segment and deletes every segment file; the recorder is left empty.
void discard_timelapse_segment(TimelapseRecorder& recorder);
void pause_timelapse_segment(TimelapseRecorder& recorder, std::chrono::steady_clock::time_point now);
void resume_timelapse_segment(TimelapseRecorder& recorder, std::chrono::steady_clock::time_point now);
// (now - started) - paused time, the running pause included.
std::chrono::steady_clock::duration timelapse_active_time(const ActiveTimelapseSegment& segment,
                                                          std::chrono::steady_clock::time_point now);

// Conforms one tightly packed canvas frame to the video size: unchanged at that size, a
// slight stretch within 1 % of its aspect ratio, else fitted and centred in transparent black.
std::vector<std::uint8_t> conform_timelapse_frame(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                  std::uint32_t h, std::uint32_t target_w, std::uint32_t target_h);
// The GPU copies a canvas row padded to whole 256-byte blocks (64 pixels).
std::uint32_t timelapse_readback_row_bytes(std::uint32_t width);
// A copy's rows of `row_bytes` packed into a tight w x h RGBA frame, written into `into` (whose
// memory is taken when it holds timelapse_frame_capacity bytes: one made ahead, off the window's
// thread, spares the window the first touch of a large frame's pages) on several cores, with
// room left for the size send_timelapse_capture appends, so handing it on copies nothing more.
std::vector<std::uint8_t> pack_timelapse_readback(std::span<const std::uint8_t> rows, std::uint32_t w,
                                                  std::uint32_t h, std::uint32_t row_bytes,
                                                  std::vector<std::uint8_t> into = {});
// The bytes a w x h frame takes with its size behind it.
std::size_t timelapse_frame_capacity(std::uint32_t w, std::uint32_t h);
// Hands a conformed frame to the open segment; true when the encoder took it (a frame of the
// wrong size, or one the encoder refuses, is dropped).
bool send_timelapse_frame(TimelapseRecorder& recorder, std::vector<std::uint8_t> frame);
// Hands a w x h capture to the open segment as it came off the GPU: the encoder's thread
// fits it to the video (conform_timelapse_frame). True when the encoder took it; a frame whose
// bytes are not w x h pixels is dropped.
bool send_timelapse_capture(TimelapseRecorder& recorder, std::vector<std::uint8_t> frame, std::uint32_t w,
                            std::uint32_t h);

// ---- segments kept with the document

struct TimelapseReadResult {
  std::vector<SavedTlSegment> segments;
  std::vector<std::string> left_out;
};
// Writes stored segments back to fresh files; on failure the recorder stays empty.
std::expected<void, std::string> restore_timelapse_segments(TimelapseRecorder& recorder,
                                                            std::vector<SavedTlSegment> stored,
                                                            const std::filesystem::path& folder);
// For a save: unreadable segment files are left out with a text each.
TimelapseReadResult read_timelapse_segment(std::span<const TimelapseSegmentFile> segments);
// For a Book page copy: the first unreadable file fails the read.
std::expected<std::vector<SavedTlSegment>, std::string> read_timelapse_segments_strict(
    std::span<const TimelapseSegmentFile> segments);
inline constexpr std::uint64_t kRecoveryTimelapseBytes = 268435456;
// For a recovery copy: nothing when the files add up to more than 256 MiB.
TimelapseReadResult read_timelapse_segments(std::span<const TimelapseSegmentFile> segments);

}  // namespace quoril
