// PNG through libpng. libpng reports errors by longjmp, so each stage that can fail runs in a
// function that holds no C++ objects across its setjmp; buffers are made between stages.
#include "io/raster/codecs.h"
#include "common/assert.h"
#include "common/zero_pages.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <new>

namespace quoril {

namespace {

struct PngSource {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  char message[256] = {};
  bool consume = false;  // the bytes before `pos` are given back (CodecLimits::consume_source)
  std::size_t given_back = 0;
};

void png_source_read(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > src->size - src->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, src->data + src->pos, n);
  src->pos += n;
  constexpr std::size_t kGiveBackStep = std::size_t{4} << 20;
  if (src->consume && src->pos - src->given_back >= kGiveBackStep) {
    // The caller said the bytes are its own to spend.
    release_spent_pages(const_cast<std::uint8_t*>(src->data) + src->given_back, src->pos - src->given_back);
    src->given_back = src->pos;
  }
}

void png_on_error(png_structp png, png_const_charp message) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(src->message, sizeof src->message, "%s", message ? message : "PNG error");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

struct PngReader {
  PngSource source;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReader() = default;
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

struct PngIhdr {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  bool trns = false;
};

// Stage 1: the signature and every chunk up to the first IDAT.
bool png_read_head(PngReader* r, PngIhdr* h) {
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r->source, png_on_error, png_on_warning);
  if (!r->png) {
    std::snprintf(r->source.message, sizeof r->source.message, "out of memory");
    return false;
  }
  r->info = png_create_info_struct(r->png);
  if (!r->info) {
    std::snprintf(r->source.message, sizeof r->source.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_read_fn(r->png, &r->source, png_source_read);
  // Our own limits decide the size; libpng's defaults would refuse first with less to say.
  png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(r->png, 8u << 20);
  png_read_info(r->png, r->info);
  png_get_IHDR(r->png, r->info, &h->width, &h->height, &h->bit_depth, &h->color_type,
               &h->interlace, nullptr, nullptr);
  h->trns = png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0;
  return true;
}

// The transforms that make every row straight RGBA8, the file's gamma applied unless a profile
// converts.
void png_set_rgba8(PngReader* r, const PngIhdr* h, bool apply_gamma) {
  png_set_expand(r->png);
  if (h->bit_depth == 16) png_set_scale_16(r->png);
  if (h->color_type == PNG_COLOR_TYPE_GRAY || h->color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(r->png);
  if (!(h->color_type & PNG_COLOR_MASK_ALPHA) && !h->trns)
    png_set_add_alpha(r->png, 0xFF, PNG_FILLER_AFTER);
  double file_gamma = 0;
  if (apply_gamma && png_get_valid(r->png, r->info, PNG_INFO_gAMA) &&
      !png_get_valid(r->png, r->info, PNG_INFO_sRGB) &&
      png_get_gAMA(r->png, r->info, &file_gamma) && file_gamma > 0)
    png_set_gamma(r->png, PNG_DEFAULT_sRGB, file_gamma);
}

// Stage 2: every row into the caller's RGBA8 buffer.
bool png_read_rows(PngReader* r, const PngIhdr* h, png_bytep* rows, bool apply_gamma) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_rgba8(r, h, apply_gamma);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  if (png_get_rowbytes(r->png, r->info) != std::size_t{h->width} * 4)
    png_error(r->png, "unexpected row layout");
  png_read_image(r->png, rows);
  return true;
}

std::uint64_t native_bytes(const PngIhdr& h) {
  int channels = 0;
  switch (h.color_type) {
    case PNG_COLOR_TYPE_GRAY: channels = h.trns ? 2 : 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_PALETTE: channels = h.trns ? 4 : 3; break;
    case PNG_COLOR_TYPE_RGB: channels = h.trns ? 4 : 3; break;
    default: channels = 4; break;
  }
  const std::uint64_t sample = h.bit_depth == 16 ? 2 : 1;
  return std::uint64_t{h.width} * h.height * channels * sample;
}

// The transforms that make every row RGBA16 in host order, no gamma (a profile converts).
void png_set_rgba16(PngReader* r, const PngIhdr* h) {
  png_set_expand(r->png);
  if (h->color_type == PNG_COLOR_TYPE_GRAY || h->color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(r->png);
  if (!(h->color_type & PNG_COLOR_MASK_ALPHA) && !h->trns)
    png_set_add_alpha(r->png, 0xFFFF, PNG_FILLER_AFTER);
  if constexpr (std::endian::native == std::endian::little) png_set_swap(r->png);
}

// Stage 2 for 16-bit files: every row as RGBA16.
bool png_read_rows16(PngReader* r, const PngIhdr* h, png_bytep* rows) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_rgba16(r, h);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  if (png_get_rowbytes(r->png, r->info) != std::size_t{h->width} * 8) png_error(r->png, "unexpected row layout");
  png_read_image(r->png, rows);
  return true;
}

// Which rows a strip read makes: RGBA16 in host order, or straight RGBA8 with or without the
// file's gamma.
enum class StripForm : std::uint8_t { Rgba16, Rgba8, Rgba8Gamma };

// Stage 2 for files read in strips (not interlaced): `strip_rows` rows at a time into `rows`,
// each strip handed to `take` (which answers false to stop; `*stopped` then says so). `take`
// may point `rows` elsewhere for the next strip.
bool png_read_strips(PngReader* r, const PngIhdr* h, StripForm form, png_bytep* rows, png_uint_32 strip_rows,
                     bool (*take)(void*, png_uint_32, png_uint_32), void* context, bool* stopped) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  if (form == StripForm::Rgba16) png_set_rgba16(r, h);
  else png_set_rgba8(r, h, form == StripForm::Rgba8Gamma);
  png_read_update_info(r->png, r->info);
  const std::size_t pixel_bytes = form == StripForm::Rgba16 ? 8 : 4;
  if (png_get_rowbytes(r->png, r->info) != std::size_t{h->width} * pixel_bytes)
    png_error(r->png, "unexpected row layout");
  for (png_uint_32 first = 0; first < h->height; first += strip_rows) {
    const png_uint_32 n = h->height - first < strip_rows ? h->height - first : strip_rows;
    png_read_rows(r->png, rows, nullptr, n);
    if (!take(context, first, n)) {
      *stopped = true;
      return false;
    }
  }
  return true;
}

// Stage 2 for an interlaced file's first look: the first pass's rows (every eighth pixel of
// every eighth row), `first_rows` of them, each into `rows[y]` (a whole row's room each), then
// the read ends.
bool png_read_first_pass(PngReader* r, const PngIhdr* h, png_bytep* rows, png_uint_32 first_rows, bool apply_gamma) {
  if (setjmp(png_jmpbuf(r->png))) return false;
  png_set_rgba8(r, h, apply_gamma);
  png_read_update_info(r->png, r->info);
  if (png_get_rowbytes(r->png, r->info) != std::size_t{h->width} * 4) png_error(r->png, "unexpected row layout");
  for (png_uint_32 y = 0; y < first_rows; ++y) png_read_row(r->png, rows[y], nullptr);
  return true;
}

}  // namespace

std::expected<RgbaImage, std::string> png_decode_first_pass(std::span<const std::uint8_t> data,
                                                            const CodecLimits& limits, bool apply_gamma) {
  PngReader r;
  r.source = {data.data(), data.size(), 0, {}, false};  // never spent: the whole decode follows
  PngIhdr h;
  if (!png_read_head(&r, &h)) return std::unexpected(std::string(r.source.message));
  if (h.interlace == PNG_INTERLACE_NONE) return RgbaImage{};
  if (limits.max_edge && (h.width > limits.max_edge || h.height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  const std::uint32_t pass_width = (h.width + 7) / 8, pass_height = (h.height + 7) / 8;
  const std::uint64_t row_bytes = std::uint64_t{h.width} * 4;
  if (row_bytes * pass_height > limits.allocation_limit) return std::unexpected(std::string(kMemoryLimitText));
  // Each row read into a whole row's room (libpng writes the pass's pixels at its start), kept
  // in one buffer, then packed.
  std::vector<std::uint8_t> held;
  std::vector<png_bytep> rows(pass_height);
  try {
    held.resize(row_bytes * pass_height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (std::uint32_t y = 0; y < pass_height; ++y) rows[y] = held.data() + y * row_bytes;
  if (!png_read_first_pass(&r, &h, rows.data(), pass_height, apply_gamma)) return std::unexpected(std::string(r.source.message));
  RgbaImage look{pass_width, pass_height, std::vector<std::uint8_t>(std::size_t{pass_width} * pass_height * 4)};
  for (std::uint32_t y = 0; y < pass_height; ++y)
    std::memcpy(look.pixels.data() + std::size_t{y} * pass_width * 4, rows[y], std::size_t{pass_width} * 4);
  return look;
}

std::expected<Rgba16Image, std::string> png_decode16(std::span<const std::uint8_t> data, const CodecLimits& limits) {
  PngReader r;
  r.source = {data.data(), data.size(), 0, {}};
  PngIhdr h;
  if (!png_read_head(&r, &h)) return std::unexpected(std::string(r.source.message));
  if (h.bit_depth != 16) return std::unexpected(std::string("the PNG does not have 16-bit samples"));
  if (limits.max_edge && (h.width > limits.max_edge || h.height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  const std::uint64_t bytes = std::uint64_t{h.width} * h.height * 8;
  if (bytes > limits.allocation_limit + native_bytes(h)) return std::unexpected(std::string(kMemoryLimitText));
  Rgba16Image image;
  std::vector<png_bytep> rows;
  try {
    image.samples.resize(std::size_t{h.width} * h.height * 4);
    rows.resize(h.height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (png_uint_32 y = 0; y < h.height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(image.samples.data() + std::size_t{y} * h.width * 4);
  if (!png_read_rows16(&r, &h, rows.data())) return std::unexpected(std::string(r.source.message));
  image.width = h.width;
  image.height = h.height;
  return image;
}

std::expected<bool, std::string> png_decode16_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                    const Rgba16StripSink& take) {
  PngReader r;
  // The bytes are given back only once the file is known to be read in strips: an interlaced
  // one is read again whole.
  r.source = {data.data(), data.size(), 0, {}, false};
  PngIhdr h;
  if (!png_read_head(&r, &h)) return std::unexpected(std::string(r.source.message));
  if (h.bit_depth != 16) return std::unexpected(std::string("the PNG does not have 16-bit samples"));
  if (h.interlace != PNG_INTERLACE_NONE) return false;  // its rows come whole only after the last pass
  r.source.consume = limits.consume_source;
  if (limits.max_edge && (h.width > limits.max_edge || h.height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  // Strips of about 16 MiB, at least a row.
  const std::uint64_t row_bytes = std::uint64_t{h.width} * 8;
  const png_uint_32 strip_rows = png_uint_32(std::clamp<std::uint64_t>((16u << 20) / row_bytes, 1, h.height));
  if (row_bytes * strip_rows > limits.allocation_limit) return std::unexpected(std::string(kMemoryLimitText));
  std::vector<std::uint16_t> strip;
  std::vector<png_bytep> rows;
  try {
    strip.resize(std::size_t{h.width} * strip_rows * 4);
    rows.resize(strip_rows);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (png_uint_32 y = 0; y < strip_rows; ++y)
    rows[y] = reinterpret_cast<png_bytep>(strip.data() + std::size_t{y} * h.width * 4);
  struct Context {
    const Rgba16StripSink& take;
    const std::vector<std::uint16_t>& strip;
    std::uint32_t width;
  } context{take, strip, h.width};
  const auto hand = [](void* c, png_uint_32 first, png_uint_32 n) {
    auto* k = static_cast<Context*>(c);
    return k->take(first, std::span<const std::uint16_t>(k->strip.data(), std::size_t{k->width} * n * 4));
  };
  bool stopped = false;
  if (!png_read_strips(&r, &h, StripForm::Rgba16, rows.data(), strip_rows, hand, &context, &stopped))
    return std::unexpected(stopped ? std::string() : std::string(r.source.message));
  return true;
}

std::expected<bool, std::string> png_decode_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                  bool apply_gamma, std::uint32_t strip_rows,
                                                  const Rgba8StripSink& take) {
  PngReader r;
  // As for the 16-bit strips: the bytes are given back only once the file is read in strips.
  r.source = {data.data(), data.size(), 0, {}, false};
  PngIhdr h;
  if (!png_read_head(&r, &h)) return std::unexpected(std::string(r.source.message));
  if (h.interlace != PNG_INTERLACE_NONE) return false;
  if (limits.max_edge && (h.width > limits.max_edge || h.height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  r.source.consume = limits.consume_source;
  strip_rows = std::clamp<std::uint32_t>(strip_rows, 1, h.height);
  const std::uint64_t row_bytes = std::uint64_t{h.width} * 4;
  // The sink may keep a strip while the next is decoded: two strips are the most held.
  if (row_bytes * strip_rows * 2 > limits.allocation_limit) return std::unexpected(std::string(kMemoryLimitText));
  std::vector<std::uint8_t> strip;
  std::vector<png_bytep> rows;
  try {
    strip.resize(row_bytes * strip_rows);
    rows.resize(strip_rows);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  struct Context {
    const Rgba8StripSink& take;
    std::vector<std::uint8_t>& strip;
    std::vector<png_bytep>& rows;
    std::size_t row_bytes;
    void point_rows() {
      for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = strip.data() + y * row_bytes;
    }
  } context{take, strip, rows, row_bytes};
  context.point_rows();
  const auto hand = [](void* c, png_uint_32 first, png_uint_32 n) {
    auto* k = static_cast<Context*>(c);
    const std::size_t size = k->strip.size();
    // What the sink throws (out of memory making its tiles) unwinds to the caller as it is: the
    // sink runs between libpng's calls, never inside one, so no jump passes over it.
    const bool go = k->take(first, n, k->strip);
    // A sink that kept the strip gave back a buffer of its own, which must hold a whole strip.
    QUORIL_ASSERT(k->strip.size() == size, "a PNG strip sink gave back a buffer of another size");
    k->point_rows();
    return go;
  };
  bool stopped = false;
  if (!png_read_strips(&r, &h, apply_gamma ? StripForm::Rgba8Gamma : StripForm::Rgba8, rows.data(), strip_rows,
                       hand, &context, &stopped))
    return std::unexpected(stopped ? std::string() : std::string(r.source.message));
  return true;
}

std::expected<CodecHeader, std::string> png_header(std::span<const std::uint8_t> data) {
  PngReader r;
  r.source = {data.data(), data.size(), 0, {}};
  PngIhdr h;
  if (!png_read_head(&r, &h)) return std::unexpected(std::string(r.source.message));
  CodecHeader out;
  out.width = h.width;
  out.height = h.height;
  out.output_bytes = native_bytes(h);
  if (h.bit_depth == 8 && h.color_type == PNG_COLOR_TYPE_RGB && !h.trns) out.source = PixelSource::Rgb8;
  else if (h.bit_depth == 8 && (h.color_type == PNG_COLOR_TYPE_RGB_ALPHA ||
                                (h.color_type == PNG_COLOR_TYPE_RGB && h.trns)))
    out.source = PixelSource::Rgba8;
  else if (h.color_type == PNG_COLOR_TYPE_PALETTE)
    out.source = h.trns ? PixelSource::Rgba8 : PixelSource::Rgb8;
  else if (h.color_type == PNG_COLOR_TYPE_GRAY || h.color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    out.source = h.bit_depth == 16 ? PixelSource::Gray16 : PixelSource::Gray8;
  else if (h.bit_depth == 16)
    out.source = PixelSource::Rgb16;
  return out;
}

std::expected<RgbaImage, std::string> png_decode(std::span<const std::uint8_t> data,
                                                 const CodecLimits& limits, bool apply_gamma) {
  PngReader r;
  r.source = {data.data(), data.size(), 0, {}, limits.consume_source};
  PngIhdr h;
  if (!png_read_head(&r, &h)) return std::unexpected(std::string(r.source.message));
  if (limits.max_edge && (h.width > limits.max_edge || h.height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  const std::uint64_t rgba = std::uint64_t{h.width} * h.height * 4;
  if (rgba > limits.allocation_limit + native_bytes(h)) return std::unexpected(std::string(kMemoryLimitText));
  RgbaImage image;
  std::vector<png_bytep> rows;
  try {
    // The picture's pages are made resident only as its rows are decoded: with the source
    // spent as it is read, the file and the picture are not both held whole, and a file that
    // ends early costs little.
    zeros_not_resident(image.pixels, rgba);
    rows.resize(h.height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = image.pixels.data() + std::size_t{y} * h.width * 4;
  if (!png_read_rows(&r, &h, rows.data(), apply_gamma)) return std::unexpected(std::string(r.source.message));
  image.width = h.width;
  image.height = h.height;
  return image;
}

}  // namespace quoril
