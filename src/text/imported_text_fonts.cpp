/*
 * Matches one imported text record to an installed font through free functions that hold no state
 * of their own. The name is first taken apart into a guessed family and style; the registry, when
 * there is one, is then asked for the exact PostScript name and after that for the guessed family.
 * A match leads to a face whose metrics convert the em size and then the leading, in that order,
 * since the natural line distance is measured at the converted size. The note function works
 * separately, on lists of family names its caller has gathered.
 */
#include "text/imported_text_fonts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "common/unicode_text.h"
#include "common/utf8_encode.h"
#include "text/face_metrics.h"
#include "text/font_registry.h"

namespace quoril {

namespace {

// Letter case through the lower-casing the text area knows (Latin, Greek, Cyrillic): a letter
// that lower-casing changes is upper case; one it leaves alone in those scripts is lower case.
bool is_upper(std::string_view bytes) { return to_lower_text(bytes) != bytes; }
// `bytes` must be the UTF-8 form of `c`. The ranges cover Latin, Greek and Cyrillic letters; 0xF7
// is the division sign, which lower-casing leaves alone and which would otherwise pass as a
// lower-case letter.
bool is_lower(char32_t c, std::string_view bytes) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  const bool cased_script = (c >= 0xDF && c <= 0x24F) || (c >= 0x3AC && c <= 0x3CE) || (c >= 0x430 && c <= 0x45F);
  return cased_script && c != 0xF7 && to_lower_text(bytes) == bytes;
}

// "TimesNewRoman" -> "Times New Roman": a space before an upper-case letter that follows a
// lower-case letter or an ASCII digit.
std::string split_words(std::string_view family) {
  // Steps by whole characters rather than bytes, so accented and non-Latin capitals start a word
  // too.
  std::string out;
  bool after_lower_or_digit = false;
  for (std::size_t i = 0; i < family.size();) {
    const Utf8Decoded d = decode_utf8_at(family, i);
    std::string bytes;
    append_utf8(bytes, d.c);
    if (after_lower_or_digit && is_upper(bytes) && !out.ends_with(' ')) out += ' ';
    out += bytes;
    // Updated after the space test, because the flag has to describe the character before the
    // current one. "Arial2Go" becomes "Arial2 Go", while "ABCFont" has no such step and stays
    // whole.
    after_lower_or_digit = is_lower(d.c, bytes) || (d.c >= '0' && d.c <= '9');
    i += d.len;
  }
  return std::string(trim_white_space(out));
}

}  // namespace

PostScriptFamilyGuess guess_postscript_family(std::string_view postscript_name) {
  const std::string_view name = trim_white_space(postscript_name);
  const std::size_t dash = name.find('-');
  std::string_view family = dash == std::string_view::npos ? name : name.substr(0, dash);
  const std::string_view style = dash == std::string_view::npos ? std::string_view{} : name.substr(dash + 1);
  const std::string lower = to_lower_text(name);
  const std::string lower_style = to_lower_text(style);
  PostScriptFamilyGuess out;
  // Without a style part the ending of the whole name decides, and the family keeps those letters:
  // "ArialBold" is bold with the family "Arial Bold".
  if (style.empty()) {
    out.bold = lower.ends_with("bold");
    out.italic = lower.ends_with("italic") || lower.ends_with("oblique");
  } else {
    out.bold = lower_style.find("bold") != std::string::npos;
    out.italic = lower_style.find("italic") != std::string::npos || lower_style.find("oblique") != std::string::npos;
  }
  // The order matters: "PS" is at the end of "TimesNewRomanPSMT" once "MT" is gone. The length
  // test leaves three characters or more.
  if (family.ends_with("MT") && family.size() >= 5) family.remove_suffix(2);
  if (family.ends_with("PS") && family.size() >= 5) family.remove_suffix(2);
  out.family = split_words(family);
  // Reached when nothing stands before the dash, as in "-Bold"; the trimmed name is used as it is.
  if (out.family.empty()) out.family = std::string(name);
  return out;
}

