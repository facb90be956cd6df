// The raster codecs behind the importers: format detection from the first bytes, a header
// read that allocates nothing for pixels, and a decode to non-premultiplied RGBA8 with an
// allocation limit. One unit per library (codec_png.cpp, codec_jpeg.cpp, ...); their error
// texts are the libraries' own.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

enum class ImageFormat : std::uint8_t { Unknown, Png, Jpeg, Gif, WebP, Bmp, Tiff, Tga, Heif, Avif };

// How the file stores its colour, as far as the embedded-profile step cares: RGB or gray (with
// or without alpha) at 8 bits or fewer, or at 16 bits, or something a profile cannot be
// applied to here (CMYK, palettes of other kinds, float samples).
// Cmyk8 / Cmyk16: four ink samples a pixel, which a CMYK profile converts when one is embedded.
enum class PixelSource : std::uint8_t { Rgb8, Rgba8, Other, Gray8, Rgb16, Gray16, Cmyk8, Cmyk16 };

struct CodecHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelSource source = PixelSource::Other;
  std::uint64_t output_bytes = 0;  // the decoded image in the codec's own layout
};

// Puts a file's bytes from `offset` back into `out`; false when they cannot be had.
using ByteRefill = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

struct CodecLimits {
  std::uint32_t max_edge = 0;         // 0: no edge limit
  std::uint64_t allocation_limit = 0;  // working memory the codec may take beside its output
  // The encoded bytes are the caller's own and never read again: a decoder that reads them
  // front to back (PNG) hands their pages back as it goes, leaving them reading as zero.
  bool consume_source = false;
  // Where the bytes are a file's, gets them back for a decoder that handed their pages back and
  // must read them again after all (the file's image data turned out damaged). Without it, a
  // decoder keeps every byte it may read again.
  const ByteRefill* refill = nullptr;
};

// Straight (non-premultiplied) sRGB RGBA8, rows top to bottom, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

inline constexpr const char* kUnknownFormatText = "The image format could not be determined";
inline constexpr const char* kMemoryLimitText = "Memory limit exceeded";

// By signature; a file without one is Tga only when `tga_by_name` says so (TGA has no
// signature).
ImageFormat detect_image_format(std::span<const std::uint8_t> head, bool tga_by_name = false);

std::expected<CodecHeader, std::string> read_codec_header(ImageFormat format,
                                                          std::span<const std::uint8_t> data);
// `has_profile`: an embedded ICC profile will convert the pixels, so PNG's gAMA is not
// applied on top of it.
std::expected<RgbaImage, std::string> decode_codec_rgba(ImageFormat format,
                                                        std::span<const std::uint8_t> data,
                                                        const CodecLimits& limits,
                                                        bool has_profile);

// The most a decode holds at once beside its working buffers: the header's output, except a
// 16-bit PNG, which is cut to 8 bits (or goes through its profile) a strip at a time and holds
// only its RGBA8 picture.
std::uint64_t decode_held_bytes(ImageFormat format, const CodecHeader& header);

// Straight RGBA16 samples (a gray image's level repeated in red, green and blue).
struct Rgba16Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> samples;
};
// The 16-bit decode of a PNG or TIFF whose header says Rgb16 or Gray16, for a conversion at
// full precision.
std::expected<Rgba16Image, std::string> decode_codec_rgba16(ImageFormat format, std::span<const std::uint8_t> data,
                                                            const CodecLimits& limits);

// The ink amounts of a JPEG or TIFF whose header says Cmyk8 or Cmyk16: four bytes a pixel
// in the place of RGBA, cyan, magenta, yellow and black, 0 for no ink and 255 for full (16-bit
// samples rounded to 8 bits), the picture upright.
std::expected<RgbaImage, std::string> decode_codec_cmyk(ImageFormat format, std::span<const std::uint8_t> data,
                                                        const CodecLimits& limits);

// Per-library entry points (the dispatch above calls them).
std::expected<CodecHeader, std::string> png_header(std::span<const std::uint8_t> data);
std::expected<RgbaImage, std::string> png_decode(std::span<const std::uint8_t> data,
                                                 const CodecLimits& limits, bool apply_gamma);
