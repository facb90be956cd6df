// A finger held on the canvas picks the colour under it and shows the loupe: synthetic SDL
// finger events go through the event queue and the window event translator to the App, as the
// window's own do. The canvas sits at window (100, 100), 64 x 48 pixels at zoom 1, red on its
// left half and blue on its right. The pixels are made where they are read, so the test sees
// every rectangle the sample reads.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/app_commands.h"
#include "app/canvas/canvas_touch_host.h"
#include "app/panels/color_panel_host.h"
#include "app/app_fixture.h"
#include "app/tools/tool_host.h"
#include "ui/tools/tool_settings.h"
#include "platform/sdl_translate.h"
#include "ui/commands/app_action.h"

namespace quoril {
namespace {

using T = ActionTag;

constexpr WindowKey kWin{1};
constexpr double kWindowW = 512, kWindowH = 256;  // finger positions stay exact
constexpr Rgb8 kRed{255, 0, 0}, kBlue{0, 0, 255}, kGrey{90, 90, 90};

enum class Do { Down, Second, Move, Up, FocusLost, Wait, ChangeCanvas, ArmStop };
struct Step {
  Do what;
  double x = 0, y = 0;  // window pixels, or the seconds to wait
};

struct CanvasTouch : ::testing::Test {
  test::TempFolder config{"quoril-canvas-touch"};
  test::FakeApp fake;
  App& app = fake.app;
  SdlEventTranslator translator;
  double now = 10.0;
  std::uint64_t generation = 0;
  float canvas_per_window = 1;       // canvas pixels per window pixel
  std::vector<PixelRect> reads;       // every rectangle the loupe and the pick read, in order

  // Red on the left half of the canvas, blue on the right.
  PickPatchReader red_blue_reader() {
    return [this](App& a, const PixelRect& rect) {
      const std::uint32_t half = a.live->content.width / 2;
      reads.push_back(rect);
      CanvasPatch patch{rect, {}};
      for (std::uint64_t y = rect.y0; y <= rect.y1; ++y) {
        for (std::uint64_t x = rect.x0; x <= rect.x1; ++x) {
          const Rgb8 c = x < half ? kRed : kBlue;
          patch.rgba.insert(patch.rgba.end(), {c[0], c[1], c[2], 255});
        }
      }
      return std::optional(std::move(patch));
    };
  }

  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    translator.note_window(kWin, std::uint32_t(kWindowW), std::uint32_t(kWindowH));
    app.live = test::make_document(app, 64, 48, std::nullopt, false);
    ToolGradient g;
    g.stops = {{0.0f, {0, 0, 0}, 255, false}, {1.0f, {255, 255, 255}, 255, false}};
    app.settings.tool_gradient = g;
    TouchSampleHooks& h = touch_sample_hooks(app);
    h.over_bare_canvas = [](App&, double x, double y) { return x >= 100 && y >= 100 && x <= 164 && y <= 148; };
    h.to_canvas = [this](App&, double x, double y) {
      return std::array<float, 2>{float(x - 100) * canvas_per_window, float(y - 100) * canvas_per_window};
    };
    h.capture_source = [this](App&) { return std::optional(EyedropperSource{red_blue_reader(), false}); };
    h.composite_region = red_blue_reader();
    h.canvas_generation = [this](App&) { return generation; };
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

  void push_finger(std::uint32_t type, std::int64_t finger, double x, double y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 3;
    e.tfinger.fingerId = finger;
    e.tfinger.windowID = kWin.id;
    e.tfinger.x = float(x / kWindowW);
    e.tfinger.y = float(y / kWindowH);
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  // The queued SDL events through the translator to the App, then the frame's step.
  void pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) {
      translator.translate(e, [&](WindowKey, WindowEvent event) {
        if (auto* t = std::get_if<window_event::TouchPoints>(&event)) handle_canvas_touch(app, *t, now);
      });
    }
    step_canvas_touch(app, now);
  }
  void run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      switch (s.what) {
        case Do::Down: push_finger(SDL_FINGERDOWN, 1, s.x, s.y); break;
        case Do::Second: push_finger(SDL_FINGERDOWN, 2, s.x, s.y); break;
        case Do::Move: push_finger(SDL_FINGERMOTION, 1, s.x, s.y); break;
        case Do::Up: push_finger(SDL_FINGERUP, 1, s.x, s.y); break;
        case Do::FocusLost: {
          SDL_Event e{};
          e.type = SDL_WINDOWEVENT;
          e.window.windowID = kWin.id;
          e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
          SDL_PushEvent(&e);
          break;
        }
        case Do::Wait: now += s.x; break;
        case Do::ChangeCanvas: ++generation; break;
        case Do::ArmStop: run_app_action(app, make_action<T::ArmGradientStopPick>(std::uint64_t{1})); break;
      }
      pump();
    }
  }
};

