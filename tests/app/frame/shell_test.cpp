// The shell's dispatch and the main window's event handling, on a virtual clock with a
// recording canvas and a scripted pen.
#include <gtest/gtest.h>
#include <system_error>
#include <new>
#include <functional>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "ui/commands/localisation.h"
#include "app/documents/picture_opening.h"
#include "app/documents/recovery.h"
#include "io/raster/export_encoders.h"
#include "app/frame/app_shell.h"
#include "app/frame/shutdown.h"
#include "platform/scripted_loop_driver.h"
#include "platform/window_internal.h"
#include "app/panels/brush_panel_host.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using window_event::ButtonChanged;
using window_event::CloseAsked;
using window_event::FocusChanged;
using window_event::OcclusionChanged;
using window_event::PointerMotion;
using window_event::RedrawDue;

struct RecordingCanvas : CanvasInput {
  std::vector<CanvasPointerEvent> routed, tool;
  std::vector<std::array<double, 3>> zooms;
  std::vector<std::pair<double, double>> pans;
  double interface_from_x = 1e9;  // the interface covers everything right of this
  void route_canvas_pointer_event(const CanvasPointerEvent& e) override { routed.push_back(e); }
  void dispatch_tool_event(const CanvasPointerEvent& e) override { tool.push_back(e); }
  void update_pointer_hover(double, double) override {}
  void clear_hover() override {}
  bool pointer_blocked_from_canvas(double x, double) override { return x >= interface_from_x; }
  void zoom_view_about_point(double f, double x, double y) override { zooms.push_back({f, x, y}); }
  void pan_view_by(double dx, double dy) override { pans.emplace_back(dx, dy); }
  void rotate_view_by(double radians) override { turns.push_back(radians); }
  void reset_view() override { ++resets; }
  std::vector<double> turns;
  int resets = 0;
  void resize_canvas_view(std::uint32_t, std::uint32_t) override {}
};

struct ScriptedPen : PenInputSource {
  std::optional<PenReading> reading, pen_up;
  void attach_to_window(const std::shared_ptr<WindowHandle>&) override {}
  std::vector<PenReading> drain_pen_samples() override { return {}; }
  std::optional<PenReading> current_pen_reading() override { return reading; }
  std::optional<PenReading> take_pen_up() override { return std::exchange(pen_up, std::nullopt); }
  std::optional<PenReading> reading_for_pointer(double x, double, double) override {
    if (matched && x == matched_x) return matched;
    return std::nullopt;
  }
  std::optional<PenReading> matched;
  double matched_x = 0;
};

constexpr WindowKey kMain{1};

struct Shell : ::testing::Test {
  testing::ScriptedLoopDriver driver;
  EventLoop loop{driver};
  AppShell shell;
  RecordingCanvas* canvas = nullptr;
  ScriptedPen* pen = nullptr;
  int frames = 0;

  Shell() {
    auto window = std::make_shared<WindowHandle>();
    window->loop = &loop;
    window->key = kMain;
    window->main_thread = std::this_thread::get_id();
    shell.main_window = window;
    shell.app = std::make_unique<App>();
    auto c = std::make_unique<RecordingCanvas>();
    canvas = c.get();
    shell.app->canvas = std::move(c);
    auto p = std::make_unique<ScriptedPen>();
    pen = p.get();
    shell.pen = std::move(p);
    shell.main_pacer.visible = true;
    shell.services.update_frame = [this](AppShell&, EventLoop&) {
      ++frames;
      return FrameOutcome{};
    };
  }
  void send(WindowEvent e) { handle_window_event(shell, loop, kMain, e); }
  void mouse_move(double x, double y, PointingDevice d = PointingDevice::Mouse) { send(PointerMotion{x, y, d}); }
  void button(MouseButton::Kind k, bool pressed, PointingDevice d = PointingDevice::Mouse) {
    send(ButtonChanged{{k, 0}, pressed ? ElementState::Pressed : ElementState::Released, d});
  }
  void key(std::string_view code, bool pressed) {
    window_event::KeyInput k;
    k.physical.code = code;
    k.state = pressed ? ElementState::Pressed : ElementState::Released;
    send(k);
  }
};

