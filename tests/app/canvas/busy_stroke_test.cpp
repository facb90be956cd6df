// A brush stroke whose samples wait while the main thread is busy (a frame of a large canvas
// being prepared holds it for over a second): the samples are read late, in one batch, after
// the loop wakes. They must still reach the stroke whole, in order and timed as the system
// took them, and the pen that kept moving all the while must not be taken for one held still
// (Smart Shape would cut the stroke there and turn it into a shape, and the next press would
// only place that shape, losing the next stroke). Runs the App's own canvas, shell and event
// loop on a virtual clock that starts at the real one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <cmath>
#include <thread>
#include <vector>

#include "app/tools/canvas_tool_input.h"
#include "app/app_fixture.h"
#include "app/live_document.h"
#include "app/canvas/canvas_view_input.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_tabs.h"
#include "app/frame/app_shell.h"
#include "app/tools/raster_tools_host.h"
#include "app/tools/raster_tools_state.h"
#include "app/tools/smart_shape_host.h"
#include "app/selection/selection_host_state.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "platform/scripted_loop_driver.h"
#include "platform/system_clipboard.h"
#include "platform/window_internal.h"
// A test of time: it runs alone (the frame-gap tests' rule), since a machine loaded by tests
// beside it delays its worker past what the script allows.
#include "ui/real_display.h"
#include "app/frame_gaps.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using window_event::ButtonChanged;
using window_event::PointerMotion;

constexpr WindowKey kMain{1};
constexpr std::uint32_t kSize = 512;

