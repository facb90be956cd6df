// Layer effects on a 4096 x 4096 layer whose content fills one quarter: a drop shadow, an outer
// glow and a stroke rendered together, beside the baseline of one separable Gaussian blur of
// the same plane (the ratio of the two is the figure to watch), and the refresh of a styled
// layer's generated layers after a one-tile edit, by region beside the whole re-render.
//
// Those first figures keep the former sizes (a shadow of size 2.7, a glow without a blur),
// chosen when the blur budget counted a direct kernel's samples. The effects at the sizes an
// artist uses come after them: a 50 px drop shadow on a 4096^2 painting against the Gaussian
// Blur filter of radius 50 over the same pixels (the goal: within 3x), and a 100 px drop
// shadow with a 100 px outer glow on an 8000^2 print, which the budget used to refuse.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_content.h"
#include "effects/generated_layers.h"
#include "effects/layer_effects_render.h"
#include "tiles/tile.h"
#include "color/filters/spatial_filters.h"
#include "document/canvas_raster.h"
#include "document/document.h"

namespace quoril::layer_effects_bench {
namespace {

constexpr std::uint32_t kSide = 4096;

std::vector<std::uint8_t> quarter_layer() {
  std::vector<std::uint8_t> px(std::size_t{kSide} * kSide * 4, 0);
  // A disc in the top-left quarter: soft edges everywhere the effects work.
  const float c = kSide / 4.0f, r = kSide / 4.0f - 64;
  for (std::uint32_t y = 0; y < kSide / 2; ++y)
    for (std::uint32_t x = 0; x < kSide / 2; ++x) {
      const float d = std::hypot(x + 0.5f - c, y + 0.5f - c);
      const float a = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
      std::uint8_t* p = px.data() + (std::size_t{y} * kSide + x) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
    }
  return px;
}

LayerEffects three_effects() {
  LayerEffects fx;
  fx.drop_shadows = {EffectShadow{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 12, 0, 2.7f}};
  fx.outer_glow = EffectGlowWire{{255, 255, 190}, 0, {0.75f, 1, 1}};
  fx.strokes = {EffectStroke{{0, 0, 0}, BlendMode::Normal, 1, 3, 0}};
  return fx;
}

const std::vector<std::uint8_t>& source() {
  static const std::vector<std::uint8_t> px = quarter_layer();
  return px;
}

void BM_ShadowGlowStroke(benchmark::State& state) {
  const LayerEffects fx = three_effects();
  for (auto _ : state) {
    auto out = apply_layer_effects(source(), kSide, kSide, fx, KeepEmpty::Yes);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ShadowGlowStroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the separable Gaussian of the shadow, alone, over the same alpha plane.
void BM_BaselineGaussianBlur(benchmark::State& state) {
  std::vector<float> alpha(std::size_t{kSide} * kSide);
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = source()[i * 4 + 3] / 255.0f;
  for (auto _ : state) {
    std::vector<float> plane = alpha;
    gaussian_blur_plane(plane, kSide, kSide, 2.7f * kSigmaPerSize);
    benchmark::DoNotOptimize(plane);
  }
}
BENCHMARK(BM_BaselineGaussianBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

// An inner shadow and an edge-sourced inner glow on a layer whose content is a 512-pixel
// disc: both cover the canvas away from the content, yet are worked out only near it and
// along the canvas edges the shadow's offset reads from outside.
void BM_InnerShadowEdgeGlowSmallContent(benchmark::State& state) {
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> out(std::size_t{kSide} * kSide * 4, 0);
    for (std::uint32_t y = 1024; y < 1536; ++y)
      for (std::uint32_t x = 1024; x < 1536; ++x) {
        const float a = std::clamp(255.5f - std::hypot(x + 0.5f - 1280.0f, y + 0.5f - 1280.0f), 0.0f, 1.0f);
        std::uint8_t* p = out.data() + (std::size_t{y} * kSide + x) * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
      }
    return out;
  }();
  LayerEffects fx;
  fx.inner_shadows = {EffectShadow{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 8, 0, 2.7f}};
  fx.inner_glows = {EffectInnerGlowWire{{255, 255, 190}, 0, 0.75f, 1, 1, 0}};
  for (auto _ : state) {
    auto out = apply_layer_effects(px, kSide, kSide, fx, KeepEmpty::Yes);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_InnerShadowEdgeGlowSmallContent)->Unit(benchmark::kMillisecond)->UseRealTime();

struct StyledDocument {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 8);
  DocumentLayers doc;
  std::uint64_t owner = 0;
  StyledDocument() {
    doc = build_new_document(store, kSide, kSide, PaperColor{});
    add_raster_layer(doc, 1);
    owner = doc.layers[1].id;
    doc.layers[1].tiles = grid_from_rgba(store, source(), kSide, kSide);
    doc.layers[1].occupancy = tile_occupancy(doc.layers[1].tiles, doc.tiles_across);
    auto fx = std::make_shared<LayerEffects>(three_effects());
    for (int i = 0; i < 3; ++i) {
      const std::uint64_t index = add_raster_layer(doc, 1);
      fx->outputs.push_back(doc.layers[index].id);
    }
    doc.layers[*layer_index_of(doc, owner)].live_effects = fx;
    if (!effect_slots_valid(doc.layers, owner, *fx, fx->outputs, kSide, kSide)) std::abort();  // a refused stack measures nothing
    refresh(1);
  }
  void refresh(std::uint8_t flags, std::optional<Frame> region = std::nullopt) {
    EffectDirtyMap dirty;
    EffectDirtyRegions regions;
    if (region)
      mark_layer_effects_region_dirty(dirty, regions, doc, owner, region);
    else
      mark_layer_effects_dirty(dirty, doc, owner, flags);
    benchmark::DoNotOptimize(compute_effect_outputs(dirty, doc, store, kSide, kSide, std::nullopt, &regions));
  }
};

// A one-tile edit on the owner, then the refresh of its generated layers: by region (the
// effects within reach of the edited tile), or as a whole (`state.range(0)` = 0).
void BM_RefreshAfterOneTileEdit(benchmark::State& state) {
  StyledDocument s;
  Layer& owner = s.doc.layers[*layer_index_of(s.doc, s.owner)];
  TilePixels block(kTileBytes, 255);
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    std::fill(block.begin(), block.end(), flip ? 255 : 0);
    flip = !flip;
    set_layer_cell(owner, 2, tile_from_pixels(s.store, block));
    state.ResumeTiming();
    if (state.range(0))
      s.refresh(1, Frame{2 * kTileSize, 0, kTileSize, kTileSize});
    else
      s.refresh(1);
  }
}
BENCHMARK(BM_RefreshAfterOneTileEdit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quoril::layer_effects_bench

namespace quoril::layer_effects_bench {
namespace {

// A whole refresh outside a preview, split as the program runs it: the renders, which go to a
// worker (`state.range(0)` = 0), and the generated pixels put into the generated layers' tiles,
// which the main thread does when the worker's result lands (1). The generated layers are
// emptied before each round so that every cell is written, as after an edit of the whole owner.
void BM_WholeRefreshRenderThenInstall(benchmark::State& state) {
  StyledDocument s;
  const LayerEffects& fx = *s.doc.layers[*layer_index_of(s.doc, s.owner)].live_effects;
  const std::vector<std::uint64_t> outputs = fx.outputs;
  const bool install = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint64_t id : outputs) {
      Layer& g = s.doc.layers[*layer_index_of(s.doc, id)];
      for (std::uint64_t cell = 0; cell < g.tiles.size(); ++cell) set_layer_cell(g, cell, nullptr);
    }
    EffectDirtyMap dirty;
    mark_layer_effects_dirty(dirty, s.doc, s.owner, 1);
    EffectRefreshPlan plan = plan_effect_refresh(dirty, s.doc, s.store, kSide, kSide, std::nullopt);
    if (!install) state.ResumeTiming();
    for (EffectRefreshJob& job : plan.jobs) render_effect_refresh(job, kSide, kSide);
    if (!install) state.PauseTiming();
    EffectRefresh done;
    if (install) state.ResumeTiming();
    install_effect_refresh(s.doc, s.store, plan.jobs, kSide, kSide, done, nullptr);
    if (!install) state.ResumeTiming();
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_WholeRefreshRenderThenInstall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quoril::layer_effects_bench

namespace quoril::layer_effects_bench {
namespace {

// A painting's layer: paint like an artist's (bench_content.h) over the middle of the canvas,
// soft-edged strokes and grain, transparent around it so the shadows and glows have edges.
std::vector<std::uint8_t> painted_layer(std::uint32_t side) {
  std::vector<std::uint8_t> px(std::size_t{side} * side * 4, 0);
  const std::uint32_t from = side / 6, to = side - side / 6;
  std::uint32_t seed = 1;
  for (std::uint32_t ty = from; ty < to; ty += 256)
    for (std::uint32_t tx = from; tx < to; tx += 256) {
      const std::vector<std::uint8_t> tile = bench::artist_tile_pixels(seed++, {0.7, 0.35, 0.2}, 1.0);
      for (std::uint32_t y = 0; y < 256 && ty + y < to; ++y)
        for (std::uint32_t x = 0; x < 256 && tx + x < to; ++x) {
          const std::uint8_t* q = tile.data() + (std::size_t{y} * 256 + x) * 4;
          std::uint8_t* p = px.data() + ((std::size_t{ty} + y) * side + tx + x) * 4;
          const unsigned a = q[3];
          for (int c = 0; c < 3; ++c) p[c] = a ? std::uint8_t(std::min(255u, (q[c] * 255u + a / 2) / a)) : 0;  // straight
          p[3] = q[3];
        }
    }
  return px;
}

EffectShadow shadow_of(float size) { return EffectShadow{{0, 0, 0}, BlendMode::Multiply, 0.75f, 120, 12, 0, size}; }

void BM_DropShadow50OnPainting4096(benchmark::State& state) {
  static const std::vector<std::uint8_t> px = painted_layer(4096);
  LayerEffects fx;
  fx.drop_shadows = {shadow_of(50)};
  for (auto _ : state) {
    auto out = apply_layer_effects(px, 4096, 4096, fx, KeepEmpty::Yes);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel("former: refused (the blur budget)");
}
BENCHMARK(BM_DropShadow50OnPainting4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the Gaussian Blur filter of radius 50 applied to the same painted layer.
void BM_BaselineFilterGaussian50OnPainting4096(benchmark::State& state) {
  static const std::vector<std::uint8_t> px = painted_layer(4096);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> work = px;
    state.ResumeTiming();
    gaussian_blur(work, 4096, 4096, {}, 50.0f);
    benchmark::DoNotOptimize(work);
  }
}
BENCHMARK(BM_BaselineFilterGaussian50OnPainting4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShadowAndGlow100OnPrint8000(benchmark::State& state) {
  static const std::vector<std::uint8_t> px = painted_layer(8000);
  LayerEffects fx;
  fx.drop_shadows = {shadow_of(100)};
  fx.outer_glow = EffectGlowWire{{255, 255, 190}, 0, {0.75f, 0.1f, 100.0f}};
  for (auto _ : state) {
    auto out = apply_layer_effects(px, 8000, 8000, fx, KeepEmpty::Yes);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel("former: refused (the workspace and blur budgets)");
}
BENCHMARK(BM_ShadowAndGlow100OnPrint8000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace quoril::layer_effects_bench