TEST_F(Shell, PenStrokesReachTheCanvasWithThePressureFloor) {
  pen->reading = PenReading{10, -5, 3.5, 0.02f, 7, true, "Shell Pen"};
  mouse_move(100, 50, PointingDevice::Tablet);
  button(MouseButton::Kind::Left, true, PointingDevice::Tablet);
  pen->reading->pressure = 0.6f;
  mouse_move(110, 55, PointingDevice::Tablet);
  button(MouseButton::Kind::Left, false, PointingDevice::Tablet);
  pen->reading = PenReading{0, 0, 4.0, 0.0f, 7, false, ""};
  mouse_move(120, 60, PointingDevice::Tablet);

  ASSERT_EQ(canvas->routed.size(), 5u);
  struct Want {
    std::uint8_t phase;
    float pressure;
    std::uint8_t hover;
  };
  const Want want[] = {{kPointerMoved, 0.02f, 0}, {kPointerDown, 0.05f, 0}, {kPointerMoved, 0.6f, 0},
                       {kPointerUp, 0.0f, 0}, {kPointerMoved, 0.0f, 1}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(canvas->routed[i].phase, want[i].phase) << i;
    EXPECT_EQ(canvas->routed[i].pressure, want[i].pressure) << i;
    EXPECT_EQ(canvas->routed[i].hover, want[i].hover) << i;
    EXPECT_EQ(canvas->routed[i].pen, 1) << i;
  }
  EXPECT_EQ(canvas->routed[1].x, 100);
  EXPECT_EQ(canvas->routed[1].tilt_x, 10);
  EXPECT_EQ(canvas->routed[1].device, pen_device_of(PenReading{10, -5, 3.5, 0.02f, 7, true, "Shell Pen"}));
  EXPECT_NE(canvas->routed[1].device, 0u) << "a named pen carries its interned name";
  EXPECT_TRUE(canvas->tool.empty());
}

TEST_F(Shell, EachPenMotionTakesTheReadingReportedAtItsPosition) {
  pen->reading = PenReading{0, 0, 2.0, 0.9f, 7, true, ""};
  pen->matched = PenReading{0, 0, 1.5, 0.3f, 7, true, ""};
  pen->matched_x = 40;
  button(MouseButton::Kind::Left, true, PointingDevice::Tablet);
  mouse_move(40, 10, PointingDevice::Tablet);
  mouse_move(41, 10, PointingDevice::Tablet);
  ASSERT_EQ(canvas->routed.size(), 3u);
  EXPECT_EQ(canvas->routed[1].pressure, 0.3f);
  EXPECT_EQ(canvas->routed[1].time, 1.5);
  EXPECT_EQ(canvas->routed[2].pressure, 0.9f) << "no sample of its own: the newest reading";
}

TEST_F(Shell, AGuardedPenIsDroppedUntilItsRelease) {
  shell.pen_guard = true;
  pen->reading = PenReading{0, 0, 1.0, 0.5f, 1, true, ""};
  mouse_move(5, 5, PointingDevice::Tablet);
  EXPECT_TRUE(shell.pen_guard);
  button(MouseButton::Kind::Left, false, PointingDevice::Tablet);
  EXPECT_FALSE(shell.pen_guard);
  EXPECT_TRUE(canvas->routed.empty());
}

