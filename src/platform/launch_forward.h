// A second launch of the program hands its files to the one already running for the same
// user, settings folder and display, as a file manager's "Open with" expects: the running
// window opens them and comes to the front, and the second process ends. A launch without
// files only brings the running window to the front.
//
// The instances meet on an abstract local socket named from the key. Both ends check that
// the other runs as the same user; anything else is refused, and a launch that meets no
// instance that answers in time starts its own window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

// The limits of one launch's request; a request past them is refused whole.
inline constexpr std::size_t kLaunchMaxFiles = 4096;
inline constexpr std::size_t kLaunchMaxBytes = 1u << 20;

// The meeting point for this user, settings folder and display.
std::string launch_key(std::string_view settings_folder, std::string_view display);

enum class LaunchForwarded : std::uint8_t {
  Forwarded,   // the running instance took the files
  NoInstance,  // nobody listens, another user does, or the instance did not take them in time
};

// Absolute paths (bytes as the file system has them). Waits at most `wait_ms` for the answer.
LaunchForwarded forward_launch(std::string_view key, const std::vector<std::string>& files, int wait_ms = 3000);

// Listens for later launches on a thread of its own. `deliver` runs on that thread with each
// launch's files and a `take` to hand to the main thread: the launch counts as taken when
// `take()` answers true there within the wait; one that answers false (too late: the
// launching process has gone on to open its own window) must do nothing.
class LaunchListener {
 public:
  using Take = std::function<bool()>;
  using Deliver = std::function<void(std::vector<std::string> files, Take take)>;

  // None when another instance already listens on the key or no socket can be made.
  static std::unique_ptr<LaunchListener> start(std::string_view key, Deliver deliver, int wait_ms = 2500);
  ~LaunchListener();
  LaunchListener(const LaunchListener&) = delete;
  LaunchListener& operator=(const LaunchListener&) = delete;

  struct State;

 private:
  explicit LaunchListener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quoril
