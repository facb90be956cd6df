/*
 * Turns typed search text into terms, tests brushes against them, and gathers the presets into
 * folder groups. Query and brush texts are decoded by code point and folded to lower case first,
 * so matching is a plain substring search. Results and groups both hold positions in the library's
 * preset list and go through the same tool filter, so a search does not turn up a brush whose
 * folder the tool hides. Nothing is kept between calls.
 */
#include "ui/brushes/brush_search.h"

#include "brush/library/brush_library_state.h"
#include "common/utf8_encode.h"
#include "ui/brushes/brush_names.h"

#include <algorithm>

namespace quoril {

namespace {

// One code point from UTF-8 at i (invalid bytes come back as themselves, one at a time).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length: 0xC3 starts with 110, so two bytes, and C3 89
  // decodes to (3 << 6) | 9 = 0xC9.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A stray continuation byte or a sequence cut off by the end of the text gives U+FFFD and moves
  // on one byte, so i grows on each call and the callers' loops end.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t lower(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  // Capitals and small letters alternate here. In two stretches the capitals have odd codes (0x141
  // becomes 0x142), elsewhere even ones (0x100 becomes 0x101); the codes left out do not fit that
  // pairing.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178)
    return ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) ? (c % 2 == 1 ? c + 1 : c) : (c % 2 == 0 ? c + 1 : c);
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

std::string trim_lower(std::string_view text) {
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < text.size();) cps.push_back(next_code_point(text, i));
  std::size_t b = 0, e = cps.size();
  while (b < e && is_white_space(cps[b])) ++b;
  while (e > b && is_white_space(cps[e - 1])) --e;
  std::string out;
  for (std::size_t k = b; k < e; ++k) {
    char32_t c = lower(cps[k]);
    // A capital sigma at the end of a word becomes the final sigma.
    if (cps[k] == 0x3A3) c = (k + 1 == e || is_white_space(cps[k + 1])) ? 0x3C2 : 0x3C3;
    append_utf8(out, c);
  }
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace

std::string brush_search_lower(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) append_utf8(out, lower(next_code_point(text, i)));
  return out;
}

std::vector<SearchTerm> parse_brush_search_query(std::string_view text) {
  std::vector<SearchTerm> terms;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    const char32_t c = next_code_point(text, at);
    if (is_white_space(c)) {
      i = at;
      continue;
    }
    if (c == '"') {
      // A quote opens a phrase only where a term starts; inside a word it is an ordinary
      // character. Without a closing quote the rest of the text, spaces included, becomes one Word
      // term, which searches folders as well as names.
      const std::size_t close = text.find('"', at);
      const bool closed = close != std::string_view::npos;
      std::string t = trim_lower(text.substr(at, closed ? close - at : std::string_view::npos));
      if (!t.empty()) terms.push_back({closed ? SearchTerm::Kind::Phrase : SearchTerm::Kind::Word, std::move(t)});
      i = closed ? close + 1 : text.size();
      continue;
    }
    std::size_t end = i;
    while (end < text.size()) {
      std::size_t next = end;
      if (is_white_space(next_code_point(text, next))) break;
      end = next;
    }
    std::string_view word = text.substr(i, end - i);
    SearchTerm::Kind kind = SearchTerm::Kind::Word;
    // The word has at least one character, since white space was skipped above, so front() is
    // valid. One prefix character is taken off: "!!wet" excludes "!wet".
    if (word.front() == '!' || word.front() == '#' || word.front() == '@') {
      kind = word.front() == '!' ? SearchTerm::Kind::Exclude : word.front() == '#' ? SearchTerm::Kind::Folder : SearchTerm::Kind::Pack;
      word.remove_prefix(1);
    }
    // A prefix on its own adds no term: an empty text is found in every name, so as an exclusion
    // it would reject every brush.
    if (std::string t = trim_lower(word); !t.empty()) terms.push_back({kind, std::move(t)});
    i = end;
  }
  return terms;
}

bool brush_matches_query(const std::vector<SearchTerm>& terms, std::string_view name, std::string_view folder,
                         std::string_view pack) {
  const std::string n = brush_search_lower(name), f = brush_search_lower(folder), p = brush_search_lower(pack);
  // An empty term list passes every brush. Term texts are compared as given, so they must already
  // be lower case.
  return std::all_of(terms.begin(), terms.end(), [&](const SearchTerm& t) {
    switch (t.kind) {
      case SearchTerm::Kind::Word: return contains(n, t.text) || contains(f, t.text);
      case SearchTerm::Kind::Phrase: return contains(n, t.text);
      case SearchTerm::Kind::Exclude: return !contains(n, t.text) && !contains(f, t.text);
      case SearchTerm::Kind::Folder: return contains(f, t.text);
      case SearchTerm::Kind::Pack: return contains(p, t.text);
    }
    return false;
  });
}

bool brush_visible_for_tool(std::string_view folder, std::uint8_t tool) {
  const bool blender = tool == kBrushToolSmudge || tool == kBrushToolBlur;
  return blender == (folder == "Blend");
}

std::vector<BrushGroup> brush_groups(const BrushLibraryState& state, const std::vector<std::string>& user_folders,
                                     std::uint8_t tool) {
  std::vector<BrushGroup> groups;
  const auto group = [&](const std::string& name) -> BrushGroup& {
    for (BrushGroup& g : groups)
      if (g.name == name) return g;
    return groups.emplace_back(BrushGroup{name, {}});
  };
  const auto& presets = state.library.presets;
  // Presets in Ink, Pencil and Ink give Ink {0, 2} and Pencil {1}. A user folder that already has
  // brushes is found by name below and not listed twice.
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (brush_visible_for_tool(presets[i].category, tool)) group(presets[i].category).indices.push_back(i);
  for (const std::string& f : user_folders)
    if (brush_visible_for_tool(f, tool)) group(f);
  return groups;
}

std::vector<std::size_t> brush_search_results(const BrushLibraryState& state, const std::vector<SearchTerm>& terms,
                                              std::uint8_t tool) {
  std::vector<std::size_t> out;
  const auto& presets = state.library.presets;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const BrushPreset& p = presets[i];
    // The name and folder match as stored (English) and as shown in the interface language.
    const std::string name = p.name + "\n" + shown_brush_name(p.name, i < state.library.builtin_count);
    // The line break keeps a single word from matching across the end of one form and the start of
    // the other. An excluded word has to be absent from both forms.
    const std::string folder = p.category + "\n" + shown_brush_folder(p.category);
    if (brush_visible_for_tool(p.category, tool) && brush_matches_query(terms, name, folder, p.pack_name)) out.push_back(i);
  }
  return out;
}

}  // namespace quoril
