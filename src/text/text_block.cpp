/*
 * Keeps the style spans of a text block in step with its text, cleans text and numbers that come
 * from outside, and derives layer names and labels from the content. Span positions count
 * characters (code points), not bytes, so text is decoded or counted before spans are touched.
 * Edits and style patches rearrange the spans freely and then hand them to one normalizing pass,
 * which leaves them sorted, disjoint, inside the text and each with some override. Where spans
 * overlap, the one later in the list wins, so their order matters on the way into that pass.
 */
#include "text/text_block.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "common/unicode_text.h"
#include "common/utf8_encode.h"
#include "common/utf8_lossy.h"

namespace quoril {

namespace {

bool span_has_override(const TextSpan& s) {
  return s.family || s.bold || s.italic || s.size || s.color || s.baseline_shift != 0.0f;
}

// Ranges are left out of the comparison on purpose of use: the caller has already checked that the
// spans touch.
bool same_overrides(const TextSpan& a, const TextSpan& b) {
  return a.family == b.family && a.bold == b.bold && a.italic == b.italic && a.size == b.size &&
         a.color == b.color && a.baseline_shift == b.baseline_shift;
}

// Both size limits are inclusive, and the shift is limited alike up and down. NaN and infinity
// fail.
bool span_values_usable(const TextSpan& s) {
  if (s.size && !(std::isfinite(*s.size) && *s.size >= kMinSpanSize && *s.size <= kMaxSpanSize)) return false;
  return std::isfinite(s.baseline_shift) && std::fabs(s.baseline_shift) <= kMaxBaselineShift;
}

TextSpan with_range(const TextSpan& s, std::uint32_t start, std::uint32_t end) {
  TextSpan out = s;
  out.start = start;
  out.end = end;
  return out;
}

TextSpan blank_span(std::uint32_t start, std::uint32_t end) {
  TextSpan out;
  out.start = start;
  out.end = end;
  return out;
}

// One element per character, so an index into the result is a span position. The byte length is an
// upper bound for the reserve.
std::vector<char32_t> decode_chars(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Decoded d = decode_utf8_at(text, i);
    out.push_back(d.c);
    i += d.len;
  }
  return out;
}

std::uint32_t shifted(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "aé" is three bytes and gives
// 2. The result stops at the 32-bit maximum instead of wrapping.
std::uint32_t text_char_count(std::string_view text) {
  std::uint64_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Values above 3 fall back to Left before any cast is made.
TextAlign text_align(std::uint8_t stored) { return stored <= 3 ? static_cast<TextAlign>(stored) : TextAlign::Left; }

// ---- Spans ----------------------------------------------------------------------------------

void normalize_text_spans(std::vector<TextSpan>& spans, std::uint64_t char_count) {
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(char_count, std::numeric_limits<std::uint32_t>::max()));
  // Unusable spans go and the rest are clipped to the text: with 10 characters, [8, 15) becomes
  // [8, 10) and [10, 12) is dropped.
  std::erase_if(spans, [&](TextSpan& s) {
    if (s.start >= s.end || !span_values_usable(s)) return true;
    s.end = std::min(s.end, count);
    return s.start >= s.end;
  });
  if (spans.size() > kMaxTextSpans) spans.resize(kMaxTextSpans);

  // Later spans win: walking from the last one, each span keeps only what no later span
  // covers. Cutting by every later span is cutting by the union of their ranges.
  std::vector<TextSpan> accepted;
  // Twice the count is enough: a span yields at most one piece more than the covered ranges it
  // meets, and those ranges are merged into one afterwards.
  accepted.reserve(spans.size() * 2);
  std::map<std::uint32_t, std::uint32_t> covered;  // disjoint, merged ranges: start -> end
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    std::uint32_t pos = it->start;
    // upper_bound gives the first covered range starting after `pos`; the one before it matters
    // too if it reaches past `pos`. With [3, 5) covered, a span [0, 8) leaves the pieces [0, 3)
    // and [5, 8).
    auto c = covered.upper_bound(pos);
    if (c != covered.begin() && std::prev(c)->second > pos) --c;
    for (; c != covered.end() && c->first < it->end; ++c) {
      if (c->first > pos) accepted.push_back(with_range(*it, pos, c->first));
      pos = std::max(pos, c->second);
    }
    if (pos < it->end) accepted.push_back(with_range(*it, pos, it->end));
    // Add [start, end) to the covered set, merging what it touches.
    std::uint32_t lo = it->start, hi = it->end;
    // Ranges that merely touch are merged as well, which keeps the map small. The old ranges must
    // be erased before the insertion, since emplace would not replace an entry that already starts
    // at `lo`.
    auto m = covered.upper_bound(lo);
    if (m != covered.begin() && std::prev(m)->second >= lo) --m;
    while (m != covered.end() && m->first <= hi) {
      lo = std::min(lo, m->first);
      hi = std::max(hi, m->second);
      m = covered.erase(m);
    }
    covered.emplace(lo, hi);
  }
  // The pieces were collected from the last span to the first; as they no longer overlap, sorting
  // by start gives text order.
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const TextSpan& a, const TextSpan& b) { return a.start < b.start; });

  spans.clear();
  for (TextSpan& s : accepted) {
    // Spans without overrides are dropped here and not earlier, because they still take their
    // range from the spans before them: bold [0, 10) followed by a blank [4, 6) leaves bold on [0,
    // 4) and [6, 10).
    if (!span_has_override(s)) continue;
    // Equal neighbours are joined, so bold [0, 4) and bold [4, 9) become one span [0, 9).
    if (!spans.empty() && spans.back().end == s.start && same_overrides(spans.back(), s)) {
      spans.back().end = s.end;
      continue;
    }
    spans.push_back(std::move(s));
  }
}

