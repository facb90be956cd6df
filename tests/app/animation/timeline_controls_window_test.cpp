// The timeline's frame menu and transport controls as a user meets them in the real window
// (a private virtual display, synthetic input): a secondary click on a frame cell duplicates
// or deletes that frame, each one undo step; the bar's Delete removes the current frame; the
// Paper toggle hides and shows the paper under every frame (undoable); Once plays to the
// last frame and stops there; the onion skin's settings open below their button. Timing retimes a drawing and transform keys are
// added and deleted from the frame menu; dragging a key value field keys the frame and moves
// the layer, one undo step for the whole drag; the camera's key row takes a key from its menu
// and a drag moves it to another frame; dragging a drawing's end holds it longer; a key
// dragged on the graph zooms the camera, which the camera view shows on the canvas. An imported sound gets a row with its clip, which
// the row's mute button greys and a drag moves along the frames (each one undo step). The canvas is read back from the window. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots. The options menu's thumbnail size is kept
// in the preferences, the first choice included. The view bar under the transport bar sets
// the playback range's end, zooms the grid and hides or shows the audio row. Shift and Trace
// moves the onion ghosts; a layer given a parent says which it follows. The filmstrip and the
// cells show pictures of the frames and drawings; a drawing dragged to another frame moves;
// folders list their layers and close over them; "Every frame" playback puts kept frames back,
// and switching the playback policy or the loop mode keeps them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// Window points (the window is 1280 x 800): the Home screen's Animation preset, New Canvas
// and the New Document dialog's Create button; the transport bar's controls; the timeline
// grid's first column and the row of the layer above the paper; an empty spot of the panel.
constexpr std::array<int, 2> kAnimationPreset{76, 396};
constexpr std::array<int, 2> kNewCanvas{134, 130};
constexpr std::array<int, 2> kCreate{787, 570};
// The New Document dialog's Width and Height fields.
constexpr std::array<int, 2> kWidthField{593, 314}, kHeightField{593, 340};
constexpr int kBarY = 484, kViewBarY = 516;
constexpr int kOnceX = 390, kOnionSettingsX = 623, kPaperX = 672, kNewFrameX = 45, kDeleteFrameX = 118;
constexpr int kFirstColumnX = 204, kColumnWidth = 24, kLayerRowY = 572;
constexpr std::array<int, 2> kTimelineBlank{900, 650};
// The frame menu's entries below the point it opened at.
constexpr int kMenuDuplicateDy = 16, kMenuTimingDy = 48, kMenuKeysDy = 64, kMenuInsertHeldDy = 104, kMenuDeleteDy = 124,
              kMenuColorTagDy = 140;
// The Color Tag submenu's red swatch (opened on the first frame) and the ruler's tag strip.
constexpr std::array<int, 2> kRedSwatch{409, 713};
constexpr int kRulerTagY = 551;
constexpr std::array<int, 4> kStroke{540, 200, 720, 350};
// From the point the frame menu opened at: the Layer Keyframes submenu's Add Key (below
// its value fields), Timing's Repeat Once and, in
// the menu opened on a key, Delete Key; the height of a key's diamond.
constexpr std::array<int, 2> kAddKeyD{184, 127};
constexpr int kKeyMarkY = 591, kKeyMenuDeleteDy = 104, kTimingRepeatOnceDy = 181;
constexpr std::array<int, 4> kPage{480, 150, 360, 250};  // x, y, width, height
// The Layer Keyframes submenu's Position X field (opened on frame 2), a box around the
// stroke drawn, the switch of the camera's key row over the layer names, and the camera row
// it adds above the layer rows (the panel grows by the row's 42 points, so it sits where the
// layer row was, less that).
constexpr std::array<int, 2> kPositionXField{482, 487};
constexpr std::array<int, 4> kStrokeBox{540, 200, 90, 75};  // its first half
constexpr std::array<int, 2> kCameraSwitch{31, 546};
constexpr int kCameraRowY = kLayerRowY - 42;
constexpr std::array<int, 2> kCameraAddKeyD{44, 191};  // the camera menu's Add Key from where it opened
// File > Import Animation > Audio…; the audio row below the paper's: its mute button and
// the clip over the first two frames.
constexpr std::array<int, 2> kFileMenu{28, 14};
constexpr std::array<int, 2> kTimelineImportAnimation{80, 313};
constexpr std::array<int, 2> kTimelineImportAudio{236, 348};
constexpr int kAudioRowY = 663;
constexpr std::array<int, 2> kAudioSettings{146, kAudioRowY};
constexpr std::array<int, 2> kAudioMute{172, kAudioRowY};
// the clip on the first frame, below its name (the current frame, tinted too, is the second)
constexpr std::array<int, 4> kAudioClip{196, kAudioRowY + 7, 16, 8};
// In the audio track's settings popup, the Embed in document check box (below Mute).
constexpr std::array<int, 4> kEmbedBox{160, 718, 14, 14};
// The view bar's Audio switch; with the row hidden the panel is the row's 42 points shorter.
constexpr std::array<int, 2> kAudioRowSwitch{684, kViewBarY};
constexpr int kAudioRowHeight = 42;
// The view bar's Out field and Zoom in button; on the ruler, the span the fourth frame's
// pill reaches only when the columns are 25 % wider.
constexpr std::array<int, 2> kOutField{258, kViewBarY};
constexpr std::array<int, 2> kZoomIn{398, kViewBarY};
constexpr std::array<int, 4> kFourthPillZoomed{290, 541, 10, 10};
// The Onion switch; in its settings popup the Before row's x field and Reset both; the first
// half of the stroke, where its ghost shows, and the place 500 canvas pixels (about 180
// points at a 1024-pixel canvas's 37 %) to the right.
// In the Layer Keyframes popup opened from frame 2, the Parent list (from the point the
// frame menu opened at) and its Paper entry (the list opens above, for want of room below);
// where the name row names it.
constexpr std::array<int, 2> kParentComboD{259, 177};
constexpr std::array<int, 2> kParentPaperD{214, 151};
constexpr std::array<int, 4> kFollowsText{94, 566, 26, 12};
constexpr int kOnionX = 570;
constexpr std::array<int, 2> kShiftBeforeX{708, 723};
constexpr std::array<int, 2> kShiftResetBoth{662, 775};
constexpr std::array<int, 4> kStrokeGhostBox{540, 200, 90, 75};
constexpr std::array<int, 4> kShiftedGhostBox{720, 200, 90, 75};

