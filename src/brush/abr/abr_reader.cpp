// The two ABR layouts: the records of versions 1 and 2 and the sections of versions 6, 7
// and 10 ("samp" tips, "patt" patterns, "desc" brush settings), and the pairing of the
// settings with their tips.
//
//   1. versions 1 and 2
//   2. "samp": the header search
//   3. "patt"
//   4. "desc": the descriptor keys
//   5. pairing
#include "brush/abr/abr_reader.h"

#include "common/unicode_text.h"
#include "common/utf8_encode.h"
#include "common/utf8_lossy.h"
#include "descriptor/action_descriptor.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace quoril {

namespace {

// Walks the records or tagged sections of an ABR file and gathers its sampled tips as AbrBrush
// values. read_abr_records handles the record layout, where a tip carries its own name and
// spacing. read_abr_sections collects tips, patterns and descriptors first and joins them by
// normalized identifier at the end, so the sections may come in any order. Item readers work on
// limited copies of the cursor, and the outer loop then seeks to the item's declared end, whatever
// was consumed. Item faults go through item_fault, which counts and skips them until the shared
// AbrBudget reports a limit hit.
std::size_t saturating_end(std::size_t pos, std::uint64_t length) {
  // The first test below catches 64-bit wrap, the second a size_t narrower than 64 bits. The
  // result may still lie past the file, so callers cut it to their range or let seek_to refuse it.
  const std::uint64_t end = std::uint64_t{pos} + length;
  return end < pos || end > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(end);
}

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. Values too close to the maximum stick
// there instead of wrapping to 0.
std::uint64_t round_up4(std::uint64_t v) { return v > UINT64_MAX - 3 ? UINT64_MAX : (v + 3) & ~std::uint64_t{3}; }

// White space of the decoded characters: the bytes 0x85 and 0xA0 alone are the tails of
// letters such as "à" or "ぅ", never spaces.
std::string trimmed_name(std::string_view text) { return std::string(trim_white_space(text)); }

// An item fault: skipped unless a budget limit was hit, then fatal.
std::expected<void, std::string> item_fault(AbrBudget& budget, std::string text) {
  if (budget.limit_hit) return std::unexpected(std::move(text));
  ++budget.skipped_items;
  return {};
}

// ---------------------------------------------------------------------------------------
// 1. Versions 1 and 2

std::expected<std::optional<AbrBrush>, std::string> read_sampled_record(AbrReader r, bool version2,
                                                                        std::size_t number,
                                                                        AbrBudget& budget) {
  // The first four bytes of the record are passed over unused.
  if (auto v = r.read_u32(); !v) return std::unexpected(v.error());
  auto spacing_percent = r.read_u16();
  if (!spacing_percent) return std::unexpected(spacing_percent.error());
  // The fallback name uses the record's position in the file, so skipped records leave gaps in the
  // numbering.
  std::string name = fmt::format("ABR {}", number);
  if (version2) {
    auto units = r.read_u32();
    if (!units) return std::unexpected(units.error());
    if (*units > 1024) {
      // A name of more than 1024 units is passed over and the fallback name stays. The skip is cut
      // to the bytes left, so a wild count does not fail here but at the next field.
      const std::uint64_t skip = std::min<std::uint64_t>(std::uint64_t{*units} * 2, r.left());
      if (auto s = r.take_bytes(skip); !s) return std::unexpected(s.error());
    } else {
      std::string text;
      for (std::uint32_t i = 0; i < *units; ++i) {
        auto u = r.read_u16();
        if (!u) return std::unexpected(u.error());
        // Units are converted one at a time, so surrogate halves, which have no UTF-8 form of
        // their own, are dropped along with zeros.
        if (*u == 0 || (*u >= 0xD800 && *u <= 0xDFFF)) continue;
        append_utf8(text, *u);
      }
      text = trimmed_name(text);
      // A name of nothing but white space trims to empty and leaves the fallback in place.
      if (!text.empty()) name = std::move(text);
    }
  }
  if (auto s = r.take_bytes(1 + 4 * 2); !s) return std::unexpected(s.error());
  // In file order: top, left, bottom, right.
  std::int32_t bounds[4];
  for (auto& b : bounds) {
    auto v = r.read_i32();
    if (!v) return std::unexpected(v.error());
    b = *v;
  }
  auto depth = r.read_u16();
  if (!depth) return std::unexpected(depth.error());
  auto compression = r.read_u8();
  if (!compression) return std::unexpected(compression.error());
  auto brush = decode_abr_bitmap(r, bounds[0], bounds[1], bounds[2], bounds[3], *depth, *compression,
                                 std::move(name), budget);
  // Errors and empty results pass through unchanged; there is no brush to give a spacing to.
  // Otherwise percent becomes a fraction held in 0.01..10: 25 gives 0.25, 0 gives 0.01 and 5000
  // gives 10.
  if (!brush || !*brush) return brush;
  (*brush)->spacing = std::clamp(*spacing_percent / 100.0f, 0.01f, 10.0f);
  return brush;
}

}  // namespace

