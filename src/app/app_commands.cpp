#include "app/app_commands.h"

#include "app/app.h"
#include "app/live_document.h"
#include "app/canvas_view_input.h"
#include "app/document_open.h"
#include "app/document_save.h"
#include "app/document_tabs.h"

namespace quoril {

void execute_app_command(App& app, const AppCommand& command) {
  using Kind = AppCommand::Kind;
  settle_canvas_paint(app);  // an open stroke lands in the document before any command
  switch (command.kind) {
    case Kind::Open: open_document_command(app); break;
    case Kind::Save: save_current(app); break;
    case Kind::SaveAs: save_document_as(app); break;
    case Kind::CloseActiveTab:
      if (app.live) close_document_tab(app, app.active_tab);
      break;
    case Kind::ActivateTab: activate_document_tab(app, static_cast<std::size_t>(command.value)); break;
    case Kind::NextTab:
    case Kind::PreviousTab:
      if (app.tabs.size() > 1) {
        const std::size_t n = app.tabs.size();
        const std::size_t step = command.kind == Kind::NextTab ? 1 : n - 1;
        activate_document_tab(app, (app.active_tab + step) % n);
      }
      break;
    case Kind::SaveAndCloseTab: save_and_close_tab(app, command.value); break;
    case Kind::DiscardTab: discard_document_tab(app, command.value); break;
    case Kind::CancelQuit: cancel_quit(app); break;
    case Kind::Quit:
      if (request_quit(app)) app.quit_confirmed = true;
      break;
    case Kind::Undo: step_document_history(app, false); break;
    case Kind::Redo: step_document_history(app, true); break;
  }
  request_app_redraw(app);
}

std::optional<AppCommand> app_command_for_chord(const KeyInput& key, std::uint32_t modifiers) {
  using Kind = AppCommand::Kind;
  if (key.state != ElementState::Pressed || key.repeat) return std::nullopt;
  const std::uint32_t held = modifiers & (kModControl | kModCommand | kModShift | kModAlt);
  const bool control = held == kModControl || held == kModCommand;
  const bool control_shift = held == (kModControl | kModShift) || held == (kModCommand | kModShift);
  const std::string_view code = key.physical.code;
  if (control && code == "KeyS") return AppCommand{Kind::Save};
  if (control_shift && code == "KeyS") return AppCommand{Kind::SaveAs};
  if (control && code == "KeyZ") return AppCommand{Kind::Undo};
  if (control_shift && code == "KeyZ") return AppCommand{Kind::Redo};
  if (control && code == "KeyO") return AppCommand{Kind::Open};
  if (control && code == "KeyW") return AppCommand{Kind::CloseActiveTab};
  if (control && code == "KeyQ") return AppCommand{Kind::Quit};
  if ((control && code == "PageDown") || (control && code == "Tab")) return AppCommand{Kind::NextTab};
  if ((control && code == "PageUp") || (control_shift && code == "Tab")) return AppCommand{Kind::PreviousTab};
  return std::nullopt;
}

}  // namespace quoril
