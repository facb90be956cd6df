// What `quoril --export OUT.png IN` costs from the command to the file in place, against the
// peers doing the same work on the same cores (every command inherits this process's
// affinity: run it under taskset):
//   Flatten/*: a 10-layer 4096 x 4096 painting (tiles of grain and soft noise crossed by
//     brush strokes, in ten colours and coverages) as a native document, flattened to PNG,
//     against GIMP opening the same layers (the PSD this program writes of them), merging them
//     as they show and writing the PNG at our default deflate level, the painter's peer doing
//     the same work (GIMP may be on this machine only: its rows skip without it), and against
//     ImageMagick `convert IN.psd -flatten OUT.png`, the slowest peer;
//   Flatten/*Modes*: the same layers in blend modes (Normal at the bottom, then Multiply,
//     Screen, Overlay, Soft Light, Hard Light, Color Dodge, Color Burn, Darken, Difference),
//     against GIMP and ImageMagick likewise and against the program before a change (QUORIL_BEFORE
//     names its binary; unset, that row is skipped), whose picture must be ours to the bit;
//   Svg/*: a 4096 x 4096 SVG of 5,000 curves to PNG, against rsvg-convert.
// Both pictures of a pair are decoded and compared: `share_within_2` is the share of pixels
// whose channels all lie within 2 levels of the peer's, `max_level_difference` the largest
// difference in any channel. The painting's layers are blended in linear light here and in
// the file's encoded values by ImageMagick, so translucent paint differs by a few levels
// between them by design; the SVG's antialiased edges differ by the renderers' coverage.
//
// Figures on 8 cores of a shared machine under a load of 26 on its 15 cores, one run:
//   flatten: ours 1.85 s against ImageMagick 10.9 s (the program before the vector blending,
//            the reused buffers and the deflate on all cores, in the same load: 4.0 s);
//   SVG:     ours 5.3 s against rsvg-convert 10.7 s (before only painted pixels were
//            composited: 13.0 s).
//   modes:   ours 3.8 to 6.1 s against the program before the vector mode loops 8.1 to 14.1 s
//            (the same bytes) and ImageMagick 9.2 to 10.1 s, runs at loads of 9 to 20.
// share_within_2 is low for both pairs (0.11 and 0.09) by design: translucent paint mixes in
// linear light here, in encoded values in the peers; the pictures show the same artwork. With
// the modes it is 0 against ImageMagick (levels up to 81 apart): the mode functions see the
// same encoded colours, but their result mixes in linear light here.
//
// 2 Jan, cores 0-2 (load 14), the program found by the bench again (its rows had all failed on
// a relative path): flatten ours 1.52 s against ImageMagick 7.95 s; SVG ours 82.5 s against
// rsvg-convert 6.9 s (5.3 s at the entry above: the SVG renderer has slowed since, not looked into
// here).
// Every row's file is decoded before its figure counts: a run that wrote no 4096 x 4096 PNG is
// an error, not a time. QUORIL names the program (the one built beside the bench unless set).
//
//   [QUORIL=build/quoril] [QUORIL_BEFORE=old/quoril] taskset -c 0-7 build/bench/bench_flatten_export_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench_content.h"
#include "io/psd/psd_writer.h"
#include "io/raster/codecs.h"

