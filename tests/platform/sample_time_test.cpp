// The server's stamps carried over to the input clock: the offset learnt from quickly read
// events, a late batch keeping its own spacing, and the clock turning over.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sample_time.h"

namespace quoril {
namespace {

TEST(ServerTimeMap, LateReadSamplesKeepTheTimesTheServerGaveThem) {
  struct Step {
    std::uint32_t stamp;  // server milliseconds
    double read;          // when the program read it, input-clock seconds
    double mapped;
  };
  // The server's clock reads 1000 ms when ours reads 50 s: the offset is 49 s, learnt from
  // the first two events (the second one read sooner).
  const Step steps[] = {
      {1000, 50.004, 50.004},  // the first read: the best offset known yet
      {1020, 50.021, 50.021},  // read 1 ms after: a better offset, 49.001
      {1040, 50.041, 50.041},
      // A busy thread reads five samples taken 20 ms apart all at 51.5 s: they keep their
      // spacing instead of sharing the read time.
      {1060, 51.500, 50.061},
      {1080, 51.500, 50.081},
      {1100, 51.500, 50.101},
      {1120, 51.500, 50.121},
      {1140, 51.500, 50.141},
      {1160, 51.501, 50.161},
  };
  ServerTimeMap map;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.stamp);
    // A late read may move the offset by a fifth of a millisecond per second late.
    EXPECT_NEAR(map.map(s.stamp, s.read), s.mapped, 0.0005);
  }
}

TEST(ServerTimeMap, ABatchReadLateIsPlacedByWhatItsLastEventTells) {
  // The first pointer events the program ever reads come in one late batch, all read at 20.5 s:
  // placed once the whole batch is learnt, they keep the server's spacing, the last one at its
  // read time.
  ServerTimeMap map;
  std::vector<std::int64_t> stamps;
  for (std::uint32_t ms = 7000; ms <= 7400; ms += 100) stamps.push_back(map.learn(ms, 20.5));
  const double expected[] = {20.1, 20.2, 20.3, 20.4, 20.5};
  for (std::size_t i = 0; i < stamps.size(); ++i) EXPECT_NEAR(map.place(stamps[i], 20.5), expected[i], 1e-9) << i;
}

TEST(ServerTimeMap, TheThirtyTwoBitClockTurningOverGoesOnCounting) {
  ServerTimeMap map;
  const std::uint32_t near_end = 0xFFFFFFF0u;  // 16 ms before the turn
  EXPECT_NEAR(map.map(near_end, 10.000), 10.000, 1e-9);
  EXPECT_NEAR(map.map(near_end + 32u, 10.040), 10.032, 1e-4) << "32 ms later, past the turn";
  EXPECT_NEAR(map.map(near_end + 22u, 10.040), 10.032, 1e-4) << "an older event is not a new turn";
}

TEST(ServerTimeMap, AServerClockRunningSlowIsFollowed) {
  // Each event is read as soon as it was stamped, but the server's clock loses 0.2 ms every
  // 2 s (worse than any real clock): the offset follows, so a sample read at once is placed
  // when it was read, not 10 ms before after 100 s.
  ServerTimeMap map;
  double lag = 0;
  for (int i = 0; i <= 50; ++i) {
    const double ours = 100.0 + 2.0 * i;
    lag = ours - map.map(std::uint32_t(2000 * i - i / 5), ours);
  }
  EXPECT_NEAR(lag, 0.0, 0.0011);
}

}  // namespace
}  // namespace quoril
