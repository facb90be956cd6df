// Prompts that stand between the user and the loss of work, and the Save As name dialog.
// Each body is a heading, an explanation and the dialog button row; the rules that turn a
// button into actions are plain functions, tested without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/dialogs/modal_host.h"
#include "ui/gui/widgets.h"

namespace quoril {

class UiContext;

// A prompt's texts: heading, wrapping explanation, buttons.
struct PromptText {
  std::string title;
  std::string explanation;
  DialogButtons buttons;
};

// Heading, 8 points, the explanation wrapped, 14 points, the button row.
DialogButtonResult draw_prompt_body(const UiContext& context, const PromptText& text, float width);

// The close prompt: one document tab with unsaved changes.
struct ClosePrompt {
  std::uint64_t tab_id = 0;
  std::string title;
};
// "Close "{title}"?" with "Save", "Close without saving" and "Cancel".
PromptText close_prompt_text(const ClosePrompt& prompt);
// Save appends SaveAndCloseDocumentTab, Close without saving DiscardDocumentTab (both with
// the tab's id) and answer; Cancel cancels.
BodyAnswer close_prompt_answer(DialogButtonResult clicked, std::uint64_t tab_id, std::vector<AppAction>& actions);
// The host's rule on the body's result: Cancel or a dismissal append CancelQuit once; any
// end removes the prompt.
void finish_close_prompt(std::optional<ClosePrompt>& prompt, ModalResult result, std::vector<AppAction>& actions);
void host_close_prompt(ModalPresenter& presenter, const UiContext& context, std::optional<ClosePrompt>& prompt,
                       std::vector<AppAction>& actions);

// The Save As name dialog: the name a document (or Book) is saved under.
struct SaveAsNameDialog {
  std::string edit_text;
  bool book = false;
  bool focus_pending = true;
};
// What the dialog asks the App to do when confirmed: save under the trimmed name, and with
// copy_elsewhere also offer another place for a copy.
struct SaveAsRequest {
  std::string name;
  bool book = false;
  bool copy_elsewhere = false;
  bool operator==(const SaveAsRequest&) const = default;
};
// One frame's input of the dialog's body.
struct NameDialogInput {
  DialogButtonResult clicked;  // primary "Save", extra 0 "Save to Files", secondary "Cancel"
  bool submitted = false;      // Enter took the focus off the field
  bool escape = false;
};
enum class NameDialogOutcome : std::uint8_t { Keep, Confirmed, Cancelled };
struct NameDialogStep {
  NameDialogOutcome outcome = NameDialogOutcome::Keep;
  std::optional<SaveAsRequest> request;
};
// The rules: the buttons that save are enabled only with a non-empty trimmed name, so Enter
// with a blank name does nothing; Escape, Cancel or a dismissal cancel.
NameDialogStep save_as_dialog_step(const SaveAsNameDialog& dialog, const NameDialogInput& input, bool dismissed);
// The dialog's buttons for the current text.
DialogButtons save_as_buttons(const SaveAsNameDialog& dialog);
// Draws the dialog while present and answers what to save (the state is removed on any end).
std::optional<SaveAsRequest> host_save_as_dialog(ModalPresenter& presenter, const UiContext& context,
                                                 std::optional<SaveAsNameDialog>& dialog);

}  // namespace quoril
