#include "vector/copy_names.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "common/unicode_text.h"

namespace quoril {

namespace {

// The text up to the end of its last character that is not white space.
std::string_view trim_trailing_space(std::string_view s) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Decoded d = decode_utf8_at(s, i);
    i += d.len;
    if (!is_unicode_white_space(d.c)) end = i;
  }
  return s.substr(0, end);
}

}  // namespace

std::string next_copy_name(std::string_view name) {
  constexpr std::string_view kCopy = " copy", kCopyNumber = " copy ";
  const std::string_view trimmed = trim_trailing_space(name);
  if (trimmed.empty()) return "copy";
  if (trimmed.ends_with(kCopy)) return fmt::format("{} copy 2", trimmed.substr(0, trimmed.size() - kCopy.size()));
  const std::size_t at = trimmed.rfind(kCopyNumber);
  const std::string plain = fmt::format("{} copy", trimmed);
  if (at == std::string_view::npos) return plain;
  std::string_view rest = trimmed.substr(at + kCopyNumber.size());
  if (rest == "+" || rest == "-") return plain;
  if (rest.starts_with('+')) rest.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // from_chars takes no sign here, so only ASCII digits that fit are read whole.
  if (rest.empty() || ec != std::errc{} || end != rest.data() + rest.size() || rest.front() == '-') return plain;
  if (value != std::numeric_limits<std::uint64_t>::max()) ++value;
  return fmt::format("{} copy {}", trimmed.substr(0, at), value);
}

}  // namespace quoril
