// The native side of each interface run: the tabs and save status in the window title, the
// crash-recovery prompt as a native message box, and, only while the window has no
// interface of its own, the pending notice and the close prompt as message boxes. Each box
// is answered before the frame goes on, so a notice holds back what comes after it, as the
// in-window modal does.
#pragma once

#include "app/app.h"

namespace quoril {

UiFrameOutput run_native_prompts(App& app);

// "Quoril", or "Quoril - {tab title}[ •][ ({n}/{count})][ - {status}]".
std::string main_window_title(const App& app);

}  // namespace quoril
