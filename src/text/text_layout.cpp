#include "text/text_layout.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "common/unicode_text.h"
#include "text/face_metrics.h"
#include "text/text_shaping.h"

namespace quoril {

namespace {

float clamped_size(float size) { return std::isnan(size) ? 1.0f : std::max(size, 1.0f); }

bool is_utf8_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// How lines are measured: shaped (a cumulative table of glyph advances per paragraph, each
// line shaped again on its own) or through the base face's advances and kerning.
class LineMeasure {
 public:
  LineMeasure(std::string_view text, const FontRunList& runs, const TextLayoutParams& params,
              std::vector<GlyphStyle>& styles)
      : text_(text), params_(params), base_(*runs.runs[0].font), base_size_(clamped_size(runs.runs[0].size)) {
    if (params.engine == TextEngine::Shaped && base_.shapeable()) {
      shaping_.emplace();
      shaping_->runs = &runs;
      shaping_->styles = &styles;
      shaping_->block_text = text;
      shaping_->base_scale = face_scale(base_, base_size_);
      shaping_->tracking = params.tracking;
      shaping_->kerning = params.kerning;
      shaping_->kern_across_styles = params.kern_across_styles;
      shaping_->direction = params.direction;
    } else if (params.engine != TextEngine::Classic) {
      // Only lines measured without shaping read the kerning pairs.
      pairs_ = collect_gpos_kern_pairs(base_);
    }
  }

  // Starts the paragraph at [start, start + length); with wrapping, measures it into the
  // width table the breaking reads.
  void begin_paragraph(std::uint64_t start, std::uint64_t length, bool wrapping) {
    para_start_ = start;
    if (!wrapping) return;
    const std::string_view para = text_.substr(start, length);
    cum_.assign(length + 1, 0.0f);
    kern_in_.assign(length + 1, 0.0f);
    if (shaping_) {
      shape_text_line(*shaping_, para, start, measured_, true);
      if (shaping_->paragraph.valid) {
        for (const ShapedParagraph::Glyph& g : shaping_->paragraph.glyphs)
          if (g.cluster < length) cum_[g.cluster + 1] += g.advance + params_.tracking;
      } else {
        for (const ShapedGlyph& g : measured_)
          if (g.cluster < length) cum_[g.cluster + 1] += g.advance + params_.tracking;
      }
    } else {
      // Per character: its advance with the kerning against the previous character, and
      // that kerning alone, which a line starting at the character does not get.
      KerningState state;
      for (std::size_t i = 0; i < para.size();) {
        const Utf8Decoded d = decode_utf8_at(para, i);
        const KerningState before = state;
        cum_[i + d.len] = measure_text_advance(para.substr(i, d.len), base_, base_size_, params_.kerning, pairs_,
                                               params_.tracking, state);
        if (before.has_previous && params_.kerning)
          kern_in_[i] = pair_kerning(pairs_, base_, before.previous, state.previous, base_size_);
        i += d.len;
      }
    }
    for (std::size_t k = 1; k <= length; ++k) cum_[k] += cum_[k - 1];
  }

  // The estimated width of [a, b) of the paragraph as one line.
  float width(std::uint64_t a, std::uint64_t b) const {
    if (a >= b) return 0.0f;
    return cum_[b] - cum_[a] - kern_in_[a] - params_.tracking;
  }

  // The line's glyphs (when shaped) and its own width.
  TextLine line(std::uint64_t a, std::uint64_t b) {
    TextLine out;
    out.text_start = para_start_ + a;
    out.text_length = b - a;
    const std::string_view s = text_.substr(out.text_start, out.text_length);
    if (shaping_) {
      std::vector<ShapedGlyph> glyphs;
      if (const auto width = line_from_shaped_paragraph(*shaping_, s, out.text_start, glyphs)) {
        out.width = *width;
      } else {
        out.width = shape_text_line(*shaping_, s, out.text_start, glyphs);
      }
      out.glyphs = std::move(glyphs);
    } else {
      out.width = unshaped_width(s);
    }
    return out;
  }

