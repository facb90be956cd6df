// Crash recovery with the real program on the test display: a changed document is backed up
// within the interval, the program is killed, and the next start offers the backup, which
// reopens with the change, marked unsaved and attached to its file. The change is a brush
// stroke dragged across the middle of the canvas (the default brush paints black).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app_fixture.h"
#include "app/program_harness.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool shell_succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<fs::path> snapshots_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".morvinel" && it->is_regular_file() && it->file_size() > 0) found.push_back(it->path());
  return found;
}

Window window_named(Display* d, Window w, const std::string& title) {
  if (test::window_title(d, w) == title) return w;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = window_named(d, children[i], title);
    if (children) XFree(children);
  }
  return found;
}

constexpr int kFittedCanvasX = 52 + (1280 - 356) / 2;
constexpr int kFittedCanvasY = 64 + (800 - 92) / 2;

bool wait_for_pixel(Display* d, Window w, unsigned long want) {
  for (int i = 0; i < 300; ++i) {
    if (test::pixel_at(d, w, kFittedCanvasX, kFittedCanvasY) == want) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A stroke dragged across the middle of the canvas.
bool paint_stroke(Window w) {
  const std::string win = std::to_string(w);
  if (!shell_succeeds("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win))
    return false;
  const std::string move = " mousemove --window " + win + " ";
  std::string drag = "xdotool" + move + std::to_string(kFittedCanvasX - 40) + " " + std::to_string(kFittedCanvasY) + " mousedown 1";
  for (int xpos = kFittedCanvasX - 40; xpos <= kFittedCanvasX + 40; xpos += 8)
    drag += move + std::to_string(xpos) + " " + std::to_string(kFittedCanvasY) + " sleep 0.02";
  return shell_succeeds(drag + " mouseup 1");
}

// The recovery prompt is a dialog inside the main window; Return restores.
bool restore_from_prompt(Display* d, pid_t pid) {
  const Window w = test::wait_for_main_window(d, pid);
  if (w == 0) return false;
  std::this_thread::sleep_for(1s);  // the prompt's first frame
  if (window_named(d, DefaultRootWindow(d), "Recover unsaved work?") != 0) return false;  // no box of its own
  const std::string win = std::to_string(w);
  return shell_succeeds("xdotool windowfocus --sync " + win + " && xdotool key --window " + win + " Return");
}

TEST(RecoveryProgram, AKilledSessionsChangedDocumentIsOfferedAndReopensUnsaved) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!shell_succeeds("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  test::TempFolder folder("quoril-recovery-program");
  const fs::path document = folder.path / "red.quoril";
  test::write_solid_document(document, 300, 200, 220, 30, 30);
  const auto original_time = fs::last_write_time(document);
  const fs::path home = folder.path / "home";
  const fs::path autosave = home / "config" / "quoril" / "autosave";

  fs::path snapshot;
  {
    test::HomeProgram first({document.string()}, home, {{"MORVINEL_AUTOSAVE_SECS", "5"}});
    const Window w = test::wait_for_main_window(x.display, first.pid);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_for_pixel(x.display, w, 0xDC1E1E)) << "the document never showed";
    ASSERT_TRUE(paint_stroke(w));
    ASSERT_TRUE(wait_for_pixel(x.display, w, 0x000000)) << "the stroke never showed";
    // The backup follows within the interval (5 s) once editing has paused.
    for (int i = 0; i < 300 && snapshot.empty(); ++i) {
      std::this_thread::sleep_for(100ms);
      for (const fs::path& p : snapshots_in(autosave))
        if (fs::exists(fs::path(p).replace_extension("meta"))) snapshot = p;
    }
    ASSERT_FALSE(snapshot.empty()) << "no recovery snapshot was written";
    first.kill_hard();
  }
  ASSERT_TRUE(fs::exists(snapshot));

  test::HomeProgram second({}, home, {});
  ASSERT_TRUE(restore_from_prompt(x.display, second.pid)) << "the recovery prompt never appeared";

  const Window w = test::wait_for_main_window(x.display, second.pid);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(wait_for_pixel(x.display, w, 0x000000)) << "the recovered document does not show the stroke";
  // Attached to its file, and unsaved.
  std::string title;
  for (int i = 0; i < 100 && title.find("\u2022") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    title = test::window_title(x.display, w);
  }
  EXPECT_NE(title.find("Quoril - red"), std::string::npos) << title;
  EXPECT_EQ(title.find("Recovered"), std::string::npos) << title;
  EXPECT_NE(title.find("\u2022"), std::string::npos) << title;
  // Adopted under the new session's name; the user's file was never written.
  EXPECT_FALSE(fs::exists(snapshot));
  const auto adopted = snapshots_in(autosave);
  ASSERT_EQ(adopted.size(), 1u);
  EXPECT_NE(adopted[0].filename().string().find("-" + std::to_string(second.pid) + "-"), std::string::npos)
      << adopted[0];
  EXPECT_EQ(fs::last_write_time(document), original_time);
  second.kill_hard();
}

// SIGTERM (a logout, a service manager) while a change is unsaved: nobody may be there to
// answer the close prompt, so the program ends at once and keeps the change as a recovery
// snapshot, which the next start offers. No periodic backup had run: the interval is long.
TEST(RecoveryProgram, SigtermWithUnsavedChangesEndsAndTheNextStartOffersThem) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!shell_succeeds("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  test::TempFolder folder("quoril-sigterm-program");
  const fs::path document = folder.path / "red.quoril";
  test::write_solid_document(document, 300, 200, 220, 30, 30);
  const auto original_time = fs::last_write_time(document);
  const fs::path home = folder.path / "home";
  const fs::path autosave = home / "config" / "quoril" / "autosave";
  {
    test::HomeProgram first({document.string()}, home, {{"MORVINEL_AUTOSAVE_SECS", "3600"}});
    const Window w = test::wait_for_main_window(x.display, first.pid);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_for_pixel(x.display, w, 0xDC1E1E)) << "the document never showed";
    ASSERT_TRUE(paint_stroke(w));
    ASSERT_TRUE(wait_for_pixel(x.display, w, 0x000000)) << "the stroke never showed";
    ASSERT_TRUE(snapshots_in(autosave).empty());
    ::kill(first.pid, SIGTERM);
    EXPECT_EQ(first.wait_exit(10s), 0) << "the program kept running";
  }
  ASSERT_EQ(snapshots_in(autosave).size(), 1u);
  EXPECT_EQ(fs::last_write_time(document), original_time) << "the user's file is not written";

  test::HomeProgram second({}, home, {});
  ASSERT_TRUE(restore_from_prompt(x.display, second.pid)) << "the recovery prompt never appeared";
  const Window w = test::wait_for_main_window(x.display, second.pid);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(wait_for_pixel(x.display, w, 0x000000)) << "the recovered document does not show the stroke";
  second.kill_hard();
}

// The display going away under a changed document (the X server ended, the session was cut
// off) ends the program after it wrote a recovery copy, and says so; it never lingers without
// a window. The program runs on an X server of its own, which the test then kills.
TEST(RecoveryProgram, ALostDisplayEndsTheProgramWithARecoveryCopy) {
  if (!shell_succeeds("command -v xdotool >/dev/null && command -v Xvfb >/dev/null"))
    GTEST_SKIP() << "xdotool or Xvfb is not installed";
  test::XServer server("1920x1080x24");
  ASSERT_TRUE(server.ok()) << server.failure;
  Display* d = XOpenDisplay(server.name.c_str());
  ASSERT_NE(d, nullptr);
  XSetErrorHandler(&test::ignore_x_error);
  test::TempFolder folder("quoril-display-lost-program");
  const fs::path document = folder.path / "red.quoril";
  test::write_solid_document(document, 300, 200, 220, 30, 30);
  const fs::path home = folder.path / "home";
  const fs::path autosave = home / "config" / "quoril" / "autosave";
  test::HomeProgram first({document.string()}, home, {{"DISPLAY", server.name}, {"MORVINEL_AUTOSAVE_SECS", "3600"}});
  // xdotool drives the program's own display for the stroke (set after the start, which makes
  // the test process's display the default).
  const std::string display_before = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", server.name.c_str(), 1);
  struct RestoreDisplay {
    std::string name;
    ~RestoreDisplay() { ::setenv("DISPLAY", name.c_str(), 1); }
  } restore{display_before};
  const Window w = test::wait_for_main_window(d, first.pid);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_for_pixel(d, w, 0xDC1E1E)) << "the document never showed";
  ASSERT_TRUE(paint_stroke(w));
  ASSERT_TRUE(wait_for_pixel(d, w, 0x000000)) << "the stroke never showed";
  ASSERT_TRUE(snapshots_in(autosave).empty());
  XCloseDisplay(d);
  server.stop();  // its clients' connections are cut
  EXPECT_EQ(first.wait_exit(20s), 1) << "the program kept running without its display";
  EXPECT_EQ(snapshots_in(autosave).size(), 1u) << "no recovery copy of the changed document";
}

}  // namespace
}  // namespace quoril
