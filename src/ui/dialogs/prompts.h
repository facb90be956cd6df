// Prompts that stand between the user and the loss of work, and the Save As name dialog.
// Each body is a heading, an explanation and the dialog button row; the rules that turn a
// button into actions are plain functions, tested without a window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/key_chord.h"
#include "ui/dialogs/book_prompt.h"
#include "ui/dialogs/changed_file_prompt.h"
#include "ui/dialogs/close_prompt.h"
#include "ui/dialogs/modal_host.h"
#include "ui/dialogs/timelapse_sections.h"
#include "ui/gui/widgets.h"

namespace quoril {

class UiContext;

// A prompt's texts: heading, wrapping explanation, buttons.
struct PromptText {
  std::string title;
  std::string explanation;
  DialogButtons buttons;
};

// The text of a locale key in the interface's language.
std::string tr_text(std::string_view key);

// A dialog's heading in the heading text style.
void dialog_heading(const UiContext& context, std::string_view text);
// A primary button and "Cancel": the primary appends the action `make` builds and answers.
BodyAnswer action_or_cancel_row(const UiContext& context, std::string primary, bool primary_enabled,
                                const std::function<AppAction()>& make, std::vector<AppAction>& actions);
// The "Create" / "Cancel" row.
BodyAnswer create_or_cancel_row(const UiContext& context, const std::function<AppAction()>& make,
                                std::vector<AppAction>& actions);

// Heading, 8 points, the explanation wrapped, 14 points, the button row.
DialogButtonResult draw_prompt_body(const UiContext& context, const PromptText& text, float width);

// The hosts' rule for a prompt whose cancel has an action of its own: Cancel or a dismissal
// append `on_cancel` once; true when the prompt ends (answered, cancelled or dismissed).
bool prompt_ended(ModalResult result, ActionTag on_cancel, std::vector<AppAction>& actions);

// The close prompt: one document tab with unsaved changes (ui/dialogs/close_prompt.h).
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

// The changed-file prompt (ui/dialogs/changed_file_prompt.h): ""{name}" changed on disk" with
// "Save a Copy…" (the default: nothing is lost whatever was saved meanwhile), "Overwrite" and
// "Cancel". Escape or a dismissal cancel.
PromptText changed_file_prompt_text(const ChangedFilePrompt& prompt);
ChangedFileAnswer changed_file_prompt_answer(DialogButtonResult clicked, bool dismissed);
// Shows the prompt while present; any answer removes it and is returned for the App to act on.
ChangedFileAnswer host_changed_file_prompt(ModalPresenter& presenter, const UiContext& context,
                                           std::optional<ChangedFilePrompt>& prompt);

// The recovery prompt at start-up: backups a session that ended without quitting left behind,
// each a document or a Book with the file it was made from (none: never saved).
struct RecoveryPromptEntry {
  bool book = false;
  std::optional<std::filesystem::path> source;
};
using RecoveryPromptEntries = std::vector<RecoveryPromptEntry>;
// "Recover unsaved work?" listing each backup's name and file, with Restore (All) and
// Discard (All).
PromptText recovery_prompt_text(const RecoveryPromptEntries& entries);
// Restore (or Return) appends RestoreRecoverySnapshots, Discard DiscardRecoverySnapshots, and the prompt
// ends; it has no Cancel, and a dismissal leaves it open, so the choice is always made.
void host_recovery_prompt(ModalPresenter& presenter, const UiContext& context,
                          std::optional<RecoveryPromptEntries>& prompt, std::vector<AppAction>& actions);

// The Book prompt (ui/dialogs/book_prompt.h): the title names what the user asked for
// ("Close "{}"?", "Replace "{}" with a new Book?", "Open another Book instead of "{}"?",
// "Quit with "{}" open?"); "Save Book", "Discard Changes" and "Cancel".
std::string book_prompt_title(const BookPrompt& prompt);
PromptText book_prompt_text(const BookPrompt& prompt);
// Save Book appends SaveBookAndContinue, Discard Changes DiscardBookAndContinue, each with a
// copy of the follow-up (a BookFollowUp record), and answer; Cancel cancels.
BodyAnswer book_prompt_answer(DialogButtonResult clicked, const BookFollowUp& follow_up,
                              std::vector<AppAction>& actions);
// Cancel or a dismissal append CancelBookOperation once (the pending Book operation is
// dropped and a quit cancelled); any end removes the prompt.
void finish_book_prompt(std::optional<BookPrompt>& prompt, ModalResult result, std::vector<AppAction>& actions);
void host_book_prompt(ModalPresenter& presenter, const UiContext& context, std::optional<BookPrompt>& prompt,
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

// The delete-page prompt: a Book page that holds artwork.
struct DeletePagePrompt {
  std::uint64_t page = 0;
  std::string name;
};
// "Delete "{name}"?"; the text names the undo chord when one is bound. Primary "Cancel",
// one extra "Delete Page", no secondary.
PromptText delete_page_prompt_text(const DeletePagePrompt& prompt, const BindingList& bindings);
// "Delete Page" appends DeletePage with the page's index and answers; "Cancel" cancels.
BodyAnswer delete_page_prompt_answer(DialogButtonResult clicked, std::uint64_t page, std::vector<AppAction>& actions);
// Nothing is appended on Cancel or a dismissal (the page stays). The prompt goes on any end.
void host_delete_page_prompt(ModalPresenter& presenter, const UiContext& context,
                             std::optional<DeletePagePrompt>& prompt, const BindingList& bindings,
                             std::vector<AppAction>& actions);

// The mode-switch prompt: switching the working mode of a document that holds work.
struct ModeSwitchPrompt {
  std::uint8_t mode = 0;  // 0 Illustration, 1 Vector, 2 Animation
  std::string document;   // the tab's title, "Untitled" without one
  bool dont_ask = false;  // the check box, false whenever the prompt opens
};
PromptText mode_switch_prompt_text(const ModeSwitchPrompt& prompt);
// The answer: the new document in that mode (OpenNewDocumentDialog with the mode and the
// check box) or switching this one (SwitchMode). When the switch was chosen with the box
// ticked, `store_dont_ask` tells the App to turn the setting on.
struct ModeSwitchAnswer {
  BodyAnswer answer = BodyAnswer::None;
  bool store_dont_ask = false;
};
ModeSwitchAnswer mode_switch_prompt_answer(DialogButtonResult clicked, const ModeSwitchPrompt& prompt,
                                           std::vector<AppAction>& actions);
// Shows the prompt while present; the answer's actions are appended; true when the App must
// store "don't ask again".
bool host_mode_switch_prompt(ModalPresenter& presenter, const UiContext& context,
                             std::optional<ModeSwitchPrompt>& prompt, std::vector<AppAction>& actions);

// The welcome-back prompt: offers to reopen the last project at start.
struct WelcomeBackPrompt {
  std::string name;
  std::filesystem::path path;
};
// "Open" appends OpenRecent with the path; "Start blank", Escape or the backdrop open
// nothing. The prompt is answered once: it goes on any end.
void host_welcome_back_prompt(ModalPresenter& presenter, const UiContext& context,
                              std::optional<WelcomeBackPrompt>& prompt, std::vector<AppAction>& actions);

// The overwrite prompt: a write would replace existing files (one file, or the numbered
// files of a PNG sequence). It is an ordinary window; its two answers end it.
struct OverwritePrompt {
  std::filesystem::path folder;
  std::string existing;                      // the (first) existing file's name
  std::optional<std::uint32_t> sequence;     // the number of existing numbered files
};
struct OverwriteTexts {
  std::string title, first_line, question, confirm;
  std::optional<std::string> sequence_note;
  bool operator==(const OverwriteTexts&) const = default;
};
OverwriteTexts overwrite_prompt_texts(const OverwritePrompt& prompt);
enum class OverwriteAnswer : std::uint8_t { None, Replace, Cancel };
// The window for one frame; the App carries out or drops the pending write on the answer.
OverwriteAnswer draw_overwrite_prompt(const UiContext& context, const OverwritePrompt& prompt);

// One frame of a prompt made of heading, text and buttons: the button used and whether the
// modal was dismissed.
struct PromptFrame {
  DialogButtonResult clicked;
  bool dismissed = false;
  // The prompt ends: any button, or a dismissal.
  bool ended() const { return dismissed || clicked.kind != DialogButtonResult::Kind::None; }
};
PromptFrame present_prompt(ModalPresenter& presenter, const UiContext& context, std::uint64_t id, float width_cap,
                           const PromptText& text);

// Throw away a timelapse: "Keep it" (primary) or "Throw away" (extra: DeleteTimelapse).
PromptText discard_timelapse_prompt_text(bool recording);
void discard_timelapse_prompt_actions(DialogButtonResult clicked, std::vector<AppAction>& actions);
// Shows the prompt while `open` holds a value (whether a recording runs); any end closes it.
void host_discard_timelapse_prompt(ModalPresenter& presenter, const UiContext& context, std::optional<bool>& open,
                                   std::vector<AppAction>& actions);

// While the quit waits for background work: "Cancel quit", Escape or the backdrop append
// CancelQuit. The prompt has no state; it shows while `waiting_for` names the work.
PromptText finishing_work_prompt_text(std::string_view waiting_for);
void host_finishing_work_prompt(ModalPresenter& presenter, const UiContext& context,
                                const std::optional<std::string>& waiting_for, std::vector<AppAction>& actions);

// Painting on an editable text layer: "Rasterize Layer" appends RasterizeTextLayer;
// either button or a dismissal clears the flag.
PromptText rasterize_text_prompt_text();
void host_rasterize_text_prompt(ModalPresenter& presenter, const UiContext& context, bool& open,
                                std::vector<AppAction>& actions);

// How to get pen pressure: "Got it", Escape or the backdrop clear the flag and append
// DismissInkNotice (the hint is not shown again).
PromptText pen_hint_prompt_text();
void host_pen_hint_prompt(ModalPresenter& presenter, const UiContext& context, bool& open,
                          std::vector<AppAction>& actions);

// Painting on a vector layer: the operation's message; "Rasterize Layer" appends
// RasterizeVectorLayer, "OK" or a dismissal only close.
PromptText vector_layer_prompt_text(std::string_view message);
void vector_layer_prompt_actions(DialogButtonResult clicked, std::vector<AppAction>& actions);
void host_vector_layer_prompt(ModalPresenter& presenter, const UiContext& context,
                              std::optional<std::string>& message, std::vector<AppAction>& actions);

// Starting a timelapse: continue the document's timelapse (its frame count) or record a new
// one. The primary appends StartTimelapse; "Not now" or a dismissal only close.
// Between the text and the buttons: the recording and watermark sections.
struct TimelapseStartPrompt {
  std::optional<std::uint32_t> existing_frames;
  TimelapseOptionsView recording;
  WatermarkSectionInput watermark;
};
PromptText timelapse_start_prompt_text(const TimelapseStartPrompt& prompt);
void host_timelapse_start_prompt(ModalPresenter& presenter, UiContext& context,
                                 std::optional<TimelapseStartPrompt>& prompt, std::vector<AppAction>& actions);

// Exporting to a format that loses part of the document: a titled window listing the
// losses; "Continue" appends ConfirmExport, "Cancel" CancelExport (their handler ends it).
// With the flatten offer, "Keep as Vectors" stands for Continue (or OK) and "Flatten" appends
// FlattenExport.
struct ExportLossPrompt {
  std::string format;  // "PNG", "JPEG", "PDF", "CMYK TIFF", "PSD", "SVG", "OpenRaster"
  std::vector<std::string> losses;
  // The question before export sets are written through the SVG renderer, with OK and Cancel.
  bool export_sets = false;
  // Parts of the artwork would blend differently in viewers: they can be drawn as pictures.
  bool offer_flatten = false;
};
std::string export_loss_title(const ExportLossPrompt& prompt);
void draw_export_loss_prompt(UiContext& context, const ExportLossPrompt& prompt, std::vector<AppAction>& actions);

}  // namespace quoril
