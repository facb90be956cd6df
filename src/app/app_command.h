// The commands the application core carries out itself: opening, saving, tabs and quitting.
// The dispatcher's routes of those actions raise them into App::commands (app_commands.cpp),
// and the frame runs them in order.
#pragma once

#include <cstdint>
#include <memory>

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
  };
  Kind kind = Kind::Save;
  std::uint64_t value = 0;  // the tab index or id the kind names
};

// The App's action dispatcher with its routes (app_commands.cpp).
struct AppDispatch;
struct AppDispatchDeleter {
  void operator()(AppDispatch* dispatch) const;
};
using AppDispatchPtr = std::unique_ptr<AppDispatch, AppDispatchDeleter>;

}  // namespace quoril
