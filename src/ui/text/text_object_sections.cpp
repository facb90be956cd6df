/*
 * Draws the character and paragraph controls for the selected text objects and turns what the user
 * changes into actions. The controls work on copies of the summary's values; a change appends an
 * edit to the frame's list, and post_text_edits sends that list once the section is drawn.
 * Kerning, text on a path, conversion to outlines and the field's highlighted range go straight to
 * the actions, so they stand ahead of the same section's EditTextObject. For a property that
 * differs among the objects no choice is marked, yet an edit carries one value for them all.
 */
#include "ui/text/text_object_sections.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "common/unicode_text.h"
#include "ui/gui/click_popups.h"
#include "ui/text/text_param_spec.h"
#include "ui/commands/app_action.h"
#include "ui/commands/localisation.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

std::string l(std::string_view key) { return std::string(tr(key)); }

void hover_tip(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Sized to its label, since a selectable without a size takes all the width left in the row. A
// click returns true even on the choice already selected.
bool choice(const char* label, bool selected) {
  return ImGui::Selectable(label, selected, 0, ImGui::CalcTextSize(label));
}

// One parameter slider in a scope of its own, fitted to the room its label leaves, with the
// parameter's own hover text.
bool scoped_param_slider(UiContext& ui, const char* param, float& value, double lo, double hi, bool mixed) {
  param_rows::ParamSliderSpec spec = text_param_spec(param, "", value, lo, hi);
  spec.hover.reset();
  spec.mixed = mixed;
  ImGui::PushID(param);
  const bool changed = param_rows::fitted_param_slider_row(ui, spec, param_rows::kScopedSliderFit).changed;
  ImGui::PopID();
  return changed;
}

}  // namespace

// The family list under its search field. The query lives in the context's memory under the
// menu's own id, so two panels showing the menu each keep their own, for as long as the
// program runs; choosing a family clears it.
void font_family_menu(UiContext& ui, const TextObjectSummary& s, std::span<const std::string> families,
                      TextObjectEdits& edits) {
  const std::uint64_t query_id = ImGui::GetID("##font_query");
  std::string query = ui.memory().get_or<std::string>(query_id, {});
  ImGui::SetNextItemWidth(220.0f);
  // The menu opens with the keyboard in its search field: a family name typed at once goes
  // there, not to the tool shortcuts.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  if (ImGui::InputTextWithHint("##font_search", l("typo.search_fonts").c_str(), &query))
    ui.memory().set<std::string>(query_id, query);
  // Only the comparison uses the trimmed lower-case form. The memory keeps the query as typed, or
  // a space typed between two words would vanish from the field: "Noto " is kept, "noto" is
  // searched.
  const std::string wanted = to_lower_text(trim_white_space(query));
  std::vector<const std::string*> shown;
  for (const std::string& name : families)
    if (font_family_matches(name, wanted)) shown.push_back(&name);
  // As tall as its rows (one at least: a height of 0 would fill the menu), up to 320 points;
  // a longer list scrolls.
  const float row = ImGui::GetTextLineHeightWithSpacing();
  // With rows of 20 points, 5 matches give 100, none gives 20 and 40 stop at 320. The clamp needs
  // a row no taller than 320.
  ImGui::BeginChild("##font_list", ImVec2(220.0f, std::clamp(float(shown.size()) * row, row, 320.0f)));
  const bool mixed = text_property_mixed(s.mixed, "Font");
  for (const std::string* name : shown) {
    if (!ImGui::Selectable(name->c_str(), !mixed && *name == s.family)) continue;
    edits.push_back(text_edit::Family{*name});
    ui.memory().remove(query_id);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndChild();
}

namespace {

void font_row(UiContext& ui, const TextObjectSummary& s, std::span<const std::string> families, TextObjectEdits& edits) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(l("typo.font").c_str());
  ImGui::SameLine();
  const std::string label = text_family_label(s.mixed, s.family);
  // The button and BeginPopup must name the popup alike and in the same id scope, or the click
  // opens one that is never drawn.
  open_popup_on_click(ImGui::Button((label + "##text_object_font").c_str()), "##text_object_fonts");
  if (ImGui::BeginPopup("##text_object_fonts")) {
    font_family_menu(ui, s, families, edits);
    ImGui::EndPopup();
  }
  bool bold = s.bold, italic = s.italic;
  ImGui::SameLine();
  // The mixed flag must surround the checkbox alone: left pushed, it would mark the items after
  // it. A click flips the first object's value and applies the result to all: with bold false
  // there, every selected object turns bold.
  ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, text_property_mixed(s.mixed, "Bold"));
  if (ImGui::Checkbox((l("typo.bold") + "##bold").c_str(), &bold)) edits.push_back(text_edit::Bold{bold});
  ImGui::PopItemFlag();
  ImGui::SameLine();
  ImGui::PushItemFlag(ImGuiItemFlags_MixedValue, text_property_mixed(s.mixed, "Italic"));
  if (ImGui::Checkbox((l("typo.italic") + "##italic").c_str(), &italic)) edits.push_back(text_edit::Italic{italic});
  ImGui::PopItemFlag();
}

