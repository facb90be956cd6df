#include "platform/gpu/gpu.h"
#include "platform/gpu/surface.h"
#include "platform_gpu/headless_device.h"
#include "support/wait_for.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

using namespace quoril;
using namespace quoril::gpu;
using quoril::testing::read_texture;
using quoril::testing::shared_test_device;

namespace {

std::shared_ptr<Texture> make_target(Device& dev, uint32_t w, uint32_t h, TextureFormat f,
                                     std::vector<TextureFormat> views = {}) {
  TextureDesc d;
  d.label = "test target";
  d.size = {w, h, 1};
  d.format = f;
  d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst |
            TextureUsage::TextureBinding;
  d.view_formats = std::move(views);
  return dev.create_texture(d);
}

void clear(Device& dev, const std::shared_ptr<TextureView>& view, Color c) {
  auto enc = dev.create_command_encoder();
  { auto pass = enc.begin_render_pass({"clear", view, LoadOp::Clear, c}); }
  dev.queue().submit(enc.finish());
}

const char* kTopHalfVs = R"(
// Covers NDC y from 0 to +1 only: the upper half of the target.
void main() {
  vec2 p[3] = vec2[3](vec2(-1.0, 0.0), vec2(3.0, 0.0), vec2(-1.0, 2.0));
  gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);
})";

// Colour from the immediates plus a uniform block bound at a dynamic offset.
const char* kColorFs = R"(
layout(std140, binding = 0) uniform Block { vec4 tint; };
out vec4 color;
void main() { color = imm[0] + tint; })";

}  // namespace

TEST(GpuDevice, ClearToLinearHalfStores188InSrgbTexture) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto tex = make_target(*dev, 4, 4, TextureFormat::Rgba8UnormSrgb);
  clear(*dev, tex->create_view(), {0.5, 0.5, 0.5, 1.0});
  const auto px = read_texture(*dev, tex, 0, 0, 4, 4);
  EXPECT_EQ(px[0], 188);
  EXPECT_EQ(px[1], 188);
  EXPECT_EQ(px[3], 255);
}

TEST(GpuDevice, RowZeroIsTopAndScissorLimitsDrawsButNotClears) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto tex = make_target(*dev, 8, 8, TextureFormat::Rgba8Unorm);
  auto view = tex->create_view();
  auto layout = dev->create_bind_group_layout(
      {"block", {{0, BindingType::UniformBuffer, true, std::nullopt}}});
  auto pipe = dev->create_render_pipeline({"top half",
                                           kTopHalfVs,
                                           kColorFs,
                                           {layout},
                                           16,
                                           std::nullopt,
                                           TextureFormat::Rgba8Unorm,
                                           std::nullopt});
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  // Two 256-byte slots: zero tint at offset 0, blue tint at offset 256.
  auto ubo = dev->create_buffer({"tints", 512, BufferUsage::Uniform | BufferUsage::CopyDst});
  std::array<float, 128> tints{};
  tints[64 + 2] = 1.0f;
  dev->queue().write_buffer(ubo, 0, {reinterpret_cast<const uint8_t*>(tints.data()), 512});
  auto group = dev->create_bind_group({"tints", layout, {{0, BufferBinding{ubo, 0, 16}}}});

  auto enc = dev->create_command_encoder();
  {
    auto pass = enc.begin_render_pass({"draw", view, LoadOp::Clear, {0, 1, 0, 1}});
    pass.set_pipeline(*pipe);
    const float red[4] = {1, 0, 0, 1};
    pass.set_immediates(0, {reinterpret_cast<const uint8_t*>(red), 16});
    const uint32_t offset = 256;
    pass.set_bind_group(0, group, {&offset, 1});
    pass.set_scissor_rect(0, 0, 4, 8);  // left half only
    pass.draw(3);
  }
  dev->queue().submit(enc.finish());
  const auto px = read_texture(*dev, tex, 0, 0, 8, 8);
  auto at = [&](int x, int y) {
    return std::array<uint8_t, 4>{px[(y * 8 + x) * 4], px[(y * 8 + x) * 4 + 1],
                                  px[(y * 8 + x) * 4 + 2], px[(y * 8 + x) * 4 + 3]};
  };
  EXPECT_EQ(at(0, 0), (std::array<uint8_t, 4>{255, 0, 255, 255}));  // top-left: drawn
  EXPECT_EQ(at(0, 7), (std::array<uint8_t, 4>{0, 255, 0, 255}));    // bottom: cleared only
  EXPECT_EQ(at(7, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));    // outside the scissor
}

