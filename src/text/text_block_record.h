// A text block in its stored form and back: the text layer record (the block's fields, a
// point text without a wrap width), its layer-owned spans (baseline shift in `value`) and
// the layout engine byte. Reading repairs what a file may hold (text_block.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "records/doc_extension_records.h"
#include "records/scene_side_records.h"
#include "text/text_block.h"

namespace quoril {

// Documents from before the engine byte existed lay text out the classic way.
TextBlock text_block_from_record(const TextLayerData& data, std::span<const TextSpanData> spans,
                                 std::optional<std::uint8_t> engine, std::array<float, 2> canvas_centre);
TextLayerData text_layer_data(const TextBlock& block);
// The spans of a layer's block, each naming that layer as its owner and target.
std::vector<TextSpanData> text_span_data(const TextBlock& block, std::uint64_t layer_id);

// One stored span and back; the stored form keeps the baseline shift in `value` and names its
// owner layer in `id` and the layer or a text object as its target.
TextSpan text_span_of(const TextSpanData& data);
TextSpanData text_span_record(const TextSpan& span, std::uint64_t layer_id, SpanTarget target);
// A stored span a document may carry: start before end, a size in 4..1024 when set, a finite
// baseline shift of at most 1024, and some override (a span that sets nothing is none).
bool text_span_record_usable(const TextSpanData& data);
// A vector text object's stored spans onto its text: spans starting past the text's end are
// dropped, and more than 4,096 leave the object's spans alone (false); the rest normalised.
bool attach_text_spans(std::vector<TextSpan>& to, std::vector<TextSpan> spans, std::string_view text);

}  // namespace quoril
