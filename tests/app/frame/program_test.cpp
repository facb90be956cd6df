// The program as a user starts it, on the test display: its main window appears at
// 1280 x 800 showing the backdrop, and both closing it and SIGTERM end the process with
// status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_harness.h"
#include "support/wait_for.h"
#include "settings/settings.h"
#include "settings/settings_folder.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::Display_;
using test::HomeProgram;
using test::wait_for_main_window;
namespace fs = std::filesystem;

TEST(Program, ShowsTheClearedCanvasAndEndsCleanlyOnSigterm) {
  Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  HomeProgram program;
  const Window w = wait_for_main_window(x.display, program.pid);
  ASSERT_NE(w, 0u) << "the main window never appeared";
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x.display, w, &a));
  EXPECT_EQ(a.width, 1280);
  EXPECT_EQ(a.height, 800);

  // The first frames come right after the window is shown.
  unsigned long lit = 0, total = 0;
  for (int attempt = 0; attempt < 200 && (total == 0 || lit * 2 < total); ++attempt) {
    std::this_thread::sleep_for(100ms);
    XImage* image = XGetImage(x.display, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    lit = total = 0;
    for (int y = 0; y < a.height; y += 16) {
      for (int xx = 0; xx < a.width; xx += 16) {
        ++total;
        if ((XGetPixel(image, xx, y) & 0xFFFFFF) != 0) ++lit;
      }
    }
    XDestroyImage(image);
  }
  EXPECT_GT(lit * 2, total) << "the window shows nothing";

  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0);
}

TEST(Program, ClosingTheMainWindowEndsCleanly) {
  Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  // A clean document open in a tab does not hold the quit back.
  test::TempFolder folder("quoril-program-close");
  test::write_solid_document(folder.path / "clean.quoril", 40, 30, 1, 2, 3);
  HomeProgram program({(folder.path / "clean.quoril").string()});
  const Window w = wait_for_main_window(x.display, program.pid);
  ASSERT_NE(w, 0u);
  std::this_thread::sleep_for(300ms);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = w;
  close.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.display, w, False, NoEventMask, &close);
  XFlush(x.display);
  EXPECT_EQ(program.wait_exit(10s), 0);
}

// Without a display the window never comes up, yet the reason is in the language the
// settings chose (German here, over an English environment).
// A program ended outright (a crash, a kill) leaves its time-lapse segment files in the
// temporary folder: the next start removes them, and keeps the files of a process that runs.
TEST(Program, AStartSweepsTheTimelapseSegmentsOfEndedProcesses) {
  Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  test::TempFolder folder("quoril-program-segments");
  const fs::path home = folder.path / "home";
  fs::create_directories(home / "tmp");
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const fs::path left = home / "tmp" / ("quoril_timelapse_" + std::to_string(ended) + "_1700000000000_1.mp4");
  const fs::path running = home / "tmp" / ("quoril_timelapse_" + std::to_string(::getpid()) + "_1700000000000_1.mp4");
  for (const fs::path& p : {left, running}) std::ofstream(p) << "segment";
  HomeProgram program({}, home, {});
  ASSERT_NE(wait_for_main_window(x.display, program.pid), 0u) << "the main window never appeared";
  EXPECT_TRUE(test::poll_until([&] { return !fs::exists(left); })) << "the ended process's segment was left";
  EXPECT_TRUE(fs::exists(running)) << "a running process's segment was removed";
  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0);
}

TEST(Program, WithoutADisplaySaysWhyInTheSettingsLanguage) {
  test::TempFolder home("quoril-program-no-display");
  {
    ScopedSettingsFolder scope(home.path / "config" / "quoril");
    AppSettings settings;
    settings.locale = "de";
    ASSERT_TRUE(save_settings(settings));
  }
  const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "quoril";
  const fs::path err = home.path / "stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
    ::setenv("DISPLAY", ":64999", 1);  // no server listens there
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANGUAGE");
    ::unsetenv("WAYLAND_DISPLAY");
    if (!std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Quoril kann nicht starten: "), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("can't start"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace quoril