TEST(GpuDevice, DroppedEncoderDoesNothing) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto tex = make_target(*dev, 2, 2, TextureFormat::Rgba8Unorm);
  auto view = tex->create_view();
  clear(*dev, view, {0, 0, 0, 0});
  {
    auto enc = dev->create_command_encoder();
    auto pass = enc.begin_render_pass({"dropped", view, LoadOp::Clear, {1, 1, 1, 1}});
  }
  dev->queue().submit(dev->create_command_encoder().finish());
  EXPECT_EQ(read_texture(*dev, tex, 0, 0, 2, 2), std::vector<uint8_t>(16, 0));
}

TEST(GpuDevice, ViewsTakeExtraFormatsAndLevelsWithFreshIds) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  TextureDesc d;
  d.size = {256, 100, 1};
  d.mip_level_count = 5;
  d.format = TextureFormat::Rgba8UnormSrgb;
  d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
  d.view_formats = {TextureFormat::Rgba8Unorm};
  auto tex = dev->create_texture(d);
  auto raw = tex->create_view({TextureFormat::Rgba8Unorm, 0, 1});
  auto level2 = tex->create_view({std::nullopt, 2, 1});
  EXPECT_NE(raw->id(), level2->id());
  EXPECT_EQ(level2->width(), 64u);
  EXPECT_EQ(level2->height(), 25u);
  // Writing linear 0.5 through the plain view stores 128, not the sRGB encoding.
  clear(*dev, raw, {0.5, 0.5, 0.5, 1.0});
  EXPECT_EQ(read_texture(*dev, tex, 0, 0, 1, 1)[0], 128);
  // A level view renders into its own level.
  clear(*dev, level2, {1, 1, 1, 1});
  auto enc = dev->create_command_encoder();
  auto buf = dev->create_buffer({"l2", 256 * 25, BufferUsage::MapRead | BufferUsage::CopyDst});
  enc.copy_texture_to_buffer({tex, 2, {}}, {buf, {0, 256, 25}}, {64, 25, 1});
  dev->queue().submit(enc.finish());
  ASSERT_TRUE(dev->poll_wait());
  auto m = buf->map_read(0, 256 * 25);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)[0], 255);
  buf->unmap();
}

TEST(GpuDevice, HandleDroppedOffThreadIsDeletedOnTheMainThread) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto tex = make_target(*dev, 2, 2, TextureFormat::Rgba8Unorm);
  const uint32_t name = tex->gl_name();
  std::thread([t = std::move(tex)]() mutable { t.reset(); }).join();
  EXPECT_TRUE(glIsTexture(name));
  dev->process_deferred_releases();
  EXPECT_FALSE(glIsTexture(name));
}

