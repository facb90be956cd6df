// PNG through libpng. libpng reports errors by longjmp, so each stage that can fail runs in a
// function that holds no C++ objects across its setjmp; buffers are made between stages.
#include "io/raster/codecs.h"
#include "common/assert.h"
#include "common/memory_guard.h"
#include "common/zero_pages.h"

#include <fmt/format.h>
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The file's gamma when it is to be applied (asked, given, and no sRGB chunk), else 0.
double gamma_to_apply(PngReader* r, bool apply_gamma) {
  double file_gamma = 0;
  if (apply_gamma && png_get_valid(r->png, r->info, PNG_INFO_gAMA) &&
      !png_get_valid(r->png, r->info, PNG_INFO_sRGB) &&
      png_get_gAMA(r->png, r->info, &file_gamma) && file_gamma > 0)
    return file_gamma;
  return 0;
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
  if (const double file_gamma = gamma_to_apply(r, apply_gamma); file_gamma > 0)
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


// The whole-stream inflate. libpng inflates through zlib a row at a time; libdeflate inflates
// the same stream in about half the time, but only whole, into a buffer that holds every
// filtered row at once. A file that path reads exactly as libpng does (8-bit RGB or RGBA that
// needs no transform but the alpha added, every IDAT whole with its CRC right, a zlib header
// both read alike, a stream that makes exactly the picture's rows with its check right, every
// filter one the format has) is inflated so, then unfiltered and handed on a strip at a time.
// Any other, or any stream libdeflate refuses, is read by libpng as before, which then names
// what is wrong: the rows and the errors stay libpng's.

std::uint32_t chunk_field(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct IdatChunk {
  std::size_t data = 0;  // where its bytes start in the file
  std::uint32_t length = 0;
  std::uint32_t crc = 0;
};

// Why a file's image data is not read whole: it is not a run the whole inflate reads as libpng
// does, or it is split into more chunks than any writer makes.
enum class IdatRunFault : std::uint8_t { Unsuitable, TooMany };

bool idat_at(std::span<const std::uint8_t> data, std::size_t at) {
  return at <= data.size() && data.size() - at >= 12 && std::memcmp(data.data() + at + 4, "IDAT", 4) == 0;
}

// The run of IDAT chunks starting at `first` (a chunk's length field), each whole with its CRC
// right. Counted before any of it is listed, so the list is made once at its size and a file of
// millions of empty chunks is refused before it holds anything.
std::expected<std::vector<IdatChunk>, IdatRunFault> idat_run(std::span<const std::uint8_t> data, std::size_t first) {
  std::size_t count = 0;
  for (std::size_t at = first; idat_at(data, at); at += std::size_t{chunk_field(data.data() + at)} + 12) {
    const std::uint32_t length = chunk_field(data.data() + at);
    if (length > 0x7fffffffu || data.size() - at - 12 < length) return std::unexpected(IdatRunFault::Unsuitable);
    if (++count > kMaxPngImageDataChunks) return std::unexpected(IdatRunFault::TooMany);
  }
  if (count == 0) return std::unexpected(IdatRunFault::Unsuitable);
  std::vector<IdatChunk> run;
  try {
    run.reserve(count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IdatRunFault::Unsuitable);
  }
  for (std::size_t at = first; run.size() < count; at += std::size_t{run.back().length} + 12) {
    const std::uint32_t length = chunk_field(data.data() + at);
    const std::uint32_t crc = chunk_field(data.data() + at + 8 + length);
    if (libdeflate_crc32(0, data.data() + at + 4, std::size_t{length} + 4) != crc)
      return std::unexpected(IdatRunFault::Unsuitable);
    run.push_back({at + 8, length, crc});
  }
  return run;
}

// The chunks' bytes moved down in place into one stream at the first chunk's data, and back.
// Only on bytes that are the caller's to spend; `restore` makes the file exactly as it was.
std::size_t join_in_place(std::uint8_t* file, const std::vector<IdatChunk>& run) {
  std::size_t to = run.front().data;
  for (const IdatChunk& c : run) {
    std::memmove(file + to, file + c.data, c.length);
    to += c.length;
  }
  return to - run.front().data;
}
void restore_joined(std::uint8_t* file, const std::vector<IdatChunk>& run) {
  std::size_t joined = run.front().data;
  for (const IdatChunk& c : run) joined += c.length;
  // From the last chunk down: each moves up over the bytes of chunks already put back.
  for (auto c = run.rbegin(); c != run.rend(); ++c) {
    joined -= c->length;
    std::memmove(file + c->data, file + joined, c->length);
    std::uint8_t* head = file + c->data - 8;
    const std::uint32_t fields[] = {c->length, c->crc};
    for (int k = 0; k < 4; ++k) head[k] = std::uint8_t(fields[0] >> (24 - 8 * k));
    std::memcpy(head + 4, "IDAT", 4);
    for (int k = 0; k < 4; ++k) head[8 + c->length + k] = std::uint8_t(fields[1] >> (24 - 8 * k));
  }
}

#if defined(__SSE2__)
template <int Bpp>
__m128i load_pixel(const std::uint8_t* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, Bpp);
  return _mm_cvtsi32_si128(int(v));
}
template <int Bpp>
void store_pixel(std::uint8_t* p, __m128i v) {
  const std::uint32_t x = std::uint32_t(_mm_cvtsi128_si32(v));
  std::memcpy(p, &x, Bpp);
}
#else
std::uint8_t paeth_of(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}
#endif

// Undoes one row's filter in place: `row` holds the row's `n` bytes after its filter byte,
// `prior` the row above unfiltered (zeros above the first). False for a filter the format
// does not have. The left neighbour carries from pixel to pixel, so each pixel's channels are
// worked together.
template <int Bpp>
bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t n) {
  switch (filter) {
    case 0:
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = std::uint8_t(row[i] + prior[i]);
      return true;
#if defined(__SSE2__)
    case 1: {
      __m128i a = _mm_setzero_si128();
      for (std::size_t i = 0; i < n; i += Bpp) {
        a = _mm_add_epi8(load_pixel<Bpp>(row + i), a);
        store_pixel<Bpp>(row + i, a);
      }
      return true;
    }
    case 3: {
      const __m128i one = _mm_set1_epi8(1);
      __m128i a = _mm_setzero_si128();
      for (std::size_t i = 0; i < n; i += Bpp) {
        const __m128i b = load_pixel<Bpp>(prior + i);
        // (a + b) >> 1 from the rounding-up average, less the half it rounded up.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(load_pixel<Bpp>(row + i), mean);
        store_pixel<Bpp>(row + i, a);
      }
      return true;
    }
    case 4: {
      const __m128i zero = _mm_setzero_si128();
      const auto magnitude = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
      const auto pick = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
      };
      __m128i a = zero, c = zero;  // 16-bit lanes
      for (std::size_t i = 0; i < n; i += Bpp) {
        const __m128i b = _mm_unpacklo_epi8(load_pixel<Bpp>(prior + i), zero);
        const __m128i to_b = _mm_sub_epi16(b, c), to_a = _mm_sub_epi16(a, c);
        const __m128i pa = magnitude(to_b), pb = magnitude(to_a), pc = magnitude(_mm_add_epi16(to_b, to_a));
        const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        // a where it is nearest, else b where it is, else c: the order the format sets for ties.
        const __m128i nearest = pick(_mm_cmpeq_epi16(least, pa), a, pick(_mm_cmpeq_epi16(least, pb), b, c));
        const __m128i x = _mm_add_epi8(load_pixel<Bpp>(row + i), _mm_packus_epi16(nearest, nearest));
        store_pixel<Bpp>(row + i, x);
        a = _mm_unpacklo_epi8(x, zero);
        c = b;
      }
      return true;
    }
#else
    case 1:
      for (std::size_t i = Bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - Bpp]);
      return true;
    case 3:
      for (std::size_t i = 0; i < n; ++i)
        row[i] = std::uint8_t(row[i] + (((i >= Bpp ? row[i - Bpp] : 0) + prior[i]) >> 1));
      return true;
    case 4:
      for (std::size_t i = 0; i < n; ++i)
        row[i] = std::uint8_t(row[i] + (i >= Bpp ? paeth_of(row[i - Bpp], prior[i], prior[i - Bpp]) : prior[i]));
      return true;
