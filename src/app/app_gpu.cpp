/*
 * Keeps the canvas on screen in step with the window surface, the compositor's current result and
 * the document's view. The state shared here is the gpu object of AppCore: the binding functions
 * replace or rebind its view, and both they and a surface resize clear vertices_uploaded, because
 * the quad's corners depend on the canvas and the surface alike. The placement functions only
 * compute, going from the fitted quad to the full mapping. The live-page functions read the open
 * document's layers and have a plain empty result without one.
 */
#include "app/app_gpu.h"

#include "app/app.h"
#include "app/live_document.h"
#include "canvas/canvas_view.h"
#include "canvas/tile_residency.h"
#include "color/adjustments/compositor_adjustment.h"
#include "common/environment.h"
#include "diagnostics/gpu_fault_mailbox.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"

namespace quoril {

void prepare_main_window_gl() { gpu::set_sdl_gl_attributes(); }

// If the first build fails, the view stays empty, so canvas_view_bound remains false and the next
// bind_canvas_view tries again. An existing view is rebound in place.
std::expected<void, std::string> rebuild_canvas_bind_groups(AppCore& app) {
  AppGpu& g = *app.gpu;
  Compositor& c = *g.compositor;
  if (!c.reduced) {  // still awaited: the canvas area shows the backdrop
    if (g.view) drop_canvas_view_groups(*g.view);
    return {};
  }
  refresh_held_map(c);
  const CloseViews close = close_views_of(c);
  if (!g.view) {
    auto made = build_canvas_view_binding(*app.device, g.surface.configuration.format, c.levels,
                                          c.pipelines.linear_sampler, c.pipelines.nearest_sampler, g.lookup, close);
    if (!made) return std::unexpected(made.error());
    g.view = std::move(*made);
  } else {
    rebind_canvas_view(*app.device, *g.view, c.levels, c.pipelines.linear_sampler, c.pipelines.nearest_sampler,
                       g.lookup, close);
  }
  g.vertices_uploaded = false;
  return {};
}

bool canvas_view_bound(const AppCore& app) {
  return app.gpu && app.gpu->compositor && app.gpu->view &&
         canvas_groups_current(*app.gpu->view, *app.gpu->compositor);
}

// Having no GPU state or compositor yet counts as success, and groups that are already current
// return early, so repeated calls cost little.
std::expected<void, std::string> bind_canvas_view(AppCore& app) {
  if (!app.gpu || !app.gpu->compositor) return {};
  if (canvas_view_bound(app)) return {};
  return rebuild_canvas_bind_groups(app);
}

std::shared_ptr<gpu::TextureAllocation> allocate_composite_off_thread(AppCore& app, std::uint32_t width,
                                                                      std::uint32_t height) {
  if (!app.device || !app.gpu) return nullptr;
  return app.device->allocate_texture_off_thread(composite_texture_desc(width, height));
}

void resize_app_surface(AppCore& app, std::uint32_t width, std::uint32_t height) {
  // A minimised window can report a side of 0; the last size then stays in force.
  if (!app.gpu || width == 0 || height == 0) return;
  app.gpu->surface.configuration.width = width;
  app.gpu->surface.configuration.height = height;
  reconfigure_surface(app.gpu->surface);
  app.gpu->vertices_uploaded = false;
}

MainCanvasLayout fit_document_canvas(std::uint32_t surface_width, std::uint32_t surface_height,
                                     std::uint32_t canvas_width, std::uint32_t canvas_height,
                                     const std::optional<std::array<float, 4>>& area) {
  const CanvasSize canvas{canvas_width, canvas_height};
  // An area under one pixel wide or high counts as not laid out: {0, 40, 0.5, 600} falls through
  // to the default margins.
  if (area && (*area)[2] >= 1.0f && (*area)[3] >= 1.0f)
    return fit_canvas_in_area(surface_width, surface_height, *area, canvas);
  return fit_main_canvas(surface_width, surface_height, 1.0f, canvas);
}

ViewState canvas_view_transform(std::uint32_t surface_width, std::uint32_t surface_height, std::uint32_t canvas_width,
                                std::uint32_t canvas_height, const CanvasViewState& view,
                                const std::optional<std::array<float, 4>>& area) {
  const MainCanvasLayout fitted =
      fit_document_canvas(surface_width, surface_height, canvas_width, canvas_height, area);
  // A side of 0 counts as 1, so the pan divisions below stay finite.
  const float w = static_cast<float>(surface_width == 0 ? 1 : surface_width);
  const float h = static_cast<float>(surface_height == 0 ? 1 : surface_height);
  ViewState t;
  // Clip space spans 2 units, so on a surface 1000 pixels wide a pan of 50 moves the quad by 2 *
  // 50 / 1000 = 0.1. The y term is subtracted because the pan grows downwards while clip space
  // grows upwards.
  t.pan_x = fitted.placement[0] + 2.0f * view.pan_x / w;
  t.pan_y = fitted.placement[1] - 2.0f * view.pan_y / h;
  t.half_extent_x = fitted.placement[2] * view.zoom;
  t.half_extent_y = fitted.placement[3] * view.zoom;
  // The mapping turns counter-clockwise (y up) for a positive angle.
  t.rotation = -view.turn.view_rotation;
  t.flip_horizontal = view.turn.view_mirrored_h;
  t.flip_vertical = view.turn.view_mirrored_v;
  t.view_width = surface_width;
  t.view_height = surface_height;
  t.canvas_width = canvas_width;
  t.canvas_height = canvas_height;
  return t;
}

void lay_over_live_page(DocumentsPart& app, std::span<std::uint8_t> rgba) {
  if (app.live) lay_over_document_page(rgba, app.live->content.layers_state);
}

std::uint64_t live_page_key(const DocumentsPart& app) {
  if (!app.live) return 0;
  const DocumentLayers& layers = app.live->content.layers_state;
  // The colour is widened before the shift, so its top bits survive, and the mixing mode takes the
  // low byte: colour 0xFFFFFFFF with mode 1 gives 0xFFFFFFFF01.
  return std::uint64_t{layers.page_color} << 8 | std::uint64_t(layers.color_mixing);
}

std::shared_ptr<const std::vector<std::uint8_t>> app_composite_pixels(DocumentsPart& app) {
  if (!app.live || !app.gpu || !app.gpu->compositor) return nullptr;
  // The same inputs as the screen: a composite without them would also leave the recomposited
  // tiles on screen without their adjustments until the next edit.
  const DocumentLayers& layers = app.live->content.layers_state;
  // The inputs hold only a pointer to this map, so it has to outlive the call below.
  const AdjustmentMap adjustments = adjustment_map_of(layers);
  CompositeInputs inputs;
  inputs.adjustments = &adjustments;
  return shared_composite_pixels(*app.gpu->compositor, layers, inputs);
}

}  // namespace quoril