  float trimmed_width(const TextLine& line) {
    std::string_view s = text_.substr(line.text_start, line.text_length);
    const std::size_t keep = s.find_last_not_of(' ');
    if (keep == std::string_view::npos) s = {};
    else s = s.substr(0, keep + 1);
    if (s.size() == line.text_length) return line.width;
    if (shaping_) return shape_text_line(*shaping_, s, line.text_start, measured_);
    return unshaped_width(s);
  }

 private:
  float unshaped_width(std::string_view s) {
    if (s.empty()) return 0.0f;
    KerningState state;
    return measure_text_advance(s, base_, base_size_, params_.kerning, pairs_, params_.tracking, state) -
           params_.tracking;
  }

  std::string_view text_;
  const TextLayoutParams& params_;
  const LoadedFont& base_;
  float base_size_;
  GposKernPairs pairs_;
  std::optional<ShapingContext> shaping_;
  std::vector<ShapedGlyph> measured_;  // a paragraph's glyphs while it is measured
  std::uint64_t para_start_ = 0;
  std::vector<float> cum_;
  std::vector<float> kern_in_;
};

// Greedy breaking of one paragraph at ASCII spaces; a word wider than the box alone breaks
// between characters.
template <class MakeLine>
void break_paragraph(LineMeasure& measure, std::string_view para, float box, std::vector<TextLine>& lines,
                     MakeLine&& make_line) {
  const std::uint64_t x = para.size();
  std::uint64_t o = 0, u = 0, v = 0;
  auto add = [&](std::uint64_t a, std::uint64_t b, bool final_line) {
    if (lines.size() >= kMaxLayoutLines) return false;
    TextLine line = make_line(a, b);
    line.final_line = final_line;
    lines.push_back(std::move(line));
    return true;
  };
  while (true) {
    while (v < x && para[v] == ' ') ++v;
    if (v >= x) {
      add(o, x, true);
      return;
    }
    std::uint64_t j = v;
    while (j < x && para[j] != ' ') ++j;
    if (o < u && measure.width(o, j) > box) {
      if (!add(o, u, false)) return;
      o = v;
    }
    if (measure.width(o, j) > box) {
      // Walk the character boundaries after o; `current` is the character that would
      // overflow the line.
      std::uint64_t current = o;
      while (current < j) {
        std::uint64_t next = current + 1;
        while (next < j && !is_utf8_lead(para[next])) ++next;
        if (measure.width(o, next) > box && current > o) {
          if (!add(o, current, false)) return;
          o = current;
          continue;  // the current character starts the new line; test it there
        }
        current = next;
      }
    }
    u = j;
    v = j;
  }
}

// The lines of an earlier layout that an edit left alone. The edit changed the bytes between
// an unchanged start (`prefix` bytes) and an unchanged end (`suffix` bytes); a line of the new
// text that lies wholly in either holds the same bytes as a line of the earlier text at the same
// place (shifted by the edit's length after it), and shaping a line reads only its own bytes
// when the text has a single style run, so the earlier glyphs stand.
struct LineReuse {
  const TextBlockLayout* previous = nullptr;
  std::string_view previous_text;
  std::uint64_t prefix = 0, suffix = 0;
  std::uint64_t new_size = 0;
  std::int64_t delta = 0;  // new length minus old length

