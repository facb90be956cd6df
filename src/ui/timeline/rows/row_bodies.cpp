#include "ui/timeline/rows/row_bodies.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "records/doc_extension_records.h"
#include "ui/commands/localisation.h"
#include "ui/gui/icons.h"
#include "vector/deliverable_edits.h"

namespace quoril {

namespace {

// Looked-up texts are slices of the language table, not null-terminated.
std::string text(std::string_view key) { return std::string(tr(key)); }

constexpr char32_t kMoveUpGlyph = 0xE08E;
constexpr char32_t kMoveDownGlyph = 0xE03E;
constexpr const char* kEffectNames[] = {"advanced.effect.wave", "advanced.effect.twist", "advanced.effect.roughen",
                                        "advanced.effect.copies"};

// A small icon button that explains itself on hover, enabled or not; true on a click.
bool order_button(char32_t glyph, bool enabled, const char* hover_key, const char* disabled_key) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::SmallButton(icon_utf8(glyph).c_str());
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", text(enabled ? hover_key : disabled_key).c_str());
  return clicked && enabled;
}

template <typename T>
bool labelled_drag(const char* label_key, const char* id, ImGuiDataType type, T& value, T lo, T hi) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text(label_key).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(110.0f);
  return ImGui::DragScalar(id, type, &value, 0.25f, &lo, &hi, nullptr, ImGuiSliderFlags_AlwaysClamp);
}

}  // namespace

void artboard_action_buttons(std::uint64_t artboard_id, std::vector<AppAction>& actions) {
  struct Entry {
    const char* label;
    DeliverableEdit edit;
  };
  const Entry entries[] = {{"artboards.duplicate", DuplicateArtboard{artboard_id}},
                           {"artboards.fit_selection", FitArtboardToSelection{artboard_id}},
                           {"artboards.up", MoveArtboard{artboard_id, -1}},
                           {"artboards.down", MoveArtboard{artboard_id, 1}},
                           {"artboards.delete", DeleteArtboard{artboard_id}}};
  bool first = true;
  for (const Entry& e : entries) {
    const std::string label = text(e.label);
    // A narrow panel carries the buttons over to a new line rather than cutting one off.
    if (!first) {
      const float width = ImGui::CalcTextSize(label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
      ImGui::SameLine();
      if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
    }
    first = false;
    if (ImGui::Button((label + "##" + e.label).c_str()))
      actions.push_back(make_action<ActionTag::EditArtboards>(RecordPayload::of(e.edit)));
  }
}

void export_set_format_choice(std::uint32_t& format, bool& changed) {
  constexpr const char* kFormats[] = {"PNG", "SVG", "PDF"};
  for (std::uint32_t f = 0; f < 3; ++f) {
    if (f > 0) ImGui::SameLine();
    if (ImGui::Selectable(kFormats[f], format == f, 0, ImGui::CalcTextSize(kFormats[f])) && format != f) {
      format = f;
      changed = true;
    }
  }
}

bool point_xy_row(std::array<float, 2>& point) {
  bool changed = false;
  ImGui::PushID("point_xy");
  for (std::size_t axis = 0; axis < 2; ++axis) {
    if (axis > 0) ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(axis == 0 ? "X" : "Y");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    ImGui::PushID(static_cast<int>(axis));
    changed |= ImGui::DragFloat("##coordinate", &point[axis], 0.5f, -1000000.0f, 1000000.0f, "%g px",
                                ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopID();
  }
  ImGui::PopID();
  return changed;
}

void mesh_node_row(std::size_t number, std::array<float, 2>& point, bool& changed) {
  ImGui::PushID(static_cast<int>(number));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr_args("advanced.envelope.node", {{"number", std::to_string(number + 1)}}).c_str());
  ImGui::SameLine();
  if (point_xy_row(point)) changed = true;
  ImGui::PopID();
}

void live_effect_order_row(AdvEffect& effect, std::size_t position, std::size_t count, bool& changed,
                           LiveEffectRequests& requests) {
  ImGui::PushID(static_cast<int>(position));
  const bool on = effect.enabled;
  // The theme gives the check mark its accent; while on the whole box takes it, the mark
  // then in the text colour so it still shows.
  if (on) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
    ImGui::PushStyleColor(ImGuiCol_CheckMark, ImGui::GetStyleColorVec4(ImGuiCol_Text));
  }
  const std::string name = text(kEffectNames[std::min<std::uint32_t>(effect.kind, 3)]);
  if (ImGui::Checkbox(name.c_str(), &effect.enabled)) changed = true;
  if (on) ImGui::PopStyleColor(2);
  ImGui::SameLine();
  if (order_button(kMoveUpGlyph, position > 0, "advanced.effect.up", "advanced.effect.first"))
    requests.move = {{position, position - 1}};
  ImGui::SameLine();
  if (order_button(kMoveDownGlyph, position + 1 < count, "advanced.effect.down", "advanced.effect.last"))
    requests.move = {{position, position + 1}};
  ImGui::SameLine();
  if (ImGui::SmallButton(text("advanced.effect.remove").c_str())) requests.remove = position;
  ImGui::PopID();
}

void effect_seed_field(std::uint32_t& seed, bool& changed) {
  if (labelled_drag<std::uint32_t>("advanced.effect.seed", "##effect_seed", ImGuiDataType_U32, seed, 0, 0xFFFFFFFFu))
    changed = true;
}

void effect_copies_field(std::uint16_t& copies, bool& changed) {
  if (labelled_drag<std::uint16_t>("advanced.effect.copies_count", "##effect_copies", ImGuiDataType_U16, copies, 0, 64))
    changed = true;
}

}  // namespace quoril
