/*
 * Draws the pair of overlapping swatches for fill and stroke, turns clicks on them into actions,
 * and builds their tooltips. Both public drawing functions go through fill_stroke_chips, which
 * takes the geometry from chip_squares, finds the swatch under the pointer with chip_target_at and
 * paints each one with paint_chip. Nothing here changes the paint state: it is read from
 * PaintTargetState, and each click appends to the caller's action list. The larger group places
 * its controls by absolute screen position and finally reserves its whole area for the surrounding
 * layout.
 */
#include "ui/tools/paint_target_chips.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/palette.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr char32_t kGradientGlyph = 0xEB42, kPatternGlyph = 0xE8C4;
// The first value must equal the size plus offset that paint_chips_group passes for its pair (24 +
// 12 = 36), because the swap and default controls are placed from it.
constexpr float kGroupChips = 36.0f, kKindChips = 11.0f;

ImVec2 v(UiPoint p) { return {p.x, p.y}; }
ImU32 im(Rgba8 c) { return straight_color(c); }

// Carries its own leading space, so a command without a key leaves no trailing blank in the
// tooltip.
std::string suffix(const std::optional<std::string>& chord) { return chord ? fmt::format(" ({})", *chord) : std::string(); }

void no_paint_slash(ImDrawList* dl, const UiRect& r) {
  dl->AddLine(ImVec2(r.min.x + 2, r.max.y - 2), ImVec2(r.max.x - 2, r.min.y + 2), IM_COL32(220, 40, 40, 255), 1.5f);
}

// One chip: the stroke as a ring, the fill as a filled square; the outline tells the target.
void paint_chip(ImDrawList* dl, const UiRect& r, const PaintSummary& paint, bool stroke, bool targeted, bool hovered,
                float ring, const UiPalette& palette) {
  const Rgba8 c = chip_color(paint);
  if (stroke) {
    // AddRect centres its stroke on the path, so the path is inset by half the ring to keep the
    // band inside the chip: a ring of 6 runs along a path 3 points in and covers points 0 to 6.
    const UiRect band = r.shrink(ring / 2);
    dl->AddRect(v(band.min), v(band.max), im(c), 2.0f, 0, ring);
    const UiRect inner = r.shrink(ring);
    dl->AddRect(v(inner.min), v(inner.max), im(palette.border_color), 1.0f, 0, 1.0f);
    if (!paint.has_paint) no_paint_slash(dl, r);
  } else {
    dl->AddRectFilled(v(r.min), v(r.max), im(c), 2.0f);
    // The missing paint is tested first, so the gradient and pattern flags count only for a paint
    // that exists. A paint with both flags shows the gradient glyph.
    if (!paint.has_paint) {
      no_paint_slash(dl, r);
    } else if (paint.is_gradient || paint.is_pattern) {
      const std::string glyph = icon_utf8(paint.is_gradient ? kGradientGlyph : kPatternGlyph);
      const float size = r.height() * 0.55f;
      ImFont* font = ImGui::GetFont();
      // Measured with a practically unlimited width so the glyph can't wrap, then centred by its
      // real extent.
      const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0.0f, glyph.c_str());
      const ImVec2 at(r.min.x + (r.width() - extent.x) / 2, r.min.y + (r.height() - extent.y) / 2);
      dl->AddText(font, size, at, chip_glyph_black(c) ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255), glyph.c_str());
    }
  }
  // Being targeted wins over being hovered: 2 points, else 1.5, else 1.
  const float width = targeted ? 2.0f : hovered ? 1.5f : 1.0f;
  const Rgba8 outline = targeted || hovered ? palette.accent_color : palette.text_weak_color;
  const UiRect o = r.shrink(width / 2);
  dl->AddRect(v(o.min), v(o.max), im(outline), 2.0f, 0, width);
}

