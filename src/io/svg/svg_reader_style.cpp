// Style properties and the cascade: paints, opacities and the other properties read from
// attributes, style sheets and style attributes, the CSS selectors matched, element names.
#include "io/svg/svg_reader_inside.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <deque>
#include <expected>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace quoril::svg_read {

namespace {

// CSS keywords are read in any case: CURRENTCOLOR is currentColor.
bool is_current_color(std::string_view value) {
  constexpr std::string_view kWord = "currentcolor";
  return value.size() == kWord.size() && std::equal(value.begin(), value.end(), kWord.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

std::optional<PaintSpec> parse_paint(std::string_view value) {
  value = svg_trim(value);
  const std::string keyword = svg_ascii_lower(value);
  if (keyword == "none") return paint_spec(PaintSpec::Kind::None);
  if (is_current_color(value)) return paint_spec(PaintSpec::Kind::CurrentColor);
  if (keyword == "context-fill") return paint_spec(PaintSpec::Kind::ContextFill);
  if (keyword == "context-stroke") return paint_spec(PaintSpec::Kind::ContextStroke);
  if (value.starts_with("url(")) {
    const std::size_t close = value.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view ref = svg_trim(value.substr(4, close - 4));
    if (!ref.empty() && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() >= 2 ? ref.size() - 2 : 0);
    PaintSpec spec = paint_spec(PaintSpec::Kind::Url);
    // Only references inside this document: "other.svg#id" and web addresses resolve to nothing.
    if (ref.starts_with("#")) spec.id = std::string(ref.substr(1));
    const std::string_view rest = svg_trim(value.substr(close + 1));
    if (svg_ascii_lower(rest) == "none") spec.fallback = std::array<std::uint8_t, 4>{0, 0, 0, 0};
    else if (is_current_color(rest)) spec.fallback_current = true;
    else if (auto c = svg_parse_paint_color(rest)) spec.fallback = c;
    // Anything else after the reference makes the whole value invalid: the paint in force stays.
    else if (!rest.empty()) return std::nullopt;
    return spec;
  }
  if (auto c = svg_parse_paint_color(value)) return paint_spec(PaintSpec::Kind::Color, *c);
  return std::nullopt;
}

}  // namespace

std::string url_id(std::string_view value) {
  value = svg_trim(value);
  if (!value.starts_with("url(")) return {};
  const std::size_t close = value.find(')');
  if (close == std::string_view::npos) return {};
  std::string_view ref = svg_trim(value.substr(4, close - 4));
  if (!ref.empty() && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() >= 2 ? ref.size() - 2 : 0);
  return ref.starts_with("#") ? std::string(ref.substr(1)) : std::string();
}

namespace {

// The painting order "normal" or fill, stroke and markers each at most once, the ones left
// out following in their usual order; anything else is an invalid value, which leaves the
// inherited order in force.
std::optional<std::array<char, 3>> parse_paint_order(std::string_view value) {
  value = svg_trim(value);
  if (value == "normal") return std::array<char, 3>{'f', 's', 'm'};
  std::array<char, 3> order{};
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < value.size();) {
    while (pos < value.size() && std::isspace(static_cast<unsigned char>(value[pos]))) ++pos;
    std::size_t end = pos;
    while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end]))) ++end;
    if (end == pos) break;
    const std::string_view word = value.substr(pos, end - pos);
    const char c = word == "fill" ? 'f' : word == "stroke" ? 's' : word == "markers" ? 'm' : 0;
    if (c == 0 || n == 3 || std::find(order.begin(), order.begin() + n, c) != order.begin() + n) return std::nullopt;
    order[n++] = c;
    pos = end;
  }
  if (n == 0) return std::nullopt;
  for (const char c : {'f', 's', 'm'})
    if (std::find(order.begin(), order.begin() + n, c) == order.begin() + n) order[n++] = c;
  return order;
}

float parse_opacity(std::string_view value, float fallback) {
  value = svg_trim(value);
  if (!value.empty() && std::isalpha(static_cast<unsigned char>(value.front()))) {
    const auto math = svg_parse_math_number(value, true);
    return math ? std::clamp(*math, 0.0f, 1.0f) : fallback;
  }
  std::size_t pos = 0;
  auto n = svg_read_number(value, pos);
  if (!n) return fallback;
  float v = *n;
  if (pos < value.size() && value[pos] == '%') v /= 100.0f, ++pos;
  // A number with a unit ("0.1mm") is no opacity: the declaration is invalid.
  if (pos != value.size()) return fallback;
  return std::clamp(v, 0.0f, 1.0f);
}

std::optional<BlendMode> blend_from_name(std::string_view name) {
  static const std::pair<const char*, BlendMode> kModes[] = {
      {"normal", BlendMode::Normal},         {"multiply", BlendMode::Multiply},
      {"screen", BlendMode::Screen},         {"overlay", BlendMode::Overlay},
      {"darken", BlendMode::Darken},         {"lighten", BlendMode::Lighten},
      {"color-dodge", BlendMode::ColorDodge}, {"color-burn", BlendMode::ColorBurn},
      {"hard-light", BlendMode::HardLight},  {"soft-light", BlendMode::SoftLight},
      {"difference", BlendMode::Difference}, {"exclusion", BlendMode::Exclusion},
      {"hue", BlendMode::Hue},               {"saturation", BlendMode::Saturation},
      {"color", BlendMode::Color},           {"luminosity", BlendMode::Luminosity},
  };
  for (const auto& [n, mode] : kModes)
    if (name == n) return mode;
  return std::nullopt;
}

// The words of font-variant's parts: which part, which group of the part (a value names each
// group once) and the OpenType features the word asks for.
enum FeaturePart : std::uint8_t { kLigatures, kNumeric, kPosition, kEastAsian, kTitling, kSettings, kCaps };
struct VariantWord {
  std::string_view word;
  FeaturePart part;
  std::uint8_t group;
  std::string_view tags;  // four letters each, all set on, or off after a '-'
};
constexpr VariantWord kVariantWords[] = {
    {"common-ligatures", kLigatures, 0, "liga clig"},
    {"no-common-ligatures", kLigatures, 0, "-liga -clig"},
    {"discretionary-ligatures", kLigatures, 1, "dlig"},
    {"no-discretionary-ligatures", kLigatures, 1, "-dlig"},
    {"historical-ligatures", kLigatures, 2, "hlig"},
    {"no-historical-ligatures", kLigatures, 2, "-hlig"},
    {"contextual", kLigatures, 3, "calt"},
    {"no-contextual", kLigatures, 3, "-calt"},
    {"lining-nums", kNumeric, 0, "lnum"},
    {"oldstyle-nums", kNumeric, 0, "onum"},
    {"proportional-nums", kNumeric, 1, "pnum"},
    {"tabular-nums", kNumeric, 1, "tnum"},
    {"diagonal-fractions", kNumeric, 2, "frac"},
    {"stacked-fractions", kNumeric, 2, "afrc"},
    {"ordinal", kNumeric, 3, "ordn"},
    {"slashed-zero", kNumeric, 4, "zero"},
    {"sub", kPosition, 0, "subs"},
    {"super", kPosition, 0, "sups"},
    {"jis78", kEastAsian, 0, "jp78"},
    {"jis83", kEastAsian, 0, "jp83"},
    {"jis90", kEastAsian, 0, "jp90"},
    {"jis04", kEastAsian, 0, "jp04"},
    {"simplified", kEastAsian, 0, "smpl"},
    {"traditional", kEastAsian, 0, "trad"},
    {"full-width", kEastAsian, 1, "fwid"},
    {"proportional-width", kEastAsian, 1, "pwid"},
    {"ruby", kEastAsian, 2, "ruby"},
    {"small-caps", kCaps, 0, ""},
    {"all-small-caps", kCaps, 0, ""},
    {"petite-caps", kCaps, 0, ""},
    {"all-petite-caps", kCaps, 0, ""},
    {"unicase", kCaps, 0, ""},
    {"titling-caps", kTitling, 0, "titl"},
};

void add_tags(std::vector<FontFeature>& out, std::string_view tags) {
  for (std::size_t pos = 0; pos + 4 <= tags.size();) {
    const bool off = tags[pos] == '-';
    if (off) ++pos;
    out.push_back({font_tag(tags[pos], tags[pos + 1], tags[pos + 2], tags[pos + 3]), off ? 0u : 1u});
    pos += 5;
  }
}

// A font-variant value, or one of its parts' (`only` that part): the features of each part it
// sets and the capitals it asks for; nothing when it is invalid (a word the value does not
// take, or two of one group), which leaves the inherited value in place. The shorthand sets
// every part it leaves out back to normal.
struct VariantValue {
  std::array<std::optional<std::vector<FontFeature>>, 5> parts;
  std::optional<std::string_view> caps;  // the capitals word, "normal" for none
};
std::optional<VariantValue> parse_font_variant(std::string_view value, std::optional<FeaturePart> only) {
  VariantValue out;
  const auto own = [&](FeaturePart p) { return !only || *only == p || (*only == kCaps && p == kTitling); };
  if (value == "normal" || (value == "none" && (!only || *only == kLigatures))) {
    for (std::uint8_t p = 0; p < out.parts.size(); ++p)
      if (own(FeaturePart(p))) out.parts[p].emplace();
    if (value == "none") add_tags(*out.parts[kLigatures], "-liga -clig -dlig -hlig -calt");
    if (own(kCaps)) out.caps = "normal";
    return out;
  }
  std::uint32_t seen = 0;  // a bit a part's group
  for (std::size_t pos = 0; pos < value.size();) {
    const std::size_t end = std::min(value.find_first_of(" \t\r\n", pos), value.size());
    const std::string_view word = value.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    const auto it = std::ranges::find_if(kVariantWords, [&](const VariantWord& w) { return w.word == word; });
    if (it == std::end(kVariantWords) || !own(it->part)) return std::nullopt;
    // Titling capitals are one of the capitals' words.
    const std::uint32_t bit = 1u << ((it->part == kTitling ? kCaps : it->part) * 5 + it->group);
    if (seen & bit) return std::nullopt;
    seen |= bit;
    if (it->part == kCaps) out.caps = word;
    else {
      if (it->part == kTitling) out.caps = "normal";
      if (!out.parts[it->part]) out.parts[it->part].emplace();
      add_tags(*out.parts[it->part], it->tags);
    }
  }
  if (seen == 0) return std::nullopt;
  for (std::uint8_t p = 0; p < out.parts.size(); ++p)
    if (own(FeaturePart(p)) && !out.parts[p]) out.parts[p].emplace();
  if (own(kCaps) && !out.caps) out.caps = "normal";
  return out;
}

// font-feature-settings: normal, or a list of four-letter tags in quotes, each with a value
// (a number, on or off; on without one); a list in error, or longer than the shaper takes, is
// invalid.
std::optional<std::vector<FontFeature>> parse_feature_settings(std::string_view value) {
  constexpr std::size_t kFeatureSettingsMax = 64;
  std::vector<FontFeature> out;
  if (value == "normal") return out;
  for (std::size_t pos = 0; pos <= value.size();) {
    std::size_t end = value.find(',', pos);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view item = svg_trim(value.substr(pos, end - pos));
    pos = end + 1;
    if (item.size() < 6 || (item[0] != '"' && item[0] != '\'') || item[5] != item[0]) return std::nullopt;
    for (std::size_t k = 1; k < 5; ++k)
      if (item[k] < 0x20 || item[k] > 0x7E) return std::nullopt;
    FontFeature f{font_tag(item[1], item[2], item[3], item[4]), 1};
    const std::string_view rest = svg_trim(item.substr(6));
    if (rest == "off") f.value = 0;
    else if (!rest.empty() && rest != "on") {
      std::uint32_t n = 0;
      for (const char c : rest) {
        if (c < '0' || c > '9' || n > 100'000'000) return std::nullopt;
        n = n * 10 + std::uint32_t(c - '0');
      }
      f.value = n;
    }
    if (out.size() >= kFeatureSettingsMax) return std::nullopt;
    out.push_back(f);
    if (end == value.size()) break;
  }
  return out;
}

}  // namespace

std::vector<FontFeature> svg_font_features(const Style& s) {
  std::vector<FontFeature> out;
  for (std::size_t p = 0; p < kSettings; ++p) out.insert(out.end(), s.font_features[p].begin(), s.font_features[p].end());
  if (!s.kerning || !s.font_kerning) out.push_back({font_tag('k', 'e', 'r', 'n'), 0});
  out.insert(out.end(), s.font_features[kSettings].begin(), s.font_features[kSettings].end());
  return out;
}

