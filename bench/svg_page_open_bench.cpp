// The CPU work of an SVG open in the window, without the window: the 50,000 paths of the SVG
// window bench read, their page drawn once for the window to show whole, then their full-size
// tiles drawn, as the open's worker does it. Rows:
//   tiles only           the open as a windowless export makes it (no page drawn)
//   page own artwork     the page at the opening picture's reduced size (1000^2 for the 2000^2
//                        page) from a draw list, pattern tiles and bounds of its own, the tiles
//                        then making theirs again (main's open until now)
//   page shared artwork  the page at the size the window bench's fitted view shows it (680^2)
//                        and the tiles, both drawn from the one artwork the open made ready
// Figures are the process's CPU time an open (every thread), so a loaded machine moves them
// less than wall time; the open is checked to have drawn its tiles and its page.
//
//   build/bench/bench_svg_page_open_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "canvas/cpu/sharp_view.h"
#include "canvas/cpu/vector_raster.h"
#include "document/layers.h"
#include "io/raster/svg_import.h"
#include "tiles/tile_store.h"

#include "svg_paths_file.h"

namespace svg_page_open_bench {

namespace {

using namespace quoril;

constexpr int kPaths = 50'000;
constexpr std::uint32_t kReducedEdge = 1000;  // the opening picture's reduced copy of a 2000^2 page
constexpr std::uint32_t kFittedEdge = 680;    // the page fitted in a fresh 1280 x 800 window

std::filesystem::path bench_file() { return std::filesystem::temp_directory_path() / "quoril_svg_page_open_bench.svg"; }

// The SVG window bench's paths.svg, path for path.
void make_file() { quoril::bench::write_svg_paths_file(bench_file(), kPaths); }

enum class Page { None, OwnArtwork, SharedArtwork };

void open_with_page(benchmark::State& state, Page page) {
  make_file();
  for (auto _ : state) {
    std::size_t page_pixels = 0;
    SvgBuiltWatch watch = [&](const LoadedDocument& doc, std::span<const std::shared_ptr<const PreparedVectorArtwork>> artwork) {
      if (page == Page::None) return true;
      const std::uint32_t edge = page == Page::SharedArtwork ? kFittedEdge : kReducedEdge;
      SharpViewRequest request;
      request.width = edge;
      request.height = edge;
      request.scale = PixelScale{double(edge) / double(doc.width), 0.0, 0.0};
      for (std::size_t i = 0; i < doc.layers_state.layers.size(); ++i) {
        const Layer& layer = doc.layers_state.layers[i];
        if (layer.graphic)
          request.layers.push_back({layer.graphic, layer.opacity, page == Page::SharedArtwork ? artwork[i] : nullptr});
      }
      request.mixing = doc.layers_state.color_mixing;
      request.symbols = doc.layers_state.symbols;
      page_pixels = render_sharp_view(request).size() / 4;
      return true;
    };
    auto opened = open_svg_document(make_tile_store(nullptr, kMinCachePages), bench_file(), SvgOutlineStrokes::No, watch);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    std::uint64_t tiles = 0;
    for (const Layer& layer : opened->content.layers_state.layers) tiles += layer.occupancy.present;
    if (tiles == 0 || (page != Page::None && page_pixels == 0)) {
      state.SkipWithError("the open drew no tiles or no page");
      return;
    }
    benchmark::DoNotOptimize(tiles);
  }
}

void BM_SvgOpen_tiles_only(benchmark::State& state) { open_with_page(state, Page::None); }
void BM_SvgOpen_page_own_artwork(benchmark::State& state) { open_with_page(state, Page::OwnArtwork); }
void BM_SvgOpen_page_shared_artwork(benchmark::State& state) { open_with_page(state, Page::SharedArtwork); }

BENCHMARK(BM_SvgOpen_tiles_only)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SvgOpen_page_own_artwork)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_SvgOpen_page_shared_artwork)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

}  // namespace svg_page_open_bench