namespace flatten_export_bench {

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kEdge = 4096;
constexpr std::size_t kLayers = 10;

const fs::path& folder() {
  static const fs::path f = [] {
    fs::path p = fs::temp_directory_path() / "quoril_flatten_export_bench";
    fs::create_directories(p / "config");
    // The program runs with the default preferences, as a fresh install has them.
    setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return p;
  }();
  return f;
}

std::string quoril_binary() { return quoril::bench::built_quoril().string(); }

double seconds_of(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system((command + " > /dev/null").c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<char> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The blend modes of the painting's layers, bottom up: all Normal, or Normal under the
// separable modes artists use most (codes of the document's modes).
constexpr std::array<std::uint8_t, kLayers> kNormal{};
constexpr std::array<std::uint8_t, kLayers> kModes = {0, 1, 2, 3, 11, 10, 6, 7, 4, 12};

// The painting: each layer a pool of 24 distinct tiles spread over its cells so neighbours
// differ, straight RGBA as the PSD holds it; then the native document the program opens.
bool make_painting(const std::string& name = "painting", const std::array<std::uint8_t, kLayers>& modes = kNormal) {
  const fs::path psd = folder() / (name + ".psd"), native = folder() / (name + ".quoril");
  if (fs::exists(native) && fs::exists(psd)) return true;
  std::vector<quoril::PsdSectionRecord> records;
  constexpr std::uint32_t kSide = 256, kCells = kEdge / kSide;
  for (std::size_t l = 0; l < kLayers; ++l) {
    std::vector<std::vector<std::uint8_t>> pool;
    const std::array<double, 3> rgb = {0.2 + 0.07 * double(l), 0.9 - 0.06 * double(l), 0.35 + 0.05 * double(l % 5)};
    for (std::uint32_t k = 0; k < 24; ++k)
      pool.push_back(quoril::bench::artist_tile_pixels(std::uint32_t(l * 100 + k), rgb, 0.55 + 0.045 * double(l)));
    quoril::PsdWriterLayer layer;
    layer.name = "Layer " + std::to_string(l + 1);
    layer.blend_mode = modes[l];
    layer.right = kEdge;
    layer.bottom = kEdge;
    layer.rgba.resize(std::size_t{kEdge} * kEdge * 4);
    for (std::uint32_t cy = 0; cy < kCells; ++cy)
      for (std::uint32_t cx = 0; cx < kCells; ++cx) {
        const auto& tile = pool[(cx * 7 + cy * 5 + l * 3) % pool.size()];
        for (std::uint32_t y = 0; y < kSide; ++y)
          for (std::uint32_t x = 0; x < kSide; ++x) {
            const std::uint8_t* s = &tile[(std::size_t{y} * kSide + x) * 4];
            std::uint8_t* d = &layer.rgba[((std::size_t{cy} * kSide + y) * kEdge + cx * kSide + x) * 4];
            const unsigned a = s[3];
            for (int c = 0; c < 3; ++c) d[c] = a ? std::uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a)) : 0;
            d[3] = std::uint8_t(a);
          }
      }
    records.emplace_back(std::move(layer));
  }
  std::vector<std::uint8_t> merged(std::size_t{kEdge} * kEdge * 4, 255);
  auto file = quoril::write_psd_document(kEdge, kEdge, 72.0f, {}, records, merged);
  if (!file) return false;
  records.clear();
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
  return seconds_of(quoril_binary() + " --export '" + native.string() + "' '" + psd.string() + "'") >= 0 &&
         fs::exists(native);
}

// 5,000 cubic curves of varying width, colour and opacity across the canvas, some filled.
bool make_svg() {
  const fs::path svg = folder() / "curves.svg";
  if (fs::exists(svg)) return true;
  std::ofstream out(svg);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kEdge << "\" height=\"" << kEdge << "\">\n";
  std::uint32_t h = 7;
  const auto next = [&](std::uint32_t n) {
    h ^= h << 13, h ^= h >> 17, h ^= h << 5;
    return h % n;
  };
  for (int i = 0; i < 5000; ++i) {
    const auto x = next(kEdge), y = next(kEdge);
    out << "<path d=\"M" << x << ' ' << y << " C" << next(kEdge) << ' ' << next(kEdge) << ' ' << next(kEdge) << ' '
        << next(kEdge) << ' ' << next(kEdge) << ' ' << next(kEdge) << "\" stroke=\"rgb(" << next(256) << ',' << next(256)
        << ',' << next(256) << ")\" stroke-width=\"" << 1 + next(12) << "\" stroke-opacity=\"0." << 3 + next(7) << '"';
    if (i % 5 == 0)
      out << " fill=\"rgb(" << next(256) << ',' << next(256) << ',' << next(256) << ")\" fill-opacity=\"0.2\"";
    else
      out << " fill=\"none\"";
    out << "/>\n";
  }
  out << "</svg>\n";
  return bool(out);
}

// The two PNGs decoded and compared channel by channel (straight RGBA8).
void compare_pngs(benchmark::State& state, const fs::path& ours, const fs::path& theirs) {
  const auto a = read_all(ours), b = read_all(theirs);
  quoril::CodecLimits limits;
  auto x = quoril::png_decode(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()), limits, false);
  auto y = quoril::png_decode(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), limits, false);
  if (!x || !y || x->pixels.size() != y->pixels.size()) return state.SkipWithError("the pictures could not be compared");
  std::size_t alike = 0;
  int worst = 0;
  for (std::size_t i = 0; i < x->pixels.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(x->pixels[i + c]) - int(y->pixels[i + c])));
    alike += d <= 2;
    worst = std::max(worst, d);
  }
  state.counters["share_within_2"] = double(alike) / double(x->pixels.size() / 4);
  state.counters["max_level_difference"] = worst;
  state.counters["ours_file_bytes"] = double(a.size());
  state.counters["peer_file_bytes"] = double(b.size());
}

