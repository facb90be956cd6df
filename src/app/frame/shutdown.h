// Quitting: the terminate handshake with the windowing layer's application bridge, the
// shutdown checks that run over several loop turns (background work allowed 3 seconds to
// stop, nothing unsaved, the preferences written), and the queue of files to open.
//
// The program never ends itself directly: a quit posts the application's terminate request,
// the bridge answers "later" and posts TerminateRequested, and the checks answer it with
// terminate-now or, with a notice that says why, cancel. One reply per terminate request: a
// second request while one waits is answered "later" by the bridge without a second event.
#pragma once

#include "app/frame/app_shell.h"

namespace quoril {

inline constexpr auto kShutdownWait = std::chrono::seconds(3);
inline constexpr auto kShutdownPoll = std::chrono::milliseconds(50);
// Once the quit is decided, the teardown after the event loop gets this long before the process
// ends regardless (platform/process_end.h): with the quit's own checks, a quit ends within 2 s
// on a loaded machine.
inline constexpr auto kQuitTeardownBudget = std::chrono::milliseconds(1000);

// The quit request of the documents: true when nothing unsaved holds the quit (else the
// walk over unsaved tabs starts).
bool request_quit(AppShell& shell);
// A terminate request that came from SIGTERM or SIGINT (end_signal.h): open prompts close and
// the shutdown checks keep every unsaved tab as a recovery snapshot instead of asking. Runs
// each loop pass and for each terminate request; true when it answered the waiting request.
bool act_on_end_signal(AppShell& shell, EventLoop& loop);
// One step of the shutdown sequence, while a terminate reply is pending.
void run_shutdown_checks(AppShell& shell, EventLoop& loop);
// Sends the answer to a waiting terminate request; false when none waits.
bool answer_waiting_terminate(AppShell& shell, EventLoop& loop, bool terminate);
// How long the teardown after a decided quit may take: kQuitTeardownBudget, or none while an
// image export still runs, which the teardown lets finish so its file is written.
std::optional<std::chrono::milliseconds> quit_teardown_budget(const AppShell& shell);
// Gives the quit up and answers a pending terminate request with cancel.
void abandon_quit(AppShell& shell, EventLoop& loop);
// Hands a quit that is ready on the program's side to the application.
void continue_quit_through_bridge(AppShell& shell, EventLoop& loop);
// Something holds a quit back: files to open, a window to bring forward, pending intents.
bool quit_held_back(const AppShell& shell);

void queue_pending_open(AppShell& shell, PendingOpen request);
// Opens the queued files one at a time while no notice, prompt or panel waits.
void open_pending_files(AppShell& shell);
// One queued path: refused with a notice when it is no regular file or lies in the recovery
// folder, else routed by its kind.
void open_requested_path(App& app, const std::filesystem::path& path);
void show_main_window_if_requested(AppShell& shell);

}  // namespace quoril
