/*
 * Checks the canvas's window surface in two ways: placement arithmetic compared with pixel
 * numbers, and surface state driven on a test device with headless surfaces instead of a window.
 * The device tests share one fixture, whose mailbox receives the faults that the surface functions
 * report. Taking a fault empties the mailbox, so the order of the takes and the pending checks
 * matters.
 */
#include "canvas/window_surface.h"
#include "platform/gpu/gpu.h"
#include "platform_gpu/headless_device.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <thread>

using namespace quoril;

namespace {

// A surface already configured at 64 by 32, with the mailbox kept beside it so that a test can
// read what is posted through `ws.fault_sink`.
struct SurfaceFixture {
  std::shared_ptr<GpuFaultMailbox> mailbox = std::make_shared<GpuFaultMailbox>();
  WindowSurface ws;

  explicit SurfaceFixture(std::shared_ptr<gpu::Device> dev) {
    ws.device = std::move(dev);
    ws.fault_sink = {mailbox, {}};
    ws.label = "main";
    ws.configuration.width = 64;
    ws.configuration.height = 32;
    ws.surface = gpu::Surface::create_headless(64, 32);
    // Comes last because it uses the device and the configuration filled in above.
    ws.surface->configure(*ws.device, ws.configuration);
  }
};

// Makes a factory whose surface claims just `caps`, so a test can withhold one capability at a
// time. The lambda holds its own copy, since the argument is gone by the time the factory runs.
SurfaceFactory headless_with(gpu::SurfaceCapabilities caps) {
  return [caps] {
    return std::expected<std::shared_ptr<gpu::Surface>, std::string>(
        gpu::Surface::create_headless(64, 32, caps));
  };
}

}  // namespace