// Treats the edit as one replaced stretch between the longest common start and end: old characters
// [p, a) become new characters [p, b). For "abcdef" changed to "abXYf", p is 2, a is 5, b is 4 and
// the length difference is -1.
void text_change_span(std::vector<TextSpan>& spans, std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return;
  const std::vector<char32_t> a_chars = decode_chars(old_text), b_chars = decode_chars(new_text);
  const std::int64_t old_len = static_cast<std::int64_t>(a_chars.size());
  const std::int64_t new_len = static_cast<std::int64_t>(b_chars.size());
  std::int64_t p = 0;
  while (p < old_len && p < new_len && a_chars[p] == b_chars[p]) ++p;
  std::int64_t s = 0;
  // The common end may not run into the common start. For "aa" changed to "aaa" the start already
  // takes both old characters, so the edit is one character added at the end.
  const std::int64_t s_max = std::min(old_len, new_len) - p;
  while (s < s_max && a_chars[old_len - 1 - s] == b_chars[new_len - 1 - s]) ++s;
  const std::int64_t diff = new_len - old_len;
  const std::int64_t a = old_len - s;
  const std::int64_t b = std::max<std::int64_t>(new_len - s, 0);
  for (TextSpan& span : spans) {
    const std::int64_t start = span.start, end = span.end;
    // A span that ends where the edit begins is left alone, so text typed right after it does not
    // take its style.
    if (end <= p) continue;
    if (start >= a) {
      span.start = shifted(start + diff);
      span.end = shifted(end + diff);
    } else if (start < p && end <= a) {
      // The span begins before the edit and ends within it, so it keeps the part in front: [1, 4)
      // becomes [1, 2) in the example above.
      span.end = shifted(p);
    } else if (start >= p) {
      // The span begins inside the replaced stretch and keeps what lies behind it: [3, 6) becomes
      // [4, 5). One wholly inside, such as [3, 4), comes out as the empty [4, 4), which
      // normalizing removes.
      span.start = shifted(b);
      span.end = shifted(std::max(end, a) + diff);
    } else {
      // The span encloses the edit, so the new text takes its style: [1, 6) becomes [1, 5).
      span.end = shifted(end + diff);
    }
  }
  normalize_text_spans(spans, static_cast<std::uint64_t>(new_len));
}

