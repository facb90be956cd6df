/*
 * Builds the book menu as plain data, then draws it and the thumbnail size choice as ImGui widgets
 * that expect to run inside an open popup. book_menu_entries decides order, enabled state and
 * hover text without touching ImGui, and book_menu_items turns each entry into a button. A click
 * appends an action to the caller's vector and closes the popup; the action is not carried out
 * here.
 */
#include "ui/color_panels/book_timeline_menus.h"

#include <imgui.h>

#include <string>

#include "ui/commands/localisation.h"

namespace quoril {

namespace {

using T = ActionTag;

std::string book_text(std::string_view key) { return std::string(tr(key)); }

}  // namespace

std::vector<BookMenuEntry> book_menu_entries(const BookMenuInput& in) {
  std::vector<BookMenuEntry> e;
  const std::string close = book_text("book_menu.close"), close_hover = book_text("book_menu.close.hover");
  const std::string save_as = book_text("book_menu.save_as"), save_as_hover = book_text("book_menu.save_as.hover");
  const std::string export_hover = book_text("book_menu.export.hover");
  // Exactly 3 selects the full list; every other value falls through to the short list below.
  if (in.overflow == 3) {
    e.push_back({close, true, close_hover, make_action<T::CloseBook>()});
    // Export and cancel share this slot, so the entries after it keep their positions when an
    // export starts or ends.
    if (in.export_running) {
      e.push_back({in.export_label, true, book_text("book_menu.cancel_export.hover"),
                   make_action<T::CancelBookExport>()});
    } else {
      e.push_back({in.export_label, true, export_hover, make_action<T::ExportBookPages>()});
    }
    e.push_back({save_as, true, save_as_hover, make_action<T::SaveBookAs>()});
    e.push_back({in.save_label, true, book_text("book_menu.save_now.hover"),
                 make_action<T::SaveBookNow>()});
    e.push_back({in.add_page_label, true, "", make_action<T::AddBookPage>()});
    // Redo and undo stay listed while unavailable, but disabled and with an empty hover text.
    e.push_back({in.redo_label, in.can_redo, in.can_redo ? tr_args("book_menu.redo.hover", {{"chord", in.redo_chord}}) : "",
                 make_action<T::RedoPageChange>()});
    e.push_back({in.undo_label, in.can_undo, in.can_undo ? tr_args("book_menu.undo.hover", {{"chord", in.undo_chord}}) : "",
                 make_action<T::UndoPageChange>()});
    return e;
  }
  // The short list has three entries, or two while an export runs.
  if (!in.export_running) e.push_back({in.export_label, true, export_hover, make_action<T::ExportBookPages>()});
  e.push_back({save_as, true, save_as_hover, make_action<T::SaveBookAs>()});
  e.push_back({close, true, close_hover, make_action<T::CloseBook>()});
  return e;
}

void book_menu_items(const BookMenuInput& in, std::vector<AppAction>& actions) {
  const std::vector<BookMenuEntry> entries = book_menu_entries(in);
  ImGui::PushID("book_menu_items");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BookMenuEntry& e = entries[i];
    // The index is part of the id, so two entries with equal text do not collide.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(!e.enabled);
    const bool clicked = ImGui::Button(e.text.c_str());
    ImGui::EndDisabled();
    // The "%s" keeps a percent sign in translated text from being read as a format.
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
    // The key after "##" is hidden but hashed into the id, so two sizes translated to the same
    // word stay distinct.
    if (ImGui::Selectable((std::string(tr(kSizes[i])) + "##" + kSizes[i]).c_str(), current == i)) {
      actions.push_back(make_action<T::SetTimelineThumbnailSize>(i));
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::PopID();
}

}  // namespace quoril
