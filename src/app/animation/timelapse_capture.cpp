#include "app/animation/timelapse_capture.h"

#include <utility>

#include "io/timelapse/timelapse_recorder.h"

namespace quoril {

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
  readbacks.pending.push_back({std::move(buffer), device.insert_fence(), width, height, row});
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
    if (!wait && !next.fence->signalled()) return;
    PendingTimelapseReadback done = std::move(next);
    readbacks.pending.pop_front();
    auto mapped = done.buffer->map_read(0, std::uint64_t{done.row_bytes} * done.height);
    if (!mapped) continue;  // a failed mapping drops the frame
    std::vector<std::uint8_t> frame = pack_timelapse_readback(*mapped, done.width, done.height, done.row_bytes);
    done.buffer->unmap();
    if (readbacks.pool.size() < kTimelapseReadbackPool && done.width == capture_width && done.height == capture_height)
      readbacks.pool.push_back(std::move(done.buffer));
    if (!frame.empty()) take(std::move(frame), done.width, done.height);
  }
}

void release_timelapse_buffers(TimelapseReadbacks& readbacks) { readbacks.pool.clear(); }

}  // namespace quoril
