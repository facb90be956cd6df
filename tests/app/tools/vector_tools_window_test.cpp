// The vector tools as a user meets them in the real window, on a private virtual display with
// synthetic input (xdotool): in the Vector mode the Rectangle, Ellipse, Star and Pen tools draw
// objects that the saved file keeps (count, kinds, bounds); the Selection tool moves one, the
// Direct Selection tool moves an anchor, opens a live ellipse with its angle handle, rounds a
// corner with its widget (an unselected live shape's too), drags a segment, and selects a
// path's body without dragging it (Alt climbs to its group), Scale strokes widens a scaled stroke, the Pen edits paths, Shape Builder, Knife, Scissors,
// Rotate, Pencil, Vector Brush, Join, Width and the Vector Eraser change what is selected, the
// Pencil reshapes the selected path, the Transform menu scrubs a rotation, held gestures read
// their measures and an adding marquee its badge,
// Escape drops a Pen path or a held drag, a save during a held move keeps it, Alt copies a child moved
// inside an isolated group, the arrow keys nudge, Reflect mirrors, the Outline
// view shows paths only, the Nodes commands smooth and break a picked anchor, a box handle scales the selection, the
// Gradient tool places and drags an axis (Escape drops it, a tool change applies it), a held
// drag shows its result on the canvas (a single moved object drawn on its own over its layer),
// and undo takes a gesture back whole. Set QUORIL_TEST_SHOTS to a folder to keep
// screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "app/canvas/view_aids_host.h"
#include "app/documents/document_open.h"
#include "app/live_document.h"
#include "document/layers.h"
#include "document/view_aids.h"
#include "ui/real_display.h"
#include "tools/vector/gradient_drag.h"
#include "tools/vector/group_isolation.h"
#include "vector/geometry/cubic_runs.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include "app/mode_switch.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

constexpr std::uint32_t kWidth = 400, kHeight = 300;
// A paper colour the interface does not use, to find the canvas on the screen.
constexpr std::uint8_t kPaper[3] = {250, 236, 180};
// The window's offset in the root window.
constexpr int kWindowX = 160, kWindowY = 100;
constexpr std::array<int, 2> kVectorToolsVectorMode{1128, 14};
// The Transform menu's Scale strokes checkbox, window pixels.
constexpr int kScaleStrokesBox[] = {733, 205};

void write_paper_document(const std::filesystem::path& path) {
  DocFile doc = test::blank_doc_file(kWidth, kHeight);
  LayerData paper;
  paper.id = 0;
  paper.name = "Paper";
  const std::size_t tiles = ((kWidth + 255) / 256) * ((kHeight + 255) / 256);
  paper.tiles.assign(tiles, test::solid_tile_blob(kPaper[0], kPaper[1], kPaper[2]));
  doc.layers.push_back(std::move(paper));
  test::write_doc_file(path, std::move(doc));
}

// The root-window box of the pixels showing the paper colour exactly.
std::optional<std::array<int, 4>> colour_box(Screen& screen, const std::uint8_t (&rgb)[3]) {
  return test::colour_box_on_root(screen.display, {rgb[0], rgb[1], rgb[2]});
}

struct VectorToolsWindow : test::ProgramWindow {
  VectorToolsWindow() : ProgramWindow("quoril-vector-tools-window") {}
  std::filesystem::path path = folder.path / "drawing.quoril";
  std::array<int, 4> canvas{};  // the paper's box, root pixels

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    write_paper_document(path);
  }
  // Window point of a canvas point.
  std::array<int, 2> at(float x, float y) const {
    const float sx = float(canvas[2] - canvas[0] + 1) / kWidth, sy = float(canvas[3] - canvas[1] + 1) / kHeight;
    return {int(std::lround(canvas[0] + x * sx)) - kWindowX, int(std::lround(canvas[1] + y * sy)) - kWindowY};
  }
  void drag_canvas(float x0, float y0, float x1, float y1) {
    const auto a = at(x0, y0), b = at(x1, y1);
    drag(a[0], a[1], b[0], b[1]);
  }
  // xdotool's words for a press at window point `a` and `steps` even moves to `b`, each
  // followed by a pause of `pause` (xdotool's sleep, seconds); the button stays held.
  std::string press_and_move(std::array<int, 2> a, std::array<int, 2> b, int steps, const char* pause) const {
    std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(a[0]) + " " +
                      std::to_string(a[1]) + " mousedown 1";
    for (int i = 1; i <= steps; ++i)
      cmd += " mousemove --window " + window + " " + std::to_string(a[0] + (b[0] - a[0]) * i / steps) + " " +
             std::to_string(a[1] + (b[1] - a[1]) * i / steps) + " sleep " + pause;
    return cmd;
  }
  // A press at one canvas point and moves to another, the button still held.
  void hold_drag(float x0, float y0, float x1, float y1) {
    run(display.name, press_and_move(at(x0, y0), at(x1, y1), 8, "0.03"));
    settle();
  }
  void click_canvas(float x, float y) {
    const auto a = at(x, y);
    click(a[0], a[1]);
  }
  // The pointer moved over a canvas point without a button.
  void hover_canvas(float x, float y) {
    const auto w = at(x, y);
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(w[0]) + " " + std::to_string(w[1]));
    settle();
  }
  // Whether the screen shows the bare paper at a canvas point.
  bool paper_at(Screen& screen, float x, float y) const {
    const auto w = at(x, y);
    XImage* image = XGetImage(screen.display, DefaultRootWindow(screen.display), w[0] + kWindowX, w[1] + kWindowY, 1, 1,
                              AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return int((p >> 16) & 0xFF) == kPaper[0] && int((p >> 8) & 0xFF) == kPaper[1] && int(p & 0xFF) == kPaper[2];
  }
  // The grey level the screen shows at a canvas point (the mean of its channels).
  int grey_at(Screen& screen, float x, float y) const {
    const auto w = at(x, y);
    XImage* image = XGetImage(screen.display, DefaultRootWindow(screen.display), w[0] + kWindowX, w[1] + kWindowY, 1, 1,
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
  }
  // The root pixel (0xRRGGBB) a window offset away from a canvas point; 0 when unread.
  unsigned long pixel_beside(Screen& screen, float x, float y, int dx, int dy) const {
    const auto w = at(x, y);
    XImage* image = XGetImage(screen.display, DefaultRootWindow(screen.display), w[0] + kWindowX + dx,
                              w[1] + kWindowY + dy, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }
  // The grey level (the mean of the channels) a window offset away from a canvas point.
  int grey_beside(Screen& screen, float x, float y, int dx, int dy) const {
    const unsigned long p = pixel_beside(screen, x, y, dx, dy);
    return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
  }
  // Opens the document, switches to the Vector mode and finds the canvas.
  void open_in_vector_mode(Screen& screen) {
    start_with(path);
    ASSERT_TRUE(eventually([&] { return colour_box(screen, kPaper).has_value(); })) << "the paper never showed";
    ASSERT_TRUE(test::switch_this_document(*this, screen.display, kVectorToolsVectorMode, "vector"));
    const auto box = colour_box(screen, kPaper);
    ASSERT_TRUE(box) << "the paper left the screen";
    canvas = *box;
  }
  // Saves with Ctrl+S and reads the file back: every object of its graphic layers, top level
  // first, with its bounds on the canvas.
  struct Saved {
    std::string name;
    bool live = false;
    BoundsRect bounds{};
    std::size_t anchors = 0, subpaths = 0;
    std::vector<AnchorKind> kinds;  // of the first sub-path
    bool closed = false;
    VectorPoint first_anchor{};     // on the canvas
    float stroke_width = 0;         // of the first stroke row
    std::size_t width_points = 0;   // of its width profile
    std::optional<GradientAxis> fill_axis;  // of a gradient first fill, on the canvas
  };
  // Saves with Ctrl+S and opens the file into `fake`; false when it did not open.
  bool save_and_reopen(test::FakeApp& fake) {
    const auto written = std::filesystem::last_write_time(path);
    key("ctrl+s");
    // The save puts the file in place whole (a rename): once its time changed it reads back whole.
    EXPECT_TRUE(eventually([&] { return std::filesystem::last_write_time(path) != written; })) << "nothing was saved";
    open_path(fake.app, path, OpenedBy::Command);
    if (!fake.app.live) ADD_FAILURE() << "the saved file did not open";
    return fake.app.live != nullptr;
  }
  // The saved file's top-level nodes of its graphic layers and its guides.
  struct SavedTree {
    VectorNodeList nodes;
    std::vector<Guide> guides;
  };
  SavedTree saved_tree() {
    test::FakeApp fake;
    SavedTree out;
    if (!save_and_reopen(fake)) return out;
    for (const Layer& layer : fake.app.live->content.layers_state.layers)
      if (layer.graphic) out.nodes.insert(out.nodes.end(), layer.graphic->nodes.begin(), layer.graphic->nodes.end());
    if (const ViewAids* aids = live_view_aids(fake.app)) out.guides = aids->guides;
    return out;
  }
  std::vector<Saved> saved_objects() {
    test::FakeApp fake;
    std::vector<Saved> out;
    if (!save_and_reopen(fake)) return out;
    for (const Layer& layer : fake.app.live->content.layers_state.layers) {
      if (!layer.graphic) continue;
      for (const VectorNodeRef& n : layer.graphic->nodes) {
        const VectorObject* o = n->object();
        if (o == nullptr) continue;
        Saved s;
        s.name = o->name;
        s.live = o->live.has_value();
        s.bounds = object_bounds(*o, o->transform).value_or(BoundsRect{});
        for (const SubPath& sp : o->subpaths) s.anchors += sp.anchors.size();
        s.subpaths = o->subpaths.size();
        if (!o->subpaths.empty() && !o->subpaths[0].anchors.empty())
          s.first_anchor = apply_transform(o->transform, o->subpaths[0].anchors[0].pos);
        s.closed = !o->subpaths.empty() && o->subpaths[0].closed;
        if (!o->subpaths.empty())
          for (const Anchor& a : o->subpaths[0].anchors) s.kinds.push_back(a.kind);
        for (const AppearanceItem& row : o->appearance.rows)
          if (row.kind == AppearanceRowKind::Stroke) {
            s.stroke_width = row.width;
            s.width_points = row.width_profile ? row.width_profile->size() : 0;
            break;
          }
        s.fill_axis = gradient_axis_of(*o, o->transform, PaintTarget::Fill);
        out.push_back(std::move(s));
      }
    }
    return out;
  }
};

void expect_bounds(const BoundsRect& got, const BoundsRect& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1.5f) << what << " bound " << i;
}

TEST_F(VectorToolsWindow, ShapesAndAPenPathAreDrawnEditedAndUndone) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());

  // Drawn: a rectangle, an ellipse and a star by dragging, a closed Pen path by clicks.
  key("m");
  drag_canvas(40, 40, 140, 100);
  key("l");
  drag_canvas(200, 40, 300, 120);
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'star'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  shot("vector_tools_star_options");
  drag_canvas(40, 160, 120, 240);
  key("p");
  click_canvas(200, 200);
  std::this_thread::sleep_for(400ms);  // not a double-click
  click_canvas(300, 200);
  std::this_thread::sleep_for(400ms);
  drag_canvas(250, 270, 280, 270);  // a smooth anchor, its handle pulled to the right
  std::this_thread::sleep_for(400ms);
  click_canvas(200, 200);  // on the first anchor: the path closes
  // A path begun and thrown away with Escape leaves nothing.
  click_canvas(40, 280);
  std::this_thread::sleep_for(400ms);
  click_canvas(120, 280);
  shot("vector_tools_pen_open");
  key("Escape");
  shot("vector_tools_drawn");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 4u) << "four drawings, and nothing from the path Escape dropped";
    EXPECT_EQ(objects[0].name, "Rectangle 1");
    EXPECT_TRUE(objects[0].live);
    expect_bounds(objects[0].bounds, {40, 40, 140, 100}, "the rectangle");
    EXPECT_EQ(objects[1].name, "Ellipse 1");
    EXPECT_TRUE(objects[1].live);
    expect_bounds(objects[1].bounds, {200, 40, 300, 120}, "the ellipse");
    EXPECT_EQ(objects[2].name, "Star 1");
    EXPECT_EQ(objects[2].anchors, 10u);
    EXPECT_EQ(objects[3].name, "Path 1");
    EXPECT_FALSE(objects[3].live);
    EXPECT_EQ(objects[3].anchors, 3u);
    EXPECT_TRUE(objects[3].closed) << "the press on the first anchor closed the path";
    EXPECT_EQ(objects[3].kinds, (std::vector{AnchorKind::Corner, AnchorKind::Corner, AnchorKind::Smooth}))
        << "a click places a corner, a drag a smooth anchor";
    expect_bounds(objects[3].bounds, {200, 200, 300, 270}, "the path");
  }

  // Edited: the Selection tool moves the rectangle, Direct Selection drags the ellipse's
  // right anchor (the ellipse becomes a plain path); one undo takes back only that drag.
  key("v");
  drag_canvas(90, 70, 140, 100);
  key("a");
  drag_canvas(300, 80, 340, 80);
  shot("vector_tools_edited");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 4u);
    expect_bounds(objects[0].bounds, {90, 70, 190, 130}, "the moved rectangle");
    EXPECT_TRUE(objects[0].live) << "a moved shape stays live";
    EXPECT_FALSE(objects[1].live) << "an anchor drag makes the ellipse a path";
    EXPECT_NEAR(objects[1].bounds[2], 340, 1.5f);
  }
  key("ctrl+z");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_TRUE(objects[1].live) << "undo brings the live ellipse back";
    expect_bounds(objects[1].bounds, {200, 40, 300, 120}, "the ellipse after undo");
    expect_bounds(objects[0].bounds, {90, 70, 190, 130}, "the rectangle keeps its move");
  }
  // The Pen edits what it presses on: a segment gets an anchor, an anchor goes.
  key("p");
  click_canvas(140, 70);
  std::this_thread::sleep_for(400ms);
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 4u) << "a press on a segment starts no new path";
    EXPECT_EQ(objects[0].anchors, 5u) << "the press on the top edge added an anchor";
    EXPECT_FALSE(objects[0].live);
  }
  click_canvas(90, 130);
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].anchors, 4u) << "the press on a corner deleted it";
  }
  EXPECT_EQ(program->terminate(), 0);
}

