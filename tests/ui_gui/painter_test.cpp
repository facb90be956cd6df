/*
 * Checks turned text and layered shadows, then how the canvas scrollbars are laid out, dragged and
 * coloured. The text test opens a real toolkit frame and measures the vertices added to its draw
 * list. Where painted shapes matter, a RecordingPainter keeps them and the tests read them back by
 * index, so drawing order is part of what is checked. The scrollbar tests share one input builder
 * and alter its result for the case at hand.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <numbers>

#include "ui/gui/canvas_scrollbars.h"
#include "ui/gui/painter.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(Painter, TurnedTextKeepsItsAnchorAndSwapsItsExtent) {
  UiContext context;
  // The toolkit's own font only: no file is read.
  FontEnvironment nothing;
  nothing.read = [](const std::filesystem::path&) { return std::optional<std::vector<std::uint8_t>>{}; };
  context.install_fonts(setup_ui_fonts(nothing), false);
  context.begin_frame({400, 300}, 0, InputBlocking::Open);
  ImDrawList* list = ImGui::GetForegroundDrawList();
  DrawListPainter painter(list, context);
  const TextStyle style{FontFamily::Proportional, 13.0f, opaque(255, 255, 255)};
  const UiPoint size = painter.text_size("Ruler 100", style);
  // The text must be wider than tall, or a turned extent could not be told from an unturned one.
  ASSERT_GT(size.x, size.y);
  // The list may already hold vertices, so measuring starts at those the turned text adds.
  const int first = list->VtxBuffer.Size;
  const UiPoint pivot{100, 200};
  const UiRect box = painter.text_rotated(pivot, TextAnchor::left_top(), "Ruler 100", style, -std::numbers::pi_v<float> / 2);
  // The returned box is that of the unturned text: its width and height are not swapped, unlike
  // the extent of the vertices.
  EXPECT_EQ(box, anchored_box(pivot, TextAnchor::left_top(), size));
  ASSERT_GT(list->VtxBuffer.Size, first);
  // The folding below relies on a default rect starting inverted: from zeros, min would stay at 0,
  // since the text lies at positive coordinates.
  UiRect drawn;
  for (int i = first; i < list->VtxBuffer.Size; ++i) {
    const ImVec2 p = list->VtxBuffer[i].pos;
    drawn.min = {std::min(drawn.min.x, p.x), std::min(drawn.min.y, p.y)};
    drawn.max = {std::max(drawn.max.x, p.x), std::max(drawn.max.y, p.y)};
  }
  // Reading bottom to top from the pivot: the text runs upwards, its height to the right.
  EXPECT_NEAR(drawn.max.y, pivot.y, 1.0f);
  EXPECT_NEAR(drawn.min.y, pivot.y - size.x, 1.5f);
  EXPECT_GE(drawn.min.x, pivot.x - 0.5f);
  EXPECT_LE(drawn.max.x, pivot.x + size.y + 0.5f);
  context.end_frame();
}

TEST(Painter, ShadowLayersFadeOutOverTheBlur) {
  const UiRect r = UiRect::from_min_size(10, 10, 100, 50);
  const auto layers = shadow_layers(r, 4, window_shadow_style(false));
  ASSERT_EQ(layers.size(), 8u);
  // Outermost first, moved down by 8 and reaching nearly the whole blur beyond the edge.
  EXPECT_NEAR(layers.front().rect.min.x, 10 - 22.5f, 1e-4);
  EXPECT_NEAR(layers.front().rect.max.y, 60 + 8 + 22.5f, 1e-4);
  // From a reach of 22.5 down to 1.5 over eight layers, even steps are 3 points each.
  EXPECT_NEAR(layers.back().rect.min.y, 18 - 1.5f, 1e-4);
  // Where every layer overlaps, the stacked alpha is the shadow's own.
  float covered = 0;
  // Each layer covers a share of what is still uncovered, so alphas do not simply add: two layers
  // of 0.5 give 0.75.
  for (const ShadowLayer& l : layers) covered = covered + (1 - covered) * (l.color.a / 255.0f);
  EXPECT_NEAR(covered * 255.0f, 130.0f, 4.0f);

  const auto sharp = shadow_layers(r, 0, ShadowStyle{{2, 3}, 0, 1, Rgba8{0, 0, 0, 90}});
  ASSERT_EQ(sharp.size(), 1u);
  // r spans 10..110 by 10..60. The offset (2, 3) moves it to 12..112 by 13..63, and the spread of
  // 1 grows it to 11..113 by 12..64.
  EXPECT_EQ(sharp[0].rect, UiRect::from_min_max(11, 12, 113, 64));
  EXPECT_EQ(sharp[0].color.a, 90);
  EXPECT_TRUE(shadow_layers(r, 0, ShadowStyle{{0, 0}, 24, 0, Rgba8{}}).empty());
  EXPECT_TRUE(shadow_layers(UiRect::nothing(), 0, window_shadow_style(true)).empty());

  RecordingPainter rec;
  rec.shadow(r, 4, window_shadow_style(true));
  ASSERT_EQ(rec.shapes.size(), 1u);
  EXPECT_EQ(std::get<paint::Shadow>(rec.shapes[0]).style.color.a, 55);
}

// The region's corners run clockwise from the top left, in document pixels. The full viewport is
// 12 points larger than the viewport to the right and below, which leaves the strips for the bars;
// the tracks are 400 and 300 points long.
CanvasScrollbarsInput bars(float x0, float x1, float y0, float y1, std::uint32_t w, std::uint32_t h) {
  CanvasScrollbarsInput in;
  in.document_open = true;
  in.region = VisibleRegionQuad{UiPoint{x0, y0}, UiPoint{x1, y0}, UiPoint{x1, y1}, UiPoint{x0, y1}};
  in.doc_width = w;
  in.doc_height = h;
  in.full_viewport = UiRect::from_min_max(0, 0, 412, 312);
  in.viewport = UiRect::from_min_max(0, 0, 400, 300);
  in.accent = opaque(10, 120, 250);
  return in;
}

TEST(CanvasScrollbars, ThumbLengthsAndPlaces) {
  // Seeing 3000 document pixels across a 1000-pixel document: 3/4 of the track.
  auto l = canvas_scrollbars_layout(bars(-1000, 2000, 0, 100, 1000, 1000));
  // The total is the document plus the visible length, 1000 + 3000, so the thumb is 400 * 3000 /
  // 4000.
  EXPECT_FLOAT_EQ(l.horizontal.thumb.width(), 300);
  EXPECT_EQ(l.horizontal.thumb.min.y, 303);
  EXPECT_EQ(l.horizontal.thumb.max.y, 309);
  // Extreme zoom-in: never below 18 points; a track under 18 points is filled.
  l = canvas_scrollbars_layout(bars(10, 10.5f, 10, 10.5f, 100000, 100000));
  // In proportion the thumb would be about 0.002 points long, too small to grab.
  EXPECT_FLOAT_EQ(l.horizontal.thumb.width(), 18);
  CanvasScrollbarsInput tiny = bars(10, 11, 10, 11, 100000, 100000);
  tiny.viewport.max.y = 10;
  tiny.full_viewport.max.y = 22;
  EXPECT_FLOAT_EQ(canvas_scrollbars_layout(tiny).vertical.thumb.height(), 10);
  // A zero document edge counts as one pixel.
  EXPECT_EQ(canvas_scrollbars_layout(bars(0, 1, 0, 1, 0, 0)).horizontal.thumb,
            canvas_scrollbars_layout(bars(0, 1, 0, 1, 1, 1)).horizontal.thumb);
  EXPECT_EQ(l.corner, UiRect::from_min_max(400, 300, 412, 312));
}

TEST(CanvasScrollbars, DragsCentreTheViewWithinTheDocument) {
  RecordingPainter p;
  const CanvasScrollbarsInput in = bars(100, 300, 50, 150, 1000, 800);
  // Mean of the region (200, 100); total 1200 over a 400-point track: 3 pixels a point.
  EXPECT_EQ(paint_canvas_scrollbars(p, in, {false, true, 10}, {}), (std::optional<UiPoint>{{230, 100}}));
  EXPECT_EQ(paint_canvas_scrollbars(p, in, {false, true, 5000}, {}), (std::optional<UiPoint>{{1000, 100}}));
  EXPECT_EQ(paint_canvas_scrollbars(p, in, {false, true, -5000}, {}), (std::optional<UiPoint>{{0, 100}}));
  // Vertically the total is 800 + 100 over 300 points, again 3 pixels a point; x keeps the
  // region's mean.
  EXPECT_EQ(paint_canvas_scrollbars(p, in, {}, {false, true, -5000}), (std::optional<UiPoint>{{200, 0}}));
  // Without the second flag the movement of 10 is ignored and no new centre comes back.
  EXPECT_FALSE(paint_canvas_scrollbars(p, in, {true, false, 10}, {}));
}

TEST(CanvasScrollbars, ColoursAndWhenNothingIsDrawn) {
  RecordingPainter p;
  paint_canvas_scrollbars(p, bars(0, 10, 0, 10, 100, 100), {true, false, 0}, {true, true, 0});
  ASSERT_EQ(p.shapes.size(), 5u);
  EXPECT_EQ(std::get<paint::RectFilled>(p.shapes[0]).fill, opaque(0, 0, 0));
  // Shape 1 is the horizontal thumb, with just the first flag set; shape 3 is the vertical one,
  // where the second flag is set too and the accent wins over grey.
  EXPECT_EQ(std::get<paint::RectFilled>(p.shapes[1]).fill, opaque(128, 128, 128));
  EXPECT_EQ(std::get<paint::RectFilled>(p.shapes[1]).rounding, 3);
  EXPECT_EQ(std::get<paint::RectFilled>(p.shapes[3]).fill, opaque(10, 120, 250));
  // The unary plus turns each lambda into a plain function pointer; the braced list needs one
  // common type.
  for (auto change : {+[](CanvasScrollbarsInput& i) { i.scrollbars = false; },
                      +[](CanvasScrollbarsInput& i) { i.document_open = false; },
                      +[](CanvasScrollbarsInput& i) { i.region.reset(); }}) {
    CanvasScrollbarsInput in = bars(0, 10, 0, 10, 100, 100);
    change(in);
    RecordingPainter q;
    EXPECT_FALSE(paint_canvas_scrollbars(q, in, {}, {false, true, 5}));
    EXPECT_TRUE(q.shapes.empty());
  }
}

}  // namespace
}  // namespace quoril
