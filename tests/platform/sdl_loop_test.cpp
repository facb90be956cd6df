// The SDL loop driver and windows on a real display (./test.sh starts Xvfb when none is set).
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/sdl_loop_driver.h"
#include "platform/pen_input.h"
#include "platform/window.h"
#include "support/wait_for.h"
#include "ui/x_server.h"

#include <SDL.h>

namespace quoril {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<SdlLoopDriver> make_driver() {
  auto driver = SdlLoopDriver::create();
  if (!driver) return nullptr;
  return std::move(*driver);
}

double seconds_on_input_clock(Instant t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Without a window system SDL may still start on one of its stand-in video drivers, which has
// no cursors or real windows: the tests need X or Wayland.
// A 400 x 300 window named `title`, made and shown as the loop gets ready, its first frame asked for.
void open_shown_window(EventLoop& l, SdlLoopDriver& driver, const std::string& title, WindowRef& window) {
  WindowConfig config;
  config.title = title;
  config.content_size = PixelSize{400, 300};
  auto created = create_window(l, driver.translator(), config);
  ASSERT_TRUE(created) << created.error().text();
  window = *created;
  show_window(window);
  l.request_window_redraw(window_id(window));
}

bool on_a_window_system() {
  const char* video = SDL_GetCurrentVideoDriver();
  return video != nullptr && (std::string_view(video) == "x11" || std::string_view(video) == "wayland");
}

#define REQUIRE_DISPLAY(driver)                                  \
  if (!(driver) || !on_a_window_system()) GTEST_SKIP() << "no display for SDL's video subsystem"

TEST(SdlLoop, AWorkerWakesTheSleepingLoopQuicklyAndIdleUsesNoCpu) {
  auto driver = make_driver();
  REQUIRE_DISPLAY(driver);
  EventLoop loop(*driver);
  constexpr int kPosts = 5;
  // Each post waits until the loop has handled the one before: two posts that met in one pass
  // would be one redraw, and the loop would wait for a fifth that never comes.
  std::atomic<int> handled{0};
  std::vector<bool> woken_by_the_post;
  std::optional<WakeReason> last_wake;
  double cpu_at_start = 0, cpu_at_first_wake = 0;
  int wake_ups = 0, wake_ups_at_first_post = 0;
  std::thread worker;
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    if (std::holds_alternative<loop_event::Ready>(e)) {
      worker = std::thread([&l, &handled] {
        for (int i = 0; i < kPosts; ++i) {
          std::this_thread::sleep_for(i == 0 ? 400ms : 30ms);
          l.request_window_redraw(WindowKey{42});
          while (handled.load() <= i) std::this_thread::sleep_for(1ms);
        }
      });
    }
    if (auto* s = std::get_if<loop_event::IterationStart>(&e)) {
      ++wake_ups;
      last_wake = s->reason;
      // Whatever SDL does on its first wait is start-up work, not idling.
      if (wake_ups == 2) cpu_at_start = thread_cpu_seconds();
    }
    if (auto* w = std::get_if<loop_event::Window>(&e); w && w->window == WindowKey{42}) {
      // Woken out of a wait without a deadline: by the post itself, not by a timer of its own.
      const auto* interrupted = last_wake ? std::get_if<WakeSleepInterrupted>(&*last_wake) : nullptr;
      woken_by_the_post.push_back(interrupted && !interrupted->requested);
      if (woken_by_the_post.size() == 1) {
        cpu_at_first_wake = thread_cpu_seconds();
        wake_ups_at_first_post = wake_ups;
      }
      ++handled;
      if (woken_by_the_post.size() == kPosts) l.request_exit();
    }
  });
  worker.join();
  EXPECT_EQ(woken_by_the_post, std::vector<bool>(kPosts, true));
  // Asleep for most of 400 ms: a loop that polled, even every tenth of a second, would wake
  // several times before the first post, and between the posts.
  EXPECT_LE(wake_ups_at_first_post, 4);
  EXPECT_LE(wake_ups, 4 + kPosts);
  if (cpu_at_start > 0) {
    EXPECT_LT(cpu_at_first_wake - cpu_at_start, 0.005);
  }
}

