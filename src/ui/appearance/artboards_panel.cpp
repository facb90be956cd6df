/*
 * Draws the panel for a document's artboards and export sets, along with the navigator and export
 * menus it is built from. The document is only read: controls work on copies of the shown values
 * and append actions to the caller's list. Most are sent under the EditArtboards tag, as edits or
 * export requests, while the navigator's choice goes out as ActivateArtboard. One press id, read
 * once per call of artboards_panel, is handed down to the rows so that the edits of one drag carry
 * the same gesture. No state is kept here between frames, so the widgets are filled afresh from
 * the given data on every call.
 */
#include "ui/appearance/artboards_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <span>
#include <optional>
#include <string>

#include "common/utf8_encode.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/widgets.h"
#include "ui/timeline/rows/row_bodies.h"

namespace quoril {

// Returns the new name once, in the frame the field is left after an edit, and nothing while the
// user is still typing. The buffer is refilled from `name` on each call without harming text in
// progress, because ImGui keeps its own copy while the field is active.
std::optional<std::string> edited_name_field(const char* id, const std::string& name) {
  char buffer[kMaxDeliverableNameBytes + 1] = {};
  // The buffer has one zeroed byte more than the limit, so a name cut to kMaxDeliverableNameBytes
  // still ends in a terminator.
  std::copy_n(name.begin(), std::min(name.size(), kMaxDeliverableNameBytes), buffer);
  ImGui::SetNextItemWidth(140.0f);
  ImGui::InputText(id, buffer, sizeof buffer);
  // Asks about the last submitted item, so no other widget may come between this and the
  // InputText.
  if (!ImGui::IsItemDeactivatedAfterEdit()) return std::nullopt;
  std::string edited(buffer);
  // Text that was changed and then put back counts as no edit, so no rename is posted for it.
  if (edited == name) return std::nullopt;
  return edited;
}

namespace {

std::string artboards_text_of(std::string_view key) { return std::string(tr(key)); }

std::string glyph(char32_t code) {
  std::string s;
  append_utf8(s, code);
  return s;
}

// Draws the label to the left of the field; the "##" prefix keeps it out of the widget while still
// giving an id. True is returned only in frames where the value changed, and AlwaysClamp holds
// typed numbers to the limits as well as dragged ones.
bool artboard_number_field(const char* label, float& value, float lowest, float highest, float speed) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90.0f);
  const std::string id = std::string("##") + label;
  return ImGui::DragFloat(id.c_str(), &value, speed, lowest, highest, "%g px", ImGuiSliderFlags_AlwaysClamp);
}

// The active artboard's position and size; a change goes out as one update carrying the whole
// rectangle (a moved position keeps the size), merged into one undo step per press.
void artboard_rect_editor(const Artboard& a, std::optional<std::uint64_t> press, std::vector<AppAction>& actions) {
  constexpr float kReach = 1'000'000.0f;
  // The rect holds two corners, so width and height are derived here and added back below. For
  // example {10, 20, 110, 70} shows X 10, Y 20, width 100, height 50; dragging X to 30 sends {30,
  // 20, 130, 70}.
  float x = a.rect[0], y = a.rect[1], w = a.rect[2] - a.rect[0], h = a.rect[3] - a.rect[1];
  bool changed = artboard_number_field("X", x, -kReach, kReach, 0.5f);
  ImGui::SameLine();
  // `|=` always evaluates its right side, so the remaining fields are still drawn after one has
  // changed; a short-circuiting `||` would make them vanish for that frame.
  changed |= artboard_number_field("Y", y, -kReach, kReach, 0.5f);
  changed |= artboard_number_field(artboards_text_of("appearance.width").c_str(), w, 1.0f, kReach, 0.25f);
  ImGui::SameLine();
  changed |= artboard_number_field(artboards_text_of("prompt.shape.height").c_str(), h, 1.0f, kReach, 0.25f);
  if (!changed) return;
  Artboard moved = a;
  moved.rect = {x, y, x + w, y + h};
  actions.push_back(artboard_edit_action(UpdateArtboard{press.has_value(), press.value_or(0), std::move(moved)}));
}