// The two ends may come in either order, and an empty range changes nothing. Patching a size onto
// [4, 8) where [2, 6) is bold gives bold [2, 4), bold with the size [4, 6) and the size alone on
// [6, 8).
void apply_span_patch(std::vector<TextSpan>& spans, std::uint32_t a, std::uint32_t b, const TextSpanPatch& patch,
                      std::uint32_t char_count) {
  const std::uint32_t lo = std::min(a, b);
  const std::uint32_t hi = std::min(std::max(a, b), char_count);
  if (lo >= hi) return;
  std::vector<TextSpan> kept, inside;
  for (const TextSpan& s : spans) {
    if (s.end <= lo || s.start >= hi) {
      kept.push_back(s);
      continue;
    }
    if (s.start < lo) kept.push_back(with_range(s, s.start, lo));
    if (s.end > hi) kept.push_back(with_range(s, hi, s.end));
    inside.push_back(with_range(s, std::max(s.start, lo), std::min(s.end, hi)));
  }
  // The search for gaps below needs the pieces in order of their start.
  std::stable_sort(inside.begin(), inside.end(), [](const TextSpan& x, const TextSpan& y) { return x.start < y.start; });
  std::vector<TextSpan> filled;
  std::uint32_t pos = lo;
  for (const TextSpan& s : inside) {
    // Unstyled stretches get a blank span, since the patch needs something to be written to there.
    if (s.start > pos) filled.push_back(blank_span(pos, s.start));
    filled.push_back(s);
    pos = std::max(pos, s.end);
  }
  if (pos < hi) filled.push_back(blank_span(pos, hi));
  for (TextSpan& s : filled) {
    // The reset comes first, so the other fields of the same patch are set on the blank span and
    // survive.
    if (patch.plain) s = blank_span(s.start, s.end);
    if (patch.size) s.size = patch.size;
    if (patch.baseline_shift) s.baseline_shift = *patch.baseline_shift;
    if (patch.color) s.color = patch.color;
    if (patch.bold) s.bold = patch.bold;
    if (patch.italic) s.italic = patch.italic;
    kept.push_back(std::move(s));
  }
  spans = std::move(kept);
  // Restores text order, drops spans left blank and rejoins pieces cut at the range's ends whose
  // overrides still agree.
  normalize_text_spans(spans, char_count);
}

// ---- Outside text ---------------------------------------------------------------------------

std::string sanitize_text_content(std::string_view text) {
  return utf8_lossy({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string sanitize_text_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate followed by a low one forms one character: 0xD83D 0xDE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. The length is tested before the next unit is read.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Half a pair has no valid UTF-8 form, so it becomes the replacement character.
      append_utf8(out, U'\uFFFD');
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Text is cleaned before the spans are normalized, because replacing bad bytes can change the
// character count they are clipped to. Numbers are replaced when they are not finite; finite ones
// stay as they are.
void sanitize_text_block(TextBlock& block, std::array<float, 2> canvas_centre) {
  block.text = sanitize_text_content(block.text);
  block.family = sanitize_text_content(block.family);
  if (!std::isfinite(block.size)) block.size = 48.0f;
  if (!std::isfinite(block.tracking)) block.tracking = 0.0f;
  if (!std::isfinite(block.line_spacing)) block.line_spacing = 1.0f;
  if (!std::isfinite(block.rotation)) block.rotation = 0.0f;
  for (int axis = 0; axis < 2; ++axis)
    if (!std::isfinite(block.position[axis])) block.position[axis] = canvas_centre[axis];
  for (TextSpan& s : block.spans)
    if (s.family) s.family = sanitize_text_content(*s.family);
  normalize_text_spans(block.spans, text_char_count(block.text));
}

}  // namespace quoril

namespace quoril {

std::string text_layer_name(std::string_view text) {
  std::string_view line = text.substr(0, std::min(text.find('\n'), text.size()));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = trim_white_space(line);
  if (line.empty()) return "Text";
  std::size_t chars = 0, cut = line.size();
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    // Reached at the start of the 21st character, so the cut cannot split a multi-byte one, and a
    // line of exactly 20 stays whole without an ellipsis.
    if (chars == 20) {
      cut = i;
      break;
    }
    ++chars;
  }
  if (cut == line.size()) return std::string(line);
  return std::string(line.substr(0, cut)) + "\xE2\x80\xA6";
}

std::string text_object_label(std::string_view text) {
  constexpr std::size_t kLabelChars = 24;
  // Unlike the layer name, this skips blank lines: "\n\nHi" gives "Hi". After the last line
  // `start` is one past the size, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty()) continue;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
      if (chars == kLabelChars) return std::string(line.substr(0, i)) + "...";
      ++chars;
    }
    return std::string(line);
  }
  return "Text";
}

// The name follows the text while it still equals the one derived from the old text; a name that
// differs is kept. Without an old block there is nothing to compare, so no new name is given.
std::optional<std::string> updated_text_layer_name(std::string_view current_name, const TextBlock* old_block,
                                                   std::string_view new_text) {
  if (!old_block || current_name != text_layer_name(old_block->text)) return std::nullopt;
  return text_layer_name(new_text);
}

}  // namespace quoril
