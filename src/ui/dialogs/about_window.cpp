#include "ui/dialogs/about_window.h"

#include <fmt/format.h>
#include <imgui.h>

#include "ui/commands/localisation.h"
#include "ui/dialogs/prompts.h"
#include "ui/gui/icons.h"
#include "ui/gui/widgets.h"

namespace quoril {

bool apply_about_button(AboutButton button, const AboutInfo& info, std::vector<AppAction>& actions,
                        const ProcessLauncher& launch) {
  switch (button) {
    case AboutButton::Updates:
      if (info.checks_for_updates) {
        actions.push_back(make_action<ActionTag::CheckForUpdates>());
        return true;
      }
      open_url(info.download_page, launch);
      return false;
    case AboutButton::Docs: open_url(info.docs_page, launch); return false;
    case AboutButton::Community: open_url(info.community_page, launch); return false;
    case AboutButton::Ok: return true;
    case AboutButton::None: break;
  }
  return false;
}

bool about_window(const UiContext& context, const AboutInfo& info, std::vector<AppAction>& actions,
                  const ProcessLauncher& launch) {
  AboutButton clicked = AboutButton::None;
  dialog_heading(context, icon_label(icon::kInfo, tr("dialog.about.title")));
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextUnformatted(fmt::format("Quoril {}", info.version).c_str());
  ImGui::Dummy(ImVec2(0, 12));
  const std::string updates = std::string(tr(info.checks_for_updates ? "dialog.about.check_updates" : "dialog.about.get_updates"));
  if (ImGui::Button((updates + "###updates").c_str())) clicked = AboutButton::Updates;
  ImGui::Dummy(ImVec2(0, 6));
  if (ImGui::Button((std::string(tr("dialog.about.docs")) + "###docs").c_str())) clicked = AboutButton::Docs;
  ImGui::SameLine();
  if (ImGui::Button((std::string(tr("dialog.about.community")) + "###community").c_str())) clicked = AboutButton::Community;
  ImGui::Dummy(ImVec2(0, 14));
  DialogButtons buttons;
  buttons.primary = std::string(tr("prompt.ok"));
  if (dialog_button_row(context, buttons).kind == DialogButtonResult::Kind::Primary) clicked = AboutButton::Ok;
  return apply_about_button(clicked, info, actions, launch);
}

}  // namespace quoril
