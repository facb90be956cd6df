// The animation room's state beside the export job: the Export Animation dialog (its format
// while it is open and the format used last) and the audio player of the document in front.
// The dialog's options live in the settings (`anim_export`) and its range is the timeline's
// playback range, so closing it loses nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "app/animation/audio_player.h"
#include "ui/commands/app_action.h"

namespace quoril {

struct App;
class ActionRoutes;

struct AnimationHostState {
  std::optional<std::uint8_t> dialog_format;  // the dialog is open
  std::uint8_t last_format = 0;
  AudioPlayer audio;
  std::string export_status;  // the last export's outcome line, shown on the timeline bar
};

AnimationHostState& animation_host(AnimationPart& app);

// The Export Animation dialog for this frame, while it is open in Animation mode.
void draw_animation_dialogs(AnimationPart& app, std::vector<AppAction>& actions);

// OpenAnimationExport, CloseAnimationExport, SetExportFormat and SetAnimationExportOptions.
void register_animation_dialog_routes(AnimationPart& app, ActionRoutes& routes);

}  // namespace quoril