double seconds_of(Instant t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

struct BusyStroke : ::testing::Test {
  testing::ScriptedLoopDriver driver;
  EventLoop loop{driver};
  AppShell shell;
  App* app = nullptr;
  // The next frame holds the main thread this long (the clock moves on meanwhile).
  std::chrono::nanoseconds stall_next_frame{0};

  // The loop, its input and its clock are scripted: with a display at hand the program would
  // also read the pen from it, on the display server's clock, beside the script's.
  std::optional<std::string> display_name;
  void TearDown() override {
    if (display_name) ::setenv("DISPLAY", display_name->c_str(), 1);
  }
  void SetUp() override {
    if (const char* d = std::getenv("DISPLAY")) display_name = d;
    ::unsetenv("DISPLAY");
    shell.app = std::make_unique<App>();
    app = shell.app.get();
    if (!test::attach_headless_gpu(*app, kSize, kSize)) GTEST_SKIP() << "no headless GPU device";
    ASSERT_TRUE(install_document_in_new_tab(*app, test::make_document(*app, kSize, kSize, std::nullopt, false)));
    app->canvas = make_canvas_view_input(*app);
    auto window = std::make_shared<WindowHandle>();
    window->loop = &loop;
    window->key = kMain;
    window->main_thread = std::this_thread::get_id();
    shell.main_window = window;
    shell.main_pacer.visible = true;
    shell.services.update_frame = [this](AppShell&, EventLoop&) {
      update_canvas_paint(*app);
      driver.clock += std::exchange(stall_next_frame, 0ns);
      return FrameOutcome{};
    };
    // The virtual clock starts at the real one once the program is set up (which takes seconds
    // on a loaded machine), so a step that reads the real clock where it should read the
    // sample's time shows as a wrong time, not as one far in the past.
    driver.clock = std::chrono::steady_clock::now();
  }

  // A step of input arriving `after` the loop began to sleep, the events in one batch.
  void arrive(std::chrono::nanoseconds after, std::vector<WindowEvent> events) {
    driver.script.push_back({after, [events = std::move(events)](EventLoop& l) {
                               for (const WindowEvent& e : events) l.deliver_window_event(kMain, e);
                             }});
  }
  // Frames after the loop ended take the worker's finished stroke; false when it never came.
  bool stroke_finished() {
    const auto limit = std::chrono::steady_clock::now() + test::kHangLimit;
    while (brush_stroke_in_progress(*app) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(2ms);
      update_canvas_paint(*app);
    }
    return !brush_stroke_in_progress(*app);
  }
  // A press on the middle of the canvas at `t0` and a drag along it (so the stroke paints),
  // arriving as one step of input; false when the canvas is not on screen.
  bool press_and_drag_across(double t0) {
    const auto from = app_canvas_to_window(*app, 200, 256), to = app_canvas_to_window(*app, 300, 256);
    if (!from || !to) return false;
    arrive(20ms, {PointerMotion{(*from)[0], (*from)[1], PointingDevice::Mouse, t0},
                  ButtonChanged{{MouseButton::Kind::Left, 0}, ElementState::Pressed, PointingDevice::Mouse, t0},
                  PointerMotion{(*to)[0], (*to)[1], PointingDevice::Mouse, t0 + 0.02}});
    return true;
  }
  void run_script() {
    driver.script.push_back({50ms, [](EventLoop& l) { l.request_exit(); }});
    loop.run([this](const LoopEvent& e, EventLoop& l) { event_loop_callback(shell, e, l); });
  }
};

// The system clipboard as the program keeps it open on a display: it holds nothing and reads
// nothing, and the loop polls it on a timer (every 250 ms), so the loop's sleeps have a
// deadline, which a long frame leaves behind it.
class IdleClipboard final : public SystemClipboard {
 public:
  bool write_image(std::uint64_t, std::uint64_t, std::vector<std::uint8_t>, std::uint64_t) override { return false; }
  bool write_text(std::string) override { return false; }
  bool holds_text(const std::string&) const override { return false; }
  void clear() override {}
  void begin_read(std::uint64_t) override {}
  std::optional<ClipboardRead> poll() override { return std::nullopt; }
  void cancel_read() override {}
  bool reading() const override { return false; }
  bool owns_clipboard() const override { return false; }
  bool offers_image() const override { return false; }
};

void open_idle_clipboard(App& app) {
  if (!app.selection) app.selection.reset(new SelectionHost);
  app.selection->system = std::make_unique<IdleClipboard>();
  app.selection->system_tried = true;
}

void samples_read_late_land_whole(BusyStroke& f);

TEST_F(BusyStroke, SamplesReadLateBehindABusyFrameLandWholeInOrderWithTheirOwnTimes) {
  samples_read_late_land_whole(*this);
}

// The same with the system clipboard open (as it is once GTK has the display): its poll falls
// due while the frame holds the thread, and the samples waiting behind the frame are still read
// before the pen is judged held still.
TEST_F(BusyStroke, SamplesReadLateBehindABusyFrameWithAPollDueLandWhole) {
  open_idle_clipboard(*app);
  samples_read_late_land_whole(*this);
}

void samples_read_late_land_whole(BusyStroke& f) {
  auto& driver = f.driver;
  App* app = f.app;
  const auto arrive = [&f](std::chrono::nanoseconds after, std::vector<WindowEvent> events) {
    f.arrive(after, std::move(events));
  };
  // The pen moves right 4 px every 20 ms from (60, 256). The first 12 samples are read as they
  // come; then a frame holds the thread 1.5 s while the pen goes on for 60 more samples, all
  // read at once after it, the release among them.
  const double y = 256;
  Instant t = driver.clock;
  std::vector<double> xs, times;
  const auto motion = [&](double x, Instant at) {
    xs.push_back(x);
    times.push_back(seconds_of(at));
    return PointerMotion{x, y, PointingDevice::Mouse, seconds_of(at)};
  };
  double x = 60;
  arrive(20ms, {motion(x, t + 20ms),
                ButtonChanged{{MouseButton::Kind::Left, 0}, ElementState::Pressed, PointingDevice::Mouse,
                              seconds_of(t + 20ms)}});
  t += 20ms;
  for (int i = 0; i < 11; ++i) {
    x += 4;
    t += 20ms;
    arrive(20ms, {motion(x, t)});
  }
  // The sample whose pass draws the long frame.
  driver.script.push_back({20ms, [&, at = t + 20ms, at_x = x + 4](EventLoop& l) {
                             f.stall_next_frame = 1500ms;
                             l.deliver_window_event(kMain, PointerMotion{at_x, y, PointingDevice::Mouse, seconds_of(at)});
                           }});
  x += 4;
  t += 20ms;
  xs.push_back(x);
  times.push_back(seconds_of(t));
  const Instant stalled_from = t;
  std::vector<WindowEvent> batch;
  for (int i = 1; i <= 60; ++i) batch.push_back(motion(x += 4, stalled_from + i * 20ms));
  const Instant released = stalled_from + 61 * 20ms;
  batch.push_back(
      ButtonChanged{{MouseButton::Kind::Left, 0}, ElementState::Released, PointingDevice::Mouse, seconds_of(released)});
  // The batch is waiting when the long frame ends.
  arrive(0ns, std::move(batch));
  // Then another long frame, behind which a whole stroke waits, its press and release in one
  // batch with its moves.
  std::vector<ShapePoint> first_points;
  driver.script.push_back({20ms, [&](EventLoop&) {
                             first_points = raster_tools_state(*app).hold.points;
                             f.stall_next_frame = 1500ms;
                           }});
  const Instant second_from = released + 40ms;
  const double y2 = y + 100;
  std::vector<WindowEvent> whole{
      PointerMotion{60, y2, PointingDevice::Mouse, seconds_of(second_from)},
      ButtonChanged{{MouseButton::Kind::Left, 0}, ElementState::Pressed, PointingDevice::Mouse, seconds_of(second_from)}};
  for (int i = 1; i <= 20; ++i) whole.push_back(PointerMotion{60.0 + 4 * i, y2, PointingDevice::Mouse, seconds_of(second_from + i * 20ms)});
  const Instant second_released = second_from + 21 * 20ms;
  whole.push_back(ButtonChanged{{MouseButton::Kind::Left, 0}, ElementState::Released, PointingDevice::Mouse,
                                seconds_of(second_released)});
  arrive(0ns, std::move(whole));
  const std::size_t undo_before = app->live->content.undo_history->undo.size();
  const std::size_t layers_before = app->live->content.layers_state.layers.size();
  const std::uint64_t drawn_before = app->drawing_ms;
  f.run_script();

  EXPECT_FALSE(smart_shape_pending(*app)) << "the moving pen was taken for one held still";
  // The release ended the stroke: the worker finishes it on its own (a stroke never released
  // would stay open).
  ASSERT_TRUE(f.stroke_finished()) << "the release never reached the stroke";
  // The hold saw every sample of the first stroke (they lie 4 px apart, past its 2 px
  // spacing), in order, and the 21 of the second.
  ASSERT_EQ(first_points.size(), xs.size()) << "samples were lost on the way to the stroke";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto expected = app_window_to_canvas(*app, xs[i], y);
    ASSERT_TRUE(expected);
    EXPECT_NEAR(first_points[i].x, (*expected)[0], 0.01) << "sample " << i;
  }
  EXPECT_EQ(raster_tools_state(*app).hold.points.size(), 21u);
  // The strokes landed: their steps follow the paint layer added above the paper, if any.
  const std::size_t layers_added = app->live->content.layers_state.layers.size() - layers_before;
  EXPECT_GE(app->live->content.undo_history->undo.size(), undo_before + 1 + layers_added) << "no stroke landed";
  EXPECT_EQ(app->strokes_drawn, 2u);
  // Drawn from each press to its release as they were taken, not as they were read.
  const double drawn = seconds_of(released) - times.front() + (seconds_of(second_released) - seconds_of(second_from));
  EXPECT_NEAR(double(app->drawing_ms - drawn_before), drawn * 1000, 2.0);
}

