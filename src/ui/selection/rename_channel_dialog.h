// The Rename Channel dialog: a new name for one saved selection channel. Rename (or Enter)
// pushes RenameSelectionChannel with the channel's id and the trimmed name; Cancel, Escape or
// a click outside close it with nothing renamed. A blank name keeps Rename disabled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialogs/prompts.h"

namespace quoril {

class UiContext;
struct AppAction;

struct RenameChannelDialogState {
  std::uint64_t channel = 0;  // the saved selection channel's id
  std::string name;           // the name being edited
  bool select_all_pending = true;
};

inline constexpr std::uint64_t kRenameChannelModalId = 0x51'6d'6f'64'00'00'02'02ull;

// One frame's rules: true when the dialog finished; a confirm with a non-blank name appends
// the rename action.
bool rename_channel_dialog_step(const RenameChannelDialogState& dialog, const NameDialogInput& input,
                                std::vector<AppAction>& actions);

// The dialog's body for one frame; true when it finished (renamed or cancelled).
bool rename_channel_dialog(const UiContext& ui, RenameChannelDialogState& dialog, std::vector<AppAction>& actions);

}  // namespace quoril
