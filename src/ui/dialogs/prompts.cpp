#include "ui/dialogs/prompts.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/commands/localisation.h"
#include "ui/commands/unicode_text.h"
#include "ui/gui/fonts.h"
#include "ui/gui/icons.h"
#include "ui/gui/theme.h"
#include "ui/gui/ui_context.h"

namespace quoril {

std::string tr_text(std::string_view key) { return std::string(tr(key)); }

void dialog_heading(const UiContext& context, std::string_view text) {
  ImFont* font = context.font(FontFamily::Proportional, kTextHeading);
  if (font) ImGui::PushFont(font);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (font) ImGui::PopFont();
}

BodyAnswer create_or_cancel_row(const UiContext& context, const std::function<AppAction()>& make,
                                std::vector<AppAction>& actions) {
  return action_or_cancel_row(context, tr_text("prompt.create"), true, make, actions);
}

BodyAnswer action_or_cancel_row(const UiContext& context, std::string primary, bool primary_enabled,
                                const std::function<AppAction()>& make, std::vector<AppAction>& actions) {
  DialogButtons buttons;
  buttons.primary = std::move(primary);
  buttons.primary_enabled = primary_enabled;
  buttons.secondary = tr_text("prompt.cancel");
  switch (dialog_button_row(context, buttons).kind) {
    case DialogButtonResult::Kind::Primary:
      actions.push_back(make());
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Secondary: return BodyAnswer::Cancelled;
    default: return BodyAnswer::None;
  }
}

DialogButtonResult draw_prompt_body(const UiContext& context, const PromptText& text, float width) {
  dialog_heading(context, text.title);
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width, 1.0f));
  ImGui::TextUnformatted(text.explanation.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 14));
  return dialog_button_row(context, text.buttons);
}

namespace {

// A prompt of a title, its text and three answers: the primary one, one more, and Cancel.
PromptText three_answer_prompt(std::string title, std::string_view text, std::string_view primary,
                               std::string_view extra) {
  PromptText t;
  t.title = std::move(title);
  t.explanation = tr_text(text);
  t.buttons.primary = tr_text(primary);
  t.buttons.extras = {tr_text(extra)};
  t.buttons.secondary = tr_text("prompt.cancel");
  return t;
}

}  // namespace

PromptText close_prompt_text(const ClosePrompt& prompt) {
  return three_answer_prompt(tr_args("prompt.close.title", {{"name", prompt.title}}), "prompt.close.text",
                             "prompt.close.save", "prompt.close.discard");
}

BodyAnswer close_prompt_answer(DialogButtonResult clicked, std::uint64_t tab_id, std::vector<AppAction>& actions) {
  switch (clicked.kind) {
    case DialogButtonResult::Kind::Primary:
      actions.push_back(make_action<ActionTag::SaveAndCloseDocumentTab>(tab_id));
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Extra:
      actions.push_back(make_action<ActionTag::DiscardDocumentTab>(tab_id));
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Secondary:
      return BodyAnswer::Cancelled;
    case DialogButtonResult::Kind::None:
      break;
  }
  return BodyAnswer::None;
}

PromptText changed_file_prompt_text(const ChangedFilePrompt& prompt) {
  return three_answer_prompt(tr_args("prompt.changed_file.title", {{"name", prompt.name}}),
                             "prompt.changed_file.text", "prompt.changed_file.save_copy",
                             "prompt.changed_file.overwrite");
}

ChangedFileAnswer changed_file_prompt_answer(DialogButtonResult clicked, bool dismissed) {
  switch (clicked.kind) {
    case DialogButtonResult::Kind::Primary: return ChangedFileAnswer::SaveCopy;
    case DialogButtonResult::Kind::Extra: return ChangedFileAnswer::Overwrite;
    case DialogButtonResult::Kind::Secondary: return ChangedFileAnswer::Cancel;
    case DialogButtonResult::Kind::None: break;
  }
  return dismissed ? ChangedFileAnswer::Cancel : ChangedFileAnswer::None;
}

