// Fonts for text: fontconfig's choice of family, width and fallback faces, and glyph
// contours as subpaths.
#include "io/svg/svg_reader_inside.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_set>

#include "io/svg/svg_text_export.h"

namespace quoril::svg_read {

namespace {

// The font configuration's best face for a pattern (the caller destroys it), none without.
FcPattern* fontconfig_match(FcPattern* pattern) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  return FcFontMatch(nullptr, pattern, &result);
}

// The family fontconfig matches for a name (a generic one such as "serif"), and the file of
// its face; an empty family when it matches none. Answers are kept: matching reads the
// configuration.
struct NamedMatch {
  std::string family;
  std::optional<FontFile> file;
};
NamedMatch fontconfig_named(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, NamedMatch, std::less<>> known;
  const std::lock_guard<std::mutex> hold(lock);
  if (auto it = known.find(name); it != known.end()) return it->second;
  NamedMatch named;
  if (FcPattern* pattern = FcPatternCreate()) {
    const std::string text(name);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(text.c_str()));
    if (FcPattern* match = fontconfig_match(pattern)) {
      FcChar8* value = nullptr;
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
        named.family = reinterpret_cast<const char*>(value);
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        named.file = FontFile{reinterpret_cast<const char*>(file), std::uint32_t(std::max(index, 0))};
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  if (known.size() < 4096) known.emplace(std::string(name), named);
  return named;
}

std::string fontconfig_family(std::string_view name) { return fontconfig_named(name).family; }

// How far down CSS font matching's order a face of weight `have` comes for the weight asked:
// from 400 to 500 it looks up to 500, then lighter, then heavier; below that lighter first,
// above it heavier first, each side nearest first.
std::pair<int, double> css_weight_rank(double asked, double have) {
  if (asked >= 400 && asked <= 500) {
    if (have >= asked && have <= 500) return {0, have - asked};
    return have < asked ? std::pair{1, asked - have} : std::pair{2, have - asked};
  }
  const bool first_side = asked < 400 ? have <= asked : have >= asked;
  return {first_side ? 0 : 1, std::abs(have - asked)};
}

// The same for a width: below the normal one narrower faces first, widest first, then wider
// ones, narrowest first; above it the other way round.
std::pair<int, int> css_width_rank(int asked, int have) {
  const bool first_side = asked <= 100 ? have <= asked : have >= asked;
  return {first_side ? 0 : 1, std::abs(have - asked)};
}

// A face of a family as the font configuration lists it.
struct ListedFace {
  int width = FC_WIDTH_NORMAL, fc_weight = FC_WEIGHT_REGULAR;
  bool italic = false;  // italic or oblique
  bool type1 = false;   // an older face a TrueType or CFF file of the same weight goes before
  FontFile file;
};

// The family's faces, of both slants.
std::vector<ListedFace> listed_faces(const std::string& family) {
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  std::vector<ListedFace> out;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetCreate();
  for (const char* object : {FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_FONTFORMAT})
    if (objects) FcObjectSetAdd(objects, object);
  FcFontSet* list = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  for (int i = 0; list && i < list->nfont; ++i) {
    FcPattern* face = list->fonts[i];
    FcChar8* name = nullptr;
    bool same_family = false;
    for (int k = 0; FcPatternGetString(face, FC_FAMILY, k, &name) == FcResultMatch && name; ++k)
      same_family = same_family || equal_ignoring_ascii_case(reinterpret_cast<const char*>(name), family);
    ListedFace listed;
    int slant = FC_SLANT_ROMAN, index = 0;
    FcPatternGetInteger(face, FC_SLANT, 0, &slant);
    FcPatternGetInteger(face, FC_WIDTH, 0, &listed.width);
    FcPatternGetInteger(face, FC_WEIGHT, 0, &listed.fc_weight);
    FcPatternGetInteger(face, FC_INDEX, 0, &index);
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    if (!same_family || FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    listed.italic = slant != FC_SLANT_ROMAN;
    listed.type1 = FcPatternGetString(face, FC_FONTFORMAT, 0, &format) == FcResultMatch && format &&
                   std::string_view(reinterpret_cast<const char*>(format)) == "Type 1";
    listed.file = FontFile{reinterpret_cast<const char*>(file), std::uint32_t(std::max(index, 0))};
    out.push_back(std::move(listed));
  }
  if (list) FcFontSetDestroy(list);
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return out;
}

// The face CSS font matching picks among faces of one width and slant for a weight.
const ListedFace* weight_pick(const std::vector<ListedFace>& faces, int width, bool italic, float weight) {
  const ListedFace* best = nullptr;
  const auto rank = [&](const ListedFace& f) {
    return std::pair(css_weight_rank(weight, FcWeightToOpenTypeDouble(f.fc_weight)), f.type1);
  };
  for (const ListedFace& f : faces)
    if (f.width == width && f.italic == italic && (!best || rank(f) < rank(*best))) best = &f;
  return best;
}

// The file of the family's face CSS font matching picks for a width other than the normal
// one: the width narrows the faces of either slant first, then the slant among those of that
// width (an upright face, which the text then slants, where that width has no italic), then
// the weight, so a light condensed text takes a condensed face over a light one of the normal
// width and a condensed italic one the condensed face over the wide italic. None where the
// width it comes to is the normal one. Fontconfig itself ranks weight above width and takes
// the nearest width either way.
std::optional<FontFile> fontconfig_width_face(const std::string& family, int width, float weight, bool italic) {
  const std::vector<ListedFace> faces = listed_faces(family);
  const ListedFace* widest = nullptr;
  for (const ListedFace& f : faces)
    if (!widest || css_width_rank(width, f.width) < css_width_rank(width, widest->width)) widest = &f;
  if (!widest || widest->width == FC_WIDTH_NORMAL) return std::nullopt;
  const ListedFace* pick = weight_pick(faces, widest->width, italic, weight);
  if (!pick) pick = weight_pick(faces, widest->width, !italic, weight);
  return pick->file;
}

// The file of the family's face that CSS font matching picks for a weight other than the
// regular and bold ones (a thin, light or medium one), among its faces of the slant asked
// and the normal width; none where that is the regular or bold face itself, or the family
// has no face of that slant. Fontconfig alone takes the nearest weight either way, which for
// 200 picks a light face over a thin one.
std::optional<FontFile> fontconfig_weight_face(const std::string& family, float weight, bool italic) {
  const std::vector<ListedFace> faces = listed_faces(family);
  const ListedFace* best = weight_pick(faces, FC_WIDTH_NORMAL, italic, weight);
  if (!best || best->fc_weight == (weight > 500 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR)) return std::nullopt;
  return best->file;
}

}  // namespace

std::optional<float> svg_font_weight(std::string_view value, float parent) {
  if (value == "normal") return 400.0f;
  if (value == "bold") return 700.0f;
  // One step heavier or lighter than the parent, as CSS's table steps.
  if (value == "bolder") return parent < 350 ? 400.0f : parent < 550 ? 700.0f : std::max(parent, 900.0f);
  if (value == "lighter") return parent < 100 ? parent : parent < 550 ? 100.0f : parent < 750 ? 400.0f : 700.0f;
  // A weight given by math is held to the range; a plain one outside it is invalid.
  if (!value.empty() && std::isalpha(static_cast<unsigned char>(value.front()))) {
    const auto math = svg_parse_math_number(value);
    return math ? std::optional(std::clamp(*math, 1.0f, 1000.0f)) : std::nullopt;
  }
  std::size_t used = 0;
  const auto number = svg_read_number(value, used);
  if (!number || used != value.size() || !(*number >= 1 && *number <= 1000)) return std::nullopt;
  return *number;
}

bool svg_family_list_valid(std::string_view list) {
  // An identifier starts with a letter, an underscore, a character past ASCII or an escape,
  // after one hyphen or none, or with two hyphens; letters, digits, hyphens follow.
  const auto name_char = [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c >= 0x80; };
  const auto identifier = [&](std::string_view w) {
    std::size_t i = w.starts_with("--") ? 2 : w.starts_with('-') ? 1 : 0;
    if (i != 2) {
      if (i >= w.size()) return false;
      const unsigned char first = static_cast<unsigned char>(w[i]);
      if (!(std::isalpha(first) || first == '_' || first >= 0x80 || first == '\\')) return false;
    }
    for (; i < w.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(w[i]);
      if (c == '\\') {
        if (++i >= w.size()) return false;  // an escape needs the character it escapes
      } else if (!name_char(c)) {
        return false;
      }
    }
    return true;
  };
  std::size_t pos = 0;
  while (true) {
    while (pos < list.size() && std::isspace(static_cast<unsigned char>(list[pos]))) ++pos;
    if (pos >= list.size()) return false;  // an empty name, or a comma at the end
    std::size_t comma = 0;
    if (list[pos] == '"' || list[pos] == '\'') {
      // A string left open runs to the end, as CSS closes it there.
      std::size_t close = pos + 1;
      while (close < list.size() && list[close] != list[pos]) close += list[close] == '\\' ? 2 : 1;
      if (close >= list.size()) return true;
      comma = std::min(list.find(',', close), list.size());
      if (!svg_trim(list.substr(close + 1, comma - close - 1)).empty()) return false;
    } else {
      comma = std::min(list.find(',', pos), list.size());
      const std::string_view words = svg_trim(list.substr(pos, comma - pos));
      if (words.empty()) return false;
      // The CSS-wide keywords and `default` are no identifier of a name, alone or among others
      // ("Noto inherit"): such a name has to be quoted.
      static const std::unordered_set<std::string> kReserved = {"initial", "inherit", "unset", "default", "revert",
                                                                "revert-layer"};
      for (std::size_t w = 0; w < words.size();) {
        const std::size_t end = std::min(words.find_first_of(" \t\r\n\f", w), words.size());
        const std::string_view word = words.substr(w, end - w);
        w = end + 1;
        if (word.empty()) continue;
        if (!identifier(word) || kReserved.contains(svg_ascii_lower(word))) return false;
      }
    }
    if (comma >= list.size()) return true;
    pos = comma + 1;
  }
}

std::optional<Style::Spaces> svg_white_space(std::string_view value, bool shorthand) {
  using Spaces = Style::Spaces;
  // A text is one line that never wraps, so pre-wrap and break-spaces keep spaces as pre does.
  const auto collapse_value = [](std::string_view word) -> std::optional<Spaces> {
    if (word == "collapse") return Spaces::Collapse;
    if (word == "preserve" || word == "preserve-spaces" || word == "break-spaces") return Spaces::Keep;
    if (word == "preserve-breaks") return Spaces::KeepBreaks;
    if (word == "discard") return Spaces::Discard;
    return std::nullopt;
  };
  value = svg_trim(value);
  if (!shorthand || value.empty()) return collapse_value(value);
  if (value == "normal" || value == "nowrap") return Spaces::Collapse;
  if (value == "pre" || value == "pre-wrap") return Spaces::Keep;
  if (value == "pre-line") return Spaces::KeepBreaks;
  std::optional<Spaces> collapse;
  bool wrap = false;
  for (std::string_view rest = value; !rest.empty();) {
    const std::size_t end = rest.find_first_of(" \t\n\r");
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : svg_trim(rest.substr(end));
    if (word == "wrap" || word == "nowrap") {
      if (wrap) return std::nullopt;
      wrap = true;
    } else if (const auto c = collapse_value(word); c && !collapse) {
      collapse = c;
    } else {
      return std::nullopt;
    }
  }
  // A wrap keyword alone leaves spaces collapsed, the longhand's initial value.
  return collapse.value_or(Spaces::Collapse);
}

namespace {

// One name of a CSS family list: a quoted one as written inside its quotes (a comma there is
// part of it); an unquoted one as its words, a run of white space between them standing for
// one space. The list is read up to a bound.
struct FamilyName {
  std::string name;
  bool quoted = false;
};
std::vector<FamilyName> family_names(std::string_view list) {
  constexpr std::size_t kNamesMax = 64;
  std::vector<FamilyName> out;
  std::size_t pos = 0;
  while (pos < list.size() && out.size() < kNamesMax) {
    while (pos < list.size() && std::isspace(static_cast<unsigned char>(list[pos]))) ++pos;
    FamilyName one;
    if (pos < list.size() && (list[pos] == '"' || list[pos] == '\'')) {
      const std::size_t close = list.find(list[pos], pos + 1);
      const std::size_t end = close == std::string_view::npos ? list.size() : close;
      one.name = std::string(list.substr(pos + 1, end - pos - 1)), one.quoted = true;
      pos = std::min(end + 1, list.size());
      // Anything after the closing quote up to the comma makes the name invalid.
      const std::size_t comma = std::min(list.find(',', pos), list.size());
      if (!svg_trim(list.substr(pos, comma - pos)).empty()) one.name.clear();
      pos = comma + 1;
    } else {
      const std::size_t comma = std::min(list.find(',', pos), list.size());
      for (const char c : svg_trim(list.substr(pos, comma - pos)))
        if (!std::isspace(static_cast<unsigned char>(c))) one.name += c;
        else if (!one.name.ends_with(' ')) one.name += ' ';
      pos = comma + 1;
    }
    if (!one.name.empty()) out.push_back(std::move(one));
  }
  return out;
}

// `name` as a list of one, quoted where it was.
std::string family_list_of(const FamilyName& name) {
  if (!name.quoted) return name.name;
  const char quote = name.name.find('"') == std::string::npos ? '"' : '\'';
  return quote + name.name + quote;
}

struct FallbackChoice {
  std::string family;
  std::optional<FontFile> file;
};

const FallbackChoice& fallback_choice(std::string_view list, char32_t ch, bool emoji) {
  static std::mutex lock;
  static std::map<std::tuple<std::string, char32_t, bool>, FallbackChoice> known;
  static const FallbackChoice none;
  const std::vector<FamilyName> names = family_names(list);
  const std::string first = names.empty() ? std::string("sans-serif") : names.front().name;
  const std::lock_guard<std::mutex> hold(lock);
  const auto key = std::tuple{first, ch, emoji};
  if (auto it = known.find(key); it != known.end()) return it->second;
  FallbackChoice choice;
  if (FcPattern* pattern = FcPatternCreate()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(first.c_str()));
    if (FcCharSet* set = FcCharSetCreate()) {
      FcCharSetAddChar(set, FcChar32(ch));
      FcPatternAddCharSet(pattern, FC_CHARSET, set);
      FcCharSetDestroy(set);
    }
    // A character asked for as an emoji (one that is by default, or one a presentation
    // selector asks for) is asked for in the emoji script, which the font configuration answers
    // with a colour emoji font before a plain one that also has it. A pictograph that is text
    // by default takes a plain font's glyph where one has it, as a thermometer or a white flag
    // does in the symbol fonts.
    if (emoji)
      FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("und-zsye"));
    if (FcPattern* match = fontconfig_match(pattern)) {
      FcChar8* value = nullptr;
      FcChar8* file = nullptr;
      FcCharSet* has = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value &&
          FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && has && FcCharSetHasChar(has, FcChar32(ch))) {
        choice.family = reinterpret_cast<const char*>(value);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
          choice.file = FontFile{reinterpret_cast<const char*>(file), std::uint32_t(std::max(index, 0))};
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  if (known.size() >= 65536) return none;
  return known.emplace(key, std::move(choice)).first->second;
}

}  // namespace

// The family the font configuration picks for a character a face lacks, given the family
// list asked for (its first name, else sans-serif); empty when it picks none that has it.
std::string fontconfig_fallback(std::string_view list, char32_t ch, bool emoji) {
  return fallback_choice(list, ch, emoji).family;
}

std::optional<FontFile> fontconfig_fallback_file(std::string_view list, char32_t ch, bool emoji) {
  return fallback_choice(list, ch, emoji).file;
}

namespace {

// The first family of a CSS family list that is installed; generic names go where the font
// configuration sends them, and anything unknown to the default family.
// `replaced` tells whether no family of the list was found and the default stands in.
std::optional<std::size_t> svg_font_family(const FontRegistry& fonts, std::string_view list, bool* replaced = nullptr) {
  const auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < fonts.families().size(); ++i)
      if (equal_ignoring_ascii_case(fonts.families()[i].name, name)) return i;
    return std::nullopt;
  };
  for (const FamilyName& name : family_names(list)) {
    if (auto i = find(name.name)) return i;
    // Generic names go where this machine's font configuration sends them, quoted ones too, as
    // the browsers' font lookup sends them.
    static const std::unordered_set<std::string_view> kGeneric = {"serif", "sans-serif", "monospace", "cursive",
                                                                  "fantasy", "system-ui"};
    if (kGeneric.contains(name.name))
      if (auto i = find(fontconfig_family(name.name))) return i;
  }
  if (replaced) *replaced = true;
  return fonts.default_family();
}

}  // namespace

