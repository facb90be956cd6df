#include "io/native/container/stream_extras.h"

#include "io/native/container/drawing_aids_entry.h"
#include "io/native/container/text_kerning_entry.h"
#include "io/native/container/zip_layout.h"

#include <fmt/format.h>

#include <cstring>

namespace quoril {

namespace {

constexpr char kExtrasMagic[8] = {'Q', 'R', 'L', 'T', 'A', 'I', 'L', '1'};

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get_le(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t{at[i]} << (8 * i);
  return value;
}

}  // namespace

std::vector<std::uint8_t> encode_stream_extras(std::optional<std::span<const std::uint8_t>> aids,
                                               std::optional<std::span<const std::uint8_t>> kerning) {
  std::vector<std::uint8_t> out;
  for (const auto& entry : {aids, kerning}) {
    if (!entry) continue;
    put_le(out, entry->size(), 4);
    out.insert(out.end(), entry->begin(), entry->end());
  }
  if (out.empty()) return out;
  const std::uint64_t length = out.size();
  const std::uint32_t crc = zip_crc32(out);
  put_le(out, length, 8);
  put_le(out, crc, 4);
  out.insert(out.end(), std::begin(kExtrasMagic), std::end(kExtrasMagic));
  return out;
}

std::optional<std::uint64_t> stream_extras_length(std::span<const std::uint8_t> footer, std::uint64_t stream_size) {
  if (footer.size() != kStreamExtrasFooterSize || stream_size < kStreamExtrasFooterSize) return std::nullopt;
  if (std::memcmp(footer.data() + 12, kExtrasMagic, sizeof kExtrasMagic) != 0) return std::nullopt;
  const std::uint64_t length = get_le(footer.data(), 8);
  if (length == 0 || length > kStreamExtrasLimit || length > stream_size - kStreamExtrasFooterSize) return std::nullopt;
  return length;
}

StreamExtras decode_stream_extras(std::span<const std::uint8_t> entries, std::span<const std::uint8_t> footer) {
  StreamExtras out;
  if (footer.size() != kStreamExtrasFooterSize || get_le(footer.data(), 8) != entries.size()) return out;
  if (zip_crc32(entries) != static_cast<std::uint32_t>(get_le(footer.data() + 8, 4))) {
    out.warnings.push_back(
        "the symmetry, perspective and kerning settings saved after the document are damaged; they start at their defaults");
    return out;
  }
  std::size_t at = 0;
  while (at < entries.size()) {
    if (entries.size() - at < 4 || get_le(entries.data() + at, 4) > entries.size() - at - 4) {
      out.warnings.push_back("the settings saved after the document end early; the rest start at their defaults");
      break;
    }
    const std::span<const std::uint8_t> entry = entries.subspan(at + 4, get_le(entries.data() + at, 4));
    at += 4 + entry.size();
    if (entry.size() >= 4 && std::memcmp(entry.data(), "AIDS", 4) == 0 && !out.drawing_aids) {
      if (auto aids = decode_drawing_aids(entry)) out.drawing_aids = *aids;
      else out.warnings.push_back(fmt::format("symmetry and perspective: {}; they start at their defaults", aids.error()));
    } else if (entry.size() >= 4 && std::memcmp(entry.data(), "KERN", 4) == 0 && !out.kerning_off) {
      if (auto ids = decode_text_kerning(entry)) out.kerning_off = std::move(*ids);
      else out.warnings.push_back(fmt::format("kerning: {}; text objects keep the font's kerning", ids.error()));
    }
    // An entry of a later build is left unread.
  }
  return out;
}

}  // namespace quoril
