/*
 * Turns the state of a book's bar into a row of buttons, in two steps. One function makes an
 * ordered list of button descriptions from the inputs; the other draws that list left to right and
 * appends the action of a clicked button to the caller's vector, without running it. The list is
 * built anew on each draw, so labels, enabled states and the choice of buttons follow the inputs
 * of that frame.
 */
#include "ui/layers/book_bar.h"

#include <imgui.h>

#include <fmt/format.h>

#include "ui/commands/localisation.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_context.h"

namespace quoril {

namespace {

using T = ActionTag;
using K = BookButtonKind;

constexpr char32_t kGlyphMore = 0xE1FE, kGlyphCancelExport = 0xE4F6, kGlyphSave = 0xE248, kGlyphAddPage = 0xE3D4,
                   kGlyphRedo = 0xE036, kGlyphUndo = 0xE038;

}  // namespace

std::vector<BookBarButton> book_bar_button_list(const BookBarInputs& in) {
  std::vector<BookBarButton> out;
  // Higher modes show less, and a value above 3 counts as 3: mode 7 gives the More button, plus
  // the cancel button while an export runs.
  const std::uint8_t mode = in.mode > 3 ? 3 : in.mode;
  const std::string unsaved_prompt(tr("book.bar.unsaved_prompt"));
  if (mode == 0) {
    out.push_back({K::CloseBook, std::string(tr("book.bar.close")),
                   in.title_hidden ? fmt::format("{}\n{}\n\n{}", in.title, in.page_count, unsaved_prompt) : unsaved_prompt, true,
                   make_action<T::CloseBook>()});
  } else {
    // No action here: the drawing code recognises this kind and opens a popup instead.
    out.push_back({K::More, icon_utf8(kGlyphMore), fmt::format("{}\n{}\n\n{}", in.title, in.page_count, tr("book.bar.more")), true,
                   std::nullopt});
  }
  // Cancelling stays reachable in every mode, whereas starting an export has a button in mode 0
  // only.
  if (in.state.export_running) {
    out.push_back({K::CancelExport, mode == 3 ? icon_utf8(kGlyphCancelExport) : in.export_label,
                   std::string(tr("book.bar.cancel_export_tip")), true, make_action<T::CancelBookExport>()});
  } else if (mode == 0) {
    out.push_back({K::Export, in.export_label, std::string(tr("book.bar.export_tip")), true,
                   make_action<T::ExportBookPages>()});
  }
  if (mode == 3) return out;
  if (mode == 0)
    out.push_back({K::SaveAs, std::string(tr("book.bar.save_as")), std::string(tr("book.bar.save_as_tip")), true,
                   make_action<T::SaveBookAs>()});
  // Mode 1 still shows text labels; mode 2 has the same buttons as icons, so Add page gains a
  // tooltip there to name it.
  const bool glyphs = mode == 2;
  out.push_back({K::Save, glyphs ? icon_utf8(kGlyphSave) : in.save_label,
                 std::string(tr("book.bar.save_tip")), true,
                 make_action<T::SaveBookNow>()});
  out.push_back({K::AddPage, glyphs ? icon_utf8(kGlyphAddPage) : in.add_page_label, glyphs ? std::string(tr("book.bar.add_page")) : std::string(), true,
                 make_action<T::AddBookPage>()});
  out.push_back({K::Separator, "", "", true, std::nullopt});
  out.push_back({K::Redo, glyphs ? icon_utf8(kGlyphRedo) : in.redo_label,
                 tr_args("book.bar.redo_tip", {{"chord", in.redo_chord}}), in.state.can_redo_page_change,
                 make_action<T::Redo>()});
  out.push_back({K::Undo, glyphs ? icon_utf8(kGlyphUndo) : in.undo_label,
                 tr_args("book.bar.undo_tip", {{"chord", in.undo_chord}}), in.state.can_undo_page_change,
                 make_action<T::Undo>()});
  return out;
}

void book_bar_buttons(UiContext& context, const BookBarInputs& in, std::vector<AppAction>& actions,
                      const std::function<void()>& more_menu) {
  (void)context;
  ImGui::PushID("book_bar_buttons");
  int n = 0;
  for (const BookBarButton& b : book_bar_button_list(in)) {
    if (n > 0) ImGui::SameLine();
    // IDs come from the position in the list. More is always first, so its popup keeps the same ID
    // when the mode changes between 1 and 3.
    ImGui::PushID(n++);
    if (b.kind == K::Separator) {
      // A small gap with a 1-point line down its middle, as high as the buttons.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float h = ImGui::GetFrameHeight();
      ImGui::Dummy(ImVec2(9, h));
      ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x + 4.5f, at.y), ImVec2(at.x + 4.5f, at.y + h),
                                          ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
      // The `continue` skips the pop at the end of the loop, so the ID stack is balanced here.
      ImGui::PopID();
      continue;
    }
    ImGui::BeginDisabled(!b.enabled);
    const bool clicked = ImGui::Button(b.text.c_str());
    ImGui::EndDisabled();
    // Disabled buttons keep their tooltip, so a greyed Undo or Redo still shows its text and
    // chord.
    if (!b.hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", b.hover.c_str());
    if (b.kind == K::More) {
      open_popup_on_click(clicked, "##more");
      if (ImGui::BeginPopup("##more")) {
        if (more_menu) more_menu();
        ImGui::EndPopup();
      }
    } else if (clicked && b.enabled && b.action) {
      actions.push_back(*b.action);
    }
    ImGui::PopID();
  }
  ImGui::PopID();
}

}  // namespace quoril
