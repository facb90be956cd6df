#include "tiles/tile_blob.h"

#include "common/assert.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace quoril {
namespace {

uint32_t load_u32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void store_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Fills `out` (kTileBytes) from run records starting at blob[1]. Counts are summed in 64
// bits and every run is cut at the end of the block, so no count can write past it. The
// lenient walk stops once the block is full; the strict one goes on to see what follows.
struct RunWalk {
  uint64_t produced = 0;
  bool trailing_partial = false;
  bool overflowed = false;
};

enum class Walk { Lenient, Strict };

RunWalk expand_runs(std::span<const uint8_t> blob, uint8_t* out, Walk mode) {
  const bool stop_when_full = mode == Walk::Lenient;
  RunWalk w;
  std::size_t off = 1;
  while (off < blob.size()) {
    if (blob.size() - off < 8) {
      w.trailing_partial = true;
      break;
    }
    const uint64_t count = load_u32(&blob[off]);
    const uint8_t* px = &blob[off + 4];
    off += 8;
    if (count == 0) continue;
    const uint64_t room = kTilePixels - w.produced;
    if (count > room) {
      w.overflowed = true;
      if (!stop_when_full) break;
    }
    const uint64_t n = count < room ? count : room;
    uint8_t* dst = out + w.produced * 4;
    if (px[0] == px[1] && px[1] == px[2] && px[2] == px[3]) {
      std::memset(dst, px[0], n * 4);
    } else {
      for (uint64_t i = 0; i < n; ++i) std::memcpy(dst + i * 4, px, 4);
    }
    w.produced += n;
    if (stop_when_full && w.produced == kTilePixels) break;
  }
  return w;
}

// Fresh pages made present in one call before they are written: a fault each (64 for a raw
// tile) costs more, above all on a virtual machine whose host backs each page on its first
// touch. Only a hint: without it the pages come as they are written.
void make_pages_present(uint8_t* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + page - 1) / page * page, last = (begin + bytes) / page * page;
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

double srgb_encode(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

uint8_t unit_to_byte(double v) {
  double r = std::round(v * 255.0);  // halves away from zero
  if (!(r >= 0.0)) r = 0.0;          // also NaN
  if (r > 255.0) r = 255.0;
  return static_cast<uint8_t>(r);
}

double clamp01(double v) {
  if (!(v >= 0.0)) return 0.0;
  return v > 1.0 ? 1.0 : v;
}

std::size_t tile_runs_up_to_limit(const uint8_t* p) {
  const auto pixel = [p](std::size_t i) {
    uint32_t v;
    std::memcpy(&v, p + i * 4, 4);
    return v;
  };
  // Counted a block of pixels at a time (a loop the compiler vectorises), stopping as soon as
  // the run form can no longer be the smaller one: noise is known to need the raw form after a
  // few blocks instead of after building and dropping 32,767 runs.
  constexpr std::size_t kBlock = 1024;
  std::size_t runs = 1;
  for (std::size_t start = 1; start < kTilePixels && runs <= kMaxRuns; start += kBlock) {
    const std::size_t end = start + kBlock < kTilePixels ? start + kBlock : kTilePixels;
    std::size_t changes = 0;
    for (std::size_t i = start; i < end; ++i) changes += pixel(i) != pixel(i - 1);
    runs += changes;
  }
  return runs;
}

}  // namespace

void prepare_raw_tile_pages(uint8_t* p, std::size_t bytes) { make_pages_present(p, bytes); }

bool raw_form_is_smaller(std::span<const uint8_t> pixels) {
  QUORIL_ASSERT(pixels.size() == kTileBytes, "a tile's form is chosen for exactly one tile of pixels");
  return tile_runs_up_to_limit(pixels.data()) > kMaxRuns;
}

void pack_tile_into(std::span<const uint8_t> pixels, TileBlob& out) {
  QUORIL_ASSERT(pixels.size() == kTileBytes, "pack_tile takes exactly one tile of pixels");
  const uint8_t* p = pixels.data();
  const auto pixel = [p](std::size_t i) {
    uint32_t v;
    std::memcpy(&v, p + i * 4, 4);
    return v;
  };
  const std::size_t runs = tile_runs_up_to_limit(p);
  const std::size_t size = runs > kMaxRuns ? kRawBlobBytes : 1 + runs * 8;
  // The old block is kept when the new form fills at least half of it: a tile packed again
  // reuses its memory (fresh pages cost more than the copy), and a tile that shrinks a lot
  // gives the rest back.
  if (out.capacity() < size || size < out.capacity() / 2) TileBlob().swap(out);
  if (runs > kMaxRuns) {
    // The pixels go straight into new memory, not over a clear of it first: a layer of noise
    // is all raw tiles, and its fresh pages are most of what building it costs.
    if (out.capacity() < size) {
      out.reserve(size);
      make_pages_present(out.data(), size);
    }
    out.clear();
    out.push_back(0);
    out.insert(out.end(), p, p + kTileBytes);
    return;
  }
  // Every byte below is written, so growing the size first only costs a clear of new bytes.
  out.resize(size);
  uint8_t* o = out.data();
  *o++ = 1;
  std::size_t i = 0;
  while (i < kTilePixels) {
    const uint32_t first = pixel(i);
    std::size_t j = i + 1;
    while (j < kTilePixels && pixel(j) == first) ++j;
    store_u32(o, static_cast<uint32_t>(j - i));
    std::memcpy(o + 4, &first, 4);
    o += 8;
    i = j;
  }
  QUORIL_ASSERT(o == out.data() + out.size(), "the run count matches the runs written");
}

TileBlob pack_tile(std::span<const uint8_t> pixels) {
  TileBlob out;
  pack_tile_into(pixels, out);
  return out;
}

void unpack_tile_blob_into(std::span<const uint8_t> blob, std::span<uint8_t> out) {
  QUORIL_ASSERT(out.size() == kTileBytes, "a tile block holds exactly one tile of pixels");
  // Each byte is written once: what the blob does not cover is cleared after it.
  std::size_t filled = 0;
  if (!blob.empty() && blob[0] == 0) {
    filled = blob.size() - 1 < kTileBytes ? blob.size() - 1 : kTileBytes;
    std::memcpy(out.data(), blob.data() + 1, filled);
  } else if (!blob.empty() && blob[0] == 1 && blob.size() >= 9) {
    filled = expand_runs(blob, out.data(), Walk::Lenient).produced * 4;
  }
  if (filled < kTileBytes) std::memset(out.data() + filled, 0, kTileBytes - filled);
}

void unpack_tile_blob_pixels_into(std::span<const uint8_t> blob, std::size_t first, std::size_t count,
                                  std::span<uint8_t> out) {
  QUORIL_ASSERT(first <= kTilePixels && count <= kTilePixels - first && out.size() == count * 4,
                "a part of a tile block holds the pixels asked for");
  const uint64_t end = first + count;
  uint64_t at = 0;  // the tile pixel the next run starts at
  std::size_t filled = 0;
  if (!blob.empty() && blob[0] == 0) {
    const std::size_t held = blob.size() - 1 < kTileBytes ? blob.size() - 1 : kTileBytes;
    if (held > first * 4) {
      filled = held - first * 4 < out.size() ? held - first * 4 : out.size();
      std::memcpy(out.data(), blob.data() + 1 + first * 4, filled);
    }
  } else if (!blob.empty() && blob[0] == 1 && blob.size() >= 9) {
    // The lenient walk's rules: a run cut at the end of the tile, a partial record ignored.
    for (std::size_t off = 1; blob.size() - off >= 8 && at < end; off += 8) {
      const uint64_t count_here = load_u32(&blob[off]);
      const uint64_t run_end = at + (count_here < kTilePixels - at ? count_here : kTilePixels - at);
      if (run_end > first) {
        const uint64_t from = at > first ? at : first, to = run_end < end ? run_end : end;
        const uint8_t* px = &blob[off + 4];
        uint8_t* dst = out.data() + (from - first) * 4;
        if (px[0] == px[1] && px[1] == px[2] && px[2] == px[3]) {
          std::memset(dst, px[0], (to - from) * 4);
        } else {
          for (uint64_t i = from; i < to; ++i, dst += 4) std::memcpy(dst, px, 4);
        }
        filled = std::size_t(to - first) * 4;
      }
      at = run_end;
    }
  }
  if (filled < out.size()) std::memset(out.data() + filled, 0, out.size() - filled);
}

TilePixels unpack_tile_blob(std::span<const uint8_t> blob) {
  // A whole raw blob becomes the block in one copy, without clearing it first.
  if (blob.size() == kRawBlobBytes && blob[0] == 0) return TilePixels(blob.begin() + 1, blob.end());
  TilePixels out(kTileBytes);
  unpack_tile_blob_into(blob, out);
  return out;
}

std::optional<TilePixels> decode_tile_blob(std::span<const uint8_t> blob) {
  if (blob.empty()) return std::nullopt;
  if (blob[0] == 0) {
    if (blob.size() != kRawBlobBytes) return std::nullopt;
    return TilePixels(blob.begin() + 1, blob.end());
  }
  if (blob[0] != 1 || blob.size() == 1) return std::nullopt;
  TilePixels out(kTileBytes, 0);
  const RunWalk w = expand_runs(blob, out.data(), Walk::Strict);
  if (w.trailing_partial || w.overflowed || w.produced != kTilePixels) return std::nullopt;
  return out;
}

bool tile_blob_is_well_formed(std::span<const uint8_t> blob) {
  if (blob.empty()) return false;
  if (blob[0] == 0) return blob.size() == kRawBlobBytes;
  if (blob[0] != 1 || blob.size() == 1 || (blob.size() - 1) % 8 != 0) return false;
  // The strict walk's rule without its pixels: the counts add up to exactly one tile, and no
  // run starts once the tile is full (zero counts are skipped wherever they stand).
  uint64_t produced = 0;
  for (std::size_t off = 1; off < blob.size(); off += 8) {
    const uint64_t count = load_u32(&blob[off]);
    if (count == 0) continue;
    if (count > kTilePixels - produced) return false;
    produced += count;
  }
  return produced == kTilePixels;
}

const TileBlob& blank_tile_blob() {
  static const TileBlob blob = pack_tile(TilePixels(kTileBytes, 0));
  return blob;
}

std::array<uint8_t, 4> solid_color_pixel(const std::array<double, 4>& c) {
  const double a = clamp01(c[3]);
  std::array<uint8_t, 4> px{};
  for (int k = 0; k < 3; ++k) px[k] = unit_to_byte(srgb_encode(clamp01(c[k] * a)));
  px[3] = unit_to_byte(a);
  return px;
}

uint64_t fingerprint_tiles(std::span<const FingerprintEntry> entries) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto feed = [&](const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 0x100000001b3ull;
    }
  };
  TilePixels block(kTileBytes);
  for (const auto& e : entries) {
    uint8_t idx[8];
    for (int k = 0; k < 8; ++k) idx[k] = static_cast<uint8_t>(e.tile_index >> (8 * k));
    feed(idx, 8);
    const uint8_t tag = e.blob ? 1 : 0;
    feed(&tag, 1);
    if (e.blob) {
      unpack_tile_blob_into(*e.blob, block);
      feed(block.data(), block.size());
    }
  }
  return h;
}

}  // namespace quoril
