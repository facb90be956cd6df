// When the connection to the X display breaks (the server ended, the session was cut off),
// Xlib ends the process from inside whichever call noticed it, and without a window nothing
// more can be saved or asked. The program gets one last say first: `last_words` runs once, on
// the main thread, must not touch the display or the GPU, and the process ends with status 1
// when it returns. Another thread that notices the loss (the tablet reader, on a connection
// of its own) waits there for good: the main thread's connection ends the process.
#pragma once

namespace quoril {

// Call on the main thread once the display is open.
void watch_display_connection(void (*last_words)());
// A toolkit that installs its own handler when it starts (GTK does) is put behind ours again.
void rewatch_display_connection();
// A thread other than the main one met a broken connection (it waits inside the handler for
// good): what owns that thread must not join it.
bool display_lost_off_main_thread();

}  // namespace quoril
