// Faces as a document file embeds them: whether the font's licence lets it travel inside a
// file, and the subset of the glyphs a file uses (glyph ids kept, so the file may name them
// directly). Also the form in which laid-out text hands its glyphs to a writer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/font_fallback.h"

namespace quoril {

struct FontFace;

// One glyph where a layout put it: the face, the glyph id, and the map from the glyph's em
// square (one unit an em, y up, origin on the baseline) into the layout's coordinates.
struct PlacedGlyph {
  SharedFontFace face;
  std::uint16_t glyph = 0;
  std::array<float, 6> em_to_layout{1, 0, 0, 1, 0, 0};  // a, b, c, d, e, f
  std::string text;  // the characters the glyph stands for (UTF-8), empty for the later glyphs of a cluster
};

// The OS/2 embedding bits allow the face inside a file that can be printed or edited: not
// "restricted licence" and not "bitmap embedding only". A face without the table may travel.
bool font_allows_embedding(const FontFace& face);

struct EmbeddedFontProgram {
  std::vector<std::uint8_t> bytes;  // an OpenType font holding the asked glyphs under their own ids
  bool cff = false;                 // CFF outlines, else TrueType ones
  std::string postscript_name;      // letters, digits and '-' only
  std::uint16_t units_per_em = 1000;
  std::int16_t ascender = 0, descender = 0;
  std::array<std::int16_t, 4> bbox{};  // head: x min, y min, x max, y max
  bool italic = false;
};

// The face cut down to `glyphs` (and glyph 0); none when the face may not be embedded, is not
// an sfnt font, or the subset cannot be made.
std::optional<EmbeddedFontProgram> embedded_font_subset(const FontFace& face, std::span<const std::uint16_t> glyphs);

}  // namespace quoril
