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
  ParagraphDirection direction = ParagraphDirection::FirstStrong;
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;
  float width = 0.0f;
};

// `line_start` is the line's byte offset in the block text (runs address block bytes).
ShapedLine shape_text_line(ShapingContext& context, std::string_view line, std::uint64_t line_start);
// The same into `glyphs` (cleared first, its storage kept); gives the line's width.
float shape_text_line_into(ShapingContext& context, std::string_view line, std::uint64_t line_start,
                           std::vector<ShapedGlyph>& glyphs);

}  // namespace quoril
