// The filter dialog over the active layer of the live document: the Filter menu's filters
// and the Image menu's destructive adjustments.
//
// Opening it keeps the layer's tiles aside and starts a preview session on a worker thread.
// Each finished preview is shown by giving the layer a grid of the previewed pixels (never
// recorded in the undo history); Cancel gives the layer back the very tiles it had; Apply
// filters the kept pixels once more at full quality and installs them as one undo step.
// While the dialog is open, a change to the document by anything else closes it as a
// Cancel first (the dispatcher holds document actions back while it is open).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

struct App;
struct FilterDialogState;

struct FilterDialogDeleter {
  void operator()(FilterDialogState* state) const;
};

// The menu's request: the filter kind as the menus number it (4 Hue / Saturation .. 21 Edge
// Detect) and the values it starts with.
struct FilterOpenRequest {
  std::uint8_t kind = 0;
  std::array<float, 3> values{};
  std::uint8_t flag = 0;
  std::array<std::uint8_t, 3> color{};
};

// Opens the dialog, or says in the status line or a notice why the active layer cannot be
// filtered. A dialog already open is cancelled first.
void open_filter_dialog(App& app, const FilterOpenRequest& request);
bool filter_dialog_open(const App& app);
// Applies the dialog's filter as one undo step and closes it; false when nothing was open.
bool apply_filter_dialog(App& app);
// Gives the layer its tiles back and closes the dialog.
void cancel_filter_dialog(App& app);
// Once a frame: takes the newest finished preview and draws the dialog window. Its buttons
// apply or cancel directly.
void filter_dialog_frame(App& app, std::vector<AppAction>& actions);

// Waits for the preview in flight and shows it (tests).
void settle_filter_preview(App& app);

}  // namespace quoril
