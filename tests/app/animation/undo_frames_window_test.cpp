// Undo after a change of frame, as a user meets it in the real window (a private virtual
// display, synthetic input): in an animation whose every frame holds a drawing of its own, a
// stroke on the first frame, Period up to the tenth and Ctrl+Z go back to the first frame and
// take the stroke away there; the tenth frame keeps its own drawing, the title's unsaved mark
// follows, and after a redo Ctrl+S saves the stroke on the first frame alone. The canvas is
// read back from the window, the frames from the saved file. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "animation/frame_cels.h"
#include "animation/timeline.h"
#include "animation/timeline_ops.h"
#include "animation/key_edits.h"
#include "app/documents/document_open.h"
#include "app/program_window.h"
#include "document/canvas_raster.h"
#include "document/layer_tree.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

constexpr std::uint32_t kUndoFramesWidth = 512, kUndoFramesHeight = 256, kUndoFramesCount = 24;
// The first frame's drawing is green, the tenth's blue, every other frame's its own orange.
constexpr std::array<std::uint8_t, 3> kFirstFrameGreen{40, 170, 60};
constexpr std::array<std::uint8_t, 3> kTenthFrameBlue{30, 60, 210};
std::array<std::uint8_t, 3> undo_frames_colour(std::uint32_t frame) {
  if (frame == 0) return kFirstFrameGreen;
  if (frame == 9) return kTenthFrameBlue;
  return {200, static_cast<std::uint8_t>(80 + 5 * frame), 30};
}

// Window points (the window is 1280 x 800): the canvas page of the 512 x 256 document, its
// left half (where the stroke goes, the canvas's first tile column) and its right half; the
// stroke; an empty spot of the timeline panel, which takes the keyboard without painting.
constexpr std::array<int, 4> kUndoFramesPage{400, 170, 480, 200};
constexpr std::array<int, 4> kUndoFramesStroke{440, 220, 600, 320};
constexpr std::array<int, 2> kUndoFramesTimelineBlank{900, 650};