// A stroke begun on a new canvas that is still being prepared is a change from its press on,
// though its pixels come from the worker later: the preparation's Cancel, which closes the
// document only while it is unchanged, no longer closes it.
TEST_F(BusyStroke, AStrokeBegunWhileTheCanvasPreparesKeepsCancelFromClosingIt) {
  begin_canvas_preparation(*app);
  const std::size_t tabs = app->tabs.size();
  const double t0 = seconds_of(driver.clock);
  ASSERT_TRUE(press_and_drag_across(t0));
  driver.script.push_back({20ms, [&](EventLoop&) {
                             ASSERT_TRUE(brush_stroke_in_progress(*app));
                             cancel_canvas_preparation(*app);
                           }});
  arrive(20ms, {ButtonChanged{{MouseButton::Kind::Left, 0}, ElementState::Released, PointingDevice::Mouse, t0 + 0.06}});
  run_script();
  EXPECT_EQ(app->tabs.size(), tabs) << "Cancel closed the document being painted on";
  ASSERT_TRUE(app->live);
  ASSERT_TRUE(stroke_finished());
  EXPECT_TRUE(document_tab_unsaved(*app, app->active_tab)) << "the stroke did not land";
}

// A stroke on a paint layer of a document as it opened (no layer is added for it), released,
// then Cancel between the release and its landing: the worker has finished it and its pixels
// are being merged into the layer, so no undo step shows it yet. Cancel must neither be offered
// nor close the document, and the stroke lands as one step.
TEST_F(BusyStroke, CancelAfterTheReleaseBeforeTheStrokeLandsKeepsTheStroke) {
  ASSERT_TRUE(add_paint_layer_above_paper(*app));
  mark_document_saved(*app->live);
  begin_canvas_preparation(*app);
  const std::size_t tabs = app->tabs.size();
  const std::size_t undo_before = app->live->content.undo_history->undo.size();
  const double t0 = seconds_of(driver.clock);
  ASSERT_TRUE(press_and_drag_across(t0));
  bool offered = true, between = false;
  driver.script.push_back({20ms, [&](EventLoop& l) {
                             l.deliver_window_event(kMain, ButtonChanged{{MouseButton::Kind::Left, 0}, ElementState::Released,
                                                                         PointingDevice::Mouse, t0 + 0.06});
                             // The worker's answer, taken as a frame takes it: the stroke is done
                             // drawing, and its merge has begun but not landed.
                             const auto limit = std::chrono::steady_clock::now() + test::kHangLimit;
                             while (brush_stroke_in_progress(*app) && std::chrono::steady_clock::now() < limit) {
                               std::this_thread::sleep_for(1ms);
                               update_canvas_paint(*app);
                             }
                             between = !brush_stroke_in_progress(*app) && brush_stroke_unlanded(*app) &&
                                       !document_tab_unsaved(*app, app->active_tab);
                             const auto line = canvas_preparation_line(*app);
                             offered = line && line->cancel;
                             cancel_canvas_preparation(*app);
                           }});
  run_script();
  ASSERT_TRUE(between) << "the stroke had landed, or shown as a change, before Cancel came";
  EXPECT_FALSE(offered) << "Cancel was offered while the stroke was landing";
  EXPECT_EQ(app->tabs.size(), tabs) << "Cancel closed the document whose stroke was landing";
  ASSERT_TRUE(app->live);
  ASSERT_TRUE(stroke_finished());
  for (const test::HangDeadline deadline; brush_stroke_unlanded(*app) && deadline.left();) {
    std::this_thread::sleep_for(2ms);
    update_canvas_paint(*app);
  }
  EXPECT_FALSE(brush_stroke_unlanded(*app)) << "the stroke never landed";
  EXPECT_EQ(app->live->content.undo_history->undo.size(), undo_before + 1) << "the stroke is not one step";
  EXPECT_TRUE(document_tab_unsaved(*app, app->active_tab));
}

}  // namespace
}  // namespace quoril
