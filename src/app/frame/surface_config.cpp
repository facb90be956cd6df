#include "app/frame/surface_config.h"

#include "common/environment.h"

namespace quoril {

gpu::SurfaceConfiguration main_surface_configuration(std::uint32_t width, std::uint32_t height) {
  gpu::SurfaceConfiguration config;
  config.format = gpu::TextureFormat::Bgra8UnormSrgb;
  config.width = width == 0 ? 1 : width;
  config.height = height == 0 ? 1 : height;
  config.present_mode = present_mode() == PresentMode::NoVsync ? gpu::PresentMode::AutoNoVsync
                                                               : gpu::PresentMode::Fifo;
  return config;
}

}  // namespace quoril
