// An editable stroke layer as a user meets it in the real window, on a private virtual display
// with synthetic input (xdotool): two brush strokes on the layer are kept as lines beside their
// pixels; the Object tool picks one and the options bar's Delete takes it away, pixels and all
// (undo and redo follow); the Eraser cuts the remaining line in two; the saved file holds the
// two pieces and reopens with the same lines and the same pixels; a rectangle drawn there
// becomes a closed line. The Object tool moves and scales a line; Line Edit drags its points.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "io/native/load/doc_file_loader.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
using test::run;

// The tool options bar's Delete with the Object tool and one line selected (window points).
constexpr std::array<int, 2> kDeleteButton{1024, 40};
// The bottom right corner of the box around a line drawn from (560, 330) to (720, 350).
constexpr std::array<int, 2> kBoxCorner{766, 395};
// Line Edit's "Split line" mode button in the side panel's Tool Settings.
constexpr std::array<int, 2> kSplitLineMode{68, 148};
constexpr std::array<int, 2> kConnectMode{178, 148};

struct StrokeLayerWindow : test::ProgramWindow {
  StrokeLayerWindow() : ProgramWindow("quoril-stroke-layer-window") {}
  std::filesystem::path path = folder.path / "ink.quoril";

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    // White paper under an empty editable stroke layer, which is active.
    DocFile doc = test::blank_doc_file(256, 256);
    LayerData paper;
    paper.id = 0;
    paper.name = "Paper";
    paper.tiles.push_back(test::solid_tile_blob(255, 255, 255));
    doc.layers.push_back(std::move(paper));
    LayerData layer;
    layer.id = 1;
    layer.name = "Ink";
    layer.tiles.emplace_back();
    doc.layers.push_back(std::move(layer));
    doc.active_layer = 1;
    doc.vector_strokes = {VStrokeSet{1, 0, {}}};
    test::write_doc_file(path, std::move(doc));
    start_with(path);
  }
  int dark() { return test::dark_pixels_in(display.name, window, 450, 250, 400, 300); }
  // The lines saved for the stroke layer, once the file holds `count` of them.
  std::optional<VStrokeSet> saved_lines(std::size_t count) {
    std::optional<VStrokeSet> found;
    eventually([&] {
      auto decoded = decode_document_at_path(path);
      if (!decoded) return false;
      for (const VStrokeSet& s : decoded->record.vector_strokes)
        if (s.layer_id == 1 && s.strokes.size() == count) found = s;
      return found.has_value();
    });
    return found;
  }
};

TEST_F(StrokeLayerWindow, PaintedLinesArePickedDeletedSavedAndReopened) {
  const int blank = dark();
  shot("stroke_layer_blank");
  drag(560, 330, 720, 350);
  ASSERT_TRUE(eventually([&] { return dark() > blank + 200; })) << "the first stroke never painted";
  const int one = dark();
  drag(560, 450, 720, 470);
  ASSERT_TRUE(eventually([&] { return dark() > one + 200; })) << "the second stroke never painted";
  const int two = dark();
  shot("stroke_layer_two_lines");
  key("ctrl+s");
  auto lines = saved_lines(2);
  ASSERT_TRUE(lines) << "the two strokes were not saved as lines";
  EXPECT_GE(lines->strokes[0].points.size(), 2u);
  EXPECT_GT(lines->strokes[1].points.front().y, lines->strokes[0].points.front().y);

  // The Object tool picks the first line.
  key("ctrl+k");
  run(display.name, "xdotool type 'Object'");
  key("Return");
  shot("stroke_layer_object_tool");
  click(640, 340);
  shot("stroke_layer_line_picked");
  // The bar's Delete takes the picked line away with its pixels, as one undo step.
  click(kDeleteButton[0], kDeleteButton[1]);
  // The pointer's brush outline adds a few dark points to the counts taken while painting.
  const int between = (one + two) / 2;
  const bool deleted = eventually([&] { return dark() < between; });
  shot("stroke_layer_line_deleted");
  ASSERT_TRUE(deleted) << "the picked line stayed: " << dark() << " dark points, " << one << " with one line";
  key("ctrl+z");
  ASSERT_TRUE(eventually([&] { return dark() > between; })) << "undo did not bring the line back";
  key("ctrl+shift+z");
  ASSERT_TRUE(eventually([&] { return dark() < between; })) << "redo did not delete it again";
  key("ctrl+s");
  lines = saved_lines(1);
  ASSERT_TRUE(lines) << "the file still holds both lines";
  EXPECT_GT(lines->strokes[0].points.front().y, 100.0f) << "the wrong line went";
  const int kept_one = dark();

  // The Eraser cuts the line that is left in two, pixels and all; the cut shows while the
  // button is still down.
  key("e");
  std::string erase = "xdotool mousemove --window " + window + " 640 420 mousedown 1";
  for (int y = 428; y <= 500; y += 8) erase += " mousemove --window " + window + " 640 " + std::to_string(y) + " sleep 0.03";
  run(display.name, erase);
  const bool shown_while_held = eventually([&] { return dark() < kept_one - 200; });
  shot("stroke_layer_line_erasing");
  run(display.name, "xdotool mouseup 1");
  settle();
  ASSERT_TRUE(shown_while_held) << "the cut did not show while the eraser was held";
  shot("stroke_layer_line_erased");
  key("ctrl+s");
  lines = saved_lines(2);
  ASSERT_TRUE(lines) << "the cut line was not saved as two";
  EXPECT_LT(lines->strokes[0].points.back().x, lines->strokes[1].points.front().x);
  const int kept = dark();

  // Reopened, the layer holds the same line and shows the same pixels.
  EXPECT_EQ(program->terminate(), 0);
  start_with(path);
  ASSERT_TRUE(eventually([&] { return std::abs(dark() - kept) < 40; })) << "the reopened canvas differs: " << dark() << " dark points, " << kept << " before";
  shot("stroke_layer_reopened");
  auto reread = saved_lines(2);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *lines);

  // A rectangle drawn there is a closed line of the layer, not pixels of a new one.
  key("ctrl+k");
  run(display.name, "xdotool type 'Rectangle'");
  key("Return");
  drag(520, 280, 780, 420);
  ASSERT_TRUE(eventually([&] { return dark() > kept + 200; })) << "the rectangle never showed";
  shot("stroke_layer_rectangle");
  key("ctrl+s");
  auto with_box = saved_lines(3);
  ASSERT_TRUE(with_box) << "the rectangle was not saved as a line";
  EXPECT_TRUE(with_box->strokes.back().closed);
  EXPECT_EQ(program->terminate(), 0);
}

