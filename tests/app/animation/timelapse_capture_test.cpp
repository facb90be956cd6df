// The timelapse's canvas copies on a headless GPU: collected in the order they were asked
// for, packed tight from padded rows, their buffers reused through the pool only while they
// fit the canvas, and a drain that waits for every copy in flight.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "app/animation/timelapse_capture.h"
#include "canvas/tile_readback.h"
#include "platform_gpu/headless_device.h"

namespace quoril {
namespace {

constexpr std::uint32_t kCaptureW = 100, kCaptureH = 3;  // rows of 400 bytes copy as 512

std::shared_ptr<gpu::Texture> filled_texture(gpu::Device& device, std::uint8_t value) {
  auto texture = make_canvas_texture(device, kCaptureW, kCaptureH);
  const std::vector<std::uint8_t> pixels(std::size_t{kCaptureW} * kCaptureH * 4, value);
  device.queue().write_texture({texture, 0, {0, 0, 0}}, pixels, {0, kCaptureW * 4, kCaptureH}, {kCaptureW, kCaptureH, 1});
  return texture;
}

struct Collected {
  std::vector<std::uint8_t> first_bytes;
  std::size_t frames_of_right_size = 0;
};

TimelapseFrameSink sink_into(Collected& c) {
  return [&c](std::vector<std::uint8_t> frame, std::uint32_t w, std::uint32_t h) {
    c.first_bytes.push_back(frame.empty() ? 0 : frame.front());
    c.frames_of_right_size += w == kCaptureW && h == kCaptureH && frame.size() == std::size_t{w} * h * 4 &&
                              frame.back() == frame.front();
  };
}

TEST(TimelapseCapture, CopiesArriveInOrderWithoutWaitingAndBuffersAreReused) {
  auto& device = testing::shared_test_device();
  if (!device) GTEST_SKIP() << "no headless OpenGL 4.5 device";
  TimelapseReadbacks readbacks;
  const std::array<std::uint8_t, 5> values{10, 20, 30, 40, 50};
  for (std::uint8_t v : values)
    ASSERT_TRUE(request_timelapse_capture(*device, filled_texture(*device, v), 0, kCaptureW, kCaptureH, readbacks));
  EXPECT_EQ(readbacks.pending.size(), values.size());

  Collected got;
  for (int i = 0; i < 2000 && !readbacks.pending.empty(); ++i)
    collect_timelapse_captures(*device, readbacks, kCaptureW, kCaptureH, false, sink_into(got));
  EXPECT_EQ(got.first_bytes, (std::vector<std::uint8_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(got.frames_of_right_size, values.size()) << "packed to 400-byte rows, no padding carried";
  EXPECT_EQ(readbacks.pool.size(), kTimelapseReadbackPool) << "four kept, the fifth released";

  // The next capture takes a pooled buffer; after the canvas changed size none is pooled.
  const auto* pooled = readbacks.pool.back().get();
  ASSERT_TRUE(request_timelapse_capture(*device, filled_texture(*device, 60), 0, kCaptureW, kCaptureH, readbacks));
  EXPECT_EQ(readbacks.pending.back().buffer.get(), pooled);
  release_timelapse_buffers(readbacks);
  Collected drained;
  collect_timelapse_captures(*device, readbacks, kCaptureW * 2, kCaptureH, true, sink_into(drained));
  EXPECT_TRUE(readbacks.pending.empty()) << "a drain waits for every copy";
  EXPECT_EQ(drained.first_bytes, std::vector<std::uint8_t>{60});
  EXPECT_TRUE(readbacks.pool.empty()) << "a buffer of the old canvas size is not kept";
}

// The memory of a collected frame is made ahead on a thread of its own (the first touch of a
// large frame's pages held the window): a capture starts a spare, the collected frame is packed
// into it, whole and in order, and the next spare is started for the frames after it.
TEST(TimelapseCapture, AFrameIsPackedIntoTheSpareMadeForItAhead) {
  auto& device = testing::shared_test_device();
  if (!device) GTEST_SKIP() << "no headless OpenGL 4.5 device";
  TimelapseReadbacks readbacks;
  ASSERT_TRUE(request_timelapse_capture(*device, filled_texture(*device, 70), 0, kCaptureW, kCaptureH, readbacks));
  ASSERT_TRUE(readbacks.spare) << "a capture starts the memory of its frame";
  while (!readbacks.spare->ready.load()) std::this_thread::yield();
  const std::uint8_t* spare = readbacks.spare->bytes.data();
  const std::uint8_t* packed_into = nullptr;
  Collected got;
  collect_timelapse_captures(*device, readbacks, kCaptureW, kCaptureH, true,
                             [&](std::vector<std::uint8_t> frame, std::uint32_t w, std::uint32_t h) {
                               packed_into = frame.data();
                               sink_into(got)(std::move(frame), w, h);
                             });
  EXPECT_EQ(packed_into, spare) << "the frame was packed into new memory on the window's thread";
  EXPECT_EQ(got.first_bytes, std::vector<std::uint8_t>{70});
  EXPECT_EQ(got.frames_of_right_size, 1u);
  EXPECT_TRUE(readbacks.spare) << "the next frame's memory is under way";
  release_timelapse_buffers(readbacks);
  EXPECT_FALSE(readbacks.spare);
}

}  // namespace
}  // namespace quoril
