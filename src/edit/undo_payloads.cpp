/*
 * Measures tile snapshots and converts mask planes to and from a byte run-length form. Packing
 * alternates repeat and literal packets, and unpacking checks the whole input before it allocates
 * the result.
 */
#include "edit/undo_payloads.h"

#include <algorithm>
#include <new>

namespace quoril {

std::uint64_t tile_snapshots_size(const std::vector<TileSnapshot>& snapshots) {
  std::uint64_t total = 0;
  // Cells that were empty hold no blob and add nothing.
  for (const auto& s : snapshots)
    if (s.blob) total += s.blob->size();
  return total;
}

namespace {

std::size_t run_length(std::span<const std::uint8_t> in, std::size_t at, std::size_t cap) {
  std::size_t n = 1;
  while (at + n < in.size() && n < cap && in[at + n] == in[at]) ++n;
  return n;
}

}  // namespace

std::vector<std::uint8_t> pack_mask_rle(std::span<const std::uint8_t> in) {
  std::vector<std::uint8_t> out;
  out.reserve(64);
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t run = run_length(in, i, 130);
    if (run >= 3) {
      // Runs of 3 to 130 map to controls 128 to 255. The bytes 5 5 5 5 7 pack to 129 5 0 7.
      out.push_back(std::uint8_t(run + 125));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    // A literal packet ends at 128 bytes or just before a run of three, which packs shorter as a
    // repeat.
    std::size_t end = i;
    while (end < in.size() && end - i < 128 && !(end > i && run_length(in, end, 3) >= 3)) ++end;
    out.push_back(std::uint8_t(end - i - 1));
    out.insert(out.end(), in.begin() + std::ptrdiff_t(i), in.begin() + std::ptrdiff_t(end));
    i = end;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> unpack_mask_rle(std::span<const std::uint8_t> packed,
                                                         std::uint64_t length) {
  // This pass proves that each packet is complete and the sum equals length, so the decoding pass
  // needs no bounds checks.
  std::uint64_t total = 0;
  for (std::size_t p = 0; p < packed.size();) {
    std::uint8_t c = packed[p];
    std::uint64_t n = c < 128 ? c + 1u : c - 125u;
    std::size_t need = c < 128 ? n : 1;
    if (packed.size() - p - 1 < need) return std::nullopt;
    total += n;
    if (total > length) return std::nullopt;
    p += 1 + need;
  }
  if (total != length) return std::nullopt;
  std::vector<std::uint8_t> out;
  try {
    out.reserve(length);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  for (std::size_t p = 0; p < packed.size();) {
    std::uint8_t c = packed[p];
    if (c < 128) {
      out.insert(out.end(), packed.begin() + std::ptrdiff_t(p + 1),
                 packed.begin() + std::ptrdiff_t(p + 2 + c));
      p += 2 + c;
    } else {
      out.insert(out.end(), std::size_t(c - 125), packed[p + 1]);
      p += 2;
    }
  }
  return out;
}

}  // namespace quoril