ChangedFileAnswer host_changed_file_prompt(ModalPresenter& presenter, const UiContext& context,
                                           std::optional<ChangedFilePrompt>& prompt) {
  if (!prompt) return ChangedFileAnswer::None;
  const PromptFrame f =
      present_prompt(presenter, context, kChangedFilePromptModalId, 360, changed_file_prompt_text(*prompt));
  const ChangedFileAnswer answer = changed_file_prompt_answer(f.clicked, f.dismissed);
  if (answer != ChangedFileAnswer::None) prompt.reset();
  return answer;
}

bool prompt_ended(ModalResult result, ActionTag on_cancel, std::vector<AppAction>& actions) {
  switch (host_outcome(result)) {
    case HostOutcome::Keep: return false;
    case HostOutcome::Cancelled: actions.push_back(AppAction{on_cancel, std::monostate{}}); break;
    case HostOutcome::Done: break;
  }
  return true;
}

void finish_close_prompt(std::optional<ClosePrompt>& prompt, ModalResult result, std::vector<AppAction>& actions) {
  if (prompt_ended(result, ActionTag::CancelQuit, actions)) prompt.reset();
}

void host_close_prompt(ModalPresenter& presenter, const UiContext& context, std::optional<ClosePrompt>& prompt,
                       std::vector<AppAction>& actions) {
  if (!prompt) return;
  const ClosePrompt shown = *prompt;
  const float width = modal_min_width(presenter.screen_width(), 320.0f);
  const ModalResult r = presenter.present({kClosePromptModalId, width}, [&] {
    return close_prompt_answer(draw_prompt_body(context, close_prompt_text(shown), width), shown.tab_id, actions);
  });
  finish_close_prompt(prompt, r, actions);
}

PromptText recovery_prompt_text(const RecoveryPromptEntries& entries) {
  const bool one = entries.size() == 1;
  PromptText t;
  t.title = tr_text("prompt.recovery.title");
  t.explanation = one ? tr_text("prompt.recovery.one")
                      : tr_args("prompt.recovery.many", {{"count", std::to_string(entries.size())}});
  t.explanation += "\n";
  for (const RecoveryPromptEntry& entry : entries) {
    t.explanation += "\n";
    if (!entry.source) {
      t.explanation += tr(entry.book ? "prompt.recovery.unsaved_book" : "prompt.recovery.unsaved_document");
      continue;
    }
    const std::string name = entry.source->has_filename() ? entry.source->filename().string() : entry.source->string();
    t.explanation += entry.book ? tr_args("prompt.recovery.book", {{"name", name}}) : name;
    t.explanation += "\n    " + entry.source->string();
  }
  t.explanation += "\n\n";
  t.explanation += tr("prompt.recovery.choose");
  t.buttons.primary = tr_text(one ? "prompt.recovery.restore" : "prompt.recovery.restore_all");
  t.buttons.extras = {tr_text(one ? "prompt.recovery.discard" : "prompt.recovery.discard_all")};
  return t;
}

void host_recovery_prompt(ModalPresenter& presenter, const UiContext& context,
                          std::optional<RecoveryPromptEntries>& prompt, std::vector<AppAction>& actions) {
  if (!prompt || prompt->empty()) return;
  const PromptText text = recovery_prompt_text(*prompt);
  const float width = modal_min_width(presenter.screen_width(), 420.0f);
  bool answered = false;
  (void)presenter.present({kRecoveryPromptModalId, width}, [&] {
    DialogButtonResult clicked = draw_prompt_body(context, text, width);
    // Return restores, as the default button does.
    if (clicked.kind == DialogButtonResult::Kind::None &&
        (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter, false)))
      clicked.kind = DialogButtonResult::Kind::Primary;
    switch (clicked.kind) {
      case DialogButtonResult::Kind::Primary:
        actions.push_back(AppAction{ActionTag::RestoreRecoverySnapshots, std::monostate{}});
        break;
      case DialogButtonResult::Kind::Extra:
        actions.push_back(make_action<ActionTag::DiscardRecoverySnapshots>());
        break;
      default: return BodyAnswer::None;
    }
    answered = true;
    return BodyAnswer::Answered;
  });
  if (answered) prompt.reset();
}