std::expected<Rgba16Image, std::string> png_decode16(std::span<const std::uint8_t> data, const CodecLimits& limits);
// The same rows a strip at a time (about 16 MiB of samples), top down: `take(first_row,
// samples)` gets each strip's RGBA16 rows and answers false to stop. False when the file is
// interlaced (its rows are whole only once every pass is read: decode it whole); an error
// text, empty when `take` stopped it.
using Rgba16StripSink = std::function<bool(std::uint32_t, std::span<const std::uint16_t>)>;
std::expected<bool, std::string> png_decode16_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                    const Rgba16StripSink& take);
// A PNG's straight RGBA8 rows (16-bit samples scaled as png_decode scales them), `strip_rows`
// at a time, top down:
// `take(first_row, rows, strip)` gets each strip in `strip` (its first `rows` rows filled) and
// answers false to stop. The sink may swap `strip` for a buffer of the same size to keep the
// rows while the next strip is decoded into that one, so it is allowed two strips. False when
// the file is interlaced (decode it whole); an error text, empty when `take` stopped it.
// 8-bit RGB and RGBA files are inflated whole where they can be (in about half libpng's time),
// the rest through libpng a row at a time: the rows and errors are libpng's either way.
//   Auto    whole where that pays and the memory the system has now allows it
//   Whole   whole wherever the file and the limits allow it (tests compare the two), its image
//           data fed to the inflate as it reads wherever the system can: where the bytes are
//           the caller's to spend and CodecLimits::refill can get them back, the file's pages go
//           back behind the inflate (Auto feeds only streams long enough for that to count)
//   WholeHeld  as Whole, from the image data held whole (as where the system cannot feed it)
//   Libpng  through libpng alone
// `inflated`, where given, hears how many rows a whole inflate has made so far, before any strip
// (the strips come once all are inflated): a few times a second from another thread, then
// the height once from this one. libpng's reads tell nothing there: their strips are the news.
// `inflated_rows`, where given with `inflated`, gets the rows a whole inflate is done with while
// it goes on, from the top, as straight RGBA8 bands of kPngInflatedBand rows (the last rows only
// in the strips): a look at them before the strips, from the other thread. They are the strips'
// own rows where the read ends whole (its last count the height); a read that does not is read
// again by libpng, whose rows and error then stand. Either one that throws fails the read with a
// text that says so (the memory limit's where it ran out of memory); neither ends the program.
// `stopped`, where given, is asked from another thread a few times a second while a fed inflate
// goes on: once it answers true the inflate is cut short and the read fails with an empty text,
// as a sink that stops it does, without waiting for the first strip.
// With PngStripThread::Any the strips of a whole inflate (of kPngInflatedBand rows) are handed on
// from the other thread as the inflate is done with their rows, never two at once and never
// beside one from this thread, so their tiles are made while the inflate goes on (the bands
// `inflated_rows` would see come as strips instead). Should the read then not end whole,
// libpng reads the file again and its strips come again from the top, replacing those.
// A file of 8-bit RGB or RGBA whose image data is split into more than kMaxPngImageDataChunks
// IDAT chunks fails with a text naming that limit: each chunk costs the whole inflate a few
// words, and a file of empty chunks would make that list several times the file's size.
using Rgba8StripSink = std::function<bool(std::uint32_t, std::uint32_t, std::vector<std::uint8_t>&)>;
using PngInflateProgress = std::function<void(std::uint32_t rows)>;
using PngInflatedRows = std::function<void(std::uint32_t first, std::uint32_t rows, std::span<const std::uint8_t> rgba)>;
inline constexpr std::uint32_t kPngInflatedBand = 256;
enum class PngInflate : std::uint8_t { Auto, Whole, WholeHeld, Libpng };
enum class PngStripThread : std::uint8_t { Reader, Any };
using DecodeStopped = std::function<bool()>;
// Over the largest picture's gigabyte of image data, chunks of 256 bytes: smaller than any
// writer's, and a list of about 100 MB at the most.
inline constexpr std::uint32_t kMaxPngImageDataChunks = std::uint32_t{1} << 22;
// How a fed inflate's image data is cut: each page the inflate first reads brings `span` bytes
// in from there, and the pages more than `behind` bytes (at least a page) behind it go back (a
// span of 0: the defaults, 16 MiB and 8 MiB). Tests and the fuzz target set them small, so that handing pages
// back and reading the file again are reached by small files; the previous spans are returned.
struct PngFeedSpans {
  std::size_t span = 0;
  std::size_t behind = 0;
};
PngFeedSpans set_png_feed_spans(PngFeedSpans spans);
// How many decodes the whole inflate has made in this process, and how many of those were fed
// their image data as they read it (tests see which path read).
std::uint64_t png_whole_inflates();
std::uint64_t png_fed_inflates();
std::expected<bool, std::string> png_decode_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                  bool apply_gamma, std::uint32_t strip_rows,
                                                  const Rgba8StripSink& take, PngInflate inflate = PngInflate::Auto,
                                                  const PngInflateProgress& inflated = {},
                                                  const PngInflatedRows& inflated_rows = {},
                                                  const DecodeStopped& stopped = {},
                                                  PngStripThread strip_thread = PngStripThread::Reader);