// Ctrl+Z while a Pen path is being drawn takes back its last anchor, not the document's last
// step; the path then finishes with what is left, as one undo step of its own.
TEST_F(VectorToolsWindow, UndoWhileDrawingAPenPathTakesBackOneAnchor) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("m");
  drag_canvas(40, 40, 140, 100);  // a drawing the Undo must not take
  key("p");
  click_canvas(200, 60);
  std::this_thread::sleep_for(400ms);  // not a double-click
  click_canvas(300, 60);
  std::this_thread::sleep_for(400ms);
  click_canvas(300, 200);
  std::this_thread::sleep_for(400ms);
  shot("vector_tools_pen_three_anchors");
  key("ctrl+z");
  shot("vector_tools_pen_undo_one_anchor");
  key("v");  // a tool change finishes the path open
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u) << "the rectangle stays and the path is placed";
    expect_bounds(objects[0].bounds, {40, 40, 140, 100}, "the rectangle");
    EXPECT_EQ(objects[1].anchors, 2u) << "one anchor went";
    EXPECT_FALSE(objects[1].closed);
    expect_bounds(objects[1].bounds, {200, 60, 300, 60}, "the path");
  }
  key("ctrl+z");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u) << "the placed path is one undo step";
    EXPECT_EQ(objects[0].name, "Rectangle 1");
  }
  EXPECT_EQ(program->terminate(), 0);
}

// The object whose bounds lie within 1.5 units of `box`, if any.
const VectorToolsWindow::Saved* find_box(const std::vector<VectorToolsWindow::Saved>& objects, const BoundsRect& box) {
  for (const auto& o : objects) {
    bool near = true;
    for (int i = 0; i < 4; ++i) near = near && std::fabs(o.bounds[i] - box[i]) <= 1.5f;
    if (near) return &o;
  }
  return nullptr;
}

