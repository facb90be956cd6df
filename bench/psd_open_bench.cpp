// Opening a 30-layer 4096 x 4096 PSD to its first picture: the file read, every layer decoded
// and turned into tiles, and the layers composited into the picture the canvas first shows
// (the window's "Preparing canvas"; here the CPU composite every export uses). Each run happens
// in a child process so that its peak resident memory is its own (the parent made the file);
// the counters give that peak against the document's pixel bytes (30 canvas-size RGBA8
// layers). Peers doing the same work on the same cores (they inherit this process's
// affinity): ImageMagick reading every layer and flattening them, and, when installed, GIMP
// loading the file, its start-up (a run that only starts and quits) taken off. Our picture is
// compared with ImageMagick's: "share_alike_magick", the share of pixels within 2 levels.
//
// before: the open stopped before the composite, and GIMP's figure held its start-up; the
// former figure is still measured in the same child as "open_only_seconds".
//
// Figures (15-core machine shared with seven other sessions, load 30-50, cores 11-12), main at
// 79d03e65 (before the slowdown) against this build, same files, pixels identical:
//   30 layers: read 1.71 s and 1.69 s, whole open to its picture 5.8 s and 5.2 s; main at
//   af3d889c read it in 4.2-4.4 s (each layer's channels decoded into planes of their own and
//   woven after, every plane cleared twice) and composited 2.4 s (every packed tile unpacked
//   whole for each 32-row strip of it). As whole processes `quoril --export OUT.png`: 30
//   layers 5.2 s, 7.3 s (af3d889c), 5.8 s; 500 layers 1.8 s, 2.3 s, 1.6 s.
//
// The PNG rows export both files as whole processes, GIMP's batch mode, main's previous build
// (QUORIL_BASE_BIN) and this one in the same run, with their CPU seconds (wall times on a
// machine this loaded carry other sessions' builds on the same cores). Core 7, load 70, main at
// 243a0f26 against this build, PNGs identical: 30 layers 7.43 s and 6.28 s of CPU (GIMP 7.35 s),
// 500 layers 2.03 s and 1.92 s (GIMP 7.52 s); the open to its layers 2.26 s of CPU
// (open_only_cpu_seconds) against GIMP's load 4.02 s (wall, same run: main 2.6-2.9 s, this build
// 2.0-2.4 s). What the 30-layer export still spends goes mostly to the composite's blend modes
// (their transfer powers for both pixels and the result, about half of it).
//
// The modes then looked up the encoded colour of a layer's pixel (by its two bytes) and of an
// opaque pixel below (by its half float) instead of computing it. Core 2, load 30-40, main at
// eacf06a9 against this build, PNGs identical: 30 layers 6.25 s and 5.34 s of CPU (GIMP 6.65 s,
// 0.94x and 0.80x), 500 layers 2.06 s and 1.83 s; the open to its layers 2.10 s of CPU against
// GIMP's load 3.70 s. Cores 2-3, wall: 30 layers 4.06 s and 3.33 s (GIMP 6.52 s), 500 layers
// 1.67 s and 1.62 s (GIMP 6.29 s). What the 30-layer export spends now: the mode loops a third
// (their lookups' gathers and the result's decode), the kernel a sixth (the layers' fresh
// pages, which the file's planes are read into before they become tiles), reading and building
// the layers a sixth, the PNG encode 4 %.
//
// The mode loops then took their mixed colour's decode in float where its half cannot differ
// from the library's power, and looked a layer's encoded colour up by its tile's bytes. Core 2,
// load 65-85, main at 489d6d61 against this build, PNGs identical, middle of three runs: 30
// layers 5.52 s and 4.97 s of CPU (GIMP 7.48 s, 0.74x and 0.66x), 500 layers 2.31 s and 1.95 s
// (GIMP 6.18 s); the open to its layers 1.98 s of CPU against GIMP's load 3.58 s (0.55x).
// Cores 2-3, wall: 30 layers 8.11 s and 5.61 s (GIMP 10.55 s), 500 layers 1.36 s and 1.32 s
// (GIMP 7.69 s). What the 30-layer export spends now: the mode loops a quarter (mostly the
// lookups' gathers, which the powers no longer hide), the kernel's fresh pages for the
// layers' planes and their release about a seventh, reading the channels 5 %, the tiles'
// packing and unpacking a tenth, the PNG encode 4 %.
//
// The stored-values loops then took the same quicker decode. The 30-layer file saved mixing on
// its stored values (the "Stored" rows), core 2, load 100-112, main at 489d6d61 against this
// build, PNGs identical, middle of three: 7.83 s and 6.87 s of CPU.
//
// A plain layer's channels were then decoded only as its tiles are made, every such layer into
// one plane whose pages are made once (the open's child reads the file so too): the fresh pages
// of every layer's plane and their release had been a sixth of the export. Core 2, load 42-79,
// main at 092dfdc0 against this build, PNGs identical, middle of three: 30 layers 5.25 s and
// 4.17 s of CPU (GIMP 7.54 s, 0.70x and 0.55x), 500 layers 1.97 s and 1.48 s (GIMP 8.25 s),
// stored 6.84 s and 5.91 s; the open to its layers 2.05 s and 1.21 s of CPU against GIMP's load
// 4.48 s (0.46x and 0.27x), its peak resident memory 2.02 GB and 0.32 GB. Cores 2-3, wall, load
// 79-91: 30 layers 5.42 s and 4.58 s (GIMP 8.96 s), 500 layers 2.10 s and 1.48 s (GIMP 7.76 s).
// What the 30-layer export spends now: the composite three fifths (the mode loops two fifths,
// the exact encode of partly transparent backdrops a twentieth), building the layers a good
// quarter (weaving the channels 7 %, the tiles' conversion and packing 9 %, cutting them out of
// the plane 5 %), the PNG encode a tenth, the kernel 5 %.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <iterator>
#include <vector>

