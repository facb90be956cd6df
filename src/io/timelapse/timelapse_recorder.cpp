/*
 * Turns canvas captures into MP4 segment files and moves those files in and out of stored
 * documents. A start reserves a file and launches a thread that owns it; captures then go through
 * a bounded channel to that thread, which resizes and encodes them. Finishing closes the channel,
 * joins the thread and adds the file to the recorder's segment list, which the read functions turn
 * into bytes and a restore rebuilds. The encoder state lives on the heap, shared by handle and
 * thread, and its result fields carry no lock, so they may be read only after the join.
 */
#include "io/timelapse/timelapse_recorder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "io/animation/animation_export.h"
#include "io/animation/export_encoders.h"
#include "io/animation/h264_mp4.h"
#include "io/timelapse/timelapse_segment.h"
#include "common/pixel_resize.h"
#include "common/system_error.h"
#include "files/bounded_read.h"
#include "files/staged_write.h"

namespace quoril {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ============================================================================ encoder thread

struct TimelapseEncoderState {
  fs::path path;
  // Optional so that finish can destroy it: that closes the channel and lets the thread's receive
  // loop end.
  std::optional<FrameSender> sender;
  std::thread thread;
  // Written by the thread before it ends; read after the join.
  std::optional<std::string> error;
  // Set when an exception ended the thread; finish reports it ahead of any error text.
  bool panicked = false;
  // Touched by the handle's side only; the thread does not look at it.
  bool finished = false;
};

// The width and height behind each frame in a segment's channel.
constexpr std::size_t kFrameSizeBytes = 8;

namespace {

// Each frame in a segment's channel carries its own width and height in its last 8 bytes: a
// capture goes in as copied off the GPU, and this thread fits it to the video (the resampling
// of a large canvas's copy held the window for most of a tenth of a second each capture).
void append_frame_size(std::vector<std::uint8_t>& frame, std::uint32_t w, std::uint32_t h) {
  // Raw native-order bytes are enough, since the frame stays within this process. Width comes
  // first, then height, the order fitted_frame reads back.
  std::uint8_t size[kFrameSizeBytes];
  std::memcpy(size, &w, 4);
  std::memcpy(size + 4, &h, 4);
  frame.insert(frame.end(), size, size + 8);
}

// The frame fitted to the video; empty when its size does not match its bytes.
std::vector<std::uint8_t> fitted_frame(std::vector<std::uint8_t> frame, std::uint32_t width, std::uint32_t height) {
  // A 4x2 frame arrives as 40 bytes: the last 8 give w = 4 and h = 2, the cut leaves 32, and 4 * 2
  // * 4 = 32 lets it through. The size has to be read before the resize drops it.
  if (frame.size() < 8) return {};
  std::uint32_t w = 0, h = 0;
  std::memcpy(&w, frame.data() + frame.size() - 8, 4);
  std::memcpy(&h, frame.data() + frame.size() - 4, 4);
  frame.resize(frame.size() - 8);
  if (frame.size() != std::size_t{w} * h * 4) return {};
  if (w == width && h == height) return frame;
  return conform_timelapse_frame(frame, w, h, width, height);
}

// Body of the encoder thread. It reports through state.error and state.panicked alone, and leaves
// deleting a failed file to finish, which knows the path.
void run_segment_encoder(TimelapseEncoderState& state, StagingFile file, FrameReceiver frames, std::uint32_t width,
                         std::uint32_t height, std::int32_t quality) {
  try {
    auto writer = H264Mp4Writer::start(file, width, height, kTimelapseFps, static_cast<std::uint32_t>(quality),
                                       H264Encoder::OpenH264);
    if (!writer) {
      state.error = writer.error();
      return;
    }
    std::uint32_t written = 0;
    // Frames still queued when the sender goes away are part of the video, so the loop runs until
    // the channel is both closed and drained.
    while (auto sent = frames.recv()) {
      const std::vector<std::uint8_t> frame = fitted_frame(std::move(*sent), width, height);
      // A malformed frame is skipped without stopping the recording and does not count as written.
      if (frame.empty()) continue;
      if (auto e = writer->encode_frame(frame, 1); !e) {
        state.error = e.error();
        return;  // the receiver goes away with this frame, so later sends fail
      }
      ++written;
    }
    if (written == 0) return;  // nothing to finish: the caller deletes the empty file
    if (auto f = writer->finish(); !f) {
      state.error = f.error();
      return;
    }
    if (auto f = file.finish(); !f) {
      state.error = fmt::format("could not finish the timelapse segment: {}", f.error());
      return;
    }
    // Reached only when the writer and then the file have both finished without error.
    file.release();
  } catch (...) {
    // An exception leaving a thread's function would end the whole program, so it becomes a flag
    // here.
    state.panicked = true;
  }
}

}  // namespace

// The special members are defined here because unique_ptr needs the complete TimelapseEncoderState
// to destroy it, and the header only declares that type.
TimelapseEncoderHandle::TimelapseEncoderHandle() = default;
TimelapseEncoderHandle::TimelapseEncoderHandle(TimelapseEncoderHandle&&) noexcept = default;
TimelapseEncoderHandle& TimelapseEncoderHandle::operator=(TimelapseEncoderHandle&&) noexcept = default;
TimelapseEncoderHandle::~TimelapseEncoderHandle() {
  // Destroying a joinable std::thread terminates the program, so a handle dropped without finish
  // is finished here and its result ignored. A moved-from handle has no state and skips this.
  if (state_ && state_->thread.joinable()) (void)finish();
}

// Takes over the reserved file. An oversize request deletes it again, since no thread will exist
// to do so.
std::expected<TimelapseEncoderHandle, std::string> TimelapseEncoderHandle::start(fs::path path, UniqueFd file,
                                                                                 std::uint32_t width,
                                                                                 std::uint32_t height,
                                                                                 std::int32_t quality) {
  // The size refusal comes before the thread, so it reaches the "couldn't start" notice.
  const std::uint32_t ew = width + (width & 1), eh = height + (height & 1);
  // Odd sizes are judged after rounding up to even: 3839 counts as 3840 and passes, 3841 counts as
  // 3842 and is refused. Comparing the longer and shorter edge lets 2160x3840 through as well as
  // 3840x2160.
  if (width == 0 || height == 0 || std::max(ew, eh) > 3840 || std::min(ew, eh) > 2160) {
    (void)::unlink(path.c_str());
    return std::unexpected(fmt::format(
        "{}x{} is larger than the built-in video encoder supports (up to {} on the long edge and {} on the short edge)",
        width, height, 3840, 2160));
  }
  auto [sender, receiver] = make_frame_channel(kTimelapseChannelFrames);
  TimelapseEncoderHandle handle;
  handle.state_ = std::make_unique<TimelapseEncoderState>();
  TimelapseEncoderState& state = *handle.state_;
  // Copied before path is moved into the staging file below; finish needs its own copy to return
  // or unlink.
  state.path = path;
  state.sender.emplace(std::move(sender));
  StagingFile staging = StagingFile::adopt(std::move(path), std::move(file));
  // The thread keeps a reference to the heap state, not to the handle, so moving the handle out of
  // this function and into the recorder leaves the reference valid.
  state.thread = std::thread([&state, staging = std::move(staging), receiver = std::move(receiver), width, height,
                              quality]() mutable {
    run_segment_encoder(state, std::move(staging), std::move(receiver), width, height, quality);
  });
  return handle;
}

// A full channel and a stopped thread both drop the frame, with different texts; the reason the
// thread stopped comes out of finish.
std::expected<void, std::string> TimelapseEncoderHandle::send_frame(std::vector<std::uint8_t> frame) {
  if (!state_ || state_->finished || !state_->sender) return std::unexpected(std::string("encoder already finished"));
  switch (state_->sender->try_send(frame)) {
    case FrameSendOutcome::Accepted: return {};
    case FrameSendOutcome::Full: return std::unexpected(std::string("encoder behind, frame dropped"));
    case FrameSendOutcome::Disconnected: break;
  }
  return std::unexpected(std::string("encoder thread stopped, frame dropped"));
}

std::expected<fs::path, std::string> TimelapseEncoderHandle::finish() {
  // A second finish ends here, because the first one joined the thread.
  if (!state_ || !state_->thread.joinable()) return std::unexpected(std::string("encoder thread missing"));
  state_->finished = true;
  // The sender must go before the join: the thread waits in recv until the channel closes, so the
  // other order would wait forever.
  state_->sender.reset();
  state_->thread.join();
  // The join above makes the thread's writes to these fields visible here.
  if (state_->panicked) {
    (void)::unlink(state_->path.c_str());
    return std::unexpected(std::string("encoder thread panicked"));
  }
  if (state_->error) {
    (void)::unlink(state_->path.c_str());
    return std::unexpected(*state_->error);
  }
  return state_->path;
}

// ============================================================================ the recorder

std::uint32_t TimelapseRecorder::finished_frames() const {
  // Summed in 64 bits and capped at UINT32_MAX, so a very long recording shows the largest count
  // rather than wrapping to a small one.
  std::uint64_t n = 0;
  for (const auto& s : segments) n += s.frames;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

std::uint32_t TimelapseRecorder::total_frames() const {
  const std::uint64_t n = std::uint64_t{finished_frames()} + (active ? active->frames : 0);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

// Empty variables count as unset. When the cache folder can't be made, or neither XDG_CACHE_HOME
// nor HOME is set, the result falls back to /tmp.
fs::path timelapse_segment_folder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  // A private folder of the user's: artwork in a shared /tmp would be readable by everyone.
  fs::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) cache = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) cache = fs::path(home) / ".cache";
  if (!cache.empty()) {
    const fs::path folder = cache / "quoril" / "timelapse";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) {
      ::chmod(folder.c_str(), 0700);
      return folder;
    }
  }
  return "/tmp";
}

