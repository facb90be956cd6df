// A held drag of one object on a layer of 10,000 filled and stroked paths (4096 x 4096): each
// frame of the move either draws the whole layer again (the plain pass), draws the layer's
// tiles under the object's old and new places again, or, with the object lifted out of the
// layer, erases and draws only the object in the canvas-sized picture the stroke texture
// shows. All three measured in the same run; the upload of the changed rectangle and the GPU
// composite of its tiles are left out of each. Last, the main thread's panel and overlay work
// of a drag frame, against the same in a document of the one object.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/commands/app_commands.h"
#include "app/panels/workspace_host.h"
#include "app/panels/vector_panel_state.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/tool_host.h"
#include "app/tools/vector_tools_host.h"
#include "app/tools/vector_tools_state.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "tiles/tile.h"
#include "bench_app_document.h"
#include "graphic_layer_fixture.h"
#include "vector/document_records.h"
#include "vector/tree_walk.h"
#include "app/workspace_state.h"

namespace lifted_drag_bench {

namespace {

using namespace quoril;

constexpr std::uint32_t kLiftSide = 4096;
constexpr std::size_t kLiftPaths = 10'000;
constexpr std::uint64_t kDraggedId = 5000;

VectorNodeList lift_bench_paths() {
  return bench::random_objects(7, kLiftSide, kLiftPaths, bench::RandomObjectKind::StrokedCurves);
}

// The plain pass: every frame draws the whole layer with the object at its new place.
void BM_DragFrameDrawingTheWholeLayer(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 64);
  Layer layer = bench::graphic_layer(lift_bench_paths(), kLiftSide);
  const VectorNodeList before = layer.graphic->nodes;
  std::uint32_t step = 0;
  for (auto _ : state) {
    const float dx = float(++step % 32) * 3.0f;
    VectorNodeList nodes = before;
    translate_node_by_id(nodes, kDraggedId, dx, 0);
    layer.graphic = std::make_shared<GraphicContent>(GraphicContent{std::move(nodes)});
    benchmark::DoNotOptimize(render_vector_layer_tiles(layer, store, kLiftSide, kLiftSide, std::nullopt));
  }
}
BENCHMARK(BM_DragFrameDrawingTheWholeLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

// The layer shows each pointer step's list, its changed tiles drawn again.
void BM_DragFrameRedrawingTheLayer(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 64);
  DocumentLayers doc;
  doc.layers.push_back(bench::graphic_layer(lift_bench_paths(), kLiftSide));
  render_vector_layer_tiles(doc.layers[0], store, kLiftSide, kLiftSide, std::nullopt);
  const VectorNodeList before = doc.layers[0].graphic->nodes;
  std::uint32_t step = 0;
  for (auto _ : state) {
    // Back and forth over 96 units, so that the object stays on the canvas however long it runs.
    const float dx = float(++step % 32) * 3.0f;
    VectorNodeList nodes = before;
    translate_node_by_id(nodes, kDraggedId, dx, 0);
    benchmark::DoNotOptimize(show_vector_artwork(doc, 0, std::move(nodes), store, kLiftSide, kLiftSide));
  }
}
BENCHMARK(BM_DragFrameRedrawingTheLayer)->Unit(benchmark::kMillisecond);

// The lifted object: the last frame's rectangle is zeroed and the object drawn at the new step.
void BM_DragFrameOfALiftedObject(benchmark::State& state) {
  const VectorNodeList nodes = lift_bench_paths();
  const VectorNodeRef node = nodes[kDraggedId - 1];
  const PatternTileCache patterns;
  std::vector<std::uint8_t> scratch(std::size_t(kLiftSide) * kLiftSide * 4, 0);
  std::optional<PixelRect> last;
  std::uint32_t step = 0;
  for (auto _ : state) {
    // Back and forth over 96 units, so that the object stays on the canvas however long it runs.
    const float dx = float(++step % 32) * 3.0f;
    if (last)
      for (std::uint64_t y = last->y0; y <= last->y1; ++y)
        std::fill_n(&scratch[(y * kLiftSide + last->x0) * 4], (last->x1 - last->x0 + 1) * 4, std::uint8_t{0});
    last = draw_lifted_picture(node, {1, 0, 0, 1, dx, 0}, 1.0f, patterns, scratch, kLiftSide, kLiftSide);
    if (!last) state.SkipWithError("the object was drawn nowhere");
    benchmark::DoNotOptimize(last);
  }
}
BENCHMARK(BM_DragFrameOfALiftedObject)->Unit(benchmark::kMillisecond);

}  // namespace

