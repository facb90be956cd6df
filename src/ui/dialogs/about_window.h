// The About window's contents: the program and its version, the update check (or the
// download page) and the documentation and community links.
#pragma once

#include <string>
#include <vector>

#include "platform/system_open.h"
#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct AboutInfo {
  std::string version;  // the running build's, as --version prints it
  bool checks_for_updates = true;  // this copy checks for updates itself
  std::string download_page = "https://quoril.org/download";
  std::string docs_page = "https://quoril.org/manual";
  std::string community_page = "https://quoril.org/community";
};

// One of the window's buttons, and what it does.
enum class AboutButton : std::uint8_t { None, Updates, Docs, Community, Ok };
// "Check for Updates" asks for the check and closes; "Get Quoril Updates", "Docs" and
// "Community" open their page and keep the window; "OK" closes. True when it closes.
bool apply_about_button(AboutButton button, const AboutInfo& info, std::vector<AppAction>& actions,
                        const ProcessLauncher& launch);

// The contents for one frame; true when the window is to close.
bool about_window(const UiContext& context, const AboutInfo& info, std::vector<AppAction>& actions,
                  const ProcessLauncher& launch);

}  // namespace quoril
