// The lines of an editable stroke layer on a fake App: a file's three lines repaint the layer
// from their samples when one is deleted or restyled, each change one undo step that brings
// back the lines and the pixels; the Object tool's rows show the first selected line; a
// locked layer and a selection of another layer change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/app_fixture.h"
#include "app/commands/app_commands.h"
#include "app/documents/document_open.h"
#include "app/documents/export_job.h"
#include "app/live_document.h"
#include "app/panels/brush_panel_host.h"
#include "brush/library/brush_library_state.h"
#include "app/canvas/canvas_pointer.h"
#include "app/selection/selection_host.h"
#include "app/tools/stroke_lines_host.h"
#include "app/tools/tool_host.h"
#include "edit/selection_mask.h"
#include "ui/tools/tool_settings.h"
#include "document/canvas_raster.h"
#include "document/layers.h"
#include "edit/undo_history.h"
#include "io/native/load/doc_restore_carried.h"
#include "io/raster/image_import.h"
#include "ui/tools/tool_options_view.h"
#include "support/wait_for.h"

namespace quoril {
namespace {

constexpr std::uint32_t kLinesCanvas = 256;

VStrokeData horizontal_line(float y, Rgb8 colour) {
  VStrokeData line;
  for (float x = 30; x <= 220; x += 10) line.points.push_back(recorded_line_sample(x, y, 1.0f, {0, 0}, 0));
  line.color = colour;
  return line;
}

struct StrokeLines : ::testing::Test {
  test::FakeApp fake;
  App& app = fake.app;
  test::TempFolder folder{"quoril-stroke-lines"};

