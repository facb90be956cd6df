#include "text/face_metrics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <span>

#include "common/unicode_text.h"
#include "text/font_handle.h"

namespace quoril {

namespace {

// Big-endian reads that refuse to leave the table.
class TableReader {
 public:
  explicit TableReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  std::optional<std::uint16_t> u16(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>((bytes_[at] << 8) | bytes_[at + 1]);
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    const auto hi = u16(at), lo = u16(at + 2);
    if (!hi || !lo) return std::nullopt;
    return (static_cast<std::uint32_t>(*hi) << 16) | *lo;
  }
  std::optional<std::uint8_t> u8(std::size_t at) const {
    if (at >= bytes_.size()) return std::nullopt;
    return bytes_[at];
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

bool usable_typo_metrics(const LoadedFont& face) {
  return face.os2_length >= 72 && face.typo_ascender > 0 && face.typo_descender < 0;
}

// ---- GPOS -----------------------------------------------------------------------------------

// Index of `glyph` in a Coverage table, none when it is not covered.
std::optional<std::uint32_t> coverage_index(const TableReader& t, std::size_t at, std::uint16_t glyph) {
  const auto format = t.u16(at), count = t.u16(at + 2);
  if (!format || !count) return std::nullopt;
  std::uint32_t lo = 0, hi = *count;
  if (*format == 1) {
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const auto g = t.u16(at + 4 + 2 * static_cast<std::size_t>(mid));
      if (!g) return std::nullopt;
      if (*g == glyph) return mid;
      if (*g < glyph) lo = mid + 1; else hi = mid;
    }
    return std::nullopt;
  }
  if (*format == 2) {
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::size_t rec = at + 4 + 6 * static_cast<std::size_t>(mid);
      const auto start = t.u16(rec), end = t.u16(rec + 2), first = t.u16(rec + 4);
      if (!start || !end || !first) return std::nullopt;
      if (glyph < *start) hi = mid;
      else if (glyph > *end) lo = mid + 1;
      else return static_cast<std::uint32_t>(*first) + (glyph - *start);
    }
  }
  return std::nullopt;
}

std::uint32_t class_of(const TableReader& t, std::size_t at, std::uint16_t glyph) {
  const auto format = t.u16(at);
  if (format == 1) {
    const auto start = t.u16(at + 2), count = t.u16(at + 4);
    if (!start || !count || glyph < *start || glyph - *start >= *count) return 0;
    return t.u16(at + 6 + 2 * static_cast<std::size_t>(glyph - *start)).value_or(0);
  }
  if (format == 2) {
    const auto count = t.u16(at + 2);
    if (!count) return 0;
    std::uint32_t lo = 0, hi = *count;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::size_t rec = at + 4 + 6 * static_cast<std::size_t>(mid);
      const auto start = t.u16(rec), end = t.u16(rec + 2), cls = t.u16(rec + 4);
      if (!start || !end || !cls) return 0;
      if (glyph < *start) hi = mid;
      else if (glyph > *end) lo = mid + 1;
      else return *cls;
    }
  }
  return 0;
}

std::size_t value_record_size(std::uint16_t format) { return 2 * static_cast<std::size_t>(std::popcount(format & 0xFFu)); }

// The X advance of a value record, 0 when the record does not carry one.
std::int32_t x_advance(const TableReader& t, std::size_t at, std::uint16_t format) {
  if ((format & 0x0004) == 0) return 0;
  const std::size_t skip = 2 * static_cast<std::size_t>(std::popcount(format & 0x0003u));
  return static_cast<std::int16_t>(t.u16(at + skip).value_or(0));
}

// The pair's value in one PairPos subtable, none when the subtable does not have the pair.
std::optional<std::int32_t> pair_pos_value(const TableReader& t, std::size_t at, std::uint16_t left,
                                           std::uint16_t right) {
  const auto format = t.u16(at), coverage = t.u16(at + 2), vf1 = t.u16(at + 4), vf2 = t.u16(at + 6);
  if (!format || !coverage || !vf1 || !vf2) return std::nullopt;
  const auto index = coverage_index(t, at + *coverage, left);
  if (!index) return std::nullopt;
  const std::size_t size1 = value_record_size(*vf1), size2 = value_record_size(*vf2);
  if (*format == 1) {
    const auto set_count = t.u16(at + 8);
    if (!set_count || *index >= *set_count) return std::nullopt;
    const auto set_offset = t.u16(at + 10 + 2 * static_cast<std::size_t>(*index));
    if (!set_offset) return std::nullopt;
    const std::size_t set = at + *set_offset;
    const auto pair_count = t.u16(set);
    if (!pair_count) return std::nullopt;
    const std::size_t record = 2 + size1 + size2;
    std::uint32_t lo = 0, hi = *pair_count;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::size_t rec = set + 2 + record * mid;
      const auto second = t.u16(rec);
      if (!second) return std::nullopt;
      if (*second == right) return x_advance(t, rec + 2, *vf1);
      if (*second < right) lo = mid + 1; else hi = mid;
    }
    return std::nullopt;
  }
  if (*format == 2) {
    const auto def1 = t.u16(at + 8), def2 = t.u16(at + 10), count1 = t.u16(at + 12), count2 = t.u16(at + 14);
    if (!def1 || !def2 || !count1 || !count2) return std::nullopt;
    const std::uint32_t c1 = class_of(t, at + *def1, left), c2 = class_of(t, at + *def2, right);
    if (c1 >= *count1 || c2 >= *count2) return std::nullopt;
    const std::size_t rec = at + 16 + (static_cast<std::size_t>(c1) * *count2 + c2) * (size1 + size2);
    return x_advance(t, rec, *vf1);
  }
  return std::nullopt;
}

