// The graphics-stopped state: once the GPU can no longer be trusted the program draws nothing
// more, keeps every document in memory and asks what to do: write emergency recovery copies
// of all modified work and quit, quit without new copies, or keep the session open without
// drawing. Copies are written from the CPU-held tiles of the abandoned tile store; no GPU
// read-back is tried. Nothing leads back to drawing within the process.
#pragma once

#include <cstdint>
#include <string>

#include "app/frame/app_shell.h"

namespace quoril {

struct RecoveryCopyCounts {
  std::uint64_t saved = 0;
  std::uint64_t failed = 0;
  std::uint64_t recordings_omitted = 0;
  std::uint64_t gpu_only_tiles = 0;
};

void enter_graphics_stopped_state(AppShell& shell, GpuFault fault);
// Shows the three-way dialog and carries out the choice; nothing once a quit was chosen. A quit
// asked by SIGTERM or SIGINT asks nothing: the copies are written and the program ends, unless
// a copy failed, when the result dialog offers to keep the session open.
void show_graphics_stopped_dialog(AppShell& shell, EventLoop& loop);
RecoveryCopyCounts save_recovery_copies(AppShell& shell);
std::string graphics_stopped_message(GpuFaultKind kind);
// The result dialog's text; `keep_open_offered` tells whether "Keep Open" joins "Quit Quoril".
std::string recovery_result_message(const RecoveryCopyCounts& counts);
bool recovery_result_offers_keep_open(const RecoveryCopyCounts& counts);
void quit_after_graphics_stop(AppShell& shell, EventLoop& loop);
void keep_session_after_graphics_stop(AppShell& shell, EventLoop& loop);

}  // namespace quoril
