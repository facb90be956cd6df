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
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/app_fixture.h"
#include "app/frame_trace.h"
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
// had grown by `most` (from its size at `since`, else at the first look). None means the
// window's thread cleared it; none measured (no such growth seen) gives nothing.
std::optional<std::size_t> frames_while_allocating(
    const FramesUntil& made, long long most = 1ll << 30,
    std::optional<std::chrono::steady_clock::time_point> since = std::nullopt) {
  const auto first = std::find_if(made.resident.begin(), made.resident.end(),
                                  [&](const auto& r) { return !since || r.first >= *since; });
  if (first == made.resident.end()) return std::nullopt;
  const long long base = first->second;
  std::optional<std::chrono::steady_clock::time_point> from, to;
  for (auto r = first; r != made.resident.end(); ++r) {
    const auto& [when, bytes] = *r;
    if (!from && bytes >= base + (1ll << 28)) from = when;
    if (!to && bytes >= base + most) to = when;
  }
  if (!from || !to) return std::nullopt;
  return std::size_t(std::count_if(made.frames.begin(), made.frames.end(),
                                   [&](auto t) { return t > *from && t < *to; }));
}

TEST_F(LargeCanvasWindow, ALargeCanvasShowsWholeWhileItsTilesCompositeAndCancelClosesIt) {
  start_with(std::nullopt);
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
  // The document shows whole while its tiles are still being composited: a coarse picture of
  // it at the view's level first, the paper over the whole canvas (some 21,000 points here), not
  // a band of it (the dialog's white swatch is far smaller).
  int first = 0;
  ASSERT_TRUE(eventually([&] {
    first = screen.count(255, 255, 255);
    return first > home + 500;
  })) << "the new canvas never began to show";
  shot("large_canvas_filling");
  // Within five seconds of its first look even on a loaded machine: filled in tile by tile, a
  // software renderer takes some twenty.
  bool whole = false;
  for (int i = 0; i < 50 && !whole; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
    whole = (first = screen.count(255, 255, 255)) > home + 20000;
  EXPECT_TRUE(whole) << "only part of the canvas shows (" << first - home << " white points)";
  // Cancel, just right of the status bar's progress bar (the line's text after it grows as the
  // share done does, and must not move it), closes the unchanged document.
  while_filling("mousemove --window " + window + " 302 780");
  while_filling("click 1");
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) < home + 100; })) << "Cancel left the canvas open";
  shot("large_canvas_cancelled");
  EXPECT_EQ(program->terminate(), 0);
}

// The longest wait between two frames from `from` on, and when it began (ms after `from`).
std::pair<long long, long long> longest_gap(std::chrono::steady_clock::time_point from, const FramesUntil& made) {
  std::pair<long long, long long> longest{made.frames.empty() ? 0 : ms_between(from, made.frames.front()), 0};
  for (std::size_t i = 1; i < made.frames.size(); ++i)
    if (const long long gap = ms_between(made.frames[i - 1], made.frames[i]); gap > longest.first)
      longest = {gap, ms_between(from, made.frames[i - 1])};
  return longest;
}

