// The brush library rail, drawn with the toolkit.
#include "ui/brushes/brush_library_view.h"

#include "brush/library/brush_library_state.h"
#include "brush/library/brush_list_texts.h"
#include "ui/brushes/brush_requests.h"
#include "ui/brushes/brush_search.h"
#include "ui/gui/id_memory.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quoril {

namespace {

constexpr std::uint64_t kSearchKey = ui_id("brush_rail.search");
constexpr std::uint64_t kFolderKey = ui_id("brush_rail.folder");
constexpr std::uint64_t kRenameKey = ui_id("brush_rail.rename");
constexpr std::uint64_t kDeleteKey = ui_id("brush_rail.delete");
constexpr std::uint64_t kFolderEditKey = ui_id("brush_folder_edit");

using TextBuffer = std::array<char, 256>;

TextBuffer buffer_of(const std::string& s) {
  TextBuffer b{};
  std::strncpy(b.data(), s.c_str(), b.size() - 1);
  return b;
}

struct RenameState {
  std::size_t index = 0;
  TextBuffer text{};
  bool focus = true;
};

struct FolderEdit {
  std::string folder;
  TextBuffer text{};
  bool focus = true;
};

// The folders a brush can move to: those of the presets, then the user's empty ones.
std::vector<std::string> brush_folder_names(const BrushRailInput& in) {
  std::vector<std::string> folders;
  for (const BrushPreset& p : in.library->library.presets)
    if (std::find(folders.begin(), folders.end(), p.category) == folders.end()) folders.push_back(p.category);
  for (const std::string& f : *in.user_folders)
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  return folders;
}

void brush_context_menu(IdMemory& memory, const BrushRailInput& in, std::size_t index, std::vector<AppAction>& actions) {
  const BrushLibraryState& lib = *in.library;
  const BrushPreset& brush = lib.library.presets[index];
  const bool user = index >= lib.library.builtin_count;
  if (!ImGui::BeginPopupContextItem("brush_menu")) return;
  if (ImGui::MenuItem("Duplicate")) {
    actions.push_back(make_action<ActionTag::SelectBrush>(std::uint64_t{index}));
    actions.push_back(make_action<ActionTag::DuplicateBrush>());
  }
  if (ImGui::MenuItem("Rename…", nullptr, false, user)) memory.set(kRenameKey, RenameState{index, buffer_of(brush.name)});
  if (!user && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Built-in brushes keep their names; duplicate one to make your own.");
  if (ImGui::BeginMenu("Move to folder")) {
    for (const std::string& f : brush_folder_names(in))
      if (ImGui::MenuItem(f.c_str(), nullptr, f == brush.category))
        actions.push_back(make_action<ActionTag::MoveBrushToFolder>(RecordPayload::of(MoveBrushRequest{index, f})));
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Export ABR…")) actions.push_back(make_action<ActionTag::ExportBrushAbr>(std::uint64_t{index}));
  if (ImGui::MenuItem("Save brush preset…")) actions.push_back(make_action<ActionTag::SaveBrushPreset>(std::uint64_t{index}));
  ImGui::Separator();
  if (ImGui::MenuItem("Delete", nullptr, false, user)) memory.set(kDeleteKey, index);
  if (!user && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Built-in brushes cannot be deleted.");
  ImGui::EndPopup();
}

// One brush: its preview filling the row's width, its name over the preview's lower edge.
void brush_row(IdMemory& memory, const BrushRailInput& in, std::size_t index, std::vector<AppAction>& actions) {
  const BrushLibraryState& lib = *in.library;
  const BrushPreset& brush = lib.library.presets[index];
  const bool current = !lib.brush_draft && index == current_library_index(lib) && lib.active_tool != kBrushToolEraser;
  ImGui::PushID(static_cast<int>(index));
  const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
  const float height = std::round(width * 34.0f / 128.0f) + ImGui::GetTextLineHeight() + 6.0f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (ImGui::InvisibleButton("brush", ImVec2(width, height)))
    actions.push_back(make_action<ActionTag::SelectBrush>(std::uint64_t{index}));
  const bool hovered = ImGui::IsItemHovered();
  if (ImGui::BeginDragDropSource()) {
    const std::uint64_t payload = index;
    ImGui::SetDragDropPayload("brush_drag", &payload, sizeof payload);
    ImGui::TextUnformatted(brush.name.c_str());
    ImGui::EndDragDropSource();
  }
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    std::string tip = brush_list_label(brush);
    if (!brush.pack_name.empty()) tip += "\nPack: " + brush.pack_name;
    ImGui::SetTooltip("%s", tip.c_str());
  }
  brush_context_menu(memory, in, index, actions);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + width, at.y + height);
  const ImU32 frame = ImGui::GetColorU32(current ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_FrameBg);
  draw->AddRectFilled(at, end, frame, 4.0f);
  const float preview_h = height - ImGui::GetTextLineHeight() - 6.0f;
  const BrushThumbnail thumb = in.thumbnail ? in.thumbnail(index) : BrushThumbnail{};
  if (thumb.texture != nullptr)
    draw->AddImage(thumb.texture, ImVec2(at.x + 2, at.y + 2), ImVec2(end.x - 2, at.y + preview_h));
  draw->AddText(ImVec2(at.x + 6, at.y + preview_h + 2), ImGui::GetColorU32(ImGuiCol_Text), brush.name.c_str());
  if (current) draw->AddRect(at, end, ImGui::GetColorU32(ImGuiCol_CheckMark), 4.0f, 0, 2.0f);
  ImGui::PopID();
}

void rename_row(IdMemory& memory, std::vector<AppAction>& actions) {
  RenameState* r = memory.get<RenameState>(kRenameKey);
  if (r == nullptr) return;
  ImGui::TextUnformatted("Rename brush");
  if (r->focus) ImGui::SetKeyboardFocusHere(), r->focus = false;
  const bool done = ImGui::InputText("##rename", r->text.data(), r->text.size(), ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine();
  if (done || ImGui::Button("OK")) {
    actions.push_back(make_action<ActionTag::RenameBrush>(RecordPayload::of(RenameBrushRequest{r->index, r->text.data()})));
    memory.remove(kRenameKey);
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGuiKey_Escape)) memory.remove(kRenameKey);
}

void delete_confirmation(IdMemory& memory, const BrushRailInput& in, std::vector<AppAction>& actions) {
  const std::size_t* pending = memory.get<std::size_t>(kDeleteKey);
  if (pending == nullptr) return;
  const auto& lib = in.library->library;
  if (*pending < lib.builtin_count || *pending >= lib.presets.size()) {
    memory.remove(kDeleteKey);
    return;
  }
  ImGui::TextWrapped("Delete \"%s\"? This cannot be undone.", lib.presets[*pending].name.c_str());
  if (ImGui::Button("Delete")) {
    actions.push_back(make_action<ActionTag::DeleteBrush>(std::uint64_t{*pending}));
    memory.remove(kDeleteKey);
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) memory.remove(kDeleteKey);
}

void folder_column(IdMemory& memory, const BrushRailInput& in, const std::vector<BrushGroup>& groups,
                   const std::string& shown, std::vector<AppAction>& actions) {
  for (const BrushGroup& g : groups) {
    ImGui::PushID(g.name.c_str());
    const std::string label = g.name.empty() ? std::string("(no folder)") : g.name;
    if (ImGui::Selectable(label.c_str(), g.name == shown)) memory.set(kFolderKey, g.name);
    // A brush dropped on a folder moves there.
    if (ImGui::BeginDragDropTarget()) {
      if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("brush_drag"); p != nullptr && p->DataSize == sizeof(std::uint64_t)) {
        std::uint64_t index = 0;
        std::memcpy(&index, p->Data, sizeof index);
        actions.push_back(make_action<ActionTag::MoveBrushToFolder>(RecordPayload::of(MoveBrushRequest{index, g.name})));
      }
      ImGui::EndDragDropTarget();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s (%zu)", label.c_str(), g.indices.size());
    if (ImGui::BeginPopupContextItem("folder_menu")) {
      if (ImGui::MenuItem("Rename…")) memory.set(kFolderEditKey, FolderEdit{g.name, buffer_of(g.name)});
      if (ImGui::MenuItem("Export folder as ABR…", nullptr, false, !g.indices.empty()))
        actions.push_back(make_action<ActionTag::ExportFolderAbr>(g.name));
      const bool user_folder = std::find(in.user_folders->begin(), in.user_folders->end(), g.name) != in.user_folders->end();
      if (ImGui::MenuItem("Delete folder", nullptr, false, user_folder || g.name != "Basic"))
        actions.push_back(make_action<ActionTag::DeleteBrushFolder>(g.name));
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  if (FolderEdit* edit = memory.get<FolderEdit>(kFolderEditKey)) {
    if (edit->focus) ImGui::SetKeyboardFocusHere(), edit->focus = false;
    if (ImGui::InputText("##folder_name", edit->text.data(), edit->text.size(), ImGuiInputTextFlags_EnterReturnsTrue)) {
      actions.push_back(make_action<ActionTag::RenameBrushFolder>(payload::TextList{edit->folder, edit->text.data()}));
      if (edit->folder == shown) memory.set(kFolderKey, std::string(edit->text.data()));
      memory.remove(kFolderEditKey);
    } else if (ImGui::IsKeyPressed(ImGuiKey_Escape)) {
      memory.remove(kFolderEditKey);
    }
  }
}

}  // namespace

std::string brush_rail_folder(const std::vector<std::string>& folders, const std::string& remembered,
                              const std::string& current_brush_folder) {
  if (std::find(folders.begin(), folders.end(), remembered) != folders.end()) return remembered;
  if (std::find(folders.begin(), folders.end(), current_brush_folder) != folders.end()) return current_brush_folder;
  return folders.empty() ? std::string() : folders.front();
}

void brush_library_rail(IdMemory& memory, const BrushRailInput& in, std::vector<AppAction>& actions) {
  if (in.library == nullptr || in.library->library.presets.empty() || in.user_folders == nullptr) return;
  const BrushLibraryState& lib = *in.library;
  const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
  if (ImGui::Button("Import…", ImVec2(half, 0))) actions.push_back(make_action<ActionTag::ImportAbr>());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Import a Photoshop brush pack (.abr) or a Quoril brush preset (.qbrush)");
  ImGui::SameLine();
  if (ImGui::Button("New brush", ImVec2(half, 0))) actions.push_back(make_action<ActionTag::NewBrush>());
  if (ImGui::Button("New folder", ImVec2(-1, 0))) actions.push_back(make_action<ActionTag::NewBrushFolder>());
  if (in.import_progress) {
    ImGui::ProgressBar(*in.import_progress, ImVec2(-1, 0), "Importing brushes…");
  }

  TextBuffer search = memory.get_or(kSearchKey, TextBuffer{});
  ImGui::SetNextItemWidth(-1);
  if (ImGui::InputTextWithHint("##brush_search", "Search brushes", search.data(), search.size()))
    memory.set(kSearchKey, search);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Space = and, !word = not, #folder, @pack, \"exact phrase\"");
  rename_row(memory, actions);
  delete_confirmation(memory, in, actions);
  ImGui::Separator();

  const auto terms = parse_brush_search_query(search.data());
  if (!terms.empty()) {
    const auto results = brush_search_results(lib, terms, in.tool);
    if (results.empty()) {
      ImGui::TextDisabled("No brush matches.");
      if (ImGui::Button("Clear search")) memory.set(kSearchKey, TextBuffer{});
    }
    ImGui::BeginChild("results");
    for (const std::size_t i : results) brush_row(memory, in, i, actions);
    ImGui::EndChild();
    return;
  }

  const auto groups = brush_groups(lib, *in.user_folders, in.tool);
  std::vector<std::string> names;
  for (const BrushGroup& g : groups) names.push_back(g.name);
  const std::string shown = brush_rail_folder(names, memory.get_or(kFolderKey, std::string()),
                                              current_library_brush(lib).category);
  const float avail = ImGui::GetContentRegionAvail().x;
  const bool narrow = avail < 260.0f;
  if (narrow) {
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##folder", shown.c_str())) {
      for (const std::string& n : names)
        if (ImGui::Selectable(n.c_str(), n == shown)) memory.set(kFolderKey, n);
      ImGui::EndCombo();
    }
  } else {
    ImGui::BeginChild("folders", ImVec2(std::round(avail * 0.36f), 0), true);
    folder_column(memory, in, groups, shown, actions);
    ImGui::EndChild();
    ImGui::SameLine();
  }
  ImGui::BeginChild("brushes");
  for (const BrushGroup& g : groups) {
    if (g.name != shown) continue;
    if (g.indices.empty()) ImGui::TextDisabled("This folder is empty. Move brushes here from their menu.");
    for (const std::size_t i : g.indices) brush_row(memory, in, i, actions);
  }
  ImGui::EndChild();
}

}  // namespace quoril