// The device's last reference can go on a worker: tiles a worker still holds keep the tile
// store, and so the device, alive after the main thread let go. Closed first on the main
// thread (as the program does when it quits), or not closed at all while the worker's thread
// could take its context, the worker runs no GL and nothing aborts; handles dropped after it
// are dropped with it.
TEST(GpuDevice, ADeviceWhoseLastReferenceGoesOnAWorkerRunsNoGlThere) {
  for (const bool closed_first : {true, false}) {
    SCOPED_TRACE(closed_first ? "closed on the main thread first" : "never closed");
    quoril::testing::FreshTestDevice fresh;
    QUORIL_REQUIRE_GPU(fresh.device);
    auto tex = make_target(*fresh.device, 2, 2, TextureFormat::Rgba8Unorm);
    if (closed_first) {
      fresh.device->close();
      EXPECT_TRUE(fresh.device->closed());
      fresh.device->close();  // a second close does nothing
    } else {
      fresh.device->context().release_current();  // free for the worker's thread to take
    }
    std::thread([d = std::move(fresh.device), t = std::move(tex)]() mutable {
      d.reset();
      t.reset();
    }).join();
    if (auto& shared = shared_test_device()) shared->context().make_current();
  }
}

namespace {

double resident_mib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / double(1 << 20);
}

// A frame's draw as the screen's: a small texture sampled into a small target, then waited for.
struct SampledFrame {
  std::shared_ptr<BindGroupLayout> layout;
  std::shared_ptr<RenderPipeline> pipeline;
  std::shared_ptr<BindGroup> group;
  std::shared_ptr<Texture> target;

  explicit SampledFrame(Device& dev) {
    layout = dev.create_bind_group_layout(
        {"frame", {{1, BindingType::Texture, false, 2}, {2, BindingType::Sampler, false, std::nullopt}}});
    auto made = dev.create_render_pipeline(
        {"frame",
         "out vec2 uv;\nvoid main() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); uv = p;"
         " gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }",
         "layout(binding = 17) uniform sampler2D source;\nin vec2 uv;\nout vec4 color;\n"
         "void main() { color = texture(source, uv); }",
         {nullptr, layout}, 0, std::nullopt, TextureFormat::Rgba8Unorm, std::nullopt});
    if (made) pipeline = *made;
    target = make_target(dev, 16, 16, TextureFormat::Rgba8Unorm);
    sample(dev, make_target(dev, 16, 16, TextureFormat::Rgba8Unorm));
  }
  // From now on each frame samples `source`.
  void sample(Device& dev, const std::shared_ptr<Texture>& source) {
    group = dev.create_bind_group({"frame", layout, {{1, source->create_view()}, {2, dev.create_sampler({})}}});
  }
  void draw(Device& dev) {
    auto enc = dev.create_command_encoder();
    {
      auto pass = enc.begin_render_pass({"frame", target->create_view(), LoadOp::Clear, {}});
      pass.set_pipeline(pipeline);
      pass.set_bind_group(1, group);
      pass.draw(3);
    }
    dev.queue().submit(enc.finish());
    EXPECT_TRUE(dev.poll_wait().has_value());
  }
};

// Until the storage worker has freed what it was given; false after 5 s.
bool worker_done(Device& dev) {
  for (const test::HangDeadline deadline; dev.large_releases_outstanding() > 0 && deadline.left();)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return dev.large_releases_outstanding() == 0;
}

}  // namespace

