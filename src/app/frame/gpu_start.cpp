#include "app/frame/gpu_start.h"

#include "app/app.h"
#include "app/live_document.h"
#include "app/animation/frame_cache.h"
#include "app/book/book_host.h"
#include "app/canvas/canvas_reset.h"
#include "app/canvas/sharp_view_host.h"
#include "app/animation/timeline_host.h"
#include "app/frame/surface_config.h"
#include "diagnostics/gpu_fault_mailbox.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"
#include "canvas/tile_residency.h"

namespace quoril {

namespace {

template <typename T>
std::span<const std::uint8_t> bytes_of(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(value)};
}

}  // namespace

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
  // The window holds full-size composite pixels only around what its view shows.
  gpu_side->compositor->close_follows_view = true;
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

}  // namespace quoril
