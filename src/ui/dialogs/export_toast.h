// The "Export complete" toast: a small window at the top right that names the written file,
// offers to show it in the file manager and closes itself 12 seconds after the export.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/system_open.h"

namespace quoril {

class UiContext;

struct ExportToastSlot {
  std::filesystem::path output;
  std::chrono::steady_clock::time_point finished_at;
};

enum class ToastAnswer : std::uint8_t { None, ShowOutput, Dismiss };

// True once at least 12 seconds have passed since the export, on the monotonic clock (a
// change of the wall clock neither keeps the toast up nor ends it early).
bool export_toast_expired(const ExportToastSlot& slot, std::chrono::steady_clock::time_point now);

// The label naming the file: "Saved {path}".
std::string export_toast_label(const ExportToastSlot& slot);

// What the host did this frame.
struct ToastStep {
  bool closed = false;
  // Ask for a frame after this delay, so the toast leaves on time without input.
  std::optional<std::chrono::milliseconds> repaint_after;
};

// The toast's rules for one frame, given what its window answered: "Show output" shows the
// file's folder (through the launcher) and closes; "Dismiss" or 12 seconds close; the slot
// is emptied when it closes.
ToastStep export_toast_step(std::optional<ExportToastSlot>& slot, ToastAnswer answer,
                            std::chrono::steady_clock::time_point now, const ProcessLauncher& launch);

// The toast's window in the current frame (300 points wide, 20 points in from the right
// and 135 down); answers the button used.
ToastAnswer draw_export_toast(const UiContext& context, const ExportToastSlot& slot);

// Both, for the frame: draws while the slot is filled and applies the rules.
ToastStep host_export_toast(UiContext& context, std::optional<ExportToastSlot>& slot,
                            std::chrono::steady_clock::time_point now, const ProcessLauncher& launch);

}  // namespace quoril