// The background tick tells the recovery backup that a press is held, so a backup falling due
// mid-stroke waits for the release: a pen's press as much as a mouse button's, though the pen's
// never reaches the mouse's button handling.
TEST_F(Shell, APressHeldByThePenOrAMouseButtonHoldsTheBackgroundTick) {
  struct Case {
    const char* what;
    MouseButton::Kind button;
    PointingDevice device;
  };
  const Case cases[] = {{"the pen's tip", MouseButton::Kind::Left, PointingDevice::Tablet},
                        {"the left mouse button", MouseButton::Kind::Left, PointingDevice::Mouse},
                        {"the right mouse button", MouseButton::Kind::Right, PointingDevice::Mouse}};
  const auto tick = [&] {
    dispatch_loop_event(shell, loop_event::IterationStart{}, loop);
    return shell.app->press_held;
  };
  for (const Case& c : cases) {
    const bool pen_tip = c.device == PointingDevice::Tablet;
    pen->reading = pen_tip ? std::optional(PenReading{0, 0, 1.0, 0.5f, 1, true, ""}) : std::nullopt;
    mouse_move(50, 50, c.device);
    EXPECT_FALSE(tick()) << c.what << ": nothing held yet";
    button(c.button, true, c.device);
    mouse_move(60, 55, c.device);
    EXPECT_TRUE(tick()) << c.what << " held down mid-stroke";
    if (pen_tip) pen->reading->pen_down = false;
    button(c.button, false, c.device);
    EXPECT_FALSE(tick()) << c.what << " released";
  }
}

TEST_F(Shell, SpaceDragPansAndCommandSpaceDragZooms) {
  mouse_move(100, 100);
  key("Space", true);
  button(MouseButton::Kind::Left, true);
  mouse_move(110, 95);
  button(MouseButton::Kind::Left, false);
  ASSERT_EQ(canvas->pans.size(), 1u);
  EXPECT_EQ(canvas->pans[0], (std::pair<double, double>{10, -5}));
  EXPECT_TRUE(canvas->tool.empty()) << "a pan never paints";

  send(window_event::ModifiersSet{{kModControl, kSideControlLeft}});
  button(MouseButton::Kind::Left, true);
  mouse_move(120, 95);
  button(MouseButton::Kind::Left, false);
  ASSERT_EQ(canvas->zooms.size(), 1u);
  EXPECT_DOUBLE_EQ(canvas->zooms[0][0], std::pow(1.0075, 10));
  EXPECT_EQ(canvas->zooms[0][1], 110);
  EXPECT_FALSE(shell.zoom_drag);
  EXPECT_EQ(shell.app->modifier_mode, 2);
}

TEST_F(Shell, MouseSamplesAndWheelZoom) {
  mouse_move(30, 40);
  button(MouseButton::Kind::Right, true);
  button(MouseButton::Kind::Left, true);
  mouse_move(35, 45);
  button(MouseButton::Kind::Left, false);
  ASSERT_EQ(canvas->tool.size(), 3u);
  EXPECT_EQ(canvas->tool[0].phase, kPointerDown);
  EXPECT_EQ(canvas->tool[0].pressure, 1.0f);
  EXPECT_EQ(canvas->tool[0].x, 30);
  EXPECT_EQ(canvas->tool[1].phase, kPointerMoved);
  EXPECT_EQ(canvas->tool[2].phase, kPointerUp);
  EXPECT_EQ(canvas->tool[2].pressure, 0.0f);
  EXPECT_EQ(canvas->tool[2].x, 35);

  send(window_event::WheelInput{{LineDelta{0, 2}, MotionPhase::Move, kPhaseSourceNone, 255}});
  send(window_event::WheelInput{{LineDelta{0, 0}, MotionPhase::Move, kPhaseSourceNone, 255}});
  ASSERT_EQ(canvas->zooms.size(), 1u);
  EXPECT_DOUBLE_EQ(canvas->zooms[0][0], 1.2544);
  EXPECT_EQ(canvas->zooms[0][1], 35);

  // Over a panel the wheel is the panel's: the canvas does not zoom.
  canvas->interface_from_x = 100;
  mouse_move(150, 45);
  send(window_event::WheelInput{{LineDelta{0, 2}, MotionPhase::Move, kPhaseSourceNone, 255}});
  EXPECT_EQ(canvas->zooms.size(), 1u);
}

