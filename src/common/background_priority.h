// Long work that runs beside the window (a colour solve, an effect render of a large canvas)
// must not take the CPU the window needs to keep drawing. Such a worker lowers its own
// priority once at its start: with the CPU free it runs as fast as before, and when the window
// wants a core the scheduler gives it that core first.
#pragma once

namespace quoril {

// Lowers the calling thread's scheduling priority (its nice value, by ten). Nothing happens
// where the system refuses; the work then runs at the priority it had.
void lower_this_thread_priority();

// While playback has raised the window's threads, the nice value they had before (INT_MIN when
// they are not raised). A worker started meanwhile took the raised value from its starter; it
// lowers itself from the value the window had, so it still yields to the window once it is back.
void set_window_priority_base(int base);
int window_priority_base();

}  // namespace quoril
