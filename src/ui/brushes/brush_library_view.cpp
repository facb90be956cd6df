// The brush library rail, drawn with the toolkit.
#include "ui/brushes/brush_library_view.h"

#include "brush/library/brush_library_state.h"
#include "brush/library/brush_list_texts.h"
#include "ui/brushes/brush_names.h"
#include "ui/brushes/brush_requests.h"
#include "ui/brushes/brush_search.h"
#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_context.h"
#include "brush/library/brush_actions.h"
#include "ui/gui/id_memory.h"
#include "ui/gui/text_measure.h"

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quoril {

namespace {

// Looked-up texts are slices of the language table; the toolkit takes terminated strings.
std::string text_of(std::string_view key) { return std::string(tr(key)); }

// Immediate-mode widgets keep nothing between frames, so the rail's state lives in IdMemory under
// these keys. A value is read back with the type it was stored as: a TextBuffer for the search, a
// string for the folder, a RenameState for the rename and a std::size_t for the pending delete.
// Changing a type means changing its set and get calls together.
constexpr std::uint64_t kSearchKey = ui_id("brush_rail.search");
constexpr std::uint64_t kFolderKey = ui_id("brush_rail.folder");
constexpr std::uint64_t kRenameKey = ui_id("brush_rail.rename");
constexpr std::uint64_t kDeleteKey = ui_id("brush_rail.delete");
// The tool that was active when kFolderKey was last written. brush_rail_folder compares it with
// the present tool before it trusts the remembered folder.
constexpr std::uint64_t kFolderToolKey = ui_id("brush_rail.folder_tool");

using TextBuffer = std::array<char, 256>;

// The buffer starts zeroed and at most 255 bytes are copied, so the last byte stays 0 and the text
// is terminated even when a longer name is cut.
TextBuffer buffer_of(const std::string& s) {
  TextBuffer b{};
  std::strncpy(b.data(), s.c_str(), b.size() - 1);
  return b;
}

// Present in memory while a brush rename is under way. The context menu creates it, rename_row
// edits it in place, and removing it ends the rename.
struct RenameState {
  // Position in the library's presets, built-ins included; it goes into the rename request
  // unchanged.
  std::size_t index = 0;
  TextBuffer text{};
  // True until the field is first drawn. rename_row then clears it, because asking for the
  // keyboard focus in every frame would keep the user from leaving the field.
  bool focus = true;
};

// The same idea for a folder, stored under a key made from the folder's name, so one folder's edit
// does not appear in another's header.
struct FolderEdit {
  std::string folder;
  TextBuffer text{};
  bool focus = true;
};

// The folders a brush can move to: those of the presets, then the user's empty ones.
std::vector<std::string> brush_folder_names(const BrushRailInput& in) {
  // Names are added in order of first appearance and skipped when already present, so a user
  // folder that also holds presets is listed once, at the place its first preset gave it.
  std::vector<std::string> folders;
  for (const BrushPreset& p : in.library->library.presets)
    if (std::find(folders.begin(), folders.end(), p.category) == folders.end()) folders.push_back(p.category);
  for (const std::string& f : *in.user_folders)
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  return folders;
}

// A brush's name as the rail shows it, and its list label (the name, then its features).
std::string shown_name(const BrushRailInput& in, std::size_t index) {
  // An index below builtin_count is a built-in brush; the flag tells shown_brush_name which kind
  // it has.
  return shown_brush_name(in.library->library.presets[index].name, index < in.library->library.builtin_count);
}
std::string shown_list_label(const BrushRailInput& in, std::size_t index) {
  const BrushPreset& brush = in.library->library.presets[index];
  const std::string label = brush_list_label(brush);
  // The label begins with the stored name, which is cut off and replaced by the shown one: for a
  // stored name of 3 bytes, substr(3) leaves the features. The min keeps substr from throwing if
  // the label is shorter than the name.
  return shown_name(in, index) + label.substr(std::min(brush.name.size(), label.size()));
}

// Choosing a brush while the Eraser is active goes back to the Brush tool first.
void select_brush_action(const BrushRailInput& in, std::size_t index, std::vector<AppAction>& actions) {
  if (in.tool == kBrushToolEraser) actions.push_back(make_action<ActionTag::SelectTool>(std::uint8_t{0}));
  // Pushed after the tool change, so a consumer that works through the list in order is back on
  // the Brush tool when the brush is chosen.
  actions.push_back(make_action<ActionTag::SelectBrush>(std::uint64_t{index}));
}

// Attaches to the item drawn just before the call, so callers place it directly after the preview.
// It changes nothing in the library itself: choices become actions, while rename and delete leave
// a request in memory for rename_row and delete_confirmation.
void brush_context_menu(IdMemory& memory, const BrushRailInput& in, std::size_t index, std::vector<AppAction>& actions) {
  const BrushLibraryState& lib = *in.library;
  const BrushPreset& brush = lib.library.presets[index];
  const bool user = index >= lib.library.builtin_count;
  // The explicit id is needed because the preview in brush_line is an Image or a Dummy, and those
  // have no id of their own. The surrounding PushID of the brush index keeps the menus of
  // different brushes apart.
  if (!ImGui::BeginPopupContextItem("brush_menu")) return;
  if (ImGui::MenuItem(icon_label(0xE1CA, tr("brushes.duplicate")).c_str())) {
    // DuplicateBrush carries no index, so the brush under the menu has to be selected first;
    // otherwise the action would concern whichever brush was current. Reset below follows the same
    // order, while the export and save items carry their index and leave the selection alone.
    select_brush_action(in, index, actions);
    actions.push_back(make_action<ActionTag::DuplicateBrush>());
  }
  if (ImGui::MenuItem(icon_label(0xE038, tr("brushes.reset_settings")).c_str())) {
    select_brush_action(in, index, actions);
    actions.push_back(make_action<ActionTag::ResetBrushSettings>());
  }
  if (ImGui::MenuItem(text_of("brushes.rename").c_str(), nullptr, false, user)) memory.set(kRenameKey, RenameState{index, buffer_of(brush.name)});
  // A disabled item does not count as hovered by default; the flag lets the tooltip explain why a
  // built-in brush cannot be renamed.
  if (!user && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", text_of("brushes.rename.builtin").c_str());
  if (ImGui::BeginMenu(text_of("brushes.move_to_folder").c_str())) {
    // The menu displays the folder's shown name but sends the stored one, f. The tick marks the
    // brush's present category.
    for (const std::string& f : brush_folder_names(in))
      if (ImGui::MenuItem(shown_brush_folder(f).c_str(), nullptr, f == brush.category))
        actions.push_back(make_action<ActionTag::MoveBrushToFolder>(RecordPayload::of(MoveBrushRequest{index, f})));
    ImGui::EndMenu();
  }
  ImGui::Separator();
  if (ImGui::MenuItem(icon_label(0xEAF0, tr("brushes.export_abr")).c_str()))
    actions.push_back(make_action<ActionTag::ExportBrushAbr>(std::uint64_t{index}));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.export_abr.hover").c_str());
  if (ImGui::MenuItem(icon_label(0xEAF0, tr("brushes.save_preset")).c_str()))
    actions.push_back(make_action<ActionTag::SaveBrushPreset>(std::uint64_t{index}));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.save_preset.hover").c_str());
  // Built-in brushes cannot be deleted: the item is only there for the user's own.
  if (user) {
    ImGui::Separator();
    if (ImGui::MenuItem(icon_label(0xE4A6, tr("brushes.delete")).c_str())) memory.set(kDeleteKey, index);
  }
  ImGui::EndPopup();
}

// Takes both ends of the view, so the text need not be terminated. It also serves as the measuring
// function for brush_folder_row_label.
float text_width(std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; }

// The drag handle: the brush index is the payload a folder row takes.
void drag_handle(std::size_t index, const std::string& name) {
  const std::string grip = icon_utf8(0xEAE2);
  ImGui::SmallButton(grip.c_str());
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", text_of("brushes.drag.hover").c_str());
  }
  if (ImGui::BeginDragDropSource()) {
    // Fixed at 64 bits because folder_column checks the payload's size against std::uint64_t
    // before reading it. ImGui copies the bytes, so a local variable is enough.
    const std::uint64_t payload = index;
    ImGui::SetDragDropPayload("brush_drag", &payload, sizeof payload);
    ImGui::TextUnformatted((grip + " " + name).c_str());
    ImGui::EndDragDropSource();
  }
}

// The name (true when clicked) and, for a user brush with room, the delete button.
bool name_and_delete(IdMemory& memory, const BrushRailInput& in, std::size_t index, const std::string& tip,
                     bool current) {
  const BrushPreset& brush = in.library->library.presets[index];
  const std::string trash = icon_utf8(0xE4A6);
  // The button's width is worked out before it is drawn, as glyph plus padding on both sides,
  // since the name comes first and must leave exactly that much room.
  const BrushEntryLayout layout =
      brush_entry_row_layout(index, in.library->library.builtin_count, ImGui::GetContentRegionAvail().x,
                             text_width(trash) + ImGui::GetStyle().FramePadding.x * 2, ImGui::GetStyle().ItemSpacing.x);
  // A null font stands for ImGui's default one. Pushing in either case keeps the PopFont below
  // balanced when there is no context.
  ImGui::PushFont(in.context ? in.context->font(FontFamily::Semibold, kTextBody) : nullptr);
  const bool clicked = ImGui::Selectable(shown_name(in, index).c_str(), current, 0, ImVec2(layout.name_width, 0));
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip.c_str());
  if (layout.delete_button) {
    ImGui::SameLine();
    // Only notes the index; the brush goes once delete_confirmation has been answered. This press
    // is not part of the returned click, so it does not select the brush.
    if (ImGui::SmallButton(trash.c_str())) memory.set(kDeleteKey, index);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.delete_brush").c_str());
  }
  return clicked;
}

// One brush: its stroke preview, then the entry row (drag handle, name, delete button).
void brush_row(IdMemory& memory, const BrushRailInput& in, std::size_t index, std::vector<AppAction>& actions) {
  const BrushLibraryState& lib = *in.library;
  const BrushPreset& brush = lib.library.presets[index];
  // No brush is marked current while a draft exists or the Eraser is active, although
  // current_library_index still yields an index then.
  const bool current = !lib.brush_draft && index == current_library_index(lib) && lib.active_tool != kBrushToolEraser;
  // The rows reuse the same widget ids, such as "preview" and "brush_menu"; the pushed index is
  // what makes them distinct.
  ImGui::PushID(static_cast<int>(index));
  std::string tip = shown_list_label(in, index);
  if (!brush.pack_name.empty()) tip += "\nPack: " + brush.pack_name;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 40.0f);
  // The thumbnail source is optional. Without it the tile keeps its frame and its click area, with
  // no image inside.
  const BrushThumbnail thumb = in.thumbnail ? in.thumbnail(index) : BrushThumbnail{};
  const float preview_h = brush_tile_height(width, thumb.width, thumb.height);
  // Read before the button is submitted, because the button moves the cursor on and the frame has
  // to be painted at the old position.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  bool clicked = ImGui::InvisibleButton("preview", ImVec2(width, preview_h));
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", tip.c_str());
  }
  // Must stay next to the InvisibleButton: the menu opens on a right click on the last item, and
  // drag_handle would become that item.
  brush_context_menu(memory, in, index, actions);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Painted after the button because the colour depends on its hover state. Current wins over
  // hovered, and draw list calls take no layout space.
  const ImU32 frame = ImGui::GetColorU32(current ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_FrameBg);
  draw->AddRectFilled(at, ImVec2(at.x + width, at.y + preview_h), frame, 4.0f);
  if (thumb.texture != nullptr)
    draw->AddImage(thumb.texture, ImVec2(at.x + 2, at.y + 2), ImVec2(at.x + width - 2, at.y + preview_h - 2));
  if (current) draw->AddRect(at, ImVec2(at.x + width, at.y + preview_h), ImGui::GetColorU32(ImGuiCol_CheckMark), 4.0f, 0, 2.0f);

  drag_handle(index, shown_name(in, index));
  ImGui::SameLine();
  // The compound assignment evaluates its right side in every case, so the name and delete button
  // are drawn even in the frame where the preview was clicked. A short-circuiting || would drop
  // them for that frame.
  clicked |= name_and_delete(memory, in, index, tip, current);
  if (clicked) select_brush_action(in, index, actions);
  ImGui::PopID();
}

