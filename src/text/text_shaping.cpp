#include "text/text_shaping.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>

#include "common/font_fallback.h"
#include "common/unicode_text.h"
#include "text/face_metrics.h"
#include "text/font_handle.h"

namespace quoril {

namespace {

struct LineChar {
  char32_t c = 0;
  std::uint32_t offset = 0;  // bytes into the line
  std::uint32_t length = 0;
};

struct VisualRun {
  std::size_t first = 0;  // logical character range
  std::size_t last = 0;  // one past
  bool rtl = false;
};

struct Piece {
  std::size_t first = 0, last = 0;  // logical character range
  std::uint64_t style = 0;
};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Storage a thread's layouts reuse instead of allocating it again for every piece and line,
// up to a paragraph of this many characters (a larger one's storage is given back).
constexpr std::size_t kKeptScratch = 16384;

// The shaper's buffer: cleared for each piece, kept between them.
struct ThreadBuffer {
  hb_buffer_t* buffer = nullptr;
  ~ThreadBuffer() {
    if (buffer != nullptr) hb_buffer_destroy(buffer);
  }
  hb_buffer_t* take() {
    if (buffer == nullptr) buffer = hb_buffer_create();
    hb_buffer_clear_contents(buffer);
    return buffer;
  }
  void give_back(unsigned length) {
    if (length <= kKeptScratch) return;
    hb_buffer_destroy(buffer);
    buffer = nullptr;
  }
};

ThreadBuffer& thread_buffer() {
  thread_local ThreadBuffer buffer;
  return buffer;
}

// The characters of the line being shaped.
struct LineChars {
  std::vector<LineChar>& chars;
  LineChars() : chars(storage()) { chars.clear(); }
  ~LineChars() {
    if (chars.capacity() > kKeptScratch) std::vector<LineChar>().swap(chars);
  }
  static std::vector<LineChar>& storage() {
    thread_local std::vector<LineChar> kept;
    return kept;
  }
};

// Visual runs by the bidirectional algorithm, paragraph level from the first strong
// character unless the caller sets it; one left-to-right run when the algorithm gives nothing.
std::vector<VisualRun> visual_runs(const std::vector<LineChar>& chars, ParagraphDirection direction) {
  const std::size_t n = chars.size();
  // Below U+0590 there is no right-to-left character nor an explicit embedding, so without a
  // right-to-left paragraph level every character resolves to level 0: one run, as the
  // algorithm would give.
  if (direction != ParagraphDirection::RightToLeft &&
      std::all_of(chars.begin(), chars.end(), [](const LineChar& c) { return c.c < 0x0590; }))
    return {VisualRun{0, n, false}};
  std::vector<FriBidiChar> str(n);
  for (std::size_t i = 0; i < n; ++i) str[i] = chars[i].c;
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n);
  std::vector<FriBidiStrIndex> map(n);
  const auto len = static_cast<FriBidiStrIndex>(n);
  fribidi_get_bidi_types(str.data(), len, types.data());
  fribidi_get_bracket_types(str.data(), len, types.data(), brackets.data());
  FriBidiParType base = direction == ParagraphDirection::LeftToRight   ? FRIBIDI_PAR_LTR
                        : direction == ParagraphDirection::RightToLeft ? FRIBIDI_PAR_RTL
                                                                       : FRIBIDI_PAR_ON;
  std::vector<VisualRun> runs;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, levels.data()) == 0) {
    runs.push_back({0, n, false});
    return runs;
  }
  for (std::size_t i = 0; i < n; ++i) map[i] = static_cast<FriBidiStrIndex>(i);
  // L1 and L2 only: non-spacing marks stay where the algorithm puts them.
  if (fribidi_reorder_line(0, types.data(), len, 0, base, levels.data(), nullptr, map.data()) == 0) {
    runs.clear();
    runs.push_back({0, n, false});
    return runs;
  }
  for (std::size_t v = 0; v < n;) {
    const auto start = static_cast<std::size_t>(map[v]);
    const FriBidiLevel level = levels[start];
    const bool rtl = (level & 1) != 0;
    std::size_t w = v + 1;
    while (w < n && levels[static_cast<std::size_t>(map[w])] == level &&
           static_cast<std::size_t>(map[w]) == (rtl ? static_cast<std::size_t>(map[w - 1]) - 1
                                                     : static_cast<std::size_t>(map[w - 1]) + 1))
      ++w;
    const std::size_t end_logical = static_cast<std::size_t>(map[w - 1]);
    runs.push_back(rtl ? VisualRun{end_logical, start + 1, true} : VisualRun{start, end_logical + 1, false});
    v = w;
  }
  return runs;
}