// The camera view through the graph editor: the Graph switch at the bar's end; with the graph
// shown the panel is 158 points taller: the bar's Camera view switch, the graph's Camera tab
// and Zoom row, the second frame's column of the curve (its middle, where a flat curve runs)
// and a point above it; inside the smaller page, and a strip left of it.
constexpr std::array<int, 2> kGraphSwitch{622, kViewBarY};
constexpr std::array<int, 2> kCameraViewSwitch{527, kViewBarY - 158};
constexpr std::array<int, 2> kCameraTab{118, 496};
constexpr std::array<int, 2> kZoomRow{60, 593};
constexpr std::array<int, 2> kZoomKey{228, 564};
constexpr int kZoomKeyRaisedY = 505;
constexpr std::array<int, 4> kInsideSmallPage{560, 80, 200, 200};
constexpr std::array<int, 4> kBesideSmallPage{530, 150, 12, 60};
// The timeline options button before Export, and its menu's Small and Medium rows.
constexpr std::array<int, 2> kTimelineOptions{1191, kViewBarY};
constexpr int kThumbSmallDy = 30, kThumbMediumDy = 44, kThumbRowEndX = 1245;
// The view bar's Filmstrip switch; with the filmstrip shown the panel is its 48 points
// taller and the strip sits over the ruler, which stays where it was. At the grid's largest
// zoom a column is 72 points wide.
constexpr std::array<int, 2> kFilmstripSwitch{461, kViewBarY};
constexpr int kFilmstripHeight = 48, kZoomedColumn = 72;
// The accent of the Loop button, lit on a new animation, tells where the bar is.
constexpr std::array<int, 4> kLoopRaised{290, kBarY - 164, 16, 10};

bool timeline_have_tool(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct TimelineControlsWindow : test::ProgramWindow {
  TimelineControlsWindow() : ProgramWindow("quoril-timeline-controls") {}
  Display* x = nullptr;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
    x = XOpenDisplay(display.name.c_str());
    ASSERT_NE(x, nullptr);
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
  }
  // Sampled points of the window's rectangle (x, y, width, height) that match.
  int count(const std::function<bool(int, int, int)>& match, const std::array<int, 4>& rect = kPage) {
    return test::count_window_points(x, window, rect, match);
  }
  int ink() { return count([](int r, int g, int b) { return r < 70 && g < 70 && b < 70; }); }
  int white() { return count([](int r, int g, int b) { return r > 245 && g > 245 && b > 245; }); }
  // The clip's faint accent tint where the audio clip is drawn (half as strong when muted).
  static bool clip_tint(int r, int g, int b) { return b > r + 22 && g > r + 15; }
  int clip_accent() { return count(clip_tint, kAudioClip); }
  // The accent tick of the Embed check box.
  bool embed_ticked() {
    return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, kEmbedBox) > 3;
  }

  // A new animation canvas, the preset's size or `side` pixels square; the canvas fits the
  // same place of the window either way.
  void new_animation_canvas(int side = 0) {
    click(kAnimationPreset[0], kAnimationPreset[1]);
    click(kNewCanvas[0], kNewCanvas[1]);
    std::this_thread::sleep_for(500ms);
    if (side > 0)
      for (const auto& field : {kWidthField, kHeightField}) {
        double_click(field[0], field[1]);
        key("ctrl+a");
        for (const char digit : std::to_string(side)) key(std::string(1, digit));
        key("Return");
      }
    click(kCreate[0], kCreate[1]);
  }
  // A new animation whose second frame, the current one, holds a stroke.
  void stroke_on_a_second_frame(int side = 0) {
    new_animation_canvas(side);
    ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
    click(kNewFrameX, kViewBarY);
    drag(kStroke[0], kStroke[1], kStroke[2], kStroke[3]);
    ASSERT_TRUE(eventually([&] { return ink() > 40; })) << "the stroke shows on frame 2";
  }
  int cell_x(int frame) const { return kFirstColumnX + frame * kColumnWidth; }
  // A secondary click on the frame's cell of the layer row opens the frame menu there; then
  // the entry `dy` below it is chosen.
  void open_frame_menu(int frame) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(cell_x(frame)) + " " +
                          std::to_string(kLayerRowY) + " click 3");
    settle();
  }
  void frame_menu(int frame, int dy) {
    open_frame_menu(frame);
    hover(cell_x(frame) + 40, kLayerRowY + dy);
    shot("timeline_frame_menu");
    click(cell_x(frame) + 40, kLayerRowY + dy);
  }
};

