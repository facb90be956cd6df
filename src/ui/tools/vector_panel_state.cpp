/*
 * Turns one appearance row into the plain values the vector panels show. The chip is returned,
 * while the stroke and targeted-paint functions write into a VectorPanelState the caller passes
 * in. Both of those reset their own fields before looking at the row, so a null row leaves
 * defaults and nothing from an earlier call.
 */
#include "ui/tools/vector_panel_state.h"

#include <cmath>
#include <variant>

namespace quoril {

PanelPaintChip panel_paint_chip(const AppearanceItem* row) {
  PanelPaintChip chip;
  if (row == nullptr) return chip;
  const VectorPaint& paint = row->paint;
  // A hidden row clears only this flag; its gradient or pattern flag and its colour are still
  // filled in below.
  chip.present = row->visible && !std::holds_alternative<NoPaint>(paint);
  chip.gradient = std::holds_alternative<GradientPaint>(paint);
  chip.pattern = std::holds_alternative<PatternPaint>(paint);
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) chip.colour = solid->rgba;
  else if (chip.gradient || chip.pattern) chip.colour = {128, 128, 128, 255};
  return chip;
}

void describe_panel_stroke(VectorPanelState& state, const AppearanceItem* stroke) {
  state.stroke = {};
  state.width_profile_preset = WidthProfilePreset::Uniform;
  state.width_profile_taper = 0.0f;
  state.custom_width_profile = false;
  if (stroke == nullptr) return;
  state.stroke = {stroke->start_marker, stroke->end_marker, stroke->width, stroke->dash, stroke->dash_offset,
                  stroke->cap, stroke->join, stroke->align};
  if (!stroke->width_profile) return;
  if (const auto match = match_width_profile_preset(*stroke->width_profile)) {
    state.width_profile_preset = match->kind;
    state.width_profile_taper = match->taper;
  }
  // A profile that leaves the preset at Uniform is reported as custom; a stroke with no profile
  // has already returned with false.
  state.custom_width_profile = state.width_profile_preset == WidthProfilePreset::Uniform;
}

void describe_panel_targeted_paint(VectorPanelState& state, const AppearanceItem* row) {
  state.targeted_gradient = {};
  state.targeted_pattern.reset();
  if (row == nullptr) return;
  if (const auto* g = std::get_if<GradientPaint>(&row->paint)) {
    PanelTargetedGradient& out = state.targeted_gradient;
    out.present = true;
    out.stops = g->ramp.stops;
    out.reverse = g->ramp.reverse ? 1 : 0;
    out.dither = g->ramp.dither ? 1 : 0;
    out.shape = static_cast<std::uint8_t>(g->ramp.shape);
    out.kind = static_cast<std::uint8_t>(g->kind);
    out.spread = static_cast<std::uint8_t>(g->spread);
    out.focal = g->focal;
  } else if (const auto* p = std::get_if<PatternPaint>(&row->paint)) {
    // The first column of the pattern's transform carries its scale and turn.
    const float scale = std::hypot(p->xform[0], p->xform[1]);
    // The factor is 180/π, giving degrees: a first column of (0, 2) reads as scale 2 and rotation
    // 90. A scale or angle that is not finite falls back to 1 or 0 below.
    const float angle = std::atan2(p->xform[1], p->xform[0]) * 57.29578f;
    state.targeted_pattern = PanelTargetedPattern{p->symbol, std::isfinite(scale) ? scale : 1.0f,
                                                  std::isfinite(angle) ? angle : 0.0f};
  }
}

}  // namespace quoril
