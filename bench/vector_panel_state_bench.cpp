// One frame's vector panel record on a graphic layer of 10,000 stroked paths with 1,000 of
// them selected, against the Properties summary the panel host builds for itself (its
// document walk made again, as after every selection change), in the same run. A frame at
// 60 Hz has 16.7 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <vector>

#include "app/app.h"
#include "app/panels/vector_panel_state.h"
#include "app/panels/vector_panels_host.h"
#include "app/tools/object_commands_host.h"
#include "bench_app_document.h"
#include "graphic_layer_fixture.h"

namespace {

using namespace quoril;

constexpr std::uint32_t kSide = 4096;
constexpr std::size_t kObjects = 10'000;
constexpr std::size_t kSelected = 1'000;

struct PanelBenchApp {
  App app;
  PanelBenchApp() {
    Layer layer = bench::graphic_layer(bench::random_objects(11, kSide, kObjects, bench::RandomObjectKind::StrokedCurves), kSide);
    layer.id = 1'000'000;
    bench::open_bench_document(app, kSide, std::move(layer));
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = 1; id <= kSelected; ++id) ids.push_back(id * (kObjects / kSelected));
    select_objects_on_layer(app, 1'000'000, std::move(ids));
  }
};

PanelBenchApp& panel_bench_app() {
  static PanelBenchApp bench;
  return bench;
}

void BM_VectorPanelStateFrame(benchmark::State& state) {
  App& app = panel_bench_app().app;
  if (object_selection(app).ids.size() != kSelected) return state.SkipWithError("the selection was not made");
  for (auto _ : state) benchmark::DoNotOptimize(build_vector_panel_state(app));
}
BENCHMARK(BM_VectorPanelStateFrame)->Unit(benchmark::kMillisecond);

// The Properties host's own summary, built afresh.
void BM_PerHostSummariesFrame(benchmark::State& state) {
  App& app = panel_bench_app().app;
  if (object_selection(app).ids.size() != kSelected) return state.SkipWithError("the selection was not made");
  for (auto _ : state) {
    vector_panels_state(app).cached_summary.reset();
    benchmark::DoNotOptimize(build_object_properties_summary(app));
  }
}
BENCHMARK(BM_PerHostSummariesFrame)->Unit(benchmark::kMillisecond);

}  // namespace