DialogButtons save_as_buttons(const SaveAsNameDialog& dialog) {
  const bool named = !trim_white_space(dialog.edit_text).empty();
  DialogButtons b;
  b.primary = tr_text("prompt.close.save");
  b.primary_enabled = named;
  b.extras = {tr_text("prompt.save_as.to_files")};
  b.extras_enabled = {named};
  b.extras_hover = {tr_text("prompt.save_as.to_files_hover")};
  b.secondary = tr_text("prompt.cancel");
  return b;
}

NameDialogStep save_as_dialog_step(const SaveAsNameDialog& dialog, const NameDialogInput& in, bool dismissed) {
  const std::string name(trim_white_space(dialog.edit_text));
  NameDialogStep step;
  std::optional<bool> choice;  // copy_elsewhere
  if (!name.empty()) {
    if (in.clicked.kind == DialogButtonResult::Kind::Primary) choice = false;
    if (in.clicked.kind == DialogButtonResult::Kind::Extra) choice = true;
    if (in.clicked.kind == DialogButtonResult::Kind::None && in.submitted) choice = false;
  }
  if (choice) {
    step.outcome = NameDialogOutcome::Confirmed;
    step.request = SaveAsRequest{name, dialog.book, *choice};
  } else if (in.clicked.kind == DialogButtonResult::Kind::Secondary || in.escape || dismissed) {
    step.outcome = NameDialogOutcome::Cancelled;
  }
  return step;
}

std::optional<SaveAsRequest> host_save_as_dialog(ModalPresenter& presenter, const UiContext& context,
                                                 std::optional<SaveAsNameDialog>& dialog) {
  if (!dialog) return std::nullopt;
  const float width = modal_min_width(presenter.screen_width(), 340.0f);
  NameDialogInput in;
  const ModalResult r = presenter.present({kSaveAsModalId, width}, [&] {
    dialog_heading(context, tr(dialog->book ? "prompt.save_as.book_title" : "prompt.save_as.title"));
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextUnformatted(tr_text("prompt.save_as.file_name").c_str());
    if (dialog->focus_pending) {
      ImGui::SetKeyboardFocusHere();
      dialog->focus_pending = false;
    }
    ImGui::SetNextItemWidth(-1);
    const std::string hint = tr_text(dialog->book ? "prompt.save_as.book_hint" : "prompt.save_as.artwork_hint");
    ImGui::InputTextWithHint("##save_as_name", hint.c_str(), &dialog->edit_text, ImGuiInputTextFlags_AutoSelectAll);
    in.submitted = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
    in.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(straight_color(ui_palette(context).text_weak_color)));
    ImGui::TextUnformatted(tr_text("prompt.save_as.where").c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 12));
    in.clicked = dialog_button_row(context, save_as_buttons(*dialog));
    const NameDialogStep s = save_as_dialog_step(*dialog, in, false);
    return s.outcome == NameDialogOutcome::Keep ? BodyAnswer::None
           : s.outcome == NameDialogOutcome::Confirmed ? BodyAnswer::Answered
                                                       : BodyAnswer::Cancelled;
  });
  const NameDialogStep step = save_as_dialog_step(*dialog, in, r.dismissed);
  if (step.outcome != NameDialogOutcome::Keep) dialog.reset();
  return step.request;
}

