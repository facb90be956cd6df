// Keyed channels: interpolation between keys, values before the first and after the last
// key, and the per-type clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "animation/channel_eval.h"

namespace quoril {
namespace {

KeyChannel two_keys(float a, float b, std::uint32_t frame_b, KeyInterpolation how) {
  KeyChannel c;
  c[0] = TimelineKey{a, static_cast<std::uint8_t>(how)};
  c[frame_b] = TimelineKey{b, 1};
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
  late[10] = TimelineKey{1.0f, 1};
  EXPECT_EQ(evaluate_channel(late, 3), 1.0f) << "before the first key its value holds";
  EXPECT_FALSE(evaluate_channel(KeyChannel{}, 3));
}

TEST(ChannelEval, ClampsEachTypeIntoItsRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint8_t type;
    float in, want;
  };
  for (const Case c : {Case{2, 100, 64}, Case{4, 10, 10}, Case{20, 20, 9.99f}, Case{18, nan, 0}, Case{20, nan, 1},
                       Case{24, 300, 255}, Case{24, 1, 2}, Case{15, -200, -180}, Case{23, nan, 0.5f},
                       Case{13, 0.7f, 0.5f}})
    EXPECT_FLOAT_EQ(clamp_channel_value(c.type, c.in), c.want) << int(c.type) << " " << c.in;
}

}  // namespace
}  // namespace quoril