TEST_F(TimelineControlsWindow, FrameMenuPaperAndPlayOnce) {
  // Frame 2 gets a stroke on a new layer above the paper. Each step shows another frame or
  // hides the paper, which composites the whole canvas again: a quarter of the preset's pixels
  // shows the frames as well.
  ASSERT_NO_FATAL_FAILURE(stroke_on_a_second_frame(1024));
  const int stroke = ink();

  // Duplicate Frame on frame 2: frame 3 carries a copy of the stroke.
  frame_menu(1, kMenuDuplicateDy);
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("End");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "the duplicate shows the stroke";
  shot("timeline_duplicated");

  // Delete Frame on frame 3, then on frame 2: only the blank first frame is left.
  frame_menu(2, kMenuDeleteDy);
  frame_menu(1, kMenuDeleteDy);
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("End");
  EXPECT_TRUE(eventually([&] { return ink() == 0; })) << "no frame with the stroke is left";
  shot("timeline_deleted");
  // One undo brings back one frame: the stroke's.
  key("ctrl+z");
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("End");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "undo brings back the deleted frame";
  // The bar's Delete takes the current frame, the stroke's, and undo brings it back.
  click(kDeleteFrameX, kViewBarY);
  EXPECT_TRUE(eventually([&] { return ink() == 0; })) << "the bar's Delete removes the current frame";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "undo brings back the frame the bar deleted";

  // The paper goes away under every frame, and comes back with undo.
  const int page = white();
  click(kPaperX, kBarY);
  EXPECT_TRUE(eventually([&] { return white() < page / 2; })) << "the paper is hidden";
  shot("timeline_paper_hidden");
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return white() > page * 9 / 10; })) << "undo shows the paper again";

  // Once: playing from the first frame ends on the last one and stays there.
  click(kOnceX, kBarY);
  key("Home");
  EXPECT_TRUE(eventually([&] { return ink() == 0; })) << "the first frame is blank";
  key("Return");
  EXPECT_TRUE(eventually([&] { return ink() > stroke / 2; })) << "playback reaches the last frame";
  std::this_thread::sleep_for(1s);  // twelve frame times at 12 fps
  EXPECT_GT(ink(), stroke / 2) << "playback stopped on the last frame instead of looping";
  shot("timeline_played_once");

  // The frame menu's colour tags: red marks the first frame's column on the ruler.
  const std::array<int, 4> first_tag{kFirstColumnX - 10, kRulerTagY, 20, 6};
  const auto red = [&] { return count([](int r, int g, int b) { return r > 200 && g < 110 && b < 110; }, first_tag); };
  EXPECT_EQ(red(), 0);
  open_frame_menu(0);
  hover(cell_x(0) + 40, kLayerRowY + kMenuColorTagDy);
  hover(cell_x(0) + 60, kLayerRowY + kMenuColorTagDy);
  shot("timeline_color_tags");
  click(kRedSwatch[0], kRedSwatch[1]);
  EXPECT_TRUE(eventually([&] { return red() > 0; })) << "the red tag shows under the frame number";

  // The onion skin settings open below their button.
  click(kOnionSettingsX, kBarY);
  shot("timeline_onion_settings");
  key("Escape");
}

// Timing > Repeat Once on the drawn frame adds a frame that holds the drawing again; the
// frame menu's Layer Keyframes puts a transform key on the frame (a diamond over its cell),
// and the frame menu opened on that key deletes it, each one undo step.
TEST_F(TimelineControlsWindow, TransformKeysAndTimingFromTheTimeline) {
  ASSERT_NO_FATAL_FAILURE(stroke_on_a_second_frame());

  // The third column of the layer row is empty until the repeat fills it.
  const std::array<int, 4> third_cell{cell_x(2) - 8, kLayerRowY, 16, 12};
  const auto drawn = [&] { return count([](int r, int g, int b) { return r > 50 && g > 50 && b > 50; }, third_cell); };
  EXPECT_EQ(drawn(), 0);
  open_frame_menu(1);
  hover(cell_x(1) + 40, kLayerRowY + kMenuTimingDy);
  hover(cell_x(1) + 180, kLayerRowY + kMenuTimingDy);
  hover(cell_x(1) + 180, kLayerRowY + kTimingRepeatOnceDy);
  shot("timeline_timing_menu");
  click(cell_x(1) + 180, kLayerRowY + kTimingRepeatOnceDy);
  EXPECT_TRUE(eventually([&] { return drawn() > 0; })) << "the repeat adds a third frame to the layer's row";
  key("End");
  EXPECT_TRUE(eventually([&] { return ink() > 40; })) << "the added frame holds the drawing";
  shot("timeline_repeated");

  // Add Key on frame 2 from the row's Layer Keyframes.
  key("comma");
  const std::array<int, 4> key_mark{cell_x(1) - 2, kKeyMarkY - 3, 4, 4};
  const auto diamond = [&] { return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, key_mark); };
  EXPECT_EQ(diamond(), 0);
  open_frame_menu(1);
  hover(cell_x(1) + 40, kLayerRowY + kMenuKeysDy);
  hover(cell_x(1) + kAddKeyD[0], kLayerRowY + kMenuKeysDy);
  hover(cell_x(1) + kAddKeyD[0], kLayerRowY + kAddKeyD[1]);
  shot("timeline_layer_keys");
  click(cell_x(1) + kAddKeyD[0], kLayerRowY + kAddKeyD[1]);
  click(kTimelineBlank[0], kTimelineBlank[1]);
  EXPECT_TRUE(eventually([&] { return diamond() > 0; })) << "the key shows over frame 2";
  shot("timeline_key_added");

  // The frame menu opened on the key (in the strip along the row's bottom) offers its
  // interpolations and Delete Key.
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(cell_x(1)) + " " +
                              std::to_string(kKeyMarkY) + " click 3");
  settle();
  hover(cell_x(1) + 40, kKeyMarkY + kKeyMenuDeleteDy);
  shot("timeline_key_menu");
  click(cell_x(1) + 40, kKeyMarkY + kKeyMenuDeleteDy);
  EXPECT_TRUE(eventually([&] { return diamond() == 0; })) << "Delete Key removes the key";
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return diamond() > 0; })) << "one undo brings the key back";
}