// The main thread's own part of a drag frame with one object selected, in the Vector mode with
// the Selection tool: the frame's vector panel record (Properties, Appearance, the path-point
// rows, the selection's outlines) and the vector tools' marks over the canvas, in a document
// holding only that object (the baseline), in one where it lies among 5,000 other paths, and in
// one where 500 of those paths are instances of 50 symbols. What grows with the document, and
// not with the selection, shows as the difference.

namespace {

using namespace quoril;

constexpr std::uint64_t kPanelLayerId = 1'000'000;

constexpr std::uint64_t kSymbols = 50, kInstances = 500;

struct DragFrameApp {
  App app;
  DragFrameApp(std::size_t others, bool symbols) {
    VectorNodeList nodes = bench::random_objects(7, kLiftSide, others + 1, bench::RandomObjectKind::StrokedCurves);
    std::vector<SharedRecord<SymbolDefinition>> definitions;
    if (symbols) {
      for (std::uint64_t s = 0; s < kSymbols; ++s)
        definitions.push_back(std::make_shared<const SymbolDefinition>(
            SymbolDefinition{"Symbol " + std::to_string(s), {nodes[s]}, 3'000'000 + s}));
      // Paths of the tree become instances, each a group of its path under a symbol.
      for (std::uint64_t i = 0; i < kInstances; ++i) {
        VectorGroup g;
        g.id = 2'000'000 + i;
        g.symbol = 3'000'000 + i % kSymbols;
        g.children = {nodes[i]};
        nodes[i] = make_vector_node(std::move(g));
      }
    }
    Layer layer = bench::graphic_layer(nodes, kLiftSide);
    layer.id = kPanelLayerId;
    bench::open_bench_document(app, kLiftSide, std::move(layer));
    app.live->content.layers_state.symbols = std::move(definitions);
    (void)app_tool_settings(app);  // the tool strip, which the tool switches go through
    set_windowless_mode(app, DocumentMode::Vector);
    run_app_action(app, make_action<ActionTag::SelectTool>(std::uint8_t{tool::kGraphicSelect}));
    select_objects_on_layer(app, kPanelLayerId, {nodes.back()->id()});
  }
};

void drag_frame_main_thread(benchmark::State& state, std::size_t others, bool symbols = false) {
  static DragFrameApp empty(0, false), full(5'000, false), with_symbols(5'000, true);
  App& app = (others == 0 ? empty : symbols ? with_symbols : full).app;
  if (object_selection(app).ids.size() != 1) return state.SkipWithError("the selection was not made");
  for (auto _ : state) {
    benchmark::DoNotOptimize(build_vector_panel_state(app));
    benchmark::DoNotOptimize(build_vector_hud(app));
  }
}

void BM_DragFrameMainThreadOneObjectAlone(benchmark::State& state) { drag_frame_main_thread(state, 0); }
BENCHMARK(BM_DragFrameMainThreadOneObjectAlone)->Unit(benchmark::kMicrosecond);

void BM_DragFrameMainThreadAmongFiveThousandPaths(benchmark::State& state) { drag_frame_main_thread(state, 5'000); }
BENCHMARK(BM_DragFrameMainThreadAmongFiveThousandPaths)->Unit(benchmark::kMicrosecond);

void BM_DragFrameMainThreadAmongPathsAndSymbolInstances(benchmark::State& state) {
  drag_frame_main_thread(state, 5'000, true);
}
BENCHMARK(BM_DragFrameMainThreadAmongPathsAndSymbolInstances)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace lifted_drag_bench
