// Fuzz target for text blocks as files and fonts hand them over. The first byte picks the
// input: a stored text layer record followed by stored spans, raw spans with edits and style
// patches, a font 'name' table, or GPOS and 'kern' tables. Whatever the bytes, the result
// keeps the span invariant, valid UTF-8 and finite numbers, and nothing reads out of bounds.
#include "fuzz_driver.h"
#include "records/record_io.h"
#include "text/face_metrics.h"
#include "text/font_scan.h"
#include "text/text_block_record.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace {

using namespace quoril;

// Drives four readers of text data from one entry point, which takes the first byte modulo 4 and
// hands the rest to a runner. Two runners build styled spans, one from stored records and one from
// raw bytes, and pass them through the shared checks for spans and text; the other two parse font
// tables. The checks abort on a broken rule, so a runner that returns has passed. Input that
// cannot be decoded is no failure.
void check_spans(const std::vector<TextSpan>& spans, std::uint32_t count) {
  if (spans.size() > kMaxTextSpans) std::abort();
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TextSpan& s = spans[i];
    // Ranges are half open and count characters, not bytes: in a text of 8, a span from 3 to 8 is
    // valid, while 3 to 3 is empty and aborts.
    if (s.start >= s.end || s.end > count) std::abort();
    // Spans are sorted and do not overlap, though they may touch: 1 to 3 followed by 3 to 5
    // passes.
    if (i > 0 && spans[i - 1].end > s.start) std::abort();
    // Written as a negated range test so that NaN fails too, since every comparison with NaN is
    // false. The shift test below does the same.
    if (s.size && !(*s.size >= kMinSpanSize && *s.size <= kMaxSpanSize)) std::abort();
    if (!(std::fabs(s.baseline_shift) <= kMaxBaselineShift)) std::abort();
  }
}

// Sanitizing text that is already clean changes nothing, so a difference means the text still held
// something the sanitizer replaces.
void check_utf8(const std::string& text) {
  if (sanitize_text_content(text) != text) std::abort();
}

void run_record(std::span<const std::uint8_t> data) {
  auto reader = RecordReader::over_manifest(data);
  auto entry = decode_record<TextLayerEntry>(reader);
  if (!entry) return;
  std::vector<TextSpanData> spans;
  // Reads on from where the text entry ended in the same reader. The first span that fails to
  // decode ends the list without an error, and 64 caps the work per input.
  while (spans.size() < 64) {
    auto span = decode_record<TextSpanData>(reader);
    if (!span) break;
    spans.push_back(std::move(*span));
  }
  const TextBlock block = text_block_from_record(entry->data, spans, data.empty() ? 0 : data[0] % 4, {10, 10});
  check_utf8(block.text);
  check_spans(block.spans, text_char_count(block.text));
  if (!std::isfinite(block.size) || !std::isfinite(block.rotation) || !std::isfinite(block.position[0])) std::abort();
  // Writing the block back has to give one record per span, with none merged or dropped.
  const auto again = text_span_data(block, 1);
  if (again.size() != block.spans.size()) std::abort();
}

// Raw spans: 12 bytes each (start, end as u16; flags; size and shift as bytes), then text.
void run_spans(std::span<const std::uint8_t> data) {
  std::vector<TextSpan> spans;
  std::size_t at = 0;
  const std::size_t n = data.empty() ? 0 : std::min<std::size_t>(data[0], 64);
  at = 1;
  // Each span takes eight bytes: two for start, two for end, then one each for flags, size, red
  // and shift. The loop stops early when fewer than eight remain.
  for (std::size_t i = 0; i < n && at + 8 <= data.size(); ++i, at += 8) {
    TextSpan s;
    // Low byte first. Nothing orders start and end here, so reversed and overlapping ranges reach
    // the normalizing step.
    s.start = data[at] | (data[at + 1] << 8);
    s.end = data[at + 2] | (data[at + 3] << 8);
    const std::uint8_t flags = data[at + 4];
    // One bit says that the style is set and the next gives its value: 1 alone means bold off, 3
    // means bold on, and 2 alone leaves it unset.
    if (flags & 1) s.bold = (flags & 2) != 0;
    if (flags & 4) s.italic = (flags & 8) != 0;
    if (flags & 16) s.size = static_cast<float>(data[at + 5]) * 5.0f;
    if (flags & 32) s.color = Rgb8{data[at + 6], 0, 0};
    if (flags & 64) s.family = "F";
    // The byte is taken as signed, which gives shifts from -1280 to 1270 in steps of 10.
    s.baseline_shift = (flags & 128) ? static_cast<float>(static_cast<std::int8_t>(data[at + 7])) * 10.0f : 0.0f;
    spans.push_back(std::move(s));
  }
  // The position starts at 1 even for empty data, so it is clamped to the size before use.
  const std::string rest(reinterpret_cast<const char*>(data.data() + std::min(at, data.size())),
                         data.size() - std::min(at, data.size()));
  // The cut is made in bytes and may split a character; sanitizing each half restores valid UTF-8
  // before characters are counted.
  const std::string old_text = sanitize_text_content(rest.substr(0, rest.size() / 2));
  const std::string new_text = sanitize_text_content(rest.substr(rest.size() / 2));
  // Has to come before the edit, which is given spans that already fit the old text. The spans are
  // then checked against the old count and, after the edit, against the new one.
  normalize_text_spans(spans, text_char_count(old_text));
  check_spans(spans, text_char_count(old_text));
  text_change_span(spans, old_text, new_text);
  const std::uint32_t count = text_char_count(new_text);
  check_spans(spans, count);
  TextSpanPatch patch;
  patch.plain = n % 2 == 0;
  patch.bold = n % 3 == 0;
  patch.size = n % 5 == 0 ? std::optional<float>(12.0f) : std::nullopt;
  // The range is deliberately unchecked: 16 bytes of text and 3 spans give start 16 and end 3. The
  // call has to leave valid spans even then.
  apply_span_patch(spans, static_cast<std::uint32_t>(rest.size() % 17), static_cast<std::uint32_t>(n), patch, count);
  check_spans(spans, count);
}