#endif
    default:
      return false;
  }
}

std::atomic<std::uint64_t> whole_inflates{0}, fed_inflates{0};

constexpr const char* kPngRereadText = "the image file could not be read again after its image data failed to inflate";

// The feed's spans as set (0: the defaults).
std::atomic<std::size_t> feed_span{0}, feed_behind{0};

// What a throw from a caller's progress callback leaves to say.
std::string progress_failure_text() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kMemoryLimitText;
  } catch (const std::exception& e) {
    return std::string("the picture's progress could not be shown: ") + e.what();
  } catch (...) {
    return "the picture's progress could not be shown";
  }
}

// Makes the pages of [p, p + bytes) resident on this thread by a write fault on each, while
// another thread may be writing them: a locked OR of zero cannot change a byte, and it is
// atomic against the other thread's stores, so every byte keeps what that thread wrote. A
// fault takes only its own mapping's lock, where MADV_POPULATE_WRITE takes the process's
// memory map for each call, and a loop of those calls starves the window thread's heap
// growth (each brk waited 4 ms, a menu's 250 ms). Where there is no such instruction the
// writer faults its pages in itself.
bool populate_by_touch(std::uint8_t* p, std::size_t bytes) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
  auto at = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
  for (const auto end = reinterpret_cast<std::uintptr_t>(p) + bytes; at < end; at += page)
    asm volatile("lock orb $0, %0" : "+m"(*reinterpret_cast<std::uint8_t*>(at)) : : "memory");
  return true;
#else
  (void)p;
  (void)bytes;
  return false;
#endif
}

// Whether `bytes` more fit under the process's address-space limit, if it has one, with room
// for the first strips' tiles made before those bytes begin to go back.
bool within_address_limit(std::uint64_t bytes) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  std::uint64_t pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const std::uint64_t mapped = pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
  constexpr std::uint64_t kRoom = std::uint64_t{256} << 20;
  return mapped + bytes + kRoom <= limit.rlim_cur;
}

// The filtered rows' own mapping, unmapped from the front as the rows are spent: handing the
// pages back alone would leave the address space held, and beside the tiles the rows become
// that would double what the open holds under an address-space or commit limit.
class SpentFromTheFront {
 public:
  explicit SpentFromTheFront(std::size_t bytes)
      : data_(static_cast<std::uint8_t*>(map_work_pages(bytes))), size_(bytes) {}
  ~SpentFromTheFront() { unmap_zero_pages(data_ + gone_, size_ - gone_); }
  SpentFromTheFront(const SpentFromTheFront&) = delete;
  SpentFromTheFront& operator=(const SpentFromTheFront&) = delete;
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Unmaps the whole pages before `offset`.
  void spent_before(std::size_t offset) {
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t upto = offset / page * page;
    if (upto <= gone_) return;
    unmap_zero_pages(data_ + gone_, upto - gone_);
    gone_ = upto;
  }

 private:
  std::uint8_t* data_;
  std::size_t size_;
  std::size_t gone_ = 0;
};

