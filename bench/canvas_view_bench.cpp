// The canvas view's share of a frame: a 4096 x 4096 composite drawn into a 1600 x 1000 frame,
// fitted (about 0.2 screen pixels a canvas pixel) and at 100 %, against the baseline in the
// same run, a frame that is only cleared. The view is drawn by the pipeline the screen uses
// for a document without a page colour and with soft proof off; "with page and proof code"
// draws the same pixels through the pipeline that carries both switched off. "From level 2"
// samples the composite's 1024-pixel mip level, to tell the cost of sampling the full-size
// level when zoomed out apart from the rest of the draw.
#include "canvas/canvas_view.h"
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace canvas_view_bench {

using namespace quoril;

namespace {

constexpr std::uint32_t kViewCanvasSide = 4096;
constexpr std::uint32_t kViewFrameWidth = 1600, kViewFrameHeight = 1000;

struct ViewScene {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<TileStore> store;
  std::unique_ptr<Compositor> compositor;
  ColorLookupSet lookup;
  CanvasViewResources level0, level2;
  std::shared_ptr<gpu::Texture> frame;
  std::shared_ptr<gpu::Buffer> fitted, full, indices;
};

std::shared_ptr<gpu::Buffer> quad_buffer(gpu::Device& dev, float half_x, float half_y) {
  const float quad[16] = {-half_x, half_y, 0, 0, half_x, half_y, 1, 0, half_x, -half_y, 1, 1, -half_x, -half_y, 0, 1};
  auto b = dev.create_buffer({"", sizeof(quad), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  dev.queue().write_buffer(b, 0, {reinterpret_cast<const std::uint8_t*>(quad), sizeof(quad)});
  return b;
}

ViewScene* view_scene() {
  static std::unique_ptr<ViewScene> made = []() -> std::unique_ptr<ViewScene> {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    auto s = std::make_unique<ViewScene>();
    auto ctx = gpu::create_headless_gl_context();
    if (!ctx) return nullptr;
    auto dev = gpu::Device::create(std::move(*ctx));
    if (!dev) return nullptr;
    s->device = *dev;
    gpu::Device& d = *s->device;
    s->store = make_gpu_tile_store(s->device, kDefaultCachePages);
    auto comp = create_compositor(s->device, s->store);
    if (!comp) return nullptr;
    s->compositor = std::move(*comp);
    Compositor& c = *s->compositor;
    reset_canvas(c, kViewCanvasSide, kViewCanvasSide);
    // An opaque painting of colour blocks with grain, written straight into the composite.
    std::vector<std::uint8_t> pixels(std::size_t{kViewCanvasSide} * kViewCanvasSide * 4);
    std::uint32_t noise = 0x9E3779B9u;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
      const std::size_t x = (i / 4) % kViewCanvasSide, y = (i / 4) / kViewCanvasSide;
      pixels[i] = std::uint8_t(x / 256 * 16 + (noise & 7));
      pixels[i + 1] = std::uint8_t(y / 256 * 16);
      pixels[i + 2] = 120;
      pixels[i + 3] = 255;
    }
    d.queue().write_texture({c.close.texture, 0, {}}, pixels, {0, kViewCanvasSide * 4, kViewCanvasSide},
                            {kViewCanvasSide, kViewCanvasSide, 1});
    std::fill(c.dirty.begin(), c.dirty.end(), 0);
    std::fill(c.close_held.begin(), c.close_held.end(), 1);
    c.held_map_stale = true;
    refresh_held_map(c);
    reduce_whole_close_level(c);
    if (!read_back_composite_level(c, 2)) return nullptr;
    s->lookup = create_color_lookup_set(d);
    // Full size from the close level; level 2 from the reduced chain's second level alone.
    auto level0 = build_canvas_view_pipelines(d, gpu::TextureFormat::Rgba8UnormSrgb, c.levels.all_levels_view,
                                              c.pipelines.linear_sampler, c.pipelines.nearest_sampler, s->lookup,
                                              close_views_of(c));
    auto level2 = build_canvas_view_pipelines(d, gpu::TextureFormat::Rgba8UnormSrgb, c.levels.level_views[1],
                                              c.pipelines.linear_sampler, c.pipelines.nearest_sampler, s->lookup);
    if (!level0 || !level2) return nullptr;
    s->level0 = std::move(*level0);
    s->level2 = std::move(*level2);
    s->frame = d.create_texture({"frame", {kViewFrameWidth, kViewFrameHeight, 1}, 1, gpu::TextureDimension::D2,
                                 gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureUsage::RenderAttachment, {}});
    // Fitted: the canvas 820 pixels tall in the 1000-pixel frame; 100 %: the canvas past every edge.
    s->fitted = quad_buffer(d, 820.0f / kViewFrameWidth, 0.82f);
    s->full = quad_buffer(d, float(kViewCanvasSide) / kViewFrameWidth, float(kViewCanvasSide) / kViewFrameHeight);
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    s->indices = d.create_buffer({"", sizeof(indices), gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst});
    d.queue().write_buffer(s->indices, 0, {reinterpret_cast<const std::uint8_t*>(indices), sizeof(indices)});
    return s;
  }();
  return made.get();
}

enum class ViewCase { ClearOnly, Fitted, FittedWithPageAndProofCode, FittedFromLevel2, Full };

void run_view(benchmark::State& state, ViewCase which) {
  ViewScene* s = view_scene();
  if (!s) {
    state.SkipWithError("no GPU device");
    return;
  }
  gpu::Device& d = *s->device;
  const auto frame_view = s->frame->create_view();
  for (auto _ : state) {
    auto enc = d.create_command_encoder();
    {
      auto rp = enc.begin_render_pass({"", frame_view, gpu::LoadOp::Clear, {0.18, 0.18, 0.19, 1.0}});
      if (which != ViewCase::ClearOnly) {
        const CanvasViewResources& r = which == ViewCase::FittedFromLevel2 ? s->level2 : s->level0;
        rp.set_pipeline(which == ViewCase::FittedWithPageAndProofCode ? r.view_pipeline
                                                                      : canvas_view_pipeline(r, s->lookup, false));
        rp.set_bind_group(0, r.view_group_default);
        rp.set_vertex_buffer(which == ViewCase::Full ? s->full : s->fitted);
        rp.set_index_buffer(s->indices, gpu::IndexFormat::Uint16);
        rp.draw_indexed(6);
      }
      rp.end();
    }
    d.queue().submit(enc.finish());
    if (!d.poll_wait()) {
      state.SkipWithError("the GPU did not finish");
      return;
    }
  }
}

void BM_ClearedFrameBaseline(benchmark::State& state) { run_view(state, ViewCase::ClearOnly); }
void BM_CanvasViewFitted(benchmark::State& state) { run_view(state, ViewCase::Fitted); }
void BM_CanvasViewFittedWithPageAndProofCode(benchmark::State& state) {
  run_view(state, ViewCase::FittedWithPageAndProofCode);
}
void BM_CanvasViewFittedFromLevel2(benchmark::State& state) { run_view(state, ViewCase::FittedFromLevel2); }
void BM_CanvasViewAt100Percent(benchmark::State& state) { run_view(state, ViewCase::Full); }

}  // namespace

BENCHMARK(BM_ClearedFrameBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CanvasViewFitted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CanvasViewFittedWithPageAndProofCode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CanvasViewFittedFromLevel2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CanvasViewAt100Percent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace canvas_view_bench
