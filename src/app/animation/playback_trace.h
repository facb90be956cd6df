// A record of each redraw while playback runs, for finding where a dropped frame's time goes
// on a loaded machine: set QUORIL_PLAYBACK_TRACE to a file and every redraw of a playing
// window appends one line to it. Off (no file, nothing measured) without the variable. Main
// thread only.
//
// A line: the redraw's times in ms from the trace's start, then what it showed:
//   asked woke due drawn presented frame steps source asking
// asked: when the frame before asked to be woken for this one (asking: when it asked); woke: when this redraw began;
// due: when the clock's step to `frame` was due (-1 when the redraw stepped nowhere); drawn and
// presented: before and after the window was sent the frame (-1 when nothing was sent);
// steps: how many frames the clock stepped (more than one: the ones between were never
// shown); source: k the frame's kept picture, w none yet (the workers still make it: the
// canvas keeps the last one shown), a a picture waited for that came, c composited on the
// main thread, - no step.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/loop_event.h"

namespace quoril {

struct PlaybackTrace {
  std::FILE* file = nullptr;
  Instant origin{};
  // The redraw under way.
  std::optional<Instant> asked, asking, woke, due, drawn;
  std::int64_t frame = -1;
  std::uint32_t steps = 0;
  char source = '-';
  bool awaiting_before = false;  // the redraw began with a picture still awaited
  std::uint64_t restored_before = 0;  // the cache's count of pictures put back, as it began
  // When the redraw just built asked to be woken for the next one.
  std::optional<Instant> next_asked, next_asking;
  ~PlaybackTrace();
};

// The trace named by QUORIL_PLAYBACK_TRACE, opened on first use; none without it.
std::unique_ptr<PlaybackTrace> open_playback_trace();
// The line of the redraw under way, written and cleared (presented: when the window got it).
void write_trace_line(PlaybackTrace& trace, std::optional<Instant> presented);

}  // namespace quoril