std::expected<std::vector<AbrBrush>, std::string> read_abr_records(AbrReader reader, AbrBudget& budget) {
  const std::size_t file_len = reader.end();
  // A copy reads the header; `reader` itself is placed after the two 16-bit fields by the seek
  // below.
  AbrReader head = reader;
  auto version = head.read_u16();
  if (!version) return std::unexpected(version.error());
  auto declared = head.read_u16();
  if (!declared) return std::unexpected(declared.error());
  const bool version2 = *version == 2;
  // A record takes at least 6 bytes (type and length) after the 4-byte header, which bounds the
  // declared count: a 40-byte file can hold at most 6 records.
  const std::size_t count = std::min<std::size_t>(*declared, file_len >= 4 ? (file_len - 4) / 6 : 0);
  if (auto s = reader.seek_to(4); !s) return std::unexpected(s.error());
  std::vector<AbrBrush> out;
  for (std::size_t number = 1; number <= count; ++number) {
    auto type = reader.read_u16();
    if (!type) return std::unexpected(type.error());
    auto length = reader.read_u32();
    if (!length) return std::unexpected(length.error());
    const std::size_t record_end = saturating_end(reader.position(), *length);
    // Records of other types are stepped over by their length and are not counted as skipped
    // items.
    if (*type == 2) {
      auto brush = read_sampled_record(reader.limited(record_end), version2, number, budget);
      if (!brush) {
        // A damaged record is counted and the loop goes on; once a budget limit was hit,
        // item_fault hands the error back and the import ends.
        if (auto f = item_fault(budget, brush.error()); !f) return std::unexpected(f.error());
      } else if (*brush) {
        out.push_back(std::move(**brush));
      }
    }
    // Starts the next record at the declared end, however much was decoded. A length that runs
    // past the file is an error for the whole list.
    if (auto s = reader.seek_to(record_end); !s) return std::unexpected(s.error());
  }
  return out;
}

