#include "app/frame/app_gpu.h"

#include "app/animation/frame_cache.h"
#include "app/book/book_host.h"
#include "app/panels/timeline_host.h"
#include "app/canvas/sharp_view_host.h"
#include "app/canvas/canvas_touch_host.h"

#include "app/app.h"
#include "app/live_document.h"
#include "app/frame/frame.h"
#include "app/frame/surface_config.h"
#include "app/documents/canvas_preparation.h"
#include "canvas/tile_residency.h"
#include "color/adjustments/compositor_adjustment.h"
#include "common/environment.h"
#include "diagnostics/gpu_fault_mailbox.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"

namespace quoril {

namespace {

template <typename T>
std::span<const std::uint8_t> bytes_of(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(value)};
}

}  // namespace

void prepare_main_window_gl() { gpu::set_sdl_gl_attributes(); }

std::expected<void, std::string> create_app_gpu(CanvasPart& app) {
  SDL_Window* window = sdl_window_of(app.main_window);
  auto context = gpu::create_sdl_gl_context(window);
  if (!context) return std::unexpected(context.error());
  auto device = gpu::Device::create(std::move(*context));
  if (!device) return std::unexpected(device.error());
  app.device = *device;
  app.faults = std::make_shared<GpuFaultMailbox>();
  std::weak_ptr<WindowHandle> weak_window = app.main_window;
  GpuFaultSink sink{app.faults, [weak_window] {
                      if (WindowRef window = weak_window.lock()) request_window_redraw(window);
                    }};
  gpu::connect_fault_sink(*app.device, sink);

  auto gpu_side = std::make_unique<AppGpu>();
  gpu_side->owns_device = true;
  gpu_side->surface.device = app.device;
  gpu_side->surface.fault_sink = sink;
  gpu_side->surface.label = "main";
  const PixelSize size = window_inner_size(app.main_window);
  gpu_side->surface.configuration = main_surface_configuration(size.width, size.height);
  auto made = create_window_surface(gpu_side->surface, [window]() { return gpu::Surface::create_for_sdl_window(window); });
  if (!made) return std::unexpected(made.error().message());

  app.store = make_gpu_tile_store(app.device, cache_page_budget());
  auto compositor = create_compositor(app.device, app.store);
  if (!compositor) return std::unexpected(compositor.error());
  gpu_side->compositor = std::move(*compositor);
  gpu_side->lookup = create_color_lookup_set(*app.device);
  gpu_side->quad_vertices = app.device->create_buffer(
      {"canvas quad", 64, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  gpu_side->quad_indices = app.device->create_buffer(
      {"canvas quad indices", 12, gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  app.device->queue().write_buffer(gpu_side->quad_indices, 0, bytes_of(indices));
  app.gpu = std::move(gpu_side);
  return reset_canvas_for_document(app, 1, 1);
}

std::expected<void, std::string> rebuild_canvas_bind_groups(AppCore& app) {
  AppGpu& g = *app.gpu;
  const Compositor& c = *g.compositor;
  if (!c.composite) {  // still awaited: the canvas area shows the backdrop
    if (g.view) drop_canvas_view_groups(*g.view);
    return {};
  }
  if (!g.view) {
    auto made = build_canvas_view_binding(*app.device, g.surface.configuration.format, c.levels,
                                          c.pipelines.linear_sampler, c.pipelines.nearest_sampler, g.lookup);
    if (!made) return std::unexpected(made.error());
    g.view = std::move(*made);
  } else {
    rebind_canvas_view(*app.device, *g.view, c.levels, c.pipelines.linear_sampler, c.pipelines.nearest_sampler,
                       g.lookup);
  }
  g.vertices_uploaded = false;
  return {};
}

bool canvas_view_bound(const AppCore& app) {
  return app.gpu && app.gpu->compositor && app.gpu->view &&
         canvas_groups_current(*app.gpu->view, app.gpu->compositor->composite);
}

std::expected<void, std::string> reset_canvas_for_document(CanvasPart& app, std::uint32_t width,
                                                           std::uint32_t height) {
  drop_touch_color_sample(app);  // it shows the canvas that goes now
  AppGpu& g = *app.gpu;
  auto made = std::exchange(g.made_composite, nullptr);
  // A texture the window would stop for is made on the storage worker meanwhile.
  std::shared_ptr<gpu::TextureAllocation> allocation;
  if (!made && composite_pauses_to_allocate(width, height))
    allocation = allocate_composite_off_thread(app, width, height);
  if (allocation) {
    reset_canvas_awaiting(*g.compositor, width, height, std::move(allocation));
    app.canvas_preparation.texture_asked = std::chrono::steady_clock::now();
  } else {
    reset_canvas(*g.compositor, width, height, std::move(made));
  }
  app.canvas_needs_composite = true;
  return rebuild_canvas_bind_groups(app);
}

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
  if (!app.gpu || width == 0 || height == 0) return;
  app.gpu->surface.configuration.width = width;
  app.gpu->surface.configuration.height = height;
  reconfigure_surface(app.gpu->surface);
  app.gpu->vertices_uploaded = false;
}

void destroy_app_gpu(BookPart& app) {
  app.frame.reset();
  drop_sharp_view(app);  // its worker joined, its texture gone before the device
  // A quit while a new canvas's texture is allocated: dropped before the device, which waits
  // for its worker and frees what it made.
  app.canvas_preparation.composite_allocation.reset();
  drop_book_page_switch(app);  // so is a Book page's
  // The frames composited ahead of playback stop before the documents go: their workers hold
  // copies of the layers' tiles.
  if (app.timeline) clear_frame_cache(timeline_frame_cache(app));
  // Documents hold tiles, and tiles hold slots of the store's pages on the device.
  app.live.reset();
  app.tabs.clear();
  const bool owns_device = app.gpu && app.gpu->owns_device;
  app.gpu.reset();
  app.store.reset();
  // Closed here, on the main thread, whoever still holds it: a tile kept by any worker (an
  // open, a Home picture, an export) holds the store and so the device, and the thread that
  // drops the last one must not be the one that ends the GL context.
  if (app.device && owns_device) app.device->close();
  if (app.device) app.device->process_deferred_releases();
  app.device.reset();
}

MainCanvasLayout fit_document_canvas(std::uint32_t surface_width, std::uint32_t surface_height,
                                     std::uint32_t canvas_width, std::uint32_t canvas_height,
                                     const std::optional<std::array<float, 4>>& area) {
  const CanvasSize canvas{canvas_width, canvas_height};
  if (area && (*area)[2] >= 1.0f && (*area)[3] >= 1.0f)
    return fit_canvas_in_area(surface_width, surface_height, *area, canvas);
  return fit_main_canvas(surface_width, surface_height, 1.0f, canvas);
}

ViewState canvas_view_transform(std::uint32_t surface_width, std::uint32_t surface_height, std::uint32_t canvas_width,
                                std::uint32_t canvas_height, const CanvasViewState& view,
                                const std::optional<std::array<float, 4>>& area) {
  const MainCanvasLayout fitted =
      fit_document_canvas(surface_width, surface_height, canvas_width, canvas_height, area);
  const float w = static_cast<float>(surface_width == 0 ? 1 : surface_width);
  const float h = static_cast<float>(surface_height == 0 ? 1 : surface_height);
  ViewState t;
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

std::shared_ptr<const std::vector<std::uint8_t>> app_composite_pixels(DocumentsPart& app) {
  if (!app.live || !app.gpu || !app.gpu->compositor) return nullptr;
  // The same inputs as the screen: a composite without them would also leave the recomposited
  // tiles on screen without their adjustments until the next edit.
  const DocumentLayers& layers = app.live->content.layers_state;
  const AdjustmentMap adjustments = adjustment_map_of(layers);
  CompositeInputs inputs;
  inputs.adjustments = &adjustments;
  return shared_composite_pixels(*app.gpu->compositor, layers, inputs);
}

}  // namespace quoril
