/*
 * Lays out and draws the option rows of the panel tool, and applies their actions to the stored
 * defaults. panel_rows decides which rows appear and what separates them, and draw_row draws each
 * from a read-only state, pushing an action on a change. apply_panel_tool_action carries the
 * setting actions over to PanelToolDefaults, and panel_state_of turns those defaults back into a
 * state to draw. The payload type pushed for an action must match the one read there.
 */
#include "ui/tools/panel_tool_options.h"
#include "ui/gui/widgets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/commands/value_format.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

using T = ActionTag;

// Raising the fold level hides rows one step at a time: level 1 drops Status, level 2 also Snap,
// and so on. Fill and its colour share a limit so they go together. At level 5 just Delete, with
// its limit of 6, is left.
struct RowRule {
  PanelToolRow row;
  std::uint8_t below;  // drawn while the fold level is below this
};
// Bar order; the rows fold Status, Snap, Border colour, Fill and Fill colour, Border width,
// Delete.
constexpr RowRule kRules[] = {{PanelToolRow::Status, 1},    {PanelToolRow::BorderWidth, 5}, {PanelToolRow::BorderColor, 3},
                              {PanelToolRow::Fill, 4},      {PanelToolRow::FillColor, 4},   {PanelToolRow::Snap, 2},
                              {PanelToolRow::Delete, 6}};

// Depends on the state alone; the fold level and render mode are handled in panel_rows.
bool applies(PanelToolRow row, const PanelToolState& s) {
  if (row == PanelToolRow::FillColor) return s.fill.has_value();
  if (row == PanelToolRow::Delete) return s.editing;
  return true;
}

// The parameter is optional even for a plain colour, so the record holds the optional type that
// apply_panel_tool_action asks for, and an empty one can mean no fill.
AppAction fill_action(std::optional<PanelRgba> fill) { return AppAction{T::SetPanelFill, RecordPayload::of(fill)}; }
AppAction border_action(PanelRgba c) { return AppAction{T::SetPanelBorderColor, RecordPayload::of(c)}; }

std::string text(const char* key) { return std::string(tr(key)); }

// Concerns the item submitted last, so it must directly follow its widget.
void tooltip(const std::string& s) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.c_str());
}

PanelRgba opaque_bytes(const float rgb[3]) {
  // Rounds to the nearest byte: 0.5 gives 127.5 and so 128. Values outside 0 to 1 end at 0 or 255.
  auto byte = [](float f) { return static_cast<std::uint8_t>(std::clamp(std::lround(f * 255.0f), 0l, 255l)); };
  return {byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
}

// An opaque picker on the colour's RGB; the picked colour with alpha 255, when it changed.
std::optional<PanelRgba> opaque_picker(const char* id, PanelRgba color) {
  float rgb[3] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  if (!ImGui::ColorPicker3(id, rgb, ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSidePreview)) return std::nullopt;
  const PanelRgba picked = opaque_bytes(rgb);
  // An edit that rounds to the same RGB bytes pushes nothing. Alpha is set to 255 on both sides,
  // so a translucent input doesn't count as a change by itself.
  if (picked == PanelRgba{color[0], color[1], color[2], 255}) return std::nullopt;
  return picked;
}

// The toolkit's colour button over the RGB; the new colour with alpha 255 on a change.
std::optional<PanelRgba> color_button(const char* id, PanelRgba color) {
  float rgb[3] = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f};
  if (!ImGui::ColorEdit3(id, rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel)) return std::nullopt;
  return opaque_bytes(rgb);
}

