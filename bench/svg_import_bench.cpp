// An SVG of 50,000 paths (curves, fills, strokes, a few groups and gradients) drawn to a PNG:
// `quoril --export OUT.png IN.svg` (the file read into vector layers, drawn into tiles,
// flattened and encoded, the program's start-up included) against `rsvg-convert -o OUT.png IN.svg`
// doing the same work, both as processes on the cores this bench is given (they inherit its
// affinity), and the two pictures compared: the share of pixels within 2 levels in every
// channel is reported beside the times.
//
// before: the figure this bench gave until now, the import alone (parsed into vector layers,
// nothing drawn), still run as BM_SvgImport_before against the same rsvg-convert.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "files/bounded_read.h"
#include "io/raster/codecs.h"
#include "io/svg/svg_reader.h"
#include "io/svg/svg_scene_layers.h"

#include "svg_paths_file.h"

namespace svg_import_bench {

namespace {

constexpr int kPaths = 50'000;

std::filesystem::path bench_file() { return std::filesystem::temp_directory_path() / "quoril_svg_import_bench.svg"; }

void make_file() { quoril::bench::write_svg_paths_file(bench_file(), kPaths); }

void BM_SvgImport_before(benchmark::State& state) {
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
BENCHMARK(BM_SvgImport_before)->Unit(benchmark::kMillisecond)->UseRealTime();

std::filesystem::path out_png(const char* who) {
  return std::filesystem::temp_directory_path() / (std::string("quoril_svg_import_bench_") + who + ".png");
}

// The program built beside the benches (build/quoril, the benches in build/bench/).
std::filesystem::path quoril_binary() {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (const auto& candidate : {self / "quoril", self.parent_path() / "quoril"})
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  return {};
}

// The share of pixels of the two PNGs within 2 levels in every channel; -1 when they cannot be
// read or differ in size.
double share_alike(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto read = [](const std::filesystem::path& p) -> std::optional<quoril::RgbaImage> {
    auto bytes = quoril::read_bounded_file(p, 1ull << 30);
    if (!bytes) return std::nullopt;
    auto image = quoril::png_decode(*bytes, quoril::CodecLimits{}, false);
    if (!image) return std::nullopt;
    return std::move(*image);
  };
  const auto x = read(a), y = read(b);
  if (!x || !y || x->width != y->width || x->height != y->height) return -1;
  std::size_t alike = 0;
  for (std::size_t i = 0; i < x->pixels.size(); i += 4) {
    bool near = true;
    for (int c = 0; c < 4; ++c) near = near && std::abs(int(x->pixels[i + c]) - int(y->pixels[i + c])) <= 2;
    alike += near;
  }
  return double(alike) / double(x->pixels.size() / 4);
}

void run_to_png(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
}

// The user's action: the SVG converted to a PNG by the program, its start-up included.
void BM_SvgToPng_Quoril(benchmark::State& state) {
  make_file();
  const auto binary = quoril_binary();
  if (binary.empty()) return state.SkipWithError("the quoril program is not built beside the benches");
  const auto config = std::filesystem::temp_directory_path() / "quoril_svg_import_bench_config";
  run_to_png(state, "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + config.string() + "' '" + binary.string() +
                        "' --export '" + out_png("quoril").string() + "' '" + bench_file().string() + "' >/dev/null");
  if (std::filesystem::exists(out_png("rsvg")))
    state.counters["share_alike_rsvg"] = share_alike(out_png("quoril"), out_png("rsvg"));
}

// The peer doing the same work: rsvg-convert rendering the same file to a PNG (its start-up
// included). It runs first, so the program's run can compare its picture with this one.
void BM_SvgToPng_RsvgConvert(benchmark::State& state) {
  make_file();
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) {
    state.SkipWithError("rsvg-convert is not installed");
    return;
  }
  run_to_png(state, "/usr/bin/rsvg-convert -o '" + out_png("rsvg").string() + "' '" + bench_file().string() + "'");
}
BENCHMARK(BM_SvgToPng_RsvgConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SvgToPng_Quoril)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace svg_import_bench