std::expected<std::pair<fs::path, UniqueFd>, std::string> reserve_timelapse_segment_file(const fs::path& folder) {
  // Shared by all calls in the process, so two reservations within one millisecond still get
  // different names.
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 would give a minus sign, which segment_file_process does not accept
    // in a name, so the time stops at 0.
    const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    const fs::path path =
        folder / fmt::format("quoril_timelapse_{}_{}_{}.mp4", ::getpid(), ms, counter.fetch_add(1) + 1);
    // O_EXCL makes creation fail if the name exists, even as a link, so an existing file is never
    // opened or overwritten. Mode 0600 keeps the artwork private even in a shared folder.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{path, UniqueFd(fd)};
    // Only a taken name is worth another try with the next counter; a missing folder or a full
    // disk would fail the same way again.
    if (errno != EEXIST) return std::unexpected(system_error_text(errno));
  }
  return std::unexpected(std::string("could not reserve a timelapse file"));
}

namespace {

// The process id of an exact segment name ("quoril_timelapse_{pid}_{ms}_{counter}.mp4").
std::optional<pid_t> segment_file_process(std::string_view name) {
  constexpr std::string_view kPrefix = "quoril_timelapse_", kSuffix = ".mp4";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  // The prefix ends in '_' and the suffix starts with '.', so they can't overlap and this length
  // can't go below zero. "quoril_timelapse_412_1700_3.mp4" leaves "412_1700_3".
  name = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  std::optional<pid_t> pid;
  for (int field = 0; field < 3; ++field) {
    // The last field takes all that remains, so a fourth field would bring its '_' into the digits
    // and be refused.
    const std::size_t end = field < 2 ? name.find('_') : name.size();
    const std::string_view digits = name.substr(0, end);
    if (end == std::string_view::npos || digits.empty() || digits.size() > 19 ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    if (field == 0) {
      // Nine digits stay below 2^31, so the value fits a 32-bit pid_t.
      if (digits.size() > 9) return std::nullopt;
      pid = static_cast<pid_t>(std::stol(std::string(digits)));
    }
    name.remove_prefix(field < 2 ? end + 1 : end);
  }
  // Zero is refused because kill(0, ...) addresses the caller's process group, not one process.
  return pid > 0 ? pid : std::nullopt;
}

}  // namespace

std::uint64_t remove_dead_timelapse_segments(const fs::path& folder, std::chrono::system_clock::time_point older_than) {
  // Held open so that the checks and the unlink below resolve names against this same directory.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  UniqueFd held(dir);
  std::error_code ec;
  std::uint64_t removed = 0;
  const auto own = ::getpid();
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Signal 0, used below, delivers nothing and only asks whether the process exists. If the
    // system has given the id to a new process, the file is kept until a later sweep.
    const auto pid = segment_file_process(name);
    if (!pid || *pid == own) continue;
    // A process of another user answers EPERM: it runs. Only one that is gone answers ESRCH.
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st{};
    // The link itself is examined, not its target, so a link with a matching name fails the
    // regular-file test and stays.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
      continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (modified >= older_than) continue;
    if (::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::expected<void, std::string> start_timelapse_segment(TimelapseRecorder& recorder, std::uint32_t canvas_w,
                                                         std::uint32_t canvas_h, const fs::path& folder) {
  // 1: every segment of one recording has the first one's size.
  std::optional<std::string> hevc_refusal;
  std::pair<std::uint32_t, std::uint32_t> size;
  // The first finished segment decides the size, so a changed canvas or video size choice takes
  // effect only once the list is empty.
  if (!recorder.segments.empty()) {
    const TimelapseSegmentFile& first = recorder.segments.front();
    size = {first.width, first.height};
    // When the file can't be opened its codec is unknown, and a long edge above 4096 stands in as
    // the sign of HEVC. An unreadable smaller one does not block the start.
    auto reader = open_timelapse_segment(first.path);
    if ((reader && reader->codec == 1) || (!reader && std::max(first.width, first.height) > 4096))
      hevc_refusal = fmt::format(
          "this timelapse was recorded as HEVC at {}x{} by an older version, and recording can't continue onto "
          "it. Export the existing timelapse, then start a new recording.",
          first.width, first.height);
  } else if (recorder.active) {
    size = {recorder.active->width, recorder.active->height};
  } else {
    size = timelapse_recording_size(canvas_w, canvas_h, recorder.settings.video_size_choice);
  }
  // Stored before the refusals below, so video_size is up to date even when the start fails.
  recorder.video_size = size;
  if (recorder.active) return std::unexpected(std::string("a timelapse is already recording"));
  if (hevc_refusal) return std::unexpected(*hevc_refusal);
  auto reserved = reserve_timelapse_segment_file(folder);
  if (!reserved) return std::unexpected(fmt::format("could not reserve a timelapse segment file: {}", reserved.error()));
  // The path is passed as a copy here, since the segment takes the original further down.
  auto encoder = TimelapseEncoderHandle::start(reserved->first, std::move(reserved->second), size.first, size.second,
                                               recorder.settings.quality);
  if (!encoder) return std::unexpected(encoder.error());
  ActiveTimelapseSegment segment;
  segment.path = std::move(reserved->first);
  segment.started_at = Clock::now();
  segment.encoder = std::move(*encoder);
  segment.width = size.first;
  segment.height = size.second;
  recorder.active = std::move(segment);
  // The first frame update after a start captures in every mode.
  recorder.edit_pending = true;
  recorder.canvas_changed = true;
  // With no last capture, a timed mode has no earlier moment to measure its interval from.
  recorder.last_capture.reset();
  return {};
}

std::expected<void, std::string> finish_timelapse_segment(TimelapseRecorder& recorder) {
  if (!recorder.active) return {};
  // Moved out and cleared before finish can fail, which is what leaves the recorder without an
  // open segment on every path. Earlier segments are kept on failure.
  ActiveTimelapseSegment segment = std::move(*recorder.active);
  recorder.active.reset();
  auto path = segment.encoder.finish();
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  // No frame was accepted, so the file holds no video and is removed rather than listed.
  if (segment.frames == 0) {
    fs::remove(*path, ec);
    return {};
  }
  const auto bytes = fs::file_size(*path, ec);
  // A failed size query adds 0 bytes; the segment is still listed.
  recorder.recorded_bytes += ec ? 0 : bytes;
  recorder.segments.push_back({*path, segment.frames, segment.width, segment.height});
  return {};
}

// The encoder must finish before its file is removed, as the thread may still be writing. Settings
// and video_size are left alone, and the next start works out a new size from the canvas.
void discard_timelapse_segment(TimelapseRecorder& recorder) {
  std::error_code ec;
  if (recorder.active) {
    ActiveTimelapseSegment segment = std::move(*recorder.active);
    recorder.active.reset();
    if (auto path = segment.encoder.finish()) fs::remove(*path, ec);
  }
  for (const auto& s : recorder.segments) fs::remove(s.path, ec);
  recorder.segments.clear();
  recorder.recorded_bytes = 0;
}

void pause_timelapse_segment(TimelapseRecorder& recorder, Clock::time_point now) {
  // A repeated pause keeps the first moment, so the time already paused isn't lost.
  if (recorder.active && !recorder.active->paused_since) recorder.active->paused_since = now;
}

void resume_timelapse_segment(TimelapseRecorder& recorder, Clock::time_point now) {
  if (!recorder.active || !recorder.active->paused_since) return;
  recorder.active->paused_total += now - *recorder.active->paused_since;
  recorder.active->paused_since.reset();
}

// Started at 0 s, paused for 10 s earlier and again since 55 s: at 60 s the pauses add up to 15 s
// and the active time is 45 s. The result stops at zero rather than going negative.
Clock::duration timelapse_active_time(const ActiveTimelapseSegment& segment, Clock::time_point now) {
  Clock::duration paused = segment.paused_total;
  if (segment.paused_since) paused += now - *segment.paused_since;
  const Clock::duration total = now - segment.started_at;
  return total > paused ? total - paused : Clock::duration{0};
}

std::vector<std::uint8_t> conform_timelapse_frame(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                  std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
  auto copy = [](auto&& buffer) { return std::vector<std::uint8_t>(buffer.begin(), buffer.end()); };
  // A zero target has nothing to fit to, so the input comes back unchanged.
  if (tw == 0 || th == 0 || (w == tw && h == th)) return {rgba.begin(), rgba.end()};
  // An empty source gives a blank frame of the target size and avoids dividing by zero below.
  if (w == 0 || h == 0) return std::vector<std::uint8_t>(std::size_t{tw} * th * 4, 0);
  const double target_ratio = double(tw) / double(th);
  // For a 1920x1080 target the ratio is 1.7778 and the tolerance 0.0178: a 1366x768 source
  // (1.7786) is stretched to fill, which avoids thin empty bars.
  if (std::abs(double(w) / double(h) - target_ratio) <= 0.01 * target_ratio)
    return copy(resample_rgba_plain(rgba, w, h, tw, th));
  // The smaller scale makes both sides fit. A 1000x1000 source on 1920x1080 gets k = 1.08, so it
  // becomes 1080x1080 at x0 = 420, y0 = 0.
  const double k = std::min(double(tw) / w, double(th) / h);
  // A very thin source can round to 0 pixels, as 10000x1 does on 1920x1080 (height 0.192), so each
  // side keeps at least one.
  const auto fw = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::round(w * k)), 1, tw);
  const auto fh = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::round(h * k)), 1, th);
  const auto fitted = resample_rgba_plain(rgba, w, h, fw, fh);
  std::vector<std::uint8_t> out(std::size_t{tw} * th * 4, 0);
  const std::uint32_t x0 = (tw - fw) / 2, y0 = (th - fh) / 2;
  for (std::uint32_t y = 0; y < fh; ++y)
    std::copy_n(fitted.data() + std::size_t{y} * fw * 4, std::size_t{fw} * 4,
                out.data() + (std::size_t{y0 + y} * tw + x0) * 4);
  return out;
}

