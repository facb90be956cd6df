#pragma once

namespace quoril {

struct App;

// Takes the open or save panel's answer, once it has one, to the command that asked for it:
// the rooms that asked lie above the documents, so the answer is handed out here.
void poll_file_panel(App& app);

}  // namespace quoril