// The image data fed to the inflate as it reads it. The stream lives in a mapping whose pages
// are filled only when the inflate first reads them: the system stops the inflate at each page
// not yet there and tells a thread of ours, which copies that page and the next span in from
// the chunks and lets the inflate go on. So where the inflate has got to is known, the pages
// of the stream well behind it go back, and where the file's bytes are the caller's to spend
// and can be read again, the file's own pages behind it go too: the compressed data is never
// held twice, nor whole beside the rows. A page read again after it went back is copied in
// again where the file still has it; where it does not, the read is marked spoiled (the caller
// then reads the file again). Should anything fail the range is let go, the inflate reads
// zeros from there on, and the read is spoiled: it never waits on a thread that is gone.
class FedStream {
 public:
  // Nothing where the system will not feed a mapping (no userfaultfd, or a sandbox refuses it):
  // the caller holds the stream whole instead.
  // `stopped` (when given) is asked from the feeding thread: once it says so, the rest of the
  // stream reads as zeros, which the inflate soon finds wrong, and stopped() says why.
  static std::unique_ptr<FedStream> make(std::uint8_t* file, const std::vector<IdatChunk>& run, std::size_t bytes,
                                         bool spend_file, const DecodeStopped* stopped) {
    std::unique_ptr<FedStream> fed(new FedStream(file, run, bytes, spend_file, stopped));
    return fed->start() ? std::move(fed) : nullptr;
  }
  ~FedStream() {
    stop();
    if (feed_ != MAP_FAILED) ::munmap(feed_, mapped_);
    if (uffd_ >= 0) ::close(uffd_);
    if (wake_ >= 0) ::close(wake_);
  }
  FedStream(const FedStream&) = delete;
  FedStream& operator=(const FedStream&) = delete;

  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(feed_); }
  // Stops feeding: true when every byte read was the stream's own.
  bool finish() {
    stop();
    return !spoiled_.load();
  }
  // The file's bytes from its start that were handed back (to be read again before another read).
  std::size_t file_spent() const { return file_spent_; }
  // The read was cut short because the caller stopped it.
  bool stopped() const { return stopped_.load(); }

 private:
  FedStream(std::uint8_t* file, const std::vector<IdatChunk>& run, std::size_t bytes, bool spend_file,
            const DecodeStopped* stopped)
      : file_(file), run_(run), bytes_(bytes), spend_file_(spend_file), page_(std::size_t(::sysconf(_SC_PAGESIZE))),
        span_(std::max(page_, feed_span.load() ? feed_span.load() / page_ * page_ : kSpan)),
        // At least a page: the stream's check is read just past the deflate data, once the
        // inflate has read a little way past it.
        behind_(feed_span.load() ? std::max(page_, feed_behind.load()) : kBehind),
        asked_(stopped && *stopped ? stopped : nullptr) {
    starts_.reserve(run.size());
    std::size_t at = 0;
    for (const IdatChunk& c : run) {
      starts_.push_back(at);
      at += c.length;
    }
  }

  // A span of 16 MiB a fault: each fault stops the inflate until this thread is scheduled, which
  // beside a busy machine may take some milliseconds, so there are few (44 for a 16384^2
  // photo); the bytes kept behind cover any read back by the inflate's bit buffer many times.
  static constexpr std::size_t kSpan = std::size_t{16} << 20, kBehind = std::size_t{8} << 20;

  bool start() {
    mapped_ = (bytes_ + page_ - 1) / page_ * page_;
    feed_ = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (feed_ == MAP_FAILED) return false;
    (void)::madvise(feed_, mapped_, MADV_NOHUGEPAGE);  // filled a small page at a time
    // Faults of our own code only are enough (the inflate reads in user mode), and a process
    // without privilege may ask for those.
    uffd_ = int(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
    if (uffd_ < 0) uffd_ = int(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK));
    if (uffd_ < 0) return false;
    uffdio_api api{};
    api.api = UFFD_API;
    if (::ioctl(uffd_, UFFDIO_API, &api) != 0) return false;
    uffdio_register reg{};
    reg.range = {reinterpret_cast<std::uint64_t>(feed_), mapped_};
    reg.mode = UFFDIO_REGISTER_MODE_MISSING;
    if (::ioctl(uffd_, UFFDIO_REGISTER, &reg) != 0) return false;
    if (!(reg.ioctls & (std::uint64_t{1} << _UFFDIO_COPY))) return false;
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return false;
    try {
      staging_.resize(std::size_t{4} << 20);
      feeder_ = std::thread([this] { serve(); });
    } catch (...) {
      return false;
    }
    return true;
  }

  void stop() {
    if (!feeder_.joinable()) return;
    stopping_.store(true);
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);  // else it sees the flag within its next wait
    feeder_.join();
    // Nothing is fed from here on: a read now gets zeros rather than waiting.
    uffdio_range range{reinterpret_cast<std::uint64_t>(feed_), mapped_};
    (void)::ioctl(uffd_, UFFDIO_UNREGISTER, &range);
  }

  // The inflate reads zeros from here on, never waiting; its read is not the stream's.
  void spoil() {
    spoiled_.store(true);
    uffdio_range range{reinterpret_cast<std::uint64_t>(feed_), mapped_};
    (void)::ioctl(uffd_, UFFDIO_UNREGISTER, &range);
  }

  // The chunk holding stream byte `at`.
  std::size_t chunk_of(std::size_t at) const {
    return std::size_t(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
  }

  // Stream bytes [at, at + n) into `out` (zeros past the stream's end).
  void gather(std::size_t at, std::size_t n, std::uint8_t* out) const {
    const std::size_t real = at < bytes_ ? std::min(n, bytes_ - at) : 0;
    for (std::size_t done = 0, k = real ? chunk_of(at) : 0; done < real; ++k) {
      const std::size_t inside = at + done - starts_[k];
      const std::size_t take = std::min<std::size_t>(run_[k].length - inside, real - done);
      std::memcpy(out + done, file_ + run_[k].data + inside, take);
      done += take;
    }
    std::memset(out + real, 0, n - real);
  }

  // Pages [at, at + n) of the stream copied in (zeros for `zeros`); a page already there is
  // left as it is.
  bool copy_in(std::size_t at, std::size_t n, bool zeros, std::uint8_t fill = 0) {
    const auto base = reinterpret_cast<std::uint64_t>(feed_);
    const auto from = reinterpret_cast<std::uint64_t>(staging_.data());
    for (std::size_t done = 0; done < n;) {
      const std::size_t piece = std::min(n - done, staging_.size());
      if (zeros) std::memset(staging_.data(), fill, piece);
      else gather(at + done, piece, staging_.data());
      uffdio_copy copy{base + at + done, from, piece, 0, 0};
      if (::ioctl(uffd_, UFFDIO_COPY, &copy) != 0) {
        // Some page of it was there already (one the inflate asked for while this was being
        // copied, read again from a stale message): the piece page by page.
        if (errno != EEXIST && errno != EAGAIN) return false;
        for (std::size_t p = 0; p < piece;) {
          uffdio_copy one{base + at + done + p, from + p, page_, 0, 0};
          if (::ioctl(uffd_, UFFDIO_COPY, &one) == 0) {
            p += page_;
          } else if (errno == EEXIST) {
            uffdio_range range{base + at + done + p, page_};
            (void)::ioctl(uffd_, UFFDIO_WAKE, &range);
            p += page_;
          } else if (errno != EAGAIN) {
            return false;
          }
        }
      }
      done += piece;
    }
    return true;
  }

  // A page the inflate asked for: it, and the span after it, copied in; the spans well behind it
  // handed back.
  bool fault(std::size_t at) {
    at = at / page_ * page_;
    if (at >= mapped_) return false;
    // Stopped: what the inflate reads from here on is no stream of ours. Set bits: a block
    // header of them is a type the format does not have, so the inflate ends as soon as the
    // block it is in does. (It cannot be stopped inside a block: there it may run to the rows'
    // end on whatever it is fed, at the speed of their pages.)
    if (stopped_.load()) return copy_in(at, std::min(mapped_ - at, std::size_t{64} << 10), true, 0xFF);
    const bool gone = at < released_;
    // A page handed back and read again: the file's bytes are copied in again if it still has
    // them; if not the read is spoiled, and zeros let the inflate run to its end.
    if (gone && spend_file_) spoiled_.store(true);
    if (!copy_in(at, page_, gone && spend_file_)) return false;
    const std::size_t ahead = std::min(mapped_, at + span_);
    if (!gone && ahead > filled_) {
      const std::size_t from = std::max(filled_, at + page_);
      if (from < ahead && !copy_in(from, ahead - from, false)) return false;
      filled_ = ahead;
    }
    if (!gone && at > released_ + behind_ + span_) {
      const std::size_t upto = (at - behind_) / page_ * page_;
      (void)::madvise(static_cast<std::uint8_t*>(feed_) + released_, upto - released_, MADV_DONTNEED);
      released_ = upto;
      if (spend_file_) {
        // The file's pages wholly before the stream's byte there are read no more.
        const std::size_t k = chunk_of(upto);
        const std::size_t file_at = run_[k].data + (upto - starts_[k]);
        release_spent_pages(file_, file_at);
        file_spent_ = std::max(file_spent_, file_at);
      }
    }
    return true;
  }

  void serve() {
    pollfd watched[2] = {{uffd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      // Asked often enough that a stop is seen within a tenth of a second or so.
      const int ready = ::poll(watched, 2, asked_ ? 20 : 50);
      if (ready < 0 && errno != EINTR) return spoil();
      if (watched[1].revents || stopping_.load()) return;
      if (asked_ && !stopped_.load() && (*asked_)()) stopped_.store(true);
      if (ready <= 0) continue;
      uffd_msg messages[16];
      const ssize_t n = ::read(uffd_, messages, sizeof messages);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return spoil();
      }
      for (std::size_t i = 0; i < std::size_t(n) / sizeof(uffd_msg); ++i) {
        if (messages[i].event != UFFD_EVENT_PAGEFAULT) continue;
        const auto address = std::uintptr_t(messages[i].arg.pagefault.address);
        if (!fault(address - reinterpret_cast<std::uintptr_t>(feed_))) return spoil();
      }
    }
  }

  std::uint8_t* file_;
  const std::vector<IdatChunk>& run_;
  std::vector<std::size_t> starts_;  // each chunk's first byte in the stream
  std::size_t bytes_;
  bool spend_file_;
  std::size_t page_;
  std::size_t span_, behind_;
  const DecodeStopped* asked_;
  std::size_t mapped_ = 0;
  void* feed_ = MAP_FAILED;
  int uffd_ = -1, wake_ = -1;
  std::vector<std::uint8_t> staging_;
  std::thread feeder_;
  std::size_t filled_ = 0, released_ = 0;  // the feeding thread's own
  std::size_t file_spent_ = 0;  // read once the thread has stopped
  std::atomic<bool> spoiled_{false}, stopping_{false}, stopped_{false};
};