TEST(SdlLoop, ADeadlineWakesTheLoopNoEarlierThanAsked) {
  auto driver = make_driver();
  REQUIRE_DISPLAY(driver);
  EventLoop loop(*driver);
  Instant asked{};
  Instant woke{};
  int passes = 0;
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    if (std::holds_alternative<loop_event::BeforeWait>(e)) {
      if (asked == Instant{}) asked = l.now() + 30ms;
      // Input that arrives early wakes the loop; it then sleeps on to the same deadline.
      l.set_loop_mode(LoopMode::sleep_until(asked));
      if (++passes > 50) l.request_exit();
    }
    if (auto* s = std::get_if<loop_event::IterationStart>(&e); s && std::holds_alternative<WakeDeadlineReached>(s->reason)) {
      woke = l.now();
      l.request_exit();
    }
  });
  ASSERT_NE(woke, Instant{}) << "the deadline never woke the loop";
  EXPECT_GE(woke, asked);
}

TEST(SdlWindow, CreatedHiddenWithItsSizeAndMinimumThenShown) {
  auto driver = make_driver();
  REQUIRE_DISPLAY(driver);
  EventLoop loop(*driver);
  WindowRef window;
  std::thread worker;
  std::atomic<bool> worker_saw_visible{false}, worker_done{false};
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    if (std::holds_alternative<loop_event::Ready>(e)) {
      WindowConfig config;
      config.content_size = PixelSize{1280, 800};
      config.min_content_size = PixelSize{480, 360};
      config.visible = false;
      auto created = create_window(l, driver->translator(), config);
      ASSERT_TRUE(created) << created.error().text();
      window = *created;
      EXPECT_FALSE(window_is_visible(window));
      EXPECT_EQ(window_inner_size(window), (PixelSize{1280, 800}));
      show_window(window);
      EXPECT_TRUE(window_is_visible(window));
      set_window_content_size(window, PixelSize{100, 100});
      const PixelSize small = window_inner_size(window);
      EXPECT_GE(small.width, 480u);
      EXPECT_GE(small.height, 360u);
      for (std::uint8_t shape = 0; shape < 36; ++shape) set_window_cursor(window, shape);
      EXPECT_NE(SDL_GetCursor(), nullptr);
      set_window_fullscreen(window, FullscreenMode{});
      EXPECT_TRUE(window_fullscreen_state(window));
      set_window_fullscreen(window, std::nullopt);
      EXPECT_FALSE(window_fullscreen_state(window));
      // A worker's window query runs on the main thread while the worker waits for it.
      worker = std::thread([&] {
        worker_saw_visible = window_is_visible(window);
        worker_done = true;
        loop.wake_source()->wake();
      });
    }
    if (std::holds_alternative<loop_event::BeforeWait>(e) && worker_done) l.request_exit();
  });
  worker.join();
  EXPECT_TRUE(worker_saw_visible);
}

