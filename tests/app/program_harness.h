// Starting the built program on the test display, with its own home and settings folder,
// and finding its main window.
#ifndef QUORIL_TESTS_APP_PROGRAM_HARNESS_H
#define QUORIL_TESTS_APP_PROGRAM_HARNESS_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/x_server.h"

// Xlib's macros (None, Bool, Status) clash with GoogleTest's names: included last.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include "ui/x_windows.h"
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"  // see the end of this file
#endif

namespace quoril::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Windows of other tests come and go on the shared display: a window that vanished between
// listing the tree and reading its name must not end the test through Xlib's default error
// handler (which exits at once, leaving the started program behind).
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The test process's own display (tests in other processes run beside it on theirs).
struct Display_ {
  Display* display = [] {
    use_process_display();
    XSetErrorHandler(&ignore_x_error);
    return XOpenDisplay(nullptr);
  }();
  ~Display_() {
    if (display) XCloseDisplay(display);
  }
};

struct HomeProgram {
  pid_t pid = -1;
  fs::path home;
  bool keep_home = false;
  explicit HomeProgram(const std::vector<std::string>& args = {}) : HomeProgram(args, {}, {}) {}
  // With a home of the caller's, kept after the program ends (a restart finds it again), and
  // extra environment variables.
  HomeProgram(const std::vector<std::string>& args, const fs::path& given_home,
          const std::vector<std::pair<std::string, std::string>>& environment) {
    use_process_display();
    keep_home = !given_home.empty();
    home = keep_home ? given_home : fresh_program_home("quoril-program-test");
    // Its temporary files too (time-lapse segments): a program ended outright leaves them, and
    // they go with its home.
    fs::create_directories(home / "tmp");
    share_font_atlas_cache(home);
    const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
    const std::string shader_cache = shared_shader_cache();
    pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      if (!shader_cache.empty()) ::setenv("MESA_SHADER_CACHE_DIR", shader_cache.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
  }
  // The exit status, or -1 when the process did not end in time.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  ~HomeProgram() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    if (!keep_home) fs::remove_all(home, ec);
  }
  // Ends the program at once, as a crash or a power cut would.
  void kill_hard() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// The title's bytes as the program set them (UTF-8).
inline std::string window_title(Display* d, Window w) {
  XTextProperty name{};
  std::string title;
  if (XGetWMName(d, w, &name) && name.value) {
    title.assign(reinterpret_cast<const char*>(name.value), name.nitems);
    XFree(name.value);
  }
  return title;
}

// The window's pixel as 0xRRGGBB.
inline unsigned long pixel_at(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

// Whether a 0xRRGGBB pixel lies within 3 levels of a colour in every channel.
inline bool close_to(unsigned long p, int r, int g, int b) {
  const int pr = int((p >> 16) & 255), pg = int((p >> 8) & 255), pb = int(p & 255);
  return std::abs(pr - r) <= 3 && std::abs(pg - g) <= 3 && std::abs(pb - b) <= 3;
}

// Waits on the clock, not a count of looks: a start on a loaded machine (the font scan and
// the software renderer sharing two cores with other tests) can take well over 15 s, and a
// look at a deep window tree costs time of its own.
inline Window wait_for_main_window(Display* d, pid_t pid,
                                   std::chrono::steady_clock::duration limit = std::chrono::seconds(90)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (Window w = find_window(d, DefaultRootWindow(d), "Quoril", pid)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return 0;
}

}  // namespace quoril::test

#endif  // QUORIL_TESTS_APP_PROGRAM_HARNESS_H

// Outside the guard: a file compiled in a batch after another that included this header has
// had the X macros undefined (see cmake/quoril.cmake) and gets them back here.
#if __has_include("xlib_macros_on.h")
#include "xlib_macros_on.h"
#endif