void artboard_row(const Artboard& a, bool active,
                  std::optional<std::uint64_t> press, std::vector<AppAction>& actions) {
  ImGui::PushID(static_cast<int>(a.id));
  // A click on the button that is already active also returns true, hence the second test.
  if (ImGui::RadioButton("##active", active) && !active)
    actions.push_back(artboard_edit_action(SetActiveArtboard{a.id}));
  ImGui::SameLine();
  if (auto name = edited_name_field("##name", a.name)) {
    Artboard renamed = a;
    renamed.name = std::move(*name);
    // A rename arrives once, when the field is left, so it carries no press and is not tied to a
    // gesture.
    actions.push_back(artboard_edit_action(UpdateArtboard{false, 0, std::move(renamed)}));
  }
  // Only the active artboard opens its editor: its place and size, then its buttons.
  if (!active) {
    // This early return has to pop the id too, or the rows after it would be nested under this
    // one's.
    ImGui::PopID();
    return;
  }
  artboard_rect_editor(a, press, actions);
  artboard_action_buttons(a.id, actions);
  ImGui::PopID();
}

// What a set exports, in words: the document, a named artboard or a count of objects.
std::string export_scope_text(const ExportScope& scope, std::span<const Artboard> artboards) {
  if (const auto* board = std::get_if<std::uint64_t>(&scope)) {
    // A set can name an artboard that is not in the list; it then gets the "missing" text instead
    // of a name.
    const auto it = std::find_if(artboards.begin(), artboards.end(), [&](const Artboard& a) { return a.id == *board; });
    if (it == artboards.end()) return artboards_text_of("artboards.scope.missing");
    return tr_args("artboards.scope.artboard", {{"name", it->name}});
  }
  if (const auto* ids = std::get_if<std::vector<std::uint64_t>>(&scope)) {
    if (ids->size() == 1) return artboards_text_of("artboards.scope.object");
    return tr_args("artboards.scope.objects", {{"count", std::to_string(ids->size())}});
  }
  return artboards_text_of("artboards.scope.document");
}

// Name, format and scale all edit one copy, so a frame posts at most one update for the set,
// carrying every change together. The scope and layers are only shown.
void export_set_row(const ExportSet& set, std::span<const Artboard> artboards, std::optional<std::uint64_t> press,
                    std::vector<AppAction>& actions) {
  ImGui::PushID(static_cast<int>(set.id));
  ExportSet edited = set;
  bool changed = false;
  if (auto name = edited_name_field("##set_name", set.name)) {
    edited.name = std::move(*name);
    changed = true;
  }
  export_set_format_choice(edited.format, changed);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(artboards_text_of("artboards.scale").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90.0f);
  if (ImGui::DragFloat("##scale", &edited.scale, 0.25f, kMinExportScale, kMaxExportScale, "%g",
                       ImGuiSliderFlags_AlwaysClamp)) {
    edited.scale = std::clamp(edited.scale, kMinExportScale, kMaxExportScale);
    changed = true;
  }
  std::string scope = export_scope_text(set.scope, artboards);
  // The finished scope text becomes an argument of the longer sentence: three layers pass it along
  // with the count "3", and a set without layers keeps it as it is.
  if (set.layers.size() == 1) scope = tr_args("artboards.scope.and_layer", {{"scope", scope}});
  else if (!set.layers.empty())
    scope = tr_args("artboards.scope.and_layers", {{"scope", scope}, {"count", std::to_string(set.layers.size())}});
  ImGui::TextDisabled("%s", scope.c_str());
  // A drag of the scale, or a number typed into it, is one undo step: its edits share the
  // gesture.
  if (changed) actions.push_back(artboard_edit_action(UpdateExportSet{press.has_value(), press.value_or(0), std::move(edited)}));
  if (ImGui::SmallButton(artboards_text_of("artboards.remove_set").c_str())) actions.push_back(artboard_edit_action(DeleteExportSet{set.id}));
  ImGui::Separator();
  ImGui::PopID();
}

