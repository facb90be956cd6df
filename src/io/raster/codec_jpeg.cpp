// JPEG through libjpeg-turbo. Errors arrive by longjmp, so each stage runs in a function
// that holds no C++ objects across its setjmp. A file that ends early is an error, not an
// image padded with gray.
#include "io/raster/codecs.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>

#include "common/process_values.h"
#include "common/zero_pages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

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
  // The library asks for a temporary file once its working memory limit is hit (a large
  // progressive file holds its coefficients whole): that limit is what the user meets.
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE)
    std::snprintf(e->message, sizeof e->message, "%s", kMemoryLimitText);
  else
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

// The file's bytes handed to the library a block at a time; with `spend`, the blocks it is done
// with go back to the system (they read as zero afterwards), so a large file and its picture
// are not both held whole while it decodes. The library never reads a byte before the block it
// was last handed.
struct SpentSource {
  jpeg_source_mgr mgr{};
  // Handed before `data` when not empty: a band's own header ahead of the scan data it starts at.
  std::span<const std::uint8_t> head;
  bool head_handed = false;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t handed = 0;      // bytes handed to the library so far
  std::size_t given_back = 0;  // bytes whose pages went back
  bool spend = false;
};

constexpr std::size_t kSourceBlock = std::size_t{1} << 20;

void spent_source_init(j_decompress_ptr) {}
void spent_source_term(j_decompress_ptr) {}

boolean spent_source_fill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SpentSource*>(cinfo->src);
  // Asked for more: every byte handed so far has been read.
  constexpr std::size_t kGiveBackStep = std::size_t{4} << 20;
  if (src->spend && src->handed - src->given_back >= kGiveBackStep) {
    // The caller said the bytes are its own to spend.
    release_spent_pages(const_cast<std::uint8_t*>(src->data) + src->given_back, src->handed - src->given_back);
    src->given_back = src->handed;
  }
  if (!src->head.empty() && !src->head_handed) {
    src->head_handed = true;
    src->mgr.next_input_byte = src->head.data();
    src->mgr.bytes_in_buffer = src->head.size();
    return TRUE;
  }
  if (src->handed >= src->size) {
    // As the library's memory source does at the end: a warning, then an end marker.
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->mgr.next_input_byte = kEnd;
    src->mgr.bytes_in_buffer = 2;
    return TRUE;
  }
  const std::size_t n = std::min(kSourceBlock, src->size - src->handed);
  src->mgr.next_input_byte = src->data + src->handed;
  src->mgr.bytes_in_buffer = n;
  src->handed += n;
  return TRUE;
}

void spent_source_skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* mgr = cinfo->src;
  while (static_cast<std::size_t>(count) > mgr->bytes_in_buffer) {
    count -= static_cast<long>(mgr->bytes_in_buffer);
    mgr->bytes_in_buffer = 0;
    spent_source_fill(cinfo);
  }
  mgr->next_input_byte += count;
  mgr->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Called as the library reads a file's data (its scans, whoever asks for them), each new scan's