namespace {

// A font size given by name: the absolute names step by 1.2 from medium, the initial size (the
// newest, xxx-large, one step past xx-large), and larger and smaller step once from the
// parent's size. The font shorthand takes them as well.
std::optional<float> font_size_keyword(std::string_view v, float parent) {
  static constexpr std::pair<std::string_view, float> kNamed[] = {
      {"xx-small", 12 / 1.728f}, {"x-small", 12 / 1.44f}, {"small", 10},          {"medium", 12},
      {"large", 14.4f},          {"x-large", 17.28f},     {"xx-large", 20.736f}, {"xxx-large", 24.8832f}};
  if (const auto* named = std::ranges::find(kNamed, v, &std::pair<std::string_view, float>::first); named != std::end(kNamed))
    return named->second;
  if (v == "larger") return parent * 1.2f;
  if (v == "smaller") return parent / 1.2f;
  return std::nullopt;
}

// The text properties whose values are keywords, numbers and lengths only: CSS matches
// keywords and units in any ASCII case, so text-anchor="MIDDLE" centres and "10PX" is ten
// pixels, and nothing in these values is changed by reading them in lower case.
bool caseless_text_property(std::string_view name) {
  static const std::unordered_set<std::string_view> kNames = {
      "text-anchor", "font-weight", "font-style", "font-stretch", "font-size", "font-variant", "font-variant-caps",
      "font-variant-ligatures", "font-variant-numeric", "font-variant-east-asian", "font-variant-position",
      "writing-mode", "direction", "unicode-bidi", "text-orientation", "glyph-orientation-vertical",
      "dominant-baseline", "alignment-baseline", "letter-spacing", "word-spacing", "kerning", "font-kerning",
      "white-space", "white-space-collapse", "line-height", "font-size-adjust", "font-synthesis", "font-synthesis-weight",
      "font-synthesis-style", "font-synthesis-small-caps", "font-synthesis-position"};
  return kNames.contains(name);
}

// The same for the painting and structure properties whose values are keywords and lengths.
bool caseless_property(std::string_view name) {
  static const std::unordered_set<std::string_view> kNames = {
      "fill-rule", "clip-rule", "stroke-linecap", "stroke-linejoin", "stroke-dasharray", "display", "visibility",
      "overflow", "paint-order", "mix-blend-mode", "isolation", "mask-type", "color-interpolation-filters",
      "vector-effect", "transform-box", "image-rendering", "clip", "enable-background"};
  return kNames.contains(name) || caseless_text_property(name);
}

// A font-size value in pixels: the named sizes, larger and smaller, or a length, whose
// relative units and percentages are of `parent`, the parent's size; none where it is invalid.
std::optional<float> font_size_value(std::string_view value, float parent) {
  const std::string_view v = svg_trim(value);
  if (const auto named = font_size_keyword(v, parent)) return named;
  SvgLengthContext lengths = svg_length_context();
  lengths.em = parent;
  const SvgLengthScope scope(lengths);
  // A size of 0 is allowed: such text draws nothing.
  if (auto size = svg_parse_length(v, parent); size && *size >= 0 && std::isfinite(*size)) return size;
  return std::nullopt;
}

void apply_property(Style& s, std::string_view name, std::string_view value);

// The font shorthand over `s`, whose size and weight are the parent's that relative values
// step from; whether it was valid (an invalid one leaves `s` as it was).
bool apply_font_shorthand(Style& s, std::string_view value) {
  // The shorthand: style and weight words, the size and a line height after it, then the
  // family list. What it leaves out takes its initial value, as do font-kerning,
  // font-size-adjust and font-feature-settings, which it cannot set; without a size and a family (a system font's
  // name among them) it is invalid and changes nothing, as it is with a line height in error.
  const Style before = s;
  bool whole = false;
  s.small_caps = s.capitals_small = false;
  for (std::vector<FontFeature>& part : s.font_features) part.clear();
  const float parent_weight = s.font_weight;
  s.font_weight = 400, s.bold = false;
  s.italic = false, s.slant = 0, s.font_stretch = 100;
  s.font_kerning = true;
  s.line_height_factor = s.line_height_px = -1;
  s.size_adjust = -1, s.size_adjust_metric = 0;
  // Before the size come at most four words, each of style, variant, weight and width once
  // at most, `normal` standing for any of them; a word of none of these makes the whole
  // shorthand invalid, as does a second style or weight.
  const auto word_at = [&](std::size_t at) {
    while (at < value.size() && value[at] == ' ') ++at;
    const std::size_t stop = std::min(value.find(' ', at), value.size());
    return std::pair{at, stop};
  };
  const auto size_of = [&](std::string_view word) {
    const std::string_view size = word.substr(0, word.find('/'));
    auto v = font_size_keyword(size, s.font_size);
    if (!v) v = svg_parse_length(size, s.font_size);
    return v;
  };
  static constexpr std::string_view kWidths[] = {"ultra-condensed", "extra-condensed", "condensed",
                                                 "semi-condensed",  "semi-expanded",   "expanded",
                                                 "extra-expanded",  "ultra-expanded"};
  enum : std::uint8_t { kStyleGiven = 1, kVariantGiven = 2, kWeightGiven = 4, kWidthGiven = 8 };
  std::uint8_t given = 0;
  int words = 0;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const auto [start, end] = word_at(pos);
    if (start >= value.size()) break;
    // Its keywords and units match in any case; the family list after them keeps its own.
    const std::string lowered_word = svg_ascii_lower(value.substr(start, end - start));
    const std::string_view word = lowered_word;
    const auto once = [&](std::uint8_t kind) {
      const bool fresh = !(given & kind);
      given |= kind;
      return fresh;
    };
    const bool numeric = std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.' || word[0] == '+';
    const auto weight = svg_font_weight(word, parent_weight);
    // A bare number is the weight where a size follows it ("50 12px") or where it has three
    // digits ("500 Sans" lacks its size), else the size itself, which an SVG attribute may
    // give without a unit ("bold 64 Sans").
    const auto [after, after_end] = word_at(end);
    const bool three_digits = word.size() == 3 && word >= "100" && word <= "999";
    const bool weight_word =
        weight && (!numeric || three_digits || size_of(svg_ascii_lower(value.substr(after, after_end - after))));
    std::size_t next = end;
    bool ok = ++words <= 4;
    if (word == "normal") {
    } else if (word == "italic" || word == "oblique") {
      ok = ok && once(kStyleGiven);
      s.italic = true, s.slant = 14;
      // oblique may give its slant as an angle after it.
      if (word == "oblique" && after < value.size()) {
        // An angle read leaves the style italic or sets a slant other than the default one.
        Style angled = s;
        angled.italic = false;
        const std::string angle = "oblique " + svg_ascii_lower(value.substr(after, after_end - after));
        apply_property(angled, "font-style", angle);
        if (angled.slant != 14 || angled.italic) s.italic = angled.italic, s.slant = angled.slant, next = after_end;
      }
    } else if (weight_word) {
      ok = ok && once(kWeightGiven);
      s.font_weight = *weight, s.bold = *weight > 500;
    } else if (word == "small-caps") {
      ok = ok && once(kVariantGiven);
      s.small_caps = true;
    } else if (std::ranges::find(kWidths, word) != std::end(kWidths)) {
      ok = ok && once(kWidthGiven);
      apply_property(s, "font-stretch", word);
    } else {
      // The size (a size of 0 draws nothing, as the longhand's does), then the family list.
      const auto v = size_of(word);
      if (v && *v >= 0 && std::isfinite(*v)) {
        s.font_size = *v;
        std::string_view family = svg_trim(value.substr(end));
        // The line height comes after a slash, joined to the size ("12px/2") or apart from it
        // ("12px / 2"); it is no part of the family.
        const std::size_t slash = word.find('/');
        std::string line_height = slash == std::string_view::npos ? "" : std::string(word.substr(slash + 1));
        if (slash == std::string_view::npos && family.starts_with('/')) family = svg_trim(family.substr(1));
        if (slash == word.size() - 1 || family.size() < svg_trim(value.substr(end)).size()) {
          const std::size_t gap = family.find(' ');
          line_height = svg_ascii_lower(family.substr(0, gap));
          family = gap == std::string_view::npos ? std::string_view{} : svg_trim(family.substr(gap));
        }
        s.font_family = std::string(family);
        // A family list in error ("12px 5x", "12px 'A' b", one ending in a comma) makes the
        // whole shorthand invalid, as does a line height that is none.
        whole = svg_family_list_valid(family);
        if (whole && (slash != std::string_view::npos || !line_height.empty())) {
          // Its em and percentages are of the size the shorthand sets.
          SvgLengthContext lengths = svg_length_context();
          lengths.em = s.font_size;
          const SvgLengthScope scope(lengths);
          Style lined = s;
          lined.line_height_factor = -2;
          apply_property(lined, "line-height", line_height);
          whole = lined.line_height_factor != -2;
          s.line_height_factor = lined.line_height_factor, s.line_height_px = lined.line_height_px;
        }
      }
      break;
    }
    if (!ok) break;
    pos = next;
  }
  if (!whole) s = before;
  return whole;
}

