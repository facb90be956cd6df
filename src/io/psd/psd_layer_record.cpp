#include "io/psd/psd_layer_record.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "common/utf8_lossy.h"
#include "document/blend_mode.h"
#include "descriptor/descriptor_writer.h"

namespace quoril {

namespace {

// The mode each key opens as, by BlendMode number. Photoshop's Soft Light is its own mode,
// not the compositing standard's that Soft Light draws.
constexpr std::array<const char*, kBlendModeCount> kKeyOfBlendMode{
    "norm", "mul ", "scrn", "over", "dark", "lite", "div ", "idiv", "lddg", "lbrn", "hLit", nullptr, "diff", "smud",
    "hue ", "sat ", "colr", "lum ", "fsub", "fdiv", "vLit", "lLit", "pLit", "hMix", "dkCl", "lgCl", nullptr, "diss",
    nullptr, nullptr, nullptr, "sLit"};

constexpr double kFeatherMax = 10'000.0;

PsdRect rect_at(const std::uint8_t* p) {
  return {static_cast<std::int32_t>(psd_be32(p)), static_cast<std::int32_t>(psd_be32(p + 4)),
          static_cast<std::int32_t>(psd_be32(p + 8)), static_cast<std::int32_t>(psd_be32(p + 12))};
}

// The mask parameters from `at` (the parameter flags byte); where they end, or nothing when
// this placement does not hold them.
std::optional<std::size_t> read_parameters(std::span<const std::uint8_t> block, std::size_t at,
                                           PsdMaskParameters& out) {
  if (at >= block.size()) return std::nullopt;
  const std::uint8_t flags = block[at++];
  // Photoshop marks parameters only when there are some; what follows them is padding.
  if (flags == 0 || flags >= 16) return std::nullopt;
  PsdMaskParameters p;
  const auto feather = [&](std::optional<double>& field) {
    if (block.size() - at < 8) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | block[at + i];
    at += 8;
    double v = 0;
    std::memcpy(&v, &bits, 8);
    if (!std::isfinite(v) || v < 0.0 || v > kFeatherMax) return false;
    field = v;
    return true;
  };
  const auto density = [&](std::optional<std::uint8_t>& field) {
    if (at >= block.size()) return false;
    field = block[at++];
    return true;
  };
  if ((flags & 1) && !density(p.user_density)) return std::nullopt;
  if ((flags & 2) && !feather(p.user_feather)) return std::nullopt;
  if ((flags & 4) && !density(p.vector_density)) return std::nullopt;
  if ((flags & 8) && !feather(p.vector_feather)) return std::nullopt;
  if (block.size() - at >= 4) return std::nullopt;
  for (std::size_t i = at; i < block.size(); ++i)
    if (block[i] != 0) return std::nullopt;
  out = p;
  return at;
}

void read_real_mask(std::span<const std::uint8_t> block, std::size_t at, PsdLayerMask& mask) {
  if (block.size() < at || block.size() - at < 18) return;
  const std::uint8_t flags = block[at];
  PsdRealMask real;
  real.disabled = flags & 2;
  real.invert = flags & 4;
  real.from_rendering = flags & 8;
  real.default_colour = block[at + 1];
  real.rect = rect_at(block.data() + at + 2);
  mask.real = real;
}

PsdLayerMask read_mask_block(std::span<const std::uint8_t> block) {
  PsdLayerMask mask;
  if (block.size() < 18) return mask;
  mask.present = true;
  mask.rect = rect_at(block.data());
  mask.default_colour = block[16];
  const std::uint8_t flags = block[17];
  mask.disabled = flags & 2;
  mask.invert = flags & 4;
  mask.from_rendering = flags & 8;
  if (!(flags & 16)) {
    read_real_mask(block, 18, mask);
    return mask;
  }
  // The parameters come right after the flags when the block ends with them, else after the
  // real mask's fields; tried in that order, a real mask's bytes are never taken for them.
  if (block.size() != 18)
    if (const auto end = read_parameters(block, 18, mask.parameters)) {
      read_real_mask(block, *end, mask);
      return mask;
    }
  if (block.size() >= 37 && read_parameters(block, 36, mask.parameters)) {
    read_real_mask(block, 18, mask);
    return mask;
  }
  mask.parameters = {};
  mask.parameters_unreadable = true;
  return mask;
}

bool long_block_key(const std::array<char, 4>& key) {
  for (const char* k : {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "FEid", "FXid",
                        "PxSD", "cinf"})
    if (std::memcmp(key.data(), k, 4) == 0) return true;
  return false;
}

}  // namespace

bool PsdLayerRecord::lists_channel(std::int16_t id) const {
  for (const PsdChannelEntry& c : channels)
    if (c.id == id) return true;
  return false;
}

std::uint8_t psd_blend_mode_from_key(std::span<const std::uint8_t, 4> key) {
  for (std::size_t code = 0; code < kKeyOfBlendMode.size(); ++code)
    if (kKeyOfBlendMode[code] && std::memcmp(kKeyOfBlendMode[code], key.data(), 4) == 0) return static_cast<std::uint8_t>(code);
  return kPsdBlendUnknown;
}

bool psd_blend_ranges_full(std::span<const std::uint8_t> ranges, bool grey_counts) {
  for (std::size_t at = grey_counts ? 0 : 8; at + 4 <= ranges.size(); at += 4)
    if (ranges[at] != 0 || ranges[at + 1] != 0 || ranges[at + 2] != 255 || ranges[at + 3] != 255) return false;
  return true;
}

std::expected<PsdLayerRecord, std::string> read_psd_layer_record(PsdCursor& cursor, bool psb) {
  PsdLayerRecord record;
  record.psb = psb;
  auto rect = cursor.take(16);
  if (!rect) return std::unexpected(rect.error());
  record.rect = rect_at(rect->data());
  auto count = cursor.u16();
  if (!count) return std::unexpected(count.error());
  if (*count > kPsdLayerChannelsMax)
    return std::unexpected(fmt::format("PSD layer declares {} channels; limit is {}", *count, kPsdLayerChannelsMax));
  record.channels.reserve(*count);
  for (std::uint16_t i = 0; i < *count; ++i) {
    auto id = cursor.u16();
    if (!id) return std::unexpected(id.error());
    auto length = cursor.section_length(psb);
    if (!length) return std::unexpected(length.error());
    record.channels.push_back({static_cast<std::int16_t>(*id), *length});
  }
  auto signature = cursor.take(4);
  if (!signature || std::memcmp(signature->data(), "8BIM", 4) != 0)
    return std::unexpected(std::string("corrupt layer record"));
  auto key = cursor.take(4);
  if (!key) return std::unexpected(std::string("corrupt layer blend key"));
  std::memcpy(record.blend_key.data(), key->data(), 4);
  const std::uint8_t mode = psd_blend_mode_from_key(std::span<const std::uint8_t, 4>(key->data(), 4));
  record.blend_key_unknown = mode == kPsdBlendUnknown;
  record.blend_mode = record.blend_key_unknown ? 0 : mode;
  auto fields = cursor.take(4);
  if (!fields) return std::unexpected(fields.error());
  record.opacity = static_cast<float>((*fields)[0]) / 255.0f;
  record.clipped = (*fields)[1] != 0;
  record.visible = ((*fields)[2] & 2) == 0;
  auto extra_length = cursor.u32();
  if (!extra_length) return std::unexpected(extra_length.error());
  auto extra = cursor.take(*extra_length);
  if (!extra) return std::unexpected(extra.error());
  record.extra = *extra;
  record.additional_offset = extra->size();

  PsdCursor in(*extra);
  auto mask_length = in.u32();
  if (!mask_length) return record;
  auto mask_block = in.take(*mask_length);
  if (!mask_block) return record;
  record.mask = read_mask_block(*mask_block);
  auto ranges_length = in.u32();
  if (!ranges_length) return record;
  auto ranges = in.take(*ranges_length);
  if (!ranges) return record;
  record.blend_ranges = *ranges;
  auto name_length = in.u8();
  if (!name_length) return record;
  auto name = in.take(*name_length);
  if (!name) return record;
  record.name = utf8_lossy(*name);
  // Padding that runs past the extra data leaves the name but no additional information.
  const std::uint64_t padded = (std::uint64_t{*name_length} + 1 + 3) / 4 * 4;
  if (!in.skip(padded - 1 - *name_length)) return record;
  record.additional_offset = in.position();
  return record;
}

std::vector<PsdLayerBlock> walk_psd_blocks(std::span<const std::uint8_t> bytes, std::uint64_t at, bool psb,
                                           std::optional<PsdCutBlock>* cut) {
  std::vector<PsdLayerBlock> blocks;
  if (cut) cut->reset();
  const auto signed_at = [&](std::uint64_t p) {
    return p <= bytes.size() && bytes.size() - p >= 4 &&
           (std::memcmp(bytes.data() + p, "8BIM", 4) == 0 || std::memcmp(bytes.data() + p, "8B64", 4) == 0);
  };
  while (at < bytes.size() && bytes.size() - at >= 12 && signed_at(at)) {
    PsdLayerBlock block;
    std::memcpy(block.key.data(), bytes.data() + at + 4, 4);
    PsdCursor c(bytes, at + 8);
    auto length = c.uint(psb && long_block_key(block.key) ? 8 : 4);
    if (!length) break;
    auto payload = c.take(*length);
    if (!payload) {
      if (cut) *cut = PsdCutBlock{block.key, *length, bytes.size() - c.position()};
      break;
    }
    block.payload = *payload;
    blocks.push_back(block);
    // Writers pad blocks to 2 or 4 bytes without counting it: look a few bytes on.
    const std::uint64_t end = c.position();
    std::optional<std::uint64_t> next;
    for (std::uint64_t p = end; p < end + 4 && !next; ++p)
      if (signed_at(p)) next = p;
    if (!next) break;
    at = *next;
  }
  return blocks;
}

std::vector<PsdLayerBlock> list_layer_blocks(const PsdLayerRecord& record, bool psb, std::optional<PsdCutBlock>* cut) {
  return walk_psd_blocks(record.extra, record.additional_offset, psb, cut);
}

std::string psd_cut_block_note(const PsdCutBlock& cut, std::string_view whose) {
  return fmt::format("{} \"{}\" block claims {} bytes, but only {} follow it, so Quoril could not read it: what "
                     "that block sets is not in this document.",
                     whose, std::string_view(cut.key.data(), 4), cut.declared, cut.available);
}

std::optional<std::span<const std::uint8_t>> find_layer_block(const std::vector<PsdLayerBlock>& blocks,
                                                              const char* key) {
  for (const PsdLayerBlock& b : blocks)
    if (std::memcmp(b.key.data(), key, 4) == 0) return b.payload;
  return std::nullopt;
}

std::optional<std::string> read_unicode_layer_name(const std::vector<PsdLayerBlock>& blocks) {
  const auto block = find_layer_block(blocks, "luni");
  if (!block || block->size() < 4) return std::nullopt;
  const std::uint64_t count = psd_be32(block->data());
  if ((block->size() - 4) / 2 < count) return std::nullopt;
  std::u16string units;
  units.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) units.push_back(char16_t(psd_be16(block->data() + 4 + 2 * i)));
  // Some writers count a closing zero unit.
  while (!units.empty() && units.back() == 0) units.pop_back();
  if (units.empty()) return std::nullopt;
  return utf8_from_utf16(units);
}