// The PNG a command wrote, decoded: the work happened only when it holds the whole canvas.
bool holds_the_canvas(const fs::path& png) {
  const auto bytes = read_all(png);
  if (bytes.empty()) return false;
  quoril::CodecLimits limits;
  auto image = quoril::png_decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), limits, false);
  return image && image->width == kEdge && image->height == kEdge;
}

// The program as it was before a change (QUORIL_BEFORE), timed on the same work in the same
// run; unset, its rows are skipped.
std::optional<std::string> before_binary() {
  const char* named = std::getenv("QUORIL_BEFORE");
  if (!named) return std::nullopt;
  return fs::absolute(named).string();
}

// Each run starts without the file it writes, which must then hold the whole canvas.
void timed(benchmark::State& state, const std::string& command, const fs::path& written) {
  for (auto _ : state) {
    fs::remove(written);
    const double s = seconds_of(command);
    if (s < 0) return state.SkipWithError(("failed: " + command).c_str());
    state.SetIterationTime(s);
    if (!holds_the_canvas(written)) return state.SkipWithError(("no 4096 x 4096 PNG written by: " + command).c_str());
  }
}

// `binary` exports painting `name` to `out`.png.
void export_painting(benchmark::State& state, const std::string& binary, const std::string& name,
                     const std::array<std::uint8_t, kLayers>& modes, const std::string& out) {
  if (!make_painting(name, modes)) return state.SkipWithError("the painting could not be made");
  timed(state, binary + " --export '" + (folder() / (out + ".png")).string() + "' '" +
                   (folder() / (name + ".quoril")).string() + "'", folder() / (out + ".png"));
}

void BM_QuorilFlattensToPng(benchmark::State& state) { export_painting(state, quoril_binary(), "painting", kNormal, "ours"); }
BENCHMARK(BM_QuorilFlattensToPng)->Name("Flatten/Quoril10Layers4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MagickFlattensToPng(benchmark::State& state, const std::string& name, const std::string& ours) {
  if (!make_painting(name, name == "painting" ? kNormal : kModes)) return state.SkipWithError("the painting could not be made");
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") != 0)
    return state.SkipWithError("ImageMagick is not installed");
  // The merged image the file holds is dropped (-delete 0): the layers are flattened anew.
  timed(state, quoril::bench::magick_convert_with_room(folder() / "policy") + " '" + (folder() / (name + ".psd")).string() +
                   "' -delete 0 -background none -flatten '" + (folder() / (name + "_magick.png")).string() + "'",
        folder() / (name + "_magick.png"));
  compare_pngs(state, folder() / (ours + ".png"), folder() / (name + "_magick.png"));
}
BENCHMARK_CAPTURE(BM_MagickFlattensToPng, normal, "painting", "ours")
    ->Name("Flatten/Magick10Layers4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// GIMP's console, when this machine has it ("gimp-console" or "gimp"); empty without it.
std::string gimp_binary() {
  for (const char* name : {"gimp-console", "gimp-console-2.10", "gimp"})
    if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0) return name;
  return {};
}

// GIMP's major version (2 or 3: their batch procedures differ), 0 when it cannot be told.
int gimp_major(const std::string& gimp) {
  std::FILE* pipe = ::popen((gimp + " --version 2>/dev/null").c_str(), "r");
  if (!pipe) return 0;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  const std::string text = read ? line : "";
  const auto at = text.find("version ");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 8);
}

// A GIMP batch run of `script`, without a window, data or fonts it does not need.
std::string gimp_batch(const std::string& gimp, const std::string& script) {
  return "'" + gimp + "' -i -d -f -n -b '" + script + "' -b '(gimp-quit 0)' 2>/dev/null";
}