void apply_property(Style& s, std::string_view name, std::string_view value) {
  value = svg_trim(value);
  std::string lowered;
  if (caseless_property(name)) {
    lowered = svg_ascii_lower(value);
    value = lowered;
  }
  if (value == "inherit") return;  // the inherited value is already in place
  // A reference is url(...) in any case, and one left open at the end of the value closes
  // there, as CSS reads both.
  std::string reference;
  if (value.size() >= 4 && std::equal(value.begin(), value.begin() + 4, "url(", [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      })) {
    reference = "url(" + std::string(value.substr(4));
    if (value.find(')') == std::string_view::npos) reference += ')';
    value = reference;
  }
  if (name == "fill") {
    if (auto p = parse_paint(value)) s.fill = *p;
  } else if (name == "stroke") {
    if (auto p = parse_paint(value)) s.stroke = *p;
  } else if (name == "fill-opacity") {
    s.fill_opacity = parse_opacity(value, s.fill_opacity);
  } else if (name == "stroke-opacity") {
    s.stroke_opacity = parse_opacity(value, s.stroke_opacity);
  } else if (name == "opacity") {
    s.opacity = parse_opacity(value, s.opacity);
  } else if (name == "stroke-width") {
    // A percentage is of the viewport's normalised diagonal.
    const SvgLengthContext& lc = svg_length_context();
    const float diag = std::sqrt((lc.nearest_w * lc.nearest_w + lc.nearest_h * lc.nearest_h) / 2);
    if (auto w = svg_parse_length(value, diag); w && *w >= 0) s.stroke_width = *w;
  } else if (name == "stroke-miterlimit") {
    // A number, never a length: a negative one is invalid and leaves the one before it, and
    // one under 1 acts as 1 (every miter past it is bevelled). Math that comes out negative is
    // held to the range instead, as CSS holds every math result.
    const bool math = !value.empty() && std::isalpha(static_cast<unsigned char>(value.front()));
    if (auto m = svg_parse_number_value(value); m && (*m >= 0 || math)) s.miter = std::max(1.0f, *m);
  } else if (name == "stroke-linecap") {
    // A word outside the property's keywords is an invalid value: the inherited one stays.
    if (value == "butt" || value == "round" || value == "square") s.cap = value == "round" ? 1 : value == "square" ? 2 : 0;
  } else if (name == "stroke-linejoin") {
    if (value == "miter" || value == "round" || value == "bevel" || value == "miter-clip" || value == "arcs") {
      // A stroke row holds miters, round and bevel joins only: a clipped miter is a miter
      // that the stroke's outline clips where it passes the limit. Arcs between straight
      // segments are that same clipped miter, and between curves are taken as one.
      s.join = value == "round" ? 1 : value == "bevel" ? 2 : 0;
      s.miter_clip = value == "miter-clip" || value == "arcs";
    }
  } else if (name == "font-family") {
    s.font_family = std::string(value);
  } else if (name == "font-variant" || name.starts_with("font-variant-")) {
    static const std::unordered_map<std::string_view, FeaturePart> kParts = {
        {"font-variant-ligatures", kLigatures}, {"font-variant-numeric", kNumeric},
        {"font-variant-position", kPosition},   {"font-variant-east-asian", kEastAsian},
        {"font-variant-caps", kCaps}};
    const auto part = kParts.find(name);
    if (name != "font-variant" && part == kParts.end()) return;
    const auto v = parse_font_variant(value, part == kParts.end() ? std::nullopt : std::optional(part->second));
    if (!v) return;
    for (std::size_t p = 0; p < v->parts.size(); ++p)
      if (v->parts[p]) s.font_features[p] = std::move(*v->parts[p]);
    // Petite capitals come out as small ones where the face has none of its own, as CSS
    // asks; all-small-caps shrinks the capitals as well, and unicase the capitals alone.
    if (const auto caps = v->caps) {
      s.small_caps = *caps == "small-caps" || *caps == "petite-caps" || caps->starts_with("all-");
      s.capitals_small = caps->starts_with("all-") || *caps == "unicase";
    }
  } else if (name == "font-synthesis") {
    // none, or each of weight, style, small-caps and position once, in any order; position
    // has nothing to stop here, as raised and lowered text is never made up.
    if (value == "none") {
      s.font_synthesis = 0;
    } else {
      static constexpr std::string_view kKinds[] = {"weight", "style", "small-caps", "position"};
      std::uint8_t kinds = 0;
      bool valid = !value.empty();
      for (std::size_t at = 0; valid && at < value.size();) {
        const std::size_t end = std::min(value.find_first_of(" \t\n\r", at), value.size());
        const auto* kind = std::ranges::find(kKinds, value.substr(at, end - at));
        const std::uint8_t bit = std::uint8_t(1u << (kind - std::begin(kKinds)));
        valid = kind != std::end(kKinds) && !(kinds & bit);
        kinds |= bit;
        at = value.find_first_not_of(" \t\n\r", end);
      }
      if (valid) s.font_synthesis = kinds & 7;
    }
  } else if (name == "font-synthesis-weight" || name == "font-synthesis-style" || name == "font-synthesis-small-caps") {
    const std::uint8_t bit = name.ends_with("weight") ? 1 : name.ends_with("style") ? 2 : 4;
    if (value == "auto") s.font_synthesis |= bit;
    else if (value == "none") s.font_synthesis &= std::uint8_t(~bit);
  } else if (name == "font-size-adjust") {
    // none, a number, or the metric it is a share of before a number or from-font; the
    // metric alone is invalid, and x-height is what a number alone measures.
    static constexpr std::string_view kMetrics[] = {"ex-height", "cap-height", "ch-width", "ic-width", "ic-height"};
    std::string_view v = value;
    std::uint8_t metric = 0;
    const std::string_view first = v.substr(0, v.find_first_of(" \t\n\r"));
    if (const auto* named = std::ranges::find(kMetrics, first); named != std::end(kMetrics)) {
      metric = std::uint8_t(named - std::begin(kMetrics));
      v = svg_trim(v.substr(first.size()));
    } else if (v == "none") {
      s.size_adjust = -1, s.size_adjust_metric = 0;
      return;
    }
    if (v == "from-font") {
      s.size_adjust = kSizeAdjustFromFont, s.size_adjust_metric = metric;
    } else if (const auto share = svg_parse_number_value(v); share && *share >= 0 && std::isfinite(*share)) {
      s.size_adjust = *share, s.size_adjust_metric = metric;
    }
  } else if (name == "font-feature-settings") {
    if (auto features = parse_feature_settings(value)) s.font_features[kSettings] = std::move(*features);
  } else if (name == "font") {
    apply_font_shorthand(s, value);
  } else if (name == "font-size") {
    if (const auto size = font_size_value(value, s.font_size)) s.font_size = *size;
  } else if (name == "line-height") {
    const std::string_view v = svg_trim(value);
    if (v == "normal") {
      s.line_height_factor = s.line_height_px = -1;
    } else if (const auto factor = svg_parse_number_value(v)) {
      if (*factor >= 0) s.line_height_factor = *factor, s.line_height_px = -1;
    } else if (const auto px = svg_parse_length(v, s.font_size); px && *px >= 0) {
      s.line_height_px = *px, s.line_height_factor = -1;
    }
  } else if (name == "font-stretch") {
    static constexpr std::pair<std::string_view, int> kWidths[] = {
        {"ultra-condensed", 50}, {"extra-condensed", 63}, {"condensed", 75},      {"semi-condensed", 87}, {"normal", 100},
        {"semi-expanded", 113},  {"expanded", 125},       {"extra-expanded", 150}, {"ultra-expanded", 200}};
    const std::string_view v = svg_trim(value);
    if (const auto* named = std::ranges::find(kWidths, v, &std::pair<std::string_view, int>::first); named != std::end(kWidths))
      s.font_stretch = named->second;
    else if (v == "wider" || v == "narrower") {
      // One named width on from the parent's, kept within the named range.
      const auto next = std::ranges::find_if(kWidths, [&](const auto& w) { return w.second > s.font_stretch; });
      const auto at = std::ranges::find_if(kWidths, [&](const auto& w) { return w.second >= s.font_stretch; });
      if (v == "wider" && next != std::end(kWidths)) s.font_stretch = next->second;
      else if (v == "narrower" && at != std::begin(kWidths)) s.font_stretch = std::prev(at)->second;
    } else if (v.ends_with('%')) {
      // Any width from 0% up is one to match: past the narrowest or widest face it takes that one.
      if (const auto percent = svg_parse_length(v, 100); percent && *percent >= 0 && std::isfinite(*percent))
        s.font_stretch = int(std::lround(std::min(*percent, 1000.0f)));
    } else if (v.find('%') != std::string_view::npos) {
      // calc() and its kin of percentages alone; a number or a length among them is invalid.
      if (const auto fraction = svg_parse_math_number(v, true); fraction && std::isfinite(*fraction))
        s.font_stretch = int(std::lround(std::clamp(*fraction * 100, 0.0f, 1000.0f)));
    }
  } else if (name == "font-weight") {
    if (const auto weight = svg_font_weight(svg_trim(value), s.font_weight)) s.font_weight = *weight, s.bold = *weight > 500;
  } else if (name == "font-style") {
    // oblique may give its slant as an angle up to a right angle either way, where none
    // stands upright; a value that does not parse leaves the inherited style.
    const std::string_view v = svg_trim(value);
    if (v == "normal" || v == "italic" || v == "oblique") {
      s.italic = v != "normal";
      s.slant = s.italic ? 14 : 0;
    } else if (v.starts_with("oblique") && v.size() > 8 && (v[7] == ' ' || v[7] == '\t')) {
      const std::string_view angle = svg_trim(v.substr(8));
      std::size_t used = 0;
      const auto number = svg_read_number(angle, used);
      const std::string_view unit = angle.substr(used);
      const double turn = unit == "deg" ? 360 : unit == "grad" ? 400 : unit == "rad" ? 2 * std::numbers::pi : unit == "turn" ? 1 : 0;
      if (number && turn > 0 && std::fabs(*number / turn) <= 0.25)
        s.slant = float(*number / turn * 360), s.italic = s.slant > 0;
    }
  } else if (name == "text-anchor") {
    // A word outside a property's keywords is an invalid value here as well: the inherited
    // one stays.
    if (value == "start" || value == "middle" || value == "end") s.text_anchor = value == "middle" ? 1 : value == "end" ? 2 : 0;
  } else if (name == "unicode-bidi") {
    static constexpr std::string_view kBidi[] = {"normal", "embed", "bidi-override", "isolate", "isolate-override", "plaintext"};
    if (const auto* at = std::ranges::find(kBidi, value); at != std::end(kBidi)) s.unicode_bidi = std::uint8_t(at - std::begin(kBidi));
  } else if (name == "direction") {
    if (value == "rtl" || value == "ltr") s.rtl = value == "rtl";
  } else if (name == "text-orientation") {
    if (value == "mixed" || value == "upright" || value == "sideways" || value == "sideways-right" ||
        value == "use-glyph-orientation")
      s.text_orientation = value == "upright" ? 1 : value.starts_with("sideways") ? 2 : 0;
  } else if (name == "glyph-orientation-vertical") {
    if (value == "auto" || value == "0" || value == "0deg" || value == "90" || value == "90deg")
      s.text_orientation = value == "0" || value == "0deg" ? 1 : value == "auto" ? 0 : 2;
  } else if (name == "writing-mode") {
    // The older names and the newer ones; sideways-rl and sideways-lr are columns whose
    // characters all lie on their side, sideways-lr's running up. A name not among them leaves
    // the mode as it was.
    if (value == "horizontal-tb" || value == "lr" || value == "lr-tb" || value == "rl" || value == "rl-tb") {
      s.vertical = false, s.columns_left_to_right = false, s.lines_up = false, s.sideways = false;
    } else if (value == "tb" || value == "tb-rl" || value == "vertical-rl" || value == "vertical-lr" ||
               value == "sideways-rl" || value == "sideways-lr") {
      s.vertical = true, s.columns_left_to_right = value == "vertical-lr", s.lines_up = value == "sideways-lr";
      s.sideways = value.starts_with("sideways");
      if (s.sideways) s.text_orientation = 2;
    }
  } else if (name == "paint-order") {
    if (const auto order = parse_paint_order(value)) {
      const auto at = [&](char c) { return std::find(order->begin(), order->end(), c) - order->begin(); };
      s.stroke_first = at('s') < at('f');
      s.markers_after = static_cast<std::uint8_t>(at('m'));
    }
  } else if (name == "fill-rule") {
    if (value == "evenodd" || value == "nonzero") s.fill_rule = value == "evenodd" ? 1 : 0;
  } else if (name == "clip-rule") {
    if (value == "evenodd" || value == "nonzero") s.clip_rule = value == "evenodd" ? 1 : 0;
  } else if (name == "stroke-dasharray") {
    s.dash.clear();
    if (value == "none") return;
    const SvgLengthContext& lc = svg_length_context();
    const float diag = std::sqrt((lc.nearest_w * lc.nearest_w + lc.nearest_h * lc.nearest_h) / 2);
    // Lengths apart by whitespace or by one comma: an empty item ("5,,3", a comma first or
    // last) makes the list invalid, as a negative length does, and the stroke solid.
    bool after_comma = false;
    for (std::size_t pos = 0;;) {
      while (pos < value.size() && std::isspace(static_cast<unsigned char>(value[pos]))) ++pos;
      if (pos >= value.size()) {
        if (after_comma) s.dash.clear();
        return;
      }
      if (value[pos] == ',') {
        if (s.dash.empty() || after_comma) {
          s.dash.clear();
          return;
        }
        after_comma = true;
        ++pos;
        continue;
      }
      std::size_t end = pos;
      while (end < value.size() && value[end] != ',' && !std::isspace(static_cast<unsigned char>(value[end]))) ++end;
      const auto d = svg_parse_length(value.substr(pos, end - pos), diag);
      if (!d || *d < 0 || s.dash.size() >= 1024) {
        s.dash.clear();
        return;
      }
      s.dash.push_back(*d);
      after_comma = false;
      pos = end;
    }
  } else if (name == "stroke-dashoffset") {
    // A percentage, as the dashes', of the viewport's normalised diagonal.
    const SvgLengthContext& lc = svg_length_context();
    const float diag = std::sqrt((lc.nearest_w * lc.nearest_w + lc.nearest_h * lc.nearest_h) / 2);
    if (auto o = svg_parse_length(value, diag)) s.dash_offset = *o;
  } else if (name == "color") {
    if (auto c = svg_parse_color(value)) s.color = *c;
  } else if (name == "display") {
    // Any display type but none shows the element; a word that is no display type is invalid.
    static const std::unordered_set<std::string_view> kDisplay = {
        "none", "inline", "block", "run-in", "flow", "flow-root", "table", "flex", "grid", "ruby", "list-item",
        "contents", "inline-block", "inline-table", "inline-flex", "inline-grid", "inline-list-item", "table-row-group",
        "table-header-group", "table-footer-group", "table-row", "table-cell", "table-column-group", "table-column",
        "table-caption", "ruby-base", "ruby-text", "ruby-base-container", "ruby-text-container", "math", "compact", "marker"};
    bool known = !value.empty();
    for (std::size_t pos = 0; known && pos < value.size();) {
      const std::size_t end = std::min(value.find(' ', pos), value.size());
      known = end > pos && kDisplay.contains(value.substr(pos, end - pos));
      pos = end + 1;
    }
    if (known) s.display = value != "none";
  } else if (name == "visibility") {
    if (value == "visible" || value == "hidden" || value == "collapse") s.visible = value == "visible";
  } else if (name == "mix-blend-mode") {
    if (auto b = blend_from_name(value)) s.blend = *b;
  } else if (name == "isolation") {
    if (value == "isolate" || value == "auto") s.isolate = value == "isolate";
  } else if (name == "mask-type") {
    if (value == "alpha" || value == "luminance") s.mask_alpha = value == "alpha";
  } else if (name == "enable-background") {
    if (value == "accumulate") s.enable_background.clear();
    else if (value.starts_with("new")) s.enable_background = value;
  } else if (name == "clip-path") {
    s.clip_path = url_id(value);
    // A shape's function name, keywords and units are read in any case: INSET(10PX) is inset(10px).
    s.clip_basic_shape = s.clip_path.empty() && value.find('(') != std::string_view::npos && !value.starts_with("url(")
                             ? svg_ascii_lower(value)
                             : std::string();
  } else if (name == "mask") {
    s.mask = url_id(value);
  } else if (name == "filter") {
    s.filter = svg_ascii_lower(value) == "none" ? std::string() : std::string(value);
  } else if (name == "stop-color") {
    if (is_current_color(value)) s.stop_color = s.color;
    else if (auto c = svg_parse_paint_color(value)) s.stop_color = *c;
  } else if (name == "baseline-shift") {
    // A keyword or a length; percentages are of the line, measured where the text is laid out.
    const std::string v = svg_ascii_lower(value);
    if (v == "baseline" || v == "sub" || v == "super" || svg_parse_length(v, 1.0f)) s.baseline_shift = v;
  } else if (name == "text-decoration-line") {
    if (const auto lines = svg_text_decoration_lines(value)) s.decoration = *lines;
  } else if (name == "text-decoration") {
    // The shorthand sets the colour and thickness too, back to their start where it names none.
    if (const auto parts = svg_text_decoration(value)) {
      s.decoration = parts->lines, s.decoration_color = parts->color;
      s.decoration_thickness = parts->thickness, s.decoration_thickness_em = parts->thickness_em;
    }
  } else if (name == "text-decoration-color") {
    if (is_current_color(value)) s.decoration_color.reset();
    else if (const auto c = svg_parse_color(value)) s.decoration_color = *c;
  } else if (name == "text-decoration-thickness") {
    if (const auto t = svg_text_decoration_thickness(value))
      s.decoration_thickness = t->first, s.decoration_thickness_em = t->second;
  } else if (name == "font-kerning") {
    if (value == "auto" || value == "normal" || value == "none") s.font_kerning = value != "none";
  } else if (name == "kerning" || name == "letter-spacing" || name == "word-spacing") {
    // kerning is auto, or a length that turns the font's kerning off and spaces the characters
    // by it. A percentage in any of the three spacings is of the viewport, as lengths without
    // a direction take it.
    const SvgLengthContext& lc = svg_length_context();
    const float diag = std::sqrt((lc.nearest_w * lc.nearest_w + lc.nearest_h * lc.nearest_h) / 2);
    if (name == "kerning" && value == "auto") {
      s.kerning = true, s.kerning_spacing = 0;
    } else if (value == "normal" && name != "kerning") {
      (name == "letter-spacing" ? s.letter_spacing : s.word_spacing) = 0;
    } else if (const auto length = svg_parse_length(value, diag)) {
      if (name == "kerning") s.kerning = false, s.kerning_spacing = *length;
      else (name == "letter-spacing" ? s.letter_spacing : s.word_spacing) = *length;
    }
  } else if ((name == "dominant-baseline" || name == "alignment-baseline") &&
             (value == "no-change" || value == "reset-size" || value == "use-script")) {
    // Older values that keep the baseline in force.
  } else if (name == "alignment-baseline" && (value == "auto" || value == "baseline")) {
    // The part stands on its parent's baseline, whichever the parent's text named.
  } else if (name == "dominant-baseline" || name == "alignment-baseline") {
    // Only alignment-baseline has the older before-edge and after-edge; a value a property
    // does not have leaves the baseline as it was. An alphabetic baseline named is kept: a
    // column stands on it instead of its centre.
    static const std::unordered_set<std::string_view> kBaselines = {
        "alphabetic", "ideographic", "middle", "central", "mathematical", "hanging",
        "text-before-edge", "text-after-edge", "text-top", "text-bottom"};
    if (name == "dominant-baseline" && value == "auto") s.dominant_baseline.clear();
    else if (kBaselines.contains(value) || (name == "alignment-baseline" && (value == "before-edge" || value == "after-edge")))
      s.dominant_baseline = std::string(value);
  } else if (name == "white-space" || name == "white-space-collapse") {
    if (const auto spaces = svg_white_space(value, name == "white-space")) s.spaces = *spaces;
  } else if (name == "marker-start") {
    s.marker_start = url_id(value);
  } else if (name == "marker-mid") {
    s.marker_mid = url_id(value);
  } else if (name == "marker-end") {
    s.marker_end = url_id(value);
  } else if (name == "marker") {
    s.marker_start = s.marker_mid = s.marker_end = url_id(value);
  } else if (name == "flood-color") {
    if (is_current_color(value)) s.flood_color = s.color;
    else if (auto c = svg_parse_paint_color(value)) s.flood_color = *c;
  } else if (name == "lighting-color") {
    if (is_current_color(value)) s.lighting_color = s.color;
    else if (auto c = svg_parse_paint_color(value)) s.lighting_color = *c;
  } else if (name == "flood-opacity") {
    s.flood_opacity = parse_opacity(value, s.flood_opacity);
  } else if (name == "color-interpolation-filters") {
    if (value == "sRGB" || value == "srgb" || value == "linearRGB" || value == "linearrgb" || value == "auto")
      s.filters_linear = value == "linearRGB" || value == "linearrgb";  // auto leaves it to us: sRGB, as viewers choose
  } else if (name == "image-rendering") {
    // The older names and CSS's: speed and pixelated scale pictures by their nearest pixel.
    if (value == "optimizespeed" || value == "pixelated" || value == "crisp-edges") s.crisp_images = true;
    else if (value == "auto" || value == "optimizequality" || value == "smooth" || value == "high-quality")
      s.crisp_images = false;
  } else if (name == "vector-effect") {
    if (value == "none" || value == "non-scaling-stroke" || value == "non-scaling-size" || value == "non-rotation" ||
        value == "fixed-position")
      s.non_scaling_stroke = value == "non-scaling-stroke";
  } else if (name == "transform-origin") {
    s.transform_origin = std::string(value);
  } else if (name == "transform") {
    s.css_transform = std::string(value);
  } else if (name == "transform-box") {
    if (value == "fill-box" || value == "stroke-box" || value == "content-box" || value == "border-box" ||
        value == "view-box")
      s.transform_fill_box = value != "view-box";
  } else if (name == "clip") {
    // auto, or rect() of four offsets (lengths or auto) between commas or, as older files
    // write them, spaces.
    if (value == "auto") {
      s.clip_rect.reset();
      return;
    }
    if (!value.starts_with("rect(") || !value.ends_with(')')) return;
    const std::string_view inside = svg_trim(value.substr(5, value.size() - 6));
    const bool commas = inside.find(',') != std::string_view::npos;
    std::array<std::optional<float>, 4> edges;
    std::size_t at = 0, count = 0;
    while (at <= inside.size()) {
      std::size_t end = commas ? inside.find(',', at) : inside.find_first_of(" \t\n\r", at);
      if (end == std::string_view::npos) end = inside.size();
      const std::string_view part = svg_trim(inside.substr(at, end - at));
      at = end + 1;
      if (part.empty() && !commas) continue;
      if (count == 4) return;
      if (part != "auto") {
        const auto length = svg_parse_length(part, 0.0f);
        if (!length || svg_trim(part).ends_with('%')) return;
        edges[count] = *length;
      }
      ++count;
    }
    if (count == 4) s.clip_rect = edges;
  } else if (name == "overflow") {
    if (value != "visible" && value != "auto" && value != "hidden" && value != "scroll" && value != "clip") return;
    s.clips_overflow = value != "visible" && value != "auto";
    s.overflow_given = true;
  } else if (name == "stop-opacity") {
    s.stop_opacity = parse_opacity(value, s.stop_opacity);
  }
}

namespace {

// CSS custom properties and var(). A value that names one is whole only once it is
// substituted; one that cannot be is invalid where it is used (the property then acts as
// unset), and a reference cycle, a chain past the reference depth or a value grown past its
// size limit (a few references doubling at each step) each count as such a failure.
using VarValue = std::expected<std::string, VarFailure>;

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Where the next var( starts in `text`, in any case; npos when none.
std::size_t find_var(std::string_view text, std::size_t from) {
  for (std::size_t i = text.find('(', from); i != std::string_view::npos; i = text.find('(', i + 1)) {
    if (i < from + 3) continue;
    const std::string_view word = text.substr(i - 3, 3);
    if (std::tolower(static_cast<unsigned char>(word[0])) == 'v' && std::tolower(static_cast<unsigned char>(word[1])) == 'a' &&
        std::tolower(static_cast<unsigned char>(word[2])) == 'r' && (i == 3 || !ident_char(text[i - 4])))
      return i - 3;
  }
  return std::string_view::npos;
}

// `value` with each var() replaced; `lookup(name, depth)` gives a custom property's value.
template <class Lookup>
VarValue substitute_vars(std::string_view value, const Lookup& lookup, std::uint32_t depth) {
  if (depth > kSvgReferenceDepthMax) return std::unexpected(VarFailure::Deep);
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at = find_var(value, 0); at != std::string_view::npos; at = find_var(value, pos)) {
    out.append(value.substr(pos, at - pos));
    const std::size_t open = at + 3;
    std::size_t close = std::string_view::npos;
    int level = 0;
    char quote = 0;
    for (std::size_t i = open; i < value.size() && close == std::string_view::npos; ++i) {
      const char c = value[i];
      if (c == '\\') ++i;
      else if (quote) quote = c == quote ? 0 : quote;
      else if (c == '"' || c == '\'') quote = c;
      else if (c == '(') ++level;
      else if (c == ')' && --level == 0) close = i;
    }
    if (close == std::string_view::npos) return std::unexpected(VarFailure::Missing);
    const std::string_view inside = value.substr(open + 1, close - open - 1);
    const std::size_t comma = inside.find(',');
    const std::string_view name = svg_trim(inside.substr(0, comma));
    if (name.size() < 3 || !name.starts_with("--") || !std::all_of(name.begin(), name.end(), ident_char))
      return std::unexpected(VarFailure::Missing);
    VarValue got = lookup(name, depth + 1);
    if (!got && got.error() == VarFailure::Missing && comma != std::string_view::npos)
      got = substitute_vars(svg_trim(inside.substr(comma + 1)), lookup, depth + 1);
    if (!got) return got;
    out += *got;
    if (out.size() > kSvgCssValueBytesMax) return std::unexpected(VarFailure::TooLong);
    pos = close + 1;
  }
  out.append(value.substr(pos));
  if (out.size() > kSvgCssValueBytesMax) return std::unexpected(VarFailure::TooLong);
  return out;
}

}  // namespace

namespace {

const std::unordered_set<std::string_view>& style_property_names() {
  static const std::unordered_set<std::string_view> kNames = {
      "fill", "stroke", "fill-opacity", "stroke-opacity", "opacity", "stroke-width", "stroke-miterlimit",
      "stroke-linecap", "stroke-linejoin", "fill-rule", "clip-rule", "stroke-dasharray", "stroke-dashoffset",
      "color", "display", "visibility", "mix-blend-mode", "isolation", "clip-path", "mask", "mask-type", "filter",
      "paint-order", "stop-color", "stop-opacity", "font-family", "font-size", "font-weight", "font-style", "text-anchor", "font",
      "font-stretch", "font-variant", "font-variant-caps", "font-variant-ligatures", "font-variant-numeric",
      "font-variant-position", "font-variant-east-asian", "font-feature-settings", "font-size-adjust", "font-synthesis",
      "font-synthesis-weight", "font-synthesis-style", "font-synthesis-small-caps", "font-synthesis-position",
      "direction", "unicode-bidi", "writing-mode", "transform-box", "text-orientation", "glyph-orientation-vertical",
      "transform-origin", "overflow", "flood-color", "flood-opacity", "color-interpolation-filters",
      "lighting-color", "vector-effect", "marker-start", "marker-mid", "marker-end", "marker", "letter-spacing",
      "word-spacing", "dominant-baseline", "alignment-baseline", "kerning", "font-kerning", "white-space", "white-space-collapse",
      "line-height", "image-rendering", "clip", "enable-background", "baseline-shift", "text-decoration",
      "text-decoration-line", "text-decoration-color", "text-decoration-thickness"};
  return kNames;
}

// The properties that are not shorthands of others, in a fixed order.
const std::vector<std::string_view>& style_longhands() {
  static const std::vector<std::string_view> kLonghands = [] {
    std::vector<std::string_view> out;
    for (const std::string_view name : style_property_names())
      if (name != "font" && name != "marker") out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  }();
  return kLonghands;
}

}  // namespace

