// What the App draws into the main window's regions each frame: the panels' bodies, the
// tool strip, the tool options bar, the status bar, the timeline and the canvas overlay.
// Each region's drawing lives beside the state it shows; this file only routes to it.
#pragma once

#include "ui/main_ui.h"

namespace quoril {

struct App;

// The bodies for this frame; they refer to `app` and are used within the frame only.
FrameBodies app_frame_bodies(App& app);

}  // namespace quoril
