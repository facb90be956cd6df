// The interface run used until the in-window interface exists: the pending notice and the
// close prompt shown as native message boxes over the main window, and the tabs and save
// status shown in the window title. Each box is answered before the frame goes on, so a
// notice holds back what comes after it, as the in-window modal does.
#pragma once

#include "app/app.h"

namespace quoril {

UiFrameOutput run_native_prompts(App& app);

// "Quoril", or "Quoril - {tab title}[ •][ ({n}/{count})][ - {status}]".
std::string main_window_title(const App& app);

}  // namespace quoril