std::size_t run_index_for(const FontRunList& runs, std::uint64_t block_offset) {
  for (std::size_t r = runs.runs.size(); r-- > 1;) {
    const FontRun& run = runs.runs[r];
    if (block_offset >= run.start && block_offset < run.end) return r;
  }
  return 0;
}

bool same_style(const GlyphStyle& a, const GlyphStyle& b) {
  return a.font.get() == b.font.get() && a.size == b.size && a.color == b.color && a.shift == b.shift &&
         a.small_caps == b.small_caps && a.capitals_small == b.capitals_small && a.no_ligatures == b.no_ligatures &&
         a.features == b.features && a.language == b.language;
}

std::optional<std::uint64_t> fallback_style(ShapingContext& ctx, std::size_t run, char32_t c) {
  const std::uint64_t key = (static_cast<std::uint64_t>(run) << 32) | static_cast<std::uint32_t>(c);
  if (auto it = ctx.fallback_cache.find(key); it != ctx.fallback_cache.end()) return it->second;
  std::optional<std::uint64_t> chosen;
  if (ctx.runs->font_source != nullptr) {
    const FontRun& r = ctx.runs->runs[run];
    SharedFontFace font = fallback_font_for_char(*ctx.runs->font_source, r.bold, r.italic, c);
    if (font) {
      const GlyphStyle& base = (*ctx.styles)[run];
      const GlyphStyle wanted{font,           base.size,           base.shift,         base.color,
                               base.small_caps, base.capitals_small, base.no_ligatures, base.features,
                               base.language};
      for (std::size_t i = 0; i < ctx.styles->size() && !chosen; ++i)
        if (same_style((*ctx.styles)[i], wanted)) chosen = i;
      if (!chosen) {
        ctx.styles->push_back(wanted);
        chosen = ctx.styles->size() - 1;
      }
    }
  }
  ctx.fallback_cache.emplace(key, chosen);
  return chosen;
}

// The face's answers for ASCII in this layout (-1: not asked yet).
std::array<std::int8_t, 128>& ascii_coverage(ShapingContext& ctx, const LoadedFont* font) {
  auto it = std::find_if(ctx.ascii_coverage.begin(), ctx.ascii_coverage.end(),
                         [&](const auto& entry) { return entry.first == font; });
  if (it == ctx.ascii_coverage.end()) {
    ctx.ascii_coverage.emplace_back(font, std::array<std::int8_t, 128>{});
    it = ctx.ascii_coverage.end() - 1;
    it->second.fill(-1);
  }
  return it->second;
}

bool has_ascii_glyph(std::array<std::int8_t, 128>& known, const LoadedFont* font, char32_t c) {
  std::int8_t& answer = known[c];
  if (answer < 0) answer = font->glyph_index(c) != 0 ? 1 : 0;
  return answer != 0;
}

bool has_glyph(ShapingContext& ctx, const LoadedFont* font, char32_t c) {
  if (font == nullptr) return false;
  if (c >= 128) return font->glyph_index(c) != 0;
  return has_ascii_glyph(ascii_coverage(ctx, font), font, c);
}

hb_script_t piece_script(const std::vector<LineChar>& chars, const Piece& piece) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  for (std::size_t i = piece.first; i < piece.last; ++i) {
    const hb_script_t s = hb_unicode_script(funcs, chars[i].c);
    if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) return s;
  }
  return HB_SCRIPT_COMMON;
}

float style_scale(const ShapingContext& ctx, std::uint64_t style) {
  if (style == 0) return ctx.base_scale;
  const GlyphStyle& s = (*ctx.styles)[style];
  const float size = std::isnan(s.size) ? 1.0f : std::max(s.size, 1.0f);
  return s.font ? face_scale(*s.font, size) : 0.0f;
}

