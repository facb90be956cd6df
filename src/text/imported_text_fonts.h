// Text layers that arrive from layered files (Photoshop documents) name their font by its
// PostScript name ("TimesNewRomanPSMT", "Helvetica-BoldOblique") and give the size as the em
// and the line distance in pixels. This matches them to the installed families and converts
// size and leading into the text tool's own units (the size from descender to ascender, the
// line spacing as a factor of the face's natural line distance).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

class FontRegistry;

// The family and style a PostScript name suggests on its own: the part before the first "-"
// with a trailing "MT" and "PS" taken off and split into words at lower-to-upper steps;
// bold and italic from the part after the "-" (or the end of the name without one).
struct PostScriptFamilyGuess {
  std::string family;
  bool bold = false;
  bool italic = false;
};
PostScriptFamilyGuess guess_postscript_family(std::string_view postscript_name);

struct ImportedTextFont {
  std::string family;  // the installed family's name when found, else the guessed one
  bool bold = false;
  bool italic = false;
  float size = 0.0f;          // the layout size (descender to ascender), px
  float line_spacing = 1.0f;  // 0.1 .. 100
  bool installed = false;
};

// One imported text's font: looked up by PostScript name, then by the guessed family (ASCII
// case ignored); the record's own bold and italic stand where the name says nothing. Without
// a registry or a match the size stays the em size and the spacing 1. Faces are read through
// the registry, which keeps them, so each is read once per registry.
ImportedTextFont match_imported_text_font(FontRegistry* registry, std::string_view postscript_name, float em_size,
                                          float leading, bool bold, bool italic);

// The note for families of imported text that are not installed: none while no installed
// family is known yet or when every family is installed. `source_name` is the program whose
// pixels stay ("Photoshop").
std::optional<std::string> imported_missing_fonts_note(const std::vector<std::string>& families_used,
                                                       const std::vector<std::string>& installed_families,
                                                       std::string_view source_name);

}  // namespace quoril
