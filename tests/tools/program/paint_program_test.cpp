// Painting in the real window, as a user does it on the test display: a mouse drag with the
// Brush paints a stroke where the pointer went, Ctrl+Z takes it away, Ctrl+Shift+Z brings
// it back, Ctrl+S saves it, and the saved file's composite (quoril-probe flatten) holds it; the
// stroke went to a new layer above the paper, which a second Ctrl+Z takes away.
// A Fill Bucket click inside a drawn loop fills only its inside; Ctrl+T shows the transform
// frame, a corner drag scales, Enter commits and Ctrl+Z undoes. Smudge drags the stroke's
// colour along, Clone copies it from an Alt-aimed source, and the Eyedropper picks it. The Crop
// tool's box, dragged smaller and applied with Enter, crops the canvas; Ctrl+Z brings it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/bounded_read.h"
#include "io/raster/image_import.h"
#include "records/reference_board_records.h"
#include "app/program_harness.h"
#include "ui/idle_wait.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The mean brightness (0..255) of a window rectangle.
double mean_brightness(Display* d, Window w, int x, int y, int width, int height) {
  XImage* image = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return -1;
  double sum = 0;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(image, i, j);
      sum += double(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3.0;
    }
  XDestroyImage(image);
  return sum / (width * height);
}

struct Folder {
  fs::path path = fs::temp_directory_path() / ("quoril-paint-program-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Waits until `ready` holds, polling every 100 ms for at most `tries` polls.
template <typename F>
bool eventually(F ready, int tries = 100) {
  for (int i = 0; i < tries; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Waits until the program and the X server have handled the input sent so far and finished
// what it started (a save written out, a tool switched), at most `bound`.
void until_idle(pid_t program, std::chrono::milliseconds bound = 10s) {
  test::settle({test::display_server_pid(), program}, bound);
}

// What `quoril-probe open` says of a document (its first line names the layer count).
std::string probe_open(const fs::path& doc) {
  std::string out;
  if (FILE* p = ::popen((std::string(QUORIL_PROBE) + " open " + doc.string()).c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// The canvas area's grey around the page, all it shows until the document arrives.
constexpr double kPasteboardGrey = 119.0;

// The document is shown once a sampled area turns from the pasteboard's grey to the page (its
// paper, or the dark field of a transparent page) and stays so: its brightness then, or -1
// when it never settles.
template <typename F>
double steady_light(F sample) {
  double last = -1;
  const bool ok = eventually([&] {
    const double now = sample();
    const bool steady = now > 50.0 && std::abs(now - kPasteboardGrey) > 8.0 && std::abs(now - last) < 1.0;
    last = now;
    return steady;
  }, 300);
  return ok ? last : -1;
}

// The window centre lies on the canvas; the drag crosses it horizontally.
constexpr int kDragY = 400, kDragX0 = 560, kDragX1 = 720;

TEST(PaintProgram, ABrushDragPaintsUndoesRedoesAndSaves) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  Folder folder;
  const fs::path doc = folder.path / "paint.quoril";
  ASSERT_TRUE(run(std::string(QUORIL_PROBE) + " save-new 600 400 1 " + doc.string()));
  const auto saved_before = fs::last_write_time(doc);

  test::HomeProgram program({doc.string()});
  const Window w = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(w, 0u);
  const std::string win = std::to_string(w);
  ASSERT_TRUE(run("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win));
  // The band the stroke will cover, before it is painted.
  const auto band = [&] { return mean_brightness(x.display, w, kDragX0 + 20, kDragY - 3, kDragX1 - kDragX0 - 40, 6); };
  const double blank = steady_light(band);
  ASSERT_GT(blank, 0) << "the empty canvas is light";

  // Positions relative to the window: the display may be larger than it.
  const std::string move = " mousemove --window " + win + " ";
  std::string drag = "xdotool" + move + std::to_string(kDragX0) + " " + std::to_string(kDragY) + " mousedown 1";
  for (int xpos = kDragX0; xpos <= kDragX1; xpos += 8)
    drag += move + std::to_string(xpos) + " " + std::to_string(kDragY) + " sleep 0.02";
  drag += " mouseup 1";
  // The brush ring follows the pointer and shows light over the transparent page's dark
  // field: the pointer rests well above the band before the band is read again.
  drag += move + std::to_string(kDragX1) + " " + std::to_string(kDragY - 100);
  ASSERT_TRUE(run(drag));
  EXPECT_TRUE(eventually([&] { return band() < blank * 0.5; })) << "the stroke shows where the pointer went";
  // Away from the pointer's path nothing changed.
  EXPECT_NEAR(mean_brightness(x.display, w, kDragX0 + 20, kDragY + 60, 100, 6), blank, 3.0);

  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+z"));
  EXPECT_TRUE(eventually([&] { return std::abs(band() - blank) < 3.0; })) << "undo removes the stroke";
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+shift+z"));
  EXPECT_TRUE(eventually([&] { return band() < blank * 0.5; })) << "redo brings it back";

  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+s"));
  EXPECT_TRUE(eventually([&] { return fs::last_write_time(doc) != saved_before; }, 150));
  until_idle(program.pid);

  const fs::path png = folder.path / "flat.png";
  ASSERT_TRUE(run(std::string(QUORIL_PROBE) + " flatten " + doc.string() + " " + png.string()));
  auto bytes = read_bounded_file(png, 64u << 20);
  ASSERT_TRUE(bytes.has_value());
  auto image = decode_embedded_png(*bytes, std::pair<uint32_t, uint32_t>{600, 400});
  ASSERT_TRUE(image.has_value()) << image.error();
  // The stroke: opaque dark pixels in one horizontal band, wider than it is tall.
  uint32_t x0 = 600, x1 = 0, y0 = 400, y1 = 0;
  for (uint32_t yy = 0; yy < 400; ++yy)
    for (uint32_t xx = 0; xx < 600; ++xx) {
      const uint8_t* p = image->rgba.data() + (std::size_t{yy} * 600 + xx) * 4;
      if (p[3] < 200 || p[0] > 40) continue;
      x0 = std::min(x0, xx), x1 = std::max(x1, xx), y0 = std::min(y0, yy), y1 = std::max(y1, yy);
    }
  ASSERT_LE(x0, x1) << "the saved composite holds the stroke";
  EXPECT_GT(x1 - x0, 60u);
  EXPECT_LT(y1 - y0, 40u);
  // The bottom layer is the paper: the stroke went to a new layer above it.
  EXPECT_NE(probe_open(doc).find(" 2 layers"), std::string::npos) << probe_open(doc);

  // Two undo steps: the stroke, then the layer it went to.
  const auto saved_stroke = fs::last_write_time(doc);
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+z"));
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+z"));
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+s"));
  EXPECT_TRUE(eventually([&] { return fs::last_write_time(doc) != saved_stroke; }, 150));
  until_idle(program.pid);
  EXPECT_NE(probe_open(doc).find(" 1 layers"), std::string::npos) << probe_open(doc);

  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0);
}

// A recovery backup that falls due while a slow stroke is being drawn waits for its release:
// the stroke is drawn whole and one undo takes it all away, and the backup is written after it.
TEST(PaintProgram, AStrokeHeldWhileABackupFallsDueIsDrawnWhole) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  Folder folder;
  const fs::path doc = folder.path / "slow.quoril";
  ASSERT_TRUE(run(std::string(QUORIL_PROBE) + " save-new 600 400 1 " + doc.string()));
  const fs::path home = folder.path / "home";
  test::HomeProgram program({doc.string()}, home, {{"MORVINEL_AUTOSAVE_SECS", "5"}});
  const Window w = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(w, 0u);
  const std::string win = std::to_string(w);
  ASSERT_TRUE(run("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win));
  constexpr int kSlowY = kDragY + 80;
  const auto left_part = [&] { return mean_brightness(x.display, w, kDragX0 + 10, kSlowY - 3, 40, 6); };
  const auto right_part = [&] { return mean_brightness(x.display, w, kDragX1 - 50, kSlowY - 3, 40, 6); };
  const double blank = steady_light(left_part);
  ASSERT_GT(blank, 0) << "the empty canvas is light";
  const std::string move = " mousemove --window " + win + " ";
  // A first stroke leaves the document unsaved, so a backup falls due.
  std::string first = "xdotool" + move + std::to_string(kDragX0) + " " + std::to_string(kDragY) + " mousedown 1";
  for (int xpos = kDragX0; xpos <= kDragX1; xpos += 8) first += move + std::to_string(xpos) + " " + std::to_string(kDragY) + " sleep 0.02";
  ASSERT_TRUE(run(first + " mouseup 1"));
  // The second takes nine seconds, longer than the backup interval.
  std::string slow = "xdotool" + move + std::to_string(kDragX0) + " " + std::to_string(kSlowY) + " mousedown 1";
  for (int xpos = kDragX0; xpos <= kDragX1; xpos += 4) slow += move + std::to_string(xpos) + " " + std::to_string(kSlowY) + " sleep 0.22";
  ASSERT_TRUE(run(slow + " mouseup 1"));
  EXPECT_TRUE(eventually([&] { return left_part() < blank * 0.5 && right_part() < blank * 0.5; }))
      << "the slow stroke shows from its start to its end";
  const fs::path autosave = home / "config" / "quoril" / "autosave";
  const auto snapshot_written = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(autosave, ec))
      if (e.path().extension() == ".morvinel") return true;
    return false;
  };
  EXPECT_TRUE(eventually(snapshot_written, 150)) << "the backup is written after the release";
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+z"));
  EXPECT_TRUE(eventually([&] { return std::abs(left_part() - blank) < 3.0 && std::abs(right_part() - blank) < 3.0; }))
      << "one undo takes the whole slow stroke away";
  ::kill(program.pid, SIGTERM);
  (void)program.wait_exit(10s);
}

// The bounding box of dark pixels in a window rectangle: x0, y0, x1, y1 (x0 > x1 when none).
std::array<int, 4> dark_box(Display* d, Window w, int x, int y, int width, int height) {
  std::array<int, 4> b{x + width, y + height, -1, -1};
  XImage* image = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return b;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(image, i, j);
      if (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) > 150) continue;
      b = {std::min(b[0], x + i), std::min(b[1], y + j), std::max(b[2], x + i), std::max(b[3], y + j)};
    }
  XDestroyImage(image);
  return b;
}

// The light run of one window row around x (the canvas at that row): its first and last x.
std::array<int, 2> light_span(Display* d, Window w, int y, int x, int width) {
  std::array<int, 2> span{x, x};
  XImage* image = XGetImage(d, w, 0, y, width, 1, AllPlanes, ZPixmap);
  if (!image) return span;
  const auto light = [&](int i) {
    const unsigned long p = XGetPixel(image, i, 0);
    return ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) > 180;
  };
  while (span[0] > 0 && light(span[0] - 1)) --span[0];
  while (span[1] + 1 < width && light(span[1] + 1)) ++span[1];
  XDestroyImage(image);
  return span;
}

// The window points of a closed square loop from (x0, y0) to (x1, y1), twelve steps a side.
std::vector<std::array<int, 2>> square_loop(int x0, int y0, int x1, int y1) {
  const int corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  std::vector<std::array<int, 2>> loop{{x0, y0}};
  for (int c = 0; c < 4; ++c)
    for (int k = 1; k <= 12; ++k)
      loop.push_back({corners[c][0] + (corners[c + 1][0] - corners[c][0]) * k / 12,
                      corners[c][1] + (corners[c + 1][1] - corners[c][1]) * k / 12});
  return loop;
}

// The program on a new 600 x 400 document of its own folder, its window active, with the wait
// for the program and the X server to handle the input sent so far (a bound, not a check:
// the steps' own checks say whether the input did what it should).
struct OnNewDocument {
  Folder folder;
  std::unique_ptr<test::HomeProgram> program;
  fs::path doc;
  Window window = 0;
  std::string win;
  pid_t server = test::display_server_pid();
  // False when the document or its window could not be made.
  bool start(Display* d, const std::string& name) {
    doc = folder.path / name;
    if (!run(std::string(QUORIL_PROBE) + " save-new 600 400 2 " + doc.string())) return false;
    program = std::make_unique<test::HomeProgram>(std::vector<std::string>{doc.string()});
    window = test::wait_for_main_window(d, program->pid);
    win = std::to_string(window);
    return window != 0 && run("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win);
  }
  void settle(std::chrono::milliseconds bound = 5s) const { test::settle({server, program->pid}, bound); }
  // A drag through `points`: the press, the moves and the release each handled in turn (a
  // brush stroke in flight keeps the program busy: shorter bounds there). A press and its
  // moves reaching one frame together start no drag.
  void drag_through(const std::vector<std::array<int, 2>>& points) const {
    ASSERT_TRUE(run("xdotool mousemove --window " + win + " " + std::to_string(points[0][0]) + " " +
                    std::to_string(points[0][1]) + " mousedown 1"));
    settle(1500ms);
    std::string moves = "xdotool";
    for (std::size_t k = 1; k < points.size(); ++k)
      moves += " mousemove --window " + win + " " + std::to_string(points[k][0]) + " " + std::to_string(points[k][1]) +
               " sleep 0.02";
    ASSERT_TRUE(run(moves));
    settle(1500ms);
    ASSERT_TRUE(run("xdotool mouseup 1"));
    settle();
  }
};

TEST(PaintProgram, FillInsideALoopThenTransformScalesCommitsAndUndoes) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  OnNewDocument on;
  ASSERT_TRUE(on.start(x.display, "fill.quoril"));
  const Window w = on.window;
  const std::string& win = on.win;
  const fs::path& doc = on.doc;
  test::HomeProgram& program = *on.program;
  // Each input step waits until it was handled.
  const auto settle = [&](std::chrono::milliseconds bound = 5s) { on.settle(bound); };
  const auto drag_through = [&](const std::vector<std::array<int, 2>>& points) { on.drag_through(points); };
  const auto inside = [&] { return mean_brightness(x.display, w, 620, 390, 40, 20); };
  const auto outside = [&] { return mean_brightness(x.display, w, 780, 390, 40, 20); };
  const double blank = steady_light(inside);
  ASSERT_GT(blank, 0) << "the empty canvas is light";

  // A closed loop with the Brush: a square from (580, 350) to (700, 450).
  const std::string move = " mousemove --window " + win + " ";
  drag_through(square_loop(580, 350, 700, 450));
  ASSERT_TRUE(eventually([&] { return mean_brightness(x.display, w, 620, 347, 40, 6) < blank * 0.5; }));
  EXPECT_NEAR(inside(), blank, 3.0);

  // Shift+G takes the Fill Bucket; a click inside the loop fills the inside only.
  ASSERT_TRUE(run("xdotool key --clearmodifiers shift+g"));
  settle();
  ASSERT_TRUE(run("xdotool" + move + "640 400"));
  settle();
  ASSERT_TRUE(run("xdotool click 1"));
  settle();
  EXPECT_TRUE(eventually([&] { return inside() < blank * 0.5; })) << "the inside of the loop is filled";
  EXPECT_NEAR(outside(), blank, 3.0) << "the fill stays inside the loop";
  const auto before = dark_box(x.display, w, 450, 250, 400, 300);
  ASSERT_LT(before[0], before[2]);

  // Ctrl+T shows the frame around the layer's pixels; dragging its bottom-right corner
  // outward scales them, Enter commits, Ctrl+Z undoes.
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+t"));
  settle();
  const int cx = before[2] + 1, cy = before[3] + 1;
  std::vector<std::array<int, 2>> drag;
  for (int k = 0; k <= 10; ++k) drag.push_back({cx + 6 * k, cy + 4 * k});
  drag_through(drag);
  const auto grown = [&] { return mean_brightness(x.display, w, before[2] + 20, before[3] + 10, 10, 10); };
  EXPECT_TRUE(eventually([&] { return grown() < blank * 0.5; })) << "the drag scales the pixels";
  ASSERT_TRUE(run("xdotool key --clearmodifiers Return"));
  settle();
  EXPECT_LT(grown(), blank * 0.5) << "Enter keeps the scaled pixels";
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+z"));
  EXPECT_TRUE(eventually([&] { return std::abs(grown() - blank) < 3.0; })) << "undo puts the pixels back";
  EXPECT_LT(inside(), blank * 0.5) << "the fill from before the transform stays";

  // Saved, the program ends without asking.
  const auto saved_before = fs::last_write_time(doc);
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+s"));
  EXPECT_TRUE(eventually([&] { return fs::last_write_time(doc) != saved_before; }, 150));
  settle();
  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0);
}

// With mirror symmetry on (choosing the Symmetry tool turns it on about the canvas centre), one
// Fill Bucket click inside a loop on the left fills that loop and its mirror image on the
// right, and nothing around them.
TEST(PaintProgram, AFillWithMirrorSymmetryFillsBothSides) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  OnNewDocument on;
  ASSERT_TRUE(on.start(x.display, "mirror.quoril"));
  const Window w = on.window;
  const auto area = [&](int px, int py) { return mean_brightness(x.display, w, px - 8, py - 8, 16, 16); };
  const double blank = steady_light([&] { return area(640, 400); });
  ASSERT_GT(blank, 0) << "the empty canvas is light";
  const std::array<int, 2> canvas = light_span(x.display, w, 400, 640, 1280);
  const int axis = (canvas[0] + canvas[1]) / 2;  // the symmetry's centre line
  ASSERT_GT(axis - 150, canvas[0]) << "the canvas is wide enough for two loops";

  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+k"));
  on.settle();
  ASSERT_TRUE(run("xdotool type --delay 30 symmetry"));
  on.settle();
  ASSERT_TRUE(run("xdotool key --clearmodifiers Return"));
  on.settle();
  ASSERT_TRUE(run("xdotool key --clearmodifiers b"));
  on.settle();
  // A loop on each side of the line, each the other's mirror image. A loop held still at its
  // end may become a pending Smart Shape: Enter paints it.
  for (const int x0 : {axis - 140, axis + 40}) {
    on.drag_through(square_loop(x0, 340, x0 + 100, 460));
    ASSERT_TRUE(run("xdotool key --clearmodifiers Return"));
    on.settle();
  }
  ASSERT_TRUE(eventually([&] {
    const auto right = dark_box(x.display, w, axis + 10, 300, 160, 200);
    return right[0] < right[2];
  })) << "the loops are drawn";
  EXPECT_NEAR(area(axis + 90, 400), blank, 3.0);

  ASSERT_TRUE(run("xdotool key --clearmodifiers shift+g"));
  on.settle();
  ASSERT_TRUE(run("xdotool mousemove --window " + on.win + " " + std::to_string(axis - 90) + " 400 click 1"));
  on.settle();
  EXPECT_TRUE(eventually([&] { return area(axis - 90, 400) < blank * 0.5; })) << "the clicked loop is filled";
  EXPECT_TRUE(eventually([&] { return area(axis + 90, 400) < blank * 0.5; })) << "its mirror image is filled";
  EXPECT_NEAR(area(axis - 200, 400), blank, 3.0) << "around the loops nothing changed";
  ::kill(on.program->pid, SIGTERM);
  EXPECT_EQ(on.program->wait_exit(10s), 0);
}

// Window points of the tool strip's Smudge and Clone buttons.
constexpr int kSmudgeButtonX = 21, kSmudgeButtonY = 299, kCloneButtonY = 341;

TEST(PaintProgram, SmudgeCloneAndEyedropperWorkOnTheStroke) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  Folder folder;
  const fs::path doc = folder.path / "retouch.quoril";
  ASSERT_TRUE(run(std::string(QUORIL_PROBE) + " save-new 600 400 1 " + doc.string()));
  test::HomeProgram program({doc.string()});
  const Window w = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(w, 0u);
  const std::string win = std::to_string(w);
  ASSERT_TRUE(run("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win));
  const std::string move = " mousemove --window " + win + " ";
  const auto drag = [&](int x0, int y0, int x1, int y1, const std::string& held = "") {
    std::string cmd = "xdotool" + move + std::to_string(x0) + " " + std::to_string(y0) + held + " mousedown 1";
    for (int k = 1; k <= 20; ++k)
      cmd += move + std::to_string(x0 + (x1 - x0) * k / 20) + " " + std::to_string(y0 + (y1 - y0) * k / 20) + " sleep 0.02";
    return run(cmd + " mouseup 1");
  };
  const auto click = [&](int px, int py) { return run("xdotool" + move + std::to_string(px) + " " + std::to_string(py) + " click 1"); };
  const auto area = [&](int px, int py) { return mean_brightness(x.display, w, px, py, 16, 8); };
  const double blank = steady_light([&] { return area(632, 440); });
  ASSERT_GT(blank, 0) << "the empty canvas is light";

  // A dark horizontal stroke with the Brush.
  ASSERT_TRUE(run("xdotool key --clearmodifiers b"));
  ASSERT_TRUE(drag(kDragX0, kDragY, kDragX1, kDragY));
  ASSERT_TRUE(eventually([&] { return area(632, kDragY - 4) < blank * 0.5; })) << "the brush stroke shows";

  // Smudge down from it: the stroke's colour is dragged below it; Ctrl+Z takes it back. The
  // tool strip's click is the interface's to handle in its next frame, while the canvas takes
  // a press at once: a drag waits until the click before it has switched the tool.
  ASSERT_TRUE(click(kSmudgeButtonX, kSmudgeButtonY));
  until_idle(program.pid);
  // Below the stroke, under and beside the smudge's path, as the brush left them: the window
  // may have settled its view since the empty canvas was read.
  const double under = area(632, kDragY + 20), beside = area(560, kDragY + 20);
  ASSERT_TRUE(drag(640, kDragY, 640, kDragY + 70));
  EXPECT_TRUE(eventually([&] { return area(632, kDragY + 20) < under - 10; })) << "smudge drags the colour down";
  EXPECT_NEAR(area(560, kDragY + 20), beside, 3.0) << "away from the smudge nothing changed";
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+z"));
  EXPECT_TRUE(eventually([&] { return std::abs(area(632, kDragY + 20) - under) < 3.0; })) << "undo removes the smear";
  EXPECT_LT(area(632, kDragY - 4), blank * 0.5) << "and keeps the brush stroke";

  // Clone: Alt+click aims at the stroke, a drag below copies it there.
  ASSERT_TRUE(click(kSmudgeButtonX, kCloneButtonY));
  until_idle(program.pid);
  ASSERT_TRUE(run("xdotool" + move + "640 " + std::to_string(kDragY) + " keydown alt click 1 keyup alt"));
  ASSERT_TRUE(drag(600, kDragY + 80, 680, kDragY + 80));
  EXPECT_TRUE(eventually([&] { return area(632, kDragY + 76) < blank * 0.5; })) << "clone copies the stroke";

  // The Eyedropper picks the stroke's dark colour over a light main colour (X swaps to the
  // white one): the next brush stroke is dark.
  ASSERT_TRUE(run("xdotool key --clearmodifiers x"));
  ASSERT_TRUE(run("xdotool key --clearmodifiers i"));
  until_idle(program.pid);
  ASSERT_TRUE(click(640, kDragY));
  ASSERT_TRUE(run("xdotool key --clearmodifiers b"));
  until_idle(program.pid);
  ASSERT_TRUE(drag(kDragX0, kDragY + 140, kDragX1, kDragY + 140));
  EXPECT_TRUE(eventually([&] { return area(632, kDragY + 136) < blank * 0.5; })) << "the picked colour paints";

  ::kill(program.pid, SIGTERM);
  program.wait_exit(10s);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The crop box's outline in the window: the rows and columns holding a long run of its blue
// (buttons and sliders of the same blue are short); x0 > x1 when none.
std::array<int, 4> crop_outline_box(Display* d, Window w, int width, int height) {
  std::array<int, 4> b{width, height, -1, -1};
  XImage* image = XGetImage(d, w, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return b;
  std::vector<int> rows(height, 0), columns(width, 0);
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(image, i, j);
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, bl = p & 255;
      if (r > 100 || g < 150 || bl < 200) continue;
      ++rows[j];
      ++columns[i];
    }
  XDestroyImage(image);
  for (int j = 0; j < height; ++j)
    if (rows[j] > 100) b[1] = std::min(b[1], j), b[3] = std::max(b[3], j);
  for (int i = 0; i < width; ++i)
    if (columns[i] > 100) b[0] = std::min(b[0], i), b[2] = std::max(b[2], i);
  return b;
}

// The saved document's canvas size, read from its flattened composite.
std::pair<std::uint32_t, std::uint32_t> saved_size(const fs::path& doc, const fs::path& png) {
  if (!run(std::string(QUORIL_PROBE) + " flatten " + doc.string() + " " + png.string())) return {0, 0};
  auto bytes = read_bounded_file(png, 64u << 20);
  if (!bytes) return {0, 0};
  auto image = decode_embedded_png(*bytes, std::nullopt);
  if (!image) return {0, 0};
  return {image->width, image->height};
}

TEST(PaintProgram, CropBoxDraggedAppliedAndUndone) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  Folder folder;
  const fs::path doc = folder.path / "crop.quoril", png = folder.path / "crop.png";
  ASSERT_TRUE(run(std::string(QUORIL_PROBE) + " save-new 600 400 1 " + doc.string()));
  test::HomeProgram program({doc.string()});
  const Window w = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(w, 0u);
  const std::string win = std::to_string(w);
  ASSERT_TRUE(run("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win));
  XWindowAttributes attrs{};
  XGetWindowAttributes(x.display, w, &attrs);
  ASSERT_GT(steady_light([&] { return mean_brightness(x.display, w, 620, 390, 40, 20); }), 0);

  // C takes the Crop tool: its box frames the whole canvas.
  ASSERT_TRUE(run("xdotool key --clearmodifiers c"));
  std::array<int, 4> box{};
  ASSERT_TRUE(eventually([&] {
    box = crop_outline_box(x.display, w, attrs.width, attrs.height);
    return box[2] - box[0] > 100 && box[3] - box[1] > 100;
  })) << "the crop box shows";
  const double per_pixel = double(box[2] - box[0]) / 600.0;

  // The bottom-right handle dragged up-left by a quarter of the canvas each way; Enter applies.
  const std::string move = " mousemove --window " + win + " ";
  const int dx = int(150 * per_pixel), dy = int(100 * per_pixel);
  std::string drag = "xdotool" + move + std::to_string(box[2] - 1) + " " + std::to_string(box[3] - 1) + " mousedown 1";
  for (int k = 1; k <= 10; ++k)
    drag += move + std::to_string(box[2] - 1 - dx * k / 10) + " " + std::to_string(box[3] - 1 - dy * k / 10) + " sleep 0.03";
  drag += " mouseup 1";
  ASSERT_TRUE(run(drag));
  until_idle(program.pid);
  ASSERT_TRUE(run("xdotool key --clearmodifiers Return"));
  until_idle(program.pid);

  // The crop maps the layers on a worker and holds the document until it lands, and a save
  // still finishing takes no second one, so a save asked for before then is not taken: ask
  // again until the file changes.
  const auto save_until_written = [&] {
    const auto saved_before = fs::last_write_time(doc);
    return eventually([&] {
      if (!run("xdotool key --clearmodifiers ctrl+s")) return false;
      return eventually([&] { return fs::last_write_time(doc) != saved_before; }, 30);
    }, 5);
  };
  ASSERT_TRUE(save_until_written());
  until_idle(program.pid);
  const auto [cw, ch] = saved_size(doc, png);
  EXPECT_NEAR(double(cw), 450.0, 8.0) << "the canvas is cropped to the box";
  EXPECT_NEAR(double(ch), 300.0, 8.0);
  EXPECT_EQ(cw % 2, 0u);

  // Ctrl+Z brings the whole canvas back.
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+z"));
  until_idle(program.pid);
  ASSERT_TRUE(save_until_written());
  until_idle(program.pid);
  EXPECT_EQ(saved_size(doc, png), (std::pair<std::uint32_t, std::uint32_t>{600, 400}));

  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(10s), 0);
}

// The middle row of the dark pixels in a one-pixel column of the window (-1 when none).
double dark_middle(Display* d, Window w, int x, int y0, int y1) {
  const auto b = dark_box(d, w, x, y0, 1, y1 - y0);
  return b[1] <= b[3] ? (b[1] + b[3]) / 2.0 : -1;
}

TEST(PaintProgram, AStrokeHeldStillBecomesAStraightLineThatATapCommits) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  OnNewDocument on;
  ASSERT_TRUE(on.start(x.display, "shape.quoril"));
  const Window w = on.window;
  const std::string& win = on.win;
  const auto settle = [&](std::chrono::milliseconds bound = 5s) { on.settle(bound); };
  const auto band = [&] { return mean_brightness(x.display, w, kDragX0 + 20, kDragY - 12, kDragX1 - kDragX0 - 40, 24); };
  const double blank = steady_light(band);
  ASSERT_GT(blank, 0) << "the empty canvas is light";

  // A wavering stroke across the canvas, then the pen held still at its end: Smart Shape (on
  // by default) puts a straight line in its place.
  const std::string move = " mousemove --window " + win + " ";
  ASSERT_TRUE(run("xdotool" + move + std::to_string(kDragX0) + " " + std::to_string(kDragY) + " mousedown 1"));
  settle(1500ms);
  std::string wave = "xdotool";
  for (int k = 1; k <= 32; ++k)
    wave += move + std::to_string(kDragX0 + 5 * k) + " " + std::to_string(kDragY + (k % 8 < 4 ? 4 : -4)) + " sleep 0.02";
  wave += move + std::to_string(kDragX1) + " " + std::to_string(kDragY);
  ASSERT_TRUE(run(wave));
  std::this_thread::sleep_for(1500ms);  // the hold itself: the pen stays still this long
  ASSERT_TRUE(run("xdotool mouseup 1"));
  settle();
  // The handles show until the shape is committed; a tap away from them commits it and
  // paints nothing where it lands.
  ASSERT_TRUE(run("xdotool" + move + std::to_string(kDragX0 + 80) + " " + std::to_string(kDragY + 80)));
  settle();
  ASSERT_TRUE(run("xdotool click 1"));
  settle();
  // The brush ring over the dark field would lighten where the tap landed: the pointer rests
  // away from there and from the line before they are read.
  ASSERT_TRUE(run("xdotool" + move + std::to_string(kDragX0 + 80) + " " + std::to_string(kDragY + 170)));
  settle();
  EXPECT_TRUE(eventually([&] { return band() < blank * 0.8; })) << "the line is painted";
  EXPECT_NEAR(mean_brightness(x.display, w, kDragX0 + 70, kDragY + 70, 20, 20), blank, 3.0) << "the tap paints nothing";
  std::vector<double> middles;
  for (int col = kDragX0 + 30; col <= kDragX1 - 30; col += 25)
    middles.push_back(dark_middle(x.display, w, col, kDragY - 40, kDragY + 40));
  ASSERT_GE(*std::min_element(middles.begin(), middles.end()), 0) << "every column crosses the line";
  EXPECT_LE(*std::max_element(middles.begin(), middles.end()) - *std::min_element(middles.begin(), middles.end()), 2.0)
      << "the line is straight where the stroke wavered";

  // One undo step takes it away, with no freehand stroke left under it.
  ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+z"));
  EXPECT_TRUE(eventually([&] { return std::abs(band() - blank) < 3.0; })) << "undo removes the line";
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The runs of rows of a composite that hold dark opaque paint in columns [x0, x1): one per
// horizontal stroke there.
int dark_row_runs(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t x0, uint32_t x1) {
  int runs = 0;
  bool in_run = false;
  for (uint32_t y = 0; y < height; ++y) {
    bool dark = false;
    const uint8_t* row = rgba.data() + std::size_t{y} * width * 4;
    for (uint32_t x = x0; x < x1 && !dark; ++x) dark = row[x * 4 + 3] > 200 && row[x * 4] < 60;
    if (dark && !in_run) ++runs;
    in_run = dark;
  }
  return runs;
}

// Brush size steps up from the default before the strokes.
constexpr int kBrushSteps = 25;

// Strokes of a large brush on a large canvas take the brush worker seconds to finish after
// the release; a save right after them still holds every one, round after round.
TEST(PaintProgram, EveryFinishedStrokeOnALargeCanvasIsInASaveMadeRightAfter) {
  test::Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  if (!run("command -v xdotool >/dev/null")) GTEST_SKIP() << "xdotool is not installed";
  Folder folder;
  const fs::path doc = folder.path / "large.quoril";
  constexpr uint32_t kSide = 8000;
  ASSERT_TRUE(run(std::string(QUORIL_PROBE) + " save-new 8000 8000 1 " + doc.string()));
  test::HomeProgram program({doc.string()});
  const Window w = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(w, 0u);
  const std::string win = std::to_string(w);
  ASSERT_TRUE(run("xdotool windowactivate --sync " + win + " 2>/dev/null || xdotool windowfocus --sync " + win));
  // The transparent page, fitted in the canvas area: its extent through the window's middle,
  // found from the window's centre outwards over the dark grey field it shows. The pointer
  // rests on the menu bar's empty end first, so the brush ring is nowhere on the page.
  ASSERT_TRUE(run("xdotool mousemove --window " + win + " 1270 4"));
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x.display, w, &attributes));
  until_idle(program.pid, 20s);
  const auto field_run = [&](bool across) {
    const int length = across ? attributes.width : attributes.height;
    XImage* image = across ? XGetImage(x.display, w, 0, attributes.height / 2, length, 1, AllPlanes, ZPixmap)
                           : XGetImage(x.display, w, attributes.width / 2, 0, 1, length, AllPlanes, ZPixmap);
    std::array<int, 2> run{length / 2, length / 2};
    if (!image) return run;
    const auto field = [&](int i) {
      const unsigned long p = across ? XGetPixel(image, i, 0) : XGetPixel(image, 0, i);
      const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      return std::abs(r - 64) < 16 && std::abs(g - 64) < 16 && std::abs(b - 64) < 16;
    };
    while (run[0] > 0 && field(run[0] - 1)) --run[0];
    while (run[1] + 1 < length && field(run[1] + 1)) ++run[1];
    XDestroyImage(image);
    return run;
  };
  // A square well inside the page, once the page shows: a loaded machine can go idle between
  // the window's first frames and the one that draws the page.
  std::array<int, 2> across{}, down{};
  int side = 0;
  eventually([&] {
    across = field_run(true), down = field_run(false);
    side = std::min(across[1] - across[0], down[1] - down[0]) * 7 / 10;
    return side > 200;
  }, 600);
  ASSERT_GT(side, 200) << "the page shows";
  const int cx = (across[0] + across[1]) / 2, cy = (down[0] + down[1]) / 2;
  const int page_left = cx - side / 2, page_right = cx + side / 2, page_top = cy - side / 2;
  for (int k = 0; k < kBrushSteps; ++k) ASSERT_TRUE(run("xdotool key --clearmodifiers bracketright"));
  until_idle(program.pid);
  if (const char* shots = std::getenv("QUORIL_TEST_SHOTS")) run(std::string("import -window root ") + shots + "/large_brush.png");
  const std::string move = " mousemove --window " + win + " ";
  // Two rounds, each five strokes one after another with no wait for the worker between
  // them, then a save: the first round on the page's left half, the second on its right.
  const int mid = page_left + side / 2;
  const int left[2] = {page_left + side / 10, mid + side / 10}, right[2] = {mid - side / 10, page_right - side / 10};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    for (int k = 0; k < 5; ++k) {
      const int y = page_top + side / 10 + k * side / 5;
      std::string drag = "xdotool" + move + std::to_string(left[round]) + " " + std::to_string(y) + " mousedown 1";
      for (int xpos = left[round]; xpos <= right[round]; xpos += 12)
        drag += move + std::to_string(xpos) + " " + std::to_string(y) + " sleep 0.01";
      drag += " mouseup 1";
      ASSERT_TRUE(run(drag));
    }
    const auto before = fs::last_write_time(doc);
    ASSERT_TRUE(run("xdotool key --clearmodifiers ctrl+s"));
    ASSERT_TRUE(eventually([&] { return fs::last_write_time(doc) != before; }, 900)) << "the save never landed";
    until_idle(program.pid, 30s);
    const fs::path png = folder.path / "flat.png";
    ASSERT_TRUE(run(std::string(QUORIL_PROBE) + " flatten " + doc.string() + " " + png.string()));
    auto image = load_raster_image(png);
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_EQ(image->width, kSide);
    EXPECT_EQ(dark_row_runs(image->pixels, kSide, kSide, 0, kSide / 2), 5) << "the first round's strokes";
    EXPECT_EQ(dark_row_runs(image->pixels, kSide, kSide, kSide / 2, kSide), round == 0 ? 0 : 5) << "the second round's";
  }
  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(program.wait_exit(30s), 0);
}

}  // namespace
}  // namespace quoril
