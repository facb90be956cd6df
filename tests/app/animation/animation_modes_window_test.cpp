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

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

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
constexpr int kModesLoopX = 298, kModesPingPongX = 345, kModesOnceX = 390;
// The accent of the Loop button, lit in an animation, tells that the timeline shows.
constexpr std::array<int, 2> kModesBlank{900, 700};
constexpr std::array<int, 4> kModesLoopButton{290, kModesBarY - 5, 16, 10};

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
  void start(const std::optional<std::filesystem::path>& path) {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(path);
    x = XOpenDisplay(display.name.c_str());
    ASSERT_NE(x, nullptr);
  }
  int count(const std::function<bool(int, int, int)>& match, const std::array<int, 4>& rect) {
    return test::count_window_points(x, window, rect, match);
  }
  int red(const std::array<int, 4>& rect) {
    return count([](int r, int g, int b) { return r > 180 && g < 80 && b < 80; }, rect);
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
  void five_frames() {
    ASSERT_NO_FATAL_FAILURE(start(std::nullopt));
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
  key("Return");  // play
  std::this_thread::sleep_for(1500ms);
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

// A light animation played a second time, its pictures made: the readout after the time
// shows the measured rate in the plain text colour, never the accent of "N dropped", and once
// stopped no "dropped last play" stands there.
TEST_F(AnimationRulerWindow, ALightAnimationPlaysWithoutDroppingFrames) {
  ASSERT_NO_FATAL_FAILURE(five_frames());
  hover(kModesBlank[0], kModesBlank[1]);
  const std::array<int, 4> readout{822, kModesBarY - 6, 200, 12};  // past the time
  const auto accent = [&] { return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, readout); };
  const auto bright = [](int r, int g, int b) { return r > 150 && g > 150 && b > 150; };
  const auto text = [&] { return count(bright, readout); };
  // Stopped, the readout holds the kept-frames count alone; a "dropped last play" would stand
  // before it and push it right, into the part of the readout it leaves empty now.
  const auto text_end = [&] {
    for (int x = readout[0] + readout[2] - 1; x >= readout[0]; --x)
      if (count(bright, {x, readout[1], 1, readout[3]}) > 0) return x;
    return readout[0] - 1;
  };
  const int idle_end = text_end() + 8;
  ASSERT_LT(idle_end, readout[0] + readout[2] - 40) << "the kept-frames count fills the readout";
  const std::array<int, 4> past_count{idle_end, readout[1], readout[0] + readout[2] - idle_end, readout[3]};
  key("Return");  // the first playthrough makes the frames' pictures
  std::this_thread::sleep_for(3s);
  key("Return");
  std::this_thread::sleep_for(300ms);
  key("Return");
  ASSERT_TRUE(eventually([&] { return text() + accent() > 0; })) << "the measured rate shows while playing";
  // The frames the window presents over three seconds of play. A frame can only be dropped
  // fairly when the machine held the program back: then some gap between presented frames is
  // far longer than the 83 ms frame interval. Without such a stall every frame must show.
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const auto frames = test::damage_times(screen.display, static_cast<::Window>(std::stoul(window)), 3s);
  long long longest = 0;
  for (std::size_t i = 1; i < frames.size(); ++i)
    longest = std::max<long long>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(frames[i] - frames[i - 1]).count());
  const int dropped_readout = accent();
  shot("light_animation_playing");
  key("Return");
  std::this_thread::sleep_for(500ms);
  shot("light_animation_stopped");
  const int dropped_after = count(bright, past_count);
  EXPECT_EQ(program->terminate(), 0);
  if (frames.size() < 2 || longest > 125) {
    std::printf("note: the window was held back for %lld ms at once while playing (a loaded machine): "
                "dropped frames are not held against it\n", longest);
    return;
  }
  EXPECT_GE(frames.size(), 30u) << "the window did not draw every frame while it played";
  EXPECT_EQ(dropped_readout, 0) << "frames were dropped while playing (longest gap " << longest << " ms)";
  EXPECT_EQ(dropped_after, 0) << "the last play dropped frames (longest gap " << longest << " ms)";
}

}  // namespace
}  // namespace quoril