TEST_F(TimelineControlsWindow, KeyValuesAndCameraKeysFromTheTimeline) {
  new_animation_canvas();
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  click(kNewFrameX, kViewBarY);
  drag(kStroke[0], kStroke[1], kStroke[2], kStroke[3]);
  const auto in_place = [&] { return count([](int r, int g, int b) { return r < 70 && g < 70 && b < 70; }, kStrokeBox); };
  ASSERT_TRUE(eventually([&] { return in_place() > 20; })) << "the stroke shows on frame 2";

  // Dragging Position X with Shift (ten pixels a point) keys the frame and moves the layer
  // about half a canvas to the right as the pointer goes; the whole drag is one undo step.
  open_frame_menu(1);
  hover(cell_x(1) + 40, kLayerRowY + kMenuKeysDy);
  hover(cell_x(1) + kAddKeyD[0], kLayerRowY + kMenuKeysDy);
  hover(kPositionXField[0], kPositionXField[1]);
  test::run(display.name, "xdotool keydown shift");
  drag(kPositionXField[0], kPositionXField[1], kPositionXField[0] + 100, kPositionXField[1]);
  test::run(display.name, "xdotool keyup shift");
  shot("timeline_position_dragged");
  EXPECT_TRUE(eventually([&] { return in_place() == 0; })) << "the layer left its drawn place";
  click(kTimelineBlank[0], kTimelineBlank[1]);
  const std::array<int, 4> key_mark{cell_x(1) - 2, kKeyMarkY - 3, 4, 4};
  const auto diamond = [&] { return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, key_mark); };
  EXPECT_TRUE(eventually([&] { return diamond() > 0; })) << "the drag keyed frame 2";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return in_place() > 20 && diamond() == 0; })) << "one undo takes the whole drag back";

  // The camera row: a key added at the current frame (frame 2) from its menu, then dragged to
  // frame 1; one undo puts it back.
  click(kCameraSwitch[0], kCameraSwitch[1]);
  const auto camera_key = [&](int frame) {
    const std::array<int, 4> mark{cell_x(frame) - 5, kCameraRowY - 5, 10, 10};
    return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, mark);
  };
  ASSERT_TRUE(eventually([&] { return camera_key(1) == 0; }));
  test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(cell_x(1)) + " " +
                              std::to_string(kCameraRowY) + " click 3");
  settle();
  shot("timeline_camera_menu");
  // The camera's first key switches the camera view on (its button lit on the bar, which
  // the camera row moved up by its height).
  const std::array<int, 4> camera_view_button{kCameraViewSwitch[0] - 20, kViewBarY - 42 - 4, 12, 8};
  const auto lit = [&] { return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, camera_view_button); };
  EXPECT_EQ(lit(), 0);
  click(cell_x(1) + kCameraAddKeyD[0], kCameraRowY + kCameraAddKeyD[1]);
  click(kTimelineBlank[0], kTimelineBlank[1]);
  EXPECT_TRUE(eventually([&] { return camera_key(1) > 0; })) << "Add Key puts a camera key on frame 2";
  EXPECT_TRUE(eventually([&] { return lit() > 0; })) << "the first camera key turns the camera view on";
  shot("timeline_camera_key");
  drag(cell_x(1), kCameraRowY, cell_x(0), kCameraRowY);
  EXPECT_TRUE(eventually([&] { return camera_key(0) > 0 && camera_key(1) == 0; })) << "the key moved to frame 1";
  shot("timeline_camera_key_moved");
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return camera_key(1) > 0 && camera_key(0) == 0; })) << "one undo moves it back";
}

TEST_F(TimelineControlsWindow, DraggingADrawingsEndHoldsItLonger) {
  new_animation_canvas();
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  click(kNewFrameX, kViewBarY);
  frame_menu(1, kMenuInsertHeldDy);
  // Frame 2's cell shows a drawing's start (its picture) until frame 1's drawing is held over it.
  const std::array<int, 4> above_centre{cell_x(1) - 2, kLayerRowY - 6, 5, 5};
  const auto starts_there = [&] { return count([](int r, int g, int b) { return r > 90 && g > 90 && b > 90; }, above_centre); };
  ASSERT_TRUE(eventually([&] { return starts_there() > 0; })) << "a drawing starts on frame 2";
  const int edge = cell_x(0) + kColumnWidth / 2;  // between frames 1 and 2
  // The pointer rests on the edge until the program shows its handle lit under it (on a small,
  // busy machine that takes a while), and then the drag is made once.
  const std::array<int, 4> at_edge{edge - 6, kLayerRowY - 8, 13, 16};
  hover(edge, kLayerRowY);
  ASSERT_TRUE(eventually([&] { return count([](int r, int g, int b) { return r < 120 && g > 180 && b > 200; }, at_edge) > 0; }))
      << "the hold handle never lit under the pointer";
  drag(edge, kLayerRowY, edge + kColumnWidth, kLayerRowY);
  const bool held = eventually([&] { return starts_there() == 0; });
  shot("timeline_hold_dragged");
  EXPECT_TRUE(held) << "frame 1's drawing is held on frame 2";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return starts_there() > 0; })) << "one undo restores the hold";
}

TEST_F(TimelineControlsWindow, AudioRowShowsTheClipAndMutesIt) {
  if (!timeline_have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the sound file";
  const auto tone = folder.path / "tone.wav";
  test::run(display.name, "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=2 -ac 2 '" + tone.string() + "'");
  new_animation_canvas();
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  click(kNewFrameX, kViewBarY);  // a sound needs more than one frame
  click(kFileMenu[0], kFileMenu[1]);
  hover(kTimelineImportAnimation[0] - 6, kTimelineImportAnimation[1]);
  hover(kTimelineImportAnimation[0], kTimelineImportAnimation[1]);
  hover(kTimelineImportAudio[0] + 30, kTimelineImportAnimation[1]);
  hover(kTimelineImportAudio[0], kTimelineImportAudio[1]);
  test::run(display.name, "xdotool click 1");
  ASSERT_TRUE(answer_file_panel("Import Audio", tone)) << "the open panel never showed";
  // The keyboard went to the panel; without a window manager nobody gives it back.
  test::run(display.name, "xdotool windowfocus --sync " + window);
  // The clip shows once the sound is decoded and its length known.
  EXPECT_TRUE(eventually([&] { return clip_accent() > 20; })) << "the audio row shows the clip";
  shot("timeline_audio_row");
  const int heard = clip_accent();

  click(kAudioMute[0], kAudioMute[1]);
  EXPECT_TRUE(eventually([&] { return clip_accent() < heard / 4; })) << "a muted clip is drawn grey";
  shot("timeline_audio_muted");
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return clip_accent() > heard / 2; })) << "undo unmutes the track";

  // Dragging the clip one column right starts the sound on frame 2, one undo step.
  const auto first_frame_heard = [&] { return clip_accent(); };
  const int at_first = first_frame_heard();
  EXPECT_GT(at_first, 0);
  drag(cell_x(0), kAudioRowY, cell_x(1), kAudioRowY);
  EXPECT_TRUE(eventually([&] { return first_frame_heard() < at_first / 4; })) << "the clip moved off frame 1";
  shot("timeline_audio_moved");
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return first_frame_heard() > at_first / 2; })) << "one undo puts the clip back";

  click(kAudioSettings[0], kAudioSettings[1]);
  EXPECT_TRUE(eventually([&] { return embed_ticked(); })) << "an imported sound is embedded";
  shot("timeline_audio_settings");
  // Unticking Embed writes the bytes out where the save panel says and links to that file;
  // ticking it reads them back in; each is one undo step.
  click(kEmbedBox[0] + 7, kEmbedBox[1] + 7);
  const auto written = folder.path / "tone-out.wav";
  ASSERT_TRUE(answer_file_panel("Save Audio", written)) << "the save panel never showed";
  test::run(display.name, "xdotool windowfocus --sync " + window);
  EXPECT_TRUE(eventually([&] {
    std::error_code ec;
    return std::filesystem::file_size(written, ec) == std::filesystem::file_size(tone);
  })) << "the embedded bytes are written out whole";
  click(kAudioSettings[0], kAudioSettings[1]);
  EXPECT_TRUE(eventually([&] { return !embed_ticked(); })) << "the track now links to the written file";
  shot("timeline_audio_linked");
  click(kEmbedBox[0] + 7, kEmbedBox[1] + 7);
  EXPECT_TRUE(eventually([&] { return embed_ticked(); })) << "ticking Embed reads the file back in";
  key("Escape");
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("ctrl+z");
  click(kAudioSettings[0], kAudioSettings[1]);
  EXPECT_TRUE(eventually([&] { return !embed_ticked(); })) << "one undo links the track again";
  key("Escape");

  // The view bar's Audio switch hides the row (the panel shrinks by it) and shows it again.
  click(kAudioRowSwitch[0], kAudioRowSwitch[1]);
  EXPECT_TRUE(eventually([&] { return clip_accent() == 0; })) << "the audio row is hidden";
  shot("timeline_audio_row_hidden");
  click(kAudioRowSwitch[0], kAudioRowSwitch[1] + kAudioRowHeight);
  EXPECT_TRUE(eventually([&] { return clip_accent() > heard / 2; })) << "the audio row shows again";
}

