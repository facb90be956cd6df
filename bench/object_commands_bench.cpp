// Object commands over 10,000 objects of one graphic layer on a 2048 x 2048 canvas: Select All
// (the scope walk), Group and Ungroup of all of them, Bring to Front and Send to Back of every
// other one, and a move of all of them, each with its commit (the undo step and the layer
// drawn again where it changed). Each reports "per_1000_objects", its main-thread time per
// 1,000 objects, against the one-frame budget of 16.7 ms, in wall time (the layer's tiles draw
// across the task pool while the main thread waits); the baseline copies the layer's node
// list, the least any edit does.
#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "canvas/cpu/vector_layer_tiles.h"
#include "graphic_layer_fixture.h"
#include "tiles/tile.h"
#include "edit/undo_history.h"
#include "vector/commands/advanced_commands.h"
#include "vector/document_records.h"
#include "vector/object_commands.h"

namespace object_commands_bench {

namespace {

using namespace quoril;

constexpr std::uint32_t kSide = 2048;
constexpr std::size_t kObjects = 10'000;

VectorNodeList random_rectangles() {
  return bench::random_objects(11, kSide, kObjects, bench::RandomObjectKind::FilledSquares);
}

struct Scene {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, 64);
  DocumentLayers doc;
  UndoHistory history;
  explicit Scene(const VectorNodeList& nodes) {
    doc.layers.push_back(bench::graphic_layer(nodes, kSide));
    render_vector_layer_tiles(doc.layers[0], store, kSide, kSide, std::nullopt);
  }
  const VectorNodeList& nodes() const { return doc.layers[0].graphic->nodes; }
  void commit(VectorNodeList after) { commit_vector_artwork(doc, history, 0, std::move(after), store, kSide, kSide); }
};

// Main-thread time per 1,000 objects, for `commands` commands of all the objects per pass.
void report(benchmark::State& state, double commands = 1) {
  state.counters["per_1000_objects"] =
      benchmark::Counter(commands * double(kObjects) / 1000.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::set<std::uint64_t> all_ids() {
  std::set<std::uint64_t> ids;
  for (std::uint64_t i = 1; i <= kObjects; ++i) ids.insert(i);
  return ids;
}

void BM_SelectAll(benchmark::State& state) {
  Scene scene(random_rectangles());
  for (auto _ : state) {
    const std::vector<std::uint64_t> ids = visible_unlocked_ids(scene.nodes());
    std::vector<const VectorNode*> scoped;
    collect_scoped_nodes(scene.nodes(), std::set<std::uint64_t>(ids.begin(), ids.end()), scoped);
    benchmark::DoNotOptimize(scoped.data());
  }
  report(state);
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupThenUngroupAll(benchmark::State& state) {
  Scene scene(random_rectangles());
  const std::set<std::uint64_t> ids = all_ids();
  const std::set<std::uint64_t> group{kObjects + 1};
  for (auto _ : state) {
    auto grouped = group_nodes(scene.nodes(), ids, kObjects + 1);
    scene.commit(std::move(*grouped));
    VectorNodeList released = scene.nodes();
    std::vector<std::uint64_t> children;
    ungroup_nodes(released, group, children);
    scene.commit(std::move(released));
  }
  report(state, 2);
}
BENCHMARK(BM_GroupThenUngroupAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tree work of the same two commands without their commits: what the commands cost apart
// from drawing the layer again.
void BM_GroupThenUngroupAllTreeOnly(benchmark::State& state) {
  const VectorNodeList nodes = random_rectangles();
  const std::set<std::uint64_t> ids = all_ids();
  const std::set<std::uint64_t> group{kObjects + 1};
  for (auto _ : state) {
    auto grouped = group_nodes(nodes, ids, kObjects + 1);
    std::vector<std::uint64_t> children;
    ungroup_nodes(*grouped, group, children);
    benchmark::DoNotOptimize(grouped->data());
  }
  report(state, 2);
}
BENCHMARK(BM_GroupThenUngroupAllTreeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bring to Front and Send to Back in turn, so that every pass restacks.
void BM_BringEveryOtherToFrontAndBack(benchmark::State& state) {
  Scene scene(random_rectangles());
  std::set<std::uint64_t> ids;
  for (std::uint64_t i = 1; i <= kObjects; i += 2) ids.insert(i);
  for (auto _ : state) {
    for (ArrangeDirection d : {ArrangeDirection::Front, ArrangeDirection::Back}) {
      VectorNodeList work = scene.nodes();
      arrange_in_list(work, ids, d);
      scene.commit(std::move(work));
    }
  }
  report(state, 2);
}
BENCHMARK(BM_BringEveryOtherToFrontAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// Moving every object by 3 units: each one came and went, so the whole layer draws again.
void BM_MoveAll(benchmark::State& state) {
  Scene scene(random_rectangles());
  float dx = 3;
  for (auto _ : state) {
    VectorNodeList work = scene.nodes();
    for (VectorNodeRef& slot : work) make_node_editable(slot).object()->transform[4] += dx;
    dx = -dx;
    scene.commit(std::move(work));
  }
  report(state);
}
BENCHMARK(BM_MoveAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// The advanced-limit check every object commit makes: both lists of a changed layer of
// 10,000 plain objects walked for advanced objects (none found, so nothing more is read).
void BM_AdvancedLimitCheck(benchmark::State& state) {
  Scene scene(random_rectangles());
  const std::vector<SceneChange> changes{{scene.nodes(), 1, scene.nodes()}};
  for (auto _ : state) benchmark::DoNotOptimize(changes_add_advanced_output(changes));
  report(state);
}
BENCHMARK(BM_AdvancedLimitCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The baseline: one copy of the layer's node list.
void BM_CopyNodeList(benchmark::State& state) {
  Scene scene(random_rectangles());
  for (auto _ : state) {
    VectorNodeList copy = scene.nodes();
    benchmark::DoNotOptimize(copy.data());
  }
  report(state);
}
BENCHMARK(BM_CopyNodeList)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

}  // namespace object_commands_bench