// One brush as a row: drag handle, a 40 x 12 preview, the name, the delete button.
void brush_line(IdMemory& memory, const BrushRailInput& in, std::size_t index, std::vector<AppAction>& actions) {
  const BrushLibraryState& lib = *in.library;
  const BrushPreset& brush = lib.library.presets[index];
  ImGui::PushID(static_cast<int>(index));
  drag_handle(index, shown_name(in, index));
  ImGui::SameLine();
  bool clicked = false;
  const BrushThumbnail thumb = in.thumbnail ? in.thumbnail(index) : BrushThumbnail{};
  // The size test also guards the divisions below against a zero width or height.
  if (thumb.texture != nullptr && thumb.width > 0 && thumb.height > 0) {
    // The smaller ratio fits the picture inside 40 x 12 without distortion: 160 x 40 gives
    // min(0.25, 0.3) = 0.25 and is drawn at 40 x 10.
    const float k = std::min(40.0f / thumb.width, 12.0f / thumb.height);
    ImGui::Image(thumb.texture, ImVec2(thumb.width * k, thumb.height * k));
    clicked |= ImGui::IsItemClicked();
  } else {
    // Holds the preview's place so the row keeps its shape, and gives the context menu an item to
    // attach to. A click on it does not select the brush.
    ImGui::Dummy(ImVec2(40, 12));
  }
  brush_context_menu(memory, in, index, actions);
  ImGui::SameLine();
  const bool current = !lib.brush_draft && index == current_library_index(lib) && lib.active_tool != kBrushToolEraser;
  clicked |= name_and_delete(memory, in, index, shown_list_label(in, index), current);
  if (clicked) select_brush_action(in, index, actions);
  ImGui::PopID();
}