  // Where the bytes [start, start + length) of the new text stood in the old one, when they
  // lie wholly in an unchanged part.
  std::optional<std::uint64_t> old_start(std::uint64_t start, std::uint64_t length) const {
    if (start + length <= prefix) return start;
    if (start >= new_size - suffix) return static_cast<std::uint64_t>(static_cast<std::int64_t>(start) - delta);
    return std::nullopt;
  }
  // The first earlier line starting at or after `old_start`.
  std::size_t first_line_from(std::uint64_t old_start) const {
    const auto& lines = previous->lines;
    return static_cast<std::size_t>(
        std::partition_point(lines.begin(), lines.end(),
                             [&](const TextLine& l) { return l.text_start < old_start; }) -
        lines.begin());
  }
  // The earlier line over exactly these bytes, moved to the new start.
  std::optional<TextLine> line(std::uint64_t start, std::uint64_t length) const {
    const auto from = old_start(start, length);
    if (!from) return std::nullopt;
    const std::size_t i = first_line_from(*from);
    if (i >= previous->lines.size()) return std::nullopt;
    const TextLine& old = previous->lines[i];
    if (old.text_start != *from || old.text_length != length) return std::nullopt;
    TextLine moved = old;
    moved.text_start = start;
    return moved;
  }
};

std::optional<TextBlockLayout> layout_lines(std::string_view text, const FontRunList& runs,
                                            const TextLayoutParams& params, const LineReuse* reuse) {
  if (runs.runs.empty() || !runs.runs[0].font) return std::nullopt;
  const FontRun& base = runs.runs[0];
  const float s0 = base.size;
  const FaceLineMetrics m0 = face_line_metrics(*base.font, params.engine, clamped_size(s0));
  float ascent = m0.ascent, descent = m0.descent, gap = m0.line_gap;
  for (std::size_t i = 1; i < runs.runs.size(); ++i) {
    const FontRun& r = runs.runs[i];
    if (!r.font) continue;
    const FaceLineMetrics m = face_line_metrics(*r.font, params.engine, clamped_size(r.size));
    if (!std::isfinite(m.ascent) || !std::isfinite(m.descent) || !std::isfinite(m.line_gap)) continue;
    ascent = max_keep_nan(ascent, m.ascent + std::max(r.shift, 0.0f));
    descent = min_keep_nan(descent, m.descent + std::min(r.shift, 0.0f));
    gap = max_keep_nan(gap, m.line_gap);
  }
  const float spacing = std::isnan(params.line_spacing) ? 0.1f : std::max(params.line_spacing, 0.1f);
  TextBlockLayout out;
  out.line_height = spacing * (ascent - descent + gap);
  // A face whose ascender does not lie above its descender draws nothing sensible.
  if (!std::isfinite(out.line_height) || !std::isfinite(ascent) || !std::isfinite(descent) || ascent - descent <= 0.0f)
    return std::nullopt;
  out.glyph_styles.reserve(runs.runs.size());
  for (const FontRun& r : runs.runs) out.glyph_styles.push_back({r.font, r.size, r.shift, r.color, r.small_caps, r.capitals_small, r.no_ligatures, r.features, r.language});
  // Kept lines name the fallback styles the earlier layout added, in its order.
  if (reuse) out.glyph_styles = reuse->previous->glyph_styles;

  LineMeasure measure(text, runs, params, out.glyph_styles);
  const bool wrapping = params.box_width && *params.box_width > 0.0f && std::isfinite(*params.box_width);
  const std::size_t paragraphs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  out.lines.reserve(std::min(paragraphs, kMaxLayoutLines));
  std::uint64_t start = 0;
  for (std::size_t p = 0; p < paragraphs && out.lines.size() < kMaxLayoutLines; ++p) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::uint64_t length = end - start;
    // A paragraph the edit did not touch breaks as it did: its earlier lines are taken whole.
    // (The line feed after it is unchanged too, so it still ends where it ended.)
    const std::uint64_t span = end < text.size() ? length + 1 : length;
    // It must also have been a whole paragraph there, which the unchanged bytes alone do not
    // say when the edit ends right before it or starts right after it.
    if (const auto from = reuse ? reuse->old_start(start, span) : std::nullopt;
        from && (end < text.size() || start >= reuse->new_size - reuse->suffix) &&
        (*from == 0 || reuse->previous_text[*from - 1] == '\n') &&
        (*from + length == reuse->previous_text.size() || reuse->previous_text[*from + length] == '\n')) {
      const auto& old = reuse->previous->lines;
      const std::size_t before = out.lines.size();
      for (std::size_t i = reuse->first_line_from(*from);
           i < old.size() && old[i].text_start <= *from + length && out.lines.size() < kMaxLayoutLines; ++i) {
        TextLine line = old[i];
        line.text_start = line.text_start - *from + start;
        if (!wrapping) line.final_line = p + 1 == paragraphs;
        out.lines.push_back(std::move(line));
      }
      if (out.lines.size() > before) {
        start = end + 1;
        continue;
      }
    }
    measure.begin_paragraph(start, length, wrapping);
    auto make_line = [&](std::uint64_t a, std::uint64_t b) {
      if (reuse)
        if (auto kept = reuse->line(start + a, b - a)) return *kept;
      return measure.line(a, b);
    };
    if (wrapping) {
      break_paragraph(measure, text.substr(start, length), *params.box_width, out.lines, make_line);
    } else {
      TextLine line = make_line(0, length);
      line.final_line = p + 1 == paragraphs;
      out.lines.push_back(std::move(line));
    }
    start = end + 1;
  }