// An interlaced PNG's first pass (its pixels at every eighth column of every eighth row, a
// whole picture at 1/8 a side) as straight RGBA8 with the transforms png_decode applies; an
// empty image when the file is not interlaced.
std::expected<RgbaImage, std::string> png_decode_first_pass(std::span<const std::uint8_t> data,
                                                            const CodecLimits& limits, bool apply_gamma);
std::expected<Rgba16Image, std::string> tiff_decode16(std::span<const std::uint8_t> data, const CodecLimits& limits);
std::expected<CodecHeader, std::string> jpeg_header(std::span<const std::uint8_t> data);
// A file of several scans is read scan by scan over every block, so each scan past what the
// format can carry costs a pass over the picture for nothing. A scan that sends no bit it has not
// sent already adds at least one new bit of one coefficient of one of at most four components,
// and a coefficient has at most 14 bits to send: past that many scans a file only resends what it
// sent, and every read of it fails with a text naming the limit.
inline constexpr int kMostJpegScans = 4 * 64 * 14;
std::expected<RgbaImage, std::string> jpeg_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits);
std::expected<RgbaImage, std::string> jpeg_decode_cmyk(std::span<const std::uint8_t> data,
                                                       const CodecLimits& limits);
// The same rows a strip at a time as png_decode_strips hands them, upright (a CMYK file's
// inks through the naive model as jpeg_decode gives them): false, nothing handed on, when
// the EXIF orientation turns the picture (its upright rows are not in the file's order).
// A large baseline picture is decoded in `bands` (0: as many as suit the cores and the file,
// 1: one stream) on threads of their own, each strip handed to `take` on the caller's thread as
// it is made, so not in the picture's order; the rows are the one stream's to the byte, and a
// damaged file fails with the error one stream meets first.
std::expected<bool, std::string> jpeg_decode_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                    std::uint32_t strip_rows, const Rgba8StripSink& take,
                                                    std::uint32_t bands = 0);
// The first row of each of `bands` bands of whole strips, then `height`: the bands lower in the
// picture shorter by as much as their decompressors spend on the rows above them, each such row
// costing `skipped_share` of a row decoded (0: equal bands).
std::vector<std::uint32_t> jpeg_band_starts(std::uint32_t height, std::uint32_t strip_rows, std::uint32_t bands,
                                            double skipped_share);
// The bands jpeg_decode_strips decodes a file in (their first rows, then the height), and
// whether they start at the file's restart markers (each band reading only its own rows' codes
// and one MCU row either side) rather than skipping every row above them.
struct JpegBandPlan {
  std::vector<std::uint32_t> starts;
  bool at_restarts = false;
};
JpegBandPlan jpeg_band_plan(std::span<const std::uint8_t> data, const CodecLimits& limits, std::uint32_t strip_rows,
                            std::uint32_t bands);
// A first look at the whole picture from the library's scaled decode, upright, as
// jpeg_decode (or with `keep_inks` jpeg_decode_cmyk) gives it: each side 1/2, 1/4 or 1/8 of
// the picture's, the most reduced whose longer edge still reaches the longer edge fitted
// within `edge` by halvings. An empty image when no reduction applies (the picture fits). A
// progressive file's look comes from its first scans alone (until each component has its DC
// coefficients): a file cut or damaged after them still gives its look.
unsigned jpeg_look_denominator(std::uint32_t width, std::uint32_t height, std::uint32_t edge);
std::expected<RgbaImage, std::string> jpeg_decode_look(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                       std::uint32_t edge, bool keep_inks);
// The JPEG thumbnail a camera stores in the file's EXIF segment (its second directory's
// JPEGInterchangeFormat and length): its bytes within the segment, empty when there is none,
// or an error naming the offset, count or size that does not fit the segment.
std::expected<std::span<const std::uint8_t>, std::string> jpeg_exif_thumbnail(std::span<const std::uint8_t> data);
// That thumbnail decoded as a first look at the picture, upright as the picture is: an empty
// image when there is none, an error when it is damaged, over kExifThumbnailEdge a side, not
// smaller than the picture, or of another shape than the picture by more than each side's
// rounding (its bytes are never spent).
inline constexpr std::uint32_t kExifThumbnailEdge = 1024;
inline constexpr std::uint64_t kExifThumbnailMemory = std::uint64_t{64} << 20;
std::expected<RgbaImage, std::string> jpeg_decode_thumbnail(std::span<const std::uint8_t> data,
                                                            const CodecLimits& limits);
