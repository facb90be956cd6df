// JPEG through libjpeg-turbo. Errors arrive by longjmp, so each stage runs in a function
// that holds no C++ objects across its setjmp. A file that ends early is an error, not an
// image padded with gray.
#include "io/raster/codecs.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace quoril {

namespace {

struct JpegErrors {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool premature_end = false;
};

void jpeg_on_error(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

void jpeg_on_message(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  if (level >= 0) return;
  // A warning: a truncated stream is the one worth refusing; other corrupt-data warnings are
  // recovered by the library and counted.
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
    e->premature_end = true;
    (*cinfo->err->format_message)(cinfo, e->message);
  }
  cinfo->err->num_warnings++;
}

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors;
  bool created = false;
  JpegReader() = default;
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool jpeg_read_head(JpegReader* r, const std::uint8_t* data, std::size_t size,
                    std::uint64_t memory_limit) {
  r->cinfo.err = jpeg_std_error(&r->errors.mgr);
  r->errors.mgr.error_exit = jpeg_on_error;
  r->errors.mgr.emit_message = jpeg_on_message;
  if (setjmp(r->errors.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  r->created = true;
  r->cinfo.mem->max_memory_to_use = static_cast<long>(memory_limit);
  jpeg_mem_src(&r->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&r->cinfo, TRUE);
  return true;
}

bool jpeg_prepare(JpegReader* r) {
  if (setjmp(r->errors.jump)) return false;
  const J_COLOR_SPACE in = r->cinfo.jpeg_color_space;
  r->cinfo.out_color_space = (in == JCS_CMYK || in == JCS_YCCK) ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&r->cinfo);
  return true;
}

bool jpeg_read_rows(JpegReader* r, JSAMPROW* rows) {
  if (setjmp(r->errors.jump)) return false;
  while (r->cinfo.output_scanline < r->cinfo.output_height) {
    if (jpeg_read_scanlines(&r->cinfo, rows + r->cinfo.output_scanline,
                            r->cinfo.output_height - r->cinfo.output_scanline) == 0)
      break;
    if (r->errors.premature_end) return false;
  }
  if (r->errors.premature_end) return false;
  jpeg_finish_decompress(&r->cinfo);
  return !r->errors.premature_end;
}

}  // namespace

std::expected<CodecHeader, std::string> jpeg_header(std::span<const std::uint8_t> data) {
  JpegReader r;
  if (!jpeg_read_head(&r, data.data(), data.size(), 512u << 20))
    return std::unexpected(std::string(r.errors.message));
  CodecHeader h;
  h.width = r.cinfo.image_width;
  h.height = r.cinfo.image_height;
  h.output_bytes = std::uint64_t{h.width} * h.height * static_cast<std::uint64_t>(r.cinfo.num_components);
  const J_COLOR_SPACE cs = r.cinfo.jpeg_color_space;
  h.source = (cs == JCS_YCbCr || cs == JCS_RGB) && r.cinfo.num_components == 3 ? PixelSource::Rgb8
                                                                              : PixelSource::Other;
  return h;
}

std::expected<RgbaImage, std::string> jpeg_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits) {
  JpegReader r;
  if (!jpeg_read_head(&r, data.data(), data.size(), limits.allocation_limit))
    return std::unexpected(std::string(r.errors.message));
  const std::uint32_t w = r.cinfo.image_width, h = r.cinfo.image_height;
  if (limits.max_edge && (w > limits.max_edge || h > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  if (!jpeg_prepare(&r)) return std::unexpected(std::string(r.errors.message));
  const bool cmyk = r.cinfo.out_color_space == JCS_CMYK;
  RgbaImage image;
  std::vector<JSAMPROW> rows;
  try {
    image.pixels.resize(std::uint64_t{w} * h * 4);
    rows.resize(h);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (std::uint32_t y = 0; y < h; ++y) rows[y] = image.pixels.data() + std::size_t{y} * w * 4;
  if (!jpeg_read_rows(&r, rows.data())) return std::unexpected(std::string(r.errors.message));
  if (cmyk) {
    // Adobe's CMYK JPEGs store inverted inks; without a marker the values are plain inks.
    const bool inverted = r.cinfo.saw_Adobe_marker;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      std::uint8_t* p = &image.pixels[i];
      unsigned c = p[0], m = p[1], yv = p[2], k = p[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yv = 255 - yv;
        k = 255 - k;
      }
      p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
      p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      p[2] = static_cast<std::uint8_t>((yv * k + 127) / 255);
      p[3] = 255;
    }
  }
  image.width = w;
  image.height = h;
  return image;
}

}  // namespace quoril