// A large texture or buffer let go of (a closed document's canvas and composite, an export's
// read-back) loses its name at once, but its storage is not freed by the main thread's next
// draws, where a software renderer would free it (a closed 16384 x 16384 document's held the
// next document's first frame for over 100 ms): the frame's end gives it to the storage worker,
// which frees it there. Whether the last handle went on the main thread or on a worker, and
// when it went after the frame's draws (the next frame's draws still let go of it first).
TEST(GpuDevice, LargeStorageLetGoOfIsFreedByTheStorageWorker) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  SampledFrame frame(*dev);
  ASSERT_NE(frame.pipeline, nullptr);
  constexpr uint64_t kBytes = uint64_t{64} << 20;
  enum class Kind { SampledTexture, TextureWithLevels, VolumeTexture, Buffer, TextureDroppedOnAWorker };
  struct Case {
    Kind kind;
    bool after_the_draws;  // let go of between the frame's draws and its end
  };
  for (const auto [kind, after_the_draws] :
       {Case{Kind::SampledTexture, false}, Case{Kind::SampledTexture, true}, Case{Kind::TextureWithLevels, false},
        Case{Kind::VolumeTexture, false}, Case{Kind::Buffer, false}, Case{Kind::TextureDroppedOnAWorker, false}}) {
    SCOPED_TRACE(::testing::Message() << "kind " << int(kind) << (after_the_draws ? ", after the draws" : ""));
    std::shared_ptr<Texture> texture;
    std::shared_ptr<Buffer> buffer;
    if (kind == Kind::Buffer) {
      buffer = dev->create_buffer({"large", kBytes, BufferUsage::MapRead | BufferUsage::CopyDst});
      dev->queue().write_buffer(buffer, 0, std::vector<uint8_t>(kBytes, 7));
    } else {
      TextureDesc d;
      d.label = "large";
      d.size = kind == Kind::VolumeTexture ? Extent3d{256, 256, 256} : Extent3d{4096, 4096, 1};
      d.dimension = kind == Kind::VolumeTexture ? TextureDimension::D3 : TextureDimension::D2;
      d.format = TextureFormat::Rgba8Unorm;
      d.mip_level_count = kind == Kind::TextureWithLevels ? 13 : 1;
      d.usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding | TextureUsage::CopyDst;
      texture = dev->create_texture(d);
      dev->queue().clear_texture({texture, 0, {}}, d.size);  // every page of level 0 written
      if (kind != Kind::VolumeTexture) {
        clear(*dev, texture->create_view(), {0.5, 0.5, 0.5, 1.0});
        frame.sample(*dev, texture);  // drawn from up to its end, as the canvas's composite is
        frame.draw(*dev);
      }
    }
    const uint32_t name = texture ? texture->gl_name() : buffer->gl_name();
    const double before = resident_mib();
    frame.sample(*dev, make_target(*dev, 16, 16, TextureFormat::Rgba8Unorm));
    if (kind == Kind::TextureDroppedOnAWorker) {
      std::thread([t = std::move(texture)]() mutable { t.reset(); }).join();
    }
    texture.reset();
    buffer.reset();
    if (after_the_draws) {
      dev->process_deferred_releases();
      // Had it gone to the worker now, the worker would have deleted it before the next draw.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    frame.draw(*dev);  // the next frame's draws
    EXPECT_FALSE(kind == Kind::Buffer ? glIsBuffer(name) : glIsTexture(name)) << "the name outlived its handle";
    EXPECT_GT(resident_mib(), before - 32) << "freed on the main thread";
    dev->process_deferred_releases();  // the frame's end
    ASSERT_TRUE(worker_done(*dev));
    EXPECT_LT(resident_mib(), before - 32) << "not freed once the worker was done";
  }
}

// Let go of with no draw after it that samples, large storage waits for a frame presented (the
// window's interface draws sample) and then goes to the worker; what is left when the device
// closes goes with it.
TEST(GpuDevice, LargeReleasesEndAtTheNextFramePresentedAndAtClose) {
  quoril::testing::FreshTestDevice fresh;
  QUORIL_REQUIRE_GPU(fresh.device);
  Device& dev = *fresh.device;
  auto surface = Surface::create_headless(64, 32);
  SurfaceConfiguration config;
  config.width = 64;
  config.height = 32;
  surface->configure(dev, config);
  auto large = [&] { return make_target(dev, 4096, 4096, TextureFormat::Rgba8Unorm); };
  auto texture = large();
  clear(dev, texture->create_view(), {1, 1, 1, 1});
  texture.reset();
  dev.process_deferred_releases();
  EXPECT_EQ(dev.large_releases_outstanding(), 1u) << "given up before any frame drew";
  surface->present();
  dev.process_deferred_releases();
  EXPECT_TRUE(worker_done(dev)) << "still waiting after a frame";

  texture = large();
  clear(dev, texture->create_view(), {1, 1, 1, 1});
  const double before = resident_mib();
  texture.reset();
  dev.close();
  EXPECT_EQ(dev.large_releases_outstanding(), 0u);
  EXPECT_LT(resident_mib(), before - 32) << "still resident after close";
}