// The widgets edit local copies, so a new value shows only once the caller passes a state that
// contains it. `stacked` turns the two colour rows into submenus holding the full picker.
void draw_row(const PanelToolState& s, PanelToolRow row, bool stacked, std::vector<AppAction>& actions) {
  switch (row) {
    case PanelToolRow::Status:
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(text(s.editing ? "tooloptions.editing_panel" : "tooloptions.new_panel").c_str());
      break;
    case PanelToolRow::BorderWidth: {
      // Borrows the label and hover text of the parameter named "LineWidth", searched by name on
      // each draw; if no name matches, parameter 0 supplies them.
      const ParamLabels labels = param_labels([] {
        for (int i = 0; i < kParamCount; ++i)
          if (param_name(static_cast<ParamId>(i)) == "LineWidth") return static_cast<ParamId>(i);
        return ParamId{0};
      }());
      const std::string word(labels.word);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(word.c_str());
      ImGui::SameLine();
      float v = s.border_width;
      ImGui::SetNextItemWidth(110);
      // The clamp flag covers typed values as well as drags, with the same 0 to 100 range that
      // apply_panel_tool_action enforces.
      if (value_slider_float("##panel_border_width", &v, 0.0f, 100.0f, "%.0f px", ImGuiSliderFlags_AlwaysClamp))
        actions.push_back(make_action<T::SetPanelBorderWidth>(v));
      tooltip(word + ": " + std::string(labels.hover));
      break;
    }
    case PanelToolRow::BorderColor:
      if (stacked) {
        if (ImGui::BeginMenu(text("tooloptions.border_color").c_str())) {
          panel_border_color_picker(s.border_color, actions);
          ImGui::EndMenu();
        }
      } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(text("tooloptions.border").c_str());
        ImGui::SameLine();
        if (auto c = color_button("##panel_border", s.border_color)) actions.push_back(border_action(*c));
      }
      break;
    case PanelToolRow::Fill: {
      bool on = s.fill.has_value();
      // Ticking the box starts from opaque white and clearing it sends an empty fill, so the
      // earlier colour doesn't come back after off and on.
      if (ImGui::Checkbox(text("tooloptions.fill").c_str(), &on))
        actions.push_back(fill_action(on ? std::optional<PanelRgba>(PanelRgba{255, 255, 255, 255}) : std::nullopt));
      tooltip(text("tooloptions.fill_inside_the_frame"));
      break;
    }
    case PanelToolRow::FillColor:
      // panel_rows already leaves this row out without a fill; the check guards the dereferences
      // below.
      if (!s.fill) break;
      if (stacked) {
        if (ImGui::BeginMenu(text("tooloptions.fill_color").c_str())) {
          panel_fill_color_picker(*s.fill, actions);
          ImGui::EndMenu();
        }
      } else if (auto c = color_button("##panel_fill", *s.fill)) {
        actions.push_back(fill_action(*c));
      }
      break;
    case PanelToolRow::Snap: {
      bool on = s.snap;
      // Sent as a byte because apply_panel_tool_action reads that type and treats nonzero as on.
      if (ImGui::Checkbox(text("tooloptions.snap").c_str(), &on))
        actions.push_back(make_action<T::SetPanelSnap>(static_cast<std::uint8_t>(on)));
      tooltip(text("tooloptions.snap_panel_edges_to_the_page_663a"));
      break;
    }
    case PanelToolRow::Delete:
      if (ImGui::Button(text("tooloptions.delete").c_str())) actions.push_back(make_action<T::DeletePanel>());
      tooltip(text("tooloptions.delete_the_selected_panel"));
      break;
  }
}

}  // namespace

std::vector<PlacedPanelRow> panel_rows(const PanelToolState& s, RenderMode mode, std::uint8_t fold) {
  std::vector<PlacedPanelRow> out;
  // Measuring yields no rows; panel_tool_options reports the deepest fold before it asks for them.
  if (mode == RenderMode::Measure) return out;
  for (const RowRule& r : kRules) {
    if (!applies(r.row, s)) continue;
    // The fold level counts for inline drawing only, so overflow lists every applicable row.
    if (mode == RenderMode::Inline && fold >= r.below) continue;
    // The lead depends on the rows kept so far, not on the rule table. Inline at fold 1 with a
    // fill and no selection gives BorderWidth with no lead, BorderColor and Fill with separators,
    // FillColor with a gap, and Snap with a separator.
    RowLead lead = out.empty() ? RowLead::None : RowLead::Separator;
    // The fill's colour sits beside its check box.
    if (r.row == PanelToolRow::FillColor && !out.empty() && out.back().row == PanelToolRow::Fill) lead = RowLead::Gap;
    out.push_back({r.row, mode == RenderMode::Overflow ? RowLead::None : lead});
  }
  return out;
}