TEST_F(VectorToolsWindow, ShapeBuilderKnifeScissorsAndRotateChangeTheSavedObjects) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("m");
  drag_canvas(40, 40, 140, 140);
  drag_canvas(100, 40, 200, 140);  // overlaps the first
  drag_canvas(300, 40, 380, 120);
  drag_canvas(300, 180, 380, 220);

  // Both overlapping squares selected with a marquee, merged by one Shape Builder drag.
  key("v");
  drag_canvas(20, 20, 220, 160);
  key("shift+m");
  // Hovering over where the squares overlap outlines that region (a 2-point line over the
  // squares' own 1-point outlines); over empty canvas nothing is outlined.
  const auto blue_near_overlap = [&] {
    const auto a = at(96, 60), b = at(144, 120);
    XImage* image = XGetImage(screen.display, DefaultRootWindow(screen.display), a[0] + kWindowX, a[1] + kWindowY,
                              b[0] - a[0], b[1] - a[1], AllPlanes, ZPixmap);
    if (!image) return 0;
    int n = 0;
    for (int y = 0; y < b[1] - a[1]; ++y)
      for (int x = 0; x < b[0] - a[0]; ++x) {
        const unsigned long px = XGetPixel(image, x, y);
        const int r = int((px >> 16) & 0xFF), g = int((px >> 8) & 0xFF), bl = int(px & 0xFF);
        n += r < 60 && g > 120 && g < 170 && bl > 235;  // the outline colour itself, not a blend
      }
    XDestroyImage(image);
    return n;
  };
  hover_canvas(260, 250);
  const int unlit = blue_near_overlap();
  hover_canvas(120, 90);
  EXPECT_TRUE(eventually([&] { return blue_near_overlap() > unlit + 40; })) << "the hovered region was not outlined: " << blue_near_overlap() << " blue points against " << unlit;
  shot("vector_tools_shape_builder_hover");
  hover_canvas(260, 250);
  EXPECT_TRUE(eventually([&] { return blue_near_overlap() <= unlit + 5; })) << "the outline stayed off the regions";
  drag_canvas(60, 90, 180, 90);
  shot("vector_tools_shape_builder");
  {
    const auto objects = saved_objects();
    EXPECT_EQ(objects.size(), 3u) << "the two squares became one shape";
    EXPECT_TRUE(find_box(objects, {40, 40, 200, 140})) << "the merged shape spans both squares";
  }
  // The Knife cuts the selected merged shape in two along its drag.
  key("k");
  drag_canvas(120, 20, 120, 160);
  shot("vector_tools_knife");
  {
    const auto objects = saved_objects();
    EXPECT_EQ(objects.size(), 4u) << "the knife made two pieces of the merged shape";
    EXPECT_TRUE(find_box(objects, {40, 40, 120, 140})) << "the left piece";
    EXPECT_TRUE(find_box(objects, {120, 40, 200, 140})) << "the right piece";
  }
  // Scissors open the closed square where its top edge is clicked.
  key("c");
  click_canvas(340, 40);
  // Rotate turns the lower rectangle a quarter turn about its centre.
  key("v");
  click_canvas(340, 200);
  key("r");
  drag_canvas(375, 200, 340, 235);
  shot("vector_tools_rotated");
  {
    const auto objects = saved_objects();
    const auto* opened = find_box(objects, {300, 40, 380, 120});
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->closed) << "the scissors opened the square";
    EXPECT_TRUE(find_box(objects, {320, 160, 360, 240})) << "the rectangle stands upright after the turn";
  }
  // The Pencil and the Vector Brush draw paths along their drags.
  key("n");
  drag_canvas(20, 260, 200, 290);
  key("b");
  drag_canvas(220, 250, 390, 280);
  shot("vector_tools_freehand");
  std::size_t before_join = 0;
  {
    const auto objects = saved_objects();
    before_join = objects.size();
    const auto* pencil = find_box(objects, {20, 260, 200, 290});
    ASSERT_TRUE(pencil) << "the Pencil drew nothing along its drag";
    EXPECT_EQ(pencil->name.rfind("Path ", 0), 0u);
    EXPECT_FALSE(pencil->closed);
    const auto* brush = find_box(objects, {220, 250, 390, 280});
    ASSERT_TRUE(brush) << "the Vector Brush drew nothing along its drag";
    EXPECT_EQ(brush->name, "Brush path 1");
  }
  // Both open paths selected (the second with Shift), then joined into one by Ctrl+J.
  key("v");
  click_canvas(110, 275);
  const auto second = at(305, 265);
  run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(second[0]) + " " +
                        std::to_string(second[1]) + " keydown shift click 1 keyup shift");
  settle();
  key("ctrl+j");
  shot("vector_tools_joined");
  std::pair<float, std::size_t> plain_width{-1.0f, 0};
  {
    const auto objects = saved_objects();
    EXPECT_EQ(objects.size(), before_join - 1) << "the two paths became one";
    const auto* joined = find_box(objects, {20, 250, 390, 290});
    ASSERT_TRUE(joined) << "the joined path runs from one to the other";
    plain_width = {joined->stroke_width, joined->width_points};
  }
  // The Width tool widens the joined path where it is dragged across. A held drag dropped
  // with Escape first leaves the stroke as it was: the one undo after the real drag must
  // reach the joined path's plain width, not a step Escape wrote.
  const auto width_of_joined = [&] {
    const auto objects = saved_objects();
    const auto* joined = find_box(objects, {20, 250, 390, 290});
    return joined ? std::pair{joined->stroke_width, joined->width_points} : std::pair{-1.0f, std::size_t{0}};
  };
  key("shift+w");
  hold_drag(110, 275, 113, 295);
  run(display.name, "xdotool key Escape");
  settle();
  run(display.name, "xdotool mouseup 1");
  settle();
  drag_canvas(110, 275, 113, 295);
  shot("vector_tools_width");
  {
    const auto widened = width_of_joined();
    EXPECT_GT(widened.first, 20.0f) << "a drag 20 units across makes the stroke about 40 wide there";
    EXPECT_GE(widened.second, 3u);
  }
  key("ctrl+z");
  EXPECT_EQ(width_of_joined(), plain_width) << "one undo takes the Width drag back whole, and Escape wrote nothing";
  // Hovering over the stroke marks the spot a press would take, across the stroke's width.
  const auto magenta_near = [&](float x, float y) {
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const unsigned long p = pixel_beside(screen, x, y, dx, dy);
        if (int((p >> 16) & 0xFF) > 200 && int((p >> 8) & 0xFF) < 80 && int(p & 0xFF) > 150) return true;
      }
    return false;
  };
  hover_canvas(110, 274);
  EXPECT_TRUE(eventually([&] { return magenta_near(110, 274); })) << "the hovered width spot is not marked";
  shot("vector_tools_width_hover");
  // The Vector Eraser takes a band 16 units wide out of the selected upright rectangle.
  key("v");
  click_canvas(340, 220);
  key("e");
  drag_canvas(300, 200, 395, 200);
  shot("vector_tools_erased");
  {
    const auto objects = saved_objects();
    const auto* erased = find_box(objects, {320, 160, 360, 240});
    ASSERT_TRUE(erased) << "the erased rectangle keeps its outer bounds";
    EXPECT_EQ(erased->subpaths, 2u) << "a band through the middle leaves two parts";
  }
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(VectorToolsWindow, EscapeDropsADragArrowsNudgeReflectMirrorsAndUpAddsSides) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("m");
  drag_canvas(100, 100, 200, 160);
  // A move begun with the Selection tool and dropped with Escape before the release. While
  // the button is held the canvas paints the rectangle where the drag puts it.
  key("v");
  ASSERT_TRUE(eventually([&] { return !paper_at(screen, 120, 110); })) << "the rectangle was never drawn";
  hold_drag(150, 130, 250, 200);
  shot("vector_tools_drag_held");
  EXPECT_TRUE(eventually([&] { return paper_at(screen, 120, 110) && !paper_at(screen, 280, 220); }))
      << "the held drag showed no live result";
  // The selection's frame goes with the move: the white of its corner handle at the moved corner.
  EXPECT_TRUE(eventually([&] { return grey_beside(screen, 200, 170, -2, -2) == 255; }))
      << "the selection's frame stayed behind the move";
  // Without --clearmodifiers, which would let go of the held button first.
  run(display.name, "xdotool key Escape");
  settle();
  run(display.name, "xdotool mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return !paper_at(screen, 120, 110) && paper_at(screen, 280, 220); }))
      << "Escape left the preview on the canvas";
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u);
    expect_bounds(objects[0].bounds, {100, 100, 200, 160}, "the rectangle after Escape");
  }
  // Saving while the move still holds its object lifted puts the object back where the press
  // found it, with no undo step: the file keeps the old place and the release moves nothing.
  {
    hold_drag(150, 130, 250, 200);
    run(display.name, "xdotool key ctrl+s");
    settle();
    EXPECT_TRUE(eventually([&] { return !paper_at(screen, 120, 110) && paper_at(screen, 280, 220); }))
        << "the save left the held move on the canvas";
    run(display.name, "xdotool mousemove_relative 20 20 mouseup 1");
    settle();
    EXPECT_TRUE(eventually([&] { return !paper_at(screen, 120, 110) && paper_at(screen, 280, 220); }))
        << "the release after the save moved the rectangle";
    shot("vector_tools_drag_saved");
    {
      test::FakeApp fake;
      std::this_thread::sleep_for(300ms);
      open_path(fake.app, path, OpenedBy::Command);
      ASSERT_TRUE(fake.app.live) << "the file saved during the move did not open";
      const VectorObject* kept = nullptr;
      for (const Layer& layer : fake.app.live->content.layers_state.layers)
        if (layer.graphic && !layer.graphic->nodes.empty()) kept = layer.graphic->nodes[0]->object();
      ASSERT_NE(kept, nullptr);
      expect_bounds(object_bounds(*kept, kept->transform).value_or(BoundsRect{}), {100, 100, 200, 160},
                    "the rectangle saved during its move");
    }
  }
  // Alt held as a move starts drags a copy and leaves the original where it was, one undo step.
  {
    const auto a = at(150, 130), b = at(250, 130);
    std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(a[0]) + " " +
                      std::to_string(a[1]) + " keydown alt mousedown 1";
    for (int i = 1; i <= 8; ++i)
      cmd += " mousemove --window " + window + " " + std::to_string(a[0] + (b[0] - a[0]) * i / 8) + " " +
             std::to_string(a[1]) + " sleep 0.03";
    run(display.name, cmd + " mouseup 1 keyup alt");
    settle();
    EXPECT_TRUE(eventually([&] { return !paper_at(screen, 120, 110) && !paper_at(screen, 280, 150); }))
        << "the copy or the original is missing on screen";
    shot("vector_tools_alt_drag_copy");
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_bounds(objects[0].bounds, {100, 100, 200, 160}, "the original after an Alt drag");
    expect_bounds(objects[1].bounds, {200, 100, 300, 160}, "the copy an Alt drag leaves");
    key("ctrl+z");
    EXPECT_EQ(saved_objects().size(), 1u) << "one undo should take the copy away";
    click_canvas(150, 130);
  }
  // The arrow keys nudge the selected rectangle by one unit, ten with Shift: one step each.
  key("Right");
  key("shift+Down");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u);
    expect_bounds(objects[0].bounds, {101, 110, 201, 170}, "the nudged rectangle");
  }
  key("ctrl+z");
  {
    const auto objects = saved_objects();
    expect_bounds(objects[0].bounds, {101, 100, 201, 160}, "one undo takes back the Shift+Down step only");
    EXPECT_NEAR(objects[0].first_anchor[0], 101, 1.5f);
  }
  // Reflect Horizontally mirrors it about its centre: the first corner goes to the right.
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'reflect horizontally'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  {
    const auto objects = saved_objects();
    expect_bounds(objects[0].bounds, {101, 100, 201, 160}, "the reflected rectangle");
    EXPECT_NEAR(objects[0].first_anchor[0], 201, 1.5f) << "the rectangle was not reflected";
  }
  // The Nodes commands on one anchor picked with Direct Selection: Smooth Anchors turns the
  // live rectangle into a path with a smooth anchor, Break at Selected Anchors opens it there.
  key("a");
  click_canvas(101, 160);
  const auto palette_command = [&](const char* command) {
    key("ctrl+k");
    run(display.name, std::string("xdotool type --delay 60 '") + command + "'");
    std::this_thread::sleep_for(500ms);
    key("Return");
  };
  palette_command("smooth anchors");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_FALSE(objects[0].live) << "an anchor edit makes the rectangle a path";
    EXPECT_TRUE(objects[0].closed);
    EXPECT_EQ(std::count(objects[0].kinds.begin(), objects[0].kinds.end(), AnchorKind::Smooth), 1);
  }
  palette_command("break at selected anchors");
  shot("vector_tools_anchor_break");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_FALSE(objects[0].closed) << "the break opened the path";
    EXPECT_EQ(objects[0].anchors, 5u) << "both ends of the opened path sit on the broken anchor";
  }
  // Up while a polygon is dragged out adds sides: five by default, seven after two presses.
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'polygon'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  hold_drag(260, 40, 340, 120);
  // Held still, the new polygon shows and the window rests until the next input. Up redraws
  // it: seven sides reach past the pentagon's right and left edges at mid-height.
  EXPECT_TRUE(program->settle(display.pid, 10s)) << "the window kept drawing while the new polygon was held still";
  EXPECT_TRUE(!paper_at(screen, 300, 85) && paper_at(screen, 335, 88) && paper_at(screen, 265, 88))
      << "the held pentagon was not shown";
  run(display.name, "xdotool key Up sleep 0.1 key Up");
  settle();
  EXPECT_TRUE(eventually([&] { return !paper_at(screen, 335, 88) && !paper_at(screen, 265, 88); }))
      << "the held polygon never showed its added sides";
  run(display.name, "xdotool mouseup 1");
  settle();
  shot("vector_tools_polygon");
  BoundsRect before{};
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1].name, "Polygon 1");
    EXPECT_EQ(objects[1].anchors, 7u);
    before = objects[1].bounds;
  }
  // Ctrl+Y shows the paths only, over a blank page: the paper's colour is gone until the
  // view is toggled back.
  key("ctrl+y");
  EXPECT_TRUE(eventually([&] { return !colour_box(screen, kPaper).has_value(); })) << "the outline view never showed";
  shot("vector_tools_outline_view");
  key("ctrl+y");
  EXPECT_TRUE(eventually([&] { return colour_box(screen, kPaper).has_value(); })) << "the paint never came back";
  // The Selection tool's corner handle scales the selected polygon about the opposite corner.
  key("v");
  shot("vector_tools_box_handles");
  drag_canvas(before[2], before[3], before[2] + 20, before[3] + 20);
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_bounds(objects[1].bounds, {before[0], before[1], before[2] + 20, before[3] + 20}, "the scaled polygon");
  }
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(VectorToolsWindow, ARightClickSelectsTheObjectUnderItAndEmptyCanvasKeepsTheSelection) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("m");
  drag_canvas(20, 20, 80, 80);
  drag_canvas(120, 20, 180, 80);
  drag_canvas(220, 20, 280, 80);  // drawn last: selected
  const auto right_click_then_delete = [&](float x, float y) {
    const auto w = at(x, y);
    run(display.name,
        "xdotool mousemove --window " + window + " " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " click 3");
    settle();
    shot("vector_tools_right_click");
    key("Escape");
    key("ctrl+k");
    run(display.name, "xdotool type --delay 60 'delete'");
    std::this_thread::sleep_for(500ms);
    key("Return");
  };
  right_click_then_delete(150, 200);  // empty canvas: the third rectangle stays selected
  right_click_then_delete(50, 50);    // on the first rectangle: it becomes the selection
  const auto objects = saved_objects();
  ASSERT_EQ(objects.size(), 1u);
  expect_bounds(objects[0].bounds, {120, 20, 180, 80}, "the rectangle left");
  EXPECT_EQ(program->terminate(), 0);
}

