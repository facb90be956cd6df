/*
 * Turns the byte offsets of a text field's cursor into an ordered character range tied to a hash
 * of the text, and decides whether that range is worth posting again.
 */
#include "ui/text/text_object_edit.h"

#include <algorithm>

#include "ui/gui/id_memory.h"

namespace quoril {

namespace {

// Code points in the first `bytes` bytes: every byte that does not continue a sequence.
std::uint64_t code_points_before(std::string_view text, std::size_t bytes) {
  // An offset past the end counts the whole text. In UTF-8 a byte of the form 10xxxxxx continues a
  // character and is not counted: "éa" is the bytes C3 A9 61, so offset 3 gives 2.
  const std::string_view head = text.substr(0, std::min(bytes, text.size()));
  return static_cast<std::uint64_t>(
      std::ranges::count_if(head, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::uint64_t text_field_hash(std::string_view text) { return ui_id(text); }

TextFieldSelection text_field_selection(std::string_view text, std::size_t a, std::size_t b) {
  const std::uint64_t first = code_points_before(text, a), second = code_points_before(text, b);
  TextFieldSelection out;
  out.text_hash = text_field_hash(text);
  out.start = std::min(first, second);
  out.end = std::max(first, second);
  out.has_selection = out.start != out.end;
  return out;
}

bool text_field_selection_changed(const TextFieldSelection* posted, const TextFieldSelection& now) {
  if (!posted || posted->text_hash != now.text_hash || posted->has_selection != now.has_selection) return true;
  return now.has_selection && (posted->start != now.start || posted->end != now.end);
}

}  // namespace quoril
