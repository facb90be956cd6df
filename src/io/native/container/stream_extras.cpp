/*
 * Builds and reads the block of optional entries that follows a record stream. A reader works
 * backwards: it hands the last 20 bytes to stream_extras_length, uses the result to locate the
 * entries, then passes both parts to decode_stream_extras. Damage never fails the load; it becomes
 * a warning, and the affected settings keep the defaults of StreamExtras.
 */
#include "io/native/container/stream_extras.h"

#include "io/native/container/drawing_aids_entry.h"
#include "io/native/container/text_kerning_entry.h"
#include "io/native/container/zip_layout.h"

#include <fmt/format.h>

#include <cstring>

namespace quoril {

namespace {

constexpr char kExtrasMagic[8] = {'Q', 'R', 'L', 'T', 'A', 'I', 'L', '1'};

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  store_le32(out.data() + out.size() - 4, value);
}

std::uint64_t load_le64(const std::uint8_t* at) { return load_le32(at) | std::uint64_t{load_le32(at + 4)} << 32; }

}  // namespace

std::vector<std::uint8_t> encode_stream_extras(std::optional<std::span<const std::uint8_t>> aids,
                                               std::optional<std::span<const std::uint8_t>> kerning) {
  std::vector<std::uint8_t> out;
  // The entry order is fixed, but decoding does not depend on it, since entries are told apart by
  // their first four bytes.
  for (const auto& entry : {aids, kerning}) {
    if (!entry) continue;
    put_le32(out, static_cast<std::uint32_t>(entry->size()));
    out.insert(out.end(), entry->begin(), entry->end());
  }
  if (out.empty()) return out;
  const std::uint64_t length = out.size();
  // Length and CRC are taken before the footer is appended, so they cover the length prefixes and
  // the entries but not the footer itself.
  const std::uint32_t crc = zip_crc32(out);
  put_le32(out, static_cast<std::uint32_t>(length));
  put_le32(out, static_cast<std::uint32_t>(length >> 32));
  put_le32(out, crc);
  out.insert(out.end(), std::begin(kExtrasMagic), std::end(kExtrasMagic));
  return out;
}

std::optional<std::uint64_t> stream_extras_length(std::span<const std::uint8_t> footer, std::uint64_t stream_size) {
  if (footer.size() != kStreamExtrasFooterSize || stream_size < kStreamExtrasFooterSize) return std::nullopt;
  if (std::memcmp(footer.data() + 12, kExtrasMagic, sizeof kExtrasMagic) != 0) return std::nullopt;
  const std::uint64_t length = load_le64(footer.data());
  // The size test above keeps this subtraction from wrapping. With a 100-byte stream, for example,
  // at most 80 bytes of entries can be announced.
  if (length == 0 || length > kStreamExtrasLimit || length > stream_size - kStreamExtrasFooterSize) return std::nullopt;
  return length;
}

StreamExtras decode_stream_extras(std::span<const std::uint8_t> entries, std::span<const std::uint8_t> footer) {
  StreamExtras out;
  // A length that disagrees with the footer gives empty extras without a warning, unlike a CRC
  // mismatch.
  if (footer.size() != kStreamExtrasFooterSize || load_le64(footer.data()) != entries.size()) return out;
  if (zip_crc32(entries) != load_le32(footer.data() + 8)) {
    out.warnings.push_back(
        "the symmetry, perspective and kerning settings saved after the document are damaged; they start at their defaults");
    return out;
  }
  std::size_t at = 0;
  while (at < entries.size()) {
    // The short-circuit matters: the second subtraction is only valid once four bytes are known to
    // remain. With 10 bytes left, the entry may take at most 6.
    if (entries.size() - at < 4 || load_le32(entries.data() + at) > entries.size() - at - 4) {
      out.warnings.push_back("the settings saved after the document end early; the rest start at their defaults");
      break;
    }
    const std::span<const std::uint8_t> entry = entries.subspan(at + 4, load_le32(entries.data() + at));
    at += 4 + entry.size();
    // The first entry that decodes wins. A later duplicate is skipped, but one following a failed
    // entry is still tried.
    if (entry.size() >= 4 && std::memcmp(entry.data(), "AIDS", 4) == 0 && !out.drawing_aids) {
      if (auto aids = decode_drawing_aids(entry)) out.drawing_aids = *aids;
      else out.warnings.push_back(fmt::format("symmetry and perspective: {}; they start at their defaults", aids.error()));
    } else if (entry.size() >= 4 && std::memcmp(entry.data(), "KERN", 4) == 0 && !out.kerning_off) {
      // The lists move over together or not at all, so one bad value in the entry leaves all of
      // these fields at their defaults. kerning_off becomes engaged even when its list is empty,
      // which marks the entry as read.
      if (auto lists = decode_text_kerning(entry)) {
        out.kerning_off = std::move(lists->kerning_off);
        out.focal_radii = std::move(lists->focal_radii);
        out.color_mixing = lists->color_mixing;
        out.folder_fills = std::move(lists->folder_fills);
        out.export_set_layers = std::move(lists->export_set_layers);
        out.knockouts = std::move(lists->knockouts);
        out.bottom_is_background = lists->bottom_is_background;
        out.effect_shapes = std::move(lists->effect_shapes);
        out.effect_strength_in_colour = lists->effect_strength_in_colour;
      } else {
        out.warnings.push_back(fmt::format("kerning: {}; text objects keep the font's kerning", lists.error()));
      }
    }
    // An entry of a later build is left unread.
  }
  return out;
}

}  // namespace quoril
