// The selection every new 16384 x 16384 document starts with: making the empty mask, and a
// rectangle selected on it and cleared again. The baseline in the same run fills one
// canvas-sized coverage plane with zeros, which is what an eagerly written mask costs twice
// over (the selection and the shape in progress). Resident growth is reported next to the
// plane's bytes.
#include "edit/selection_mask.h"
#include "edit/selection_shapes.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace selection_mask_bench {

namespace {

constexpr std::uint64_t kMaskEdge = 16384;
constexpr double kPlaneBytes = double(kMaskEdge) * double(kMaskEdge);

double resident_now() {
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  statm >> size >> resident;
  return resident * double(sysconf(_SC_PAGESIZE));
}

void BM_ZeroFilledPlaneBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint8_t> plane(kMaskEdge * kMaskEdge);  // every byte written zero
    benchmark::DoNotOptimize(plane.data());
  }
  state.counters["plane_bytes"] = kPlaneBytes;
}

void BM_EmptySelectionMask(benchmark::State& state) {
  double grown = 0;
  for (auto _ : state) {
    const double before = resident_now();
    auto mask = quoril::create_selection_mask(kMaskEdge, kMaskEdge);
    grown = resident_now() - before;
    benchmark::DoNotOptimize(mask.selection_plane.data());
  }
  state.counters["plane_bytes"] = kPlaneBytes;
  state.counters["resident_growth_bytes"] = grown;
}

// A 1024-pixel square selected and cleared: the pages it wrote go back.
void BM_SelectAndClearSquare(benchmark::State& state) {
  auto mask = quoril::create_selection_mask(kMaskEdge, kMaskEdge);
  double kept = 0;
  for (auto _ : state) {
    const double before = resident_now();
    quoril::set_selection_rectangle(mask, {4096.0f, 4096.0f}, {5120.0f, 5120.0f}, quoril::SelectionCombine::Replace,
                                    {});
    quoril::clear_selection_mask(mask);
    kept = resident_now() - before;
  }
  state.counters["plane_bytes"] = kPlaneBytes;
  state.counters["resident_kept_bytes"] = kept;
}

BENCHMARK(BM_ZeroFilledPlaneBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptySelectionMask)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SelectAndClearSquare)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace selection_mask_bench
