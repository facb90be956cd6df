// The App's side of the Watermark window: whether it is up, and the preview texture of the
// chosen image, made again only when the chosen path changes (a failed image is not retried
// until then).
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/app_parts.h"
#include "ui/commands/app_action.h"
#include "ui/dialogs/watermark_window.h"
#include "ui/gui/gui_renderer.h"

namespace quoril {

struct App;

struct AppWatermarkWindow {
  bool open = false;
  // The preview of the chosen image and the path it was made for.
  std::optional<std::filesystem::path> built_for;
  WatermarkPreviewImage::State state = WatermarkPreviewImage::State::None;
  UiTexture texture;
};

// Inside the interface frame, while the window is open: the preview refreshed, then the window.
void draw_watermark_window(EffectsPart& app, AppWatermarkWindow& window, std::vector<AppAction>& actions);

}  // namespace quoril
