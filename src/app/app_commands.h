// Carrying out the application core's commands (open, save, tabs, quit) and the key chords
// that raise them.
#pragma once

#include <optional>

#include "app/app_command.h"
#include "platform/window_event.h"

namespace quoril {

struct App;

void execute_app_command(App& app, const AppCommand& command);

// The command a key chord stands for, before the interface's command table takes keys over.
std::optional<AppCommand> app_command_for_chord(const KeyInput& key, std::uint32_t modifiers);

}  // namespace quoril
