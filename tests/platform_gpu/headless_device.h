// One headless GL device per test program (EGL surfaceless, Mesa's software renderer), and
// a small read-back helper. Tests that need the GPU skip when no such device can be made.
#pragma once

#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"
#include "support/shader_cache.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quoril::testing {

// Large storage a test lets go of waits for the next presented frame before the device's
// worker frees it, and a test without a window presents none: the next test on the device
// would find it outstanding, and its frames asking to be drawn again to let go of it. A frame
// presented here hands it on, and the wait for the worker leaves none.
inline void settle_large_releases(gpu::Device& device) {
  if (device.is_lost() || !device.on_main_thread()) return;
  device.process_deferred_releases();
  if (device.large_releases_outstanding() == 0) return;
  if (auto surface = gpu::Surface::create_headless(16, 16)) {
    gpu::SurfaceConfiguration config;
    config.width = config.height = 16;
    surface->configure(device, config);
    surface->present();
  }
  device.process_deferred_releases();
  for (const test::HangDeadline deadline; device.large_releases_outstanding() > 0 && deadline.left();)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::shared_ptr<gpu::Device>& shared_test_device();

// After every test of the program, whichever used the shared device.
struct SettleSharedDevice : ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (auto& device = shared_test_device()) settle_large_releases(*device);
  }
};

inline std::shared_ptr<gpu::Device>& shared_test_device() {
  static std::shared_ptr<gpu::Device> device = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettleSharedDevice);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    // The shaders these tests compile are the ones the programs the window tests start
    // compile: one folder for both, which a first run fills once.
    if (const std::string cache = test::shared_shader_cache(); !cache.empty())
      setenv("MESA_SHADER_CACHE_DIR", cache.c_str(), 0);
    auto ctx = gpu::create_headless_gl_context();
    if (!ctx) return std::shared_ptr<gpu::Device>();
    auto dev = gpu::Device::create(std::move(*ctx));
    if (!dev) return std::shared_ptr<gpu::Device>();
    // Any driver error during a test is a failure of that test.
    (*dev)->set_error_callback(
        [](GpuErrorKind, std::string_view text) { ADD_FAILURE() << "GL error: " << text; });
    return *dev;
  }();
  return device;
}

// A device of its own, for a test that gives its device up. Its context is current while it
// lives; afterwards the shared device's context is made current again.
struct FreshTestDevice {
  std::shared_ptr<gpu::Device> device;
  FreshTestDevice() {
    if (!shared_test_device()) return;
    auto ctx = gpu::create_headless_gl_context();
    if (!ctx) return;
    auto dev = gpu::Device::create(std::move(*ctx));
    if (dev) device = *dev;
  }
  ~FreshTestDevice() {
    device.reset();
    if (auto& shared = shared_test_device()) shared->context().make_current();
  }
};

#define QUORIL_REQUIRE_GPU(dev) \
  if (!(dev)) GTEST_SKIP() << "no headless OpenGL 4.5 device here"

// Reads a region of mip level 0 back as tightly packed rows.
inline std::vector<uint8_t> read_texture(gpu::Device& dev, const std::shared_ptr<gpu::Texture>& tex,
                                         uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  const uint32_t bpp = gpu::bytes_per_pixel(tex->format());
  const uint32_t row = (w * bpp + 255) / 256 * 256;
  auto buf = dev.create_buffer(
      {"test readback", uint64_t{row} * h, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  auto enc = dev.create_command_encoder();
  enc.copy_texture_to_buffer({tex, 0, {x, y, 0}}, {buf, {0, row, h}}, {w, h, 1});
  dev.queue().submit(enc.finish());
  EXPECT_TRUE(dev.poll_wait().has_value());
  auto mapped = buf->map_read(0, uint64_t{row} * h);
  std::vector<uint8_t> out(std::size_t{w} * bpp * h);
  if (!mapped) {
    ADD_FAILURE() << mapped.error();
    return out;
  }
  for (uint32_t r = 0; r < h; ++r)
    std::memcpy(out.data() + std::size_t{r} * w * bpp, mapped->data() + std::size_t{r} * row,
                std::size_t{w} * bpp);
  buf->unmap();
  return out;
}

}  // namespace quoril::testing