// Only storage no handle holds is let go of: a large texture still held, one only a view or a
// bind group still holds (a tab switched away from and back), keeps its pixels through any
// number of frames, and nothing of it waits for release.
TEST(GpuDevice, AHeldLargeTextureIsNeverReleased) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  SampledFrame frame(*dev);
  ASSERT_NE(frame.pipeline, nullptr);
  auto held = make_target(*dev, 2048, 2048, TextureFormat::Rgba8Unorm);
  auto viewed = make_target(*dev, 2048, 2048, TextureFormat::Rgba8Unorm);
  auto grouped = make_target(*dev, 2048, 2048, TextureFormat::Rgba8Unorm);
  auto view = viewed->create_view();
  clear(*dev, held->create_view(), {0.0, 1.0, 0.0, 1.0});
  clear(*dev, view, {1.0, 0.0, 0.0, 1.0});
  clear(*dev, grouped->create_view(), {0.0, 0.0, 1.0, 1.0});
  frame.sample(*dev, grouped);
  const std::weak_ptr<Texture> viewed_alive = viewed, grouped_alive = grouped;
  viewed.reset();
  grouped.reset();
  for (int i = 0; i < 8; ++i) {
    frame.draw(*dev);
    dev->process_deferred_releases();
  }
  EXPECT_EQ(dev->large_releases_outstanding(), 0u);
  auto still_grouped = grouped_alive.lock();
  ASSERT_TRUE(viewed_alive.lock() && still_grouped);
  EXPECT_EQ(read_texture(*dev, held, 2047, 2047, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
  EXPECT_EQ(read_texture(*dev, view->texture(), 0, 0, 1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(read_texture(*dev, still_grouped, 1024, 1024, 1, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(GpuDevice, CopiesAndQueueWritesKeepBytes) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto a = make_target(*dev, 4, 4, TextureFormat::Rgba8UnormSrgb);
  auto b = make_target(*dev, 8, 8, TextureFormat::Rgba8UnormSrgb);
  std::vector<uint8_t> bytes(4 * 4 * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3);
  dev->queue().write_texture({a, 0, {}}, bytes, {0, 16, 4}, {4, 4, 1});
  auto enc = dev->create_command_encoder();
  enc.copy_texture_to_texture({a, 0, {}}, {b, 0, {4, 4, 0}}, {4, 4, 1});
  dev->queue().submit(enc.finish());
  EXPECT_EQ(read_texture(*dev, b, 4, 4, 4, 4), bytes);
  // A 3D texture takes 132-byte rows of 33 pixels, 33 rows per image.
  TextureDesc d3;
  d3.size = {33, 33, 33};
  d3.dimension = TextureDimension::D3;
  d3.format = TextureFormat::Rgba8Unorm;
  d3.usage = TextureUsage::CopyDst | TextureUsage::TextureBinding;
  auto cube = dev->create_texture(d3);
  std::vector<uint8_t> lut(33 * 33 * 33 * 4, 7);
  dev->queue().write_texture({cube, 0, {}}, lut, {0, 132, 33}, {33, 33, 33});
  EXPECT_TRUE(dev->poll_wait().has_value());
}

TEST(GpuDevice, SampledSrgbSourceRendersLinearIntoHalfFloatTarget) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  // Source: one sRGB texel of 188 (linear ~0.5), sampled through a sampler bound with it.
  auto src = make_target(*dev, 1, 1, TextureFormat::Rgba8UnormSrgb);
  const uint8_t texel[4] = {188, 0, 255, 255};
  dev->queue().write_texture({src, 0, {}}, texel, {0, 4, 1}, {1, 1, 1});
  auto dst = make_target(*dev, 2, 2, TextureFormat::Rgba16Float);
  auto layout = dev->create_bind_group_layout(
      {"sampled",
       {{1, BindingType::Texture, false, 2}, {2, BindingType::Sampler, false, std::nullopt}}});
  const char* vs = R"(
out vec2 uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";
  // Group 1, binding 1: GL unit 17. The 64-byte immediate block scales the result.
  const char* fs = R"(
layout(binding = 17) uniform sampler2D source;
in vec2 uv;
out vec4 color;
void main() { color = texture(source, uv) * imm[3].x; })";
  auto pipe = dev->create_render_pipeline({"sample",
                                           vs,
                                           fs,
                                           {nullptr, layout},
                                           64,
                                           std::nullopt,
                                           TextureFormat::Rgba16Float,
                                           std::nullopt});
  ASSERT_TRUE(pipe.has_value()) << pipe.error();
  auto sampler = dev->create_sampler({});
  auto group = dev->create_bind_group({"sampled", layout, {{1, src->create_view()}, {2, sampler}}});
  auto enc = dev->create_command_encoder();
  {
    auto pass = enc.begin_render_pass({"sample", dst->create_view(), LoadOp::Clear, {}});
    pass.set_pipeline(*pipe);
    pass.set_bind_group(1, group);
    const float scale[4] = {2.0f, 0, 0, 0};
    pass.set_immediates(48, {reinterpret_cast<const uint8_t*>(scale), 16});
    pass.draw(3);
  }
  dev->queue().submit(enc.finish());
  const auto px = read_texture(*dev, dst, 1, 1, 1, 1);
  auto half = [&](int i) {
    uint16_t h;
    std::memcpy(&h, &px[i * 2], 2);
    const int e = (h >> 10) & 31, m = h & 1023;
    return std::ldexp(1.0f + m / 1024.0f, e - 15);
  };
  EXPECT_NEAR(half(0), 2 * 0.5029f, 0.01f);  // decoded to linear, then scaled past 1
  EXPECT_NEAR(half(2), 2.0f, 1e-3f);
}

TEST(GpuDevice, ShaderErrorsReachTheErrorCallback) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  std::string reported;
  dev->set_error_callback([&](GpuErrorKind kind, std::string_view text) {
    EXPECT_EQ(kind, GpuErrorKind::Validation);
    reported = text;
  });
  auto pipe = dev->create_render_pipeline({"broken",
                                           "void main() { nonsense; }",
                                           "void main() {}",
                                           {},
                                           0,
                                           std::nullopt,
                                           TextureFormat::Rgba8Unorm,
                                           std::nullopt});
  EXPECT_FALSE(pipe.has_value());
  EXPECT_EQ(reported.rfind("pipeline \"broken\": vertex shader: ", 0), 0u);
  dev->set_error_callback(
      [](GpuErrorKind, std::string_view text) { ADD_FAILURE() << "GL error: " << text; });
}

TEST(GpuSurface, AcquireReportsSizeChangesAndKeepsItsViews) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto surface = Surface::create_headless(64, 32);
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Lost);  // not configured
  SurfaceConfiguration config;
  config.width = 64;
  config.height = 32;
  surface->configure(*dev, config);
  const auto a = surface->get_current_texture();
  ASSERT_EQ(a.status, SurfaceStatus::Success);
  EXPECT_EQ(a.texture->format(), TextureFormat::Bgra8UnormSrgb);
  EXPECT_EQ(a.raw_view->format(), TextureFormat::Bgra8Unorm);
  EXPECT_EQ(surface->get_current_texture().view->id(), a.view->id());
  config.width = 10;
  surface->configure(*dev, config);
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Outdated);
}

