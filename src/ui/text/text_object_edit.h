// One edit of the selected vector text objects, as the typography panel collects them in a
// frame and posts them together (EditTextObject with the list as its record): the list is
// applied in order to every selected text object, which is then brought into range and laid
// out again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/text_span.h"

namespace quoril {

// Point text (no box), text in a box, or text along a copied baseline.
struct TextObjectLayout {
  std::uint8_t kind = 0;  // 0 point, 1 area, 2 on a path
  float width = 0.0f, height = 0.0f;
  std::vector<std::array<float, 2>> baseline;
  float start = 0.0f, offset = 0.0f;
  bool reverse = false;
  bool operator==(const TextObjectLayout&) const = default;
};

namespace text_edit {
struct Text { std::string value; bool operator==(const Text&) const = default; };
struct Family { std::string value; bool operator==(const Family&) const = default; };
struct Bold { bool value = false; bool operator==(const Bold&) const = default; };
struct Italic { bool value = false; bool operator==(const Italic&) const = default; };
struct Size { float value = 0.0f; bool operator==(const Size&) const = default; };
struct Align { std::uint8_t value = 0; bool operator==(const Align&) const = default; };
struct Tracking { float value = 0.0f; bool operator==(const Tracking&) const = default; };
struct LineSpacing { float value = 0.0f; bool operator==(const LineSpacing&) const = default; };
struct Layout { TextObjectLayout value; bool operator==(const Layout&) const = default; };
struct Kerning { bool value = true; bool operator==(const Kerning&) const = default; };
// A style change of the characters a .. b (either order, in characters).
struct StyleRange {
  std::uint32_t a = 0, b = 0;
  TextSpanPatch patch;
  bool operator==(const StyleRange&) const = default;
};
}  // namespace text_edit

using TextObjectEdit = std::variant<text_edit::Text, text_edit::Family, text_edit::Bold, text_edit::Italic,
                                    text_edit::Size, text_edit::Align, text_edit::Tracking, text_edit::LineSpacing,
                                    text_edit::Layout, text_edit::Kerning, text_edit::StyleRange>;
using TextObjectEdits = std::vector<TextObjectEdit>;

// The characters highlighted in the typography panel's text field, as SetTextSelection carries
// them: the hash of the field's text (so a later command can tell the range still belongs to
// that text), whether anything is highlighted, and the range in characters, start <= end.
struct TextFieldSelection {
  std::uint64_t text_hash = 0;
  bool has_selection = false;
  std::uint64_t start = 0, end = 0;
  bool operator==(const TextFieldSelection&) const = default;
};

// The 64-bit hash a text field selection names its text by.
std::uint64_t text_field_hash(std::string_view text);
// The selection of a field holding `text` whose cursor range ends at the byte offsets `a` and
// `b` (either order): each end counted in code points and clamped to the text's length.
TextFieldSelection text_field_selection(std::string_view text, std::size_t a, std::size_t b);
// Whether `now` is news against what was last posted: nothing posted yet, another text,
// the highlight turned on or off, or, while something is highlighted, another range. A caret
// moved without highlighting is no news.
bool text_field_selection_changed(const TextFieldSelection* posted, const TextFieldSelection& now);

}  // namespace quoril
