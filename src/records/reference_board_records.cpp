/*
 * Encodes and decodes reference boards, using libpng for the image bytes. Writing validates an
 * image, then stores either its kept PNG or a fresh encoding of its pixels. Reading takes the
 * fields in the same order, decodes the PNG to RGBA and keeps both forms, so a later save can
 * reuse the stored bytes. A libpng failure jumps back into the row functions, which free libpng's
 * structs and leave a message; the record functions hand that to the reader or writer as its
 * error.
 */
#include "records/reference_board_records.h"

#include "records/record_io.h"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace quoril {

namespace {

constexpr png_alloc_size_t kPngDecoderLimit = 536870912;  // 512 MiB

// libpng reports errors through a longjmp; the message is kept here. Functions that call
// setjmp hold only trivially destructible locals; outputs live in the caller's objects.
struct PngErrorContext {
  char message[256] = {};
};

// Must not return, because libpng relies on its error handler leaving the failed call. The text is
// copied into the caller's context before the jump, cut to 255 characters.
[[noreturn]] void png_error_fn(png_structp png, png_const_charp text) {
  auto* ctx = static_cast<PngErrorContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", text ? text : "PNG error");
  png_longjmp(png, 1);
}
void png_warning_fn(png_structp, png_const_charp) {}

void append_to_vector(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void no_flush(png_structp) {}

struct PngSource {
  const uint8_t* data;
  std::size_t size;
  std::size_t pos;
};
void read_from_source(png_structp png, png_bytep out, png_size_t size) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // Compares with the unread length because `pos + size` could wrap; `pos` never passes
  // `src->size`, so the subtraction cannot. A short read has to be an error, as libpng expects
  // exactly `size` bytes.
  if (size > src->size - src->pos) png_error(png, "Read Error: PNG data ends early");
  std::memcpy(out, src->data + src->pos, size);
  src->pos += size;
}

// Returns false with ctx.message set on a libpng error.
bool encode_png_rows(const uint8_t* rgba, uint32_t width, uint32_t height,
                     std::vector<uint8_t>& out, PngErrorContext& ctx) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, png_error_fn,
                                            png_warning_fn);
  if (!png) {
    std::snprintf(ctx.message, sizeof ctx.message, "cannot create the PNG encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // Errors raised below land here. `png` and `info` are set before this call and not reassigned
  // before a jump, so both are still valid for the cleanup. A null `info` is reported only after
  // it, because png_error needs this target to jump to.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (!info) png_error(png, "cannot create the PNG header");
  png_set_write_fn(png, &out, append_to_vector, no_flush);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (uint32_t y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(rgba + y * stride));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

enum class PngDecode { Ok, Failed, Mismatch };

// Works in a fixed order: header, size checks, conversions, then rows. `expected` may be null, and
// then the 1 to 2048 range alone limits the dimensions. A failure while reading rows leaves `out`
// partly filled, so callers must use it on Ok alone.
PngDecode decode_png_rows(PngSource& src, const std::pair<uint32_t, uint32_t>* expected,
                          DecodedPng& out, PngErrorContext& ctx) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, png_error_fn,
                                           png_warning_fn);
  if (!png) {
    std::snprintf(ctx.message, sizeof ctx.message, "cannot create the PNG decoder");
    return PngDecode::Failed;
  }
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngDecode::Failed;
  }
  if (!info) png_error(png, "cannot create the PNG header");
  png_set_read_fn(png, &src, read_from_source);
  png_set_chunk_malloc_max(png, kPngDecoderLimit);
  // Raises libpng's own width and height limits to the format's maximum, so an oversized header
  // reaches the checks below: Mismatch when it differs from `expected`, the range error otherwise.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  if (expected && (width != expected->first || height != expected->second)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngDecode::Mismatch;
  }
  // Bounds the pixel buffer before it is allocated: 2048 x 2048 x 4 is 16,777,216 bytes at most.
  if (width == 0 || height == 0 || width > kReferenceImageSideMax ||
      height > kReferenceImageSideMax) {
    png_error(png, "PNG dimensions are outside 1..2048");
  }
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // These conversions bring the PNG color types to four 8-bit channels. A 1-bit gray image without
  // transparency expands to 8 bits, becomes RGB and gains alpha 255; a palette image with tRNS
  // becomes RGB and takes its alpha from that chunk.
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (has_trns) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((color & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Has to precede png_read_update_info, which fixes the output row layout. Gives 7 passes for an
  // interlaced PNG and 1 otherwise.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // png_read_row writes this many bytes per row into `out.rgba`, so a different size would
  // misplace pixels or run past the buffer.
  if (png_get_rowbytes(png, info) != stride) png_error(png, "PNG did not convert to RGBA8");
  out.width = width;
  out.height = height;
  out.rgba.assign(stride * height, 0);
  // Each interlace pass revisits the same rows and adds pixels to them, so the buffer has to
  // persist between passes.
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) png_read_row(png, out.rgba.data() + y * stride, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return PngDecode::Ok;
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

std::string fmt_invalid_length(uint64_t expected, uint64_t got, uint32_t width, uint32_t height) {
  return fmt::format("Invalid buffer length: expected {} got {} for {}x{} image", expected, got,
                     width, height);
}

}  // namespace

std::expected<std::vector<uint8_t>, std::string> encode_embedded_png(
    const uint8_t* rgba, std::size_t length, uint32_t width, uint32_t height) {
  // Widened before multiplying: 65536 x 65536 x 4 gives 17,179,869,184 here, where 32-bit
  // arithmetic would wrap to 0 and match an empty buffer.
  const uint64_t expected = uint64_t{width} * height * 4;
  if (length != expected) {
    return std::unexpected(fmt_invalid_length(expected, length, width, height));
  }
  std::vector<uint8_t> out;
  PngErrorContext ctx;
  if (!encode_png_rows(rgba, width, height, out, ctx)) return std::unexpected(ctx.message);
  return out;
}

std::expected<DecodedPng, std::string> decode_embedded_png(
    const std::vector<uint8_t>& png, std::optional<std::pair<uint32_t, uint32_t>> expected) {
  PngSource src{png.data(), png.size(), 0};
  DecodedPng out;
  PngErrorContext ctx;
  switch (decode_png_rows(src, expected ? &*expected : nullptr, out, ctx)) {
    case PngDecode::Ok:
      return out;
    case PngDecode::Mismatch:
      return std::unexpected("reference image dimensions do not match its PNG");
    case PngDecode::Failed:
      break;
  }
  return std::unexpected(std::string(ctx.message));
}

// When an image is refused, the counts and earlier images have already gone to the sink, so output
// from a failed writer is incomplete.
void record_io(RecordWriter& w, const ReferenceBoards& v) {
  w.put_value<uint64_t>(v.boards.size());
  for (const ReferenceBoardData& board : v.boards) {
    if (w.failed()) return;
    if (board.images.size() > kReferenceImagesMax) {
      w.fail(EncodeError::field("reference board has too many images"));
      return;
    }
    w.put_value<uint64_t>(board.images.size());
    for (const ReferenceImageData& image : board.images) {
      if (w.failed()) return;
      const uint64_t area = uint64_t{image.width} * image.height;
      if (image.width == 0 || image.height == 0) {
        w.fail(EncodeError::field("invalid reference image dimensions"));
        return;
      }
      // The pixels are checked even when a stored PNG will be written, so `pixels` must be present
      // and match the dimensions either way. A 10 x 5 image needs exactly 200 bytes.
      if (image.width > kReferenceImageSideMax || image.height > kReferenceImageSideMax ||
          !image.pixels || image.pixels->size() != area * 4) {
        w.fail(EncodeError::field("invalid reference image pixel buffer"));
        return;
      }
      std::vector<uint8_t> encoded;
      if (!image.png) {
        auto png = encode_embedded_png(image.pixels->data(), image.pixels->size(), image.width,
                                       image.height);
        if (!png) {
          w.fail(EncodeError::field(png.error()));
          return;
        }
        encoded = std::move(*png);
      }
      // The PNG comes before the placement fields, unlike the struct's order; read_board must list
      // the same sequence.
      record_fields(w, image.id, image.width, image.height, image.png ? *image.png : encoded,
                    image.position, image.scale, image.flip_horizontal, image.flip_vertical);
    }
    record_fields(w, board.pan, board.zoom);
  }
}

namespace {

// One stored board, checked and repaired; nothing is kept when it fails.
void read_board(RecordReader& r, ReferenceBoardData& board) {
  const uint64_t image_count = r.value<uint64_t>();
  if (r.failed()) return;
  if (image_count > kReferenceImagesMax) {
    r.fail(RecordDecodeError::custom("reference board has too many images"));
    return;
  }
  // The count is at most 24 here, so the reservation stays small whatever the file claimed.
  board.images.reserve(static_cast<std::size_t>(image_count));
  for (uint64_t i = 0; i < image_count; ++i) {
    ReferenceImageData image;
    std::vector<uint8_t> png;
    record_fields(r, image.id, image.width, image.height, png, image.position, image.scale,
                  image.flip_horizontal, image.flip_vertical);
    if (r.failed()) return;
    if (image.width == 0 || image.height == 0) {
      r.fail(RecordDecodeError::custom("invalid reference image dimensions"));
      return;
    }
    if (image.width > kReferenceImageSideMax || image.height > kReferenceImageSideMax) {
      r.fail(RecordDecodeError::custom("reference image exceeds the 2048 pixel dimension limit"));
      return;
    }
    auto decoded = decode_embedded_png(png, std::pair{image.width, image.height});
    if (!decoded) {
      r.fail(RecordDecodeError::custom(decoded.error()));
      return;
    }
    if (decoded->rgba.size() != uint64_t{image.width} * image.height * 4) {
      r.fail(RecordDecodeError::custom("reference image decoded to the wrong pixel length"));
      return;
    }
    image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(decoded->rgba));
    image.png = std::make_shared<const std::vector<uint8_t>>(std::move(png));
    for (float& c : image.position) c = finite_or(c, 0.0f);
    // Non-finite values are replaced first, because std::clamp passes NaN through. A scale of NaN
    // or infinity becomes 1, 0 becomes 0.05 and 25 becomes 10.
    image.scale = std::clamp(finite_or(image.scale, 1.0f), 0.05f, 10.0f);
    board.images.push_back(std::move(image));
  }
  record_fields(r, board.pan, board.zoom);
  if (r.failed()) return;
  for (float& c : board.pan) c = finite_or(c, 0.0f);
  board.zoom = std::clamp(finite_or(board.zoom, 1.0f), 0.05f, 8.0f);
}

}  // namespace

void record_io(RecordReader& r, ReferenceBoards& v) {
  v.boards.clear();
  const uint64_t count = r.value<uint64_t>();
  if (r.failed() || count == 0) return;
  if (count > 1) {
    r.fail(RecordDecodeError::custom("document has multiple reference boards"));
    return;
  }
  // Read into a local, so a board that fails partway never reaches `v`, which was cleared at the
  // start.
  ReferenceBoardData board;
  read_board(r, board);
  if (!r.failed()) v.boards.push_back(std::move(board));
}

void read_reference_boards_keeping_first(RecordReader& r, ReferenceBoards& v) {
  v.boards.clear();
  const uint64_t count = r.value<uint64_t>();
  // Every board is read (each is checked like the first), so a count beyond the stored
  // boards ends at the end of the record.
  for (uint64_t i = 0; i < count && !r.failed(); ++i) {
    ReferenceBoardData board;
    read_board(r, board);
    // Later boards are decoded in full only to check them and move the reader past them.
    if (!r.failed() && v.boards.empty()) v.boards.push_back(std::move(board));
  }
  // A bad later board also costs the first: with three stored boards and a damaged third, the
  // result is empty and the reader holds the error.
  if (r.failed()) v.boards.clear();
}

}  // namespace quoril