// At the deepest level one row remains: Delete while editing, otherwise BorderWidth. These numbers
// must follow the limits in kRules.
std::uint8_t panel_deepest_fold(const PanelToolState& s) { return s.editing ? 5 : 4; }

bool apply_panel_tool_action(PanelToolDefaults& d, const AppAction& action) {
  // Reports a change only when the stored value differs, so repeating an action returns false.
  auto set = [](auto& field, auto value) {
    if (field == value) return false;
    field = value;
    return true;
  };
  const auto* record = action.get<RecordPayload>();
  switch (action.tag) {
    case T::SetPanelBorderWidth: {
      const auto* w = action.get<float>();
      // NaN would pass through the clamp and compare unequal to everything, so it is refused here.
      // Other values are pulled into range: 150 becomes 100.
      if (w == nullptr || std::isnan(*w)) return false;
      return set(d.border_width, std::clamp(*w, 0.0f, 100.0f));
    }
    case T::SetPanelBorderColor: {
      const auto* c = record ? record->get<PanelRgba>() : nullptr;
      return c != nullptr && set(d.border_color, PanelRgba{(*c)[0], (*c)[1], (*c)[2], 255});
    }
    case T::SetPanelFill: {
      const auto* f = record ? record->get<std::optional<PanelRgba>>() : nullptr;
      // Two kinds of absence: a null pointer means the payload doesn't fit and changes nothing,
      // while a present but empty optional removes the fill.
      if (f == nullptr) return false;
      std::optional<PanelRgba> fill;
      if (*f) fill = PanelRgba{(**f)[0], (**f)[1], (**f)[2], 255};
      return set(d.fill, fill);
    }
    case T::SetPanelSnap: {
      const auto* b = action.get<std::uint8_t>();
      return b != nullptr && set(d.snap, *b != 0);
    }
    default: return false;
  }
}

// `editing` keeps its default of false, so this state shows the new-panel text and no Delete row.
PanelToolState panel_state_of(const PanelToolDefaults& d) {
  PanelToolState s;
  s.border_width = d.border_width;
  s.border_color = d.border_color;
  s.fill = d.fill;
  s.snap = d.snap;
  return s;
}

void panel_border_color_picker(PanelRgba color, std::vector<AppAction>& actions) {
  if (auto c = opaque_picker("##panel_border_picker", color)) actions.push_back(border_action(*c));
}

void panel_fill_color_picker(PanelRgba color, std::vector<AppAction>& actions) {
  if (auto c = opaque_picker("##panel_fill_picker", color)) actions.push_back(fill_action(*c));
}

void panel_tool_options(UiContext& ui, const PanelToolState& s, RenderMode mode, std::uint8_t fold,
                        std::uint8_t& deepest, std::vector<AppAction>& actions) {
  (void)ui;
  // Raises the value without lowering one the caller already holds, and does so in every mode.
  deepest = std::max(deepest, panel_deepest_fold(s));
  const bool stacked = mode == RenderMode::Overflow;
  ImGui::PushID("panel_tool_options");
  bool first = true;
  for (const PlacedPanelRow& r : panel_rows(s, mode, fold)) {
    if (!first && !stacked) {
      ImGui::SameLine();
      // The 1-point Dummy reserves the separator's place in the row, and the line is drawn through
      // its middle, 3 points short at each end. A gap lead gets only the normal item spacing.
      if (r.lead == RowLead::Separator) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float h = ImGui::GetFrameHeight();
        ImGui::Dummy(ImVec2(1, h));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 0.5f, at.y + 3), ImVec2(at.x + 0.5f, at.y + h - 3),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::SameLine();
      }
    }
    first = false;
    // The ID comes from the row's enum value and not its position, so a widget keeps its identity
    // when rows before it fold away.
    ImGui::PushID(static_cast<int>(r.row));
    draw_row(s, r.row, stacked, actions);
    ImGui::PopID();
  }
  ImGui::PopID();
}

}  // namespace quoril
