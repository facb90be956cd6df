// The editable text of a text layer: a plain value copied into undo snapshots, into the Text
// tool's session and out of it again. Sizes, tracking, positions and widths are canvas pixels,
// rotation is radians about `position`, and span indices count Unicode scalar values of
// `text` (never bytes).
//
// Style spans keep one invariant that every editing path restores with normalize_text_spans:
// sorted, non-overlapping, non-empty, inside the text, each carrying an override, no two equal
// neighbours touching, sizes in 4..1024, |baseline_shift| <= 1024, at most 4,096 spans.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/rgb8.h"
#include "common/text_outline.h"
#include "common/text_span.h"

namespace quoril {

inline constexpr std::size_t kMaxTextSpans = 4096;
inline constexpr float kMinSpanSize = 4.0f;
inline constexpr float kMaxSpanSize = 1024.0f;
inline constexpr float kMaxBaselineShift = 1024.0f;

// Unicode scalar values in UTF-8 text: the bytes that are not continuation bytes.
std::uint32_t text_char_count(std::string_view text);

void normalize_text_spans(std::vector<TextSpan>& spans, std::uint64_t char_count);
// Moves the spans along with an edit that turned `old_text` into `new_text`, then normalises.
void text_change_span(std::vector<TextSpan>& spans, std::string_view old_text, std::string_view new_text);
// Applies `patch` to the characters min(a, b) .. min(max(a, b), count), then normalises.
void apply_span_patch(std::vector<TextSpan>& spans, std::uint32_t a, std::uint32_t b, const TextSpanPatch& patch,
                      std::uint32_t char_count);

enum class TextEngine : std::uint8_t { Classic = 0, Typographic = 1, Shaped = 2 };

enum class TextAlign : std::uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3 };

struct TextBlock {
  std::string text;  // '\n' separates paragraphs
  std::string family;  // as chosen; may name a family that is not installed
  bool bold = false;
  bool italic = false;
  bool underline = false;
  float size = 48.0f;
  std::uint8_t align = 0;  // TextAlign; anything above 3 is treated as left
  float tracking = 0.0f;
  float line_spacing = 1.0f;
  Rgb8 color{};
  std::array<float, 2> position{};  // block centre
  float rotation = 0.0f;
  std::optional<float> box_width;  // absent: point text
  std::optional<TextOutline> outline;
  std::vector<TextSpan> spans;
  TextEngine engine = TextEngine::Shaped;
  bool operator==(const TextBlock&) const = default;
};

TextAlign text_align(std::uint8_t stored);

// ---- Text that enters from outside ---------------------------------------------------------

// Layout reads text as valid UTF-8: outside text passes through here first. Invalid
// sequences (also surrogates encoded in UTF-8) become U+FFFD; everything else, control
// characters included, is kept.
std::string sanitize_text_content(std::string_view text);
// The same for text that arrives as UTF-16 (the clipboard, imported files): an unpaired
// surrogate becomes U+FFFD.
std::string sanitize_text_utf16(std::u16string_view text);

// Repairs a text block read from a file: text as sanitize_text_content,
// non-finite numbers replaced (size 48, tracking 0, line spacing 1, rotation 0, position the
// canvas centre), spans normalised.
void sanitize_text_block(TextBlock& block, std::array<float, 2> canvas_centre);

}  // namespace quoril

namespace quoril {

// The layer name for a text: its first line trimmed, cut to 20 characters and "…", or "Text".
std::string text_layer_name(std::string_view text);
// A vector text object's automatic name: its first line that is not blank, trimmed, cut to
// 24 characters with "..." after a longer line; "Text" when every line is blank.
std::string text_object_label(std::string_view text);
// The name a text layer takes when its text becomes `new_text`: the new text's name while the
// current name is still the one its old text gave, none once the user named it otherwise (or
// when there was no old text).
std::optional<std::string> updated_text_layer_name(std::string_view current_name, const TextBlock* old_block,
                                                   std::string_view new_text);

}  // namespace quoril
