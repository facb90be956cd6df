// Keyed channels: interpolation between keys, values before the first and after the last
// key, and the per-type clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <limits>

#include "animation/channel_eval.h"
#include "animation/timeline_ops.h"

namespace quoril {
namespace {

// The second key is Linear whatever kind is asked for, so a result between the keys shows that the
// earlier key's kind governs. frame_b must not be 0, or the second key would overwrite the first.
KeyChannel two_keys(float a, float b, std::uint32_t frame_b, KeyInterpolation how) {
  KeyChannel c;
  c[0] = ChannelKey{a, how};
  c[frame_b] = ChannelKey{b, KeyInterpolation::Linear};
  return c;
}

TEST(ChannelEval, InterpolatesByTheEarlierKeysKind) {
  struct Case {
    KeyInterpolation how;
    float a, b;
    std::uint32_t last, frame;
    float want;
  };
  using K = KeyInterpolation;
  // At a quarter of the way, Smooth gives 3t^2 - 2t^3 = 0.15625, EaseIn t^2 = 0.0625 and EaseOut 1
  // - (1 - t)^2 = 0.4375. Hold keeps the first value through frame 3 and jumps at the next key.
  // Linear at frame 12 lies past the last key and keeps its value.
  for (const Case c : {Case{K::Linear, 0, 1, 10, 5, 0.5f}, Case{K::Linear, 0, 1, 10, 12, 1.0f},
                       Case{K::Smooth, 0, 1, 4, 1, 0.15625f}, Case{K::EaseIn, 0, 1, 4, 1, 0.0625f},
                       Case{K::EaseOut, 0, 1, 4, 1, 0.4375f}, Case{K::Hold, 0, 1, 4, 3, 0.0f},
                       Case{K::Hold, 0, 1, 4, 4, 1.0f}, Case{K::Exponential, 1, 4, 2, 1, 2.0f},
                       Case{K::Exponential, 0, 4, 2, 1, 2.0f}}) {
    const auto v = evaluate_channel(two_keys(c.a, c.b, c.last, c.how), c.frame);
    ASSERT_TRUE(v);
    EXPECT_NEAR(*v, c.want, 1e-6f) << int(c.how) << " at frame " << c.frame;
  }
  KeyChannel late;
  late[10] = ChannelKey{1.0f, KeyInterpolation::Linear};
  EXPECT_EQ(evaluate_channel(late, 3), 1.0f) << "before the first key its value holds";
  EXPECT_FALSE(evaluate_channel(KeyChannel{}, 3));
}

TEST(ChannelEval, ClampsEachTypeIntoItsRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint8_t type;
    float in, want;
  };
  // A NaN takes a default of its type, which need not be an end of the range: type 20 gives 1 and
  // type 23 gives 0.5. Type 4 lets 10 through unchanged, while type 24 is held at both ends, 2 and
  // 255.
  for (const Case c : {Case{2, 100, 64}, Case{4, 10, 10}, Case{20, 20, 9.99f}, Case{18, nan, 0}, Case{20, nan, 1},
                       Case{24, 300, 255}, Case{24, 1, 2}, Case{15, -200, -180}, Case{23, nan, 0.5f},
                       Case{13, 0.7f, 0.5f}})
    EXPECT_FLOAT_EQ(clamp_channel_value(c.type, c.in), c.want) << int(c.type) << " " << c.in;
}

TEST(ChannelEval, ExponentialIsARatioPerFrameAndFallsBackToLinear) {
  // Halfway from 1 to 4 the ratio rule gives 1 * 4^0.5 = 2. From 0 no ratio exists, so the next
  // line expects the linear midpoint, which is also 2.
  EXPECT_FLOAT_EQ(*evaluate_channel(two_keys(1, 4, 2, KeyInterpolation::Exponential), 1), 2.0f);
  EXPECT_FLOAT_EQ(*evaluate_channel(two_keys(0, 4, 2, KeyInterpolation::Exponential), 1), 2.0f);
  KeyChannel loaded{{0, {1, KeyInterpolation::Exponential}}, {4, {200, KeyInterpolation::Exponential}}};
  sanitize_channel_keys(loaded, 0);  // position: no exponential, and held to -4..4
  EXPECT_EQ(loaded.at(0), (ChannelKey{1, KeyInterpolation::Linear}));
  EXPECT_EQ(loaded.at(4), (ChannelKey{4, KeyInterpolation::Linear}));
  KeyChannel scale{{0, {100, KeyInterpolation::Exponential}}};
  // Type 2 keeps the exponential kind that type 0 loses; just the value is cut, from 100 to 64.
  sanitize_channel_keys(scale, 2);
  EXPECT_EQ(scale.at(0), (ChannelKey{64, KeyInterpolation::Exponential}));
  KeyChannel turn{{0, {10, KeyInterpolation::Linear}}};
  sanitize_channel_keys(turn, 4);
  EXPECT_EQ(turn.at(0).value, 10);
}

TEST(ChannelEval, TrackSamplesTakeDefaultsAndTheFirstKeyedChannelsInterpolation) {
  LayerKeyTrack track;
  EXPECT_FALSE(evaluate_track(track, 0));
  track.channels[4] = {{2, {0.5f, KeyInterpolation::EaseIn}}};
  track.channels[5] = {{0, {0.25f, KeyInterpolation::Smooth}}};
  // Channel 4 reads 0.5 at frame 1 because a value holds before its first key, but the
  // interpolation does not hold that way. Channel 4 is the first keyed channel and has no key yet
  // at frame 1, so the sample reports 1 (Linear). The search does not go on to channel 5, whose
  // Smooth would be 2.
  const TrackSample s = *evaluate_track(track, 1);
  EXPECT_EQ(s, (TrackSample{0, 0, 1, 1, 0.5f, 0.25f, 1}));  // rotation has no key at or before 1
  EXPECT_EQ(evaluate_track(track, 2)->interpolation, 3);
  // The result is the kind of the key found, 3 for EaseIn, and not its frame, which is 2.
  EXPECT_EQ(key_at_or_before(track.channels[4], 9), 3);
  EXPECT_TRUE(track_has_key_at(track, 0));
  // Frame 1 has a sample but no key in either channel, so having a value must not count as being
  // keyed.
  EXPECT_FALSE(track_has_key_at(track, 1));
}

TEST(ChannelEval, LayerTransformsTurnAboutThePivotAndFollowTheirParents) {
  // The tolerance is needed because the sine of a float pi is not exactly zero, and the canvas
  // size magnifies the error.
  auto near = [](const Affine2x3& a, const Affine2x3& b) {
    for (std::size_t i = 0; i < 6; ++i)
      if (std::abs(a[i] - b[i]) > 1e-3f) return false;
    return true;
  };
  Timeline t;
  t.frame_count = 10;
  // Only an opacity key: the layer stays where it is.
  t.transform_tracks[1].channels[5] = {{0, {0.5f, KeyInterpolation::Linear}}};
  EXPECT_EQ(evaluate_track_transform(t, 1, 0, 1000, 500), kIdentityPlacement);
  // A half turn about the canvas centre maps the centre onto itself and the origin onto the
  // far corner; a position key then moves it by canvas fractions.
  t.transform_tracks[2].channels[4] = {{0, {std::numbers::pi_v<float>, KeyInterpolation::Linear}}};
  // The pivot starts at the canvas centre, (500, 250), so x becomes 1000 - x and y becomes 500 -
  // y. With the pivot at the origin, below, the translation vanishes.
  const Affine2x3 turned = evaluate_track_transform(t, 2, 0, 1000, 500);
  EXPECT_TRUE(near(turned, {-1, 0, 0, -1, 1000, 500}));
  t.transform_tracks[2].pivot = {0, 0};
  EXPECT_TRUE(near(evaluate_track_transform(t, 2, 0, 1000, 500), {-1, 0, 0, -1, 0, 0}));
  t.transform_tracks[3].channels[0] = {{0, {0.1f, KeyInterpolation::Linear}}};
  ASSERT_TRUE(set_transform_parent(t, 4, 3));  // 4 has no keys of its own
  // Layer 4 takes all of its parent's motion: 0.1 of the 1000 wide canvas is 100. The key at frame
  // 0 still holds at frame 5.
  EXPECT_TRUE(near(evaluate_layer_transform(t, 4, 5, 1000, 500), {1, 0, 0, 1, 100, 0}));
  ASSERT_TRUE(set_transform_parent(t, 3, 2));
  // The sign of the translation pins the order of the chain. Layer 3 moves by +100 first, and
  // layer 2's half turn about the origin then makes it -100; the reverse order would give +100.
  EXPECT_TRUE(near(evaluate_layer_transform(t, 4, 5, 1000, 500), {-1, 0, 0, -1, -100, 0}));
}

TEST(ChannelEval, CameraAndGhostOffsets) {
  Timeline t;
  EXPECT_FALSE(evaluate_camera_at(t, 0));
  t.camera.channels[2] = {{0, {1, KeyInterpolation::Exponential}}, {2, {4, KeyInterpolation::Exponential}}};
  // The zoom is 1 * 4^0.5 = 2 at the middle frame, the other three values are defaults, and the
  // final 5 is the exponential kind.
  EXPECT_EQ(*evaluate_camera_at(t, 1), (CameraSample{0.5f, 0.5f, 2, 0, 5}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The angle is clamped and not wrapped: 4 becomes pi, where wrapping would give about -2.28. A
  // NaN offset or angle reads as 0, but a NaN scale reads as 1.
  EXPECT_EQ(clamp_ghost_transform(nan, 20000, 4, nan), (GhostTransform{0, 16384, 3.1415927f, 1}));
  EXPECT_EQ(clamp_ghost_transform(-20000, 5, nan, 0.01f), (GhostTransform{-16384, 5, 0, 0.1f}));
}

}  // namespace
}  // namespace quoril