// Both chips in an area at the cursor: one hit area, the fill taking the overlap. Appends
// SetPaintTarget on a click.
void fill_stroke_chips(const PaintTargetState& s, float size, float offset, float ring, const UiPalette& palette,
                       std::vector<AppAction>& actions) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float side = size + offset;
  const ChipSquares chips = chip_squares({at.x, at.y}, size, offset);
  // The button covers the bounding square, including the two corners that belong to neither chip.
  // With size 24 and offset 12, the point (30, 5) is over the button but outside both chips, so
  // `hovered` stays empty and a click there does nothing.
  const bool clicked = ImGui::InvisibleButton("##fill_stroke_chips", ImVec2(side, side));
  std::optional<std::uint8_t> hovered;
  if (ImGui::IsItemHovered()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    hovered = chip_target_at(chips, {m.x, m.y});
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The stroke goes first so that the fill covers the overlap, matching the order in which
  // chip_target_at tests them. An empty `hovered` equals neither number.
  paint_chip(dl, chips.stroke, s.stroke, true, s.stroke_targeted, hovered == std::uint8_t{1}, ring, palette);
  paint_chip(dl, chips.fill, s.fill, false, !s.stroke_targeted, hovered == std::uint8_t{0}, ring, palette);
  if (hovered) ImGui::SetTooltip("%s", target_chip_tooltip(*hovered == 1, s.swap_target_chord).c_str());
  // The payload is the number from chip_target_at: 0 for the fill, 1 for the stroke.
  if (clicked && hovered) actions.push_back(make_action<ActionTag::SetPaintTarget>(*hovered));
}

}  // namespace

// With the corner at (0, 0), size 24 and offset 12, the fill spans 0 to 24 and the stroke 12 to 36
// on both axes.
ChipSquares chip_squares(UiPoint m, float size, float offset) {
  return {UiRect::from_min_max(m.x, m.y, m.x + size, m.y + size),
          UiRect::from_min_max(m.x + offset, m.y + offset, m.x + offset + size, m.y + offset + size)};
}

std::optional<std::uint8_t> chip_target_at(const ChipSquares& chips, UiPoint at) {
  if (chips.fill.contains(at)) return std::uint8_t{0};
  if (chips.stroke.contains(at)) return std::uint8_t{1};
  return std::nullopt;
}

std::string target_chip_tooltip(bool stroke, const std::optional<std::string>& chord) {
  // The chord goes in as a named argument, already in its parentheses, while the two tooltips
  // below append it at the end.
  return tr_args(stroke ? "paint_target.stroke_tooltip" : "paint_target.fill_tooltip", {{"chord", suffix(chord)}});
}

std::string swap_paint_tooltip(const std::optional<std::string>& chord) {
  return std::string(tr("paint_target.swap_tooltip")) + suffix(chord);
}

std::string default_paint_tooltip(const std::optional<std::string>& chord) {
  return std::string(tr("paint_target.default_tooltip")) + suffix(chord);
}

Rgba8 chip_color(const PaintSummary& paint) {
  if (!paint.has_paint) return opaque(255, 255, 255);
  return opaque(paint.color[0], paint.color[1], paint.color[2]);
}

// The weights apply to the 0 to 255 channel values directly: pure green gives about 182 and a
// black glyph, pure red about 54 and a white one.
bool chip_glyph_black(Rgba8 c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b > 140.0f; }

void paint_target_chips(UiContext& ui, const PaintTargetState& state, std::vector<AppAction>& actions) {
  // The ID scope keeps this pair's button apart from the one in paint_chips_group, which has the
  // same label.
  ImGui::PushID("paint_target_chips");
  fill_stroke_chips(state, 15.0f, 7.0f, 4.0f, ui_palette(ui), actions);
  ImGui::PopID();
}

// 36 + 11 + 12 = 59: the kind chips start 6 points below the pair, and 6 more remain under an
// 11-point row.
float paint_chips_group_height() { return kGroupChips + kKindChips + 12.0f; }