PromptText delete_page_prompt_text(const DeletePagePrompt& prompt, const BindingList& bindings) {
  PromptText t;
  t.title = tr_args("prompt.delete_page.title", {{"name", prompt.name}});
  const Binding* undo = find_binding(bindings, CommandId::named(CommandTag::undo));
  if (undo && undo->chord.is_chord()) {
    t.explanation = tr_args("prompt.delete_page.text_chord", {{"chord", format_key_chord(undo->chord)}});
  } else {
    t.explanation = tr_text("prompt.delete_page.text");
  }
  t.buttons.primary = tr_text("prompt.cancel");
  t.buttons.extras = {tr_text("prompt.delete_page.delete")};
  return t;
}

BodyAnswer delete_page_prompt_answer(DialogButtonResult clicked, std::uint64_t page, std::vector<AppAction>& actions) {
  switch (clicked.kind) {
    case DialogButtonResult::Kind::Extra:
      actions.push_back(make_action<ActionTag::DeletePage>(page));
      return BodyAnswer::Answered;
    case DialogButtonResult::Kind::Primary: return BodyAnswer::Cancelled;
    default: return BodyAnswer::None;
  }
}

void host_delete_page_prompt(ModalPresenter& presenter, const UiContext& context,
                             std::optional<DeletePagePrompt>& prompt, const BindingList& bindings,
                             std::vector<AppAction>& actions) {
  if (!prompt) return;
  const DeletePagePrompt shown = *prompt;
  const float width = modal_min_width(presenter.screen_width(), 320.0f);
  const ModalResult r = presenter.present({kDeletePageModalId, width, true}, [&] {
    return delete_page_prompt_answer(draw_prompt_body(context, delete_page_prompt_text(shown, bindings), width),
                                     shown.page, actions);
  });
  if (host_outcome(r) != HostOutcome::Keep) prompt.reset();
}

namespace {

std::string mode_label(std::uint8_t mode) {
  switch (mode) {
    case 1: return std::string(tr("mode.vector.label"));
    case 2: return std::string(tr("mode.animation.label"));
    default: return std::string(tr("mode.illustration.label"));
  }
}

}  // namespace

PromptText mode_switch_prompt_text(const ModeSwitchPrompt& prompt) {
  const std::string label = mode_label(prompt.mode);
  PromptText t;
  if (prompt.mode == 2) {
    t.title = tr_text("prompt.mode.animation_title");
    t.explanation = tr_args("prompt.mode.animation_text", {{"name", prompt.document}});
  } else {
    t.title = tr_args("prompt.mode.title", {{"mode", label}});
    t.explanation = tr_args("prompt.mode.text", {{"name", prompt.document}, {"mode", label}});
  }
  t.buttons.primary = tr_args("prompt.mode.new", {{"mode", label}});
  t.buttons.extras = {tr_text(prompt.mode == 2 ? "prompt.mode.convert" : "prompt.mode.switch")};
  t.buttons.secondary = tr_text("prompt.cancel");
  return t;
}

ModeSwitchAnswer mode_switch_prompt_answer(DialogButtonResult clicked, const ModeSwitchPrompt& prompt,
                                           std::vector<AppAction>& actions) {
  switch (clicked.kind) {
    case DialogButtonResult::Kind::Primary:
      actions.push_back(make_action<ActionTag::OpenNewDocumentDialog>(
          payload::U8x2{prompt.mode, static_cast<std::uint8_t>(prompt.dont_ask)}));
      return {BodyAnswer::Answered, false};
    case DialogButtonResult::Kind::Extra:
      actions.push_back(make_action<ActionTag::SwitchMode>(prompt.mode));
      return {BodyAnswer::Answered, prompt.dont_ask};
    case DialogButtonResult::Kind::Secondary:
      return {BodyAnswer::Cancelled, false};
    case DialogButtonResult::Kind::None:
      break;
  }
  return {};
}

