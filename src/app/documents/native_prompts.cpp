#include "app/documents/native_prompts.h"
#include "app/live_document.h"
#include "app/documents/document_save.h"
#include "app/documents/recovery.h"
#include "ui/commands/localisation.h"

#include <SDL.h>
#include <fmt/format.h>

#include <array>

namespace quoril {

namespace {

SDL_Window* parent_of(const AppCore& app) { return app.main_window ? sdl_window_of(app.main_window) : nullptr; }

void show_notice_box(AppCore& app, const Notice& notice) {
  const std::string ok_text(tr("prompt.ok"));
  SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0,
                              ok_text.c_str()};
  const SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION, parent_of(app), notice.title.c_str(),
                                notice.body.c_str(), 1, &ok, nullptr};
  int pressed = 0;
  SDL_ShowMessageBox(&data, &pressed);
}

// Save, Cancel, Close without saving; Escape cancels.
void show_close_prompt(AppCore& app, const ClosePrompt& prompt, UiFrameOutput& out) {
  const std::string heading = tr_args("prompt.close.title", {{"name", prompt.title}});
  const std::string save(tr("prompt.close.save")), cancel(tr("prompt.cancel")), discard(tr("prompt.close.discard"));
  const std::string text(tr("prompt.close.text"));
  const std::array<SDL_MessageBoxButtonData, 3> buttons{{
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, save.c_str()},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, cancel.c_str()},
      {0, 2, discard.c_str()},
  }};
  const SDL_MessageBoxData data{SDL_MESSAGEBOX_WARNING, parent_of(app), heading.c_str(), text.c_str(),
                                static_cast<int>(buttons.size()), buttons.data(), nullptr};
  int pressed = 1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) pressed = 1;
  switch (pressed) {
    case 0: out.actions.push_back({AppCommand::Kind::SaveAndCloseTab, prompt.tab_id}); break;
    case 2: out.actions.push_back({AppCommand::Kind::DiscardTab, prompt.tab_id}); break;
    default: out.actions.push_back({AppCommand::Kind::CancelQuit, 0}); break;
  }
}

// Save a Copy, Overwrite, Cancel; Escape cancels.
void show_changed_file_prompt(App& app) {
  const ChangedFilePrompt prompt = *app.changed_file_prompt;
  const PromptText text = changed_file_prompt_text(prompt);
  const std::array<SDL_MessageBoxButtonData, 3> buttons{{
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, text.buttons.primary.c_str()},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, text.buttons.secondary->c_str()},
      {0, 2, text.buttons.extras.front().c_str()},
  }};
  const SDL_MessageBoxData data{SDL_MESSAGEBOX_WARNING, parent_of(app), text.title.c_str(), text.explanation.c_str(),
                                static_cast<int>(buttons.size()), buttons.data(), nullptr};
  int pressed = 1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) pressed = 1;
  answer_changed_file_prompt(app, pressed == 0   ? ChangedFileAnswer::SaveCopy
                                  : pressed == 2 ? ChangedFileAnswer::Overwrite
                                                 : ChangedFileAnswer::Cancel);
}

// Restore or discard; the box has no Escape button and a closed box asks again next frame.
void show_recovery_prompt(DocumentsPart& app, AppRecovery& recovery) {
  const std::optional<RecoveryPromptEntries> entries = offered_recovery_prompt(app);
  if (!entries) return;
  const PromptText text = recovery_prompt_text(*entries);
  const std::array<SDL_MessageBoxButtonData, 2> buttons{{
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 0, text.buttons.primary.c_str()},
      {0, 1, text.buttons.extras.front().c_str()},
  }};
  const SDL_MessageBoxData data{SDL_MESSAGEBOX_WARNING, parent_of(app), text.title.c_str(), text.explanation.c_str(),
                                static_cast<int>(buttons.size()), buttons.data(), nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) pressed = -1;
  if (pressed == 0) recovery.decision = RecoveryDecision::Restore;
  if (pressed == 1) recovery.decision = RecoveryDecision::Discard;
  request_app_redraw(app);
}

}  // namespace

std::optional<RecoveryPromptEntries> offered_recovery_prompt(const DocumentsPart& app) {
  if (!app.recovery || !app.recovery->prompt || app.recovery->decision || app.recovery->prompt->empty())
    return std::nullopt;
  RecoveryPromptEntries entries;
  for (const RecoveryCandidate& c : *app.recovery->prompt)
    entries.push_back({c.snapshot.extension() == ".quorilbook", c.source});
  return entries;
}

namespace {

// The status line beside the name, for as long as the status bar shows it (4 seconds, a
// problem 9): the title does not keep a line that no longer applies.
std::optional<std::string> shown_status_title(const App& app) {
  if (!app.status) return std::nullopt;
  if (app.status->stated_at) {
    const auto stay = std::chrono::seconds(app.status->warning ? 9 : 4);
    if (std::chrono::steady_clock::now() - *app.status->stated_at >= stay) return std::nullopt;
  }
  return app.status->title;
}

}  // namespace

std::string main_window_title(const App& app) {
  const std::optional<std::string> status = shown_status_title(app);
  if (const auto book = app.documents_asks.book_window_title(app)) {
    std::string title = fmt::format("Quoril - {}", *book);
    if (status) title += " - " + *status;
    return title;
  }
  if (!app.live || app.active_tab >= app.tabs.size()) return "Quoril";
  const DocumentTab& tab = app.tabs[app.active_tab];
  std::string title = fmt::format("Quoril - {}", tab.title);
  if (document_unsaved(*app.live)) title += " \u2022";
  if (app.tabs.size() > 1) title += fmt::format(" ({}/{})", app.active_tab + 1, app.tabs.size());
  if (status) title += " - " + *status;
  return title;
}

UiFrameOutput run_native_prompts(App& app) {
  UiFrameOutput out;
  if (app.main_window) {
    const std::string title = main_window_title(app);
    const char* shown = SDL_GetWindowTitle(sdl_window_of(app.main_window));
    if (!shown || title != shown) set_window_title(app.main_window, title);
  }
  // The file panel is modal: nothing else is asked while it is open.
  if (app.file_dialog) return out;
  // With the interface, notices and the close prompt are its own windows.
  const bool in_window = app.ui != nullptr;
  if (app.notice && !in_window) {
    const Notice notice = std::move(*app.notice);
    app.notice.reset();
    show_notice_box(app, notice);
    request_app_redraw(app);
    return out;
  }
  // With the interface, the recovery prompt is one of its modals.
  if (app.recovery && app.recovery->prompt && !app.recovery->decision) {
    if (app.recovery->prompt->empty()) {
      app.recovery->prompt.reset();
      app.recovery->pending = false;
    } else if (!in_window) {
      show_recovery_prompt(app, *app.recovery);
      return out;
    }
  }
  if (app.changed_file_prompt && !in_window && app.main_window) {
    show_changed_file_prompt(app);
    return out;
  }
  if (app.close_prompt && !in_window) {
    const ClosePrompt prompt = std::move(*app.close_prompt);
    app.close_prompt.reset();
    show_close_prompt(app, prompt, out);
  }
  return out;
}

}  // namespace quoril
