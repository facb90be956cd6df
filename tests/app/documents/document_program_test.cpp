// The program with documents, as a user meets it on the test display: a document named on
// the command line shows its pixels in the window, and Save As writes it through the staged
// save, from the native panel, so that it reopens with the same pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "app/app_fixture.h"
#include "app/program_harness.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::Display_;
using test::HomeProgram;

using test::close_to;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The centre of the fitted canvas in a 1280 x 800 window (the canvas area leaves room for
// the panels: 52 left, 304 right, 64 top, 28 bottom).
constexpr int kCanvasX = 52 + (1280 - 356) / 2;
constexpr int kCanvasY = 64 + (800 - 92) / 2;

// Opening a file from the file manager while the program runs launches it again: the file
// opens in the running window and the second launch ends without a window of its own.
TEST(DocumentProgram, ALaterLaunchOpensItsFileInTheRunningWindow) {
  Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  test::TempFolder folder("quoril-later-launch");
  const auto source = folder.path / "red.quoril";
  test::write_solid_document(source, 300, 200, 220, 30, 30);
  const auto home = folder.path / "home";

  HomeProgram first({}, home, {});
  const Window w = test::wait_for_main_window(x.display, first.pid);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(close_to(test::pixel_at(x.display, w, kCanvasX, kCanvasY), 220, 30, 30));

  // From another working folder, by a relative name, as a file manager may start it.
  const auto before = std::filesystem::current_path();
  std::filesystem::create_directories(folder.path / "elsewhere");
  std::filesystem::current_path(folder.path / "elsewhere");
  HomeProgram second({"../red.quoril"}, home, {});
  std::filesystem::current_path(before);
  const pid_t second_pid = second.pid;
  EXPECT_EQ(second.wait_exit(30s), 0) << "the second launch kept running";
  EXPECT_EQ(test::find_window(x.display, DefaultRootWindow(x.display), "Quoril", second_pid), 0u);

  unsigned long p = 0;
  for (int i = 0; i < 200 && !close_to(p, 220, 30, 30); ++i) {
    std::this_thread::sleep_for(100ms);
    p = test::pixel_at(x.display, w, kCanvasX, kCanvasY);
  }
  EXPECT_TRUE(close_to(p, 220, 30, 30)) << "the running window did not open the file: " << std::hex << p;

  ::kill(first.pid, SIGTERM);
  EXPECT_EQ(first.wait_exit(10s), 0);
}

TEST(DocumentProgram, ShowsTheDocumentNamedOnTheCommandLineAndSavesItAs) {
  Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  test::TempFolder folder("quoril-document-program");
  const auto source = folder.path / "red.quoril";
  test::write_solid_document(source, 300, 200, 220, 30, 30);

  HomeProgram program({source.string()});
  const Window w = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(w, 0u);
  unsigned long p = 0;
  for (int i = 0; i < 200 && !close_to(p, 220, 30, 30); ++i) {
    std::this_thread::sleep_for(100ms);
    p = test::pixel_at(x.display, w, kCanvasX, kCanvasY);
  }
  EXPECT_TRUE(close_to(p, 220, 30, 30)) << std::hex << p;
  EXPECT_FALSE(close_to(test::pixel_at(x.display, w, 10, 10), 220, 30, 30)) << "the backdrop around the canvas";

  // Save As through the panel: the chosen name gets the native extension.
  const auto copy = folder.path / "copy";
  const std::string win = std::to_string(w);
  ASSERT_TRUE(run("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win));
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+shift+s"));
  // The panel is a window of its own; the test display has no window manager to focus it.
  bool panel = false;
  for (int i = 0; i < 200 && !panel; ++i) {
    std::this_thread::sleep_for(100ms);
    panel = run("xdotool search --name '^Save As$' >/dev/null");
  }
  ASSERT_TRUE(panel) << "the Save As panel never appeared";
  // The panel can be listed before it is viewable: focusing it may need a few tries.
  bool focused = false;
  for (int i = 0; i < 50 && !focused; ++i) {
    focused = run("xdotool windowfocus --sync $(xdotool search --name '^Save As$' | head -1)");
    if (!focused) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(focused);
  ASSERT_TRUE(run("xdotool key ctrl+a && xdotool type '" + copy.string() + "' && xdotool key Return"));
  const auto saved = folder.path / "copy.quoril";
  for (int i = 0; i < 300 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(std::filesystem::exists(saved));
  std::this_thread::sleep_for(300ms);
  const auto pixel = test::first_stored_pixel(saved);
  ASSERT_TRUE(pixel.has_value());
  EXPECT_EQ((*pixel)[0], 220);
  EXPECT_EQ((*pixel)[1], 30);
  EXPECT_EQ((*pixel)[3], 255);

  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Processor time the process has used, in clock ticks (user + system).
long cpu_ticks(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char buffer[1024] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
  std::fclose(f);
  const std::string stat(buffer, n);
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command name: state is the 3rd field; utime and stime the 14th and 15th.
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST(DocumentProgram, AnIdleWindowDrawsNothing) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  test::TempFolder folder("quoril-idle-program");
  test::write_solid_document(folder.path / "idle.quoril", 300, 200, 10, 200, 10);
  test::HomeProgram program({(folder.path / "idle.quoril").string()});
  ASSERT_NE(test::wait_for_main_window(x.display, program.pid), 0u);
  // Start-up (shaders, the first frames) may take a while on a loaded machine: wait for the
  // first quiet second, then measure.
  long before = cpu_ticks(program.pid);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(1s);
    const long now = cpu_ticks(program.pid);
    const bool quiet = now - before <= 1;
    before = now;
    if (quiet) break;
  }
  std::this_thread::sleep_for(3s);
  const long after = cpu_ticks(program.pid);
  ASSERT_GE(before, 0);
  // A loop that drew frames or polled would spend far more than this in 3 seconds.
  EXPECT_LE(after - before, 5) << "ticks used while idle";
  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0);
}

}  // namespace
}  // namespace quoril