// The pointer moves over the window while the main thread is busy (a handler holding it for
// a second): the motions are read all at once afterwards, yet each carries the time the
// server took it at, in order, spread as they were sent; and the driver says up to when the
// input has been read, which is not before the samples it delivered.
TEST(SdlLoop, MotionsReadLateCarryTheTimesTheyWereTakenAt) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  // A display of its own: on one shared with other tests' windows another window may lie
  // above this one and take some of the moves, or a pointer moved by another test land
  // among them.
  std::optional<test::XServer> own;
  std::optional<std::string> shared_display;
  if (std::system("command -v Xvfb >/dev/null 2>&1") == 0) {
    own.emplace("800x600x24");
    ASSERT_TRUE(own->ok()) << "the test's own X server did not start: " << own->failure;
    if (const char* d = std::getenv("DISPLAY")) shared_display = d;
    ::setenv("DISPLAY", own->name.c_str(), 1);
  }
  struct Restore {
    std::optional<std::string>& display;
    bool active;
    ~Restore() {
      if (!active) return;
      if (display) ::setenv("DISPLAY", display->c_str(), 1);
      else ::unsetenv("DISPLAY");
    }
  } restore{shared_display, own.has_value()};
  auto driver = make_driver();
  REQUIRE_DISPLAY(driver);
  EventLoop loop(*driver);
  WindowRef window;
  std::thread mover;
  std::vector<window_event::PointerMotion> motions;
  std::vector<double> read_at;
  std::optional<Instant> read_until;
  double busy_until = 0;
  constexpr int kMoves = 20;
  int frames = 0;
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    if (std::holds_alternative<loop_event::Ready>(e)) {
      ASSERT_NO_FATAL_FAILURE(open_shown_window(l, *driver, "late motions " + std::to_string(::getpid()), window));
      return;
    }
    if (auto* w = std::get_if<loop_event::Window>(&e)) {
      if (std::holds_alternative<window_event::RedrawDue>(w->event) && ++frames == 1) {
        // 20 moves 30 ms apart, sent while this thread waits: none is read before the end.
        // Raised first, should the test run on a shared display (no Xvfb of its own).
        std::string moves = " search --sync --name '^late motions " + std::to_string(::getpid()) + "$' windowraise %1";
        for (int i = 0; i < kMoves; ++i)
          moves += " mousemove --window %1 " + std::to_string(20 + 10 * i) + " 100 sleep 0.03";
        mover = std::thread([moves] { (void)std::system(("xdotool" + moves + " >/dev/null 2>&1").c_str()); });
        mover.join();
        busy_until = input_clock_seconds();
        l.request_window_redraw(window_id(window));
      } else if (auto* m = std::get_if<window_event::PointerMotion>(&w->event); m && busy_until > 0) {
        motions.push_back(*m);
        read_at.push_back(input_clock_seconds());
      }
    }
    if (std::holds_alternative<loop_event::BeforeWait>(e) && !motions.empty()) read_until = l.input_read_until();
    if (std::holds_alternative<loop_event::BeforeWait>(e) && motions.size() >= std::size_t(kMoves)) l.request_exit();
    if (std::holds_alternative<loop_event::BeforeWait>(e) && busy_until > 0 &&
        input_clock_seconds() > busy_until + 5)
      l.request_exit();
  });
  // The pointer may first be placed where it entered the window; then come the moves sent.
  const auto first = std::find_if(motions.begin(), motions.end(), [](const auto& m) { return m.x == 20 && m.y == 100; });
  ASSERT_GE(motions.end() - first, kMoves) << "not every move reached the window";
  for (std::size_t i = 0; i < motions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(motions[i].time, 0.0);
    EXPECT_LE(motions[i].time, read_at[i]);
    if (i > 0) EXPECT_GE(motions[i].time, motions[i - 1].time);
  }
  for (int i = 0; i < kMoves; ++i) EXPECT_EQ(first[i].x, 20 + 10 * i) << "out of order";
  // Sent over 570 ms and all read after the sender finished: their times span most of that.
  const double span = first[kMoves - 1].time - first->time;
  EXPECT_GT(span, 0.4) << "the samples were timed when read, not when taken";
  EXPECT_GE(read_at.front(), busy_until);
  ASSERT_TRUE(read_until);
  EXPECT_GE(seconds_on_input_clock(*read_until), motions.back().time);
}