// The glyph as a line's shaping gives it, its pen advanced.
ShapedGlyph place_glyph(const ShapingContext& ctx, std::string_view line, std::uint64_t style_index, float scale,
                        std::uint64_t cluster, std::uint32_t glyph, std::int32_t x_offset, std::int32_t y_offset,
                        std::int32_t x_advance, float& pen) {
  const GlyphStyle& style = (*ctx.styles)[style_index];
  ShapedGlyph g;
  g.cluster = cluster;
  g.style = style_index;
  g.offset_x = static_cast<float>(x_offset) * scale;
  g.x = pen + g.offset_x;
  g.y = style.shift + static_cast<float>(y_offset) * scale;
  g.advance = static_cast<float>(x_advance) * scale;
  g.glyph = glyph > 0xFFFF ? 0 : static_cast<std::uint16_t>(glyph);
  g.is_space = g.cluster < line.size() && line[g.cluster] == ' ';
  pen += g.advance + ctx.tracking;
  return g;
}

// With `next` set the character after the piece is shaped with it in the piece's face and its
// glyphs then dropped, so that the piece's last glyph kerns (or takes its contextual form)
// against what follows it in another style.
void shape_piece(ShapingContext& ctx, std::string_view line, const std::vector<LineChar>& chars, const Piece& piece,
                 bool rtl, float& pen, std::vector<ShapedGlyph>& out, ShapedParagraph* keep, bool next = false) {
  const GlyphStyle& style = (*ctx.styles)[piece.style];
  if (!style.font || !style.font->shapeable()) return;
  const std::uint32_t byte_start = chars[piece.first].offset;
  const std::uint32_t byte_end = chars[piece.last - 1].offset + chars[piece.last - 1].length;
  const std::uint32_t shaped_end = next ? chars[piece.last].offset + chars[piece.last].length : byte_end;
  hb_buffer_t* buffer = thread_buffer().take();
  // The whole line is the context: a word split between styles still joins (Arabic) across
  // the split. Clusters are then offsets into the line.
  hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), byte_start,
                     static_cast<int>(shaped_end - byte_start));
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  const hb_script_t script = piece_script(chars, piece);
  hb_buffer_set_script(buffer, script);
  // The text's language picks the face's forms for it (Serbian or Chinese letter shapes).
  if (!style.language.empty())
    hb_buffer_set_language(buffer, hb_language_from_string(style.language.data(), static_cast<int>(style.language.size())));
  // The style's own features follow the capitals it asks for, so that a feature list setting
  // them off wins; letters spaced apart still keep apart whatever the list says.
  constexpr std::size_t kOwnFeaturesMax = 64;
  hb_feature_t features[7 + kOwnFeaturesMax]{};
  unsigned feature_count = 0;
  if (!ctx.kerning) hb_feature_from_string("kern=0", -1, &features[feature_count++]);
  if (style.small_caps) hb_feature_from_string("smcp", -1, &features[feature_count++]);
  if (style.capitals_small) hb_feature_from_string("c2sc", -1, &features[feature_count++]);
  // A list too long keeps its end: the settings that come last win over the ones before.
  const std::size_t own_start = style.features.size() - std::min(style.features.size(), kOwnFeaturesMax);
  for (std::size_t i = own_start; i < style.features.size(); ++i)
    features[feature_count++] = {style.features[i].tag, style.features[i].value, HB_FEATURE_GLOBAL_START,
                                 HB_FEATURE_GLOBAL_END};
  // Letters spaced apart do not join into optional ligatures; a joining script's letters take
  // no spacing, so its ligatures stay.
  const bool joining = script == HB_SCRIPT_ARABIC || script == HB_SCRIPT_SYRIAC || script == HB_SCRIPT_NKO ||
                       script == HB_SCRIPT_MANDAIC || script == HB_SCRIPT_MONGOLIAN;
  if (style.no_ligatures && !joining)
    for (const char* off : {"liga=0", "clig=0", "dlig=0", "hlig=0"})
      hb_feature_from_string(off, -1, &features[feature_count++]);
  hb_shape(style.font->handle->hb_font, buffer, feature_count ? features : nullptr, feature_count);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  const unsigned shaped = count;
  if (next) {
    // The following character must keep a glyph of its own: joined into a ligature with the
    // piece's last one, it would be drawn twice, so the piece is shaped alone instead.
    if (std::none_of(infos, infos + count, [&](const hb_glyph_info_t& g) { return g.cluster >= byte_end; })) {
      thread_buffer().give_back(count);
      shape_piece(ctx, line, chars, piece, rtl, pen, out, keep, false);
      return;
    }
    // Glyphs are in visual order: the following character's come last left to right, first
    // right to left. Their room is dropped from the buffer's ends.
    unsigned kept = 0;
    for (unsigned i = 0; i < count; ++i)
      if (infos[i].cluster < byte_end) kept++;
    if (rtl) {
      infos += count - kept;
      positions += count - kept;
    }
    count = kept;
  }
  const float scale = style_scale(ctx, piece.style);
  if (keep) {
    // Kept instead of placed: the caller reads the paragraph's glyphs from the context.
    keep->style = piece.style;
    keep->script = static_cast<std::uint32_t>(script);
    keep->glyphs.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      const float advance = static_cast<float>(positions[i].x_advance) * scale;
      keep->glyphs[i] = {infos[i].cluster,
                         infos[i].codepoint,
                         positions[i].x_offset,
                         positions[i].y_offset,
                         positions[i].x_advance,
                         advance,
                         (hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0};
      pen += advance + ctx.tracking;
    }
  } else {
    out.reserve(out.size() + count);
    for (unsigned i = 0; i < count; ++i)
      out.push_back(place_glyph(ctx, line, piece.style, scale, infos[i].cluster, infos[i].codepoint,
                                positions[i].x_offset, positions[i].y_offset, positions[i].x_advance, pen));
  }
  thread_buffer().give_back(shaped);
}

}  // namespace

