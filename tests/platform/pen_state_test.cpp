#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/pen_input.h"

namespace quoril {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(PenState, SamplesAreClampedAndNonFiniteValuesCountAsZero) {
  struct Row {
    double pressure, tilt_x, tilt_y;
    float want_pressure, want_tilt_x, want_tilt_y;
  };
  const Row rows[] = {
      {1.3, 1, 1, 1.0f, 90.0f, -90.0f},
      {-0.2, -2, -2, 0.0f, -90.0f, 90.0f},
      {kNan, kNan, kNan, 0.0f, 0.0f, 0.0f},
      {std::numeric_limits<double>::infinity(), 0.5, 0, 0.0f, 45.0f, 0.0f},
      {0.25, 0, 0.5, 0.25f, 0.0f, -45.0f},
  };
  for (const Row& row : rows) {
    TabletPenState state;
    read_tablet_point(state, {row.pressure, row.tilt_x, row.tilt_y, 10.0, 3, ""}, 10.0);
    tablet_tip(state, true);
    const auto reading = current_pen_reading(state, 10.0);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->pressure, row.want_pressure) << row.pressure;
    EXPECT_EQ(reading->tilt_x, row.want_tilt_x) << row.tilt_x;
    EXPECT_EQ(reading->tilt_y, row.want_tilt_y) << row.tilt_y;
    EXPECT_EQ(reading->device_id, 3u);
    EXPECT_TRUE(reading->pen_down);
  }
}

TEST(PenState, HoverStaysFreshFor250Milliseconds) {
  TabletPenState state;
  EXPECT_FALSE(current_pen_reading(state, 5.0)) << "no pen seen yet";
  read_tablet_point(state, {0.5, 0, 0, 5.0, 1, ""}, 5.0);
  EXPECT_TRUE(current_pen_reading(state, 5.249));
  EXPECT_FALSE(current_pen_reading(state, 5.250));
  tablet_tip(state, true);
  EXPECT_TRUE(current_pen_reading(state, 60.0)) << "a touching pen stays present";
}

TEST(PenState, LeavingWhileTouchingLeavesOnePenUp) {
  TabletPenState state;
  read_tablet_point(state, {0.7, 0, 0, 1.0, 2, ""}, 1.0);
  tablet_tip(state, true);
  tablet_proximity(state, false, 2, 1.1, 1.1);
  EXPECT_FALSE(current_pen_reading(state, 1.1));
  const auto up = take_pen_up(state);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->pressure, 0.7f);
  EXPECT_FALSE(take_pen_up(state));

  // A tip release is an ordinary pen-up: nothing is left pending.
  tablet_tip(state, true);
  tablet_tip(state, false);
  EXPECT_FALSE(take_pen_up(state));
}

TEST(PenState, DisablingIsOneWayAndReleasesATouchingPen) {
  TabletPenState state;
  read_tablet_point(state, {0.5, 0, 0, 1.0, 2, ""}, 1.0);
  tablet_tip(state, true);
  disable_tablet(state);
  EXPECT_FALSE(current_pen_reading(state, 1.0));
  EXPECT_TRUE(take_pen_up(state));
  read_tablet_point(state, {0.5, 0, 0, 1.0, 2, ""}, 1.0);
  EXPECT_FALSE(current_pen_reading(state, 1.0));
}

TEST(PenState, MillisecondStampsSaturateAndAreNeverZero) {
  EXPECT_EQ(millisecond_stamp(-1.0), 0u);
  EXPECT_EQ(millisecond_stamp(kNan), 0u);
  EXPECT_EQ(millisecond_stamp(1e300), std::numeric_limits<std::uint64_t>::max());
  TabletPenState state;
  read_tablet_point(state, {0.5, 0, 0, 0.0, 1, ""}, 0.0);
  EXPECT_EQ(state.last_seen_ms, 1u);
}

TEST(PenState, PointerSamplesArePensWhileTouchingOrJustAfterATabletSample) {
  EXPECT_FALSE(pointer_sample_is_pen(std::nullopt, 1.0));
  EXPECT_TRUE(pointer_sample_is_pen(PenReading{0, 0, 0.0, 0.5f, 1, true, ""}, 100.0));
  EXPECT_TRUE(pointer_sample_is_pen(PenReading{0, 0, 1.0, 0.0f, 1, false, ""}, 1.04));
  EXPECT_FALSE(pointer_sample_is_pen(PenReading{0, 0, 1.0, 0.0f, 1, false, ""}, 1.06));
}