// A pinch zooms about where it began (here the point between two fingers), a rotation turns
// the view the other way round from the gesture, a smart magnify resets the view; a stream
// that began over a panel never reaches the canvas.
TEST_F(Shell, PinchRotationAndSmartMagnifyWorkOnTheCanvasWhereTheyBegan) {
  using window_event::PinchInput;
  using window_event::RotationInput;
  const std::array<double, 2> between{40, 50};
  send(PinchInput{0.0, MotionPhase::Start, between});
  send(RotationInput{0.0f, MotionPhase::Start, between});
  send(PinchInput{std::log(2.0), MotionPhase::Move, std::nullopt});
  send(RotationInput{90.0f, MotionPhase::Move, std::nullopt});
  send(PinchInput{0.0, MotionPhase::End, std::nullopt});
  send(RotationInput{0.0f, MotionPhase::End, std::nullopt});
  ASSERT_EQ(canvas->zooms.size(), 1u);
  EXPECT_NEAR(canvas->zooms[0][0], 2.0, 1e-12);
  EXPECT_EQ(canvas->zooms[0][1], 40);
  EXPECT_EQ(canvas->zooms[0][2], 50);
  ASSERT_EQ(canvas->turns.size(), 1u);
  EXPECT_NEAR(canvas->turns[0], -std::acos(-1.0) / 2, 1e-6) << "counter-clockwise turns the view back";
  EXPECT_TRUE(shell.app->view_changed);
  send(window_event::SmartMagnifyInput{});
  EXPECT_EQ(canvas->resets, 1);

  // Begun over a panel, the whole stream is the panel's; a later move opens a stream of its
  // own where it is.
  canvas->interface_from_x = 100;
  send(PinchInput{0.0, MotionPhase::Start, std::array<double, 2>{150, 50}});
  send(PinchInput{0.5, MotionPhase::Move, std::nullopt});
  send(PinchInput{0.0, MotionPhase::End, std::nullopt});
  send(PinchInput{0.5, MotionPhase::Move, std::array<double, 2>{40, 50}});
  send(RotationInput{30.0f, MotionPhase::End, std::nullopt});
  EXPECT_EQ(canvas->zooms.size(), 2u) << "a fresh move opens its own stream on the canvas";
  EXPECT_EQ(canvas->turns.size(), 1u) << "an end alone turns nothing";
}

TEST_F(Shell, RedrawsDrawOnlyVisibleWindowsAndLeaveNothingInFlight) {
  shell.main_pacer.in_flight = true;
  send(OcclusionChanged{true});
  shell.main_pacer.in_flight = true;
  send(RedrawDue{});
  EXPECT_EQ(frames, 0);
  EXPECT_FALSE(shell.main_pacer.in_flight);
  send(OcclusionChanged{false});
  send(RedrawDue{});
  EXPECT_EQ(frames, 1);
}

