// One frame's vector panel record on a graphic layer of 10,000 stroked paths with 1,000 of
// them selected, against the Properties summary the panel host builds for itself (its
// document walk made again, as after every selection change), in the same run. A frame at
// 60 Hz has 16.7 ms.
// ObjectsTabFrame/N: the main thread's part of a frame showing the Objects tab in a 1280 x 800
// window, on a document of N filled squares (862,000 as the large SVG of rectangles gives):
// the pictures' pass (drawing none: they are all drawn) and the tab's body drawn through the
// toolkit. N = 1,000 in the same run is the baseline: what stays of the document's size is
// the difference. ObjectsTabRowsReadWhole/N is what each such frame did before the tab drew
// only the rows in sight: the rows copied to take their pictures, and read whole for the rows
// shown. Figures (cores 0-7, load 10-14 on 15 cores): the tab's frame 0.049 ms at 1,000 and
// at 862,000 objects; the rows read whole 0.019 ms and 164 ms (before, the toolkit drew every
// row too, and the pictures' pass walked every top-level node to tell nothing had changed).
// ObjectsTabFrameFarDown/N is that frame scrolled to the middle of the list once its rows are
// pictured; ObjectsTabScrollFrame/N a frame of a scroll a screenful a frame, each pass drawing
// the pictures of the rows the frame before showed; ObjectsTabEditPass/N/k the pass after an
// edit (k = 0: an object in sight moved; 1: the bottom object taken away or put back, every
// row a place over; 2: the bottom 100, further than rows are looked for). Figures (cores 8-11,
// load 5-7 on 15 cores), before: the frame 0.047 ms at 1,000 and 0.048 ms at 862,000 objects,
// but only the 32,768 objects first in the tree (the list's last rows) ever had pictures, the
// top and the middle of the list none; after: 0.051 and 0.052 ms at the top, 0.057 and
// 0.059 ms in the middle (every row in sight pictured), a scroll's frame 0.82 and 0.76 ms
// (about 45 pictures a frame), the pass after a move 0.13 and 0.26 ms, after the bottom
// object went 0.13 and 0.20 ms, after the bottom 100 went 0.13 and 25 ms (the trees read
// again).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/panels/vector_panel_state.h"
#include "app/panels/vector_panels_host.h"
#include "app/panels/workspace_host.h"
#include "app/tools/object_commands_host.h"
#include "app/tools/object_thumbnails.h"
#include "bench_app_document.h"
#include "ui/dock/panel_tab.h"
#include "ui/vector/vector_panel_rules.h"
#include "vector/tree_walk.h"
#include "graphic_layer_fixture.h"
#include "support/headless_imgui.h"
#include "app/workspace_state.h"

namespace vector_panel_state_bench {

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

// A document of `objects` filled squares in Vector mode, its Objects rows listed, and a
// toolkit to draw the tab through.
struct ObjectsTabApp {
  App app;
  std::string window;  // the tab's window, one per document: each keeps its own scroll
  explicit ObjectsTabApp(std::size_t objects) : window("Objects " + std::to_string(objects)) {
    static test::HeadlessImGui toolkit{ImVec2(1280, 800)};  // one context for all: a second would not be current
    Layer layer = bench::graphic_layer(bench::random_objects(5, kSide, objects, bench::RandomObjectKind::FilledSquares), kSide);
    layer.id = 1'000'000;
    bench::open_bench_document(app, kSide, std::move(layer));
    set_windowless_mode(app, DocumentMode::Vector);
    // The rows come from a worker for a large document.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < limit) {
      const bool listed = document_object_summary(app)->tree.size() > objects;
      if (listed && !vector_panels_state(app).pending_summary) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    app.object_thumbnails = std::make_shared<ObjectThumbnailCache>();
  }
  std::size_t pass() {
    return refresh_thumbnail_cache(*app.object_thumbnails, app.live->content.layers_state,
                                   [](std::span<const std::uint8_t>) { return UiTexture{}; }, kObjectThumbPassBudget);
  }
  // One frame of the tab, in a panel of the window's height; the next one scrolled to `scroll`
  // points when given.
  void frame(const VectorPanelState& record, std::optional<float> scroll = std::nullopt) {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 760});
    ImGui::Begin(window.c_str(), nullptr, ImGuiWindowFlags_NoDecoration);
    if (scroll) ImGui::SetScrollY(*scroll);  // takes effect at the next frame's start
    std::vector<AppAction> actions;
    (void)vector_panel_body(app, record, PanelTab::GLayers, actions);
    scroll_max = ImGui::GetScrollMaxY();
    ImGui::End();
    ImGui::EndFrame();
  }
  // Frames at `scroll` until the rows in sight and near them are all pictured.
  void settle(const VectorPanelState& record, std::optional<float> scroll = std::nullopt) {
    for (int k = 0; k < 1000; ++k) {
      frame(record, scroll);
      if (pass() == 0 && !app.object_thumbnails->work_remains) return;
    }
  }
  // How far the list scrolls, as the last frame laid it out.
  float scroll_max = 0;
};

ObjectsTabApp& objects_tab_app(std::size_t objects) {
  static std::map<std::size_t, std::unique_ptr<ObjectsTabApp>> apps;
  auto& made = apps[objects];
  if (!made) made = std::make_unique<ObjectsTabApp>(objects);
  return *made;
}