TEST_F(VectorToolsWindow, TheCurvatureToolDrawsASmoothPathAndJoinSelectedEndpointsClosesIt) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'curvature'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  // Three points, the middle one then dragged down, and Enter ends the path open.
  for (const VectorPoint p : {VectorPoint{60, 200}, VectorPoint{200, 100}, VectorPoint{340, 200}}) {
    click_canvas(p[0], p[1]);
    std::this_thread::sleep_for(400ms);  // not a double press
  }
  drag_canvas(200, 100, 200, 60);
  std::this_thread::sleep_for(400ms);
  shot("vector_tools_curvature");
  key("Return");
  const auto objects = saved_objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].name, "Path 1");
  EXPECT_EQ(objects[0].anchors, 3u);
  EXPECT_FALSE(objects[0].closed);
  EXPECT_EQ(objects[0].kinds, (std::vector{AnchorKind::Smooth, AnchorKind::Smooth, AnchorKind::Smooth}));
  EXPECT_NEAR(objects[0].bounds[1], 60, 2.0f) << "the dragged point is the top of the curve";
  EXPECT_NEAR(objects[0].first_anchor[0], 60, 1.5f);
  EXPECT_NEAR(objects[0].first_anchor[1], 200, 1.5f);
  // Its two ends picked with Direct Selection (the second with Shift): Join Selected
  // Endpoints closes the path.
  key("a");
  click_canvas(60, 200);
  const auto last = at(340, 200);
  run(display.name, "xdotool keydown shift mousemove --window " + window + " " + std::to_string(last[0]) + " " +
                        std::to_string(last[1]) + " click 1 keyup shift");
  settle();
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'join selected endpoints'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  shot("vector_tools_endpoints_joined");
  const auto joined = saved_objects();
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_TRUE(joined[0].closed) << "the two ends of one path close it";
  EXPECT_EQ(joined[0].anchors, 3u);
  EXPECT_EQ(program->terminate(), 0);
}

void expect_axis(const std::optional<GradientAxis>& got, VectorPoint start, VectorPoint end, const std::string& what) {
  ASSERT_TRUE(got) << what << ": the fill is no gradient";
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(got->start[i], start[i], 2.0f) << what << " start " << i;
    EXPECT_NEAR(got->end[i], end[i], 2.0f) << what << " end " << i;
  }
}