// The field's text and cursor range as the field itself holds them this frame, edits included.
struct FieldCursor {
  // Stays false in a frame where the callback did not run, which is how track_field_selection
  // knows there is no cursor to report.
  bool active = false;
  std::string text;
  int a = 0, b = 0;
};

// Called by the toolkit from inside InputTextMultiline while the field is active. The buffer is
// the toolkit's own, so the text is copied out for use after the call. Its length and the cursor
// ends are in bytes.
int note_field_cursor(ImGuiInputTextCallbackData* data) {
  auto* cursor = static_cast<FieldCursor*>(data->UserData);
  cursor->active = true;
  cursor->text.assign(data->Buf, static_cast<std::size_t>(std::max(data->BufTextLen, 0)));
  // Without a highlight the toolkit leaves its selection ends where they last were: the caret is
  // then both ends.
  const bool highlighted = data->SelectionStart != data->SelectionEnd;
  cursor->a = highlighted ? data->SelectionStart : data->CursorPos;
  cursor->b = highlighted ? data->SelectionEnd : data->CursorPos;
  return 0;
}

// Posts the field's highlighted range when it is news against what this field last posted,
// kept in the UI memory under the field's id.
void track_field_selection(UiContext& ui, ImGuiID field, const FieldCursor& cursor, std::vector<AppAction>& actions) {
  if (!cursor.active) return;
  // A negative end would become huge as a size_t, so each is raised to 0 first.
  // text_field_selection then turns bytes into characters and puts the ends in order.
  const TextFieldSelection now = text_field_selection(cursor.text, static_cast<std::size_t>(std::max(cursor.a, 0)),
                                                      static_cast<std::size_t>(std::max(cursor.b, 0)));
  const std::uint64_t key = ui_id("text_field_selection") ^ field;
  // Compared before it is stored; the other way round it would match itself and nothing would ever
  // be posted.
  if (!text_field_selection_changed(ui.memory().get<TextFieldSelection>(key), now)) return;
  ui.memory().set(key, now);
  actions.push_back(make_action<ActionTag::SetTextSelection>(RecordPayload::of(now)));
}

