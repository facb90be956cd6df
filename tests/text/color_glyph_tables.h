// Small CBLC and CBDT tables written byte by byte, for the colour glyph reader's tests and
// its fuzz target's seeds: one strike of glyphs 5 to 7 through one index subtable of the
// format asked for, each glyph's data a picture in the image format asked for.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quoril::test {

inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 8)), out.push_back(std::uint8_t(v));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v >> 16), put16(out, v & 0xFFFF);
}

// The stand-in "PNG" of glyph g: its bytes only need to come back as they went in.
inline std::string color_glyph_test_png(std::uint32_t glyph) { return "png of glyph " + std::to_string(glyph); }

struct ColorGlyphTables {
  std::vector<std::uint8_t> cblc, cbdt;
};

// Glyph g's metrics: width 10 + g, height 20 + g, bearings 1 and 18 (formats 2, 5 and 19 share
// glyph 5's). Index format 4 and 5 list glyphs 5 and 7 only; 6 is absent there.
inline ColorGlyphTables color_glyph_test_tables(std::uint32_t index_format, std::uint32_t image_format,
                                                std::uint8_t ppem = 109) {
  constexpr std::uint32_t first = 5, last = 7;
  const bool shared = index_format == 2 || index_format == 5;
  const std::vector<std::uint32_t> present =
      index_format == 4 || index_format == 5 ? std::vector<std::uint32_t>{5, 7} : std::vector<std::uint32_t>{5, 6, 7};
  ColorGlyphTables t;
  put32(t.cbdt, 0x00030000);  // version
  std::vector<std::uint32_t> offsets;  // of each present glyph's data, from the subtable's image data start
  const std::uint32_t data_start = std::uint32_t(t.cbdt.size());
  // Glyphs of one size for formats 2 and 5: each picture padded to the longest.
  std::size_t longest = 0;
  for (std::uint32_t g : present) longest = std::max(longest, color_glyph_test_png(g).size());
  for (std::uint32_t g : present) {
    offsets.push_back(std::uint32_t(t.cbdt.size()) - data_start);
    const std::uint32_t metric = shared ? first : g;
    std::string png = color_glyph_test_png(g);
    if (shared) png.resize(longest, ' ');
    if (image_format == 17) {
      t.cbdt.insert(t.cbdt.end(), {std::uint8_t(20 + metric), std::uint8_t(10 + metric), 1, 18, 30});
    } else if (image_format == 18) {
      t.cbdt.insert(t.cbdt.end(), {std::uint8_t(20 + metric), std::uint8_t(10 + metric), 1, 18, 30, 0, 0, 30});
    }
    put32(t.cbdt, std::uint32_t(png.size()));
    t.cbdt.insert(t.cbdt.end(), png.begin(), png.end());
  }
  const std::uint32_t size = offsets.size() > 1 ? offsets[1] - offsets[0] : 0;
  offsets.push_back(std::uint32_t(t.cbdt.size()) - data_start);

  // CBLC: header, one strike, its subtable array of one entry, the subtable.
  put32(t.cblc, 0x00030000);
  put32(t.cblc, 1);
  const std::uint32_t array_at = 8 + 48;
  put32(t.cblc, array_at);
  put32(t.cblc, 0);  // index tables size, unread
  put32(t.cblc, 1);  // subtables
  put32(t.cblc, 0);  // colour ref
  t.cblc.resize(t.cblc.size() + 24, 0);  // line metrics
  put16(t.cblc, first), put16(t.cblc, last);
  t.cblc.insert(t.cblc.end(), {ppem, ppem, 32, 1});
  put16(t.cblc, first), put16(t.cblc, last), put32(t.cblc, 8);  // the array's one entry
  put16(t.cblc, index_format), put16(t.cblc, image_format), put32(t.cblc, data_start);
  const auto big_metrics = [&] {
    t.cblc.insert(t.cblc.end(), {std::uint8_t(20 + first), std::uint8_t(10 + first), 1, 18, 30, 0, 0, 30});
  };
  switch (index_format) {
    case 1:
      for (std::uint32_t o : offsets) put32(t.cblc, o);
      break;
    case 3:
      for (std::uint32_t o : offsets) put16(t.cblc, o);
      break;
    case 2:
      put32(t.cblc, size);
      big_metrics();
      break;
    case 4:
      put32(t.cblc, std::uint32_t(present.size()));
      for (std::size_t i = 0; i < present.size(); ++i) put16(t.cblc, present[i]), put16(t.cblc, offsets[i]);
      put16(t.cblc, 0), put16(t.cblc, offsets.back());
      break;
    case 5:
      put32(t.cblc, size);
      big_metrics();
      put32(t.cblc, std::uint32_t(present.size()));
      for (std::uint32_t g : present) put16(t.cblc, g);
      break;
  }
  return t;
}

}  // namespace quoril::test