TEST_F(VectorToolsWindow, TheGradientToolPlacesAndDragsAnAxisLiveAsOneUndoStep) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  // The saved file's one object has its fill axis from `start` to `end`.
  const auto expect_saved_axis = [&](VectorPoint start, VectorPoint end, const std::string& what) {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u) << what;
    expect_axis(objects[0].fill_axis, start, end, what);
  };
  key("m");
  drag_canvas(40, 40, 240, 140);  // white fill: its gradient runs from white to black
  key("g");
  // A click on an object without a gradient gives it one across its bounds at mid height.
  click_canvas(140, 90);
  ASSERT_TRUE(eventually([&] { return grey_at(screen, 50, 100) > 200 && grey_at(screen, 230, 100) < 60; }))
      << "the click gave the rectangle no white-to-black gradient";
  shot("gradient_tool_clicked");
  expect_saved_axis({40, 90}, {240, 90}, "the clicked gradient");
  // A held drag from the right to the left shows the turned gradient before the release.
  hold_drag(220, 70, 60, 110);
  shot("gradient_tool_held");
  EXPECT_TRUE(eventually([&] { return grey_at(screen, 50, 120) < 60 && grey_at(screen, 230, 60) > 200; }))
      << "the held drag showed no live gradient";
  run(display.name, "xdotool mouseup 1");
  settle();
  expect_saved_axis({220, 70}, {60, 110}, "the dragged axis");
  // The end handle dragged up moves the end only; undo takes that drag back whole.
  drag_canvas(60, 110, 60, 50);
  shot("gradient_tool_end_moved");
  expect_saved_axis({220, 70}, {60, 50}, "the moved end");
  key("ctrl+z");
  expect_saved_axis({220, 70}, {60, 110}, "the axis after undo");
  // Escape in the middle of a drag of the end leaves the axis as it was. The key goes without
  // --clearmodifiers, which would let go of the held button first.
  hold_drag(60, 110, 240, 130);
  EXPECT_TRUE(eventually([&] { return grey_at(screen, 50, 120) > 200; })) << "the held end showed no live gradient";
  run(display.name, "xdotool key Escape");
  settle();
  run(display.name, "xdotool mouseup 1");
  settle();
  shot("gradient_tool_escaped");
  EXPECT_TRUE(eventually([&] { return grey_at(screen, 50, 120) < 60 && grey_at(screen, 230, 60) > 200; }))
      << "Escape left the dragged gradient on the canvas";
  // Choosing another tool in the middle of a drag applies the axis where the pointer is, as
  // one undo step.
  hold_drag(60, 110, 100, 130);
  run(display.name, "xdotool key v");
  settle();
  run(display.name, "xdotool mouseup 1");
  settle();
  expect_saved_axis({220, 70}, {100, 130}, "the axis when the tool changed");
  key("ctrl+z");
  expect_saved_axis({220, 70}, {60, 110}, "the axis after undoing the tool change's step");
  key("i");  // the Style Picker: its options bar offers what a press samples
  shot("style_picker_options");
  EXPECT_EQ(program->terminate(), 0);
}

// The children of the saved group with this id, by their bounds on the canvas.
std::vector<BoundsRect> saved_children(const VectorNodeList& nodes, std::uint64_t group_id) {
  std::vector<BoundsRect> out;
  const std::vector<std::uint64_t> path{group_id};
  const auto scope = resolve_isolation_path(nodes, path);
  if (!scope) return out;
  for (const VectorNodeRef& n : *scope->children)
    if (const auto b = isolated_nodes_bounds(nodes, path, {n->id()})) out.push_back(*b);
  return out;
}

TEST_F(VectorToolsWindow, ADoubleClickEditsAGroupInIsolationAndARulerDragAddsAGuide) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("m");
  drag_canvas(40, 40, 100, 100);
  drag_canvas(140, 40, 200, 100);
  key("v");
  drag_canvas(20, 20, 220, 120);  // a marquee over both
  // A press on the empty canvas between them, inside the selection's box, moves both.
  drag_canvas(120, 70, 120, 80);
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_bounds(objects[0].bounds, {40, 50, 100, 110}, "the left one moved with the selection");
    expect_bounds(objects[1].bounds, {140, 50, 200, 110}, "the right one moved with the selection");
  }
  key("ctrl+z");
  key("ctrl+g");
  std::uint64_t group_id = 0;
  {
    const auto tree = saved_tree();
    ASSERT_EQ(tree.nodes.size(), 1u);
    ASSERT_TRUE(tree.nodes[0]->group());
    group_id = tree.nodes[0]->id();
    EXPECT_EQ(saved_children(tree.nodes, group_id).size(), 2u);
  }
  // The saved file keeps the group alone at the top level, with `count` children, the listed
  // ones at these bounds.
  const auto expect_group = [&](std::size_t count, std::initializer_list<std::pair<std::size_t, BoundsRect>> boxes,
                                const std::string& what) {
    const auto tree = saved_tree();
    ASSERT_EQ(tree.nodes.size(), 1u) << what;
    const auto children = saved_children(tree.nodes, group_id);
    ASSERT_EQ(children.size(), count) << what;
    for (const auto& [i, box] : boxes) expect_bounds(children[i], box, what);
  };
  // A double click on the group enters it: a drag then moves one child, inside the group.
  const auto left = at(70, 70);
  double_click(left[0], left[1]);
  drag_canvas(70, 70, 70, 170);
  shot("vector_isolation_child_moved");
  expect_group(2, {{0, {40, 140, 100, 200}}, {1, {140, 40, 200, 100}}}, "one child moved inside its group");
  // A shape drawn while isolated joins the group.
  key("m");
  drag_canvas(250, 200, 300, 250);
  expect_group(3, {{2, {250, 200, 300, 250}}}, "the new shape went into the group");
  // Alt at the start of a move inside the group drags a copy, which joins the group; the
  // child stays. One undo takes the copy back.
  key("v");
  run(display.name, "xdotool keydown alt");
  drag_canvas(70, 170, 130, 170);
  run(display.name, "xdotool keyup alt");
  shot("vector_isolation_alt_copy");
  expect_group(4, {{0, {40, 140, 100, 200}}, {3, {100, 140, 160, 200}}}, "an Alt drag copied the child in its group");
  key("ctrl+z");
  expect_group(3, {{0, {40, 140, 100, 200}}, {2, {250, 200, 300, 250}}}, "one undo took the copy back");
  click_canvas(350, 280);  // the undo gave back the child's selection: empty canvas drops it
  // Hovering a child of the isolated group outlines that child.
  key("v");
  const auto outline_near = [&](float x, float y) {
    for (int dx = -3; dx <= 3; ++dx) {
      const unsigned long p = pixel_beside(screen, x, y, dx, 0);
      if (int((p >> 16) & 0xFF) < 90 && int((p >> 8) & 0xFF) > 110 && int(p & 0xFF) > 200) return true;
    }
    return false;
  };
  const auto hover_at = [&](float x, float y) {
    const auto w = at(x, y);
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(w[0]) + " " + std::to_string(w[1]));
    settle();
  };
  hover_at(350, 280);
  EXPECT_TRUE(eventually([&] { return !outline_near(40, 170); }));
  hover_at(70, 170);
  EXPECT_TRUE(eventually([&] { return outline_near(40, 170); })) << "the hovered child was not outlined";
  // Escape leaves the group: a drag on a child now moves the whole group, one undo step.
  key("Escape");
  drag_canvas(170, 70, 180, 70);
  expect_group(3, {{0, {50, 140, 110, 200}}, {1, {150, 40, 210, 100}}}, "the group moved whole");
  key("ctrl+z");
  expect_group(3, {{1, {140, 40, 200, 100}}, {2, {250, 200, 300, 250}}}, "undo took only the group move back");
  const auto palette_command = [&](const char* command) {
    key("ctrl+k");
    run(display.name, std::string("xdotool type --delay 60 '") + command + "'");
    std::this_thread::sleep_for(500ms);
    key("Return");
  };
  // Edit Group in Isolation enters the selected group; Exit Isolation leaves it.
  click_canvas(170, 70);
  palette_command("edit group in isolation");
  drag_canvas(170, 70, 170, 80);
  palette_command("exit isolation");
  drag_canvas(70, 170, 75, 170);
  expect_group(3, {{1, {145, 50, 205, 110}}, {0, {45, 140, 105, 200}}},
               "one child moved alone inside the group, then the whole group");

  // View > Rulers: a drag out of the top ruler onto the canvas adds a horizontal guide there.
  palette_command("toggle rulers");
  // The rulers cover the paper's top and left edges: the paper now begins below and right
  // of them.
  std::optional<std::array<int, 4>> paper;
  ASSERT_TRUE(eventually([&] {
    paper = colour_box(screen, kPaper);
    return paper && (*paper)[1] > canvas[1] && (*paper)[0] > canvas[0];
  })) << "no rulers showed over the canvas";
  const int top_ruler_y = (*paper)[1] - 10 - kWindowY, left_ruler_x = (*paper)[0] - 10 - kWindowX;
  const auto guide_h = at(200, 150), guide_v = at(300, 100);
  drag(guide_h[0], top_ruler_y, guide_h[0], guide_h[1]);
  drag(left_ruler_x, guide_v[1], guide_v[0], guide_v[1]);
  drag(guide_h[0], top_ruler_y, guide_h[0], top_ruler_y + 5);  // let go on the ruler: no guide
  shot("vector_rulers");
  {
    const auto tree = saved_tree();
    ASSERT_EQ(tree.guides.size(), 2u);
    EXPECT_FALSE(tree.guides[0].vertical);
    EXPECT_NEAR(tree.guides[0].position, 150, 1.5f);
    EXPECT_TRUE(tree.guides[1].vertical);
    EXPECT_NEAR(tree.guides[1].position, 300, 1.5f);
    EXPECT_EQ(tree.nodes.size(), 1u) << "the drags out of the rulers moved no object";
  }
  key("ctrl+z");
  EXPECT_EQ(saved_tree().guides.size(), 1u) << "each guide is its own undo step";
  EXPECT_EQ(program->terminate(), 0);
}

