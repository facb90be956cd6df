// Index: the deflate block walk; pieces; filters; the encoder.
#include "io/raster/png_stream.h"

#include <fmt/format.h>
#include <libdeflate.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace quoril {

namespace {

// ---------------------------------------------------------------- the deflate block walk

// Bits of a deflate stream, least significant first; reads past the end give zeros and mark
// the walk as overrun.
class BitWalk {
 public:
  BitWalk(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  std::uint32_t peek(unsigned k) const {
    const std::size_t byte = pos_ >> 3;
    std::uint64_t v = 0;
    if (byte < n_) {
      const std::size_t avail = std::min<std::size_t>(8, n_ - byte);
      if constexpr (std::endian::native == std::endian::little) std::memcpy(&v, p_ + byte, avail);
      else
        for (std::size_t i = 0; i < avail; ++i) v |= std::uint64_t(p_[byte + i]) << (8 * i);
    }
    return std::uint32_t((v >> (pos_ & 7)) & ((std::uint64_t{1} << k) - 1));
  }
  void skip(std::size_t k) {
    pos_ += k;
    if (pos_ > n_ * 8) overrun_ = true;
  }
  std::uint32_t bits(unsigned k) {
    const std::uint32_t v = peek(k);
    skip(k);
    return v;
  }
  void align() { pos_ = (pos_ + 7) & ~std::size_t{7}; }
  std::size_t pos() const { return pos_; }
  bool overrun() const { return overrun_; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool overrun_ = false;
};

// A canonical Huffman code as one table indexed by the next `longest` bits: symbol and length.
struct HuffmanTable {
  std::vector<std::uint16_t> entries;  // symbol << 4 | length; length 0: no code
  unsigned longest = 0;

  bool build(const std::uint8_t* lengths, unsigned count) {
    unsigned per_length[16] = {};
    for (unsigned i = 0; i < count; ++i) ++per_length[lengths[i]];
    per_length[0] = 0;
    longest = 0;
    for (unsigned l = 1; l < 16; ++l)
      if (per_length[l]) longest = l;
    entries.assign(std::size_t{1} << longest, 0);
    unsigned next[16] = {};
    unsigned code = 0;
    for (unsigned l = 1; l < 16; ++l) {
      code = (code + per_length[l - 1]) << 1;
      next[l] = code;
    }
    for (unsigned sym = 0; sym < count; ++sym) {
      const unsigned l = lengths[sym];
      if (!l) continue;
      const unsigned c = next[l]++;
      if (c >= (1u << l)) return false;  // over-subscribed
      unsigned reversed = 0;
      for (unsigned b = 0; b < l; ++b) reversed |= ((c >> b) & 1u) << (l - 1 - b);
      for (std::size_t j = reversed; j < entries.size(); j += std::size_t{1} << l)
        entries[j] = std::uint16_t(sym << 4 | l);
    }
    return true;
  }
  int decode(BitWalk& b) const {
    const std::uint16_t e = entries[b.peek(longest)];
    if (!(e & 15)) return -1;
    b.skip(e & 15);
    return e >> 4;
  }
};

const std::pair<HuffmanTable, HuffmanTable>& fixed_tables() {
  static const auto tables = [] {
    std::array<std::uint8_t, 288> lit{};
    std::fill(lit.begin(), lit.begin() + 144, 8);
    std::fill(lit.begin() + 144, lit.begin() + 256, 9);
    std::fill(lit.begin() + 256, lit.begin() + 280, 7);
    std::fill(lit.begin() + 280, lit.end(), 8);
    std::array<std::uint8_t, 30> dist{};
    dist.fill(5);
    std::pair<HuffmanTable, HuffmanTable> t;
    t.first.build(lit.data(), 288);
    t.second.build(dist.data(), 30);
    return t;
  }();
  return tables;
}

bool read_dynamic_tables(BitWalk& b, HuffmanTable& lit, HuffmanTable& dist) {
  static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  const unsigned hlit = b.bits(5) + 257, hdist = b.bits(5) + 1, hclen = b.bits(4) + 4;
  std::uint8_t code_lengths[19] = {};
  for (unsigned i = 0; i < hclen; ++i) code_lengths[kOrder[i]] = std::uint8_t(b.bits(3));
  HuffmanTable lengths_code;
  if (!lengths_code.build(code_lengths, 19)) return false;
  std::uint8_t lengths[320] = {};
  for (unsigned i = 0; i < hlit + hdist;) {
    const int sym = lengths_code.decode(b);
    if (sym < 0 || b.overrun()) return false;
    if (sym < 16) {
      lengths[i++] = std::uint8_t(sym);
      continue;
    }
    if (sym == 16 && i == 0) return false;
    const std::uint8_t value = sym == 16 ? lengths[i - 1] : 0;
    const unsigned repeat = sym == 16 ? 3 + b.bits(2) : sym == 17 ? 3 + b.bits(3) : 11 + b.bits(7);
    if (i + repeat > hlit + hdist) return false;
    std::fill_n(lengths + i, repeat, value);
    i += repeat;
  }
  return lit.build(lengths, hlit) && dist.build(lengths + hlit, hdist);
}

// Where the final block of a raw deflate stream starts and where the stream ends, in bits.
struct StreamEnds {
  std::size_t final_block = 0;
  std::size_t end = 0;
};

std::optional<StreamEnds> walk_deflate(const std::uint8_t* p, std::size_t n) {
  static constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  BitWalk b(p, n);
  HuffmanTable lit, dist;
  for (;;) {
    const std::size_t start = b.pos();
    const bool last = b.bits(1) != 0;
    const unsigned type = b.bits(2);
    if (type == 0) {
      b.align();
      const std::uint32_t len = b.bits(16), nlen = b.bits(16);
      if ((len ^ 0xffffu) != nlen) return std::nullopt;
      b.skip(std::size_t{len} * 8);
    } else if (type == 1 || type == 2) {
      if (type == 2 && !read_dynamic_tables(b, lit, dist)) return std::nullopt;
      const HuffmanTable& l = type == 1 ? fixed_tables().first : lit;
      const HuffmanTable& d = type == 1 ? fixed_tables().second : dist;
      for (;;) {
        const int sym = l.decode(b);
        if (sym < 0 || sym > 285 || b.overrun()) return std::nullopt;
        if (sym < 256) continue;
        if (sym == 256) break;
        b.skip(kLengthExtra[sym - 257]);
        const int ds = d.decode(b);
        if (ds < 0 || ds > 29) return std::nullopt;
        b.skip(ds < 4 ? 0 : unsigned(ds / 2 - 1));
      }
    } else {
      return std::nullopt;
    }
    if (b.overrun()) return std::nullopt;
    if (last) return StreamEnds{start, b.pos()};
  }
}

// ---------------------------------------------------------------- pieces

struct Compressors {
  std::array<libdeflate_compressor*, kMaxPngLevel + 1> by_level{};
  ~Compressors() {
    for (auto* c : by_level)
      if (c) libdeflate_free_compressor(c);
  }
};

libdeflate_compressor* compressor(int level) {
  thread_local Compressors mine;
  auto*& c = mine.by_level[std::size_t(level)];
  if (!c) c = libdeflate_alloc_compressor(level);
  return c;
}

// Stored blocks, none final: what a piece falls back to, byte-aligned at both ends.
void store_piece(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  out.clear();
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
    out.insert(out.end(), {0, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(~n), std::uint8_t(~n >> 8)});
    out.insert(out.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
    at += n;
  } while (at < data.size());
}

// `data` as deflate blocks that leave the stream open and end on a byte, so the next piece can
// follow: its final block made non-final, then an empty stored block (a sync flush).
void deflate_piece(std::span<const std::uint8_t> data, int level, std::vector<std::uint8_t>& out) {
  libdeflate_compressor* c = level > 0 ? compressor(level) : nullptr;
  if (!c) return store_piece(data, out);
  out.resize(libdeflate_deflate_compress_bound(c, data.size()) + 8);
  const std::size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  const auto ends = n ? walk_deflate(out.data(), n) : std::nullopt;
  if (!ends) return store_piece(data, out);
  out[ends->final_block >> 3] &= std::uint8_t(~(1u << (ends->final_block & 7)));
  const std::size_t end = ends->end;
  // The bits after the stream's end are cleared, then three zero bits (not final, stored) and
  // the padding to the byte; LEN 0 and its complement follow.
  if (end & 7) out[end >> 3] &= std::uint8_t((1u << (end & 7)) - 1);
  const std::size_t bytes = (end + 3 + 7) / 8;
  std::fill(out.begin() + std::ptrdiff_t((end + 7) / 8), out.begin() + std::ptrdiff_t(bytes), 0);
  out.resize(bytes);
  out.insert(out.end(), {0, 0, 0xff, 0xff});
}

std::array<std::uint8_t, 2> zlib_header(int level) {
  const unsigned flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  const unsigned cmf = 0x78, flg = flevel << 6;
  return {std::uint8_t(cmf), std::uint8_t(flg + (31 - (cmf * 256 + flg) % 31) % 31)};
}

// The end of the stream: an empty final block with fixed codes, then the Adler-32.
std::array<std::uint8_t, 6> zlib_trailer(std::uint32_t adler) {
  return {0x03, 0x00, std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8), std::uint8_t(adler)};
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

// ---------------------------------------------------------------- filters

inline unsigned signed_size(std::uint8_t v) { return v < 128 ? v : 256u - v; }

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return std::uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// One row filtered by the adaptive rule into out (the filter byte, then the row): each filter
// is tried into `trial` and the one whose bytes, read as signed values, sum smallest is kept
// (the lowest filter type on a tie). `prior` is the row above, all zeros for the first.
void filter_row(const std::uint8_t* __restrict row, const std::uint8_t* __restrict prior, std::size_t n, unsigned bpp,
                std::uint8_t* __restrict out, std::vector<std::uint8_t>& trial_buffer) {
  trial_buffer.resize(n);
  std::uint8_t* __restrict trial = trial_buffer.data();
  std::uint64_t best = 0;
  for (std::size_t i = 0; i < n; ++i) best += signed_size(row[i]);
  out[0] = 0;
  std::memcpy(out + 1, row, n);
  const std::size_t head = std::min<std::size_t>(bpp, n);
  for (std::uint8_t kind = 1; kind <= 4; ++kind) {
    std::uint64_t cost = 0;
    // The first pixel has nothing to its left (nor above-left): a, c = 0.
    for (std::size_t i = 0; i < head; ++i) {
      const std::uint8_t pred = kind == 1 ? 0 : kind == 2 ? prior[i] : kind == 3 ? std::uint8_t(prior[i] / 2) : prior[i];
      trial[i] = std::uint8_t(row[i] - pred);
    }
    switch (kind) {
      case 1:
        for (std::size_t i = head; i < n; ++i) trial[i] = std::uint8_t(row[i] - row[i - bpp]);
        break;
      case 2:
        for (std::size_t i = head; i < n; ++i) trial[i] = std::uint8_t(row[i] - prior[i]);
        break;
      case 3:
        for (std::size_t i = head; i < n; ++i) trial[i] = std::uint8_t(row[i] - ((unsigned(row[i - bpp]) + prior[i]) >> 1));
        break;
      default:
        for (std::size_t i = head; i < n; ++i) trial[i] = std::uint8_t(row[i] - paeth(row[i - bpp], prior[i], prior[i - bpp]));
    }
    for (std::size_t i = 0; i < n; ++i) cost += signed_size(trial[i]);
    if (cost < best) {
      best = cost;
      out[0] = kind;
      std::memcpy(out + 1, trial, n);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> png_chunk(const char (&type)[5], std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + 12);
  put_be32(out, std::uint32_t(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, libdeflate_crc32(0, out.data() + 4, data.size() + 4));
  return out;
}

std::vector<std::uint8_t> png_iccp_chunk(std::string_view name, std::span<const std::uint8_t> icc) {
  std::vector<std::uint8_t> body(name.begin(), name.end());
  body.insert(body.end(), {0, 0});  // the name's end, then deflate
  libdeflate_compressor* c = compressor(9);
  const std::size_t at = body.size();
  body.resize(at + libdeflate_zlib_compress_bound(c, icc.size()));
  body.resize(at + libdeflate_zlib_compress(c, icc.data(), icc.size(), body.data() + at, body.size() - at));
  return png_chunk("iCCP", body);
}

std::vector<std::uint8_t> deflate_in_pieces(std::span<const std::uint8_t> data, std::size_t piece_bytes, int level) {
  std::vector<std::uint8_t> out;
  const auto header = zlib_header(level);
  out.insert(out.end(), header.begin(), header.end());
  std::vector<std::uint8_t> piece;
  for (std::size_t at = 0; at < data.size(); at += piece_bytes) {
    deflate_piece(data.subspan(at, std::min(piece_bytes, data.size() - at)), level, piece);
    out.insert(out.end(), piece.begin(), piece.end());
  }
  const auto trailer = zlib_trailer(libdeflate_adler32(1, data.data(), data.size()));
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

// ---------------------------------------------------------------- the encoder

struct PngStreamEncoder::State {
  std::uint32_t width = 0, height = 0;
  unsigned channels = 4;
  int level = kDefaultPngLevel;
  PngBytesSink sink;
  std::size_t row_bytes = 0;
  std::uint32_t piece_rows = 1;
  std::vector<std::uint8_t> pending;  // rows short of a piece
  std::uint32_t pending_rows = 0;
  std::vector<std::uint8_t> prior;  // the last row of the pieces so far
  std::uint32_t given = 0;
  std::uint32_t adler = 1;
  bool header_sent = false;
  bool started = false;
  struct Piece {
    std::vector<std::uint8_t> deflated;
    std::size_t filtered_bytes = 0;
    std::uint32_t adler = 1;
  };
  std::vector<Piece> done;  // kept from call to call: their blocks are used again
  // A piece's rows are filtered into a block taken here and handed back once deflated, so the
  // blocks made are those of the pieces deflating at once (a core's each), not one a piece.
  std::mutex spare_mutex;
  std::vector<std::vector<std::uint8_t>> spare;
  std::size_t blocks_made = 0;

  std::vector<std::uint8_t> take_block() {
    std::lock_guard lock(spare_mutex);
    if (spare.empty()) {
      ++blocks_made;
      return {};
    }
    std::vector<std::uint8_t> block = std::move(spare.back());
    spare.pop_back();
    return block;
  }
  void give_block(std::vector<std::uint8_t>&& block) {
    std::lock_guard lock(spare_mutex);
    spare.push_back(std::move(block));
  }

  std::expected<void, std::string> put(std::span<const std::uint8_t> bytes) { return sink(bytes); }

  // Pieces of whole rows (the last may be short), each after the row before it, deflated side
  // by side and written in order as IDAT chunks.
  std::expected<void, std::string> pieces(const std::uint8_t* rows, std::uint32_t count) {
    const std::uint32_t n_pieces = (count + piece_rows - 1) / piece_rows;
    // At most a few pieces a core at once, so a whole picture handed over at once is not all
    // held deflated beside its filtered rows.
    const std::uint32_t group = std::uint32_t(std::max(1, tbb::this_task_arena::max_concurrency())) * 2;
    if (done.size() < std::min(n_pieces, group)) done.resize(std::min(n_pieces, group));
    for (std::uint32_t first = 0; first < n_pieces; first += group) {
      const std::uint32_t here = std::min(group, n_pieces - first);
      const auto make_piece = [&](std::uint32_t k) {
        const std::uint32_t p = first + k;
        const std::uint32_t r0 = p * piece_rows, r1 = std::min(count, r0 + piece_rows);
        Piece& piece = done[k];
        std::vector<std::uint8_t> filtered = take_block();
        filtered.resize(std::size_t{r1 - r0} * (row_bytes + 1));
        thread_local std::vector<std::uint8_t> trial, zeros;
        if (zeros.size() < row_bytes) zeros.assign(row_bytes, 0);
        for (std::uint32_t r = r0; r < r1; ++r) {
          const std::uint8_t* row = rows + std::size_t{r} * row_bytes;
          const std::uint8_t* above = r > 0 ? row - row_bytes : (prior.empty() ? zeros.data() : prior.data());
          filter_row(row, above, row_bytes, channels, filtered.data() + std::size_t{r - r0} * (row_bytes + 1), trial);
        }
        piece.filtered_bytes = filtered.size();
        piece.adler = std::uint32_t(libdeflate_adler32(1, filtered.data(), filtered.size()));
        deflate_piece(filtered, level, piece.deflated);
        give_block(std::move(filtered));
      };
      // A small picture is one piece, made on the calling thread: no task pool is woken, and a
      // thread of its own (a thumbnail's writer) may still be encoding while the process ends.
      if (here == 1)
        make_piece(0);
      else
        tbb::parallel_for(std::uint32_t{0}, here, make_piece);
      for (std::uint32_t k = 0; k < here; ++k) {
        Piece& piece = done[k];
        if (!header_sent) {
          const auto h = zlib_header(level);
          piece.deflated.insert(piece.deflated.begin(), h.begin(), h.end());
          header_sent = true;
        }
        adler = std::uint32_t(adler32_combine(adler, piece.adler, z_off_t(piece.filtered_bytes)));
        if (auto sent = put(png_chunk("IDAT", piece.deflated)); !sent) return sent;
      }
    }
    prior.assign(rows + std::size_t{count - 1} * row_bytes, rows + std::size_t{count} * row_bytes);
    return {};
  }
};

PngStreamEncoder::PngStreamEncoder(std::uint32_t width, std::uint32_t height, int channels, int level, PngBytesSink sink)
    : s_(std::make_unique<State>()) {
  s_->width = width;
  s_->height = height;
  s_->channels = channels == 2 ? 2 : 4;
  s_->level = std::clamp(level, kMinPngLevel, kMaxPngLevel);
  s_->sink = std::move(sink);
  s_->row_bytes = std::size_t{width} * s_->channels;
  // A piece of about half a megabyte: enough to deflate well, small enough that a band of
  // rows is several pieces for the cores to share. A power of two of rows, so the pieces of a
  // picture handed over by bands of 256 rows fall where they fall for the whole.
  while (s_->piece_rows < 65536 && std::size_t{s_->piece_rows} * 2 * s_->row_bytes <= (std::size_t{1} << 19))
    s_->piece_rows *= 2;
}

PngStreamEncoder::~PngStreamEncoder() = default;

std::size_t PngStreamEncoder::row_blocks_made() const {
  std::lock_guard lock(s_->spare_mutex);
  return s_->blocks_made;
}

std::expected<void, std::string> PngStreamEncoder::start(std::span<const std::vector<std::uint8_t>> chunks) {
  if (s_->width == 0 || s_->height == 0 || s_->width > 0x7fffffffu || s_->height > 0x7fffffffu)
    return std::unexpected(fmt::format("PNG encode failed: {}x{} is not a size a PNG can have", s_->width, s_->height));
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (auto sent = s_->put(kSignature); !sent) return sent;
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, s_->width);
  put_be32(ihdr, s_->height);
  ihdr.insert(ihdr.end(), {8, std::uint8_t(s_->channels == 4 ? 6 : 4), 0, 0, 0});
  if (auto sent = s_->put(png_chunk("IHDR", ihdr)); !sent) return sent;
  for (const auto& chunk : chunks)
    if (auto sent = s_->put(chunk); !sent) return sent;
  s_->started = true;
  return {};
}

std::expected<void, std::string> PngStreamEncoder::rows(std::span<const std::uint8_t> rows, std::uint32_t count) {
  State& s = *s_;
  if (!s.started || count > s.height - s.given || rows.size() != std::uint64_t{count} * s.row_bytes)
    return std::unexpected(std::string("PNG encode failed: the rows do not match the image size"));
  s.given += count;
  const std::uint8_t* at = rows.data();
  if (s.pending_rows > 0) {
    const std::uint32_t take = std::min(count, s.piece_rows - s.pending_rows);
    s.pending.insert(s.pending.end(), at, at + std::size_t{take} * s.row_bytes);
    s.pending_rows += take;
    at += std::size_t{take} * s.row_bytes;
    count -= take;
    if (s.pending_rows < s.piece_rows) return {};
    if (auto done = s.pieces(s.pending.data(), s.pending_rows); !done) return done;
    s.pending.clear();
    s.pending_rows = 0;
  }
  const std::uint32_t whole = count / s.piece_rows * s.piece_rows;
  if (whole > 0)
    if (auto done = s.pieces(at, whole); !done) return done;
  s.pending.assign(at + std::size_t{whole} * s.row_bytes, at + std::size_t{count} * s.row_bytes);
  s.pending_rows = count - whole;
  return {};
}

std::expected<void, std::string> PngStreamEncoder::finish() {
  State& s = *s_;
  if (!s.started || s.given != s.height) return std::unexpected(std::string("PNG encode failed: rows are missing"));
  if (s.pending_rows > 0)
    if (auto done = s.pieces(s.pending.data(), s.pending_rows); !done) return done;
  std::vector<std::uint8_t> end;
  const auto trailer = zlib_trailer(s.adler);
  end.insert(end.end(), trailer.begin(), trailer.end());
  if (auto sent = s.put(png_chunk("IDAT", end)); !sent) return sent;
  return s.put(png_chunk("IEND", {}));
}

}  // namespace quoril
