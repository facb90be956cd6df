// The Updates dialog: what the updater is doing and the next step it offers (check, download
// and verify, skip, install, show the downloaded archive), with the release notes under
// "What's new" and a progress line while it works.
//
// The dialog keeps no state: each frame draws it again from an UpdatesView that the App
// builds from a copy of the updater's state. It changes nothing itself: it queues an action
// or asks to be closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system_open.h"
#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct UpdatesView {
  enum class Summary : std::uint8_t { Idle, Checking, UpToDate, Available, Downloading, Verifying, Ready, Failed };
  std::string installed_version;
  Summary summary = Summary::Idle;
  std::string version;  // the offered version (Available, Ready)
  std::string notes;    // the release notes (Available)
  std::string message;  // why it failed (Failed)
  bool busy = false;    // a check or a download runs
  std::string download_page;
};

// What one state shows: the heading, the body, whether a spinner leads the body, whether the
// notes show, and the buttons (empty texts: none).
struct UpdatesDialogContent {
  std::string heading;
  std::string body;
  bool spinner = false;
  bool notes = false;
  bool link = false;  // the download page link under the body
  std::string primary;
  bool primary_enabled = true;
  std::string secondary;
  std::string extra;
};
UpdatesDialogContent updates_dialog_content(const UpdatesView& view);

enum class UpdatesChoice : std::uint8_t { None, Primary, Secondary, Extra, Link };

// Carries a choice out: queues the action it stands for and answers whether the dialog
// closes. The link opens the download page.
bool apply_updates_choice(UpdatesChoice choice, const UpdatesView& view, std::vector<AppAction>& actions,
                          const ProcessLauncher& launch);

// The dialog's content for one frame; sets `close_requested` when it is to close.
void draw_updates_dialog(UiContext& context, const UpdatesView& view, std::vector<AppAction>& actions,
                         bool& close_requested, const ProcessLauncher& launch);

// The release notes as one wrapping label, unchanged.
void update_notes_view(const std::string& notes);
// A spinner of the default size, then the text.
void update_progress_line(const UiContext& context, const std::string& text);

}  // namespace quoril
