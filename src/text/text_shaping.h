// Shaping of one line (no line feeds) into glyphs in visual order, inside one block layout.
// The context lives for one layout call: its fallback answers are cached per (run,
// character) and fallback styles appended to the style table are shared by later lines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/text_layout.h"

namespace quoril {

// A paragraph shaped as one left-to-right piece in one style, kept so that its lines can take
// their glyphs from it where the shaper marks the line's ends safe to break.
struct ShapedParagraph {
  struct Glyph {
    std::uint32_t cluster = 0;  // byte offset in the paragraph
    std::uint32_t glyph = 0;
    std::int32_t x_offset = 0, y_offset = 0, x_advance = 0;  // font units
    float advance = 0.0f;  // px, as a placed glyph has it
    bool unsafe_to_break = false;
  };
  bool valid = false;
  std::uint64_t start = 0, length = 0;  // bytes of the block text
  std::uint64_t style = 0;
  std::uint32_t script = 0;  // the shaper's script tag
  std::vector<Glyph> glyphs;
};

struct ShapingContext {
  const FontRunList* runs = nullptr;
  std::vector<GlyphStyle>* styles = nullptr;
  std::string_view block_text;
  std::unordered_map<std::uint64_t, std::optional<std::uint64_t>> fallback_cache;  // (run, char) -> style
  // Whether a face has a glyph for each ASCII character (-1: not asked yet), per face.
  std::vector<std::pair<const LoadedFont*, std::array<std::int8_t, 128>>> ascii_coverage;
  float base_scale = 0.0f;
  float tracking = 0.0f;
  bool kerning = true;
  // Each style's last glyph is shaped against the character after it (see TextLayoutParams).
  bool kern_across_styles = false;
  ParagraphDirection direction = ParagraphDirection::FirstStrong;
  ShapedParagraph paragraph;
};

// One line of text (no line feeds) as positioned glyphs in display order, into `glyphs`
// (cleared first, its storage kept); gives the line's advance width. `line_start` is the
// line's byte offset in the block text (runs address block bytes). With `paragraph` set the
// line is a whole paragraph, kept in the context when it qualifies (`context.paragraph.valid`),
// and then its glyphs are there and not in `glyphs`.
float shape_text_line(ShapingContext& context, std::string_view line, std::uint64_t line_start,
                      std::vector<ShapedGlyph>& glyphs, bool paragraph = false);
// A line of the paragraph kept in the context, from its glyphs: the glyphs shaping the line
// alone gives (the same numbers), or none when that is not certain (the line's ends not safe
// to break, another script, a line outside that paragraph).
std::optional<float> line_from_shaped_paragraph(ShapingContext& context, std::string_view line,
                                                std::uint64_t line_start, std::vector<ShapedGlyph>& glyphs);

}  // namespace quoril
