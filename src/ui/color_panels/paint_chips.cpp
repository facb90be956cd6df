/*
 * Draws the paint chips with ImGui and turns clicks on them into actions appended to the caller's
 * list; no paint is changed here. paint_kind_chips reads a PaintSummary, draws three chips in a
 * row and leaves to paint_chip_action whether a click queues anything. swatch_chips queues
 * solid_target_action directly for a clicked swatch and reports a right click through its return
 * value. The hover texts go through the localisation table, with English wording to fall back on.
 */
#include "ui/color_panels/paint_chips.h"

#include <imgui.h>

#include <fmt/format.h>

#include <string>

#include "ui/color_panels/color_widgets.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

constexpr float kChip = 11.0f;
constexpr char32_t kGlyphGradient = 0xEB42;

ImU32 im(Rgba8 c) { return straight_color(c); }

// The chips name a fill or a stroke; a noun without its own text keeps the English wording.
std::string paint_noun_text(std::string_view prefix, std::string_view noun, std::string english) {
  const std::string key = std::string(prefix) + std::string(noun);
  // A key with no entry is recognised by tr giving the key itself back. For the prefix
  // "paint_chips.none." and the noun "fill" the key is "paint_chips.none.fill"; if that same text
  // returns, the English wording is shown instead.
  const std::string_view text = tr(key);
  return text == key ? english : std::string(text);
}

}  // namespace

AppAction solid_target_action(bool stroke_target, Rgb8 color) {
  const RecordPayload rgba = RecordPayload::of(std::array<std::uint8_t, 4>{color[0], color[1], color[2], 255});
  return AppAction{stroke_target ? ActionTag::SetStrokeColor : ActionTag::SetFillColor, rgba};
}

std::optional<AppAction> paint_chip_action(PaintChip chip, const PaintSummary& paint, bool stroke_target) {
  switch (chip) {
    case PaintChip::Solid:
      if (paint.has_paint && !paint.is_gradient && !paint.is_pattern) return std::nullopt;
      // The colour held in the summary becomes the solid and its alpha is dropped. With a summary
      // from paint_summary that is a gradient's first stop, the grey 128 of a pattern, or black
      // when there is no paint.
      return solid_target_action(stroke_target, {paint.color[0], paint.color[1], paint.color[2]});
    case PaintChip::Gradient:
      if (paint.is_gradient) return std::nullopt;
      // Unlike the solid action, this one and VectorNonePaint do not name fill or stroke:
      // apply_action takes the target from the defaults' own target field, so stroke_target plays
      // no part here.
      return make_action<ActionTag::ApplyGradient>();
    case PaintChip::None:
      if (!paint.has_paint) return std::nullopt;
      return make_action<ActionTag::VectorNonePaint>();
  }
  return std::nullopt;
}

std::string no_paint_hover(std::string_view noun, const std::optional<std::string>& chord) {
  const std::string none = paint_noun_text("paint_chips.none.", noun, fmt::format("No {}", noun));
  return chord ? tr_args("paint_chips.with_chord", {{"text", none}, {"chord", *chord}}) : none;
}

void paint_kind_chips(const PaintChipsInput& in, std::vector<AppAction>& actions) {
  ImGui::PushID("paint_kind_chips");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3.0f, ImGui::GetStyle().ItemSpacing.y));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const PaintSummary& p = in.paint;
  // The corner is read before the button because the button moves the cursor, and the hover state
  // right after it because ImGui reports on the last item. The button itself is invisible, so each
  // caller paints its chip from the returned corner.
  auto chip = [&](const char* id, PaintChip which) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(kChip, kChip));
    if (clicked)
      if (auto action = paint_chip_action(which, p, in.stroke_target)) actions.push_back(std::move(*action));
    return std::pair<ImVec2, bool>(a, ImGui::IsItemHovered());
  };

  auto [sa, s_hot] = chip("##solid", PaintChip::Solid);
  const ImVec2 sb(sa.x + kChip, sa.y + kChip);
  const Rgba8 fill = p.has_paint ? premultiply(p.color[0], p.color[1], p.color[2], p.color[3]) : in.text;
  dl->AddRectFilled(sa, sb, im(fill), 1.0f);
  const bool solid = p.has_paint && !p.is_gradient && !p.is_pattern;
  dl->AddRect(sa, sb, im(solid || s_hot ? in.highlight : in.outline), 1.0f, 0, 1.0f);
  if (s_hot)
    ImGui::SetTooltip(
        "%s", paint_noun_text("paint_chips.solid.", in.noun, fmt::format("Solid color for the {}", in.noun)).c_str());
  ImGui::SameLine();

  auto [ga, g_hot] = chip("##gradient", PaintChip::Gradient);
  const std::string glyph = icon_utf8(kGlyphGradient);
  const ImVec2 gs = ImGui::CalcTextSize(glyph.c_str());
  // The glyph is drawn at size 11 but was measured at the current font size, so its width is
  // scaled before centring. A glyph 8 wide at font size 16 becomes 5.5 wide and starts 2.75 points
  // in.
  dl->AddText(ImGui::GetFont(), kChip, ImVec2(ga.x + (kChip - gs.x * kChip / ImGui::GetFontSize()) / 2, ga.y),
              im(p.is_gradient || g_hot ? in.highlight : in.text), glyph.c_str());
  if (g_hot)
    ImGui::SetTooltip("%s", paint_noun_text("paint_chips.gradient.", in.noun,
                                            fmt::format("Gradient for the {}; edit it in the Gradient panel", in.noun))
                                .c_str());
  ImGui::SameLine();

  auto [na, n_hot] = chip("##none", PaintChip::None);
  const ImVec2 nb(na.x + kChip, na.y + kChip);
  dl->AddRectFilled(na, nb, IM_COL32(255, 255, 255, 255), 1.0f);
  dl->AddLine(ImVec2(na.x + 2, nb.y - 2), ImVec2(nb.x - 2, na.y + 2), IM_COL32(220, 40, 40, 255), 1.5f);
  dl->AddRect(na, nb, im(!p.has_paint || n_hot ? in.highlight : in.outline), 1.0f, 0, 1.0f);
  if (n_hot) ImGui::SetTooltip("%s", no_paint_hover(in.noun, in.none_chord).c_str());

  ImGui::PopStyleVar();
  ImGui::PopID();
}

std::optional<std::size_t> swatch_chips(const UiContext& context, std::span<const Rgb8> swatches, bool stroke_target,
                                        std::vector<AppAction>& actions) {
  // If several chips reported a right click in one frame, the last index would win.
  std::optional<std::size_t> menu;
  ImGui::PushID("swatch_chips");
  for (std::size_t i = 0; i < swatches.size(); ++i) {
    // The index is the chip's identity, so two swatches of the same colour remain separate
    // widgets.
    ImGui::PushID(static_cast<int>(i));
    // The chips wrap to the panel's width.
    if (i > 0 && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + ImGui::GetItemRectSize().x <=
                     ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x)
      ImGui::SameLine();
    const Rgb8 c = swatches[i];
    const WidgetResponse r = color_chip(context, {c[0], c[1], c[2], 255});
    // The swatch is sent as a bare colour, and apply_action stores it without a link to a swatch.
    if (r.clicked) actions.push_back(solid_target_action(stroke_target, c));
    if (r.secondary_clicked) menu = i;
    ImGui::PopID();
  }
  ImGui::PopID();
  return menu;
}

}  // namespace quoril