void character_section(UiContext& ui, const TextObjectSummary& s, std::span<const std::string> families,
                       TextObjectEdits& edits, std::vector<AppAction>& actions) {
  std::string text = s.text;
  const std::string hint = l(text_property_mixed(s.mixed, "Text") ? "typo.multiple_texts" : "typo.text");
  FieldCursor cursor;
  const ImGuiID field = ImGui::GetID("##text_object_text");
  if (ImGui::InputTextMultiline("##text_object_text", &text, ImVec2(-1.0f, ImGui::GetTextLineHeight() * 4.0f),
                                ImGuiInputTextFlags_CallbackAlways, note_field_cursor, &cursor))
    edits.push_back(text_edit::Text{text});
  track_field_selection(ui, field, cursor, actions);
  if (text.empty()) {
    // The hint over the empty field, as a multi-line field has none of its own.
    const ImVec2 at = ImGui::GetItemRectMin();
    // The position is that of the last item, so no widget may come between the field and this
    // hint.
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 4.0f, at.y + 3.0f), ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.c_str());
  }
  font_row(ui, s, families, edits);
  float size = s.size, tracking = s.tracking;
  if (scoped_param_slider(ui, "TextSize", size, kTextSizeMin, kTextSizeMax, text_property_mixed(s.mixed, "Size")))
    edits.push_back(text_edit::Size{size});
  if (scoped_param_slider(ui, "TextTracking", tracking, kTextTrackingMin, kTextTrackingMax,
                          text_property_mixed(s.mixed, "Tracking")))
    edits.push_back(text_edit::Tracking{tracking});
  // A click re-applies even the chosen value, so it also settles a mixed selection.
  const bool kerning_mixed = text_property_mixed(s.mixed, "Kerning");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(l("typo.kerning").c_str());
  ImGui::SameLine();
  if (choice((l("typo.kerning_metrics") + "##kerning_metrics").c_str(), !kerning_mixed && s.kerning))
    actions.push_back(make_action<ActionTag::SetKerningMode>(std::uint8_t{1}));
  hover_tip(l("typo.kerning_metrics_tip").c_str());
  ImGui::SameLine();
  if (choice((l("typo.kerning_none") + "##kerning_none").c_str(), !kerning_mixed && !s.kerning))
    actions.push_back(make_action<ActionTag::SetKerningMode>(std::uint8_t{0}));
  hover_tip(l("typo.kerning_none_tip").c_str());
}

// `changed` is set but never cleared, so several fields can share one flag. The prefix becomes
// part of the format, "W " giving "W 320 px", and so must hold no percent sign. A value that is
// not finite becomes `lo`.
void drag_px(const char* id, const char* prefix, float& value, float lo, float hi, bool& changed) {
  ImGui::SetNextItemWidth(110.0f);
  const std::string format = std::string(prefix) + "%g px";
  if (ImGui::DragFloat(id, &value, 1.0f, lo, hi, format.c_str(), ImGuiSliderFlags_AlwaysClamp)) {
    value = std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
    changed = true;
  }
}