// The Object tool moves the line it is dragged by, one undo step; Escape during a drag leaves
// the line where it is; a corner handle of its box scales it.
TEST_F(StrokeLayerWindow, TheObjectToolMovesAndScalesALineAndEscapeCancelsTheMove) {
  drag(560, 330, 720, 350);
  key("ctrl+s");
  auto drawn = saved_lines(1);
  ASSERT_TRUE(drawn) << "the stroke was not saved as a line";
  const float y0 = drawn->strokes[0].points.front().y;
  const auto dark_in_band = [&](int y) { return test::dark_pixels_in(display.name, window, 450, y, 400, 60); };
  ASSERT_GT(dark_in_band(310), 500);
  key("ctrl+k");
  run(display.name, "xdotool type 'Object'");
  key("Return");
  // Escape before the release: the line goes back and no step is left.
  run(display.name, "xdotool mousemove --window " + window + " 640 340 mousedown 1 mousemove --window " + window +
                        " 640 380 sleep 0.2 mousemove --window " + window + " 640 420 sleep 0.3");
  settle_or_drawing();
  ASSERT_TRUE(eventually([&] { return dark_in_band(390) > 500; })) << "the line did not follow the drag";
  shot("stroke_layer_drag_live");
  // Without --clearmodifiers: it would let go of the held button first.
  run(display.name, "xdotool key Escape");
  settle_or_drawing();
  run(display.name, "xdotool mouseup 1");
  settle();
  ASSERT_TRUE(eventually([&] { return dark_in_band(310) > 500 && dark_in_band(390) < 50; }))
      << "Escape left the line moved";
  // A real move: the line lands 80 window pixels lower, as the file says.
  drag(640, 340, 640, 420);
  ASSERT_TRUE(eventually([&] { return dark_in_band(390) > 500 && dark_in_band(310) < 50; })) << "the line did not move";
  shot("stroke_layer_line_moved");
  key("ctrl+s");
  std::optional<VStrokeSet> moved;
  eventually([&] {
    moved = saved_lines(1);
    return moved && moved->strokes[0].points.front().y > y0 + 20;
  });
  ASSERT_TRUE(moved);
  key("ctrl+z");
  ASSERT_TRUE(eventually([&] { return dark_in_band(310) > 500 && dark_in_band(390) < 50; })) << "undo left the line moved";

  // The box's bottom right handle scales the line, and its width with it.
  click(640, 340);
  drag(kBoxCorner[0], kBoxCorner[1], kBoxCorner[0] + 80, kBoxCorner[1] + 60);
  shot("stroke_layer_line_scaled");
  key("ctrl+s");
  std::optional<VStrokeSet> scaled;
  eventually([&] {
    scaled = saved_lines(1);
    return scaled && scaled->strokes[0].size_scale > 1.05f;
  });
  ASSERT_TRUE(scaled && scaled->strokes[0].size_scale > 1.05f) << "the corner handle did not scale the line";
  const auto span = [](const VStrokeData& l) { return l.points.back().x - l.points.front().x; };
  EXPECT_GT(span(scaled->strokes[0]), span(drawn->strokes[0]) * 1.2f);
  // The opposite corner holds: the line's start moves far less than its end.
  EXPECT_LT(scaled->strokes[0].points.front().x - drawn->strokes[0].points.front().x,
            (scaled->strokes[0].points.back().x - drawn->strokes[0].points.back().x) / 3);
  EXPECT_EQ(program->terminate(), 0);
}