// Quick exports of the document, the selection or the active artboard, one menu each.
void export_shortcut_menus(std::optional<std::uint64_t> active, std::vector<AppAction>& actions) {
  // An empty object list is the selection as it is when the menu's choice runs.
  const ExportScope document = ExportScopeDocument{}, selection = std::vector<std::uint64_t>{};
  // The pushed id lets the menus share the popup name "export_menu" and still open separately.
  // Opening and BeginPopup must both happen inside it, since ImGui derives the popup's id from the
  // current id stack.
  const auto menu = [&](int id, const char* label, const auto& body) {
    ImGui::PushID(id);
    if (id > 0) ImGui::SameLine();
    open_popup_on_click(ImGui::Button(artboards_text_of(label).c_str()), "export_menu");
    if (ImGui::BeginPopup("export_menu")) {
      body();
      ImGui::EndPopup();
    }
    ImGui::PopID();
  };
  menu(0, "artboards.menu.document", [&] { selection_export_menu(actions, document); });
  menu(1, "artboards.menu.selection", [&] { selection_export_menu(actions, selection); });
  if (active) menu(2, "artboards.menu.active", [&] { artboard_export_menu(actions, *active); });
}

}  // namespace

// Finds the neighbours of the active artboard in list order, without wrapping at the ends. With A,
// B, C and B active, previous is A, next is C and the label is B. With no active artboard, or an
// id not in the list, the label is the count and next leads to the first artboard, if there is
// one.
ArtboardNavigation artboard_navigation(std::span<const Artboard> artboards, std::optional<std::uint64_t> active) {
  ArtboardNavigation n;
  const auto it = active ? std::find_if(artboards.begin(), artboards.end(), [&](const Artboard& a) { return a.id == *active; })
                         : artboards.end();
  if (it == artboards.end()) {
    if (!artboards.empty()) n.next = artboards.front().id;
    // The pattern is translated text known only at run time, so fmt::runtime is needed to get past
    // the compile-time format check.
    n.label = fmt::format(fmt::runtime(artboards_text_of("artboards.count")), artboards.size());
    return n;
  }
  if (it != artboards.begin()) n.previous = std::prev(it)->id;
  if (std::next(it) != artboards.end()) n.next = std::next(it)->id;
  n.label = it->name;
  return n;
}

// Must be called inside an open popup. The format buttons export at once, using a set built on the
// spot at scale 1, while the last button adds a set with this scope to the document.
void selection_export_menu(std::vector<AppAction>& actions, const ExportScope& scope) {
  for (std::uint32_t format = 0; format < 2; ++format)
    if (ImGui::Button(format == 0 ? "png" : "svg")) {
      actions.push_back(make_action<ActionTag::EditArtboards>(
          RecordPayload::of(ExportNowRequest{ExportSet{1, "Artwork", scope, format, 1.0f}})));
      // A plain Button does not close its popup as a menu item would, so each choice closes it
      // explicitly.
      ImGui::CloseCurrentPopup();
    }
  if (ImGui::Button(artboards_text_of("artboards.add_set").c_str())) {
    actions.push_back(artboard_edit_action(AddExportSet{scope}));
    ImGui::CloseCurrentPopup();
  }
}

void artboard_export_menu(std::vector<AppAction>& actions, std::uint64_t artboard) {
  selection_export_menu(actions, ExportScope{std::in_place_type<std::uint64_t>, artboard});
}

AppAction artboard_edit_action(DeliverableEdit edit) {
  return make_action<ActionTag::EditArtboards>(RecordPayload::of(std::move(edit)));
}

AppAction export_all_sets_action() {
  return make_action<ActionTag::EditArtboards>(RecordPayload::of(ExportAllSetsRequest{}));
}