// Whether the file's first `spent` bytes, read back after they were handed back, are those first
// read: the bytes before the image data by their sum, each IDAT chunk by its length, type and
// check (libpng then checks each chunk's data against its check). A file rewritten since, even
// keeping its size and time, would otherwise give libpng a picture made of two files.
bool read_back_as_read(const std::uint8_t* file, std::size_t spent, const std::vector<IdatChunk>& run,
                       std::uint32_t head_crc) {
  const std::size_t head = run.front().data - 8;
  if (spent < head || libdeflate_crc32(0, file, head) != head_crc) return false;
  for (const IdatChunk& c : run) {
    if (c.data > spent) break;
    if (chunk_field(file + c.data - 8) != c.length || std::memcmp(file + c.data - 4, "IDAT", 4) != 0) return false;
    if (c.data + c.length + 4 <= spent && chunk_field(file + c.data + c.length) != c.crc) return false;
  }
  return true;
}

// Lost: the file's bytes were handed back during a read that then failed, and they could not
// be had again for libpng's. TooManyChunks: more IDAT chunks than kMaxPngImageDataChunks.
// Failed: a progress callback threw (the read's failure text says what).
enum class WholeRead : std::uint8_t { Done, Stopped, Unsuitable, Lost, TooManyChunks, Failed };