// number set as its header is read.
void jpeg_count_scans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor || reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMostJpegScans) return;
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  std::snprintf(e->message, sizeof e->message, "the JPEG holds more than %d scans (the most read)", kMostJpegScans);
  std::longjmp(e->jump, 1);
}

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors;
  jpeg_progress_mgr progress{};
  SpentSource source;
  bool created = false;
  JpegReader() = default;
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool jpeg_read_head(JpegReader* r, const std::uint8_t* data, std::size_t size,
                    std::uint64_t memory_limit, bool spend = false, std::span<const std::uint8_t> head = {}) {
  r->cinfo.err = jpeg_std_error(&r->errors.mgr);
  r->errors.mgr.error_exit = jpeg_on_error;
  r->errors.mgr.emit_message = jpeg_on_message;
  if (setjmp(r->errors.jump)) return false;
  jpeg_create_decompress(&r->cinfo);
  r->created = true;
  r->cinfo.mem->max_memory_to_use = static_cast<long>(memory_limit);
  r->progress.progress_monitor = jpeg_count_scans;
  r->cinfo.progress = &r->progress;
  if (size == 0) ERREXIT(&r->cinfo, JERR_INPUT_EMPTY);  // as the memory source refuses it
  r->source.data = data;
  r->source.size = size;
  r->source.spend = spend;
  r->source.head = head;
  r->source.mgr.init_source = spent_source_init;
  r->source.mgr.fill_input_buffer = spent_source_fill;
  r->source.mgr.skip_input_data = spent_source_skip;
  r->source.mgr.resync_to_restart = jpeg_resync_to_restart;
  r->source.mgr.term_source = spent_source_term;
  r->cinfo.src = &r->source.mgr;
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

// A progressive file's first look from its first scans alone: the scans are read until each
// component has its DC coefficients (the picture at 1/8, enough for a scaled look), and the
// output pass shows them; the rest of the file is never read. The look's rows are then read
// with jpeg_read_look_rows.
bool jpeg_prepare_first_scans(JpegReader* r) {
  if (setjmp(r->errors.jump)) return false;
  jpeg_decompress_struct& c = r->cinfo;
  const J_COLOR_SPACE in = c.jpeg_color_space;
  c.out_color_space = (in == JCS_CMYK || in == JCS_YCCK) ? JCS_CMYK : JCS_EXT_RGBA;
  c.buffered_image = TRUE;
  // Smoothing guesses the missing coefficients from the neighbouring blocks' DC: at a scaled
  // look it blurs colour edges further and costs several times the output pass.
  c.do_block_smoothing = FALSE;
  jpeg_start_decompress(&c);
  // Scan N's header sets its coefficients' precision as it starts; the scan is whole only
  // once the next one starts (or the image ends).
  const auto every_dc = [&c] {
    for (int ci = 0; ci < c.num_components; ++ci)
      if (c.coef_bits[ci][0] < 0) return false;
    return true;
  };
  bool dc_once_read = every_dc();
  int scan = 0;
  while (scan == 0) {
    const int got = jpeg_consume_input(&c);
    if (r->errors.premature_end) return false;
    if (got == JPEG_REACHED_SOS) {
      if (dc_once_read) scan = c.input_scan_number - 1;
      dc_once_read = every_dc();
    } else if (got == JPEG_REACHED_EOI) {
      scan = c.input_scan_number;
    } else if (got == JPEG_SUSPENDED) {
      // The source never suspends: no input means no more data.
      std::snprintf(r->errors.message, sizeof r->errors.message, "%s", "the JPEG ended before its last row");
      return false;
    }
  }
  jpeg_start_output(&c, scan);
  return true;
}

// Every row of the look's output pass; the file past the scans it shows is left unread.
bool jpeg_read_look_rows(JpegReader* r, JSAMPROW* rows) {
  if (setjmp(r->errors.jump)) return false;
  while (r->cinfo.output_scanline < r->cinfo.output_height) {
    if (jpeg_read_scanlines(&r->cinfo, rows + r->cinfo.output_scanline,
                            r->cinfo.output_height - r->cinfo.output_scanline) == 0 ||
        r->errors.premature_end) {
      if (!r->errors.premature_end)
        std::snprintf(r->errors.message, sizeof r->errors.message, "%s", "the JPEG ended before its last row");
      return false;
    }
  }
  return true;
}

// The next `count` rows into `rows` (the caller asks for no more than remain).
bool jpeg_read_some(JpegReader* r, JSAMPROW* rows, JDIMENSION count) {
  if (setjmp(r->errors.jump)) return false;
  const JDIMENSION end = r->cinfo.output_scanline + count;
  while (r->cinfo.output_scanline < end) {
    if (jpeg_read_scanlines(&r->cinfo, rows + (count - (end - r->cinfo.output_scanline)),
                            end - r->cinfo.output_scanline) == 0) {
      // The source never suspends: no rows means no more data.
      std::snprintf(r->errors.message, sizeof r->errors.message, "%s", "the JPEG ended before its last row");
      return false;
    }
    if (r->errors.premature_end) return false;
  }
  return true;
}

// Past the first `count` rows: the library still reads their codes (they carry the stream's
// state) but makes no pixels of them.
bool jpeg_skip_rows(JpegReader* r, JDIMENSION count) {
  if (setjmp(r->errors.jump)) return false;
  if (jpeg_skip_scanlines(&r->cinfo, count) != count && !r->errors.premature_end) {
    std::snprintf(r->errors.message, sizeof r->errors.message, "%s", "the JPEG ended before its last row");
    return false;
  }
  return !r->errors.premature_end;
}

bool jpeg_finish(JpegReader* r) {
  if (setjmp(r->errors.jump)) return false;
  jpeg_finish_decompress(&r->cinfo);
  return !r->errors.premature_end;
}

// A CMYK file's samples through the naive ink model, in place: RGB of the inks left, opaque.
// Adobe's CMYK JPEGs store inverted inks; without its marker the values are plain inks.
void naive_inks_to_rgba(std::span<std::uint8_t> pixels, bool inverted) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    std::uint8_t* p = &pixels[i];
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

// The ink amounts of an Adobe (inverted) file made plain, in place.
void plain_inks(std::span<std::uint8_t> pixels, bool inverted) {
  if (inverted)
    for (std::uint8_t& v : pixels) v = static_cast<std::uint8_t>(255 - v);
}

// The TIFF structure of the first APP1 "Exif" segment before the image data, bounded by the
// segment; empty when there is none.
std::span<const std::uint8_t> exif_tiff(std::span<const std::uint8_t> data) {
  std::size_t at = 2;  // after SOI
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
  while (at + 4 <= data.size()) {
    if (data[at] != 0xFF) return {};
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return {};  // image data or end: no EXIF before it
    const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2 || at + 2 + length > data.size()) return {};
    const std::span<const std::uint8_t> seg = data.subspan(at + 4, length - 2);
    if (marker == 0xE1 && seg.size() >= 14 && std::memcmp(seg.data(), "Exif\0\0", 6) == 0) return seg.subspan(6);
    at += 2 + length;
  }
  return {};
}

// An EXIF segment's TIFF structure read with every offset checked against it: a directory
// or a value past the segment is an error naming both, never a read outside it.
struct ExifReader {
  std::span<const std::uint8_t> tiff;
  bool little = false;

  // False when the TIFF header is not one (no byte order, no 42).
  bool open(std::span<const std::uint8_t> segment) {
    tiff = segment;
    if (tiff.size() < 8) return false;
    little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return false;
    return u16(2) == 42;
  }
  std::uint32_t u16(std::uint64_t o) const {
    return little ? tiff[o] | tiff[o + 1] << 8 : tiff[o] << 8 | tiff[o + 1];
  }
  std::uint32_t u32(std::uint64_t o) const {
    return little ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
  }
  std::uint32_t first_directory() const { return u32(4); }
  // The directory at `offset`: its entry count, checked to fit with the next directory's
  // offset after it.
  std::expected<std::uint32_t, std::string> entries(std::uint64_t offset) const {
    if (offset + 2 > tiff.size())
      return std::unexpected(fmt::format("an EXIF directory at {} starts past its {}-byte segment", offset, tiff.size()));
    const std::uint32_t count = u16(offset);
    if (offset + 2 + std::uint64_t{count} * 12 + 4 > tiff.size())
      return std::unexpected(fmt::format("an EXIF directory's {} entries at {} run past its {}-byte segment", count,
                                         offset, tiff.size()));
    return count;
  }
  static std::uint64_t entry(std::uint64_t directory, std::uint32_t i) { return directory + 2 + std::uint64_t{i} * 12; }
  // A SHORT or LONG entry holding one value: that value, else none.
  std::optional<std::uint32_t> one_number(std::uint64_t e) const {
    if (u32(e + 4) != 1) return std::nullopt;
    const std::uint32_t type = u16(e + 2);
    if (type == 3) return u16(e + 8);
    if (type == 4) return u32(e + 8);
    return std::nullopt;
  }
};

