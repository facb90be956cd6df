// The timelapse's frames taken from the GPU without stalling the frame that asked: a capture
// records a copy of the composited canvas into a read-back buffer and a fence after it; later
// frames collect the copies whose fence has signalled, oldest first, and only a drain (before
// a segment closes) waits for the GPU. Buffers are reused through a small pool. Main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gpu/gpu.h"

namespace quoril {

struct PendingTimelapseReadback {
  std::shared_ptr<gpu::Buffer> buffer;
  std::shared_ptr<gpu::Fence> fence;
  std::uint32_t width = 0, height = 0;
  std::uint32_t row_bytes = 0;
};

inline constexpr std::size_t kTimelapseReadbackPool = 4;

// The memory of the next collected frame, made and first touched on a thread of its own after
// each collection: a frame of a poster-sized canvas is tens of megabytes, whose fresh pages
// held the window most of a tenth of a second when it was made there.
struct SpareTimelapseFrame {
  std::vector<std::uint8_t> bytes;
  std::atomic<bool> ready{false};
  std::thread worker;
  ~SpareTimelapseFrame() {
    if (worker.joinable()) worker.join();
  }
};

struct TimelapseReadbacks {
  std::deque<PendingTimelapseReadback> pending;
  std::vector<std::shared_ptr<gpu::Buffer>> pool;  // idle buffers, at most 4
  std::unique_ptr<SpareTimelapseFrame> spare;
};

// Records and submits the copy of `texture`'s mip `level` (width x height RGBA8, that level's
// size) into a pooled buffer of the padded size, or a new one. False when nothing could be
// submitted (the frame is skipped).
bool request_timelapse_capture(gpu::Device& device, const std::shared_ptr<gpu::Texture>& texture,
                               std::uint32_t level, std::uint32_t width, std::uint32_t height,
                               TimelapseReadbacks& readbacks);

// A collected frame: tightly packed width x height RGBA.
using TimelapseFrameSink = std::function<void(std::vector<std::uint8_t> frame, std::uint32_t width,
                                              std::uint32_t height)>;
// Hands the finished copies to `take` in the order they were asked for and stops at the first
// that is still running; with `wait`, waits for every one (a failed wait or map drops that
// frame). A buffer goes back to the pool while the pool has room and its size still matches
// what is captured now (capture_width x capture_height). A frame is packed into the spare made
// for it when that is ready and of its size (else into new memory), and the next spare is
// started.
void collect_timelapse_captures(gpu::Device& device, TimelapseReadbacks& readbacks, std::uint32_t capture_width,
                                std::uint32_t capture_height, bool wait, const TimelapseFrameSink& take);

// Stop and discard: the idle buffers and the spare frame go.
void release_timelapse_buffers(TimelapseReadbacks& readbacks);

}  // namespace quoril