std::uint32_t timelapse_readback_row_bytes(std::uint32_t width) {
  // Width 100 gives 163 / 64 = 2 blocks, or 512 bytes for 400 bytes of pixels; width 64 fills
  // exactly one block of 256. The sum is 64-bit so that adding 63 can't wrap.
  return static_cast<std::uint32_t>((std::uint64_t{width} + 63) / 64 * 256);
}

std::vector<std::uint8_t> pack_timelapse_readback(std::span<const std::uint8_t> rows, std::uint32_t w,
                                                  std::uint32_t h, std::uint32_t row_bytes,
                                                  std::vector<std::uint8_t> into) {
  const std::size_t tight = std::size_t{w} * 4;
  // The last row needs its padding too: the source must hold row_bytes * h bytes, or the result is
  // an empty vector.
  if (row_bytes < tight || rows.size() < std::size_t{row_bytes} * h) return {};
  // A quarter of a poster-sized canvas is 64 MB: copied on one core into fresh memory and then
  // grown by the size behind it, it held the window a tenth of a second on each capture.
  into.reserve(tight * h + kFrameSizeBytes);
  // The size excludes the 8 reserved bytes, because send_timelapse_capture checks for exactly w *
  // h * 4 before appending.
  into.resize(tight * h);
  constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
  // Pieces are about 1 MiB, to keep small frames from being split needlessly: at width 1920 a row
  // is 7680 bytes, so 136 rows each. The inner max guards against a zero width, the outer one
  // gives rows longer than a piece a grain of 1.
  const auto rows_a_piece = static_cast<std::uint32_t>(std::max<std::size_t>(1, kPieceBytes / std::max<std::size_t>(tight, 1)));
  // Each piece writes its own range of rows, so the tasks need no lock.
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, h, rows_a_piece), [&](const tbb::blocked_range<std::uint32_t>& r) {
    if (row_bytes == tight) {
      std::memcpy(into.data() + tight * r.begin(), rows.data() + tight * r.begin(), tight * (r.end() - r.begin()));
      return;
    }
    for (std::uint32_t y = r.begin(); y < r.end(); ++y)
      std::memcpy(into.data() + tight * y, rows.data() + std::size_t{row_bytes} * y, tight);
  });
  return into;
}