struct WholeInflateFile {
  std::span<const std::uint8_t> data;
  std::size_t first_idat = 0;  // the first IDAT's length field
  std::uint32_t width = 0, height = 0;
  int bpp = 0;  // 3 (RGB, alpha added) or 4 (RGBA)
  bool consume = false;  // the bytes are the caller's to spend: joined in place, then given back
  // Gets the file's bytes back once they were handed back (CodecLimits::refill); empty: none
  // are handed back before the inflate has ended whole.
  const ByteRefill* refill = nullptr;
  bool fed = true;  // fed to the inflate as it reads where the system can
  std::uint64_t budget = 0;  // the most the filtered rows and a joined copy may take
  bool by_choice = false;  // only where it pays and the system has the memory now
  const PngInflateProgress* inflated = nullptr;
  const PngInflatedRows* inflated_rows = nullptr;
  const DecodeStopped* stopped = nullptr;
  // The strips may be handed on from the helper thread while the inflate goes on (never two at
  // once): their tiles are then made beside the inflate rather than all after it.
  bool strips_while_inflating = false;
};

// How far an inflate writing its rows front to back has come, seen from another thread without
// reading a byte of them: a large page every 32 MiB of the rows is left for the inflate to fault
// in itself, and each one resident is a mark it has passed.
class InflateMarks {
 public:
  InflateMarks(std::uint8_t* rows, std::size_t bytes) : rows_(rows), bytes_(bytes) {}
  // Whether [at, at + n) holds no mark (the rows there are made resident by touch).
  std::size_t touchable(std::size_t at, std::size_t n) const {
    const std::size_t mark = mark_at_or_after(at);
    return mark >= at + n ? n : mark - at;
  }
  static constexpr std::size_t kBlock = std::size_t{2} << 20;
  // The offset of the first mark at or after `at` (the end where none is left).
  std::size_t mark_at_or_after(std::size_t at) const {
    for (std::size_t k = at / kSpacing; k * kSpacing < bytes_; ++k) {
      const std::size_t mark = mark_offset(k);
      if (mark != npos && mark + kBlock > at) return std::max(mark, at);
    }
    return bytes_;
  }
  // The bytes the inflate has written up to at least, by the marks resident from the last seen.
  std::size_t passed() {
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    for (;; ++next_) {
      const std::size_t mark = mark_offset(next_);
      if (mark == npos) return passed_;
      unsigned char resident = 0;
      if (::mincore(rows_ + mark, page, &resident) != 0 || !(resident & 1)) return passed_;
      passed_ = mark;
    }
  }

 private:
  static constexpr std::size_t kSpacing = std::size_t{32} << 20, npos = std::size_t(-1);
  // Mark k (from 1) is the large page at or after k * kSpacing of the rows' addresses, where
  // the whole of it lies inside them.
  std::size_t mark_offset(std::size_t k) const {
    if (k == 0) return npos;
    const auto base = reinterpret_cast<std::uintptr_t>(rows_);
    const std::uintptr_t at = (base + k * kSpacing + kBlock - 1) / kBlock * kBlock;
    return at + kBlock <= base + bytes_ ? std::size_t(at - base) : npos;
  }
  std::uint8_t* rows_;
  std::size_t bytes_;
  std::size_t next_ = 1, passed_ = 0;
};

// One filtered row (`line`: its filter byte, then `width` pixels of `bpp` bytes) unfiltered in
// place against `prior` (the row above, unfiltered) and written to `out` as RGBA8, an opaque
// alpha added to RGB. False for a filter the format does not have (nothing written).
bool unfilter_to_rgba(std::uint8_t* line, const std::uint8_t* prior, std::uint32_t width, int bpp, std::uint8_t* out) {
  const std::size_t row_bytes = std::size_t{width} * bpp;
  if (!(bpp == 4 ? unfilter_row<4>(line[0], line + 1, prior, row_bytes)
                 : unfilter_row<3>(line[0], line + 1, prior, row_bytes)))
    return false;
  if (bpp == 4) {
    std::memcpy(out, line + 1, row_bytes);
  } else {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::memcpy(out + std::size_t{x} * 4, line + 1 + std::size_t{x} * 3, 3);
      out[std::size_t{x} * 4 + 3] = 0xFF;
    }
  }
  return true;
}

// A zlib stream's deflate data inflated whole into exactly `out_bytes`, its header read as
// libdeflate's zlib reader reads it; `deflate_bytes` is set to the deflate data's length (its
// Adler-32 follows). The check is left to the caller, which sums rows another thread may have
// changed since.
bool inflate_zlib_stream(libdeflate_decompressor* d, const std::uint8_t* in, std::size_t in_bytes, std::uint8_t* out,
                         std::size_t out_bytes, std::size_t& deflate_bytes) {
  constexpr std::size_t kHeader = 2, kCheck = 4;
  if (in_bytes < kHeader + kCheck) return false;
  const unsigned header = unsigned{in[0]} << 8 | in[1];
  // A multiple of 31, deflate, a window of at most 32 KiB, no preset dictionary.
  if (header % 31 != 0 || ((header >> 8) & 0xF) != 8 || (header >> 12) > 7 || ((header >> 5) & 1)) return false;
  std::size_t made = 0;
  return libdeflate_deflate_decompress_ex(d, in + kHeader, in_bytes - kHeader - kCheck, out, out_bytes, &deflate_bytes,
                                          &made) == LIBDEFLATE_SUCCESS &&
         made == out_bytes;
}