// The brushes of a folder or a search: rows in a narrow list (where allowed), else a grid.
void brush_list(IdMemory& memory, const BrushRailInput& in, const std::vector<std::size_t>& indices, bool rows_allowed,
                std::vector<AppAction>& actions) {
  // Leaves before the style variable is pushed, so there is nothing to pop here.
  if (indices.empty()) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextDisabled("%s", text_of("brushes.empty_folder").c_str());
    return;
  }
  const BrushListLayout layout =
      brush_list_layout(ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize, rows_allowed);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  if (layout.rows) {
    // Both branches capture by reference, which works because brush_row_frame calls the row at
    // once and does not keep it.
    for (const std::size_t i : indices) brush_row_frame([&] { brush_line(memory, in, i, actions); });
  } else if (ImGui::BeginTable("grid", static_cast<int>(layout.columns), ImGuiTableFlags_BordersInnerH)) {
    // The current brush's cell is tinted with the accent; a line parts the grid's rows.
    const ImVec4 accent = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
    // The accent at an opacity of about 12 percent, so the preview and name stay readable on top
    // of it.
    const ImU32 tint = ImGui::GetColorU32(ImVec4(accent.x, accent.y, accent.z, 30.0f / 255.0f));
    const BrushLibraryState& lib = *in.library;
    for (const std::size_t i : indices) {
      ImGui::TableNextColumn();
      if (!lib.brush_draft && i == current_library_index(lib) && lib.active_tool != kBrushToolEraser)
        ImGui::TableSetBgColor(ImGuiTableBgTarget_CellBg, tint);
      brush_row_frame([&] { brush_row(memory, in, i, actions); });
    }
    // Belongs inside the branch: EndTable may be called only when BeginTable returned true.
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// Draws nothing unless a rename is pending. The typed text lives in the stored RenameState, so it
// survives from frame to frame until OK, Enter, Cancel or Escape.
void rename_row(IdMemory& memory, std::vector<AppAction>& actions) {
  RenameState* r = memory.get<RenameState>(kRenameKey);
  if (r == nullptr) return;
  ImGui::TextUnformatted(text_of("brushes.rename_title").c_str());
  if (r->focus) ImGui::SetKeyboardFocusHere(), r->focus = false;
  const bool done = ImGui::InputText("##rename", r->text.data(), r->text.size(), ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine();
  if (done || ImGui::Button(text_of("brushes.ok").c_str())) {
    // r points into the memory entry, so the request is built before that entry is removed.
    actions.push_back(make_action<ActionTag::RenameBrush>(RecordPayload::of(RenameBrushRequest{r->index, r->text.data()})));
    memory.remove(kRenameKey);
    return;
  }
  ImGui::SameLine();
  if (ImGui::Button(text_of("brushes.cancel").c_str()) || ImGui::IsKeyPressed(ImGuiKey_Escape)) memory.remove(kRenameKey);
}

// Shows the prompt for the index left under kDeleteKey. It runs at the end of the rail, outside
// the rows' ids and child windows, because OpenPopup and BeginPopupModal must see the same id
// scope; a request made by a row in this frame is already visible here.
void delete_confirmation(IdMemory& memory, const BrushRailInput& in, std::vector<AppAction>& actions) {
  const std::size_t* pending = memory.get<std::size_t>(kDeleteKey);
  if (pending == nullptr) return;
  const auto& lib = in.library->library;
  // Checked again in each frame, since the list may have changed since the request. With 10
  // built-ins and 12 presets, just 10 and 11 pass; anything else drops the request.
  if (*pending < lib.builtin_count || *pending >= lib.presets.size()) {
    memory.remove(kDeleteKey);
    return;
  }
  const std::string title = icon_label(0xE4E0, tr("brushes.delete_title"));
  if (!ImGui::IsPopupOpen(title.c_str())) ImGui::OpenPopup(title.c_str());
  // A height of 0 lets the window fit its content, so a long name wraps and makes the prompt
  // taller.
  ImGui::SetNextWindowSize(ImVec2(340, 0));
  bool open = true;
  // The title bar's close button also ends up here, as BeginPopupModal returns false once it has
  // cleared open. Without removing the key, the prompt would open again in the next frame.
  // EndPopup must not be called on this path.
  if (!ImGui::BeginPopupModal(title.c_str(), &open, ImGuiWindowFlags_NoResize)) {
    memory.remove(kDeleteKey);
    return;
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextWrapped("%s", brush_delete_message(lib.presets[*pending].name).c_str());
  ImGui::Dummy(ImVec2(0, 14));
  // The ways to cancel gather in one flag, so the window is drawn to its end and closed in a
  // single place.
  bool close = !open || ImGui::IsKeyPressed(ImGuiKey_Escape);
  // A click beside the prompt cancels it, as Cancel does.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
      !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
    close = true;
  if (ImGui::Button(text_of("brushes.cancel").c_str())) close = true;
  ImGui::SameLine();
  if (ImGui::Button(text_of("brushes.delete").c_str())) {
    // pending points into memory, so its value is copied into the action before the key is removed
    // below.
    actions.push_back(make_action<ActionTag::DeleteBrush>(std::uint64_t{*pending}));
    close = true;
  }
  if (close) {
    memory.remove(kDeleteKey);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The folder rows of the wide layout's side column.
void folder_column(IdMemory& memory, const std::vector<BrushGroup>& groups, const std::string& shown,
                   std::vector<AppAction>& actions) {
  const ImVec4 accent = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
  for (const BrushGroup& g : groups) {
    // Long names can be elided to the same text, so the ids rest on the full stored name instead
    // of the label.
    ImGui::PushID(g.name.c_str());
    const std::string folder = shown_brush_folder(g.name);
    const BrushFolderLabel label = brush_folder_row_label(folder, g.indices.size(), ImGui::GetContentRegionAvail().x,
                                                          ImGui::GetStyle().FramePadding.x, text_width);
    // Decided once per row and used for both the push and the pop of the colours. A click on the
    // row goes to memory and leaves this flag alone, so the style stack stays balanced.
    const bool selected = g.name == shown;
    if (selected) {
      ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(accent.x, accent.y, accent.z, 32.0f / 255.0f));
      ImGui::PushStyleColor(ImGuiCol_Text, accent);
    }
    if (ImGui::Selectable(label.text.c_str(), selected)) memory.set(kFolderKey, g.name);
    if (selected) ImGui::PopStyleColor(2);
    if (label.elided && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", folder.c_str());
    // A brush dropped on a folder moves there; the row is outlined while one hovers it.
    if (ImGui::BeginDragDropTarget()) {
      // AcceptBeforeDelivery returns the payload while the brush is still held over the row, which
      // is what allows the outline. The other flag turns off ImGui's own highlight.
      const ImGuiPayload* p = ImGui::AcceptDragDropPayload("brush_drag", ImGuiDragDropFlags_AcceptNoDrawDefaultRect |
                                                                             ImGuiDragDropFlags_AcceptBeforeDelivery);
      if (p != nullptr && p->DataSize == sizeof(std::uint64_t)) {
        ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            ImGui::GetColorU32(accent), 4.0f, 0, 1.5f);
        // True once the mouse button is released over the row. Without this test a move would be
        // pushed in every frame of hovering.
        if (p->IsDelivery()) {
          std::uint64_t index = 0;
          // The payload arrives as untyped bytes, so it is copied into a proper integer; the size
          // was checked above.
          std::memcpy(&index, p->Data, sizeof index);
          actions.push_back(make_action<ActionTag::MoveBrushToFolder>(RecordPayload::of(MoveBrushRequest{index, g.name})));
        }
      }
      ImGui::EndDragDropTarget();
    }
    if (ImGui::BeginPopupContextItem("folder_menu")) {
      if (ImGui::MenuItem(icon_label(0xEAF0, tr("brushes.export_folder")).c_str()))
        actions.push_back(make_action<ActionTag::ExportFolderAbr>(g.name));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.export_folder.hover").c_str());
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
}

// A user folder's header: rename and delete buttons, or the rename field while renaming.
// The rename is committed when the field loses the focus (Enter or a click elsewhere);
// Escape drops it. The new name, trimmed and not empty, comes back so the selection follows.
std::optional<std::string> folder_header(IdMemory& memory, const std::string& folder, std::vector<AppAction>& actions) {
  // The separator byte stands between the fixed prefix and the folder name. As the name is part of
  // the key, the state belongs to that one folder.
  const std::uint64_t key = ui_id("brush_folder_edit\x1F" + folder);
  FolderEdit* edit = memory.get<FolderEdit>(key);
  if (edit == nullptr) {
    // edit was looked up before this click and stays null for the rest of the call, so the field
    // takes the buttons' place from the next frame.
    if (ImGui::SmallButton(icon_utf8(0xE3AE).c_str())) memory.set(key, FolderEdit{folder, buffer_of(folder)});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.rename_folder").c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton(icon_utf8(0xE4A6).c_str())) actions.push_back(make_action<ActionTag::DeleteBrushFolder>(folder));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.delete_folder.hover").c_str());
    return std::nullopt;
  }
  // The width follows the room but stays within 48 to 140: with 120 available it is 108, with 50
  // it is 48, with 200 it is 140.
  ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x - 12.0f, 48.0f, 140.0f));
  if (edit->focus) ImGui::SetKeyboardFocusHere(), edit->focus = false;
  ImGui::InputText("##folder_name", edit->text.data(), edit->text.size());
  // Escape ends the field in the same frame: it cancels, it does not commit.
  if (ImGui::IsKeyPressed(ImGuiKey_Escape) && (ImGui::IsItemActive() || ImGui::IsItemDeactivated())) {
    memory.remove(key);
    return std::nullopt;
  }
  if (!ImGui::IsItemDeactivated()) return std::nullopt;
  // Copied out first, because edit points into the entry that the next line removes.
  const std::string typed = edit->text.data();
  memory.remove(key);
  // The action receives the text as typed. Trimming concerns the returned name alone, and a blank
  // entry returns nothing, so the caller keeps its present selection.
  actions.push_back(make_action<ActionTag::RenameBrushFolder>(payload::TextList{folder, typed}));
  std::string trimmed = trim_brush_text(typed);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The brushes of one folder under its header (user folders only) and a separator.
std::optional<std::string> folder_pane(IdMemory& memory, const BrushRailInput& in, const BrushGroup& group,
                                       bool rows_allowed, std::vector<AppAction>& actions) {
  std::optional<std::string> renamed;
  if (std::find(in.user_folders->begin(), in.user_folders->end(), group.name) != in.user_folders->end())
    renamed = folder_header(memory, group.name, actions);
  ImGui::Separator();
  // The header and separator stay outside this child, so they remain in place while the brushes
  // scroll. EndChild is due whatever BeginChild returns.
  ImGui::BeginChild("brushes");
  brush_list(memory, in, group.indices, rows_allowed, actions);
  ImGui::EndChild();
  return renamed;
}

}  // namespace

// Shortens the name and never the count. With 96 available, a suffix 30 wide and a padding of 4,
// the name gets 96 - 30 - 8 = 58; in a very narrow column it still gets 16. The elided flag tells
// folder_column to offer the full name as a tooltip.
BrushFolderLabel brush_folder_row_label(std::string_view name, std::size_t count, float available, float padding,
                                        const std::function<float(std::string_view)>& measure) {
  const std::string suffix = fmt::format("  ({})", count);
  const float room = std::max(16.0f, available - measure(suffix) - 2 * padding);
  const ElidedText shown = elide_text(name, room, measure);
  return {shown.text + suffix, shown.elided};
}

std::string brush_delete_message(std::string_view name) {
  return tr_args("brushes.delete_message", {{"name", name}});
}

// Picks rows or a grid from the width alone. With 160 available, w is 156: rows if they are
// allowed, otherwise floor(162 / 154) = 1 column. With 320, w is 316 and floor(322 / 154) gives 2
// columns. The lower bound of 1 matters because a table needs at least one column.
BrushListLayout brush_list_layout(float available, bool rows_allowed) {
  const float w = std::max(40.0f, available - 4.0f);
  if (rows_allowed && w < 170.0f) return {true, 1};
  return {false, std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor((w + 6.0f) / 154.0f)))};
}