// Onion skin on the frame after a stroke ghosts the stroke tinted; Shift and Trace moves the
// ghosts before the frame right by 500 canvas pixels once the typed number is entered, and
// Reset both puts them back. Each move composites the whole canvas again, so the canvas is a
// quarter of the preset's pixels: the ghosts move on it as on any other.
TEST_F(TimelineControlsWindow, ShiftAndTraceMovesTheGhostsAndResetPutsThemBack) {
  new_animation_canvas(1024);
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  click(kNewFrameX, kViewBarY);
  drag(kStroke[0], kStroke[1], kStroke[2], kStroke[3]);
  ASSERT_TRUE(eventually([&] { return ink() > 40; })) << "the stroke shows on frame 2";
  click(kNewFrameX, kViewBarY);
  click(kOnionX, kBarY);
  shot("timeline_onion_ghost");
  const auto tinted = [&](const std::array<int, 4>& box) {
    return count([](int r, int g, int b) { return r > 150 && g < 235 && b < 235 && r > g + 12 && r > b + 12; }, box);
  };
  ASSERT_TRUE(eventually([&] { return tinted(kPage) > 20; })) << "the stroke's ghost shows tinted";
  const int ghost = tinted(kStrokeGhostBox);
  EXPECT_GT(ghost, 10);

  click(kOnionSettingsX, kBarY);
  shot("timeline_onion_popup");
  double_click(kShiftBeforeX[0], kShiftBeforeX[1]);
  key("ctrl+a");
  for (const char* digit : {"5", "0", "0"}) key(digit);
  // Each move of the ghosts composites the canvas again: a typed number moves them once it
  // is entered, not at each digit. With the program at rest they are still in place.
  EXPECT_EQ(test::wait_shown([] { return false; }, 0ms), test::ShowWait::CameToRest);
  shot("timeline_shift_typed");
  EXPECT_GT(tinted(kStrokeGhostBox), ghost / 2) << "the ghost waits for Enter";
  key("Return");
  shot("timeline_shift_and_trace");
  EXPECT_TRUE(eventually([&] { return tinted(kStrokeGhostBox) < ghost / 4; })) << "the ghost left the stroke's place";
  EXPECT_GT(tinted(kShiftedGhostBox), 10) << "the ghost moved right";
  click(kShiftResetBoth[0], kShiftResetBoth[1]);
  EXPECT_TRUE(eventually([&] { return tinted(kStrokeGhostBox) > ghost / 2; })) << "Reset both puts the ghost back";
  key("Escape");
}

// Quick steps with the onion skin shown (the frames they reach made by the workers) end on
// the frame they reach with its own ghosts: on frame 1 the stroke of frame 2 in the later
// frames' blue, on frame 3 in the earlier frames' red, on frame 4 none.
TEST_F(TimelineControlsWindow, QuickStepsWithTheOnionSkinEndOnTheFramesOwnGhosts) {
  ASSERT_NO_FATAL_FAILURE(stroke_on_a_second_frame());
  for (int i = 0; i < 3; ++i) click(kNewFrameX, kViewBarY);  // frames 3 to 5, blank
  ASSERT_TRUE(eventually([&] { return ink() == 0; })) << "frame 5 starts blank";
  click(kOnionX, kBarY);
  click(kTimelineBlank[0], kTimelineBlank[1]);  // the keys go to the timeline
  const auto red = [&] { return count([](int r, int g, int b) { return r > 150 && r > g + 12 && r > b + 12; }, kPage); };
  const auto blue = [&] { return count([](int r, int g, int b) { return b > 150 && b > r + 12 && b > g + 6; }, kPage); };
  const struct {
    const char* keys;
    std::uint32_t frame;
    bool red, blue;
  } runs[] = {{"comma comma comma comma", 1, false, true}, {"period period", 3, true, false}, {"period", 4, false, false}};
  for (const auto& run : runs) {
    key(run.keys);
    EXPECT_TRUE(eventually([&] { return ink() == 0 && (red() > 10) == run.red && (blue() > 10) == run.blue; }))
        << "frame " << run.frame << ": ink " << ink() << ", red " << red() << ", blue " << blue();
    shot("timeline_quick_steps_onion_" + std::to_string(run.frame));
  }
}

