#include "common/font_fallback.h"

#include <array>
#include <vector>

namespace quoril {

namespace {

// The first twelve are the families a Mac has; the rest are their counterparts on a Linux
// desktop (Noto and DejaVu from the distribution), so that common scripts resolve without
// spending the search budget on families in name order.
constexpr std::array<std::string_view, 27> kPreferred{
    "Hiragino Sans", "Hiragino Sans GB",     "PingFang SC", "PingFang TC",       "Apple SD Gothic Neo", "Hiragino Mincho ProN",
    "Geeza Pro",     "Kohinoor Devanagari", "Thonburi",    "Arial Unicode MS", "Apple Symbols",       "Menlo",
    "Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK KR", "Noto Sans Arabic",
    "Noto Naskh Arabic", "Noto Sans Hebrew", "Noto Sans Devanagari", "Noto Sans Thai", "Noto Sans",
    "DejaVu Sans", "Noto Sans Symbols", "Noto Sans Symbols2", "Noto Sans Math", "DejaVu Sans Mono"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace

std::optional<std::size_t> fallback_family_for_char(FontFallbackRegistry& registry, char32_t ch) {
  const std::size_t count = registry.family_count();
  if (count == 0) return std::nullopt;
  std::vector<bool> tried(count, false);
  // Each preferred name through its first family in registry order; a later family of the
  // same name is left to the search.
  for (std::string_view name : kPreferred) {
    for (std::size_t j = 0; j < count; ++j) {
      if (!same_name(registry.family_name(j), name)) continue;
      tried[j] = true;
      if (registry.covers(j, ch)) return j;
      break;
    }
  }
  std::size_t uncached = 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (tried[j]) continue;
    if (!registry.coverage_cached(j, ch)) {
      if (uncached >= kFallbackSearchBudget) continue;
      ++uncached;
    }
    if (registry.covers(j, ch)) return j;
  }
  return std::nullopt;
}

SharedFontFace fallback_font_for_char(FontFallbackRegistry& registry, bool bold, bool italic, char32_t ch) {
  const auto family = fallback_family_for_char(registry, ch);
  if (!family) return nullptr;
  if (SharedFontFace face = registry.load_face(*family, bold, italic)) return face;
  return registry.load_face(*family, false, false);
}

}  // namespace quoril