bool host_mode_switch_prompt(ModalPresenter& presenter, const UiContext& context,
                             std::optional<ModeSwitchPrompt>& prompt, std::vector<AppAction>& actions) {
  if (!prompt) return false;
  const float width = modal_min_width(presenter.screen_width(), 380.0f);
  bool store = false;
  const ModalResult r = presenter.present({kModePromptModalId, width, true}, [&] {
    const PromptText text = mode_switch_prompt_text(*prompt);
    dialog_heading(context, text.title);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width, 1.0f));
    ImGui::TextUnformatted(text.explanation.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::Checkbox(tr_text("prompt.mode.dont_ask").c_str(), &prompt->dont_ask);
    ImGui::Dummy(ImVec2(0, 10));
    const ModeSwitchAnswer a = mode_switch_prompt_answer(dialog_button_row(context, text.buttons), *prompt, actions);
    store = a.store_dont_ask;
    return a.answer;
  });
  if (host_outcome(r) != HostOutcome::Keep) prompt.reset();
  return store && r.answer == BodyAnswer::Answered;
}

void host_welcome_back_prompt(ModalPresenter& presenter, const UiContext& context,
                              std::optional<WelcomeBackPrompt>& prompt, std::vector<AppAction>& actions) {
  if (!prompt) return;
  const WelcomeBackPrompt shown = *prompt;
  const float width = modal_min_width(presenter.screen_width(), 320.0f);
  const ModalResult r = presenter.present({kWelcomeBackModalId, width, true}, [&] {
    dialog_heading(context, tr("prompt.welcome_back.title"));
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextWrapped("%s", tr_text("prompt.welcome_back.text").c_str());
    ImGui::Dummy(ImVec2(0, 6));
    ImFont* semibold = context.font(FontFamily::Semibold, kTextBody);
    if (semibold) ImGui::PushFont(semibold);
    ImGui::TextUnformatted(shown.name.c_str());
    if (semibold) ImGui::PopFont();
    ImGui::PushStyleColor(ImGuiCol_Text,
                          ImGui::ColorConvertU32ToFloat4(straight_color(ui_palette(context).text_weak_color)));
    ImGui::TextWrapped("%s", shown.path.string().c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 14));
    DialogButtons buttons;
    buttons.primary = tr_text("prompt.welcome_back.open");
    buttons.secondary = tr_text("prompt.welcome_back.start_blank");
    switch (dialog_button_row(context, buttons).kind) {
      case DialogButtonResult::Kind::Primary:
        actions.push_back(make_action<ActionTag::OpenRecent>(shown.path));
        return BodyAnswer::Answered;
      case DialogButtonResult::Kind::Secondary:
        return BodyAnswer::Answered;
      default:
        return BodyAnswer::None;
    }
  });
  if (host_outcome(r) != HostOutcome::Keep) prompt.reset();
}

OverwriteTexts overwrite_prompt_texts(const OverwritePrompt& p) {
  OverwriteTexts t;
  if (p.sequence) {
    t.title = tr_text("prompt.overwrite.sequence_title");
    t.first_line = tr_args(*p.sequence == 1 ? "prompt.overwrite.sequence_one" : "prompt.overwrite.sequence_many",
                           {{"count", std::to_string(*p.sequence)}});
    t.sequence_note = tr_args("prompt.overwrite.sequence_note", {{"name", p.existing}});
    t.question = tr_text("prompt.overwrite.sequence_question");
    t.confirm = tr_text("prompt.overwrite.sequence_replace");
  } else {
    t.title = tr_text("prompt.overwrite.title");
    t.first_line = tr_args("prompt.overwrite.exists", {{"name", p.existing}});
    t.question = tr_text("prompt.overwrite.question");
    t.confirm = tr_text("prompt.overwrite.replace");
  }
  return t;
}

