// Baking the camera's channels into per-frame keys: which frames, which values, which kind.
#include <gtest/gtest.h>

#include "animation/camera_keys.h"

namespace quoril {
namespace {

using Channels = std::array<KeyChannel, kCameraChannels>;

TEST(CameraKeys, AChannelKeyedAloneGivesTheOthersTheirDefaults) {
  Channels c;
  c[2][0] = ChannelKey{2.0f, KeyInterpolation::Linear};
  c[2][10] = ChannelKey{3.0f, KeyInterpolation::Smooth};
  const std::vector<std::uint32_t> frames{0, 10};
  EXPECT_EQ(bake_camera_keys(frames, c),
            (std::vector<BakedCameraKey>{{0, {0.5f, 0.5f, 2.0f, 0.0f}, 1}, {10, {0.5f, 0.5f, 3.0f, 0.0f}, 2}}));
}

TEST(CameraKeys, UnkeyedFramesAreSkippedAndOtherChannelsAreEvaluatedThere) {
  Channels c;
  c[0][0] = ChannelKey{0.0f, KeyInterpolation::Linear};
  c[0][10] = ChannelKey{1.0f, KeyInterpolation::Linear};
  c[3][5] = ChannelKey{45.0f, KeyInterpolation::EaseIn};
  // Frame 7 has no key in any channel; frame 5 takes channel 0 halfway between its keys.
  const std::vector<std::uint32_t> frames{7, 5, 10};
  EXPECT_EQ(bake_camera_keys(frames, c),
            (std::vector<BakedCameraKey>{{5, {0.5f, 0.5f, 1.0f, 45.0f}, 3}, {10, {1.0f, 0.5f, 1.0f, 45.0f}, 1}}));
}

TEST(CameraKeys, KindFiveWinsOtherwiseTheFirstKeyedChannelsKind) {
  struct Case {
    std::array<int, kCameraChannels> kinds;  // -1: no key at the frame
    std::uint8_t want;
  };
  const Case cases[] = {{{2, 5, -1, -1}, 5}, {{5, 2, -1, -1}, 5}, {{-1, 2, 3, -1}, 2},
                        {{-1, -1, 3, 2}, 3}, {{0, -1, -1, 5}, 5}, {{-1, -1, -1, 4}, 4}};
  for (const Case& k : cases) {
    Channels c;
    for (std::size_t i = 0; i < kCameraChannels; ++i)
      if (k.kinds[i] >= 0) c[i][4] = ChannelKey{1.0f, static_cast<KeyInterpolation>(k.kinds[i])};
    const std::vector<std::uint32_t> frames{4};
    const auto baked = bake_camera_keys(frames, c);
    ASSERT_EQ(baked.size(), 1u);
    EXPECT_EQ(baked[0].interpolation, k.want);
  }
}

// A layer track bakes at the union of its channels' key frames, in frame order, each channel
// at its value there.
TEST(CameraKeys, LayerTracksBakeAtEveryKeyedFrame) {
  LayerKeyTrack track;
  track.channels[0][10] = ChannelKey{1.0f, KeyInterpolation::Smooth};
  track.channels[0][4] = ChannelKey{0.4f, KeyInterpolation::EaseIn};
  track.channels[3][4] = ChannelKey{2.0f, KeyInterpolation::Exponential};
  track.channels[3][7] = ChannelKey{3.0f, KeyInterpolation::Smooth};
  EXPECT_EQ(bake_layer_keys(track), (std::vector<BakedLayerKey>{{4, {0.4f, 0, 1, 2, 0, 1}, 5},
                                                                {7, {0.4f + (1.0f - 0.4f) * 0.25f, 0, 1, 3, 0, 1}, 2},
                                                                {10, {1, 0, 1, 3, 0, 1}, 2}}));
  EXPECT_TRUE(bake_layer_keys(LayerKeyTrack{}).empty());
}

}  // namespace
}  // namespace quoril