// Choosing Paper as the parent in the Layer Keyframes popup makes the layer's name row name
// Paper after a link.
TEST_F(TimelineControlsWindow, AFollowingLayerSaysWhichItFollows) {
  new_animation_canvas();
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  click(kNewFrameX, kViewBarY);
  const auto follows_text = [&] { return count([](int, int g, int b) { return g > 150 && b > 150; }, kFollowsText); };
  EXPECT_EQ(follows_text(), 0);
  open_frame_menu(1);
  hover(cell_x(1) + 40, kLayerRowY + kMenuKeysDy);
  hover(cell_x(1) + kAddKeyD[0], kLayerRowY + kMenuKeysDy);
  hover(cell_x(1) + kParentComboD[0], kLayerRowY + kParentComboD[1]);
  click(cell_x(1) + kParentComboD[0], kLayerRowY + kParentComboD[1]);
  shot("timeline_parent_list");
  click(cell_x(1) + kParentPaperD[0], kLayerRowY + kParentPaperD[1]);
  click(kTimelineBlank[0], kTimelineBlank[1]);
  EXPECT_TRUE(eventually([&] { return follows_text() > 0; })) << "the row says whom the layer follows";
  shot("timeline_follows");
}

// The view bar: Out set to 3 keeps playback inside the first three frames, so the stroke on
// the fourth never shows while it plays; Zoom in widens the grid's columns.
TEST_F(TimelineControlsWindow, TheViewBarSetsTheRangeAndZoomsTheGrid) {
  new_animation_canvas();
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  for (int i = 0; i < 3; ++i) click(kNewFrameX, kViewBarY);
  drag(kStroke[0], kStroke[1], kStroke[2], kStroke[3]);
  ASSERT_TRUE(eventually([&] { return ink() > 40; })) << "the stroke shows on frame 4";

  double_click(kOutField[0], kOutField[1]);
  key("ctrl+a");
  key("3");
  key("Return");
  click(kTimelineBlank[0], kTimelineBlank[1]);
  shot("timeline_view_bar_range");
  key("Return");  // from frame 4, outside the range, playback starts on its first frame
  EXPECT_TRUE(eventually([&] { return ink() == 0; })) << "playback went to the range";
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);  // twelve frame times at 12 fps in all
    EXPECT_EQ(ink(), 0) << "a frame past Out was played";
  }
  key("Return");

  const auto pill = [&] { return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, kFourthPillZoomed); };
  key("End");
  ASSERT_TRUE(eventually([&] { return ink() > 40; }));
  EXPECT_EQ(pill(), 0);
  click(kZoomIn[0], kZoomIn[1]);
  EXPECT_TRUE(eventually([&] { return pill() > 0; })) << "the columns are wider";
  shot("timeline_view_bar_zoomed");
}

// The Graph switch shows the channel list and the curves under the layer rows; on the Camera
// tab a double click on the Zoom curve keys the frame and dragging that key up and over to
// the first frame zooms the camera in. With the Camera view on, the canvas shows the frame
// through the camera (the stroke larger, the page beyond the frame dimmed); off, the canvas
// is as drawn again; one undo takes the whole key drag, value and move, back.
TEST_F(TimelineControlsWindow, TheCanvasShowsTheFrameThroughTheKeyedCamera) {
  new_animation_canvas();
  click(kNewFrameX, kViewBarY);
  drag(kStroke[0], kStroke[1], kStroke[2], kStroke[3]);
  // The page shows at about a tenth of its size: the view reads the composite's level of 8 x 8
  // averages there, so the stroke shows as a thin line of its pixels averaged with the page's,
  // dark grey rather than black.
  const auto page_ink = [&] { return count([](int r, int g, int b) { return r < 100 && g < 100 && b < 100; }, kInsideSmallPage); };
  const auto accent = [&](const std::array<int, 4>& rect) {
    return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, rect);
  };
  // Mid grey or lighter beside the page: the canvas backdrop as the plain view leaves it.
  const auto light_beside = [&] {
    return count([](int r, int g, int b) { return r > 100 && g > 100 && b > 100; }, kBesideSmallPage);
  };

  click(kGraphSwitch[0], kGraphSwitch[1]);
  ASSERT_TRUE(eventually([&] { return accent(kLoopRaised) > 0; })) << "the panel grew by the graph's height";
  ASSERT_TRUE(eventually([&] { return page_ink() > 20; })) << "the stroke shows in the smaller canvas";
  const int drawn = page_ink();
  ASSERT_GT(light_beside(), 0) << "the backdrop beside the page";
  shot("camera_graph_shown");

  // The camera's Zoom: keyed by a double click, then its key dragged up.
  click(kCameraTab[0], kCameraTab[1]);
  click(kZoomRow[0], kZoomRow[1]);
  const std::array<int, 4> key_box{kZoomKey[0] - 5, kZoomKey[1] - 5, 10, 10};
  const int curve_only = accent(key_box);
  double_click(kZoomKey[0], kZoomKey[1]);
  ASSERT_TRUE(eventually([&] { return accent(key_box) > curve_only; })) << "a key diamond on the zoom curve";
  shot("camera_zoom_keyed");
  // Up and over to the first frame: the zoom there holds on the second frame too.
  drag(kZoomKey[0], kZoomKey[1], cell_x(0), kZoomKeyRaisedY);
  shot("camera_zoom_dragged");
  // The view is still the plain one until it is switched on.
  EXPECT_TRUE(eventually([&] { return page_ink() < drawn * 11 / 10 && page_ink() > drawn * 9 / 10; }));

  click(kCameraViewSwitch[0], kCameraViewSwitch[1]);
  EXPECT_TRUE(eventually([&] { return page_ink() > drawn * 6 / 5; })) << "the camera zooms the stroke in";
  EXPECT_TRUE(eventually([&] { return light_beside() == 0; })) << "beyond the camera's frame is dimmed";
  shot("camera_view_on");

  click(kCameraViewSwitch[0], kCameraViewSwitch[1]);
  EXPECT_TRUE(eventually([&] { return page_ink() < drawn * 11 / 10 && light_beside() > 0; })) << "the plain view again";
  click(kCameraViewSwitch[0], kCameraViewSwitch[1]);
  EXPECT_TRUE(eventually([&] { return page_ink() > drawn * 6 / 5; }));
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return page_ink() < drawn * 11 / 10; })) << "one undo takes the key's value and move back";
  shot("camera_view_undone");
}

