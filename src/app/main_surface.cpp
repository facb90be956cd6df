#include "app/main_surface.h"

#include "app/app.h"
#include "common/environment.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"

namespace quoril {

namespace {

// The backdrop behind the canvas, a neutral dark grey.
constexpr gpu::Color kBackdrop{0.18, 0.18, 0.19, 1.0};

gpu::SurfaceConfiguration main_configuration(std::uint32_t width, std::uint32_t height) {
  gpu::SurfaceConfiguration config;
  config.format = gpu::TextureFormat::Bgra8UnormSrgb;
  config.width = width == 0 ? 1 : width;
  config.height = height == 0 ? 1 : height;
  config.present_mode = present_mode() == PresentMode::NoVsync ? gpu::PresentMode::AutoNoVsync
                                                                     : gpu::PresentMode::Fifo;
  return config;
}

}  // namespace

void prepare_main_window_gl() { gpu::set_sdl_gl_attributes(); }

std::expected<void, std::string> create_main_surface(App& app) {
  SDL_Window* window = sdl_window_of(app.main_window);
  auto context = gpu::create_sdl_gl_context(window);
  if (!context) return std::unexpected(context.error());
  auto device = gpu::Device::create(std::move(*context));
  if (!device) return std::unexpected(device.error());
  auto surface = gpu::Surface::create_for_sdl_window(window);
  if (!surface) return std::unexpected(surface.error());
  app.device = std::move(*device);
  app.surface = std::move(*surface);
  const PixelSize size = window_inner_size(app.main_window);
  app.surface->configure(*app.device, main_configuration(size.width, size.height));
  return {};
}

void resize_main_surface(App& app, std::uint32_t width, std::uint32_t height) {
  if (!app.surface || !app.device || width == 0 || height == 0) return;
  app.surface->configure(*app.device, main_configuration(width, height));
}

FrameOutcome present_cleared_frame(App& app) {
  if (!app.surface || !app.device) return {std::nullopt, kFrameNotShown};
  gpu::SurfaceTexture frame = app.surface->get_current_texture();
  switch (frame.status) {
    case gpu::SurfaceStatus::Success:
    case gpu::SurfaceStatus::Suboptimal: break;
    case gpu::SurfaceStatus::Timeout: return {std::nullopt, kFrameTimedOut};
    case gpu::SurfaceStatus::Occluded: return {std::nullopt, kFrameNotShown};
    case gpu::SurfaceStatus::Outdated:
    case gpu::SurfaceStatus::Lost: return {std::nullopt, kFrameRetry};
    case gpu::SurfaceStatus::Validation: return {std::nullopt, kFrameGpuFault};
  }
  gpu::CommandEncoder encoder = app.device->create_command_encoder();
  {
    gpu::RenderPass pass = encoder.begin_render_pass({"backdrop", frame.texture->create_view(), gpu::LoadOp::Clear, kBackdrop});
    pass.end();
  }
  app.device->queue().submit(encoder.finish());
  app.surface->present();
  return {std::nullopt, kFramePresented};
}

}  // namespace quoril