float read_fill_opacity(const std::vector<PsdLayerBlock>& blocks) {
  const auto block = find_layer_block(blocks, "iOpa");
  if (!block || block->empty()) return 1.0f;
  return static_cast<float>((*block)[0]) / 255.0f;
}

void read_section_divider(PsdLayerRecord& record, const std::vector<PsdLayerBlock>& blocks) {
  const auto block = find_layer_block(blocks, "lsct");
  if (!block) return;
  const std::size_t n = block->size();
  if (n != 4 && n != 12 && n != 16 && n != 20) return;
  const bool signed_key = n >= 12 && std::memcmp(block->data() + 4, "8BIM", 4) == 0;
  if (n >= 12 && !signed_key) return;
  switch (psd_be32(block->data())) {
    case 1: record.divider = PsdSectionDivider::OpenFolder; break;
    case 2: record.divider = PsdSectionDivider::ClosedFolder; break;
    case 3: record.divider = PsdSectionDivider::Bounding; break;
    default: record.divider = PsdSectionDivider::None; break;
  }
  if (signed_key) {
    std::array<std::uint8_t, 4> key{};
    std::memcpy(key.data(), block->data() + 8, 4);
    record.divider_blend_key = key;
  }
}

std::string escape_psd_key(std::span<const std::uint8_t, 4> key) {
  std::string out;
  for (std::uint8_t b : key) {
    switch (b) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      default:
        if (b >= 0x20 && b < 0x7F) out += static_cast<char>(b);
        else out += fmt::format("\\x{:02x}", b);
    }
  }
  return out;
}

}  // namespace quoril
