// A canvas too large to composite in one frame, as a user meets it: Create at 16384 x 16384
// keeps drawing while its texture is made, then shows the document and fills it in over the
// following frames, with the progress and a Cancel in the status bar; the window keeps
// drawing meanwhile, and Cancel closes the new document again (the Home screen returns). Set
// QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/frame_gaps.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

struct LargeCanvasWindow : test::ProgramWindow {
  LargeCanvasWindow() : ProgramWindow("quoril-large-canvas-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
  // Types a number into the New Document field at this point (a double click edits it).
  void enter(int x, int y, const std::string& value) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                          " click --repeat 2 1");
    settle();
    run(display.name, "xdotool key ctrl+a type " + value);
    key("Return");
  }
};

// The program's resident bytes (none once it is gone).
std::optional<long long> resident_bytes(int pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
  if (!f) return std::nullopt;
  long long size = 0, resident = 0;
  const bool read = std::fscanf(f, "%lld %lld", &size, &resident) == 2;
  std::fclose(f);
  if (!read) return std::nullopt;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// What the window drew from a click until `shown` held: the times of its frames, when
// `shown` first held (none: not within 30 s), what `look` said at each look before, and the
// program's resident bytes as they grew.
struct FramesUntil {
  std::vector<std::chrono::steady_clock::time_point> frames;
  std::optional<std::chrono::steady_clock::time_point> shown;
  std::vector<int> looks;
  std::vector<std::pair<std::chrono::steady_clock::time_point, long long>> resident;
};
template <class F, class L>
FramesUntil frames_until(Display* d, const std::string& window, int pid, F&& shown, L&& look) {
  using Clock = std::chrono::steady_clock;
  FramesUntil out;
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) return out;
  const Damage damage = XDamageCreate(d, Window(std::stoul(window)), XDamageReportNonEmpty);
  const auto end = Clock::now() + 30s;
  auto next_look = Clock::now();
  while (Clock::now() < end && !out.shown) {
    if (const auto bytes = resident_bytes(pid)) out.resident.emplace_back(Clock::now(), *bytes);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == event_base + XDamageNotify) {
        out.frames.push_back(Clock::now());
        XDamageSubtract(d, damage, 0, 0);
      }
    }
    if (Clock::now() >= next_look) {
      if (shown())
        out.shown = Clock::now();
      else
        out.looks.push_back(look());
      next_look = Clock::now() + 50ms;
    }
    std::this_thread::sleep_for(2ms);
  }
  XDamageDestroy(d, damage);
  XSync(d, False);
  return out;
}

long long ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// The frames drawn while the canvas's composite texture (1.43 GB with its levels at 16384 x
// 16384) was being cleared: from when the program had grown by a quarter gigabyte until it
// had grown by a whole one. None means the window's thread cleared it; none measured (no
// such growth seen) gives nothing.
std::optional<std::size_t> frames_while_allocating(const FramesUntil& made) {
  if (made.resident.empty()) return std::nullopt;
  const long long base = made.resident.front().second;
  std::optional<std::chrono::steady_clock::time_point> from, to;
  for (const auto& [when, bytes] : made.resident) {
    if (!from && bytes >= base + (1ll << 28)) from = when;
    if (!to && bytes >= base + (1ll << 30)) to = when;
  }
  if (!from || !to) return std::nullopt;
  return std::size_t(std::count_if(made.frames.begin(), made.frames.end(),
                                   [&](auto t) { return t > *from && t < *to; }));
}

TEST_F(LargeCanvasWindow, ALargeCanvasFillsInWhileTheWindowDrawsAndCancelClosesIt) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int home = screen.count(255, 255, 255);  // white text and marks of the Home screen
  click(640, 700);  // the empty part of the Home screen takes the keyboard
  key("ctrl+n");
  enter(593, 314, "16384");
  enter(593, 340, "16384");
  shot("large_new_document");
  // From Create on, the window composites the canvas in every frame and never idles: each
  // step then waits for a frame drawn after it instead of for the program to go quiet.
  const auto while_filling = [&](const std::string& input) {
    run(display.name, "xdotool " + input);
    settle_or_drawing();
  };
  // Create, below the dialog's note about the canvas's memory. Its texture takes most of a
  // second to allocate on a software renderer: a worker makes it while the window goes on
  // drawing "Creating canvas…" (the dialog gone), then the canvas comes.
  // The paper shows dimmed under the offer to record a timelapse that comes with it.
  const int dimmed_before = screen.count(215, 215, 215);
  const auto clicked = std::chrono::steady_clock::now();
  run(display.name, "xdotool mousemove --window " + window + " 787 586 click 1");
  // Each look before the canvas shows: 1 when the working window (its tool strip's lit Brush)
  // is up, 2 when paper shows in its canvas area too.
  const FramesUntil made = frames_until(
      screen.display, window, program->pid,
      [&] { return std::max(screen.count(215, 215, 215) - dimmed_before, screen.count(255, 255, 255) - home) > 500; },
      [&] {
        const int lit = test::count_window_points(screen.display, window, {10, 75, 30, 30},
                                                  [](int r, int g, int b) { return r < 90 && g > 120 && b > 150; });
        const int paper = test::count_window_points(screen.display, window, {360, 70, 600, 680}, [](int r, int g, int b) {
          return r == g && g == b && r > 190;
        });
        return lit > 20 ? (paper > 100 ? 2 : 1) : 0;
      });
  shot("large_canvas_made");
  ASSERT_TRUE(made.shown) << "the new canvas never began to show";
  ASSERT_FALSE(made.frames.empty()) << "no frame was drawn after Create";
  // Counted in frames, not time, so a loaded machine does not fail it: the window first showed
  // without its canvas (the progress line under way), held while the canvas was made.
  const auto up = std::find_if(made.looks.begin(), made.looks.end(), [](int l) { return l > 0; });
  EXPECT_TRUE(up != made.looks.end() && *up == 1) << "the working window came only with its canvas";
  long long longest = ms_between(clicked, made.frames.front());
  for (std::size_t i = 1; i < made.frames.size(); ++i)
    longest = std::max(longest, ms_between(made.frames[i - 1], made.frames[i]));
  const auto allocating = frames_while_allocating(made);
  std::printf("Create 16384: first frame %lld ms after the click, the canvas %lld ms, %zu frames, longest wait %lld ms, "
              "%d frames while its texture was cleared\n",
              ms_between(clicked, made.frames.front()), ms_between(clicked, *made.shown), made.frames.size(), longest,
              allocating ? int(*allocating) : -1);
  // Counted in frames too: the window's thread clearing the texture draws none meanwhile. A
  // renderer that keeps textures off the program's memory (a real GPU) shows no such growth.
  if (allocating) EXPECT_GE(*allocating, 2u) << "the window froze while the canvas texture was allocated";
  settle_or_drawing();
  while_filling("key Escape");  // "Not now" on the offer to record the new drawing as a timelapse
  // The document shows while its canvas is still being composited: some paper, not all of it
  // (the dialog's white swatch is far smaller).
  int first = 0;
  ASSERT_TRUE(eventually([&] {
    first = screen.count(255, 255, 255);
    return first > home + 500;
  })) << "the new canvas never began to show";
  shot("large_canvas_filling");
  // Frames keep arriving: more of the paper shows a little later.
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) > first + 300; }))
      << "the canvas stopped filling in (" << first << " white points)";
  // Cancel, at the right of the status bar's progress line, closes the unchanged document.
  while_filling("mousemove --window " + window + " 420 780");
  while_filling("click 1");
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) < home + 100; })) << "Cancel left the canvas open";
  shot("large_canvas_cancelled");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
