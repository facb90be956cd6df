/*
 * Builds encoded pictures in memory from computed or caller-given pixels, and decodes such files
 * back to plain 8-bit pixels with the same codec libraries. Results are passed as byte vectors, so
 * a builder's output can go straight to the matching reference decoder, to a scratch folder on
 * disk or to the comparison functions at the end. PNG, TIFF, GIF and HEIC output reaches its
 * vector through small callbacks that append or write bytes there, while the other encoders hand
 * over a buffer that is copied and released. A few containers (the header-only PNG, EXIF, animated
 * WebP and BMP) are laid out by hand, and their length fields and offsets depend on the order of
 * the writes. The patterns are pure functions of pixel position, so repeated runs give the same
 * input.
 */
#include "io_raster/raster_fixtures.h"

#include <avif/avif.h>
#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <zlib.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/demux.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace quoril::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  // mkdtemp rewrites the six X characters in place, so it needs the string's own mutable buffer,
  // and the pattern then holds the real folder name.
  std::string pattern = (fs::temp_directory_path() / "quoril-raster-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  path = pattern;
}
ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor; the error
  // is dropped.
  std::error_code ec;
  fs::remove_all(path, ec);
}
fs::path ScratchFolder::write(const std::string& name, const Bytes& bytes) const {
  // The stream is a temporary that dies at the end of this statement, so the file is flushed and
  // closed before its path is returned.
  std::ofstream(path / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path / name;
}

Bytes pattern_rgba(std::uint32_t w, std::uint32_t h, bool vary_alpha) {
  // Widening w first makes the whole product size_t, so a large picture does not wrap in 32 bits.
  Bytes out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &out[(std::size_t{y} * w + x) * 4];
      // Red ramps from 0 at the left column to 255 at the right: with w = 13, x = 6 gives 1530 /
      // 12 = 127. The max keeps a one-pixel-wide picture from dividing by zero; green does the
      // same down the rows.
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, h - 1));
      // Blue wraps instead of ramping, so neighbours differ sharply: x = 3, y = 2 gives 293 & 0xFF
      // = 37.
      p[2] = static_cast<std::uint8_t>((x * 37 + y * 91) & 0xFF);
      // With varying alpha the first pixel is fully transparent (0), and x = 1, y = 1 gets 82.
      p[3] = vary_alpha ? static_cast<std::uint8_t>((x * 29 + y * 53) % 256) : 255;
    }
  return out;
}