namespace {

// ---------------------------------------------------------------------------------------
// 2. "samp"

bool is_hex(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Looks in the first 128 bytes for a 36-character identifier of the form 8-4-4-4-12 and returns it
// normalized, or an empty string when there is none.
std::string find_identifier(std::span<const std::uint8_t> rec) {
  const std::size_t window = std::min<std::size_t>(rec.size(), 128);
  for (std::size_t o = 0; o + 36 <= window; ++o) {
    bool ok = true;
    for (std::size_t k = 0; k < 36 && ok; ++k) {
      const std::uint8_t c = rec[o + k];
      ok = (k == 8 || k == 13 || k == 18 || k == 23) ? c == '-' : is_hex(c);
    }
    if (ok) return normalize_abr_id(std::string_view(reinterpret_cast<const char*>(rec.data() + o), 36));
  }
  return {};
}

// No bounds check: the caller guarantees that b[o] to b[o + 3] exist.
std::int32_t be_i32(std::span<const std::uint8_t> b, std::size_t o) {
  return static_cast<std::int32_t>((std::uint32_t{b[o]} << 24) | (std::uint32_t{b[o + 1]} << 16) |
                                   (std::uint32_t{b[o + 2]} << 8) | b[o + 3]);
}
std::uint32_t be_u16(std::span<const std::uint8_t> b, std::size_t o) { return (std::uint32_t{b[o]} << 8) | b[o + 1]; }

// The offset (within `rec`) of the first plausible bitmap header, if any.
std::optional<std::size_t> find_bitmap_header(std::span<const std::uint8_t> rec, AbrBudget& budget) {
  // A header takes 19 bytes: four 32-bit bounds, a 16-bit depth and a compression byte. One more
  // byte is required so that some pixel data can follow.
  if (rec.size() < 20) return std::nullopt;
  for (std::size_t o = 0; o <= rec.size() - 20; ++o) {
    // Tested first because it rejects most offsets cheaply: the depth at +16 must be 8 and the
    // compression at +18 must be 0 or 1.
    if (be_u16(rec, o + 16) != 8 || rec[o + 18] > 1) continue;
    // Held in 64 bits so that the differences and the area below cannot overflow.
    const std::int64_t top = be_i32(rec, o), left = be_i32(rec, o + 4);
    const std::int64_t bottom = be_i32(rec, o + 8), right = be_i32(rec, o + 12);
    if (top < 0 || left < 0 || right <= left || bottom <= top) continue;
    const std::int64_t w = right - left, h = bottom - top;
    if (w > kAbrSearchSideLimit || h > kAbrSearchSideLimit) continue;
    const std::uint64_t after = rec.size() - (o + 19);
    if (rec[o + 18] == 0) {
      // Raw pixels must fit into the rest of the record: a 30 x 20 header needs 600 bytes after
      // it.
      if (static_cast<std::uint64_t>(w * h) <= after) return o;
      continue;
    }
    if (static_cast<std::uint64_t>(2 * h) > after) continue;
    // Adding up row lengths at every candidate offset could make the search very slow, so the rows
    // are counted across the import. Past the limit, the search gives up and reports no header.
    if (budget.scanned_rows > kAbrScannedRowLimit) return std::nullopt;
    budget.scanned_rows += static_cast<std::uint64_t>(h);
    std::uint64_t sum = 0;
    for (std::int64_t y = 0; y < h; ++y) sum += be_u16(rec, o + 19 + 2 * static_cast<std::size_t>(y));
    // The row table and the packed rows it announces may overrun the record by up to 4 bytes.
    // read_samp therefore lets the decoder read up to the section's end, not the record's.
    if (o + 19 + static_cast<std::uint64_t>(2 * h) + sum <= rec.size() + 4) return o;
  }
  return std::nullopt;
}

std::expected<void, std::string> read_samp(AbrReader& r, std::size_t section_end, std::vector<AbrBrush>& tips,
                                           AbrBudget& budget) {
  std::size_t number = 0;
  while (r.position() + 4 <= section_end) {
    auto length = r.read_u32();
    if (!length) return std::unexpected(length.error());
    // A zero length ends the list, even if the section has bytes left.
    if (*length == 0) break;
    // Counts every entry, including those that yield no tip, so a fallback name tells the entry's
    // place in the section.
    ++number;
    const std::size_t start = r.position();
    // Entries are padded to 4 bytes; the padded end is cut to the section and to the reader, so
    // the subspan below stays in range.
    const std::size_t end = std::min({saturating_end(start, round_up4(*length)), section_end, r.end()});
    const auto rec = r.bytes().subspan(start, end - start);
    std::string identifier = find_identifier(rec);
    if (const auto o = find_bitmap_header(rec, budget)) {
      // The seek cannot fail, since the header offset lies inside `rec`, which ends within the
      // section.
      AbrReader b = r.limited(section_end);
      (void)b.seek_to(start + *o);
      std::int32_t bounds[4]{};
      for (auto& v : bounds) v = *b.read_i32();  // the search saw these bytes
      const std::uint16_t depth = *b.read_u16();
      const std::uint8_t compression = *b.read_u8();
      auto brush = decode_abr_bitmap(b, bounds[0], bounds[1], bounds[2], bounds[3], depth, compression,
                                     fmt::format("ABR {}", number), budget);
      if (!brush) {
        if (auto f = item_fault(budget, brush.error()); !f) return f;
      } else if (*brush) {
        (*brush)->identifier = std::move(identifier);
        tips.push_back(std::move(**brush));
      }
    }
    // Checked after each entry, so the list stops growing one tip past the limit, and this fault
    // is fatal, not a skipped item.
    if (tips.size() > kAbrSampledTipLimit)
      return std::unexpected(fmt::format(
          "the file declares more than {} brushes, which is more than any real brush pack holds", kAbrSampledTipLimit));
    if (auto s = r.seek_to(end); !s) return s;
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// 3. "patt"

struct Pattern {
  // Normalized, and the key under which descriptors find the pattern; read_patt drops a pattern
  // whose identifier is empty.
  std::string identifier;
  AbrPlane plane;
};

// Takes the reader by value, already limited to one pattern, and returns the first channel that
// holds data as a single 8-bit plane. Later channels are not read.
std::expected<Pattern, std::string> read_pattern(AbrReader p, AbrBudget& budget) {
  if (auto s = p.take_bytes(8); !s) return std::unexpected(s.error());
  // Height comes before width here.
  auto height = p.read_u16();
  if (!height) return std::unexpected(height.error());
  auto width = p.read_u16();
  if (!width) return std::unexpected(width.error());
  auto units = p.read_u32();
  if (!units) return std::unexpected(units.error());
  // Bounds the name length before the skip; the name itself is not kept.
  if (*units > 1'000'000) return std::unexpected("unicode string too long");
  if (auto s = p.take_bytes(std::uint64_t{*units} * 2); !s) return std::unexpected(s.error());
  auto id_len = p.read_u8();
  if (!id_len) return std::unexpected(id_len.error());
  auto id_bytes = p.take_bytes(*id_len);
  if (!id_bytes) return std::unexpected(id_bytes.error());
  Pattern out;
  out.identifier = normalize_abr_id(utf8_lossy(*id_bytes));
  if (*height < 1 || *height > kAbrSearchSideLimit || *width < 1 || *width > kAbrSearchSideLimit)
    return std::unexpected("implausible pattern size");
  if (auto s = p.take_bytes(7 * 4); !s) return std::unexpected(s.error());
  const std::size_t pattern_end = p.end();
  for (int channel = 0; channel < 8; ++channel) {
    auto written = p.read_u32();
    if (!written) return std::unexpected(written.error());
    auto length = p.read_u32();
    if (!length) return std::unexpected(length.error());
    const std::size_t channel_end = std::min(saturating_end(p.position(), *length), pattern_end);
    // An unwritten or empty channel is passed over by its length, and the next one is tried.
    if (*written == 0 || *length == 0) {
      if (auto s = p.seek_to(channel_end); !s) return std::unexpected(s.error());
      continue;
    }
    // The channel gets its own limit, so its rows cannot run into the next channel.
    AbrReader c = p.limited(channel_end);
    if (auto s = c.take_bytes(4); !s) return std::unexpected(s.error());
    std::int32_t b[4]{};
    for (auto& v : b) {
      auto x = c.read_i32();
      if (!x) return std::unexpected(x.error());
      v = *x;
    }
    if (auto s = c.take_bytes(2); !s) return std::unexpected(s.error());
    auto compression = c.read_u8();
    if (!compression) return std::unexpected(compression.error());
    // Bounds are top, left, bottom, right: 0, 0, 64, 128 give 128 x 64. When a pair is empty or
    // inverted, that side takes the pattern's own size instead.
    const std::int64_t w = b[3] > b[1] ? std::int64_t{b[3]} - b[1] : *width;
    const std::int64_t h = b[2] > b[0] ? std::int64_t{b[2]} - b[0] : *height;
    if (w > kAbrSearchSideLimit || h > kAbrSearchSideLimit) return std::unexpected("implausible channel size");
    const auto cw = static_cast<std::uint32_t>(w), ch = static_cast<std::uint32_t>(h);
    // Charged from the declared size before the plane is allocated, as for sampled tips.
    if (auto charged = charge_decoded_bytes(budget, std::uint64_t{cw} * ch); !charged)
      return std::unexpected(charged.error());
    AbrPlane plane{{}, cw, ch};
    if (*compression == 0) {
      auto raw = c.take_bytes(std::uint64_t{cw} * ch);
      if (!raw) return std::unexpected(raw.error());
      plane.pixels.assign(raw->begin(), raw->end());
    } else {
      auto unpacked = unpack_packbits_rows(c, cw, ch);
      if (!unpacked) return std::unexpected(unpacked.error());
      plane.pixels = std::move(*unpacked);
    }
    auto fitted = fit_abr_pattern(std::move(plane));
    if (!fitted) return std::unexpected(fitted.error());
    out.plane = std::move(*fitted);
    return out;
  }
  return std::unexpected("no channel data");
}

std::expected<void, std::string> read_patt(AbrReader& r, std::size_t section_end,
                                           std::unordered_map<std::string, AbrPlane>& patterns, AbrBudget& budget) {
  while (r.position() + 4 <= section_end) {
    auto length = r.read_u32();
    if (!length) return std::unexpected(length.error());
    if (*length == 0) break;
    // The padded end is cut to the section, so a last pattern without its padding still reads.
    const std::size_t end = std::min(saturating_end(r.position(), round_up4(*length)), section_end);
    auto pattern = read_pattern(r.limited(end), budget);
    if (!pattern) {
      if (auto f = item_fault(budget, pattern.error()); !f) return f;
    } else if (!pattern->identifier.empty()) {
      // Charged after the plane was fitted, so the reduced size counts. A refusal here ends the
      // import directly without passing through item_fault.
      if (auto charged = charge_tip_bytes(budget, pattern->plane.pixels.size()); !charged) return charged;
      // A later pattern with the same identifier replaces the earlier one.
      patterns[pattern->identifier] = std::move(pattern->plane);
    }
    if (auto s = r.seek_to(end); !s) return s;
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// 4. "desc"

struct BrushDescriptor {
  std::string name;
  // Normalized like the identifiers of the tips, whose queues it is looked up in.
  std::string tip_identifier;
  // Unset when the brush has no texture switched on or none with an identifier; the dual
  // identifier below works the same way.
  std::optional<std::string> texture_identifier;
  std::optional<std::string> dual_identifier;
  // Spacing is a fraction (25 percent is 0.25), while the diameter keeps the number stored in the
  // file.
  std::optional<float> spacing, diameter;
  // Hue, saturation and brightness as fractions, set when the brush has color dynamics switched
  // on.
  std::optional<std::array<float, 3>> color_jitter;
  // Fractions with 1 as the default; pair_descriptors clamps them before use.
  float texture_scale = 1.0f, texture_depth = 1.0f;
  bool scatter = false, wet_edges = false;
};

bool is_number(const DescriptorValue& v) {
  return v.type == DescriptorType::Long || v.type == DescriptorType::Double || v.type == DescriptorType::Unit;
}
bool is_object(const DescriptorValue& v) { return v.type == DescriptorType::Object; }

using Match = bool (*)(const DescriptorValue&);

// Depth-first, stored order, through nested objects and lists of objects; first match wins.
const DescriptorValue* find_anywhere(const ActionDescriptor& d, const std::vector<std::uint32_t>& roots,
                                     std::string_view key, Match match) {
  // Filled in reverse so that the first root is on top of the stack; children are pushed in
  // reverse for the same reason, which keeps the stored order.
  std::vector<std::uint32_t> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    const DescriptorValue& v = d.nodes[stack.back()];
    stack.pop_back();
    // A node whose key fits but whose type does not is no match, and the search still goes down
    // into it.
    if (v.key == key && match(v)) return &v;
    if (v.type == DescriptorType::Object || v.type == DescriptorType::List)
      stack.insert(stack.end(), v.children.rbegin(), v.children.rend());
  }
  return nullptr;
}

// Looks at the listed items alone, not at nested objects, and requires both key and type to fit.
// Used where a nested object could carry the same key.
const DescriptorValue* find_own(const ActionDescriptor& d, const std::vector<std::uint32_t>& items,
                                std::string_view key, DescriptorType type) {
  for (const std::uint32_t i : items)
    if (d.nodes[i].key == key && d.nodes[i].type == type) return &d.nodes[i];
  return nullptr;
}

bool own_flag(const ActionDescriptor& d, const std::vector<std::uint32_t>& items, std::string_view key) {
  const DescriptorValue* v = find_own(d, items, key, DescriptorType::Bool);
  // A missing flag, or one stored as another type, counts as off.
  return v != nullptr && v->flag;
}

std::optional<double> number_anywhere(const ActionDescriptor& d, const std::vector<std::uint32_t>& items,
                                      std::string_view key) {
  const DescriptorValue* v = find_anywhere(d, items, key, is_number);
  return v ? std::optional<double>(v->number) : std::nullopt;
}

bool is_text(const DescriptorValue& v) { return v.type == DescriptorType::Text; }

std::optional<BrushDescriptor> brush_descriptor(const ActionDescriptor& d, const DescriptorValue& brush) {
  const auto& own = brush.children;
  const DescriptorValue* sampled = find_anywhere(d, own, "sampledData", is_text);
  if (sampled == nullptr) return std::nullopt;  // a computed brush
  BrushDescriptor out;
  out.tip_identifier = normalize_abr_id(sampled->text);
  const DescriptorValue* name = find_own(d, own, "Nm  ", DescriptorType::Text);
  // The brush's own name has priority, since nested objects can carry the same key; a nested one
  // is the second choice.
  if (name == nullptr) name = find_anywhere(d, own, "Nm  ", is_text);
  if (name != nullptr) {
    std::string n = name->text;
    std::erase(n, '\0');
    out.name = trimmed_name(n);
  }
  if (const auto v = number_anywhere(d, own, "Spcn")) out.spacing = static_cast<float>(*v / 100.0);
  if (const auto v = number_anywhere(d, own, "Dmtr")) out.diameter = static_cast<float>(*v);
  if (own_flag(d, own, "useColorDynamics")) {
    // Tries two keys in turn and turns percent into a fraction; the fallbacks are already
    // fractions and are not divided.
    const auto pick = [&](std::string_view a, std::string_view b, double fallback) {
      auto v = number_anywhere(d, own, a);
      if (!v) v = number_anywhere(d, own, b);
      return v ? static_cast<float>(*v / 100.0) : static_cast<float>(fallback);
    };
    out.color_jitter = std::array<float, 3>{pick("h   ", "hueJitter", 0.05), pick("Strt", "saturationJitter", 0.15),
                                            pick("Brgh", "brightnessJitter", 0.12)};
  }
  if (own_flag(d, own, "useTexture")) {
    for (const std::uint32_t i : own) {
      const DescriptorValue& t = d.nodes[i];
      if (t.key != "Txtr" || !is_object(t)) continue;
      // An entry without an identifier does not end the loop; a later texture entry may still
      // supply one.
      if (const DescriptorValue* id = find_anywhere(d, t.children, "Idnt", is_text)) {
        out.texture_identifier = normalize_abr_id(id->text);
        break;
      }
    }
  }
  if (const auto v = number_anywhere(d, own, "textureScale")) out.texture_scale = static_cast<float>(*v / 100.0);
  if (const auto v = number_anywhere(d, own, "textureDepth")) out.texture_depth = static_cast<float>(*v / 100.0);
  for (const std::uint32_t i : own) {
    const DescriptorValue& dual = d.nodes[i];
    // The switch sits inside the dual brush object, unlike the texture switch, which belongs to
    // the brush itself.
    if (dual.key != "dualBrush" || !is_object(dual) || !own_flag(d, dual.children, "useDualBrush")) continue;
    if (const DescriptorValue* id = find_anywhere(d, dual.children, "sampledData", is_text)) {
      out.dual_identifier = normalize_abr_id(id->text);
      break;
    }
  }
  out.scatter = own_flag(d, own, "useScatter");
  out.wet_edges = own_flag(d, own, "Wtdg");
  return out;
}

std::vector<BrushDescriptor> read_desc(std::span<const std::uint8_t> bytes) {
  std::vector<BrushDescriptor> out;
  const auto desc = read_versioned_descriptor(bytes);
  // An unreadable descriptor gives an empty list, not an error; pairing then returns the tips as
  // they were read.
  if (!desc) return out;
  const DescriptorValue* list = nullptr;
  for (const std::uint32_t i : desc->items)
    if (desc->nodes[i].key == "Brsh" && desc->nodes[i].type == DescriptorType::List) {
      list = &desc->nodes[i];
      break;
    }
  if (list == nullptr) return out;
  for (const std::uint32_t i : list->children) {
    const DescriptorValue& v = desc->nodes[i];
    if (!is_object(v)) continue;
    // Computed brushes yield nothing and are left out, so the list can be shorter than the one in
    // the file.
    if (auto b = brush_descriptor(*desc, v)) out.push_back(std::move(*b));
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// 5. Pairing

std::expected<std::vector<AbrBrush>, std::string> pair_descriptors(std::vector<AbrBrush> tips,
                                                                   const std::vector<BrushDescriptor>& descs,
                                                                   std::unordered_map<std::string, AbrPlane> patterns,
                                                                   AbrBudget& budget) {
  // Without settings, the tips keep their own names and order.
  if (descs.empty()) return tips;
  // Every tip named as a dual tip is copied once, whatever the number of descriptors naming it.
  std::unordered_set<std::string> dual_ids;
  for (const BrushDescriptor& d : descs)
    if (d.dual_identifier) dual_ids.insert(*d.dual_identifier);
  std::unordered_map<std::string, AbrPlane> duals;
  for (const AbrBrush& t : tips)
    if (dual_ids.contains(t.identifier)) {
      if (auto c = charge_tip_bytes(budget, t.tip.size()); !c) return std::unexpected(c.error());
      // When several tips share the identifier, the last one stays, and each copy has been
      // charged.
      duals[t.identifier] = AbrPlane{t.tip, t.tip_size[0], t.tip_size[1]};
    }
  std::unordered_map<std::string, std::size_t> texture_uses;
  // Counts how many descriptors name each pattern, so that the last use can take the plane over
  // instead of copying it.
  for (const BrushDescriptor& d : descs)
    if (d.texture_identifier) ++texture_uses[*d.texture_identifier];
  std::unordered_map<std::string, std::deque<std::size_t>> queues;
  // Tips that share an identifier queue up in file order, and each descriptor takes the next one.
  for (std::size_t i = 0; i < tips.size(); ++i) queues[tips[i].identifier].push_back(i);
  std::vector<AbrBrush> out;
  for (const BrushDescriptor& d : descs) {
    auto q = queues.find(d.tip_identifier);
    // A descriptor whose tip is absent or already used up is dropped without an error.
    if (q == queues.end() || q->second.empty()) continue;
    // Copied, not moved, because `tips` must stay whole for the fallback return at the end.
    AbrBrush b = tips[q->second.front()];
    q->second.pop_front();
    if (!d.name.empty()) b.name = d.name;
    b.spacing = d.spacing;
    b.diameter = d.diameter;
    b.color_jitter = d.color_jitter;
    b.scatter = d.scatter;
    b.wet_edges = d.wet_edges;
    if (d.texture_identifier) {
      if (auto p = patterns.find(*d.texture_identifier); p != patterns.end()) {
        std::size_t& uses = texture_uses[*d.texture_identifier];
        AbrBrush::Texture tex;
        tex.scale = std::clamp(d.texture_scale, 0.05f, 10.0f);
        tex.depth = std::clamp(d.texture_depth, 0.0f, 1.0f);
        // With two descriptors for one pattern, the first copies the plane (uses 2 to 1) and the
        // second moves it out. Descriptors dropped above were counted too, so the plane may be
        // copied each time, but it is not moved out too early.
        if (uses <= 1) {
          tex.plane = std::move(p->second);
          patterns.erase(p);
        } else {
          if (auto c = charge_tip_bytes(budget, p->second.pixels.size()); !c) return std::unexpected(c.error());
          tex.plane = p->second;
        }
        if (uses > 0) --uses;
        b.texture = std::move(tex);
      }
    }
    if (d.dual_identifier) {
      if (auto t = duals.find(*d.dual_identifier); t != duals.end()) {
        // Each brush gets its own copy of the dual tip, so every copy is charged on top of the one
        // held in `duals`.
        if (auto c = charge_tip_bytes(budget, t->second.pixels.size()); !c) return std::unexpected(c.error());
        b.dual_tip = t->second;
      }
    }
    out.push_back(std::move(b));
  }
  // If no descriptor found its tip, the plain tips are returned. Once a single pair exists, tips
  // without a descriptor are left out.
  if (out.empty()) return tips;
  return out;
}

}  // namespace

std::expected<std::vector<AbrBrush>, std::string> read_abr_sections(AbrReader reader, AbrBudget& budget) {
  std::vector<AbrBrush> tips;
  std::unordered_map<std::string, AbrPlane> patterns;
  std::vector<BrushDescriptor> descs;
  // 12 bytes are the section header: signature, key and length, 4 bytes each. A shorter rest is
  // ignored.
  while (reader.left() >= 12) {
    auto signature = reader.read_tag();
    if (!signature) return std::unexpected(signature.error());
    // A foreign signature ends the walk without an error, and the sections read so far are still
    // used.
    if (std::string_view(signature->data(), 4) != "8BIM") break;
    auto key = reader.read_tag();
    if (!key) return std::unexpected(key.error());
    auto length = reader.read_u32();
    if (!length) return std::unexpected(length.error());
    const std::size_t section_end = std::min(saturating_end(reader.position(), *length), reader.end());
    const std::string_view k(key->data(), 4);
    if (k == "samp") {
      if (auto s = read_samp(reader, section_end, tips, budget); !s) return std::unexpected(s.error());
    } else if (k == "patt") {
      if (auto s = read_patt(reader, section_end, patterns, budget); !s) return std::unexpected(s.error());
    } else if (k == "desc") {
      // Tips and patterns accumulate over repeated sections, but a later "desc" section replaces
      // the earlier settings.
      descs = read_desc(reader.bytes().subspan(reader.position(), section_end - reader.position()));
    }
    // Goes to the section's end whatever its reader consumed; this also steps over sections with
    // other keys.
    if (auto s = reader.seek_to(section_end); !s) return std::unexpected(s.error());
  }
  // Runs after the walk, since settings may refer to tips or patterns stored in later sections.
  return pair_descriptors(std::move(tips), descs, std::move(patterns), budget);
}

}  // namespace quoril
