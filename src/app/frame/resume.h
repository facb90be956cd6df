// The first Ready: the main window (hidden, 1280 x 800, at least 480 x 360) with its GPU
// side, pen input and the App, shown once the App exists; the preferences written once;
// the files named on the command line queued for opening. And the program's frame.
#pragma once

#include "app/frame/app_shell.h"

namespace quoril {

void resume_app(AppShell& shell, EventLoop& loop);
FrameOutcome update_frame(AppShell& shell, EventLoop& loop);
ShellServices program_services();

}  // namespace quoril