namespace {

// Write callback for libpng: the io pointer is the Bytes that was given to png_set_write_fn, and
// it grows by each block.
void png_grow(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// A flush callback has to be given, since libpng's default one would treat the io pointer as a
// FILE.
void png_noop(png_structp) {}

// Samples stored per pixel. A palette pixel counts as one because it stores an index, not a
// colour.
int channels_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

}  // namespace

// Sets the header and optional chunks on the info struct, lets png_write_info emit them, then
// writes the computed rows. Chunks that must come before the image data therefore have to be set
// before that call.
Bytes make_png(const PngSpec& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so a bad mix of depth and colour type ends the
  // test program instead of returning a broken file.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, png_grow, png_noop);
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Largest sample value: 15 at 4 bits, 65535 at 16. It is also the last palette index, so maxv +
  // 1 entries fit the arrays of 256 for palette depths up to 8.
  const int maxv = (1 << s.bit_depth) - 1;
  if (s.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    // Red rises while green falls over the palette. At 2 bits, entry 1 is (85, 170, 77).
    for (int i = 0; i <= maxv; ++i)
      palette[i] = {static_cast<png_byte>(i * 255 / maxv), static_cast<png_byte>(255 - i * 255 / maxv),
                    static_cast<png_byte>((i * 77) & 0xFF)};
    png_set_PLTE(png, info, palette, maxv + 1);
    if (s.trns) {
      png_byte alphas[256];
      // One alpha per palette entry: entry 0 is clear, entry 1 gets 97, and larger products wrap
      // at 256.
      for (int i = 0; i <= maxv; ++i) alphas[i] = static_cast<png_byte>((i * 97) & 0xFF);
      png_set_tRNS(png, info, alphas, maxv + 1, nullptr);
    }
  } else if (s.trns) {
    // Without a palette, tRNS names a single transparent colour. Gray images use the gray field
    // and RGB images the other three; at 8 bits the values are 85, or (85, 0, 51).
    png_color_16 key{};
    key.gray = static_cast<png_uint_16>(maxv / 3);
    key.red = static_cast<png_uint_16>(maxv / 3);
    key.green = 0;
    key.blue = static_cast<png_uint_16>(maxv / 5);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (s.gamma) png_set_gAMA(png, info, *s.gamma);
  if (!s.icc.empty())
    png_set_iCCP(png, info, "test profile", 0, s.icc.data(), static_cast<png_uint_32>(s.icc.size()));
  png_write_info(png, info);
  // Comes after png_write_info because libpng checks the depth it took from the written header
  // before it turns the swap on.
  if (s.bit_depth == 16) png_set_swap(png);  // rows below are little-endian u16
  const int ch = channels_of(s.color_type);
  const std::size_t sample_bytes = s.bit_depth == 16 ? 2 : 1;
  // The rows are all kept until the end because png_write_image takes the whole picture at once,
  // which lets it make the seven Adam7 passes itself.
  std::vector<Bytes> rows(s.height);
  for (std::uint32_t y = 0; y < s.height; ++y) {
    std::vector<unsigned> samples;
    // A multiplicative hash in wrapping 32-bit arithmetic scatters the samples over 0 to maxv. At
    // 8 bits, x = 1, y = 0, c = 0 gives 7 * 2654435761 mod 2^32 = 1401181143, shifted right by 7
    // is 10946727, and modulo 256 is 167.
    for (std::uint32_t x = 0; x < s.width; ++x)
      for (int c = 0; c < ch; ++c) samples.push_back(((x * 7 + y * 13 + c * 29) * 2654435761u >> 7) % (maxv + 1));
    Bytes& row = rows[y];
    if (s.bit_depth >= 8) {
      for (unsigned v : samples) {
        row.push_back(static_cast<std::uint8_t>(v & 0xFF));
        if (sample_bytes == 2) row.push_back(static_cast<std::uint8_t>(v >> 8));
      }
    } else {
      const int per = 8 / s.bit_depth;
      // Rounds up to whole bytes: 13 one-bit samples need (13 + 7) / 8 = 2. The zero fill matters
      // because the samples are OR-ed in and the spare bits stay 0.
      row.assign((samples.size() + per - 1) / per, 0);
      // PNG packs the leftmost sample into the highest bits. At 2 bits, sample 1 shifts by 8 - 2 *
      // 2 = 4, so a value of 3 lands as 0x30.
      for (std::size_t i = 0; i < samples.size(); ++i)
        row[i / per] |= static_cast<std::uint8_t>(samples[i] << (8 - s.bit_depth * (i % per + 1)));
    }
  }
  // Pointers are taken once the rows are full, as a growing row could still move its bytes.
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes libpng_reference_rgba(const Bytes& data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) std::abort();
  // Format and flag are set after the begin call, which resets the struct and fills it from the
  // file's header. The format must also be in place before PNG_IMAGE_SIZE, which derives 4 bytes
  // per pixel from it.
  image.format = PNG_FORMAT_RGBA;
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  Bytes out(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which matches the size of the buffer.
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) std::abort();
  return out;
}

Bytes png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one chunk: big-endian length, type, data, CRC. The length counts the data alone (13
  // for IHDR, written 00 00 00 0D), whereas the CRC covers type and data but not the length.
  auto chunk = [&](const char* type, const Bytes& data) {
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    const std::uint32_t crc = static_cast<std::uint32_t>(png_uint_32(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
  };
  Bytes ihdr;
  for (std::uint32_t v : {width, height})
    for (int k = 3; k >= 0; --k) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  // Colour type 6 is RGBA; the zeros after it are the compression, filter and interlace methods.
  ihdr.insert(ihdr.end(), {std::uint8_t(bit_depth), 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return out;
}

// Expects w * h * 4 bytes with no padding between rows. The picture is not interlaced, so one pass
// of png_write_row is enough. Errors abort as in make_png.
Bytes encode_rgba_png(const Bytes& rgba, std::uint32_t w, std::uint32_t h, const Bytes& icc) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, png_grow, png_noop);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!icc.empty()) png_set_iCCP(png, info, "profile", 0, icc.data(), static_cast<png_uint_32>(icc.size()));
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, rgba.data() + std::size_t{y} * w * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Interleaved samples in the layout make_jpeg reads: x = 1, y = 1, c = 1 gives 10 + 14 + 60 = 84,
// and larger sums wrap at 256.
Bytes jpeg_samples(const JpegSpec& s) {
  Bytes out(std::size_t{s.width} * s.height * s.components);
  for (std::uint32_t y = 0; y < s.height; ++y)
    for (std::uint32_t x = 0; x < s.width; ++x)
      for (int c = 0; c < s.components; ++c)
        out[(std::size_t{y} * s.width + x) * s.components + c] =
            static_cast<std::uint8_t>((x * 10 + y * 14 + c * 60) & 0xFF);
  return out;
}

// Expects width * height * components samples. The settings build on one another: input format,
// defaults, quality, sampling, restarts, scan script, and only then the start of compression.
Bytes make_jpeg(const JpegSpec& s, const Bytes& samples) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // libjpeg's standard handler prints the message and exits the process on a fatal error, so no
  // return codes are checked below.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and may replace this buffer while it writes. The pointer and size are final
  // after jpeg_finish_compress, and the memory is ours to free.
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = s.width;
  cinfo.image_height = s.height;
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 3 ? JCS_RGB : JCS_CMYK;
  // Picks the file's colour space and sampling factors from the input format set above, so it must
  // follow those fields and precede the overrides below.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  if (s.full_chroma)
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  // Runs after the full_chroma case and so wins over it. luma_v must be set along with luma_h,
  // since libjpeg rejects a sampling factor of 0. With 2x1 on a picture 24 wide, the other
  // components are 12 samples wide.
  if (s.luma_h) {
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    cinfo.comp_info[0].h_samp_factor = s.luma_h;
    cinfo.comp_info[0].v_samp_factor = s.luma_v;
  }
  // When the row count is not 0, libjpeg computes the interval from it at the start of compression
  // and replaces the MCU count set next.
  cinfo.restart_in_rows = s.restart_rows;
  cinfo.restart_interval = unsigned(s.restart_mcus);
  if (s.progressive) jpeg_simple_progression(&cinfo);
  // Declared outside the if because cinfo keeps a pointer into it until compression ends.
  std::vector<jpeg_scan_info> scans(std::size_t(cinfo.num_components));
  if (s.scan_per_component) {
    // Each scan carries one component with its full coefficient range, 0 to 63, in one go. This
    // script replaces the one from jpeg_simple_progression, so the file is sequential even if both
    // options are set.
    for (int c = 0; c < cinfo.num_components; ++c)
      scans[std::size_t(c)] = jpeg_scan_info{.comps_in_scan = 1, .component_index = {c}, .Ss = 0, .Se = 63, .Ah = 0, .Al = 0};
    cinfo.scan_info = scans.data();
    cinfo.num_scans = cinfo.num_components;
  }
  jpeg_start_compress(&cinfo, TRUE);
  // The profile goes into marker segments, which may be written only after compression starts and
  // before the first scanline.
  if (!s.icc.empty()) jpeg_write_icc_profile(&cinfo, s.icc.data(), static_cast<unsigned>(s.icc.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but the compressor just reads from it. next_scanline
    // advances with every row written and so drives the loop.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + std::size_t{cinfo.next_scanline} * s.width * s.components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Destroying the compressor does not release the output buffer, so it can still be copied here
  // and then freed.
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

// `plain` must start with the two-byte SOI marker, as the new segment is inserted right behind it.
// `tiff` can be at most 65527 bytes, because the segment length is a 16-bit field.
Bytes with_exif_segment(const Bytes& plain, const Bytes& tiff) {
  Bytes app1{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The length counts itself and what follows but not the two marker bytes: a 26-byte tiff makes
  // 36 bytes here and a length of 34, stored high byte first.
  app1[2] = std::uint8_t((app1.size() - 2) >> 8), app1[3] = std::uint8_t(app1.size() - 2);
  Bytes out(plain.begin(), plain.begin() + 2);
  out.insert(out.end(), app1.begin(), app1.end());
  out.insert(out.end(), plain.begin() + 2, plain.end());
  return out;
}

Bytes with_exif_orientation(const Bytes& plain, int orientation, bool little) {
  Bytes tiff = little ? Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0}
                      : Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1};
  // A 16-bit value sits at the start of its 4-byte field in either byte order: orientation 6 is 6
  // 0 0 0 little-endian and 0 6 0 0 big-endian.
  const Bytes value = little ? Bytes{std::uint8_t(orientation), 0, 0, 0} : Bytes{0, std::uint8_t(orientation), 0, 0};
  tiff.insert(tiff.end(), value.begin(), value.end());
  tiff.insert(tiff.end(), 4, 0);  // no next directory
  return with_exif_segment(plain, tiff);
}

// The kExifThumbnail* constants mirror the order of the writes here. The header takes 8 bytes; the
// first directory has 2 for its count, 12 for its entry and 4 for the link, ending at 26. From
// there the count ends at 28, the two entries hold their values at 36 and 48, and the link ends at
// 56, where the thumbnail starts. Adding an entry shifts these offsets.
Bytes exif_with_thumbnail(const Bytes& thumbnail, int orientation) {
  Bytes tiff{'M', 'M', 0, 42, 0, 0, 0, 8};
  const auto u16 = [&](std::uint32_t v) { tiff.insert(tiff.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); };
  const auto u32 = [&](std::uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
  const auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t value) {
    u16(tag), u16(type), u32(1);
    // Type 3 is a 16-bit value, so it fills the first half of the field and zeros pad the rest;
    // type 4 uses all four bytes.
    if (type == 3)
      u16(value), u16(0);
    else
      u32(value);
  };
  u16(1);
  entry(0x0112, 3, std::uint32_t(orientation));
  // Links the picture's directory to the thumbnail's, which starts right after this field.
  u32(std::uint32_t(kExifThumbnailDirectory));
  u16(2);
  entry(0x0201, 4, std::uint32_t(kExifThumbnailBytes));
  entry(0x0202, 4, std::uint32_t(thumbnail.size()));
  u32(0);
  tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
  return tiff;
}

Bytes libjpeg_reference(const Bytes& data, bool cmyk) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), data.size());
  jpeg_read_header(&cinfo, TRUE);
  // Must stand between reading the header, which chooses a default output space, and starting the
  // decode. Both choices give 4 bytes per pixel, which the stride below relies on.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = std::size_t{cinfo.output_width} * 4;
  Bytes out(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

namespace {

// A file in memory for libtiff: the callbacks below share one position, as with a real file
// handle.
struct TiffBuffer {
  Bytes data;
  toff_t pos = 0;
};
// Near the end of the data it returns fewer bytes than asked for, as a file read would.
tsize_t tb_read(thandle_t h, tdata_t buf, tsize_t n) {
  auto* t = static_cast<TiffBuffer*>(h);
  const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), t->pos < t->data.size() ? t->data.size() - t->pos : 0);
  std::memcpy(buf, t->data.data() + t->pos, take);
  t->pos += take;
  return static_cast<tsize_t>(take);
}
// Overwrites in place and grows the data only past its end, since libtiff goes back to patch
// offsets it has already written. With 10 bytes held, writing 4 at position 8 resizes to 12.
tsize_t tb_write(thandle_t h, tdata_t buf, tsize_t n) {
  auto* t = static_cast<TiffBuffer*>(h);
  if (t->pos + n > t->data.size()) t->data.resize(t->pos + n);
  std::memcpy(t->data.data() + t->pos, buf, static_cast<std::size_t>(n));
  t->pos += n;
  return n;
}
// Moves the position without resizing. If it lands past the end, the next write's resize fills the
// gap with zeros.
toff_t tb_seek(thandle_t h, toff_t off, int whence) {
  auto* t = static_cast<TiffBuffer*>(h);
  t->pos = (whence == SEEK_CUR ? t->pos : whence == SEEK_END ? t->data.size() : 0) + off;
  return t->pos;
}
// Nothing to close: the buffer belongs to make_tiff and outlives the handle.
int tb_close(thandle_t) { return 0; }
toff_t tb_size(thandle_t h) { return static_cast<TiffBuffer*>(h)->data.size(); }
// Returning 0 tells libtiff that there is no memory mapping, so it uses the read and seek
// callbacks.
int tb_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tb_unmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

// Sets the tags, then computes stored samples and expected RGBA side by side from the same values.
// Strips are written row by row; tiles are cut from the collected rows afterwards. The width must
// not be 0, as it divides the row size.
std::pair<Bytes, Bytes> make_tiff(const TiffSpec& s) {
  TiffBuffer buffer;
  TIFF* tif = TIFFClientOpen("mem", "w", &buffer, tb_read, tb_write, tb_seek, tb_close, tb_size, tb_map, tb_unmap);
  const bool grey = s.photometric == PHOTOMETRIC_MINISBLACK;
  // CMYK has four channels whatever `alpha` says, and gray has one; the alpha flag counts for RGB
  // alone.
  const int channels = s.photometric == PHOTOMETRIC_SEPARATED ? 4 : grey ? 1 : (s.alpha ? 4 : 3);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
  // TIFF asks for tile sides that are multiples of 16.
  if (s.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rows_per_strip);
  }
  if (s.orientation != ORIENTATION_TOPLEFT) TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
  if (!s.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(s.icc.size()), s.icc.data());
  // Declares what the fourth sample means; without this tag a reader could not tell straight from
  // premultiplied alpha.
  if (s.alpha && s.photometric == PHOTOMETRIC_RGB) {
    const std::uint16_t extra = s.associated ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const std::size_t row_bytes = std::size_t{s.width} * channels * (s.bits / 8);
  Bytes rows;  // every row, for tiles
  Bytes expected(std::size_t{s.width} * s.height * 4);
  for (std::uint32_t y = 0; y < s.height; ++y) {
    Bytes row(std::size_t{s.width} * channels * (s.bits / 8));
    for (std::uint32_t x = 0; x < s.width; ++x) {
      std::uint8_t v8[4];
      for (int c = 0; c < 4; ++c) v8[c] = static_cast<std::uint8_t>((x * 13 + y * 23 + c * 71) & 0xFF);
      // The fourth value stays as black ink for CMYK and becomes 255 for three-channel RGB.
      if (channels == 3 || s.photometric == PHOTOMETRIC_SEPARATED) v8[3] = s.photometric == PHOTOMETRIC_SEPARATED ? v8[3] : 255;
      // Setting the top bit keeps alpha at 128 or more, so no pixel is close to transparent.
      if (s.alpha && s.photometric == PHOTOMETRIC_RGB) v8[3] = static_cast<std::uint8_t>(v8[3] | 0x80);
      for (int c = 0; c < channels; ++c) {
        if (s.bits == 8) {
          row[std::size_t{x} * channels + c] = v8[c];
        } else {
          // Multiplying by 257 repeats the byte in both halves: 107 becomes 27499, or 0x6B6B. The
          // high byte is thus the exact 8-bit value. Samples are stored in the machine's byte
          // order, which libtiff expects.
          const std::uint16_t v16 = static_cast<std::uint16_t>(v8[c] * 257);
          std::memcpy(&row[(std::size_t{x} * channels + c) * 2], &v16, 2);
        }
      }
      std::uint8_t* e = &expected[(std::size_t{y} * s.width + x) * 4];
      if (s.photometric == PHOTOMETRIC_SEPARATED) {
        const unsigned k = v8[3];
        // Each ink and the black scale the light left over, rounding down. The first pixel's inks
        // 0, 71, 142 with black 213 leave 42 for black, giving 42, 30 and 18.
        for (int c = 0; c < 3; ++c) e[c] = static_cast<std::uint8_t>(((255 - k) * (255 - v8[c])) / 255);
        e[3] = 255;
      } else {
        e[0] = v8[0];
        e[1] = v8[grey ? 0 : 1];
        e[2] = v8[grey ? 0 : 2];
        e[3] = s.alpha ? v8[3] : 255;
      }
    }
    // A tile spans many rows, so in tile mode the rows are collected first.
    if (s.tile) rows.insert(rows.end(), row.begin(), row.end());
    else TIFFWriteScanline(tif, row.data(), y, 0);
  }
  const std::size_t pixel_bytes = row_bytes / s.width;
  // The test of s.tile skips this in strip mode, where a step of 0 would never end the loop.
  for (std::uint32_t top = 0; s.tile && top < s.height; top += s.tile)
    for (std::uint32_t left = 0; left < s.width; left += s.tile) {
      // Tiles at the right and bottom edges are still written at full size, with zeros outside the
      // picture. For 19 x 11 and a side of 16, the second tile takes 3 pixels from each of 11
      // rows.
      Bytes tile(std::size_t{s.tile} * s.tile * pixel_bytes, 0);
      for (std::uint32_t y = top; y < std::min(s.height, top + s.tile); ++y) {
        const std::size_t n = std::size_t{std::min(s.width - left, s.tile)} * pixel_bytes;
        std::memcpy(&tile[std::size_t{y - top} * s.tile * pixel_bytes], &rows[y * row_bytes + left * pixel_bytes], n);
      }
      TIFFWriteTile(tif, tile.data(), left, top, 0, 0);
    }
  // Closing writes out the directory and the pending data through tb_write, so it has to come
  // before the buffer is moved out.
  TIFFClose(tif);
  return {std::move(buffer.data), std::move(expected)};
}

Bytes make_webp(const Bytes& rgba, std::uint32_t w, std::uint32_t h, bool lossless) {
  std::uint8_t* out = nullptr;
  // Both calls use the library's simple settings. Even the lossless one may change the colour of
  // fully transparent pixels, so a comparison should not count on RGB where alpha is 0.
  const std::size_t size = lossless
                               ? WebPEncodeLosslessRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                                        static_cast<int>(w * 4), &out)
                               : WebPEncodeRGBA(rgba.data(), static_cast<int>(w), static_cast<int>(h),
                                                static_cast<int>(w * 4), 80.0f, &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

Bytes libwebp_reference(const Bytes& webp) {
  int w = 0, h = 0;
  std::uint8_t* px = WebPDecodeRGBA(webp.data(), webp.size(), &w, &h);
  Bytes out(px, px + std::size_t(w) * h * 4);
  WebPFree(px);
  return out;
}

namespace {
// Appends the low `bytes` bytes of v, lowest first: 299 in 3 bytes is 2B 01 00.
void put_le(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// RIFF chunks start at even offsets, so an odd payload gets a pad byte that the size field does
// not count: 5 bytes of payload take 8 + 5 + 1 = 14.
void put_chunk(Bytes& out, const char* tag, const Bytes& payload) {
  out.insert(out.end(), tag, tag + 4);
  put_le(out, static_cast<std::uint32_t>(payload.size()), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() & 1) out.push_back(0);
}
}  // namespace

// Wraps the frames in VP8X, ANIM and ANMF chunks inside a RIFF file. The body is built first
// because the outer header needs its size.
Bytes make_animated_webp(std::uint32_t canvas_w, std::uint32_t canvas_h, const std::vector<WebPAnimFrame>& frames) {
  Bytes body{'W', 'E', 'B', 'P'};
  Bytes vp8x{0x12, 0, 0, 0};  // alpha and animation
  // WebP stores dimensions minus one in 24 bits, so the canvas must be at least 1 x 1.
  put_le(vp8x, canvas_w - 1, 3);
  put_le(vp8x, canvas_h - 1, 3);
  put_chunk(body, "VP8X", vp8x);
  put_chunk(body, "ANIM", Bytes{0, 0, 0, 0, 0, 0});
  for (const WebPAnimFrame& f : frames) {
    WebPBitstreamFeatures features{};
    // A frame with no picture counts as 1 x 1, so the size fields below become 0 instead of
    // wrapping.
    features.width = features.height = 1;
    if (!f.still.empty()) WebPGetFeatures(f.still.data(), f.still.size(), &features);
    const int w = features.width, h = features.height;
    Bytes anmf;
    // Offsets are stored in units of two pixels, so an odd one is rounded down: 5 is stored as 2
    // and lands at 4.
    put_le(anmf, f.x / 2, 3);
    put_le(anmf, f.y / 2, 3);
    put_le(anmf, static_cast<std::uint32_t>(w - 1), 3);
    put_le(anmf, static_cast<std::uint32_t>(h - 1), 3);
    put_le(anmf, 100, 3);
    anmf.push_back(0);
    // Skips the 12 bytes of RIFF header and goes on while a full 8-byte chunk header is left; an
    // empty still ends the loop at once.
    for (std::size_t pos = 12; pos + 8 <= f.still.size();) {  // every chunk but the still's VP8X
      const std::uint32_t size = f.still[pos + 4] | f.still[pos + 5] << 8 | f.still[pos + 6] << 16 |
                                 std::uint32_t{f.still[pos + 7]} << 24;
      // Steps over the header, the payload and its pad byte: a 5-byte payload at 12 leads to 26.
      const std::size_t next = pos + 8 + size + (size & 1);
      if (std::memcmp(f.still.data() + pos, "VP8X", 4) != 0)
        anmf.insert(anmf.end(), f.still.begin() + static_cast<std::ptrdiff_t>(pos),
                    f.still.begin() + static_cast<std::ptrdiff_t>(next));
      pos = next;
    }
    put_chunk(body, "ANMF", anmf);
  }
  Bytes out{'R', 'I', 'F', 'F'};
  // The RIFF size counts from the "WEBP" tag on, without the 8 bytes before it.
  put_le(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes libwebp_animation_first_frame(const Bytes& webp) {
  WebPData data{webp.data(), webp.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
  if (!dec) return {};
  WebPAnimInfo info;
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  Bytes out;
  // The decoder returns a whole canvas, not just the frame's rectangle, and owns that memory, so
  // the pixels are copied before it is deleted.
  if (WebPAnimDecoderGetInfo(dec, &info) && WebPAnimDecoderGetNext(dec, &frame, &timestamp))
    out.assign(frame, frame + std::size_t{info.canvas_width} * info.canvas_height * 4);
  WebPAnimDecoderDelete(dec);
  return out;
}

namespace {

// giflib takes any count other than n as a failed write.
int gif_grow(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

}  // namespace

Bytes make_gif(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& palette_rgb,
               const std::vector<GifSpecFrame>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gif_grow, &error);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) {
    const std::size_t at = std::size_t(i) * 3;
    // Entries beyond the given palette are black, and so is a last one that lacks some of its
    // three bytes.
    map->Colors[i] = at + 2 < palette_rgb.size()
                         ? GifColorType{palette_rgb[at], palette_rgb[at + 1], palette_rgb[at + 2]}
                         : GifColorType{0, 0, 0};
  }
  // Must come before the screen descriptor, which writes out the version; graphics control
  // extensions belong to GIF89.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 8, 0, map);
  for (const GifSpecFrame& f : frames) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = f.disposal;
    gcb.DelayTime = f.delay_cs;
    // -1 is giflib's own mark for no transparent colour and leaves the flag off.
    gcb.TransparentColor = f.transparent;
    GifByteType ext[4];
    const std::size_t n = EGifGCBToExtension(&gcb, ext);
    // A graphics control extension applies to the image that follows it, so it is written ahead of
    // each descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr);
    for (std::uint32_t y = 0; y < h; ++y)
      EGifPutLine(gif, const_cast<GifPixelType*>(f.indices.data() + std::size_t{y} * w), static_cast<int>(w));
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes make_bmp24(const Bytes& rgb, std::uint32_t w, std::uint32_t h) {
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored in 16.
  const std::uint32_t row = (w * 3 + 3) / 4 * 4;
  const std::uint32_t size = 54 + row * h;
  // The zero fill supplies the row padding and the header fields not set below.
  Bytes out(size, 0);
  auto le32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  out[0] = 'B';
  out[1] = 'M';
  le32(2, size);
  le32(10, 54);
  le32(14, 40);
  le32(18, w);
  le32(22, h);
  out[26] = 1;
  out[28] = 24;
  le32(34, row * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* s = &rgb[(std::size_t{y} * w + x) * 3];
      // Rows are stored bottom up: with h = 3, row 0 goes to 54 + 2 * row. The three bytes of a
      // pixel are in blue, green, red order.
      std::uint8_t* d = &out[54 + std::size_t{h - 1 - y} * row + x * 3];
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  return out;
}

namespace {

heif_error heif_grow(heif_context*, const void* data, size_t size, void* user) {
  auto* out = static_cast<Bytes*>(user);
  const auto* b = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), b, b + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

Bytes make_heic(const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  // A libheif without an HEVC encoder yields an empty result, which callers can tell from an
  // encoded picture.
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok) {
    heif_context_free(ctx);
    return {};
  }
  heif_encoder_set_lossy_quality(enc, 90);
  heif_image* img = nullptr;
  heif_image_create(static_cast<int>(w), static_cast<int>(h), heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &img);
  heif_image_add_plane(img, heif_channel_interleaved, static_cast<int>(w), static_cast<int>(h), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
  // The plane's stride may be wider than w * 4, so rows are copied one at a time.
  for (std::uint32_t y = 0; y < h; ++y) std::memcpy(plane + std::size_t(y) * stride, rgba.data() + std::size_t{y} * w * 4, w * 4);
  heif_context_encode_image(ctx, img, enc, nullptr, nullptr);
  Bytes out;
  heif_writer writer{1, heif_grow};
  heif_context_write(ctx, &writer, &out);
  heif_image_release(img);
  heif_encoder_release(enc);
  heif_context_free(ctx);
  return out;
}

Bytes libheif_reference(const Bytes& heic) {
  heif_context* ctx = heif_context_alloc();
  // The context reads from the caller's bytes without copying them, so they must stay alive until
  // it is freed.
  heif_context_read_from_memory_without_copy(ctx, heic.data(), heic.size(), nullptr);
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(ctx, &handle);
  heif_image* img = nullptr;
  heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  const int w = heif_image_get_width(img, heif_channel_interleaved), h = heif_image_get_height(img, heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
  Bytes out(std::size_t(w) * h * 4);
  // Drops the padding at the end of the decoder's rows, giving tightly packed RGBA.
  for (int y = 0; y < h; ++y) std::memcpy(out.data() + std::size_t(y) * w * 4, plane + std::size_t(y) * stride, std::size_t(w) * 4);
  heif_image_release(img);
  heif_image_handle_release(handle);
  heif_context_free(ctx);
  return out;
}

Bytes make_avif(const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
  // 4:4:4 keeps chroma at full resolution, so colour edges are not blurred by subsampling.
  avifImage* image = avifImageCreate(w, h, 8, AVIF_PIXEL_FORMAT_YUV444);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  rgb.pixels = const_cast<std::uint8_t*>(rgba.data());
  rgb.rowBytes = w * 4;
  avifImageRGBToYUV(image, &rgb);
  avifEncoder* enc = avifEncoderCreate();
  enc->speed = 10;
  avifRWData out = AVIF_DATA_EMPTY;
  const avifResult r = avifEncoderWrite(enc, image, &out);
  Bytes bytes;
  // A failed encode returns an empty vector.
  if (r == AVIF_RESULT_OK) bytes.assign(out.data, out.data + out.size);
  avifRWDataFree(&out);
  avifEncoderDestroy(enc);
  avifImageDestroy(image);
  return bytes;
}

Bytes libavif_reference(const Bytes& avif) {
  avifDecoder* dec = avifDecoderCreate();
  avifImage* image = avifImageCreateEmpty();
  avifDecoderReadMemory(dec, image, avif.data(), avif.size());
  avifRGBImage rgb;
  // Takes the width and height from the image, so it has to follow the read.
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  Bytes out(std::size_t{image->width} * image->height * 4);
  rgb.pixels = out.data();
  rgb.rowBytes = image->width * 4;
  avifImageYUVToRGB(image, &rgb);
  avifImageDestroy(image);
  avifDecoderDestroy(dec);
  return out;
}

std::size_t max_difference(const Bytes& a, const Bytes& b) {
  // Two empty buffers count as equal and give 0. Values are compared as int, so 3 against 250 is
  // 247 and not a wrapped byte.
  if (a.size() != b.size()) return SIZE_MAX;
  std::size_t worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    worst = std::max<std::size_t>(worst, std::size_t(std::abs(int(a[i]) - int(b[i]))));
  return worst;
}

Bytes soft_disc_rgba(std::uint32_t w, std::uint32_t h, double cx, double cy, double radius, double edge,
                     std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes out;
  out.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // Distance is measured from pixel centres. With radius 10 and edge 2, a distance of 8 gives
      // 255, 9 gives 128 and 10 gives 0. `edge` must be above 0, as it is a divisor.
      const auto a = static_cast<std::uint8_t>(std::lround(255.0 * std::clamp((radius - d) / edge, 0.0, 1.0)));
      out.insert(out.end(), {r, g, b, a});
    }
  return out;
}

InteriorDifference interior_difference(const Bytes& peer, int peer_channels, const Bytes& ours_rgba, std::uint32_t w,
                                       std::uint32_t h) {
  InteriorDifference out;
  // A buffer too short for the size counts as the worst possible difference, with no pixel
  // counted.
  if (peer.size() < std::size_t{w} * h * peer_channels || ours_rgba.size() < std::size_t{w} * h * 4) {
    out.worst = 255;
    return out;
  }
  // Needs a pixel off the border: at x or y = 0 the unsigned subtraction would wrap. Alpha is not
  // compared.
  const auto same_around = [&](std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t ny = y - 1; ny <= y + 1; ++ny)
      for (std::uint32_t nx = x - 1; nx <= x + 1; ++nx)
        for (int c = 0; c < 3; ++c)
          if (ours_rgba[(std::size_t{ny} * w + nx) * 4 + c] != ours_rgba[(std::size_t{y} * w + x) * 4 + c]) return false;
    return true;
  };
  // Writing y + 1 < h instead of y < h - 1 keeps a height of 0 from wrapping. Pictures under 3
  // pixels in either direction have no interior.
  for (std::uint32_t y = 1; y + 1 < h; ++y)
    for (std::uint32_t x = 1; x + 1 < w; ++x) {
      if (!same_around(x, y)) continue;
      // Callers should look at this count too, since a worst of 0 with no pixel counted means that
      // nothing was compared.
      ++out.counted;
      const std::size_t p = std::size_t{y} * w + x;
      for (int c = 0; c < 3; ++c)
        out.worst = std::max(out.worst, std::abs(int(peer[p * peer_channels + c]) - int(ours_rgba[p * 4 + c])));
    }
  return out;
}

}  // namespace quoril::test
