#include "io/raster/export_encoders.h"
#include "common/system_libraries/system_library.h"

#include "color/icc/srgb_profile.h"
#include "files/staged_write.h"
#include "io/raster/read_back.h"

#include <fmt/format.h>
#include "io/raster/png_stream.h"

#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>
#include <unistd.h>

namespace quoril {

namespace {

// ---- PNG ----------------------------------------------------------------------------------

// Where the encoder's bytes go: a buffer, or (`fd` set) straight into a file, so a large
// export never holds its encoded bytes beside its pixels.
struct PngSink {
  std::vector<std::uint8_t>* out = nullptr;
  int fd = -1;
  std::uint64_t count = 0;
  std::optional<std::string> write_failure;

  std::expected<void, std::string> put(std::span<const std::uint8_t> data) {
    count += data.size();
    if (fd >= 0) {
      write_failure = write_all(fd, data);
      if (write_failure) return std::unexpected(*write_failure);
      return {};
    }
    try {
      out->insert(out->end(), data.begin(), data.end());
    } catch (const std::bad_alloc&) {
      return std::unexpected(std::string("PNG encode failed: out of memory"));
    }
    return {};
  }
};

constexpr std::string_view kSrgbProfileName = "sRGB IEC61966-2.1";

// The chunks between IHDR and the image data: pHYs (dpi > 0), then the profile for RGBA when
// one is given, or the sRGB chunk for grey and alpha (an RGB profile is not allowed on grey).
std::vector<std::vector<std::uint8_t>> png_head_chunks(int channels, bool profile, float dpi);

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

// One JPEG encode, fed rows as they come. Every step returns false once libjpeg failed (the
// message is in `errors`); the compressor is let go of with the stream.
struct JpegStream {
  jpeg_compress_struct cinfo{};
  JpegSinkErrors errors;
  bool created = false;
  JpegStream() = default;
  JpegStream(const JpegStream&) = delete;
  JpegStream& operator=(const JpegStream&) = delete;
  ~JpegStream() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// `file` given: the bytes go there as they are made; else into a buffer (`out`, `out_size`).
bool jpeg_stream_start(JpegStream& s, std::FILE* file, unsigned char** out, unsigned long* out_size, JDIMENSION w,
                       JDIMENSION h, const std::uint8_t* icc, unsigned icc_size) {
  s.cinfo.err = jpeg_std_error(&s.errors.mgr);
  s.errors.mgr.error_exit = jpeg_sink_error;
  s.errors.mgr.emit_message = jpeg_sink_message;
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  if (file)
    jpeg_stdio_dest(&s.cinfo, file);
  else
    jpeg_mem_dest(&s.cinfo, out, out_size);
  jpeg_compress_struct& cinfo = s.cinfo;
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
  return true;
}

// `count` rows: `rgba` set, each flattened on white into `row` just before it is written, so
// the image never exists a second time as RGB; otherwise `rgb` rows as given.
bool jpeg_stream_rows(JpegStream& s, const std::uint8_t* rgb, const std::uint8_t* rgba, std::uint8_t* row_buffer,
                      JDIMENSION count) {
  if (setjmp(s.errors.jump)) return false;
  const JDIMENSION w = s.cinfo.image_width;
  for (JDIMENSION r = 0; r < count; ++r) {
    JSAMPROW row;
    if (rgba) {
      flatten_row_on_white(rgba + std::size_t{r} * w * 4, row_buffer, w);
      row = row_buffer;
    } else {
      row = const_cast<JSAMPROW>(rgb + std::size_t{r} * w * 3);
    }
    jpeg_write_scanlines(&s.cinfo, &row, 1);
  }
  return true;
}

bool jpeg_stream_end(JpegStream& s) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_finish_compress(&s.cinfo);
  return true;
}

bool jpeg_encode(JpegSinkErrors* errors, const std::uint8_t* rgb, const std::uint8_t* rgba,
                 std::uint8_t* row_buffer, JDIMENSION w, JDIMENSION h, const std::uint8_t* icc,
                 unsigned icc_size, unsigned char** out, unsigned long* out_size) {
  JpegStream s;
  const bool ok = jpeg_stream_start(s, nullptr, out, out_size, w, h, icc, icc_size) &&
                  jpeg_stream_rows(s, rgb, rgba, row_buffer, h) && jpeg_stream_end(s);
  if (!ok) std::memcpy(errors->message, s.errors.message, sizeof errors->message);
  return ok;
}

// At the default level, the colour chunk first (the profile, or sRGB for grey and alpha).
std::expected<void, std::string> encode_png_rows(std::uint32_t width, std::uint32_t height, int channels, bool profile,
                                                 const PngRowsFill& fill, const PngBytesSink& out) {
  PngStreamEncoder encoder(width, height, channels, kDefaultPngLevel, out);
  auto done = encoder.start(png_head_chunks(channels, profile, 0));
  if (done) done = fill([&](std::span<const std::uint8_t> rows, std::uint32_t count) { return encoder.rows(rows, count); });
  if (done) done = encoder.finish();
  return done;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_pixels(std::span<const std::uint8_t> pixels,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        int channels, bool profile = true) {
  if (pixels.size() != std::uint64_t{width} * height * unsigned(channels))
    return std::unexpected(std::string("PNG encode failed: the pixel buffer does not match the image size"));
  std::vector<std::uint8_t> out;
  try {
    out.reserve(pixels.size() / 4 + 4096);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("PNG encode failed: out of memory"));
  }
  PngSink sink;
  sink.out = &out;
  auto done = encode_png_rows(width, height, channels, profile,
                              [&](const PngRowsWriter& write) { return write(pixels, height); },
                              [&](auto bytes) { return sink.put(bytes); });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  return encode_png_pixels(pixels, width, height, 4);
}

std::expected<void, std::string> stream_png_rgba(std::uint32_t width, std::uint32_t height, const PngRowsFill& fill,
                                                const PngBytesSink& out) {
  if (width == 0 || height == 0) return std::unexpected(std::string("PNG encode failed: the image is empty"));
  return encode_png_rows(width, height, 4, true, fill, out);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba_without_profile(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  return encode_png_pixels(pixels, width, height, 4, false);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_grey_alpha(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  return encode_png_pixels(pixels, width, height, 2);
}

namespace {

// The pHYs chunk for `dpi` (pixels a metre, the same both ways), length to CRC.
std::vector<std::uint8_t> png_phys_chunk(float dpi) {
  const double ppm = std::round(double(dpi) / 0.0254);
  const auto v = static_cast<std::uint32_t>(std::clamp(ppm, 0.0, 4294967295.0));
  std::vector<std::uint8_t> body(9);
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 4; ++b) body[std::size_t(k * 4 + b)] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
  body[8] = 1;
  return png_chunk("pHYs", body);
}

std::vector<std::vector<std::uint8_t>> png_head_chunks(int channels, bool profile, float dpi) {
  std::vector<std::vector<std::uint8_t>> chunks;
  if (dpi > 0) chunks.push_back(png_phys_chunk(dpi));
  if (channels != 4) {
    static constexpr std::uint8_t kPerceptual[1] = {0};
    chunks.push_back(png_chunk("sRGB", kPerceptual));
  } else if (profile) {
    chunks.push_back(png_iccp_chunk(kSrgbProfileName, builtin_srgb_profile()));
  }
  return chunks;
}

}  // namespace

void insert_png_phys(std::vector<std::uint8_t>& png, float dpi) {
  if (!(dpi > 0) || png.size() < 16) return;
  const std::uint64_t ihdr_len = std::uint64_t{png[8]} << 24 | std::uint64_t{png[9]} << 16 |
                                 std::uint64_t{png[10]} << 8 | png[11];
  const std::uint64_t at = 20 + ihdr_len;
  if (png.size() < at) return;
  const std::vector<std::uint8_t> chunk = png_phys_chunk(dpi);
  png.insert(png.begin() + std::ptrdiff_t(at), chunk.begin(), chunk.end());
}

namespace {

// Why a picture cannot be encoded as JPEG, or nothing.
std::optional<std::string> jpeg_refusal(std::uint64_t pixel_bytes, bool flatten_rgba, std::uint32_t width,
                                        std::uint32_t height, std::span<const std::uint8_t> icc_profile) {
  if (auto missing = load_system_libraries({SystemLibrary::Jpeg}))
    return "JPEG encode failed: the JPEG library could not be loaded: " + *missing;
  if (icc_profile.size() > 255ull * 65'519) return std::string("JPEG encode failed: ICC profile too large");
  if (width == 0 || height == 0 || width > 65'535 || height > 65'535)
    return fmt::format("JPEG encode failed: {}x{} is outside the JPEG size range of 1 to 65535 pixels a side", width,
                       height);
  if (pixel_bytes != std::uint64_t{width} * height * (flatten_rgba ? 4 : 3))
    return std::string("JPEG encode failed: the pixel buffer does not match the image size");
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(
    std::span<const std::uint8_t> pixels, bool flatten_rgba, std::uint32_t width, std::uint32_t height,
    std::span<const std::uint8_t> icc_profile) {
  if (auto refused = jpeg_refusal(pixels.size(), flatten_rgba, width, height, icc_profile))
    return std::unexpected(*refused);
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

namespace {

// A staged file whose `bytes` bytes are written: synced, read back and put in place.
std::expected<ExportWritten, std::string> finish_verified_export(StagedWrite staged, std::uint64_t bytes,
                                                                 const ReadBackExpectation& expected) {
  const std::uint32_t width = expected.width, height = expected.height;
  if (const int e = sync_fully(staged.staging.get()))
    return std::unexpected(abandon_staged_write(std::move(staged), std::strerror(e)));
  if (auto checked = verify_export_read_back(staged.staging_path, expected);
      !checked) {
    abandon_staged_write(std::move(staged), checked.error());
    return std::unexpected(checked.error());
  }
  auto committed = commit_staged_write(std::move(staged));
  if (!committed) return std::unexpected(committed.error());
  ExportWritten written;
  written.width = width;
  written.height = height;
  written.bytes = bytes;
  written.leftover_warning = committed->leftover_warning;
  return written;
}

}  // namespace

std::expected<ExportWritten, std::string> write_verified_export(const std::filesystem::path& path,
                                                                std::span<const std::uint8_t> bytes,
                                                                const ReadBackExpectation& expected) {
  auto staged = begin_staged_write(path);
  if (!staged) return std::unexpected(staged.error());
  if (auto failure = write_all(staged->staging.get(), bytes))
    return std::unexpected(abandon_staged_write(std::move(*staged), *failure));
  return finish_verified_export(std::move(*staged), bytes.size(), expected);
}

std::expected<ExportWritten, std::string> write_verified_export_through(
    const std::filesystem::path& path, const std::function<std::expected<std::uint64_t, std::string>(int fd)>& write,
    const ReadBackExpectation& expected) {
  auto staged = begin_staged_write(path);
  if (!staged) return std::unexpected(staged.error());
  auto bytes = write(staged->staging.get());
  if (!bytes) return std::unexpected(abandon_staged_write(std::move(*staged), bytes.error()));
  return finish_verified_export(std::move(*staged), *bytes, expected);
}

std::expected<ExportWritten, std::string> export_png_streamed(std::uint32_t width, std::uint32_t height, float dpi,
                                                              const std::filesystem::path& path, const PngRowsFill& fill,
                                                              const std::function<bool()>& may_commit, int level) {
  if (width == 0 || height == 0) return std::unexpected(std::string("PNG encode failed: the image is empty"));
  auto staged = begin_staged_write(path);
  if (!staged) return std::unexpected(staged.error());
  PngSink sink;
  sink.fd = staged->staging.get();
  PngStreamEncoder encoder(width, height, 4, level, [&](auto bytes) { return sink.put(bytes); });
  if (auto started = encoder.start(png_head_chunks(4, true, dpi)); !started)
    return std::unexpected(abandon_staged_write(std::move(*staged), started.error()));
  auto filled = fill([&](std::span<const std::uint8_t> rows, std::uint32_t count) { return encoder.rows(rows, count); });
  if (!filled) return std::unexpected(abandon_staged_write(std::move(*staged), filled.error()));
  if (auto finished = encoder.finish(); !finished)
    return std::unexpected(abandon_staged_write(std::move(*staged), finished.error()));
  if (may_commit && !may_commit())
    return std::unexpected(abandon_staged_write(std::move(*staged), "the export was cancelled"));
  return finish_verified_export(std::move(*staged), sink.count, {ReadBackKind::RasterImage, width, height});
}

std::expected<ExportWritten, std::string> export_png_file(
    ExportImage image, const std::optional<CropRect>& crop, const ExportResize& resize, float dpi,
    const std::optional<WatermarkStamp>& watermark, const std::filesystem::path& path, int level) {
  auto ready = prepare_export_image(std::move(image), crop, resize, watermark);
  if (!ready) return std::unexpected("PNG export received a malformed pixel buffer: " + ready.error());
  const ExportImage& prepared = *ready;
  if (prepared.pixels.size() != std::uint64_t{prepared.width} * prepared.height * 4)
    return std::unexpected(std::string("PNG encode failed: the pixel buffer does not match the image size"));
  // Encoded straight into the staged file: the same bytes encode_png_rgba and insert_png_phys
  // give, without a second copy of a large picture in memory.
  return export_png_streamed(
      prepared.width, prepared.height, dpi, path,
      [&](const PngRowsWriter& write) { return write(prepared.pixels, prepared.height); }, {}, level);
}

std::expected<ExportWritten, std::string> export_jpeg_streamed(std::uint32_t width, std::uint32_t height,
                                                               const std::filesystem::path& path,
                                                               const PngRowsFill& fill,
                                                               const std::function<bool()>& may_commit) {
  if (auto refused = jpeg_refusal(std::uint64_t{width} * height * 4, true, width, height, builtin_srgb_profile()))
    return std::unexpected(*refused);
  auto staged = begin_staged_write(path);
  if (!staged) return std::unexpected(staged.error());
  const int own = ::dup(staged->staging.get());
  std::FILE* file = own < 0 ? nullptr : ::fdopen(own, "wb");
  if (!file) {
    const int e = errno;
    if (own >= 0) ::close(own);
    return std::unexpected(abandon_staged_write(std::move(*staged), std::strerror(e)));
  }
  std::uint64_t size = 0;
  const auto encoded = [&]() -> std::expected<void, std::string> {
    const auto icc = builtin_srgb_profile();
    JpegStream stream;
    const auto failed = [&] { return fmt::format("JPEG encode failed: {}", stream.errors.message); };
    if (!jpeg_stream_start(stream, file, nullptr, nullptr, width, height, icc.data(), static_cast<unsigned>(icc.size())))
      return std::unexpected(failed());
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    std::uint32_t done = 0;
    auto filled = fill([&](std::span<const std::uint8_t> rows, std::uint32_t count) -> std::expected<void, std::string> {
      if (count > height - done || rows.size() != std::uint64_t{width} * count * 4)
        return std::unexpected(std::string("JPEG encode failed: the rows do not match the image size"));
      if (!jpeg_stream_rows(stream, nullptr, rows.data(), row.data(), count)) return std::unexpected(failed());
      done += count;
      return {};
    });
    if (!filled) return filled;
    if (done != height) return std::unexpected(std::string("JPEG encode failed: rows are missing"));
    if (!jpeg_stream_end(stream)) return std::unexpected(failed());
    const long at = std::ftell(file);
    if (at < 0) return std::unexpected(fmt::format("JPEG encode failed: {}", std::strerror(errno)));
    size = static_cast<std::uint64_t>(at);
    return {};
  }();
  const int closed = std::fclose(file);
  if (!encoded) return std::unexpected(abandon_staged_write(std::move(*staged), encoded.error()));
  if (closed != 0) return std::unexpected(abandon_staged_write(std::move(*staged), std::strerror(errno)));
  if (may_commit && !may_commit())
    return std::unexpected(abandon_staged_write(std::move(*staged), "the export was cancelled"));
  return finish_verified_export(std::move(*staged), size, {ReadBackKind::RasterImage, width, height});
}

std::expected<ExportWritten, std::string> export_jpeg_file(
    ExportImage image, const std::optional<CropRect>& crop, const ExportResize& resize,
    const std::optional<WatermarkStamp>& watermark, const std::filesystem::path& path) {
  auto ready = prepare_export_image(std::move(image), crop, resize, watermark);
  if (!ready) return std::unexpected("JPEG export received a malformed pixel buffer: " + ready.error());
  const ExportImage& prepared = *ready;
  if (auto refused =
          jpeg_refusal(prepared.pixels.size(), true, prepared.width, prepared.height, builtin_srgb_profile()))
    return std::unexpected(*refused);
  // Encoded straight into the staged file, as encode_jpeg_rgba_on_white encodes it: the file
  // never has to exist in memory beside the picture.
  return export_jpeg_streamed(prepared.width, prepared.height, path, [&](const PngRowsWriter& write) {
    return write(prepared.pixels, prepared.height);
  });
}

}  // namespace quoril
