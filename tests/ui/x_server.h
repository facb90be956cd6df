// A virtual X server (Xvfb) of the test process's own, so that window tests running side by
// side never share a display, the keyboard focus or a file panel.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "support/shader_cache.h"

namespace quoril::test {

// Xvfb on a display number drawn at random from a high range, ready once start() returns true
// (it writes the number through -displayfd once it accepts connections). Left to pick a number
// itself, Xvfb takes the lowest free one: :0, :1 and :2, which other people's X servers are
// started on by name, and which then fail because a test holds them. Binding the display's
// socket is what settles who has a number, so two servers drawing the same one cannot both
// have it: the loser ends at once and start() draws again. The server ends with this object,
// and with the test process should that die first. When it cannot start, `failure` says why,
// with the server's own last words.
struct XServer {
  pid_t pid = -1;
  std::string name;     // ":N", empty when no server started
  std::string failure;  // why the last start failed
  // How long a start waits for the server's display number, and a stop for it to end. The
  // start's is a bound for a hang only: on a loaded machine a server still compiling its
  // keyboard map can take well over a minute to answer.
  std::chrono::milliseconds start_wait{std::chrono::minutes(5)};
  std::chrono::milliseconds stop_grace{std::chrono::seconds(10)};
  // The display numbers drawn from: above those people use by hand, below the range X's
  // TCP ports would leave.
  static constexpr int kFirstNumber = 2000, kNumbers = 28000;

  XServer() = default;
  explicit XServer(const std::string& screen) { start(screen); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() { stop(); }

  bool ok() const { return !name.empty(); }

  // A server that exits at once is tried again on another number: the one drawn may be taken
  // (by another test's server, or anyone's), or held by a server still going away.
  bool start(const std::string& screen) {
    static thread_local std::mt19937 draw{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    std::uniform_int_distribution<int> number(kFirstNumber, kFirstNumber + kNumbers - 1);
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (start_once(screen, number(draw))) return true;
      if (!exited_early) return false;
    }
    return false;
  }

  // Asks the server to end and waits up to stop_grace before killing it: a server still
  // starting takes its SIGTERM only once it is up, which on a loaded machine may be minutes.
  // A killed server leaves its lock file behind, so the kill is the last resort.
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      bool ended = false;
      const auto give_up = std::chrono::steady_clock::now() + stop_grace;
      while (!(ended = ::waitpid(pid, nullptr, WNOHANG) == pid) && std::chrono::steady_clock::now() < give_up)
        ::usleep(20000);
      if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    pid = -1;
    name.clear();
  }

 private:
  bool exited_early = false;

