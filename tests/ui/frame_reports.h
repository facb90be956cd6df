// The frames a program's window presents on an X display, as the Damage extension reports
// them: how a test knows that a window that never idles (a drag in flight, an animation) has
// drawn since the input it sent; and the window a program shows. No X headers here, so any
// window test can include it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>

namespace quoril::test {

class FrameReports {
 public:
  // `window`: the window's id as xdotool prints it. Without the extension no frame is reported.
  FrameReports(const std::string& display, const std::string& window);
  ~FrameReports();
  FrameReports(const FrameReports&) = delete;
  FrameReports& operator=(const FrameReports&) = delete;
  // The frames reported since the last call.
  int take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Waits until `pids` (the X server and the program) have handled the input sent before the
// call: every one idles, or the window keeps drawing and presented three frames since (the
// program reads its input at the start of a frame, so the third began after the input and
// shows its result). False when neither happens within the deadline.
bool settle_or_drawn(FrameReports& frames, std::initializer_list<pid_t> pids, std::chrono::milliseconds deadline);

// The first viewable window of process `pid` whose title is "Quoril" or starts "Quoril - ",
// as xdotool names windows (the id in decimal); empty when it does not show within the
// deadline, or when the display does not open. A program still starting on a loaded machine
// (its CPU time still growing) gets the deadline again, twice at most; one that has stopped
// working, or ended, does not. Looked up in this process every 20 ms, where a look through
// xdotool cost a shell and a program each time.
std::string program_window(const std::string& display, pid_t pid, std::chrono::milliseconds deadline);

}  // namespace quoril::test
