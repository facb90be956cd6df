#include "io/raster/export_encoders.h"

#include "color/icc/srgb_profile.h"
#include "files/staged_write.h"
#include "io/raster/read_back.h"

#include <fmt/format.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

namespace quoril {

namespace {

// ---- PNG ----------------------------------------------------------------------------------

struct PngSink {
  std::vector<std::uint8_t>* out = nullptr;
  char message[256] = {};
  bool out_of_memory = false;
};

void png_sink_write(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
  }
  // Outside the handler: the jump must not leave an exception half handled.
  if (sink->out_of_memory) png_error(png, "out of memory");
}
void png_sink_flush(png_structp) {}
void png_sink_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}
void png_sink_warning(png_structp, png_const_charp) {}

// Runs the whole encode; holds no C++ objects across its setjmp. RGBA carries the profile
// when one is given; grey and alpha carries the sRGB chunk instead (an RGB profile is not
// allowed on grey).
bool png_encode(PngSink* sink, const std::uint8_t* pixels, png_uint_32 w, png_uint_32 h, int color_type,
                png_bytep* rows, const std::uint8_t* icc, png_uint_32 icc_size) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_sink_error, png_sink_warning);
  if (!png) {
    std::snprintf(sink->message, sizeof sink->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink->message, sizeof sink->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, png_sink_write, png_sink_flush);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, w, h, 8, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const std::size_t channels = color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 2;
  if (channels == 4) {
    if (icc) png_set_iCCP(png, info, "sRGB IEC61966-2.1", PNG_COMPRESSION_TYPE_BASE, icc, icc_size);
  } else
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(pixels + std::size_t{y} * w * channels);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- JPEG ---------------------------------------------------------------------------------

struct JpegSinkErrors {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

void jpeg_sink_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegSinkErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}
void jpeg_sink_message(j_common_ptr, int) {}

// One row of straight RGBA over white into RGB; opaque pixels (most of an export) are copied.
void flatten_row_on_white(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, JDIMENSION w) {
  for (JDIMENSION x = 0; x < w; ++x, src += 4, dst += 3) {
    const unsigned a = src[3];
    if (a == 255) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      continue;
    }
    const unsigned white = (255 - a) * 255;
    dst[0] = static_cast<std::uint8_t>((src[0] * a + white) / 255);
    dst[1] = static_cast<std::uint8_t>((src[1] * a + white) / 255);
    dst[2] = static_cast<std::uint8_t>((src[2] * a + white) / 255);
  }
}