  void SetUp() override {
    DocFile doc = test::blank_doc_file(kLinesCanvas, kLinesCanvas);
    LayerData layer;
    layer.id = 1;
    layer.name = "Ink";
    layer.tiles.emplace_back();
    doc.layers.push_back(std::move(layer));
    doc.active_layer = 0;
    BrushData brush;
    brush.size = 12;
    doc.brushes = {brush};
    doc.vector_strokes = {VStrokeSet{1, 3, {horizontal_line(60, {255, 0, 0}), horizontal_line(128, {0, 255, 0}),
                                           horizontal_line(196, {0, 0, 255})}}};
    const auto path = folder.path / "lines.quoril";
    test::write_doc_file(path, std::move(doc));
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
  }
  std::vector<VStrokeData> lines() const { return app.live->content.carried->record.vector_strokes[0].strokes; }
  std::vector<std::uint8_t> pixels() {
    auto px = read_grid_pixels(app.store, app.live->content.layers_state.layers[0].tiles, kLinesCanvas, kLinesCanvas);
    EXPECT_TRUE(px.has_value());
    return px ? *px : std::vector<std::uint8_t>{};
  }
  static std::array<std::uint8_t, 4> at(const std::vector<std::uint8_t>& px, int x, int y) {
    const std::size_t i = (std::size_t(y) * kLinesCanvas + std::size_t(x)) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
  void select(std::vector<std::uint32_t> indices) { stroke_lines_of(app).selection = LineSelection{1, std::move(indices)}; }
  std::size_t steps() const { return app.live->content.undo_history->undo.size(); }
  // Gives the layer other lines and leaves its pixels as they were.
  void set_lines_unpainted(std::vector<VStrokeData> next) {
    auto carried = std::make_shared<CarriedRecords>(*app.live->content.carried);
    carried->record.vector_strokes[0].strokes = std::move(next);
    app.live->content.carried = std::move(carried);
  }
  void paint_wide_lines() {
    select({0, 1, 2});
    restyle_selected_lines(app, LineRestyle{LineRestyleKind::Width, {}, 16, std::nullopt});
    select({});
  }
};

TEST_F(StrokeLines, DeletingALineRepaintsItsStretchAndUndoBringsBothBack) {
  // Painting the lines the first time: opaque line colour along each line, nothing between.
  select({0, 1, 2});
  restyle_selected_lines(app, LineRestyle{LineRestyleKind::Width, {}, 16, std::nullopt});
  const auto painted = pixels();
  ASSERT_GT(at(painted, 128, 60)[3], 200);
  EXPECT_GT(at(painted, 128, 128)[1], 200);
  EXPECT_EQ(at(painted, 128, 94)[3], 0);
  const auto before = lines();
  const std::size_t n = steps();

  select({1});
  run_app_action(app, make_action<ActionTag::DeleteSelectedLines>());
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[1], before[2]);
  const auto deleted = pixels();
  EXPECT_EQ(at(deleted, 128, 128)[3], 0) << "the deleted line's pixels stayed";
  EXPECT_EQ(at(deleted, 128, 60), at(painted, 128, 60)) << "a kept line lost its pixels";
  EXPECT_EQ(steps(), n + 1);
  EXPECT_TRUE(current_line_selection(app).lines.empty());

  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(pixels(), painted);
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_EQ(pixels(), deleted);
}

// A line's own width and opacity at its samples (what Line Edit's Adjust width and Adjust
// opacity change) are painted: twice the width reaches further, no opacity paints nothing.
TEST_F(StrokeLines, ThePointsWidthAndOpacityShowInThePixels) {
  select({0, 1, 2});
  restyle_selected_lines(app, LineRestyle{LineRestyleKind::Width, {}, 16, std::nullopt});
  ASSERT_EQ(at(pixels(), 128, 71)[3], 0);  // beyond the half-width of 8
  struct Case {
    float width, opacity;
    bool inside_painted, beyond_painted;
  };
  for (const Case c : {Case{2, 1, true, true}, Case{1, 0, false, false}, Case{1, 1, true, false}}) {
    std::vector<VStrokeData> changed = lines();
    for (VPoint& p : changed[0].points) {
      p.size_factor = c.width;
      p.sample_5 = c.opacity;
    }
    const auto brushes = app.live->content.carried->record.brushes;
    ASSERT_TRUE(commit_active_lines(app, std::move(changed), brushes));
    const auto px = pixels();
    EXPECT_EQ(at(px, 128, 60)[3] > 200, c.inside_painted) << c.width << " " << c.opacity;
    EXPECT_EQ(at(px, 128, 71)[3] > 0, c.beyond_painted) << c.width << " " << c.opacity;
  }
}

TEST_F(StrokeLines, RestylesChangeOnlyTheSelectedLineAndKeepItSelected) {
  const auto before = lines();
  app.main_color = {10, 20, 30};
  select({1});
  run_app_action(app, make_action<ActionTag::RecolorSelectedLines>());
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_EQ(lines()[0], before[0]);
  EXPECT_EQ(lines()[2], before[2]);
  EXPECT_EQ(lines()[1].color, (Rgb8{10, 20, 30}));
  const auto recoloured = at(pixels(), 128, 128);
  EXPECT_GT(recoloured[3], 200);
  EXPECT_NEAR(recoloured[2], 30, 3) << "the line was not painted again in its new colour";
  EXPECT_EQ(current_line_selection(app).lines, (std::vector<std::uint32_t>{1}));
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lines(), before);