namespace {

// Polls until the worker answers (it allocates a few megabytes at most here).
TextureAllocation::State wait_for_allocation(TextureAllocation& allocation) {
  for (int i = 0; i < 20000 && allocation.poll() == TextureAllocation::State::Allocating; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return allocation.poll();
}

TextureDesc worker_canvas_desc(uint32_t w, uint32_t h, uint32_t levels) {
  TextureDesc d;
  d.label = "worker canvas";
  d.size = {w, h, 1};
  d.mip_level_count = levels;
  d.format = TextureFormat::Rgba8UnormSrgb;
  d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::TextureBinding;
  d.view_formats = {TextureFormat::Rgba8Unorm};
  return d;
}

// A level of an RGBA8 texture read back whole, in rows padded to 256 bytes; empty on a failure.
std::vector<uint8_t> read_level(Device& dev, const std::shared_ptr<Texture>& tex, uint32_t level, uint32_t w, uint32_t h) {
  const uint32_t row = (w * 4 + 255) / 256 * 256;
  auto buf = dev.create_buffer({"level", uint64_t{row} * h, BufferUsage::MapRead | BufferUsage::CopyDst});
  auto enc = dev.create_command_encoder();
  enc.copy_texture_to_buffer({tex, level, {}}, {buf, {0, row, h}}, {w, h, 1});
  dev.queue().submit(enc.finish());
  if (!dev.poll_wait()) return {};
  auto m = buf->map_read(0, uint64_t{row} * h);
  if (!m) return {};
  std::vector<uint8_t> bytes(m->begin(), m->end());
  buf->unmap();
  return bytes;
}

}  // namespace

// The storage worker's texture is the one create_texture makes: the same immutable levels,
// views of its format and levels that render into the right level, seen by the main context.
TEST(TextureStorageWorker, MakesTheTextureCreateTextureWould) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto allocation = dev->allocate_texture_off_thread(worker_canvas_desc(256, 100, 5));
  ASSERT_NE(allocation, nullptr) << "no shared context on the headless device";
  ASSERT_EQ(wait_for_allocation(*allocation), TextureAllocation::State::Ready) << allocation->error();
  const auto tex = allocation->texture();
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->width(), 256u);
  EXPECT_EQ(tex->desc().mip_level_count, 5u);
  EXPECT_TRUE(glIsTexture(tex->gl_name()));
  GLint immutable = 0, levels = 0;
  glGetTextureParameteriv(tex->gl_name(), GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
  glGetTextureParameteriv(tex->gl_name(), GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
  EXPECT_EQ(immutable, GL_TRUE);
  EXPECT_EQ(levels, 5);
  clear(*dev, tex->create_view({TextureFormat::Rgba8Unorm, 0, 1}), {0.5, 0.5, 0.5, 1.0});
  EXPECT_EQ(read_texture(*dev, tex, 0, 0, 1, 1)[0], 128);
  clear(*dev, tex->create_view({std::nullopt, 3, 1}), {1, 1, 1, 1});
  const auto level3 = read_level(*dev, tex, 3, 32, 12);
  ASSERT_EQ(level3.size(), 256u * 12);
  EXPECT_EQ(level3[31 * 4], 255);
  // Polled again, it stays ready with the same texture.
  EXPECT_EQ(allocation->poll(), TextureAllocation::State::Ready);
  EXPECT_EQ(allocation->texture(), tex);
}

// A zeroed texture is cleared in bands of rows, the last band short, on every level: each
// level reads back as zeros to its last row.
TEST(TextureStorageWorker, AZeroedTextureIsClearOnEveryLevelToItsLastRow) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  TextureDesc d = worker_canvas_desc(4096, 1100, 3);  // 16 MB bands: 1024 rows, then 76
  d.usage = d.usage | TextureUsage::CopyDst;
  auto allocation = dev->allocate_texture_off_thread(d, true);
  ASSERT_NE(allocation, nullptr) << "no shared context on the headless device";
  ASSERT_EQ(wait_for_allocation(*allocation), TextureAllocation::State::Ready) << allocation->error();
  const auto tex = allocation->texture();
  const auto last_rows = read_texture(*dev, tex, 0, 1100 - 8, 4096, 8);
  EXPECT_TRUE(std::all_of(last_rows.begin(), last_rows.end(), [](uint8_t b) { return b == 0; }));
  const auto level2 = read_level(*dev, tex, 2, 1024, 275);
  ASSERT_EQ(level2.size(), 4096u * 275);
  EXPECT_TRUE(std::all_of(level2.begin(), level2.end(), [](uint8_t b) { return b == 0; }));
}