// Keeps the preview's proportions: a width of 100 with a 160 x 40 preview gives 25. Without a
// preview width the fallback ratio applies and avoids dividing by zero. Heights stop at 56, as for
// a width of 300 without a preview, where 79.8 is cut.
float brush_tile_height(float width, float preview_width, float preview_height) {
  const float h = preview_width > 0 ? width * preview_height / preview_width : width * 0.266f;
  return std::min(h, 56.0f);
}

// The delete button needs a user brush and at least 16 left for the name. With 120 available, a
// button of 22 and a spacing of 6, the name gets 92; with 40 available it would get 12, so the
// button is dropped and the name takes 40. The minimum of 16 also avoids a width of 0, which
// Selectable reads as "use the rest of the line".
BrushEntryLayout brush_entry_row_layout(std::size_t index, std::size_t builtin_count, float available,
                                        float delete_width, float spacing) {
  const float w = delete_width + spacing;
  if (index >= builtin_count && w > 0 && available - w >= 16.0f) return {true, available - w};
  return {false, std::max(available, 16.0f)};
}


// Tries three answers in turn: the remembered folder, if it was stored under this same tool and
// still exists; then the folder holding the active brush; then the first one. An empty
// remembered_tool equals no tool, so the first step is skipped. No groups gives an empty string.
std::string brush_rail_folder(const std::vector<BrushGroup>& groups, const std::string& remembered,
                              std::optional<std::uint8_t> remembered_tool, std::uint8_t tool, std::size_t active) {
  if (remembered_tool == tool)
    for (const BrushGroup& g : groups)
      if (g.name == remembered) return remembered;
  for (const BrushGroup& g : groups)
    if (std::find(g.indices.begin(), g.indices.end(), active) != g.indices.end()) return g.name;
  return groups.empty() ? std::string() : groups.front().name;
}