// A 24-frame animation on white paper whose one drawing layer holds a drawing of its own on
// every frame, written by the program's own save.
void write_undo_frames_document(const std::filesystem::path& path, bool held = false,
                                std::optional<CameraSample> camera = std::nullopt) {
  test::FakeApp fake;
  App& app = fake.app;
  app.live = test::make_document(app, kUndoFramesWidth, kUndoFramesHeight, path, true);
  DocumentLayers& layers = app.live->content.layers_state;
  const std::size_t at = add_raster_layer(layers, layers.layers.size());
  select_single_layer(layers, at);
  Timeline& t = app.live->content.timeline;
  t.frame_count = kUndoFramesCount;
  t.tiles_per_cel = layers.layers[at].tiles.size();
  // `held`: the first frame's drawing alone, which every later frame holds.
  for (std::uint32_t f = 0; f < (held ? 1 : kUndoFramesCount); ++f) {
    const auto c = undo_frames_colour(f);
    std::vector<std::uint8_t> rgba(std::size_t{kUndoFramesWidth} * kUndoFramesHeight * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = c[0], rgba[i + 1] = c[1], rgba[i + 2] = c[2], rgba[i + 3] = 255;
    insert_new_cel(t, layers.layers[at].id, f, grid_from_rgba(app.store, rgba, kUndoFramesWidth, kUndoFramesHeight));
  }
  if (camera) {
    (void)add_camera_key(t, 0);
    (void)write_camera_key_values(t, 0, *camera);
  }
  load_frame_into_layers(t, layers);
  app.live->side_changes = true;
  test::save_in_place(app);
}

// Per frame of the saved document: how many of its drawing's pixels are its own colour, and
// how many are dark (the stroke's ink).
struct SavedFrame {
  std::uint64_t own = 0, ink = 0;
};
std::vector<SavedFrame> saved_frames(const std::filesystem::path& path) {
  test::FakeApp fake;
  App& app = fake.app;
  open_path(app, path, OpenedBy::Command);
  std::vector<SavedFrame> out;
  if (!app.live) return out;
  const Timeline& t = app.live->content.timeline;
  const DocumentLayers& layers = app.live->content.layers_state;
  const std::uint64_t id = layers.layers.back().id;
  for (std::uint32_t f = 0; f < t.frame_count; ++f) {
    const DocumentLayers at = layers_at_frame(t, layers, f);
    SavedFrame frame;
    for (const Layer& l : at.layers) {
      if (l.id != id) continue;
      auto px = read_grid_pixels(app.store, l.tiles, kUndoFramesWidth, kUndoFramesHeight);
      if (!px) break;
      const auto c = undo_frames_colour(f);
      for (std::size_t i = 0; i < px->size(); i += 4) {
        const std::uint8_t* p = px->data() + i;
        frame.own += p[0] == c[0] && p[1] == c[1] && p[2] == c[2] && p[3] == 255;
        frame.ink += p[3] > 128 && p[0] < 70 && p[1] < 70 && p[2] < 70;
      }
    }
    out.push_back(frame);
  }
  return out;
}

struct UndoFramesWindow : test::ProgramWindow {
  UndoFramesWindow() : ProgramWindow("quoril-undo-frames") {}
  Display* x = nullptr;

  void TearDown() override {
    if (x) XCloseDisplay(x);
  }
  // Sampled points of the page that match.
  int count(const std::function<bool(int, int, int)>& match, const std::array<int, 4>& rect = kUndoFramesPage) {
    return test::count_window_points(x, window, rect, match);
  }
  static std::function<bool(int, int, int)> near(std::array<std::uint8_t, 3> c) {
    return [c](int r, int g, int b) { return std::abs(r - c[0]) < 24 && std::abs(g - c[1]) < 24 && std::abs(b - c[2]) < 24; };
  }
  int green() { return count(near(kFirstFrameGreen)); }
  int blue() { return count(near(kTenthFrameBlue)); }
  int ink() { return count([](int r, int g, int b) { return r < 70 && g < 70 && b < 70; }); }
  std::string title() {
    std::string t = test::run(display.name, "xdotool getwindowname " + window);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }
  bool unsaved_mark() { return title().find("\u2022") != std::string::npos; }
  // Period as many times, one frame further each.
  void step_frames(int times) {
    for (int i = 0; i < times; ++i) key("period");
  }
};

TEST_F(UndoFramesWindow, UndoAfterSteppingFramesTakesTheStrokeOffItsOwnFrame) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "frames.quoril";
  ASSERT_NO_FATAL_FAILURE(write_undo_frames_document(path));
  start_with(path);
  x = XOpenDisplay(display.name.c_str());
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(eventually([&] { return green() > 2000; })) << "the first frame's drawing shows";
  const int page = green();
  shot("undo_frames_opened");
  EXPECT_FALSE(unsaved_mark()) << title();

  // A stroke with the brush on the first frame.
  click(kUndoFramesTimelineBlank[0], kUndoFramesTimelineBlank[1]);
  key("b");
  drag(kUndoFramesStroke[0], kUndoFramesStroke[1], kUndoFramesStroke[2], kUndoFramesStroke[3]);
  ASSERT_TRUE(eventually([&] { return ink() > 40; })) << "the stroke shows";
  const int stroke = ink();
  EXPECT_TRUE(eventually([&] { return unsaved_mark(); })) << title();
  shot("undo_frames_stroke");

  // Period nine times: the tenth frame, blue all over.
  click(kUndoFramesTimelineBlank[0], kUndoFramesTimelineBlank[1]);
  step_frames(9);
  ASSERT_TRUE(eventually([&] { return blue() > page * 9 / 10 && green() == 0 && ink() == 0; }))
      << "the tenth frame shows: blue " << blue() << ", green " << green() << ", ink " << ink();
  shot("undo_frames_tenth");

  // Ctrl+Z goes back to the first frame and takes the stroke off it.
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return ink() == 0 && green() > page * 9 / 10 && blue() == 0; }))
      << "the first frame without the stroke: green " << green() << ", blue " << blue() << ", ink " << ink();
  EXPECT_TRUE(eventually([&] { return !unsaved_mark(); })) << "the document is as saved again: " << title();
  shot("undo_frames_undone");

  // The tenth frame kept its own drawing.
  click(kUndoFramesTimelineBlank[0], kUndoFramesTimelineBlank[1]);
  step_frames(9);
  EXPECT_TRUE(eventually([&] { return blue() > page * 9 / 10 && green() == 0; }))
      << "the tenth frame: blue " << blue() << ", green " << green();
  shot("undo_frames_tenth_after_undo");

  // Redo brings the stroke back on the first frame, and Ctrl+S saves it there alone.
  key("ctrl+shift+z");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2 && blue() == 0; }))
      << "the stroke is back on the first frame: ink " << ink() << ", blue " << blue();
  EXPECT_TRUE(eventually([&] { return unsaved_mark(); })) << title();
  shot("undo_frames_redone");
  key_drawing("ctrl+s");
  ASSERT_TRUE(eventually([&] { return !unsaved_mark(); })) << "the save ends: " << title();
  EXPECT_EQ(program->terminate(), 0);

  const std::vector<SavedFrame> frames = saved_frames(path);
  ASSERT_EQ(frames.size(), kUndoFramesCount);
  const std::uint64_t whole = std::uint64_t{kUndoFramesWidth} * kUndoFramesHeight;
  EXPECT_GT(frames[0].ink, 100u) << "the first frame holds the stroke";
  EXPECT_GT(frames[0].own, whole / 2) << "and its own drawing round it";
  for (std::uint32_t f = 1; f < kUndoFramesCount; ++f) {
    EXPECT_EQ(frames[f].own, whole) << "frame " << f + 1 << " is its own drawing, whole";
    EXPECT_EQ(frames[f].ink, 0u) << "frame " << f + 1;
  }
}


