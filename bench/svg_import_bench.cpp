// Importing an SVG of 50,000 paths (curves, fills, strokes, a few groups and gradients): the
// file read into its scene and the scene turned into vector layers. In the same run,
// rsvg-convert renders the same file to a PNG, when it is installed; the goal is an import
// within three times its time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/svg/svg_reader.h"
#include "io/svg/svg_scene_layers.h"

namespace {

constexpr int kPaths = 50'000;

std::filesystem::path bench_file() { return std::filesystem::temp_directory_path() / "quoril_svg_import_bench.svg"; }

void make_file() {
  if (std::filesystem::exists(bench_file())) return;
  std::ofstream out(bench_file());
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" height=\"2000\">\n"
         "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#f80\"/><stop offset=\"1\" "
         "stop-color=\"#08f\"/></linearGradient></defs>\n";
  unsigned seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 2000;
  };
  for (int i = 0; i < kPaths; ++i) {
    if (i % 100 == 0) out << (i ? "</g>\n" : "") << "<g transform=\"translate(" << i % 7 << " " << i % 5 << ")\">\n";
    const unsigned x = next(), y = next();
    out << "<path d=\"M" << x << ' ' << y << " C" << x + 20 << ' ' << y - 30 << ' ' << x + 40 << ' ' << y + 30 << ' '
        << x + 60 << ' ' << y << " L" << x + 50 << ' ' << y + 40 << " Q" << x + 20 << ' ' << y + 60 << ' ' << x << ' '
        << y + 40 << " Z\"";
    if (i % 3 == 0) out << " fill=\"url(#g)\"";
    else out << " fill=\"#" << std::hex << (0x100000 + (next() * 7919) % 0xEFFFFF) << std::dec << "\"";
    if (i % 2 == 0) out << " stroke=\"#222\" stroke-width=\"1.5\"";
    out << "/>\n";
  }
  out << "</g>\n</svg>\n";
}

void BM_SvgImport(benchmark::State& state) {
  make_file();
  for (auto _ : state) {
    auto scene = quoril::read_svg_file_scene(bench_file().string());
    if (!scene) {
      state.SkipWithError(scene.error().c_str());
      return;
    }
    std::uint64_t next_id = 1;
    std::vector<quoril::SymbolDefinition> symbols;
    auto layers = quoril::svg_scene_layers(std::move(*scene), next_id, &symbols);
    if (!layers) {
      state.SkipWithError(layers.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(layers->size());
  }
}
BENCHMARK(BM_SvgImport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: rsvg-convert rendering the same file (its start-up included).
void BM_RsvgConvertRender(benchmark::State& state) {
  make_file();
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) {
    state.SkipWithError("rsvg-convert is not installed");
    return;
  }
  const std::filesystem::path png = std::filesystem::temp_directory_path() / "quoril_svg_import_bench.png";
  const std::string command = "/usr/bin/rsvg-convert -o '" + png.string() + "' '" + bench_file().string() + "'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("rsvg-convert failed");
      return;
    }
  std::filesystem::remove(png);
}
BENCHMARK(BM_RsvgConvertRender)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
