#include "ui/frame_reports.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "ui/idle_wait.h"

// Xlib's macros clash with other headers' names: included last.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include "ui/x_windows.h"

namespace quoril::test {

namespace {

// The window goes when its program ends or restarts, and with it the damage object: the
// requests on them then fail, which must not end the test through Xlib's default handler
// (it exits at once). Held around every request, with the errors read before it goes.
class IgnoredErrors {
 public:
  explicit IgnoredErrors(Display* display)
      : display_(display), previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
  ~IgnoredErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  IgnoredErrors(const IgnoredErrors&) = delete;
  IgnoredErrors& operator=(const IgnoredErrors&) = delete;

 private:
  Display* display_;
  XErrorHandler previous_;
};

// The CPU time the process has used (user and system, in clock ticks); nothing once it is
// gone or has ended (a zombie).
std::optional<unsigned long long> process_cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos || close + 2 >= all.size()) return std::nullopt;
  std::istringstream fields(all.substr(close + 2));
  std::string state;
  fields >> state;
  if (state.empty() || state == "Z" || state == "X") return std::nullopt;
  // After the state: ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt, cmajflt.
  std::string skip;
  for (int i = 0; i < 10; ++i) fields >> skip;
  unsigned long long user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return user + system;
}

}  // namespace

struct FrameReports::State {
  Display* display = nullptr;
  int event_base = 0;
  Damage damage = 0;
};

FrameReports::FrameReports(const std::string& display, const std::string& window) : state_(std::make_unique<State>()) {
  state_->display = XOpenDisplay(display.c_str());
  int error_base = 0;
  if (!state_->display || window.empty() || !XDamageQueryExtension(state_->display, &state_->event_base, &error_base))
    return;
  const IgnoredErrors ignored(state_->display);
  state_->damage = XDamageCreate(state_->display, std::stoul(window), XDamageReportNonEmpty);
}

FrameReports::~FrameReports() {
  if (!state_->display) return;
  if (state_->damage) {
    const IgnoredErrors ignored(state_->display);
    XDamageDestroy(state_->display, state_->damage);
  }
  XCloseDisplay(state_->display);
}

int FrameReports::take() {
  int frames = 0;
  if (!state_->damage) return frames;
  const IgnoredErrors ignored(state_->display);
  while (XPending(state_->display)) {
    XEvent e;
    XNextEvent(state_->display, &e);
    if (e.type == state_->event_base + XDamageNotify) {
      ++frames;
      XDamageSubtract(state_->display, state_->damage, 0, 0);
    }
  }
  return frames;
}

bool settle_or_drawn(FrameReports& frames, std::initializer_list<pid_t> pids, std::chrono::milliseconds deadline) {
  frames.take();
  int drawn = 0;
  QuietWatch quiet(pids);
  return wait_until(
      [&] {
        drawn += frames.take();
        return quiet.done() || drawn >= 3;
      },
      deadline, QuietWatch::kEvery);
}

std::string program_window(const std::string& display, pid_t pid, std::chrono::milliseconds deadline) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return {};
  Window found = 0;
  const auto look = [&] {
    // Windows come and go while the tree is read: a request on one just gone fails.
    const IgnoredErrors ignored(d);
    found = find_window(d, DefaultRootWindow(d), pid,
                        [](std::string_view title) { return title == "Quoril" || title.starts_with("Quoril - "); });
    return found != 0;
  };
  // Beside a load the program's start (the graphics driver's set-up above all) can outlast the
  // deadline while it is still working: that is slowness, not a window that never comes.
  for (int round = 0; round < 3; ++round) {
    const std::optional<unsigned long long> before = process_cpu_ticks(pid);
    if (wait_until(look, deadline, std::chrono::milliseconds(20))) break;
    const std::optional<unsigned long long> after = process_cpu_ticks(pid);
    if (!before || !after || *after == *before) break;
  }
  XCloseDisplay(d);
  return found ? std::to_string(found) : std::string();
}

}  // namespace quoril::test
