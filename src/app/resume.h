// The first Ready: the main window (hidden, 1280 x 800, at least 480 x 360) with its GPU
// surface and pen input, shown once the App exists; the first command-line argument queued
// for opening. And the frame drawn on each redraw until the canvas and interface exist.
#pragma once

#include "app/app_shell.h"

namespace quoril {

void resume_app(AppShell& shell, EventLoop& loop);
FrameOutcome update_frame(AppShell& shell, EventLoop& loop);
ShellServices program_services();

}  // namespace quoril
