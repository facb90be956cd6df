/*
 * Exercises fill layers from creation through edits, undo and canvas growth, and checks both the
 * stored fill description and the pixels rendered from it. A command changes the active layer's
 * fill, its pixels are rendered again, and the history records the change. Edits in quick
 * succession share one undo step until the merge window is closed, so the expected entry counts
 * depend on the order of the calls. The last test covers the plain rectangle fill on a raw buffer,
 * without a document.
 */
#include "document_commands/fill_layers.h"

#include <cmath>
#include <limits>

#include "document_commands/canvas_resize.h"
#include "document_commands/structure_commands.h"
#include "document_commands/command_fixture.h"
#include "records/doc_restore_records.h"

namespace quoril {
namespace {

using testing::CommandFixture;

// Uses a small canvas by default and supplies the main colour through a hook that reads the member
// at the time of the call.
struct FillFixture : CommandFixture {
  FillFixture(std::uint32_t w = 40, std::uint32_t h = 20) : CommandFixture(w, h) {
    hooks.main_color = [this] { return main; };
  }
  Rgb8 main{200, 40, 10};
  // Valid only while the active layer is a fill layer, because the fill is dereferenced without a
  // check. The reference points into the document, so it should be taken again after an edit.
  const FillKind& fill() { return active_layer(doc).fill->fill; }
  // Reads the whole active layer for each pixel asked for, and expects x and y to lie inside the
  // canvas.
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) {
    auto px = pixels(doc.active_layer);
    std::size_t i = (std::size_t{y} * width() + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
};

TEST(FillLayers, SolidFillCoversTheCanvasAndUndoesAsOneStep) {
  FillFixture f;
  // The saved form leaves the history out, so equal bytes show that undo and redo restore the
  // document itself.
  const auto before = f.saved_bytes();
  create_fill_layer(f.ctx, Rgba8Bytes{200, 40, 10, 255});
  ASSERT_EQ(f.doc.layers.size(), 2u);
  EXPECT_EQ(f.doc.active_layer, 1u);
  EXPECT_EQ(f.doc.selected_layers, std::vector<std::uint64_t>{1});
  EXPECT_EQ(active_layer(f.doc).name, "Fill 1");
  // Two opposite corners and an inner pixel of the 40 by 20 canvas are sampled. The colour is
  // opaque, so premultiplying leaves its channels unchanged.
  for (auto [x, y] : {std::pair{0u, 0u}, {39u, 19u}, {17u, 9u}}) EXPECT_EQ(f.at(x, y), (std::array<std::uint8_t, 4>{200, 40, 10, 255}));
  EXPECT_EQ(f.history.undo.size(), 1u);
  EXPECT_EQ(f.broken_invariant(), "");
  const auto with_fill = f.saved_bytes();
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.saved_bytes(), before);
  ASSERT_TRUE(f.redo());
  EXPECT_EQ(f.saved_bytes(), with_fill);
  EXPECT_TRUE(std::holds_alternative<Rgba8Bytes>(f.fill()));
}

TEST(FillLayers, NamesPlacementAndRefusals) {
  FillFixture f;
  // The new number follows the highest one recognised, 7 + 1 = 8. Counting on from Fill 2 would
  // give 3, and taking the first free number would give 1.
  for (const char* name : {"Fill 2", "Fill +7", "Fill 7x"}) {
    new_layer_command(f.ctx);
    set_layer_name(f.doc, f.doc.active_layer, name);
  }
  create_fill_layer(f.ctx, Rgba8Bytes{1, 2, 3, 255});
  EXPECT_EQ(active_layer(f.doc).name, "Fill 8");

  // The top-level flag puts the layer outside every folder and is used up.
  group_selected_layers(f.ctx);
  ASSERT_TRUE(active_layer(f.doc).folder);
  f.doc.new_layer_at_top_level = true;
  create_fill_layer(f.ctx, Rgba8Bytes{1, 2, 3, 255});
  EXPECT_FALSE(active_layer(f.doc).folder);
  EXPECT_FALSE(f.doc.new_layer_at_top_level);
  EXPECT_EQ(f.broken_invariant(), "");

  // Animation mode and a busy document change nothing.
  const std::size_t count = f.doc.layers.size();
  f.hooks.animation_mode = [] { return true; };
  create_fill_layer(f.ctx, Rgba8Bytes{1, 2, 3, 255});
  ASSERT_FALSE(f.notices.empty());
  EXPECT_EQ(f.notices.back(), std::string(kAnimationFillTitle) + ": " + std::string(kAnimationFillBody));
  // The mode hook is cleared first, so that only the guard can stop the second attempt.
  f.hooks.animation_mode = nullptr;
  f.hooks.layer_command_guard = [] { return false; };
  create_fill_layer(f.ctx, Rgba8Bytes{1, 2, 3, 255});
  EXPECT_EQ(f.doc.layers.size(), count);
}

TEST(FillLayers, DefaultGradientRampsAcrossTheCanvas) {
  FillFixture f(256, 8);
  // The ramp runs between the middles of the left and right edges, hence y = 8 / 2 = 4, and fades
  // the main colour from opaque to transparent.
  const FillKind g = default_gradient_fill(f.main, 256, 8);
  const auto& grad = std::get<FillGradient>(g);
  EXPECT_EQ(grad.start, (Vec2f{0, 4}));
  EXPECT_EQ(grad.end, (Vec2f{256, 4}));
  ASSERT_EQ(grad.gradient.stops.size(), 2u);
  EXPECT_EQ(grad.gradient.stops[0].alpha, 255);
  EXPECT_EQ(grad.gradient.stops[1].alpha, 0);
  EXPECT_TRUE(grad.dither);
  EXPECT_EQ(grad.shape, 0u);

  const auto straight = render_fill_pixels(g, f.main, 256, 8);
  EXPECT_GE(straight[3], 253);
  EXPECT_EQ(straight[0], 200);
  EXPECT_LE(straight[255 * 4 + 3], 2);
  // Half way along, the alpha is about 255 * (1 - 128 / 256) = 127.5. The tolerance leaves room
  // for sampling and dither.
  EXPECT_NEAR(straight[128 * 4 + 3], 127, 3);
  // Every row is the same ramp apart from the dither.
  for (std::uint32_t x = 0; x < 256; x += 15) EXPECT_NEAR(straight[(7 * 256 + x) * 4 + 3], straight[x * 4 + 3], 1);
}

TEST(FillLayers, EditsReplaceTheFillAsOneUndoStepPerRunAndDropRedo) {
  FillFixture f(100, 50);
  create_fill_layer(f.ctx, default_gradient_fill(f.main, 100, 50));
  new_layer_command(f.ctx);
  ASSERT_TRUE(f.undo());  // leaves one redo entry
  ASSERT_EQ(f.history.redo.size(), 1u);
  // The edits below act on the active layer, so the fill layer is selected explicitly after the
  // undo.
  select_single_layer(f.doc, 1);
  const std::size_t undo_entries = f.history.undo.size();
  const std::uint64_t changes = f.history.change_counter;
  const auto before_edits = f.saved_bytes();

  // Direction: 0 horizontal, 1 vertical, any other value the diagonal.
  struct Direction {
    std::uint8_t code;
    Vec2f start, end;
  };
  // On the 100 by 50 canvas the vertical ramp runs down x = 50 and the horizontal one along y =
  // 25. Codes 2 and 9 both give the corner-to-corner line, which is the state the later checks
  // start from.
  for (const Direction& d : {Direction{1, {50, 0}, {50, 50}}, Direction{0, {0, 25}, {100, 25}}, Direction{2, {0, 0}, {100, 50}},
                             Direction{9, {0, 0}, {100, 50}}}) {
    set_gradient_fill_direction(f.ctx, d.code);
    EXPECT_EQ(std::get<FillGradient>(f.fill()).start, d.start) << int(d.code);
    EXPECT_EQ(std::get<FillGradient>(f.fill()).end, d.end) << int(d.code);
  }
  EXPECT_TRUE(f.history.redo.empty());
  EXPECT_GT(f.history.change_counter, changes);
  // The run of edits is one step: undo gives back the fill and the pixels from before it,
  // redo the last edit.
  EXPECT_EQ(f.history.undo.size(), undo_entries + 1);
  const auto after_edits = f.saved_bytes();
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(f.saved_bytes(), before_edits);
  ASSERT_TRUE(f.redo());
  EXPECT_EQ(f.saved_bytes(), after_edits);
  // Without this the style edit would join the run of direction edits, and the count would stay at
  // undo_entries + 1.
  close_merge_windows(f.history);

  // The style keeps the points; the stops are sanitised.
  GradientFillStyle style;
  // The stops are given out of order and out of range. Position 2.0 is cut to 1.0 and the list is
  // sorted, so red at 0 comes first.
  style.stops = {ToolGradientStop{2.0f, {0, 0, 255}, 255, false}, ToolGradientStop{0.0f, {255, 0, 0}, 255, false}};
  style.shape = ToolGradientShape::Radial;
  style.dither = false;
  set_gradient_fill_style(f.ctx, style);
  EXPECT_EQ(f.history.undo.size(), undo_entries + 2);
  // This reference is into the fill that set_fill_color replaces, so it is read only before that
  // call.
  const auto& g = std::get<FillGradient>(f.fill());
  EXPECT_EQ(g.shape, 1u);
  EXPECT_FALSE(g.dither);
  EXPECT_EQ(g.gradient.stops[0].color, (Rgb8{255, 0, 0}));
  EXPECT_EQ(g.gradient.stops[1].pos, 1.0f);
  EXPECT_EQ(g.start, (Vec2f{0, 0}));
  EXPECT_GE(f.at(0, 0)[0], 250);  // next to the radial centre: the first stop
  EXPECT_LE(f.at(0, 0)[2], 5);
  // The radius is the length of the diagonal, about 111.8, and this pixel lies about 110.5 from
  // the centre. That is 0.99 of the way, so blue is close to 252 rather than exactly 255.
  EXPECT_GE(f.at(99, 49)[2], 250);  // at the radius: the last stop

  // A colour turns the gradient into a solid fill; pattern placement then does nothing.
  set_fill_color(f.ctx, Rgba8Bytes{0, 0, 255, 255});
  EXPECT_EQ(f.at(99, 49), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  set_pattern_fill_placement(f.ctx, 50, 1, 1);
  set_gradient_fill_style(f.ctx, style);
  EXPECT_TRUE(std::holds_alternative<Rgba8Bytes>(f.fill()));

  // A closed merge window starts a new step: undoing it gives the gradient back.
  EXPECT_EQ(f.history.undo.size(), undo_entries + 2);
  ASSERT_TRUE(f.undo());
  ASSERT_TRUE(std::holds_alternative<FillGradient>(f.fill()));
  EXPECT_EQ(std::get<FillGradient>(f.fill()).shape, 0u);  // the linear ramp from before the style
  ASSERT_TRUE(f.redo());
  EXPECT_EQ(f.at(99, 49), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));

  // A locked layer keeps its fill.
  active_layer(f.doc).locked = true;
  set_fill_color(f.ctx, Rgba8Bytes{1, 1, 1, 255});
  EXPECT_EQ(std::get<Rgba8Bytes>(f.fill()), (Rgba8Bytes{0, 0, 255, 255}));
  EXPECT_EQ(f.broken_invariant(), "");
}

TEST(FillLayers, PatternPlacementIsClampedAndTilesThePattern) {
  FillFixture f(8, 4);
  PatternFillData p;
  p.width = 2;
  p.height = 1;
  // One red and one blue pixel side by side. Column 0 is red and column 3 is blue, since 3 % 2 =
  // 1; the row makes no difference with a height of 1.
  p.pixels = {255, 0, 0, 255, 0, 0, 255, 255};
  create_fill_layer(f.ctx, p);
  EXPECT_EQ(f.at(0, 3), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(f.at(3, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  struct Case {
    double scale, x, y;
    double want_scale, want_x, want_y;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Scale is kept within 1 to 1000 and offsets within a million either way. A scale that is not a
  // number becomes 100, and such an offset becomes 0.
  for (const Case& c : {Case{nan, 5e6, -5e6, 100, 1e6, -1e6}, Case{0.5, nan, 3, 1, 0, 3}, Case{2000, 1, 2, 1000, 1, 2}}) {
    set_pattern_fill_placement(f.ctx, c.scale, c.x, c.y);
    const auto& got = std::get<PatternFillData>(f.fill());
    EXPECT_EQ(got.scale, c.want_scale);
    EXPECT_EQ(got.phase[0], c.want_x);
    EXPECT_EQ(got.phase[1], c.want_y);
  }
  // A pattern outside its limits renders nothing but still makes the layer.
  PatternFillData broken = p;
  // The pattern needs 2 * 1 * 4 = 8 bytes and now has 7.
  broken.pixels.pop_back();
  create_fill_layer(f.ctx, broken);
  EXPECT_EQ(active_layer(f.doc).occupancy.present, 0u);
}

TEST(FillLayers, CanvasGrowthRendersFillsAgainAndMapsGradients) {
  FillFixture f(40, 20);
  create_fill_layer(f.ctx, Rgba8Bytes{9, 8, 7, 255});
  create_fill_layer(f.ctx, default_gradient_fill(f.main, 40, 20));
  DocumentCanvas canvas{40, 20, 72};
  SharedRecord<Timeline> timeline;
  CanvasResizeHooks hooks;
  CanvasResizeContext rctx{f.ctx, canvas, timeline, hooks};
  // Anchor 1 keeps the old content at the right edge, a shift of 80 - 40 = 40, and anchor 0 keeps
  // it at the top. The gradient points move by that shift and are not stretched.
  ASSERT_TRUE(resize_canvas_anchored(rctx, {80, 30, 72}, 1.0f, 0.0f));  // grows to the left
  const auto solid = f.pixels(1);
  // Full alpha everywhere shows that the solid fill also covers the added columns and rows, which
  // moving the old pixels alone would leave transparent.
  for (std::size_t i = 0; i < solid.size(); i += 4) ASSERT_EQ(solid[i + 3], 255) << i / 4;
  const auto& g = std::get<FillGradient>(f.fill());
  EXPECT_EQ(g.start, (Vec2f{40, 10}));
  EXPECT_EQ(g.end, (Vec2f{80, 10}));
  EXPECT_GE(f.at(0, 29)[3], 254);  // left of the start: the start colour
  EXPECT_EQ(f.broken_invariant(), "");
  ASSERT_TRUE(f.undo());
  EXPECT_EQ(std::get<FillGradient>(f.fill()).end, (Vec2f{40, 10}));
}

TEST(FillLayers, RectangleFillChecksItsArguments) {
  struct Case {
    std::uint32_t w, h, len, x0, y0, x1, y1;
    bool ok;
  };
  // Both corners are inclusive: (1, 1) to (2, 2) is 4 pixels. The refused cases have x1 equal to
  // the width, x0 beyond x1, 44 bytes where 4 * 3 * 4 = 48 are needed, and a width of zero.
  const Case cases[] = {
      {4, 3, 48, 1, 1, 2, 2, true}, {4, 3, 48, 0, 0, 3, 2, true},  {4, 3, 48, 0, 0, 4, 2, false},
      {4, 3, 48, 2, 0, 1, 2, false}, {4, 3, 44, 0, 0, 1, 1, false}, {0, 3, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    // The buffer starts with 7 in each byte, so an untouched pixel cannot be counted as filled and
    // a refused call must leave the count at 0.
    std::vector<std::uint8_t> buf(c.len, 7);
    EXPECT_EQ(fill_rect_opaque(buf, c.w, c.h, c.x0, c.y0, c.x1, c.y1, {1, 2, 3}), c.ok);
    std::size_t filled = 0;
    for (std::size_t i = 0; i + 3 < buf.size(); i += 4) filled += buf[i] == 1 && buf[i + 3] == 255;
    EXPECT_EQ(filled, c.ok ? std::size_t{c.x1 - c.x0 + 1} * (c.y1 - c.y0 + 1) : 0);
  }
}

}  // namespace
}  // namespace quoril