OverwriteAnswer draw_overwrite_prompt(const UiContext& context, const OverwritePrompt& prompt) {
  const OverwriteTexts t = overwrite_prompt_texts(prompt);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float width = modal_min_width(viewport->Size.x, 360.0f);
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  OverwriteAnswer answer = OverwriteAnswer::None;
  const std::string title = t.title + "###overwrite_prompt";
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
    ImGui::Dummy(ImVec2(width, 4));
    ImFont* big = context.font(FontFamily::Proportional, 14.0f);
    if (big) ImGui::PushFont(big);
    ImGui::TextWrapped("%s", t.first_line.c_str());
    if (big) ImGui::PopFont();
    const ImVec4 weak = ImGui::ColorConvertU32ToFloat4(straight_color(ui_palette(context).text_weak_color));
    if (t.sequence_note) {
      ImGui::Dummy(ImVec2(0, 2));
      ImGui::TextWrapped("%s", t.sequence_note->c_str());
    }
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::PushStyleColor(ImGuiCol_Text, weak);
    ImGui::TextWrapped("%s", prompt.folder.string().c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::TextUnformatted(t.question.c_str());
    ImGui::Dummy(ImVec2(0, 8));
    DialogButtons buttons;
    buttons.primary = t.confirm;
    buttons.secondary = tr_text("prompt.cancel");
    const DialogButtonResult clicked = dialog_button_row(context, buttons);
    if (clicked.kind == DialogButtonResult::Kind::Primary) answer = OverwriteAnswer::Replace;
    if (clicked.kind == DialogButtonResult::Kind::Secondary) answer = OverwriteAnswer::Cancel;
  }
  ImGui::End();
  return answer;
}

PromptFrame present_prompt(ModalPresenter& presenter, const UiContext& context, std::uint64_t id, float width_cap,
                           const PromptText& text) {
  PromptFrame frame;
  const float width = modal_min_width(presenter.screen_width(), width_cap);
  const ModalResult r = presenter.present({id, width, true}, [&] {
    frame.clicked = draw_prompt_body(context, text, width);
    return frame.clicked.kind == DialogButtonResult::Kind::None ? BodyAnswer::None : BodyAnswer::Answered;
  });
  frame.dismissed = r.dismissed;
  return frame;
}

PromptText discard_timelapse_prompt_text(bool recording) {
  PromptText t;
  t.title = tr_text("prompt.timelapse.discard_title");
  t.explanation = tr_text(recording ? "prompt.timelapse.discard_recording" : "prompt.timelapse.discard_text");
  t.buttons.primary = tr_text("prompt.timelapse.keep");
  t.buttons.extras = {tr_text("prompt.timelapse.discard")};
  return t;
}

void discard_timelapse_prompt_actions(DialogButtonResult clicked, std::vector<AppAction>& actions) {
  if (clicked.kind == DialogButtonResult::Kind::Extra) actions.push_back(make_action<ActionTag::DeleteTimelapse>());
}

void host_discard_timelapse_prompt(ModalPresenter& presenter, const UiContext& context, std::optional<bool>& open,
                                   std::vector<AppAction>& actions) {
  if (!open) return;
  const PromptFrame f =
      present_prompt(presenter, context, kDiscardTimelapseModalId, 320, discard_timelapse_prompt_text(*open));
  discard_timelapse_prompt_actions(f.clicked, actions);
  if (f.ended()) open.reset();
}

PromptText finishing_work_prompt_text(std::string_view waiting_for) {
  PromptText t;
  t.title = tr_text("prompt.finishing.title");
  t.explanation = tr_args("prompt.finishing.text", {{"work", waiting_for}});
  t.buttons.primary = tr_text("prompt.finishing.cancel_quit");
  return t;
}

void host_finishing_work_prompt(ModalPresenter& presenter, const UiContext& context,
                                const std::optional<std::string>& waiting_for, std::vector<AppAction>& actions) {
  if (!waiting_for) return;
  if (present_prompt(presenter, context, kFinishingWorkModalId, 340, finishing_work_prompt_text(*waiting_for)).ended())
    actions.push_back(make_action<ActionTag::CancelQuit>());
}

PromptText rasterize_text_prompt_text() {
  PromptText t;
  t.title = icon_label(icon::kWarning, tr("prompt.rasterize_text.title"));
  t.explanation = tr_text("prompt.rasterize_text.text");
  t.buttons.primary = tr_text("prompt.rasterize");
  t.buttons.secondary = tr_text("prompt.cancel");
  return t;
}