// Line Edit: a first click focuses the line and shows its points; dragging its last point
// shows the line following, and Escape before the release puts it back; dragging its first
// point is one undo step, saved, and reopens as the same line with the same pixels; Split
// line cuts it in two and Connect joins the pieces again.
TEST_F(StrokeLayerWindow, LineEditDragsAPointEscapeCancelsAndTheFileKeepsIt) {
  drag(560, 330, 720, 350);
  key("ctrl+s");
  auto drawn = saved_lines(1);
  ASSERT_TRUE(drawn) << "the stroke was not saved as a line";
  const auto dark_below = [&](int x) { return test::dark_pixels_in(display.name, window, x, 395, 80, 60); };
  ASSERT_LT(dark_below(680), 20);
  key("ctrl+k");
  run(display.name, "xdotool type 'Line Edit'");
  key("Return");
  click(640, 340);
  shot("line_edit_focused");
  // Escape before the release: the last point goes back where it was.
  run(display.name, "xdotool mousemove --window " + window + " 720 350 mousedown 1 mousemove --window " + window +
                        " 720 400 sleep 0.2 mousemove --window " + window + " 720 440 sleep 0.3");
  settle_or_drawing();
  ASSERT_TRUE(eventually([&] { return dark_below(680) > 100; })) << "the line did not follow the point";
  shot("line_edit_drag_live");
  run(display.name, "xdotool key Escape");
  settle_or_drawing();
  run(display.name, "xdotool mouseup 1");
  settle();
  ASSERT_TRUE(eventually([&] { return dark_below(680) < 20; })) << "Escape left the point moved";
  shot("line_edit_drag_cancelled");
  // A real drag of the first point, one undo step.
  drag(560, 330, 560, 430);
  ASSERT_TRUE(eventually([&] { return dark_below(520) > 100; })) << "the first point did not move";
  shot("line_edit_point_moved");
  key("ctrl+z");
  ASSERT_TRUE(eventually([&] { return dark_below(520) < 20; })) << "undo left the point moved";
  key("ctrl+shift+z");
  ASSERT_TRUE(eventually([&] { return dark_below(520) > 100; })) << "redo did not move it again";
  key("ctrl+s");
  std::optional<VStrokeSet> moved;
  eventually([&] {
    moved = saved_lines(1);
    return moved && moved->strokes[0].points.front().y > drawn->strokes[0].points.front().y + 20;
  });
  ASSERT_TRUE(moved && moved->strokes[0].points.front().y > drawn->strokes[0].points.front().y + 20)
      << "the saved line kept its first point";
  ASSERT_EQ(moved->strokes[0].points.size(), drawn->strokes[0].points.size());
  EXPECT_EQ(moved->strokes[0].points.back(), drawn->strokes[0].points.back());
  // The pixels are counted without the tool's centre line and points over them.
  key("b");
  run(display.name, "xdotool mousemove --window " + window + " 100 600");
  settle();
  const int kept = dark();
  EXPECT_EQ(program->terminate(), 0);
  start_with(path);
  ASSERT_TRUE(eventually([&] { return std::abs(dark() - kept) < 40; }))
      << "the reopened canvas differs: " << dark() << " dark points, " << kept << " before";
  shot("line_edit_reopened");
  auto reread = saved_lines(1);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *moved);

  // Split line from the side panel's mode buttons: a click on the focused line cuts it in two,
  // the second piece under a new id from the layer's counter.
  key("ctrl+k");
  run(display.name, "xdotool type 'Line Edit'");
  key("Return");
  click(680, 345);
  click(kSplitLineMode[0], kSplitLineMode[1]);
  click(680, 345);
  shot("line_edit_split");
  key("ctrl+s");
  auto split = saved_lines(2);
  ASSERT_TRUE(split) << "the line was not split in two";
  EXPECT_EQ(split->next_stroke_id, moved->next_stroke_id + 1);
  EXPECT_EQ(split->strokes[0].points.front(), moved->strokes[0].points.front());
  EXPECT_EQ(split->strokes[1].points.back(), moved->strokes[0].points.back());
  // Connect: the first piece's end dragged onto the second's start joins them again.
  click(kConnectMode[0], kConnectMode[1]);
  drag(680, 345, 683, 346);
  shot("line_edit_connected");
  key("ctrl+s");
  auto joined = saved_lines(1);
  ASSERT_TRUE(joined) << "the two pieces were not joined";
  EXPECT_EQ(joined->strokes[0].points.front(), moved->strokes[0].points.front());
  EXPECT_EQ(joined->strokes[0].points.back(), moved->strokes[0].points.back());
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