// The options menu's sizes: the first choice, Small, is stored (an unset size reads as
// Medium, so it is a change) and the menu opened again marks it.
TEST_F(TimelineControlsWindow, TimelineOptionsKeepTheThumbnailSize) {
  new_animation_canvas();
  const auto stored_size = [&] {
    std::ifstream in(program->home / "config" / "quoril" / "settings.toml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find("anim_thumb_size = \"");
    return at == std::string::npos ? std::string() : text.substr(at + 19, text.find('"', at + 19) - at - 19);
  };
  EXPECT_EQ(stored_size(), "");
  click(kTimelineOptions[0], kTimelineOptions[1]);
  hover(kTimelineOptions[0] + 20, kViewBarY + kThumbSmallDy);
  shot("timeline_options_menu");
  click(kTimelineOptions[0] + 20, kViewBarY + kThumbSmallDy);
  EXPECT_TRUE(eventually([&] { return stored_size() == "Small"; })) << "the first size chosen is kept";

  // Opened again, the menu marks Small as the size (a grey row behind it), not Medium.
  click(kTimelineOptions[0], kTimelineOptions[1]);
  hover(kTimelineOptions[0] - 200, kBarY - 100);
  shot("timeline_options_small");
  const auto lit = [&](int dy) {
    const std::array<int, 4> row_end{kThumbRowEndX, kViewBarY + dy - 3, 15, 6};
    return count([](int r, int g, int b) { return r > 40 && r < 160 && std::abs(r - g) < 20 && std::abs(g - b) < 20; },
                 row_end);
  };
  EXPECT_GT(lit(kThumbSmallDy), lit(kThumbMediumDy));
  key("Escape");
}

// The pictures of the timeline: the filmstrip shows each whole frame (the white page under
// the stroke), each drawing's cell its own picture; a hidden paper leaves every frame's
// picture, which comes back when it shows again; a drawing dragged to another frame takes
// its picture along.
TEST_F(TimelineControlsWindow, TheFilmstripAndTheCelsShowTheirPictures) {
  // Every stroke and every change of the paper draws the frames' pictures again from the whole
  // canvas: a quarter of the preset's pixels shows them as well.
  new_animation_canvas(1024);
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  click(kNewFrameX, kViewBarY);
  // A patch of ink wide enough to show in a picture a few dozen pixels across.
  for (int row = 0; row < 14; ++row) drag(kStroke[0], kStroke[1] + row * 4, kStroke[0] + 120, kStroke[1] + row * 4);
  ASSERT_TRUE(eventually([&] { return ink() > 40; })) << "the ink shows on frame 2";
  for (int i = 0; i < 5; ++i) click(kZoomIn[0], kZoomIn[1]);
  click(kFilmstripSwitch[0], kFilmstripSwitch[1]);
  // Inside a frame's picture in the filmstrip, and inside a drawing's in its layer row (the
  // top band of it, above where a held frame's bar runs); the paper's row is the one below.
  const auto column_middle = [](int frame) { return kFirstColumnX - kColumnWidth / 2 + frame * kZoomedColumn + kZoomedColumn / 2; };
  const auto strip_picture = [&](int frame) { return std::array<int, 4>{column_middle(frame) - 15, 497, 30, 30}; };
  const auto cel_picture = [&](int frame, int row_top) { return std::array<int, 4>{column_middle(frame) - 12, row_top + 8, 24, 24}; };
  const auto cel_top_band = [&](int frame) { return std::array<int, 4>{column_middle(frame) - 12, 566, 24, 9}; };
  constexpr int kLayerRowTop = 559, kPaperRowTop = 601;
  const auto whites = [&](const std::array<int, 4>& rect) {
    return count([](int r, int g, int b) { return r > 235 && g > 235 && b > 235; }, rect);
  };
  const auto inked = [&](const std::array<int, 4>& rect) {
    return count([](int r, int g, int b) { return r < 60 && g < 60 && b < 60; }, rect);
  };
  // The checkerboard behind a picture's clear pixels.
  const auto checkered = [&](const std::array<int, 4>& rect) {
    return count([](int r, int g, int b) { return r > 70 && r < 130 && std::abs(r - g) < 10 && std::abs(g - b) < 10; }, rect);
  };
  const auto stroke_at = [&](int frame) {
    return checkered(cel_picture(frame, kLayerRowTop)) > 0 && inked(cel_picture(frame, kLayerRowTop)) > 0;
  };
  EXPECT_TRUE(eventually([&] { return whites(strip_picture(0)) > 20 && whites(strip_picture(1)) > 20; }))
      << "both frames show the page in the filmstrip";
  EXPECT_TRUE(eventually([&] { return whites(cel_picture(0, kPaperRowTop)) > 20; })) << "the paper's drawing shows in its cell";
  EXPECT_TRUE(eventually([&] { return stroke_at(1); })) << "the stroke shows in frame 2's cell";
  EXPECT_TRUE(checkered(cel_picture(0, kLayerRowTop)) > 0 && inked(cel_picture(0, kLayerRowTop)) == 0)
      << "frame 1's drawing is blank";
  hover(kTimelineBlank[0], kTimelineBlank[1]);
  shot("timeline_filmstrip");

  click(kPaperX, kBarY - kFilmstripHeight);
  EXPECT_TRUE(eventually([&] { return whites(strip_picture(0)) == 0 && whites(strip_picture(1)) == 0; }))
      << "a hidden paper leaves the frames' pictures";
  shot("timeline_filmstrip_paper_hidden");
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return whites(strip_picture(0)) > 20 && whites(strip_picture(1)) > 20; }))
      << "undo shows the paper in them again";

  // Frame 2's drawing dragged onto a new third frame: its picture goes along and frame 2
  // holds frame 1's drawing; one undo puts it back.
  click(kNewFrameX, kViewBarY - kFilmstripHeight);
  key("comma");
  drag(column_middle(1), kLayerRowY, column_middle(2), kLayerRowY);
  EXPECT_TRUE(eventually([&] { return stroke_at(2) && checkered(cel_top_band(1)) == 0; })) << "the drawing moved to frame 3";
  shot("timeline_drawing_moved");
  click(kTimelineBlank[0], kTimelineBlank[1]);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return stroke_at(1) && !stroke_at(2); })) << "one undo moves it back";
}

