/*
 * Copies a text block field by field into its stored records and back, and checks stored spans
 * before use. A block is split over a layer record, a list of span records and an engine value, so
 * saving needs text_layer_data, text_span_data and the engine, while text_block_from_record joins
 * all three. Both directions share one pair of span converters, which must stay mirror images.
 */
#include "text/text_block_record.h"

#include <cmath>

namespace quoril {

TextBlock text_block_from_record(const TextLayerData& data, std::span<const TextSpanData> spans,
                                 std::optional<std::uint8_t> engine, std::array<float, 2> canvas_centre) {
  TextBlock block;
  block.text = data.text;
  block.family = data.font_family;
  block.bold = data.bold;
  block.italic = data.italic;
  block.underline = data.underline;
  block.size = data.size;
  // Checked before the cast to a byte, so that a larger value cannot be cut down to one that looks
  // valid.
  block.align = data.align <= 3 ? static_cast<std::uint8_t>(data.align) : 0;
  block.tracking = data.tracking;
  block.line_spacing = data.line_spacing;
  block.color = data.color;
  block.position = data.position;
  block.rotation = data.rotation;
  block.box_width = data.wrap_width;
  if (data.outline) block.outline = TextOutline{data.outline->color, data.outline->width};
  // Only the target is tested, not the span's id, so the caller must pass the spans of this layer
  // alone.
  for (const TextSpanData& s : spans)
    if (std::holds_alternative<SpanTargetLayer>(s.target)) block.spans.push_back(text_span_of(s));  // else a vector text's run
  // Set in every case, because a fresh TextBlock starts as Shaped and a record without a known
  // engine must not keep that.
  block.engine = engine && *engine <= 2 ? static_cast<TextEngine>(*engine) : TextEngine::Classic;
  // Runs last, as the spans are normalised against the text already in the block.
  sanitize_text_block(block, canvas_centre);
  return block;
}

// The spans and the engine are not part of this record and have to be stored beside it.
TextLayerData text_layer_data(const TextBlock& block) {
  TextLayerData data;
  data.text = block.text;
  data.font_family = block.family;
  data.bold = block.bold;
  data.italic = block.italic;
  data.underline = block.underline;
  data.size = block.size;
  data.align = block.align <= 3 ? block.align : 0;
  data.tracking = block.tracking;
  data.line_spacing = block.line_spacing;
  data.color = block.color;
  data.position = block.position;
  data.rotation = block.rotation;
  data.wrap_width = block.box_width;
  if (block.outline) data.outline = TextOutlineData{block.outline->color, block.outline->width};
  return data;
}

std::vector<TextSpanData> text_span_data(const TextBlock& block, std::uint64_t layer_id) {
  std::vector<TextSpanData> out;
  out.reserve(block.spans.size());
  for (const TextSpan& s : block.spans) out.push_back(text_span_record(s, layer_id, SpanTargetLayer{}));
  return out;
}

TextSpan text_span_of(const TextSpanData& s) {
  TextSpan span;
  span.start = s.start;
  span.end = s.end;
  span.family = s.family;
  span.bold = s.bold;
  span.italic = s.italic;
  span.size = s.size;
  span.color = s.color;
  span.baseline_shift = s.value;
  return span;
}

TextSpanData text_span_record(const TextSpan& s, std::uint64_t layer_id, SpanTarget target) {
  TextSpanData d;
  d.id = layer_id;
  d.target = target;
  d.start = s.start;
  d.end = s.end;
  d.family = s.family;
  d.bold = s.bold;
  d.italic = s.italic;
  d.size = s.size;
  d.color = s.color;
  d.value = s.baseline_shift;
  return d;
}

bool text_span_record_usable(const TextSpanData& d) {
  if (d.start >= d.end) return false;
  if (d.size && !(std::isfinite(*d.size) && *d.size >= kMinSpanSize && *d.size <= kMaxSpanSize)) return false;
  if (!std::isfinite(d.value) || std::abs(d.value) > kMaxBaselineShift) return false;
  // A shift of 0 counts as no override. The end is not compared with any text here, so a usable
  // span may still reach past its text.
  return d.family || d.bold || d.italic || d.size || d.color || d.value != 0.0f;
}

bool attach_text_spans(std::vector<TextSpan>& to, std::vector<TextSpan> spans, std::string_view text) {
  const std::uint32_t count = text_char_count(text);
  // For a text of 5 characters a span starting at 6 goes, while one starting at 5 stays until
  // normalising.
  std::erase_if(spans, [&](const TextSpan& s) { return s.start > count; });
  // Counted before normalising, so 4,097 spans are refused even if merging would have brought them
  // under the limit.
  if (spans.size() > kMaxTextSpans) return false;
  normalize_text_spans(spans, count);
  to = std::move(spans);
  return true;
}

}  // namespace quoril
