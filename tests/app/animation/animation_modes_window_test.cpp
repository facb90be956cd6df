// Animation documents around the working modes, as a user meets them in the real window (a
// private virtual display, synthetic input): an animated document opened while the window is
// in Illustration mode comes in as an animation, its current frame shown with its keyed
// offset, and Animation on the mode switch does not ask to start a new animation of it; the
// Home screen's Animation preset, clicked in Animation mode, makes an animation, and the
// Home screen's recent works name an opened animation "Animation". The timeline's ruler
// selects a range with Shift-click and with Shift+Comma and Shift+Period, and the transport
// bar's buttons stay where they are while the playback readouts come and go, and a light
// animation plays without dropping a frame. The canvas is
// read back from the window. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "animation/timeline.h"
#include "app/app.h"
#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/frame_gaps.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Window points (the window is 1280 x 800): the mode switch's Illustration and Animation;
// the mode-switch prompt's "Switch this document"; the Home screen's Animation preset; the
// canvas page of the 512 x 256 test document, its left and right halves.
constexpr std::array<int, 2> kModesIllustrationMode{1085, 14};
constexpr std::array<int, 2> kModesAnimationMode{1161, 14};
constexpr std::array<int, 2> kModesSwitchThisDocument{583, 486};
constexpr std::array<int, 2> kModesAnimationPreset{76, 396};
constexpr std::array<int, 4> kModesLeftHalf{400, 200, 200, 150};
constexpr std::array<int, 4> kModesRightHalf{680, 200, 200, 150};
// The timeline's transport bar and view bar; the ruler's first cell and a cell's width.
constexpr int kModesBarY = 484, kModesViewBarY = 516, kModesRulerY = 541;
constexpr int kModesFirstColumnX = 204, kModesColumnWidth = 24, kModesRulerTintY = 539, kModesNewFrameX = 45;
constexpr int kModesLoopX = 298, kModesPingPongX = 345, kModesOnceX = 390, kModesStopX = 115;
// The accent of the Loop button, lit in an animation, tells that the timeline shows.
constexpr std::array<int, 2> kModesBlank{900, 700};
constexpr std::array<int, 4> kModesLoopButton{290, kModesBarY - 5, 16, 10};
constexpr std::array<int, 4> kModesReadout{822, kModesBarY - 6, 200, 12};  // past the time

// A 512 x 256 red document of 24 frames whose layer is keyed to move half the canvas to the
// right by the last frame, which is the current one.
void write_modes_keyed_animation(const std::filesystem::path& path) {
  test::FakeApp fake;
  App& app = fake.app;
  test::write_solid_document(path, 512, 256, 230, 20, 20);
  open_path(app, path, OpenedBy::Command);
  ASSERT_TRUE(app.live);
  LoadedDocument& doc = app.live->content;
  Timeline& t = doc.timeline;
  t.frame_count = 24;
  t.current_frame = 23;
  LayerKeyTrack& track = t.transform_tracks[doc.layers_state.layers[doc.layers_state.active_layer].id];
  track.channels[0] = {{0, ChannelKey{0.0f, KeyInterpolation::Linear}}, {23, ChannelKey{0.5f, KeyInterpolation::Linear}}};
  app.live->side_changes = true;
  test::save_in_place(app);
}

struct AnimationModesWindow : test::ProgramWindow {
  AnimationModesWindow() : ProgramWindow("quoril-animation-modes") {}
  Display* x = nullptr;