void paint_chips_group(UiContext& ui, const PaintTargetState& state, float width, std::vector<AppAction>& actions) {
  const UiPalette palette = ui_palette(ui);
  ImGui::PushID("paint_chips_group");
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The pair with the two small controls at its right: swap above, default paint below.
  constexpr float kControl = 14.0f;
  const float row = kGroupChips + 2.0f + kControl;
  // The row is 36 + 2 + 14 = 52 points wide, so a width of 100 indents it by 24. A narrower width
  // starts it at the left edge instead of shifting it out to the left.
  ImGui::SetCursorScreenPos(ImVec2(start.x + std::max(0.0f, (width - row) / 2), start.y));
  const ImVec2 pair = ImGui::GetCursorScreenPos();
  fill_stroke_chips(state, 24.0f, 12.0f, 6.0f, palette, actions);
  ImDrawList* dl = ImGui::GetWindowDrawList();

  const ImVec2 swap_at(pair.x + kGroupChips + 2.0f, pair.y);
  ImGui::SetCursorScreenPos(swap_at);
  if (ImGui::InvisibleButton("##swap_paint", ImVec2(kControl, kControl)))
    actions.push_back(make_action<ActionTag::VectorSwapPaint>());
  // IsItemHovered refers to the last submitted item, so it has to be read before the next button
  // is added.
  const bool swap_hot = ImGui::IsItemHovered();
  const std::string swap = icon_utf8(icon::kArrowsLeftRight);
  const float glyph = 12.0f;
  dl->AddText(ImGui::GetFont(), glyph, ImVec2(swap_at.x + 1, swap_at.y + 1),
              im(swap_hot ? palette.accent_color : palette.icon_color), swap.c_str());
  if (swap_hot) ImGui::SetTooltip("%s", swap_paint_tooltip(state.swap_chord).c_str());

  // Bottom-aligned with the pair: it starts 22 points down, 8 below the end of the swap control.
  const ImVec2 reset_at(swap_at.x, pair.y + kGroupChips - kControl);
  ImGui::SetCursorScreenPos(reset_at);
  if (ImGui::InvisibleButton("##default_paint", ImVec2(kControl, kControl)))
    actions.push_back(make_action<ActionTag::VectorDefaultPaint>());
  const bool reset_hot = ImGui::IsItemHovered();
  // A white square over a black-outlined one.
  const ImU32 edge = im(reset_hot ? palette.accent_color : palette.icon_color);
  dl->AddRect(ImVec2(reset_at.x + 5, reset_at.y + 5), ImVec2(reset_at.x + 13, reset_at.y + 13), IM_COL32(0, 0, 0, 255), 0, 0, 2.0f);
  dl->AddRect(ImVec2(reset_at.x + 5, reset_at.y + 5), ImVec2(reset_at.x + 13, reset_at.y + 13), edge, 0, 0, 1.0f);
  dl->AddRectFilled(ImVec2(reset_at.x + 1, reset_at.y + 1), ImVec2(reset_at.x + 9, reset_at.y + 9), IM_COL32(255, 255, 255, 255));
  dl->AddRect(ImVec2(reset_at.x + 1, reset_at.y + 1), ImVec2(reset_at.x + 9, reset_at.y + 9), edge);
  if (reset_hot) ImGui::SetTooltip("%s", default_paint_tooltip(state.default_chord).c_str());

  // The targeted paint's kind chips under the pair.
  const float kinds = 3 * kKindChips + 2 * 3.0f;
  ImGui::SetCursorScreenPos(ImVec2(start.x + std::max(0.0f, (width - kinds) / 2), pair.y + kGroupChips + 6.0f));
  PaintChipsInput kind;
  kind.paint = state.stroke_targeted ? state.stroke : state.fill;
  kind.highlight = palette.accent_color;
  kind.outline = palette.border_strong_color;
  kind.text = palette.text_color;
  kind.noun = state.stroke_targeted ? "stroke" : "fill";
  kind.stroke_target = state.stroke_targeted;
  kind.none_chord = state.none_chord;
  paint_kind_chips(kind, actions);
  // Moving the cursor reserves no space by itself. The zero-height Dummy at the group's bottom
  // makes the layout count the full width and height.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + paint_chips_group_height()));
  ImGui::Dummy(ImVec2(width, 0));
  ImGui::PopID();
}

}  // namespace quoril
