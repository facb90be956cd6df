/*
 * Applies paint actions to the defaults for new vector objects and reports whether anything
 * changed. apply_paint_default_action wraps apply_action, which does the work per tag, and
 * compares the stroke before and after so that a solid lost to no paint can be restored later by
 * SetStrokeVisible. Actions with a missing or unusable payload, and tags not handled here, leave
 * the defaults alone and return false. paint_summary goes the other way and reduces a paint to
 * what the chips need.
 */
#include "ui/color_panels/paint_defaults.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "ui/color_panels/paint_row_editor.h"
#include "ui/commands/app_action.h"

namespace quoril {

namespace {

using T = ActionTag;

VectorPaint& targeted(VectorPaintDefaults& d) { return d.target == 1 ? d.stroke : d.fill; }

bool replace(VectorPaint& paint, VectorPaint next) {
  if (paint_eq(paint, next)) return false;
  paint = std::move(next);
  return true;
}

// Giving the stroke a paint shows it, as it does on a selected object; true when it was hidden.
bool show_stroke(VectorPaintDefaults& d) {
  if (d.stroke_style.visible) return false;
  d.stroke_style.visible = true;
  return true;
}

std::optional<std::array<std::uint8_t, 4>> rgba_of(const AppAction& action) {
  // Two lookups are needed: the action must carry a record, and the record must hold exactly four
  // bytes. Either one failing gives no value.
  const auto* record = action.get<RecordPayload>();
  const auto* rgba = record ? record->get<std::array<std::uint8_t, 4>>() : nullptr;
  if (rgba == nullptr) return std::nullopt;
  return *rgba;
}

bool apply_action(VectorPaintDefaults& d, const AppAction& action, Rgb8 main) {
  switch (action.tag) {
    case T::SetPaintTarget: {
      const auto* b = action.get<std::uint8_t>();
      if (b == nullptr || *b > 1 || *b == d.target) return false;
      d.target = *b;
      return true;
    }
    case T::VectorSwapPaintTarget: d.target = d.target == 1 ? 0 : 1; return true;
    case T::VectorSwapPaint: {
      // A hidden stroke gives no fill, and no fill hides the stroke (its paint kept for when
      // it shows again): the swap trades what new objects show, not what the rows hold.
      const bool stroke_shown = d.stroke_style.visible;
      // The fill is copied out before the stroke is overwritten. With no fill and a shown black
      // stroke, the fill becomes black and the stroke hides but stays black; swapping again gives
      // no fill and a shown black stroke.
      VectorPaint fill = stroke_shown ? d.stroke : VectorPaint{NoPaint{}};
      const bool fill_none = std::holds_alternative<NoPaint>(d.fill);
      // This must be worked out before the moves below. The middle test catches a visibility flip:
      // the stroke ends up shown exactly when there was a fill, so shown equal to fill_none means
      // it changes.
      const bool changed = !paint_eq(fill, d.fill) || stroke_shown == fill_none || (!fill_none && !paint_eq(d.fill, d.stroke));
      if (!fill_none) d.stroke = std::move(d.fill);
      d.stroke_style.visible = !fill_none;
      d.fill = std::move(fill);
      return changed;
    }
    case T::VectorDefaultPaint: {
      // Both results are stored first, since a direct || would skip resetting the stroke whenever
      // the fill had changed.
      const bool a = replace(d.fill, SolidPaint{{255, 255, 255, 255}, std::nullopt, 1.0f});
      const bool b = replace(d.stroke, SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f});
      return a || b;
    }
    case T::VectorNonePaint: return replace(targeted(d), NoPaint{});
    case T::SetFillColor:
    case T::SetStrokeColor: {
      const auto rgba = rgba_of(action);
      if (!rgba) return false;
      const bool stroke = action.tag == T::SetStrokeColor;
      // A picked colour follows no swatch and has no tint.
      const bool painted = replace(stroke ? d.stroke : d.fill, SolidPaint{*rgba, std::nullopt, 1.0f});
      // show_stroke has a side effect, so it stands before painted, where || cannot skip it. The
      // stroke test keeps a fill colour from showing the stroke.
      return (stroke && show_stroke(d)) || painted;
    }
    case T::ApplyGradient: {
      VectorPaint& paint = targeted(d);
      // Done before the early return, so a hidden stroke that already has a gradient is still
      // shown.
      const bool shown = d.target == 1 && show_stroke(d);
      if (std::holds_alternative<GradientPaint>(paint)) return shown;
      paint = paint_of_kind(paint, PaintKindChoice::Gradient, {main[0], main[1], main[2], 255});
      return true;
    }
    case T::SetStrokeVisible: {
      const auto* shown = action.get<std::uint8_t>();
      if (shown == nullptr) return false;
      // An unpainted stroke that is already visible also gets the remembered solid, and that alone
      // counts as a change.
      const bool painted = std::holds_alternative<NoPaint>(d.stroke) && *shown != 0;
      if (painted) d.stroke = d.stroke_remembered;
      if (d.stroke_style.visible == (*shown != 0)) return painted;
      d.stroke_style.visible = *shown != 0;
      return true;
    }
    case T::SetStrokeWidth: {
      const auto* w = action.get<float>();
      // The finite test comes first because std::clamp would let NaN through and turn infinity
      // into 1000. Finite values are clamped: 1500 becomes 1000 and -2 becomes 0.
      if (w == nullptr || !std::isfinite(*w)) return false;
      const float clamped = std::clamp(*w, 0.0f, kStrokeWidthMax);
      if (clamped == d.stroke_width) return false;
      d.stroke_width = clamped;
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool apply_paint_default_action(VectorPaintDefaults& d, const AppAction& action, Rgb8 main) {
  const auto* solid = std::get_if<SolidPaint>(&d.stroke);
  // A copy, because apply_action may replace the variant's content and leave the pointer dangling.
  const std::optional<SolidPaint> before = solid ? std::optional(*solid) : std::nullopt;
  const bool changed = apply_action(d, action, main);
  if (before && std::holds_alternative<NoPaint>(d.stroke)) d.stroke_remembered = *before;
  return changed;
}

PaintSummary paint_summary(const VectorPaint& paint, Rgb8 main) {
  PaintSummary s;
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) {
    s.color = solid->rgba;
  } else if (const auto* g = std::get_if<GradientPaint>(&paint)) {
    s.is_gradient = true;
    // A gradient without stops keeps the summary's default opaque black.
    if (!g->ramp.stops.empty()) {
      const ToolGradientStop& first = g->ramp.stops.front();
      const Rgb8 c = first.use_main ? main : first.color;
      s.color = {c[0], c[1], c[2], first.alpha};
    }
  } else if (std::holds_alternative<PatternPaint>(paint)) {
    s.is_pattern = true;
    s.color = {128, 128, 128, 255};
  } else {
    s.has_paint = false;
  }
  return s;
}

}  // namespace quoril