  bool start_once(const std::string& screen, int number_asked) {
    exited_early = false;
    failure.clear();
    char log_path[] = "/tmp/quoril-xvfb-XXXXXX";
    const int log = ::mkstemp(log_path);
    if (log >= 0) ::unlink(log_path);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      if (log >= 0) ::close(log);
      failure = "no pipe for the server's display number";
      return false;
    }
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) ::dup2(null, STDOUT_FILENO);
      ::dup2(log >= 0 ? log : null, STDERR_FILENO);
      // The write end is the only pipe end the server keeps.
      const int out = ::dup(fds[1]);
      const std::string fd = std::to_string(out), display = ":" + std::to_string(number_asked);
      // -noreset: by default the server resets when its last client leaves, and a client that
      // connects during the reset (a program starting just as an xdotool call ends) is cut off
      // without a window. -ardelay: a key repeats only once held 1.5 s (0.66 s by default), so a
      // typed key whose release is held up on a loaded machine is still typed once, while a key
      // held on purpose (stepping through frames) still repeats.
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-noreset", "-ardelay", "1500", "-screen", "0",
               screen.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      if (log >= 0) ::close(log);
      failure = "could not fork for Xvfb";
      return false;
    }
    // The server writes its number once it accepts connections; a loaded machine may take a
    // while, a server that cannot start closes the pipe.
    std::string number;
    bool complete = false, closed = false;
    const auto began = std::chrono::steady_clock::now();
    const auto end = began + start_wait;
    while (!complete) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd p{fds[0], POLLIN, 0};
      if (left <= 0) break;
      const int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char c = 0;
      if (::read(fds[0], &c, 1) != 1) {
        closed = true;
        break;
      }
      if (c == '\n') complete = !number.empty();
      else number += c;
    }
    ::close(fds[0]);
    if (complete) {
      if (log >= 0) ::close(log);
      name = ":" + number;
      return true;
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
    exited_early = closed;
    stop();
    failure = closed ? "Xvfb ended after " + std::to_string(waited) + " s without a display"
                     : "Xvfb gave no display number within " + std::to_string(waited) + " s";
    if (log >= 0) {
      const std::string said = last_lines(log);
      ::close(log);
      if (!said.empty()) failure += "; it said:\n" + said;
    }
    return false;
  }

  // The last lines the server wrote to its log, for the failure message.
  static std::string last_lines(int log) {
    std::string text;
    char buf[4096];
    ::lseek(log, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(log, buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    if (text.size() > 1500) text = text.substr(text.size() - 1500);
    return text;
  }
};

// Records that the private X server did not start, as a fatal failure of the running test. Not
// ADD_FAILURE: GoogleTest does not count a test that has already failed as skipped, so a
// fixture whose SetUp skips without a display would run its body anyway, against a program
// never started (it crashed the test program). Callable where FAIL() is not: it records the
// failure without returning from the caller.
inline void no_private_display(const std::string& failure) {
  GTEST_MESSAGE_AT_(__FILE__, __LINE__, "", ::testing::TestPartResult::kFatalFailure)
      << "the private X server did not start: " << failure;
}

// A home folder for a program the test starts, named `prefix-<test process>-<n>`, that no
// other program of this test process has had. A restart (`program = make_unique<...>(...)`)
// builds the new program before the old one is destroyed: were the two to share a home, the
// old one's clean-up would remove the new one's home, settings and temporary folder under it.
inline std::filesystem::path fresh_program_home(const std::string& prefix) {
  static std::atomic<unsigned> made{0};
  return std::filesystem::temp_directory_path() /
         (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1) + 1));
}

// Where the programs the tests start keep their baked font atlases. Each program gets a fresh
// home, whose cache would bake every glyph again (the largest part of a start's CPU): the atlas
// folder of each home links to one folder beside the test programs, unless the caller chose a
// cache folder. An atlas is read back only for the same fonts and options, so what a test sees
// does not change.
inline void share_font_atlas_cache(const std::filesystem::path& home) {
  if (const char* chosen = std::getenv("XDG_CACHE_HOME"); chosen && *chosen) return;
  std::error_code ec;
  const auto programs = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) return;
  const auto shared = programs / "test-font-atlas";
  std::filesystem::create_directories(shared, ec);
  std::filesystem::create_directories(home / ".cache" / "quoril", ec);
  std::filesystem::create_directory_symlink(shared, home / ".cache" / "quoril" / "font-atlas", ec);
}

// The display of this test process, made $DISPLAY: a private server started on first use and
// stopped at exit. Without Xvfb it stays the display the tests were started on, if any.
// A machine with Xvfb whose server does not start fails the calling test with the reason,
// rather than letting it skip as if the machine had no X at all.
inline void use_process_display() {
  static XServer server;
  static const bool have_xvfb = std::system("command -v Xvfb >/dev/null 2>&1") == 0;
  static const bool started = [] {
    if (!have_xvfb || !server.start("1920x1080x24")) return false;
    ::setenv("DISPLAY", server.name.c_str(), 1);
    return true;
  }();
  if (have_xvfb && !started) no_private_display(server.failure);
}

}  // namespace quoril::test
