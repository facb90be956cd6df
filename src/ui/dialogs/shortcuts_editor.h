// The Keyboard Shortcuts editor: every bindable command with its chord, narrowed by a search
// text; a click on a chord starts its capture (the next key press, on the keyboard path,
// becomes the new chord); "Reset to Defaults" and "Close". A window of its own, not modal.
//
// The rows and their filter are plain functions; the window draws them and answers with
// actions (OpenShortcuts, CloseShortcuts, StartShortcutCapture, ResetShortcuts).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/commands/command_id.h"
#include "ui/commands/key_chord.h"

namespace quoril {

class UiContext;

struct ShortcutRow {
  CommandId command;
  std::string name;   // the command's shown name
  std::string chord;  // empty when the command has no chord
};

// One row per binding, in the binding list's order.
std::vector<ShortcutRow> shortcut_rows(const BindingList& bindings);
// The rows whose lower-cased name or chord holds the lower-cased query, or whose identifier
// holds it as typed; an empty query keeps every row. Order is kept.
std::vector<ShortcutRow> filter_shortcut_rows(const std::vector<ShortcutRow>& rows, std::string_view query);
// A binding cell's label: "Press a key…" while capturing, else the chord, or "-".
std::string shortcut_cell_label(const ShortcutRow& row, const std::optional<CommandId>& capture);

// The window for one frame while the editor is open (`search` is kept by the caller).
void shortcuts_editor_window(UiContext& context, const std::vector<ShortcutRow>& rows,
                             const std::optional<CommandId>& capture, std::string& search,
                             std::vector<AppAction>& actions);

}  // namespace quoril
