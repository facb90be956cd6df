// The GPU side made when the main window opens and ended, with the documents' tiles, before
// the device closes.
#pragma once

#include <expected>
#include <string>

#include "app/app_gpu.h"
#include "app/app.h"

namespace quoril {

// The device, surface, fault hooks, tile store and canvas resources on the App's main
// window (made after prepare_main_window_gl). The error names what failed.
std::expected<void, std::string> create_app_gpu(CanvasPart& app);
// Drops every GPU object, the device last, before the window goes.
void destroy_app_gpu(BookPart& app);

}  // namespace quoril