// The two arrows and the list all write to `chosen`, so one call posts at most one action.
void artboards_navigator(std::span<const Artboard> artboards, std::optional<std::uint64_t> active,
                         std::vector<AppAction>& actions) {
  const ArtboardNavigation n = artboard_navigation(artboards, active);
  std::optional<std::uint64_t> chosen;
  ImGui::BeginDisabled(!n.previous);
  if (ImGui::Button(glyph(0xE138).c_str())) chosen = n.previous;
  ImGui::EndDisabled();
  // A disabled item normally reports no hover; the flag keeps the tooltip at either end of the
  // list.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", artboards_text_of("artboards.previous").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160.0f);
  if (begin_click_combo("##artboards", n.label.c_str())) {
    for (const Artboard& a : artboards) {
      // Keeps artboards with the same name apart, as the Selectable's id would otherwise come from
      // the name alone.
      ImGui::PushID(static_cast<int>(a.id));
      if (ImGui::Selectable(a.name.c_str(), active == a.id)) chosen = a.id;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", artboards_text_of("artboards.pick").c_str());
  ImGui::SameLine();
  ImGui::BeginDisabled(!n.next);
  if (ImGui::Button(glyph(0xE13A).c_str())) chosen = n.next;
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", artboards_text_of("artboards.next").c_str());
  if (chosen) actions.push_back(make_action<ActionTag::ActivateArtboard>(*chosen));
}

void artboards_panel(UiContext&, const Deliverables* deliverables, const std::optional<ExportSetsProgress>& progress,
                     bool has_selection, std::vector<AppAction>& actions) {
  if (deliverables == nullptr) {
    ImGui::TextDisabled("%s", artboards_text_of("appearance.no_document").c_str());
    return;
  }
  const Deliverables& d = *deliverables;
  const std::optional<std::uint64_t> press = held_control_gesture();
  artboards_navigator(d.artboards, d.active, actions);
  ImGui::Separator();
  ImGui::TextUnformatted(artboards_text_of("artboards.title").c_str());
  ImGui::TextDisabled("%s", artboards_text_of("artboards.note").c_str());
  if (ImGui::Button(artboards_text_of("artboards.new_canvas").c_str())) actions.push_back(artboard_edit_action(AddArtboard{false}));
  ImGui::SameLine();
  ImGui::BeginDisabled(!has_selection);
  if (ImGui::Button(artboards_text_of("artboards.new_selection").c_str()))
    actions.push_back(artboard_edit_action(AddArtboard{true}));
  ImGui::EndDisabled();
  bool outlines = d.show_outlines;
  if (ImGui::Checkbox(artboards_text_of("artboards.show_outlines").c_str(), &outlines))
    actions.push_back(artboard_edit_action(ShowArtboardOutlines{outlines}));
  for (std::size_t i = 0; i < d.artboards.size(); ++i)
    artboard_row(d.artboards[i], d.active == d.artboards[i].id, press, actions);
  ImGui::Separator();
  ImGui::TextUnformatted(artboards_text_of("artboards.export_title").c_str());
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s", artboards_text_of("artboards.export_note").c_str());
  ImGui::PopTextWrapPos();
  // A total of 0 gives an empty bar instead of a division by zero. The counts become floats before
  // dividing, so 3 of 12 fills 0.25 of the bar.
  if (progress) {
    // While an export runs nothing else can start: its progress stands in for the rest.
    const float done = progress->total == 0 ? 0.0f : float(progress->written) / float(progress->total);
    const std::string line = fmt::format(fmt::runtime(artboards_text_of("artboards.exporting")), progress->written, progress->total);
    ImGui::ProgressBar(done, ImVec2(160.0f, 0.0f), line.c_str());
    ImGui::SameLine();
    // Once cancelling has begun the button is idle, so repeated clicks post no further requests.
    ImGui::BeginDisabled(progress->cancelling);
    if (ImGui::Button(artboards_text_of("artboards.cancel_export").c_str()))
      actions.push_back(make_action<ActionTag::EditArtboards>(RecordPayload::of(CancelExportSetsRequest{})));
    ImGui::EndDisabled();
    return;
  }
  export_shortcut_menus(d.active, actions);
  ImGui::Separator();
  ImGui::TextUnformatted(artboards_text_of("artboards.export_sets").c_str());
  for (const ExportSet& set : d.sets) export_set_row(set, d.artboards, press, actions);
  ImGui::BeginDisabled(d.sets.empty());
  if (ImGui::Button(artboards_text_of("artboards.export_all_folder").c_str())) actions.push_back(export_all_sets_action());
  ImGui::EndDisabled();
}

}  // namespace quoril
