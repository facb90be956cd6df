#include "common/utf8_lossy.h"

namespace quoril {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid sequence starting at bytes[i], or 0 when it is not valid; `bad` is
// then the count of bytes that form the maximal invalid subpart to replace.
std::size_t valid_sequence_length(std::span<const std::uint8_t> bytes, std::size_t i,
                                  std::size_t& bad) {
  const std::uint8_t lead = bytes[i];
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= bytes.size()) break;
    const std::uint8_t c = bytes[i + k];
    const std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) break;
  }
  if (k > need) return need + 1;
  bad = k;
  return 0;
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = valid_sequence_length(bytes, i, bad);
    if (n != 0) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
      i += n;
    } else {
      out += kReplacement;
      i += bad;
    }
  }
  return out;
}

}  // namespace quoril