// A stroke on a held frame (the third, holding the first frame's drawing) starts a blank
// drawing there: one Ctrl+Z takes the stroke and that drawing back together, so the frame
// shows the held drawing again at once, never blank paper, and the document is as saved.
TEST_F(UndoFramesWindow, OneUndoOfAStrokeOnAHeldFrameShowsTheHeldDrawing) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "held.quoril";
  ASSERT_NO_FATAL_FAILURE(write_undo_frames_document(path, true));
  start_with(path);
  x = XOpenDisplay(display.name.c_str());
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(eventually([&] { return green() > 2000; })) << "the first frame's drawing shows";
  const int page = green();
  click(kUndoFramesTimelineBlank[0], kUndoFramesTimelineBlank[1]);
  step_frames(2);
  ASSERT_TRUE(eventually([&] { return green() > page * 9 / 10; })) << "the third frame holds the drawing";
  shot("held_frame_third");

  key("b");
  drag(kUndoFramesStroke[0], kUndoFramesStroke[1], kUndoFramesStroke[2], kUndoFramesStroke[3]);
  ASSERT_TRUE(eventually([&] { return ink() > 40 && green() == 0; })) << "the stroke on a new blank drawing";
  EXPECT_TRUE(eventually([&] { return unsaved_mark(); })) << title();
  shot("held_frame_stroke");

  click(kUndoFramesTimelineBlank[0], kUndoFramesTimelineBlank[1]);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return ink() == 0 && green() > page * 9 / 10; }))
      << "one undo shows the held drawing: green " << green() << ", ink " << ink();
  EXPECT_TRUE(eventually([&] { return !unsaved_mark(); })) << "the document is as saved again: " << title();
  shot("held_frame_undone");
}


// In the camera view (zoomed 1.4 and moved off the canvas centre) a brush drag paints under
// the pointer's path, and the view stays through the camera while the pen is down.
TEST_F(UndoFramesWindow, AStrokeInTheCameraViewLandsUnderThePointer) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "camera.quoril";
  ASSERT_NO_FATAL_FAILURE(write_undo_frames_document(path, false, CameraSample{0.62f, 0.41f, 1.4f, 0.0f}));
  start_with(path);
  x = XOpenDisplay(display.name.c_str());
  ASSERT_NE(x, nullptr);
  ASSERT_TRUE(eventually([&] { return green() > 2000; })) << "the first frame's drawing shows";
  // The timeline's Camera switch: the canvas through the camera, the rest covered.
  click(527, 516);
  const auto covered = [](int r, int g, int b) { return r < 60 && g < 60 && b < 60; };
  ASSERT_TRUE(eventually([&] { return count(covered, {420, 76, 400, 30}) > 1000; })) << "the camera view comes on";
  shot("camera_opened");
  click(kUndoFramesTimelineBlank[0], kUndoFramesTimelineBlank[1]);
  key("b");
  // Along y 300 from x 480 to 640, pressed all the while.
  const int y = 300, x0 = 480, x1 = 640;
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x0) + " " + std::to_string(y) +
                        " mousedown 1");
  for (int i = 1; i <= 10; ++i)
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x0 + (x1 - x0) * i / 10) + " " +
                          std::to_string(y) + " sleep 0.05");
  settle_or_drawing();
  shot("camera_pen_down");
  EXPECT_GT(count(covered, {420, 76, 400, 30}), 1000) << "the view stays through the camera under the pen";
  test::run(display.name, "xdotool mouseup 1");
  settle();
  const auto dark = [](int r, int g, int b) { return r < 70 && g < 70 && b < 70; };
  const auto ink_at = [&](int cx) { return count(dark, {cx - 8, y - 8, 16, 16}); };
  EXPECT_TRUE(eventually([&] { return ink_at(x0 + 20) > 10 && ink_at((x0 + x1) / 2) > 10 && ink_at(x1 - 20) > 10; }))
      << "the stroke lies under the pointer's path: " << ink_at(x0 + 20) << " " << ink_at((x0 + x1) / 2) << " "
      << ink_at(x1 - 20);
  EXPECT_EQ(ink_at(x1 + 60), 0) << "nothing beyond the pointer's end";
  shot("camera_stroke");
}

}  // namespace
}  // namespace quoril