// Offsets of the PairPos subtables of the 'kern' feature's lookups.
std::vector<std::uint32_t> gpos_kern_subtables(const TableReader& t) {
  std::vector<std::uint32_t> out;
  const auto feature_list = t.u16(6), lookup_list = t.u16(8);
  if (!feature_list || !lookup_list || *feature_list == 0 || *lookup_list == 0) return out;
  const auto feature_count = t.u16(*feature_list);
  if (!feature_count) return out;
  // Feature records are sorted by tag.
  std::optional<std::size_t> feature;
  std::uint32_t lo = 0, hi = *feature_count;
  while (lo < hi) {
    const std::uint32_t mid = (lo + hi) / 2;
    const std::size_t rec = *feature_list + 2 + 6 * static_cast<std::size_t>(mid);
    const auto tag = t.u32(rec);
    const auto offset = t.u16(rec + 4);
    if (!tag || !offset) return out;
    if (*tag == font_tag('k', 'e', 'r', 'n')) {
      feature = *feature_list + static_cast<std::size_t>(*offset);
      break;
    }
    if (*tag < font_tag('k', 'e', 'r', 'n')) lo = mid + 1; else hi = mid;
  }
  if (!feature) return out;
  const auto index_count = t.u16(*feature + 2), lookup_count = t.u16(*lookup_list);
  if (!index_count || !lookup_count) return out;
  for (std::size_t i = 0; i < *index_count; ++i) {
    const auto lookup_index = t.u16(*feature + 4 + 2 * i);
    if (!lookup_index) break;
    if (*lookup_index >= *lookup_count) continue;
    const auto lookup_offset = t.u16(*lookup_list + 2 + 2 * static_cast<std::size_t>(*lookup_index));
    if (!lookup_offset) continue;
    const std::size_t lookup = *lookup_list + static_cast<std::size_t>(*lookup_offset);
    const auto type = t.u16(lookup), sub_count = t.u16(lookup + 4);
    if (!type || !sub_count) continue;
    for (std::size_t s = 0; s < *sub_count; ++s) {
      const auto sub_offset = t.u16(lookup + 6 + 2 * s);
      if (!sub_offset) break;
      std::size_t sub = lookup + *sub_offset;
      std::uint16_t sub_type = *type;
      // Extension lookups wrap their subtables behind a 32-bit offset; many fonts use them
      // for kerning, so they count as the lookup type they wrap.
      if (sub_type == 9) {
        const auto wrapped = t.u16(sub + 2);
        const auto ext = t.u32(sub + 4);
        if (!wrapped || !ext) continue;
        sub_type = *wrapped;
        sub += *ext;
      }
      const auto format = t.u16(sub);
      if (sub_type == 2 && (format == 1 || format == 2) && sub <= 0xFFFFFFFFu) out.push_back(static_cast<std::uint32_t>(sub));
    }
  }
  return out;
}

