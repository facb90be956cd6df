// The filter dialog over the active layer of the live document: the Filter menu's filters
// and the Image menu's destructive adjustments, and Repeat Last Filter.
//
// Opening it keeps the layer's tiles aside and starts a preview session on a worker thread.
// Each finished preview is shown by giving the layer the previewed tiles (never recorded in
// the undo history), and the layer's live effects are drawn again from them; Cancel gives the
// layer back the very tiles it had; Apply filters the kept pixels once more at full quality on
// the worker, with a progress bar and Cancel, and then installs the result as one undo step.
// While something is selected, the filter reaches only the selection and only the tiles it
// touches change. While the dialog is open or a filter is being applied, the dispatcher holds
// document actions back; a document switch, save or close settles it as a Cancel first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handles.h"
#include "app/app_parts.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct App;
struct FilterHost;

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
void open_filter_dialog(EffectsPart& app, const FilterOpenRequest& request);
// A dialog is open or a filter is being applied.
bool filter_dialog_open(const EffectsPart& app);

// The filter's name in the interface language ("Filter" for no kind), as its dialog's title.
std::string filter_shown_name(std::optional<std::uint8_t> kind);
// Applies the dialog's filter as one undo step and closes it, waiting for the work (the
// dialog's OK does the same without waiting); false when nothing was open.
bool apply_filter_dialog(App& app);
// Gives the layer its tiles back and closes the dialog (also while a filter is being applied).
void cancel_filter_dialog(EffectsPart& app);
// Applies the last filter applied (its settings, without a dialog) to the active layer.
// Nothing happens before the first filter, or while a dialog is open.
void repeat_last_filter(EffectsPart& app);
bool has_last_filter(const EffectsPart& app);
// Once a frame: takes the newest finished preview or the finished result and draws the dialog
// window (or the progress of a repeated filter). Its buttons apply or cancel directly.
void filter_dialog_frame(App& app, std::vector<AppAction>& actions);

// Waits for the preview in flight and shows it (tests).
void settle_filter_preview(EffectsPart& app);

// The progress of work running on a worker thread as the window shows it, the same for a
// filter's final pass and for other long work (a fill): a bar with its label and Cancel.
// The row goes inside the current window; true when Cancel was pressed.
bool work_progress_row(float progress, std::string_view label);
// The row in a window of its own titled `title` (an ImGui label: "Name###id"), centred over
// the main viewport when it appears; true when Cancel was pressed.
bool work_progress_window(std::string_view title, float progress, std::string_view label);

}  // namespace quoril
