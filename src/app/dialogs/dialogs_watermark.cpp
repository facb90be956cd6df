/*
 * Draws the Watermark window while it is open and keeps a preview texture in step with the image
 * path in the settings. Each frame draw_watermark_window has refresh_preview settle the state and
 * texture first, then copies them with the canvas size into the window's input.
 */
#include "app/dialogs/dialogs_watermark.h"

#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "document_commands/canvas_resize.h"
#include "app/ui_access.h"
#include "io/raster/image_import.h"
#include "io/raster/watermark.h"

namespace quoril {

namespace {

using State = WatermarkPreviewImage::State;

// The chosen image as the preview shows it, loaded again only for another path.
void refresh_preview(EffectsPart& app, AppWatermarkWindow& w, const std::optional<std::filesystem::path>& path) {
  if (!path) {
    w.built_for.reset();
    w.state = State::None;
    w.texture = UiTexture{};
    return;
  }
  if (w.built_for && *w.built_for == *path) return;
  // Recorded before the load, so a file that fails to decode counts as handled and is not read
  // again every frame.
  w.built_for = *path;
  w.texture = UiTexture{};
  auto image = load_raster_image(*path);
  // The resize needs four bytes per pixel: a 100 x 50 image must bring at least 20000. Starting
  // the product in size_t keeps it from being computed in a narrower type.
  if (!image || image->width == 0 || image->height == 0 ||
      image->pixels.size() < std::size_t{image->width} * image->height * 4) {
    w.state = State::Failed;
    return;
  }
  const auto [tw, th] = watermark_thumbnail_size(image->width, image->height);
  const std::vector<std::uint8_t> thumb = resize_rgba_triangle(image->pixels, image->width, image->height, tw, th);
  w.texture = make_ui_texture(app, tw, th, thumb);
  w.state = w.texture ? State::Loaded : State::Failed;
}

}  // namespace

void draw_watermark_window(EffectsPart& app, AppWatermarkWindow& w, std::vector<AppAction>& actions) {
  if (!w.open) return;
  UiContext* ui = ui_host_context(app);
  if (!ui) return;
  WatermarkWindowInput in;
  in.settings = app.settings.watermark.value_or(WatermarkSettings{});
  refresh_preview(app, w, in.settings.path);
  if (const auto canvas = live_document_canvas(app)) {
    in.canvas_width = canvas->width;
    in.canvas_height = canvas->height;
  }
  in.image = {w.state, w.texture ? w.texture.id() : nullptr, w.texture.width(), w.texture.height()};
  bool open = true;
  watermark_window(*ui, in, open, actions);
  if (!open) {
    w.open = false;
    request_app_redraw(app);
  }
}

}  // namespace quoril
