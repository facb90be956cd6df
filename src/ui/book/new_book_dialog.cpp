/*
 * Draws the form for a new Book as a modal and turns the user's answer into app actions.
 * new_book_body is immediate-mode: its widgets write straight into the caller's form, and the
 * settings are derived from it again on each call for the notes, the error text and the state of
 * the Create button. Answers gather in a local list first, so a dismissal can replace them before
 * they join the caller's actions. Nothing here creates a Book or clears the form.
 */
#include "ui/book/new_book_dialog.h"

#include <fmt/format.h>
#include <imgui.h>

#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/click_popups.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

constexpr float kBookContentWidth = 380.0f;

void weak_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// Tests the item drawn last, so a call has to follow its widget directly. The "%s" keeps a percent
// sign in a translation from being read as a format.
void hover(std::string_view key) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr_text(key).c_str());
}

// Adds one row to a two-column table that is already open. The id starts with ## so that ImGui
// draws no label of its own beside the field, and the value must stay 32 bits wide to match the
// U32 type.
void pixel_field(const char* id, std::string_view label_key, std::uint32_t& value) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(tr_text(label_key).c_str());
  ImGui::TableNextColumn();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputScalar(id, ImGuiDataType_U32, &value);
}

BodyAnswer new_book_body(UiContext& context, NewBookForm& form, std::vector<AppAction>& actions) {
  ImGui::Dummy(ImVec2(kBookContentWidth, 0));
  dialog_heading(context, tr("book.new_book.title"));
  weak_text(tr_text("book.new_book.text"));
  ImGui::Dummy(ImVec2(0, 6));

  const auto templates = book_templates();
  // Clamps an index past the end to the last template: 9 with six templates reads entry 5. The
  // label names the last template picked and stays when the sizes are edited by hand.
  const std::string current = tr_text(templates[std::min(form.template_index, templates.size() - 1)].label_key);
  ImGui::TextUnformatted(tr_text("book.new_book.template").c_str());
  ImGui::SetNextItemWidth(-1);
  if (begin_click_combo("##book_template", current.c_str())) {
    // Picking a template overwrites size, resolution, guides, binding and direction at once; the
    // paper choice stays.
    for (std::size_t i = 0; i < templates.size(); ++i)
      if (ImGui::Selectable(tr_text(templates[i].label_key).c_str(), i == form.template_index))
        apply_book_template(form, i);
    ImGui::EndCombo();
  }
  hover("book.new_book.template_hover");

  if (ImGui::BeginTable("##book_size", 2, ImGuiTableFlags_SizingStretchProp)) {
    pixel_field("##book_width", "book.new_book.width", form.width);
    pixel_field("##book_height", "book.new_book.height", form.height);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(tr_text("book.new_book.resolution").c_str());
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputFloat("##book_dpi", &form.resolution, 0, 0, "%.0f");
    ImGui::EndTable();
  }
  weak_text(tr_args("book.new_book.page_size", {{"width", std::to_string(form.width)}, {"height", std::to_string(form.height)}}));
  ImGui::Dummy(ImVec2(0, 4));

  ImGui::TextUnformatted(tr_text("book.new_book.paper").c_str());
  ImGui::SameLine();
  // ImGui edits colour as floats from 0 to 1, so the bytes are converted on each call and written
  // back only on an edit. Adding 0.5 rounds instead of truncating: 0.5 becomes 128, not 127. The
  // clamp keeps the cast within a byte.
  float paper[3] = {form.paper[0] / 255.0f, form.paper[1] / 255.0f, form.paper[2] / 255.0f};
  ImGui::BeginDisabled(form.transparent_paper);
  if (ImGui::ColorEdit3("##book_paper", paper, ImGuiColorEditFlags_NoInputs))
    for (int c = 0; c < 3; ++c) form.paper[c] = static_cast<std::uint8_t>(std::clamp(paper[c], 0.0f, 1.0f) * 255.0f + 0.5f);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::Checkbox(tr_text("book.new_book.transparent").c_str(), &form.transparent_paper);

  ImGui::TextUnformatted(tr_text("book.new_book.binding").c_str());
  ImGui::SameLine();
  const std::string left = tr_text("book.binding.left"), right = tr_text("book.binding.right");
  ImGui::SetNextItemWidth(-1);
  if (begin_click_combo("##book_binding", form.right_bound ? right.c_str() : left.c_str())) {
    if (ImGui::Selectable(left.c_str(), !form.right_bound)) form.right_bound = false;
    if (ImGui::Selectable(right.c_str(), form.right_bound)) form.right_bound = true;
    ImGui::EndCombo();
  }
  ImGui::Checkbox(tr_text("book.new_book.right_to_left").c_str(), &form.right_to_left);
  hover("book.new_book.right_to_left_hover");
  ImGui::Checkbox(tr_text("book.new_book.guides").c_str(), &form.guides);
  hover("book.new_book.guides_hover");
  // Built after the widgets above and through the same conversion as the check below, so the note
  // follows this frame's edits.
  const NewBookSettings preview = new_book_settings(form);
  weak_text(tr_args("book.new_book.bleed_note", {{"bleed", fmt::format("{:.1f}", preview.page_setup.bleed)},
                                                 {"safe", fmt::format("{:.1f}", preview.page_setup.safe)}}));

  const auto checked = checked_new_book_settings(form);
  if (!checked) {
    // The wrap position counts from the window's left edge, not from the cursor, hence the added
    // cursor X.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kBookContentWidth);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.9f, 0.35f, 0.3f, 1.0f));
    ImGui::TextUnformatted(checked.error().c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }

  DialogButtons buttons;
  buttons.primary = tr_text("book.new_book.create");
  buttons.primary_enabled = checked.has_value();
  buttons.secondary = tr_text("prompt.cancel");
  switch (dialog_button_row(context, buttons).kind) {
    // Create and Cancel answer through the Book's own actions, which check the form again
    // and close the dialog.
    case DialogButtonResult::Kind::Primary:
      // Refuses a press on invalid settings even if the row were to report one while the button is
      // disabled.
      if (!checked) return BodyAnswer::None;
      actions.push_back(make_action<ActionTag::ConfirmBookDialog>());
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Secondary:
      actions.push_back(make_action<ActionTag::CancelBookDialog>());
      return BodyAnswer::Cancelled;
    default: return BodyAnswer::None;
  }
}

}  // namespace

void host_new_book_dialog(ModalPresenter& presenter, UiContext& context, std::optional<NewBookForm>& form,
                          std::vector<AppAction>& actions) {
  if (!form) return;
  std::vector<AppAction> pending;
  BodyAnswer answer = BodyAnswer::None;
  const ModalResult r = presenter.present({kNewBookModalId, modal_min_width(presenter.screen_width(), kBookContentWidth), true}, [&] {
    answer = new_book_body(context, *form, pending);
    return answer;
  });
  // A dismissal (Escape, a click outside) cancels as the Cancel button does; the form itself
  // stays for the action to take.
  if (r.dismissed) pending = {make_action<ActionTag::CancelBookDialog>()};
  // Appended rather than assigned, so actions the caller has already gathered are kept.
  for (AppAction& action : pending) actions.push_back(std::move(action));
}

}  // namespace quoril