// The EXIF orientation (1 to 8) of the first APP1 "Exif" segment before the image data; 1
// when there is none or it cannot be read. Entries are read up to the first one past the
// segment: a directory cut short still gives the orientation it holds.
int exif_orientation(std::span<const std::uint8_t> data) {
  ExifReader exif;
  if (!exif.open(exif_tiff(data))) return 1;
  const std::uint64_t ifd = exif.first_directory();
  if (ifd + 2 > exif.tiff.size()) return 1;
  const std::uint32_t count = exif.u16(ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t e = ExifReader::entry(ifd, i);
    if (e + 12 > exif.tiff.size()) return 1;
    if (exif.u16(e) != 0x0112) continue;
    const std::uint32_t value = exif.u16(e + 8);
    return exif.u16(e + 2) == 3 && exif.u32(e + 4) == 1 && value >= 1 && value <= 8 ? int(value) : 1;
  }
  return 1;
}

// The pixels turned and mirrored as the orientation says, so the picture stands upright.
RgbaImage apply_orientation(RgbaImage image, int orientation) {
  if (orientation <= 1 || orientation > 8) return image;
  const std::uint32_t w = image.width, h = image.height;
  const bool swap = orientation >= 5;
  RgbaImage out;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.pixels.resize(image.pixels.size());
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Where the stored pixel (x, y) lands in the upright picture.
      std::uint32_t u = x, v = y;
      switch (orientation) {
        case 2: u = w - 1 - x; break;
        case 3: u = w - 1 - x, v = h - 1 - y; break;
        case 4: v = h - 1 - y; break;
        case 5: u = y, v = x; break;
        case 6: u = h - 1 - y, v = x; break;
        case 7: u = h - 1 - y, v = w - 1 - x; break;
        case 8: u = y, v = w - 1 - x; break;
        default: break;
      }
      std::memcpy(&out.pixels[(std::size_t{v} * out.width + u) * 4], &image.pixels[(std::size_t{y} * w + x) * 4], 4);
    }
  return out;
}

}  // namespace

std::expected<CodecHeader, std::string> jpeg_header(std::span<const std::uint8_t> data) {
  JpegReader r;
  if (!jpeg_read_head(&r, data.data(), data.size(), 512u << 20))
    return std::unexpected(std::string(r.errors.message));
  CodecHeader h;
  // The size of the upright picture: a photo taken upright opens upright.
  const bool turned = exif_orientation(data) >= 5;
  h.width = turned ? r.cinfo.image_height : r.cinfo.image_width;
  h.height = turned ? r.cinfo.image_width : r.cinfo.image_height;
  h.output_bytes = std::uint64_t{h.width} * h.height * static_cast<std::uint64_t>(r.cinfo.num_components);
  const J_COLOR_SPACE cs = r.cinfo.jpeg_color_space;
  h.source = (cs == JCS_YCbCr || cs == JCS_RGB) && r.cinfo.num_components == 3 ? PixelSource::Rgb8
             : cs == JCS_GRAYSCALE && r.cinfo.num_components == 1                 ? PixelSource::Gray8
             : (cs == JCS_CMYK || cs == JCS_YCCK) && r.cinfo.num_components == 4  ? PixelSource::Cmyk8
                                                                                  : PixelSource::Other;
  return h;
}

