// The families installed here, scanned once per test program, and their regular faces.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text/font_registry.h"

namespace quoril::test {

inline const std::vector<FontFamilyEntry>& installed_families() {
  static const auto* families = new std::vector<FontFamilyEntry>(scan_font_families());
  return *families;
}

inline std::optional<FontFile> installed_regular(std::string_view family) {
  for (const FontFamilyEntry& f : installed_families())
    if (f.name == family) return f.styles[0];
  return std::nullopt;
}

// The family's regular face, null when it is not installed (tests then skip).
inline SharedFontFace installed_face(std::string_view family) {
  const auto file = installed_regular(family);
  return file ? read_font_face(*file) : nullptr;
}

}  // namespace quoril::test