void paragraph_section(UiContext& ui, const TextObjectSummary& s, TextObjectEdits& edits, std::vector<AppAction>& actions) {
  float spacing = s.line_spacing;
  if (scoped_param_slider(ui, "TextLineSpacing", spacing, kTextLineSpacingMin, kTextLineSpacingMax,
                          text_property_mixed(s.mixed, "Line spacing")))
    edits.push_back(text_edit::LineSpacing{spacing});

  const bool align_mixed = text_property_mixed(s.mixed, "Text alignment");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(l("typo.align").c_str());
  static constexpr const char* kAligns[] = {"typo.left", "typo.center", "typo.right", "typo.justify"};
  // The loop index is the stored alignment, so kAligns must keep its order. The index in the id
  // keeps the four apart even where two translations read alike.
  for (std::uint8_t i = 0; i < 4; ++i) {
    ImGui::SameLine();
    if (choice((l(kAligns[i]) + "##align" + std::to_string(i)).c_str(), !align_mixed && s.align == i)) edits.push_back(text_edit::Align{i});
  }

  const bool layout_mixed = text_property_mixed(s.mixed, "Text layout");
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(l(layout_mixed ? "typo.layout_mixed" : "typo.layout").c_str());
  ImGui::SameLine();
  if (choice((l("typo.point") + "##point").c_str(), !layout_mixed && s.layout.kind == 0)) edits.push_back(text_edit::Layout{TextObjectLayout{}});
  ImGui::SameLine();
  // A new area starts as 320 by 160 pixels. Clicking Area on text that is one already goes the
  // same way, and its frame returns to that size.
  if (choice((l("typo.area") + "##area").c_str(), !layout_mixed && s.layout.kind == 1)) {
    TextObjectLayout area;
    area.kind = 1;
    area.width = 320.0f;
    area.height = 160.0f;
    edits.push_back(text_edit::Layout{area});
  }
  ImGui::SameLine();
  // Queues a command with no layout in it; this section only changes the start, offset and
  // direction of a path layout that exists.
  if (ImGui::Button((l("typo.on_path") + "##on_path").c_str())) actions.push_back(make_action<ActionTag::VectorPathText>());
  hover_tip(l("typo.on_path_tip").c_str());

  // A layout edit carries the whole layout, baseline included, to every selected object, so the
  // frame and path rows show only when the layouts agree.
  if (!layout_mixed) {
    TextObjectLayout layout = s.layout;
    bool changed = false;
    if (layout.kind == 1) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(l("typo.frame").c_str());
      ImGui::SameLine();
      drag_px("##frame_w", "W ", layout.width, 1.0f, 1'000'000.0f, changed);
      ImGui::SameLine();
      drag_px("##frame_h", "H ", layout.height, 1.0f, 1'000'000.0f, changed);
    } else if (layout.kind == 2) {
      drag_px("##path_start", (l("typo.start") + " ").c_str(), layout.start, -1'000'000.0f, 1'000'000.0f, changed);
      ImGui::SameLine();
      drag_px("##path_offset", (l("typo.offset") + " ").c_str(), layout.offset, -1'000'000.0f, 1'000'000.0f, changed);
      ImGui::SameLine();
      // `|=` draws the checkbox whatever `changed` holds; a short-circuiting || would skip it in a
      // frame where a field above changed.
      changed |= ImGui::Checkbox((l("typo.reverse") + "##reverse").c_str(), &layout.reverse);
      ImGui::TextDisabled("%s", l("typo.copied_baseline").c_str());
    }
    if (changed) edits.push_back(text_edit::Layout{std::move(layout)});
  }
  if (s.overflow)
    ImGui::TextColored(ImVec4(0.95f, 0.7f, 0.25f, 1.0f),
                       "%s", l("typo.overflow").c_str());
  if (ImGui::Button((l("typo.convert") + "##convert").c_str())) actions.push_back(make_action<ActionTag::VectorTextOutlines>());
  hover_tip(l("typo.convert_tip").c_str());
}

}  // namespace

// A name spelled otherwise simply reads as not mixed: "Line spacing" is found, "LineSpacing" is
// not.
bool text_property_mixed(std::span<const std::string> mixed, std::string_view name) {
  return std::ranges::find(mixed, name) != mixed.end();
}

std::string text_family_label(std::span<const std::string> mixed, std::string_view family) {
  if (text_property_mixed(mixed, "Font")) return l("typo.mixed");
  return family.empty() ? l("typo.default") : std::string(family);
}

// Only the name is lower-cased here, so the caller must prepare the query: "sans" finds "Noto
// Sans", while "Sans" finds nothing.
bool font_family_matches(std::string_view name, std::string_view query) {
  return query.empty() || to_lower_text(name).find(query) != std::string::npos;
}

namespace {

void post_text_edits(TextObjectEdits edits, std::vector<AppAction>& actions) {
  // An empty list queues nothing, so a frame without a change makes no edit. The list is moved
  // into the record and keeps its order.
  if (!edits.empty()) actions.push_back(make_action<ActionTag::EditTextObject>(RecordPayload::of(std::move(edits))));
}

}  // namespace

void text_character_section(UiContext& ui, const TextObjectSummary& summary, std::span<const std::string> families,
                            std::vector<AppAction>& actions) {
  TextObjectEdits edits;
  // The scope name enters the ids inside, also those under which the font query and the posted
  // selection are stored, so renaming it parts them from what was stored.
  ImGui::PushID("text_character_section");
  character_section(ui, summary, families, edits, actions);
  ImGui::PopID();
  post_text_edits(std::move(edits), actions);
}

void text_paragraph_section(UiContext& ui, const TextObjectSummary& summary, std::vector<AppAction>& actions) {
  TextObjectEdits edits;
  ImGui::PushID("text_paragraph_section");
  paragraph_section(ui, summary, edits, actions);
  ImGui::PopID();
  post_text_edits(std::move(edits), actions);
}

}  // namespace quoril