// At scale 1 the margins take 356 pixels of the width and 92 of the height, so 1356 by 592 leaves
// 1000 by 500. The quad fills 0.96 of the tighter side: a 1000 by 2000 canvas becomes 480 high
// there, hence 240 wide. Scale 2 doubles the margins, and a window smaller than them gets a 1 by 1
// viewport, not a negative one.
TEST(WindowSurface, CanvasFitsTheViewportByTheTighterSide) {
  struct Case {
    const char* name;
    uint32_t w, h;
    float scale;
    CanvasSize canvas;
    std::array<float, 4> viewport;
    float quad_w, quad_h;  // in pixels
  };
  const Case cases[] = {
      {"tall canvas, wide viewport", 1356, 592, 1, {1000, 2000}, {52, 64, 1000, 500}, 240, 480},
      {"wide canvas, tall viewport", 556, 1092, 1, {2000, 1000}, {52, 64, 200, 1000}, 192, 96},
      {"window smaller than margins", 300, 80, 1, {100, 100}, {52, 64, 1, 1}, 0.96f, 0.96f},
      {"zero canvas side counts as 1", 1356, 592, 1, {0, 0}, {52, 64, 1000, 500}, 480, 480},
      {"scale 2", 2712, 1184, 2, {100, 100}, {104, 128, 2000, 1000}, 960, 960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = fit_main_canvas(c.w, c.h, c.scale, c.canvas);
    EXPECT_EQ(l.viewport, c.viewport);
    // The last two placement values are half extents in NDC, which spans 2 across the window, so
    // multiplying by the window's side gives the quad's full side in pixels.
    EXPECT_NEAR(l.placement[2] * c.w, c.quad_w, 1e-3);
    EXPECT_NEAR(l.placement[3] * c.h, c.quad_h, 1e-3);
    // Centre of the viewport in NDC, y up.
    EXPECT_NEAR(l.placement[0], 2 * (c.viewport[0] + c.viewport[2] / 2) / c.w - 1, 1e-5);
    EXPECT_NEAR(l.placement[1], 1 - 2 * (c.viewport[1] + c.viewport[3] / 2) / c.h, 1e-5);
    EXPECT_EQ(l.vertices[2], 0.0f);           // left-bottom u
    EXPECT_EQ(l.vertices[3], 1.0f);           // left-bottom v
    EXPECT_LT(l.vertices[1], l.vertices[9]);  // bottom below top
  }
}

// The interface's canvas area between wide docks: the document fits inside it, centred on
// it, not on the window.
TEST(WindowSurface, FitsTheCanvasInsideTheInterfacesArea) {
  const std::array<float, 4> area{360, 60, 600, 500};
  const auto l = fit_canvas_in_area(1280, 800, area, {2000, 1200});
  EXPECT_EQ(l.viewport, area);
  EXPECT_NEAR(l.placement[2] * 1280, 576, 1e-3);  // 0.96 of the area's width, half extent in NDC
  // Width is the tighter side: 576 * 1200 / 2000 = 345.6, below the 480 that the height would
  // allow.
  EXPECT_NEAR(l.placement[3] * 800, 345.6, 1e-3);
  // NDC back to pixels: the area's centre is 360 + 600 / 2 = 660 and 60 + 500 / 2 = 310, while the
  // window's would be 640 and 400.
  EXPECT_NEAR((l.placement[0] + 1) * 0.5 * 1280, 660, 1e-3);
  EXPECT_NEAR((1 - l.placement[1]) * 0.5 * 800, 310, 1e-3);
}

TEST(WindowSurface, ResizeReconfiguresAndWritesTheQuad) {
  auto dev = quoril::testing::shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  SurfaceFixture f(dev);
  auto vb =
      dev->create_buffer({"canvas quad", 64, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  // A zero side gives no layout and must leave the old configuration in place.
  EXPECT_FALSE(resize_main_surface(f.ws, 0, 500, 1, {100, 100}, vb).has_value());
  EXPECT_EQ(f.ws.configuration.width, 64u);
  const auto layout = resize_main_surface(f.ws, 1356, 592, 1, {1000, 2000}, vb);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(f.ws.configuration.width, 1356u);
  // Read from the surface itself, which shows that it was reconfigured and not just
  // `ws.configuration` edited.
  EXPECT_EQ(f.ws.surface->configuration()->height, 592u);
  EXPECT_FALSE(take_gpu_fault(*f.mailbox).has_value());
}

TEST(WindowSurface, ColourContract) {
  auto dev = quoril::testing::shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  SurfaceFixture f(dev);
  EXPECT_TRUE(check_surface_color_contract(f.ws, f.ws.configuration).has_value());

  gpu::SurfaceConfiguration plain = f.ws.configuration;
  plain.format = gpu::TextureFormat::Bgra8Unorm;
  EXPECT_EQ(verify_surface_color_contract(f.ws, plain).error(),
            "the OpenGL presentation surface format Bgra8Unorm is not BGRA8 sRGB");

  // sRGB writes switched off behind the program's back: verification fails and reports,
  // the next reconfiguration sets it back.
  glDisable(GL_FRAMEBUFFER_SRGB);
  EXPECT_EQ(
      verify_surface_color_contract(f.ws, f.ws.configuration).error(),
      "OpenGL source color contract failed: attached=true matches_srgb=false extended_range=false");
  recheck_surface_color(f.ws);
  // Empties the mailbox, so the last check on it below sees only what the reconfiguration might
  // add.
  const auto fault = take_gpu_fault(*f.mailbox);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->kind, GpuFaultKind::SurfaceColorContract);
  // `rfind` from position 0 tests for a prefix.
  EXPECT_EQ(fault->detail.rfind("main surface color contract failed: OpenGL source", 0), 0u);
  reconfigure_surface(f.ws);
  EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
  EXPECT_TRUE(verify_surface_color_contract(f.ws, f.ws.configuration).has_value());
  EXPECT_FALSE(take_gpu_fault(*f.mailbox).has_value());

  std::string off_thread;
  // The join ends the thread before `off_thread` is read.
  std::thread([&] { off_thread = probe_layer_color_state(f.ws, false).error(); }).join();
  EXPECT_EQ(off_thread, "OpenGL source color contract setup must run on the main thread");
}

TEST(WindowSurface, ReplacementSurfaces) {
  auto dev = quoril::testing::shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  SurfaceFixture f(dev);
  f.ws.configuration.present_mode = gpu::PresentMode::AutoNoVsync;
  // Holding the old surface keeps its address from being reused, so comparing pointers below is
  // meaningful.
  const auto old = f.ws.surface;
  using gpu::CompositeAlphaMode;
  using gpu::PresentMode;
  using gpu::TextureFormat;
  const TextureFormat srgb = TextureFormat::Bgra8UnormSrgb;

  // Only the format is unsuitable here; the next two cases each empty one other list, so each
  // message has a single cause.
  auto no_format = create_window_surface(
      f.ws, headless_with(
                {{TextureFormat::Rgba8Unorm}, {PresentMode::Fifo}, {CompositeAlphaMode::Opaque}}));
  EXPECT_EQ(no_format.error().message(),
            "replacement surface does not support active format Bgra8UnormSrgb");
  EXPECT_EQ(f.ws.surface, old);
  auto no_modes =
      create_window_surface(f.ws, headless_with({{srgb}, {}, {CompositeAlphaMode::Opaque}}));
  EXPECT_EQ(no_modes.error().message(), "replacement surface exposes no present mode");
  auto no_alpha = create_window_surface(f.ws, headless_with({{srgb}, {PresentMode::Fifo}, {}}));
  EXPECT_EQ(no_alpha.error().message(), "replacement surface exposes no alpha mode");
  auto failed = create_window_surface(f.ws, [] {
    return std::expected<std::shared_ptr<gpu::Surface>, std::string>(std::unexpected("no display"));
  });
  EXPECT_EQ(failed.error().message(), "create_surface: no display");
  EXPECT_EQ(f.ws.surface, old);
  // None of the four failures may have touched the configuration.
  EXPECT_EQ(f.ws.configuration.present_mode, PresentMode::AutoNoVsync);

  // Without the configured present mode, FIFO is taken.
  ASSERT_TRUE(create_window_surface(
      f.ws, headless_with({{srgb}, {PresentMode::Fifo}, {CompositeAlphaMode::Opaque}})));
  EXPECT_NE(f.ws.surface, old);
  EXPECT_EQ(f.ws.configuration.present_mode, PresentMode::Fifo);

  // A factory's own failure is neither reported nor posted, unlike a surface that was made but
  // refused.
  EXPECT_FALSE(report_surface_recreation_failure(f.ws.fault_sink, "main", failed.error()));
  EXPECT_FALSE(take_gpu_fault(*f.mailbox).has_value());
  EXPECT_TRUE(report_surface_recreation_failure(f.ws.fault_sink, "reference", no_modes.error()));
  // Must run before the take, while the validation fault is still in the mailbox.
  EXPECT_TRUE(has_pending_gpu_fault(f.ws) == false);  // validation faults do not count
  auto v = take_gpu_fault(*f.mailbox);
  EXPECT_EQ(v->kind, GpuFaultKind::Validation);
  EXPECT_EQ(v->detail,
            "reference surface recreation failed: replacement surface exposes no present mode");
  SurfaceReplaceError contract{SurfaceReplaceError::ColorContract{"bad"}};
  EXPECT_TRUE(report_surface_recreation_failure(f.ws.fault_sink, "main", contract));
  EXPECT_TRUE(has_pending_gpu_fault(f.ws));
  EXPECT_EQ(take_gpu_fault(*f.mailbox)->detail, "main surface color contract failed: bad");
}
