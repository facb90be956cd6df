// Compositor frame rates on a 4096 x 4096 canvas with 10 and 40 layers: a full recomposite
// and a one-tile change (the common case while painting), with the one-tile to full ratio.
// Baseline in the same run: a composite of an empty layer list, which costs only the
// per-tile background clear and resolve every composite pays. FullRecompositeStored is the
// full recomposite of the same layers in a document that mixes on its stored values, against
// FullRecomposite's rows of the same layer counts. On the headless software renderer of a
// shared machine, medians of three: 10 layers 5.11 s stored against 4.41 s linear, 40 layers
// 21.1 s against 20.2 s (the layers are mostly in blend modes, which take the general pass
// either way).
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"
#include "document/layers.h"

#include <benchmark/benchmark.h>

#include "headless_compositor.h"

#include <chrono>
#include <map>
#include <cstdlib>

namespace composite_bench {

using namespace quoril;

namespace {

constexpr std::uint32_t kSide = 4096;

struct Scene {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<TileStore> store;
  std::unique_ptr<Compositor> compositor;
  DocumentLayers doc;
};

// A scene on the headless device with no layers yet; none without the device.
std::unique_ptr<Scene> empty_scene() {
  auto h = bench::headless_compositor();
  if (!h) return nullptr;
  auto s = std::make_unique<Scene>();
  s->device = h->device;
  s->store = h->store;
  s->compositor = std::move(h->compositor);
  return s;
}

// Layers of a few distinct translucent tiles repeated over the canvas (the GPU work per
// pass is the same as for distinct tiles; the slot pages stay within the default budget).
Scene* scene_with(std::size_t layers, ColorMixing mixing = ColorMixing::LinearLight) {
  static std::map<std::pair<std::size_t, ColorMixing>, std::unique_ptr<Scene>> scenes;
  if (auto it = scenes.find({layers, mixing}); it != scenes.end()) return it->second.get();
  auto s = empty_scene();
  if (!s) return nullptr;
  const std::uint64_t cells = canvas_tile_total(kSide, kSide);
  for (std::size_t l = 0; l < layers; ++l) {
    Layer layer;
    layer.id = l + 1;
    layer.opacity = 0.9f;
    layer.blend_mode = BlendMode(l % 26);
    std::array<TileRef, 4> distinct;
    for (std::size_t k = 0; k < distinct.size(); ++k)
      distinct[k] = solid_color_tile(s->store, {0.1 * k, 0.5, 1.0 - 0.2 * k, 0.3 + 0.1 * k});
    for (std::uint64_t c = 0; c < cells; ++c) layer.tiles.push_back(distinct[c % distinct.size()]);
    s->doc.layers.push_back(std::move(layer));
  }
  s->doc.color_mixing = mixing;
  reset_canvas(*s->compositor, kSide, kSide);
  return (scenes[{layers, mixing}] = std::move(s)).get();
}

bool composite_and_wait(Scene& s) {
  if (!composite_canvas(*s.compositor, s.doc, {nullptr, nullptr, 0xFFFFFF01u})) return false;
  return s.device->poll_wait().has_value();
}

void full_recomposite(benchmark::State& state, ColorMixing mixing) {
  Scene* s = scene_with(static_cast<std::size_t>(state.range(0)), mixing);
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  for (auto _ : state) {
    mark_all_tiles_dirty(*s->compositor);
    if (!composite_and_wait(*s)) return state.SkipWithError("composite failed");
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_FullRecomposite(benchmark::State& state) { full_recomposite(state, ColorMixing::LinearLight); }
void BM_FullRecompositeStored(benchmark::State& state) { full_recomposite(state, ColorMixing::StoredValues); }

void BM_OneTileChange(benchmark::State& state) {
  Scene* s = scene_with(static_cast<std::size_t>(state.range(0)));
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  using Clock = std::chrono::steady_clock;
  mark_all_tiles_dirty(*s->compositor);
  const auto full_start = Clock::now();
  if (!composite_and_wait(*s)) return state.SkipWithError("composite failed");
  const double full_s = std::chrono::duration<double>(Clock::now() - full_start).count();
  const std::uint64_t tile[1] = {8 * 16 + 8};
  double one_s = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    mark_tiles_dirty(*s->compositor, tile);
    if (!composite_and_wait(*s)) return state.SkipWithError("composite failed");
    one_s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  const double per_one = one_s / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["one_tile_to_full"] = per_one / full_s;
  state.counters["full_fps"] = 1.0 / full_s;
}

// Every tile composited again each iteration, the work checked: `counted` (a count of the
// compositor's, zeroed first) reaches `wanted` and no tile is left waiting.
void recomposite_counting(benchmark::State& state, Scene& scene, std::uint64_t& counted, std::uint64_t wanted) {
  for (auto _ : state) {
    counted = 0;
    mark_all_tiles_dirty(*scene.compositor);
    if (!composite_and_wait(scene)) return state.SkipWithError("composite failed");
    if (counted != wanted || tiles_awaiting_composite(*scene.compositor) != 0)
      return state.SkipWithError("the tiles were not composited as the row says");
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// A painting as layered files often come: 30 opaque layers in ten Normal folders of three, each
// layer covering a third of the tiles, so every tile's top layer with pixels is opaque. Arg 1
// copies each tile from that layer; arg 0 draws every tile's passes, as the compositor did for
// any tile under a folder (the same build's baseline in the same run). 4 Jan, cores 2-4 under
// load: 2794 ms a full composite with the passes, 30.3 ms with the copies.
void BM_FolderedRecomposite(benchmark::State& state) {
  static std::unique_ptr<Scene> scene;
  if (!scene) {
    if (!(scene = empty_scene())) return state.SkipWithError("no headless OpenGL 4.5 device");
    const std::uint64_t cells = canvas_tile_total(kSide, kSide);
    for (std::uint64_t folder = 0; folder < 10; ++folder) {
      FolderNode f;
      f.id = 100 + folder;
      scene->doc.folders.push_back(f);
      for (std::uint64_t k = 0; k < 3; ++k) {
        Layer layer;
        layer.id = scene->doc.layers.size() + 1;
        layer.folder = f.id;
        const TileRef tile = solid_color_tile(scene->store, {0.1 * double(folder), 0.3 * double(k), 0.5, 1.0});
        for (std::uint64_t c = 0; c < cells; ++c) layer.tiles.push_back((c + k) % 3 == 0 ? tile : nullptr);
        scene->doc.layers.push_back(std::move(layer));
      }
    }
    reset_canvas(*scene->compositor, kSide, kSide);
  }
  Compositor& c = *scene->compositor;
  c.copies_covering_layers = state.range(0) != 0;
  recomposite_counting(state, *scene, c.covering_copies, c.copies_covering_layers ? canvas_tile_total(kSide, kSide) : 0);
}

// A poster-sized canvas with one small layer on it: 16384^2, a translucent layer on the four
// tiles of its top left 512^2 corner and none on the other 4092, whose pictures are the
// cleared target's. Arg 1 copies that picture, resolved once, to each of them; arg 0 draws
// each one's clear and resolve (the same build's baseline in the same run). 4 Jan, cores 2-4,
// load 26: 12162 ms a full composite with the passes, 1263 ms with the copies.
void BM_SparseRecomposite(benchmark::State& state) {
  constexpr std::uint32_t kPoster = 16384;
  static std::unique_ptr<Scene> scene;
  if (!scene) {
    if (!(scene = empty_scene())) return state.SkipWithError("no headless OpenGL 4.5 device");
    const std::uint64_t across = kPoster / 256, cells = canvas_tile_total(kPoster, kPoster);
    Layer layer;
    layer.id = 1;
    const TileRef tile = solid_color_tile(scene->store, {0.8, 0.3, 0.1, 0.5});
    for (std::uint64_t c = 0; c < cells; ++c) layer.tiles.push_back(c % across < 2 && c / across < 2 ? tile : nullptr);
    scene->doc.layers.push_back(std::move(layer));
    reset_canvas(*scene->compositor, kPoster, kPoster);
  }
  Compositor& c = *scene->compositor;
  c.copies_covering_layers = state.range(0) != 0;
  recomposite_counting(state, *scene, c.empty_tile_copies,
                       c.copies_covering_layers ? canvas_tile_total(kPoster, kPoster) - 4 : 0);
}

BENCHMARK(BM_SparseRecomposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FolderedRecomposite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FullRecomposite)->Arg(0)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullRecompositeStored)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneTileChange)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace composite_bench