// The order of the tests matters. Nothing comes first, so the other bodies may rely on at least
// one group; a search comes before the folder layouts, so its results replace them even when there
// is a single folder.
BrushRailBody brush_rail_body(std::size_t visible_groups, bool search_terms, float available) {
  if (visible_groups == 0) return BrushRailBody::Nothing;
  if (search_terms) return BrushRailBody::Results;
  if (visible_groups == 1) return BrushRailBody::OneFolder;
  return available >= kBrushRailWideWidth ? BrushRailBody::Wide : BrushRailBody::Narrow;
}

// One result has a text of its own; other counts, 0 included, go through the text with a count in
// it.
std::string brush_results_label(std::size_t count) {
  return count == 1 ? text_of("brushes.result_one") : tr_args("brushes.results", {{"count", std::to_string(count)}});
}

// The group makes the row's widgets count as one item for the layout around it. An empty function
// draws an empty group, and the pushed item width is popped either way.
void brush_row_frame(const std::function<void()>& row) {
  ImGui::BeginGroup();
  ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x);
  if (row) row();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

// Draws the whole rail for one frame and reports what the user did through actions. The library
// and the folder list are only read here, so a change shows once the actions have been carried
// out.
void brush_library_rail(IdMemory& memory, const BrushRailInput& in, std::vector<AppAction>& actions) {
  if (in.library == nullptr || in.library->library.presets.empty() || in.user_folders == nullptr) return;
  const BrushLibraryState& lib = *in.library;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::Dummy(ImVec2(0, 2));
  // Two buttons and the gap between them fill the line: with 206 available and a spacing of 6,
  // each is 100 wide. The minimum keeps the size positive, since ImGui gives 0 and negative widths
  // other meanings.
  const float half = std::max((ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) / 2.0f, 36.0f);
  if (ImGui::Button(icon_label(0xE6B6, tr("brushes.new_brush")).c_str(), ImVec2(half, 0)))
    actions.push_back(make_action<ActionTag::NewBrush>());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.new_brush.hover").c_str());
  ImGui::SameLine();
  if (ImGui::Button(icon_label(0xE20C, tr("brushes.import")).c_str(), ImVec2(half, 0)))
    actions.push_back(make_action<ActionTag::ImportAbr>());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.import.hover").c_str());
  if (ImGui::Button(icon_label(0xE258, tr("brushes.new_folder")).c_str(), ImVec2(-1, 0)))
    actions.push_back(make_action<ActionTag::NewBrushFolder>());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.new_folder.hover").c_str());
  if (in.import_progress) ImGui::ProgressBar(*in.import_progress, ImVec2(-1, 0), text_of("brushes.importing").c_str());
  ImGui::Separator();

  // The search row: glyph, field, clear button (usable while there is text).
  TextBuffer search = memory.get_or(kSearchKey, TextBuffer{});
  const std::string clear = icon_utf8(0xE4F6);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(icon_utf8(0xE30C).c_str());
  ImGui::SameLine();
  const float clear_width = text_width(clear) + 2 * style.FramePadding.x;
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - clear_width - style.ItemSpacing.x, 48.0f));
  if (ImGui::InputTextWithHint("##brush_search", text_of("brushes.search").c_str(), search.data(), search.size()))
    memory.set(kSearchKey, search);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text_of("brushes.search.hover").c_str());
  ImGui::SameLine();
  // The state is taken before the button can empty the text, and EndDisabled closes the block in
  // either case.
  ImGui::BeginDisabled(search[0] == '\0');
  if (ImGui::Button(clear.c_str())) {
    search = TextBuffer{};
    memory.set(kSearchKey, search);
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text_of("brushes.clear_search").c_str());
  ImGui::EndDisabled();
  rename_row(memory, actions);
  ImGui::Separator();

  const auto terms = parse_brush_search_query(search.data());
  // Built anew in each frame; the references and folder names used below stay valid because this
  // vector lives until the function ends.
  const auto groups = brush_groups(lib, *in.user_folders, in.tool);
  switch (brush_rail_body(groups.size(), !terms.empty(), ImGui::GetContentRegionAvail().x)) {
    case BrushRailBody::Nothing: break;
    case BrushRailBody::Results: {
      const auto results = brush_search_results(lib, terms, in.tool);
      ImGui::Dummy(ImVec2(0, 2));
      ImGui::TextUnformatted(brush_results_label(results.size()).c_str());
      ImGui::BeginChild("results");
      // An empty result skips brush_list, whose message is about an empty folder; the label above
      // already says that nothing was found.
      if (!results.empty()) brush_list(memory, in, results, true, actions);
      ImGui::EndChild();
      break;
    }
    case BrushRailBody::OneFolder:
      ImGui::BeginChild("brushes");
      // With one folder there is nothing to choose, so the remembered folder is neither read nor
      // written here.
      brush_list(memory, in, groups.front().indices, true, actions);
      ImGui::EndChild();
      break;
    case BrushRailBody::Wide:
    case BrushRailBody::Narrow: {
      const auto* stored_tool = memory.get<std::uint8_t>(kFolderToolKey);
      std::string shown = brush_rail_folder(groups, memory.get_or(kFolderKey, std::string()),
                                            stored_tool ? std::optional<std::uint8_t>(*stored_tool) : std::nullopt,
                                            in.tool, current_library_index(lib));
      // Falls back to the first group for an unknown name. That group exists, because no groups at
      // all leads to the Nothing case.
      const auto group_of = [&](const std::string& name) -> const BrushGroup& {
        for (const BrushGroup& g : groups)
          if (g.name == name) return g;
        return groups.front();
      };
      std::optional<std::string> renamed;
      // Wide and Narrow share this case for the folder memory, so the width is tested again to
      // tell them apart. The search flag is false because terms were dealt with above.
      if (brush_rail_body(groups.size(), false, ImGui::GetContentRegionAvail().x) == BrushRailBody::Wide) {
        const ImVec4 accent = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(accent.x, accent.y, accent.z, 89.0f / 255.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
        // A child without a border ignores WindowPadding unless this flag is given, and the
        // padding pushed above would have no effect.
        ImGui::BeginChild("folders", ImVec2(104, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        folder_column(memory, groups, shown, actions);
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        shown = memory.get_or(kFolderKey, shown);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 4));
        ImGui::BeginChild("pane", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        const BrushGroup& g = group_of(shown);
        ImGui::PushFont(in.context ? in.context->font(FontFamily::Semibold, kTextBody) : nullptr);
        ImGui::TextUnformatted(fmt::format("{}  ({})", shown_brush_folder(g.name), g.indices.size()).c_str());
        ImGui::PopFont();
        // Rows are not allowed here, so the wide layout uses a grid, with a single column if the
        // pane is narrow.
        renamed = folder_pane(memory, in, g, false, actions);
        ImGui::EndChild();
        ImGui::PopStyleVar();
      } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(text_of("brushes.folder").c_str());
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        if (begin_click_combo("##folder",
                              fmt::format("{}  ({})", shown_brush_folder(shown), group_of(shown).indices.size()).c_str())) {
          // The part after ## is not displayed but counts for the id, so folders whose shown name
          // and count agree remain separate entries. The choice changes shown directly, and the
          // pane below follows in this frame.
          for (const BrushGroup& g : groups)
            if (ImGui::Selectable(fmt::format("{}  ({})##{}", shown_brush_folder(g.name), g.indices.size(), g.name).c_str(),
                                  g.name == shown))
              shown = g.name;
          ImGui::EndCombo();
        }
        renamed = folder_pane(memory, in, group_of(shown), true, actions);
      }
      // After a rename the new name is remembered, although groups still carries the old one. If
      // the next frame's groups lack it, brush_rail_folder falls back to the active brush's folder
      // or the first.
      memory.set(kFolderKey, renamed ? *renamed : shown);
      memory.set(kFolderToolKey, in.tool);
      break;
    }
  }
  // Outside the switch, so a pending prompt is handled whichever body was drawn.
  delete_confirmation(memory, in, actions);
}

}  // namespace quoril
