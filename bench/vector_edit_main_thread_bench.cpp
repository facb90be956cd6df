// How long an edit of one object holds the window's main thread on a page of translucent
// artwork, on a headless App with the window's canvas frames (the software renderer where the
// machine has no GPU), from the command to the canvas prepared again (every tile composited).
// The page: 40 half-transparent squares of 1600 x 1600 on a 2000 x 2000 canvas, one graphic
// layer mixed on its stored values, as an opened SVG is. `longest_ms` is the longest single
// stretch (the command, a frame), against the 100 ms past which the window is felt to freeze
// (`limit_ms`); `main_ms` the main thread's time in all.
// - HideOne: Hide of one square (Object > Hide), the 21st from the bottom.
// - UndoHide: its Undo, which brings the square back.
// - HideSmall: Hide of a 100 x 100 square laid over the page, whose tile alone can change.
// Baseline in the same run: WholeLayer, the layer's every tile drawn again on the main thread,
// what such an edit cost when it drew the page (`cells` the tiles it drew).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/app_command.h"
#include "app/commands/app_commands.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/canvas_preparation.h"
#include "app/documents/document_tabs.h"
#include "app/live_document.h"
#include "app/tools/object_commands_host.h"
#include "bench_gpu_app.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "document/layer_tree.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "graphic_layer_fixture.h"
#include "platform/window_internal.h"
#include "vector/vector_node.h"

namespace vector_edit_main_thread_bench {

namespace {

using namespace quoril;
using bench::MainThreadClock;

constexpr std::uint32_t kSide = 2000;
constexpr std::uint64_t kSmallId = 1000;

VectorObject square(std::uint64_t id, float x, float y, float side, std::array<std::uint8_t, 4> rgba) {
  VectorObject o;
  o.id = id;
  SubPath sp;
  sp.closed = true;
  for (VectorPoint p : {VectorPoint{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}) sp.anchors.push_back({p, p, p});
  o.subpaths = {sp};
  AppearanceItem fill;
  fill.paint = SolidPaint{rgba, std::nullopt, 1.0f};
  o.appearance.rows = {fill};
  return o;
}

// The squares of the speed guard's translucent page, and a small one over them.
VectorNodeList page() {
  std::mt19937 rng(1);
  VectorNodeList nodes;
  for (int i = 0; i < 40; ++i) {
    const std::uint32_t c = rng() & 0xffffff;
    nodes.push_back(make_vector_node(square(std::uint64_t(i + 1), float(i * 9), float(200 + i * 3), 1600,
                                            {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 128})));
  }
  nodes.push_back(make_vector_node(square(kSmallId, 1700, 1700, 100, {20, 40, 200, 255})));
  return nodes;
}

// The App with its window and the page drawn and composited.
bool set_up(App& app, std::unique_ptr<FrameBackend>& backend) {
  if (!bench::attach_bench_gpu(app)) return false;
  auto window = std::make_shared<WindowHandle>();
  window->main_thread = std::this_thread::get_id();
  app.main_window = window;
  backend = make_gpu_frame_backend(app);
  auto doc = std::make_unique<OpenDocument>();
  doc->content.layers_state = build_new_document(app.store, kSide, kSide, std::nullopt);
  doc->content.layers_state.color_mixing = ColorMixing::StoredValues;
  doc->content.undo_history = make_empty_undo_history();
  doc->content.width = doc->content.height = kSide;
  Layer layer = bench::graphic_layer(page(), kSide);
  layer.id = 1'000'000;
  layer.name = "Artwork";
  render_vector_layer_tiles(layer, app.store, kSide, kSide, std::nullopt, {}, ColorMixing::StoredValues);
  layer.occupancy = tile_occupancy(layer.tiles, grid_size_for_canvas(kSide, kSide).tiles_across);
  doc->content.layers_state.layers.push_back(std::move(layer));
  doc->content.layers_state.active_layer = doc->content.layers_state.layers.size() - 1;
  if (!install_document_in_new_tab(app, std::move(doc))) return false;
  return bench::frames_until_prepared(app, *backend, nullptr);
}

const VectorNodeRef* node_of(App& app, std::uint64_t id) {
  for (const VectorNodeRef& n : app.live->content.layers_state.layers.back().graphic->nodes)
    if (n->id() == id) return &n;
  return nullptr;
}

// Hides object `id` through the command, timing it and the frames after it; with `undo`, the
// hide is made first and its Undo timed.
void edit(benchmark::State& state, std::uint64_t id, bool undo) {
  for (auto _ : state) {
    App app;
    std::unique_ptr<FrameBackend> backend;
    if (!set_up(app, backend)) return state.SkipWithError("no headless OpenGL 4.5 device, or no canvas");
    ObjectSelection selection;
    selection.ids = {id};
    set_object_selection(app, std::move(selection));
    const AppAction hide{ActionTag::VectorLockAndHide, payload::U8x3{0, 1, 0}};
    if (undo) {
      run_app_action(app, hide);
      if (!bench::frames_until_prepared(app, *backend, nullptr)) return state.SkipWithError("the hide was not composited");
    }
    MainThreadClock clock;
    clock.time([&] { run_app_action(app, undo ? make_action<ActionTag::Undo>() : hide); }, "the command");
    if (!bench::frames_until_prepared(app, *backend, &clock)) return state.SkipWithError("not prepared in 5 minutes");
    const VectorNodeRef* node = node_of(app, id);
    if (!node || (*node)->hidden() == undo) return state.SkipWithError("the object's visibility did not change");
    clock.report(state);
  }
}

void BM_HideOne(benchmark::State& state) { edit(state, 21, false); }
void BM_UndoHide(benchmark::State& state) { edit(state, 21, true); }
void BM_HideSmall(benchmark::State& state) { edit(state, kSmallId, false); }

// The baseline: the whole layer drawn again on the main thread, as a page-wide redraw did.
void BM_WholeLayer(benchmark::State& state) {
  for (auto _ : state) {
    App app;
    std::unique_ptr<FrameBackend> backend;
    if (!set_up(app, backend)) return state.SkipWithError("no headless OpenGL 4.5 device, or no canvas");
    LoadedDocument& doc = app.live->content;
    MainThreadClock clock;
    const auto cells = clock.time([&] {
      return render_vector_layer_tiles(doc.layers_state.layers.back(), app.store, doc.width, doc.height, std::nullopt, {},
                                       ColorMixing::StoredValues);
    }, "the redraw");
    if (cells.size() != grid_size_for_canvas(kSide, kSide).tile_count) return state.SkipWithError("the layer was not drawn");
    clock.report(state);
    state.counters["cells"] = double(cells.size());
  }
}

BENCHMARK(BM_WholeLayer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HideOne)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_UndoHide)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HideSmall)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace vector_edit_main_thread_bench