// ---- legacy 'kern' ---------------------------------------------------------------------------

std::optional<std::int32_t> kern_subtable_value(const TableReader& t, std::size_t sub, std::size_t body,
                                                std::size_t end, int format, std::uint16_t left, std::uint16_t right) {
  if (format == 0) {
    const auto pairs = t.u16(body);
    if (!pairs) return std::nullopt;
    const std::uint32_t key = (static_cast<std::uint32_t>(left) << 16) | right;
    std::uint32_t lo = 0, hi = *pairs;
    while (lo < hi) {
      const std::uint32_t mid = (lo + hi) / 2;
      const std::size_t rec = body + 8 + 6 * static_cast<std::size_t>(mid);
      if (rec + 6 > end) return std::nullopt;
      const auto k = t.u32(rec);
      const auto v = t.u16(rec + 4);
      if (!k || !v) return std::nullopt;
      if (*k == key) return static_cast<std::int16_t>(*v);
      if (*k < key) lo = mid + 1; else hi = mid;
    }
    return std::nullopt;
  }
  if (format == 2) {
    const auto left_table = t.u16(body + 2), right_table = t.u16(body + 4);
    if (!left_table || !right_table) return std::nullopt;
    auto class_offset = [&](std::size_t table, std::uint16_t glyph) -> std::optional<std::uint16_t> {
      const auto first = t.u16(sub + table), count = t.u16(sub + table + 2);
      if (!first || !count || glyph < *first || glyph - *first >= *count) return std::nullopt;
      return t.u16(sub + table + 4 + 2 * static_cast<std::size_t>(glyph - *first));
    };
    const auto l = class_offset(*left_table, left), r = class_offset(*right_table, right);
    if (!l || !r) return std::nullopt;
    const std::size_t at = sub + *l + *r;
    if (at + 2 > end) return std::nullopt;
    const auto v = t.u16(at);
    if (!v) return std::nullopt;
    return static_cast<std::int16_t>(*v);
  }
  if (format == 3) {
    const auto glyph_count = t.u16(body);
    const auto value_count = t.u8(body + 2), left_count = t.u8(body + 3), right_count = t.u8(body + 4);
    if (!glyph_count || !value_count || !left_count || !right_count) return std::nullopt;
    if (left >= *glyph_count || right >= *glyph_count) return std::nullopt;
    const std::size_t values = body + 6;
    const std::size_t left_classes = values + 2 * static_cast<std::size_t>(*value_count);
    const std::size_t right_classes = left_classes + *glyph_count;
    const std::size_t indices = right_classes + *glyph_count;
    const auto lc = t.u8(left_classes + left), rc = t.u8(right_classes + right);
    if (!lc || !rc || *lc >= *left_count || *rc >= *right_count) return std::nullopt;
    const auto index = t.u8(indices + static_cast<std::size_t>(*lc) * *right_count + *rc);
    if (!index || *index >= *value_count) return std::nullopt;
    const auto v = t.u16(values + 2 * static_cast<std::size_t>(*index));
    if (!v) return std::nullopt;
    return static_cast<std::int16_t>(*v);
  }
  return std::nullopt;
}