  void TearDown() override {
    if (x) XCloseDisplay(x);
  }
  void start(const std::optional<std::filesystem::path>& path,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(path, env);
    x = XOpenDisplay(display.name.c_str());
    ASSERT_NE(x, nullptr);
  }
  int count(const std::function<bool(int, int, int)>& match, const std::array<int, 4>& rect) {
    return test::count_window_points(x, window, rect, match);
  }
  int red(const std::array<int, 4>& rect) {
    return count([](int r, int g, int b) { return r > 180 && g < 80 && b < 80; }, rect);
  }
  static bool bright(int r, int g, int b) { return r > 150 && g > 150 && b > 150; }
  // The Stop button's glyph shows in the text colour only while playing.
  bool stop_enabled() { return count(bright, {kModesStopX - 8, kModesBarY - 8, 16, 16}) > 0; }
  // The rightmost column of text in the readouts past the time: stopped, the kept-frames count
  // alone; a rate while playing, or a "dropped last play", stands before it and pushes it right.
  int readout_end() {
    for (int x = kModesReadout[0] + kModesReadout[2] - 1; x >= kModesReadout[0]; --x)
      if (count(bright, {x, kModesReadout[1], 1, kModesReadout[3]}) > 0) return x;
    return kModesReadout[0] - 1;
  }
  bool timeline_shown() {
    return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, kModesLoopButton) > 0;
  }
  // A click with Shift held.
  void run_shift_click(int x, int y) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                                " keydown shift click 1 keyup shift");
    settle();
  }
  std::string settings_text() const {
    std::ifstream in(program->settings_file());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(AnimationModesWindow, AnAnimatedDocumentOpensAsAnAnimation) {
  const auto path = folder.path / "keyed.quoril";
  ASSERT_NO_FATAL_FAILURE(write_modes_keyed_animation(path));
  ASSERT_NO_FATAL_FAILURE(start(path));
  shot("modes_opened");
  EXPECT_TRUE(eventually([&] { return saved_mode() == "animation"; })) << "the window stayed in Illustration";
  EXPECT_TRUE(eventually([&] { return timeline_shown(); })) << "the timeline shows";
  // Frame 24 with its keyed offset: the red layer has moved into the right half.
  EXPECT_TRUE(eventually([&] { return red(kModesRightHalf) > 100 && red(kModesLeftHalf) == 0; }))
      << red(kModesLeftHalf) << " red points left, " << red(kModesRightHalf) << " right";
  EXPECT_NE(settings_text().find("mode = \"animation\""), std::string::npos) << "Recent names it an animation";

  // Out to Illustration (which asks, the document holding work) and back: Animation does not
  // ask to start a new animation of a document that is one.
  click(kModesIllustrationMode[0], kModesIllustrationMode[1]);
  shot("modes_illustration_prompt");
  click(kModesSwitchThisDocument[0], kModesSwitchThisDocument[1]);
  ASSERT_TRUE(eventually([&] { return saved_mode() == "illustration"; }));
  click(kModesAnimationMode[0], kModesAnimationMode[1]);
  shot("modes_back_to_animation");
  EXPECT_TRUE(eventually([&] { return saved_mode() == "animation"; })) << "Animation asked first";
  EXPECT_EQ(program->terminate(), 0);
}

// The Home screen's Animation preset: the first click makes Animation the working mode, the
// second, in Animation mode, makes a 1920 x 1080 animation at once.
TEST_F(AnimationModesWindow, TheAnimationPresetMakesAnAnimation) {
  ASSERT_NO_FATAL_FAILURE(start(std::nullopt));
  click(kModesAnimationPreset[0], kModesAnimationPreset[1]);
  ASSERT_TRUE(eventually([&] { return saved_mode() == "animation"; }));
  shot("modes_preset_switched");
  click(kModesAnimationPreset[0], kModesAnimationPreset[1]);
  shot("modes_preset_made");
  EXPECT_TRUE(eventually([&] { return timeline_shown(); })) << "no animation was made";
  EXPECT_EQ(program->terminate(), 0);
}

// A new animation of five frames, the fifth current.
struct AnimationRulerWindow : AnimationModesWindow {
  void five_frames(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    ASSERT_NO_FATAL_FAILURE(start(std::nullopt, env));
    click(kModesAnimationPreset[0], kModesAnimationPreset[1]);
    ASSERT_TRUE(eventually([&] { return saved_mode() == "animation"; }));
    click(kModesAnimationPreset[0], kModesAnimationPreset[1]);
    ASSERT_TRUE(eventually([&] { return timeline_shown(); }));
    for (int i = 0; i < 4; ++i) click(kModesNewFrameX, kModesViewBarY);
  }
  int cell_x(int frame) const { return kModesFirstColumnX + frame * kModesColumnWidth; }
  // The selection's accent tint over a ruler cell, above its label and the current frame's
  // pill; the pointer is moved off the ruler first, where its hover text would cover it.
  bool selected(int frame) {
    return count([](int r, int g, int b) { return b > r + 20 && g > r + 12; },
                 {cell_x(frame) - 4, kModesRulerTintY, 8, 2}) > 2;
  }
  std::string selection() {
    hover(kModesBlank[0], kModesBlank[1]);
    std::string out;
    for (int f = 0; f < 5; ++f) out += selected(f) ? '#' : '.';
    return out;
  }
};

TEST_F(AnimationRulerWindow, ShiftClickAndShiftCommaSelectARange) {
  ASSERT_NO_FATAL_FAILURE(five_frames());
  shot("ruler_five_frames");
  EXPECT_EQ(selection(), ".....");
  // Shift-click on the second frame while the fifth is current: frames 2 to 5.
  run_shift_click(cell_x(1), kModesRulerY);
  shot("ruler_shift_click");
  EXPECT_TRUE(eventually([&] { return selection() == ".####"; })) << selection();
  // Shift+Comma: the playhead steps back and the range's far end stays.
  key("shift+comma");
  EXPECT_TRUE(eventually([&] { return selection() == ".###."; })) << selection();
  key("shift+period");
  EXPECT_TRUE(eventually([&] { return selection() == ".####"; })) << selection();
  // A plain click clears the range; Shift+Comma from there starts one at the playhead.
  click(cell_x(2), kModesRulerY);
  EXPECT_TRUE(eventually([&] { return selection() == "....."; })) << selection();
  key("shift+comma");
  shot("ruler_shift_comma");
  EXPECT_TRUE(eventually([&] { return selection() == ".##.."; })) << selection();
  EXPECT_EQ(program->terminate(), 0);
}

// While playing, the rate readout comes and goes; the Loop, Ping Pong and Once buttons stay
// where they are, so a click on Ping Pong lands on Ping Pong.
TEST_F(AnimationRulerWindow, TheTransportButtonsStayPutWhilePlaying) {
  ASSERT_NO_FATAL_FAILURE(five_frames());
  const auto lit = [&](int x) {
    return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, {x - 8, kModesBarY - 5, 16, 10}) > 0;
  };
  ASSERT_TRUE(lit(kModesLoopX)) << "Loop is the mode of a new animation";
  shot("transport_stopped");
  const int idle_end = readout_end();
  key("Return");  // play
  ASSERT_TRUE(eventually([&] { return stop_enabled() && readout_end() > idle_end + 8; })) << "no rate shows while playing";
  shot("transport_playing");
  // The pointer leaves each button after its click: a hovered button shows its hover colour.
  click(kModesPingPongX, kModesBarY);
  hover(kModesBlank[0], kModesBlank[1]);
  EXPECT_TRUE(eventually([&] { return lit(kModesPingPongX) && !lit(kModesLoopX); })) << "the click missed Ping Pong";
  shot("transport_ping_pong");
  click(kModesOnceX, kModesBarY);
  hover(kModesBlank[0], kModesBlank[1]);
  EXPECT_TRUE(eventually([&] { return lit(kModesOnceX) && !lit(kModesPingPongX); })) << "the click missed Once";
  EXPECT_EQ(program->terminate(), 0);
}