// GIMP, the painter's peer doing the same work as ours: the PSD's layers opened (GIMP reads
// the layers, not the merged picture), merged as they show, the PNG written at the deflate
// level ours writes by default (1). The command as a whole is timed, as ours is;
// "start_seconds" is GIMP starting and quitting with nothing to do, part of both.
void BM_GimpFlattensToPng(benchmark::State& state, const std::string& name, const std::string& ours) {
  const std::string gimp = gimp_binary();
  if (gimp.empty()) return state.SkipWithError("GIMP is not installed");
  if (!make_painting(name, name == "painting" ? kNormal : kModes)) return state.SkipWithError("the painting could not be made");
  const int major = gimp_major(gimp);
  const std::string in = (folder() / (name + ".psd")).string(), out = (folder() / (name + "_gimp.png")).string();
  const std::string script =
      major >= 3 ? "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"" + in +
                       "\"))) (layer (car (gimp-image-merge-visible-layers image CLIP-TO-IMAGE)))) "
                       "(file-png-export RUN-NONINTERACTIVE image \"" + out +
                       "\" -1 FALSE FALSE FALSE FALSE FALSE FALSE FALSE 1 FALSE) (gimp-image-delete image))"
                 : "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"" + in + "\" \"" + in +
                       "\"))) (layer (car (gimp-image-merge-visible-layers image CLIP-TO-IMAGE)))) "
                       "(file-png-save2 RUN-NONINTERACTIVE image layer \"" + out + "\" \"" + out +
                       "\" 0 1 0 0 0 0 0 0 0) (gimp-image-delete image))";
  const double start = seconds_of(gimp_batch(gimp, "(gimp-message \"\")"));
  timed(state, gimp_batch(gimp, script), out);
  if (start >= 0) state.counters["start_seconds"] = start;
  compare_pngs(state, folder() / (ours + ".png"), out);
}
BENCHMARK_CAPTURE(BM_GimpFlattensToPng, normal, "painting", "ours")
    ->Name("Flatten/Gimp10Layers4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same layers in blend modes (Multiply, Screen, Overlay, Soft and Hard Light, Color Dodge and
// Burn, Darken, Difference over a Normal one): ours, ours before the change, ImageMagick.
void BM_QuorilFlattensModesToPng(benchmark::State& state) {
  export_painting(state, quoril_binary(), "modes", kModes, "ours_modes");
}
BENCHMARK(BM_QuorilFlattensModesToPng)->Name("Flatten/QuorilModes10Layers4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BeforeFlattensModesToPng(benchmark::State& state) {
  if (!before_binary()) return state.SkipWithError("QUORIL_BEFORE names no earlier binary");
  export_painting(state, *before_binary(), "modes", kModes, "before_modes");
  compare_pngs(state, folder() / "ours_modes.png", folder() / "before_modes.png");
}
BENCHMARK(BM_BeforeFlattensModesToPng)->Name("Flatten/BeforeModes10Layers4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_MagickFlattensToPng, modes, "modes", "ours_modes")
    ->Name("Flatten/MagickModes10Layers4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GimpFlattensToPng, modes, "modes", "ours_modes")
    ->Name("Flatten/GimpModes10Layers4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_QuorilSvgToPng(benchmark::State& state) {
  if (!make_svg()) return state.SkipWithError("the SVG could not be made");
  timed(state, quoril_binary() + " --export '" + (folder() / "ours_svg.png").string() + "' '" +
                   (folder() / "curves.svg").string() + "'", folder() / "ours_svg.png");
}
BENCHMARK(BM_QuorilSvgToPng)->Name("Svg/Quoril5000Curves4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RsvgSvgToPng(benchmark::State& state) {
  if (!make_svg()) return state.SkipWithError("the SVG could not be made");
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) return state.SkipWithError("rsvg-convert is not installed");
  timed(state, "rsvg-convert -o '" + (folder() / "rsvg.png").string() + "' '" + (folder() / "curves.svg").string() + "'",
        folder() / "rsvg.png");
  compare_pngs(state, folder() / "ours_svg.png", folder() / "rsvg.png");
}
BENCHMARK(BM_RsvgSvgToPng)->Name("Svg/Rsvg5000Curves4096ToPng")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace flatten_export_bench