float shape_text_line(ShapingContext& ctx, std::string_view line, std::uint64_t line_start,
                      std::vector<ShapedGlyph>& glyphs, bool paragraph) {
  glyphs.clear();
  if (paragraph) ctx.paragraph.valid = false;
  if (line.empty()) return 0.0f;
  const LineChars scratch;
  std::vector<LineChar>& chars = scratch.chars;
  chars.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const Utf8Decoded d = decode_utf8_at(line, i);
    chars.push_back({d.c, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(d.len)});
    i += d.len;
  }
  float pen = 0.0f;
  const std::vector<VisualRun> runs = visual_runs(chars, ctx.direction);
  // Kept: a paragraph below U+0590 in one left-to-right piece, without a right-to-left
  // paragraph level. Each of its lines is then one left-to-right run too, and no script there
  // reads the text around a line (as joining scripts do).
  const bool may_keep = paragraph && ctx.direction != ParagraphDirection::RightToLeft && runs.size() == 1 &&
                        !runs[0].rtl &&
                        std::all_of(chars.begin(), chars.end(), [](const LineChar& c) { return c.c < 0x0590; });
  bool kept = false;
  for (const VisualRun& run : runs) {
    // Style segments in logical order.
    std::vector<Piece> segments;
    const bool one_run = ctx.runs->runs.size() == 1;
    for (std::size_t i = run.first; i < run.last; ++i) {
      const std::uint64_t r = one_run ? 0 : run_index_for(*ctx.runs, line_start + chars[i].offset);
      if (!segments.empty() && segments.back().style == r) segments.back().last = i + 1;
      else segments.push_back({i, i + 1, r});
    }
    if (run.rtl) std::reverse(segments.begin(), segments.end());
    // The style a character shapes in within its run: the run's own, or the face it falls back
    // to for a character the run's face lacks.
    const auto style_at = [&](std::size_t i, std::uint64_t r, std::array<std::int8_t, 128>* ascii) {
      const LoadedFont* font = ctx.runs->runs[r].font.get();
      const char32_t c = chars[i].c;
      // Printable ASCII is no white space (but the space) nor a control character. A
      // variation selector picks a form of the character before it and draws nothing of
      // its own: it stays in that character's face, which an emoji sequence needs whole.
      const bool selector = (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
      const bool missing = c > U' ' && c < 0x7F && ascii ? !has_ascii_glyph(*ascii, font, c)
                                                        : !is_unicode_white_space(c) && !is_control(c) && !selector &&
                                                              !has_glyph(ctx, font, c);
      if (missing)
        if (const auto fb = fallback_style(ctx, r, c)) return *fb;
      return r;
    };
    // Whether a piece's last glyph is shaped against the next character: only where the next
    // part is set in another face or size (parts that differ in paint alone keep the glyphs
    // the font sets them apart), and only a character the piece's face has.
    const auto shape_on = [&](const Piece& piece) {
      if (!ctx.kern_across_styles || piece.last >= run.last) return false;
      const std::size_t n = piece.last;
      const std::uint64_t r = one_run ? 0 : run_index_for(*ctx.runs, line_start + chars[n].offset);
      const LoadedFont* font = ctx.runs->runs[r].font.get();
      const std::uint64_t next = style_at(n, r, font ? &ascii_coverage(ctx, font) : nullptr);
      const GlyphStyle& a = (*ctx.styles)[piece.style];
      const GlyphStyle& b = (*ctx.styles)[next];
      return (a.font != b.font || a.size != b.size) && has_glyph(ctx, a.font.get(), chars[n].c);
    };
    for (const Piece& segment : segments) {
      std::vector<Piece> subs;
      const LoadedFont* font = ctx.runs->runs[segment.style].font.get();
      std::array<std::int8_t, 128>* ascii = font ? &ascii_coverage(ctx, font) : nullptr;
      for (std::size_t i = segment.first; i < segment.last; ++i) {
        const std::uint64_t style = style_at(i, segment.style, ascii);
        if (!subs.empty() && subs.back().style == style) subs.back().last = i + 1;
        else subs.push_back({i, i + 1, style});
      }
      if (run.rtl) std::reverse(subs.begin(), subs.end());
      kept = may_keep && segments.size() == 1 && subs.size() == 1;
      for (const Piece& sub : subs)
        shape_piece(ctx, line, chars, sub, run.rtl, pen, glyphs, kept ? &ctx.paragraph : nullptr,
                    !kept && shape_on(sub));
    }
  }
  if (kept) {
    ctx.paragraph.valid = !ctx.paragraph.glyphs.empty();
    ctx.paragraph.start = line_start;
    ctx.paragraph.length = line.size();
    return ctx.paragraph.glyphs.empty() ? 0.0f : pen - ctx.tracking;
  }
  return glyphs.empty() ? 0.0f : pen - ctx.tracking;
}

