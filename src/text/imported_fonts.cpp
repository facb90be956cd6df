/*
 * Turns the PostScript font name, em size and leading of an imported text record into a family, a
 * style and layout units. A match starts from what the name suggests, lets a registry hit on the
 * PostScript name replace that guess, and otherwise searches the installed families for the
 * guessed name. The face found then supplies the metrics: size is converted first, because the
 * line spacing is worked out from the converted size. The matcher keeps loaded faces and the
 * family names it gave out, and those names are what the missing-fonts note is built from.
 */
#include "text/imported_fonts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/unicode_text.h"

namespace quoril {

namespace {

bool postscript_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool postscript_lower(char c) { return c >= 'a' && c <= 'z'; }
bool postscript_digit(char c) { return c >= '0' && c <= '9'; }

bool names_italic(std::string_view lower) { return lower.ends_with("italic") || lower.ends_with("oblique"); }

}  // namespace

// A name without a dash has its style read from its ending, and those letters stay in the family:
// "ArialBold" gives bold and "Arial Bold". With a dash the style may stand anywhere after it, so
// "Helvetica-BoldOblique" gives "Helvetica", bold and italic.
PostScriptNameGuess guess_postscript_family(std::string_view font_name) {
  const std::string_view name = trim_white_space(font_name);
  const std::size_t dash = name.find('-');
  std::string_view family = dash == std::string_view::npos ? name : name.substr(0, dash);
  const std::string_view style = dash == std::string_view::npos ? std::string_view{} : name.substr(dash + 1);
  const std::string lower_name = to_lower_text(name), lower_style = to_lower_text(style);
  PostScriptNameGuess out;
  out.bold = style.empty() ? lower_name.ends_with("bold") : lower_style.find("bold") != std::string::npos;
  out.italic = style.empty() ? names_italic(lower_name)
                             : lower_style.find("italic") != std::string::npos ||
                                   lower_style.find("oblique") != std::string::npos;
  // "MT" has to go before "PS", or the "PS" in "TimesNewRomanPSMT" would not be at the end when
  // tested. At least three characters must remain, so "ABMT" is kept whole.
  if (family.ends_with("MT") && family.size() - 2 >= 3) family.remove_suffix(2);
  if (family.ends_with("PS") && family.size() - 2 >= 3) family.remove_suffix(2);
  std::string words;
  for (std::size_t i = 0; i < family.size(); ++i) {
    const char c = family[i];
    // A run of capitals is not split, since a space needs a lower-case letter or digit before the
    // capital: "ITCGaramond" stays one word.
    if (i > 0 && postscript_upper(c) && (postscript_lower(family[i - 1]) || postscript_digit(family[i - 1])) &&
        !words.ends_with(' '))
      words += ' ';
    words += c;
  }
  out.family = std::string(trim_white_space(words));
  // A name that starts with the dash, such as "-Bold", leaves no family part; the whole trimmed
  // name stands in.
  if (out.family.empty()) out.family = std::string(name);
  return out;
}

SharedFontFace ImportedFontMatcher::face(std::size_t family, bool bold, bool italic) {
  const auto key = std::tuple{family, bold, italic};
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  SharedFontFace loaded = load_font_face(registry_, family, bold, italic);
  // Null results are stored too, so a style that gave no face is not loaded again for the next
  // layer.
  faces_.emplace(key, loaded);
  return loaded;
}

ImportedTextFont ImportedFontMatcher::match(std::string_view font_name, bool bold, bool italic, float em_size,
                                            float leading) {
  const PostScriptNameGuess guess = guess_postscript_family(font_name);
  ImportedTextFont out;
  out.family = guess.family;
  out.size = em_size;
  std::optional<std::size_t> family;
  bool name_bold = guess.bold, name_italic = guess.italic;
  // The index is checked before it is used on families(); an entry outside the list falls through
  // to the search by guessed name.
  if (const auto entry = registry_.find_postscript(font_name); entry && entry->family < registry_.families().size()) {
    family = entry->family;
    name_bold = entry->bold;
    name_italic = entry->italic;
    out.family = registry_.families()[entry->family].name;
  } else {
    const auto& families = registry_.families();
    for (std::size_t i = 0; i < families.size() && !family; ++i)
      if (equal_ignoring_ascii_case(families[i].name, guess.family)) family = i;
  }
  out.bold = name_bold || bold;
  out.italic = name_italic || italic;
  // Recorded before the early returns, so a family that is not installed still reaches the note.
  // Repeats are kept here and folded there.
  used_.push_back(out.family);
  if (!family) return out;
  const SharedFontFace f = face(*family, out.bold, out.italic);
  if (!f) return out;
  // With ascender 1800, descender -400 and 2000 units per em, the extent is 2200 and an em size of
  // 20 becomes 22.
  const double extent = static_cast<double>(f->ascender) - static_cast<double>(f->descender);
  if (extent > 0.0 && f->units_per_em != 0 && std::isfinite(em_size))
    out.size = static_cast<float>(em_size * extent / f->units_per_em);
  if (std::isfinite(leading) && leading > 0.0f && std::isfinite(out.size) && out.size > 0.0f) {
    // Continuing that example with a line gap of 100, the natural distance is 2300 * 22 / 2200 =
    // 23, so a leading of 27.6 gives 1.2. A zero extent makes the quotient non-finite, and the
    // test below then leaves the spacing at 1.
    const double natural = (extent + f->line_gap) * std::max(static_cast<double>(out.size), 1.0) / extent;
    if (std::isfinite(natural) && natural > 0.0)
      out.line_spacing = static_cast<float>(std::clamp(leading / natural, 0.1, 100.0));
  }
  return out;
}

std::optional<std::string> imported_missing_fonts_note(const std::vector<std::string>& families_used,
                                                       const std::vector<std::string>& installed, std::string_view source) {
  if (installed.empty()) return std::nullopt;
  // The lower-cased key folds "Arial" and "ARIAL" into one entry and puts the listed names in
  // alphabetical order of their keys.
  std::map<std::string, std::string> missing;  // by lower-cased name, the form seen first
  for (const std::string& name : families_used) {
    if (name.empty()) continue;
    if (std::any_of(installed.begin(), installed.end(),
                    [&](const std::string& f) { return equal_ignoring_ascii_case(f, name); }))
      continue;
    missing.emplace(to_lower_text(name), name);
  }
  if (missing.empty()) return std::nullopt;
  std::string names;
  for (const auto& [key, shown] : missing) names += (names.empty() ? "" : ", ") + shown;
  const bool one = missing.size() == 1;
  return fmt::format("Its text uses {} this computer does not have ({}), so those words are set in {} here. The pixels "
                     "are {}'s until the text is edited.",
                     one ? "a font" : "fonts", names, one ? "a substitute" : "substitutes", source);
}

}  // namespace quoril