TEST(PenState, PointerEventsFindTheSampleReportedAtTheirPosition) {
  TabletPenState state;
  read_positioned_tablet_point(state, {0.2, 0, 0, 1.000, 5, ""}, 100, 50, 1.000);
  read_positioned_tablet_point(state, {0.4, 0, 0, 1.010, 5, ""}, 104, 52, 1.010);
  read_positioned_tablet_point(state, {0.6, 0, 0, 1.020, 5, ""}, 108, 54, 1.020);
  struct Row {
    double x, y, now;
    std::optional<float> pressure;
  };
  const Row rows[] = {
      {104, 52, 1.03, 0.4f},          // its own sample, not the newest
      {100.8, 49.2, 1.03, 0.2f},      // within a pixel
      {108, 54, 1.021, 0.6f},
      {102, 51, 1.03, std::nullopt},  // no sample there: a mouse
      {100, 50, 1.06, std::nullopt},  // older than 50 ms
  };
  for (const Row& row : rows) {
    const auto r = pen_reading_at(state, row.x, row.y, row.now);
    EXPECT_EQ(r ? std::optional<float>(r->pressure) : std::nullopt, row.pressure) << row.x << "," << row.y;
  }
  const int filled = int(kPenSampleHistory) + 36;
  for (int i = 0; i < filled; ++i) read_positioned_tablet_point(state, {0.5, 0, 0, 2.0, 5, ""}, i, 0, 2.0);
  EXPECT_TRUE(pen_reading_at(state, filled - 1, 0, 2.0)) << "the history wraps around";
  EXPECT_FALSE(pen_reading_at(state, 10, 0, 2.0)) << "older samples were replaced";
}

// A busy main thread reads a second of pen motion at once, long after the tablet's thread
// stored the readings: each pointer event still takes the reading taken with it, found by the
// time the system took the sample at (the pen passes the same point twice, with two pressures).
TEST(PenState, APointerEventReadLateFindsTheReadingTakenWithIt) {
  TabletPenState state;
  tablet_tip(state, true);
  for (int i = 0; i < 200; ++i) {
    const double at = 1.0 + i * 0.005;
    const double x = i < 100 ? i : 199 - i;  // out and back
    read_positioned_tablet_point(state, {i < 100 ? 0.25 : 0.75, 0, 0, at, 5, ""}, x, 10, at);
  }
  for (int i : {0, 40, 99, 100, 160, 199}) {
    SCOPED_TRACE(i);
    const double taken = 1.0 + i * 0.005;
    const auto r = pen_reading_at(state, i < 100 ? i : 199 - i, 10, taken);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->timestamp, taken);
    EXPECT_EQ(r->pressure, i < 100 ? 0.25f : 0.75f);
    EXPECT_TRUE(r->pen_down);
  }
}

TEST(PenState, ReadingsNameTheDeviceThatMadeThem) {
  // Two pens take turns: each reading (and each kept pointer sample) carries its own pen's name.
  TabletPenState state;
  read_positioned_tablet_point(state, {0.3, 0, 0, 1.00, 5, "Pen A stylus"}, 10, 10, 1.00);
  read_positioned_tablet_point(state, {0.6, 0, 0, 1.01, 6, "Pen B eraser"}, 20, 20, 1.01);
  EXPECT_EQ(pen_reading_at(state, 10, 10, 1.02)->device_name, "Pen A stylus");
  EXPECT_EQ(pen_reading_at(state, 20, 20, 1.02)->device_name, "Pen B eraser");
  EXPECT_EQ(current_pen_reading(state, 1.02)->device_name, "Pen B eraser");

  const std::string long_name(1000, 'x');
  read_tablet_point(state, {0.5, 0, 0, 2.0, 7, long_name}, 2.0);
  EXPECT_EQ(current_pen_reading(state, 2.0)->device_name.size(), kPenDeviceNameMax);
  tablet_proximity(state, true, 8, 3.0, 3.0);  // a device that gives no name
  EXPECT_EQ(current_pen_reading(state, 3.0)->device_name, "");
}

TEST(PenState, WithoutADisplayTheMonitorIsSilent) {
  auto monitor = make_tablet_monitor(nullptr);
  monitor->attach_to_window(nullptr);
  EXPECT_FALSE(monitor->current_pen_reading());
  EXPECT_FALSE(monitor->take_pen_up());
  EXPECT_TRUE(monitor->drain_pen_samples().empty());
}

}  // namespace
}  // namespace quoril
