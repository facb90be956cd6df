// One frame of the vector tools' overlay on a 10,000-anchor path, against the 16.7 ms frame
// budget of a 60 Hz display: the outline, anchors and handles mapped to the window and
// flattened; and the Direct Selection drag preview, which moves one anchor on a copy of the
// layer's list and then draws that outline; and Direct Selection's handle and corner-widget
// marks with every anchor selected, zoomed in far enough that the handles show (a handle
// shorter than kMinOverlayHandle on screen is left out: at the whole-ring view every one is).
// The baseline maps the same anchors and handles through the view transform and nothing
// else, the least any overlay of the path must do.
//
// before: the every-anchor bench ran at the whole-ring view, where it drew no handle at all;
// it still runs as BM_DirectSelectionOverlayWithEveryAnchorSelected_before ("handles" 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tools/vector/direct_parts.h"
#include "tools/vector/object_picks.h"
#include "tools/vector/path_overlay.h"

namespace quoril::vector_tool_overlay_bench {
namespace {

constexpr int kAnchors = 10000;
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// A closed ring of smooth anchors whose radius ripples, about 3000 units across.
SubPath wavy_ring() {
  SubPath s;
  s.closed = true;
  const float r = 1500;
  for (int i = 0; i < kAnchors; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * float(i) / kAnchors;
    const float rr = r + 12 * std::sin(a * 97);
    const VectorPoint p{2000 + rr * std::cos(a), 2000 + rr * std::sin(a)};
    const float h = std::numbers::pi_v<float> * r / float(kAnchors) * 2 / 3;
    const VectorPoint t{-std::sin(a) * h, std::cos(a) * h};
    s.anchors.push_back(Anchor{p, {p[0] - t[0], p[1] - t[1]}, {p[0] + t[0], p[1] + t[1]}, AnchorKind::Smooth});
  }
  return s;
}

// A view that shows the whole ring about 900 pixels across, turned a little.
constexpr VectorTransform kToWindow{0.29f, 0.05f, -0.05f, 0.29f, 100, 80};
// Zoomed in 100 times further: the handles, about a third of a unit long, are 9 pixels.
constexpr VectorTransform kZoomedIn{29.0f, 5.0f, -5.0f, 29.0f, -50000, -50000};

void report_budget(benchmark::State& state) {
  state.counters["frame_budget_ms"] = kFrameBudgetMs;
}

void BM_OverlayOfTenThousandAnchorPath(benchmark::State& state) {
  const std::vector<SubPath> path{wavy_ring()};
  PathOverlay overlay;
  for (auto _ : state) {
    overlay.clear();
    append_path_overlay(path, kToWindow, OverlayAnchors::Yes, overlay);
    benchmark::DoNotOptimize(overlay.points.data());
  }
  state.counters["points"] = double(overlay.points.size());
  report_budget(state);
}
BENCHMARK(BM_OverlayOfTenThousandAnchorPath)->Unit(benchmark::kMillisecond);

void BM_AnchorDragPreviewOfTenThousandAnchorPath(benchmark::State& state) {
  VectorObject object;
  object.id = 1;
  object.subpaths = {wavy_ring()};
  object.appearance.rows = {AppearanceItem{AppearanceRowKind::Stroke}};
  const VectorNodeList layer{make_vector_node(std::move(object))};
  const std::vector<SelectedAnchorEntry> dragged{{1, 0, 5000}};
  PathOverlay overlay;
  for (auto _ : state) {
    VectorNodeList after = layer;
    (void)move_anchors(after, dragged, {12, -7});
    overlay.clear();
    append_path_overlay(after[0]->object()->subpaths, kToWindow, OverlayAnchors::Yes, overlay);
    benchmark::DoNotOptimize(overlay.points.data());
  }
  report_budget(state);
}
BENCHMARK(BM_AnchorDragPreviewOfTenThousandAnchorPath)->Unit(benchmark::kMillisecond);

// Direct Selection with every anchor selected (a press on the path's body does that): each
// anchor asks whether its handles show, and the corner widgets are placed.
void every_anchor_selected(benchmark::State& state, const VectorTransform& view) {
  VectorObject object;
  object.id = 1;
  object.subpaths = {wavy_ring()};
  std::vector<SelectedAnchorEntry> selected;
  for (std::size_t a = 0; a < std::size_t(kAnchors); ++a) selected.push_back({1, 0, a});
  PathOverlay overlay;
  for (auto _ : state) {
    std::vector<SelectedAnchorEntry> sorted = selected;
    sort_anchor_entries(sorted);
    overlay.clear();
    append_path_overlay(object.subpaths, view, OverlayAnchors::Yes, overlay, [&](std::size_t s, std::size_t a) {
      return anchor_handles_shown(sorted, 1, object.subpaths[s], s, a);
    });
    benchmark::DoNotOptimize(corner_widget_spots(object, kIdentityTransform, 8.0f).data());
    benchmark::DoNotOptimize(overlay.points.data());
  }
  state.counters["handles"] = double(overlay.handles.size());
  report_budget(state);
}

void BM_DirectSelectionOverlayWithEveryAnchorSelected(benchmark::State& state) {
  every_anchor_selected(state, kZoomedIn);
  if (state.counters["handles"] < kAnchors) state.SkipWithError("the zoomed-in view drew fewer handles than anchors");
}
BENCHMARK(BM_DirectSelectionOverlayWithEveryAnchorSelected)->Unit(benchmark::kMillisecond);

void BM_DirectSelectionOverlayWithEveryAnchorSelected_before(benchmark::State& state) {
  every_anchor_selected(state, kToWindow);
}
BENCHMARK(BM_DirectSelectionOverlayWithEveryAnchorSelected_before)->Unit(benchmark::kMillisecond);

void BM_BaselineMapAnchorsOnly(benchmark::State& state) {
  const SubPath ring = wavy_ring();
  std::vector<VectorPoint> out;
  for (auto _ : state) {
    out.clear();
    for (const Anchor& a : ring.anchors)
      for (VectorPoint p : {a.pos, a.in_handle, a.out_handle}) out.push_back(apply_transform(kToWindow, p));
    benchmark::DoNotOptimize(out.data());
  }
  report_budget(state);
}
BENCHMARK(BM_BaselineMapAnchorsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoril::vector_tool_overlay_bench
