/*
 * Walks UTF-8 text one code point at a time to trim, search, split and lower-case it. Every walk
 * goes through the same decoder, which consumes at least one byte per call, so malformed input
 * cannot stall a loop. Trimming and splitting return views, so the caller's text must outlive
 * them.
 */
#include "common/unicode_text.h"

#include "common/utf8_encode.h"

namespace quoril {

namespace {

using Decoded = Utf8Decoded;

// `i` must be below s.size(), as the first byte is read unchecked. The lead byte gives the length
// and the top bits, and each continuation byte adds six more: C3 89 becomes (3 << 6) | 9 = 0xC9.
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (i + len > s.size()) return {0xFFFD, 1};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh on the
    // next call.
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len};
}

char32_t lower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Capital and small letters alternate in this block. Capitals are mostly even, but odd in
    // these two runs: 0x100 gives 0x101, while 0x139 gives 0x13A.
    const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper) return (c % 2 == 1) ? c + 1 : c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

}  // namespace

Utf8Decoded decode_utf8_at(std::string_view text, std::size_t i) { return decode_at(text, i); }

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Decoded d = decode_at(text, start);
    if (!is_unicode_white_space(d.c)) break;
    start += d.len;
  }
  // Scan forward remembering the end of the last non-space character, since UTF-8 is not
  // cheaply decoded backwards.
  std::size_t end = start;
  // `end` starts at `start`, so text that is empty or all white space gives an empty view.
  for (std::size_t i = start; i < text.size();) {
    const Decoded d = decode_at(text, i);
    i += d.len;
    if (!is_unicode_white_space(d.c)) end = i;
  }
  return text.substr(start, end - start);
}

bool contains_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (is_unicode_white_space(d.c)) return true;
    i += d.len;
  }
  return false;
}

std::string to_lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    // The length tells a bad byte from a real U+FFFD in the text, which decodes with length 3 and
    // is re-encoded below.
    if (d.c == 0xFFFD && d.len == 1 && static_cast<unsigned char>(text[i]) >= 0x80) {
      out += text[i];  // an invalid byte is kept as it is
    } else if (d.c < 0x80) {
      out += static_cast<char>(lower(d.c));
    } else {
      append_utf8(out, lower(d.c));
    }
    i += d.len;
  }
  return out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_at(text, i);
    if (is_unicode_white_space(d.c)) {
      // Only an open word is pushed, so leading or repeated white space yields no empty words.
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, i - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = i;
    }
    i += d.len;
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

}  // namespace quoril
