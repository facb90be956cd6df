// The fallback face for a character the chosen font has no glyph for: a fixed list of
// preferred families first, then the other installed families, with at most 24 coverage
// checks per request that the registry has not answered before (each may read a font
// file). Answers already cached cost nothing, so a character that repeats resolves from the
// cache. The font registry itself belongs to the text engine; it is seen here through the
// few operations this choice needs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace quoril {

struct FontFace;  // a loaded face, the text engine's
using SharedFontFace = std::shared_ptr<const FontFace>;

class FontFallbackRegistry {
 public:
  virtual ~FontFallbackRegistry() = default;
  // The installed families in registry order.
  virtual std::size_t family_count() const = 0;
  virtual std::string_view family_name(std::size_t family) const = 0;
  // The coverage cache already holds the answer for (family, ch).
  virtual bool coverage_cached(std::size_t family, char32_t ch) const = 0;
  // Whether the family's regular face maps ch to a glyph: from the cache, else by loading
  // the face and looking ch up (the answer is cached).
  virtual bool covers(std::size_t family, char32_t ch) = 0;
  // The family's face in the requested style (another present style of the family when that
  // one is missing); null when none loads.
  virtual SharedFontFace load_face(std::size_t family, bool bold, bool italic) = 0;
};

// At most this many coverage checks a request makes that the cache cannot answer, after the
// preferred families.
inline constexpr std::size_t kFallbackSearchBudget = 24;

// The family chosen for ch, none when no family qualifies.
std::optional<std::size_t> fallback_family_for_char(FontFallbackRegistry& registry, char32_t ch);
// Its face in the requested style, else in the regular style; null when none.
SharedFontFace fallback_font_for_char(FontFallbackRegistry& registry, bool bold, bool italic, char32_t ch);

}  // namespace quoril