#include "tiles/tile_store.h"
#include "common/environment.h"
#include "io/psd/psd_writer.h"
#include "records/record_writer.h"
#include "io/raster/codecs.h"
#include "io/raster/document_export.h"
#include "io/raster/layered_import.h"
#include "io/raster/psd_import.h"

namespace psd_open_bench {

namespace {

constexpr std::uint32_t kEdge = 4096;
constexpr std::size_t kLayers = 30;
constexpr double kPixelBytes = double(kEdge) * kEdge * 4 * kLayers;

// The two files: 30 canvas-size layers of 4096 x 4096, and 500 layers of 512 x 512 each within
// its own rectangle on a 2048 x 2048 canvas (the per-layer work, not the pixels, dominates).
// The third is the 30-layer file saved by a document that mixes on its stored values, as a
// file Photoshop wrote opens: its layers blend through the stored-values loops.
struct BenchFile {
  const char* name;
  std::uint32_t edge, layer_edge;
  std::size_t layers;
  bool stored_mixing = false;
};
constexpr BenchFile kThirty{"30", kEdge, kEdge, kLayers};
constexpr BenchFile kFiveHundred{"500", 2048, 512, 500};
constexpr BenchFile kThirtyStored{"30_stored", kEdge, kEdge, kLayers, true};

std::filesystem::path bench_file(const BenchFile& f = kThirty) {
  return std::filesystem::temp_directory_path() / (std::string("quoril_psd_open_bench_") + f.name + ".psd");
}
std::filesystem::path picture_file(const char* who) {
  return std::filesystem::temp_directory_path() / (std::string("quoril_psd_open_bench_") + who + ".rgba");
}

// Painted layers: a gradient each, with a translucent disc and flat areas, so rows pack
// unevenly as real artwork does.
void make_file(const BenchFile& f = kThirty) {
  if (std::filesystem::exists(bench_file(f))) return;
  std::vector<quoril::PsdSectionRecord> records;
  const std::uint32_t e = f.layer_edge, room = f.edge - e + 1;
  for (std::size_t l = 0; l < f.layers; ++l) {
    quoril::PsdWriterLayer layer;
    layer.name = "Layer " + std::to_string(l + 1);
    layer.left = e == f.edge ? 0 : std::uint32_t(l * 173) % room;
    layer.top = e == f.edge ? 0 : std::uint32_t(l * 311) % room;
    layer.bottom = layer.top + e;
    layer.right = layer.left + e;
    layer.blend_mode = static_cast<std::uint8_t>(l % 4);
    layer.rgba.resize(std::size_t{e} * e * 4);
    const std::int64_t cx = std::int64_t(e) * (400 + 150 * std::int64_t(l % 30)) / 4096, cy = e / 2,
                       r = std::int64_t(e) * 900 / 4096;
    for (std::uint32_t y = 0; y < e; ++y)
      for (std::uint32_t x = 0; x < e; ++x) {
        std::uint8_t* p = &layer.rgba[(std::size_t{y} * e + x) * 4];
        const std::int64_t dx = std::int64_t(x) - cx, dy = std::int64_t(y) - cy;
        const bool disc = dx * dx + dy * dy < r * r;
        p[0] = std::uint8_t((x >> 4) + l * 13);
        p[1] = std::uint8_t(disc ? 200 : (y >> 4));
        p[2] = std::uint8_t((x ^ y) >> 5);
        p[3] = disc ? 160 : (y < e / 4 * (l % 4) ? 0 : 255);
      }
    records.emplace_back(std::move(layer));
  }
  std::vector<std::uint8_t> merged(std::size_t{f.edge} * f.edge * 4, 255);
  std::vector<std::uint8_t> file;
  quoril::ByteVectorSink sink(file);
  const auto written = quoril::stream_psd_document(
      sink, f.edge, f.edge, 72.0f, {}, records,
      [&]() -> std::expected<quoril::PsdMergedImage, std::string> { return quoril::PsdMergedImage(merged); }, 0, {},
      f.stored_mixing ? quoril::PsdMixing::StoredValues : quoril::PsdMixing::LinearLight);
  if (!written) std::abort();
  records.clear();
  std::ofstream(bench_file(f), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

struct ChildResult {
  double seconds = 0;
  double open_only_seconds = 0;  // the former figure: the document built, nothing composited
  double open_only_cpu_seconds = 0;  // its CPU time (user and system, every thread of the child)
  double read_seconds = 0;  // the file read and decoded, before the document is built
  double peak_bytes = 0;
  bool ok = false;
  char error[256] = {};
};

// Opens the file in a child process: its wall time and its own peak resident memory.
ChildResult open_in_child(const BenchFile& f = kThirty) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const auto start = std::chrono::steady_clock::now();
    ChildResult r;
    auto import = quoril::read_psd_file(bench_file(f), quoril::PsdPixels::Later);
    r.read_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string error = import ? std::string() : import.error();
    if (import) {
      auto store = quoril::make_tile_store(nullptr, quoril::kMinCachePages);
      auto doc = quoril::build_layered_document(store, std::move(*import), "bench.psd");
      if (!doc) error = doc.error();
      else if (doc->layers_state.layers.size() != f.layers) error = "the layer count differs";
      r.open_only_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      rusage built{};
      ::getrusage(RUSAGE_SELF, &built);
      r.open_only_cpu_seconds = double(built.ru_utime.tv_sec) + double(built.ru_utime.tv_usec) / 1e6 +
                                double(built.ru_stime.tv_sec) + double(built.ru_stime.tv_usec) / 1e6;
      if (error.empty()) {
        auto picture = quoril::composite_document_rgba(doc->layers_state, doc->width, doc->height, 0);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!picture) error = picture.error();
        else
          std::ofstream(picture_file(f.layers == kLayers ? "ours" : "ours_500"), std::ios::binary)
              .write(reinterpret_cast<const char*>(picture->data()), std::streamsize(picture->size()));
      }
      r.ok = error.empty();
    }
    error.copy(r.error, sizeof r.error - 1);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    r.peak_bytes = double(usage.ru_maxrss) * 1024.0;
    [[maybe_unused]] const auto written = ::write(fds[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildResult r;
  if (::read(fds[0], &r, sizeof r) != sizeof r) r = {};
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

void BM_OpenPsd30Layers4096(benchmark::State& state) {
  make_file();
  ChildResult last;
  for (auto _ : state) {
    last = open_in_child();
    if (!last.ok) return state.SkipWithError(last.error[0] ? last.error : "the open did not finish");
    state.SetIterationTime(last.seconds);
  }
  state.counters["document_pixel_bytes"] = kPixelBytes;
  state.counters["open_only_seconds"] = last.open_only_seconds;
  state.counters["open_only_cpu_seconds"] = last.open_only_cpu_seconds;
  state.counters["read_seconds"] = last.read_seconds;
  state.counters["peak_resident_bytes"] = last.peak_bytes;
  state.counters["peak_per_pixel_byte"] = last.peak_bytes / kPixelBytes;
  state.counters["file_bytes"] = double(std::filesystem::file_size(bench_file()));
}
BENCHMARK(BM_OpenPsd30Layers4096)->Name("Psd/Open30Layers4096")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The 500-layer file: the work each layer brings (its record, its channels, its tiles, its
// place in the composite) over pixels a fifth of the 30-layer file's.
void BM_OpenPsd500Layers(benchmark::State& state) {
  make_file(kFiveHundred);
  ChildResult last;
  for (auto _ : state) {
    last = open_in_child(kFiveHundred);
    if (!last.ok) return state.SkipWithError(last.error[0] ? last.error : "the open did not finish");
    state.SetIterationTime(last.seconds);
  }
  state.counters["open_only_seconds"] = last.open_only_seconds;
  state.counters["open_only_cpu_seconds"] = last.open_only_cpu_seconds;
  state.counters["read_seconds"] = last.read_seconds;
  state.counters["peak_resident_bytes"] = last.peak_bytes;
  state.counters["file_bytes"] = double(std::filesystem::file_size(bench_file(kFiveHundred)));
}
BENCHMARK(BM_OpenPsd500Layers)->Name("Psd/Open500Layers2048")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// A command's wall time and the CPU time (user and system) of everything it started, so a
// figure holds on a loaded machine; negative when it failed.
struct Timed {
  double wall = -1, cpu = -1;
};
Timed timed(const std::string& command) {
  rusage before{}, after{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::getrusage(RUSAGE_CHILDREN, &after);
  if (status != 0) return {};
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
  return {wall, cpu};
}

double seconds_of(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The share of pixels of two straight RGBA8 pictures of the canvas within 2 levels.
double share_alike(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const auto x = read(a), y = read(b);
  if (x.size() != y.size() || x.empty()) return -1;
  std::size_t alike = 0;
  for (std::size_t i = 0; i < x.size(); i += 4) {
    bool near = true;
    for (int c = 0; c < 4; ++c) near = near && std::abs(int(std::uint8_t(x[i + c])) - int(std::uint8_t(y[i + c]))) <= 2;
    alike += near;
  }
  return double(alike) / double(x.size() / 4);
}

// ImageMagick reading every layer (the merged image the file holds left out) and flattening
// them over a clear ground into the same raw picture.
void BM_MagickOpensAndFlattens(benchmark::State& state) {
  make_file();
  if (std::system("command -v convert >/dev/null 2>&1") != 0) return state.SkipWithError("ImageMagick is not installed");
  // Its default resource limits (a few hundred MiB, 1 GiB of disk cache) are below the
  // document's 2 GiB of pixels, and the system's policy file caps what -limit may ask for: a
  // policy of the bench's own raises them, so it can hold what ours holds.
  const auto policy = std::filesystem::temp_directory_path() / "quoril_psd_open_bench_policy";
  std::filesystem::create_directories(policy);
  std::ofstream(policy / "policy.xml")
      << "<policymap>\n"
         "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
         "  <policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n"
         "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
         "  <policy domain=\"resource\" name=\"disk\" value=\"32GiB\"/>\n"
         "</policymap>\n";
  const std::string command = "MAGICK_CONFIGURE_PATH='" + policy.string() +
                              "' convert -limit memory 8GiB -limit map 16GiB -limit disk 32GiB '" + bench_file().string() +
                              "' -delete 0 -background none -flatten -depth 8 'RGBA:" + picture_file("magick").string() + "'";
  for (auto _ : state) {
    const double seconds = seconds_of(command);
    if (seconds < 0) return state.SkipWithError("ImageMagick failed");
    state.SetIterationTime(seconds);
  }
  if (std::filesystem::exists(picture_file("ours")))
    state.counters["share_alike_ours"] = share_alike(picture_file("ours"), picture_file("magick"));
}
BENCHMARK(BM_MagickOpensAndFlattens)->Name("Magick/OpenAndFlattenSameFile")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// GIMP opening the same file in batch mode, the time of a run that only starts and quits
// taken off (the former figure kept it, as "with_startup_seconds").
void BM_GimpOpensTheSameFile(benchmark::State& state) {
  make_file();
  if (std::system("command -v gimp-console >/dev/null 2>&1") != 0) return state.SkipWithError("GIMP is not installed");
  const std::string command = "gimp-console -i -d -f -b '(file-psd-load RUN-NONINTERACTIVE \"" + bench_file().string() +
                              "\" \"x\")' -b '(gimp-quit 0)' >/dev/null 2>&1";
  const std::string startup = "gimp-console -i -d -f -b '(gimp-quit 0)' >/dev/null 2>&1";
  Timed with_startup, start_only;
  for (auto _ : state) {
    start_only = timed(startup);
    with_startup = timed(command);
    if (start_only.wall < 0 || with_startup.wall < 0) return state.SkipWithError("GIMP failed");
    state.SetIterationTime(std::max(0.0, with_startup.wall - start_only.wall));
  }
  state.counters["cpu_seconds"] = std::max(0.0, with_startup.cpu - start_only.cpu);
  state.counters["with_startup_seconds"] = with_startup.wall;
}
BENCHMARK(BM_GimpOpensTheSameFile)->Name("Gimp/OpenSameFile")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the file exported to a PNG

std::filesystem::path quoril_binary() {
  if (const char* bin = std::getenv("QUORIL_BIN")) return bin;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "quoril";
}

std::filesystem::path png_file(const BenchFile& f, const char* who) {
  return std::filesystem::temp_directory_path() / (std::string("quoril_psd_open_bench_") + f.name + "_" + who + ".png");
}

// The PNG as straight RGBA8 of the canvas's size; empty when it is missing, unreadable or of
// another size, so a row never reports a figure for work that did not happen.
std::vector<std::uint8_t> read_png_picture(const std::filesystem::path& path, const BenchFile& f) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  quoril::CodecLimits limits;
  limits.allocation_limit = std::uint64_t{1} << 30;  // room beside the picture for an RGB one's rows
  auto image = quoril::png_decode(bytes, limits, false);
  if (!image || image->width != f.edge || image->height != f.edge) return {};
  return std::move(image->pixels);
}

// How two pictures agree as the PSD corpus judges a render: both flattened on white, the share
// of pixels whose channels all lie within 24 levels, and the mean difference in levels.
void judge(benchmark::State& state, const char* name, const std::vector<std::uint8_t>& a,
           const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return;
  const auto on_white = [](const std::uint8_t* p, int c) { return (p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255; };
  std::size_t alike = 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(on_white(&a[i], c) - on_white(&b[i], c));
      worst = std::max(worst, d);
      sum += d;
    }
    alike += worst <= 24;
  }
  state.counters[std::string("share_alike_") + name] = double(alike) / double(a.size() / 4);
  state.counters[std::string("mean_difference_") + name] = sum / double(a.size() / 4 * 3);
}

// `quoril --export OUT.png FILE` as a whole process: the file opened, its layers built and
// composited, the PNG written. The PNG must read back at the canvas's size. With QUORIL_BASE_BIN
// naming another build (main's previous one), that build exports the same file in the same run,
// its rows interleaved with ours, and "identical_to_base" says whether the two PNGs hold the
// same pixels.
void export_png_row(benchmark::State& state, const BenchFile& f, const std::filesystem::path& bin, const char* who) {
  make_file(f);
  if (!std::filesystem::exists(bin)) return state.SkipWithError("the program to export with is missing");
  const auto out = png_file(f, who);
  const std::string command = "'" + bin.string() + "' --export '" + out.string() + "' '" + bench_file(f).string() +
                              "' >/dev/null 2>&1";
  Timed last;
  for (auto _ : state) {
    std::filesystem::remove(out);
    last = timed(command);
    if (last.wall < 0) return state.SkipWithError("the export failed");
    state.SetIterationTime(last.wall);
  }
  const auto ours = read_png_picture(out, f);
  if (ours.empty()) return state.SkipWithError("the PNG did not read back at the canvas's size");
  state.counters["cpu_seconds"] = last.cpu;
  if (std::string(who) != "base" && std::filesystem::exists(png_file(f, "base")))
    state.counters["identical_to_base"] = ours == read_png_picture(png_file(f, "base"), f);
  if (std::filesystem::exists(png_file(f, "gimp"))) judge(state, "gimp", ours, read_png_picture(png_file(f, "gimp"), f));
}

void BM_BaseExportsPng(benchmark::State& state, const BenchFile* f) {
  const char* base = std::getenv("QUORIL_BASE_BIN");
  if (!base) return state.SkipWithError("QUORIL_BASE_BIN names no build to compare with");
  export_png_row(state, *f, base, "base");
}
void BM_ExportPng(benchmark::State& state, const BenchFile* f) { export_png_row(state, *f, quoril_binary(), "ours"); }

// GIMP doing the same in batch mode: the file loaded, its visible layers flattened (on white: its
// merge of the visible layers keeps only their bounding box, which the 500 layers leave short of
// the canvas; the judge flattens ours on white too), the PNG saved at
// the deflate level of ours (1, the fastest), the time of a run that only starts and quits taken
// off. Its PNG is the peer picture ours is judged against.
void BM_GimpExportsPng(benchmark::State& state, const BenchFile* f) {
  make_file(*f);
  if (std::system("command -v gimp-console >/dev/null 2>&1") != 0) return state.SkipWithError("GIMP is not installed");
  const auto out = png_file(*f, "gimp");
  const std::string file = bench_file(*f).string();
  const std::string command =
      "gimp-console -i -d -f -b '(let* ((img (car (file-psd-load RUN-NONINTERACTIVE \"" + file + "\" \"x\"))) "
      "(layer (car (gimp-image-flatten img)))) (file-png-save RUN-NONINTERACTIVE img layer \"" +
      out.string() + "\" \"x\" 0 1 0 0 0 0 0))' -b '(gimp-quit 0)' >/dev/null 2>&1";
  const std::string startup = "gimp-console -i -d -f -b '(gimp-quit 0)' >/dev/null 2>&1";
  Timed with_startup, start_only;
  for (auto _ : state) {
    std::filesystem::remove(out);
    start_only = timed(startup);
    with_startup = timed(command);
    if (start_only.wall < 0 || with_startup.wall < 0) return state.SkipWithError("GIMP failed");
    state.SetIterationTime(std::max(0.0, with_startup.wall - start_only.wall));
  }
  if (read_png_picture(out, *f).empty()) return state.SkipWithError("GIMP's PNG did not read back at the canvas's size");
  state.counters["cpu_seconds"] = std::max(0.0, with_startup.cpu - start_only.cpu);
  state.counters["with_startup_seconds"] = with_startup.wall;
}

// GIMP first, so our rows can be judged against its picture; the base build before ours.
BENCHMARK_CAPTURE(BM_GimpExportsPng, 30, &kThirty)->Name("Gimp/ExportPng30Layers4096")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BaseExportsPng, 30, &kThirty)->Name("Base/ExportPng30Layers4096")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportPng, 30, &kThirty)->Name("Psd/ExportPng30Layers4096")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BaseExportsPng, 30_stored, &kThirtyStored)->Name("Base/ExportPng30Layers4096Stored")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportPng, 30_stored, &kThirtyStored)->Name("Psd/ExportPng30Layers4096Stored")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GimpExportsPng, 500, &kFiveHundred)->Name("Gimp/ExportPng500Layers2048")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BaseExportsPng, 500, &kFiveHundred)->Name("Base/ExportPng500Layers2048")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportPng, 500, &kFiveHundred)->Name("Psd/ExportPng500Layers2048")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace psd_open_bench