// While a shape is dragged out, or a selection moved, its size or delta stands beside the
// pointer on a dark plate; letting go takes the read-out away.
TEST_F(VectorToolsWindow, AHeldShapeOrMoveDragReadsItsSizeOrDeltaBesideThePointer) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  // The plate's margin, left of the text and below the pointer: dark only while it shows.
  const auto plate_at = [&](float x, float y) { return grey_beside(screen, x, y, 10, 12) < 110; };
  key("m");
  hold_drag(40, 40, 140, 100);
  EXPECT_TRUE(eventually([&] { return plate_at(140, 100); })) << "the held shape drag showed no size";
  shot("vector_tools_readout_shape");
  run(display.name, "xdotool mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return !plate_at(140, 100); })) << "the size stayed after the release";

  key("v");
  hold_drag(90, 70, 190, 150);
  EXPECT_TRUE(eventually([&] { return plate_at(190, 150); })) << "the held move showed no delta";
  shot("vector_tools_readout_move");
  run(display.name, "xdotool key Escape");
  settle();
  run(display.name, "xdotool mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return !plate_at(190, 150); })) << "the delta stayed after Escape";
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u);
    expect_bounds(objects[0].bounds, {40, 40, 140, 100}, "the rectangle after the dropped move");
  }
  // A marquee dragged with Shift adds to the selection: a red "+" badge rides beside its corner.
  const auto badge_at = [&](float x, float y) {
    const unsigned long p = pixel_beside(screen, x, y, 3, 3);
    return int((p >> 16) & 0xFF) > 150 && int((p >> 8) & 0xFF) < 80 && int(p & 0xFF) < 80;
  };
  run(display.name, "xdotool keydown shift");
  hold_drag(250, 180, 330, 240);
  EXPECT_TRUE(eventually([&] { return badge_at(330, 240); })) << "the adding marquee showed no badge";
  shot("vector_tools_marquee_add");
  run(display.name, "xdotool mouseup 1 keyup shift");
  settle();
  EXPECT_TRUE(eventually([&] { return !badge_at(330, 240); })) << "the badge stayed after the release";
  EXPECT_EQ(program->terminate(), 0);
}

// The Pencil's options: with Reshape selected paths on, a stroke from the selected path back
// onto it redraws that stretch as one undo step; with Fill new pencil strokes on, a new
// stroke takes the fill as well as the stroke.
TEST_F(VectorToolsWindow, PencilOptionsReshapeTheSelectedPathAndFillNewStrokes) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  // An open straight path across the page, drawn with the Pen and selected.
  key("p");
  click_canvas(40, 150);
  std::this_thread::sleep_for(400ms);
  click_canvas(360, 150);
  key("Return");
  key("v");
  click_canvas(200, 150);
  key("n");
  // A stroke through canvas points, the button held from the first to the last.
  bool held = false;  // the button stays down after the last point
  const auto stroke = [&](std::initializer_list<std::array<float, 2>> points) {
    std::string cmd;
    bool first = true;
    for (const auto& p : points) {
      const auto w = at(p[0], p[1]);
      cmd += " mousemove --window " + window + " " + std::to_string(w[0]) + " " + std::to_string(w[1]);
      cmd += first ? " mousedown 1" : " sleep 0.03";
      first = false;
    }
    run(display.name, "xdotool" + cmd + (held ? "" : " mouseup 1"));
    settle();
  };
  // The options stand in the bar's More popup while the window is this narrow.
  constexpr int kMore[] = {1250, 48}, kFillBox[] = {1045, 145}, kReshapeBox[] = {1045, 167};
  click(kMore[0], kMore[1]);
  click(kReshapeBox[0], kReshapeBox[1]);
  shot("vector_tools_pencil_options");
  key("Escape");
  stroke({{100, 151}, {150, 120}, {200, 100}, {250, 120}, {300, 151}});
  shot("vector_tools_pencil_reshaped");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u) << "the stroke redrew the path instead of adding one";
    expect_bounds(objects[0].bounds, {40, 100, 360, 150}, "the reshaped path");
    EXPECT_FALSE(objects[0].closed);
  }
  key("ctrl+z");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u);
    expect_bounds(objects[0].bounds, {40, 150, 360, 150}, "one undo takes the reshape back");
  }
  // Off the path the stroke is a new path; with Fill new pencil strokes it is filled too.
  click(kMore[0], kMore[1]);
  click(kFillBox[0], kFillBox[1]);
  key("Escape");
  // Held, the stroke already shows painted with the fill it will get, inside its bend.
  held = true;
  stroke({{60, 250}, {100, 285}, {140, 250}});
  EXPECT_TRUE(eventually([&] { return !paper_at(screen, 100, 262); })) << "the held stroke showed no paint";
  shot("vector_tools_pencil_held");
  run(display.name, "xdotool mouseup 1");
  settle();
  {
    const SavedTree tree = saved_tree();
    ASSERT_EQ(tree.nodes.size(), 2u);
    const VectorObject* drawn = tree.nodes[1]->object();
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(std::any_of(drawn->appearance.rows.begin(), drawn->appearance.rows.end(),
                            [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Fill; }))
        << "the new open stroke took the fill";
  }
  EXPECT_EQ(program->terminate(), 0);
}

// The Selection tool's Transform menu scrubs a rotation about the reference point: the canvas
// shows it while the field is dragged, the release applies it as one undo step and the field
// starts again from 0.
TEST_F(VectorToolsWindow, TheRotateRowPreviewsWhileScrubbedAndAppliesOnRelease) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("m");
  drag_canvas(100, 100, 300, 140);
  key("v");
  click_canvas(200, 120);
  // The bar's More popup, its Transform menu, then the Rotate field scrubbed 180 points to the
  // right (half a degree each) with the button held.
  click(1250, 48);
  click(1099, 123);
  constexpr int kRotateField[] = {813, 233};
  std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(kRotateField[0]) + " " +
                    std::to_string(kRotateField[1]) + " mousedown 1";
  for (int i = 1; i <= 12; ++i)
    cmd += " mousemove --window " + window + " " + std::to_string(kRotateField[0] + 15 * i) + " " +
           std::to_string(kRotateField[1]) + " sleep 0.03";
  run(display.name, cmd);
  settle();
  shot("vector_tools_rotate_scrubbed");
  // How far the field turns follows the pointer's pace; any turn past a few degrees leaves
  // the rectangle's right half.
  EXPECT_TRUE(eventually([&] { return paper_at(screen, 250, 120); })) << "the scrub showed no turned rectangle";
  run(display.name, "xdotool mouseup 1");
  settle();
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u);
    const BoundsRect& b = objects[0].bounds;
    EXPECT_GT(b[3] - b[1], 60.0f) << "the release turned the 40-high rectangle";
    EXPECT_NEAR(b[1], 100, 1.5f) << "about the top-left reference point";
  }
  key("ctrl+z");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 1u);
    expect_bounds(objects[0].bounds, {100, 100, 300, 140}, "one undo takes the turn back");
  }
  EXPECT_EQ(program->terminate(), 0);
}