// The file's rows by the whole-stream inflate, handed to `take` a strip at a time as libpng's
// are. Unsuitable: nothing was handed and the file's bytes are as they were.
WholeRead png_inflate_whole(const WholeInflateFile& f, std::uint32_t strip_rows, std::vector<std::uint8_t>& strip,
                            const std::function<bool(std::uint32_t, std::uint32_t)>& take, std::string& failure) {
  const auto run = idat_run(f.data, f.first_idat);
  if (!run) return run.error() == IdatRunFault::TooMany ? WholeRead::TooManyChunks : WholeRead::Unsuitable;
  std::size_t compressed = 0;
  const std::uint8_t* first_byte = nullptr;
  for (const IdatChunk& c : *run) {
    if (!first_byte && c.length) first_byte = f.data.data() + c.data;
    compressed += c.length;
  }
  // zlib keeps to the window the header declares, libdeflate to 32 KiB: only a 32 KiB window
  // reads alike in both.
  if (!first_byte || (*first_byte >> 4) != 7) return WholeRead::Unsuitable;
  const std::size_t row_bytes = std::size_t{f.width} * f.bpp, raw_bytes = (row_bytes + 1) * f.height;
  auto* file = const_cast<std::uint8_t*>(f.data.data());  // written only where the caller gave the bytes
  // The file's bytes are handed back behind the inflate only where they can be had again
  // should it fail: libpng then reads them.
  // Not under an address-space limit: the feed's range, though never all resident, would take
  // the room the rows' own mapping needs there.
  // A stream too short for any of it to go back is held: a feed costs a thread and a mapping.
  constexpr std::size_t kFedAtLeast = std::size_t{32} << 20;
  const bool spend_file = f.consume && f.refill && *f.refill;
  std::unique_ptr<FedStream> fed = f.fed && (!f.by_choice || compressed >= kFedAtLeast) &&
                                           within_address_limit(std::uint64_t{1} << 62)
                                       ? FedStream::make(file, *run, compressed, spend_file, f.stopped)
                                       : nullptr;
  // The bytes before the image data, known again should they be read back from the file.
  const std::uint32_t head_crc = fed && spend_file ? libdeflate_crc32(0, file, run->front().data - 8) : 0;
  const std::size_t copy_bytes = run->size() > 1 && !f.consume && !fed ? compressed : 0;
  if (raw_bytes + copy_bytes > f.budget) return WholeRead::Unsuitable;
  if (f.by_choice && !(allocation_may_succeed(raw_bytes + copy_bytes) && within_address_limit(raw_bytes + copy_bytes)))
    return WholeRead::Unsuitable;
  // Rows made mostly of long repeats (a flat picture) inflate at memory speed in zlib too: there
  // the whole buffer costs more than it saves, and the strips overlapping their tiles' making
  // win. libdeflate gains where there are many codes to read.
  if (f.by_choice && compressed < raw_bytes / 16) return WholeRead::Unsuitable;
  std::optional<SpentFromTheFront> rows;
  std::vector<std::uint8_t> copy, above;
  try {
    rows.emplace(raw_bytes);
    above.resize(row_bytes);  // zeros: the row above the first
    if (copy_bytes) copy.reserve(copy_bytes);
  } catch (const std::bad_alloc&) {
    return WholeRead::Unsuitable;
  }
  // The system clears each fresh page as it is first written, which on the inflating thread
  // cost nearly as much as the inflate: one other thread makes the pages resident front to
  // back meanwhile, well ahead of the inflate (a single thread, so a window starting beside it
  // keeps its cores). It ends before any page is given back.
  SpentFromTheFront& raw = *rows;
  const std::size_t row_stride = row_bytes + 1;
  // The Adler-32 of the rows from the top, as inflated, that the helper unfiltered in place.
  struct Checked {
    std::uint32_t sum = 1;
    std::size_t bytes = 0;
    std::size_t deflate_bytes = 0;  // the stream's deflate data, once inflated
  } checked;
  // The strips the helper handed on while the inflate went on, from the top, and how that
  // ended: the sink stopped the read, or threw (rethrown here once the helper is joined).
  struct Early {
    std::uint32_t rows = 0;
    bool stopped = false;
    std::exception_ptr thrown;
  } early;
  const bool early_strips = f.strips_while_inflating && strip_rows == kPngInflatedBand;
  std::jthread resident;
  try {
    const bool fed_behind = fed != nullptr;
    resident = std::jthread([&raw, &f, &above, &checked, &failure, &early, &strip, &take, early_strips, row_stride,
                             fed_behind](std::stop_token stop) {
      // Where the inflate's progress is heard, or its input goes back behind it, the marks are
      // left for it and looked at now and then.
      bool heard = f.inflated && *f.inflated;
      std::optional<InflateMarks> marks;
      if (heard || fed_behind) marks.emplace(raw.data(), raw.size());
      std::uint32_t told = 0;
      auto last = std::chrono::steady_clock::now();
      // A throw out of this thread would end the program: it fails the read instead, once the
      // inflate is done (read only after this thread is joined).
      const auto tell = [&] {
        const auto rows = std::uint32_t(std::min<std::size_t>(marks->passed() / row_stride, f.height));
        if (heard && rows > told) try {
            (*f.inflated)(told = rows);
          } catch (...) {
            failure = progress_failure_text();
            heard = false;
          }
        last = std::chrono::steady_clock::now();
      };
      // Rows the inflate is done with are unfiltered in place here, a band at a time, and shown
      // (their filter byte then says None, so the pass after the inflate leaves them as they
      // are). Done with: more than a window's reach behind a mark it has passed, so the inflate
      // never reads them again, nor writes there (its fast copies run a few words past its
      // place at most). The bytes before a mark are the inflate's to the last: it faulted the
      // mark's page in (only it touches it) after writing them, and the fault's locked page
      // table update makes those stores seen first. On x86 only, where stores are seen in order.
      std::vector<std::uint8_t> band;
      std::uint32_t unfiltered = 0;  // rows from the top unfiltered here
      const std::uint8_t* prior = above.data();
#if defined(__x86_64__) || defined(__i386__)
      bool unfiltering = marks && (early_strips || (f.inflated_rows && *f.inflated_rows));
#else
      bool unfiltering = false;
#endif
      const auto show = [&] {
        constexpr std::size_t kReach = std::size_t{64} << 10;  // twice the 32 KiB window
        const std::size_t passed = marks->passed();
        if (passed < kReach) return;
        const auto safe = std::uint32_t(std::min<std::size_t>((passed - kReach) / row_stride, f.height));
        while (unfiltering && unfiltered + kPngInflatedBand <= safe && !stop.stop_requested()) {
          // Handed on as a strip, the band is made in the strip's own buffer (which the sink may
          // swap for another of its size).
          std::vector<std::uint8_t>& out = early_strips ? strip : band;
          out.resize(std::size_t{kPngInflatedBand} * f.width * 4);
          // Summed as inflated, before the filters come off.
          const std::size_t band_bytes = std::size_t{kPngInflatedBand} * row_stride;
          checked.sum = libdeflate_adler32(checked.sum, raw.data() + checked.bytes, band_bytes);
          checked.bytes += band_bytes;
          for (std::uint32_t y = 0; y < kPngInflatedBand; ++y) {
            std::uint8_t* line = raw.data() + std::size_t{unfiltered + y} * row_stride;
            // A filter the format does not have: the pass after the inflate finds it too.
            if (!unfilter_to_rgba(line, prior, f.width, f.bpp, out.data() + std::size_t{y} * f.width * 4)) {
              unfiltering = false;
              return;
            }
            line[0] = 0;
            prior = line + 1;
          }
          if (early_strips) {
            // What the sink throws is the read's, as from a strip after the inflate: it is kept
            // for the reading thread rather than taken for a band short of memory.
            bool go = false;
            try {
              go = take(unfiltered, kPngInflatedBand);
            } catch (...) {
              early.thrown = std::current_exception();
            }
            if (!go) {
              early.stopped = !early.thrown;
              unfiltering = false;
              return;
            }
            early.rows = unfiltered + kPngInflatedBand;
            // The rows above the last one handed on are read no more, by either thread.
            raw.spent_before(std::size_t(prior - 1 - raw.data()));
          } else {
            (*f.inflated_rows)(unfiltered, kPngInflatedBand, band);
          }
          unfiltered += kPngInflatedBand;
        }
      };
      // Short of memory for a band (or its look), the rest is left to the strips: whatever was
      // unfiltered and summed stays so.
      const auto show_safely = [&] {
        try {
          show();
        } catch (...) {
          unfiltering = false;
        }
      };
      constexpr auto kEvery = std::chrono::milliseconds(40);
      // A large page at a time, so a stop is seen soon. (Run below the window's threads it
      // fell behind the inflate beside a busy machine, which then faulted the pages in itself.)
      constexpr std::size_t kStep = std::size_t{2} << 20;
      // Where the input goes back as it is read, the rows are made resident only so far ahead
      // of the inflate: all of them at once would be held beside the input not yet read. The
      // lead is held to the inflate's end, where the peak is; far enough that the inflate never
      // catches up and faults its own pages (a lead of 32 MiB did, and the open took longer).
      constexpr std::size_t kLead = std::size_t{128} << 20;
      // Stopped by the caller, the inflate is soon cut short: the rows ahead are not made.
      const auto given_up = [&f] { return f.stopped && *f.stopped && (*f.stopped)(); };
      for (std::size_t at = 0; at < raw.size() && !stop.stop_requested() && !given_up();) {
        if (fed_behind && at >= marks->passed() + kLead) {
          // Waiting on the inflate, the rows it is done with are shown meanwhile.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          if (std::chrono::steady_clock::now() - last >= kEvery) {
            tell();
            show_safely();
          }
          continue;
        }
        const std::size_t n = std::min(kStep, raw.size() - at);
        const std::size_t touch = marks ? marks->touchable(at, n) : n;
        if (touch && !populate_by_touch(raw.data() + at, touch)) break;
        at += touch ? touch : InflateMarks::kBlock;
        if (marks && std::chrono::steady_clock::now() - last >= kEvery) tell();
      }
      if (!marks) return;
      std::mutex lock;
      std::condition_variable_any wake;
      std::unique_lock hold(lock);
      while (!stop.stop_requested()) {
        (void)wake.wait_for(hold, stop, kEvery, [] { return false; });
        if (!stop.stop_requested()) tell();
        if (!stop.stop_requested()) show_safely();
      }
    });
  } catch (const std::system_error&) {
    // The inflate faults its pages in itself.
  }
  const std::uint8_t* stream = fed ? fed->data() : f.data.data() + run->front().data;
  const bool joined = run->size() > 1 && f.consume && !fed;
  if (joined) {
    join_in_place(file, *run);
  } else if (copy_bytes) {
    for (const IdatChunk& c : *run) copy.insert(copy.end(), f.data.data() + c.data, f.data.data() + c.data + c.length);
    stream = copy.data();
  }
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  bool whole = inflater &&
               inflate_zlib_stream(inflater.get(), stream, compressed, raw.data(), raw_bytes, checked.deflate_bytes);
  if (resident.joinable()) {
    resident.request_stop();
    resident.join();
  }
  // The check follows the deflate data, still fed while it is read.
  const std::uint32_t check = whole ? chunk_field(stream + 2 + checked.deflate_bytes) : 0;
  if (fed) whole = fed->finish() && whole;
  if (early.thrown) std::rethrow_exception(early.thrown);
  // Stopped, or its progress failed: nothing more is read, by this path or libpng's.
  if (early.stopped || (fed && fed->stopped()) || (f.stopped && *f.stopped && (*f.stopped)())) return WholeRead::Stopped;
  if (!failure.empty()) return WholeRead::Failed;
  // The stream's check over the rows as inflated: the helper summed those it unfiltered before
  // it did.
  whole = whole && libdeflate_adler32(checked.sum, raw.data() + checked.bytes, raw_bytes - checked.bytes) == check;
  // (The rows handed on were checked as they were unfiltered, and are gone.)
  for (std::uint32_t y = early.rows; whole && y < f.height; ++y) whole = raw.data()[y * (row_bytes + 1)] <= 4;
  if (!whole) {
    if (joined) restore_joined(file, *run);
    if (fed && fed->file_spent() &&
        !((*f.refill)(0, std::span(file, fed->file_spent())) && read_back_as_read(file, fed->file_spent(), *run, head_crc)))
      return WholeRead::Lost;
    return WholeRead::Unsuitable;
  }
  if (f.inflated && *f.inflated) try {
      (*f.inflated)(f.height);
    } catch (...) {
      failure = progress_failure_text();
      return WholeRead::Failed;
    }
  whole_inflates.fetch_add(1, std::memory_order_relaxed);
  if (fed) fed_inflates.fetch_add(1, std::memory_order_relaxed);
  fed.reset();
  std::vector<std::uint8_t>().swap(copy);
  // The chunks after the image data are left as they are: only what was read is spent.
  const IdatChunk& last = run->back();
  // A few MiB a call: each call holds the process's memory map while it goes, and the window's
  // own allocations wait behind it.
  constexpr std::size_t kGiveBackStep = std::size_t{4} << 20;
  for (std::size_t at = 0, end = last.data + last.length + 4; f.consume && at < end; at += kGiveBackStep)
    release_spent_pages(file + at, std::min(kGiveBackStep, end - at));

  // Rows the helper unfiltered already are None-filtered now: unfiltering them again keeps them.
  // The strips it handed on are not handed again.
  const std::uint8_t* prior = early.rows ? raw.data() + std::size_t{early.rows - 1} * (row_bytes + 1) + 1 : above.data();
  if (early.rows) raw.spent_before(std::size_t(prior - 1 - raw.data()));
  for (std::uint32_t first = early.rows; first < f.height; first += strip_rows) {
    const std::uint32_t n = std::min(strip_rows, f.height - first);
    for (std::uint32_t y = 0; y < n; ++y) {
      std::uint8_t* line = raw.data() + std::size_t{first + y} * (row_bytes + 1);
      const bool known = unfilter_to_rgba(line, prior, f.width, f.bpp, strip.data() + std::size_t{y} * f.width * 4);
      QUORIL_ASSERT(known, "a PNG filter was checked before the rows were unfiltered");
      prior = line + 1;
    }
    if (!take(first, n)) return WholeRead::Stopped;
    // Every row above the last one unfiltered is read no more.
    raw.spent_before(std::size_t(prior - 1 - raw.data()));
  }
  return WholeRead::Done;
}
}  // namespace

