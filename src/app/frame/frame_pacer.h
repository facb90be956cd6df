// The redraw bookkeeping of one window: at most one redraw in flight, the repaint time the
// interface asked for, and a back-off after frames that could not be shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/loop_event.h"

namespace quoril {

// The result of one frame: the repaint delay the interface asked for (none: no repaint
// wanted) and an outcome code.
inline constexpr std::uint8_t kFramePresented = 0;
inline constexpr std::uint8_t kFrameRetry = 1;
inline constexpr std::uint8_t kFrameTimedOut = 2;
inline constexpr std::uint8_t kFrameNotShown = 3;
inline constexpr std::uint8_t kFrameGpuFault = 4;

struct FrameOutcome {
  std::optional<std::chrono::nanoseconds> repaint_delay;
  std::uint8_t code = kFramePresented;
};

struct FramePacer {
  std::optional<Instant> last_request;    // when the redraw now in flight was requested
  std::optional<Instant> repaint_at;      // the interface's requested repaint
  std::optional<Instant> next_redraw_at;  // the earliest redraw timer of the App
  std::optional<Instant> blocked_until;
  bool visible = false;
  bool dirty = false;
  bool in_flight = false;
  bool blocked = false;
  bool building = false;               // a frame is being built now
  bool marked_while_building = false;  // something asked for a redraw during it
  std::uint8_t failure_outcome = kFramePresented;
  std::uint32_t failures = 0;  // consecutive frames with failure_outcome
};

void mark_dirty(FramePacer& pacer);
// The window's redraw arrived and its frame is about to be built: the in-flight request is
// answered and the window is clean until something marks it dirty again, which during the
// frame is kept for the next one.
void begin_frame(FramePacer& pacer);
// Forgets everything but the failure count and a frame being built.
void reset_pacer(FramePacer& pacer);
// Asks for a redraw when the window is visible, dirty, not blocked and none is in flight.
// `request` asks the window for its redraw and answers false when the window is gone, which
// resets the pacer.
void request_frame(FramePacer& pacer, Instant now, const std::function<bool()>& request);
// Updates the pacer after a frame of its window.
void finish_frame_pacing(FramePacer& pacer, const FrameOutcome& outcome, Instant now);
// The back-off after the n-th (1-based) consecutive failure with this outcome; none once the
// window should stay blocked until something marks it dirty.
std::optional<std::chrono::milliseconds> frame_backoff(std::uint8_t outcome, std::uint32_t nth);

// What is left at `now` of a repaint delay the frame measured at `measured_at`: the frame's
// work after it (its commands, the canvas, the present) already spent part of it, and counted
// again from the frame's end, a redraw asked for when the next playback frame is due came
// late by all of that work, a frame skipped whenever the work and the loop's wake-up passed
// an interval. Zero once due; none stays none.
std::optional<std::chrono::nanoseconds> repaint_delay_left(std::optional<std::chrono::nanoseconds> delay,
                                                           Instant measured_at, Instant now);

// now + d, or none when that is not representable.
std::optional<Instant> instant_after(Instant now, std::chrono::nanoseconds d);

}  // namespace quoril