bool is_style_property(std::string_view name) { return style_property_names().contains(name); }

// The a and b of an An+B argument ("odd", "even", "3", "-n+2", "2n + 1"); none when it is not one.
// Spaces may stand around the argument and about the sign before b, never inside a number or
// between a's sign, digits and n: "+ 2n" and "1 0" are no arguments.
std::optional<std::pair<int, int>> parse_an_plus_b(std::string_view arg) {
  const std::string t = svg_ascii_lower(svg_trim(arg));
  if (t == "odd") return std::pair{2, 1};
  if (t == "even") return std::pair{2, 0};
  // Digits alone; `empty` when there are none and that may be.
  const auto digits = [](std::string_view v, std::optional<int> empty) -> std::optional<int> {
    if (v.empty()) return empty;
    if (v.size() > 6) return std::nullopt;
    int n = 0;
    for (const char c : v) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  const auto signed_part = [&](std::string_view v, std::optional<int> empty) -> std::optional<int> {
    int sign = 1;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) sign = v.front() == '-' ? -1 : 1, v.remove_prefix(1);
    const auto n = digits(v, empty);
    if (!n) return std::nullopt;
    return sign * *n;
  };
  const std::size_t n = t.find('n');
  if (n == std::string::npos) {
    if (t.empty() || t == "+" || t == "-") return std::nullopt;
    const auto b = signed_part(t, std::nullopt);
    if (!b) return std::nullopt;
    return std::pair{0, *b};
  }
  const auto a = signed_part(std::string_view(t).substr(0, n), 1);
  if (!a) return std::nullopt;
  const std::string_view rest = svg_trim(std::string_view(t).substr(n + 1));
  if (rest.empty()) return std::pair{*a, 0};
  if (rest.front() != '+' && rest.front() != '-') return std::nullopt;
  const auto b = digits(svg_trim(rest.substr(1)), std::nullopt);
  if (!b) return std::nullopt;
  return std::pair{*a, rest.front() == '-' ? -*b : *b};
}

// The prefixes a sheet's @namespace rules name, each with its namespace.
using CssNamespaces = std::unordered_map<std::string, std::string>;

// The selectors of a comma-separated list, split only at its own commas: those inside an
// argument (":is(.a, .b)"), an attribute test or a quoted value belong to their selector.
std::vector<std::string_view> split_selector_list(std::string_view list) {
  std::vector<std::string_view> out;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c == '\\' && i + 1 < list.size()) {
      ++i;  // an escaped character ends no quote and splits nothing
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (c == ',' && (depth == 0 || i == list.size())) {
      out.push_back(svg_trim(list.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

// How deep functional pseudo-classes (:is(), :where(), :not()) may nest in one selector: it
// bounds how far a hostile sheet could make the parse recurse.
constexpr int kCssSelectorNestingMax = 3;
// How many selectors one such pseudo-class's list may hold: each element is matched against
// every one of them, so a longer list is taken as hostile.
constexpr std::size_t kCssSelectorListMax = 64;

// Reads one selector of a list, none when it is invalid. `costly` is set when a part of it
// goes past the bounds above or is a long chain: such a selector is left unread and matches
// nothing, the rest of its list still holding. It is the whole selector that matches nothing,
// not the part, lest a :not() around the part match everything.
std::optional<CssRule> parse_selector_within(std::string_view sel, const CssNamespaces& namespaces, int depth,
                                             bool& costly) {
  CssRule rule;
  std::size_t i = 0;
  char pending = 0;
  // A name runs over escapes too: a backslash takes the character after it, or up to six hex
  // digits and one space after them ("\\31 23" is the class "123").
  const auto ident_end = [&](std::size_t j) {
    while (j < sel.size()) {
      const unsigned char c = static_cast<unsigned char>(sel[j]);
      if (c == '\\' && j + 1 < sel.size() && sel[j + 1] != '\n') {
        std::size_t k = j + 1;
        while (k < sel.size() && k < j + 7 && std::isxdigit(static_cast<unsigned char>(sel[k]))) ++k;
        if (k == j + 1) ++k;
        else if (k < sel.size() && (sel[k] == ' ' || sel[k] == '\t' || sel[k] == '\n')) ++k;
        j = k;
      } else if (std::isalnum(c) || c == '-' || c == '_' || c == '|' || c >= 0x80) {
        ++j;
      } else {
        break;
      }
    }
    return j;
  };
  const auto is_break = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>' || c == '+' || c == '~';
  };
  while (i < sel.size()) {
    if (is_break(sel[i])) {
      if (sel[i] == '>' || sel[i] == '+' || sel[i] == '~') {
        if (pending != 0 && pending != ' ') return std::nullopt;  // two combinators in a row
        pending = sel[i];
      } else if (pending == 0) {
        pending = ' ';
      }
      ++i;
      continue;
    }
    CssCompound part;
    if (rule.parts.empty() && pending != 0 && pending != ' ') return std::nullopt;  // a leading combinator
    part.combinator = rule.parts.empty() ? 0 : (pending ? pending : ' ');
    pending = 0;
    bool any = false;
    while (i < sel.size() && !is_break(sel[i])) {
      const char lead = sel[i];
      if (lead == ',') return std::nullopt;
      if (lead == '*') {
        // "*|" is any namespace, before a type or the universal selector.
        i += i + 1 < sel.size() && sel[i + 1] == '|' ? 2 : 1;
        any = true;
        continue;
      }
      if (lead == '.' || lead == '#') {
        const std::size_t j = ident_end(i + 1);
        if (j == i + 1) return std::nullopt;
        std::string name = svg_css_unescaped(sel.substr(i + 1, j - i - 1));
        if (lead == '.') part.classes.push_back(std::move(name)), rule.specificity += 10;
        else part.id = std::move(name), rule.specificity += 100;
        i = j, any = true;
        continue;
      }
      if (lead == '[') {
        // The test ends at the first bracket outside its quoted value.
        std::size_t close = i + 1;
        for (char quote = 0; close < sel.size() && (quote || sel[close] != ']'); ++close)
          if (sel[close] == '\\') ++close;
          else if (quote) quote = sel[close] == quote ? 0 : quote;
          else if (sel[close] == '"' || sel[close] == '\'') quote = sel[close];
        if (close >= sel.size()) return std::nullopt;
        const std::string_view inner = svg_trim(sel.substr(i + 1, close - i - 1));
        CssAttributeTest test;
        const std::size_t eq = inner.find('=');
        if (eq == std::string_view::npos) {
          test.name = svg_css_unescaped(inner);
        } else {
          std::size_t name_end = eq;
          if (eq > 0 && std::strchr("~^$*|", inner[eq - 1])) test.op = inner[eq - 1], name_end = eq - 1;
          else test.op = '=';
          test.name = svg_css_unescaped(svg_trim(inner.substr(0, name_end)));
          std::string_view v = svg_trim(inner.substr(eq + 1));
          // A closing i or s flag asks for the value to compare in any case, or in its own.
          if (v.size() >= 2 && std::strchr("iIsS", v.back()) && (std::isspace(static_cast<unsigned char>(v[v.size() - 2])) ||
                                                                  v[v.size() - 2] == '"' || v[v.size() - 2] == '\'')) {
            test.any_case = v.back() == 'i' || v.back() == 'I';
            v = svg_trim(v.substr(0, v.size() - 1));
          }
          if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
          test.value = svg_css_unescaped(v);
          if (test.any_case)
            std::transform(test.value.begin(), test.value.end(), test.value.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
        }
        if (test.name.empty()) return std::nullopt;
        part.attributes.push_back(std::move(test));
        rule.specificity += 10;
        i = close + 1, any = true;
        continue;
      }
      if (lead == ':') {
        // A pseudo-element ("::before") is written after a second colon.
        const bool element = i + 1 < sel.size() && sel[i + 1] == ':';
        if (element) ++i;
        const std::size_t j = ident_end(i + 1);
        std::string name(sel.substr(i + 1, j - i - 1));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        std::optional<std::string_view> arg;
        std::size_t next = j;
        if (j < sel.size() && sel[j] == '(') {
          std::size_t close = j, depth = 0;
          for (; close < sel.size(); ++close)
            if (sel[close] == '(') ++depth;
            else if (sel[close] == ')' && --depth == 0) break;
          if (close >= sel.size()) return std::nullopt;
          arg = sel.substr(j + 1, close - j - 1);
          next = close + 1;
        }
        static const std::unordered_map<std::string_view, CssPosition> kPlain = {
            {"first-child", {0, 1, false, false, {}}},   {"last-child", {0, 1, true, false, {}}},
            {"first-of-type", {0, 1, false, true, {}}},  {"last-of-type", {0, 1, true, true, {}}}};
        static const std::unordered_map<std::string_view, CssPosition> kCounted = {
            {"nth-child", {0, 1, false, false, {}}},     {"nth-last-child", {0, 1, true, false, {}}},
            {"nth-of-type", {0, 1, false, true, {}}},    {"nth-last-of-type", {0, 1, true, true, {}}}};
        // Valid pseudo-classes of the user's interaction, of forms and of media, and the
        // pseudo-elements: they never match in a drawing, yet leave a list they stand in valid.
        static const std::unordered_set<std::string_view> kNeverClasses = {
            "hover", "active", "focus", "focus-within", "focus-visible", "visited", "target", "target-within",
            "checked", "disabled", "enabled", "indeterminate", "default", "valid", "invalid", "in-range",
            "out-of-range", "required", "optional", "read-only", "read-write", "placeholder-shown", "autofill",
            "playing", "paused", "fullscreen", "modal", "popover-open", "user-valid", "user-invalid", "local-link",
            "current", "past", "future", "scope", "defined"};
        static const std::unordered_set<std::string_view> kElements = {
            "before", "after", "first-line", "first-letter", "selection", "marker", "placeholder", "backdrop",
            "cue", "cue-region", "file-selector-button", "target-text", "grammar-error", "spelling-error",
            "view-transition"};
        // Pseudo-elements that take an argument (a part's name, a compound, a highlight's name).
        static const std::unordered_set<std::string_view> kElementsWithArgument = {
            "part", "slotted", "cue", "cue-region", "highlight", "view-transition-group",
            "view-transition-image-pair", "view-transition-old", "view-transition-new"};
        static const std::unordered_set<std::string_view> kLegacyElements = {"before", "after", "first-line",
                                                                            "first-letter"};
        if (element || (!arg && kLegacyElements.contains(name))) {
          if (arg ? !element || !kElementsWithArgument.contains(name) : !kElements.contains(name)) return std::nullopt;
          part.never = true;
        } else if (!arg && kNeverClasses.contains(name)) {
          part.never = true;
        } else if (!arg && (name == "link" || name == "any-link")) {
          part.link = true;
        } else if (!arg && kPlain.contains(name)) {
          part.positions.push_back(kPlain.at(name));
        } else if (!arg && (name == "only-child" || name == "only-of-type")) {
          const bool of_type = name == "only-of-type";
          part.positions.push_back({0, 1, false, of_type, {}});
          part.positions.push_back({0, 1, true, of_type, {}});
        } else if (!arg && name == "root") {
          part.root = true;
        } else if (!arg && name == "empty") {
          part.empty = true;
        } else if (arg && name == "dir") {
          // A direction named by a word: ltr and rtl match by the element's direction, any other
          // word is valid and matches nothing.
          std::string word = svg_css_unescaped(svg_trim(*arg));
          std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
          const bool ident = !word.empty() && !std::isdigit(static_cast<unsigned char>(word[0])) &&
                             std::all_of(word.begin(), word.end(), [](unsigned char c) {
                               return std::isalnum(c) || c == '-' || c == '_' || c >= 0x80;
                             });
          if (!ident) return std::nullopt;
          if (word == "ltr" || word == "rtl") part.direction = word[0];
          else part.never = true;
        } else if (arg && name == "lang") {
          for (std::string_view range : split_selector_list(*arg)) {
            range = svg_trim(range);
            if (range.size() >= 2 && (range.front() == '"' || range.front() == '\'') && range.back() == range.front())
              range = range.substr(1, range.size() - 2);
            std::string language = svg_css_unescaped(range);
            std::transform(language.begin(), language.end(), language.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (language.empty()) return std::nullopt;
            part.languages.push_back(std::move(language));
          }
          if (part.languages.empty()) return std::nullopt;
        } else if (arg && kCounted.contains(name)) {
          // ":nth-child(An+B of S)" counts only the siblings that match S, which must hold too;
          // it counts as a pseudo-class and the most specific selector of S.
          std::string_view counted = *arg, of;
          const std::size_t word = counted.find(" of ");
          if (word != std::string_view::npos && !name.ends_with("of-type"))
            of = svg_trim(counted.substr(word + 4)), counted = counted.substr(0, word);
          const auto ab = parse_an_plus_b(counted);
          if (!ab) return std::nullopt;
          CssPosition p = kCounted.at(name);
          p.a = ab->first, p.b = ab->second;
          const std::vector<std::string_view> list = split_selector_list(of);
          if (word != std::string_view::npos && !name.ends_with("of-type") &&
              (depth >= kCssSelectorNestingMax || list.size() > kCssSelectorListMax)) {
            costly = true;
          } else if (word != std::string_view::npos && !name.ends_with("of-type")) {
            int most = 0;
            for (const std::string_view alternative : list) {
              auto inner = parse_selector_within(alternative, namespaces, depth + 1, costly);
              if (!inner || inner->parts.size() != 1) return std::nullopt;
              p.of.push_back(std::move(inner->parts[0]));
              most = std::max(most, inner->specificity);
            }
            rule.specificity += most;
          }
          part.positions.push_back(std::move(p));
        } else if (arg && name == "has") {
          // Each relative selector is a selector after a combinator (descendant when none is
          // written); one of them must be found from the element. It counts as its most
          // specific one. :has() does not nest.
          if (arg->find(":has(") != std::string_view::npos) return std::nullopt;
          const std::vector<std::string_view> list = split_selector_list(*arg);
          if (depth >= kCssSelectorNestingMax || list.size() > kCssSelectorListMax) {
            costly = true;
            i = next, any = true;
            continue;
          }
          std::vector<CssRelative> relatives;
          int most = 0;
          for (std::string_view alternative : list) {
            CssRelative relative;
            if (!alternative.empty() && std::strchr(">+~", alternative.front()))
              relative.combinator = alternative.front(), alternative = svg_trim(alternative.substr(1));
            auto inner = parse_selector_within(alternative, namespaces, depth + 1, costly);
            if (!inner) return std::nullopt;
            relative.parts = std::move(inner->parts);
            relatives.push_back(std::move(relative));
            most = std::max(most, inner->specificity);
          }
          if (relatives.empty()) return std::nullopt;
          part.has.push_back(std::move(relatives));
          rule.specificity += most - 10;
        } else if (arg && name == "not") {
          // Each selector of its list, a compound or compounds joined (a negation among them),
          // is one the element must match none of; it counts as its most specific one.
          int most = 0;
          const std::vector<std::string_view> list = split_selector_list(*arg);
          if (depth >= kCssSelectorNestingMax || list.size() > kCssSelectorListMax) {
            costly = true;
            i = next, any = true;
            continue;
          }
          for (const std::string_view alternative : list) {
            auto inner = parse_selector_within(alternative, namespaces, depth + 1, costly);
            if (!inner) return std::nullopt;
            most = std::max(most, inner->specificity);
            part.negations.push_back(std::move(*inner));
          }
          rule.specificity += most - 10;  // counted as its argument, not as a pseudo-class
        } else if (arg && (name == "is" || name == "where" || name == "matches" || name == "any" ||
                           name == "-webkit-any")) {
          // The element matches one of the list's selectors. The list forgives: a selector in it
          // that does not parse is left out, and with none left the rule matches nothing.
          // :where() counts nothing; the others count as their most specific selector. Nesting
          // past the bound leaves the whole selector matching nothing rather than leaving out
          // only the alternative that went too deep.
          int nesting = 0, deepest = 0;
          for (const char c : *arg) deepest = std::max(deepest, nesting += c == '(' ? 1 : c == ')' ? -1 : 0);
          std::vector<CssRule> alternatives;
          int most = 0;
          const std::vector<std::string_view> list = split_selector_list(*arg);
          if (depth + deepest >= kCssSelectorNestingMax || list.size() > kCssSelectorListMax) {
            costly = true;
            i = next, any = true;
            continue;
          }
          for (const std::string_view alternative : list)
            if (auto inner = parse_selector_within(alternative, namespaces, depth + 1, costly)) {
              most = std::max(most, inner->specificity);
              alternatives.push_back(std::move(*inner));
            }
          // With none left it is still a valid selector, one that matches nothing: the rest of
          // the list it stands in holds.
          if (alternatives.empty()) part.never = true;
          else part.any_of.push_back(std::move(alternatives));
          rule.specificity += (name == "where" ? 0 : most) - 10;
        } else {
          // A pseudo-class of interaction, or one this reader does not know: the rule is skipped.
          return std::nullopt;
        }
        rule.specificity += 10;
        i = next, any = true;
        continue;
      }
      const std::size_t j = ident_end(i);
      if (j == i) return std::nullopt;
      part.tag = svg_css_unescaped(sel.substr(i, j - i));
      if (const auto bar = part.tag.find('|'); bar != std::string::npos) {
        // A prefix names a namespace only once an @namespace rule declares it; "*|" is any.
        // A selector with an undeclared prefix is invalid and leaves its rule out; one of
        // another vocabulary's namespace is valid and matches no SVG element.
        const std::string prefix = part.tag.substr(0, bar);
        if (prefix.empty()) {
          part.never = true;  // "|rect" is an element in no namespace
        } else if (prefix != "*") {
          const auto declared = namespaces.find(prefix);
          if (declared == namespaces.end()) return std::nullopt;
          if (declared->second != "http://www.w3.org/2000/svg") part.never = true;
        }
        part.tag = part.tag.substr(bar + 1);
        if (part.tag == "*") part.tag.clear();
      }
      rule.specificity += 1;
      i = j, any = true;
    }
    if (!any) return std::nullopt;
    rule.parts.push_back(std::move(part));
  }
  if (rule.parts.empty() || (pending && pending != ' ')) return std::nullopt;
  // A long chain of descendant steps could take long to match.
  if (rule.parts.size() > 8) costly = true;
  return rule;
}

std::optional<CssRule> parse_selector(std::string_view sel, const CssNamespaces& namespaces) {
  bool costly = false;
  auto rule = parse_selector_within(sel, namespaces, 0, costly);
  if (rule && costly) rule->parts.back().never = true;
  return rule;
}

}  // namespace

bool css_supports(std::string_view condition) {
  // A condition is a test in parentheses, a negation of one, or tests joined all by "and" or
  // all by "or". A test holds for a declaration of a property this reader takes (its value is
  // not weighed) and for selector() of a selector it reads; a nested condition in
  // parentheses holds as its own; anything else (a function it does not know) does not.
  const auto holds = [](std::string_view text, int depth, const auto& self) -> bool {
    text = svg_trim(text);
    if (depth > 8 || text.empty()) return false;
    if (text.starts_with("not ") || text.starts_with("not(")) return !self(text.substr(3), depth + 1, self);
    std::vector<std::string_view> tests;
    std::string_view joiner;
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n') {
        ++i;
        continue;
      }
      const bool is_selector = text.substr(i).starts_with("selector(");
      if (text[i] != '(' && !is_selector) {
        // The word between two tests.
        std::size_t e = i;
        while (e < text.size() && std::isalpha(static_cast<unsigned char>(text[e]))) ++e;
        const std::string_view word = text.substr(i, e - i);
        if ((word != "and" && word != "or") || (!joiner.empty() && joiner != word) || tests.empty()) return false;
        joiner = word, i = e;
        continue;
      }
      const std::size_t open = text.find('(', i);
      std::size_t close = open, level = 0;
      for (; close < text.size(); ++close)
        if (text[close] == '(') ++level;
        else if (text[close] == ')' && --level == 0) break;
      if (close >= text.size()) return false;
      tests.push_back(text.substr(i, close + 1 - i));
      i = close + 1;
    }
    if (tests.empty() || (tests.size() > 1 && joiner.empty())) return false;
    const auto test_holds = [&](std::string_view test) {
      const bool is_selector = test.starts_with("selector(");
      const std::string_view inside = svg_trim(test.substr(test.find('(') + 1, test.size() - test.find('(') - 2));
      if (is_selector) return parse_selector(inside, CssNamespaces{}).has_value();
      if (inside.starts_with('(') || inside.starts_with("not")) return self(inside, depth + 1, self);
      const std::size_t colon = inside.find(':');
      if (colon == std::string_view::npos) return false;
      return is_style_property(svg_trim(inside.substr(0, colon))) && !svg_trim(inside.substr(colon + 1)).empty();
    };
    if (joiner == "or") return std::any_of(tests.begin(), tests.end(), test_holds);
    return std::all_of(tests.begin(), tests.end(), test_holds);
  };
  std::string lower(svg_trim(condition));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return holds(lower, 0, holds);
}

namespace {

thread_local std::optional<std::array<float, 2>> media_canvas;

// A media feature's value for a drawing on a screen of a light scheme, with no script run and
// nothing moving: a number (a length in pixels, a ratio, dots per pixel), or a keyword. None
// for a feature this reader does not know, which makes its test false.
struct MediaFeature {
  std::optional<double> number;
  std::string_view keyword;
};

std::optional<MediaFeature> media_feature(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kKeywords[] = {
      {"prefers-color-scheme", "light"},   {"prefers-reduced-motion", "no-preference"},
      {"prefers-contrast", "no-preference"}, {"prefers-reduced-transparency", "no-preference"},
      {"prefers-reduced-data", "no-preference"}, {"forced-colors", "none"}, {"inverted-colors", "none"},
      {"scripting", "none"},               {"hover", "hover"}, {"any-hover", "hover"}, {"pointer", "fine"},
      {"any-pointer", "fine"},             {"color-gamut", "srgb"}, {"dynamic-range", "standard"},
      {"video-dynamic-range", "standard"}, {"display-mode", "browser"}, {"update", "fast"},
      {"overflow-block", "scroll"},        {"overflow-inline", "scroll"}, {"scan", "progressive"}};
  for (const auto& [feature, value] : kKeywords)
    if (name == feature) return MediaFeature{std::nullopt, value};
  if (name == "color") return MediaFeature{8.0, {}};
  if (name == "color-index" || name == "monochrome" || name == "grid") return MediaFeature{0.0, {}};
  if (name == "resolution") return MediaFeature{1.0, {}};
  const bool wide = name == "width" || name == "device-width", high = name == "height" || name == "device-height";
  const bool ratio = name == "aspect-ratio" || name == "device-aspect-ratio";
  if (!wide && !high && !ratio && name != "orientation") return std::nullopt;
  if (!media_canvas) return MediaFeature{};  // no size known: such a test holds
  const auto [w, h] = *media_canvas;
  if (name == "orientation") return MediaFeature{std::nullopt, h >= w ? "portrait" : "landscape"};
  return MediaFeature{wide ? w : high ? h : double(w) / double(h), {}};
}

// A value a feature is compared with: a length, a ratio (a/b), a resolution or a number.
std::optional<double> media_number(std::string_view text) {
  text = svg_trim(text);
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    std::size_t a = 0, b = 0;
    const std::string_view top = svg_trim(text.substr(0, slash)), bottom = svg_trim(text.substr(slash + 1));
    const auto x = svg_read_number(top, a), y = svg_read_number(bottom, b);
    if (!x || !y || a != top.size() || b != bottom.size() || !(*y > 0)) return std::nullopt;
    return double(*x) / double(*y);
  }
  std::size_t pos = 0;
  const auto n = svg_read_number(text, pos);
  if (!n) return std::nullopt;
  const std::string_view unit = text.substr(pos);
  if (unit == "dppx" || unit == "x") return *n;
  if (unit == "dpi") return *n / 96.0;
  if (unit == "dpcm") return *n * 2.54 / 96.0;
  // Font-relative lengths in a query measure the initial font size.
  const SvgLengthScope initial({16.0f, media_canvas ? (*media_canvas)[0] : 100.0f, media_canvas ? (*media_canvas)[1] : 100.0f,
                                100.0f, 100.0f});
  const auto length = svg_parse_length(text, 0.0f);
  if (!length) return std::nullopt;
  return *length;
}

// One feature test inside its brackets: (name), (name: value), (min-name: value), or a
// range (name >= value, value < name <= value).
bool media_feature_holds(std::string_view test) {
  test = svg_trim(test);
  const auto compare = [](double a, std::string_view op, double b) {
    return op == "<" ? a < b : op == "<=" ? a <= b : op == ">" ? a > b : op == ">=" ? a >= b : std::fabs(a - b) < 1e-6 * std::max(1.0, std::fabs(b));
  };
  if (const std::size_t colon = test.find(':'); colon != std::string_view::npos) {
    std::string_view name = svg_trim(test.substr(0, colon));
    const std::string_view value = svg_trim(test.substr(colon + 1));
    std::string_view op = "=";
    if (name.starts_with("min-")) name.remove_prefix(4), op = ">=";
    else if (name.starts_with("max-")) name.remove_prefix(4), op = "<=";
    const auto feature = media_feature(name);
    if (!feature || value.empty()) return false;
    if (!feature->number && feature->keyword.empty()) return true;
    if (feature->number) {
      const auto v = media_number(value);
      return v && compare(*feature->number, op, *v);
    }
    return op == "=" && value == feature->keyword;
  }
  // The range form: split at the comparison signs.
  std::vector<std::string_view> parts, ops;
  std::size_t start = 0;
  for (std::size_t p = 0; p < test.size(); ++p)
    if (test[p] == '<' || test[p] == '>' || test[p] == '=') {
      const std::size_t length = p + 1 < test.size() && test[p + 1] == '=' && test[p] != '=' ? 2 : 1;
      parts.push_back(svg_trim(test.substr(start, p - start))), ops.push_back(test.substr(p, length));
      p += length - 1, start = p + 1;
    }
  parts.push_back(svg_trim(test.substr(start)));
  if (parts.size() == 1) {
    const auto feature = media_feature(test);
    if (!feature) return false;
    if (feature->number) return *feature->number != 0;
    return feature->keyword != "none" && feature->keyword != "no-preference";
  }
  if (parts.size() > 3) return false;
  bool holds = true;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    // One side of each comparison names the feature, the other is its value.
    const auto left = media_feature(parts[k]), right = media_feature(parts[k + 1]);
    const auto& feature = left ? left : right;
    if (!feature || (left && right)) return false;
    if (!feature->number) {
      if (!feature->keyword.empty()) return false;
      continue;  // a size not known holds
    }
    const auto v = media_number(left ? parts[k + 1] : parts[k]);
    if (!v) return false;
    holds = holds && (left ? compare(*feature->number, ops[k], *v) : compare(*v, ops[k], *feature->number));
  }
  return holds;
}

// A condition: bracketed tests joined by and or or, or not before one; nested to a depth.
bool media_condition_holds(std::string_view text, int depth) {
  text = svg_trim(text);
  if (depth > 16 || text.empty()) return false;
  if (text.starts_with("not ") || text.starts_with("not(")) return !media_condition_holds(text.substr(3), depth + 1);
  std::vector<bool> results;
  std::string_view joiner;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '(') return false;
    int level = 0;
    std::size_t close = pos;
    for (; close < text.size(); ++close)
      if (text[close] == '(') ++level;
      else if (text[close] == ')' && --level == 0) break;
    if (close == text.size()) return false;
    const std::string_view inside = svg_trim(text.substr(pos + 1, close - pos - 1));
    results.push_back(inside.starts_with('(') || inside.starts_with("not ") ? media_condition_holds(inside, depth + 1)
                                                                              : media_feature_holds(inside));
    pos = close + 1;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == text.size()) break;
    const std::size_t word_end = text.find_first_of(" (", pos);
    const std::string_view word = text.substr(pos, word_end - pos);
    if ((word != "and" && word != "or") || (!joiner.empty() && word != joiner)) return false;
    joiner = word;
    pos = word_end;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  if (results.empty()) return false;
  return joiner == "or" ? std::find(results.begin(), results.end(), true) != results.end()
                        : std::find(results.begin(), results.end(), false) == results.end();
}

}  // namespace