std::optional<std::int32_t> legacy_kern_value(const TableReader& t, std::uint16_t left, std::uint16_t right) {
  const auto version = t.u16(0);
  if (!version) return std::nullopt;
  // Version 0 (Windows): u16 header fields; version 1 (Apple): u32 ones.
  const bool apple = *version == 1;
  std::size_t at = apple ? 8 : 4;
  const std::uint32_t count = apple ? t.u32(4).value_or(0) : t.u16(2).value_or(0);
  for (std::uint32_t i = 0; i < count && at < t.size(); ++i) {
    std::size_t length = 0, body = 0;
    int format = -1;
    if (apple) {
      const auto len = t.u32(at);
      const auto coverage = t.u16(at + 4);
      if (!len || !coverage) break;
      length = *len;
      format = *coverage & 0xFF;
      body = at + 8;
    } else {
      const auto len = t.u16(at + 2), coverage = t.u16(at + 4);
      if (!len || !coverage) break;
      length = *len;
      format = *coverage >> 8;
      body = at + 6;
    }
    if (length < (apple ? 8u : 6u)) break;
    const std::size_t end = std::min(t.size(), at + length);
    if (const auto v = kern_subtable_value(t, at, body, end, format, left, right)) return v;
    at += length;
  }
  return std::nullopt;
}

}  // namespace

// ---- BASE -----------------------------------------------------------------------------------

std::optional<std::int32_t> base_table_baseline(std::span<const std::uint8_t> base, std::uint32_t tag) {
  const TableReader t(base);
  const auto axis_offset = t.u16(4);
  if (!axis_offset || *axis_offset == 0) return std::nullopt;
  const std::size_t axis = *axis_offset;
  const auto tags_offset = t.u16(axis), scripts_offset = t.u16(axis + 2);
  if (!tags_offset || !scripts_offset || *tags_offset == 0 || *scripts_offset == 0) return std::nullopt;
  // The tag list: where the baseline asked for and the alphabetic one stand in every
  // script's values.
  const std::size_t tags = axis + *tags_offset;
  const auto tag_count = t.u16(tags);
  if (!tag_count) return std::nullopt;
  std::optional<std::size_t> wanted, roman;
  constexpr std::uint32_t kRoman = font_tag('r', 'o', 'm', 'n');
  for (std::size_t i = 0; i < *tag_count; ++i) {
    const auto name = t.u32(tags + 2 + 4 * i);
    if (!name) return std::nullopt;
    if (*name == tag) wanted = i;
    if (*name == kRoman) roman = i;
  }
  if (!wanted) return std::nullopt;
  const std::size_t scripts = axis + *scripts_offset;
  const auto script_count = t.u16(scripts);
  if (!script_count || *script_count == 0) return std::nullopt;
  std::optional<std::size_t> chosen;
  for (const std::uint32_t script : {font_tag('D', 'F', 'L', 'T'), font_tag('l', 'a', 't', 'n')}) {
    for (std::size_t i = 0; i < *script_count && !chosen; ++i)
      if (t.u32(scripts + 2 + 6 * i) == script) chosen = i;
    if (chosen) break;
  }
  const auto script_offset = t.u16(scripts + 2 + 6 * chosen.value_or(0) + 4);
  if (!script_offset) return std::nullopt;
  const std::size_t script = scripts + *script_offset;
  const auto values_offset = t.u16(script);
  if (!values_offset || *values_offset == 0) return std::nullopt;
  const std::size_t values = script + *values_offset;
  const auto coord_count = t.u16(values + 2);
  // Every BaseCoord format starts with its format and the coordinate.
  const auto coordinate = [&](std::size_t index) -> std::optional<std::int32_t> {
    if (!coord_count || index >= *coord_count) return std::nullopt;
    const auto offset = t.u16(values + 4 + 2 * index);
    if (!offset || *offset == 0) return std::nullopt;
    const auto format = t.u16(values + *offset);
    const auto value = t.u16(values + *offset + 2);
    if (!format || *format < 1 || *format > 3 || !value) return std::nullopt;
    return static_cast<std::int16_t>(*value);
  };
  const auto at = coordinate(*wanted);
  if (!at) return std::nullopt;
  return *at - (roman ? coordinate(*roman).value_or(0) : 0);
}