// A pass busy with long work asks whether a press has come: moves alone are no press; a click
// sent meanwhile is, and asking takes nothing away: the next pump hands the moves and then
// both buttons over, in order, and then no press waits.
TEST(SdlLoop, APressThatCameDuringAPassIsSeenWaitingAndStillHandedOverInOrder) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs Xvfb";
  test::XServer own("800x600x24");
  ASSERT_TRUE(own.ok()) << "the test's own X server did not start: " << own.failure;
  std::optional<std::string> shared_display;
  if (const char* d = std::getenv("DISPLAY")) shared_display = d;
  ::setenv("DISPLAY", own.name.c_str(), 1);
  struct Restore {
    std::optional<std::string>& display;
    ~Restore() {
      if (display) ::setenv("DISPLAY", display->c_str(), 1);
      else ::unsetenv("DISPLAY");
    }
  } restore{shared_display};
  auto driver = make_driver();
  REQUIRE_DISPLAY(driver);
  EventLoop loop(*driver);
  WindowRef window;
  const std::string title = "press waiting " + std::to_string(::getpid());
  // Asked until the answer comes (the X server takes a moment, on a loaded machine many).
  const auto waits_for = [&](bool wanted) {
    const auto until = std::chrono::steady_clock::now() + test::kHangBound;
    while (loop.press_waiting() != wanted && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return loop.press_waiting() == wanted;
  };
  bool after_moves = true, moves_seen = false, after_click = false, sent = false;
  std::chrono::steady_clock::time_point give_up{};
  std::vector<std::string> seen;
  int frames = 0;
  loop.run([&](const LoopEvent& e, EventLoop& l) {
    if (std::holds_alternative<loop_event::Ready>(e)) {
      ASSERT_NO_FATAL_FAILURE(open_shown_window(l, *driver, title, window));
      return;
    }
    if (auto* w = std::get_if<loop_event::Window>(&e)) {
      if (std::holds_alternative<window_event::RedrawDue>(w->event) && ++frames == 1) {
        // Within one pass, as a frame's composite would ask between its batches.
        const std::string find = "xdotool search --sync --name '^" + title + "$' windowraise %1 ";
        (void)std::system((find + "mousemove --window %1 50 60 mousemove --window %1 80 90 >/dev/null 2>&1").c_str());
        std::this_thread::sleep_for(200ms);
        after_moves = loop.press_waiting();
        moves_seen = loop.input_waiting();
        (void)std::system((find + "click --window %1 1 >/dev/null 2>&1").c_str());
        after_click = waits_for(true);
        sent = true;
        give_up = std::chrono::steady_clock::now() + test::kHangBound;
        l.request_window_redraw(window_id(window));
      } else if (std::holds_alternative<window_event::PointerMotion>(w->event) && sent) {
        if (seen.empty()) seen.push_back("move");  // the moves sent, before the click
      } else if (auto* b = std::get_if<window_event::ButtonChanged>(&w->event); b && sent) {
        seen.push_back(b->state == ElementState::Pressed ? "press" : "release");
      }
    }
    if (std::holds_alternative<loop_event::BeforeWait>(e) && sent) {
      // Passes go on (a redraw each) until the release is handed over (or a hang is plain).
      if (std::count(seen.begin(), seen.end(), "release") > 0 || std::chrono::steady_clock::now() > give_up) {
        l.request_exit();
      } else {
        std::this_thread::sleep_for(10ms);
        l.request_window_redraw(window_id(window));
      }
    }
  });
  EXPECT_FALSE(after_moves) << "pointer moves are no press";
  EXPECT_TRUE(moves_seen) << "pointer moves are input";
  EXPECT_TRUE(after_click) << "the click was not seen waiting";
  EXPECT_EQ(seen, (std::vector<std::string>{"move", "press", "release"}));
  EXPECT_FALSE(loop.press_waiting()) << "the press was handed over and still waits";
}

TEST(WindowUnits, PointsToPixelsRoundAwayFromZeroAndSaturate) {
  EXPECT_EQ(points_to_pixels_u32(301, 1.5), 452u);
  EXPECT_EQ(points_to_pixels_u32(800, 2.0), 1600u);
  EXPECT_EQ(points_to_pixels_u32(NAN, 2.0), 0u);
  EXPECT_EQ(points_to_pixels_u32(-5, 1.0), 0u);
  EXPECT_EQ(points_to_pixels_u32(1e12, 1.0), 4294967295u);
  EXPECT_EQ(points_to_pixels_i32(-1e12, 1.0), -2147483647 - 1);
  EXPECT_EQ(points_to_pixels_i32(3e9, 1.0), 2147483647);
  EXPECT_EQ(points_to_pixels_i32(-0.5, 1.0), -1);
}

}  // namespace
}  // namespace quoril
