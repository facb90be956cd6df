// GTK is started once for the process, on the main thread, by the first service that needs it
// (a file panel, the system clipboard), and kept.
#pragma once

#include <optional>
#include <string>

namespace quoril {

// Loads GTK and starts it; none when it runs, else why not (the library missing, or it could
// not open the display). Never sets the process locale: numbers would then be read and
// written in the user's form (a decimal comma) everywhere after it.
const std::optional<std::string>& gtk_start_failure();

// True when GTK runs.
inline bool gtk_started() { return !gtk_start_failure(); }

}  // namespace quoril