SvgMediaScope::SvgMediaScope(std::optional<std::array<float, 2>> canvas) : saved_(media_canvas) { media_canvas = canvas; }
SvgMediaScope::~SvgMediaScope() { media_canvas = saved_; }

bool css_media_matches(std::string_view list) {
  // A drawing is shown on a screen at its canvas's size: a query of that medium or of all
  // holds when its conditions do; one of another medium (print, speech) does not.
  std::string lower(svg_trim(list));
  if (lower.empty()) return true;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (std::size_t start = 0; start <= lower.size();) {
    std::size_t comma = lower.find(',', start);
    if (comma == std::string::npos) comma = lower.size();
    std::string_view query = svg_trim(std::string_view(lower).substr(start, comma - start));
    start = comma + 1;
    if (query.starts_with('(') || query.starts_with("not (") || query.starts_with("not(")) {
      if (media_condition_holds(query, 0)) return true;
      continue;
    }
    bool negated = false;
    if (query.starts_with("only ")) query = svg_trim(query.substr(5));
    else if (query.starts_with("not ")) negated = true, query = svg_trim(query.substr(4));
    const std::size_t space = query.find(' ');
    const std::string_view medium = query.substr(0, space);
    bool holds = medium == "all" || medium == "screen";
    if (space != std::string_view::npos) {
      const std::string_view rest = svg_trim(query.substr(space));
      if (!rest.starts_with("and ") && !rest.starts_with("and(")) continue;  // not a query: it matches nothing
      holds = holds && media_condition_holds(rest.substr(3), 0);
    }
    if (holds != negated) return true;
  }
  return false;
}

namespace {

// Where the block opened at `open` closes: its matching brace outside quotes, else the
// sheet's end, where CSS closes every block and string still open.
std::size_t css_block_end(std::string_view sheet, std::size_t open) {
  char quote = 0;
  int level = 0;
  for (std::size_t p = open; p < sheet.size(); ++p) {
    const char c = sheet[p];
    if (c == '\\') ++p;
    else if (quote) quote = c == quote ? 0 : quote;
    else if (c == '"' || c == '\'') quote = c;
    else if (c == '{') ++level;
    else if (c == '}' && --level == 0) return p;
  }
  return sheet.size();
}

// Cascade layers by their dotted names, each given its place among its siblings when it is
// first named, across every sheet of the document.
struct CssLayers {
  std::unordered_map<std::string, std::vector<std::uint16_t>> paths;
  std::unordered_map<std::string, std::uint16_t> children;  // sublayers named so far, by parent
  std::size_t anonymous = 0;
  static constexpr std::size_t kLayersMax = 1000;

