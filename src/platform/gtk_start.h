// GTK is started once for the process, on the main thread, by the first service that needs it
// (a file panel, the system clipboard), and kept.
#pragma once

namespace quoril {

// True when GTK runs (it could open the display). Never sets the process locale: numbers
// would then be read and written in the user's form (a decimal comma) everywhere after it.
bool gtk_started();

}  // namespace quoril
