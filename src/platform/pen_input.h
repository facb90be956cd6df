// Pen pressure, tilt and proximity beside the ordinary pointer events.
//
// A shared TabletPenState is written by the tablet reader (a second X connection on its own
// thread, reading XInput2 events of tablet devices) and read by the event loop's handler on
// the main thread through the PenInputSource interface. A reading is fresh while the pen tip
// is down, or for 250 ms after the last tablet sample or proximity entry. A pen that left
// while touching leaves one pen-up reading behind (take_pen_up). Disabling is one-way: the
// state then answers no readings. Pressure, tilt and time are sanitised on the way in: a
// value that is not a finite number counts as 0, so no NaN reaches a stroke. Each reading
// names the device that made it (as the X server names it), so every pen can keep its own
// pressure response.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

struct PenReading {
  float tilt_x = 0;  // degrees, -90..90
  float tilt_y = 0;
  double timestamp = 0;  // seconds on the input clock
  float pressure = 0;    // 0..1
  std::uint32_t device_id = 0;
  bool pen_down = false;
  std::string device_name;  // empty when the device has no name
  bool operator==(const PenReading&) const = default;
};

// One sample as a tablet reports it: pressure 0..1, tilt as a fraction of 90 degrees per axis
// (-1..1, y pointing up as tablets report it).
struct TabletSample {
  double pressure = 0;
  double tilt_x = 0;
  double tilt_y = 0;
  double timestamp = 0;
  std::uint32_t device_id = 0;
  std::string_view device_name;  // read during the call only
};

// A tablet sample with the position it was reported at (content pixels of the main window),
// kept so each pointer event can be matched with its own reading.
struct PositionedPenSample {
  double x = 0, y = 0;
  PenReading reading;
};
// Samples kept: a few seconds of a tablet reporting at 200 Hz or more, so a pointer event read
// late (the main thread busy with a large canvas) still finds its own reading.
inline constexpr std::size_t kPenSampleHistory = 1024;
// Device names longer than this are cut (X servers name devices in a few dozen bytes).
inline constexpr std::size_t kPenDeviceNameMax = 255;

struct TabletPenState {
  std::mutex mutex;  // guards the fields below up to the atomics
  std::array<PositionedPenSample, kPenSampleHistory> history{};
  std::size_t history_count = 0;  // samples stored, at most kPenSampleHistory
  std::size_t history_next = 0;   // where the next one goes
  double timestamp = 0;
  std::uint64_t last_seen_ms = 0;  // 0: not in proximity
  float pressure = 0;
  float tilt_x = 0;
  float tilt_y = 0;
  std::uint32_t device_id = 0;
  std::string device_name;
  std::atomic<bool> pen_down{false};
  std::atomic<bool> pen_up_pending{false};
  std::atomic<bool> disabled{false};
};

// Seconds on the input clock: the monotonic clock shared by pointer samples and pen readings.
double input_clock_seconds();
// Milliseconds of a time on the input clock, saturated to u64 (negative or NaN gives 0).
std::uint64_t millisecond_stamp(double seconds);

void read_tablet_point(TabletPenState& state, const TabletSample& sample, double now_seconds);
// The same, for a sample that also reports where the pen is over the main window.
void read_positioned_tablet_point(TabletPenState& state, const TabletSample& sample, double x, double y,
                                  double now_seconds);
// The reading of the sample reported within 1 pixel of (x, y) nearest in time to
// `sample_seconds`, when the pointer sample was taken (not when it was read), at most 50 ms
// apart; none when the pointer event is not the pen's.
std::optional<PenReading> pen_reading_at(TabletPenState& state, double x, double y, double sample_seconds);
void tablet_proximity(TabletPenState& state, bool entering, std::uint32_t device_id, double timestamp,
                      double now_seconds, std::string_view device_name = {});
// The tip touched (pressed) or left (released) the tablet; a release sets no pending pen-up.
void tablet_tip(TabletPenState& state, bool pressed);
void disable_tablet(TabletPenState& state);
std::optional<PenReading> current_pen_reading(TabletPenState& state, double now_seconds);
std::optional<PenReading> take_pen_up(TabletPenState& state);

struct WindowHandle;

// The App's pen input interface.
class PenInputSource {
 public:
  virtual ~PenInputSource() = default;
  virtual void attach_to_window(const std::shared_ptr<WindowHandle>& window) = 0;
  virtual std::vector<PenReading> drain_pen_samples() = 0;
  virtual std::optional<PenReading> current_pen_reading() = 0;
  virtual std::optional<PenReading> take_pen_up() = 0;
  // The reading that belongs to a pointer sample taken at this content position at
  // `sample_seconds` (input clock), if the pen made it.
  virtual std::optional<PenReading> reading_for_pointer(double x, double y, double sample_seconds) = 0;
};

// Whether a pointer sample taken at `now_seconds` comes from the pen: the tip is down, or a
// tablet sample arrived at most 50 ms before it.
bool pointer_sample_is_pen(const std::optional<PenReading>& reading, double now_seconds);

class WakeSource;

// The pen source of the program: XInput2 tablet devices on a second X connection. Without an
// X display or a tablet it stays silent (no readings; pointers then have pressure 1).
std::unique_ptr<PenInputSource> make_tablet_monitor(std::shared_ptr<WakeSource> wake);

}  // namespace quoril
