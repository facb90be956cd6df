// The fonts of text layers that come in from layered files, which name a font by its
// PostScript name ("TimesNewRomanPSMT", "Helvetica-BoldOblique"): the family and style the
// name stands for, the installed family that matches it, and the size and line spacing
// turned into this program's units (a size from descender to ascender, spacing as a factor
// on the face's natural line distance). One matcher serves one import and reads each face
// at most once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "text/font_registry.h"

namespace quoril {

// Valid PostScript names are printable ASCII, so words split at ASCII case changes.
struct PostScriptNameGuess {
  std::string family;  // "Times New Roman" for "TimesNewRomanPSMT"
  bool bold = false;
  bool italic = false;
};
PostScriptNameGuess guess_postscript_family(std::string_view font_name);

struct ImportedTextFont {
  std::string family;
  bool bold = false;
  bool italic = false;
  float size = 0.0f;  // layout size
  float line_spacing = 1.0f;
};

class ImportedFontMatcher {
 public:
  explicit ImportedFontMatcher(FontRegistry& registry) : registry_(registry) {}
  // `em_size` and `leading` in pixels as the file gives them; the record's own style flags
  // stand where the name says nothing.
  ImportedTextFont match(std::string_view font_name, bool bold, bool italic, float em_size, float leading);
  // Every family matched so far, in order, found or not.
  const std::vector<std::string>& families_used() const { return used_; }

 private:
  SharedFontFace face(std::size_t family, bool bold, bool italic);

  FontRegistry& registry_;
  std::map<std::tuple<std::size_t, bool, bool>, SharedFontFace> faces_;  // null: no face
  std::vector<std::string> used_;
};

// The import note for families not installed, none when every one is (or while no family
// is known at all). `source` names the program the pixels came from ("Photoshop").
std::optional<std::string> imported_missing_fonts_note(const std::vector<std::string>& families_used,
                                                       const std::vector<std::string>& installed, std::string_view source);

}  // namespace quoril
