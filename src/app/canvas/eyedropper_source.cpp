#include "app/canvas/eyedropper_source.h"

#include <algorithm>

#include "app/app.h"
#include "app/app_gpu.h"
#include "app/canvas/canvas_view_input.h"
#include "app/live_document.h"
#include "canvas/compositor.h"
#include "document/canvas_raster.h"
#include "tiles/tile_store.h"
#include "document/color_sample.h"
#include "ui/commands/localisation.h"
#include "ui/tools/tool_settings.h"

namespace quoril {

std::optional<EyedropperSource> capture_eyedropper_source(App& app, bool report) {
  settle_canvas_paint(app);
  if (!app.live || !app.store || tile_store_fault(*app.store)) return std::nullopt;
  const LoadedDocument& doc = app.live->content;
  if (app.canvas_asks.app_tool_settings(app).eyedropper_sample_merged) {
    if (!app.gpu || !app.gpu->compositor) return std::nullopt;
    auto pixels = app_composite_pixels(app);
    if (!pixels) {
      if (report)
        show_status(app, std::string(tr("status.pick_color_failed.title")), std::string(tr("status.pick_color_failed.text")), false);
      return std::nullopt;
    }
    return EyedropperSource{std::move(pixels), false};
  }
  const auto& layers = doc.layers_state;
  if (layers.active_layer >= layers.layers.size()) return std::nullopt;
  auto pixels = read_grid_pixels(app.store, layers.layers[layers.active_layer].tiles, doc.width, doc.height);
  if (!pixels) return std::nullopt;
  return EyedropperSource{std::make_shared<const std::vector<std::uint8_t>>(std::move(*pixels)), true};
}

std::optional<Rgb8> sample_eyedropper_source(App& app, const EyedropperSource& source, std::array<float, 2> at) {
  if (!source.pixels || !app.live) return std::nullopt;
  const auto& doc = app.live->content;
  if (doc.width == 0 || doc.height == 0) return std::nullopt;
  const auto x = std::min<std::uint32_t>(std::uint32_t(std::max(at[0], 0.0f)), doc.width - 1);
  const auto y = std::min<std::uint32_t>(std::uint32_t(std::max(at[1], 0.0f)), doc.height - 1);
  return sample_average_color(*source.pixels, doc.width, doc.height, x, y, app.canvas_asks.app_tool_settings(app).eyedropper_radius,
                              source.premultiplied ? PixelForm::Premultiplied : PixelForm::Straight);
}

}  // namespace quoril
