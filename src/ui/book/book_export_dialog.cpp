/*
 * Draws the export options in a modal, counts the files the choice would write and turns the
 * answer into actions. host_book_export_dialog runs while a choice exists and lends it to
 * export_body, so edits last from frame to frame in the caller's optional. The summary and the
 * note both rest on files_of, which keeps the count and the wording in step.
 */
#include "ui/book/book_export_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {

namespace {

constexpr float kContentWidth = 360.0f;

// One of the two format chips: a button that stays lit while its format is chosen.
bool format_chip(const std::string& label, bool selected) {
  // `selected` is a copy, so push and pop stay matched although the caller changes the format on
  // the click.
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = ImGui::Button(label.c_str());
  if (selected) ImGui::PopStyleColor();
  return clicked;
}

BodyAnswer export_body(UiContext& context, BookExportChoice& c, float width, std::vector<AppAction>& actions) {
  // An empty item of full width keeps the dialog at least `width` wide, however short its texts
  // are.
  ImGui::Dummy(ImVec2(width, 0));
  dialog_heading(context, tr("book.export.title"));
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  if (format_chip(tr_text("book.export.png") + "##png", !c.pdf)) c.pdf = false;
  ImGui::SameLine();
  if (format_chip(tr_text("book.export.pdf") + "##pdf", c.pdf)) c.pdf = true;
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 6));
  // PDF keeps whole pages: the slicing controls grey out but keep their values for PNG.
  ImGui::BeginDisabled(c.pdf);
  ImGui::Checkbox(tr_text("book.export.split").c_str(), &c.split);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr_text("book.export.split_hover").c_str());
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::BeginDisabled(c.pdf || !c.split);
  // The slider works on a clamped copy and the choice is written when it moves, so merely opening
  // the dialog leaves slice_height as it was.
  int height = static_cast<int>(std::clamp<std::uint32_t>(c.slice_height, 64, 4096));
  ImGui::SetNextItemWidth(width);
  // The second clamp is for values typed with Ctrl+click, which an ImGui slider does not hold to
  // its range without AlwaysClamp.
  if (ImGui::SliderInt("##slice_height", &height, 64, 4096, "%d px")) c.slice_height = static_cast<std::uint32_t>(std::clamp(height, 64, 4096));
  ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextUnformatted(book_export_summary(c).c_str());
  if (const auto note = book_export_note(c)) ImGui::TextWrapped("%s", note->c_str());
  ImGui::PopStyleColor();

  DialogButtons buttons;
  buttons.primary = tr_text("book.export.button");
  buttons.secondary = tr_text("prompt.cancel");
  switch (dialog_button_row(context, buttons).kind) {
    case DialogButtonResult::Kind::Primary:
      actions.push_back(make_action<ActionTag::StartBookExport>(RecordPayload::of(c)));
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Secondary:
      actions.push_back(make_action<ActionTag::CloseBookExportDialog>());
      return BodyAnswer::Cancelled;
    default: return BodyAnswer::None;
  }
}

}  // namespace

namespace {

// The strip height the export cuts at: at least 64 pixels.
std::uint32_t strip_height(const BookExportChoice& c) { return std::max<std::uint32_t>(64, c.slice_height); }

std::uint64_t files_of(const BookExportChoice& c) {
  // A PDF is one file however many pages it has, and none when there are no pages.
  if (c.pdf) return c.page_count > 0 ? 1 : 0;
  const std::uint32_t strip = strip_height(c);
  // Rounds up, in 64 bits so that adding strip - 1 cannot wrap. A page 3000 high cut at 1280 gives
  // (3000 + 1279) / 1280 = 3 files, so 10 such pages give 30. A page no taller than the strip
  // stays one file.
  const std::uint64_t per_page = c.split && c.page_height > strip ? (std::uint64_t{c.page_height} + strip - 1) / strip : 1;
  return c.page_count * per_page;
}

}  // namespace

std::string book_export_summary(const BookExportChoice& c) {
  const std::string pages = std::to_string(c.page_count);
  const bool one = c.page_count == 1;
  if (c.pdf) return tr_args(one ? "book.export.summary_pdf_one" : "book.export.summary_pdf", {{"pages", pages}});
  const std::uint64_t files = files_of(c);
  // Equal counts mean that nothing is cut, whether or not splitting is on. The line for cut pages
  // names strip_height, the same height files_of divides by, and not the raw field.
  if (files == c.page_count)
    return tr_args(one ? "book.export.summary_png_one" : "book.export.summary_png",
                   {{"pages", pages}, {"files", std::to_string(files)}});
  return tr_args(one ? "book.export.summary_cut_one" : "book.export.summary_cut",
                 {{"pages", pages}, {"height", std::to_string(strip_height(c))}, {"files", std::to_string(files)}});
}

std::optional<std::string> book_export_note(const BookExportChoice& c) {
  if (c.pdf || !c.split || files_of(c) != c.page_count) return std::nullopt;
  return tr_text("book.export.not_cut");
}

void host_book_export_dialog(ModalPresenter& presenter, UiContext& context, std::optional<BookExportChoice>& choice,
                             std::vector<AppAction>& actions) {
  if (!choice) return;
  // Actions wait here until the presenter has answered: a dismissal replaces what the body queued,
  // so a Cancel in the same frame does not post a second close.
  std::vector<AppAction> pending;
  BodyAnswer answer = BodyAnswer::None;
  // The content is as wide as the window leaves room for, at most 360 points.
  const float width = modal_min_width(presenter.screen_width(), kContentWidth);
  const ModalResult r = presenter.present({kBookExportModalId, width}, [&] {
    answer = export_body(context, *choice, width, pending);
    return answer;
  });
  // Cancel and a dismissal close the options through the Book's action, which also forgets
  // the ticket they were opened with; an export takes the choice with it.
  if (r.dismissed) pending = {make_action<ActionTag::CloseBookExportDialog>()};
  if (answer == BodyAnswer::Answered) choice.reset();
  for (AppAction& action : pending) actions.push_back(std::move(action));
}

}  // namespace quoril