// `rgba` set: each row is flattened on white into `row` just before it is written, so the
// whole image never exists a second time as RGB. Otherwise `rgb` rows are written as given.
bool jpeg_encode(JpegSinkErrors* errors, const std::uint8_t* rgb, const std::uint8_t* rgba,
                 std::uint8_t* row_buffer, JDIMENSION w, JDIMENSION h, const std::uint8_t* icc,
                 unsigned icc_size, unsigned char** out, unsigned long* out_size) {
  jpeg_compress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors->mgr);
  errors->mgr.error_exit = jpeg_sink_error;
  errors->mgr.emit_message = jpeg_sink_message;
  if (setjmp(errors->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kJpegExportQuality, TRUE);
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.optimize_coding = FALSE;
  for (int c = 0; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (icc_size > 0) jpeg_write_icc_profile(&cinfo, icc, icc_size);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row;
    if (rgba) {
      flatten_row_on_white(rgba + std::size_t{cinfo.next_scanline} * w * 4, row_buffer, w);
      row = row_buffer;
    } else {
      row = const_cast<JSAMPROW>(rgb + std::size_t{cinfo.next_scanline} * w * 3);
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_pixels(std::span<const std::uint8_t> pixels,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        int color_type,
                                                                        bool profile = true) {
  const std::uint64_t channels = color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 2;
  if (pixels.size() != std::uint64_t{width} * height * channels)
    return std::unexpected(std::string("PNG encode failed: the pixel buffer does not match the image size"));
  std::vector<std::uint8_t> out;
  std::vector<png_bytep> rows;
  try {
    out.reserve(pixels.size() / 4 + 4096);
    rows.resize(height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("PNG encode failed: out of memory"));
  }
  PngSink sink;
  sink.out = &out;
  const auto icc = builtin_srgb_profile();
  if (!png_encode(&sink, pixels.data(), width, height, color_type, rows.data(), profile ? icc.data() : nullptr,
                  static_cast<png_uint_32>(icc.size())))
    return std::unexpected(fmt::format("PNG encode failed: {}", sink.message));
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  return encode_png_pixels(pixels, width, height, PNG_COLOR_TYPE_RGB_ALPHA);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba_without_profile(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  return encode_png_pixels(pixels, width, height, PNG_COLOR_TYPE_RGB_ALPHA, false);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_grey_alpha(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  return encode_png_pixels(pixels, width, height, PNG_COLOR_TYPE_GRAY_ALPHA);
}

void insert_png_phys(std::vector<std::uint8_t>& png, float dpi) {
  if (!(dpi > 0) || png.size() < 16) return;
  const std::uint64_t ihdr_len = std::uint64_t{png[8]} << 24 | std::uint64_t{png[9]} << 16 |
                                 std::uint64_t{png[10]} << 8 | png[11];
  const std::uint64_t at = 20 + ihdr_len;
  if (png.size() < at) return;
  const double ppm = std::round(double(dpi) / 0.0254);
  const auto v = static_cast<std::uint32_t>(std::clamp(ppm, 0.0, 4294967295.0));
  std::uint8_t chunk[21] = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 4; ++b) chunk[8 + k * 4 + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
  chunk[16] = 1;
  const uLong crc = crc32(0, chunk + 4, 13);
  for (int b = 0; b < 4; ++b) chunk[17 + b] = static_cast<std::uint8_t>(crc >> (24 - 8 * b));
  png.insert(png.begin() + std::ptrdiff_t(at), chunk, chunk + 21);
}

namespace {

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(
    std::span<const std::uint8_t> pixels, bool flatten_rgba, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> icc_profile) {
  if (icc_profile.size() > 255ull * 65'519)
    return std::unexpected(std::string("JPEG encode failed: ICC profile too large"));
  if (width == 0 || height == 0 || width > 65'535 || height > 65'535)
    return std::unexpected(fmt::format("JPEG encode failed: {}x{} is outside the JPEG size range of 1 to 65535 pixels a side",
                                       width, height));
  if (pixels.size() != std::uint64_t{width} * height * (flatten_rgba ? 4 : 3))
    return std::unexpected(std::string("JPEG encode failed: the pixel buffer does not match the image size"));
  std::vector<std::uint8_t> row(flatten_rgba ? std::size_t{width} * 3 : 0);
  JpegSinkErrors errors;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool ok = jpeg_encode(&errors, flatten_rgba ? nullptr : pixels.data(), flatten_rgba ? pixels.data() : nullptr,
                              row.data(), width, height, icc_profile.data(),
                              static_cast<unsigned>(icc_profile.size()), &out, &out_size);
  std::vector<std::uint8_t> bytes;
  if (ok && out) {
    try {
      bytes.assign(out, out + out_size);
    } catch (const std::bad_alloc&) {
      std::free(out);
      return std::unexpected(std::string("JPEG encode failed: out of memory"));
    }
  }
  std::free(out);
  if (!ok) return std::unexpected(fmt::format("JPEG encode failed: {}", errors.message));
  return bytes;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgb(
    std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> icc_profile) {
  return encode_jpeg(rgb, false, width, height, icc_profile);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rgba_on_white(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> icc_profile) {
  return encode_jpeg(rgba, true, width, height, icc_profile);
}

std::expected<ExportWritten, std::string> write_verified_raster(const std::filesystem::path& path,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::uint32_t width,
                                                                std::uint32_t height) {
  return write_verified_export(path, bytes, {ReadBackKind::RasterImage, width, height});
}

std::expected<ExportWritten, std::string> write_verified_export(const std::filesystem::path& path,
                                                                std::span<const std::uint8_t> bytes,
                                                                const ReadBackExpectation& expected) {
  const std::uint32_t width = expected.width, height = expected.height;
  auto staged = begin_staged_write(path);
  if (!staged) return std::unexpected(staged.error());
  if (auto failure = write_all(staged->staging.get(), bytes))
    return std::unexpected(abandon_staged_write(std::move(*staged), *failure));
  if (const int e = sync_fully(staged->staging.get()))
    return std::unexpected(abandon_staged_write(std::move(*staged), std::strerror(e)));
  if (auto checked = verify_export_read_back(staged->staging_path, expected);
      !checked) {
    abandon_staged_write(std::move(*staged), checked.error());
    return std::unexpected(checked.error());
  }
  auto committed = commit_staged_write(std::move(*staged));
  if (!committed) return std::unexpected(committed.error());
  ExportWritten written;
  written.width = width;
  written.height = height;
  written.bytes = bytes.size();
  written.leftover_warning = committed->leftover_warning;
  return written;
}

std::expected<ExportWritten, std::string> export_png_file(
    ExportImage image, const std::optional<CropRect>& crop, const ExportResize& resize, float dpi,
    const std::optional<WatermarkStamp>& watermark, const std::filesystem::path& path) {
  auto ready = prepare_export_image(std::move(image), crop, resize, watermark);
  if (!ready) return std::unexpected("PNG export received a malformed pixel buffer: " + ready.error());
  const ExportImage& prepared = *ready;
  auto png = encode_png_rgba(prepared.pixels, prepared.width, prepared.height);
  if (!png) return std::unexpected(png.error());
  insert_png_phys(*png, dpi);
  return write_verified_raster(path, *png, prepared.width, prepared.height);
}

std::expected<ExportWritten, std::string> export_jpeg_file(
    ExportImage image, const std::optional<CropRect>& crop, const ExportResize& resize,
    const std::optional<WatermarkStamp>& watermark, const std::filesystem::path& path) {
  auto ready = prepare_export_image(std::move(image), crop, resize, watermark);
  if (!ready) return std::unexpected("JPEG export received a malformed pixel buffer: " + ready.error());
  const ExportImage& prepared = *ready;
  auto jpeg = encode_jpeg_rgba_on_white(prepared.pixels, prepared.width, prepared.height, builtin_srgb_profile());
  if (!jpeg) return std::unexpected(jpeg.error());
  return write_verified_raster(path, *jpeg, prepared.width, prepared.height);
}

}  // namespace quoril