// A caller that cannot go on without the texture (a read-back of a canvas still waiting for
// it) waits: the wait ends ready with the whole storage seen by the main context, or failed
// with the reason, and asking again gives the same.
TEST(TextureStorageWorker, AWaitEndsReadyOrFailed) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto allocation = dev->allocate_texture_off_thread(worker_canvas_desc(2048, 2048, 4));
  ASSERT_NE(allocation, nullptr) << "no shared context on the headless device";
  ASSERT_EQ(allocation->wait(), TextureAllocation::State::Ready) << allocation->error();
  const auto tex = allocation->texture();
  ASSERT_NE(tex, nullptr);
  clear(*dev, tex->create_view({TextureFormat::Rgba8Unorm, 0, 1}), {1, 0, 0, 1});
  EXPECT_EQ(read_texture(*dev, tex, 2047, 2047, 1, 1)[0], 255);
  EXPECT_EQ(allocation->wait(), TextureAllocation::State::Ready);
  EXPECT_EQ(allocation->texture(), tex);

  auto refused = dev->allocate_texture_off_thread(worker_canvas_desc(dev->limits().max_texture_dimension_2d + 1, 4, 1));
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->wait(), TextureAllocation::State::Failed);
  EXPECT_FALSE(refused->error().empty());
  EXPECT_EQ(refused->texture(), nullptr);
}

