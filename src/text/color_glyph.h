// Colour glyph pictures: the PNG a colour bitmap font (its CBLC index and CBDT data tables)
// holds for a glyph, with the metrics that place it. Fonts of this kind (colour emoji) have
// no outlines, so text drawn as paths takes these pictures instead. The reader trusts
// nothing in the tables: every count, offset and length is checked against the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quoril {

// A glyph's picture in one strike, in that strike's pixels: the picture's left edge lies
// `bearing_x` right of the glyph's origin and its top `bearing_y` above the baseline.
struct ColorGlyphPicture {
  std::span<const std::uint8_t> png;  // within the CBDT bytes given
  int ppem = 0;  // the strike's pixels per em
  int bearing_x = 0, bearing_y = 0;
  int width = 0, height = 0;
};

// The strikes a CBLC table may list, the index subtables a strike may hold.
inline constexpr std::uint32_t kColorGlyphStrikesMax = 64;
inline constexpr std::uint32_t kColorGlyphSubtablesMax = 4096;

// The glyph's picture from the strike of the most pixels per em that has it; none where the
// tables do not hold a PNG picture for it or are not sound.
std::optional<ColorGlyphPicture> color_glyph_picture(std::span<const std::uint8_t> cblc,
                                                     std::span<const std::uint8_t> cbdt, std::uint32_t glyph);

}  // namespace quoril