// The program's record of each redraw while it plays (QUORIL_PLAYBACK_TRACE): the time it was
// asked to be woken for, woke, the step was due, the frame was drawn and presented (ms), the
// frame, the clock's steps, where the picture came from ('k': its kept picture), and when the
// redraw before asked for it.
struct PlayedRedraw {
  double asked = -1, woke = -1, due = -1, drawn = -1, presented = -1;
  long long frame = -1;
  unsigned steps = 0;
  char source = '-';
  double asking = -1;
};
std::vector<PlayedRedraw> read_played_redraws(const std::filesystem::path& path) {
  std::vector<PlayedRedraw> out;
  std::ifstream in(path);
  PlayedRedraw r;
  while (in >> r.asked >> r.woke >> r.due >> r.drawn >> r.presented >> r.frame >> r.steps >> r.source >> r.asking)
    out.push_back(r);
  return out;
}

// The frames a redraw passed whose loss is the program's own: it was asked for well after both
// the first frame passed was due and the moment of asking (a redraw asked for at once, the
// work before it having run past the frame, is not). A frame passed because the redraw woke
// later than asked is the machine holding the program back (other work on its cores), which
// the benchmarks measure.
std::string frames_passed_by_the_program(const std::vector<PlayedRedraw>& redraws, double interval_ms) {
  std::string faults;
  for (const PlayedRedraw& r : redraws) {
    if (r.steps < 2 || r.asking < 0) continue;
    const double first_passed_due = r.due - (r.steps - 1) * interval_ms;
    if (r.asked > std::max(first_passed_due, r.asking) + interval_ms / 4)
      faults += " frame " + std::to_string(r.frame) + " (asked for " + std::to_string(r.asked) + " at " +
                std::to_string(r.asking) + ", its first passed frame due " + std::to_string(first_passed_due) + ")";
  }
  return faults;
}