  // The width and opacity arrive clamped, and the bar shows the first selected line's.
  const auto shown = [&] {
    ToolOptionsBarInput in;
    fill_line_tool_options(app, in);
    return std::array<float, 3>{float(in.facts.lines_selected), in.line_width, in.line_opacity};
  };
  for (const auto& [width, expected] : {std::pair{0.05f, 0.1f}, {5000.0f, 2048.0f}, {30.0f, 30.0f}}) {
    run_app_action(app, make_action<ActionTag::SetSelectedLineWidth>(width));
    EXPECT_FLOAT_EQ(shown()[1], expected) << width;
  }
  run_app_action(app, make_action<ActionTag::SetSelectedLineOpacity>(1.5f));
  EXPECT_FLOAT_EQ(shown()[2], 1.0f);
  run_app_action(app, make_action<ActionTag::SetSelectedLineOpacity>(0.25f));
  EXPECT_EQ(shown(), (std::array<float, 3>{1, 30, 0.25f}));
  EXPECT_LT(at(pixels(), 128, 128)[3], 128) << "a quarter-opaque line painted opaque";
}

TEST_F(StrokeLines, AnEraserPassCutsTheLinesItCrossesAsOneUndoStep) {
  select({0, 1, 2});
  restyle_selected_lines(app, LineRestyle{LineRestyleKind::Width, {}, 16, std::nullopt});
  const auto painted = pixels();
  const auto before = lines();
  const std::size_t n = steps();
  begin_line_erase(app, {128, 110}, 10);
  continue_line_erase(app, {128, 120});
  continue_line_erase(app, {128, 120.2f});  // closer than half a pixel: no segment
  end_line_erase(app, {128, 146});
  ASSERT_EQ(lines().size(), 4u) << "the middle line was not cut in two";
  EXPECT_EQ(lines()[0], before[0]);
  EXPECT_EQ(lines()[3], before[2]);
  EXPECT_EQ(at(pixels(), 128, 128)[3], 0) << "the cut stretch kept its pixels";
  EXPECT_EQ(at(pixels(), 60, 128), at(painted, 60, 128));
  EXPECT_EQ(steps(), n + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(pixels(), painted);
  // A pass that touches nothing leaves no step.
  begin_line_erase(app, {128, 94}, 4);
  end_line_erase(app, {140, 94});
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(steps(), n);
}

// The eraser's cut waits in the layer's pending area: a frame paints it (so the cut shows while
// erasing), the release paints what is left, and undo brings back the pixels of both.
TEST_F(StrokeLines, AnEraserPassPaintsItsQueuedCutOnceAFrameAndAtTheRelease) {
  paint_wide_lines();
  const auto painted = pixels();
  const auto before = lines();
  const std::size_t n = steps();
  begin_line_erase(app, {128, 110}, 10);
  continue_line_erase(app, {128, 146});
  const auto& pending = stroke_lines_of(app).pending_region;
  ASSERT_TRUE(pending.has_value()) << "the cut was not queued";
  EXPECT_EQ(pending->layer_id, 1u);
  EXPECT_TRUE(pending->rect.x0 <= 128 && pending->rect.x1 >= 128 && pending->rect.y0 <= 128 && pending->rect.y1 >= 128);
  EXPECT_EQ(at(pixels(), 128, 128), at(painted, 128, 128)) << "the cut was painted before its frame";
  update_stroke_lines(app);  // a frame
  EXPECT_FALSE(stroke_lines_of(app).pending_region);
  EXPECT_EQ(at(pixels(), 128, 128)[3], 0) << "the frame did not paint the cut";
  continue_line_erase(app, {128, 200});
  ASSERT_TRUE(stroke_lines_of(app).pending_region.has_value());
  end_line_erase(app, {128, 200});
  EXPECT_FALSE(stroke_lines_of(app).pending_region) << "the release left the cut queued";
  const auto erased = pixels();
  EXPECT_EQ(at(erased, 128, 196)[3], 0) << "the release did not paint the last cut";
  EXPECT_EQ(at(erased, 60, 196), at(painted, 60, 196));
  EXPECT_EQ(lines().size(), 5u);
  EXPECT_EQ(steps(), n + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(pixels(), painted);
  run_app_action(app, make_action<ActionTag::Redo>());
  EXPECT_EQ(pixels(), erased);
  // Escape in the middle of a pass drops what is queued and puts back what a frame painted.
  begin_line_erase(app, {60, 50}, 10);
  continue_line_erase(app, {60, 70});
  update_stroke_lines(app);
  ASSERT_EQ(at(pixels(), 60, 60)[3], 0);
  continue_line_erase(app, {90, 70});
  EXPECT_TRUE(cancel_stroke_line_gesture(app));
  EXPECT_FALSE(stroke_lines_of(app).pending_region);
  EXPECT_EQ(pixels(), erased);
  EXPECT_EQ(lines().size(), 5u);
  EXPECT_EQ(steps(), n + 1);
}

// A save or an export made while the eraser is still down holds the cut it made so far, in the
// lines and in the pixels.
TEST_F(StrokeLines, ASaveOrAnExportInTheMiddleOfAnEraserPassHoldsTheCut) {
  paint_wide_lines();
  const auto painted = pixels();
  const auto erase_without_a_frame = [&] {
    begin_line_erase(app, {128, 110}, 10);
    continue_line_erase(app, {128, 146});
    ASSERT_TRUE(stroke_lines_of(app).pending_region.has_value());
  };

  erase_without_a_frame();
  test::save_current_and_wait(app);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  {
    test::FakeApp reader;
    open_path(reader.app, folder.path / "lines.quoril", OpenedBy::Command);
    ASSERT_TRUE(reader.app.live);
    EXPECT_EQ(reader.app.live->content.carried->record.vector_strokes[0].strokes.size(), 4u);
    auto saved = read_grid_pixels(reader.app.store, reader.app.live->content.layers_state.layers[0].tiles,
                                  kLinesCanvas, kLinesCanvas);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(at(*saved, 128, 128)[3], 0) << "the saved layer kept the cut stretch";
    EXPECT_EQ(at(*saved, 60, 128), at(painted, 60, 128));
  }

  run_app_action(app, make_action<ActionTag::Undo>());
  ASSERT_EQ(pixels(), painted);
  erase_without_a_frame();
  export_image_to(app, ImageExportKind::Png, folder.path / "out");
  ASSERT_TRUE(app.running_export != nullptr);
  for (const test::HangDeadline deadline; app.running_export && deadline.left();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    poll_image_export(app);
  }
  ASSERT_FALSE(app.running_export);
  auto image = load_raster_image(folder.path / "out.png");
  ASSERT_TRUE(image.has_value()) << image.error();
  ASSERT_EQ(image->width, kLinesCanvas);
  EXPECT_EQ(at(image->pixels, 128, 128), at(image->pixels, 128, 94)) << "the export kept the cut stretch";
  EXPECT_NE(at(image->pixels, 60, 128), at(image->pixels, 128, 94));
}

// A flush paints again the tiles under its area from the lines as they are; an area off the
// canvas paints nothing.
TEST_F(StrokeLines, AFlushPaintsItsAreaAgainFromTheLines) {
  paint_wide_lines();
  const auto painted = pixels();
  std::vector<VStrokeData> kept = lines();
  kept.erase(kept.begin());
  set_lines_unpainted(kept);
  flush_pending_layer_region(app, 0, StrokeBox{-20, -20, -4, -4});
  EXPECT_EQ(pixels(), painted) << "an area off the canvas painted something";
  flush_pending_layer_region(app, 0, StrokeBox{100, 50, 110, 70});
  EXPECT_EQ(at(pixels(), 128, 60)[3], 0);
}

TEST_F(StrokeLines, AShapeBecomesALineOnTopAsOneUndoStep) {
  const auto before = lines();
  const std::size_t n = steps();
  app.main_color = {200, 0, 200};
  const std::vector<ShapePoint> box{{20, 20}, {100, 20}, {100, 100}, {20, 100}};
  ASSERT_TRUE(add_shape_line(app, box, true, 6));
  ASSERT_EQ(lines().size(), 4u);
  EXPECT_TRUE(lines().back().closed);
  EXPECT_EQ(lines().back().color, (Rgb8{200, 0, 200}));
  const auto drawn = at(pixels(), 20, 50);
  EXPECT_GT(drawn[3], 200) << "the shape's line was not painted";
  EXPECT_NEAR(drawn[0], 200, 3);
  EXPECT_EQ(at(pixels(), 60, 50)[3], 0) << "an outline, not a fill";
  EXPECT_EQ(steps(), n + 1);
  run_app_action(app, make_action<ActionTag::Undo>());
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(at(pixels(), 20, 50)[3], 0);
  EXPECT_FALSE(add_shape_line(app, std::vector<ShapePoint>{{5, 5}}, false, 6)) << "a single point draws nothing";
}

// A line drawn with a brush whose auto-spacing is on keeps it in the document's table, so the
// line replays (and saves) with it; the file's brush without auto-spacing stays as it was.
TEST_F(StrokeLines, AShapeLineKeepsItsBrushsAutoSpacing) {
  BrushPreset& brush = current_brush_preset_mut(app_brush_library(app));
  brush.auto_spacing = true;
  brush.auto_spacing_coefficient = 1.25f;
  const std::vector<ShapePoint> box{{20, 20}, {100, 20}, {100, 100}, {20, 100}};
  ASSERT_TRUE(add_shape_line(app, box, true, 6));
  const std::uint32_t index = lines().back().brush_index;
  const auto& record = app.live->content.carried->record;
  EXPECT_EQ(record.auto_spacing, (std::vector<VectorAutoSpacingData>{{index, 1.25f}}));
  EXPECT_EQ(lines()[0].brush_index, 0u);
  EXPECT_NE(index, 0u);
}

// Transform and Layer Move on a stroke layer take the Object tool over the lines inside the
// pixel selection, or over every line without one.
TEST_F(StrokeLines, TransformingAStrokeLayerPicksTheLinesInTheSelection) {
  (void)app_tool_settings(app);  // the tool routes
  run_app_action(app, make_action<ActionTag::SelectTool>(static_cast<std::uint8_t>(tool::kTransform)));
  EXPECT_EQ(app_tool_settings(app).active, tool::kOperate);
  EXPECT_EQ(current_line_selection(app).lines, (std::vector<std::uint32_t>{0, 1, 2}));
  SelectionMask* mask = live_selection_mask(app);
  ASSERT_NE(mask, nullptr);
  for (std::uint64_t y = 120; y < 136; ++y)
    for (std::uint64_t x = 100; x < 110; ++x) mask->selection_plane[y * mask->width + x] = 255;
  mask->non_empty = true;
  run_app_action(app, make_action<ActionTag::SelectTool>(static_cast<std::uint8_t>(tool::kLayerMove)));
  EXPECT_EQ(app_tool_settings(app).active, tool::kOperate);
  EXPECT_EQ(current_line_selection(app).lines, (std::vector<std::uint32_t>{1}));
}

TEST_F(StrokeLines, TheObjectToolOnALayerWithoutLinesSaysWhereItWorks) {
  run_app_action(app, make_action<ActionTag::RasterizeVectorLayer>());
  ASSERT_EQ(active_line_set(app), nullptr);
  CanvasPointerEvent press;
  press.phase = kPointerDown;
  EXPECT_TRUE(stroke_object_tool_event(app, press));
  ASSERT_TRUE(app.status);
  EXPECT_EQ(app.status->title, "The Object tool edits vector layers. Select a vector layer, or add one from the Layer menu.");
  EXPECT_TRUE(stroke_line_edit_event(app, press));
  EXPECT_EQ(app.status->title, "The Line Edit tool edits vector layers. Select a vector layer, or add one from the Layer menu.");
}

// The Magnet puts a new line's end on a nearby end of a line already there (12 view pixels),
// in the stroke's own undo step; without it the line keeps its samples.
TEST_F(StrokeLines, TheMagnetSnapsANewLinesEndsOntoNearbyEnds) {
  for (const bool magnet : {true, false}) {
    app.settings.vector_magnet = magnet;
    const std::size_t n = steps();
    begin_undo_group(*app.live->content.undo_history);
    begin_recorded_line(app, default_brush_preset(), {0, 0, 0}, {25, 66}, 1.0f, {0, 0}, 0);
    add_recorded_line_sample(app, {60, 100}, 1.0f, {0, 0}, 0.1);
    add_recorded_line_sample(app, {100, 150}, 1.0f, {0, 0}, 0.2);
    keep_recorded_line(app, true);
    end_undo_group(*app.live->content.undo_history);
    EXPECT_EQ(steps(), n + 1);
    const VPoint first = lines().back().points.front(), last = lines().back().points.back();
    EXPECT_EQ(first.x, magnet ? 30.0f : 25.0f);
    EXPECT_EQ(first.y, magnet ? 60.0f : 66.0f);
    EXPECT_EQ(last.x, 100.0f);  // nothing near
  }
}

// The Line Edit rows' actions keep their values in range; the two switches that the
// preferences hold are written there.
TEST_F(StrokeLines, LineEditOptionsKeepTheirRanges) {
  const StrokeLinesState& s = stroke_lines_of(app);
  struct Case {
    float pinch, pinch_kept, simplify, simplify_kept;
  };
  for (const Case c : {Case{1000, 500, 0.05f, 0.2f}, Case{1, 5, 50, 20}, Case{120, 120, 3, 3}}) {
    run_app_action(app, make_action<ActionTag::SetLinePinchRange>(c.pinch));
    run_app_action(app, make_action<ActionTag::SetLineSimplifyTolerance>(c.simplify));
    EXPECT_EQ(s.pinch_range, c.pinch_kept);
    EXPECT_EQ(s.simplify_tolerance, c.simplify_kept);
  }
  run_app_action(app, make_action<ActionTag::SetLineEditOption>(std::uint8_t{6}));
  run_app_action(app, make_action<ActionTag::SetLineEditOption>(std::uint8_t{9}));  // no such mode
  EXPECT_EQ(s.edit_mode, LineEditMode::Pinch);
  run_app_action(app, make_action<ActionTag::SetVectorMagnet>(std::uint8_t{1}));
  run_app_action(app, make_action<ActionTag::SetSnapToControlPointsSave>(std::uint8_t{0}));
  EXPECT_EQ(app.settings.vector_magnet, true);
  EXPECT_EQ(app.settings.vector_snap_to_control_points, false);
  ToolOptionsBarInput in;
  fill_line_tool_options(app, in);
  EXPECT_EQ(in.facts.line_edit_mode, 6);
  EXPECT_EQ(in.line_pinch_range, 120.0f);
  EXPECT_TRUE(in.line_magnet);
  EXPECT_FALSE(in.line_snap_to_points);
}

TEST_F(StrokeLines, ALockedLayerOrAnotherLayersSelectionChangesNothing) {
  const auto before = lines();
  const std::size_t n = steps();
  select({0, 1});
  app.live->content.layers_state.layers[0].locked = true;
  run_app_action(app, make_action<ActionTag::DeleteSelectedLines>());
  run_app_action(app, make_action<ActionTag::RecolorSelectedLines>());
  EXPECT_EQ(lines(), before);
  EXPECT_EQ(steps(), n);
  app.live->content.layers_state.layers[0].locked = false;
  stroke_lines_of(app).selection = LineSelection{7, {0, 1}};
  run_app_action(app, make_action<ActionTag::DeleteSelectedLines>());
  EXPECT_EQ(lines(), before);
  run_app_action(app, make_action<ActionTag::SelectAllLines>());
  EXPECT_EQ(current_line_selection(app).lines, (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// Centre lines stay at about a thousand points whatever a line's length.
TEST(StrokeLinesOverlay, LongLinesAreDrawnThroughEveryKthSampleAndTheirLast) {
  const auto indices = [](std::size_t n) { return overlay_sample_indices(n); };
  EXPECT_EQ(indices(511).size(), 511u);
  const auto thinned = indices(1024);
  ASSERT_EQ(thinned.size(), 513u);
  EXPECT_EQ(thinned[1], 2u);
  EXPECT_EQ(thinned.back(), 1023u);
  EXPECT_EQ(indices(1), (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(indices(0).empty());
}

}  // namespace
}  // namespace quoril
