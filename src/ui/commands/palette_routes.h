// The routes of the palette and shortcut actions of the shell handler: opening the palette,
// running a command by id, starring, and the keyboard shortcuts editor (open, close, start a
// capture, reset to the defaults).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/commands/dispatcher.h"
#include "ui/commands/key_chord.h"
#include "ui/commands/palette_model.h"

namespace quoril {

class PaletteRoutesHost : public CommandRunHost {
 public:
  virtual PaletteState& palette() = 0;
  virtual std::vector<std::string>& command_favorites() = 0;
  virtual BindingList& bindings() = 0;
  // The command waiting for a key capture, or none.
  virtual std::optional<CommandId>& shortcut_capture() = 0;
  virtual void set_shortcuts_editor_open(bool open) = 0;
};

void register_palette_routes(ActionRoutes& routes, PaletteRoutesHost& host);

}  // namespace quoril