// A light animation played a second time, every frame's picture kept: each frame played comes
// from its kept picture, and no frame is passed but where the machine held the program back.
// Where none was passed, the readout after the time shows the measured rate in the plain text
// colour, never the accent of "N dropped", and once stopped no "dropped last play" stands there.
TEST_F(AnimationRulerWindow, ALightAnimationPlaysWithoutDroppingFrames) {
  const auto trace_path = folder.path / "playback.trace";
  ASSERT_NO_FATAL_FAILURE(five_frames({{"QUORIL_PLAYBACK_TRACE", trace_path.string()}}));
  hover(kModesBlank[0], kModesBlank[1]);
  const std::array<int, 4> readout = kModesReadout;
  const auto accent = [&] { return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, readout); };
  // Stopped, the readout holds the kept-frames count alone: what stands before it pushes it
  // into the part of the readout it leaves empty now.
  const int idle_end = readout_end() + 8;
  ASSERT_LT(idle_end, readout[0] + readout[2] - 40) << "the kept-frames count fills the readout";
  ASSERT_FALSE(stop_enabled()) << "the Stop button is lit before playing";
  const std::array<int, 4> past_count{idle_end, readout[1], readout[0] + readout[2] - idle_end, readout[3]};
  const auto played = [&] {
    std::vector<PlayedRedraw> steps;
    for (const PlayedRedraw& r : read_played_redraws(trace_path))
      if (r.steps > 0) steps.push_back(r);
    return steps;
  };
  // The first playthrough makes the frames' pictures: it goes on until each of the five
  // frames has come from its kept picture, the last one played too.
  key("Return");
  ASSERT_TRUE(eventually([&] {
    const auto steps = played();
    std::set<long long> kept;
    for (const PlayedRedraw& r : steps)
      if (r.source == 'k') kept.insert(r.frame);
    return kept.size() == 5 && steps.back().source == 'k';
  })) << "the first playthrough never showed every frame from its kept picture";
  // Stopped and played again: the readout counts from here.
  key("Return");
  ASSERT_TRUE(eventually([&] { return !stop_enabled(); })) << "Return did not stop the playback";
  const std::size_t first_play = read_played_redraws(trace_path).size();
  key("Return");
  ASSERT_TRUE(eventually([&] { return stop_enabled() && readout_end() >= idle_end; })) << "no measured rate shows while playing";
  // Three seconds of play, presented to the window.
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  std::atomic<bool> enough{false};
  std::atomic<std::size_t> presented{0};
  std::thread watch([&] {
    test::damage_times(screen.display, static_cast<::Window>(std::stoul(window)), std::chrono::milliseconds(0), &enough,
                       &presented);
  });
  const auto since_replay = [&] {
    auto all = read_played_redraws(trace_path);
    all.erase(all.begin(), all.begin() + std::ptrdiff_t(std::min(first_play, all.size())));
    return all;
  };
  constexpr std::size_t kPlayedFrames = 36;  // three seconds at 12 fps
  const bool played_on = eventually([&] {
    std::size_t steps = 0;
    for (const PlayedRedraw& r : since_replay()) steps += r.steps > 0 ? 1 : 0;
    return steps >= kPlayedFrames && presented >= kPlayedFrames;
  });
  enough = true;
  watch.join();
  ASSERT_TRUE(played_on) << "the window did not present three seconds of play (" << presented << " drawings)";
  const int dropped_readout = accent();
  shot("light_animation_playing");
  key("Return");
  ASSERT_TRUE(eventually([&] { return !stop_enabled(); })) << "Return did not stop the playback";
  shot("light_animation_stopped");
  const int dropped_after = count(bright, past_count);
  const std::vector<PlayedRedraw> replay = since_replay();
  EXPECT_EQ(program->terminate(), 0);
  unsigned passed = 0, not_kept = 0;
  for (const PlayedRedraw& r : replay) {
    passed += r.steps > 1 ? r.steps - 1 : 0;
    not_kept += r.steps > 0 && r.source != 'k' ? 1 : 0;
  }
  EXPECT_EQ(not_kept, 0u) << "played frames that did not come from their kept pictures";
  const double interval_ms = 1000.0 / 12;  // a new animation's rate
  const std::string own = frames_passed_by_the_program(replay, interval_ms);
  EXPECT_EQ(own, "") << "frames the program dropped on its own";
  if (passed > 0) {
    if (own.empty())
      std::printf("note: the machine held the program back for %u frames while playing: the readout's count of "
                  "them is not held against it\n", passed);
    return;
  }
  EXPECT_EQ(dropped_readout, 0) << "the readout counted dropped frames where none was passed";
  EXPECT_EQ(dropped_after, 0) << "the last play counted dropped frames where none was passed";
}

}  // namespace
}  // namespace quoril
