// Quitting and the pending-open queue, as the event loop uses them: answering the windowing
// layer's waiting terminate request, starting the program's own quit, and the files queued
// for opening. Documents cannot be opened yet, so a queued file is reported and dropped
// rather than kept (a kept one would block every later quit).
#pragma once

#include "app/app_shell.h"

namespace quoril {

// Whether the App may quit now (no unsaved work).
bool request_quit(AppShell& shell);
// Answers a waiting terminate request with yes, or ends the loop when none waits.
void run_shutdown_sequence(AppShell& shell, EventLoop& loop);
// Answers a waiting terminate request with no.
void cancel_pending_quit(AppShell& shell, EventLoop& loop);
// The program decided to quit on its own.
void quit_application(AppShell& shell, EventLoop& loop);

void queue_pending_open(AppShell& shell, PendingOpen request);
void open_pending_files(AppShell& shell);
void show_main_window_if_requested(AppShell& shell);

}  // namespace quoril