  if (wrapping) {
    out.width = *params.box_width;
    for (const TextLine& line : out.lines)
      if (line.width > *params.box_width) out.width = max_keep_nan(out.width, measure.trimmed_width(line));
  } else {
    for (const TextLine& line : out.lines)
      if (!std::isnan(line.width)) out.width = std::max(out.width, line.width);
  }
  const float underline = params.underline ? 0.12f * ascent + std::max(0.06f * s0, 1.0f) : 0.0f;
  out.height = (ascent - descent) + static_cast<float>(out.lines.size() - 1) * out.line_height + underline;
  out.ascent = ascent;
  return out;
}

}  // namespace

std::optional<TextBlockLayout> layout_text_block(std::string_view text, const FontRunList& runs,
                                                 const TextLayoutParams& params) {
  return layout_lines(text, runs, params, nullptr);
}

std::optional<TextBlockLayout> relayout_text_block(const TextBlockLayout& previous, std::string_view previous_text,
                                                   std::string_view text, const FontRunList& runs,
                                                   const TextLayoutParams& params) {
  // Style runs address bytes, so an edit moves every run after it: only a text in one style
  // keeps its lines. A layout cut short at the line cap is no record of the text's lines.
  if (runs.runs.size() != 1 || previous.lines.size() >= kMaxLayoutLines || previous.lines.empty())
    return layout_lines(text, runs, params, nullptr);
  LineReuse reuse;
  reuse.previous = &previous;
  reuse.previous_text = previous_text;
  const std::size_t shorter = std::min(previous_text.size(), text.size());
  std::size_t prefix = 0;
  while (prefix < shorter && previous_text[prefix] == text[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix && previous_text[previous_text.size() - 1 - suffix] == text[text.size() - 1 - suffix])
    ++suffix;
  // Whole characters only: a changed byte inside a character changes the character.
  const auto boundary = [](std::string_view t, std::size_t at) { return at >= t.size() || is_utf8_lead(t[at]); };
  while (prefix > 0 && !(boundary(text, prefix) && boundary(previous_text, prefix))) --prefix;
  while (suffix > 0 && !boundary(text, text.size() - suffix)) --suffix;
  reuse.prefix = prefix;
  reuse.suffix = suffix;
  reuse.new_size = text.size();
  reuse.delta = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(previous_text.size());
  return layout_lines(text, runs, params, &reuse);
}

std::optional<TextBlockLayout> layout_text_run(std::string_view text, SharedFontFace font, float size,
                                               const TextLayoutParams& params) {
  FontRunList runs;
  runs.runs.push_back(FontRun{std::move(font), 0, kRunToEnd, size, 0.0f, false, false, {}, false});
  return layout_text_block(text, runs, params);
}

TextLayoutParams text_layout_params(const TextBlock& block) {
  TextLayoutParams params;
  params.box_width = block.box_width;
  params.outline = block.outline;
  params.tracking = block.tracking;
  params.line_spacing = block.line_spacing;
  params.underline = block.underline;
  params.engine = block.engine;
  params.align = block.align;
  params.kerning = true;
  return params;
}

}  // namespace quoril
