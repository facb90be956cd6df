#include "ui/color_panels/swatch_pair.h"

#include <imgui.h>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/color_panels/panel_text.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/painter.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

const UiRect kBackground = UiRect::from_min_max(11, 11, 37, 37);
const UiRect kForeground = UiRect::from_min_max(0, 0, 26, 26);
const UiRect kSwap = UiRect::from_min_max(37, 0, 50, 13);
const UiRect kReset = UiRect::from_min_max(0, 26, 10, 36);

UiRect offset(UiRect r, UiPoint o) { return UiRect::from_min_max(r.min.x + o.x, r.min.y + o.y, r.max.x + o.x, r.max.y + o.y); }

}  // namespace

SwatchPart swatch_part_at(UiPoint p) {
  // Small glyphs first, then the front swatch over the back one.
  if (kSwap.contains(p)) return SwatchPart::Swap;
  if (kReset.contains(p)) return SwatchPart::Reset;
  if (kForeground.contains(p)) return SwatchPart::Foreground;
  if (kBackground.contains(p)) return SwatchPart::Background;
  return SwatchPart::None;
}

std::optional<AppAction> swatch_click_action(SwatchPart part) {
  switch (part) {
    case SwatchPart::Swap:
    case SwatchPart::Background: return make_action<ActionTag::SwapColors>();
    case SwatchPart::Reset: return make_action<ActionTag::ResetColors>();
    default: return std::nullopt;
  }
}

std::string_view harmony_name(HarmonyMode mode) {
  switch (mode) {
    case HarmonyMode::Complementary: return tr("colorpanel.harmony.complementary");
    case HarmonyMode::Triadic: return tr("colorpanel.harmony.triadic");
    case HarmonyMode::Analogous: return tr("colorpanel.harmony.analogous");
    case HarmonyMode::Off: break;
  }
  return tr("colorpanel.harmony.off");
}

void swatch_pair_row(const UiContext& context, const SwatchPairInput& in, std::vector<AppAction>& actions,
                     HarmonyMode& harmony) {
  const UiPalette pal = ui_palette(context);
  if (!in.vector_mode) {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const UiPoint origin{o.x, o.y};
    ImGui::InvisibleButton("##swatch_pair", ImVec2(50, 37),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered_area = ImGui::IsItemHovered();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const SwatchPart hovered = hovered_area ? swatch_part_at({mouse.x - o.x, mouse.y - o.y}) : SwatchPart::None;
    if (hovered != SwatchPart::None && ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
      if (auto a = swatch_click_action(hovered)) actions.push_back(std::move(*a));
    }
    if (hovered == SwatchPart::Foreground && ImGui::IsItemClicked(ImGuiMouseButton_Right))
      ImGui::OpenPopup("##foreground_menu");

    DrawListPainter painter(ImGui::GetWindowDrawList(), context);
    auto swatch = [&](UiRect r, Rgb8 c, bool hot) {
      painter.rect_filled(offset(r, origin), 3, opaque(c[0], c[1], c[2]));
      painter.rect_stroke_inside(offset(r, origin), 3, Stroke{1, hot ? pal.accent_color : pal.border_color});
    };
    swatch(kBackground, in.secondary, hovered == SwatchPart::Background);
    swatch(kForeground, in.main, hovered == SwatchPart::Foreground);
    const TextStyle glyph{FontFamily::Proportional, 11,
                          hovered == SwatchPart::Swap ? pal.accent_color : pal.text_weak_color};
    painter.text(offset(kSwap, origin).center(), TextAnchor::center(), icon_utf8(icon::kArrowsLeftRight), glyph);
    const UiRect reset = offset(kReset, origin);
    painter.rect_filled(UiRect::from_min_size(reset.min.x + 3, reset.min.y + 3, 6, 6), 1, opaque(255, 255, 255));
    const UiRect black = UiRect::from_min_size(reset.min.x, reset.min.y, 6, 6);
    painter.rect_filled(black, 1, opaque(0, 0, 0));
    painter.rect_stroke_inside(black, 1, Stroke{1, hovered == SwatchPart::Reset ? pal.accent_color : pal.border_color});

    const std::string swap_key = in.bindings ? shortcut_label(*in.bindings, CommandId::named(CommandTag::swap_colors)) : "";
    const std::string reset_key =
        in.bindings ? shortcut_label(*in.bindings, CommandId::named(CommandTag::reset_colors)) : "";
    switch (hovered) {
      case SwatchPart::Foreground: ImGui::SetTooltip("%s", std::string(tr("colorpanel.foreground_hover")).c_str()); break;
      case SwatchPart::Background:
        ImGui::SetTooltip("%s", tr_args("colorpanel.background_hover", {{"chord", swap_key}}).c_str());
        break;
      case SwatchPart::Swap:
        ImGui::SetTooltip("%s", tr_args("colorpanel.swap_hover", {{"chord", swap_key}}).c_str());
        break;
      case SwatchPart::Reset:
        ImGui::SetTooltip("%s", tr_args("colorpanel.reset_hover", {{"chord", reset_key}}).c_str());
        break;
      case SwatchPart::None: break;
    }
    if (ImGui::BeginPopup("##foreground_menu")) {
      if (ImGui::MenuItem(std::string(tr("colorpanel.send_to_background")).c_str())) {
        actions.push_back(make_action<ActionTag::SetBackgroundColor>(payload::U8x3{in.main[0], in.main[1], in.main[2]}));
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
    ImGui::SameLine(0, 4);
  }
  ImGui::BeginGroup();
  caption(context, tr("colorpanel.harmony"));
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  if (begin_click_combo("##harmony", std::string(harmony_name(harmony)).c_str())) {
    for (HarmonyMode m : {HarmonyMode::Off, HarmonyMode::Complementary, HarmonyMode::Triadic, HarmonyMode::Analogous}) {
      if (ImGui::Selectable(fmt::format("{}###harmony{}", harmony_name(m), int(m)).c_str(), m == harmony)) harmony = m;
    }
    ImGui::EndCombo();
  }
  ImGui::EndGroup();
}

}  // namespace quoril