TEST_F(CanvasTouch, AHeldFingerPicksAndTheLoupeFollowsIt) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Rgb8 main;
    bool sampling;  // the loupe shows at the end
  };
  const Step down_red{Do::Down, 110, 120}, hold{Do::Wait, 0.5}, to_blue{Do::Move, 150, 120};
  const Case cases[] = {
      {"a finger just down picks nothing yet", {down_red, {Do::Wait, 0.3}}, kGrey, false},
      {"held for the long press, it picks", {down_red, hold}, kRed, true},
      {"the pick follows the finger", {down_red, hold, to_blue}, kBlue, true},
      {"lifting keeps the last colour and ends the loupe", {down_red, hold, to_blue, {Do::Up, 150, 120}}, kBlue, false},
      {"sliding off the canvas ends it at once", {down_red, hold, {Do::Move, 300, 120}}, kRed, false},
      {"back on the canvas after sliding off, nothing picks", {down_red, hold, {Do::Move, 300, 120}, to_blue}, kRed, false},
      {"a finger that moved first is no hold", {down_red, {Do::Move, 130, 120}, hold}, kGrey, false},
      {"drift within the slop still holds", {down_red, {Do::Move, 114, 120}, hold}, kRed, true},
      {"a second finger is a pinch, not a hold", {down_red, {Do::Second, 150, 140}, hold}, kGrey, false},
      {"a touch taken back ends it without a last pick", {down_red, hold, {Do::FocusLost}}, kRed, false},
      {"a change of the canvas ends it", {down_red, hold, {Do::ChangeCanvas}}, kRed, false},
      {"a hold off the canvas starts nothing", {{Do::Down, 300, 120}, hold}, kGrey, false},
      {"after a lift, a new hold picks again",
       {down_red, hold, {Do::Up, 110, 120}, {Do::Down, 150, 130}, hold},
       kBlue,
       true},
  };
  for (const Case& c : cases) {
    app.main_color = kGrey;
    run(c.steps);
    EXPECT_EQ(app.main_color, c.main) << c.what;
    const auto loupe = copy_touch_sample_loupe(app);
    EXPECT_EQ(loupe.has_value(), c.sampling) << c.what;
    // Every case ends with all fingers lifted, for the next.
    run({{Do::Up, 0, 0}});
    push_finger(SDL_FINGERUP, 2, 0, 0);
    pump();
    EXPECT_FALSE(copy_touch_sample_loupe(app)) << c.what;
  }
}

TEST_F(CanvasTouch, TheLoupeHoldsThePixelsAroundTheFinger) {
  run({{Do::Down, 131, 120}, {Do::Wait, 0.5}});
  const auto loupe = copy_touch_sample_loupe(app);
  ASSERT_TRUE(loupe);
  EXPECT_EQ(loupe->pointer, (std::array<float, 2>{131, 120}));
  // Canvas column 31 is the last red one: the loupe's centre column, blue from the next on.
  const auto at = [&](int i, int j) {
    const auto* p = &loupe->pixels[std::size_t(j * 9 + i) * 4];
    return Rgb8{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(4, 4), kRed);
  EXPECT_EQ(at(5, 4), kBlue);
  EXPECT_EQ(at(0, 0), kRed);
}

TEST_F(CanvasTouch, AnArmedGradientStopTakesThePickAndTheLiftDisarmsIt) {
  app.main_color = kGrey;
  run({{Do::ArmStop}, {Do::Down, 150, 120}, {Do::Wait, 0.5}, {Do::Move, 110, 120}});
  EXPECT_EQ(app_tool_gradient(app).stops[1].color, kBlue) << "the stop takes the colour the hold found";
  EXPECT_EQ(app.main_color, kGrey) << "the main colour is left alone, also while the finger moves";
  run({{Do::Up, 110, 120}});
  EXPECT_FALSE(gradient_stop_pick_armed(app));
  EXPECT_EQ(app.main_color, kGrey);

  // A stop armed while a held touch samples is disarmed when the touch ends, however it ends.
  for (const Step& end : {Step{Do::FocusLost}, Step{Do::Move, 300, 120}, Step{Do::ChangeCanvas}}) {
    run({{Do::Down, 110, 120}, {Do::Wait, 0.5}, {Do::ArmStop}});
    ASSERT_TRUE(gradient_stop_pick_armed(app));
    run({end});
    EXPECT_FALSE(gradient_stop_pick_armed(app)) << int(end.what);
    run({{Do::Up, 0, 0}});
  }
  EXPECT_EQ(app_tool_gradient(app).stops[1].color, kBlue) << "no stop took a colour it was not given";
}

// On a large canvas the loupe and the pick read the 256-pixel cells around the finger, never
// the whole canvas; a finger moving within what was read reads nothing again, one moving on
// reads the cells it comes to.
TEST_F(CanvasTouch, TheSampleReadsOnlyTheCellsAroundTheFinger) {
  app.live = test::make_document(app, 4096, 3072, std::nullopt, false);
  canvas_per_window = 64;  // the 64 x 48 window square shows the whole canvas
  app_tool_settings(app).eyedropper_radius = 300;
  struct Case {
    const char* what;
    Step step;
    std::vector<PixelRect> reads;  // the loupe's 9 x 9 pixels, then the pick's 601 x 601 square
    Rgb8 main;
  };
  const Case cases[] = {
      {"the hold at (640, 1280) reads around it", {Do::Wait, 0.5}, {{512, 1024, 767, 1535}, {256, 768, 1023, 1791}}, kRed},
      {"a move to (656, 1280), within the cells read, reads nothing", {Do::Move, 110.25, 120}, {}, kRed},
      {"a move to (3200, 1280) reads the cells there",
       {Do::Move, 150, 120},
       {{3072, 1024, 3327, 1535}, {2816, 768, 3583, 1791}},
       kBlue},
      {"at the corner (4095, 3071) the cells are clipped to the canvas",
       {Do::Move, 163.99, 147.99},
       {{3840, 2816, 4095, 3071}, {3584, 2560, 4095, 3071}},
       kBlue},
  };
  app.main_color = kGrey;
  run({{Do::Down, 110, 120}});
  for (const Case& c : cases) {
    reads.clear();
    run({c.step});
    EXPECT_TRUE(copy_touch_sample_loupe(app)) << c.what;
    EXPECT_EQ(reads, c.reads) << c.what;
    EXPECT_EQ(app.main_color, c.main) << c.what;
  }
  run({{Do::Up, 163.99, 147.99}});
}

}  // namespace
}  // namespace quoril
