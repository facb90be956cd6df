// The export's arithmetic: sizes per format, delays, the colour sample, the frame channel.
#include <gtest/gtest.h>

#include <numeric>

#include "io/animation/animation_export.h"

namespace quoril {
namespace {

using F = AnimationExportFormat;

TEST(AnimationExportPlan, SizeRulesPerFormat) {
  struct Case {
    F format;
    std::uint32_t w, h, want_w, want_h;
  };
  const Case cases[] = {
      {F::Mp4, 7680, 4320, 3840, 2160},  {F::Mp4, 3001, 1001, 3001, 1001}, {F::Mp4, 1920, 1080, 1920, 1080},
      {F::Mp4, 2160, 3840, 2160, 3840},  {F::Mp4, 3000, 3000, 2160, 2160}, {F::Gif, 1920, 1080, 1280, 720},
      {F::Gif, 1280, 1280, 1280, 1280},  {F::Gif, 5000, 1, 1280, 1},       {F::Apng, 20000, 10000, 16384, 8192},
      {F::PngSequence, 16384, 3, 16384, 3},
  };
  for (const Case& c : cases) {
    const auto got = clamp_animation_export_size(c.w, c.h, c.format);
    EXPECT_EQ(got, (AnimationFrameSize{c.want_w, c.want_h})) << c.w << "x" << c.h << " format " << int(c.format);
  }
  EXPECT_EQ(requested_export_size(5, 5, 10), (AnimationFrameSize{1, 1}));  // round(0.5) = 1
  EXPECT_EQ(requested_export_size(100, 50, 0), (AnimationFrameSize{10, 5}));
  EXPECT_EQ(requested_export_size(100, 50, 1000), (AnimationFrameSize{400, 200}));
}

TEST(AnimationExportPlan, GifDelaysAddUpToTheRunningTime) {
  std::vector<int> delays;
  for (std::uint32_t k = 0; k < expected_export_frames(24, 1); ++k) delays.push_back(*gif_frame_delay(k, 24, 24, 1));
  EXPECT_EQ(delays, (std::vector<int>{4, 4, 5, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 5, 4, 4, 4, 4, 4, 5, 4, 4, 4}));
  delays.clear();
  for (std::uint32_t k = 0; k < expected_export_frames(10, 3); ++k) delays.push_back(*gif_frame_delay(k, 10, 12, 3));
  EXPECT_EQ(delays, (std::vector<int>{25, 25, 25, 8}));
  // Over any rate the sum is the range's length in centiseconds, rounded half up.
  for (std::uint32_t fps : {1u, 7u, 24u, 30u, 60u}) {
    for (std::uint32_t step : {1u, 2u, 5u}) {
      int sum = 0;
      for (std::uint32_t k = 0; k < expected_export_frames(37, step); ++k) sum += *gif_frame_delay(k, 37, fps, step);
      EXPECT_EQ(sum, (37 * 100 + fps / 2) / fps) << fps << " fps, step " << step;
    }
  }
  EXPECT_FALSE(gif_frame_delay(4, 10, 12, 3));  // past the range
  EXPECT_FALSE(gif_frame_delay(0, 10, 0, 1));
}

TEST(AnimationExportPlan, FrameCountsAndCoverage) {
  EXPECT_EQ(expected_export_frames(10, 3), 4u);
  EXPECT_EQ(expected_export_frames(10, 0), 10u);
  EXPECT_EQ(expected_export_frames(10000, 1), 10000u);
  EXPECT_EQ(frames_covered(3, 10, 3), 1u);
  EXPECT_EQ(frames_covered(0, 10, 3), 3u);
  EXPECT_EQ(frames_covered(4, 10, 3), 0u);
}

TEST(AnimationExportPlan, PaletteSampleTakesOpaqueStridedPixels) {
  std::vector<std::uint8_t> frame;
  for (int i = 0; i < 10; ++i) frame.insert(frame.end(), {std::uint8_t(i), 20, 30, std::uint8_t(i == 6 ? 127 : 128)});
  std::vector<std::uint8_t> sample;
  collect_palette_sample(frame, 3, sample);  // pixels 0, 3, 6 (alpha 127: skipped), 9
  EXPECT_EQ(sample, (std::vector<std::uint8_t>{0, 20, 30, 255, 3, 20, 30, 255, 9, 20, 30, 255}));
  sample.clear();
  collect_palette_sample(std::span(frame).first(9), 0, sample);  // two whole pixels, stride 0 as 1
  EXPECT_EQ(sample.size(), 8u);
}

TEST(AnimationExportPlan, FrameChannelIsBoundedAndReportsTheReceiverGone) {
  auto [sender, receiver] = make_frame_channel(2);
  std::vector<std::uint8_t> frame{1};
  EXPECT_EQ(sender.try_send(frame), FrameSendOutcome::Accepted);
  EXPECT_TRUE(frame.empty());
  frame = {2};
  EXPECT_EQ(sender.try_send(frame), FrameSendOutcome::Accepted);
  frame = {3};
  EXPECT_EQ(sender.try_send(frame), FrameSendOutcome::Full);
  EXPECT_EQ(frame, std::vector<std::uint8_t>{3});  // kept for the next try
  EXPECT_EQ(receiver.recv(), std::vector<std::uint8_t>{1});
  EXPECT_EQ(sender.try_send(frame), FrameSendOutcome::Accepted);
  {
    FrameReceiver gone = std::move(receiver);
  }
  frame = {4};
  EXPECT_EQ(sender.try_send(frame), FrameSendOutcome::Disconnected);
}

}  // namespace
}  // namespace quoril
