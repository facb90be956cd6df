// 8192 x 8192 import and export against the codec libraries' own decode and encode of the
// same image in the same run: the difference is our overhead over the codec (profile scan,
// limits, format dispatch, the staged write with its sync and read-back).
//
//   Import/Png vs Libpng/Decode      decode_import_bytes against libpng's simplified reader
//   Import/Jpeg vs Libjpeg/Decode    decode_import_bytes against libjpeg-turbo to RGBA
//   Export/PngEncode vs Libpng/Encode   the export encoder against libpng at the same settings
//   Export/PngFile                   the whole export: encode, stage, sync, read back, rename
//   Export/JpegEncode vs Libjpeg/Encode  flatten-as-it-encodes against libjpeg-turbo on RGB
//   WebP/Strips/Smooth vs WebP/Stopped/Smooth  a smooth lossless WebP (a few hundred KiB: many
//                                    rows a byte) read in strips whole, and stopped at its first
//                                    strip, as a cancelled open stops: the stop's time is what a
//                                    cancel waits for (the step of the file the decode was given)
//   WebP/Strips/Photo                the same read of the photo-like picture, lossless
// Files go to $TMPDIR (else /tmp).
#include "color/icc/srgb_profile.h"
#include "io/raster/export_encoders.h"
#include "io/raster/codecs.h"
#include "io/raster/image_import.h"
#include "io_raster/raster_fixtures.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

namespace raster_codec_bench {

namespace {

using quoril::test::Bytes;
constexpr std::uint32_t kSide = 8192;

// A photo-like image: smooth gradients with fine noise, so neither codec sees a flat field.
const Bytes& source_rgba() {
  static const Bytes pixels = [] {
    Bytes p(std::size_t{kSide} * kSide * 4);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x) {
        seed = seed * 1664525u + 1013904223u;
        std::uint8_t* px = &p[(std::size_t{y} * kSide + x) * 4];
        px[0] = static_cast<std::uint8_t>((x >> 5) + (seed >> 29));
        px[1] = static_cast<std::uint8_t>((y >> 5) + (seed >> 30));
        px[2] = static_cast<std::uint8_t>(((x + y) >> 6) + (seed >> 29));
        px[3] = 255;
      }
    return p;
  }();
  return pixels;
}

const Bytes& source_png() {
  static const Bytes png = *quoril::encode_png_rgba(source_rgba(), kSide, kSide);
  return png;
}

const Bytes& source_rgb() {
  static const Bytes rgb = [] {
    Bytes out;
    out.reserve(std::size_t{kSide} * kSide * 3);
    const Bytes& rgba = source_rgba();
    for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return out;
  }();
  return rgb;
}

const Bytes& source_jpeg() {
  static const Bytes jpeg = *quoril::encode_jpeg_rgb(source_rgb(), kSide, kSide, quoril::builtin_srgb_profile());
  return jpeg;
}

void ImportPng(benchmark::State& state) {
  const Bytes& png = source_png();
  for (auto _ : state) {
    auto decoded = quoril::decode_import_bytes(png);
    if (!decoded) state.SkipWithError(decoded.error().display().c_str());
    benchmark::DoNotOptimize(decoded);
  }
}

void LibpngDecode(benchmark::State& state) {
  const Bytes& png = source_png();
  for (auto _ : state) benchmark::DoNotOptimize(quoril::test::libpng_reference_rgba(png));
}

void ImportJpeg(benchmark::State& state) {
  const Bytes& jpeg = source_jpeg();
  for (auto _ : state) {
    auto decoded = quoril::decode_import_bytes(jpeg);
    if (!decoded) state.SkipWithError(decoded.error().display().c_str());
    benchmark::DoNotOptimize(decoded);
  }
}

void LibjpegDecode(benchmark::State& state) {
  const Bytes& jpeg = source_jpeg();
  for (auto _ : state) benchmark::DoNotOptimize(quoril::test::libjpeg_reference(jpeg, false));
}

void ExportPngEncode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quoril::encode_png_rgba(source_rgba(), kSide, kSide));
}

void png_append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void png_flush(png_structp) {}

