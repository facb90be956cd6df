// Vector layer rendering: 10,000 filled and stroked paths on a 4096 x 4096 canvas drawn into
// the layer's tiles, and the redraw after one object moves (only the tiles it covers before
// and after) as a commit and as a drag's live preview, and a hundred objects moved at once,
// beside a plain pass that writes the same canvas bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "canvas/cpu/vector_layer_tiles.h"
#include "graphic_layer_fixture.h"
#include "tiles/tile.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "vector/document_records.h"
#include "vector/tree_walk.h"

namespace vector_render_bench {

namespace {

using namespace quoril;

constexpr std::uint32_t kSide = 4096;
constexpr std::size_t kPaths = 10'000;

VectorNodeList random_paths() { return bench::random_objects(7, kSide, kPaths, bench::RandomObjectKind::StrokedCurves); }

Layer graphic_layer(const VectorNodeList& nodes) { return bench::graphic_layer(nodes, kSide); }

void BM_RenderWholeLayer(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 64);
  const VectorNodeList nodes = random_paths();
  for (auto _ : state) {
    Layer layer = graphic_layer(nodes);
    benchmark::DoNotOptimize(render_vector_layer_tiles(layer, store, kSide, kSide, std::nullopt));
  }
}
BENCHMARK(BM_RenderWholeLayer)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RedrawAfterOneObjectMoves(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 64);
  DocumentLayers doc;
  doc.layers.push_back(graphic_layer(random_paths()));
  render_vector_layer_tiles(doc.layers[0], store, kSide, kSide, std::nullopt);
  UndoHistory history;
  float dx = 25;
  for (auto _ : state) {
    VectorNodeList nodes = doc.layers[0].graphic->nodes;
    translate_node_by_id(nodes, 5000, dx, 0);
    dx = -dx;
    benchmark::DoNotOptimize(commit_vector_artwork(doc, history, 0, std::move(nodes), store, kSide, kSide));
  }
}
BENCHMARK(BM_RedrawAfterOneObjectMoves)->Unit(benchmark::kMillisecond);

// A held drag's live preview of the same move: the layer shows each pointer step's result
// without an undo step, within a frame of the whole-layer render above.
void BM_LivePreviewOfOneObjectDrag(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 64);
  DocumentLayers doc;
  doc.layers.push_back(graphic_layer(random_paths()));
  render_vector_layer_tiles(doc.layers[0], store, kSide, kSide, std::nullopt);
  const VectorNodeList before = doc.layers[0].graphic->nodes;
  float dx = 0;
  for (auto _ : state) {
    dx += 3;
    VectorNodeList nodes = before;
    translate_node_by_id(nodes, 5000, dx, 0);
    benchmark::DoNotOptimize(show_vector_artwork(doc, 0, std::move(nodes), store, kSide, kSide));
  }
}
BENCHMARK(BM_LivePreviewOfOneObjectDrag)->Unit(benchmark::kMillisecond);

// A hundred objects moving at once goes through the draw-list comparison, whose new list the
// redraw reuses.
void BM_RedrawAfterHundredObjectsMove(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 64);
  DocumentLayers doc;
  doc.layers.push_back(graphic_layer(random_paths()));
  render_vector_layer_tiles(doc.layers[0], store, kSide, kSide, std::nullopt);
  UndoHistory history;
  float dx = 25;
  for (auto _ : state) {
    VectorNodeList nodes = doc.layers[0].graphic->nodes;
    for (std::uint64_t id = 5000; id < 5100; ++id) translate_node_by_id(nodes, id, dx, 0);
    dx = -dx;
    benchmark::DoNotOptimize(commit_vector_artwork(doc, history, 0, std::move(nodes), store, kSide, kSide));
  }
}
BENCHMARK(BM_RedrawAfterHundredObjectsMove)->Unit(benchmark::kMillisecond);

// The same paths filled with two patterns (one at half opacity) of a small symbol, drawn
// through its tiles.
void BM_RenderPatternedLayer(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 64);
  VectorNodeList nodes = random_paths();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    VectorNode& n = make_node_editable(nodes[i]);
    n.object()->appearance.rows[0].paint = PatternPaint{1, {0, 0}, {16, 16}, kIdentityPaintXform, i % 2 ? 0.5f : 1.0f};
  }
  VectorObject dot;
  dot.id = 1;
  SubPath sp;
  for (VectorPoint p : {VectorPoint{2, 2}, {10, 2}, {10, 10}, {2, 10}}) sp.anchors.push_back({p, p, p});
  sp.closed = true;
  dot.subpaths = {sp};
  AppearanceItem fill;
  fill.paint = SolidPaint{{220, 40, 40, 255}, std::nullopt, 1.0f};
  dot.appearance.rows = {fill};
  std::vector<std::shared_ptr<const SymbolDefinition>> symbols{
      std::make_shared<SymbolDefinition>(SymbolDefinition{"dot", {make_vector_node(dot)}, 1})};
  for (auto _ : state) {
    Layer layer = graphic_layer(nodes);
    benchmark::DoNotOptimize(render_vector_layer_tiles(layer, store, kSide, kSide, std::nullopt, symbols));
  }
}
BENCHMARK(BM_RenderPatternedLayer)->Unit(benchmark::kMillisecond)->Iterations(2);

// The baseline: writing every byte of the canvas once.
void BM_PlainPass(benchmark::State& state) {
  std::vector<std::uint8_t> canvas(std::size_t{kSide} * kSide * 4), source(canvas.size(), 7);
  for (auto _ : state) {
    std::memcpy(canvas.data(), source.data(), canvas.size());
    benchmark::DoNotOptimize(canvas.data());
  }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace vector_render_bench