// A folder made from the active layer gets a row over it in the timeline, the layer's row
// indented under it; closing the folder there leaves the layer's row out, opening it brings
// the row back.
TEST_F(TimelineControlsWindow, FoldersListTheirLayersUnderThemAndCloseOverThem) {
  new_animation_canvas();
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  constexpr std::array<int, 2> kNewLayer{995, 288}, kNewMenu{1022, 288}, kFolderFromSelected{1105, 442};
  constexpr std::array<int, 2> kFolderCaret{22, kLayerRowY + 7};
  // The active row's accent bar along the names' left edge, on the second row.
  const std::array<int, 4> second_row_bar{6, kLayerRowY + 42, 3, 20};
  const auto active_second = [&] { return count([](int r, int g, int b) { return b > r + 40 && g > r + 30; }, second_row_bar); };
  click(kNewLayer[0], kNewLayer[1]);
  click(kNewMenu[0], kNewMenu[1]);
  click(kFolderFromSelected[0], kFolderFromSelected[1]);
  EXPECT_TRUE(eventually([&] { return active_second() > 0; })) << "the folder's row sits over the active layer's";
  shot("timeline_folder");
  click(kFolderCaret[0], kFolderCaret[1]);
  EXPECT_TRUE(eventually([&] { return active_second() == 0; })) << "a closed folder leaves its layer's row out";
  shot("timeline_folder_closed");
  click(kFolderCaret[0], kFolderCaret[1]);
  EXPECT_TRUE(eventually([&] { return active_second() > 0; })) << "opened again, the row is back";
}

// Playing under "Every frame" keeps each frame shown and, on later loops, puts it back on
// the canvas: the blank first frame and the stroke of the second keep taking turns.
TEST_F(TimelineControlsWindow, EveryFramePlaybackShowsEachFramesOwnPictureOnLaterLoops) {
  ASSERT_NO_FATAL_FAILURE(stroke_on_a_second_frame());
  const int stroke = ink();
  constexpr int kEveryFrameX = 504, kPlayX = 84, kStopX = 115;
  // The window's own thread (its id is the program's).
  const auto window_nice = [&] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(program->pid)); };
  const int resting = window_nice();
  click(kEveryFrameX, kBarY);
  click(kPlayX, kBarY);
  int blank = 0, drawn = 0, torn = 0;
  EXPECT_TRUE(eventually([&] {
    const int now = ink();
    (now == 0 ? blank : now > stroke * 9 / 10 && now < stroke * 11 / 10 ? drawn : torn) += 1;
    return blank >= 8 && drawn >= 8;
  })) << "both frames keep showing: " << blank << " blank, " << drawn << " with the stroke";
  EXPECT_EQ(torn, 0) << "a frame put back shows all of its stroke or none";
  // Where this user may raise it (here, with privileges), the window runs above other programs' work while it plays.
  if (::geteuid() == 0) EXPECT_LT(window_nice(), resting) << "playing, the window's thread is raised";
  shot("timeline_every_frame_playing");
  click(kStopX, kBarY);
  EXPECT_TRUE(eventually([&] { return window_nice() == resting; })) << "stopped, the window's thread is back where it was";
}

// The playback policy, the loop mode and the onion skin change no frame: the bar's "N of M
// cached" readout reads the same after switching each away and back as before (read back from the window: a
// readout of no frames kept differs from it). The onion ghosts are on, so that at rest no
// frame is made or kept meanwhile: only playing fills the cache.
TEST_F(TimelineControlsWindow, ThePlaybackModesKeepTheCachedFrames) {
  constexpr int kEveryFrameX = 504, kRealTimeX = 444, kPlayX = 84, kStopX = 115, kLoopX = 290;
  // The readout, right of the frame and time text (the other texts there stay while stopped).
  const std::array<int, 4> readout_box{700, kBarY - 9, 420, 18};
  const auto readout = [&] {
    hover(kTimelineBlank[0], kTimelineBlank[1]);  // no tooltip over it
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(x, std::stoul(window), readout_box[0], readout_box[1], readout_box[2], readout_box[3],
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int py = 0; py < readout_box[3]; ++py)
      for (int px = 0; px < readout_box[2]; ++px) pixels.push_back(XGetPixel(image, px, py));
    XDestroyImage(image);
    return pixels;
  };
  new_animation_canvas();
  ASSERT_TRUE(eventually([&] { return white() > 20000; })) << "the white page of a new canvas shows";
  click(kOnionX, kBarY);
  for (int i = 0; i < 4; ++i) click(kNewFrameX, kViewBarY);
  click(kEveryFrameX, kBarY);
  const std::vector<unsigned long> none_kept = readout();
  shot("timeline_cache_empty");
  click(kPlayX, kBarY);
  std::this_thread::sleep_for(3s);  // a few passes over the five frames
  click(kStopX, kBarY);
  const std::vector<unsigned long> kept = readout();
  shot("timeline_cache_kept");
  ASSERT_FALSE(kept.empty());
  ASSERT_NE(kept, none_kept) << "playing kept frames";
  click(kRealTimeX, kBarY);
  shot("timeline_cache_real_time");
  EXPECT_EQ(readout(), kept) << "Real time kept every frame";
  click(kOnceX, kBarY);
  click(kLoopX, kBarY);
  EXPECT_EQ(readout(), kept) << "the loop modes kept every frame";
  click(kEveryFrameX, kBarY);
  EXPECT_EQ(readout(), kept) << "Every frame again kept every frame";
  click(kOnionX, kBarY);
  click(kOnionX, kBarY);
  EXPECT_EQ(readout(), kept) << "the onion skin off and on again kept every frame";
  shot("timeline_cache_after_switches");
}

}  // namespace
}  // namespace quoril
