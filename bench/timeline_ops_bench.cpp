// The timeline's frame edits at the frame cap: 10,000 frames, 20 layers, a drawing keyed on
// every 4th frame of every layer (50,000 keys) and a keyed transform channel per layer.
// Deleting every frame but one, moving the first frame to the end and inserting a frame each
// walk every keyed table once; the baseline in the same run is a plain copy of those tables,
// the least any such edit costs. Also the model's part of stepping a frame: finding the cel
// each layer shows there. Counters: keys walked, and the process's resident growth while the
// timeline was built (blank drawings hold no pixels, so it follows the keys, not frames x
// layers x canvas).
#include "animation/timeline_ops.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace timeline_ops_bench {

using namespace quoril;

namespace {

constexpr std::uint32_t kFrames = kMaxTimelineFrames;
constexpr std::uint64_t kLayers = 20;
constexpr std::uint32_t kHold = 4;

// Resident set size in bytes, from /proc/self/statm.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * 4096.0;
}

struct Built {
  Timeline timeline;
  double resident_growth = 0;
};

const Built& built() {
  static const Built made = [] {
    Built b;
    const double before = resident_bytes();
    Timeline& t = b.timeline;
    t.frame_count = kFrames;
    t.tiles_per_cel = 40;
    for (std::uint64_t layer = 1; layer <= kLayers; ++layer) {
      for (std::uint32_t f = 0; f < kFrames; f += kHold) insert_new_cel(t, layer, f, TileGrid{});
      for (std::uint32_t f = 0; f < kFrames; f += 2 * kHold)
        t.transform_tracks[layer].channels[0][f] = ChannelKey{float(f % 7) / 10.0f, KeyInterpolation::Linear};
    }
    b.resident_growth = resident_bytes() - before;
    return b;
  }();
  return made;
}

void counters(benchmark::State& state) {
  const Built& b = built();
  state.counters["exposure_keys"] = double(exposure_key_count(b.timeline));
  state.counters["resident_growth_bytes"] = b.resident_growth;
}

void BM_CopyTablesBaseline(benchmark::State& state) {
  const Timeline& t = built().timeline;
  for (auto _ : state) {
    auto exposures = t.exposures;
    auto tracks = t.transform_tracks;
    benchmark::DoNotOptimize(&exposures);
    benchmark::DoNotOptimize(&tracks);
  }
  counters(state);
}

// Runs the edit on a fresh copy of the built timeline each time; the copy is not timed.
template <class Edit>
void edit_a_copy(benchmark::State& state, Edit&& edit) {
  for (auto _ : state) {
    state.PauseTiming();
    Timeline t = built().timeline;
    state.ResumeTiming();
    edit(t);
    benchmark::DoNotOptimize(&t.exposures);
  }
  counters(state);
}

void BM_DeleteAllButOneFrame(benchmark::State& state) {
  edit_a_copy(state, [](Timeline& t) { delete_frames_at(t, 0, kFrames - 1); });
}

void BM_MoveFirstFrameToTheEnd(benchmark::State& state) {
  edit_a_copy(state, [](Timeline& t) { move_frame(t, 0, kFrames - 1); });
}

// At the cap the insert is refused, so one frame is taken off first (timed with it: the
// deletion of the last frame touches only the keys on it).
void BM_InsertFrame(benchmark::State& state) {
  edit_a_copy(state, [](Timeline& t) {
    delete_frames_at(t, kFrames - 1, 1);
    benchmark::DoNotOptimize(insert_frame_at(t, 1));
  });
}

void BM_CelsShownAtAFrame(benchmark::State& state) {
  const Timeline& t = built().timeline;
  std::uint32_t frame = 0;
  for (auto _ : state) {
    for (std::uint64_t layer = 1; layer <= kLayers; ++layer) benchmark::DoNotOptimize(cel_shown_at_frame(t, layer, frame));
    frame = (frame + 37) % kFrames;
  }
  counters(state);
}

BENCHMARK(BM_CopyTablesBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAllButOneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveFirstFrameToTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CelsShownAtAFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace timeline_ops_bench
