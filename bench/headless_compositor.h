// The GPU benches' device: a headless OpenGL context (the software renderer where the
// machine has no GPU), its tile store and a compositor on it; none without OpenGL 4.5.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>

#include "canvas/compositor.h"
#include "canvas/tile_residency.h"

namespace quoril::bench {

struct HeadlessCompositor {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<TileStore> store;
  std::unique_ptr<Compositor> compositor;
};

inline std::optional<HeadlessCompositor> headless_compositor() {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto ctx = gpu::create_headless_gl_context();
  if (!ctx) return std::nullopt;
  auto dev = gpu::Device::create(std::move(*ctx));
  if (!dev) return std::nullopt;
  HeadlessCompositor h;
  h.device = *dev;
  h.store = make_gpu_tile_store(h.device, kDefaultCachePages);
  auto comp = create_compositor(h.device, h.store);
  if (!comp) return std::nullopt;
  h.compositor = std::move(*comp);
  return h;
}

}  // namespace quoril::bench
