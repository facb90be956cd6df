/*
 * Turns the updater's state into headings, texts and buttons, draws them, and turns a click into a
 * queued action or a request to close. In each frame draw_updates_dialog asks
 * updates_dialog_content what to show, gathers at most one choice while drawing, and passes it
 * with the same view to apply_updates_choice. The switches on the summary in those two functions
 * belong together: a button given to a state in the first needs its meaning in the second.
 */
#include "ui/dialogs/updates_dialog.h"

#include <imgui.h>

#include "common/unicode_text.h"
#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/icons.h"
#include "ui/gui/ui_context.h"
#include "ui/gui/widgets.h"

namespace quoril {
namespace {

constexpr char32_t kUpdateIcon = 0xE036;
constexpr char32_t kProblemIcon = 0xE4E0;

}  // namespace

UpdatesDialogContent updates_dialog_content(const UpdatesView& v) {
  using S = UpdatesView::Summary;
  // Fields a case leaves alone keep their defaults, so Checking, Downloading and Verifying have no
  // buttons. A secondary or extra text needs a primary one beside it, because the button row is
  // drawn only when the primary text is set.
  UpdatesDialogContent c;
  switch (v.summary) {
    case S::Idle:
      c.heading = std::string(tr("updates.idle.heading"));
      c.body = tr_args("updates.idle.body", {{"version", v.installed_version}});
      c.link = true;
      c.primary = std::string(tr("updates.check"));
      c.secondary = std::string(tr("updates.close"));
      break;
    case S::Checking:
      c.heading = std::string(tr("updates.checking.heading"));
      c.body = std::string(tr("updates.checking.body"));
      c.spinner = true;
      break;
    case S::UpToDate:
      c.heading = std::string(tr("updates.up_to_date.heading"));
      c.body = tr_args("updates.up_to_date.body", {{"version", v.installed_version}});
      c.primary = std::string(tr("updates.ok"));
      break;
    case S::Available:
      c.heading = icon_label(kUpdateIcon, tr("updates.available.heading"));
      c.body = tr_args("updates.available.body", {{"version", v.version}, {"installed", v.installed_version}});
      // Notes of nothing but white space count as none, which also hides the "What's new" heading.
      c.notes = !trim_white_space(v.notes).empty();
      c.primary = icon_label(kUpdateIcon, tr("updates.download"));
      // While the updater is busy the download button stays visible but disabled.
      c.primary_enabled = !v.busy;
      c.secondary = std::string(tr("updates.later"));
      c.extra = std::string(tr("updates.skip_version"));
      break;
    case S::Downloading:
      c.heading = std::string(tr("updates.downloading.heading"));
      c.body = std::string(tr("updates.downloading.body"));
      c.spinner = true;
      break;
    case S::Verifying:
      c.heading = std::string(tr("updates.verifying.heading"));
      c.body = std::string(tr("updates.verifying.body"));
      c.spinner = true;
      break;
    case S::Ready:
      c.heading = icon_label(kUpdateIcon, tr("updates.ready.heading"));
      c.body = tr_args("updates.ready.body", {{"version", v.version}});
      c.primary = std::string(tr("updates.install"));
      c.secondary = std::string(tr("updates.later"));
      c.extra = std::string(tr("updates.show_archive"));
      break;
    case S::Failed:
      c.heading = icon_label(kProblemIcon, tr("updates.failed.heading"));
      c.body = tr_args("updates.failed.body", {{"reason", v.message}});
      c.primary = std::string(tr("updates.ok"));
      break;
  }
  return c;
}

bool apply_updates_choice(UpdatesChoice choice, const UpdatesView& v, std::vector<AppAction>& actions,
                          const ProcessLauncher& launch) {
  using S = UpdatesView::Summary;
  // The result tells whether to close. Check, download and install return false, so the dialog
  // stays open and can show the state that follows.
  switch (choice) {
    case UpdatesChoice::None: return false;
    case UpdatesChoice::Link:
      open_url(v.download_page, launch);
      return true;
    case UpdatesChoice::Secondary: return true;  // Close, Later
    case UpdatesChoice::Primary:
      switch (v.summary) {
        case S::Idle: actions.push_back(make_action<ActionTag::CheckForUpdates>()); return false;
        case S::Available:
          // The busy test is repeated here, so a Primary choice that arrives during a check or
          // download queues nothing and leaves the dialog open.
          if (!v.busy) actions.push_back(make_action<ActionTag::DownloadUpdate>());
          return false;
        case S::Ready: actions.push_back(make_action<ActionTag::InstallUpdate>()); return false;
        // UpToDate and Failed arrive here through their OK button, which just closes the dialog.
        default: return true;  // OK
      }
    case UpdatesChoice::Extra:
      // The extra button has two meanings: for Available it skips the offered version and closes,
      // for Ready it shows the archive and stays open.
      if (v.summary == S::Available) {
        actions.push_back(make_action<ActionTag::SkipUpdateVersion>(payload::TextList{v.version}));
        return true;
      }
      if (v.summary == S::Ready) actions.push_back(make_action<ActionTag::ShowUpdateArchive>());
      return false;
  }
  return false;
}

void update_notes_view(const std::string& notes) {
  // A wrap position of 0 wraps at the right edge of the current window's content. The notes are
  // drawn in a child window, which doesn't take over the wrap position its parent pushed, so it
  // has to be set here.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(notes.data(), notes.data() + notes.size());
  ImGui::PopTextWrapPos();
}

void update_progress_line(const UiContext&, const std::string& text) {
  busy_spinner(ImGui::GetFrameHeight());
  ImGui::TextUnformatted(text.c_str());
}

void draw_updates_dialog(UiContext& context, const UpdatesView& view, std::vector<AppAction>& actions,
                         bool& close_requested, const ProcessLauncher& launch) {
  const UpdatesDialogContent c = updates_dialog_content(view);
  // The content keeps between 420 points (less on a narrow window) and 460 points.
  const float available = ImGui::GetIO().DisplaySize.x;
  // A display 1000 points wide gives 420 and one of 300 gives 268. Below 32 points the inner
  // maximum gives 0 instead of a negative width.
  const float width = std::min(460.0f, std::max(std::min(420.0f, available - 32.0f), 0.0f));
  // ImGui measures the wrap position from the window's left edge, so the cursor's offset is added
  // to the width.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  dialog_heading(context, c.heading);
  // Besides the gap, this blank item holds the content at the full width when the texts are short.
  ImGui::Dummy(ImVec2(width, c.spinner ? 10.0f : 8.0f));
  UpdatesChoice choice = UpdatesChoice::None;
  if (c.spinner) {
    update_progress_line(context, c.body);
    // The spinner turns while no input arrives.
    context.repaint().request_after(std::chrono::milliseconds(16));
  } else {
    ImGui::TextUnformatted(c.body.c_str());
  }
  if (c.link) {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    ImGui::TextUnformatted(std::string(tr("updates.get_link")).c_str());
    ImGui::PopStyleColor();
    // The hover and click tests refer to the last item submitted, so no other item may come
    // between the link text and them.
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemClicked()) choice = UpdatesChoice::Link;
  }
  if (c.notes) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::TextUnformatted(std::string(tr("updates.whats_new")).c_str());
    ImGui::Dummy(ImVec2(0, 4));
    // The notes scroll inside at most 180 points; the buttons stay below.
    const float notes_height = std::min(180.0f, ImGui::CalcTextSize(view.notes.c_str(), nullptr, false, width).y +
                                                    ImGui::GetStyle().WindowPadding.y * 2);
    // EndChild has to follow whatever BeginChild returns, so the result is not tested.
    ImGui::BeginChild("update-notes", ImVec2(width, notes_height), false);
    update_notes_view(view.notes);
    ImGui::EndChild();
  }
  ImGui::PopTextWrapPos();
  if (!c.primary.empty()) {
    ImGui::Dummy(ImVec2(0, 14));
    DialogButtons buttons;
    buttons.primary = c.primary;
    buttons.primary_enabled = c.primary_enabled;
    if (!c.secondary.empty()) buttons.secondary = c.secondary;
    if (!c.extra.empty()) {
      // The three extras lists run in parallel, one entry each per button. At most one extra is
      // added, so Kind::Extra needs no index below.
      buttons.extras.push_back(c.extra);
      buttons.extras_enabled.push_back(true);
      buttons.extras_hover.push_back(std::nullopt);
    }
    switch (dialog_button_row(context, buttons).kind) {
      case DialogButtonResult::Kind::Primary: choice = UpdatesChoice::Primary; break;
      case DialogButtonResult::Kind::Secondary: choice = UpdatesChoice::Secondary; break;
      case DialogButtonResult::Kind::Extra: choice = UpdatesChoice::Extra; break;
      case DialogButtonResult::Kind::None: break;
    }
  }
  // The flag is only set here and never cleared, so the caller has to start it at false.
  if (apply_updates_choice(choice, view, actions, launch)) close_requested = true;
}

}  // namespace quoril