void host_rasterize_text_prompt(ModalPresenter& presenter, const UiContext& context, bool& open,
                                std::vector<AppAction>& actions) {
  if (!open) return;
  const PromptFrame f = present_prompt(presenter, context, kRasterizeTextModalId, 380, rasterize_text_prompt_text());
  if (f.clicked.kind == DialogButtonResult::Kind::Primary) actions.push_back(make_action<ActionTag::RasterizeTextLayer>());
  if (f.ended()) open = false;
}

PromptText pen_hint_prompt_text() {
  PromptText t;
  t.title = icon_label(0xE3AC, tr("prompt.pen.title"));
  // The desktop's tablet driver feeds pressure through X input on this system.
  t.explanation = tr_text("prompt.pen.text");
  t.buttons.primary = tr_text("prompt.pen.got_it");
  return t;
}

void host_pen_hint_prompt(ModalPresenter& presenter, const UiContext& context, bool& open,
                          std::vector<AppAction>& actions) {
  if (!open) return;
  if (present_prompt(presenter, context, kPenHintModalId, 380, pen_hint_prompt_text()).ended()) {
    open = false;
    actions.push_back(make_action<ActionTag::DismissInkNotice>());
  }
}

PromptText vector_layer_prompt_text(std::string_view message) {
  PromptText t;
  t.title = icon_label(icon::kBezierCurve, tr("prompt.vector_layer.title"));
  t.explanation = std::string(message);
  t.buttons.primary = tr_text("prompt.rasterize");
  t.buttons.primary_hover = tr_text("prompt.vector_layer.hover");
  t.buttons.secondary = tr_text("prompt.ok");
  return t;
}

void host_vector_layer_prompt(ModalPresenter& presenter, const UiContext& context,
                              std::optional<std::string>& message, std::vector<AppAction>& actions) {
  if (!message) return;
  const PromptFrame f = present_prompt(presenter, context, kVectorLayerModalId, 380, vector_layer_prompt_text(*message));
  vector_layer_prompt_actions(f.clicked, actions);
  if (f.ended()) message.reset();
}

void vector_layer_prompt_actions(DialogButtonResult clicked, std::vector<AppAction>& actions) {
  if (clicked.kind == DialogButtonResult::Kind::Primary)
    actions.push_back(AppAction{ActionTag::RasterizeVectorLayer, std::monostate{}});
}

PromptText timelapse_start_prompt_text(const TimelapseStartPrompt& prompt) {
  constexpr char32_t kGlyph = 0xE3EE;
  PromptText t;
  if (prompt.existing_frames) {
    t.title = icon_label(kGlyph, tr("prompt.timelapse.continue_title"));
    t.explanation = tr_args(*prompt.existing_frames == 1 ? "prompt.timelapse.continue_text_one" : "prompt.timelapse.continue_text",
                            {{"count", std::to_string(*prompt.existing_frames)}});
    t.buttons.primary = tr_text("prompt.continue");
  } else {
    t.title = icon_label(kGlyph, tr("prompt.timelapse.record_title"));
    t.explanation = tr_text("prompt.timelapse.record_text");
    t.buttons.primary = tr_text("prompt.timelapse.record");
  }
  t.buttons.secondary = tr_text("prompt.timelapse.not_now");
  return t;
}