// What may happen around an allocation: dropped before it is ready (the worker frees it and
// goes on), refused by the driver (an error, nothing reported as a fault, the caller falls
// back), the device closed while the worker allocates (it waits for the worker; a later poll
// fails instead of touching the dead context).
TEST(TextureStorageWorker, DroppedRefusedAndClosedAllocationsFailCleanly) {
  quoril::testing::FreshTestDevice fresh;
  QUORIL_REQUIRE_GPU(fresh.device);
  auto& dev = *fresh.device;
  int faults = 0;
  dev.set_error_callback([&](GpuErrorKind, std::string_view) { ++faults; });

  auto dropped = dev.allocate_texture_off_thread(worker_canvas_desc(2048, 2048, 4));
  ASSERT_NE(dropped, nullptr);
  dropped.reset();
  auto next = dev.allocate_texture_off_thread(worker_canvas_desc(64, 64, 1));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(wait_for_allocation(*next), TextureAllocation::State::Ready) << "the worker stopped after a drop";

  const uint32_t too_wide = dev.limits().max_texture_dimension_2d + 1;
  auto refused = dev.allocate_texture_off_thread(worker_canvas_desc(too_wide, 4, 1));
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(wait_for_allocation(*refused), TextureAllocation::State::Failed);
  EXPECT_NE(refused->error().find("worker canvas"), std::string::npos) << refused->error();
  EXPECT_EQ(refused->texture(), nullptr);
  EXPECT_EQ(faults, 0);

  auto in_flight = dev.allocate_texture_off_thread(worker_canvas_desc(4096, 4096, 5));
  ASSERT_NE(in_flight, nullptr);
  fresh.device.reset();
  if (auto& shared = shared_test_device()) shared->context().make_current();
  EXPECT_EQ(in_flight->poll(), TextureAllocation::State::Failed);
  EXPECT_EQ(in_flight->texture(), nullptr);
}
