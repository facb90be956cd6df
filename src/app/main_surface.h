// The main window's GPU device and presentation surface, and the frame drawn into it until
// the canvas and interface exist: the surface cleared to the backdrop colour and presented.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/frame_pacer.h"

namespace quoril {

struct App;

// Brings up the GL device and the surface on the App's main window (an SDL window made
// after prepare_main_window_gl()). The error text names what failed.
std::expected<void, std::string> create_main_surface(App& app);
// Call before creating the window that will hold the GL context.
void prepare_main_window_gl();
void resize_main_surface(App& app, std::uint32_t width, std::uint32_t height);
FrameOutcome present_cleared_frame(App& app);

}  // namespace quoril
