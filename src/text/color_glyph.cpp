#include "text/color_glyph.h"

namespace quoril {

namespace {

// Big-endian reads that answer none past the end.
struct Bytes {
  std::span<const std::uint8_t> b;
  std::optional<std::uint32_t> u8(std::size_t at) const {
    if (at >= b.size()) return std::nullopt;
    return b[at];
  }
  std::optional<int> i8(std::size_t at) const {
    if (at >= b.size()) return std::nullopt;
    return int(std::int8_t(b[at]));
  }
  std::optional<std::uint32_t> u16(std::size_t at) const {
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return std::uint32_t(b[at]) << 8 | b[at + 1];
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
  }
};

struct Metrics {
  int width = 0, height = 0, bearing_x = 0, bearing_y = 0;
};

// Small and big glyph metrics start alike: height, width, then the horizontal bearings.
std::optional<Metrics> read_metrics(const Bytes& t, std::size_t at) {
  const auto height = t.u8(at), width = t.u8(at + 1);
  const auto bx = t.i8(at + 2), by = t.i8(at + 3);
  if (!height || !width || !bx || !by) return std::nullopt;
  return Metrics{int(*width), int(*height), *bx, *by};
}

// Where a glyph's data lies in CBDT (offset and length) and the metrics an index subtable
// gives it (formats 2 and 5), found through one index subtable.
struct Located {
  std::uint64_t offset = 0, length = 0;
  std::uint32_t image_format = 0;
  std::optional<Metrics> metrics;
};

std::optional<Located> locate(const Bytes& cblc, std::size_t subtable, std::uint32_t first, std::uint32_t last,
                              std::uint32_t glyph) {
  const auto index_format = cblc.u16(subtable), image_format = cblc.u16(subtable + 2);
  const auto data = cblc.u32(subtable + 4);
  if (!index_format || !image_format || !data) return std::nullopt;
  const std::size_t body = subtable + 8;
  const std::uint32_t k = glyph - first;
  Located out;
  out.image_format = *image_format;
  switch (*index_format) {
    case 1:
    case 3: {
      // Offsets per glyph from first to one past last, four or two bytes each.
      const std::size_t step = *index_format == 1 ? 4 : 2;
      const auto at = step == 4 ? cblc.u32(body + k * step) : cblc.u16(body + k * step);
      const auto next = step == 4 ? cblc.u32(body + (k + 1) * step) : cblc.u16(body + (k + 1) * step);
      if (!at || !next || *next < *at) return std::nullopt;
      out.offset = std::uint64_t(*data) + *at, out.length = *next - *at;
      return out;
    }
    case 2: {
      // One size for all, with the metrics they share.
      const auto size = cblc.u32(body);
      out.metrics = read_metrics(cblc, body + 4);
      if (!size || !out.metrics) return std::nullopt;
      out.offset = std::uint64_t(*data) + std::uint64_t(*size) * k, out.length = *size;
      return out;
    }
    case 4: {
      // Pairs of glyph and offset for the glyphs present, one more pair ending the last.
      const auto count = cblc.u32(body);
      if (!count || *count > last - first + 1) return std::nullopt;
      for (std::uint32_t i = 0; i < *count; ++i) {
        const auto id = cblc.u16(body + 4 + i * 4);
        if (!id) return std::nullopt;
        if (*id != glyph) continue;
        const auto at = cblc.u16(body + 4 + i * 4 + 2), next = cblc.u16(body + 4 + (i + 1) * 4 + 2);
        if (!at || !next || *next < *at) return std::nullopt;
        out.offset = std::uint64_t(*data) + *at, out.length = *next - *at;
        return out;
      }
      return std::nullopt;
    }
    case 5: {
      // One size for the glyphs listed, in their order.
      const auto size = cblc.u32(body);
      out.metrics = read_metrics(cblc, body + 4);
      const auto count = cblc.u32(body + 12);
      if (!size || !out.metrics || !count || *count > last - first + 1) return std::nullopt;
      for (std::uint32_t i = 0; i < *count; ++i) {
        const auto id = cblc.u16(body + 16 + i * 2);
        if (!id) return std::nullopt;
        if (*id != glyph) continue;
        out.offset = std::uint64_t(*data) + std::uint64_t(*size) * i, out.length = *size;
        return out;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// The PNG picture of glyph data in CBDT: formats 17 (small metrics), 18 (big metrics) and
// 19 (metrics from the index).
std::optional<ColorGlyphPicture> picture(std::span<const std::uint8_t> cbdt, const Located& where) {
  if (where.offset > cbdt.size() || where.length > cbdt.size() - where.offset) return std::nullopt;
  const Bytes d{cbdt.subspan(std::size_t(where.offset), std::size_t(where.length))};
  std::optional<Metrics> metrics;
  std::size_t header = 0;
  if (where.image_format == 17) metrics = read_metrics(d, 0), header = 5;
  else if (where.image_format == 18) metrics = read_metrics(d, 0), header = 8;
  else if (where.image_format == 19) metrics = where.metrics;
  else return std::nullopt;
  const auto length = d.u32(header);
  if (!metrics || !length || *length > d.b.size() - header - 4 || metrics->width == 0 || metrics->height == 0)
    return std::nullopt;
  ColorGlyphPicture out;
  out.png = d.b.subspan(header + 4, *length);
  out.width = metrics->width, out.height = metrics->height;
  out.bearing_x = metrics->bearing_x, out.bearing_y = metrics->bearing_y;
  return out;
}

}  // namespace

std::optional<ColorGlyphPicture> color_glyph_picture(std::span<const std::uint8_t> cblc,
                                                     std::span<const std::uint8_t> cbdt, std::uint32_t glyph) {
  const Bytes t{cblc};
  const auto strikes = t.u32(4);
  if (!strikes || *strikes > kColorGlyphStrikesMax) return std::nullopt;
  std::optional<ColorGlyphPicture> best;
  for (std::uint32_t s = 0; s < *strikes; ++s) {
    const std::size_t size = 8 + std::size_t(s) * 48;
    const auto array = t.u32(size), subtables = t.u32(size + 8);
    const auto start = t.u16(size + 40), end = t.u16(size + 42);
    const auto ppem = t.u8(size + 45);
    if (!array || !subtables || !start || !end || !ppem || *subtables > kColorGlyphSubtablesMax) return std::nullopt;
    if (glyph < *start || glyph > *end || *ppem == 0 || (best && best->ppem >= int(*ppem))) continue;
    for (std::uint32_t i = 0; i < *subtables; ++i) {
      const std::size_t entry = std::size_t(*array) + std::size_t(i) * 8;
      const auto first = t.u16(entry), last = t.u16(entry + 2), offset = t.u32(entry + 4);
      if (!first || !last || !offset) return std::nullopt;
      if (glyph < *first || glyph > *last) continue;
      const auto where = locate(t, std::size_t(*array) + *offset, *first, *last, glyph);
      if (!where) break;
      if (auto found = picture(cbdt, *where)) {
        found->ppem = int(*ppem);
        best = found;
      }
      break;
    }
  }
  return best;
}

}  // namespace quoril