std::size_t timelapse_frame_capacity(std::uint32_t w, std::uint32_t h) {
  return std::size_t{w} * h * 4 + kFrameSizeBytes;
}

bool send_timelapse_frame(TimelapseRecorder& recorder, std::vector<std::uint8_t> frame) {
  if (!recorder.active) return false;
  const ActiveTimelapseSegment& s = *recorder.active;
  return send_timelapse_capture(recorder, std::move(frame), s.width, s.height);
}

bool send_timelapse_capture(TimelapseRecorder& recorder, std::vector<std::uint8_t> frame, std::uint32_t w,
                            std::uint32_t h) {
  if (!recorder.active) return false;
  ActiveTimelapseSegment& s = *recorder.active;
  // Checked here so that the caller hears of a bad size at once; the encoder thread would only
  // skip the frame.
  if (w == 0 || h == 0 || frame.size() != std::size_t{w} * h * 4) return false;
  append_frame_size(frame, w, h);
  if (!s.encoder.send_frame(std::move(frame))) return false;
  // Counts frames the channel accepted, which may not be encoded yet. finish_timelapse_segment
  // relies on this count to tell an empty segment.
  ++s.frames;
  return true;
}

// ============================================================================ with documents

namespace {

// 1 TiB for each file, not for the recording as a whole.
constexpr std::uint64_t kSegmentReadLimit = 1ull << 40;

std::string bounded_read_text(const BoundedReadError& error) {
  if (const auto* io = std::get_if<BoundedReadError::Io>(&error.value)) return system_error_text(io->error_number);
  if (std::holds_alternative<BoundedReadError::NotRegularFile>(error.value)) return "not a regular file";
  if (std::holds_alternative<BoundedReadError::OutOfMemory>(error.value)) return "out of memory";
  return "the file is too large";
}

}  // namespace