  // The layer `name` (empty: a new unnamed one) within the layer `parent` is named.
  std::pair<std::string, std::vector<std::uint16_t>> enter(const std::string& parent, const std::vector<std::uint16_t>& parent_path,
                                                           std::string_view name) {
    const std::string full = parent + "/" + (name.empty() ? fmt::format("\x01{}", anonymous++) : std::string(name));
    if (const auto known = paths.find(full); known != paths.end()) return {full, known->second};
    std::vector<std::uint16_t> path = parent_path;
    std::uint16_t& count = children[parent];
    // Past the limit every further layer shares the last place, which keeps the reading bounded.
    path.push_back(std::min<std::uint16_t>(count, CssRule::kLayerOwn - 1));
    if (count < CssRule::kLayerOwn - 1) ++count;
    if (paths.size() < kLayersMax) paths.emplace(full, path);
    return {full, path};
  }
  // A dotted name ("a.b") within `parent`, each part named in turn.
  std::pair<std::string, std::vector<std::uint16_t>> enter_dotted(std::string full, std::vector<std::uint16_t> path,
                                                                  std::string_view dotted) {
    if (svg_trim(dotted).empty()) return enter(full, path, {});
    for (std::size_t start = 0; start <= dotted.size();) {
      const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
      std::tie(full, path) = enter(full, path, svg_trim(dotted.substr(start, dot - start)));
      start = dot + 1;
    }
    return {full, path};
  }
};

// Reads the rules of one sheet into `rules`, after those of the sheets before it. Namespaces,
// the head where they count and any block left open all end with the sheet.
// An @font-face block's descriptors: without a family or a src it is no face.
std::optional<CssFontFace> css_font_face(std::string_view block) {
  CssFontFace out;
  for (const auto& [name, raw] : svg_parse_style(block)) {
    const std::string_view value = svg_trim(raw);
    const std::string lowered = svg_ascii_lower(value);
    if (name == "font-family") {
      if (auto one = svg_single_family_name(value)) out.family = std::move(*one);
    } else if (name == "src") {
      out.src = std::string(value);
    } else if (name == "font-weight") {
      // One weight or a range of two.
      const std::size_t space = lowered.find_first_of(" \t\n\r");
      const auto low = svg_font_weight(svg_trim(std::string_view(lowered).substr(0, space)), 400);
      const auto high = space == std::string::npos ? low : svg_font_weight(svg_trim(std::string_view(lowered).substr(space)), 400);
      if (low && high) out.weight_min = std::min(*low, *high), out.weight_max = std::max(*low, *high);
    } else if (name == "font-style") {
      out.italic = lowered.starts_with("italic") || lowered.starts_with("oblique");
    } else if (name == "unicode-range") {
      // U+26, U+0-7F, U+4?? (a range by its wildcard digits), each comma apart.
      for (std::size_t at = 0; at <= lowered.size();) {
        const std::size_t comma = std::min(lowered.find(',', at), lowered.size());
        std::string_view one = svg_trim(std::string_view(lowered).substr(at, comma - at));
        at = comma + 1;
        if (!one.starts_with("u+")) continue;
        one.remove_prefix(2);
        const std::size_t dash = one.find('-');
        const auto hex = [](std::string_view digits, char wild) -> std::optional<std::uint32_t> {
          if (digits.empty() || digits.size() > 6) return std::nullopt;
          std::uint32_t v = 0;
          for (const char d : digits) {
            const int n = d == '?'               ? wild
                          : d >= '0' && d <= '9' ? d - '0'
                          : d >= 'a' && d <= 'f' ? d - 'a' + 10
                                                 : -1;
            if (n < 0) return std::nullopt;
            v = v * 16 + std::uint32_t(n);
          }
          return v;
        };
        const auto low = hex(dash == std::string_view::npos ? one : one.substr(0, dash), 0);
        const auto high = hex(dash == std::string_view::npos ? one : one.substr(dash + 1), 15);
        if (low && high && *low <= *high && *high <= 0x10FFFF) out.ranges.emplace_back(*low, *high);
      }
    }
  }
  if (out.family.empty() || out.src.empty()) return std::nullopt;
  return out;
}

void read_css_sheet(std::string_view full, std::vector<CssRule>& rules, CssLayers& layers, std::string_view sheet_layer,
                    std::vector<CssFontFace>* font_faces) {
  // Comments go first: they may stand anywhere.
  const std::string stripped = svg_strip_css_comments(full, CssText::Sheet);
  const std::string_view text = stripped;
  CssNamespaces namespaces;
  bool rules_begun = false;
  int media_open = 0;  // @media, @supports and @layer blocks whose rules are being read
  // The layer the rules being read stand in, and the one each open block was entered from.
  std::string layer_name;
  std::vector<std::uint16_t> layer_path;
  if (!sheet_layer.empty()) std::tie(layer_name, layer_path) = layers.enter_dotted({}, {}, sheet_layer);
  std::vector<std::pair<std::string, std::vector<std::uint16_t>>> layer_outside;
  std::size_t pos = 0;
  while (pos < text.size() && rules.size() < 10'000) {
    // An at-rule without a block (@import, @charset, @namespace) ends at its semicolon; what
    // it names is never followed. A namespace counts only before the first rule.
    if (media_open == 0) pos = svg_css_next_rule(text, pos);
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos < text.size() && text[pos] == '}' && media_open > 0) {
      ++pos, --media_open;
      std::tie(layer_name, layer_path) = std::move(layer_outside.back());
      layer_outside.pop_back();
      continue;
    }
    if (pos < text.size() && text[pos] == '@') {
      // A semicolon or brace inside a string or a url() is no end of the rule. Whichever comes
      // first decides, so that a run of rules without blocks is read in one pass.
      const std::size_t semicolon = svg_css_find_outside_any(text, pos, ";{");
      if (semicolon == text.size() || text[semicolon] == ';') {
        const std::string_view rule = svg_trim(text.substr(pos, semicolon - pos));
        if (rule.starts_with("@layer") && rule.size() > 6 && std::isspace(static_cast<unsigned char>(rule[6]))) {
          // A statement naming layers fixes their order before any of their rules come.
          const std::string_view names = rule.substr(7);
          for (std::size_t start = 0; start <= names.size();) {
            const std::size_t comma = std::min(names.find(',', start), names.size());
            if (const std::string_view one = svg_trim(names.substr(start, comma - start)); !one.empty())
              layers.enter_dotted(layer_name, layer_path, one);
            start = comma + 1;
          }
        } else if (rule.starts_with("@namespace") && !rules_begun) {
          std::string_view rest = svg_trim(rule.substr(10));
          const std::size_t space = rest.find_first_of(" \t\n\r");
          if (space != std::string_view::npos && !rest.starts_with("url(") && !rest.starts_with('"') &&
              !rest.starts_with('\'')) {
            std::string_view uri = svg_trim(rest.substr(space));
            if (uri.starts_with("url(") && uri.ends_with(')')) uri = svg_trim(uri.substr(4, uri.size() - 5));
            if (uri.size() >= 2 && (uri.front() == '"' || uri.front() == '\'')) uri = uri.substr(1, uri.size() - 2);
            namespaces[std::string(rest.substr(0, space))] = std::string(uri);
          }
        }
        pos = semicolon + 1;
        continue;
      }
    }
    rules_begun = true;
    const std::size_t open = svg_css_find_outside(text, pos, '{');
    if (open == text.size()) break;  // a selector with no block is no rule
    std::string_view selectors = svg_trim(text.substr(pos, open - pos));
    const bool layer_block = selectors.starts_with("@layer") && (selectors.size() == 6 || std::isspace(static_cast<unsigned char>(selectors[6])));
    if (media_open < 8 && (layer_block || (selectors.starts_with("@media") && css_media_matches(selectors.substr(6))) ||
                           (selectors.starts_with("@supports") && css_supports(selectors.substr(9))))) {
      // The rules of a medium or a feature test that holds are read as if they stood outside
      // the block; those of a layer, in that layer.
      layer_outside.emplace_back(layer_name, layer_path);
      if (layer_block) std::tie(layer_name, layer_path) = layers.enter_dotted(layer_name, layer_path, selectors.substr(6));
      pos = open + 1, ++media_open;
      continue;
    }
    if (selectors.starts_with("@")) {
      // A face the sheet carries is kept for the text that names its family; other at-rules are
      // skipped whole, nested blocks included (an @import is never followed).
      const std::size_t close = css_block_end(text, open);
      if (font_faces && font_faces->size() < kSvgFontFacesMax && svg_ascii_lower(selectors) == "@font-face")
        if (auto face = css_font_face(text.substr(open + 1, close - open - 1))) font_faces->push_back(std::move(*face));
      pos = close + 1;
      continue;
    }
    // A block left open ends with its sheet, its declarations still holding. A brace block
    // inside it belongs to it (its declaration is dropped), so the rule ends at its own brace.
    const std::size_t close = css_block_end(text, open);
    std::vector<bool> important;
    const auto declarations = svg_parse_style(text.substr(open + 1, close - open - 1), &important);
    pos = close + 1;
    // One selector of the list that does not parse leaves the whole rule out, as a list
    // outside :is() and :where() does not forgive.
    std::vector<CssRule> listed;
    for (const std::string_view sel : split_selector_list(selectors)) {
      auto rule = parse_selector(sel, namespaces);
      if (!rule) {
        listed.clear();
        break;
      }
      listed.push_back(std::move(*rule));
    }
    for (auto rule = listed.begin(); rule != listed.end(); ++rule) {
      rule->order = rules.size();
      rule->layer = layer_path;
      rule->layer.push_back(CssRule::kLayerOwn);
      rule->declarations = declarations;
      rule->important = important;
      rules.push_back(std::move(*rule));
    }
  }
}

}  // namespace

std::vector<CssRule> parse_css(const CssSheets& sheets, std::vector<CssFontFace>* font_faces) {
  // Each sheet's rules keep the order they stand in for the cascade.
  std::vector<CssRule> rules;
  CssLayers layers;
  for (std::size_t i = 0; i < sheets.texts.size(); ++i) {
    if (rules.size() >= 10'000) break;
    read_css_sheet(sheets.texts[i], rules, layers, i < sheets.layers.size() ? sheets.layers[i] : std::string_view(),
                   font_faces);
  }
  // A later layer stands over an earlier one whatever the specificity, and rules in no layer
  // over both; specificity and order decide within a layer.
  std::stable_sort(rules.begin(), rules.end(), [](const CssRule& a, const CssRule& b) {
    return std::tie(a.layer, a.specificity) < std::tie(b.layer, b.specificity);
  });
  return rules;
}

std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  if (const auto colon = name.find(':'); colon != std::string_view::npos) {
    if (name.substr(0, colon) != "svg") return {};  // another vocabulary: not drawn
    name = name.substr(colon + 1);
  }
  return name;
}

// Elements are told apart by their namespace, not by the prefix a file happens to give them:
// an SVG element under any prefix takes its bare name, and one that a default namespace puts
// in another vocabulary takes a prefix, so that nothing draws it. Without any declaration an
// element is read as SVG, as files written by hand often leave the namespace out. Likewise an
// XLink attribute under another prefix ("xl:href") is read as xlink:href.
void settle_namespaces(pugi::xml_node root) {
  static constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
  static constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
  std::vector<std::pair<std::string, std::string>> bound;  // prefix ("" the default), namespace
  struct Visit {
    pugi::xml_node node;
    std::size_t bound_before;
    bool entered;
  };
  std::vector<Visit> stack{{root, 0, false}};
  while (!stack.empty()) {
    Visit& v = stack.back();
    if (v.entered) {
      bound.resize(v.bound_before);
      stack.pop_back();
      continue;
    }
    v.entered = true;
    v.bound_before = bound.size();
    pugi::xml_node n = v.node;
    for (const pugi::xml_attribute& a : n.attributes()) {
      const std::string_view name = a.name();
      if (name == "xmlns") bound.emplace_back("", a.value());
      else if (name.starts_with("xmlns:")) bound.emplace_back(name.substr(6), a.value());
    }
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      const std::size_t at = name.find(':');
      if (at == std::string_view::npos || name.starts_with("xmlns") || name.starts_with("xlink:")) continue;
      const std::string_view prefix = name.substr(0, at);
      const auto binding = std::find_if(bound.rbegin(), bound.rend(), [&](const auto& b) { return b.first == prefix; });
      if (binding == bound.rend() || binding->second != kXlinkNs) continue;
      const std::string renamed = fmt::format("xlink:{}", name.substr(at + 1));
      if (!n.attribute(renamed.c_str())) a.set_name(renamed.c_str());
    }
    const std::string_view full = n.name();
    const std::size_t colon = full.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : full.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? full : full.substr(colon + 1);
    const auto binding = std::find_if(bound.rbegin(), bound.rend(), [&](const auto& b) { return b.first == prefix; });
    if (binding != bound.rend()) {
      if (binding->second == kSvgNs) {
        if (!prefix.empty()) n.set_name(std::string(local).c_str());
      } else if (prefix.empty() || prefix == "svg") {
        n.set_name(fmt::format("other:{}", local).c_str());
      }
    }
    for (pugi::xml_node child = n.last_child(); child; child = child.previous_sibling())
      if (child.type() == pugi::node_element) stack.push_back({child, 0, false});
  }
}

// The elements SVG defines; a name outside them is no SVG element, whatever its namespace.
bool is_svg_element_name(std::string_view name) {
  static const std::unordered_set<std::string_view> kNames = {
      "a", "altGlyph", "altGlyphDef", "altGlyphItem", "animate", "animateColor", "animateMotion", "animateTransform",
      "circle", "clipPath", "color-profile", "cursor", "defs", "desc", "ellipse", "feBlend", "feColorMatrix",
      "feComponentTransfer", "feComposite", "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap",
      "feDistantLight", "feDropShadow", "feFlood", "feFuncA", "feFuncB", "feFuncG", "feFuncR", "feGaussianBlur",
      "feImage", "feMerge", "feMergeNode", "feMorphology", "feOffset", "fePointLight", "feSpecularLighting",
      "feSpotLight", "feTile", "feTurbulence", "filter", "font", "font-face", "font-face-format", "font-face-name",
      "font-face-src", "font-face-uri", "foreignObject", "g", "glyph", "glyphRef", "hkern", "image", "line",
      "linearGradient", "marker", "mask", "metadata", "missing-glyph", "mpath", "path", "pattern", "polygon",
      "polyline", "radialGradient", "rect", "script", "set", "stop", "style", "svg", "switch", "symbol", "text",
      "textPath", "title", "tref", "tspan", "use", "view", "vkern", "flowRoot", "flowPara", "flowRegion", "flowSpan"};
  return kNames.contains(name);
}

// A filter that only blends the element with what lies under it (one feBlend of the source
// over the background): how older Inkscape wrote a layer's blend mode. It is that blend mode.
std::optional<BlendMode> background_blend(const pugi::xml_node& filter) {
  if (!filter) return std::nullopt;
  pugi::xml_node primitive;
  for (pugi::xml_node child = filter.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (primitive) return std::nullopt;
    primitive = child;
  }
  if (!primitive) return std::nullopt;
  const std::string_view in = primitive.attribute("in").value();
  if (local_name(primitive) != "feBlend" || !(in.empty() || in == "SourceGraphic") ||
      std::string_view(primitive.attribute("in2").value()) != "BackgroundImage")
    return std::nullopt;
  const std::string_view mode = primitive.attribute("mode").value();
  return blend_from_name(mode.empty() ? "normal" : mode);
}

namespace {

bool css_relative_found(const CssRelative& relative, const pugi::xml_node& node, std::uint64_t& steps);
bool css_matches(const CssRule& rule, std::size_t i, const pugi::xml_node& node, std::uint64_t& steps);

// `steps` is the file's budget of selector tests, which the searches of :has() draw on too.
bool css_compound_matches(const CssCompound& part, const pugi::xml_node& node, std::uint64_t& steps) {
  if (part.never) return false;
  if (!part.tag.empty() && part.tag != local_name(node)) return false;
  if (part.link && (local_name(node) != "a" || svg_href(node).empty())) return false;
  if (!part.id.empty() && part.id != node.attribute("id").value()) return false;
  if (!part.languages.empty()) {
    // The element's language is the nearest xml:lang or lang on it or above it.
    std::string language;
    std::uint32_t steps = 0;
    for (pugi::xml_node n = node; n.type() == pugi::node_element && steps < kSvgSourceDepthMax; n = n.parent(), ++steps) {
      pugi::xml_attribute a = n.attribute("xml:lang");
      if (!a) a = n.attribute("lang");
      if (!a) continue;
      language = a.value();
      break;
    }
    std::transform(language.begin(), language.end(), language.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (language.empty() || std::none_of(part.languages.begin(), part.languages.end(), [&](const std::string& range) {
          return language == range || (language.starts_with(range) && language[range.size()] == '-');
        }))
      return false;
  }
  if (part.direction) {
    // Text runs left to right unless a direction on the element or above it says otherwise;
    // a value that is no direction is passed over.
    char direction = 'l';
    std::uint32_t up = 0;
    for (pugi::xml_node n = node; n.type() == pugi::node_element && up < kSvgSourceDepthMax; n = n.parent(), ++up) {
      const std::string_view v = svg_trim(n.attribute("direction").value());
      if (v == "ltr" || v == "rtl") {
        direction = v[0];
        break;
      }
    }
    if (direction != part.direction) return false;
  }
  const std::string_view cls = node.attribute("class").value();
  const auto has_word = [](std::string_view list, std::string_view word) {
    std::size_t p = 0;
    while (p < list.size()) {
      while (p < list.size() && std::isspace(static_cast<unsigned char>(list[p]))) ++p;
      std::size_t e = p;
      while (e < list.size() && !std::isspace(static_cast<unsigned char>(list[e]))) ++e;
      if (e > p && list.substr(p, e - p) == word) return true;
      p = e;
    }
    return false;
  };
  for (const std::string& c : part.classes)
    if (!has_word(cls, c)) return false;
  for (const CssAttributeTest& test : part.attributes) {
    const pugi::xml_attribute a = node.attribute(test.name.c_str());
    if (!a) return false;
    std::string lowered;
    if (test.any_case) {
      lowered = a.value();
      std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    }
    const std::string_view v = test.any_case ? std::string_view(lowered) : std::string_view(a.value());
    const std::string_view want = test.value;
    switch (test.op) {
      case 0: break;
      case '=': if (v != want) return false; break;
      case '~': if (!has_word(v, want)) return false; break;
      case '^': if (want.empty() || !v.starts_with(want)) return false; break;
      case '$': if (want.empty() || !v.ends_with(want)) return false; break;
      case '*': if (want.empty() || v.find(want) == std::string_view::npos) return false; break;
      case '|': if (v != want && !v.starts_with(std::string(want) + "-")) return false; break;
      default: return false;
    }
  }
  if (part.root && node.parent().type() == pugi::node_element) return false;
  if (part.empty)
    for (pugi::xml_node c : node.children())
      if (c.type() == pugi::node_element || ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) && *c.value()))
        return false;
  // Positions count an element among its parent element's children: the root has no such
  // parent, so no :first-child or :nth-child() matches it.
  if (!part.positions.empty() && node.parent().type() != pugi::node_element) return false;
  for (const CssPosition& at : part.positions) {
    const std::string_view name = local_name(node);
    const auto counted = [&](const pugi::xml_node& p) {
      if (at.of.empty()) return true;
      if (steps == 0) return false;
      --steps;
      return std::any_of(at.of.begin(), at.of.end(), [&](const CssCompound& c) { return css_compound_matches(c, p, steps); });
    };
    if (!counted(node)) return false;
    int index = 1;
    for (pugi::xml_node p = at.from_last ? node.next_sibling() : node.previous_sibling(); p;
         p = at.from_last ? p.next_sibling() : p.previous_sibling())
      if (p.type() == pugi::node_element && (!at.of_type || local_name(p) == name) && counted(p)) ++index;
    if (at.a == 0 ? index != at.b : ((index - at.b) % at.a != 0 || (index - at.b) / at.a < 0)) return false;
  }
  for (const CssRule& negation : part.negations)
    if (css_matches(negation, negation.parts.size() - 1, node, steps)) return false;
  for (const std::vector<CssRule>& alternatives : part.any_of)
    if (std::none_of(alternatives.begin(), alternatives.end(), [&](const CssRule& alternative) {
          return css_matches(alternative, alternative.parts.size() - 1, node, steps);
        }))
      return false;
  for (const std::vector<CssRelative>& relatives : part.has)
    if (std::none_of(relatives.begin(), relatives.end(),
                     [&](const CssRelative& relative) { return css_relative_found(relative, node, steps); }))
      return false;
  // With the budget spent partway, a test inside :not() may have given up rather than failed:
  // the element is not taken to match then.
  return steps > 0;
}