std::optional<float> line_from_shaped_paragraph(ShapingContext& ctx, std::string_view line, std::uint64_t line_start,
                                                std::vector<ShapedGlyph>& glyphs) {
  const ShapedParagraph& para = ctx.paragraph;
  if (!para.valid || line.empty() || line_start < para.start || line_start + line.size() > para.start + para.length)
    return std::nullopt;
  // The script a line of its own would be shaped in: its first character of a script.
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  hb_script_t script = HB_SCRIPT_COMMON;
  for (std::size_t i = 0; i < line.size() && script == HB_SCRIPT_COMMON;) {
    const Utf8Decoded d = decode_utf8_at(line, i);
    const hb_script_t s = hb_unicode_script(funcs, d.c);
    if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) script = s;
    i += d.len;
  }
  if (static_cast<std::uint32_t>(script) != para.script) return std::nullopt;
  // The line's glyphs are those of its clusters; each end must start a cluster the shaper
  // marks safe to break (nothing reaches across it: no ligature, kerning or context).
  const auto a = static_cast<std::uint32_t>(line_start - para.start);
  const auto b = static_cast<std::uint32_t>(a + line.size());
  const auto by_cluster = [](const ShapedParagraph::Glyph& g, std::uint32_t at) { return g.cluster < at; };
  const auto first = std::lower_bound(para.glyphs.begin(), para.glyphs.end(), a, by_cluster);
  const auto end = std::lower_bound(first, para.glyphs.end(), b, by_cluster);
  if (first == end || first->cluster != a || first->unsafe_to_break) return std::nullopt;
  if (end != para.glyphs.end() && (end->cluster != b || end->unsafe_to_break)) return std::nullopt;
  glyphs.clear();
  glyphs.reserve(static_cast<std::size_t>(end - first));
  const float scale = style_scale(ctx, para.style);
  float pen = 0.0f;
  for (auto g = first; g != end; ++g)
    glyphs.push_back(place_glyph(ctx, line, para.style, scale, g->cluster - a, g->glyph, g->x_offset, g->y_offset,
                                 g->x_advance, pen));
  return pen - ctx.tracking;
}

}  // namespace quoril