std::expected<void, std::string> restore_timelapse_segments(TimelapseRecorder& recorder,
                                                            std::vector<SavedTlSegment> stored,
                                                            const fs::path& folder) {
  std::vector<TimelapseSegmentFile> restored;
  std::uint64_t total = 0;
  // Deletes the files made so far and passes the text on. The recorder is assigned only after the
  // loop, so a failure leaves it as it was.
  auto undo = [&](std::string text) -> std::expected<void, std::string> {
    std::error_code ec;
    for (const auto& s : restored) fs::remove(s.path, ec);
    return std::unexpected(std::move(text));
  };
  for (std::size_t i = 0; i < stored.size(); ++i) {
    auto reserved = reserve_timelapse_segment_file(folder);
    if (!reserved) return undo(fmt::format("could not create restored timelapse segment {}: {}", i + 1, reserved.error()));
    // Listed before the write, so that undo also removes a half-written file.
    restored.push_back({reserved->first, stored[i].frame_count, stored[i].width, stored[i].height});
    if (auto e = write_all(reserved->second.get(), stored[i].data))
      return undo(fmt::format("could not write restored timelapse segment {}: {}", i + 1, *e));
    total += stored[i].data.size();
    // Swapping with an empty vector frees the memory now, where clear would keep it; otherwise all
    // segments would stay in memory until the last was written.
    std::vector<std::uint8_t>().swap(stored[i].data);
  }
  recorder.segments = std::move(restored);
  recorder.recorded_bytes = total;
  return {};
}