// The Direct Selection tool's own parts of a focused path: a live ellipse's angle handle
// opens it into a slice, a rectangle's corner widget rounds one corner (it stays a live
// rectangle), its top edge drags as a segment, and with Scale strokes on a box-handle scale
// widens the stroke with the artwork. Each drag is one undo step.
TEST_F(VectorToolsWindow, DirectSelectionDragsArcHandlesCornersAndSegmentsAndScaleStrokesWidens) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("l");
  drag_canvas(200, 100, 360, 200);  // centre (280, 150), radii 80 x 50
  key("a");
  // The ellipse is selected from drawing it: its end handle sits at 0.82 of the radius.
  shot("vector_tools_arc_handle");
  drag_canvas(280 + 0.82f * 80, 150, 280, 260);  // straight down: 90 degrees
  shot("vector_tools_arc_slice");
  const auto find_object = [](const VectorNodeList& nodes, const std::string& name) -> const VectorObject* {
    for (const VectorNodeRef& n : nodes)
      if (const VectorObject* o = n->object(); o && o->name == name) return o;
    return nullptr;
  };
  {
    const auto tree = saved_tree();
    const VectorObject* e = find_object(tree.nodes, "Ellipse 1");
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->live && std::holds_alternative<LiveArc>(*e->live)) << "the ellipse did not open into an arc";
    const LiveArc& arc = std::get<LiveArc>(*e->live);
    EXPECT_EQ(arc.mode, 2);
    EXPECT_NEAR(arc.start, 0, 0.01);
    EXPECT_NEAR(arc.end, 90, 2);
    expect_bounds(object_bounds(*e, e->transform).value_or(BoundsRect{}), {280, 150, 360, 200}, "the quarter slice");
  }
  key("ctrl+z");
  {
    const auto tree = saved_tree();
    const VectorObject* e = find_object(tree.nodes, "Ellipse 1");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->live && std::holds_alternative<LiveEllipse>(*e->live)) << "one undo brings the whole ellipse back";
  }

  key("m");
  drag_canvas(40, 40, 160, 120);
  key("a");
  // The top-left corner's widget lies inside the corner, a fifth of the shorter side along
  // the bisector: (40 + 16 / sqrt 2, 40 + 16 / sqrt 2). Dragged further in, it rounds.
  const float widget = 40 + 16 / std::sqrt(2.0f);
  shot("vector_tools_corner_widgets");
  drag_canvas(widget, widget, 62, 62);
  shot("vector_tools_corner_rounded");
  {
    const auto tree = saved_tree();
    const VectorObject* r = find_object(tree.nodes, "Rectangle 1");
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->live && std::holds_alternative<LiveRect>(*r->live)) << "a rounded corner keeps the rectangle live";
    const LiveRect& rect = std::get<LiveRect>(*r->live);
    EXPECT_GT(rect.corner[0], 10.0f) << "the top-left corner was not rounded";
    EXPECT_EQ(rect.corner[2], 0.0f) << "only the dragged corner rounds";
  }
  // With nothing selected, a press on a live shape's corner widget still takes that corner.
  click_canvas(20, 280);
  const float far_widget = 16 / std::sqrt(2.0f);
  drag_canvas(160 - far_widget, 120 - far_widget, 140, 100);
  {
    const auto tree = saved_tree();
    const VectorObject* r = find_object(tree.nodes, "Rectangle 1");
    ASSERT_TRUE(r && r->live && std::holds_alternative<LiveRect>(*r->live));
    EXPECT_GT(std::get<LiveRect>(*r->live).corner[2], 5.0f) << "the unselected rectangle's corner was not rounded";
  }
  // The top edge, pressed half way along, drags as a segment: both top corners go up.
  drag_canvas(100, 40, 100, 20);
  {
    const auto objects = saved_objects();
    const auto r = std::find_if(objects.begin(), objects.end(), [](const Saved& o) { return o.name == "Rectangle 1"; });
    ASSERT_NE(r, objects.end());
    expect_bounds(r->bounds, {40, 20, 160, 120}, "the rectangle after its top edge moved");
    EXPECT_FALSE(r->live) << "a segment drag makes the rectangle a path";
  }
  key("ctrl+z");
  {
    const auto objects = saved_objects();
    const auto r = std::find_if(objects.begin(), objects.end(), [](const Saved& o) { return o.name == "Rectangle 1"; });
    ASSERT_NE(r, objects.end());
    expect_bounds(r->bounds, {40, 40, 160, 120}, "one undo takes the segment drag back");
  }
  // A held anchor drag level with another anchor of the path shows a guide across the
  // canvas; Escape drops the drag.
  const auto magenta_at = [&](float x, float y) {
    for (int dx = -2; dx <= 2; ++dx) {
      const unsigned long p = pixel_beside(screen, x, y, dx, 0);
      if (int((p >> 16) & 0xFF) > 200 && int((p >> 8) & 0xFF) < 80 && int(p & 0xFF) > 150) return true;
    }
    return false;
  };
  hold_drag(160, 40, 160, 70);
  EXPECT_TRUE(eventually([&] { return magenta_at(160, 250); })) << "no guide through the level anchor";
  shot("vector_tools_anchor_guide");
  run(display.name, "xdotool key Escape");
  settle();
  run(display.name, "xdotool mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return !magenta_at(160, 250); })) << "the guide stayed after Escape";

  // Scale strokes on (the bar's More popup, its Transform menu), then the Selection tool's
  // corner handle doubles the rectangle: its 1-unit stroke becomes 2 units wide.
  key("v");
  click_canvas(100, 80);
  click(1250, 48);
  click(1099, 123);
  shot("vector_tools_scale_strokes_menu");
  click(kScaleStrokesBox[0], kScaleStrokesBox[1]);
  shot("vector_tools_scale_strokes_on");
  click(877, 780);  // the status bar: the popup closes, the selection stays
  drag_canvas(160, 120, 280, 200);
  shot("vector_tools_scale_strokes");
  {
    const auto objects = saved_objects();
    const auto r = std::find_if(objects.begin(), objects.end(), [](const Saved& o) { return o.name == "Rectangle 1"; });
    ASSERT_NE(r, objects.end());
    expect_bounds(r->bounds, {40, 40, 280, 200}, "the doubled rectangle");
    EXPECT_NEAR(r->stroke_width, 2.0f, 0.05f) << "the stroke did not scale with the artwork";
  }
  // Grouped with the ellipse, the rectangle is what a Direct Selection press on its fill
  // takes, and a drag from there moves nothing; with Alt the press climbs to the group, which
  // Shift+Down then moves whole.
  click_canvas(340, 150);
  run(display.name, "xdotool keydown shift");
  click_canvas(100, 150);
  run(display.name, "xdotool keyup shift");
  key("ctrl+g");
  key("a");
  drag_canvas(100, 150, 100, 170);
  {
    const auto objects = saved_tree();
    ASSERT_EQ(objects.nodes.size(), 1u);
    const VectorGroup* g = objects.nodes[0]->group();
    ASSERT_TRUE(g);
    for (const VectorNodeRef& n : g->children) {
      const VectorObject* o = n->object();
      ASSERT_TRUE(o);
      const BoundsRect b = object_bounds(*o, compose_transforms(g->transform, o->transform)).value_or(BoundsRect{});
      EXPECT_NEAR(b[1], o->name == "Rectangle 1" ? 40 : 100, 1.5f) << "a press on a path's body dragged " << o->name;
    }
  }
  run(display.name, "xdotool keydown alt");
  click_canvas(100, 150);
  run(display.name, "xdotool keyup alt");
  shot("vector_tools_direct_group_climbed");
  key("v");
  key("shift+Down");
  key("shift+Down");
  {
    const auto tree = saved_tree();
    ASSERT_EQ(tree.nodes.size(), 1u);
    const VectorGroup* g = tree.nodes[0]->group();
    ASSERT_TRUE(g) << "the two were not grouped";
    for (const VectorNodeRef& n : g->children) {
      const VectorObject* o = n->object();
      ASSERT_TRUE(o);
      const BoundsRect b = object_bounds(*o, compose_transforms(g->transform, o->transform)).value_or(BoundsRect{});
      const float top = o->name == "Rectangle 1" ? 40 : 100;
      EXPECT_NEAR(b[1], top + 20, 1.5f) << o->name << " did not move with its group";
    }
  }
  EXPECT_EQ(program->terminate(), 0);
}

// What the tools show without a press: with the Selection tool a selected live rectangle
// marks its corner widgets; the Pen highlights the path under the pointer and labels a
// press on its segment "+"; an envelope's grid points are numbered markers.
TEST_F(VectorToolsWindow, WidgetMarksHoverHighlightsPenLabelsAndNumberedMarkersShow) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  // A pixel of the outline colour (30, 144, 255) within a few pixels of a canvas point.
  const auto blue_near = [&](float x, float y) {
    for (int dy = -4; dy <= 4; ++dy)
      for (int dx = -4; dx <= 4; ++dx) {
        const unsigned long p = pixel_beside(screen, x, y, dx, dy);
        if (int((p >> 16) & 0xFF) < 90 && int((p >> 8) & 0xFF) > 110 && int(p & 0xFF) > 200) return true;
      }
    return false;
  };
  key("m");
  drag_canvas(40, 40, 160, 120);
  key("v");
  const float widget = 40 + 16 / std::sqrt(2.0f);
  EXPECT_TRUE(eventually([&] { return blue_near(widget, widget); })) << "the live rectangle's corner widget is not marked";
  shot("vector_tools_widget_marks");
  click_canvas(300, 250);  // nothing selected: no outline but the hover's
  key("p");
  hover_canvas(300, 250);
  EXPECT_TRUE(eventually([&] { return !blue_near(40, 80); })) << "an outline showed with nothing under the pointer";
  hover_canvas(100, 40);
  EXPECT_TRUE(eventually([&] { return blue_near(40, 80); })) << "the Pen did not highlight the path under it";
  // The label's dark plate sits below and right of the pointer.
  const auto plate_at = [&](float x, float y) {
    const unsigned long p = pixel_beside(screen, x, y, 12, 16);
    return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3 < 110;
  };
  EXPECT_TRUE(eventually([&] { return plate_at(100, 40); })) << "the Pen showed no label over a segment";
  shot("vector_tools_pen_hover");
  hover_canvas(300, 250);
  EXPECT_TRUE(eventually([&] { return !plate_at(300, 250); })) << "a label showed over empty canvas";

  key("v");
  click_canvas(100, 80);
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'make envelope'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  // The 3 x 3 grid over the rectangle: its middle point is the fifth marker, a dark disc.
  EXPECT_TRUE(eventually([&] { return grey_at(screen, 100, 80) < 40; })) << "the envelope's points are not marked";
  shot("vector_tools_numbered_markers");
  EXPECT_EQ(program->terminate(), 0);
}