void BM_ObjectsTabFrame(benchmark::State& state) {
  ObjectsTabApp& tab = objects_tab_app(std::size_t(state.range(0)));
  if (document_object_summary(tab.app)->tree.size() <= std::size_t(state.range(0)))
    return state.SkipWithError("the rows were not listed");
  const VectorPanelState record = build_vector_panel_state(tab.app);
  tab.settle(record, 0.0f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tab.pass());
    tab.frame(record);
  }
}
BENCHMARK(BM_ObjectsTabFrame)->Arg(1'000)->Arg(862'000)->Unit(benchmark::kMillisecond);

// The same frame scrolled to the middle of the list, once the rows there are pictured.
void BM_ObjectsTabFrameFarDown(benchmark::State& state) {
  ObjectsTabApp& tab = objects_tab_app(std::size_t(state.range(0)));
  const VectorPanelState record = build_vector_panel_state(tab.app);
  tab.settle(record);
  const float middle = tab.scroll_max / 2;
  tab.settle(record, middle);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tab.pass());
    tab.frame(record, middle);
  }
  state.counters["pictures"] = double(tab.app.object_thumbnails->entries.size());
}
BENCHMARK(BM_ObjectsTabFrameFarDown)->Arg(1'000)->Arg(862'000)->Unit(benchmark::kMillisecond);

// A frame of a scroll that shows new rows every frame, a screenful further down each time:
// the pass pictures the rows the frame before showed and asked for. Back at the top the
// pictures are let go, so that the short list's frames draw theirs as the long one's do.
void BM_ObjectsTabScrollFrame(benchmark::State& state) {
  ObjectsTabApp& tab = objects_tab_app(std::size_t(state.range(0)));
  const VectorPanelState record = build_vector_panel_state(tab.app);
  tab.settle(record);
  const float height = tab.scroll_max;
  float scroll = 0;
  std::size_t drawn = 0;
  for (auto _ : state) {
    scroll = scroll + 760 < height ? scroll + 760 : 0;
    if (scroll == 0) tab.app.object_thumbnails->entries.clear();
    drawn += tab.pass();
    tab.frame(record, scroll);
  }
  state.counters["pictures_a_frame"] = double(drawn) / double(state.iterations());
}
BENCHMARK(BM_ObjectsTabScrollFrame)->Arg(1'000)->Arg(862'000)->Unit(benchmark::kMillisecond);

// The pass after an edit of the document scrolled to the middle of its list: every row in
// sight is checked again, and the moved object drawn. Arg 0: one object in sight moved, the
// rows found where they were; 1: the bottom object taken away or put back, every row found a
// place over; 2: the bottom 100 taken away or put back, further than the rows are looked for,
// so that the pass reads the trees again.
void BM_ObjectsTabEditPass(benchmark::State& state) {
  ObjectsTabApp& tab = objects_tab_app(std::size_t(state.range(0)));
  const VectorPanelState record = build_vector_panel_state(tab.app);
  tab.settle(record);
  tab.settle(record, tab.scroll_max / 2);
  ObjectThumbnailCache& cache = *tab.app.object_thumbnails;
  std::vector<std::uint64_t> in_sight;
  for (const auto& [id, entry] : cache.entries)
    if (entry.asked == cache.pass && entry.drawable) in_sight.push_back(id);
  if (in_sight.empty()) return state.SkipWithError("no row in sight was pictured");
  Layer& layer = tab.app.live->content.layers_state.layers.back();
  const std::size_t taken = state.range(1) == 2 ? 100 : 1;
  const VectorNodeList bottom(layer.graphic->nodes.begin(), layer.graphic->nodes.begin() + std::ptrdiff_t(taken));
  float step = 1;
  for (auto _ : state) {
    state.PauseTiming();
    VectorNodeList nodes = layer.graphic->nodes;
    if (state.range(1) == 0) {
      (void)translate_node_by_id(nodes, in_sight.front(), step, 0);
      step = -step;
    } else if (nodes.front() == bottom.front()) {
      nodes.erase(nodes.begin(), nodes.begin() + std::ptrdiff_t(taken));
    } else {
      nodes.insert(nodes.begin(), bottom.begin(), bottom.end());
    }
    layer.graphic = std::make_shared<GraphicContent>(GraphicContent{std::move(nodes)});
    for (std::uint64_t id : in_sight) ask_object_thumbnail(cache, id);
    state.ResumeTiming();
    benchmark::DoNotOptimize(tab.pass());
  }
  state.counters["trees_read"] = double(cache.locator_builds);
}
BENCHMARK(BM_ObjectsTabEditPass)->ArgsProduct({{1'000, 862'000}, {0, 1, 2}})->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_ObjectsTabRowsReadWhole(benchmark::State& state) {
  ObjectsTabApp& tab = objects_tab_app(std::size_t(state.range(0)));
  const std::shared_ptr<const ObjectPropertiesSummary> summary = document_object_summary(tab.app);
  for (auto _ : state) {
    ObjectPropertiesSummary copy = *summary;
    for (ObjectTreeRow& row : copy.tree.edit())
      if (!row.layer) {
        const auto at = tab.app.object_thumbnails->entries.find(row.id);
        row.thumbnail = at != tab.app.object_thumbnails->entries.end() ? at->second.texture.id() : nullptr;
      }
    benchmark::DoNotOptimize(object_rows_shown(copy.tree, "", [](std::uint64_t) { return true; }));
  }
}
BENCHMARK(BM_ObjectsTabRowsReadWhole)->Arg(1'000)->Arg(862'000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace vector_panel_state_bench