// ---- Metrics --------------------------------------------------------------------------------

float face_scale(const LoadedFont& face, float layout_size) {
  return layout_size / static_cast<float>(static_cast<int>(face.ascender) - static_cast<int>(face.descender));
}

FaceLineMetrics face_line_metrics(const LoadedFont& face, TextEngine engine, float layout_size) {
  const float scale = face_scale(face, layout_size);
  if (engine != TextEngine::Classic && usable_typo_metrics(face)) {
    const float gap = face.os2_length >= 74 ? face.typo_line_gap : 0.0f;
    return {face.typo_ascender * scale, face.typo_descender * scale, gap * scale};
  }
  return {face.ascender * scale, face.descender * scale, face.line_gap * scale};
}

float default_text_size_for_face(const LoadedFont& face) {
  const int extent = static_cast<int>(face.ascender) - static_cast<int>(face.descender);
  if (face.units_per_em == 0 || extent <= 0) return 24.0f;
  return 24.0f * static_cast<float>(extent) / static_cast<float>(face.units_per_em);
}

float typo_metrics_overhang(const LoadedFont& face, TextEngine engine, float layout_size) {
  if (engine == TextEngine::Classic || !usable_typo_metrics(face)) return 0.0f;
  const int over = std::max({face.ascender - face.typo_ascender, face.typo_descender - face.descender, 0});
  const float size = std::isnan(layout_size) ? 1.0f : std::max(layout_size, 1.0f);
  return static_cast<float>(over) * size /
         static_cast<float>(static_cast<int>(face.ascender) - static_cast<int>(face.descender));
}

// ---- Kerning --------------------------------------------------------------------------------

GposKernPairs collect_gpos_kern_pairs(std::vector<std::uint8_t> gpos, std::vector<std::uint8_t> kern) {
  GposKernPairs out;
  out.subtables = gpos_kern_subtables(TableReader(gpos));
  out.gpos = std::move(gpos);
  out.kern = std::move(kern);
  return out;
}

GposKernPairs collect_gpos_kern_pairs(const LoadedFont& face) {
  return collect_gpos_kern_pairs(face.table(font_tag('G', 'P', 'O', 'S')), face.table(font_tag('k', 'e', 'r', 'n')));
}

std::int32_t pair_kerning_units(const GposKernPairs& pairs, std::uint16_t left, std::uint16_t right) {
  const TableReader gpos(pairs.gpos);
  for (const std::uint32_t sub : pairs.subtables)
    if (const auto v = pair_pos_value(gpos, sub, left, right)) return *v;
  return legacy_kern_value(TableReader(pairs.kern), left, right).value_or(0);
}

float pair_kerning(const GposKernPairs& pairs, const LoadedFont& face, std::uint16_t left, std::uint16_t right,
                   float layout_size) {
  const std::int32_t units = pair_kerning_units(pairs, left, right);
  return units == 0 ? 0.0f : static_cast<float>(units) * face_scale(face, layout_size);
}

float measure_text_advance(std::string_view text, const LoadedFont& face, float layout_size, bool kerning,
                           const GposKernPairs& pairs, float tracking, KerningState& state) {
  const float scale = face_scale(face, layout_size);
  float sum = 0.0f;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Decoded d = decode_utf8_at(text, i);
    i += d.len;
    const std::uint32_t id = face.glyph_index(d.c);
    const std::uint16_t glyph = id > 0xFFFF ? 0 : static_cast<std::uint16_t>(id);
    if (kerning && state.has_previous) sum += pair_kerning(pairs, face, state.previous, glyph, layout_size);
    sum += static_cast<float>(face.advance_units(glyph)) * scale + tracking;
    state = {true, glyph};
  }
  return sum;
}

}  // namespace quoril
