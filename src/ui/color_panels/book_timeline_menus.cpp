#include "ui/color_panels/book_timeline_menus.h"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

using T = ActionTag;

constexpr const char* kClose = "Close Book";
constexpr const char* kCloseHover = "Unsaved work opens a Save / Discard / Cancel prompt";
constexpr const char* kSaveAs = "Save As";
constexpr const char* kSaveAsHover = "Save the book under a new name";
constexpr const char* kExportHover = "Export every page to numbered image files";

}  // namespace

std::vector<BookMenuEntry> book_menu_entries(const BookMenuInput& in) {
  std::vector<BookMenuEntry> e;
  if (in.overflow == 3) {
    e.push_back({kClose, true, kCloseHover, make_action<T::CloseBook>()});
    if (in.export_running) {
      e.push_back({in.export_label, true, "Cancel the Book export and remove partial output files",
                   make_action<T::CancelBookExport>()});
    } else {
      e.push_back({in.export_label, true, kExportHover, make_action<T::ExportBookPages>()});
    }
    e.push_back({kSaveAs, true, kSaveAsHover, make_action<T::SaveBookAs>()});
    e.push_back({in.save_label, true, "Save every page now. Quoril also keeps a periodic whole-Book recovery backup.",
                 make_action<T::SaveBookNow>()});
    e.push_back({in.add_page_label, true, "", make_action<T::AddBookPage>()});
    e.push_back({in.redo_label, in.can_redo, in.can_redo ? fmt::format("Redo the last page change ({})", in.redo_chord) : "",
                 make_action<T::RedoPageChange>()});
    e.push_back({in.undo_label, in.can_undo, in.can_undo ? fmt::format("Undo the last page change ({})", in.undo_chord) : "",
                 make_action<T::UndoPageChange>()});
    return e;
  }
  if (!in.export_running) e.push_back({in.export_label, true, kExportHover, make_action<T::ExportBookPages>()});
  e.push_back({kSaveAs, true, kSaveAsHover, make_action<T::SaveBookAs>()});
  e.push_back({kClose, true, kCloseHover, make_action<T::CloseBook>()});
  return e;
}

void book_menu_items(const BookMenuInput& in, std::vector<AppAction>& actions) {
  const std::vector<BookMenuEntry> entries = book_menu_entries(in);
  ImGui::PushID("book_menu_items");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BookMenuEntry& e = entries[i];
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(!e.enabled);
    const bool clicked = ImGui::Button(e.text.c_str());
    ImGui::EndDisabled();
    if (!e.hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", e.hover.c_str());
    if (clicked && e.enabled) {
      actions.push_back(e.action);
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
  ImGui::PopID();
}

void thumbnail_size_menu(std::uint8_t current, std::vector<AppAction>& actions) {
  static constexpr const char* kSizes[] = {"tl_thumbs.small", "tl_thumbs.medium", "tl_thumbs.large"};
  ImGui::PushID("thumbnail_size_menu");
  ImGui::TextUnformatted(std::string(tr("tl_thumbs.caption")).c_str());
  for (std::uint8_t i = 0; i < 3; ++i) {
    if (ImGui::Selectable((std::string(tr(kSizes[i])) + "##" + kSizes[i]).c_str(), current == i)) {
      actions.push_back(make_action<T::SetTimelineThumbnailSize>(i));
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::PopID();
}

}  // namespace quoril