void run_name(std::span<const std::uint8_t> data) {
  const FaceNames names = read_face_names(std::vector<std::uint8_t>(data.begin(), data.end()));
  if (names.family) check_utf8(*names.family);
  if (names.postscript) check_utf8(*names.postscript);
}

void run_kerning(std::span<const std::uint8_t> data) {
  // The first byte sets the share of the GPOS part: 128 with 80 bytes splits at 40. The result
  // stays below the size, so both ranges are valid.
  const std::size_t split = data.empty() ? 0 : data[0] * data.size() / 256;
  std::vector<std::uint8_t> gpos(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(split));
  std::vector<std::uint8_t> kern(data.begin() + static_cast<std::ptrdiff_t>(split), data.end());
  const GposKernPairs pairs = collect_gpos_kern_pairs(std::move(gpos), std::move(kern));
  // Looks up glyph ids at both ends of the 16-bit range, whether or not the tables name them. The
  // values are dropped; only a crash or a bad read counts.
  for (std::uint16_t left : {0, 1, 2, 36, 255, 65535})
    for (std::uint16_t right : {0, 1, 3, 57, 65535}) (void)pair_kerning_units(pairs, left, right);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: run_record(rest); break;
    case 1: run_spans(rest); break;
    case 2: run_name(rest); break;
    default: run_kerning(rest); break;
  }
  return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seed_inputs() {
  using namespace quoril;
  std::vector<std::vector<uint8_t>> seeds;
  {
    TextLayerEntry entry;
    entry.layer_id = 7;
    entry.data.text = "Hello wörld\nשלום";
    entry.data.font_family = "DejaVu Sans";
    entry.data.size = 48;
    entry.data.wrap_width = 300.0f;
    entry.data.outline = TextOutlineData{{255, 0, 0}, 2};
    // The leading 0 selects the record runner. Entry and span go through one sink, in the order
    // that runner reads them.
    std::vector<uint8_t> bytes = {0};
    ByteVectorSink sink(bytes);
    (void)encode_record(sink, entry);
    TextSpanData span;
    span.start = 1;
    span.end = 4;
    span.bold = true;
    span.value = 3;
    (void)encode_record(sink, span);
    seeds.push_back(bytes);
  }
  {
    // Selects the span runner with three spans: 0 to 5 in bold at size 100, 2 to 9 with a shift of
    // 400, and 4 to 6 in red 7. They overlap, and the second runs past the 8 characters of the old
    // text. The two halves that follow differ in one letter.
    std::vector<uint8_t> spans = {1, 3, 0, 0, 5, 0, 0x13, 20, 9, 0, 2, 0, 9, 0, 0x81, 0, 0, 40,
                                  4, 0, 6, 0, 0x21, 0, 7, 0};
    const std::string text = "abcdefgh" "abXdefgh";
    spans.insert(spans.end(), text.begin(), text.end());
    seeds.push_back(spans);
  }
  {
    // A name table with a family (ID 1), a typographic family (ID 16) and a PostScript name.
    std::vector<uint8_t> name = {2, 0, 3, 0, 42, 0, 3, 0, 1, 0x04, 0x09, 0, 1, 0, 2, 0, 0,
                                 0, 3, 0, 1, 0x04, 0x09, 0, 16, 0, 2, 0, 2, 0, 3, 0, 1, 0x04, 0x09, 0, 6, 0, 2, 0, 4,
                                 0, 'A', 0, 'B', 0, 'C'};
    seeds.push_back(name);
  }
  {
    // GPOS with one 'kern' feature, one PairPos format 1 lookup; then a kern format 0 table.
    std::vector<uint8_t> k = {3, 128,
                              0, 1, 0, 0, 0, 0, 0, 10, 0, 18,                      // header: feature list 10, lookups 18
                              0, 1, 'k', 'e', 'r', 'n', 0, 8,                      // feature list
                              0, 0, 0, 1, 0, 0,                                    // feature: lookup 0
                              0, 1, 0, 4, 0, 2, 0, 0, 0, 1, 0, 8,                  // lookup list and lookup
                              0, 1, 0, 12, 0, 4, 0, 0, 0, 1, 0, 18, 0, 1, 0, 1, 0, 1,  // PairPos 1 + coverage
                              0, 1, 0, 3, 0xFF, 0xF0};                             // pair set: 1 -> 3, -16
    const std::vector<uint8_t> kern = {0, 0, 0, 1, 0, 0, 0, 20, 0, 1, 0, 1, 0, 6, 0, 0, 0, 0, 0, 2, 0, 3, 0xFF, 0xF6};
    k.insert(k.end(), kern.begin(), kern.end());
    seeds.push_back(k);
  }
  return seeds;
}