// The element sibling before `node`, or none.
pugi::xml_node element_before(const pugi::xml_node& node);

// Calls `visit` on every node below `top` in document order until it answers true or the
// budget runs out.
template <typename Visit>
bool any_below(const pugi::xml_node& top, std::uint64_t& steps, Visit visit) {
  for (pugi::xml_node c = top.first_child(); c && steps > 0;) {
    if (visit(c)) return true;
    if (c.type() == pugi::node_element && c.first_child()) {
      c = c.first_child();
      continue;
    }
    while (c != top && !c.next_sibling()) c = c.parent();
    if (c == top) break;
    c = c.next_sibling();
  }
  return false;
}

// Right to left along a relative selector: part `i` matches `node`, and the parts before it
// lead back to `anchor`, the element :has() is asked of, through the leading combinator.
// Every element on the way lies below the anchor or below its later siblings, so no walk up
// goes past the anchor's parent.
bool css_relative_matches(const CssRelative& relative, std::size_t i, const pugi::xml_node& node,
                          const pugi::xml_node& anchor, std::uint64_t& steps) {
  if (steps == 0) return false;
  --steps;
  if (!css_compound_matches(relative.parts[i], node, steps)) return false;
  const auto leads_back = [&](const pugi::xml_node& n) {
    return i == 0 ? n == anchor : css_relative_matches(relative, i - 1, n, anchor, steps);
  };
  const pugi::xml_node stop = anchor.parent();
  switch (i == 0 ? relative.combinator : relative.parts[i].combinator) {
    case '+': {
      const pugi::xml_node before = element_before(node);
      return before && leads_back(before);
    }
    case '~':
      for (pugi::xml_node before = element_before(node); before && steps > 0; before = element_before(before))
        if (leads_back(before)) return true;
      return false;
    case '>': return node.parent() != stop && leads_back(node.parent());
    default:
      for (pugi::xml_node up = node.parent(); up && up != stop && steps > 0; up = up.parent())
        if (leads_back(up)) return true;
      return false;
  }
}

bool css_relative_found(const CssRelative& relative, const pugi::xml_node& node, std::uint64_t& steps) {
  // Every element a search looks at counts against the budget: a sheet that asks each element
  // of a large tree to search below it would otherwise take time that grows with the square.
  const std::size_t last = relative.parts.size() - 1;
  const auto matches = [&](const pugi::xml_node& n) {
    if (n.type() != pugi::node_element || steps == 0) return false;
    --steps;
    return last == 0 ? css_compound_matches(relative.parts[0], n, steps)
                     : css_relative_matches(relative, last, n, node, steps);
  };
  // Where the rightmost compound can stand: below the element for a leading descendant or
  // child combinator, else at or below its later siblings. A single compound is looked for
  // only where its combinator reaches.
  if (relative.combinator == '+' || relative.combinator == '~') {
    for (pugi::xml_node c = node.next_sibling(); c && steps > 0; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      if (matches(c) || (last > 0 && any_below(c, steps, matches))) return true;
      if (last == 0 && relative.combinator == '+') return false;
    }
    return false;
  }
  if (relative.combinator == '>' && last == 0) {
    for (pugi::xml_node c = node.first_child(); c && steps > 0; c = c.next_sibling())
      if (matches(c)) return true;
    return false;
  }
  return any_below(node, steps, matches);
}

// The element sibling before `node`, or none.
pugi::xml_node element_before(const pugi::xml_node& node) {
  for (pugi::xml_node p = node.previous_sibling(); p; p = p.previous_sibling())
    if (p.type() == pugi::node_element) return p;
  return {};
}

// Right to left: part `i` matches `node`, and the parts before it match its ancestors.
// `steps` bounds the work of a hostile sheet over a deep tree; when it runs out, nothing
// more matches.
bool css_matches(const CssRule& rule, std::size_t i, const pugi::xml_node& node, std::uint64_t& steps) {
  if (steps == 0) return false;
  --steps;
  if (!css_compound_matches(rule.parts[i], node, steps)) return false;
  if (i == 0) return true;
  const char combinator = rule.parts[i].combinator;
  if (combinator == '+') {
    const pugi::xml_node before = element_before(node);
    return before && css_matches(rule, i - 1, before, steps);
  }
  if (combinator == '~') {
    for (pugi::xml_node before = element_before(node); before; before = element_before(before))
      if (css_matches(rule, i - 1, before, steps)) return true;
    return false;
  }
  pugi::xml_node up = node.parent();
  if (combinator == '>') return up.type() == pugi::node_element && css_matches(rule, i - 1, up, steps);
  for (; up && up.type() == pugi::node_element; up = up.parent())
    if (css_matches(rule, i - 1, up, steps)) return true;
  return false;
}

}  // namespace

namespace {

// Sizes and radii take auto or a length that is not negative (a math function's result is
// clamped, not refused); positions any length.
bool geometry_value_valid(std::string_view name, std::string_view value) {
  const bool size = name == "width" || name == "height" || name == "r" || name == "rx" || name == "ry";
  if (value == "auto") return size && name != "r";
  const auto length = svg_parse_length(value, 100.0f);
  if (!length) return false;
  return !size || *length >= 0 || std::isalpha(static_cast<unsigned char>(value.front()));
}

// The path data of the d property: path("...") (a fill rule before it is the shape's own and
// is passed over), or none, which is no data.
std::optional<std::string_view> css_path_data(std::string_view value) {
  if (value == "none") return std::string_view();
  const auto lower_prefix = [](std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
  };
  if (!lower_prefix(value, "path(") || !value.ends_with(')')) return std::nullopt;
  std::string_view inside = svg_trim(value.substr(5, value.size() - 6));
  if (const std::size_t comma = inside.find(','); comma != std::string_view::npos && !inside.empty() &&
                                                  inside.front() != '"' && inside.front() != '\'') {
    const std::string_view rule = svg_trim(inside.substr(0, comma));
    if (rule != "nonzero" && rule != "evenodd") return std::nullopt;
    inside = svg_trim(inside.substr(comma + 1));
  }
  if (inside.size() < 2 || (inside.front() != '"' && inside.front() != '\'') || inside.back() != inside.front())
    return std::nullopt;
  const std::string_view data = inside.substr(1, inside.size() - 2);
  if (data.find(inside.front()) != std::string_view::npos) return std::nullopt;
  return data;
}

}  // namespace

void settle_geometry_properties(pugi::xml_node root, const std::vector<CssRule>& css, std::uint64_t& steps) {
  // The geometry a style sheet or style attribute gives stands over the element's attribute
  // of the same name, as for any presentation attribute; it is written into the attribute
  // once, so that every reader of a shape's or a viewport's box sees it.
  static const std::unordered_map<std::string_view, std::vector<std::string_view>> kApplies = {
      {"rect", {"x", "y", "width", "height", "rx", "ry"}},
      {"image", {"x", "y", "width", "height"}},
      {"svg", {"x", "y", "width", "height"}},
      {"circle", {"cx", "cy", "r"}},
      {"ellipse", {"cx", "cy", "rx", "ry"}},
      {"path", {"d"}}};
  static const std::unordered_set<std::string_view> kGeometry = {"x", "y", "width", "height", "cx", "cy", "r", "rx", "ry", "d"};
  // A file that declares itself SVG 1.0 or 1.1 asks for the rules where style sets only the
  // presentation properties, and the geometry stays its attributes'.
  if (const std::string_view version = svg_trim(root.attribute("version").value()); version == "1.0" || version == "1.1")
    return;
  std::vector<const CssRule*> rules;
  for (const CssRule& r : css)
    if (std::any_of(r.declarations.begin(), r.declarations.end(),
                    [](const auto& d) { return kGeometry.contains(d.first) || d.first == "all"; }))
      rules.push_back(&r);
  std::vector<pugi::xml_node> stack;
  // The outermost svg's size is the canvas's, read from its attributes alone.
  for (pugi::xml_node c = root.last_child(); c; c = c.previous_sibling())
    if (c.type() == pugi::node_element) stack.push_back(c);
  std::vector<std::pair<std::string_view, std::string>> found;
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element) stack.push_back(c);
    const auto applies = kApplies.find(local_name(n));
    if (applies == kApplies.end() || (rules.empty() && !n.attribute("style"))) continue;
    found.clear();
    const auto set = [&](std::string_view name, std::string value) {
      const auto it = std::find_if(found.begin(), found.end(), [&](const auto& f) { return f.first == name; });
      if (it != found.end()) it->second = std::move(value);
      else found.emplace_back(name, std::move(value));
    };
    // None of these properties inherits, so initial, unset and revert all give the start
    // value, which is what the attribute's absence means (an empty value below); inherit
    // takes the parent's, settled before its children.
    const auto keyword_value = [&](std::string_view name, std::string_view keyword) {
      if (keyword != "inherit") return std::string();
      const std::string key(name);
      return std::string(n.parent().attribute(key.c_str()).value());
    };
    const auto take = [&](std::string_view name, std::string_view value) {
      value = svg_trim(value);
      // A value that waits on custom properties is left to the attribute.
      if (value.empty() || value.find("var(") != std::string_view::npos) return;
      const bool keyword = value == "inherit" || value == "initial" || value == "unset" || value == "revert" ||
                           value == "revert-layer";
      if (name == "all") {
        if (keyword)
          for (const std::string_view each : applies->second) set(each, keyword_value(each, value));
        return;
      }
      if (std::find(applies->second.begin(), applies->second.end(), name) == applies->second.end()) return;
      // A value that is no length for the property is dropped as it is read, as CSS drops an
      // invalid declaration: what stood before it (the attribute) stays.
      if (name == "d" && !keyword) {
        if (const auto data = css_path_data(value)) set(name, std::string(*data));
        return;
      }
      if (!keyword && !geometry_value_valid(name, value)) return;
      set(name, keyword ? keyword_value(name, value) : std::string(value));
    };
    std::vector<const CssRule*> matched;
    for (const CssRule* r : rules)
      if (css_matches(*r, r->parts.size() - 1, n, steps)) matched.push_back(r);
    std::vector<bool> inline_important;
    const auto inline_style = svg_parse_style(n.attribute("style").value(), &inline_important);
    for (int important = 0; important < 2; ++important) {
      for (const CssRule* r : matched)
        for (std::size_t i = 0; i < r->declarations.size(); ++i)
          if (r->important[i] == bool(important)) take(r->declarations[i].first, r->declarations[i].second);
      for (std::size_t i = 0; i < inline_style.size(); ++i)
        if (inline_important[i] == bool(important)) take(inline_style[i].first, inline_style[i].second);
    }
    for (const auto& [name, value] : found) {
      const std::string key(name);
      if (value.empty()) {
        n.remove_attribute(key.c_str());
        continue;
      }
      pugi::xml_attribute a = n.attribute(key.c_str());
      if (!a) a = n.append_attribute(key.c_str());
      a.set_value(value.c_str());
    }
  }
}

const Style& Reader::style_in_place(const pugi::xml_node& node) {
  if (auto it = styles_in_place.find(node.internal_object()); it != styles_in_place.end()) return it->second;
  // Up to the nearest ancestor already known, then down again, keeping each.
  std::vector<pugi::xml_node> line;
  const Style* above = nullptr;
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element && line.size() < kSvgSourceDepthMax; n = n.parent()) {
    if (auto it = styles_in_place.find(n.internal_object()); it != styles_in_place.end()) {
      above = &it->second;
      break;
    }
    line.push_back(n);
  }
  Style st = above ? *above : Style{};
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    st = computed(*it, st);
    styles_in_place.emplace(it->internal_object(), st);
  }
  return styles_in_place.at(node.internal_object());
}

void Reader::note_var_failure(VarFailure failure, const pugi::xml_node& node, std::string_view name) {
  switch (failure) {
    case VarFailure::Cycle: note_reference(counts.cyclic_references, fmt::format("custom property {}", name)); break;
    case VarFailure::Deep: note_reference(counts.deep_references, fmt::format("custom property {}", name)); break;
    case VarFailure::TooLong:
      if (values_too_long_at.insert(node.internal_object()).second) ++counts.values_too_long;
      break;
    case VarFailure::OverBudget: ++counts.custom_properties_over_budget; break;
    case VarFailure::Missing: break;
  }
}

// The element's custom properties, from its parent's and its own declarations (the last of
// each name in the cascade), then every other declaration's var() substituted in place: one
// that fails reads as unset, which still overrides what the declarations before it set.
void Reader::substitute_custom_properties(const pugi::xml_node& node, const Style& parent, Style& s,
                                          std::vector<std::pair<std::string_view, std::string_view>>& cascade,
                                          std::deque<std::string>& substituted) {
  std::vector<std::pair<std::string_view, std::string_view>> own;  // the last declaration of each name
  bool uses = false;
  for (const auto& [name, value] : cascade) {
    if (!name.starts_with("--")) {
      uses = uses || find_var(value, 0) != std::string_view::npos;
      continue;
    }
    const auto it = std::find_if(own.begin(), own.end(), [&](const auto& o) { return o.first == name; });
    if (it != own.end()) it->second = value;
    else own.emplace_back(name, value);
  }
  const auto report = [&](VarFailure failure, std::string_view name) {
    if (failure != VarFailure::Missing) note_var_failure(failure, node, name);
  };
  if (!own.empty()) {
    const auto inherited = [&](std::string_view name) -> const std::string* {
      return parent.custom ? parent.custom->find(name) : nullptr;
    };
    // Each own property resolved once, against the others of this element: a name met again
    // while it is being resolved is a cycle.
    enum class State : std::uint8_t { Open, Resolving, Done };
    std::vector<State> state(own.size(), State::Open);
    std::vector<VarValue> resolved(own.size(), std::unexpected(VarFailure::Missing));
    // How many of this element's properties each one's value passed through: a chain past the
    // reference depth fails the same whichever order its links are declared in.
    std::vector<std::uint32_t> chain(own.size(), 0);
    const auto resolve = [&](const auto& self, std::size_t i) -> VarValue {
      if (state[i] == State::Done) return resolved[i];
      if (state[i] == State::Resolving) return std::unexpected(VarFailure::Cycle);
      const std::string_view raw = svg_trim(own[i].second);
      if (raw == "initial") {
        state[i] = State::Done;
        return resolved[i];  // the guaranteed-invalid value: var() of it takes its fallback
      }
      if (raw == "inherit" || raw == "unset" || raw == "revert") {
        state[i] = State::Done;
        if (const std::string* up = inherited(own[i].first)) resolved[i] = *up;
        return resolved[i];
      }
      state[i] = State::Resolving;
      std::uint32_t longest = 0;
      const auto lookup = [&](std::string_view name, std::uint32_t) -> VarValue {
        for (std::size_t k = 0; k < own.size(); ++k)
          if (own[k].first == name) {
            VarValue got = self(self, k);
            longest = std::max(longest, chain[k] + 1);
            if (got && longest > kSvgReferenceDepthMax) return std::unexpected(VarFailure::Deep);
            return got;
          }
        if (const std::string* up = inherited(name)) return *up;
        return std::unexpected(VarFailure::Missing);
      };
      resolved[i] = substitute_vars(raw, lookup, 0);
      chain[i] = longest;
      state[i] = State::Done;
      return resolved[i];
    };
    auto props = std::make_shared<SvgCustomProperties>();
    props->above = parent.custom;
    props->own.reserve(own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
      VarValue value = resolve(resolve, i);
      // What a file's values hold all together is bounded too: many values each near the
      // limit (a few references doubling at each step) would otherwise fill the memory.
      if (value && value->size() > kSvgCustomPropertyBytesMax - custom_property_bytes)
        value = std::unexpected(VarFailure::OverBudget);
      if (!value) report(value.error(), own[i].first);
      if (value) custom_property_bytes += value->size();
      props->own.emplace_back(std::string(own[i].first), value ? std::optional<std::string>(std::move(*value)) : std::nullopt);
    }
    s.custom = std::move(props);
  }
  if (!uses) return;
  const auto lookup = [&](std::string_view name, std::uint32_t) -> VarValue {
    if (const std::string* v = s.custom ? s.custom->find(name) : nullptr) return *v;
    return std::unexpected(VarFailure::Missing);
  };
  for (auto& [name, value] : cascade) {
    if (name.starts_with("--") || find_var(value, 0) == std::string_view::npos) continue;
    VarValue done = substitute_vars(value, lookup, 0);
    if (!done) report(done.error(), name);
    substituted.push_back(done ? std::move(*done) : std::string("unset"));
    value = substituted.back();
  }
}

