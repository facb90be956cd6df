/*
 * Takes canvas pictures off the GPU in two steps that share one TimelapseReadbacks. A request
 * submits the copy and queues its buffer with a fence; a later collection maps queued buffers from
 * the front, packs their rows and hands the frames on. Between the two, a worker thread prepares
 * memory for one coming frame, which the main thread touches only after the ready flag is set.
 */
#include "app/animation/timelapse_capture.h"

#include <new>
#include <utility>

#include "io/timelapse/timelapse_recorder.h"

namespace quoril {

namespace {

// The spare when it is made and holds a frame of this size; empty otherwise (none is waited for).
std::vector<std::uint8_t> take_spare(TimelapseReadbacks& readbacks, std::uint32_t width, std::uint32_t height) {
  if (!readbacks.spare || !readbacks.spare->ready.load()) return {};
  // The slot is emptied even if the spare proves too small, so that make_spare can start one of
  // another size.
  const std::unique_ptr<SpareTimelapseFrame> spare = std::move(readbacks.spare);
  spare->worker.join();
  if (spare->bytes.capacity() < timelapse_frame_capacity(width, height)) return {};
  return std::move(spare->bytes);
}

void make_spare(TimelapseReadbacks& readbacks, std::uint32_t width, std::uint32_t height) {
  if (readbacks.spare || width == 0 || height == 0) return;
  auto spare = std::make_unique<SpareTimelapseFrame>();
  // The worker holds a plain pointer: moving the unique_ptr leaves the object where it is, and its
  // destructor joins before the bytes go. A 1920 x 1080 frame takes 8,294,400 bytes.
  spare->worker = std::thread([s = spare.get(), bytes = std::size_t{width} * height * 4,
                               capacity = timelapse_frame_capacity(width, height)] {
    try {
      s->bytes.reserve(capacity);
      s->bytes.resize(bytes);
    } catch (const std::bad_alloc&) {
      s->bytes = {};  // the next frame is made where it is packed
    }
    // Set after a failed allocation too; otherwise take_spare would never empty the slot and no
    // further spare would be made.
    s->ready.store(true);
  });
  readbacks.spare = std::move(spare);
}

}  // namespace

bool request_timelapse_capture(gpu::Device& device, const std::shared_ptr<gpu::Texture>& texture,
                               std::uint32_t level, std::uint32_t width, std::uint32_t height,
                               TimelapseReadbacks& readbacks) {
  if (!texture || width == 0 || height == 0 || device.is_lost()) return false;
  const std::uint32_t row = timelapse_readback_row_bytes(width);
  const std::uint64_t bytes = std::uint64_t{row} * height;
  std::shared_ptr<gpu::Buffer> buffer;
  if (!readbacks.pool.empty()) {
    // The newest idle buffer, when it still fits this canvas; one that no longer fits goes.
    buffer = std::move(readbacks.pool.back());
    readbacks.pool.pop_back();
    if (buffer->size() != bytes) buffer.reset();
  }
  if (!buffer)
    buffer = device.create_buffer({"timelapse readback", bytes, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  if (!buffer) return false;
  auto encoder = device.create_command_encoder();
  encoder.copy_texture_to_buffer({texture, level, {0, 0, 0}}, {buffer, {0, row, height}}, {width, height, 1});
  device.queue().submit(encoder.finish());
  // The fence goes in after the submit, so its signal covers this copy.
  readbacks.pending.push_back({std::move(buffer), device.insert_fence(), width, height, row});
  make_spare(readbacks, width, height);  // made while the GPU copies
  return true;
}

void collect_timelapse_captures(gpu::Device& device, TimelapseReadbacks& readbacks, std::uint32_t capture_width,
                                std::uint32_t capture_height, bool wait, const TimelapseFrameSink& take) {
  if (wait && !readbacks.pending.empty() && !device.poll_wait()) {
    readbacks.pending.clear();  // a lost device maps nothing
    return;
  }
  while (!readbacks.pending.empty()) {
    PendingTimelapseReadback& next = readbacks.pending.front();
    // Stopping here, not skipping ahead, keeps the frames in order.
    if (!wait && !next.fence->signalled()) return;
    PendingTimelapseReadback done = std::move(next);
    readbacks.pending.pop_front();
    auto mapped = done.buffer->map_read(0, std::uint64_t{done.row_bytes} * done.height);
    // Its buffer goes too, not back to the pool.
    if (!mapped) continue;  // a failed mapping drops the frame
    std::vector<std::uint8_t> frame =
        pack_timelapse_readback(*mapped, done.width, done.height, done.row_bytes, take_spare(readbacks, done.width, done.height));
    make_spare(readbacks, capture_width, capture_height);
    // Packing reads the mapped memory, so this comes after it, and before the pool can offer the
    // buffer for another copy.
    done.buffer->unmap();
    if (readbacks.pool.size() < kTimelapseReadbackPool && done.width == capture_width && done.height == capture_height)
      readbacks.pool.push_back(std::move(done.buffer));
    if (!frame.empty()) take(std::move(frame), done.width, done.height);
  }
}

void release_timelapse_buffers(TimelapseReadbacks& readbacks) {
  readbacks.pool.clear();
  // Joins a worker still running; copies in flight stay queued.
  readbacks.spare.reset();
}

}  // namespace quoril