// Work in an event's handler that runs out of memory (an allocation, or a thread that cannot be
// made) ends with the out-of-memory notice, and the loop goes on with the documents; any other
// failure is not taken for it.
TEST_F(Shell, AHandlerOutOfMemoryEndsItsWorkWithANoticeNotTheProgram) {
  const std::function<void()> failures[] = {
      [] { throw std::bad_alloc(); },
      [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread"); },
  };
  for (const auto& fail : failures) {
    shell.app->notice.reset();
    shell.services.update_frame = [&](AppShell&, EventLoop&) -> FrameOutcome {
      fail();
      return FrameOutcome{};
    };
    ASSERT_NO_THROW(event_loop_callback(shell, loop_event::Window{kMain, RedrawDue{}}, loop));
    ASSERT_TRUE(shell.app->notice.has_value());
    EXPECT_EQ(shell.app->notice->title, tr("notice.out_of_memory.title"));
    EXPECT_FALSE(loop.exit_requested());
  }
  shell.services.update_frame = [](AppShell&, EventLoop&) -> FrameOutcome {
    throw std::system_error(std::make_error_code(std::errc::permission_denied), "other");
  };
  EXPECT_THROW(event_loop_callback(shell, loop_event::Window{kMain, RedrawDue{}}, loop), std::system_error);
}

TEST_F(Shell, CloseWithAQueuedOpenDoesNotQuit) {
  queue_pending_open(shell, PendingOpen{PendingOpen::Kind::Path, "/tmp/a.png"});
  send(CloseAsked{});
  EXPECT_FALSE(loop.exit_requested());
  shell.pending_open.clear();
  send(CloseAsked{});
  EXPECT_TRUE(loop.exit_requested());
}

// The picture named on the command line is read and decoded ahead from the start; a prompt up
// before its open (the recovery prompt) holds the open back, and the read ahead lets go of its
// file and decode at once rather than hold them while the prompt waits. The open stays queued.
TEST_F(Shell, APromptHoldingBackTheCommandLinesOpenLetsItsReadAheadGo) {
  test::TempFolder folder("quoril-shell-read-ahead");
  const auto path = folder.path / "photo.png";
  const std::vector<std::uint8_t> rgba(std::size_t{512} * 300 * 4, 200);
  const auto png = encode_png_rgba(rgba, 512, 300);
  ASSERT_TRUE(png.has_value());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  auto early = start_early_picture_open(path);
  ASSERT_TRUE(early);
  const std::weak_ptr<EarlyPictureRead> read = early->read;
  shell.app->canvas_preparation.early_picture = std::move(early);
  shell.app->recovery = std::make_unique<AppRecovery>();
  shell.app->recovery->prompt = std::vector<RecoveryCandidate>{};
  queue_pending_open(shell, PendingOpen{PendingOpen::Kind::Path, path});
  open_pending_files(shell);
  EXPECT_EQ(shell.pending_open.size(), 1u) << "the open went ahead under the prompt";
  EXPECT_FALSE(shell.app->canvas_preparation.early_picture) << "the read ahead is kept while the prompt waits";
  EXPECT_TRUE(read.expired());
  shell.pending_open.clear();
}

// A file asked for again while its first request still waits (a second launch naming it, a
// drop of it) is queued once, however its path is spelt; other files and the notices of
// requests that are not files queue each time.
TEST_F(Shell, AFileAlreadyQueuedForOpeningIsQueuedOnce) {
  using K = PendingOpen::Kind;
  for (const PendingOpen& request : {PendingOpen{K::Path, "/tmp/a.png"}, PendingOpen{K::Path, "/tmp/b.png"},
                                     PendingOpen{K::Path, "/tmp/a.png"}, PendingOpen{K::Path, "/tmp//./a.png"},
                                     PendingOpen{K::NotLocalFile, {}}, PendingOpen{K::NotLocalFile, {}}})
    queue_pending_open(shell, request);
  std::vector<std::string> queued;
  for (const PendingOpen& p : shell.pending_open) queued.push_back(p.kind == K::Path ? p.path.string() : "not a file");
  EXPECT_EQ(queued, (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png", "not a file", "not a file"}));
  shell.pending_open.clear();
}

// Two keys in one slow frame: an Enter that a focused field takes, then a chord. The field
// closes in the frame that reads the Enter, so the chord is the window's, not the field's:
// it waits for that frame and runs after it; a key after an Enter outside any field waits
// for nothing.
TEST_F(Shell, AKeyAfterAnEnterThatClosesAFieldReachesWhatHasTheKeyboardNext) {
  set_app_keyboard_state(*shell.app, AppKeyboardState{true, false, false});
  shell.services.update_frame = [this](AppShell& s, EventLoop&) {
    ++frames;
    set_app_keyboard_state(*s.app, AppKeyboardState{});  // the Enter closed the field
    return FrameOutcome{};
  };
  key("Enter", true);
  key("Enter", false);
  send(window_event::ModifiersSet{{kModControl}});
  key("KeyQ", true);
  key("KeyQ", false);
  const auto quits = [&] {
    return std::count_if(shell.app->commands.begin(), shell.app->commands.end(),
                         [](const AppCommand& c) { return c.kind == AppCommand::Kind::Quit; });
  };
  EXPECT_EQ(quits(), 0) << "nothing runs before the field has read its Enter";
  send(RedrawDue{});
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(quits(), 1) << "Ctrl+Q reached the window once the field had closed";
  EXPECT_TRUE(shell.held_input.empty());

  // Outside a field nothing waits: the chord runs at once.
  shell.app->commands.clear();
  send(window_event::ModifiersSet{{0}});
  key("Enter", true);
  key("Enter", false);
  send(window_event::ModifiersSet{{kModControl}});
  key("KeyQ", true);
  EXPECT_EQ(quits(), 1);

  // A quit that starts to wait while keys are held behind a field's Enter: when they are let
  // through they meet the wait, which takes no keys.
  shell.app->commands.clear();
  send(window_event::ModifiersSet{{0}});
  key("KeyQ", false);
  set_app_keyboard_state(*shell.app, AppKeyboardState{true, false, false});
  key("Enter", true);
  send(window_event::ModifiersSet{{kModControl}});
  key("KeyQ", true);
  shell.quit_wait_pending = true;  // the quit waits for background work
  send(RedrawDue{});
  EXPECT_TRUE(shell.held_input.empty());
  EXPECT_EQ(quits(), 0) << "the held chord met the quit's wait";
}

// Ctrl+S while a field has the keyboard: it waits for the frame in which the field lets go
// (keeping its text), and then saves, once; another frame saves nothing more. Outside a field
// it saves at once.
TEST_F(Shell, CtrlSInAFieldSavesOnceTheFieldHasLetGo) {
  const auto saves = [&] {
    return std::count_if(shell.app->commands.begin(), shell.app->commands.end(),
                         [](const AppCommand& c) { return c.kind == AppCommand::Kind::Save; });
  };
  set_app_keyboard_state(*shell.app, AppKeyboardState{true, false, false});
  shell.services.update_frame = [this](AppShell& s, EventLoop&) {
    ++frames;
    set_app_keyboard_state(*s.app, AppKeyboardState{});  // the field let go
    return FrameOutcome{};
  };
  send(window_event::ModifiersSet{{kModControl}});
  key("KeyS", true);
  key("KeyS", false);
  EXPECT_EQ(saves(), 0) << "saved before the field let go of its text";
  EXPECT_FALSE(shell.held_input.empty());
  send(RedrawDue{});
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(saves(), 1) << "the save did not follow the frame in which the field let go";
  EXPECT_TRUE(shell.held_input.empty());
  send(RedrawDue{});
  EXPECT_EQ(saves(), 1) << "saved twice";
  // With no field, at once.
  key("KeyS", true);
  EXPECT_EQ(saves(), 2);
}

TEST_F(Shell, FocusLossEndsDragsAndSpace) {
  key("Space", true);
  button(MouseButton::Kind::Left, true);
  EXPECT_TRUE(shell.pan_drag);
  send(FocusChanged{false});
  EXPECT_FALSE(shell.space_held);
  EXPECT_FALSE(shell.pan_drag);
}

TEST_F(Shell, LostPenContactEndsTheStrokeBeforeWaiting) {
  shell.pen_press_open = true;
  shell.pen_position_x = 12;
  pen->pen_up = PenReading{1, 2, 9.0, 0.4f, 3, false, ""};
  before_wait(shell, loop);
  ASSERT_EQ(canvas->routed.size(), 1u);
  EXPECT_EQ(canvas->routed[0].phase, kPointerUp);
  EXPECT_EQ(canvas->routed[0].pressure, 0.0f);
  EXPECT_EQ(canvas->routed[0].time, 9.0);
  EXPECT_EQ(canvas->routed[0].x, 12);
  EXPECT_FALSE(shell.pen_press_open);
}

TEST_F(Shell, LoopModeFollowsPacersAndStaleRequestsAreRepeated) {
  shell.main_pacer = FramePacer{};
  shell.main_pacer.visible = true;
  before_wait(shell, loop);
  EXPECT_EQ(loop.loop_mode(), LoopMode::sleep()) << "nothing to draw, no timers";

  mark_dirty(shell.main_pacer);
  before_wait(shell, loop);
  EXPECT_TRUE(shell.main_pacer.in_flight);
  EXPECT_EQ(loop.loop_mode(), LoopMode::sleep_until(driver.clock + 20ms)) << "the in-flight guard";

  driver.clock += 25ms;
  before_wait(shell, loop);
  EXPECT_EQ(shell.main_pacer.last_request, driver.clock) << "a stale request is made again";

  shell.main_pacer.in_flight = false;
  finish_frame_pacing(shell.main_pacer, {std::nullopt, kFrameRetry}, driver.clock);
  before_wait(shell, loop);
  EXPECT_EQ(loop.loop_mode(), LoopMode::sleep_until(driver.clock + 16ms)) << "blocked until the back-off ends";
}

// After work the loop wakes once a quiet second has passed, to give back what the work let go
// of, and then sleeps with nothing due; a held button puts that off.
TEST_F(Shell, AQuietLoopWakesOnceToGiveBackMemory) {
  shell.app->frames_presented = 3;
  before_wait(shell, loop);
  EXPECT_EQ(loop.loop_mode(), LoopMode::sleep_until(driver.clock + kSettleDelay));

  shell.buttons_down = 1;
  driver.clock += 500ms;
  before_wait(shell, loop);
  EXPECT_EQ(loop.loop_mode(), LoopMode::sleep()) << "a drag may go on at any moment";

  shell.buttons_down = 0;
  driver.clock += 2s;
  before_wait(shell, loop);
  EXPECT_EQ(loop.loop_mode(), LoopMode::sleep_until(driver.clock + kSettleDelay)) << "the quiet starts again";
  driver.clock += kSettleDelay;
  before_wait(shell, loop);
  EXPECT_EQ(loop.loop_mode(), LoopMode::sleep()) << "settled: nothing more is due";
  EXPECT_EQ(shell.memory_settle.settled_at_frame, 3u);
}

TEST_F(Shell, TerminateRequestsAreAnsweredByWhatIsPending) {
  auto [sender, receiver] = make_channel<AppEvent>();
  auto flags = std::make_shared<BridgeFlags>();
  flags->app_handles_terminate = true;
  shell.bridge = BridgeHandle{AppEventProxy{sender, nullptr}, flags};

  flags->terminate_reply = kTerminateWaiting;
  queue_pending_open(shell, PendingOpen{PendingOpen::Kind::Path, "/tmp/x.png"});
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  EXPECT_FALSE(loop.exit_requested()) << "a queued open cancels the quit";
  EXPECT_EQ(flags->terminate_reply, kTerminateIdle);

  shell.pending_open.clear();
  flags->terminate_reply = kTerminateWaiting;
  dispatch_app_event(shell, app_event::TerminateRequested{}, loop);
  EXPECT_TRUE(loop.exit_requested());
  EXPECT_EQ(flags->terminate_reply, kTerminateIdle);
}

TEST_F(Shell, EveryQueuedApplicationEventIsDispatchedInOnePass) {
  auto [sender, receiver] = make_channel<AppEvent>();
  auto flags = std::make_shared<BridgeFlags>();
  shell.bridge = BridgeHandle{AppEventProxy{sender, nullptr}, flags};
  shell.events = std::make_unique<Receiver<AppEvent>>(std::move(receiver));
  shell.main_window.reset();  // nothing to show: the requests stay set
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(bridge_should_handle_reopen(shell.bridge->proxy, *flags, false));
  EXPECT_EQ(flags->pending_intents, 3u);
  event_loop_callback(shell, loop_event::AppEventsReady{}, loop);
  EXPECT_EQ(flags->pending_intents, 0u);
  EXPECT_TRUE(shell.show_main_window_requested);
  event_loop_callback(shell, loop_event::AppEventsReady{}, loop);
  EXPECT_EQ(flags->pending_intents, 0u);
}

}  // namespace
}  // namespace quoril