// The Pen's path hint: under the distance to the next anchor, the anchor count of the path in
// progress; while the button drags out an anchor's handles, the handle's length beside its
// end; gone once Enter finishes the path.
TEST_F(VectorToolsWindow, ThePenShowsItsPathsAnchorCountAndTheHandleBeingShaped) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  // The hint's dark plate, in its left margin: below the measure, or beside a handle's end.
  const auto plate_at = [&](float x, float y, int dx, int dy) { return grey_beside(screen, x, y, dx, dy) < 140; };
  key("p");
  click_canvas(60, 60);
  hover_canvas(140, 150);
  EXPECT_TRUE(eventually([&] { return plate_at(140, 150, 12, 42); })) << "no anchor count under the measure";
  shot("vector_tools_pen_hint_count");
  hold_drag(220, 80, 260, 120);
  EXPECT_TRUE(eventually([&] { return plate_at(260, 120, 12, 16); })) << "no handle length beside the handle";
  shot("vector_tools_pen_hint_handle");
  run(display.name, "xdotool mouseup 1");
  settle();
  hover_canvas(300, 200);
  key("Return");
  hover_canvas(310, 210);
  EXPECT_TRUE(eventually([&] { return !plate_at(310, 210, 12, 42); })) << "the hint stayed after the path was finished";
  const auto objects = saved_objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(program->terminate(), 0);
}

// A shape being dragged out is painted while the button is held. A single object moved with
// the Selection tool is drawn on its own over its layer while the button is held: the frames follow the pointer with the object's old place bare, the release
// leaves the pixels the held frame showed with the object keeping its place under the other,
// undo puts it back, and Escape leaves the canvas as it was.
TEST_F(VectorToolsWindow, AMovedObjectFollowsThePointerAndLandsWhereItShowed) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("m");
  // A rectangle dragged out shows painted, not only outlined, before the release.
  hold_drag(60, 60, 160, 120);  // the lower rectangle, dragged below
  EXPECT_TRUE(eventually([&] { return !paper_at(screen, 110, 90); })) << "the held shape drag showed no painted shape";
  shot("vector_tools_shape_drag_held");
  run(display.name, "xdotool mouseup 1");
  settle();
  drag_canvas(260, 60, 340, 120);  // the upper one, left alone
  key("v");
  click_canvas(110, 90);
  ASSERT_TRUE(eventually([&] { return !paper_at(screen, 70, 70); })) << "the rectangle was never drawn";
  // Points inside the moved rectangle and the paper beside it, away from the outlines the
  // tools draw over it.
  const std::vector<std::array<float, 2>> probes{{95, 165}, {125, 175}, {120, 140}, {185, 130}, {150, 190}, {80, 200}, {185, 185}};
  auto sample = [&] {
    std::vector<unsigned long> out;
    for (const auto& p : probes) out.push_back(pixel_beside(screen, p[0], p[1], 0, 0));
    return out;
  };
  const std::vector<unsigned long> untouched = sample();
  // The options bar's size of the selection and the buttons after it, window pixels: a move
  // holding the object off its layer shows the same bar, not one without a selection.
  const auto options_bar = [&] {
    std::vector<unsigned long> out;
    if (XImage* image = XGetImage(screen.display, std::stoul(window), 300, 30, 500, 22, AllPlanes, ZPixmap)) {
      for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 500; ++x) out.push_back(XGetPixel(image, x, y));
      XDestroyImage(image);
    }
    return out;
  };
  const std::vector<unsigned long> bar_at_rest = options_bar();
  ASSERT_FALSE(bar_at_rest.empty());
  // The Properties panel's rows for the selected rectangle (root points) down to the
  // Transform section, whose place fields follow the move: a held move must leave them as
  // they were, the lifted object still the selection.
  auto properties_rows = [&] {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(screen.display, DefaultRootWindow(screen.display), 1140, 240, 280, 240, AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < 240; y += 2)
      for (int x = 0; x < 280; x += 2) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  };
  const std::vector<unsigned long> selected_rows = properties_rows();
  const auto a = at(110, 90), mid = at(130, 110), b = at(150, 150);
  auto move_to = [&](const std::array<int, 2>& to) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(to[0]) + " " + std::to_string(to[1]));
    settle();
  };
  run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(a[0]) + " " + std::to_string(a[1]) +
                        " mousedown 1");
  move_to(mid);
  EXPECT_TRUE(eventually([&] { return paper_at(screen, 65, 65) && !paper_at(screen, 175, 135); }))
      << "the first frames did not show the rectangle moved by (20, 20)";
  move_to(b);
  EXPECT_TRUE(eventually([&] { return !paper_at(screen, 190, 175) && paper_at(screen, 85, 85); }))
      << "the frames did not follow the pointer to (40, 60)";
  EXPECT_TRUE(eventually([&] { return options_bar() == bar_at_rest; }))
      << "the options bar lost the selection's size while the move held the object";
  shot("vector_tools_lifted_move_held");
  EXPECT_TRUE(eventually([&] { return properties_rows() == selected_rows; }))
      << "the Properties panel lost the held object";
  EXPECT_TRUE(!paper_at(screen, 300, 90)) << "the other rectangle left the canvas";
  const std::vector<unsigned long> held = sample();
  run(display.name, "xdotool mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return sample() == held; })) << "the released rectangle differs from the held frame";
  shot("vector_tools_lifted_move_released");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_bounds(objects[0].bounds, {100, 120, 200, 180}, "the moved rectangle, still the lower one");
    expect_bounds(objects[1].bounds, {260, 60, 340, 120}, "the rectangle left alone");
  }
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return sample() == untouched && !paper_at(screen, 70, 70); }))
      << "undo did not bring the rectangle back";
  // Held, then Escape before the release: the canvas and the file are as they were.
  run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(a[0]) + " " + std::to_string(a[1]) +
                        " mousedown 1");
  move_to(mid);
  move_to(b);
  EXPECT_TRUE(eventually([&] { return paper_at(screen, 85, 85); })) << "the second drag showed no moved rectangle";
  run(display.name, "xdotool key Escape");
  settle();
  run(display.name, "xdotool mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return sample() == untouched && !paper_at(screen, 70, 70); }))
      << "Escape left the moved rectangle on the canvas";
  shot("vector_tools_lifted_move_escaped");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_bounds(objects[0].bounds, {60, 60, 160, 120}, "the rectangle after Escape");
  }
  EXPECT_EQ(program->terminate(), 0);
}

// A Selection-tool drag at the pointer's own rate (a motion every 8 ms, several to a frame)
// carries a rectangle across the canvas's tiles: once released the screen shows it where the
// pointer left it and bare paper where it was, the rectangle beside it untouched; the file
// holds it there, one undo takes the whole drag back and the file then holds it where it was.
TEST_F(VectorToolsWindow, ADragAtPointerRateAcrossTilesLandsWhereThePointerLeftIt) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  open_in_vector_mode(screen);
  ASSERT_FALSE(HasFatalFailure());
  key("m");
  drag_canvas(20, 20, 80, 70);     // in the first tile
  drag_canvas(300, 40, 380, 100);  // beside it, in the next tile
  key("v");
  click_canvas(50, 45);
  ASSERT_TRUE(eventually([&] { return !paper_at(screen, 50, 45) && !paper_at(screen, 340, 70); }))
      << "the rectangles were never drawn";
  // 60 steps to a canvas offset of (180, 210), into the tiles below and beside.
  run(display.name, press_and_move(at(50, 45), at(230, 255), 60, "0.008") + " mouseup 1");
  settle();
  EXPECT_TRUE(eventually([&] { return paper_at(screen, 50, 45) && !paper_at(screen, 230, 255); }))
      << "the screen does not show the rectangle where the pointer left it";
  EXPECT_TRUE(paper_at(screen, 25, 25) && paper_at(screen, 75, 65)) << "the old place kept pixels of the rectangle";
  EXPECT_FALSE(paper_at(screen, 340, 70)) << "the rectangle beside it went";
  shot("vector_tools_pointer_rate_drag_released");
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_bounds(objects[0].bounds, {200, 230, 260, 280}, "the dragged rectangle");
    expect_bounds(objects[1].bounds, {300, 40, 380, 100}, "the rectangle beside it");
  }
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return !paper_at(screen, 50, 45) && paper_at(screen, 230, 255); }))
      << "one undo did not take the drag back";
  {
    const auto objects = saved_objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_bounds(objects[0].bounds, {20, 20, 80, 70}, "the rectangle after the undo");
  }
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