// A painting whose canvas lands at 16384 x 16384 again and again, as a user meets it: an Image
// Size to it, an undo and a redo back to it, a switch to its tab. Each time the window goes on
// drawing while the 1.43 GB composite texture is made ("Preparing canvas…"), then the painting
// fills in; a step taken back at once leaves no texture behind. The painting's own steps show
// its picture from before meanwhile; the tab switch, another document's, the backdrop.
TEST_F(LargeCanvasWindow, EveryLandingAtTheLargestSizeKeepsTheWindowDrawing) {
  const auto painting = folder.path / "painting.quoril";
  test::write_solid_document(painting, 1024, 1024, 40, 160, 90);
  // The frames the window presents, and whether the canvas then waited for its texture.
  const auto trace = folder.path / "frames";
  start_drawing_with(painting, {{"QUORIL_FRAME_TRACE", trace.string()}});
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto green = [&] { return screen.count(40, 160, 90); };
  ASSERT_TRUE(eventually([&] { return green() > 2000; })) << "the painting never showed";
  // Sends `input`, then counts the frames until the painting shows at the large size. The
  // window tells each frame it presents: those while the texture was made are counted (a window
  // whose thread made it presented none); the landing is its first frame of the canvas at the
  // large size. `same_document`: the canvas area shows the painting as it was meanwhile, never
  // the backdrop.
  int landings = 0;
  const auto landing = [&](const std::string& what, const std::string& input, bool grows_before = false,
                           bool same_document = true) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> waiting_from;
    const std::size_t before = test::traced_frames(trace).size();
    std::vector<test::TracedFrame> traced;
    const auto asked = Clock::now();
    run(display.name, "xdotool " + input);
    const FramesUntil made = frames_until(
        screen.display, window, program->pid,
        [&] {
          traced = test::traced_frames(trace);
          const auto from = traced.begin() + std::ptrdiff_t(std::min(before, traced.size()));
          const auto waited = std::find_if(from, traced.end(), [](const auto& f) { return f.awaits; });
          if (waited == traced.end()) return false;
          if (!waiting_from) shot("landing_" + std::to_string(landings + 1) + "_preparing");
          waiting_from = waiting_from.value_or(Clock::now());
          return std::any_of(waited, traced.end(), [](const auto& f) { return f.size == "16384x16384" && f.shown == 'c'; }) &&
                 green() > 2000;
        },
        [] { return 0; });
    shot("landing_" + std::to_string(++landings));
    const auto from = traced.begin() + std::ptrdiff_t(std::min(before, traced.size()));
    const std::size_t blank_frames = std::size_t(std::count_if(from, traced.end(), [](const auto& f) { return f.awaits; }));
    if (same_document)
      EXPECT_EQ(std::count_if(from, traced.end(), [](const auto& f) { return f.shown == 'b'; }), 0)
          << what << ": the canvas area showed the backdrop in place of the painting";
    // Half the texture's growth is enough: the software renderer does not always give its
    // memory back at once. A resize grows by its layers before it lands: counted from the blank.
    const auto allocating =
        frames_while_allocating(made, 3ll << 28, grows_before ? waiting_from : std::nullopt);
    const auto [gap, gap_at] = longest_gap(asked, made);
    std::printf("%s to 16384: the painting %lld ms after, %zu frames, longest wait %lld ms (from %lld ms on), %zu frames "
                "while the canvas was prepared, %d while its texture was cleared\n",
                what.c_str(), made.shown ? ms_between(asked, *made.shown) : -1ll, made.frames.size(), gap, gap_at,
                blank_frames, allocating ? int(*allocating) : -1);
    EXPECT_TRUE(made.shown) << what << ": the painting never came back at 16384";
    // A window that made the texture on its own thread presented no frame while it waited (and
    // then none waiting at all); one that waits long presents many. By the window's own clock:
    // a texture made within a second (a machine quick enough) may have come after one frame.
    const auto first_wait = std::find_if(from, traced.end(), [](const auto& f) { return f.awaits; });
    const auto after_wait = std::find_if(std::make_reverse_iterator(traced.end()), std::make_reverse_iterator(from),
                                         [](const auto& f) { return f.awaits; }).base();
    const double waited_ms = first_wait != traced.end() && after_wait != traced.end() ? after_wait->ms - first_wait->ms : 0;
    EXPECT_GE(blank_frames, waited_ms > 1000 ? 2u : 1u)
        << what << ": no frame showed the canvas being prepared (" << waited_ms << " ms)";
    if (allocating) EXPECT_GE(*allocating, 2u) << what << ": the window froze while the canvas texture was made";
  };
  const auto comes_back_small = [&](const std::string& what) {
    EXPECT_TRUE(eventually([&] { return green() > 20000; })) << what << ": the small painting did not come back";
  };

  key("ctrl+k");
  run(display.name, "xdotool type 'Image Size'");
  key("Return");
  run(display.name, "xdotool mousemove --window " + window + " 650 347 click --repeat 2 1");
  settle();
  run(display.name, "xdotool key ctrl+a type 16384");
  settle();
  landing("Image Size", "mousemove --window " + window + " 778 536 click 1", true);  // Apply
  key_drawing("ctrl+z");
  comes_back_small("undo");
  const long long small = resident_bytes(program->pid).value_or(0);
  landing("Redo", "key ctrl+shift+z");
  // A redo taken back at once: the small canvas shows and the large texture is not kept.
  key_drawing("ctrl+z");
  comes_back_small("undo");
  // Both keys are taken and the storage worker has let go of the texture it was making before
  // the painting is looked at: the small painting still showed before the keys were read, and
  // the next redo otherwise began on the taken-back one's blank canvas.
  key("ctrl+shift+z ctrl+z");
  comes_back_small("redo taken back");
  EXPECT_TRUE(eventually([&] { return resident_bytes(program->pid).value_or(0) < small + (1ll << 29); }))
      << "the texture of a redo taken back stayed";
  shot("landing_taken_back");
  landing("Redo again", "key ctrl+shift+z");

  // A second document in its own tab, then back to the painting's.
  key_drawing("ctrl+n");
  run(display.name, "xdotool mousemove --window " + window + " 787 570 click 1");  // Create, at 2048 x 2048
  ASSERT_TRUE(eventually([&] { return green() < 100; })) << "the new document did not take the window";
  // "Not now" on the offer to record the new drawing as a timelapse, once it shows: the paper
  // then shows undimmed.
  ASSERT_TRUE(eventually([&] {
    key_drawing("Escape");
    return screen.count(255, 255, 255) > 20000;
  })) << "the offer to record a timelapse stayed";
  shot("landing_second_tab");
  landing("Tab switch", "key ctrl+Tab", false, false);
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
