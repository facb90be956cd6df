// The brush header buttons, drawn with the toolkit.
#include "ui/brushes/brush_header_view.h"

#include "ui/commands/localisation.h"
#include "ui/dock/panel_tab.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"
#include "ui/gui/rename_label.h"
#include "ui/gui/ui_context.h"
#include "ui/brushes/brush_names.h"
#include "ui/brushes/brush_requests.h"

#include <imgui.h>

#include <string>

namespace quoril {

BrushHeaderButtons brush_header_buttons_shown(bool eraser, bool draft, std::size_t active_index,
                                              std::size_t first_user_index) {
  if (draft) return {};
  BrushHeaderButtons out;
  out.create = !eraser;
  out.remove = !eraser && active_index >= first_user_index;
  out.restore = true;
  return out;
}

BrushHeaderText brush_header_text(const BrushHeaderInput& in) {
  if (in.heading) return {BrushHeaderKind::Heading, in.heading->first + "  " + in.heading->second, {}};
  if (in.draft)
    return {BrushHeaderKind::Draft, icon_utf8(icon::kBrushDraft) + "  " + std::string(tr("brushes.draft")),
            std::string(tr("brushes.draft.hover"))};
  if (in.listed && in.active_index >= in.first_user_index) return {BrushHeaderKind::UserBrush, std::string(in.name), {}};
  const std::string name = in.listed ? shown_brush_name(in.name, true) : std::string(tr("brushes.default_name"));
  return {BrushHeaderKind::BuiltIn, name, std::string(tr("brushes.builtin.hover"))};
}

std::uint64_t brush_name_key(std::size_t index) { return rename_label_key("brush_name", index); }

namespace {

void semibold_text(UiContext* context, const std::string& text) {
  ImFont* font = context ? context->font(FontFamily::Semibold, kTextBody) : nullptr;
  if (font) ImGui::PushFont(font);
  ImGui::TextUnformatted(text.c_str());
  if (font) ImGui::PopFont();
}

void hover_text(const std::string& text) {
  if (!text.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

void header_text(const BrushHeaderInput& in, std::vector<AppAction>& actions) {
  const BrushHeaderText h = brush_header_text(in);
  if (h.kind == BrushHeaderKind::Heading || h.kind == BrushHeaderKind::Draft) {
    semibold_text(in.context, h.text);
    hover_text(h.hover);
    return;
  }
  semibold_text(in.context, icon_utf8(icon::kPaintBrush));
  ImGui::SameLine();
  if (h.kind == BrushHeaderKind::UserBrush && in.context != nullptr) {
    const RenameLabelResult r = rename_label(*in.context, brush_name_key(in.active_index), h.text, true);
    if (r.renamed)
      actions.push_back(make_action<ActionTag::RenameBrush>(
          RecordPayload::of(RenameBrushRequest{in.active_index, *r.renamed})));
    return;
  }
  semibold_text(in.context, h.text);
  hover_text(h.hover);
}

}  // namespace

void brush_header_buttons(const BrushHeaderInput& in, std::vector<AppAction>& actions) {
  const BrushHeaderButtons shown =
      brush_header_buttons_shown(in.eraser, in.draft, in.active_index, in.first_user_index);
  const bool compact = ImGui::GetContentRegionAvail().x < kBrushHeaderCompactWidth;
  const auto tip = [](std::string_view key) {
    const std::string_view text = tr(key);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
  };
  ImGui::PushID("brush_header");
  if (shown.create) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
    const std::string label = compact ? icon_utf8(0xE6B6) : icon_label(0xE6B6, tr("brushes.new"));
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::PopStyleColor();
    tip("brushes.new.hover");
    if (clicked)
      actions.push_back(make_action<ActionTag::ShowPanel>(
          payload::U8x2{static_cast<std::uint8_t>(PanelTab::BrushCreate), 1}));
    ImGui::SameLine();
  }
  if (shown.remove) {
    if (ImGui::Button(icon_utf8(0xE4A6).c_str()))
      actions.push_back(make_action<ActionTag::DeleteBrush>(static_cast<std::uint64_t>(in.active_index)));
    tip("brushes.delete_from_library");
    ImGui::SameLine();
  }
  if (shown.restore) {
    if (ImGui::Button(icon_utf8(0xE038).c_str())) actions.push_back(make_action<ActionTag::ResetBrushSettings>());
    tip("brushes.restore.hover");
    ImGui::SameLine();
  }
  header_text(in, actions);
  ImGui::PopID();
}

}  // namespace quoril
