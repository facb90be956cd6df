// The small window an export shows while it runs: what it is doing ("Exporting frame 3 of
// 24"), a progress bar and Cancel. It sits at the bottom centre of the window and does not
// block the canvas, which shows each frame as it is written. An image export shows it too,
// under its own title and without a bar when it cannot tell a fraction.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

class UiContext;

struct AnimationExportWindowView {
  std::string_view progress;  // the current step's text
  float fraction = 0.0f;      // 0..1
  std::string_view title;     // empty: the animation export's
  bool bar = true;
  std::optional<ActionTag> cancel = ActionTag::CancelAnimationExport;  // none: no Cancel (too late)
};

// Pushes `cancel` when Cancel is clicked.
void animation_export_window(UiContext& context, const AnimationExportWindowView& view, std::vector<AppAction>& actions);

}  // namespace quoril
