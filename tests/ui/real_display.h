// The built program on a private virtual display (Xvfb), driven with synthetic input from
// xdotool: the display, starting and ending the program, and running X tools against it.
// Without Xvfb or xdotool on the machine PrivateDisplay::ok() is false and tests skip; a
// server that does not start fails the test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/frame_reports.h"
#include "ui/idle_wait.h"
#include "ui/x_server.h"

namespace quoril::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool have_program(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Not set in the environment: the started program's address-space limit in bytes (`ulimit -v`).
inline constexpr const char* kAddressSpaceLimit = "(address space limit)";

inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::optional<rlim_t> limit;
    for (const auto& [k, v] : env) {
      if (k == kAddressSpaceLimit)
        limit = rlim_t(std::stoull(v));
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    if (limit) {
      const rlimit space{*limit, *limit};
      if (::setrlimit(RLIMIT_AS, &space) != 0) ::_exit(126);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

inline void stop(pid_t& pid, int sig = SIGKILL) {
  if (pid <= 0) return;
  ::kill(pid, sig);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// A private X server, so that the synthetic pointer does not meet other tests' windows.
struct PrivateDisplay {
  XServer server;
  pid_t pid = -1;
  std::string name;
  // Missing tools leave ok() false for the test to skip; a server that does not start on a
  // machine that has them fails the test with the reason, since a skip would hide it, and
  // the test's body does not run.
  PrivateDisplay() {
    if (!have_program("Xvfb") || !have_program("xdotool")) return;
    if (!server.start("1600x1000x24")) {
      no_private_display(server.failure);
      return;
    }
    pid = server.pid;
    name = server.name;
  }
  // The process id an X server writes into its lock file, -1 when there is none.
  static pid_t lock_holder(const fs::path& lock) {
    std::ifstream in(lock);
    long id = -1;
    return in >> id ? static_cast<pid_t>(id) : -1;
  }
  bool ok() const { return !name.empty(); }
};

inline std::string run(const std::string& display, const std::string& command) {
  const std::string full = "DISPLAY=" + display + " " + command + " 2>/dev/null";
  std::string out;
  if (FILE* f = ::popen(full.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  return out;
}

struct Program {
  pid_t pid = -1;
  fs::path home;
  std::string display;
  WatchedProcess watched{pid};
  // The program beside the test binary, with these arguments and further environment, in a
  // home of its own (a restart hands the old home's settings on through `before_start`).
  // `before_start` may place files in the fresh settings folder (config/quoril) first.
  explicit Program(std::string d, const std::vector<std::string>& args = {},
                   std::vector<std::pair<std::string, std::string>> env = {},
                   const std::function<void(const fs::path&)>& before_start = {})
      : display(std::move(d)), home(fresh_program_home("quoril-ui-test")) {
    fs::remove_all(home);
    fs::create_directories(home / "config");
    // Its temporary files too (time-lapse segments, a sound server's folder): a program the
    // test ends with SIGKILL leaves them, and they go with its home.
    fs::create_directories(home / "tmp");
    share_font_atlas_cache(home);
    if (before_start) before_start(home / "config" / "quoril");
    const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
    std::vector<std::string> argv{binary.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    env.insert(env.end(), {{"HOME", home.string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()},
                           {"TMPDIR", (home / "tmp").string()},
                           {"DISPLAY", display}});
    if (const std::string cache = shared_shader_cache(); !cache.empty()) env.emplace_back("MESA_SHADER_CACHE_DIR", cache);
    pid = spawn(argv, env);
  }
  ~Program() {
    stop(pid);
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  // The main window once it shows (empty when it never does). Its title names the document
  // once one is open ("Quoril - name"), which on a slow machine can happen before the first
  // look.
  std::string window() {
    const std::string w = program_window(display, pid, std::chrono::seconds(40));
    if (w.empty()) report_missing_window();
    return w;
  }
  // What a test log needs when the window never showed: whether the program still runs, the
  // windows it has, and where its threads wait (when gdb is on the machine).
  void report_missing_window() {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      std::fprintf(stderr, "the program ended before its window showed: %s %d\n",
                   WIFEXITED(status) ? "exit status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
      // A crash leaves its report, backtrace included, in the settings folder the test removes.
      if (std::ifstream log(home / "config" / "quoril" / "crash.log"); log) {
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "its crash.log:\n%s\n", text.c_str());
      }
      return;
    }
    const std::string id = std::to_string(pid);
    std::fprintf(stderr, "the program still runs; its windows:\n");
    const std::string windows = run(display, "xdotool search --pid " + id);
    for (std::size_t at = 0; at < windows.size();) {
      const std::size_t end = std::min(windows.find('\n', at), windows.size());
      const std::string w = windows.substr(at, end - at);
      std::fprintf(stderr, "  %s %s", w.c_str(), run(display, "xdotool getwindowname " + w).c_str());
      at = end + 1;
    }
    std::fprintf(stderr, "every window on the display %s:\n%s", display.c_str(), run(display, "xwininfo -root -tree").c_str());
    std::fprintf(stderr, "its display and sockets:\n%s%s",
                 run(display, "tr '\\0' '\\n' < /proc/" + id + "/environ | grep ^DISPLAY=").c_str(),
                 run(display, "ss -xp | grep 'pid=" + id + ",'").c_str());
    if (have_program("gdb"))
      std::fprintf(stderr, "%s", run(display, "gdb -batch -p " + id + " -ex 'thread apply all bt 12' 2>&1 | grep -E '^(Thread|#)'").c_str());
  }
  // SIGTERM, and the exit status once the program has ended; -1 when it still runs after two
  // minutes, a bound for a hang only: how soon a quit ends under load is a bench's figure.
  int terminate() {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 2400; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
  // Waits until the program and the display's server (`server`: its process) have handled
  // the input sent so far and drawn what it asked for.
  // While the interface animates (a drag in flight) it never idles: callers pass a short
  // deadline there and go on.
  bool settle(pid_t server, std::chrono::milliseconds deadline = std::chrono::seconds(30)) const {
    return test::settle({server, pid}, deadline);
  }
  // The same for a step after which the window may keep drawing: `deadline` is where the wait
  // gives up on a window that animates, stretched up to `hang` while the program and the server
  // wait for a core (see test::settle).
  bool settle(pid_t server, std::chrono::milliseconds deadline, std::chrono::milliseconds hang) const {
    return test::settle({server, pid}, deadline, hang);
  }
  fs::path settings_file() const { return home / "config" / "quoril" / "settings.toml"; }
};

}  // namespace quoril::test
