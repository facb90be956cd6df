// While playback runs, the window must draw a frame every interval even where other programs
// keep every core busy (a build, an export in a terminal): at the same priority as theirs,
// the main thread and the renderer's threads wait their turn behind them and frames the cache
// holds ready are skipped. So, as Play starts, the threads that run at the window's own
// priority (the main thread, the renderer's, the sound's; background workers lowered their
// own and keep it) are raised, as far as the system allows the user (none where it allows
// nothing), and put back as playback stops.
#pragma once

#include <optional>

namespace quoril {

// How much the window's threads are raised at most (nice steps).
inline constexpr int kPlaybackPriorityRaise = 10;

struct RaisedPriority {
  int base = 0;    // the nice value the window's threads had
  int raised = 0;  // the one they were given, below it
};

// Raises every thread of this process whose nice value is the calling thread's by up to
// kPlaybackPriorityRaise, no further than the system lets this user go (RLIMIT_NICE without
// privileges); none, nothing changed, where it lets the threads go no higher at all. Called
// from the main thread.
std::optional<RaisedPriority> raise_window_threads();
// Puts every thread at the raised value back to the base one, those started meanwhile (which
// took the raised value from their starter) too.
void restore_window_threads(const RaisedPriority& raised);
// Holds a raise until it goes (the window closed while playing puts its threads back too).
struct RaisedWindowThreads {
  std::optional<RaisedPriority> raised;
  RaisedWindowThreads() = default;
  explicit RaisedWindowThreads(std::optional<RaisedPriority> r) : raised(r) {}
  RaisedWindowThreads(const RaisedWindowThreads&) = delete;
  RaisedWindowThreads& operator=(const RaisedWindowThreads&) = delete;
  ~RaisedWindowThreads();
};
// A worker started while the window's threads are raised (it took their value) goes back to
// the value they had, so that it does not take the cores the raise was for.
void leave_raised_priority();

}  // namespace quoril