PngFeedSpans set_png_feed_spans(PngFeedSpans spans) {
  const PngFeedSpans was{feed_span.exchange(spans.span), feed_behind.exchange(spans.behind)};
  return was;
}

std::uint64_t png_whole_inflates() { return whole_inflates.load(std::memory_order_relaxed); }
std::uint64_t png_fed_inflates() { return fed_inflates.load(std::memory_order_relaxed); }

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
                                                  const Rgba8StripSink& take, PngInflate inflate,
                                                  const PngInflateProgress& inflated,
                                                  const PngInflatedRows& inflated_rows, const DecodeStopped& stop_asked,
                                                  PngStripThread strip_thread) {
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
  const bool plain = h.bit_depth == 8 && !h.trns && gamma_to_apply(&r, apply_gamma) == 0 &&
                     (h.color_type == PNG_COLOR_TYPE_RGB || h.color_type == PNG_COLOR_TYPE_RGB_ALPHA);
  // libpng has read up to the first IDAT's data, so its chunk starts 8 bytes before.
  if (inflate != PngInflate::Libpng && plain && r.source.pos >= 8) {
    // The filtered rows stand in for the picture the strips become (the import holds its
    // budget), their pages given back as the strips are handed on.
    const WholeInflateFile file{data, r.source.pos - 8, h.width, h.height, h.color_type == PNG_COLOR_TYPE_RGB ? 3 : 4,
                                limits.consume_source, limits.refill,
                                inflate != PngInflate::WholeHeld, row_bytes * h.height + limits.allocation_limit,
                                inflate == PngInflate::Auto, &inflated, &inflated_rows, &stop_asked,
                                strip_thread == PngStripThread::Any};
    const auto hand_strip = [&](std::uint32_t first, std::uint32_t n) {
      const std::size_t size = strip.size();
      const bool go = take(first, n, strip);
      QUORIL_ASSERT(strip.size() == size, "a PNG strip sink gave back a buffer of another size");
      return go;
    };
    std::string failure;
    switch (png_inflate_whole(file, strip_rows, strip, hand_strip, failure)) {
      case WholeRead::Done: return true;
      case WholeRead::Stopped: return std::unexpected(std::string());
      case WholeRead::Unsuitable: break;
      case WholeRead::Lost: return std::unexpected(std::string(kPngRereadText));
      case WholeRead::TooManyChunks:
        return std::unexpected(fmt::format("the PNG's image data is split into more than {} chunks (the most read)",
                                           kMaxPngImageDataChunks));
      case WholeRead::Failed: return std::unexpected(failure);
    }
    // Strips handed on before the read was found not whole may have left another buffer here.
    context.point_rows();
  }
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