namespace {

// `keep_inks`: a CMYK file's samples become ink amounts (for its profile) instead of the
// naive ink model's RGB. `look_edge` (when not 0): the scaled decode jpeg_decode_look gives.
// `orientation` (when not 0) stands the pixels upright in place of the file's own.
std::expected<RgbaImage, std::string> jpeg_decode_samples(std::span<const std::uint8_t> data,
                                                          const CodecLimits& limits, bool keep_inks,
                                                          std::uint32_t look_edge = 0, int given_orientation = 0) {
  // Read before the decode, which may spend the bytes that hold it.
  const int orientation = given_orientation ? given_orientation : exif_orientation(data);
  JpegReader r;
  if (!jpeg_read_head(&r, data.data(), data.size(), limits.allocation_limit, limits.consume_source))
    return std::unexpected(std::string(r.errors.message));
  if (limits.max_edge && (r.cinfo.image_width > limits.max_edge || r.cinfo.image_height > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  if (look_edge) {
    const unsigned denominator = jpeg_look_denominator(r.cinfo.image_width, r.cinfo.image_height, look_edge);
    if (denominator == 1) return RgbaImage{};
    r.cinfo.scale_num = 1;
    r.cinfo.scale_denom = denominator;
  }
  // A progressive file's scaled decode would still read every scan: its look shows the first.
  const bool first_scans = look_edge && r.cinfo.progressive_mode;
  if (!(first_scans ? jpeg_prepare_first_scans(&r) : jpeg_prepare(&r)))
    return std::unexpected(std::string(r.errors.message));
  const std::uint32_t w = r.cinfo.output_width, h = r.cinfo.output_height;
  const bool cmyk = r.cinfo.out_color_space == JCS_CMYK;
  if (keep_inks && !cmyk) return std::unexpected(std::string("the JPEG does not hold CMYK samples"));
  RgbaImage image;
  std::vector<JSAMPROW> rows;
  try {
    // The picture's pages are made resident only as its rows are decoded, while the file's go
    // back as they are read.
    zeros_not_resident(image.pixels, std::size_t{w} * h * 4);
    rows.resize(h);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (std::uint32_t y = 0; y < h; ++y) rows[y] = image.pixels.data() + std::size_t{y} * w * 4;
  if (!(first_scans ? jpeg_read_look_rows(&r, rows.data()) : jpeg_read_rows(&r, rows.data())))
    return std::unexpected(std::string(r.errors.message));
  if (cmyk && keep_inks)
    plain_inks(image.pixels, r.cinfo.saw_Adobe_marker);
  else if (cmyk)
    naive_inks_to_rgba(image.pixels, r.cinfo.saw_Adobe_marker);
  image.width = w;
  image.height = h;
  try {
    return apply_orientation(std::move(image), orientation);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
}

}  // namespace

std::expected<RgbaImage, std::string> jpeg_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits) {
  return jpeg_decode_samples(data, limits, false);
}

std::expected<RgbaImage, std::string> jpeg_decode_cmyk(std::span<const std::uint8_t> data,
                                                       const CodecLimits& limits) {
  return jpeg_decode_samples(data, limits, true);
}

unsigned jpeg_look_denominator(std::uint32_t width, std::uint32_t height, std::uint32_t edge) {
  if (edge == 0) return 1;
  unsigned fit = 1;
  while (std::max(width, height) > std::uint64_t{edge} * fit && fit < 8) fit *= 2;
  return fit;
}

std::expected<RgbaImage, std::string> jpeg_decode_look(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                       std::uint32_t edge, bool keep_inks) {
  if (edge == 0) return RgbaImage{};
  // Never spent: the whole decode reads the same bytes after this one.
  CodecLimits kept = limits;
  kept.consume_source = false;
  return jpeg_decode_samples(data, kept, keep_inks, edge);
}

std::expected<std::span<const std::uint8_t>, std::string> jpeg_exif_thumbnail(std::span<const std::uint8_t> data) {
  ExifReader exif;
  if (!exif.open(exif_tiff(data))) return std::span<const std::uint8_t>{};
  const std::uint64_t first = exif.first_directory();
  const auto first_count = exif.entries(first);
  if (!first_count) return std::unexpected(first_count.error());
  // The thumbnail's directory follows the picture's; none after it means no thumbnail.
  const std::uint64_t second = exif.u32(ExifReader::entry(first, *first_count));
  if (second == 0) return std::span<const std::uint8_t>{};
  if (second == first) return std::unexpected(std::string("the EXIF thumbnail's directory is the picture's own"));
  const auto count = exif.entries(second);
  if (!count) return std::unexpected(count.error());
  std::optional<std::uint32_t> offset, length;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::uint64_t e = ExifReader::entry(second, i);
    const std::uint32_t tag = exif.u16(e);
    if (tag != 0x0201 && tag != 0x0202) continue;
    const auto value = exif.one_number(e);
    if (!value) return std::unexpected(fmt::format("the EXIF thumbnail's tag {:#06x} holds no single number", tag));
    (tag == 0x0201 ? offset : length) = *value;
  }
  // A thumbnail stored as pixels rather than as a JPEG has neither tag: none to show.
  if (!offset && !length) return std::span<const std::uint8_t>{};
  if (!offset || !length) return std::unexpected(std::string("the EXIF thumbnail has an offset or a length, not both"));
  if (*length == 0 || std::uint64_t{*offset} + *length > exif.tiff.size())
    return std::unexpected(fmt::format("the EXIF thumbnail's {} bytes at {} run past its {}-byte segment", *length,
                                       *offset, exif.tiff.size()));
  return exif.tiff.subspan(*offset, *length);
}

std::expected<RgbaImage, std::string> jpeg_decode_thumbnail(std::span<const std::uint8_t> data,
                                                            const CodecLimits& limits) {
  auto thumbnail = jpeg_exif_thumbnail(data);
  if (!thumbnail) return std::unexpected(thumbnail.error());
  if (thumbnail->empty()) return RgbaImage{};
  std::uint32_t width = 0, height = 0, thumb_width = 0, thumb_height = 0;
  {
    JpegReader picture;
    if (!jpeg_read_head(&picture, data.data(), data.size(), limits.allocation_limit))
      return std::unexpected(std::string(picture.errors.message));
    width = picture.cinfo.image_width, height = picture.cinfo.image_height;
  }
  {
    JpegReader small;
    if (!jpeg_read_head(&small, thumbnail->data(), thumbnail->size(), kExifThumbnailMemory))
      return std::unexpected("the EXIF thumbnail: " + std::string(small.errors.message));
    thumb_width = small.cinfo.image_width, thumb_height = small.cinfo.image_height;
  }
  if (thumb_width > kExifThumbnailEdge || thumb_height > kExifThumbnailEdge)
    return std::unexpected(fmt::format("the EXIF thumbnail is {}x{}, over the {} pixels a side a thumbnail may have",
                                       thumb_width, thumb_height, kExifThumbnailEdge));
  if (thumb_width >= width || thumb_height >= height)
    return std::unexpected(fmt::format("the EXIF thumbnail is {}x{}, not smaller than the {}x{} picture", thumb_width,
                                       thumb_height, width, height));
  // Each side the picture's scaled by one factor and rounded either way: a thumbnail of another
  // aspect (a 4:3 one with bars over a 3:2 photo) is not a look at this picture.
  const std::uint64_t w = width, h = height, tw = thumb_width, th = thumb_height;
  if (!((tw - 1) * h < (th + 1) * w && (th - 1) * w < (tw + 1) * h))
    return std::unexpected(fmt::format("the EXIF thumbnail is {}x{}, another shape than the {}x{} picture", thumb_width,
                                       thumb_height, width, height));
  // Stored as the picture is: the picture's orientation stands it upright.
  const CodecLimits small_limits{kExifThumbnailEdge, kExifThumbnailMemory, false};
  auto image = jpeg_decode_samples(*thumbnail, small_limits, false, 0, exif_orientation(data));
  if (!image) return std::unexpected("the EXIF thumbnail: " + image.error());
  return image;
}

namespace {

// A strip's rows as the file gives them made what the sink takes: a CMYK file's inks through
// the naive model, a picture mirrored side to side turned back.
void finish_strip_rows(std::uint8_t* rows, std::uint32_t count, std::uint32_t width, bool cmyk, bool inverted,
                       bool mirrored) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  if (cmyk) naive_inks_to_rgba(std::span(rows, count * row_bytes), inverted);
  if (mirrored)
    for (std::uint32_t y = 0; y < count; ++y) {
      std::uint8_t* row = rows + std::size_t{y} * row_bytes;
      for (std::uint32_t a = 0, b = width - 1; a < b; ++a, --b) std::swap_ranges(row + a * 4, row + a * 4 + 4, row + b * 4);
    }
}

// One decompressor down the whole file: the rows a strip at a time, the file's pages given back
// as they are read when the caller spends them.
std::expected<bool, std::string> jpeg_strips_in_one_stream(std::span<const std::uint8_t> data,
                                                          const CodecLimits& limits, std::uint32_t strip_rows,
                                                          bool mirrored, const Rgba8StripSink& take) {
  JpegReader r;
  if (!jpeg_read_head(&r, data.data(), data.size(), limits.allocation_limit, limits.consume_source))
    return std::unexpected(std::string(r.errors.message));
  if (!jpeg_prepare(&r)) return std::unexpected(std::string(r.errors.message));
  const std::uint32_t w = r.cinfo.output_width, h = r.cinfo.output_height;
  const bool cmyk = r.cinfo.out_color_space == JCS_CMYK;
  const std::size_t row_bytes = std::size_t{w} * 4;
  std::vector<std::uint8_t> strip;
  std::vector<JSAMPROW> rows(std::min(strip_rows, h));
  try {
    strip.resize(row_bytes * rows.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kMemoryLimitText));
  }
  for (std::uint32_t first = 0; first < h; first += strip_rows) {
    const std::uint32_t count = std::min(strip_rows, h - first);
    strip.resize(row_bytes * rows.size());  // a buffer the sink swapped in has this size too
    for (std::uint32_t y = 0; y < count; ++y) rows[y] = strip.data() + std::size_t{y} * row_bytes;
    if (!jpeg_read_some(&r, rows.data(), count)) return std::unexpected(std::string(r.errors.message));
    finish_strip_rows(strip.data(), count, w, cmyk, r.cinfo.saw_Adobe_marker, mirrored);
    if (!take(first, count, strip)) return std::unexpected(std::string());
  }
  if (!jpeg_finish(&r)) return std::unexpected(std::string(r.errors.message));
  return true;
}

// The picture cut into bands of whole strips, each decoded by its own decompressor on its own
// thread over the same bytes: a band's decompressor skips the rows above it, whose codes it
// must still read (that is about half of a decode's work), so the bands further down are made
// shorter for their rows to end at about the same time. The strips reach the sink on the
// caller's thread, one at a time, as they are made (not in the picture's order); each band keeps
// at most two strips waiting, so a sink that is slow or held is never handed the picture whole.
// Where a band's decompressor starts when the file has restart markers: at a restart at least
// one MCU row above the band (the rows there are the chroma's context for the band's first
// rows), given a header of its own whose frame is only as tall as the rows it decodes plus one
// MCU row below (the context of its last rows). Restarts reset every prediction, so its rows
// from there are the one stream's. Only a restart whose number is a multiple of 8 will do: the
// decompressor expects the markers from RST0 on.
struct RestartEntry {
  std::vector<std::uint8_t> head;  // the file up to its scan data, the frame's height changed
  std::size_t scan_at = 0;         // the file's offset the band's scan data starts at
  std::uint32_t first_row = 0;     // the picture's row its first row is
};

// The offset of the frame header's height in `head` (the file's bytes before its scan data),
// when exactly one frame header is there.
std::optional<std::size_t> frame_height_at(std::span<const std::uint8_t> head) {
  std::optional<std::size_t> found;
  std::size_t at = 2;
  while (at + 4 <= head.size()) {
    if (head[at] != 0xFF) return std::nullopt;
    const std::uint8_t marker = head[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = std::size_t{head[at + 2]} << 8 | head[at + 3];
    if (length < 2 || at + 2 + length > head.size()) return std::nullopt;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (found || length < 8) return std::nullopt;
      found = at + 5;
    }
    if (marker == 0xDA) return at + 2 + length == head.size() ? found : std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

// Each band's entry (none for the first band), or none at all when the file's one scan is not
// laid out as its header says (a restart missing, numbered out of turn or a marker of another
// kind in it, no end marker): such a file decodes by skipping, which meets its faults as one
// stream does.
std::optional<std::vector<RestartEntry>> restart_entries(std::span<const std::uint8_t> data,
                                                         const jpeg_decompress_struct& c, std::size_t scan_at,
                                                         const std::vector<std::uint32_t>& starts) {
  if (c.progressive_mode || c.arith_code || c.restart_interval == 0 || c.comps_in_scan != c.num_components)
    return std::nullopt;
  // One component is a scan of single blocks: only at its own sampling is a block row a row of MCUs.
  if (c.num_components == 1 && (c.comp_info[0].h_samp_factor != 1 || c.comp_info[0].v_samp_factor != 1))
    return std::nullopt;
  const std::uint64_t mcu_rows_height = std::uint64_t(c.max_v_samp_factor) * DCTSIZE;
  const std::uint64_t across = (c.image_width + std::uint64_t(c.max_h_samp_factor) * DCTSIZE - 1) /
                               (std::uint64_t(c.max_h_samp_factor) * DCTSIZE);
  const std::uint64_t rows = (c.image_height + mcu_rows_height - 1) / mcu_rows_height;
  const std::uint64_t interval = c.restart_interval;
  const std::uint64_t segments = (across * rows + interval - 1) / interval;
  // The restarts a band may start at: those beginning an MCU row, numbered a multiple of 8.
  std::vector<std::pair<std::uint64_t, std::size_t>> entries;  // MCU row, offset
  entries.emplace_back(0, scan_at);
  std::uint64_t seen = 0;
  std::size_t at = scan_at;
  for (;;) {
    const auto* ff = static_cast<const std::uint8_t*>(std::memchr(data.data() + at, 0xFF, data.size() - at));
    if (!ff) return std::nullopt;  // no end marker
    at = std::size_t(ff - data.data());
    if (at + 1 >= data.size()) return std::nullopt;
    const std::uint8_t next = data[at + 1];
    if (next == 0x00 || next == 0xFF) {
      at += 1 + (next == 0x00);
      continue;
    }
    if (next == 0xD9) break;
    if (next < 0xD0 || next > 0xD7 || (next - 0xD0) != int(seen % 8)) return std::nullopt;
    // More restarts than the frame has segments: past them the list would grow with the file.
    if (++seen >= segments) return std::nullopt;
    at += 2;
    const std::uint64_t first_mcu = seen * interval;
    if (seen % 8 == 0 && first_mcu % across == 0) entries.emplace_back(first_mcu / across, at);
  }
  if (seen + 1 != segments) return std::nullopt;
  const std::span<const std::uint8_t> head = data.first(scan_at);
  // Every band but the first keeps a copy of the header, outside the decoders' memory limit: a
  // file carrying megabytes of comments or metadata before its scan decodes by skipping instead.
  constexpr std::size_t kCopiedHeadLimit = std::size_t{1} << 20;
  if (head.size() > kCopiedHeadLimit) return std::nullopt;
  const auto height_at = frame_height_at(head);
  if (!height_at) return std::nullopt;
  std::vector<RestartEntry> out(starts.size() - 1);
  for (std::size_t band = 1; band + 1 < starts.size(); ++band) {
    const std::uint64_t top = starts[band], bottom = starts[band + 1];
    if (top < mcu_rows_height) return std::nullopt;
    // The nearest restart a whole MCU row above the band, no further above it than the band is
    // long (its codes are read there, no more).
    const std::uint64_t above = top / mcu_rows_height - 1;
    const auto it = std::upper_bound(entries.begin(), entries.end(), std::pair{above, ~std::size_t{0}});
    const auto& [row, offset] = *std::prev(it);
    if ((above - row) * mcu_rows_height > bottom - top) return std::nullopt;
    const std::uint64_t first_row = row * mcu_rows_height;
    // The MCU row under the band's last row, whole, as context (or the picture's end).
    const std::uint64_t end = std::min<std::uint64_t>(c.image_height, ((bottom - 1) / mcu_rows_height + 2) * mcu_rows_height);
    RestartEntry& entry = out[band];
    entry.head.assign(head.begin(), head.end());
    entry.head[*height_at] = std::uint8_t((end - first_row) >> 8);
    entry.head[*height_at + 1] = std::uint8_t(end - first_row);
    entry.scan_at = offset;
    entry.first_row = std::uint32_t(first_row);
  }
  // The last band reads to the file's end: its frame is the rest of the picture.
  if (starts.size() > 2) {
    RestartEntry& last = out.back();
    const std::uint32_t height = c.image_height - last.first_row;
    last.head[*height_at] = std::uint8_t(height >> 8);
    last.head[*height_at + 1] = std::uint8_t(height);
  }
  return out;
}

// Strips a band may have waiting for the sink.
constexpr std::uint32_t kBandedWaiting = 2;

class BandedJpegDecode {
 public:
  BandedJpegDecode(std::span<const std::uint8_t> data, const CodecLimits& limits, std::uint32_t strip_rows,
                   bool mirrored, std::vector<std::uint32_t> starts, std::vector<RestartEntry> entries)
      : data_(data),
        limits_(limits),
        strip_rows_(strip_rows),
        mirrored_(mirrored),
        starts_(std::move(starts)),
        entries_(std::move(entries)),
        bands_(starts_.size() - 1),
        waiting_(bands_, 0),
        spare_(bands_),
        failed_(bands_),
        ended_(bands_, false) {}
  BandedJpegDecode(const BandedJpegDecode&) = delete;
  BandedJpegDecode& operator=(const BandedJpegDecode&) = delete;
  ~BandedJpegDecode() { stop_and_join(); }

  // False when a band's thread could not be started: none of its strips went anywhere.
  bool start(std::uint32_t width) {
    row_bytes_ = std::size_t{width} * 4;
    try {
      threads_.reserve(bands_);
      for (std::size_t band = 0; band < bands_; ++band) threads_.emplace_back([this, band] { decode_band(band); });
    } catch (const std::exception&) {
      stop_and_join();
      return false;
    }
    return true;
  }

  std::expected<bool, std::string> hand_on(const Rgba8StripSink& take) {
    for (;;) {
      Strip strip;
      {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return !ready_.empty() || first_failure() || every_band_ended(); });
        if (const auto* failure = first_failure()) {
          std::string message = *failure;
          hold.unlock();
          stop_and_join();
          return std::unexpected(std::move(message));
        }
        if (ready_.empty()) break;  // every band ended whole
        strip = std::move(ready_.front());
        ready_.pop_front();
      }
      const bool going = take(strip.first, strip.count, strip.pixels);
      {
        std::lock_guard hold(lock_);
        --waiting_[strip.band];
        spare_[strip.band].push_back(std::move(strip.pixels));  // what the sink swapped in is as large
      }
      changed_.notify_all();
      if (!going) {
        stop_and_join();
        return std::unexpected(std::string());
      }
    }
    stop_and_join();
    return true;
  }

 private:
  struct Strip {
    std::size_t band = 0;
    std::uint32_t first = 0, count = 0;
    std::vector<std::uint8_t> pixels;
  };

  // The failure of the band highest in the picture that failed: each band reads the codes of
  // every band above it, so the one that met a fault first in the file's order names it as a
  // single stream would.
  const std::string* first_failure() const {
    for (const auto& failed : failed_)
      if (failed) return &*failed;
    return short_of_memory_ ? &kShortOfMemory : nullptr;
  }
  bool every_band_ended() const {
    return std::ranges::all_of(ended_, [](bool ended) { return ended; });
  }

  // Never throws: a band's thread has nowhere to send it. Short of memory for the text, the
  // failure is the memory limit's.
  void fail(std::size_t band, const char* message) noexcept {
    {
      std::lock_guard hold(lock_);
      try {
        failed_[band] = message;
      } catch (...) {
        failed_[band].reset();
        short_of_memory_ = true;
      }
    }
    changed_.notify_all();
  }

  void decode_band(std::size_t band) {
    try {
      decode_rows(band);
    } catch (const std::bad_alloc&) {
      fail(band, kMemoryLimitText);
    } catch (const std::exception& e) {
      fail(band, e.what());
    } catch (...) {
      fail(band, "the JPEG's decode stopped");
    }
  }

  void decode_rows(std::size_t band) {
    const std::uint32_t top = starts_[band], bottom = starts_[band + 1];
    const bool last = band + 1 == bands_;
    JpegReader r;
    // The bytes are never spent here: the bands read them over one another.
    const RestartEntry* entry = band > 0 && !entries_.empty() ? &entries_[band] : nullptr;
    const bool head_read =
        entry ? jpeg_read_head(&r, data_.data() + entry->scan_at, data_.size() - entry->scan_at,
                               limits_.allocation_limit, false, entry->head)
              : jpeg_read_head(&r, data_.data(), data_.size(), limits_.allocation_limit);
    const std::uint32_t from = entry ? entry->first_row : 0;
    if (!head_read || !jpeg_prepare(&r) || (top > from && !jpeg_skip_rows(&r, top - from)))
      return fail(band, r.errors.message);
    const bool cmyk = r.cinfo.out_color_space == JCS_CMYK;
    std::vector<JSAMPROW> rows(strip_rows_);
    for (std::uint32_t first = top; first < bottom; first += strip_rows_) {
      std::vector<std::uint8_t> pixels;
      {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return stop_ || waiting_[band] < kBandedWaiting; });
        if (stop_) return;
        if (!spare_[band].empty()) {
          pixels = std::move(spare_[band].back());
          spare_[band].pop_back();
        }
      }
      pixels.resize(row_bytes_ * strip_rows_);
      const std::uint32_t count = std::min(strip_rows_, bottom - first);
      for (std::uint32_t y = 0; y < count; ++y) rows[y] = pixels.data() + std::size_t{y} * row_bytes_;
      if (!jpeg_read_some(&r, rows.data(), count)) return fail(band, r.errors.message);
      finish_strip_rows(pixels.data(), count, r.cinfo.output_width, cmyk, r.cinfo.saw_Adobe_marker, mirrored_);
      {
        std::lock_guard hold(lock_);
        ready_.push_back({band, first, count, std::move(pixels)});
        ++waiting_[band];
      }
      changed_.notify_all();
    }
    // Only the last band reads the file to its end; the others stop at their last row.
    if (last && !jpeg_finish(&r)) return fail(band, r.errors.message);
    {
      std::lock_guard hold(lock_);
      ended_[band] = true;
    }
    changed_.notify_all();
  }

  void stop_and_join() {
    {
      std::lock_guard hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

  std::span<const std::uint8_t> data_;
  CodecLimits limits_;
  std::uint32_t strip_rows_;
  bool mirrored_;
  std::vector<std::uint32_t> starts_;
  std::vector<RestartEntry> entries_;  // each band's, when they start at restarts
  std::size_t bands_;
  std::size_t row_bytes_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Strip> ready_;
  std::vector<std::uint32_t> waiting_;                       // each band's strips handed and not taken back
  std::vector<std::vector<std::vector<std::uint8_t>>> spare_;  // buffers the sink gave back, each band's
  std::vector<std::optional<std::string>> failed_;
  bool short_of_memory_ = false;
  inline static const std::string kShortOfMemory{kMemoryLimitText};
  std::vector<bool> ended_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Below this many pixels one stream decodes in a blink: threads would cost more than they save.
constexpr std::uint64_t kBandedJpegPixels = std::uint64_t{8} << 20;
// Bands that skip the rows above them read those rows' codes again, about half of a decode's
// work each: two end the rows in about two thirds of one stream's time for a third more work;
// more would add work faster than they save time, which beside other work (the picture's
// tiles, its first look, the window) is time too. Bands at restarts share the work out evenly.
constexpr std::uint32_t kMostSkippingBands = 2, kMostRestartBands = 8;
// The share of a row's decode still done for a row skipped: its codes read, no pixels made.
constexpr double kSkippedRowShare = 0.5;

struct BandPlan {
  std::vector<std::uint32_t> starts;
  std::vector<RestartEntry> entries;  // empty: the bands skip the rows above them
};

// The bands a picture whose header `r` read decodes in: at restarts where it has them, else
// skipping; a single band where one stream will do.
BandPlan plan_bands(std::span<const std::uint8_t> data, JpegReader& r, const CodecLimits& limits,
                    std::uint32_t strip_rows, std::uint32_t bands) {
  const std::uint32_t w = r.cinfo.image_width, h = r.cinfo.image_height;
  const bool automatic = bands == 0;
  if (automatic && std::uint64_t{w} * h < kBandedJpegPixels) bands = 1;
  // A file of several scans (progressive, or one component a scan) is read whole before its first
  // row: every band would read and hold all of its coefficients.
  const bool several_scans = r.cinfo.progressive_mode || r.cinfo.comps_in_scan < r.cinfo.num_components;
  if (bands == 1 || several_scans) return {{0, h}, {}};
  // Each band holds a strip it decodes and those waiting for the sink, beside the sink's two;
  // fewer bands where that is past the memory the decode may take.
  const std::size_t strip_bytes = std::size_t{w} * 4 * std::min(strip_rows, h);
  const auto within_memory = [&](std::uint32_t n) {
    while (n > 1 && strip_bytes * ((kBandedWaiting + 1) * n + 2) > limits.allocation_limit) --n;
    return n;
  };
  const std::uint32_t cores = usable_cores();
  const std::size_t scan_at = r.source.handed - r.source.mgr.bytes_in_buffer;
  const std::uint32_t at_restarts = within_memory(automatic ? std::min(cores, kMostRestartBands) : bands);
  if (at_restarts > 1) try {
      auto starts = jpeg_band_starts(h, strip_rows, at_restarts, 0.0);
      if (auto entries = restart_entries(data, r.cinfo, scan_at, starts)) return {std::move(starts), std::move(*entries)};
    } catch (const std::bad_alloc&) {
      // The restarts' list is past memory: the bands skip instead.
    }
  const std::uint32_t skipping = within_memory(automatic ? std::min(cores, kMostSkippingBands) : bands);
  return {jpeg_band_starts(h, strip_rows, skipping, kSkippedRowShare), {}};
}

}  // namespace

std::vector<std::uint32_t> jpeg_band_starts(std::uint32_t height, std::uint32_t strip_rows, std::uint32_t bands,
                                            double skipped_share) {
  if (height == 0 || strip_rows == 0) return {0, height};
  const std::uint32_t strips = (height + strip_rows - 1) / strip_rows;
  bands = std::clamp<std::uint32_t>(bands, 1, strips);
  // Band k starting at the share s_k of the rows ends at about skip * s_k + (s_k+1 - s_k) of
  // a whole decode, where `skip` is the share of a row's work still done for a row skipped.
  // Equal ends T give s_k+1 = s_k (1 - skip) + T, and s_n = 1 gives T.
  const double skip = std::clamp(skipped_share, 0.0, 0.99);
  const double end = skip == 0 ? 1.0 / bands : skip / (1 - std::pow(1 - skip, double(bands)));
  std::vector<std::uint32_t> starts{0};
  double share = 0;
  for (std::uint32_t band = 1; band < bands; ++band) {
    share = share * (1 - skip) + end;
    const auto at = std::uint32_t(std::lround(share * strips));
    // Each band at least one strip, and room left for those after it.
    starts.push_back(std::clamp<std::uint32_t>(at, starts.back() / strip_rows + 1, strips - (bands - band)) * strip_rows);
  }
  starts.push_back(height);
  return starts;
}

std::expected<bool, std::string> jpeg_decode_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                    std::uint32_t strip_rows, const Rgba8StripSink& take,
                                                    std::uint32_t bands) {
  // Read before the decode, which may spend the bytes that hold it. Only a picture stored
  // upright (or mirrored side to side) has its upright rows in the file's order.
  const int orientation = exif_orientation(data);
  if (orientation != 1 && orientation != 2) return false;
  if (strip_rows == 0) return std::unexpected(std::string("no rows a strip"));
  JpegReader r;
  if (!jpeg_read_head(&r, data.data(), data.size(), limits.allocation_limit))
    return std::unexpected(std::string(r.errors.message));
  const std::uint32_t w = r.cinfo.image_width, h = r.cinfo.image_height;
  if (limits.max_edge && (w > limits.max_edge || h > limits.max_edge))
    return std::unexpected(std::string(kMemoryLimitText));
  const std::size_t strip_bytes = std::size_t{w} * 4 * std::min(strip_rows, h);
  // The sink may keep one strip while the next decodes into another of the same size.
  if (strip_bytes * 2 > limits.allocation_limit) return std::unexpected(std::string(kMemoryLimitText));
  const bool mirrored = orientation == 2;
  BandPlan plan = plan_bands(data, r, limits, strip_rows, bands);
  if (plan.starts.size() > 2) {
    BandedJpegDecode decode(data, limits, strip_rows, mirrored, std::move(plan.starts), std::move(plan.entries));
    if (decode.start(w)) return decode.hand_on(take);
    // No thread to be had: one stream below, nothing handed on yet.
  }
  return jpeg_strips_in_one_stream(data, limits, strip_rows, mirrored, take);
}

JpegBandPlan jpeg_band_plan(std::span<const std::uint8_t> data, const CodecLimits& limits, std::uint32_t strip_rows,
                            std::uint32_t bands) {
  JpegReader r;
  if (strip_rows == 0 || !jpeg_read_head(&r, data.data(), data.size(), limits.allocation_limit)) return {};
  BandPlan plan = plan_bands(data, r, limits, strip_rows, bands);
  return {std::move(plan.starts), !plan.entries.empty()};
}

}  // namespace quoril
