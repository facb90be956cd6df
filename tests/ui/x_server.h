// A virtual X server (Xvfb) of the test process's own, so that window tests running side by
// side never share a display, the keyboard focus or a file panel.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace quoril::test {

// Xvfb on a display number the server picks itself among the free ones (-displayfd), so two
// processes starting at once never race for one, ready once the constructor returns. The
// server ends with this object, and with the test process should that die first.
struct XServer {
  pid_t pid = -1;
  std::string name;  // ":N", empty when no server started

  XServer() = default;
  explicit XServer(const std::string& screen) { start(screen); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() { stop(); }

  bool ok() const { return !name.empty(); }

  bool start(const std::string& screen) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
      // The write end is the only pipe end the server keeps.
      const int out = ::dup(fds[1]);
      const std::string fd = std::to_string(out);
      // -noreset: by default the server resets when its last client leaves, and a client that
      // connects during the reset (a program starting just as an xdotool call ends) is cut off
      // without a window.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      return false;
    }
    // The server writes its number once it accepts connections; a loaded machine may take a
    // few seconds, a server that cannot start closes the pipe.
    std::string number;
    bool complete = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!complete) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd p{fds[0], POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char c = 0;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') complete = !number.empty();
      else number += c;
    }
    ::close(fds[0]);
    if (!complete) {
      stop();
      return false;
    }
    name = ":" + number;
    return true;
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
    name.clear();
  }
};

// The display of this test process, made $DISPLAY: a private server started on first use and
// stopped at exit. Without Xvfb it stays the display the tests were started on, if any.
inline void use_process_display() {
  static XServer server;
  static const bool started = [] {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0 || !server.start("1920x1080x24")) return false;
    ::setenv("DISPLAY", server.name.c_str(), 1);
    return true;
  }();
  (void)started;
}

}  // namespace quoril::test
