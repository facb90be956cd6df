// The commands the application core carries out itself: opening, saving, tabs and quitting.
// They stand in for the action table's document and shell actions until it exists; keys
// and menus raise them into App::commands, and the frame runs them in order.
#pragma once

#include <cstdint>

namespace quoril {

struct AppCommand {
  enum class Kind : std::uint8_t {
    Open,
    Save,
    SaveAs,
    CloseActiveTab,
    ActivateTab,        // index
    NextTab,
    PreviousTab,
    SaveAndCloseTab,    // tab id
    DiscardTab,         // tab id
    CancelQuit,
    Quit,
    Undo,
    Redo,
  };
  Kind kind = Kind::Save;
  std::uint64_t value = 0;  // the tab index or id the kind names
};

}  // namespace quoril
