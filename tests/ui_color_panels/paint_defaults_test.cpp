/*
 * Exercises the fill and stroke that new vector objects start with. AppAction values go through
 * apply_paint_default_action, which edits a VectorPaintDefaults in place and returns whether
 * anything changed; an action that is refused or has no effect gives false. paint_summary then
 * reduces a paint to the flags and the one colour that a chip shows. Several tests send a series
 * of actions to the same defaults, so the order of their lines matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "ui/color_panels/paint_chips.h"
#include "ui/color_panels/paint_defaults.h"
#include "ui/commands/app_action.h"

namespace quoril {
namespace {

using T = ActionTag;

std::array<std::uint8_t, 4> solid_rgba(const VectorPaint& p) {
  // For a paint that isn't solid this gives {1, 2, 3, 4}, a colour no comparison here expects, so
  // a wrong kind fails the check.
  const auto* s = std::get_if<SolidPaint>(&p);
  return s ? s->rgba : std::array<std::uint8_t, 4>{1, 2, 3, 4};
}

TEST(PaintDefaults, ChipsAndPickedColoursGoToTheTargetedPaint) {
  VectorPaintDefaults d;
  const Rgb8 main{10, 20, 30};
  // A chip's solid colour of the stroke target; a pick through the Color panel.
  bool stroke_target = true;
  // This action names its own target: the defaults still point at the fill, yet the stroke changes
  // and the fill stays white.
  EXPECT_TRUE(apply_paint_default_action(d, solid_target_action(stroke_target, {200, 0, 0}), main));
  EXPECT_EQ(solid_rgba(d.stroke), (std::array<std::uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(solid_rgba(d.fill), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  // None and Gradient act on the target only; the target changes with SetPaintTarget.
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::SetPaintTarget>(std::uint8_t{1}), main));
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::VectorNonePaint>(), main));
  EXPECT_FALSE(paint_summary(d.stroke, main).has_paint);
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::ApplyGradient>(), main));
  const PaintSummary g = paint_summary(d.stroke, main);
  EXPECT_TRUE(g.is_gradient);
  EXPECT_EQ(g.color, (std::array<std::uint8_t, 4>{10, 20, 30, 255}));  // from the main colour
  EXPECT_FALSE(apply_paint_default_action(d, make_action<T::ApplyGradient>(), main));  // already one
  // Swap, then Default back to white fill and black stroke.
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::VectorSwapPaint>(), main));
  // The gradient has moved from the stroke to the fill.
  EXPECT_TRUE(paint_summary(d.fill, main).is_gradient);
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::VectorDefaultPaint>(), main));
  EXPECT_EQ(solid_rgba(d.fill), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(solid_rgba(d.stroke), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  // Everything is at its default already, so the second call reports no change.
  EXPECT_FALSE(apply_paint_default_action(d, make_action<T::VectorDefaultPaint>(), main));
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::VectorSwapPaintTarget>(), main));
  // Neither the swap nor the reset touched the target, so it was still 1 and flips to 0.
  EXPECT_EQ(d.target, 0);
}

TEST(PaintDefaults, PaintingAHiddenStrokeShowsIt) {
  const Rgb8 main{10, 20, 30};
  // Makes defaults whose stroke is targeted but hidden, new for each use so that the cases don't
  // affect one another.
  auto hidden_stroke = [&] {
    VectorPaintDefaults d;
    d.target = 1;
    EXPECT_TRUE(apply_paint_default_action(d, make_action<T::SetStrokeVisible>(std::uint8_t{0}), main));
    return d;
  };
  for (const AppAction& action : {solid_target_action(true, {200, 0, 0}), make_action<T::ApplyGradient>()}) {
    VectorPaintDefaults d = hidden_stroke();
    EXPECT_TRUE(apply_paint_default_action(d, action, main)) << action_name(action.tag);
    EXPECT_TRUE(d.stroke_style.visible) << action_name(action.tag);
  }
  VectorPaintDefaults d = hidden_stroke();
  // The false flag sends the colour to the fill even though the stroke is the current target.
  EXPECT_TRUE(apply_paint_default_action(d, solid_target_action(false, {0, 200, 0}), main));
  EXPECT_FALSE(d.stroke_style.visible) << "a fill colour leaves the stroke hidden";
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::ApplyGradient>(), main));
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::SetStrokeVisible>(std::uint8_t{0}), main));
  // The stroke's paint is a gradient already; turning visibility back on is enough of a change to
  // return true. The same call once more finds nothing to do.
  EXPECT_TRUE(apply_paint_default_action(d, make_action<T::ApplyGradient>(), main)) << "the hidden gradient shows";
  EXPECT_TRUE(d.stroke_style.visible);
  EXPECT_FALSE(apply_paint_default_action(d, make_action<T::ApplyGradient>(), main)) << "shown already, a gradient";
}

// Swap trades what new objects show: a hidden stroke gives no fill, no fill hides the stroke
// and leaves its paint, and swapping twice comes back.
TEST(PaintDefaults, SwapTradesTheShownPaints) {
  const VectorPaint red = SolidPaint{{255, 0, 0, 255}, std::nullopt, 1.0f};
  const VectorPaint blue = SolidPaint{{0, 0, 255, 255}, std::nullopt, 1.0f};
  struct Case {
    const char* what;
    VectorPaint fill, stroke;
    bool shown;
    int swaps;
    VectorPaint fill_after, stroke_after;
    bool shown_after;
  };
  // In the first row the missing fill moves to the stroke as hidden: the fill turns red, and the
  // stroke keeps its red paint with visibility off. In the second the hidden stroke counts as no
  // paint, so the fill becomes NoPaint and the blue stroke is shown.
  const Case cases[] = {
      {"no fill, a shown red stroke", NoPaint{}, red, true, 1, red, red, false},
      {"a blue fill, a hidden red stroke", blue, red, false, 1, NoPaint{}, blue, true},
      {"a blue fill, a shown red stroke", blue, red, true, 1, red, blue, true},
      {"the same, swapped twice", blue, red, true, 2, blue, red, true},
  };
  for (const Case& c : cases) {
    VectorPaintDefaults d;
    d.fill = c.fill;
    d.stroke = c.stroke;
    d.stroke_style.visible = c.shown;
    for (int i = 0; i < c.swaps; ++i) EXPECT_TRUE(apply_paint_default_action(d, make_action<T::VectorSwapPaint>(), {})) << c.what;
    EXPECT_TRUE(paint_eq(d.fill, c.fill_after)) << c.what;
    EXPECT_TRUE(paint_eq(d.stroke, c.stroke_after)) << c.what;
    EXPECT_EQ(d.stroke_style.visible, c.shown_after) << c.what;
  }
  // Both paints are equal and the stroke is visible by default, so a swap would change nothing.
  VectorPaintDefaults same;
  same.fill = red;
  same.stroke = red;
  EXPECT_FALSE(apply_paint_default_action(same, make_action<T::VectorSwapPaint>(), {})) << "nothing to trade";
}

TEST(PaintDefaults, RefusedAndClampedValues) {
  VectorPaintDefaults d;
  const Rgb8 main{};
  struct Case {
    AppAction action;
    bool changed;
    float width;
  };
  // The rows run in order on one set of defaults, so a width left by one row is the start of the
  // next. 2500 is held at 1000 and -3 at 0; NaN is refused, and the 0 expected there is what the
  // row before it left. Moving a row changes the widths expected after it.
  const Case cases[] = {
      {make_action<T::SetPaintTarget>(std::uint8_t{2}), false, 1.0f},
      {make_action<T::SetPaintTarget>(std::uint8_t{0}), false, 1.0f},  // already the fill
      {AppAction{T::SetFillColor, RecordPayload::of(std::uint64_t{3})}, false, 1.0f},  // a wrong payload
      {make_action<T::SetStrokeWidth>(2500.0f), true, 1000.0f},
      {make_action<T::SetStrokeWidth>(-3.0f), true, 0.0f},
      {make_action<T::SetStrokeWidth>(std::nanf("")), false, 0.0f},
      {make_action<T::SetStrokeWidth>(12.5f), true, 12.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply_paint_default_action(d, c.action, main), c.changed) << action_name(c.action.tag);
    EXPECT_EQ(d.stroke_width, c.width) << action_name(c.action.tag);
  }
  // The refused target 2 left the fill selected.
  EXPECT_EQ(d.target, 0);
}

TEST(PaintDefaults, SummaryStandsForEachKind) {
  const Rgb8 main{7, 8, 9};
  GradientPaint g;
  // The first stop follows the main colour: its own {1, 2, 3} is ignored, but its alpha of 200
  // counts, which gives {7, 8, 9, 200} below.
  g.ramp.stops = {ToolGradientStop{0.0f, {1, 2, 3}, 200, true}, ToolGradientStop{1.0f, {4, 5, 6}, 255, false}};
  struct Case {
    VectorPaint paint;
    PaintSummary summary;
  };
  // A pattern has no single colour, so mid grey stands for it. NoPaint reports opaque black, which
  // means nothing unless has_paint is read first.
  const Case cases[] = {
      {SolidPaint{{1, 2, 3, 4}, std::nullopt, 1.0f}, {true, false, false, {1, 2, 3, 4}}},
      {g, {true, true, false, {7, 8, 9, 200}}},  // a stop on the main colour shows it
      {PatternPaint{}, {true, false, true, {128, 128, 128, 255}}},
      {NoPaint{}, {false, false, false, {0, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    const PaintSummary s = paint_summary(c.paint, main);
    EXPECT_EQ(s.has_paint, c.summary.has_paint);
    EXPECT_EQ(s.is_gradient, c.summary.is_gradient);
    EXPECT_EQ(s.is_pattern, c.summary.is_pattern);
    EXPECT_EQ(s.color, c.summary.color);
  }
}

}  // namespace
}  // namespace quoril
