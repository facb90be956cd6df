// The native side of each interface run: the tabs and save status in the window title, and,
// only while the window has no interface of its own, the crash-recovery prompt, the pending
// notice and the close prompt as message boxes. Each box
// is answered before the frame goes on, so a notice holds back what comes after it, as the
// in-window modal does.
#pragma once

#include <optional>

#include "app/app_parts.h"
#include "app/app.h"
#include "ui/dialogs/prompts.h"

namespace quoril {

UiFrameOutput run_native_prompts(App& app);

// The backups the recovery prompt offers while it waits for the user's choice; none once
// chosen or when nothing is offered.
std::optional<RecoveryPromptEntries> offered_recovery_prompt(const DocumentsPart& app);

// "Quoril", or "Quoril - {tab title}[ •][ ({n}/{count})][ - {status}]".
std::string main_window_title(const App& app);

}  // namespace quoril