std::optional<std::string> svg_single_family_name(std::string_view list) {
  std::vector<FamilyName> names = family_names(list);
  if (names.size() != 1 || list.find(',') != std::string_view::npos && !names.front().quoted) return std::nullopt;
  return std::move(names.front().name);
}

namespace {

// The installed face local() names: by its full name or its PostScript name, as CSS asks,
// never by its family alone. A Type 1 copy of it is passed over: the shaper cannot read one.
std::optional<FontFile> fontconfig_local_face(const std::string& name) {
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  std::optional<FontFile> out;
  for (const char* key : {FC_FULLNAME, FC_POSTSCRIPT_NAME}) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) break;
    FcPatternAddString(pattern, key, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetCreate();
    for (const char* object : {FC_FILE, FC_INDEX, FC_FONTFORMAT})
      if (objects) FcObjectSetAdd(objects, object);
    FcFontSet* list = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    for (int i = 0; list && i < list->nfont && !out; ++i) {
      FcChar8* file = nullptr;
      FcChar8* format = nullptr;
      int index = 0;
      if (FcPatternGetString(list->fonts[i], FC_FONTFORMAT, 0, &format) == FcResultMatch && format &&
          std::string_view(reinterpret_cast<const char*>(format)) == "Type 1")
        continue;
      if (FcPatternGetString(list->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
      FcPatternGetInteger(list->fonts[i], FC_INDEX, 0, &index);
      out = FontFile{reinterpret_cast<const char*>(file), std::uint32_t(std::max(index, 0))};
    }
    if (list) FcFontSetDestroy(list);
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (out) break;
  }
  return out;
}

// How far a rule's weights lie from the weight asked, in CSS matching's order: a weight within
// them is nearest; past 500 heavier ones come before lighter ones, under 400 lighter before
// heavier, and between the two the weights up to 500 first, then lighter, then heavier.
float weight_distance(const CssFontFace& rule, float asked) {
  if (asked >= rule.weight_min && asked <= rule.weight_max) return 0;
  const bool heavier = rule.weight_min > asked;
  const float gap = heavier ? rule.weight_min - asked : asked - rule.weight_max;
  if (asked > 500) return heavier ? gap : 1000 + gap;
  if (asked < 400) return heavier ? 1000 + gap : gap;
  if (heavier && rule.weight_min <= 500) return gap;
  return heavier ? 2000 + gap : 1000 + gap;
}

}  // namespace

SharedFontFace Reader::declared_face(std::string_view family, const Style& s, std::optional<char32_t> c) {
  // The family's rules that serve the character, the slant asked first, then by weight; the
  // later of two equal rules wins, as the later declaration does.
  std::vector<CssFontFace*> rules;
  for (CssFontFace& rule : font_faces) {
    if (rule.document != 0 && rule.document != font_face_document) continue;
    if (!equal_ignoring_ascii_case(rule.family, family)) continue;
    const auto holds = [&](const auto& r) { return *c >= r.first && *c <= r.second; };
    if (c && !rule.ranges.empty() && std::ranges::none_of(rule.ranges, holds)) continue;
    rules.push_back(&rule);
  }
  std::stable_sort(rules.begin(), rules.end(), [&](const CssFontFace* a, const CssFontFace* b) {
    const auto key = [&](const CssFontFace* r) {
      return std::tuple{r->document != font_face_document, r->italic != s.italic, weight_distance(*r, s.font_weight)};
    };
    return key(a) < key(b);
  });
  for (CssFontFace* rule : rules) {
    if (!rule->read) {
      rule->read = true;
      rule->face = read_declared_source(rule->src, rule->family);
    }
    if (rule->face && (!c || rule->face->glyph_index(*c) != 0)) return rule->face;
  }
  return nullptr;
}

bool Reader::declared_face_serves(const FontFace& face, char32_t c) const {
  for (const CssFontFace& rule : font_faces)
    if (rule.face.get() == &face)
      return rule.ranges.empty() ||
             std::ranges::any_of(rule.ranges, [&](const auto& r) { return c >= r.first && c <= r.second; });
  return true;
}

SharedFontFace Reader::read_declared_source(std::string_view src, std::string_view family) {
  // The first source of the list that reads: a face the file carries as a data: URL, or an
  // installed one local() names. A face at another address is never fetched.
  for (std::size_t at = 0; at < src.size();) {
    const std::size_t comma = std::min(svg_css_find_outside_any(src, at, ","), src.size());
    const std::string_view one = svg_trim(src.substr(at, comma - at));
    at = comma + 1;
    const bool local = one.size() > 6 && svg_ascii_lower(one.substr(0, 6)) == "local(";
    if (!local && !(one.size() > 4 && svg_ascii_lower(one.substr(0, 4)) == "url(")) continue;
    std::string_view inside = one.substr(local ? 6 : 4);
    inside = svg_trim(inside.substr(0, inside.find(')')));
    if (inside.size() >= 2 && (inside.front() == '"' || inside.front() == '\'') && inside.back() == inside.front())
      inside = inside.substr(1, inside.size() - 2);
    SharedFontFace face;
    if (local) {
      if (const auto file = fontconfig_local_face(std::string(inside))) face = read_font_face(*file);
    } else if (is_data_url(inside)) {
      std::vector<std::uint8_t> bytes = decode_data_url(inside);
      if (bytes.empty()) continue;
      if (bytes.size() > font_face_bytes_left) {
        note_reference(counts.missing_families, fmt::format("{}, whose face in the file is past the {} MiB the file's "
                                                            "faces may hold together",
                                                            family, kSvgFontFaceBytesMax >> 20));
        continue;
      }
      font_face_bytes_left -= bytes.size();
      face = read_font_face_bytes(std::move(bytes));
    }
    if (face && face->units_per_em != 0 && face->ascender - face->descender > 0) return face;
  }
  return nullptr;
}

SharedFontFace Reader::text_face(const Style& s) {
  if (!fonts) fonts.emplace(svg_installed_families());
  // A family the file's @font-face rules give comes before an installed one of its name; the
  // list goes on past a name neither gives.
  if (!font_faces.empty())
    for (const FamilyName& listed : family_names(s.font_family)) {
      if (SharedFontFace face = declared_face(listed.name, s)) return face;
      bool missing = false;
      svg_font_family(*fonts, family_list_of(listed), &missing);
      if (!missing) break;
    }
  bool replaced = false;
  const auto family = svg_font_family(*fonts, s.font_family, &replaced);
  if (!family) return nullptr;
  // A colour emoji family is installed though the list leaves fonts without outlines out:
  // the characters it has still come from it, so it is not missing.
  const auto installed_unlisted = [](std::string_view list) {
    const std::vector<FamilyName> names = family_names(list);
    return !names.empty() && equal_ignoring_ascii_case(fontconfig_family(names.front().name), names.front().name);
  };
  if (replaced && !svg_trim(s.font_family).empty() && !installed_unlisted(s.font_family)) {
    std::string asked(svg_trim(s.font_family));
    if (asked.size() > 64) asked = asked.substr(0, 64) + "...";
    note_reference(counts.missing_families, fmt::format("{}, drawn in {}", asked, fonts->families()[*family].name));
  }
  // A weight lighter than regular or between regular and bold takes the family's face CSS
  // font matching picks (a thin, light or medium one). Heavier weights keep the bold face: the
  // browser pictures this reader is measured against draw 900 in bold with a black face of the
  // family beside it.
  const int weight = int(std::lround(s.font_weight));
  const bool other_weight = weight != 400 && weight < 600;
  const float asked_weight = other_weight ? s.font_weight : s.bold ? 700.0f : 400.0f;
  if (s.font_stretch != 100 || other_weight) {
    // A narrower or wider face of the family, or a lighter one, as the font configuration
    // knows it; the family's own face where it has none of that kind.
    const auto key = std::tuple{*family, s.font_stretch, weight, s.italic};
    auto found = styled_faces.find(key);
    if (found == styled_faces.end()) {
      SharedFontFace face;
      const std::string& name = fonts->families()[*family].name;
      std::optional<FontFile> file;
      if (s.font_stretch != 100) file = fontconfig_width_face(name, s.font_stretch, asked_weight, s.italic);
      if (!file && other_weight) file = fontconfig_weight_face(name, asked_weight, s.italic);
      if (file) face = read_font_face(*file);
      found = styled_faces.emplace(key, face).first;
    }
    if (found->second) return found->second;
  }
  // CSS font matching narrows by slant before weight: bold italic in a family without that
  // face is its italic (made bolder by nothing), else its bold, never its regular.
  const auto& slots = fonts->families()[*family].styles;
  const auto has = [&](bool bold, bool italic) { return slots[std::size_t(font_style_slot(bold, italic))].has_value(); };
  bool bold = s.bold, italic = s.italic;
  if (!has(bold, italic)) {
    if (has(!bold, italic)) bold = !bold;
    else if (has(bold, !italic)) italic = !italic;
  }
  return load_font_face(*fonts, *family, bold, italic);
}

SvgFaceUnits Reader::face_units(const Style& s) {
  SvgFaceUnits out;
  const SharedFontFace face = text_face(s);
  if (!face || face->units_per_em == 0) return out;
  const float em = face->units_per_em;
  const auto advance = [&](char32_t c) -> std::optional<float> {
    const std::uint32_t glyph = face->glyph_index(c);
    if (glyph == 0) return std::nullopt;
    return float(face->advance_units(glyph)) / em;
  };
  out.ch = advance(U'0').value_or(out.ch);
  // The ideographic advance, where the face has the ideograph that stands for it; 1 em otherwise.
  out.ic = advance(U'\u6C34').value_or(out.ic);
  out.cap = cap_height_em(*face);
  // A normal line is the face's ascent, descent and line gap together.
  if (const float line = float(face->ascender - face->descender + face->line_gap) / em; line > 0) out.lh = line;
  return out;
}

const SvgFaceUnits& StyleFaceMeasure::units() const {
  if (!face_) face_ = reader_->face_units(*style_);
  out_ = *face_;
  // The line height is read each time: line-height itself may be set after a length measured it.
  const Style& s = *style_;
  if (s.line_height_factor >= 0) out_.lh = s.line_height_factor;
  else if (s.line_height_px >= 0) out_.lh = s.font_size > 0 ? s.line_height_px / s.font_size : 0.0f;
  return out_;
}

bool face_is_bold(const FontFace& face) {
  // OS/2's weight class, or without the table the head table's bold bit.
  const std::vector<std::uint8_t> os2 = face.table(font_tag('O', 'S', '/', '2'));
  if (os2.size() >= 6) return ((os2[4] << 8) | os2[5]) >= 600;
  const std::vector<std::uint8_t> head = face.table(font_tag('h', 'e', 'a', 'd'));
  return head.size() >= 46 && (head[45] & 1) != 0;
}

// A face's x-height in ems, which its middle baseline sits at half of: OS/2 holds it from
// version 2 on; an older table, or one that leaves it 0, leaves the top of the face's own "x".
// A face with neither takes 0.54 em, near the common sans faces'.
float x_height_em(const LoadedFont& face) {
  if (face.units_per_em == 0) return 0.54f;
  const std::vector<std::uint8_t> os2 = face.table(font_tag('O', 'S', '/', '2'));
  if (os2.size() >= 88 && (os2[0] << 8 | os2[1]) >= 2)
    if (const auto height = static_cast<std::int16_t>(os2[86] << 8 | os2[87]); height > 0)
      return float(height) / face.units_per_em;
  if (const std::uint32_t x = face.glyph_index(U'x')) {
    float top = 0;
    for (const GlyphContour& contour : glyph_outline(face, x, 1.0 / face.units_per_em))
      for (const auto& point : contour.points) top = std::max(top, point[1]);
    if (top > 0) return top;
  }
  return 0.54f;
}

// Capitals stand as high as OS/2 says from version 2 on, else as the face's own "H"; a face
// with neither takes its ascent.
float cap_height_em(const LoadedFont& face) {
  if (face.units_per_em == 0) return 0.7f;
  const float em = face.units_per_em;
  const std::vector<std::uint8_t> os2 = face.table(font_tag('O', 'S', '/', '2'));
  if (const auto cap = os2.size() >= 90 && (os2[0] << 8 | os2[1]) >= 2 ? std::int16_t(os2[88] << 8 | os2[89]) : 0; cap > 0)
    return float(cap) / em;
  if (const std::uint32_t h = face.glyph_index(U'H')) {
    float top = 0;
    for (const GlyphContour& contour : glyph_outline(face, h, 1.0 / em))
      for (const auto& point : contour.points) top = std::max(top, point[1]);
    if (top > 0) return top;
  }
  return float(face.ascender) / em;
}

float size_adjust_aspect(const LoadedFont& face, std::uint8_t metric) {
  if (face.units_per_em == 0) return 0;
  const auto advance = [&](char32_t c, float otherwise) {
    const std::uint32_t glyph = face.glyph_index(c);
    return glyph ? float(face.advance_units(glyph)) / float(face.units_per_em) : otherwise;
  };
  switch (metric) {
    case 1: return cap_height_em(face);
    case 2: return advance(U'0', 0.5f);
    // A column's ideograph is one em high where the face gives no vertical metrics.
    case 3: return advance(U'\u6C34', 1.0f);
    case 4: return 1.0f;
    default: return x_height_em(face);
  }
}

bool face_is_slanted(const FontFace& face) {
  // OS/2 marks an italic or oblique face; without the table, the post table's angle says it.
  if (face.os2_length > 0) return (face.fs_selection & 0x0201) != 0;
  const std::vector<std::uint8_t> post = face.table(font_tag('p', 'o', 's', 't'));
  return post.size() >= 8 && (post[4] | post[5] | post[6] | post[7]) != 0;
}

SharedFontFace Reader::listed_fallback_face(const Style& s, char32_t c) {
  if (!fonts) fonts.emplace(svg_installed_families());
  // The file's own faces for the character first, the family drawn in among them (a family
  // split into faces by unicode-range), in the list's order.
  if (!font_faces.empty())
    for (const FamilyName& listed : family_names(s.font_family))
      if (SharedFontFace face = declared_face(listed.name, s, c)) return face;
  const auto drawn = svg_font_family(*fonts, s.font_family);
  // Text drawn in a face of the file's own has every installed family of its list after it.
  const SharedFontFace own = font_faces.empty() ? nullptr : text_face(s);
  bool past_drawn = own && std::ranges::any_of(font_faces, [&](const CssFontFace& rule) { return rule.face == own; });
  for (const FamilyName& listed : family_names(s.font_family)) {
    const std::string name = family_list_of(listed);
    bool missing = false;
    const auto family = svg_font_family(*fonts, name, &missing);
    if (missing || !family) continue;
    if (family == drawn) {
      past_drawn = true;
      continue;
    }
    if (!past_drawn) continue;
    Style one = s;
    one.font_family = name;
    if (SharedFontFace face = text_face(one); face && face->glyph_index(c) != 0) return face;
  }
  return nullptr;
}

std::vector<SharedFontFace> Reader::colour_faces_ahead(const Style& s) {
  if (!fonts) fonts.emplace(svg_installed_families());
  std::vector<SharedFontFace> out;
  for (const FamilyName& listed : family_names(s.font_family)) {
    bool missing = false;
    svg_font_family(*fonts, family_list_of(listed), &missing);
    if (!missing) break;
    const NamedMatch named = fontconfig_named(listed.name);
    if (!named.file || !equal_ignoring_ascii_case(named.family, listed.name)) continue;
    auto [at, added] = file_faces.try_emplace({named.file->path.string(), named.file->face_index});
    if (added && file_faces.size() < 64) at->second = read_font_face(*named.file);
    // Only a face of colour pictures: a face of bitmaps without them would draw nothing. The
    // tables are kept for drawing the pictures.
    const SharedFontFace& face = at->second;
    if (!face) continue;
    auto [tables, read] = picture_tables.try_emplace(face.get());
    if (read && picture_tables.size() < 64)
      tables->second = {face->table(font_tag('C', 'B', 'L', 'C')), face->table(font_tag('C', 'B', 'D', 'T'))};
    if (!tables->second.first.empty() && !tables->second.second.empty()) out.push_back(face);
  }
  return out;
}

// One glyph contour as a closed sub-path, placed at its origin with y turned down.
SubPath svg_glyph_subpath(const GlyphContour& contour, float x, float y) {
  const auto at = [&](const std::array<float, 2>& p) { return VectorPoint{x + p[0], y - p[1]}; };
  SubPath sp;
  sp.closed = true;
  sp.anchors.push_back({at(contour.points[0]), at(contour.points[0]), at(contour.points[0])});
  for (std::size_t i = 1; i + 2 < contour.points.size(); i += 3) {
    sp.anchors.back().out_handle = at(contour.points[i]);
    const VectorPoint end = at(contour.points[i + 2]);
    sp.anchors.push_back({end, at(contour.points[i + 1]), end});
  }
  if (sp.anchors.size() > 1 && sp.anchors.back().pos == sp.anchors.front().pos) {
    sp.anchors.front().in_handle = sp.anchors.back().in_handle;
    sp.anchors.pop_back();
  }
  return sp;
}

}  // namespace quoril::svg_read