// Reads the whole list with no limit on the total. Numbers in the texts count from 1 by position
// in the list, so they still match after a segment is left out.
TimelapseReadResult read_timelapse_segment(std::span<const TimelapseSegmentFile> segments) {
  TimelapseReadResult out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto bytes = read_bounded_file(segments[i].path, kSegmentReadLimit);
    if (!bytes) {
      out.left_out.push_back(fmt::format("timelapse segment {} ({}) could not be read and is left out: {}", i + 1,
                                         segments[i].path.string(), bounded_read_text(bytes.error())));
      continue;
    }
    out.segments.push_back({segments[i].frames, segments[i].width, segments[i].height, std::move(*bytes)});
  }
  return out;
}

// Segments read before the failure are discarded with the return, so a caller gets the complete
// list or none of it.
std::expected<std::vector<SavedTlSegment>, std::string> read_timelapse_segments_strict(
    std::span<const TimelapseSegmentFile> segments) {
  std::vector<SavedTlSegment> out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    auto bytes = read_bounded_file(segments[i].path, kSegmentReadLimit);
    if (!bytes)
      return std::unexpected(fmt::format("could not read timelapse segment {} ({}): {}", i + 1,
                                         segments[i].path.string(), bounded_read_text(bytes.error())));
    out.push_back({segments[i].frames, segments[i].width, segments[i].height, std::move(*bytes)});
  }
  return out;
}

// Adds up the sizes first, so an oversized recording is turned down without loading any of it.
TimelapseReadResult read_timelapse_segments(std::span<const TimelapseSegmentFile> segments) {
  TimelapseReadResult sized;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::error_code ec;
    const auto bytes = fs::file_size(segments[i].path, ec);
    if (ec)
      sized.left_out.push_back(fmt::format("timelapse segment {} ({}) could not be read and is left out: {}", i + 1,
                                           segments[i].path.string(), ec.message()));
    else
      total += bytes;
  }
  // A total of exactly the limit is still read. Above it the result has no segments, just texts
  // for files whose size could not be had.
  if (total > kRecoveryTimelapseBytes) return sized;
  // The texts gathered while sizing are dropped here, since this read reports unreadable files
  // itself and they would appear twice.
  return read_timelapse_segment(segments);
}

}  // namespace quoril
