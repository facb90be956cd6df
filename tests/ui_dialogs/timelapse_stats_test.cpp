// The timelapse statistics texts: drawing time at the unit boundaries, grouped counts and
// the canvas line.
#include <gtest/gtest.h>

#include "ui/dialogs/timelapse_stats.h"

namespace quoril {
namespace {

TEST(TimelapseStats, Texts) {
  struct Time {
    std::uint64_t ms;
    const char* text;
  };
  for (const Time t : {Time{0, "0s"}, Time{59'999, "59s"}, Time{60'000, "1m 0s"}, Time{3'599'999, "59m 59s"},
                       Time{3'600'000, "1h 0m 0s"}, Time{90'061'000, "25h 1m 1s"}})
    EXPECT_EQ(drawing_time_text(t.ms), t.text) << t.ms;
  struct Count {
    std::uint64_t n;
    const char* text;
  };
  for (const Count c : {Count{0, "0"}, Count{999, "999"}, Count{1000, "1,000"}, Count{1234567, "1,234,567"},
                        Count{100000, "100,000"}})
    EXPECT_EQ(grouped_count_text(c.n), c.text) << c.n;
  EXPECT_EQ(canvas_stats_text(2048, 1536, 300), "2048 \u00d7 1536 px @ 300 DPI");
  EXPECT_EQ(canvas_stats_text(2048, 1536, 72.4f), "2048 \u00d7 1536 px @ 72 DPI");
}

}  // namespace
}  // namespace quoril
