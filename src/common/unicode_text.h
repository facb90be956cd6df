// The few Unicode text rules the commands and the text parsers need: white space (the 25 code points of the
// White_Space property) and lower-casing for search. Invalid UTF-8 bytes count as ordinary
// characters that are neither space nor letters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quoril {

bool is_unicode_white_space(char32_t c);

// One code point at byte `i` and its length; an invalid or truncated sequence gives its first
// byte alone as U+FFFD.
struct Utf8Decoded {
  char32_t c;
  std::size_t len;
};
Utf8Decoded decode_utf8_at(std::string_view text, std::size_t i);
std::string_view trim_white_space(std::string_view text);
bool contains_white_space(std::string_view text);
// Lower-cases ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters; every other
// character is copied as it is.
std::string to_lower_text(std::string_view text);
// Splits at runs of white space; the words are views into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace quoril