void host_timelapse_start_prompt(ModalPresenter& presenter, UiContext& context,
                                 std::optional<TimelapseStartPrompt>& prompt, std::vector<AppAction>& actions) {
  if (!prompt) return;
  const PromptText text = timelapse_start_prompt_text(*prompt);
  const float width = modal_min_width(presenter.screen_width(), 360);
  DialogButtonResult clicked;
  const ModalResult r = presenter.present({kTimelapseStartModalId, width, true}, [&] {
    dialog_heading(context, text.title);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(width, 1.0f));
    ImGui::TextUnformatted(text.explanation.c_str());
    ImGui::PopTextWrapPos();
    // The size and the watermark can be set before recording starts.
    ImGui::Dummy(ImVec2(0, 8));
    timelapse_recording_panel(context, prompt->recording, actions);
    watermark_section(context, prompt->watermark, true, actions);
    ImGui::Dummy(ImVec2(0, 14));
    clicked = dialog_button_row(context, text.buttons);
    return clicked.kind == DialogButtonResult::Kind::None ? BodyAnswer::None : BodyAnswer::Answered;
  });
  if (clicked.kind == DialogButtonResult::Kind::Primary) actions.push_back(make_action<ActionTag::StartTimelapse>());
  if (clicked.kind != DialogButtonResult::Kind::None || r.dismissed) prompt.reset();
}

std::string export_loss_title(const ExportLossPrompt& prompt) {
  if (prompt.export_sets) return tr_text("prompt.export_sets.title");
  return tr_args("prompt.export_loss.title", {{"format", prompt.format}});
}

void draw_export_loss_prompt(UiContext& context, const ExportLossPrompt& prompt, std::vector<AppAction>& actions) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float width = modal_min_width(viewport->Size.x, 400.0f);
  // Centred on every frame: the first frames measure the wrapped lines at the wrong width, and
  // a position taken then would leave the window where that tall first measure put it.
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const std::string title = export_loss_title(prompt) + "###export_loss_prompt";
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
    // A few frames more while it sizes itself around its wrapped lines: nothing else asks for
    // the redraws that take it from its first measure to its size.
    if (ImGui::IsWindowAppearing()) context.repaint().request_settle_frames(3);
    ImGui::Dummy(ImVec2(width, 4));
    ImFont* big = context.font(FontFamily::Proportional, 14.0f);
    if (big) ImGui::PushFont(big);
    if (prompt.export_sets)
      ImGui::TextWrapped("%s", tr_text("prompt.export_sets.heading").c_str());
    else
      ImGui::TextUnformatted(tr_text("prompt.export_loss.heading").c_str());
    if (big) ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 6));
    for (const std::string& loss : prompt.losses) {
      ImGui::TextUnformatted("\xE2\x80\xA2");
      ImGui::SameLine();
      ImGui::TextWrapped("%s", loss.c_str());
    }
    ImGui::Dummy(ImVec2(0, 6));
    if (prompt.offer_flatten) {
      ImGui::TextWrapped("%s", tr_text("prompt.export_loss.flatten_offer").c_str());
      ImGui::Dummy(ImVec2(0, 6));
    }
    ImGui::PushStyleColor(ImGuiCol_Text,
                          ImGui::ColorConvertU32ToFloat4(straight_color(ui_palette(context).text_weak_color)));
    ImGui::TextUnformatted(tr_text(prompt.export_sets ? "prompt.export_sets.question" : "prompt.export_loss.footer").c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 8));
    DialogButtons buttons;
    buttons.primary = tr_text(prompt.offer_flatten ? "prompt.export_loss.keep_vectors"
                              : prompt.export_sets ? "prompt.ok"
                                                   : "prompt.continue");
    buttons.secondary = tr_text("prompt.cancel");
    if (prompt.offer_flatten) buttons.extras = {tr_text("prompt.export_loss.flatten")};
    const DialogButtonResult clicked = dialog_button_row(context, buttons);
    if (clicked.kind == DialogButtonResult::Kind::Extra) actions.push_back(make_action<ActionTag::FlattenExport>());
    if (clicked.kind == DialogButtonResult::Kind::Primary) actions.push_back(make_action<ActionTag::ConfirmExport>());
    if (clicked.kind == DialogButtonResult::Kind::Secondary) actions.push_back(make_action<ActionTag::CancelExport>());
  }
  ImGui::End();
}

}  // namespace quoril
