// Layout of styled text into lines of positioned glyphs. Nothing is rasterised here.
//
// A block's text is split at line feeds into paragraphs, wrapped greedily at ASCII spaces
// when it has a box width (a word wider than the box breaks between characters, which is
// also how runs of CJK text without spaces break), and each line is shaped: bidi levels and
// visual runs first, then style segments, fallback fonts for characters a run's font lacks,
// and one shaping call per piece. Glyphs come out in visual order, x growing along the list.
//
// The layout runs on one thread; its font source (the registry, for fallback faces) must not
// be used elsewhere meanwhile.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/rgb8.h"
#include "text/font_registry.h"
#include "text/text_block.h"

namespace quoril {

class FontFallbackRegistry;

inline constexpr std::uint64_t kRunToEnd = std::numeric_limits<std::uint64_t>::max();

// One style run over bytes of the text.
struct FontRun {
  SharedFontFace font;
  std::uint64_t start = 0;
  std::uint64_t end = kRunToEnd;
  float size = 0.0f;  // layout size, px
  float shift = 0.0f;  // baseline shift, px, up positive
  bool bold = false;
  bool italic = false;
  Rgb8 color{};
  bool small_caps = false;  // lower-case letters take the face's own small capitals
  bool capitals_small = false;  // capitals take them too
  bool no_ligatures = false;  // optional ligatures stay apart (letters spaced apart)
  std::vector<FontFeature> features;  // in order, a later one over an earlier one of its tag
  std::string language;  // BCP 47, for the face's language forms; empty: none named
};

// Runs of one text; run 0 is the base that covers everything. The font source answers
// fallback faces; without one there are no fallback fonts.
struct FontRunList {
  std::vector<FontRun> runs;
  FontFallbackRegistry* font_source = nullptr;
};

struct GlyphStyle {
  SharedFontFace font;
  float size = 0.0f;
  float shift = 0.0f;
  Rgb8 color{};
  bool small_caps = false;
  bool capitals_small = false;
  bool no_ligatures = false;
  std::vector<FontFeature> features;
  std::string language;
};

struct ShapedGlyph {
  std::uint64_t cluster = 0;  // byte offset in the line text
  std::uint64_t style = 0;  // index into the glyph style table
  float x = 0.0f;  // px from the line's left edge
  float offset_x = 0.0f;  // px: of x, the glyph's own offset from where the pen stood
  float y = 0.0f;  // px, up positive
  float advance = 0.0f;
  std::uint16_t glyph = 0;
  bool is_space = false;
};

// The paragraph level of the bidirectional algorithm: from the paragraph's first strong
// character (text blocks), or set by the caller (an SVG text's `direction`).
enum class ParagraphDirection : std::uint8_t { FirstStrong, LeftToRight, RightToLeft };

struct TextLayoutParams {
  std::optional<float> box_width;
  std::optional<TextOutline> outline;
  float tracking = 0.0f;
  float line_spacing = 1.0f;
  bool underline = false;
  bool kerning = true;
  // A style's last glyph kerns against the next style's first character in its own face, as
  // a text shaped whole in that face would set it (SVG text does this across its tspans).
  bool kern_across_styles = false;
  TextEngine engine = TextEngine::Shaped;
  std::uint8_t align = 0;
  ParagraphDirection direction = ParagraphDirection::FirstStrong;
};

struct TextLine {
  std::optional<std::vector<ShapedGlyph>> glyphs;  // absent: measured without shaping
  std::uint64_t text_start = 0;  // bytes of the block text
  std::uint64_t text_length = 0;
  float width = 0.0f;
  bool final_line = false;
};

struct TextBlockLayout {
  std::vector<TextLine> lines;
  std::vector<GlyphStyle> glyph_styles;
  float line_height = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  float ascent = 0.0f;
};

inline constexpr std::size_t kMaxLayoutLines = 65536;

// The layout settings a text block asks for: its box, outline, tracking, line spacing,
// underline, engine and alignment, with kerning on.
TextLayoutParams text_layout_params(const TextBlock& block);

// None when the line metrics are not finite (a face with degenerate metrics).
std::optional<TextBlockLayout> layout_text_block(std::string_view text, const FontRunList& runs,
                                                 const TextLayoutParams& params);
// The layout of `text` after an edit of `previous_text`, whose layout `previous` was made
// with the same runs and settings: the same lines as `layout_text_block`, but the paragraphs
// and lines the edit left alone keep their shaped glyphs, so typing one character in a long
// text shapes again only its paragraph's measure and the lines around the change. A text in
// more than one style run is laid out whole.
std::optional<TextBlockLayout> relayout_text_block(const TextBlockLayout& previous, std::string_view previous_text,
                                                   std::string_view text, const FontRunList& runs,
                                                   const TextLayoutParams& params);
// A text in one font at one size, no fallback fonts.
std::optional<TextBlockLayout> layout_text_run(std::string_view text, SharedFontFace font, float size,
                                               const TextLayoutParams& params);

// ---- Runs of styled text ---------------------------------------------------------------------

class FontRegistry;

// The run list of a text block: run 0 with the base font, then one run per span, each face
// chosen from the registry (the span's family, else the block's, in the span's style), else
// the base font.
FontRunList build_text_block_runs(const TextBlock& block, SharedFontFace base_font, FontRegistry& registry);

// The "Fonts unavailable" note for families that are not installed, or none when every
// family is installed or the installed list is still empty. `reported` holds the sets
// already reported in this run; a new set is added to it.
struct MissingFontsNote {
  std::string title;
  std::string body;
};
std::optional<MissingFontsNote> missing_fonts_note(const std::vector<std::string_view>& layer_families,
                                                   const std::vector<std::string>& installed_families,
                                                   std::vector<std::string>& reported);

}  // namespace quoril