Style Reader::computed(const pugi::xml_node& node, const Style& parent) {
  // Font-relative lengths of the element's own properties measure the parent's font.
  const StyleFaceMeasure parent_face(*this, parent);
  const SvgLengthScope scope({parent.font_size, root_w, root_h, viewport_w, viewport_h, &parent_face});
  Style s = parent;
  s.opacity = 1, s.display = true, s.blend = BlendMode::Normal, s.isolate = false, s.mask_alpha = false;
  s.enable_background.clear();
  s.clip_path.clear(), s.mask.clear(), s.filter.clear(), s.transform_origin.clear(), s.clip_basic_shape.clear();
  s.filter_from_attribute = false;
  s.css_transform.clear(), s.transform_fill_box = false, s.unicode_bidi = 0;
  s.clips_overflow = true, s.overflow_given = false, s.non_scaling_stroke = false;
  s.clip_rect.reset();
  s.flood_color = {0, 0, 0, 255}, s.flood_opacity = 1, s.lighting_color = {255, 255, 255, 255};
  s.stop_color = {0, 0, 0, 255}, s.stop_opacity = 1;
  s.baseline_shift.clear();
  s.decoration_above = parent.decoration_above | parent.decoration, s.decoration = 0;
  s.decoration_color.reset(), s.decoration_thickness = -1, s.decoration_thickness_em = -1;
  // xml:space is the element's white-space unless a declaration of the property says otherwise.
  if (const pugi::xml_attribute space = node.attribute("xml:space"))
    s.spaces = svg_trim(space.value()) == "preserve" ? Style::Spaces::Keep : Style::Spaces::Collapse;
  // The properties that do not pass to children by themselves still take the parent's
  // value when asked to inherit it.
  const auto inherit = [&](std::string_view name, std::string_view value) {
    if (name == "opacity") s.opacity = parent.opacity;
    else if (name == "mix-blend-mode") s.blend = parent.blend;
    else if (name == "isolation") s.isolate = parent.isolate;
    else if (name == "clip") s.clip_rect = parent.clip_rect;
    else if (name == "mask-type") s.mask_alpha = parent.mask_alpha;
    else if (name == "stop-color") s.stop_color = parent.stop_color;
    else if (name == "stop-opacity") s.stop_opacity = parent.stop_opacity;
    else if (name == "flood-color") s.flood_color = parent.flood_color;
    else if (name == "flood-opacity") s.flood_opacity = parent.flood_opacity;
    else if (name == "lighting-color") s.lighting_color = parent.lighting_color;
    else if (name == "clip-path") s.clip_path = parent.clip_path, s.clip_basic_shape = parent.clip_basic_shape;
    else if (name == "mask") s.mask = parent.mask;
    else if (name == "filter") s.filter = parent.filter;
    else if (name == "transform-origin") s.transform_origin = parent.transform_origin;
    else if (name == "transform-box") s.transform_fill_box = parent.transform_fill_box;
    else if (name == "vector-effect") s.non_scaling_stroke = parent.non_scaling_stroke;
    else if (name == "unicode-bidi") s.unicode_bidi = parent.unicode_bidi;
    else if (name == "baseline-shift") s.baseline_shift = "inherit";
    else if (name == "text-decoration-line") s.decoration = parent.decoration;
    else if (name == "text-decoration") {
      s.decoration = parent.decoration, s.decoration_color = parent.decoration_color;
      s.decoration_thickness = parent.decoration_thickness, s.decoration_thickness_em = parent.decoration_thickness_em;
    } else if (name == "text-decoration-color") s.decoration_color = parent.decoration_color;
    else if (name == "text-decoration-thickness")
      s.decoration_thickness = parent.decoration_thickness, s.decoration_thickness_em = parent.decoration_thickness_em;
    else if (name == "overflow") {
      // A parent that names no overflow has the default: clipped for an inner viewport
      // only, visible for the outermost svg and every other element.
      const pugi::xml_node up = node.parent();
      const std::string_view up_name = up.type() == pugi::node_element ? local_name(up) : std::string_view();
      const bool inner_viewport = (up_name == "svg" && up.parent().type() == pugi::node_element) ||
                                  up_name == "symbol" || up_name == "marker" || up_name == "pattern";
      s.clips_overflow = parent.overflow_given ? parent.clips_overflow : inner_viewport;
      s.overflow_given = true;
    }
    else apply_property(s, name, value);
  };
  // The CSS-wide keywords: an inherited property already holds its parent's value, which
  // inherit and unset keep and initial replaces with the property's own start; a property
  // that does not inherit starts from its initial value, which unset and initial keep.
  static const std::unordered_set<std::string_view> kNotInherited = {
      "opacity", "display", "mix-blend-mode", "isolation", "mask-type", "clip-path", "mask", "filter", "transform-origin",
      "transform-box", "overflow", "flood-color", "flood-opacity", "lighting-color", "stop-color", "stop-opacity",
      "vector-effect", "unicode-bidi", "alignment-baseline", "clip", "enable-background", "baseline-shift",
      "text-decoration", "text-decoration-line", "text-decoration-color", "text-decoration-thickness"};
  static const std::unordered_map<std::string_view, std::string_view> kInitial = {
      {"fill", "black"}, {"stroke", "none"}, {"fill-opacity", "1"}, {"stroke-opacity", "1"}, {"stroke-width", "1"},
      {"stroke-miterlimit", "4"}, {"stroke-linecap", "butt"}, {"stroke-linejoin", "miter"}, {"fill-rule", "nonzero"},
      {"clip-rule", "nonzero"}, {"stroke-dasharray", "none"}, {"stroke-dashoffset", "0"}, {"color", "black"},
      {"visibility", "visible"}, {"paint-order", "normal"}, {"text-anchor", "start"}, {"letter-spacing", "normal"},
      {"word-spacing", "normal"}, {"marker-start", "none"}, {"marker-mid", "none"}, {"marker-end", "none"},
      {"color-interpolation-filters", "linearRGB"}, {"direction", "ltr"}, {"writing-mode", "horizontal-tb"},
      {"font-weight", "normal"}, {"font-style", "normal"}, {"font-stretch", "normal"}, {"font-size", "medium"},
      {"font-variant", "normal"},
      {"font-variant-caps", "normal"}, {"font-variant-ligatures", "normal"}, {"font-variant-numeric", "normal"},
      {"font-variant-position", "normal"}, {"font-variant-east-asian", "normal"},
      {"font-feature-settings", "normal"}, {"font-kerning", "auto"}, {"white-space", "normal"},
      {"white-space-collapse", "collapse"}, {"line-height", "normal"}, {"image-rendering", "auto"},
      {"kerning", "auto"}, {"dominant-baseline", "auto"}, {"text-orientation", "mixed"},
      {"glyph-orientation-vertical", "auto"}, {"font-synthesis", "weight style small-caps"}, {"font-size-adjust", "none"},
      {"font-synthesis-weight", "auto"}, {"font-synthesis-style", "auto"}, {"font-synthesis-small-caps", "auto"},
      {"text-decoration-color", "currentcolor"}, {"text-decoration-thickness", "auto"}};
  const auto apply = [&](std::string_view name, std::string_view value) {
    // The CSS-wide keywords are read in any case, as every CSS keyword is.
    const std::string lowered = svg_ascii_lower(svg_trim(value));
    std::string_view keyword = lowered;
    // Author styles roll back to the program's own defaults, which set none of these
    // properties apart from what the reader already gives each element.
    if (keyword == "revert" || keyword == "revert-layer") keyword = "unset";
    const bool inherited = !kNotInherited.contains(name);
    // The transform's start is none, which also sets aside the transform attribute; an
    // overflow's start is visible, which an inner viewport does not take by default.
    if (name == "transform" && (keyword == "initial" || keyword == "unset")) {
      s.css_transform = "none";
      return;
    }
    if (name == "overflow" && (keyword == "initial" || keyword == "unset")) {
      s.clips_overflow = false, s.overflow_given = true;
      return;
    }
    if (keyword == "inherit") {
      if (!inherited) inherit(name, "inherit");
    } else if (keyword == "initial") {
      if (const auto start = kInitial.find(name); inherited && start != kInitial.end()) apply_property(s, name, start->second);
    } else if (keyword == "unset") {
    } else if (name == "font-size") {
      // Relative sizes and weights (em, %, larger, bolder, the shorthand's too) step from the
      // parent's, even where an earlier declaration of the element's own set another.
      if (const auto size = font_size_value(lowered, parent.font_size)) s.font_size = *size;
    } else if (name == "font-weight") {
      if (const auto weight = svg_font_weight(lowered, parent.font_weight))
        s.font_weight = *weight, s.bold = *weight > 500;
    } else if (name == "font") {
      Style from_parent = s;
      from_parent.font_size = parent.font_size, from_parent.font_weight = parent.font_weight;
      if (apply_font_shorthand(from_parent, svg_trim(value))) s = std::move(from_parent);
    } else {
      apply_property(s, name, value);
    }
  };
  // The cascade: presentation attributes, then the sheet's rules by specificity and order,
  // then the style attribute, the important declarations over all of them, applied in turn
  // (a value that does not parse leaves the one before it). A property whose last
  // declaration is a keyword takes that one alone, so that it replaces what an earlier one set.
  std::vector<std::pair<std::string_view, std::string_view>> cascade;
  // The marker shorthand, font-kerning, font-feature-settings, font-synthesis, font-variant's
  // parts but its capitals, mix-blend-mode, isolation and text-decoration's longhands are style
  // sheet properties only, never attributes.
  // The font shorthand is an attribute too, as SVG 1.1 lists it and files written for it expect.
  for (const pugi::xml_attribute& a : node.attributes())
    if (const std::string_view n = a.name(); is_style_property(n) && n != "marker" && n != "font-kerning" &&
                                             n != "font-feature-settings" && n != "line-height" &&
                                             !n.starts_with("font-synthesis") &&
                                             n != "mix-blend-mode" && n != "isolation" && !n.starts_with("text-decoration-") &&
                                             (!n.starts_with("font-variant-") || n == "font-variant-caps"))
      cascade.emplace_back(n, a.value());
  const std::size_t attribute_entries = cascade.size();
  std::vector<bool> inline_important;
  const auto inline_style = svg_parse_style(node.attribute("style").value(), &inline_important);
  std::vector<const CssRule*> matched;
  for (const CssRule& r : css_scope ? *css_scope : css)
    if (css_matches(r, r.parts.size() - 1, node, css_steps_left)) matched.push_back(&r);
  // An element styled again (an ancestor looked up once more) is counted once.
  if (css_steps_left == 0 && !(css_scope ? *css_scope : css).empty() && css_unstyled.insert(node.internal_object()).second)
    ++counts.css_matching_cut;
  for (int important = 0; important < 2; ++important) {
    // Important declarations turn the layers' order round: an earlier layer's stand over a
    // later one's, and every layer's over those in none.
    if (important)
      std::stable_sort(matched.begin(), matched.end(), [](const CssRule* a, const CssRule* b) { return a->layer > b->layer; });
    for (const CssRule* r : matched)
      for (std::size_t i = 0; i < r->declarations.size(); ++i)
        if (r->important[i] == bool(important)) cascade.emplace_back(r->declarations[i].first, r->declarations[i].second);
    for (std::size_t i = 0; i < inline_style.size(); ++i)
      if (inline_important[i] == bool(important)) cascade.emplace_back(inline_style[i].first, inline_style[i].second);
  }
  const auto is_keyword = [](std::string_view value) {
    value = svg_trim(value);
    return value == "inherit" || value == "initial" || value == "unset" || value == "revert" ||
           value == "revert-layer";
  };
  // A filter declaration that does not parse is dropped as it is read, leaving the one before
  // it in force; one that holds a var() is known only once substituted, and then unsets.
  for (std::size_t i = cascade.size(); i-- > attribute_entries;) {
    if (cascade[i].first != "filter") continue;
    const std::string_view value = svg_trim(cascade[i].second);
    if (value != "none" && !is_keyword(value) && find_var(value, 0) == std::string_view::npos &&
        !css_filter_list_valid(value, false))
      cascade.erase(cascade.begin() + std::ptrdiff_t(i));
  }
  std::deque<std::string> substituted;
  substitute_custom_properties(node, parent, s, cascade, substituted);
  // `all` sets every property but the custom ones, direction and unicode-bidi to its keyword
  // where it stands in the cascade; declarations after it still win.
  for (std::size_t i = 0; i < cascade.size(); ++i) {
    if (cascade[i].first != "all") continue;
    const std::string_view keyword = svg_trim(cascade[i].second);
    cascade.erase(cascade.begin() + std::ptrdiff_t(i));
    if (keyword != "initial" && keyword != "inherit" && keyword != "unset" && keyword != "revert" &&
        keyword != "revert-layer") {
      --i;
      continue;
    }
    std::vector<std::pair<std::string_view, std::string_view>> each;
    for (const std::string_view name : style_longhands())
      if (name != "direction" && name != "unicode-bidi") each.emplace_back(name, keyword);
    each.emplace_back("transform", keyword);
    cascade.insert(cascade.begin() + std::ptrdiff_t(i), each.begin(), each.end());
    i += each.size() - 1;
  }
  std::unordered_map<std::string_view, std::size_t> last;
  for (std::size_t i = 0; i < cascade.size(); ++i) last[cascade[i].first] = i;
  // The element's own colour first: currentColor in any of its other properties (a stop's
  // colour, a flood's) is that colour, wherever the declarations stand. Its font next: em in
  // every other property (a stroke width, a dash) is the element's own font size, not its
  // parent's, which only font-size itself measures against.
  // The line height comes after the font and before the rest, which lh measures against.
  enum class Pass { Colour, Font, Line, Rest };
  const auto pass_of = [](std::string_view name) {
    return name == "color"               ? Pass::Colour
           : name.starts_with("font")    ? Pass::Font
           : name == "line-height"       ? Pass::Line
                                         : Pass::Rest;
  };
  const StyleFaceMeasure own_face(*this, s);
  std::optional<SvgLengthScope> own_font;
  for (const Pass pass : {Pass::Colour, Pass::Font, Pass::Line, Pass::Rest}) {
    if (pass == Pass::Line) own_font.emplace(SvgLengthContext{s.font_size, root_w, root_h, viewport_w, viewport_h, &own_face});
    for (std::size_t i = 0; i < cascade.size(); ++i) {
      if (pass_of(cascade[i].first) != pass) continue;
      const std::size_t final_one = last.at(cascade[i].first);
      if (i == final_one || !is_keyword(cascade[final_one].second)) apply(cascade[i].first, cascade[i].second);
    }
  }
  // font-size-adjust from-font takes its number from the element's own face, and passes that
  // number down to text in other faces.
  if (s.size_adjust == kSizeAdjustFromFont) {
    const SharedFontFace face = text_face(s);
    s.size_adjust = face ? size_adjust_aspect(*face, s.size_adjust_metric) : -1;
  }
  if (const auto filter = last.find("filter"); filter != last.end())
    s.filter_from_attribute = svg_trim(cascade[filter->second].second) == "inherit"
                                  ? parent.filter_from_attribute
                                  : filter->second < attribute_entries && !s.filter.empty();
  return s;
}

}  // namespace quoril::svg_read