ImportedTextFont match_imported_text_font(FontRegistry* registry, std::string_view postscript_name, float em_size,
                                          float leading, bool bold, bool italic) {
  const PostScriptFamilyGuess guess = guess_postscript_family(postscript_name);
  ImportedTextFont out;
  out.family = guess.family;
  out.size = em_size;
  std::optional<std::size_t> family;
  bool name_bold = guess.bold, name_italic = guess.italic;
  if (registry) {
    // An exact hit brings the style of the registered face, which replaces the guess from the
    // name, and at() throws if the index is not in the list.
    if (const auto hit = registry->find_postscript(postscript_name)) {
      family = hit->family;
      name_bold = hit->bold;
      name_italic = hit->italic;
      out.family = registry->families().at(hit->family).name;
    } else {
      const auto& families = registry->families();
      const auto it = std::ranges::find_if(
          families, [&](const FontFamilyEntry& f) { return equal_ignoring_ascii_case(f.name, guess.family); });
      // The first family in registry order wins, and `out.family` keeps the guessed spelling.
      if (it != families.end()) family = static_cast<std::size_t>(it - families.begin());
    }
  }
  // The record can add bold or italic to what the name gives but cannot take them away.
  out.bold = name_bold || bold;
  out.italic = name_italic || italic;
  if (!family) return out;
  // Set before the face is loaded, so a family whose face cannot be had still counts as installed,
  // with the em size and a spacing of 1.
  out.installed = true;

  // The registry cannot be null here, because `family` is set only inside the branch that tested
  // it.
  const SharedFontFace face = load_font_face(*registry, *family, out.bold, out.italic);
  if (!face) return out;
  // For ascender 900, descender -300 and 1000 units per em the span is 1200, so an em size of 10
  // gives 12.
  const float span = static_cast<float>(face->ascender) - static_cast<float>(face->descender);
  if (span > 0 && face->units_per_em != 0 && std::isfinite(em_size)) out.size = em_size * span / face->units_per_em;
  if (std::isfinite(leading) && leading > 0 && std::isfinite(out.size) && out.size > 0) {
    // The distance the layout puts between lines at single spacing, for the engine imported
    // text is laid out with.
    const FaceLineMetrics m = face_line_metrics(*face, TextEngine::Shaped, std::max(out.size, 1.0f));
    // With ascent 18, descent -4 and a line gap of 1 the natural distance is 23, and a leading of
    // 34.5 gives a spacing of 1.5.
    const float natural = m.ascent - m.descent + m.line_gap;
    if (std::isfinite(natural) && natural > 0) out.line_spacing = std::clamp(leading / natural, 0.1f, 100.0f);
  }
  return out;
}

std::optional<std::string> imported_missing_fonts_note(const std::vector<std::string>& families_used,
                                                       const std::vector<std::string>& installed_families,
                                                       std::string_view source_name) {
  if (installed_families.empty()) return std::nullopt;
  std::map<std::string, std::string> missing;  // lower-cased -> first spelling met
  for (const std::string& family : families_used) {
    if (family.empty()) continue;
    if (std::ranges::any_of(installed_families,
                            [&](const std::string& name) { return equal_ignoring_ascii_case(name, family); }))
      continue;
    // emplace keeps an existing entry, so later spellings of the same family do not replace the
    // first.
    missing.emplace(to_lower_text(family), family);
  }
  if (missing.empty()) return std::nullopt;
  std::vector<std::string> shown;
  for (const auto& entry : missing) shown.push_back(entry.second);
  const bool one = shown.size() == 1;
  return fmt::format(
      "Its text uses {} this computer does not have ({}), so those words are set in {} here. The pixels are {}'s "
      "until the text is edited.",
      one ? "a font" : "fonts", fmt::join(shown, ", "), one ? "a substitute" : "substitutes", source_name);
}

}  // namespace quoril