std::expected<CodecHeader, std::string> tiff_header(std::span<const std::uint8_t> data);
// The same of the TIFF file behind `fd`, reading only its header and first directory.
std::expected<CodecHeader, std::string> tiff_file_header(int fd);
std::expected<RgbaImage, std::string> tiff_decode_cmyk(std::span<const std::uint8_t> data,
                                                       const CodecLimits& limits);
std::expected<RgbaImage, std::string> tiff_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits);
// A first look at a large TIFF stored in strips: the first row of each strip (of at most `edge`
// strips spread evenly down the picture), each the whole read's row, at the picture's width.
// An empty image where no cheaper look exists (tiles, a picture stored turned, one within
// `edge`, fewer than kFewestTiffLookStrips strips).
inline constexpr std::uint32_t kFewestTiffLookStrips = 16;
std::expected<RgbaImage, std::string> tiff_decode_look(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                       std::uint32_t edge);
// tiff_decode's rows `strip_rows` at a time, as png_decode_strips hands them (the sink may swap
// in a buffer of the same size), each strip as soon as the library has made it: false, nothing
// handed on, where the file's rows are not stored top down or where its compressed strips or
// tiles do not fall evenly into the strips (each would be decoded twice); an error text, empty
// when `take` stopped it. A large compressed picture is decoded in `bands` (0: as many as suit
// the cores and the file, 1: one stream) on threads of their own, each strip handed to `take` on
// the caller's thread as it is made, so not in the picture's order; a damaged file fails with
// the error met first in the picture's order.
std::expected<bool, std::string> tiff_decode_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                   std::uint32_t strip_rows, const Rgba8StripSink& take,
                                                   std::uint32_t bands = 0);
// The bands tiff_decode_strips reads a file in (their first rows, then the height), fewer where
// their strips and the library's own buffers for each (a stored strip or tile read whole and its
// rows decoded) would pass the memory limit; empty where the file is read whole or fails.
std::vector<std::uint32_t> tiff_band_starts(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                            std::uint32_t strip_rows, std::uint32_t bands);
std::expected<CodecHeader, std::string> webp_header(std::span<const std::uint8_t> data);
// Where an animated WebP's first frame sits on its canvas and its bitstream (the alpha chunk,
// when present, through the VP8/VP8L chunk), after every chunk of the file is checked.
struct WebPFirstFrame {
  std::uint32_t x = 0, y = 0;
  std::span<const std::uint8_t> bytes;
};
std::expected<WebPFirstFrame, std::string> webp_first_frame(std::span<const std::uint8_t> data,
                                                            std::uint32_t canvas_w, std::uint32_t canvas_h);
std::expected<RgbaImage, std::string> webp_decode(std::span<const std::uint8_t> data,
                                                  const CodecLimits& limits);
// webp_decode's rows of a still picture `strip_rows` at a time, as tiff_decode_strips hands them,
// each strip as soon as the library's incremental decode has made its rows: false, nothing handed
// on, for an animation (read whole).
std::expected<bool, std::string> webp_decode_strips(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                    std::uint32_t strip_rows, const Rgba8StripSink& take);
std::expected<CodecHeader, std::string> stb_header(std::span<const std::uint8_t> data);
std::expected<RgbaImage, std::string> stb_decode(std::span<const std::uint8_t> data,
                                                 const CodecLimits& limits);
std::expected<CodecHeader, std::string> gif_header(std::span<const std::uint8_t> data);
std::expected<RgbaImage, std::string> gif_decode_first(std::span<const std::uint8_t> data,
                                                       const CodecLimits& limits);

// GIF frames composed on the logical screen (disposal and transparency applied), each a
// full-screen RGBA8 image with its delay. Decoding stops after `max_frames`, flagging that
// more remained.
struct GifFrame {
  RgbaImage image;
  std::uint32_t delay_ms = 0;
};
struct GifFrames {
  std::vector<GifFrame> frames;
  bool stopped_early = false;
};
std::expected<GifFrames, std::string> gif_decode_frames(std::span<const std::uint8_t> data,
                                                        const CodecLimits& limits,
                                                        std::uint32_t max_frames);
// The same frames handed to `take` one at a time as they are composed, none of them kept
// here: `take` answers false to stop there (the result then says more remained, as it does
// past `max_frames`). The result: whether decoding stopped before the last frame.
using GifFrameSink = std::function<bool(GifFrame&&)>;
std::expected<bool, std::string> gif_decode_each_frame(std::span<const std::uint8_t> data, const CodecLimits& limits,
                                                       std::uint32_t max_frames, const GifFrameSink& take);

// Un-premultiplies RGBA8 in place (codecs that hand out associated alpha).
void unpremultiply_rgba8(std::span<std::uint8_t> pixels);

}  // namespace quoril
