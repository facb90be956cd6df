// When the connection to the X display breaks (the server ended, the session was cut off),
// Xlib ends the process from inside whichever call noticed it, and without a window nothing
// more can be saved or asked. The program gets one last say first: `last_words` runs once, on
// the main thread, must not touch the display or the GPU, and the process ends with status 1
// when it returns. Another thread that notices the loss waits for the main thread to end it.
#pragma once

namespace quoril {

// Call on the main thread once the display is open.
void watch_display_connection(void (*last_words)());
// A toolkit that installs its own handler when it starts (GTK does) is put behind ours again.
void rewatch_display_connection();

}  // namespace quoril
