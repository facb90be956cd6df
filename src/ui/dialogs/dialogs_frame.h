// Everything this area shows over the main window in one call per frame: the state the App
// keeps for the dialogs, notices and prompts, and the hosts run in their fixed order.
//
// The App owns one DialogsState, lets its commands fill the slots (show_notice, a prompt's
// record, the New Document dialog…), and calls run_dialogs_frame once per frame inside the
// toolkit frame, after the dock area is drawn. The actions it returns run after the frame
// like every other action; the other answers in DialogsFrameOutput are for the App itself.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_open.h"
#include "ui/commands/app_action.h"
#include "ui/commands/key_chord.h"
#include "ui/dialogs/about_window.h"
#include "ui/dialogs/export_toast.h"
#include "ui/dialogs/modal_host.h"
#include "ui/dialogs/new_document.h"
#include "ui/dialogs/notices.h"
#include "ui/dialogs/prompts.h"
#include "ui/dialogs/shape_size_dialog.h"

namespace quoril {

class UiContext;

struct DialogsState {
  Notices notices;
  std::optional<NewDocumentDialog> new_document;
  NoticeModalFlags notice_modals;  // pen pressure help, About, Updates
  bool rasterize_text_prompt_open = false;
  std::optional<SaveAsNameDialog> save_as;
  std::optional<std::string> vector_layer_message;
  ShapeSizeDialogState shape_size;
  std::optional<ClosePrompt> close_prompt;
  std::optional<ChangedFilePrompt> changed_file;  // a save over a file saved by someone else
  std::optional<RecoveryPromptEntries> recovery;  // the start-up offer of backups left behind
  std::optional<BookPrompt> book_prompt;
  std::optional<bool> discard_timelapse;  // set: open, with whether a recording runs
  std::optional<DeletePagePrompt> delete_page;
  std::optional<ModeSwitchPrompt> mode_switch;
  std::optional<WelcomeBackPrompt> welcome_back;
  std::optional<TimelapseStartPrompt> timelapse_start;
  bool pen_hint_open = false;
  std::optional<std::string> quit_waiting_for;  // the work a quit waits for
  std::optional<OverwritePrompt> overwrite;
  std::optional<ExportLossPrompt> export_loss;
  std::optional<ExportToastSlot> export_toast;
};

struct DialogsFrameInput {
  const BindingList* bindings = nullptr;  // the active shortcuts (the delete-page text)
  NoticeModalBodies notice_bodies;        // pen pressure help and Updates bodies (and About's
                                          // own, else the built-in About window below)
  AboutInfo about;
  ProcessLauncher launch;                 // opens folders and links
  std::chrono::steady_clock::time_point now;
};

struct DialogsFrameOutput {
  std::optional<StatusView> status;       // for the status bar, this frame
  std::optional<SaveAsRequest> save_as;   // save under this name
  bool store_dont_ask_mode_switch = false;   // turn the "don't ask" setting on
  NoticeModalEvents notice_events;
  OverwriteAnswer overwrite = OverwriteAnswer::None;  // carry out or drop the pending write
  ChangedFileAnswer changed_file = ChangedFileAnswer::None;  // the held-back save's answer
};

// The hosts in their order: New Document; pen pressure help, About, Updates (one at a
// time); rasterize-text prompt; Save As; vector-layer prompt; shape size; the notice; the
// export toast; the close prompt; the changed-file prompt; the Book prompt; discard-timelapse; delete-page; mode switch; welcome back;
// timelapse start; pen hint; the quit's wait; then the overwrite and export-loss windows.
// Runs the status expiry first and schedules the repaints the status line and the toast
// need.
DialogsFrameOutput run_dialogs_frame(UiContext& context, DialogsState& state, const DialogsFrameInput& in,
                                     std::vector<AppAction>& actions);

// The same hosts over any presenter; the toast and the two plain windows are drawn only
// with `windows` set (they need a toolkit frame). For tests.
DialogsFrameOutput run_dialog_hosts(ModalPresenter& presenter, UiContext& context, bool windows, DialogsState& state,
                                    const DialogsFrameInput& in, std::vector<AppAction>& actions);

}  // namespace quoril
