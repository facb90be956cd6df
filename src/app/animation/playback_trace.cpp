/*
 * Writes the redraw times gathered in a trace as one text line, in milliseconds from the moment
 * the trace was opened, then clears them for the next redraw.
 */
#include "app/animation/playback_trace.h"

#include <cstdlib>

namespace quoril {

PlaybackTrace::~PlaybackTrace() {
  if (file) std::fclose(file);
}

std::unique_ptr<PlaybackTrace> open_playback_trace() {
  const char* path = std::getenv("QUORIL_PLAYBACK_TRACE");
  if (!path || !*path) return nullptr;
  auto trace = std::make_unique<PlaybackTrace>();
  // Append mode keeps the lines of earlier runs.
  trace->file = std::fopen(path, "ae");
  if (!trace->file) return nullptr;
  trace->origin = std::chrono::steady_clock::now();
  return trace;
}

void write_trace_line(PlaybackTrace& trace, std::optional<Instant> presented) {
  // Without a start time nothing is written or cleared; since writing resets woke, a second call
  // for the same redraw adds no line.
  if (!trace.woke) return;
  const auto ms = [&](const std::optional<Instant>& t) {
    return t ? std::chrono::duration<double, std::milli>(*t - trace.origin).count() : -1.0;
  };
  std::fprintf(trace.file, "%.2f %.2f %.2f %.2f %.2f %lld %u %c %.2f\n", ms(trace.asked), ms(trace.woke), ms(trace.due),
               ms(trace.drawn), ms(presented), static_cast<long long>(trace.frame), trace.steps, trace.source,
               ms(trace.asking));
  std::fflush(trace.file);
  trace.asked.reset();
  trace.asking.reset();
  trace.woke.reset();
  trace.due.reset();
  trace.drawn.reset();
  trace.frame = -1;
  trace.steps = 0;
  trace.source = '-';
}

}  // namespace quoril