void LibpngEncode(benchmark::State& state) {
  const Bytes& rgba = source_rgba();
  for (auto _ : state) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_append, png_flush);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < kSide; ++y) png_write_row(png, rgba.data() + std::size_t{y} * kSide * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out);
  }
}

void ExportPngFile(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path path = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "quoril-bench-export.png";
  for (auto _ : state) {
    auto written = quoril::export_png_file({source_rgba(), kSide, kSide}, std::nullopt, {}, 72.0f, std::nullopt, path);
    if (!written) state.SkipWithError(written.error().c_str());
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void ExportJpegEncode(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(quoril::encode_jpeg_rgba_on_white(source_rgba(), kSide, kSide, quoril::builtin_srgb_profile()));
}

void LibjpegEncode(benchmark::State& state) {
  quoril::test::JpegSpec spec;
  spec.width = kSide;
  spec.height = kSide;
  spec.quality = quoril::kJpegExportQuality;
  spec.full_chroma = true;
  for (auto _ : state) benchmark::DoNotOptimize(quoril::test::make_jpeg(spec, source_rgb()));
}

// Smooth ramps with no noise: lossless WebP packs them into a few hundred KiB.
const Bytes& smooth_webp() {
  static const Bytes webp = [] {
    Bytes p(std::size_t{kSide} * kSide * 4);
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = 0; x < kSide; ++x) {
        std::uint8_t* px = &p[(std::size_t{y} * kSide + x) * 4];
        px[0] = static_cast<std::uint8_t>(x >> 5), px[1] = static_cast<std::uint8_t>(y >> 5);
        px[2] = static_cast<std::uint8_t>((x + y) >> 6), px[3] = 255;
      }
    return quoril::test::make_webp(p, kSide, kSide, true);
  }();
  return webp;
}

const Bytes& photo_webp() {
  static const Bytes webp = quoril::test::make_webp(source_rgba(), kSide, kSide, true);
  return webp;
}

// webp_decode_strips of `webp`, stopping at its first strip when `stop` is set; each strip is
// checked to be the picture's width.
void webp_strips(benchmark::State& state, const Bytes& webp, bool stop) {
  const quoril::CodecLimits limits{0, std::uint64_t{4} << 30};
  for (auto _ : state) {
    std::uint32_t rows = 0;
    const auto read = quoril::webp_decode_strips(webp, limits, 256, [&](std::uint32_t, std::uint32_t n, Bytes& strip) {
      if (strip.size() < std::size_t{kSide} * 4 * n) return false;
      rows += n;
      return !stop;
    });
    if (stop ? read || !read.error().empty() || rows != 256 : !read || rows != kSide)
      state.SkipWithError("the WebP's rows did not come as asked");
  }
  state.counters["file_kib"] = double(webp.size()) / 1024;
}
void WebPStripsSmooth(benchmark::State& state) { webp_strips(state, smooth_webp(), false); }
void WebPStoppedSmooth(benchmark::State& state) { webp_strips(state, smooth_webp(), true); }
void WebPStripsPhoto(benchmark::State& state) { webp_strips(state, photo_webp(), false); }

}  // namespace

BENCHMARK(ImportPng)->Name("Import/Png")->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngDecode)->Name("Libpng/Decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ImportJpeg)->Name("Import/Jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegDecode)->Name("Libjpeg/Decode")->Unit(benchmark::kMillisecond);
BENCHMARK(ExportPngEncode)->Name("Export/PngEncode")->Unit(benchmark::kMillisecond);
BENCHMARK(LibpngEncode)->Name("Libpng/Encode")->Unit(benchmark::kMillisecond);
BENCHMARK(ExportPngFile)->Name("Export/PngFile")->Unit(benchmark::kMillisecond);
BENCHMARK(ExportJpegEncode)->Name("Export/JpegEncode")->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegEncode)->Name("Libjpeg/Encode")->Unit(benchmark::kMillisecond);
BENCHMARK(WebPStripsSmooth)->Name("WebP/Strips/Smooth")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WebPStoppedSmooth)->Name("WebP/Stopped/Smooth")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WebPStripsPhoto)->Name("WebP/Strips/Photo")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace raster_codec_bench
