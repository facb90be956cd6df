// A test gate on the quit's path: with QUORIL_QUIT_RECORD naming a file, each wait the quit
// makes (on a save, an export, a worker at exit), the question it stops at (a change unsaved)
// and the way the process then ends are added to that file as a line each, as is a worker
// coming to a test's hold. A window test reads them to see whether a quit waited on anything
// or asked, which on a loaded machine its length alone cannot tell.
#pragma once

#include <string_view>

namespace quoril {

// Adds `line` to the record, when one is asked for. Safe from any thread and on the way to
// _exit: it writes the file directly, through no stream and no lock.
void record_quit_step(std::string_view line);

}  // namespace quoril
