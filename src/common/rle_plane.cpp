#include "common/rle_plane.h"

#include <cstring>

#include <fmt/format.h>

namespace quoril {

namespace {

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void write_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> encode_rle_u32_plane(std::span<const std::uint8_t> pixels) {
  const std::size_t n = pixels.size() / 4;
  if (n == 0) return {0};  // nothing to run: the raw form of no values
  std::vector<std::uint8_t> runs{1};
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t v = read_u32(pixels.data() + i * 4);
    std::size_t j = i + 1;
    while (j < n && j - i < 0xFFFFFFFFu && read_u32(pixels.data() + j * 4) == v) ++j;
    write_u32(runs, static_cast<std::uint32_t>(j - i));
    write_u32(runs, v);
    // Runs that already cost more than the raw values lose: the raw form is taken.
    if (runs.size() > n * 4 + 1) break;
    i = j;
  }
  if (runs.size() <= n * 4 + 1) return runs;
  std::vector<std::uint8_t> raw;
  raw.reserve(n * 4 + 1);
  raw.push_back(0);
  raw.insert(raw.end(), pixels.begin(), pixels.begin() + std::ptrdiff_t(n * 4));
  return raw;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_rle_u32_plane(std::span<const std::uint8_t> packed,
                                                                           std::uint64_t values) {
  if (packed.empty()) return std::unexpected(std::string("The packed plane is empty."));
  if (values > (std::uint64_t{1} << 62) / 4) return std::unexpected(fmt::format("The plane of {} values is too large.", values));
  const std::span<const std::uint8_t> body = packed.subspan(1);
  if (packed[0] == 0) {
    if (body.size() != values * 4)
      return std::unexpected(fmt::format("The raw plane holds {} bytes where {} were expected.", body.size(), values * 4));
    return std::vector<std::uint8_t>(body.begin(), body.end());
  }
  if (packed[0] != 1) return std::unexpected(fmt::format("The plane's form byte {} is neither 0 nor 1.", packed[0]));
  if (body.size() % 8 != 0) return std::unexpected(fmt::format("The runs end inside a run ({} bytes).", body.size()));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < body.size(); i += 8) {
    const std::uint32_t count = read_u32(body.data() + i);
    // An empty run is never written: a plane holding one was not made by this encoder.
    if (count == 0) return std::unexpected(fmt::format("The run at byte {} is empty.", i + 1));
    total += count;
    if (total > values) return std::unexpected(fmt::format("The runs hold more than the {} values expected.", values));
  }
  if (total != values) return std::unexpected(fmt::format("The runs hold {} values where {} were expected.", total, values));
  std::vector<std::uint8_t> out(values * 4);
  std::uint8_t* to = out.data();
  for (std::size_t i = 0; i < body.size(); i += 8) {
    const std::uint32_t count = read_u32(body.data() + i);
    for (std::uint32_t k = 0; k < count; ++k, to += 4) std::memcpy(to, body.data() + i + 4, 4);
  }
  return out;
}

}  // namespace quoril
