// SIGTERM and SIGINT ask the program to end from outside its window (a logout, a service
// manager, Ctrl+C in a terminal): nobody may be there to answer a prompt. SDL turns both into
// its quit event, which reaches the program as a terminate request; this watch tells such a
// request apart, so the quit keeps unsaved work as recovery snapshots instead of asking.
#pragma once

namespace quoril {

// Chains a handler in front of the one SDL installed for each signal. Call once, after SDL's
// event subsystem started; a signal SDL left at its default is not watched.
void watch_end_signals();
// True once for each watched signal received since the last call.
bool take_end_signal();

}  // namespace quoril
