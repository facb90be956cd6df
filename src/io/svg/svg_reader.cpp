#include "io/svg/svg_reader.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <pugixml.hpp>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "files/bounded_read.h"
#include "io/native/container/zip_reader.h"
#include "canvas/cpu/vector_raster.h"
#include "io/svg/svg_reader_filters.h"
#include "io/svg/svg_scene_layers.h"
#include "io/svg/svg_syntax.h"
#include "vector/draw_list.h"
#include "io/svg/svg_text_export.h"
#include "common/unicode_text.h"
#include "text/font_handle.h"
#include "text/glyph_outline.h"
#include "text/text_layout.h"
#include "vector/geometry/outline_stroke.h"
#include "vector/geometry/path_boolean.h"

extern "C" {
unsigned char* stbi_load_from_memory(const unsigned char* buffer, int len, int* x, int* y, int* comp, int req_comp);
void stbi_image_free(void* retval_from_stbi_load);
int stbi_info_from_memory(const unsigned char* buffer, int len, int* x, int* y, int* comp);
}

namespace quoril {

namespace {

// ---- index -------------------------------------------------------------------------------
//   text notes · computed style · the reader's state · paints · shapes · elements · layers

constexpr const char* kInkscapeNs = "http://www.inkscape.org/namespaces/inkscape";
constexpr const char* kTooDeep =
    "The SVG artwork exceeds the {}-level nesting limit. Ungroup the deepest groups in the source file and import "
    "it again.";

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::vector<std::string> svg_import_notes(const SvgImportCounts& c) {
  std::vector<std::string> notes;
  // A text reads its arguments by position: {0} the count, {1} the plural "s", {2} "was" or
  // "were", {3} "it" or "they", {4} "its" or "their", {5} "it" or "them".
  const auto add = [&](std::uint64_t n, const char* text) {
    const bool one = n == 1;
    if (n != 0)
      notes.push_back(fmt::format(fmt::runtime(text), n, plural(n), one ? "was" : "were", one ? "it" : "they",
                                  one ? "its" : "their", one ? "it" : "them"));
  };
  if (c.text_not_laid_out)
    add(c.text_elements,
        "{0} text element{1} could not be laid out: no font was found on this machine for {5}, so {3} did not "
        "import. "
        "Convert text to paths in the source app to bring it across.");
  add(c.empty_pattern_fills, "{} pattern fill{} held no vector artwork and arrived unfilled.");
  add(c.masks_dropped,
      "{} mask{} could not be applied (a missing reference, images inside, or the pixel limits); that artwork "
      "arrives unmasked.");
  add(c.filters_ignored, "{0} filter effect{1} could not be drawn and {2} ignored.");
  add(c.pixel_work_exceeded,
      "{} filtered or masked element{} passed the SVG import's work or memory limit for drawn pixels and arrived "
      "without the effect.");
  add(c.masks_flattened,
      "{0} masked element{1} {2} drawn into raster layers at the document's resolution: {4} mask held more than "
      "one shape or paints a clip group cannot hold.");
  add(c.filters_as_effects,
      "{} filtered element{} came across as vector artwork on a layer of its own with the filter as the layer's "
      "drop shadow effect.");
  add(c.patterns_flattened,
      "{0} element{1} painted with a pattern that holds raster images {2} drawn into raster layers at the "
      "document's resolution: pattern tiles hold vector artwork only.");
  add(c.filters_flattened,
      "{0} filtered element{1} {2} drawn into raster layers at the document's resolution: vector objects hold no "
      "filter effects.");
  if (c.filter_primitive_left_out != 0)
    notes.push_back(fmt::format("{} filter primitive{} could not be drawn and {} left out ({}).", c.filter_primitive_left_out,
                                plural(c.filter_primitive_left_out), c.filter_primitive_left_out == 1 ? "was" : "were",
                                fmt::join(c.left_out_primitive_names, ", ")));
  add(c.clips_dropped,
      "{} clip path{} could not be applied (a missing reference, one nested too deep, or images inside); that "
      "artwork arrives unclipped.");
  const auto references = [&](const SvgDroppedReferences& d, const char* text) {
    if (d.seen.empty()) return;
    std::string names = fmt::format("{}", fmt::join(d.names, ", "));
    if (d.seen.size() > d.names.size()) names += fmt::format(", and {} more", d.seen.size() - d.names.size());
    const bool one = d.seen.size() == 1;
    notes.push_back(fmt::format(fmt::runtime(text), d.seen.size(), plural(d.seen.size()), one ? "was" : "were",
                                one ? "itself" : "themselves", names, kSvgReferenceDepthMax, kSvgSourceDepthMax));
  };
  references(c.cyclic_references, "{0} reference{1} that led back to {3} {2} left out ({4}).");
  references(c.deep_references,
             "{0} reference{1} nested deeper than {5} references or {6} levels {2} left out ({4}).");
  if (!c.missing_families.seen.empty()) {
    const std::size_t n = c.missing_families.seen.size();
    std::string names = fmt::format("{}", fmt::join(c.missing_families.names, "; "));
    if (n > c.missing_families.names.size()) names += fmt::format("; and {} more", n - c.missing_families.names.size());
    notes.push_back(fmt::format("{} font famil{} the text asks for {} not installed, so another stands in ({}).", n,
                                n == 1 ? "y" : "ies", n == 1 ? "is" : "are", names));
  }
  add(c.images_straightened,
      "{} embedded image{} carried rotation or skew, which raster layers cannot hold; imported axis-aligned "
      "instead.");
  add(c.images_not_decoded, "{} embedded image{} could not be decoded and did not import.");
  add(c.foreign_objects, "{0} foreignObject element{1} (HTML content) {2} left out.");
  add(c.images_not_read,
      "{} linked image{} did not import: only files in the SVG's own folder or below it are read, never web "
      "addresses.");
  add(c.groups_split,
      "{} SVG group{} held raster images whose group mask or folder nesting could not be preserved; those images "
      "imported as separate layers.");
  add(c.strokes_approximated,
      "{} stroked path{} used nonuniform scale or skew; stroke outlines and dashes were approximated with an "
      "average scale and may look different. Convert strokes to paths in the source app to preserve their "
      "outlines.");
  if (c.strokes_outlined != 0) {
    std::string names;
    for (std::size_t i = 0; i < c.outlined_names.size() && i < 3; ++i) names += (i ? ", " : "") + c.outlined_names[i];
    if (c.outlined_names.size() > 3) names += fmt::format(", and {} more", c.outlined_names.size() - 3);
    notes.push_back(fmt::format("{} stroked path{} used nonuniform scale or skew and imported as filled outlines ({}).",
                                c.strokes_outlined, plural(c.strokes_outlined), names));
  }
  return notes;
}

namespace {

// ---- computed style ----------------------------------------------------------------------

struct PaintSpec {
  enum class Kind : std::uint8_t { None, Color, CurrentColor, Url, ContextFill, ContextStroke } kind = Kind::None;
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  std::string id;                                   // Url
  std::optional<std::array<std::uint8_t, 4>> fallback;  // Url
  bool fallback_current = false;                         // Url: the fallback is currentColor
};

PaintSpec paint_spec(PaintSpec::Kind kind, std::array<std::uint8_t, 4> rgba = {0, 0, 0, 255}) {
  PaintSpec spec;
  spec.kind = kind;
  spec.rgba = rgba;
  return spec;
}

// The inherited properties, and the element's own (reset for each element).
struct Style {
  PaintSpec fill = paint_spec(PaintSpec::Kind::Color);
  PaintSpec stroke;
  float fill_opacity = 1, stroke_opacity = 1, stroke_width = 1, miter = 4, dash_offset = 0;
  std::uint8_t fill_rule = 0, clip_rule = 0, cap = 0, join = 0;
  bool stroke_first = false;  // paint-order: the stroke under the fill
  std::uint8_t markers_after = 2;  // paint-order: how many of fill and stroke go under the markers
  std::vector<float> dash;
  std::array<std::uint8_t, 4> color{0, 0, 0, 255};
  bool visible = true;
  std::string font_family;
  float font_size = 12;  // medium, as SVG renderers take it
  bool bold = false, italic = false;
  int font_stretch = 100;  // font-stretch as a width percentage (fontconfig's scale)
  std::uint8_t text_anchor = 0;  // start, middle, end
  bool rtl = false;  // direction: rtl
  std::uint8_t unicode_bidi = 0;  // normal, embed, bidi-override, isolate, isolate-override, plaintext (not inherited)
  bool vertical = false;  // writing-mode: the characters run down a column
  bool columns_left_to_right = false;  // vertical-lr (the older tb and tb-rl stack right to left)
  std::uint8_t text_orientation = 0;  // in a column: mixed (wide characters upright), upright, sideways
  std::string marker_start, marker_mid, marker_end;
  float letter_spacing = 0, word_spacing = 0;
  float kerning_spacing = 0;  // kerning given as a length: the space it adds between characters
  bool kerning = true;
  std::string dominant_baseline;
  // Not inherited.
  float opacity = 1;
  bool display = true;
  BlendMode blend = BlendMode::Normal;
  bool isolate = false;
  std::string clip_path, mask, filter;
  std::string clip_basic_shape;  // a CSS shape: circle(), ellipse(), inset(), polygon()
  std::string transform_origin;
  std::string css_transform;  // the transform property, over the attribute
  bool transform_fill_box = false;  // transform-box: the origin's box is the element's own
  bool non_scaling_stroke = false;
  bool clips_overflow = true;  // svg, symbol, marker and pattern viewports
  bool overflow_given = false;  // the element names its overflow (else it has the default)
  std::array<std::uint8_t, 4> flood_color{0, 0, 0, 255};
  float flood_opacity = 1;
  std::array<std::uint8_t, 4> lighting_color{255, 255, 255, 255};
  bool filters_linear = true;  // color-interpolation-filters, inherited
  std::array<std::uint8_t, 4> stop_color{0, 0, 0, 255};
  float stop_opacity = 1;
};

std::optional<PaintSpec> parse_paint(std::string_view value) {
  value = svg_trim(value);
  if (value == "none") return paint_spec(PaintSpec::Kind::None);
  if (value == "currentColor" || value == "currentcolor") return paint_spec(PaintSpec::Kind::CurrentColor);
  if (value == "context-fill") return paint_spec(PaintSpec::Kind::ContextFill);
  if (value == "context-stroke") return paint_spec(PaintSpec::Kind::ContextStroke);
  if (value.starts_with("url(")) {
    const std::size_t close = value.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view ref = svg_trim(value.substr(4, close - 4));
    if (!ref.empty() && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() >= 2 ? ref.size() - 2 : 0);
    PaintSpec spec = paint_spec(PaintSpec::Kind::Url);
    // Only references inside this document: "other.svg#id" and web addresses resolve to nothing.
    if (ref.starts_with("#")) spec.id = std::string(ref.substr(1));
    const std::string_view rest = svg_trim(value.substr(close + 1));
    if (rest == "none") spec.fallback = std::array<std::uint8_t, 4>{0, 0, 0, 0};
    else if (rest == "currentColor" || rest == "currentcolor") spec.fallback_current = true;
    else if (auto c = svg_parse_color(rest)) spec.fallback = c;
    return spec;
  }
  if (auto c = svg_parse_color(value)) return paint_spec(PaintSpec::Kind::Color, *c);
  return std::nullopt;
}

std::string url_id(std::string_view value) {
  value = svg_trim(value);
  if (!value.starts_with("url(")) return {};
  const std::size_t close = value.find(')');
  if (close == std::string_view::npos) return {};
  std::string_view ref = svg_trim(value.substr(4, close - 4));
  if (!ref.empty() && (ref.front() == '"' || ref.front() == '\'')) ref = ref.substr(1, ref.size() >= 2 ? ref.size() - 2 : 0);
  return ref.starts_with("#") ? std::string(ref.substr(1)) : std::string();
}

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
  std::size_t pos = 0;
  auto n = svg_read_number(value, pos);
  if (!n) return fallback;
  float v = *n;
  if (pos < value.size() && value[pos] == '%') v /= 100.0f;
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

void apply_property(Style& s, std::string_view name, std::string_view value) {
  value = svg_trim(value);
  if (value == "inherit") return;  // the inherited value is already in place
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
    if (auto m = svg_parse_length(value); m && *m >= 1) s.miter = *m;
  } else if (name == "stroke-linecap") {
    s.cap = value == "round" ? 1 : value == "square" ? 2 : 0;
  } else if (name == "stroke-linejoin") {
    s.join = value == "round" ? 1 : value == "bevel" ? 2 : 0;  // miter-clip and arcs as miter
  } else if (name == "font-family") {
    s.font_family = std::string(value);
  } else if (name == "font") {
    // The shorthand: style and weight words, the size (a line height after it is dropped),
    // then the family list.
    std::size_t pos = 0;
    while (pos < value.size()) {
      while (pos < value.size() && value[pos] == ' ') ++pos;
      std::size_t end = value.find(' ', pos);
      if (end == std::string_view::npos) end = value.size();
      const std::string_view word = value.substr(pos, end - pos);
      if (word == "italic" || word == "oblique") s.italic = true;
      else if (word == "bold" || word == "bolder") s.bold = true;
      else if (word.size() == 3 && word >= "100" && word <= "999") s.bold = word >= "600";
      else if (word == "normal" || word == "small-caps" || word == "lighter" || word.ends_with("condensed") ||
               word.ends_with("expanded")) {
      } else {
        const std::string_view size = word.substr(0, word.find('/'));
        if (auto v = svg_parse_length(size, s.font_size); v && *v > 0) {
          s.font_size = *v;
          s.font_family = std::string(svg_trim(value.substr(end)));
          break;
        }
      }
      pos = end;
    }
  } else if (name == "font-size") {
    // Relative sizes (em, ex, percentages, the named steps) are of the parent's font size;
    // the absolute names step by 1.2 from medium, the initial size.
    static constexpr std::pair<std::string_view, float> kNamed[] = {
        {"xx-small", 12 / 1.728f}, {"x-small", 12 / 1.44f}, {"small", 10}, {"medium", 12},
        {"large", 14.4f},          {"x-large", 17.28f},     {"xx-large", 20.736f}};
    const std::string_view v = svg_trim(value);
    if (const auto* named = std::ranges::find(kNamed, v, &std::pair<std::string_view, float>::first); named != std::end(kNamed))
      s.font_size = named->second;
    else if (v == "larger")
      s.font_size *= 1.2f;
    else if (v == "smaller")
      s.font_size /= 1.2f;
    else {
      SvgLengthContext parent = svg_length_context();
      parent.em = s.font_size;
      const SvgLengthScope lengths(parent);
      // A size of 0 is allowed: such text draws nothing.
      if (auto size = svg_parse_length(v, s.font_size); size && *size >= 0 && std::isfinite(*size)) s.font_size = *size;
    }
  } else if (name == "font-stretch") {
    static constexpr std::pair<std::string_view, int> kWidths[] = {
        {"ultra-condensed", 50}, {"extra-condensed", 63}, {"condensed", 75},      {"semi-condensed", 87}, {"normal", 100},
        {"semi-expanded", 113},  {"expanded", 125},       {"extra-expanded", 150}, {"ultra-expanded", 200}};
    const std::string_view v = svg_trim(value);
    if (const auto* named = std::ranges::find(kWidths, v, &std::pair<std::string_view, int>::first); named != std::end(kWidths))
      s.font_stretch = named->second;
    else if (v.ends_with('%'))
      if (const auto percent = svg_parse_length(v, 100); percent && *percent >= 50 && *percent <= 200)
        s.font_stretch = int(std::lround(*percent));
  } else if (name == "font-weight") {
    s.bold = value == "bold" || value == "bolder" || (value.size() == 3 && value >= "600" && value <= "999");
  } else if (name == "font-style") {
    s.italic = value == "italic" || value == "oblique";
  } else if (name == "text-anchor") {
    s.text_anchor = value == "middle" ? 1 : value == "end" ? 2 : 0;
  } else if (name == "unicode-bidi") {
    s.unicode_bidi = value == "embed"              ? 1
                     : value == "bidi-override"    ? 2
                     : value == "isolate"          ? 3
                     : value == "isolate-override" ? 4
                     : value == "plaintext"        ? 5
                                                   : 0;
  } else if (name == "direction") {
    if (value == "rtl" || value == "ltr") s.rtl = value == "rtl";
  } else if (name == "text-orientation") {
    s.text_orientation = value == "upright" ? 1 : value.starts_with("sideways") ? 2 : 0;
  } else if (name == "glyph-orientation-vertical") {
    s.text_orientation = value == "0" || value == "0deg" ? 1 : value == "90" || value == "90deg" ? 2 : 0;
  } else if (name == "writing-mode") {
    s.vertical = value.starts_with("tb") || value.starts_with("vertical");
    s.columns_left_to_right = value == "vertical-lr";
  } else if (name == "paint-order") {
    if (const auto order = parse_paint_order(value)) {
      const auto at = [&](char c) { return std::find(order->begin(), order->end(), c) - order->begin(); };
      s.stroke_first = at('s') < at('f');
      s.markers_after = static_cast<std::uint8_t>(at('m'));
    }
  } else if (name == "fill-rule") {
    s.fill_rule = value == "evenodd" ? 1 : 0;
  } else if (name == "clip-rule") {
    s.clip_rule = value == "evenodd" ? 1 : 0;
  } else if (name == "stroke-dasharray") {
    s.dash.clear();
    if (value == "none") return;
    const SvgLengthContext& lc = svg_length_context();
    const float diag = std::sqrt((lc.nearest_w * lc.nearest_w + lc.nearest_h * lc.nearest_h) / 2);
    for (std::size_t pos = 0; pos < value.size();) {
      while (pos < value.size() && (value[pos] == ',' || std::isspace(static_cast<unsigned char>(value[pos])))) ++pos;
      std::size_t end = pos;
      while (end < value.size() && value[end] != ',' && !std::isspace(static_cast<unsigned char>(value[end]))) ++end;
      if (end == pos) break;
      const auto d = svg_parse_length(value.substr(pos, end - pos), diag);
      if (!d || *d < 0 || s.dash.size() >= 1024) {
        s.dash.clear();
        return;
      }
      s.dash.push_back(*d);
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
    s.display = value != "none";
  } else if (name == "visibility") {
    s.visible = value != "hidden" && value != "collapse";
  } else if (name == "mix-blend-mode") {
    if (auto b = blend_from_name(value)) s.blend = *b;
  } else if (name == "isolation") {
    s.isolate = value == "isolate";
  } else if (name == "clip-path") {
    s.clip_path = url_id(value);
    s.clip_basic_shape = s.clip_path.empty() && value.find('(') != std::string_view::npos && !value.starts_with("url(")
                             ? std::string(value)
                             : std::string();
  } else if (name == "mask") {
    s.mask = url_id(value);
  } else if (name == "filter") {
    s.filter = value == "none" ? std::string() : std::string(value);
  } else if (name == "stop-color") {
    if (value == "currentColor") s.stop_color = s.color;
    else if (auto c = svg_parse_color(value)) s.stop_color = *c;
  } else if (name == "font-kerning") {
    s.kerning = value != "none";
  } else if (name == "kerning") {
    // auto, or a length that turns the font's kerning off and spaces the characters by it
    // (a percentage of the viewport, as lengths without a direction take it).
    const SvgLengthContext& lc = svg_length_context();
    const float diag = std::sqrt((lc.nearest_w * lc.nearest_w + lc.nearest_h * lc.nearest_h) / 2);
    if (value == "auto") {
      s.kerning = true, s.kerning_spacing = 0;
    } else if (const auto length = svg_parse_length(value, diag)) {
      s.kerning = false, s.kerning_spacing = *length;
    }
  } else if (name == "letter-spacing") {
    s.letter_spacing = value == "normal" ? 0.0f : svg_parse_length(value, s.font_size).value_or(s.letter_spacing);
  } else if (name == "word-spacing") {
    s.word_spacing = value == "normal" ? 0.0f : svg_parse_length(value, s.font_size).value_or(s.word_spacing);
  } else if ((name == "dominant-baseline" || name == "alignment-baseline") &&
             (value == "no-change" || value == "reset-size" || value == "use-script")) {
    // Older values that keep the baseline in force.
  } else if (name == "dominant-baseline" || name == "alignment-baseline") {
    s.dominant_baseline = value == "auto" || value == "baseline" || value == "alphabetic" ? std::string() : std::string(value);
  } else if (name == "marker-start") {
    s.marker_start = url_id(value);
  } else if (name == "marker-mid") {
    s.marker_mid = url_id(value);
  } else if (name == "marker-end") {
    s.marker_end = url_id(value);
  } else if (name == "marker") {
    s.marker_start = s.marker_mid = s.marker_end = url_id(value);
  } else if (name == "flood-color") {
    if (value == "currentColor" || value == "currentcolor") s.flood_color = s.color;
    else if (auto c = svg_parse_color(value)) s.flood_color = *c;
  } else if (name == "lighting-color") {
    if (value == "currentColor" || value == "currentcolor") s.lighting_color = s.color;
    else if (auto c = svg_parse_color(value)) s.lighting_color = *c;
  } else if (name == "flood-opacity") {
    s.flood_opacity = parse_opacity(value, s.flood_opacity);
  } else if (name == "color-interpolation-filters") {
    s.filters_linear = value != "sRGB" && value != "srgb";
  } else if (name == "vector-effect") {
    s.non_scaling_stroke = value == "non-scaling-stroke";
  } else if (name == "transform-origin") {
    s.transform_origin = std::string(value);
  } else if (name == "transform") {
    s.css_transform = std::string(value);
  } else if (name == "transform-box") {
    s.transform_fill_box = value == "fill-box" || value == "stroke-box" || value == "content-box" ||
                           value == "border-box";
  } else if (name == "overflow") {
    s.clips_overflow = value != "visible" && value != "auto";
    s.overflow_given = true;
  } else if (name == "stop-opacity") {
    s.stop_opacity = parse_opacity(value, s.stop_opacity);
  }
}

bool is_style_property(std::string_view name) {
  static const std::unordered_set<std::string_view> kNames = {
      "fill", "stroke", "fill-opacity", "stroke-opacity", "opacity", "stroke-width", "stroke-miterlimit",
      "stroke-linecap", "stroke-linejoin", "fill-rule", "clip-rule", "stroke-dasharray", "stroke-dashoffset",
      "color", "display", "visibility", "mix-blend-mode", "isolation", "clip-path", "mask", "filter", "paint-order",
      "stop-color", "stop-opacity", "font-family", "font-size", "font-weight", "font-style", "text-anchor", "font",
      "font-stretch",
      "direction", "unicode-bidi", "writing-mode", "transform-box", "text-orientation", "glyph-orientation-vertical",
      "transform-origin", "overflow", "flood-color", "flood-opacity", "color-interpolation-filters",
      "lighting-color", "vector-effect", "marker-start", "marker-mid", "marker-end", "marker", "letter-spacing",
      "word-spacing", "dominant-baseline", "alignment-baseline", "kerning", "font-kerning"};
  return kNames.contains(name);
}

// A small style sheet: selectors of element names, classes, ids, attribute tests and
// :first-child, joined by descendant and child combinators; anything richer is skipped.
struct CssAttributeTest {
  std::string name, value;
  char op = 0;  // 0 present, '=' equal, '~' word, '^' prefix, '$' suffix, '*' substring, '|' dash
};
struct CssCompound {
  std::string tag, id;
  std::vector<std::string> classes;
  std::vector<CssAttributeTest> attributes;
  bool first_child = false;
  char combinator = 0;  // to the compound before it: ' ' descendant, '>' child
};
struct CssRule {
  std::vector<CssCompound> parts;  // leftmost first
  int specificity = 0;
  std::size_t order = 0;
  std::vector<std::pair<std::string, std::string>> declarations;
  std::vector<bool> important;
};

std::optional<CssRule> parse_selector(std::string_view sel) {
  CssRule rule;
  std::size_t i = 0;
  char pending = 0;
  const auto ident_end = [&](std::size_t j) {
    while (j < sel.size() && (std::isalnum(static_cast<unsigned char>(sel[j])) || sel[j] == '-' || sel[j] == '_' ||
                              sel[j] == '|' || static_cast<unsigned char>(sel[j]) >= 0x80))
      ++j;
    return j;
  };
  while (i < sel.size()) {
    if (sel[i] == ' ' || sel[i] == '\t' || sel[i] == '\n' || sel[i] == '\r' || sel[i] == '>') {
      if (sel[i] == '>') pending = '>';
      else if (pending == 0) pending = ' ';
      ++i;
      continue;
    }
    CssCompound part;
    part.combinator = rule.parts.empty() ? 0 : (pending ? pending : ' ');
    pending = 0;
    bool any = false;
    while (i < sel.size() && sel[i] != ' ' && sel[i] != '>' && sel[i] != '\t' && sel[i] != '\n' && sel[i] != '\r') {
      const char lead = sel[i];
      if (lead == '+' || lead == '~' || lead == ',') return std::nullopt;
      if (lead == '*') {
        ++i, any = true;
        continue;
      }
      if (lead == '.' || lead == '#') {
        const std::size_t j = ident_end(i + 1);
        if (j == i + 1) return std::nullopt;
        std::string name(sel.substr(i + 1, j - i - 1));
        if (lead == '.') part.classes.push_back(std::move(name)), rule.specificity += 10;
        else part.id = std::move(name), rule.specificity += 100;
        i = j, any = true;
        continue;
      }
      if (lead == '[') {
        const std::size_t close = sel.find(']', i);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view inner = svg_trim(sel.substr(i + 1, close - i - 1));
        CssAttributeTest test;
        const std::size_t eq = inner.find('=');
        if (eq == std::string_view::npos) {
          test.name = std::string(inner);
        } else {
          std::size_t name_end = eq;
          if (eq > 0 && std::strchr("~^$*|", inner[eq - 1])) test.op = inner[eq - 1], name_end = eq - 1;
          else test.op = '=';
          test.name = std::string(svg_trim(inner.substr(0, name_end)));
          std::string_view v = svg_trim(inner.substr(eq + 1));
          if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
          test.value = std::string(v);
        }
        if (test.name.empty()) return std::nullopt;
        part.attributes.push_back(std::move(test));
        rule.specificity += 10;
        i = close + 1, any = true;
        continue;
      }
      if (lead == ':') {
        const std::size_t j = ident_end(i + 1);
        if (sel.substr(i + 1, j - i - 1) != "first-child") return std::nullopt;
        part.first_child = true;
        rule.specificity += 10;
        i = j, any = true;
        continue;
      }
      const std::size_t j = ident_end(i);
      if (j == i) return std::nullopt;
      part.tag = std::string(sel.substr(i, j - i));
      if (const auto bar = part.tag.find('|'); bar != std::string::npos) part.tag = part.tag.substr(bar + 1);
      rule.specificity += 1;
      i = j, any = true;
    }
    if (!any) return std::nullopt;
    rule.parts.push_back(std::move(part));
  }
  // A long chain of descendant steps could take long to match: such selectors are skipped.
  if (rule.parts.empty() || pending || rule.parts.size() > 8) return std::nullopt;
  return rule;
}

std::vector<CssRule> parse_css(std::string_view full) {
  // Comments go first: they may stand anywhere.
  std::string text;
  for (std::size_t p = 0; p < full.size();) {
    const std::size_t open = full.find("/*", p);
    text += full.substr(p, open == std::string_view::npos ? std::string_view::npos : open - p);
    if (open == std::string_view::npos) break;
    const std::size_t close = full.find("*/", open + 2);
    if (close == std::string_view::npos) break;
    p = close + 2;
  }
  std::vector<CssRule> rules;
  std::size_t pos = 0;
  while (pos < text.size() && rules.size() < 10'000) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string::npos) break;
    std::string_view selectors = svg_trim(std::string_view(text).substr(pos, open - pos));
    if (selectors.starts_with("@")) {
      // At-rules are skipped whole, nested blocks included (an @import is never followed).
      int level = 0;
      std::size_t p = open;
      for (; p < text.size(); ++p) {
        if (text[p] == '{') ++level;
        else if (text[p] == '}' && --level == 0) break;
      }
      pos = p + 1;
      continue;
    }
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    std::vector<bool> important;
    const auto declarations = svg_parse_style(std::string_view(text).substr(open + 1, close - open - 1), &important);
    pos = close + 1;
    std::size_t start = 0;
    while (start <= selectors.size()) {
      std::size_t comma = selectors.find(',', start);
      if (comma == std::string_view::npos) comma = selectors.size();
      const std::string_view sel = svg_trim(selectors.substr(start, comma - start));
      start = comma + 1;
      auto rule = parse_selector(sel);
      if (!rule) continue;
      rule->order = rules.size();
      rule->declarations = declarations;
      rule->important = important;
      rules.push_back(std::move(*rule));
    }
  }
  std::stable_sort(rules.begin(), rules.end(),
                   [](const CssRule& a, const CssRule& b) { return a.specificity < b.specificity; });
  return rules;
}

// ---- the reader's state ------------------------------------------------------------------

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
// element is read as SVG, as files written by hand often leave the namespace out.
void settle_namespaces(pugi::xml_node root) {
  static constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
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

bool css_compound_matches(const CssCompound& part, const pugi::xml_node& node) {
  if (!part.tag.empty() && part.tag != local_name(node)) return false;
  if (!part.id.empty() && part.id != node.attribute("id").value()) return false;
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
    const std::string_view v = a.value();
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
  if (part.first_child)
    for (pugi::xml_node p = node.previous_sibling(); p; p = p.previous_sibling())
      if (p.type() == pugi::node_element) return false;
  return true;
}

// Right to left: part `i` matches `node`, and the parts before it match its ancestors.
// `steps` bounds the work of a hostile sheet over a deep tree; when it runs out, nothing
// more matches.
bool css_matches(const CssRule& rule, std::size_t i, const pugi::xml_node& node, std::uint64_t& steps) {
  if (steps == 0) return false;
  --steps;
  if (!css_compound_matches(rule.parts[i], node)) return false;
  if (i == 0) return true;
  pugi::xml_node up = node.parent();
  if (rule.parts[i].combinator == '>') return up.type() == pugi::node_element && css_matches(rule, i - 1, up, steps);
  for (; up && up.type() == pugi::node_element; up = up.parent())
    if (css_matches(rule, i - 1, up, steps)) return true;
  return false;
}

// Where this thread's outermost SVG read began on its stack (0: none runs).
thread_local std::uintptr_t svg_stack_start = 0;

struct Reader {
  SvgImportCounts counts;
  std::unordered_map<std::string, pugi::xml_node> ids;
  std::vector<CssRule> css;
  std::uint64_t css_steps_left = 200'000'000;  // selector tests for the whole file
  std::uint64_t elements_left = kSvgElementsMax;
  std::uint64_t commands_left = kSvgPathCommandsMax;
  std::uint64_t image_bytes = 0;
  std::uint64_t vector_objects = 0;
  // The references being followed, innermost last: the clip paths, masks, patterns and
  // markers whose content is being converted and the targets of `use` and feImage. One met
  // again is a cycle, and the chain is bounded; either way that reference is left out with a
  // note and the rest of the file reads on.
  std::vector<const void*> refs_open;
  std::uint32_t live_depth = 0;  // elements being converted, those reached through references included
  // The nesting limits bound the frames; this bounds their bytes too, which differ by build
  // (instrumented frames are several times larger) and by thread (8 MiB for a main thread,
  // more for the window's reader).
  bool stack_spent() const {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return svg_stack_start != 0 && svg_stack_start > here && svg_stack_start - here > kSvgStackBudget;
  }
  std::optional<std::string> error;
  std::string inkscape_prefix = "inkscape";
  float viewport_w = 0, viewport_h = 0;
  float root_w = 100, root_h = 100;  // the outermost viewport, which vw and vh measure
  SvgOutlineStrokes outline = SvgOutlineStrokes::No;

  void fail(std::string text) {
    if (!error) error = std::move(text);
  }

  // The style an element has where it stands in the file, inherited from its own ancestors
  // (what a gradient's stops take, whatever element the gradient paints). Kept per element.
  std::unordered_map<const void*, Style> styles_in_place;
  const Style& style_in_place(const pugi::xml_node& node) {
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

  Style computed(const pugi::xml_node& node, const Style& parent) {
    // Font-relative lengths of the element's own properties measure the parent's font.
    const SvgLengthScope scope({parent.font_size, root_w, root_h, viewport_w, viewport_h});
    Style s = parent;
    s.opacity = 1, s.display = true, s.blend = BlendMode::Normal, s.isolate = false;
    s.clip_path.clear(), s.mask.clear(), s.filter.clear(), s.transform_origin.clear(), s.clip_basic_shape.clear();
    s.css_transform.clear(), s.transform_fill_box = false, s.unicode_bidi = 0;
    s.clips_overflow = true, s.overflow_given = false, s.non_scaling_stroke = false;
    s.flood_color = {0, 0, 0, 255}, s.flood_opacity = 1, s.lighting_color = {255, 255, 255, 255};
    s.stop_color = {0, 0, 0, 255}, s.stop_opacity = 1;
    // The properties that do not pass to children by themselves still take the parent's
    // value when asked to inherit it.
    const auto apply = [&](std::string_view name, std::string_view value) {
      if (svg_trim(value) != "inherit") return apply_property(s, name, value);
      if (name == "stop-color") s.stop_color = parent.stop_color;
      else if (name == "stop-opacity") s.stop_opacity = parent.stop_opacity;
      else if (name == "flood-color") s.flood_color = parent.flood_color;
      else if (name == "flood-opacity") s.flood_opacity = parent.flood_opacity;
      else if (name == "lighting-color") s.lighting_color = parent.lighting_color;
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
    // The marker shorthand and font-kerning are style sheet properties only, never attributes.
    for (const pugi::xml_attribute& a : node.attributes())
      if (const std::string_view n = a.name(); is_style_property(n) && n != "marker" && n != "font-kerning")
        apply(n, a.value());
    std::vector<bool> inline_important;
    const auto inline_style = svg_parse_style(node.attribute("style").value(), &inline_important);
    std::vector<const CssRule*> matched;
    for (const CssRule& r : css)
      if (css_matches(r, r.parts.size() - 1, node, css_steps_left)) matched.push_back(&r);
    for (int important = 0; important < 2; ++important) {
      for (const CssRule* r : matched)
        for (std::size_t i = 0; i < r->declarations.size(); ++i)
          if (r->important[i] == bool(important)) apply(r->declarations[i].first, r->declarations[i].second);
      for (std::size_t i = 0; i < inline_style.size(); ++i)
        if (inline_important[i] == bool(important)) apply(inline_style[i].first, inline_style[i].second);
    }
    return s;
  }

  bool spend_element() {
    if (elements_left == 0) {
      fail("the SVG did not parse: the maximum number of SVG elements has been reached");
      return false;
    }
    --elements_left;
    return true;
  }

  void note_reference(SvgDroppedReferences& dropped, std::string name) {
    if (dropped.seen.insert(name).second && dropped.names.size() < 3) dropped.names.push_back(std::move(name));
  }

  // True when `target`'s content may be converted now (the caller then leaves through
  // leave_reference); false, noted, when it is already being converted or the chain of
  // references is at its limit.
  bool enter_reference(const pugi::xml_node& target, std::string_view kind) {
    const auto name = [&] { return fmt::format("{} #{}", kind, target.attribute("id").value()); };
    if (std::find(refs_open.begin(), refs_open.end(), target.internal_object()) != refs_open.end()) {
      note_reference(counts.cyclic_references, name());
      return false;
    }
    if (refs_open.size() >= kSvgReferenceDepthMax || live_depth >= kSvgSourceDepthMax || stack_spent()) {
      note_reference(counts.deep_references, name());
      return false;
    }
    refs_open.push_back(target.internal_object());
    return true;
  }
  void leave_reference() { refs_open.pop_back(); }

  // Where `href` chains of gradients and patterns lead from `node`: the node and the ones it
  // refers to, of the kinds `kept` accepts, each once and within the reference limit.
  template <typename Kept>
  std::vector<pugi::xml_node> href_chain(const pugi::xml_node& node, std::string_view kind, Kept kept) {
    std::vector<pugi::xml_node> chain{node};
    for (;;) {
      std::string_view href = chain.back().attribute("xlink:href").value();
      if (href.empty()) href = chain.back().attribute("href").value();
      if (!href.starts_with("#")) break;
      pugi::xml_node next = lookup(std::string(href.substr(1)));
      if (!next || !kept(next)) break;
      if (std::find(chain.begin(), chain.end(), next) != chain.end()) {
        note_reference(counts.cyclic_references, fmt::format("{} #{}", kind, next.attribute("id").value()));
        break;
      }
      if (chain.size() > kSvgReferenceDepthMax) {
        note_reference(counts.deep_references, fmt::format("{} #{}", kind, next.attribute("id").value()));
        break;
      }
      chain.push_back(next);
    }
    return chain;
  }

  pugi::xml_node lookup(const std::string& id) const {
    const auto it = ids.find(id);
    return it == ids.end() ? pugi::xml_node() : it->second;
  }

  std::optional<VectorPaint> paint(const PaintSpec& spec, float opacity, const Style& s,
                                   const std::vector<SubPath>& geometry);
  std::optional<VectorPaint> pattern(const pugi::xml_node& node, const std::string& id, float opacity,
                                     const std::vector<SubPath>& geometry);
  std::vector<SvgPatternSymbol> patterns;
  std::vector<std::pair<std::string, std::size_t>> pattern_cache;
  std::vector<const void*> patterns_open;  // patterns whose content is being converted
  std::vector<SvgItem> element(const pugi::xml_node& node, const Style& parent, const VectorTransform& ctm,
                               std::uint32_t depth);
  SvgItem outline_uneven_stroke(SvgObject object, bool has_id, const Style& s, const VectorTransform& ctm);
  bool add_paint_rows(SvgObject& object, const Style& s, const VectorTransform& ctm);
  std::optional<FontRegistry> fonts;  // the installed families, read at the first text
  SharedFontFace text_face(const Style& s);
  std::map<std::tuple<std::size_t, int, bool, bool>, SharedFontFace> stretched_faces;
  std::vector<SvgItem> flowed_text(const pugi::xml_node& node, const Style& parent, const VectorTransform& own,
                                   const VectorTransform& ctm);
  std::vector<SvgItem> text(const pugi::xml_node& node, const Style& s, const VectorTransform& own,
                            const VectorTransform& ctm);
  std::optional<SvgItem> shape(const pugi::xml_node& node, std::string_view name, const Style& s,
                               const VectorTransform& own, const VectorTransform& ctm);
  // An image element's viewport (x, y, width, height); a missing size is the picture's own.
  // A size left out (or auto) is the picture's own; with only the other given, it follows
  // the picture's proportions.
  std::array<float, 4> image_box(const pugi::xml_node& node, float own_w, float own_h) const {
    const auto w = svg_parse_length(node.attribute("width").value(), viewport_w);
    const auto h = svg_parse_length(node.attribute("height").value(), viewport_h);
    float bw = w.value_or(own_w), bh = h.value_or(own_h);
    if (w && !h && own_w > 0 && own_h > 0) bh = *w * own_h / own_w;
    else if (h && !w && own_w > 0 && own_h > 0) bw = *h * own_w / own_h;
    return {svg_parse_length(node.attribute("x").value(), viewport_w).value_or(0.0f),
            svg_parse_length(node.attribute("y").value(), viewport_h).value_or(0.0f), bw, bh};
  }
  VectorTransform about_origin(const VectorTransform& t, std::string_view origin_text) const;
  // `box`, where given, is the viewport (x, y, width, height) in place of the node's own.
  std::vector<SvgItem> image(const pugi::xml_node& node, const VectorTransform& own, const VectorTransform& ctm,
                             const std::optional<std::array<float, 4>>& box = std::nullopt);
  // A clip path or mask as one clip object in the element's space; `empty` when it hides
  // the element whole; neither when it cannot be held (the element then draws unclipped).
  struct ClipResult {
    std::optional<SvgObject> object;
    bool empty = false;
    // A mask the model cannot hold: its content, in the element's space through `space`.
    std::vector<SvgItem> mask_items;
    VectorTransform space = kIdentityTransform;
    bool alpha = false;
    std::array<float, 4> region{0, 0, 0, 0};  // the mask region in the element's space
    bool refused = false;  // a cycle or a chain too long, noted as such
  };
  ClipResult clip_shape(const std::string& id, bool mask, const VectorTransform& element_ctm,
                        const std::vector<SubPath>* bbox_of);
  bool in_clip = false;  // converting a clip path's children: geometry only
  float paint_scale = 1;  // canvas pixels per user unit of the object being painted
  const Style* context = nullptr;  // the element whose markers are being drawn
  int context_depth = 0;
  // The paints an element lends to context-fill and context-stroke inside it: where its own
  // are context paints, those of the element it is itself drawn for.
  Style lent_paints(const Style& s) const {
    Style lent = s;
    const auto lend = [&](PaintSpec& spec, float& opacity) {
      if (spec.kind != PaintSpec::Kind::ContextFill && spec.kind != PaintSpec::Kind::ContextStroke) return;
      if (!context) {
        spec = paint_spec(PaintSpec::Kind::None);
        return;
      }
      const bool fill = spec.kind == PaintSpec::Kind::ContextFill;
      spec = fill ? context->fill : context->stroke;
      opacity = fill ? context->fill_opacity : context->stroke_opacity;
      if (spec.kind == PaintSpec::Kind::CurrentColor) spec = paint_spec(PaintSpec::Kind::Color, context->color);
    };
    lend(lent.fill, lent.fill_opacity);
    lend(lent.stroke, lent.stroke_opacity);
    return lent;
  }
  // `inside_arcs` marks the anchors of path data that lie inside an arc command.
  std::vector<SvgItem> markers(const std::vector<SubPath>& geometry, const Style& s, const VectorTransform& own,
                               const VectorTransform& ctm, std::uint32_t depth,
                               const std::vector<std::vector<std::uint8_t>>* inside_arcs = nullptr);
  std::vector<const void*> filtering;  // elements being converted for their filter
  std::filesystem::path folder;         // where linked images may be read from
  std::vector<std::shared_ptr<const SymbolDefinition>> raster_symbols;
  std::map<std::size_t, std::vector<SvgImage>> pattern_pictures;  // a pattern's raster images, in its tile's space
  bool paints_pictures(const std::vector<SvgItem>& items) const;
  std::optional<SvgItem> patterned_pixels(std::vector<SvgItem> items, const Style& s, const VectorTransform& parent_ctm,
                                          const std::vector<SubPath>& bbox);
  std::uint64_t pixel_work_left = kSvgPixelWorkMax;  // pixels drawn and filtered, each pass counted
  std::vector<std::string> nested_notes;  // what SVG images inside lost
  std::optional<std::vector<SvgItem>> svg_image(std::span<const std::uint8_t> bytes, const pugi::xml_node& node,
                                                const VectorTransform& own, const VectorTransform& ctm,
                                                const std::optional<std::array<float, 4>>& box);
  std::vector<std::uint8_t> linked_file(std::string_view href);
  std::uint32_t canvas_w = 0, canvas_h = 0;
  bool pixel_clips(SvgImage& image, const Style& s, const VectorTransform& ctm, const std::vector<SubPath>& bbox);
  bool masked_pixels(std::vector<SvgItem>& items, const ClipResult& mask, const VectorTransform& ctm,
                     const VectorTransform& to_element, const std::vector<SubPath>& bbox);
  std::vector<SvgItem> filtered(std::vector<SvgItem> items, const pugi::xml_node& filter, const Style& s,
                                const VectorTransform& parent_ctm, const VectorTransform& ctm,
                                std::optional<SvgLayerShadow>* shadow = nullptr);
  // The top-level element being converted whose plain drop shadow may become its layer's
  // effect, and that shadow once found.
  const void* shadow_candidate = nullptr;
  std::optional<SvgLayerShadow> layer_shadow;
  std::optional<SvgImage> rasterize(const std::vector<SvgItem>& items, const VectorTransform& to_canvas,
                                    const std::array<std::int64_t, 4>& region, SvgFilterPicture* picture);
  // Wraps `items` (in the element's parent space, `own` the element's transform) in the
  // groups of the style's mask and clip path; false when they hide the element whole.
  bool apply_clips(std::vector<SvgItem>& items, const Style& s, const VectorTransform& own, const VectorTransform& ctm,
                   const std::vector<SubPath>& bbox, const std::string& name);
};

const std::unordered_set<std::string_view> kShapeNames = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"};

// An ellipse as four cubic quarters, starting at its rightmost point; none when a radius is
// not positive (the element draws nothing).
std::optional<SubPath> ellipse_subpath(float cx, float cy, float rx, float ry) {
  if (!(rx > 0) || !(ry > 0)) return std::nullopt;
  const float kx = rx * 0.5522847f, ky = ry * 0.5522847f;
  SubPath sp;
  sp.closed = true;
  sp.anchors.push_back({{cx + rx, cy}, {cx + rx, cy - ky}, {cx + rx, cy + ky}});
  sp.anchors.push_back({{cx, cy + ry}, {cx + kx, cy + ry}, {cx - kx, cy + ry}});
  sp.anchors.push_back({{cx - rx, cy}, {cx - rx, cy + ky}, {cx - rx, cy - ky}});
  sp.anchors.push_back({{cx, cy - ry}, {cx - kx, cy - ry}, {cx + kx, cy - ry}});
  return sp;
}

std::vector<SubPath> shape_geometry(const pugi::xml_node& node, std::string_view name, std::uint64_t& commands,
                                    float vw, float vh) {
  std::vector<SubPath> out;
  const auto len = [&](const char* attr, float percent_of) {
    return svg_parse_length(node.attribute(attr).value(), percent_of).value_or(0.0f);
  };
  const auto rect = [&](float x, float y, float w, float h, float rx, float ry) {
    SubPath sp;
    sp.closed = true;
    if (rx <= 0 || ry <= 0) {
      for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + w, y}, VectorPoint{x + w, y + h}, VectorPoint{x, y + h}})
        sp.anchors.push_back({p, p, p});
    } else {
      const float k = 0.5522847f;
      const float kx = rx * k, ky = ry * k;
      const auto add = [&](VectorPoint p, VectorPoint in, VectorPoint out_h) { sp.anchors.push_back({p, in, out_h}); };
      add({x + rx, y}, {x + rx - kx, y}, {x + rx, y});
      add({x + w - rx, y}, {x + w - rx, y}, {x + w - rx + kx, y});
      add({x + w, y + ry}, {x + w, y + ry - ky}, {x + w, y + ry});
      add({x + w, y + h - ry}, {x + w, y + h - ry}, {x + w, y + h - ry + ky});
      add({x + w - rx, y + h}, {x + w - rx + kx, y + h}, {x + w - rx, y + h});
      add({x + rx, y + h}, {x + rx, y + h}, {x + rx - kx, y + h});
      add({x, y + h - ry}, {x, y + h - ry + ky}, {x, y + h - ry});
      add({x, y + ry}, {x, y + ry}, {x, y + ry - ky});
    }
    out.push_back(std::move(sp));
  };
  const auto ellipse = [&](float cx, float cy, float rx, float ry) {
    if (auto sp = ellipse_subpath(cx, cy, rx, ry)) out.push_back(std::move(*sp));
  };
  const float diag = std::sqrt((vw * vw + vh * vh) / 2.0f);
  if (name == "path") {
    svg_parse_path_data(node.attribute("d").value(), out, commands);
  } else if (name == "rect") {
    const float w = len("width", vw), h = len("height", vh);
    if (!(w > 0) || !(h > 0)) return out;
    auto rx = svg_parse_length(node.attribute("rx").value(), vw);
    auto ry = svg_parse_length(node.attribute("ry").value(), vh);
    // A negative radius is invalid and counts as not given (auto).
    if (rx && *rx < 0) rx.reset();
    if (ry && *ry < 0) ry.reset();
    if (rx && !ry) ry = rx;
    if (ry && !rx) rx = ry;
    rect(len("x", vw), len("y", vh), w, h, std::min(rx.value_or(0.0f), w / 2), std::min(ry.value_or(0.0f), h / 2));
  } else if (name == "circle") {
    const float r = len("r", diag);
    ellipse(len("cx", vw), len("cy", vh), r, r);
  } else if (name == "ellipse") {
    auto rx = svg_parse_length(node.attribute("rx").value(), vw);
    auto ry = svg_parse_length(node.attribute("ry").value(), vh);
    // A negative radius is invalid and counts as not given (auto).
    if (rx && *rx < 0) rx.reset();
    if (ry && *ry < 0) ry.reset();
    if (rx && !ry) ry = rx;
    if (ry && !rx) rx = ry;
    ellipse(len("cx", vw), len("cy", vh), rx.value_or(0.0f), ry.value_or(0.0f));
  } else if (name == "line") {
    SubPath sp;
    const VectorPoint a{len("x1", vw), len("y1", vh)}, b{len("x2", vw), len("y2", vh)};
    sp.anchors = {{a, a, a}, {b, b, b}};
    out.push_back(std::move(sp));
  } else if (name == "polyline" || name == "polygon") {
    const std::string_view points = node.attribute("points").value();
    SubPath sp;
    std::size_t pos = 0;
    while (commands > 0) {
      const auto x = svg_read_number(points, pos);
      if (!x) break;
      const auto y = svg_read_number(points, pos);
      if (!y) break;
      --commands;
      sp.anchors.push_back({{*x, *y}, {*x, *y}, {*x, *y}});
    }
    sp.closed = name == "polygon";
    if (!sp.anchors.empty()) out.push_back(std::move(sp));
  }
  return out;
}

std::optional<std::array<float, 4>> geometry_bounds(const std::vector<SubPath>& geometry) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const SubPath& sp : geometry)
    for (const Anchor& a : sp.anchors)
      for (VectorPoint p : {a.pos, a.in_handle, a.out_handle}) {
        x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]);
        x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
      }
  if (!(x1 >= x0) || !(y1 >= y0)) return std::nullopt;
  return std::array<float, 4>{x0, y0, x1, y1};
}

// The mean of the transform's column lengths: the one width a stroke keeps under it.
float transform_scale(const VectorTransform& t) {
  return std::max((std::hypot(t[0], t[1]) + std::hypot(t[2], t[3])) / 2.0f, 0.000001f);
}

// The most a transform stretches any direction (its largest singular value).
float transform_stretch(const VectorTransform& t) {
  const double a = t[0], b = t[1], c = t[2], d = t[3];
  const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
  const double root = std::sqrt(std::max(sum * sum / 4 - det * det, 0.0));
  return float(std::max(std::sqrt(sum / 2 + root), 0.000001));
}

// A similarity keeps a stroke's shape; anything else can only be approximated by one width.
bool uniform_transform(const VectorTransform& t) {
  const float s1 = std::hypot(t[0], t[1]), s2 = std::hypot(t[2], t[3]);
  const float s = transform_scale(t);
  return std::fabs(s1 - s2) <= 0.0001f * s && std::fabs(t[0] * t[2] + t[1] * t[3]) <= 0.0001f * s1 * s2;
}

// The ratio of the transform's largest to its smallest stretch.
double transform_axis_ratio(const VectorTransform& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  const double t = a * a + b * b + c * c + d * d, det = std::fabs(a * d - b * c);
  const double root = std::sqrt(std::max(t * t - 4 * det * det, 0.0));
  return std::sqrt((t + root) / std::max(t - root, 1e-12));
}

VectorTransform viewbox_transform(const pugi::xml_node& node, float width, float height,
                                  std::optional<std::string_view> aspect = std::nullopt) {
  const std::string_view vb = node.attribute("viewBox").value();
  std::size_t pos = 0;
  float v[4];
  for (float& f : v) {
    auto n = svg_read_number(vb, pos);
    if (!n) return kIdentityTransform;
    f = *n;
  }
  if (!(v[2] > 0) || !(v[3] > 0)) return kIdentityTransform;
  const std::string_view par = svg_trim(aspect ? *aspect : std::string_view(node.attribute("preserveAspectRatio").value()));
  float sx = width / v[2], sy = height / v[3];
  float tx = -v[0] * sx, ty = -v[1] * sy;
  if (!par.starts_with("none")) {
    const bool slice = par.find("slice") != std::string_view::npos;
    const float s = slice ? std::max(sx, sy) : std::min(sx, sy);
    const std::string_view align = par.empty() ? "xMidYMid" : par.substr(0, std::min<std::size_t>(8, par.size()));
    const float fx = align.find("xMin") != std::string_view::npos ? 0.0f : align.find("xMax") != std::string_view::npos ? 1.0f : 0.5f;
    const float fy = align.find("YMin") != std::string_view::npos ? 0.0f : align.find("YMax") != std::string_view::npos ? 1.0f : 0.5f;
    sx = sy = s;
    tx = -v[0] * s + (width - v[2] * s) * fx;
    ty = -v[1] * s + (height - v[3] * s) * fy;
  }
  return {sx, 0, 0, sy, tx, ty};
}

std::optional<std::array<float, 2>> viewbox_size(const pugi::xml_node& node) {
  const std::string_view vb = node.attribute("viewBox").value();
  std::size_t pos = 0;
  float v[4];
  for (float& f : v) {
    auto n = svg_read_number(vb, pos);
    if (!n) return std::nullopt;
    f = *n;
  }
  if (!(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
  return std::array<float, 2>{v[2], v[3]};
}

// ---- paints ------------------------------------------------------------------------------

std::optional<VectorPaint> Reader::paint(const PaintSpec& spec, float opacity, const Style& s,
                                         const std::vector<SubPath>& geometry) {
  const auto solid = [&](std::array<std::uint8_t, 4> c) -> VectorPaint {
    SolidPaint p;
    p.rgba = {c[0], c[1], c[2], static_cast<std::uint8_t>(std::lround(c[3] * std::clamp(opacity, 0.0f, 1.0f)))};
    return p;
  };
  switch (spec.kind) {
    case PaintSpec::Kind::None: return std::nullopt;
    case PaintSpec::Kind::Color: return solid(spec.rgba);
    case PaintSpec::Kind::CurrentColor: return solid(s.color);
    case PaintSpec::Kind::ContextFill:
    case PaintSpec::Kind::ContextStroke: {
      // The paint of the element a marker or `use` draws for; nothing outside one.
      if (!context || context_depth > 4) return std::nullopt;
      const Style ctx = *context;
      const bool fill = spec.kind == PaintSpec::Kind::ContextFill;
      const PaintSpec& inner = fill ? ctx.fill : ctx.stroke;
      if (inner.kind == PaintSpec::Kind::ContextFill || inner.kind == PaintSpec::Kind::ContextStroke) return std::nullopt;
      ++context_depth;
      auto p = paint(inner, opacity * (fill ? ctx.fill_opacity : ctx.stroke_opacity), ctx, geometry);
      --context_depth;
      return p;
    }
    case PaintSpec::Kind::Url: break;
  }
  pugi::xml_node node = spec.id.empty() ? pugi::xml_node() : lookup(spec.id);
  const auto fallback = [&]() -> std::optional<VectorPaint> {
    if (spec.fallback_current) return solid(s.color);
    if (spec.fallback && (*spec.fallback)[3] != 0) return solid(*spec.fallback);
    return std::nullopt;
  };
  if (!node) return fallback();
  const std::string_view kind = local_name(node);
  if (kind == "pattern") {
    // A pattern sized by a box without area is no pattern: the fallback stands in.
    auto p = pattern(node, spec.id, opacity, geometry);
    if (!p && !error) {
      std::string_view units;
      for (const auto& n : href_chain(node, "pattern", [](const pugi::xml_node& c) { return local_name(c) == "pattern"; }))
        if (auto a = n.attribute("patternUnits")) {
          units = a.value();
          break;
        }
      const auto b = geometry_bounds(geometry);
      if (units != "userSpaceOnUse" && (!b || !((*b)[2] > (*b)[0]) || !((*b)[3] > (*b)[1]))) return fallback();
    }
    return p;
  }
  if (kind != "linearGradient" && kind != "radialGradient") return fallback();
  // Attributes and stops may come from the gradients this one refers to (a bounded chain).
  const std::vector<pugi::xml_node> chain = href_chain(node, "gradient", [](const pugi::xml_node& n) {
    return local_name(n) == "linearGradient" || local_name(n) == "radialGradient";
  });
  // The geometry attributes come only from gradients of the same kind; units, spread and
  // transform from any.
  const auto attr = [&](const char* name) -> std::string_view {
    const std::string_view n_name = name;
    const bool shared = n_name == "gradientUnits" || n_name == "spreadMethod" || n_name == "gradientTransform";
    for (const auto& n : chain)
      if (shared || local_name(n) == kind)
        if (auto a = n.attribute(name)) return a.value();
    return {};
  };
  std::vector<ToolGradientStop> stops;
  for (const auto& n : chain) {
    bool any = false;
    for (pugi::xml_node stop : n.children()) {
      if (local_name(stop) != "stop") continue;
      any = true;
      if (!spend_element()) return std::nullopt;
      // currentColor and inherited stop colours come from the gradient's own ancestors.
      Style st = computed(stop, style_in_place(n));
      std::string_view off = svg_trim(stop.attribute("offset").value());
      float offset = 0;
      if (!off.empty()) {
        std::size_t pos = 0;
        offset = svg_read_number(off, pos).value_or(0.0f);
        // A number or a percentage; anything else (a length with a unit) is no offset.
        const std::string_view unit = svg_trim(off.substr(pos));
        if (unit == "%") offset /= 100.0f;
        else if (!unit.empty()) offset = 0;
      }
      offset = std::clamp(offset, 0.0f, 1.0f);
      if (!stops.empty()) offset = std::max(offset, stops.back().pos);
      ToolGradientStop g;
      g.pos = offset;
      g.color = {st.stop_color[0], st.stop_color[1], st.stop_color[2]};
      g.alpha = static_cast<std::uint8_t>(std::lround(st.stop_color[3] * st.stop_opacity * std::clamp(opacity, 0.0f, 1.0f)));
      stops.push_back(g);
      if (stops.size() > 4096) break;
    }
    if (any) break;
  }
  if (stops.empty()) return std::nullopt;
  if (stops.size() == 1) {
    SolidPaint p;
    p.rgba = {stops[0].color[0], stops[0].color[1], stops[0].color[2], stops[0].alpha};
    return p;
  }
  if (stops.size() > kGradientStopsMax) {
    // The model holds sixteen stops: keep both ends and spread the rest evenly.
    std::vector<ToolGradientStop> kept;
    for (std::size_t i = 0; i < kGradientStopsMax; ++i)
      kept.push_back(stops[i * (stops.size() - 1) / (kGradientStopsMax - 1)]);
    stops = std::move(kept);
  }
  const bool bbox_units = attr("gradientUnits") != "userSpaceOnUse";
  VectorTransform units = kIdentityTransform;
  float pw = viewport_w, ph = viewport_h;
  if (bbox_units) {
    const auto b = geometry_bounds(geometry);
    // A box without area holds no gradient: the paint's fallback stands in.
    if (!b || (*b)[2] - (*b)[0] <= 0 || (*b)[3] - (*b)[1] <= 0) return fallback();
    units = {(*b)[2] - (*b)[0], 0, 0, (*b)[3] - (*b)[1], (*b)[0], (*b)[1]};
    pw = ph = 1;
  }
  const auto coord = [&](const char* name, float fallback_value, float percent_of) {
    const std::string_view v = attr(name);
    if (v.empty()) return fallback_value;
    return svg_parse_length(v, percent_of * 100.0f / 100.0f).value_or(fallback_value);
  };
  const VectorTransform gradient_transform = svg_parse_transform(attr("gradientTransform")).value_or(kIdentityTransform);
  GradientPaint g;
  g.ramp.stops = std::move(stops);
  g.ramp.shape = kind == "radialGradient" ? ToolGradientShape::Radial : ToolGradientShape::Linear;
  const std::string_view spread = attr("spreadMethod");
  g.spread = spread == "reflect" ? GradientSpread::Reflect : spread == "repeat" ? GradientSpread::Repeat : GradientSpread::Pad;
  VectorTransform unit_map;
  if (kind == "linearGradient") {
    const float x1 = coord("x1", 0, pw), y1 = coord("y1", 0, ph), x2 = coord("x2", pw, pw), y2 = coord("y2", 0, ph);
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) {
      SolidPaint p;
      const auto& last = g.ramp.stops.back();
      p.rgba = {last.color[0], last.color[1], last.color[2], last.alpha};
      return p;
    }
    g.kind = GradientPaintKind::Linear;
    unit_map = {dx, dy, -dy, dx, x1, y1};
  } else {
    const float diag = std::sqrt((pw * pw + ph * ph) / 2.0f);
    const float cx = coord("cx", 0.5f * pw, pw), cy = coord("cy", 0.5f * ph, ph), r = coord("r", 0.5f * diag, diag);
    const float fx = coord("fx", cx, pw), fy = coord("fy", cy, ph);
    if (!(r > 0)) {
      SolidPaint p;
      const auto& last = g.ramp.stops.back();
      p.rgba = {last.color[0], last.color[1], last.color[2], last.alpha};
      return p;
    }
    g.kind = GradientPaintKind::Radial;
    unit_map = {r, 0, 0, r, cx, cy};
    // The ramp starts on the focal circle; one as large as the gradient itself is kept just
    // inside it, where the ramp still has a length.
    if (const float fr = coord("fr", 0, diag); fr > 0) g.focal_radius = clamped_focal_radius(fr / r);
    g.focal = {(fx - cx) / r, (fy - cy) / r};
    const float f = std::hypot(g.focal[0], g.focal[1]);
    if (f > 0.999f) g.focal = {g.focal[0] * 0.999f / f, g.focal[1] * 0.999f / f};
  }
  const VectorTransform m = compose_transforms(units, compose_transforms(gradient_transform, unit_map));
  for (float v : m)
    if (!std::isfinite(v)) return std::nullopt;
  g.xform = {m[0], m[1], m[2], m[3], m[4], m[5]};
  return g;
}

std::vector<std::uint8_t> svg_picture_bytes(const SvgFilterPicture& picture, bool linear);

namespace {

// True when a tile of these items needs compositing the tile drawer does not do (it draws
// each object's rows flat, without tiles of its own): opacity or blending of a group or an
// object, or a pattern painted inside the pattern.
bool tile_needs_compositing(const std::vector<SvgItem>& items) {
  for (const SvgItem& item : items) {
    if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
      if (o->opacity < 1 || o->blend != BlendMode::Normal) return true;
      for (const AppearanceItem& row : o->rows)
        if (std::holds_alternative<PatternPaint>(row.paint)) return true;
    } else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) {
      if (g->opacity < 1 || g->blend != BlendMode::Normal || tile_needs_compositing(g->children)) return true;
    }
  }
  return false;
}

}  // namespace

std::array<float, 2> transform_origin_point(std::string_view text, float vw, float vh);

// A transform turned about its transform-origin, measured in the nearest viewport.
VectorTransform Reader::about_origin(const VectorTransform& t, std::string_view origin_text) const {
  if (origin_text.empty() || t == kIdentityTransform) return t;
  const auto o = transform_origin_point(origin_text, viewport_w, viewport_h);
  return compose_transforms(VectorTransform{1, 0, 0, 1, o[0], o[1]},
                            compose_transforms(t, VectorTransform{1, 0, 0, 1, -o[0], -o[1]}));
}

std::optional<VectorPaint> Reader::pattern(const pugi::xml_node& node, const std::string& id, float opacity,
                                           const std::vector<SubPath>& geometry) {
  // Attributes and content may come from the patterns this one refers to (a bounded chain).
  const std::vector<pugi::xml_node> chain =
      href_chain(node, "pattern", [](const pugi::xml_node& n) { return local_name(n) == "pattern"; });
  const auto attr = [&](const char* name) -> std::string_view {
    for (const auto& n : chain)
      if (auto a = n.attribute(name)) return a.value();
    return {};
  };
  pugi::xml_node content = node;
  for (const auto& n : chain)
    if (std::any_of(n.children().begin(), n.children().end(),
                    [](const pugi::xml_node& c) { return c.type() == pugi::node_element; })) {
      content = n;
      break;
    }
  // A pattern drawn inside its own content has nothing to draw.
  if (std::find(patterns_open.begin(), patterns_open.end(), content.internal_object()) != patterns_open.end()) {
    note_reference(counts.cyclic_references, fmt::format("pattern #{}", id));
    return std::nullopt;
  }
  const auto bounds = geometry_bounds(geometry);
  const bool bbox_units = attr("patternUnits") != "userSpaceOnUse";
  const bool bbox_content = attr("patternContentUnits") == "objectBoundingBox";
  float x, y, w, h;
  if (bbox_units) {
    x = svg_parse_length(attr("x"), 1).value_or(0.0f), y = svg_parse_length(attr("y"), 1).value_or(0.0f);
    w = svg_parse_length(attr("width"), 1).value_or(0.0f), h = svg_parse_length(attr("height"), 1).value_or(0.0f);
    if (!bounds) return std::nullopt;
    const float bw = (*bounds)[2] - (*bounds)[0], bh = (*bounds)[3] - (*bounds)[1];
    x = (*bounds)[0] + x * bw, y = (*bounds)[1] + y * bh, w *= bw, h *= bh;
  } else {
    x = svg_parse_length(attr("x"), viewport_w).value_or(0.0f), y = svg_parse_length(attr("y"), viewport_h).value_or(0.0f);
    w = svg_parse_length(attr("width"), viewport_w).value_or(0.0f);
    h = svg_parse_length(attr("height"), viewport_h).value_or(0.0f);
  }
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  // The content's space inside the tile: a viewBox maps onto the tile, else bounding-box
  // content units scale by the box; both are placed at the tile's corner.
  VectorTransform place{1, 0, 0, 1, x, y};
  pugi::xml_node vb_node;
  for (const auto& n : chain)
    if (n.attribute("viewBox")) {
      vb_node = n;
      break;
    }
  if (vb_node && viewbox_size(vb_node)) {
    place = compose_transforms(place, viewbox_transform(vb_node, w, h, attr("preserveAspectRatio")));
  } else if (bbox_content) {
    if (!bounds || !((*bounds)[2] > (*bounds)[0]) || !((*bounds)[3] > (*bounds)[1])) return std::nullopt;
    place = compose_transforms(place, VectorTransform{(*bounds)[2] - (*bounds)[0], 0, 0, (*bounds)[3] - (*bounds)[1], 0, 0});
  }
  // A tile is drawn one pixel per unit of its size: the tile is kept at the canvas's scale
  // (within the tile size limit) and the paint's placement shrinks it back.
  const VectorTransform pattern_transform =
      about_origin(svg_parse_transform(attr("patternTransform")).value_or(kIdentityTransform), style_in_place(node).transform_origin);
  // A transform that flattens the tile leaves nothing to paint (not a grey stand-in).
  if (!(std::fabs(double(pattern_transform[0]) * pattern_transform[3] - double(pattern_transform[1]) * pattern_transform[2]) >
        1e-12))
    return std::nullopt;
  // Pixels enough for the direction the canvas and the pattern's transform stretch most.
  float k = std::clamp(paint_scale * transform_stretch(pattern_transform), 1.0f / 64, 64.0f);
  k = std::min(k, 2048.0f / std::max(w, h));
  if (!(k > 0) || !std::isfinite(k)) k = 1;
  place = compose_transforms(VectorTransform{k, 0, 0, k, 0, 0}, place);
  for (float v : place)
    if (!std::isfinite(v)) return std::nullopt;
  const std::string key = fmt::format("{}|{}", id, fmt::join(place, ","));
  std::optional<std::size_t> index;
  for (const auto& [cached, i] : pattern_cache)
    if (cached == key) index = i;
  if (!index) {
    if (!enter_reference(content, "pattern")) return std::nullopt;
    patterns_open.push_back(content.internal_object());
    std::vector<SvgItem> items;
    const Style base;
    const Style ps = computed(content, base);
    const float saved_w = viewport_w, saved_h = viewport_h;
    if (vb_node) {
      if (auto vb = viewbox_size(vb_node)) viewport_w = (*vb)[0], viewport_h = (*vb)[1];
    }
    std::vector<SvgImage> pictures;
    for (pugi::xml_node child : content.children()) {
      for (SvgItem& item : element(child, ps, place, 1)) {
        if (auto* image = std::get_if<SvgImage>(&item.payload)) {
          // A symbol holds vector artwork only: the pixels are kept beside it, in the tile's
          // space, for the elements the pattern paints to be drawn as pixels.
          pictures.push_back(std::move(*image));
          continue;
        }
        if (item.kind == SvgItemKind::FolderGroup) item.kind = SvgItemKind::VectorGroup;
        if (auto* o = std::get_if<SvgObject>(&item.payload)) o->transform = compose_transforms(place, o->transform);
        else if (auto* g = std::get_if<SvgGroup>(&item.payload)) g->transform = compose_transforms(place, g->transform);
        items.push_back(std::move(item));
      }
    }
    viewport_w = saved_w, viewport_h = saved_h;
    // Content the tile drawer would draw flat is drawn here into one picture of the whole
    // tile, and the elements this pattern paints come in as pixels.
    if (!items.empty() && tile_needs_compositing(items)) {
      const std::int64_t left = std::llround(x * k), top = std::llround(y * k);
      const std::array<std::int64_t, 4> region{left, top, left + std::int64_t(std::ceil(w * k)),
                                               top + std::int64_t(std::ceil(h * k))};
      SvgFilterPicture drawn;
      if (auto picture = rasterize(items, kIdentityTransform, region, &drawn)) {
        picture->pixels = svg_picture_bytes(drawn, true);
        image_bytes += picture->pixels.size();
        pictures.push_back(std::move(*picture));
        items.clear();
      }
    }
    patterns_open.pop_back();
    leave_reference();
    if (items.empty() && pictures.empty()) {
      ++counts.empty_pattern_fills;
      return std::nullopt;
    }
    index = patterns.size();
    if (!pictures.empty()) pattern_pictures.emplace(*index, std::move(pictures));
    patterns.push_back({id.empty() ? fmt::format("Pattern {}", *index + 1) : id, std::move(items)});
    pattern_cache.emplace_back(key, *index);
  }
  const VectorTransform t = compose_transforms(pattern_transform, VectorTransform{1 / k, 0, 0, 1 / k, 0, 0});
  PatternPaint paint;
  paint.symbol = *index;
  paint.origin = {x * k, y * k};
  paint.size = {w * k, h * k};
  paint.xform = {t[0], t[1], t[2], t[3], t[4], t[5]};
  paint.opacity = std::clamp(opacity, 0.0f, 1.0f);
  return paint;
}

// ---- shapes --------------------------------------------------------------------------------

bool has_image(const std::vector<SvgItem>& items);

VectorTransform invert_transform(const VectorTransform& m) {
  const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return kIdentityTransform;
  const double a = m[3] / det, b = -m[1] / det, c = -m[2] / det, d = m[0] / det;
  return {float(a), float(b), float(c), float(d), float(-(a * m[4] + c * m[5])), float(-(b * m[4] + d * m[5]))};
}

std::vector<SubPath> moved_subpaths(const std::vector<SubPath>& subpaths, const VectorTransform& t) {
  std::vector<SubPath> out = subpaths;
  for (SubPath& sp : out)
    for (Anchor& a : sp.anchors) {
      a.pos = apply_transform(t, a.pos);
      a.in_handle = apply_transform(t, a.in_handle);
      a.out_handle = apply_transform(t, a.out_handle);
    }
  return out;
}

// Every path object below `items`, with its geometry in the items' space and its fill rule.
// Given the items' space to canvas pixels, a group's own clip path narrows its geometry (the
// shapes below it united, then intersected with the clip, in canvas pixels and brought back).
void collect_geometry(const std::vector<SvgItem>& items, const VectorTransform& parent,
                      std::vector<std::pair<std::vector<SubPath>, std::uint8_t>>& out,
                      const VectorTransform* to_canvas = nullptr) {
  for (const SvgItem& item : items) {
    if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
      const std::uint8_t rule = o->rows.empty() ? 0 : o->rows.front().fill_rule;
      out.emplace_back(moved_subpaths(o->subpaths, compose_transforms(parent, o->transform)), rule);
    } else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) {
      const VectorTransform inner = compose_transforms(parent, g->transform);
      if (!to_canvas || !g->clip || g->clip_kind != SvgGroupClip::ClipPath || g->clip->rows.empty()) {
        collect_geometry(g->children, inner, out, to_canvas);
        continue;
      }
      std::vector<std::pair<std::vector<SubPath>, std::uint8_t>> part;
      collect_geometry(g->children, inner, part, to_canvas);
      if (part.empty()) continue;
      std::vector<BooleanOperand> united;
      for (const auto& [subpaths, rule] : part)
        united.push_back({paths_to_overlay_contours(subpaths, *to_canvas), rule ? FillRule::EvenOdd : FillRule::NonZero});
      const BooleanOperand ops[] = {
          united.size() == 1 ? united[0] : BooleanOperand{flatten_shapes(combine_paths_boolean(united, 0)), FillRule::NonZero},
          {paths_to_overlay_contours(moved_subpaths(g->clip->subpaths, compose_transforms(inner, g->clip->transform)),
                                     *to_canvas),
           g->clip->rows.front().fill_rule ? FillRule::EvenOdd : FillRule::NonZero}};
      std::vector<SubPath> narrowed = moved_subpaths(rings_to_subpaths(flatten_shapes(combine_paths_boolean(ops, 3))),
                                                     invert_transform(*to_canvas));
      if (!narrowed.empty()) out.emplace_back(std::move(narrowed), 0);
    }
  }
}

// The sub-paths of every path object below `items`, in one list in the items' space.
std::vector<SubPath> all_geometry(const std::vector<SvgItem>& items, const VectorTransform& parent) {
  std::vector<std::pair<std::vector<SubPath>, std::uint8_t>> shapes;
  collect_geometry(items, parent, shapes);
  std::vector<SubPath> all;
  for (auto& [subpaths, rule] : shapes)
    for (SubPath& sp : subpaths) all.push_back(std::move(sp));
  return all;
}

Reader::ClipResult Reader::clip_shape(const std::string& id, bool mask, const VectorTransform& element_ctm,
                                      const std::vector<SubPath>* bbox_of) {
  ClipResult result;
  pugi::xml_node node = lookup(id);
  // A reference to nothing usable leaves the element unclipped.
  if (!node || local_name(node) != (mask ? "mask" : "clipPath")) return result;
  // One already being converted, or past the chain's limit, is left out with its own note.
  if (!enter_reference(node, mask ? "mask" : "clip path")) {
    result.refused = true;
    return result;
  }
  struct Leave {
    Reader& r;
    ~Leave() { r.leave_reference(); }
  } leave{*this};
  const std::string_view units = mask ? node.attribute("maskContentUnits").value() : node.attribute("clipPathUnits").value();
  VectorTransform t = about_origin(svg_parse_transform(node.attribute("transform").value()).value_or(kIdentityTransform),
                                   style_in_place(node).transform_origin);
  if (units == "objectBoundingBox") {
    const auto b = bbox_of ? geometry_bounds(*bbox_of) : std::nullopt;
    if (!b || !((*b)[2] > (*b)[0]) || !((*b)[3] > (*b)[1])) {
      result.empty = true;  // a box without area clips everything away
      return result;
    }
    t = compose_transforms(t, VectorTransform{(*b)[2] - (*b)[0], 0, 0, (*b)[3] - (*b)[1], (*b)[0], (*b)[1]});
  }
  // Its content inherits from the clip path's or mask's own ancestors, not from what it clips.
  const Style cs = style_in_place(node);
  // The children as artwork: hidden and undisplayed ones drop out on the way, text comes as
  // its glyphs and `use` as what it shows.
  const bool was_clip = in_clip;
  in_clip = !mask;
  std::vector<SvgItem> items;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = local_name(child);
    if (!mask && (name == "g" || name == "svg" || name == "switch" || name == "a" || name == "image")) continue;
    if (!mask && name == "use") {
      // A use inside a clip path shows a shape or a text only, never a group or a symbol.
      std::string_view href = child.attribute("xlink:href").value();
      if (href.empty()) href = child.attribute("href").value();
      const pugi::xml_node target = href.starts_with("#") ? lookup(std::string(href.substr(1))) : pugi::xml_node();
      const std::string_view target_name = target ? local_name(target) : std::string_view();
      if (!kShapeNames.contains(target_name) && target_name != "text") continue;
    }
    for (SvgItem& item : element(child, cs, compose_transforms(element_ctm, t), 1)) items.push_back(std::move(item));
  }
  in_clip = was_clip;
  if (error) return result;
  if (mask && !cs.mask.empty() && !items.empty()) {
    // A mask of the mask's own masks its content, measured in the masked element's space.
    Style outer;
    outer.mask = cs.mask;
    if (!apply_clips(items, outer, invert_transform(t), element_ctm, bbox_of ? *bbox_of : std::vector<SubPath>{}, "Mask") ||
        error) {
      result.empty = !error;
      return result;
    }
  }
  if (mask) {
    // One shape with one fill becomes the mask object; more is drawn as pixels.
    result.alpha = std::string_view(node.attribute("mask-type").value()) == "alpha" ||
                   std::string_view(node.attribute("style").value()).find("mask-type:alpha") != std::string_view::npos;
    const bool one = items.size() == 1 && items[0].kind == SvgItemKind::Path &&
                     std::get<SvgObject>(items[0].payload).rows.size() == 1 &&
                     std::get<SvgObject>(items[0].payload).rows[0].kind == AppearanceRowKind::Fill &&
                     std::get<SvgObject>(items[0].payload).opacity == 1.0f && !result.alpha;
    // The mask region: a tenth of the bounding box beyond it on every side unless the mask
    // says otherwise.
    {
      const auto b = bbox_of ? geometry_bounds(*bbox_of) : std::nullopt;
      const float bx = b ? (*b)[0] : 0, by = b ? (*b)[1] : 0, bw = b ? (*b)[2] - bx : 0, bh = b ? (*b)[3] - by : 0;
      const bool bbox_region = std::string_view(node.attribute("maskUnits").value()) != "userSpaceOnUse";
      const auto value = [&](const char* attr, float fallback, float origin, float extent, float of) {
        const std::string_view v = node.attribute(attr).value();
        if (bbox_region) return origin + (v.empty() ? fallback : svg_parse_length(v, 1).value_or(fallback)) * extent;
        // In user space the defaults are fractions of the viewport.
        return v.empty() ? fallback * of : svg_parse_length(v, of).value_or(fallback * of);
      };
      const float rx = value("x", -0.1f, bx, bw, viewport_w), ry = value("y", -0.1f, by, bh, viewport_h);
      result.region = {rx, ry, rx + value("width", 1.2f, 0, bw, viewport_w), ry + value("height", 1.2f, 0, bh, viewport_h)};
      if (!(result.region[2] > result.region[0]) || !(result.region[3] > result.region[1])) {
        result.empty = true;
        return result;
      }
    }
    const auto inside_region = [&](const SvgItem& item) {
      std::vector<std::pair<std::vector<SubPath>, std::uint8_t>> geometry;
      std::vector<SvgItem> one_item{item};
      collect_geometry(one_item, t, geometry);
      for (const auto& [subpaths, rule] : geometry)
        if (auto b = geometry_bounds(subpaths); b && ((*b)[0] < result.region[0] || (*b)[1] < result.region[1] ||
                                                     (*b)[2] > result.region[2] || (*b)[3] > result.region[3]))
          return false;
      return true;
    };
    if (!one || !inside_region(items[0])) {
      result.empty = items.empty();
      result.mask_items = std::move(items);
      result.space = t;
      return result;
    }
    SvgObject object = std::move(std::get<SvgObject>(items[0].payload));
    object.name = "Mask";
    object.transform = compose_transforms(t, object.transform);
    result.object = std::move(object);
    return result;
  }
  std::vector<std::pair<std::vector<SubPath>, std::uint8_t>> shapes;
  collect_geometry(items, t, shapes, &element_ctm);
  std::vector<SubPath> geometry;
  std::uint8_t rule = 0;
  if (shapes.size() == 1) {
    geometry = std::move(shapes[0].first);
    rule = shapes[0].second;
  } else if (shapes.size() > 1) {
    // Several shapes clip to their union, worked out in canvas pixels and brought back.
    std::vector<BooleanOperand> operands;
    for (const auto& [subpaths, r] : shapes)
      operands.push_back({paths_to_overlay_contours(subpaths, element_ctm), r ? FillRule::EvenOdd : FillRule::NonZero});
    geometry = moved_subpaths(rings_to_subpaths(flatten_shapes(combine_paths_boolean(operands, 0))),
                              invert_transform(element_ctm));
  }
  // A clip path of its own narrows this one.
  const std::string nested = url_id(node.attribute("clip-path").value());
  if (!nested.empty() && !geometry.empty()) {
    ClipResult outer = clip_shape(nested, false, element_ctm, bbox_of);
    if (outer.empty) {
      geometry.clear();
    } else if (outer.object) {
      const std::vector<SubPath> other = moved_subpaths(outer.object->subpaths, outer.object->transform);
      const BooleanOperand ops[] = {
          {paths_to_overlay_contours(geometry, element_ctm), rule ? FillRule::EvenOdd : FillRule::NonZero},
          {paths_to_overlay_contours(other, element_ctm),
           outer.object->rows.front().fill_rule ? FillRule::EvenOdd : FillRule::NonZero}};
      geometry = moved_subpaths(rings_to_subpaths(flatten_shapes(combine_paths_boolean(ops, 3))),
                                invert_transform(element_ctm));
      rule = 0;
    }
  }
  if (geometry.empty()) {
    result.empty = true;
    return result;
  }
  SvgObject object;
  object.name = "Clip";
  object.subpaths = std::move(geometry);
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  row.fill_rule = rule;
  object.rows.push_back(std::move(row));
  result.object = std::move(object);
  return result;
}

// The fill and stroke rows of a shape in paint order; false when it paints nothing.
bool Reader::add_paint_rows(SvgObject& object, const Style& s, const VectorTransform& ctm) {
  paint_scale = transform_stretch(ctm);
  if (in_clip) {
    AppearanceItem row;
    row.kind = AppearanceRowKind::Fill;
    row.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
    row.fill_rule = s.clip_rule;
    object.rows.push_back(std::move(row));
    return true;
  }
  if (auto fill = paint(s.fill, s.fill_opacity, s, object.subpaths)) {
    AppearanceItem row;
    row.kind = AppearanceRowKind::Fill;
    row.paint = std::move(*fill);
    row.fill_rule = s.fill_rule;
    object.rows.push_back(std::move(row));
  }
  // Dashes all of no length with butt caps draw nothing (a pattern of no length at all is a
  // solid line).
  bool dashes_empty = false;
  if (!s.dash.empty() && s.cap == 0) {
    float total = 0;
    dashes_empty = true;
    for (std::size_t i = 0; i < s.dash.size() * 2; ++i) {
      const float d = s.dash[i % s.dash.size()];
      total += d;
      if (i % 2 == 0 && d > 0) dashes_empty = false;
    }
    dashes_empty = dashes_empty && total > 0;
  }
  if (s.stroke_width > 0 && !dashes_empty)
    if (auto stroke = paint(s.stroke, s.stroke_opacity, s, object.subpaths)) {
      // Strokes are drawn in canvas space, so the width carries the transform's scale; a
      // skewed or unevenly scaled stroke takes the average scale.
      const float scale = s.non_scaling_stroke ? 1.0f : transform_scale(ctm);
      AppearanceItem row;
      row.kind = AppearanceRowKind::Stroke;
      row.paint = std::move(*stroke);
      row.width = s.stroke_width * scale;
      row.cap = s.cap;
      row.join = s.join;
      row.miter_limit = s.miter;
      for (float d : s.dash) row.dash.push_back(d * scale);
      row.dash_offset = s.dash_offset * scale;
      // paint-order: stroke puts the stroke under the fill.
      object.rows.insert(s.stroke_first ? object.rows.begin() : object.rows.end(), std::move(row));
    }
  return !object.rows.empty();
}

std::optional<SvgItem> Reader::shape(const pugi::xml_node& node, std::string_view name, const Style& s,
                                     const VectorTransform& own, const VectorTransform& ctm) {
  SvgObject object;
  object.subpaths = shape_geometry(node, name, commands_left, viewport_w, viewport_h);
  if (commands_left == 0) {
    fail(fmt::format("the SVG did not parse: its path data holds more than {} commands", kSvgPathCommandsMax));
    return std::nullopt;
  }
  if (object.subpaths.empty() || !s.visible) return std::nullopt;
  const char* id = node.attribute("id").value();
  object.name = *id ? id : "Path";
  object.transform = own;
  object.opacity = s.opacity;
  object.blend = s.blend;
  if (!add_paint_rows(object, s, ctm)) {
    // An unpainted shape still gives its filter a region to work in.
    if (filtering.empty() || filtering.back() != node.internal_object()) return std::nullopt;
    AppearanceItem row;
    row.kind = AppearanceRowKind::Fill;
    row.paint = SolidPaint{{0, 0, 0, 0}, std::nullopt, 1.0f};
    object.rows.push_back(std::move(row));
  }
  // Markers stand on the vertices of the shape as drawn before any dash opens it; a basic
  // shape's are those of its equivalent path (corners and arc ends, a circle's four quarters).
  const std::vector<SubPath> marker_geometry = object.subpaths;
  // A dashed closed outline runs its pattern from the start point, where the renderer would
  // fit whole cycles to it: with butt caps the outline is opened there, which draws the same
  // dashes with the pattern as the file gives it.
  if (!s.dash.empty() && s.cap == 0 && !in_clip &&
      std::any_of(object.rows.begin(), object.rows.end(), [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; }))
    for (SubPath& sp : object.subpaths) {
      if (!sp.closed || sp.anchors.size() < 2) continue;
      Anchor end = sp.anchors.front();
      end.out_handle = end.pos;
      sp.anchors.front().in_handle = sp.anchors.front().pos;
      sp.anchors.push_back(end);
      sp.closed = false;
    }
  const std::string object_name = object.name;
  const std::vector<SubPath> own_geometry = object.subpaths;
  SvgItem item = outline_uneven_stroke(std::move(object), *id != 0, s, ctm);
  vector_objects += item.kind == SvgItemKind::VectorGroup ? 2 : 1;
  // An own clip path or mask wraps the object in a group that carries it.
  std::vector<SvgItem> items;
  items.push_back(std::move(item));
  if (!in_clip && (!s.marker_start.empty() || !s.marker_mid.empty() || !s.marker_end.empty())) {
    std::vector<std::vector<std::uint8_t>> inside_arcs;
    if (name == "path") {
      // Read once more for where its arcs were divided (the first reading spent the budget).
      std::vector<SubPath> again;
      std::uint64_t budget = kSvgPathCommandsMax;
      svg_parse_path_data(node.attribute("d").value(), again, budget, &inside_arcs);
    }
    std::vector<SvgItem> drawn = markers(marker_geometry, s, own, ctm, 1, &inside_arcs);
    if (error) return std::nullopt;
    if (!drawn.empty()) {
      // The element's opacity and blend go on a group so the shape and its markers blend as one.
      SvgGroup group;
      group.name = object_name;
      SvgItem& shape_item = items.front();
      if (auto* o = std::get_if<SvgObject>(&shape_item.payload)) {
        group.opacity = o->opacity, group.blend = o->blend;
        o->opacity = 1, o->blend = BlendMode::Normal;
      } else if (auto* g = std::get_if<SvgGroup>(&shape_item.payload)) {
        group.opacity = g->opacity, group.blend = g->blend;
        g->opacity = 1, g->blend = BlendMode::Normal;
      }
      // Markers painted under the fill or the stroke split the shape into what goes under
      // them and what goes over them.
      std::vector<SvgItem> over;
      if (s.markers_after < 2)
        if (auto* o = std::get_if<SvgObject>(&shape_item.payload)) {
          const AppearanceRowKind first = s.stroke_first ? AppearanceRowKind::Stroke : AppearanceRowKind::Fill;
          SvgObject upper;
          upper.name = o->name, upper.transform = o->transform, upper.subpaths = o->subpaths;
          for (AppearanceItem& row : o->rows)
            if (s.markers_after == 0 || row.kind != first) upper.rows.push_back(std::move(row));
          std::erase_if(o->rows, [&](const AppearanceItem& row) { return s.markers_after == 0 || row.kind != first; });
          if (!upper.rows.empty()) over.push_back(SvgItem{shape_item.kind, std::move(upper)});
          if (o->rows.empty()) items.clear();
        }
      group.children = std::move(items);
      for (SvgItem& m : drawn) group.children.push_back(std::move(m));
      for (SvgItem& m : over) group.children.push_back(std::move(m));
      items.clear();
      items.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
    }
  }
  if (!in_clip && paints_pictures(items))
    return patterned_pixels(std::move(items), s, compose_transforms(ctm, invert_transform(own)), own_geometry);
  if (!apply_clips(items, s, own, ctm, own_geometry, object_name) || items.empty()) return std::nullopt;
  return std::move(items.front());
}

bool Reader::paints_pictures(const std::vector<SvgItem>& items) const {
  for (const SvgItem& item : items) {
    if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
      for (const AppearanceItem& row : o->rows)
        if (const auto* p = std::get_if<PatternPaint>(&row.paint); p && pattern_pictures.contains(std::size_t(p->symbol)))
          return true;
    } else if (const auto* g = std::get_if<SvgGroup>(&item.payload); g && paints_pictures(g->children)) {
      return true;
    }
  }
  return false;
}

SvgObject rect_clip(float x, float y, float w, float h);

namespace {

struct MarkerVertex {
  VectorPoint at;
  std::optional<std::array<float, 2>> in, out;  // directions arriving and leaving
};

std::optional<std::array<float, 2>> marker_direction(std::initializer_list<std::array<float, 2>> candidates) {
  for (const auto& d : candidates)
    if (std::fabs(d[0]) > 1e-6f || std::fabs(d[1]) > 1e-6f) return d;
  return std::nullopt;
}

std::array<float, 2> marker_delta(VectorPoint a, VectorPoint b) { return {b[0] - a[0], b[1] - a[1]}; }

// The vertices of the path data with the directions of the segments that meet there; a
// closed sub-path ends with a vertex back at its start.
std::vector<MarkerVertex> marker_vertices(const std::vector<SubPath>& geometry,
                                          const std::vector<std::vector<std::uint8_t>>* inside_arcs) {
  std::vector<MarkerVertex> out;
  for (std::size_t path = 0; path < geometry.size(); ++path) {
    const SubPath& sp = geometry[path];
    const std::size_t n = sp.anchors.size();
    if (n == 0) continue;
    // Anchors an arc was divided at are no vertices.
    const std::vector<std::uint8_t>* inside =
        inside_arcs && path < inside_arcs->size() && (*inside_arcs)[path].size() == n ? &(*inside_arcs)[path] : nullptr;
    const auto seg_start = [&](std::size_t i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      return marker_direction({marker_delta(a.pos, a.out_handle), marker_delta(a.pos, b.in_handle), marker_delta(a.pos, b.pos)});
    };
    const auto seg_end = [&](std::size_t i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      return marker_direction({marker_delta(b.in_handle, b.pos), marker_delta(a.out_handle, b.pos), marker_delta(a.pos, b.pos)});
    };
    const std::size_t segments = sp.closed ? n : n - 1;
    // A zero-length segment takes its directions from the segments around it: its start the
    // next segment's that has one (else the previous end), its end the other way round.
    using Direction = std::optional<std::array<float, 2>>;
    std::vector<Direction> own_starts(segments), own_ends(segments);
    for (std::size_t i = 0; i < segments; ++i) own_starts[i] = seg_start(i), own_ends[i] = seg_end(i);
    std::vector<Direction> starts = own_starts, ends = own_ends;
    for (std::size_t i = 0; i < segments; ++i) {
      for (std::size_t j = i + 1; j < segments && !starts[i]; ++j) starts[i] = own_starts[j];
      for (std::size_t j = i; j-- > 0 && !starts[i];) starts[i] = own_ends[j];
      for (std::size_t j = i; j-- > 0 && !ends[i];) ends[i] = own_ends[j];
      for (std::size_t j = i + 1; j < segments && !ends[i]; ++j) ends[i] = own_starts[j];
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (inside && (*inside)[i]) continue;
      MarkerVertex v;
      v.at = sp.anchors[i].pos;
      if (i > 0) v.in = ends[i - 1];
      else if (sp.closed && n > 1) v.in = ends[n - 1];
      if (i < segments) v.out = starts[i];
      out.push_back(v);
    }
    if (sp.closed && n > 1) {
      MarkerVertex v;
      v.at = sp.anchors[0].pos;
      v.in = ends[n - 1];
      v.out = starts[0];
      out.push_back(v);
    }
  }
  return out;
}

float marker_angle(const MarkerVertex& v) {
  const auto angle = [](const std::array<float, 2>& d) { return std::atan2(d[1], d[0]); };
  if (v.in && v.out) {
    const float a = angle(*v.in), b = angle(*v.out);
    float diff = b - a;
    while (diff > std::numbers::pi_v<float>) diff -= 2 * std::numbers::pi_v<float>;
    while (diff < -std::numbers::pi_v<float>) diff += 2 * std::numbers::pi_v<float>;
    return a + diff / 2;
  }
  if (v.in) return angle(*v.in);
  if (v.out) return angle(*v.out);
  return 0;
}

}  // namespace

// The markers on the vertices of a shape, as groups in the shape's parent space: each marker's
// content placed at its reference point, turned by its orientation, scaled by the stroke
// width, clipped to its viewport.
std::vector<SvgItem> Reader::markers(const std::vector<SubPath>& geometry, const Style& s, const VectorTransform& own,
                                     const VectorTransform& ctm, std::uint32_t depth,
                                     const std::vector<std::vector<std::uint8_t>>* inside_arcs) {
  std::vector<SvgItem> out;
  const std::vector<MarkerVertex> vertices = marker_vertices(geometry, inside_arcs);
  if (vertices.empty()) return out;
  const VectorTransform parent_ctm = compose_transforms(ctm, invert_transform(own));
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const std::string& id = i == 0 ? s.marker_start : i + 1 == vertices.size() ? s.marker_end : s.marker_mid;
    if (id.empty()) continue;
    const pugi::xml_node marker = lookup(id);
    if (!marker || local_name(marker) != "marker") continue;
    const auto len = [&](const char* attr, float fallback) {
      const std::string_view v = marker.attribute(attr).value();
      return v.empty() ? fallback : svg_parse_length(v, viewport_w).value_or(fallback);
    };
    const float mw = len("markerWidth", 3), mh = len("markerHeight", 3);
    if (!(mw > 0) || !(mh > 0)) continue;
    const std::string_view orient = svg_trim(marker.attribute("orient").value());
    float angle = 0;
    if (orient == "auto" || orient == "auto-start-reverse") {
      angle = marker_angle(vertices[i]);
      if (orient == "auto-start-reverse" && i == 0) angle += std::numbers::pi_v<float>;
    } else if (!orient.empty()) {
      std::size_t pos = 0;
      float degrees = svg_read_number(orient, pos).value_or(0.0f);
      const std::string_view unit = orient.substr(pos);
      if (unit == "rad") degrees *= 180.0f / std::numbers::pi_v<float>;
      else if (unit == "grad") degrees *= 0.9f;
      else if (unit == "turn") degrees *= 360.0f;
      angle = degrees * std::numbers::pi_v<float> / 180.0f;
    }
    const bool stroke_units = std::string_view(marker.attribute("markerUnits").value()) != "userSpaceOnUse";
    const float scale = stroke_units ? s.stroke_width : 1.0f;
    if (!(scale > 0)) continue;
    const VectorTransform view = viewbox_transform(marker, mw, mh);
    const VectorPoint ref = apply_transform(view, VectorPoint{len("refX", 0), len("refY", 0)});
    const float c = std::cos(angle), sn = std::sin(angle);
    const VectorPoint at = apply_transform(own, vertices[i].at);
    // The shape's own transform turns and scales the marker too.
    const VectorTransform own_linear{own[0], own[1], own[2], own[3], 0, 0};
    VectorTransform place = compose_transforms(VectorTransform{1, 0, 0, 1, at[0], at[1]},
                               compose_transforms(own_linear, VectorTransform{c * scale, sn * scale, -sn * scale, c * scale, 0, 0}));
    place = compose_transforms(place, VectorTransform{1, 0, 0, 1, -ref[0], -ref[1]});
    const Style ms = style_in_place(marker);
    const VectorTransform content_ctm = compose_transforms(compose_transforms(parent_ctm, place), view);
    if (!enter_reference(marker, "marker")) continue;  // a marker drawn inside itself
    const Style lent = lent_paints(s);
    const Style* saved = context;
    context = &lent;
    const float saved_w = viewport_w, saved_h = viewport_h;
    if (auto vb = viewbox_size(marker)) viewport_w = (*vb)[0], viewport_h = (*vb)[1];
    std::vector<SvgItem> content;
    for (pugi::xml_node child : marker.children())
      for (SvgItem& item : element(child, ms, content_ctm, depth + 1)) content.push_back(std::move(item));
    viewport_w = saved_w, viewport_h = saved_h;
    context = saved;
    leave_reference();
    if (error) return {};
    if (content.empty() || has_image(content)) continue;
    for (SvgItem& item : content) {
      if (auto* o = std::get_if<SvgObject>(&item.payload)) o->transform = compose_transforms(view, o->transform);
      else if (auto* g = std::get_if<SvgGroup>(&item.payload)) g->transform = compose_transforms(view, g->transform);
    }
    SvgGroup group;
    group.name = id;
    group.transform = place;
    if (ms.clips_overflow) group.clip = rect_clip(0, 0, mw, mh);
    group.children = std::move(content);
    out.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
  }
  return out;
}

// A CSS basic shape as a clip object in the element's space, measured against its bounding
// box; none when the text is not one of the shapes read here.
std::optional<SvgObject> basic_shape_clip(std::string_view text, const std::vector<SubPath>& bbox) {
  const auto b = geometry_bounds(bbox);
  if (!b) return std::nullopt;
  const float bx = (*b)[0], by = (*b)[1], bw = (*b)[2] - (*b)[0], bh = (*b)[3] - (*b)[1];
  const std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const std::string_view kind = svg_trim(text.substr(0, open));
  const std::string_view args = text.substr(open + 1, close - open - 1);
  const auto words = [](std::string_view t) {
    std::vector<std::string_view> out;
    for (std::size_t p = 0; p < t.size() && out.size() < 4096;) {
      while (p < t.size() && (t[p] == ' ' || t[p] == ',')) ++p;
      std::size_t e = p;
      while (e < t.size() && t[e] != ' ' && t[e] != ',') ++e;
      if (e > p) out.push_back(t.substr(p, e - p));
      p = e;
    }
    return out;
  };
  const auto len = [](std::string_view w, float of) { return svg_parse_length(w, of); };
  const auto keyword = [](std::string_view w, float of) -> std::optional<float> {
    if (w == "left" || w == "top") return 0.0f;
    if (w == "center") return of / 2;
    if (w == "right" || w == "bottom") return of;
    return std::nullopt;
  };
  SvgObject clip;
  const auto finish = [&](std::vector<SubPath> geometry) {
    clip = rect_clip(0, 0, 0, 0);
    clip.subpaths = std::move(geometry);
    return clip;
  };
  const auto ellipse_path = [](float cx, float cy, float rx, float ry) {
    std::vector<SubPath> out;
    if (auto sp = ellipse_subpath(cx, cy, rx, ry)) out.push_back(std::move(*sp));
    return out;
  };
  if (kind == "circle" || kind == "ellipse") {
    const std::vector<std::string_view> w = words(args);
    std::size_t at = std::find(w.begin(), w.end(), "at") - w.begin();
    float cx = bx + bw / 2, cy = by + bh / 2;
    if (at < w.size()) {
      if (at + 1 < w.size()) cx = bx + keyword(w[at + 1], bw).value_or(len(w[at + 1], bw).value_or(bw / 2));
      if (at + 2 < w.size()) cy = by + keyword(w[at + 2], bh).value_or(len(w[at + 2], bh).value_or(bh / 2));
    }
    const float diag = std::sqrt((bw * bw + bh * bh) / 2);
    if (kind == "circle") {
      float r = std::min(bw, bh) / 2;  // closest-side
      if (at > 0 && w[0] != "closest-side")
        r = w[0] == "farthest-side" ? std::max(bw, bh) / 2 : len(w[0], diag).value_or(r);
      return finish(ellipse_path(cx, cy, r, r));
    }
    float rx = bw / 2, ry = bh / 2;
    if (at > 0) rx = len(w[0], bw).value_or(rx);
    if (at > 1) ry = len(w[1], bh).value_or(ry);
    return finish(ellipse_path(cx, cy, rx, ry));
  }
  if (kind == "inset") {
    const std::vector<std::string_view> w = words(args.substr(0, args.find("round")));
    float v[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < w.size() && i < 4; ++i) v[i] = len(w[i], i % 2 ? bw : bh).value_or(0.0f);
    if (w.size() == 1) v[1] = v[2] = v[3] = v[0];
    else if (w.size() == 2) v[2] = v[0], v[3] = v[1];
    else if (w.size() == 3) v[3] = v[1];
    const float x0 = bx + v[3], y0 = by + v[0], x1 = bx + bw - v[1], y1 = by + bh - v[2];
    if (!(x1 > x0) || !(y1 > y0)) return finish({});
    return rect_clip(x0, y0, x1 - x0, y1 - y0);
  }
  if (kind == "polygon") {
    std::string_view list = args;
    if (list.starts_with("evenodd") || list.starts_with("nonzero")) list = list.substr(list.find(',') + 1);
    const std::vector<std::string_view> w = words(list);
    SubPath sp;
    sp.closed = true;
    for (std::size_t i = 0; i + 1 < w.size(); i += 2) {
      const VectorPoint p{bx + len(w[i], bw).value_or(0.0f), by + len(w[i + 1], bh).value_or(0.0f)};
      sp.anchors.push_back({p, p, p});
    }
    std::vector<SubPath> out;
    if (sp.anchors.size() >= 3) out.push_back(std::move(sp));
    return finish(std::move(out));
  }
  return std::nullopt;
}

bool Reader::apply_clips(std::vector<SvgItem>& items, const Style& s, const VectorTransform& own,
                         const VectorTransform& ctm, const std::vector<SubPath>& bbox, const std::string& name) {
  if (!s.clip_basic_shape.empty() && s.clip_path.empty() && !has_image(items)) {
    // The shape's reference box, named beside it: the element's own box by default; the
    // stroke's box for stroke-box (and the border and margin boxes, which an SVG element takes
    // as it); the nearest viewport for view-box.
    std::vector<SubPath> reference = bbox;
    const std::string_view text = s.clip_basic_shape;
    const std::size_t close = text.rfind(')'), open = text.find('(');
    const std::string_view after = close == std::string_view::npos ? std::string_view() : svg_trim(text.substr(close + 1));
    std::string_view before = open == std::string_view::npos ? std::string_view() : svg_trim(text.substr(0, open));
    if (const std::size_t space = before.rfind(' '); space != std::string_view::npos) before = svg_trim(before.substr(0, space));
    else before = {};
    const std::string_view box = after.empty() ? before : after;
    const auto b = geometry_bounds(bbox);
    if (box == "view-box") {
      reference = rect_clip(0, 0, viewport_w, viewport_h).subpaths;
    } else if ((box == "stroke-box" || box == "border-box" || box == "margin-box") && b &&
               s.stroke.kind != PaintSpec::Kind::None && s.stroke_width > 0) {
      const float half = s.stroke_width / 2;
      reference = rect_clip((*b)[0] - half, (*b)[1] - half, (*b)[2] - (*b)[0] + 2 * half, (*b)[3] - (*b)[1] + 2 * half).subpaths;
    }
    auto shape = basic_shape_clip(s.clip_basic_shape.substr(before.empty() ? 0 : text.find(before) + before.size()), reference);
    if (!shape) {
      ++counts.clips_dropped;
    } else if (shape->subpaths.empty()) {
      items.clear();
      return false;
    } else {
      SvgGroup group;
      group.name = name;
      shape->transform = own;
      group.clip = std::move(*shape);
      group.children = std::move(items);
      items.clear();
      items.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
    }
  }
  if (s.clip_path.empty() && s.mask.empty()) return true;
  // The mask inside, the clip path around it.
  for (int pass = 0; pass < 2; ++pass) {
    const bool mask = pass == 0;
    const std::string& id = mask ? s.mask : s.clip_path;
    if (id.empty()) continue;
    ClipResult clip = clip_shape(id, mask, ctm, &bbox);
    if (error) return false;
    if (clip.empty) {
      items.clear();
      return false;
    }
    // A mask's content may hold pictures (a mask of the mask drawn as pixels): those are in
    // canvas pixels already, as the drawing of the shade lays them.
    if (!clip.object && mask && !clip.mask_items.empty() && !has_image(items)) {
      if (masked_pixels(items, clip, ctm, invert_transform(own), bbox)) {
        if (items.empty()) return false;  // the mask region lies off the canvas: nothing shows
        continue;
      }
    }
    if (!clip.object) {
      if (!clip.refused) ++(mask ? counts.masks_dropped : counts.clips_dropped);
      continue;
    }
    if (has_image(items)) {
      // Pixels alone (a mask drawn into them, a filter's result) take the clip path or the
      // mask into their alpha.
      if (items.size() == 1 && items[0].kind == SvgItemKind::Image) {
        Style clip_only;
        (mask ? clip_only.mask : clip_only.clip_path) = id;
        if (!pixel_clips(std::get<SvgImage>(items[0].payload), clip_only, ctm, bbox)) {
          items.clear();
          return false;
        }
        continue;
      }
      ++counts.groups_split;
      continue;
    }
    SvgGroup group;
    group.name = name;
    group.clip = std::move(clip.object);
    group.clip->transform = compose_transforms(own, group.clip->transform);
    group.clip_kind = mask ? SvgGroupClip::LuminanceMask : SvgGroupClip::ClipPath;
    group.children = std::move(items);
    items.clear();
    items.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
  }
  return true;
}

// One stroke width cannot follow a stroke through a transform that stretches unevenly, so
// a plain stroke under one becomes a filled outline of its exact shape. The object keeps its
// fill (if any) beside the outline, in paint order, inside a group named after it.
SvgItem Reader::outline_uneven_stroke(SvgObject object, bool has_id, const Style& s, const VectorTransform& ctm) {
  const auto keep = [&] {
    if (s.stroke_opacity > 0 && !s.non_scaling_stroke && !uniform_transform(ctm)) ++counts.strokes_approximated;
    return SvgItem{SvgItemKind::Path, std::move(object)};
  };
  const bool stroked = std::any_of(object.rows.begin(), object.rows.end(),
                                   [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; });
  if (outline != SvgOutlineStrokes::Yes || !stroked || !(s.stroke_opacity > 0) || !s.dash.empty() || !(s.stroke_width > 0) ||
      transform_axis_ratio(ctm) <= 1.05)
    return keep();
  // The geometry is in the path's own coordinates, so the outline takes the unscaled width.
  VectorObject own;
  own.subpaths = object.subpaths;
  std::vector<SubPath> outline_geometry = outline_stroke_geometry(own, s.cap, s.join, s.stroke_width, s.miter);
  if (outline_geometry.empty()) return keep();

  SvgObject outline;
  outline.subpaths = std::move(outline_geometry);
  outline.transform = object.transform;
  for (const AppearanceItem& row : object.rows) {
    if (row.kind != AppearanceRowKind::Stroke) continue;
    AppearanceItem fill;
    fill.kind = AppearanceRowKind::Fill;
    fill.paint = clone_paint(row.paint);
    fill.fill_rule = 0;
    fill.visible = row.visible;
    outline.rows.push_back(std::move(fill));
  }
  ++counts.strokes_outlined;
  if (has_id && counts.outlined_names.size() < 8)
    counts.outlined_names.push_back(object.name);
  std::erase_if(object.rows, [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; });
  if (object.rows.empty()) {
    outline.name = object.name;
    outline.opacity = object.opacity;
    outline.blend = object.blend;
    return SvgItem{SvgItemKind::Path, std::move(outline)};
  }
  // The element's opacity and blend go on the group so fill and outline blend as one.
  SvgGroup group;
  group.name = object.name;
  group.opacity = object.opacity;
  group.blend = object.blend;
  object.opacity = 1.0f;
  object.blend = BlendMode::Normal;
  outline.name = fmt::format("{} (stroke)", object.name);
  SvgItem fill_item{SvgItemKind::Path, std::move(object)};
  SvgItem outline_item{SvgItemKind::Path, std::move(outline)};
  if (s.stroke_first) std::swap(fill_item, outline_item);
  group.children.push_back(std::move(fill_item));
  group.children.push_back(std::move(outline_item));
  return SvgItem{SvgItemKind::VectorGroup, std::move(group)};
}

std::vector<std::uint8_t> decode_data_url(std::string_view href) {
  if (!href.starts_with("data:")) return {};
  const std::size_t comma = href.find(',');
  if (comma == std::string_view::npos) return {};
  const std::string_view meta = href.substr(5, comma - 5);
  std::string_view data = href.substr(comma + 1);
  if (!meta.ends_with(";base64")) {
    // Percent-encoded text, as SVG images are often written.
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '%' && i + 2 < data.size() && std::isxdigit(static_cast<unsigned char>(data[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(data[i + 2]))) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(data.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(static_cast<std::uint8_t>(data[i]));
      }
    }
    return out;
  }
  std::string compact;
  compact.reserve(data.size());
  for (char c : data)
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  std::vector<std::uint8_t> bytes(compact.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), compact.data(), compact.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  bytes.resize(length);
  return bytes;
}

namespace {

// Straight RGBA pixels (`w` by `h`) placed on the canvas rectangle `at` (x0, y0, x1, y1) and
// shown inside `shown`, as an image of `out_w` by `out_h` canvas pixels: every canvas pixel
// inside samples the source between its four nearest pixels (premultiplied), or the nearest
// one where crisp pixels are asked for.
SvgImage placed_pixels(const std::uint8_t* decoded, int w, int h, std::array<float, 4> at, std::array<float, 4> shown,
                       double out_w, double out_h, bool crisp) {
  const auto [x0, y0, x1, y1] = at;
  const auto [cx0, cy0, cx1, cy1] = shown;
  SvgImage out;
  out.x = static_cast<std::int64_t>(std::floor(cx0));
  out.y = static_cast<std::int64_t>(std::floor(cy0));
  out.width = static_cast<std::uint32_t>(out_w);
  out.height = static_cast<std::uint32_t>(out_h);
  out.pixels.assign(std::size_t(out.width) * out.height * 4, 0);
  const auto source = [&](int sx, int sy, int k) -> double {
    const std::uint8_t* p = decoded + (std::size_t(std::clamp(sy, 0, h - 1)) * w + std::clamp(sx, 0, w - 1)) * 4;
    return k == 3 ? p[3] : double(p[k]) * p[3] / 255.0;
  };
  for (std::uint32_t row = 0; row < out.height; ++row)
    for (std::uint32_t col = 0; col < out.width; ++col) {
      const double cx = out.x + col + 0.5, cy = out.y + row + 0.5;
      if (cx < cx0 || cx > cx1 || cy < cy0 || cy > cy1) continue;
      std::uint8_t* d = &out.pixels[(std::size_t(row) * out.width + col) * 4];
      if (crisp) {
        const int sx = std::clamp(int((cx - x0) / (x1 - x0) * w), 0, w - 1);
        const int sy = std::clamp(int((cy - y0) / (y1 - y0) * h), 0, h - 1);
        std::memcpy(d, decoded + (std::size_t(sy) * w + sx) * 4, 4);
        continue;
      }
      const double u = (cx - x0) / (x1 - x0) * w - 0.5, v = (cy - y0) / (y1 - y0) * h - 0.5;
      const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
      const double fu = u - u0, fv = v - v0;
      double px[4];
      for (int k = 0; k < 4; ++k)
        px[k] = (source(u0, v0, k) * (1 - fu) + source(u0 + 1, v0, k) * fu) * (1 - fv) +
                (source(u0, v0 + 1, k) * (1 - fu) + source(u0 + 1, v0 + 1, k) * fu) * fv;
      d[3] = static_cast<std::uint8_t>(std::lround(std::clamp(px[3], 0.0, 255.0)));
      for (int k = 0; k < 3; ++k)
        d[k] = px[3] > 0 ? static_cast<std::uint8_t>(std::lround(std::clamp(px[k] * 255.0 / px[3], 0.0, 255.0))) : 0;
    }
  return out;
}

}  // namespace

std::vector<SvgItem> Reader::image(const pugi::xml_node& node, const VectorTransform& own, const VectorTransform& ctm,
                                   const std::optional<std::array<float, 4>>& box) {
  std::string_view href = node.attribute("xlink:href").value();
  if (href.empty()) href = node.attribute("href").value();
  // Web addresses are never read; files only in the SVG's own folder or below.
  const bool svg_data = href.starts_with("data:image/svg+xml");
  std::vector<std::uint8_t> bytes = href.starts_with("data:") ? decode_data_url(href) : linked_file(href);
  if (bytes.empty() && !href.starts_with("data:")) {
    ++counts.images_not_read;
    return {};
  }
  // A compressed SVG picture inflates within the cap of a whole file.
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    auto inflated = inflate_gzip_capped(bytes, kSvgFileBytesMax);
    if (!inflated) {
      ++counts.images_not_decoded;
      return {};
    }
    bytes = std::move(*inflated);
  }
  const auto looks_svg = [&] {
    std::size_t i = 0;
    while (i < bytes.size() && std::isspace(bytes[i])) ++i;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) i = 3;
    return i < bytes.size() && bytes[i] == '<';
  };
  if (!bytes.empty() && (svg_data || looks_svg())) {
    auto items = svg_image(bytes, node, own, ctm, box);
    if (error) return {};
    if (!items) ++counts.images_not_decoded;
    return items ? std::move(*items) : std::vector<SvgItem>{};
  }
  int w = 0, h = 0, comp = 0;
  if (bytes.empty() || bytes.size() > INT32_MAX ||
      !stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp)) {
    ++counts.images_not_decoded;
    return {};
  }
  if (w <= 0 || h <= 0 || std::uint32_t(w) > kSvgImageEdgeMax || std::uint32_t(h) > kSvgImageEdgeMax) {
    fail(fmt::format("an SVG source image exceeds the supported 1..={} pixel edge range", kSvgImageEdgeMax));
    return {};
  }
  const auto [x, y, bw, bh] = box ? *box : image_box(node, float(w), float(h));
  if (!(bw > 0) || !(bh > 0)) return {};
  // preserveAspectRatio: scaled evenly to fit (or to fill, slice), placed by its alignment.
  float iw = bw, ih = bh, ix = x, iy = y;
  const std::string_view par = svg_trim(node.attribute("preserveAspectRatio").value());
  if (!par.starts_with("none")) {
    const bool slice = par.find("slice") != std::string_view::npos;
    const float s = slice ? std::max(bw / w, bh / h) : std::min(bw / w, bh / h);
    const float fx = par.find("xMin") != std::string_view::npos ? 0.0f : par.find("xMax") != std::string_view::npos ? 1.0f : 0.5f;
    const float fy = par.find("YMin") != std::string_view::npos ? 0.0f : par.find("YMax") != std::string_view::npos ? 1.0f : 0.5f;
    iw = w * s, ih = h * s, ix = x + (bw - iw) * fx, iy = y + (bh - ih) * fy;
  }
  // The image shows only inside its box.
  float vx0 = INFINITY, vy0 = INFINITY, vx1 = -INFINITY, vy1 = -INFINITY;
  for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + bw, y}, VectorPoint{x, y + bh}, VectorPoint{x + bw, y + bh}}) {
    const VectorPoint q = apply_transform(compose_transforms(ctm, own), p);
    vx0 = std::min(vx0, q[0]), vy0 = std::min(vy0, q[1]), vx1 = std::max(vx1, q[0]), vy1 = std::max(vy1, q[1]);
  }
  const VectorTransform t = compose_transforms(ctm, own);
  if (std::fabs(t[1]) > 1e-6f || std::fabs(t[2]) > 1e-6f || t[0] < 0 || t[3] < 0) ++counts.images_straightened;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (VectorPoint p : {VectorPoint{ix, iy}, VectorPoint{ix + iw, iy}, VectorPoint{ix, iy + ih}, VectorPoint{ix + iw, iy + ih}}) {
    const VectorPoint q = apply_transform(t, p);
    x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
  // Pixels are made for the part inside the box only.
  const float cx0 = std::max(x0, vx0), cy0 = std::max(y0, vy0), cx1 = std::min(x1, vx1), cy1 = std::min(y1, vy1);
  if (!(cx1 > cx0) || !(cy1 > cy0)) return {};
  if (std::fabs(cx0) > 1e9f || std::fabs(cy0) > 1e9f) return {};  // far off the canvas
  if (std::round(double(x1) - x0) > kSvgImageEdgeMax || std::round(double(y1) - y0) > kSvgImageEdgeMax) {
    fail(fmt::format("a transformed SVG image exceeds the supported {} pixel edge limit", kSvgImageEdgeMax));
    return {};
  }
  const double out_w = std::clamp(std::ceil(double(cx1) - std::floor(cx0)), 1.0, double(kSvgImageEdgeMax));
  const double out_h = std::clamp(std::ceil(double(cy1) - std::floor(cy0)), 1.0, double(kSvgImageEdgeMax));
  const std::uint64_t need = std::uint64_t(w) * h * 4 + std::uint64_t(out_w) * std::uint64_t(out_h) * 4;
  if (image_bytes + need > kSvgImageBudget) {
    fail(fmt::format("SVG raster images exceed the {} byte import working-memory limit", kSvgImageBudget));
    return {};
  }
  unsigned char* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
  if (!decoded) {
    ++counts.images_not_decoded;
    return {};
  }
  const std::string_view rendering = node.attribute("image-rendering").value();
  const bool crisp = rendering == "optimizeSpeed" || rendering == "pixelated" || rendering == "crisp-edges";
  SvgImage out = placed_pixels(decoded, w, h, {x0, y0, x1, y1}, {cx0, cy0, cx1, cy1}, out_w, out_h, crisp);
  stbi_image_free(decoded);
  image_bytes += out.pixels.size();
  return {SvgItem{SvgItemKind::Image, std::move(out)}};
}

// ---- filters -----------------------------------------------------------------------------

// A canvas coordinate clamped into 0..edge before it becomes a whole number.
std::int64_t canvas_pixel(double v, std::uint32_t edge) { return std::int64_t(std::clamp(v, 0.0, double(edge))); }

// The items drawn in canvas pixels over `region` (x0, y0, x1, y1), into `picture` as
// premultiplied linear light; none when the pixels would pass the image budget.
namespace {

// A filtered element's content in paint order: runs of vector items under one transform, and
// the pictures between them.
struct PaintRun {
  std::vector<SvgItem> items;
  VectorTransform transform = kIdentityTransform;
  const SvgImage* picture = nullptr;
};

// False where a folder around a picture would change how the picture shows (its opacity,
// blend or clip), which laying the pictures over the drawing does not do.
bool paint_runs(const std::vector<SvgItem>& items, const VectorTransform& transform, std::vector<PaintRun>& runs) {
  for (const SvgItem& item : items) {
    if (item.kind == SvgItemKind::Image) {
      runs.push_back({{}, transform, &std::get<SvgImage>(item.payload)});
    } else if (item.kind == SvgItemKind::FolderGroup) {
      const SvgGroup& folder = std::get<SvgGroup>(item.payload);
      if (folder.opacity != 1.0f || folder.blend != BlendMode::Normal || folder.isolate || folder.clip) return false;
      if (!paint_runs(folder.children, compose_transforms(transform, folder.transform), runs)) return false;
    } else {
      if (runs.empty() || runs.back().picture || runs.back().transform != transform) runs.push_back({{}, transform, nullptr});
      runs.back().items.push_back(item);
    }
  }
  return true;
}

// The box of the items grown by the pictures among them, taken back from canvas pixels by
// `from_canvas`.
void widen_by_pictures(const std::vector<SvgItem>& items, const VectorTransform& from_canvas,
                       std::optional<std::array<float, 4>>& box) {
  for (const SvgItem& item : items) {
    if (item.kind == SvgItemKind::FolderGroup) widen_by_pictures(std::get<SvgGroup>(item.payload).children, from_canvas, box);
    if (item.kind != SvgItemKind::Image) continue;
    const SvgImage& picture = std::get<SvgImage>(item.payload);
    const float x0 = float(picture.x), y0 = float(picture.y);
    const float x1 = x0 + float(picture.width), y1 = y0 + float(picture.height);
    for (VectorPoint corner : {VectorPoint{x0, y0}, VectorPoint{x1, y0}, VectorPoint{x0, y1}, VectorPoint{x1, y1}}) {
      const VectorPoint p = apply_transform(from_canvas, corner);
      if (!box) box = std::array<float, 4>{p[0], p[1], p[0], p[1]};
      auto& b = *box;
      b = {std::min(b[0], p[0]), std::min(b[1], p[1]), std::max(b[2], p[0]), std::max(b[3], p[1])};
    }
  }
}

// A straight RGBA8 picture at its canvas place over premultiplied pixels of the region.
void lay_picture_over(std::vector<std::uint8_t>& pixels, std::uint64_t w, std::uint64_t h,
                      const std::array<std::int64_t, 4>& region, const SvgImage& picture) {
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::int64_t ty = picture.y + y - region[1];
    if (ty < 0 || ty >= std::int64_t(h)) continue;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::int64_t tx = picture.x + x - region[0];
      if (tx < 0 || tx >= std::int64_t(w)) continue;
      const std::uint8_t* p = &picture.pixels[(std::size_t(y) * picture.width + x) * 4];
      std::uint8_t* d = &pixels[(std::size_t(ty) * w + std::size_t(tx)) * 4];
      const std::uint32_t a = p[3], keep = 255 - a;
      for (int c = 0; c < 3; ++c)
        d[c] = std::uint8_t(std::min<std::uint32_t>(255, (p[c] * a + 127) / 255 + (d[c] * keep + 127) / 255));
      d[3] = std::uint8_t(std::min<std::uint32_t>(255, a + (d[3] * keep + 127) / 255));
    }
  }
}

}  // namespace

std::optional<SvgImage> Reader::rasterize(const std::vector<SvgItem>& items, const VectorTransform& to_canvas,
                                          const std::array<std::int64_t, 4>& region, SvgFilterPicture* picture) {
  const std::uint64_t w = std::uint64_t(region[2] - region[0]), h = std::uint64_t(region[3] - region[1]);
  if (w == 0 || h == 0 || w > kSvgImageEdgeMax || h > kSvgImageEdgeMax) return std::nullopt;
  // The drawing, its float copy and the image it leaves.
  if (image_bytes + w * h * 4 * 6 > kSvgImageBudget) return std::nullopt;
  if (w * h > pixel_work_left) {
    ++counts.pixel_work_exceeded;
    return std::nullopt;
  }
  pixel_work_left -= w * h;
  // Premultiplied sRGB bytes of vector items over the region.
  const auto draw = [&](const std::vector<SvgItem>& run, const VectorTransform& transform)
      -> std::optional<std::vector<std::uint8_t>> {
  SvgGroup wrapper;
  wrapper.transform = transform;
  wrapper.children = run;
  std::uint64_t next_id = 1;
  auto node = svg_item_to_vector_node(SvgItem{SvgItemKind::VectorGroup, std::move(wrapper)}, next_id);
  if (!node) return std::nullopt;
  // The patterns as symbols, made once for every pattern the file has so far.
  for (std::size_t i = raster_symbols.size(); i < patterns.size(); ++i) {
    SymbolDefinition symbol;
    symbol.id = kSvgFirstSymbolId + i;
    for (const SvgItem& item : patterns[i].items)
      if (auto n = svg_item_to_vector_node(item, next_id)) symbol.roots.push_back(std::move(*n));
    raster_symbols.push_back(std::make_shared<const SymbolDefinition>(std::move(symbol)));
  }
  const VectorNodeList roots{*node};
  PatternTileCache tiles = render_pattern_tiles(roots, raster_symbols);
  // A pattern's raster images go over its vector tile: tile pixel q shows symbol point
  // q + origin.
  for (auto& [key, tile] : tiles) {
    const auto found = pattern_pictures.find(std::size_t(key.symbol - kSvgFirstSymbolId));
    if (found == pattern_pictures.end()) continue;
    float origin[2];
    std::memcpy(&origin[0], &key.bits[0], 4);
    std::memcpy(&origin[1], &key.bits[1], 4);
    const std::int64_t ox = std::llround(origin[0]), oy = std::llround(origin[1]);
    for (const SvgImage& picture : found->second)
      for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::int64_t ty = picture.y + y - oy;
        if (ty < 0 || ty >= std::int64_t(tile.height)) continue;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
          const std::int64_t tx = picture.x + x - ox;
          if (tx < 0 || tx >= std::int64_t(tile.width)) continue;
          const std::uint8_t* p = &picture.pixels[(std::size_t(y) * picture.width + x) * 4];
          std::uint32_t& d = tile.pixels[std::size_t(ty) * tile.width + std::size_t(tx)];
          const std::uint32_t a = p[3], keep = 255 - a;
          const auto mix = [&](std::uint32_t src, int shift) {
            return std::min<std::uint32_t>(255, (src * a + 127) / 255 + (((d >> shift) & 255) * keep + 127) / 255) << shift;
          };
          d = mix(255, 24) | mix(p[0], 16) | mix(p[1], 8) | mix(p[2], 0);
        }
      }
  }
  return render_vector_region(build_draw_list(roots), CanvasRegion{region[0], region[1], region[2], region[3]}, &tiles);
  };
  std::vector<std::uint8_t> pixels;
  if (!has_image(items)) {
    auto drawn = draw(items, to_canvas);
    if (!drawn) return std::nullopt;
    pixels = std::move(*drawn);
  } else {
    // Pictures among the items (already in canvas pixels) and the vector runs between them,
    // laid over each other in paint order.
    std::vector<PaintRun> runs;
    if (!paint_runs(items, to_canvas, runs)) return std::nullopt;
    pixels.assign(w * h * 4, 0);
    for (const PaintRun& run : runs) {
      if (run.picture) {
        lay_picture_over(pixels, w, h, region, *run.picture);
        continue;
      }
      auto drawn = draw(run.items, run.transform);
      if (!drawn || drawn->size() != pixels.size()) return std::nullopt;
      for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint32_t keep = 255 - (*drawn)[i + 3];
        for (int c = 0; c < 4; ++c)
          pixels[i + c] = std::uint8_t(std::min<std::uint32_t>(255, (*drawn)[i + c] + (pixels[i + c] * keep + 127) / 255));
      }
    }
  }
  if (pixels.size() != w * h * 4) return std::nullopt;
  static const std::array<float, 256> kDecode = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const float v = float(i) / 255.0f;
      t[std::size_t(i)] = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  SvgFilterPicture local;
  SvgFilterPicture& out = picture ? *picture : local;
  out.width = std::uint32_t(w), out.height = std::uint32_t(h);
  out.rgba.resize(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) out.rgba[i + c] = kDecode[pixels[i + c]];
    out.rgba[i + 3] = float(pixels[i + 3]) / 255.0f;
  }
  SvgImage image;
  image.x = region[0], image.y = region[1];
  image.width = std::uint32_t(w), image.height = std::uint32_t(h);
  return image;
}

// Straight sRGB bytes of a premultiplied picture in linear light (or sRGB, `linear` false).
std::vector<std::uint8_t> svg_picture_bytes(const SvgFilterPicture& picture, bool linear) {
  // sRGB encoding by a table fine enough for 8-bit output.
  static const std::array<std::uint8_t, 4097> kEncode = [] {
    std::array<std::uint8_t, 4097> t{};
    for (int i = 0; i <= 4096; ++i) {
      const double v = i / 4096.0;
      const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      t[std::size_t(i)] = std::uint8_t(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
    }
    return t;
  }();
  std::vector<std::uint8_t> out(picture.rgba.size());
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const float a = std::clamp(picture.rgba[i + 3], 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) {
      const float v = a > 0 ? std::clamp(picture.rgba[i + c] / a, 0.0f, 1.0f) : 0.0f;
      out[i + c] = linear ? kEncode[std::size_t(std::lround(v * 4096.0f))] : std::uint8_t(std::lround(v * 255.0f));
    }
    out[i + 3] = std::uint8_t(std::lround(a * 255.0f));
  }
  return out;
}

// A shape painted with a pattern that holds raster images, drawn with its markers into an
// image in its place; its opacity, clip path and mask then go onto the pixels.
std::optional<SvgItem> Reader::patterned_pixels(std::vector<SvgItem> items, const Style& s,
                                                const VectorTransform& parent_ctm, const std::vector<SubPath>& bbox) {
  for (SvgItem& item : items) {
    if (auto* o = std::get_if<SvgObject>(&item.payload)) o->opacity = 1;
    else if (auto* g = std::get_if<SvgGroup>(&item.payload)) g->opacity = 1;
  }
  const auto b = geometry_bounds(all_geometry(items, parent_ctm));
  if (!b) return std::nullopt;
  const VectorTransform ctm = compose_transforms(parent_ctm, std::get_if<SvgObject>(&items.front().payload)
                                                                 ? std::get<SvgObject>(items.front().payload).transform
                                                                 : std::get<SvgGroup>(items.front().payload).transform);
  // Room for the stroke and its joins beyond the geometry.
  const double margin = double(s.stroke_width) * transform_scale(ctm) * std::max(1.0f, s.miter) + 2;
  const std::array<std::int64_t, 4> region{
      canvas_pixel(std::floor((*b)[0] - margin), canvas_w), canvas_pixel(std::floor((*b)[1] - margin), canvas_h),
      canvas_pixel(std::ceil((*b)[2] + margin), canvas_w), canvas_pixel(std::ceil((*b)[3] + margin), canvas_h)};
  if (region[2] <= region[0] || region[3] <= region[1]) return std::nullopt;
  SvgFilterPicture picture;
  auto image = rasterize(items, parent_ctm, region, &picture);
  if (!image) {
    ++counts.images_not_decoded;
    return std::nullopt;
  }
  image->pixels = svg_picture_bytes(picture, true);
  image_bytes += image->pixels.size();
  if (!pixel_clips(*image, s, ctm, bbox)) return std::nullopt;
  ++counts.patterns_flattened;
  return SvgItem{SvgItemKind::Image, std::move(*image)};
}

// The opacity, clip path and mask of a filtered element, applied to the image its filter
// made; false when they hide it whole.
bool Reader::pixel_clips(SvgImage& image, const Style& s, const VectorTransform& ctm, const std::vector<SubPath>& bbox) {
  const std::array<std::int64_t, 4> region{image.x, image.y, image.x + std::int64_t(image.width),
                                           image.y + std::int64_t(image.height)};
  const auto apply = [&](const std::vector<SvgItem>& coverage, const VectorTransform& to_canvas, bool luminance) {
    SvgFilterPicture picture;
    if (!rasterize(coverage, to_canvas, region, &picture)) return;
    if (luminance) svg_filter_to_srgb(picture);
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
      const float m = luminance ? 0.2125f * picture.rgba[i] + 0.7154f * picture.rgba[i + 1] + 0.0721f * picture.rgba[i + 2]
                                : picture.rgba[i + 3];
      image.pixels[i + 3] = static_cast<std::uint8_t>(std::lround(image.pixels[i + 3] * std::clamp(m, 0.0f, 1.0f)));
    }
  };
  if (!s.clip_path.empty()) {
    ClipResult clip = clip_shape(s.clip_path, false, ctm, &bbox);
    if (clip.empty) return false;
    if (clip.object) apply({SvgItem{SvgItemKind::Path, std::move(*clip.object)}}, ctm, false);
  } else if (!s.clip_basic_shape.empty()) {
    if (auto shape = basic_shape_clip(s.clip_basic_shape, bbox)) {
      if (shape->subpaths.empty()) return false;
      apply({SvgItem{SvgItemKind::Path, std::move(*shape)}}, ctm, false);
    }
  }
  if (!s.mask.empty()) {
    ClipResult mask = clip_shape(s.mask, true, ctm, &bbox);
    if (mask.empty) return false;
    if (mask.object) apply({SvgItem{SvgItemKind::Path, std::move(*mask.object)}}, ctm, true);
    else if (!mask.mask_items.empty()) apply(mask.mask_items, compose_transforms(ctm, mask.space), true);
  }
  if (s.opacity < 1.0f)
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
      image.pixels[i] = static_cast<std::uint8_t>(std::lround(image.pixels[i] * s.opacity));
  return true;
}

// An element under a mask the model cannot hold (several shapes, paints of their own, an
// alpha mask), drawn with the mask applied into an image in its place.
bool Reader::masked_pixels(std::vector<SvgItem>& items, const ClipResult& mask, const VectorTransform& ctm,
                           const VectorTransform& to_element, const std::vector<SubPath>& bbox) {
  // The mask region, in canvas pixels.
  (void)bbox;
  const auto& r = mask.region;
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (VectorPoint p : {VectorPoint{r[0], r[1]}, VectorPoint{r[2], r[1]}, VectorPoint{r[0], r[3]}, VectorPoint{r[2], r[3]}}) {
    const VectorPoint q = apply_transform(ctm, p);
    x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return false;
  const std::array<std::int64_t, 4> region{
      canvas_pixel(std::floor(x0), canvas_w), canvas_pixel(std::floor(y0), canvas_h), canvas_pixel(std::ceil(x1), canvas_w),
      canvas_pixel(std::ceil(y1), canvas_h)};
  if (region[2] <= region[0] || region[3] <= region[1]) {
    items.clear();
    return true;
  }
  SvgFilterPicture content, shade;
  auto image = rasterize(items, compose_transforms(ctm, to_element), region, &content);
  if (!image || !rasterize(mask.mask_items, compose_transforms(ctm, mask.space), region, &shade)) return false;
  svg_filter_to_srgb(shade);
  for (std::size_t i = 0; i < content.rgba.size(); i += 4) {
    const float a = shade.rgba[i + 3];
    // Luminance of the straight colour times its alpha is the premultiplied luminance.
    const float m = mask.alpha ? a : 0.2125f * shade.rgba[i] + 0.7154f * shade.rgba[i + 1] + 0.0721f * shade.rgba[i + 2];
    for (int k = 0; k < 4; ++k) content.rgba[i + k] *= std::clamp(m, 0.0f, 1.0f);
  }
  image->pixels = svg_picture_bytes(content, true);
  image_bytes += image->pixels.size();
  ++counts.masks_flattened;
  items.clear();
  items.push_back(SvgItem{SvgItemKind::Image, std::move(*image)});
  return true;
}

// A list of CSS filter functions as the primitives they stand for; empty when one of them
// is not read here or does not parse.
std::vector<SvgFilterPrimitive> css_filter_chain(std::string_view text, float scale_x, float scale_y) {
  std::vector<SvgFilterPrimitive> chain;
  std::size_t pos = 0;
  while (pos < text.size() && chain.size() < 64) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos >= text.size()) break;
    const std::size_t open = text.find('(', pos);
    if (open == std::string_view::npos) return {};
    int level = 0;
    std::size_t close = open;
    for (; close < text.size(); ++close) {
      if (text[close] == '(') ++level;
      else if (text[close] == ')' && --level == 0) break;
    }
    if (close >= text.size()) return {};
    const std::string_view name = svg_trim(text.substr(pos, open - pos));
    const std::string_view args = svg_trim(text.substr(open + 1, close - open - 1));
    pos = close + 1;
    // A function's amount: a number or a percentage, never negative; anything else makes
    // the whole property invalid, so the element is drawn without a filter.
    bool invalid = false;
    const auto amount = [&](float fallback, bool clamp) {
      if (args.empty()) return fallback;
      std::size_t p = 0;
      const std::optional<float> read = svg_read_number(args, p);
      float v = read.value_or(-1.0f);
      if (p < args.size() && args[p] == '%') v /= 100.0f, ++p;
      if (!read || p != args.size() || !(v >= 0) || !std::isfinite(v)) {
        invalid = true;
        return fallback;
      }
      return clamp ? std::min(v, 1.0f) : v;
    };
    SvgFilterPrimitive p;
    const auto matrix3 = [&](const std::array<float, 9>& m) {
      p.kind = SvgFilterKind::ColorMatrix;
      p.matrix = {m[0], m[1], m[2], 0, 0, m[3], m[4], m[5], 0, 0, m[6], m[7], m[8], 0, 0, 0, 0, 0, 1, 0};
    };
    using T = SvgTransferFunction::Type;
    if (name == "blur") {
      const float r = args.empty() ? 0.0f : svg_parse_length(args).value_or(-1.0f);
      if (r < 0) return {};
      p.kind = SvgFilterKind::Blur, p.sx = r * scale_x, p.sy = r * scale_y;
    } else if (name == "drop-shadow") {
      // A colour (anywhere in the list) and two or three lengths.
      std::vector<float> lengths;
      std::array<float, 4> colour{0, 0, 0, 1};
      std::string rest(args);
      if (const std::size_t paren = rest.find('('); paren != std::string::npos) {
        const std::size_t end = rest.find(')', paren);
        std::size_t start = paren;
        while (start > 0 && std::isalpha(static_cast<unsigned char>(rest[start - 1]))) --start;
        if (auto c = svg_parse_color(rest.substr(start, end - start + 1)))
          colour = {(*c)[0] / 255.0f, (*c)[1] / 255.0f, (*c)[2] / 255.0f, (*c)[3] / 255.0f};
        rest.erase(start, end - start + 1);
      }
      std::size_t q = 0;
      while (q < rest.size()) {
        while (q < rest.size() && rest[q] == ' ') ++q;
        std::size_t e = rest.find(' ', q);
        if (e == std::string::npos) e = rest.size();
        const std::string_view word = std::string_view(rest).substr(q, e - q);
        if (auto l = svg_parse_length(word)) lengths.push_back(*l);
        else if (auto c = svg_parse_color(word)) colour = {(*c)[0] / 255.0f, (*c)[1] / 255.0f, (*c)[2] / 255.0f, (*c)[3] / 255.0f};
        else if (!word.empty()) return {};
        q = e;
      }
      if (lengths.size() < 2 || lengths.size() > 3 || (lengths.size() == 3 && lengths[2] < 0)) return {};
      p.kind = SvgFilterKind::DropShadow;
      p.dx = lengths[0] * scale_x, p.dy = lengths[1] * scale_y;
      p.sx = (lengths.size() > 2 ? lengths[2] : 0.0f) * scale_x, p.sy = (lengths.size() > 2 ? lengths[2] : 0.0f) * scale_y;
      p.color = colour;
    } else if (name == "grayscale") {
      const float a = 1 - amount(1, true);
      matrix3({0.2126f + 0.7874f * a, 0.7152f - 0.7152f * a, 0.0722f - 0.0722f * a, 0.2126f - 0.2126f * a,
               0.7152f + 0.2848f * a, 0.0722f - 0.0722f * a, 0.2126f - 0.2126f * a, 0.7152f - 0.7152f * a,
               0.0722f + 0.9278f * a});
    } else if (name == "sepia") {
      const float a = 1 - amount(1, true);
      matrix3({0.393f + 0.607f * a, 0.769f - 0.769f * a, 0.189f - 0.189f * a, 0.349f - 0.349f * a, 0.686f + 0.314f * a,
               0.168f - 0.168f * a, 0.272f - 0.272f * a, 0.534f - 0.534f * a, 0.131f + 0.869f * a});
    } else if (name == "saturate") {
      const float k = amount(1, false);
      matrix3({0.213f + 0.787f * k, 0.715f - 0.715f * k, 0.072f - 0.072f * k, 0.213f - 0.213f * k, 0.715f + 0.285f * k,
               0.072f - 0.072f * k, 0.213f - 0.213f * k, 0.715f - 0.715f * k, 0.072f + 0.928f * k});
    } else if (name == "hue-rotate") {
      std::size_t q = 0;
      float degrees = svg_read_number(args, q).value_or(0.0f);
      const std::string_view unit = args.substr(q);
      if (unit == "rad") degrees *= 180.0f / std::numbers::pi_v<float>;
      else if (unit == "turn") degrees *= 360.0f;
      else if (unit == "grad") degrees *= 0.9f;
      const float a = degrees * std::numbers::pi_v<float> / 180.0f, c = std::cos(a), sn = std::sin(a);
      matrix3({0.213f + c * 0.787f - sn * 0.213f, 0.715f - c * 0.715f - sn * 0.715f, 0.072f - c * 0.072f + sn * 0.928f,
               0.213f - c * 0.213f + sn * 0.143f, 0.715f + c * 0.285f + sn * 0.140f, 0.072f - c * 0.072f - sn * 0.283f,
               0.213f - c * 0.213f - sn * 0.787f, 0.715f - c * 0.715f + sn * 0.715f, 0.072f + c * 0.928f + sn * 0.072f});
    } else if (name == "invert" || name == "opacity" || name == "brightness" || name == "contrast") {
      p.kind = SvgFilterKind::ComponentTransfer;
      const bool bounded = name == "invert" || name == "opacity";
      const float a = amount(1, bounded);
      for (int c = 0; c < 3; ++c) {
        SvgTransferFunction& f = p.transfer[std::size_t(c)];
        if (name == "invert") f.type = T::Table, f.table = {a, 1 - a};
        else if (name == "brightness") f.type = T::Linear, f.slope = a, f.intercept = 0;
        else if (name == "contrast") f.type = T::Linear, f.slope = a, f.intercept = 0.5f - 0.5f * a;
      }
      if (name == "opacity") p.transfer[3].type = T::Table, p.transfer[3].table = {0, a};
    } else {
      return {};
    }
    if (invalid) return {};
    chain.push_back(std::move(p));
  }
  return chain;
}

// A filtered element, drawn with its filter into an image in its place: the vector model
// holds no filter effects, so the picture is kept as the file shows it.
// The drop shadow a chain draws, when it is nothing else: one feDropShadow, or a blur and an
// offset of the alpha flooded with one colour and merged under the element. In the chain's
// pixels: deviation, offset and the straight flood colour.
struct PlainShadow {
  float deviation_x = 0, deviation_y = 0, dx = 0, dy = 0;
  std::array<float, 4> color{0, 0, 0, 1};
};

std::optional<PlainShadow> plain_drop_shadow(const std::vector<SvgFilterPrimitive>& chain) {
  for (const SvgFilterPrimitive& p : chain)
    if (p.subregion) return std::nullopt;
  const auto first_input = [](const SvgFilterPrimitive& p) {
    return p.in.empty() || p.in == "SourceGraphic" || p.in == "SourceAlpha";
  };
  const auto follows = [](const SvgFilterPrimitive& p, const SvgFilterPrimitive& before) {
    return p.in.empty() || (!before.result.empty() && p.in == before.result);
  };
  PlainShadow out;
  if (chain.size() == 1 && chain[0].kind == SvgFilterKind::DropShadow && first_input(chain[0]) &&
      chain[0].in != "SourceAlpha") {
    out.deviation_x = chain[0].sx, out.deviation_y = chain[0].sy, out.dx = chain[0].dx, out.dy = chain[0].dy;
    out.color = chain[0].color;
    return out;
  }
  if (chain.size() != 5) return std::nullopt;
  const SvgFilterPrimitive &a = chain[0], &b = chain[1], &flood = chain[2], &in = chain[3], &merge = chain[4];
  const bool blur_first = a.kind == SvgFilterKind::Blur && b.kind == SvgFilterKind::Offset;
  const bool offset_first = a.kind == SvgFilterKind::Offset && b.kind == SvgFilterKind::Blur;
  if (!(blur_first || offset_first) || !first_input(a) || !follows(b, a) || b.result.empty()) return std::nullopt;
  if (flood.kind != SvgFilterKind::Flood || in.kind != SvgFilterKind::Composite || in.op != "in" || !follows(in, flood) ||
      in.in2 != b.result)
    return std::nullopt;
  if (merge.kind != SvgFilterKind::Merge || merge.inputs.size() != 2 || merge.inputs[1] != "SourceGraphic" ||
      !(merge.inputs[0].empty() ? true : !in.result.empty() && merge.inputs[0] == in.result))
    return std::nullopt;
  const SvgFilterPrimitive& blur = blur_first ? a : b;
  const SvgFilterPrimitive& offset = blur_first ? b : a;
  out.deviation_x = blur.sx, out.deviation_y = blur.sy, out.dx = offset.sx, out.dy = offset.sy;
  out.color = flood.color;
  return out;
}

std::vector<SvgItem> Reader::filtered(std::vector<SvgItem> items, const pugi::xml_node& filter, const Style& s,
                                      const VectorTransform& parent_ctm, const VectorTransform& ctm,
                                      std::optional<SvgLayerShadow>* shadow) {
  // An element with nothing to draw still has a filter region in user space to fill.
  if (error || (items.empty() && !(filter && std::string_view(filter.attribute("filterUnits").value()) == "userSpaceOnUse")))
    return items;
  auto bounds = geometry_bounds(all_geometry(items, kIdentityTransform));
  // Pictures among the items sit in canvas pixels: their corners in the element's space.
  widen_by_pictures(items, invert_transform(parent_ctm), bounds);
  const float bx = bounds ? (*bounds)[0] : 0, by = bounds ? (*bounds)[1] : 0;
  const float bw = bounds ? (*bounds)[2] - bx : 0, bh = bounds ? (*bounds)[3] - by : 0;
  const auto attr = [&](const char* name) { return std::string_view(filter.attribute(name).value()); };
  const bool bbox_units = attr("filterUnits") != "userSpaceOnUse";
  float fx, fy, fw, fh;
  if (bbox_units) {
    const auto frac = [&](const char* name, float fallback) {
      const std::string_view v = attr(name);
      return v.empty() ? fallback : svg_parse_length(v, 1).value_or(fallback);
    };
    fx = bx + frac("x", -0.1f) * bw, fy = by + frac("y", -0.1f) * bh;
    fw = frac("width", 1.2f) * bw, fh = frac("height", 1.2f) * bh;
  } else {
    const auto len = [&](const char* name, float fallback, float of) {
      const std::string_view v = attr(name);
      return v.empty() ? fallback : svg_parse_length(v, of).value_or(fallback);
    };
    fx = len("x", -0.1f * viewport_w, viewport_w), fy = len("y", -0.1f * viewport_h, viewport_h);
    fw = len("width", 1.2f * viewport_w, viewport_w), fh = len("height", 1.2f * viewport_h, viewport_h);
  }
  if (!(fw > 0) || !(fh > 0)) return {};  // an empty filter region shows nothing
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (VectorPoint p : {VectorPoint{fx, fy}, VectorPoint{fx + fw, fy}, VectorPoint{fx, fy + fh}, VectorPoint{fx + fw, fy + fh}}) {
    const VectorPoint q = apply_transform(parent_ctm, p);
    x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
  }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
  const std::array<std::int64_t, 4> region{
      canvas_pixel(std::floor(x0), canvas_w), canvas_pixel(std::floor(y0), canvas_h), canvas_pixel(std::ceil(x1), canvas_w),
      canvas_pixel(std::ceil(y1), canvas_h)};
  if (region[2] <= region[0] || region[3] <= region[1]) return {};
  // The primitives first, their lengths in canvas pixels, so their cost is known before any
  // pixel is drawn.
  SvgFilterPicture source;
  source.width = std::uint32_t(region[2] - region[0]), source.height = std::uint32_t(region[3] - region[1]);
  const std::size_t picture_size = std::size_t(source.width) * source.height * 4;
  const Style fs = computed(filter, s);
  const bool linear = fs.filters_linear;
  const bool bbox_primitives = attr("primitiveUnits") == "objectBoundingBox";
  const float scale_x = std::hypot(ctm[0], ctm[1]) * (bbox_primitives ? bw : 1.0f);
  const float scale_y = std::hypot(ctm[2], ctm[3]) * (bbox_primitives ? bh : 1.0f);
  const auto pair = [&](const pugi::xml_node& n, const char* name, float fallback) {
    std::string_view v = n.attribute(name).value();
    std::size_t pos = 0;
    const float a = svg_read_number(v, pos).value_or(fallback);
    const float b = svg_read_number(v, pos).value_or(a);
    return std::array<float, 2>{a, b};
  };
  // A number attribute with anything after the number (a unit, a percent sign) is invalid
  // and leaves the default.
  const auto number = [&](const pugi::xml_node& n, const char* name, float fallback) {
    std::string_view v = svg_trim(n.attribute(name).value());
    std::size_t pos = 0;
    const auto read = svg_read_number(v, pos);
    return read && pos == v.size() ? *read : fallback;
  };
  const auto colour = [&](const Style& ps) {
    std::array<float, 4> c{ps.flood_color[0] / 255.0f, ps.flood_color[1] / 255.0f, ps.flood_color[2] / 255.0f,
                           ps.flood_color[3] / 255.0f * ps.flood_opacity};
    if (linear)
      for (int k = 0; k < 3; ++k) c[std::size_t(k)] = c[std::size_t(k)] <= 0.04045f ? c[std::size_t(k)] / 12.92f
                                                                                     : std::pow((c[std::size_t(k)] + 0.055f) / 1.055f, 2.4f);
    return c;
  };
  // A primitive's subregion in user space: its x, y, width and height in the primitive units,
  // the filter region's where it gives none.
  const auto primitive_box = [&](const pugi::xml_node& n) -> std::array<float, 4> {
    const auto value = [&](const char* attr, float fallback, float origin, float extent, float of) {
      const std::string_view v = n.attribute(attr).value();
      if (v.empty()) return fallback;
      if (bbox_primitives) return origin + svg_parse_length(v, 1).value_or(0.0f) * extent;
      return svg_parse_length(v, of).value_or(fallback);
    };
    const float px = value("x", fx, bx, bw, viewport_w), py = value("y", fy, by, bh, viewport_h);
    return {px, py, value("width", fx + fw - px, 0, bw, viewport_w), value("height", fy + fh - py, 0, bh, viewport_h)};
  };
  std::vector<SvgFilterPrimitive> chain;
  for (pugi::xml_node n : filter.children()) {
    if (n.type() != pugi::node_element) continue;
    if (!spend_element()) return {};
    const std::string_view name = local_name(n);
    const Style ps = computed(n, fs);
    SvgFilterPrimitive p;
    p.in = n.attribute("in").value();
    p.in2 = n.attribute("in2").value();
    p.result = n.attribute("result").value();
    if (name == "feGaussianBlur") {
      const auto d = pair(n, "stdDeviation", 0);
      p.kind = SvgFilterKind::Blur, p.sx = d[0] * scale_x, p.sy = d[1] * scale_y;
      // A negative deviation turns the primitive off: its input passes unchanged.
      if (d[0] < 0 || d[1] < 0) p.kind = SvgFilterKind::Offset, p.sx = 0, p.sy = 0;
    } else if (name == "feOffset") {
      p.kind = SvgFilterKind::Offset, p.sx = number(n, "dx", 0) * scale_x, p.sy = number(n, "dy", 0) * scale_y;
    } else if (name == "feFlood") {
      p.kind = SvgFilterKind::Flood, p.color = colour(ps);
    } else if (name == "feComposite") {
      p.kind = SvgFilterKind::Composite, p.op = n.attribute("operator").value();
      p.k = {number(n, "k1", 0), number(n, "k2", 0), number(n, "k3", 0), number(n, "k4", 0)};
    } else if (name == "feMerge") {
      p.kind = SvgFilterKind::Merge;
      for (pugi::xml_node m : n.children())
        if (local_name(m) == "feMergeNode") p.inputs.push_back(m.attribute("in").value());
    } else if (name == "feBlend") {
      p.kind = SvgFilterKind::Blend, p.op = n.attribute("mode").value();
    } else if (name == "feColorMatrix") {
      p.kind = SvgFilterKind::ColorMatrix;
      const std::string_view type = n.attribute("type").value();
      const std::string_view values = n.attribute("values").value();
      std::vector<float> v;
      std::size_t pos = 0;
      while (auto f = svg_read_number(values, pos)) {
        if (v.size() >= 20) break;
        v.push_back(*f);
      }
      if (type == "saturate") {
        const float k = v.empty() ? 1.0f : v[0];
        p.matrix = {0.213f + 0.787f * k, 0.715f - 0.715f * k, 0.072f - 0.072f * k, 0, 0,
                    0.213f - 0.213f * k, 0.715f + 0.285f * k, 0.072f - 0.072f * k, 0, 0,
                    0.213f - 0.213f * k, 0.715f - 0.715f * k, 0.072f + 0.928f * k, 0, 0,
                    0, 0, 0, 1, 0};
      } else if (type == "hueRotate") {
        const float a = (v.empty() ? 0.0f : v[0]) * std::numbers::pi_v<float> / 180.0f;
        const float c = std::cos(a), sn = std::sin(a);
        p.matrix = {0.213f + c * 0.787f - sn * 0.213f, 0.715f - c * 0.715f - sn * 0.715f, 0.072f - c * 0.072f + sn * 0.928f, 0, 0,
                    0.213f - c * 0.213f + sn * 0.143f, 0.715f + c * 0.285f + sn * 0.140f, 0.072f - c * 0.072f - sn * 0.283f, 0, 0,
                    0.213f - c * 0.213f - sn * 0.787f, 0.715f - c * 0.715f + sn * 0.715f, 0.072f + c * 0.928f + sn * 0.072f, 0, 0,
                    0, 0, 0, 1, 0};
      } else if (type == "luminanceToAlpha") {
        p.matrix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2125f, 0.7154f, 0.0721f, 0, 0};
      } else if (v.size() == 20) {
        std::copy(v.begin(), v.end(), p.matrix.begin());
      }
    } else if (name == "feComponentTransfer") {
      p.kind = SvgFilterKind::ComponentTransfer;
      for (pugi::xml_node f : n.children()) {
        const std::string_view fn = local_name(f);
        const int channel = fn == "feFuncR" ? 0 : fn == "feFuncG" ? 1 : fn == "feFuncB" ? 2 : fn == "feFuncA" ? 3 : -1;
        if (channel < 0) continue;
        // A later function for the same channel replaces an earlier one.
        SvgTransferFunction& t = p.transfer[std::size_t(channel)];
        t = SvgTransferFunction{};
        const std::string_view type = f.attribute("type").value();
        using T = SvgTransferFunction::Type;
        t.type = type == "table" ? T::Table : type == "discrete" ? T::Discrete : type == "linear" ? T::Linear
                 : type == "gamma" ? T::Gamma : T::Identity;
        const std::string_view values = f.attribute("tableValues").value();
        std::size_t pos = 0;
        while (auto v = svg_read_number(values, pos)) {
          if (t.table.size() >= 4096) break;
          t.table.push_back(*v);
        }
        t.slope = number(f, "slope", 1), t.intercept = number(f, "intercept", 0);
        t.amplitude = number(f, "amplitude", 1), t.exponent = number(f, "exponent", 1), t.offset = number(f, "offset", 0);
      }
    } else if (name == "feMorphology") {
      const auto r = pair(n, "radius", 0);
      p.kind = SvgFilterKind::Morphology, p.op = n.attribute("operator").value();
      p.sx = std::min(r[0] * scale_x, 256.0f), p.sy = std::min(r[1] * scale_y, 256.0f);
      // A radius that is not positive turns the primitive off: its input passes unchanged.
      if (!(r[0] > 0) || !(r[1] > 0)) p.kind = SvgFilterKind::Offset, p.sx = 0, p.sy = 0;
    } else if (name == "feDropShadow") {
      const auto d = pair(n, "stdDeviation", 2);
      p.kind = SvgFilterKind::DropShadow, p.sx = d[0] * scale_x, p.sy = d[1] * scale_y;
      p.dx = number(n, "dx", 2) * scale_x, p.dy = number(n, "dy", 2) * scale_y;
      p.color = colour(ps);
    } else if (name == "feDisplacementMap") {
      p.kind = SvgFilterKind::DisplacementMap;
      p.sx = number(n, "scale", 0) * (scale_x + scale_y) / 2;
      const std::string_view xc = n.attribute("xChannelSelector").value(), yc = n.attribute("yChannelSelector").value();
      p.op = std::string(1, xc.empty() ? 'A' : xc[0]) + std::string(1, yc.empty() ? 'A' : yc[0]);
    } else if (name == "feConvolveMatrix") {
      const auto order = pair(n, "order", 3);
      p.order_x = int(std::clamp(order[0], 0.0f, 1000.0f)), p.order_y = int(std::clamp(order[1], 0.0f, 1000.0f));
      std::size_t q = 0;
      const std::string_view values = n.attribute("kernelMatrix").value();
      while (auto v = svg_read_number(values, q)) {
        if (p.kernel.size() > 4096) break;
        p.kernel.push_back(*v);
      }
      const bool valid = p.order_x >= 1 && p.order_y >= 1 && p.order_x <= 64 && p.order_y <= 64 && order[0] == float(p.order_x) &&
                         order[1] == float(p.order_y) && p.kernel.size() == std::size_t(p.order_x * p.order_y);
      if (valid) {
        p.kind = SvgFilterKind::ConvolveMatrix;
        float sum = 0;
        for (float v : p.kernel) sum += v;
        p.k[0] = n.attribute("divisor") ? number(n, "divisor", sum) : (sum != 0 ? sum : 1.0f);
        p.k[1] = number(n, "bias", 0);
        p.target_x = int(std::clamp(number(n, "targetX", float(p.order_x / 2)), -1.0f, 1000.0f));
        p.target_y = int(std::clamp(number(n, "targetY", float(p.order_y / 2)), -1.0f, 1000.0f));
        if (p.target_x < 0 || p.target_x >= p.order_x || p.target_y < 0 || p.target_y >= p.order_y || p.k[0] == 0)
          p.kind = SvgFilterKind::Nothing;
        const std::string_view edge = n.attribute("edgeMode").value();
        p.op = edge.empty() ? "duplicate" : std::string(edge);
        p.preserve_alpha = std::string_view(n.attribute("preserveAlpha").value()) == "true";
      }
    } else if (name == "feTile") {
      p.kind = SvgFilterKind::Tile;
    } else if (name == "feImage") {
      p.kind = SvgFilterKind::Image;
      // A picture file fills the primitive's subregion (by default the filter region) by its
      // preserveAspectRatio; an element is drawn as a use of it would be, in the filtered
      // element's user space moved to the subregion's corner.
      std::string_view href = n.attribute("xlink:href").value();
      if (href.empty()) href = n.attribute("href").value();
      std::vector<SvgItem> drawn;
      VectorTransform element_ctm = ctm;
      if (href.starts_with("#")) {
        // The region is worked out in the parent's space; the corner is taken into the
        // element's own.
        const auto box = primitive_box(n);
        const VectorPoint corner = apply_transform(compose_transforms(invert_transform(ctm), parent_ctm), {box[0], box[1]});
        element_ctm = compose_transforms(ctm, VectorTransform{1, 0, 0, 1, corner[0], corner[1]});
        const pugi::xml_node target = lookup(std::string(href.substr(1)));
        if (target && std::find(filtering.begin(), filtering.end(), target.internal_object()) != filtering.end()) {
          note_reference(counts.cyclic_references, fmt::format("filter image #{}", target.attribute("id").value()));
        } else if (target && enter_reference(target, "filter image")) {
          // Drawn whole, with its own opacity, clip, mask and filter: it is not the element
          // being filtered.
          drawn = element(target, Style{}, element_ctm, 2);
          leave_reference();
        }
      } else if (!href.empty()) {
        drawn = this->image(n, kIdentityTransform, ctm, primitive_box(n));
      }
      if (error) return {};
      p.image = SvgFilterPicture{source.width, source.height, std::vector<float>(picture_size, 0.0f)};
      for (SvgItem& item : drawn) {
        SvgFilterPicture layer;
        if (auto* raster = std::get_if<SvgImage>(&item.payload)) {
          image_bytes -= std::min<std::uint64_t>(image_bytes, raster->pixels.size());
          layer = SvgFilterPicture{source.width, source.height, std::vector<float>(picture_size, 0.0f)};
          for (std::uint32_t y = 0; y < raster->height; ++y)
            for (std::uint32_t x = 0; x < raster->width; ++x) {
              const std::int64_t px = raster->x + x - region[0], py = raster->y + y - region[1];
              if (px < 0 || py < 0 || px >= std::int64_t(source.width) || py >= std::int64_t(source.height)) continue;
              const std::uint8_t* c = &raster->pixels[(std::size_t(y) * raster->width + x) * 4];
              float* d = &layer.rgba[(std::size_t(py) * source.width + std::size_t(px)) * 4];
              const float a = c[3] / 255.0f;
              for (int k = 0; k < 3; ++k) {
                const float v = c[k] / 255.0f;
                d[k] = (v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f)) * a;
              }
              d[3] = a;
            }
        } else {
          std::vector<SvgItem> one;
          one.push_back(std::move(item));
          if (!rasterize(one, element_ctm, region, &layer)) continue;
        }
        for (std::size_t q = 0; q < layer.rgba.size(); q += 4)
          for (int k = 0; k < 4; ++k) p.image.rgba[q + k] = layer.rgba[q + k] + p.image.rgba[q + k] * (1 - layer.rgba[q + 3]);
      }
      if (!linear) svg_filter_to_srgb(p.image);
    } else if (name == "feDiffuseLighting" || name == "feSpecularLighting") {
      const bool specular = name == "feSpecularLighting";
      p.kind = specular ? SvgFilterKind::SpecularLighting : SvgFilterKind::DiffuseLighting;
      p.k = {number(n, "surfaceScale", 1), number(n, specular ? "specularConstant" : "diffuseConstant", 1),
             number(n, "specularExponent", 1), 0};
      if (specular && (p.k[2] < 1 || p.k[2] > 128)) p.k[2] = std::clamp(p.k[2], 1.0f, 128.0f);
      std::array<float, 4> light{ps.lighting_color[0] / 255.0f, ps.lighting_color[1] / 255.0f, ps.lighting_color[2] / 255.0f, 1};
      if (linear)
        for (int k = 0; k < 3; ++k)
          light[std::size_t(k)] = light[std::size_t(k)] <= 0.04045f ? light[std::size_t(k)] / 12.92f
                                                                     : std::pow((light[std::size_t(k)] + 0.055f) / 1.055f, 2.4f);
      p.color = light;
      p.kind = SvgFilterKind::Nothing;  // until a light source is found
      const float zscale = (scale_x + scale_y) / 2;
      // A light's position in bounding box units is a fraction of the box (which is measured
      // in the parent's space).
      const auto to_picture = [&](float x, float y) {
        const VectorPoint q = bbox_primitives ? apply_transform(parent_ctm, VectorPoint{bx + x * bw, by + y * bh})
                                              : apply_transform(ctm, VectorPoint{x, y});
        return std::array<float, 2>{q[0] - float(region[0]), q[1] - float(region[1])};
      };
      for (pugi::xml_node l : n.children()) {
        const std::string_view ln = local_name(l);
        if (ln == "feDistantLight") {
          const float az = number(l, "azimuth", 0) * std::numbers::pi_v<float> / 180.0f;
          const float el = number(l, "elevation", 0) * std::numbers::pi_v<float> / 180.0f;
          p.light = 0, p.light_at = {std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
        } else if (ln == "fePointLight" || ln == "feSpotLight") {
          const auto at = to_picture(number(l, "x", 0), number(l, "y", 0));
          p.light = ln == "fePointLight" ? 1 : 2;
          p.light_at = {at[0], at[1], number(l, "z", 0) * zscale};
          const auto to = to_picture(number(l, "pointsAtX", 0), number(l, "pointsAtY", 0));
          p.light_to = {to[0], to[1], number(l, "pointsAtZ", 0) * zscale};
          p.spot_exponent = number(l, "specularExponent", 1);
          p.has_cone = bool(l.attribute("limitingConeAngle"));
          p.cone = std::fabs(number(l, "limitingConeAngle", 90));
        } else {
          continue;
        }
        p.kind = specular ? SvgFilterKind::SpecularLighting : SvgFilterKind::DiffuseLighting;
        break;
      }
    } else if (name == "feTurbulence") {
      const auto f = pair(n, "baseFrequency", 0);
      if (f[0] < 0 || f[1] < 0) return {};
      p.kind = SvgFilterKind::Turbulence, p.sx = f[0], p.sy = f[1];
      p.k = {number(n, "numOctaves", 1), number(n, "seed", 0), 0, 0};
      p.op = std::string_view(n.attribute("type").value()) == "fractalNoise" ? "fractalNoise" : "turbulence";
      // Picture pixels to the element's user space, where the noise is defined.
      const VectorTransform back = compose_transforms(invert_transform(ctm), VectorTransform{1, 0, 0, 1, float(region[0]), float(region[1])});
      p.to_user = {back[0], back[1], back[2], back[3], back[4], back[5]};
    } else {
      // Lighting, convolution, displacement, images and tiles are not drawn.
      auto& names = counts.left_out_primitive_names;
      if (std::find(names.begin(), names.end(), name) == names.end() && names.size() < 16) names.emplace_back(name);
      ++counts.filter_primitive_left_out;
    }
    // The primitive's subregion, where it names one; the filter region fills in the rest.
    if (n.attribute("x") || n.attribute("y") || n.attribute("width") || n.attribute("height")) {
      const auto [px, py, pw, ph] = primitive_box(n);
      float ax = INFINITY, ay = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
      for (VectorPoint q : {VectorPoint{px, py}, VectorPoint{px + pw, py}, VectorPoint{px, py + ph}, VectorPoint{px + pw, py + ph}}) {
        const VectorPoint c = apply_transform(parent_ctm, q);
        ax = std::min(ax, c[0]), ay = std::min(ay, c[1]), bx1 = std::max(bx1, c[0]), by1 = std::max(by1, c[1]);
      }
      if (std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx1) && std::isfinite(by1) && pw >= 0 && ph >= 0)
        p.subregion = std::array<int, 4>{int(std::clamp<double>(std::round(ax - region[0]), -1, source.width + 1.0)),
                                         int(std::clamp<double>(std::round(ay - region[1]), -1, source.height + 1.0)),
                                         int(std::clamp<double>(std::round(bx1 - region[0]), -1, source.width + 1.0)),
                                         int(std::clamp<double>(std::round(by1 - region[1]), -1, source.height + 1.0))};
    }
    chain.push_back(std::move(p));
  }
  if (!filter) {
    // A reference in the list to nothing there is passed over; the functions around it stand.
    std::string list = s.filter;
    for (std::size_t at = list.find("url("); at != std::string::npos; at = list.find("url(", at)) {
      const std::size_t close = list.find(')', at);
      if (close == std::string::npos) break;
      const std::string id = url_id(std::string_view(list).substr(at, close - at + 1));
      if (!id.empty() && !lookup(id)) list.erase(at, close - at + 1);
      else at = close + 1;
    }
    chain = css_filter_chain(list, scale_x, scale_y);
    if (chain.empty()) {
      ++counts.filters_ignored;
      return items;
    }
  }
  if (chain.empty()) return {};  // a filter without primitives shows nothing
  // The chain's work: a pass over the region per primitive, morphology once per radius step.
  std::uint64_t work = 0;
  const std::uint64_t pixels = std::uint64_t(source.width) * source.height;
  for (const SvgFilterPrimitive& p : chain)
    work += pixels * (p.kind == SvgFilterKind::Morphology       ? std::uint64_t(2 * (p.sx + p.sy) + 2)
                      : p.kind == SvgFilterKind::ConvolveMatrix ? std::uint64_t(p.order_x * p.order_y + 1)
                                                                : 4);
  // The pictures the chain holds at once: the source, its alpha, the last result, the named
  // results and a working copy.
  std::uint64_t pictures = 4;
  for (const SvgFilterPrimitive& p : chain) pictures += !p.result.empty() + (p.kind == SvgFilterKind::Image);
  if (work + pixels > pixel_work_left || pictures * pixels * 16 > kSvgFilterMemoryMax) {
    ++counts.pixel_work_exceeded;
    return items;
  }
  pixel_work_left -= work;
  auto image = rasterize(items, parent_ctm, region, &source);
  if (!image) {
    ++counts.filters_ignored;
    return items;
  }
  if (!linear) svg_filter_to_srgb(source);
  if (shadow)
    if (auto plain = plain_drop_shadow(chain)) {
      // The layer effect moves its shadow by whole pixels and blurs it the same way across,
      // without a region to cut it: it holds the filter exactly only when the filter does no
      // more, and the element stays vector artwork with the effect on its layer.
      const float sigma = plain->deviation_x;
      const auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-3f; };
      bool exact = whole(plain->dx) && whole(plain->dy) && std::fabs(plain->deviation_y - sigma) < 1e-4f &&
                   (sigma == 0 || sigma >= 0.5f) && std::fabs(ctm[1]) < 1e-6f && std::fabs(ctm[2]) < 1e-6f &&
                   ctm[0] > 0 && ctm[3] > 0 && s.opacity == 1 && s.blend == BlendMode::Normal &&
                   s.clip_path.empty() && s.mask.empty() && s.clip_basic_shape.empty();
      // The whole shadow lies inside the filter region, or the region reaches the canvas's edge.
      std::int64_t ax0 = INT64_MAX, ay0 = INT64_MAX, ax1 = INT64_MIN, ay1 = INT64_MIN;
      for (std::uint32_t y = 0; y < source.height && exact; ++y)
        for (std::uint32_t x = 0; x < source.width; ++x)
          if (source.rgba[(std::size_t(y) * source.width + x) * 4 + 3] > 0)
            ax0 = std::min<std::int64_t>(ax0, x), ay0 = std::min<std::int64_t>(ay0, y),
            ax1 = std::max<std::int64_t>(ax1, x + 1), ay1 = std::max<std::int64_t>(ay1, y + 1);
      const double reach = 3.0 * sigma + 1;
      exact = exact && ax0 <= ax1 &&
              (region[0] == 0 || ax0 + plain->dx - reach >= 0) && (region[1] == 0 || ay0 + plain->dy - reach >= 0) &&
              (region[2] == std::int64_t(canvas_w) || ax1 + plain->dx + reach <= source.width) &&
              (region[3] == std::int64_t(canvas_h) || ay1 + plain->dy + reach <= source.height);
      if (exact) {
        std::vector<SvgFilterPrimitive> alone(4);
        alone[0].kind = SvgFilterKind::Blur, alone[0].in = "SourceAlpha", alone[0].sx = alone[0].sy = sigma;
        alone[1].kind = SvgFilterKind::Offset, alone[1].sx = std::round(plain->dx), alone[1].sy = std::round(plain->dy);
        alone[1].result = "moved";
        alone[2].kind = SvgFilterKind::Flood, alone[2].color = plain->color;
        alone[2].color[3] = 1;  // the shadow's opacity is the layer's
        alone[3].kind = SvgFilterKind::Composite, alone[3].op = "in", alone[3].in2 = "moved";
        image->pixels = svg_picture_bytes(run_svg_filter(alone, source), linear);
        image_bytes += image->pixels.size();
        SvgLayerShadow out;
        for (int k = 0; k < 3; ++k) {
          const float v = std::clamp(plain->color[std::size_t(k)], 0.0f, 1.0f);
          const float e = linear ? (v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f) : v;
          out.rgb[std::size_t(k)] = std::uint8_t(std::lround(std::clamp(e, 0.0f, 1.0f) * 255.0f));
        }
        out.opacity = std::clamp(plain->color[3], 0.0f, 1.0f);
        out.dx = std::int32_t(std::lround(plain->dx)), out.dy = std::int32_t(std::lround(plain->dy));
        out.deviation = sigma;
        out.pixels = std::move(*image);
        *shadow = std::move(out);
        ++counts.filters_as_effects;
        return items;
      }
    }
  SvgFilterPicture result = run_svg_filter(chain, source);
  image->pixels = svg_picture_bytes(result, linear);
  bool any = false;
  for (std::size_t i = 3; i < image->pixels.size() && !any; i += 4) any = image->pixels[i] != 0;
  if (!any) return {};  // the filter shows nothing: no empty layer for it
  image_bytes += image->pixels.size();
  ++counts.filters_flattened;
  std::vector<SvgItem> out;
  out.push_back(SvgItem{SvgItemKind::Image, std::move(*image)});
  return out;
}

// ---- images from files and SVG images ----------------------------------------------------

// The bytes of an image the file links to, when it lies in the SVG's folder or below it;
// nothing for web addresses, absolute paths, ".." and links that lead out of the folder.
std::vector<std::uint8_t> Reader::linked_file(std::string_view href) {
  // A file: address or an absolute path is read like a relative one when it leads into the
  // folder; anything else with a scheme is a web address and never read.
  if (href.starts_with("file://localhost/")) href.remove_prefix(16);
  else if (href.starts_with("file:///")) href.remove_prefix(7);
  else if (href.find(':') != std::string_view::npos) return {};
  if (folder.empty() || href.empty() || href.starts_with("\\")) return {};
  // Addresses escape spaces and other bytes as %XX.
  std::string path;
  const std::string_view raw = href.substr(0, href.find_first_of("?#"));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
      path += char(hex(raw[i + 1]) * 16 + hex(raw[i + 2]));
      i += 2;
    } else {
      path += raw[i];
    }
  }
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::canonical(folder, ec);
  if (ec) return {};
  const std::filesystem::path target =
      std::filesystem::weakly_canonical(path.starts_with("/") ? std::filesystem::path(path) : base / path, ec);
  if (ec) return {};
  const auto [end, _] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  if (end != base.end()) return {};  // outside the folder, through a link or otherwise
  auto bytes = read_bounded_file(target.string(), kSvgFileBytesMax);
  if (!bytes) return {};
  return std::move(*bytes);
}

thread_local std::uint32_t svg_image_depth = 0;

// An SVG image: its scene's artwork as a vector group placed in the image's box.
std::optional<std::vector<SvgItem>> Reader::svg_image(std::span<const std::uint8_t> bytes, const pugi::xml_node& node,
                                                      const VectorTransform& own, const VectorTransform& ctm,
                                                      const std::optional<std::array<float, 4>>& viewport) {
  if (svg_image_depth >= kSvgImageNestingMax) {
    // An image that shows its own file, or a chain of them, stops here.
    std::string_view href = node.attribute("xlink:href").value();
    if (href.empty()) href = node.attribute("href").value();
    note_reference(counts.deep_references,
                   fmt::format("SVG image {}", href.starts_with("data:") ? std::string_view("data") : href.substr(0, 64)));
    return std::vector<SvgItem>{};
  }
  ++svg_image_depth;
  auto scene = read_svg_scene(bytes, outline, folder);
  --svg_image_depth;
  if (!scene) return std::nullopt;
  const float iw = float(scene->width), ih = float(scene->height);
  const auto [x, y, bw, bh] = viewport ? *viewport : image_box(node, iw, ih);
  if (!(bw > 0) || !(bh > 0) || !(iw > 0) || !(ih > 0)) return std::vector<SvgItem>{};
  const std::string_view par = svg_trim(node.attribute("preserveAspectRatio").value());
  float sx = bw / iw, sy = bh / ih, tx = x, ty = y;
  if (!par.starts_with("none")) {
    const float sc = par.find("slice") != std::string_view::npos ? std::max(sx, sy) : std::min(sx, sy);
    const float fx = par.find("xMin") != std::string_view::npos ? 0.0f : par.find("xMax") != std::string_view::npos ? 1.0f : 0.5f;
    const float fy = par.find("YMin") != std::string_view::npos ? 0.0f : par.find("YMax") != std::string_view::npos ? 1.0f : 0.5f;
    sx = sy = sc;
    tx = x + (bw - iw * sc) * fx, ty = y + (bh - ih * sc) * fy;
  }
  // Pattern paints of the image name its own patterns: they move behind this file's.
  const std::uint64_t shift = patterns.size();
  const auto renumber = [&](auto& self, std::vector<SvgItem>& items) -> void {
    for (SvgItem& item : items) {
      if (auto* o = std::get_if<SvgObject>(&item.payload)) {
        for (AppearanceItem& row : o->rows)
          if (auto* p = std::get_if<PatternPaint>(&row.paint)) p->symbol += shift;
      } else if (auto* g = std::get_if<SvgGroup>(&item.payload)) {
        self(self, g->children);
        if (g->clip)
          for (AppearanceItem& row : g->clip->rows)
            if (auto* p = std::get_if<PatternPaint>(&row.paint)) p->symbol += shift;
      }
    }
  };
  for (SvgPatternSymbol& p : scene->patterns) {
    renumber(renumber, p.items);
    patterns.push_back(std::move(p));
  }
  // What shows is the image's own canvas within the viewport, which a sliced image overflows.
  const float cx0 = std::max(0.0f, (x - tx) / sx), cy0 = std::max(0.0f, (y - ty) / sy);
  const float cx1 = std::min(iw, (x + bw - tx) / sx), cy1 = std::min(ih, (y + bh - ty) / sy);
  if (!(cx1 > cx0) || !(cy1 > cy0)) return std::vector<SvgItem>{};
  const auto fresh_group = [&] {
    SvgGroup inner;
    inner.name = "Image";
    inner.transform = compose_transforms(own, VectorTransform{sx, 0, 0, sy, tx, ty});
    inner.clip = rect_clip(cx0, cy0, cx1 - cx0, cy1 - cy0);
    return inner;
  };
  // The image's own pixels are resampled from its canvas into this one, inside its box, in
  // paint order between the vector parts around them.
  const VectorTransform to_canvas = compose_transforms(ctm, compose_transforms(own, VectorTransform{sx, 0, 0, sy, tx, ty}));
  const auto canvas_box = [&](float x0, float y0, float x1, float y1) {
    std::array<float, 4> b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (VectorPoint p : {VectorPoint{x0, y0}, VectorPoint{x1, y0}, VectorPoint{x0, y1}, VectorPoint{x1, y1}}) {
      const VectorPoint q = apply_transform(to_canvas, p);
      b = {std::min(b[0], q[0]), std::min(b[1], q[1]), std::max(b[2], q[0]), std::max(b[3], q[1])};
    }
    return b;
  };
  const std::array<float, 4> box = canvas_box(cx0, cy0, cx1, cy1);
  const auto resampled = [&](const SvgImage& picture) -> std::optional<SvgImage> {
    const std::array<float, 4> at = canvas_box(float(picture.x), float(picture.y), float(picture.x + picture.width),
                                               float(picture.y + picture.height));
    const std::array<float, 4> shown{std::max(at[0], box[0]), std::max(at[1], box[1]), std::min(at[2], box[2]),
                                     std::min(at[3], box[3])};
    for (float v : at)
      if (!std::isfinite(v) || std::fabs(v) > 1e9f) return std::nullopt;
    if (!(shown[2] > shown[0]) || !(shown[3] > shown[1])) return std::nullopt;
    const double out_w = std::ceil(double(shown[2]) - std::floor(shown[0]));
    const double out_h = std::ceil(double(shown[3]) - std::floor(shown[1]));
    if (out_w > kSvgImageEdgeMax || out_h > kSvgImageEdgeMax) return std::nullopt;
    if (image_bytes + std::uint64_t(out_w) * std::uint64_t(out_h) * 4 > kSvgImageBudget) return std::nullopt;
    if (std::fabs(to_canvas[1]) > 1e-6f || std::fabs(to_canvas[2]) > 1e-6f || to_canvas[0] < 0 || to_canvas[3] < 0)
      ++counts.images_straightened;
    SvgImage out = placed_pixels(picture.pixels.data(), int(picture.width), int(picture.height), at, shown,
                                 std::max(out_w, 1.0), std::max(out_h, 1.0), false);
    image_bytes += out.pixels.size();
    return out;
  };
  // Stroke widths are canvas pixels of the image's own canvas: they take the scale it is
  // placed at, as its shapes do.
  const float stroke_scale = transform_scale(to_canvas);
  const auto scale_strokes = [&](auto& self, std::vector<SvgItem>& items) -> void {
    for (SvgItem& item : items) {
      if (auto* o = std::get_if<SvgObject>(&item.payload)) {
        for (AppearanceItem& row : o->rows) {
          if (row.kind != AppearanceRowKind::Stroke) continue;
          row.width *= stroke_scale;
          for (float& d : row.dash) d *= stroke_scale;
          row.dash_offset *= stroke_scale;
        }
      } else if (auto* g = std::get_if<SvgGroup>(&item.payload)) {
        self(self, g->children);
      }
    }
  };
  std::vector<SvgItem> out;
  SvgGroup inner = fresh_group();
  const auto flush = [&] {
    if (!inner.children.empty()) out.push_back(SvgItem{SvgItemKind::VectorGroup, std::exchange(inner, fresh_group())});
  };
  std::uint64_t lost = 0;
  for (SvgLayerGroup& layer : scene->layers) {
    if (!layer.visible) continue;
    renumber(renumber, layer.items);
    if (std::isfinite(stroke_scale) && stroke_scale > 0 && stroke_scale != 1) scale_strokes(scale_strokes, layer.items);
    // A shadow carried as a layer effect there is only its pixels here.
    if (layer.shadow) {
      std::vector<std::uint8_t>& px = layer.shadow->pixels.pixels;
      for (std::size_t i = 3; i < px.size(); i += 4) px[i] = std::uint8_t(std::lround(px[i] * layer.shadow->opacity));
      layer.items.insert(layer.items.begin(), SvgItem{SvgItemKind::Image, std::move(layer.shadow->pixels)});
    }
    for (SvgItem& item : layer.items) {
      if (const auto* picture = std::get_if<SvgImage>(&item.payload)) {
        flush();
        if (auto placed = resampled(*picture)) out.push_back(SvgItem{SvgItemKind::Image, std::move(*placed)});
        else ++lost;
        continue;
      }
      if (item.kind == SvgItemKind::FolderGroup) {
        ++lost;
        continue;
      }
      inner.children.push_back(std::move(item));
    }
  }
  flush();
  vector_objects += scene->vector_objects;
  for (std::string& note : scene->notes)
    if (nested_notes.size() < 16) nested_notes.push_back("In an embedded SVG image: " + note);
  if (lost) counts.images_not_decoded += lost;
  return out;
}

// ---- elements ------------------------------------------------------------------------------

// The point a transform-origin names: lengths, percentages of the viewport or keywords.
std::array<float, 2> transform_origin_point(std::string_view text, float vw, float vh) {
  std::array<float, 2> out{vw / 2, vh / 2};  // a missing value is the centre
  std::vector<std::string_view> words;
  for (std::size_t p = 0; p < text.size() && words.size() < 3;) {
    while (p < text.size() && (text[p] == ' ' || text[p] == ',')) ++p;
    std::size_t e = p;
    while (e < text.size() && text[e] != ' ' && text[e] != ',') ++e;
    if (e > p) words.push_back(text.substr(p, e - p));
    p = e;
  }
  int axis = 0;
  for (std::string_view w : words) {
    if (w == "left") out[0] = 0, axis = 1;
    else if (w == "right") out[0] = vw, axis = 1;
    else if (w == "top") out[1] = 0;
    else if (w == "bottom") out[1] = vh;
    else if (w == "center") out[axis] = axis == 0 ? vw / 2 : vh / 2, axis = 1;
    else if (axis < 2) out[axis] = svg_parse_length(w, axis == 0 ? vw : vh).value_or(0.0f), ++axis;
  }
  return out;
}

// A clip object of one rectangle.
SvgObject rect_clip(float x, float y, float w, float h) {
  SvgObject clip;
  clip.name = "Clip";
  SubPath sp;
  sp.closed = true;
  for (VectorPoint p : {VectorPoint{x, y}, VectorPoint{x + w, y}, VectorPoint{x + w, y + h}, VectorPoint{x, y + h}})
    sp.anchors.push_back({p, p, p});
  clip.subpaths.push_back(std::move(sp));
  AppearanceItem row;
  row.kind = AppearanceRowKind::Fill;
  row.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
  clip.rows.push_back(std::move(row));
  return clip;
}

// The conditions of a switch's child, for a reader whose language is English and which
// knows no extensions.
// Whether an element's conditions (extensions asked for, languages) hold here: no extension
// is supported, and the language is English.
bool conditions_hold(const pugi::xml_node& child) {
  if (child.attribute("requiredExtensions")) return false;
  if (const pugi::xml_attribute languages = child.attribute("systemLanguage")) {
    std::string_view list = languages.value();
    bool any = false;
    while (!list.empty() && !any) {
      const std::size_t comma = list.find(',');
      const std::string_view lang = svg_trim(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      any = lang == "en" || lang.starts_with("en-");
    }
    if (!any) return false;
  }
  return true;
}

bool switch_candidate(const pugi::xml_node& child) {
  static const std::unordered_set<std::string_view> kDrawable = {
      "g", "a", "switch", "use", "svg", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "image",
      "text", "foreignObject"};
  return kDrawable.contains(local_name(child)) && conditions_hold(child);
}

bool has_image(const std::vector<SvgItem>& items) {
  return std::any_of(items.begin(), items.end(), [](const SvgItem& i) {
    return i.kind == SvgItemKind::Image || i.kind == SvgItemKind::FolderGroup;
  });
}

// ---- text ---------------------------------------------------------------------------------

// The font configuration's best face for a pattern (the caller destroys it), none without.
FcPattern* fontconfig_match(FcPattern* pattern) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  return FcFontMatch(nullptr, pattern, &result);
}

// The family fontconfig matches for a name (a generic one such as "serif"); empty when it
// matches none. Answers are kept: matching reads the configuration.
std::string fontconfig_family(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, std::string, std::less<>> known;
  const std::lock_guard<std::mutex> hold(lock);
  if (auto it = known.find(name); it != known.end()) return it->second;
  std::string family;
  if (FcPattern* pattern = FcPatternCreate()) {
    const std::string text(name);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(text.c_str()));
    if (FcPattern* match = fontconfig_match(pattern)) {
      FcChar8* value = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value)
        family = reinterpret_cast<const char*>(value);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  known.emplace(std::string(name), family);
  return family;
}

// The family the font configuration picks for a character a face lacks, given the family
// list asked for (its first name, else sans-serif); empty when it picks none that has it.
// The file of the family's face nearest the width asked for, when that face's width is not
// the normal one (so a family without narrow faces gives none).
std::optional<FontFile> fontconfig_width_face(const std::string& family, int width, bool bold, bool italic) {
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  std::optional<FontFile> out;
  if (FcPattern* pattern = FcPatternCreate()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WIDTH, width);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (FcPattern* match = fontconfig_match(pattern)) {
      FcChar8* file = nullptr;
      FcChar8* name = nullptr;
      int found_width = 100, index = 0;
      FcPatternGetInteger(match, FC_WIDTH, 0, &found_width);
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      bool same_family = false;
      for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch && name; ++i)
        same_family = same_family || equal_ignoring_ascii_case(reinterpret_cast<const char*>(name), family);
      if (same_family && found_width != 100 && (found_width < 100) == (width < 100) &&
          FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        out = FontFile{reinterpret_cast<const char*>(file), std::uint32_t(std::max(index, 0))};
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  return out;
}

std::string fontconfig_fallback(std::string_view list, char32_t ch) {
  static std::mutex lock;
  static std::map<std::pair<std::string, char32_t>, std::string> known;
  std::string first(svg_trim(list.substr(0, list.find(','))));
  if (first.size() >= 2 && (first.front() == '"' || first.front() == '\'')) first = first.substr(1, first.size() - 2);
  if (first.empty()) first = "sans-serif";
  const std::lock_guard<std::mutex> hold(lock);
  const auto key = std::pair{first, ch};
  if (auto it = known.find(key); it != known.end()) return it->second;
  std::string family;
  if (FcPattern* pattern = FcPatternCreate()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(first.c_str()));
    if (FcCharSet* set = FcCharSetCreate()) {
      FcCharSetAddChar(set, FcChar32(ch));
      FcPatternAddCharSet(pattern, FC_CHARSET, set);
      FcCharSetDestroy(set);
    }
    if (FcPattern* match = fontconfig_match(pattern)) {
      FcChar8* value = nullptr;
      FcCharSet* has = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch && value &&
          FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && has && FcCharSetHasChar(has, FcChar32(ch)))
        family = reinterpret_cast<const char*>(value);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  if (known.size() < 65536) known.emplace(key, family);
  return family;
}

// The first family of a CSS family list that is installed; generic names go where the font
// configuration sends them, and anything unknown to the default family.
// `replaced` tells whether no family of the list was found and the default stands in.
std::optional<std::size_t> svg_font_family(const FontRegistry& fonts, std::string_view list, bool* replaced = nullptr) {
  const auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < fonts.families().size(); ++i)
      if (equal_ignoring_ascii_case(fonts.families()[i].name, name)) return i;
    return std::nullopt;
  };
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view name = svg_trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) name = name.substr(1, name.size() - 2);
    if (auto i = find(name)) return i;
    // Generic names go where this machine's font configuration sends them.
    static const std::unordered_set<std::string_view> kGeneric = {"serif", "sans-serif", "monospace", "cursive",
                                                                  "fantasy", "system-ui"};
    if (kGeneric.contains(name))
      if (auto i = find(fontconfig_family(name))) return i;
  }
  if (replaced) *replaced = true;
  return fonts.default_family();
}

SharedFontFace Reader::text_face(const Style& s) {
  if (!fonts) fonts.emplace(svg_installed_families());
  bool replaced = false;
  const auto family = svg_font_family(*fonts, s.font_family, &replaced);
  if (!family) return nullptr;
  if (replaced && !svg_trim(s.font_family).empty()) {
    std::string asked(svg_trim(s.font_family));
    if (asked.size() > 64) asked = asked.substr(0, 64) + "...";
    note_reference(counts.missing_families, fmt::format("{}, drawn in {}", asked, fonts->families()[*family].name));
  }
  if (s.font_stretch != 100) {
    // A narrower or wider face of the family, as the font configuration knows it; the
    // family's own face where it has none of another width.
    const auto key = std::tuple{*family, s.font_stretch, s.bold, s.italic};
    auto found = stretched_faces.find(key);
    if (found == stretched_faces.end()) {
      SharedFontFace face;
      if (const auto file = fontconfig_width_face(fonts->families()[*family].name, s.font_stretch, s.bold, s.italic))
        face = read_font_face(*file);
      found = stretched_faces.emplace(key, face).first;
    }
    if (found->second) return found->second;
  }
  return load_font_face(*fonts, *family, s.bold, s.italic);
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

namespace {

// A list attribute of lengths (x, y, dx, dy) or numbers (rotate).
std::vector<float> text_list(const pugi::xml_node& n, const char* attr, float percent_of, bool lengths) {
  std::vector<float> out;
  const std::string_view v = n.attribute(attr).value();
  std::size_t p = 0;
  while (p < v.size() && out.size() < 100'000) {
    while (p < v.size() && (v[p] == ' ' || v[p] == ',' || v[p] == '\t' || v[p] == '\n' || v[p] == '\r')) ++p;
    std::size_t e = p;
    while (e < v.size() && v[e] != ' ' && v[e] != ',' && v[e] != '\t' && v[e] != '\n' && v[e] != '\r') ++e;
    if (e == p) break;
    const std::string_view word = v.substr(p, e - p);
    std::optional<float> f;
    if (lengths) f = svg_parse_length(word, percent_of);
    else {
      // A list of numbers: a word with a unit makes the whole list invalid.
      std::size_t q = 0;
      f = svg_read_number(word, q);
      if (f && q != word.size()) return {};
    }
    if (!f) break;
    out.push_back(*f);
    p = e;
  }
  return out;
}

// The text content of an element and all below it.
void text_content(const pugi::xml_node& n, std::string& out, int level) {
  for (pugi::xml_node c : n.children()) {
    if (out.size() > (1u << 20)) return;
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    else if (c.type() == pugi::node_element && level < 32) text_content(c, out, level + 1);
  }
}

// A point and direction along a flattened path, by distance.
struct PathSampler {
  std::vector<VectorPoint> points;
  std::vector<float> lengths;  // cumulative
  float total() const { return lengths.empty() ? 0.0f : lengths.back(); }
  std::optional<std::pair<VectorPoint, float>> at(float d) const {
    if (points.size() < 2 || d < 0 || d > total()) return std::nullopt;
    const std::size_t i = std::min<std::size_t>(
        std::size_t(std::upper_bound(lengths.begin(), lengths.end(), d) - lengths.begin()), points.size() - 1);
    const std::size_t k = std::max<std::size_t>(i, 1);
    const VectorPoint a = points[k - 1], b = points[k];
    const float seg = lengths[k] - lengths[k - 1];
    const float t = seg > 0 ? (d - lengths[k - 1]) / seg : 0.0f;
    return std::pair{VectorPoint{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t}, std::atan2(b[1] - a[1], b[0] - a[0])};
  }
  // The same path run from its end back to its start.
  void reverse() {
    std::reverse(points.begin(), points.end());
    const float length = total();
    std::vector<float> back(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) back[i] = length - lengths[lengths.size() - 1 - i];
    lengths = std::move(back);
  }
};

// Text runs on from one sub-path to the next: a move between them adds no length.
PathSampler sample_path(const std::vector<SubPath>& geometry, const VectorTransform& t) {
  PathSampler out;
  const auto add = [&](VectorPoint p, bool jump = false) {
    p = apply_transform(t, p);
    if (jump && !out.points.empty()) {
      if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return;
      out.lengths.push_back(out.lengths.back());
    } else if (!out.points.empty()) {
      const VectorPoint q = out.points.back();
      const float step = std::hypot(p[0] - q[0], p[1] - q[1]);
      if (!(step > 0)) return;
      out.lengths.push_back(out.lengths.back() + step);
    } else {
      out.lengths.push_back(0);
    }
    out.points.push_back(p);
  };
  for (const SubPath& sp : geometry) {
    const std::size_t n = sp.anchors.size();
    if (n == 0) continue;
    if ((n < 2 && !sp.closed) || out.points.size() >= 200'000) continue;
    add(sp.anchors[0].pos, true);
    const std::size_t segments = sp.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments && out.points.size() < 200'000; ++i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      for (int k = 1; k <= 16; ++k) {
        const float u = float(k) / 16, v = 1 - u;
        add({v * v * v * a.pos[0] + 3 * v * v * u * a.out_handle[0] + 3 * v * u * u * b.in_handle[0] + u * u * u * b.pos[0],
             v * v * v * a.pos[1] + 3 * v * v * u * a.out_handle[1] + 3 * v * u * u * b.in_handle[1] + u * u * u * b.pos[1]});
      }
    }
  }
  return out;
}

std::int16_t be16(const std::vector<std::uint8_t>& t, std::size_t at) {
  return at + 1 < t.size() ? std::int16_t((t[at] << 8) | t[at + 1]) : 0;
}

}  // namespace

// Text is laid out with installed fonts (fallback faces for characters a font lacks) and
// comes in as glyph outlines: one path object per run of characters in one style, in a
// group named after the element. Per-character positions, rotations, spacing, baseline
// shifts, decorations, textLength and text on a path are applied to the glyphs. Without any
// usable font the element is left out and the notes say so.
namespace {

// A property of a flowed text's part as its style attribute or a presentation attribute gives
// it, from the part up to the flow root; empty when none does.
std::string flow_property(pugi::xml_node part, const pugi::xml_node& root, std::string_view name) {
  for (; part; part = part.parent()) {
    if (const auto value = svg_style_value(part.attribute("style").value(), name)) return std::string(*value);
    if (const pugi::xml_attribute a = part.attribute(std::string(name).c_str())) return a.value();
    if (part == root) break;
  }
  return {};
}

// The words of a flowed paragraph, runs of white space made one space.
std::string flow_words(const pugi::xml_node& paragraph) {
  std::string out;
  bool space = true;
  for (pugi::xml_node n = paragraph.first_child(); n;) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
      for (const char c : std::string_view(n.value())) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank && space) continue;
        out += blank ? ' ' : c;
        space = blank;
      }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != paragraph && !n.next_sibling()) n = n.parent();
    if (!n || n == paragraph) break;
    n = n.next_sibling();
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Flowed text as older Inkscape wrote a text box (a flow root of paragraphs over a flow
// region): each paragraph wrapped into the region's first rectangle as Inkscape wraps it,
// lines from the top at the paragraph's line height, those past the rectangle's foot left
// out, then read as a text of one line a tspan.
std::vector<SvgItem> Reader::flowed_text(const pugi::xml_node& node, const Style& parent, const VectorTransform& own,
                                         const VectorTransform& ctm) {
  // The region's first shape; a shape other than a rectangle is taken by its box.
  std::optional<std::array<float, 4>> box;
  for (pugi::xml_node region : node.children())
    if (local_name(region) == "flowRegion") {
      for (pugi::xml_node shape : region.children())
        if (kShapeNames.contains(local_name(shape)) && !shape.attribute("transform")) {
          std::uint64_t budget = std::min<std::uint64_t>(commands_left, 100'000);
          box = geometry_bounds(shape_geometry(shape, local_name(shape), budget, viewport_w, viewport_h));
          break;
        }
      break;
    }
  if (!box) return {};
  const float left = (*box)[0], top = (*box)[1], width = (*box)[2] - left, height = (*box)[3] - top;
  if (!(width > 0) || !(height > 0) || !std::isfinite(left) || !std::isfinite(top)) return {};
  pugi::xml_document synthetic;
  pugi::xml_node lines_text = synthetic.append_child("text");
  for (const pugi::xml_attribute a : node.attributes())
    if (std::string_view(a.name()) != "id" && std::string_view(a.name()) != "transform")
      lines_text.append_attribute(a.name()) = a.value();
  lines_text.append_attribute("xml:space") = "preserve";
  const Style root = computed(lines_text, parent);
  std::vector<pugi::xml_node> paragraphs;
  for (pugi::xml_node child : node.children()) {
    if (local_name(child) == "flowPara") paragraphs.push_back(child);
    if (local_name(child) != "flowDiv") continue;
    // A division of paragraphs, or one paragraph itself.
    const std::size_t before = paragraphs.size();
    for (pugi::xml_node para : child.children())
      if (local_name(para) == "flowPara") paragraphs.push_back(para);
    if (paragraphs.size() == before) paragraphs.push_back(child);
  }
  std::optional<float> baseline;
  for (const pugi::xml_node& para : paragraphs) {
    const Style ps = computed(para, root);
    const SharedFontFace face = text_face(ps);
    if (!face || face->units_per_em == 0 || face->ascender - face->descender <= 0) continue;
    const float em = ps.font_size;
    const float ascent = em * float(face->ascender) / float(face->units_per_em);
    // Inkscape's own default spacing is 1.25; a percentage or a bare number scales the size.
    const std::string spacing = flow_property(para, node, "line-height");
    float line = 1.25f * em;
    if (!spacing.empty() && spacing != "normal") {
      std::size_t used = 0;
      if (const auto v = svg_read_number(spacing, used))
        line = spacing.substr(used).starts_with("%") ? *v / 100.0f * em
               : used == spacing.size()                ? *v * em
                                                       : svg_parse_length(spacing).value_or(line);
    }
    // An empty paragraph takes no line, as Inkscape draws it.
    const std::string words = flow_words(para);
    if (words.empty()) continue;
    std::vector<std::string_view> lines;
    {
      TextLayoutParams params;
      params.box_width = width;
      const auto laid = layout_text_run(words, face, em * float(face->ascender - face->descender) / float(face->units_per_em), params);
      if (!laid) continue;
      for (const TextLine& l : laid->lines) {
        std::string_view piece = std::string_view(words).substr(l.text_start, l.text_length);
        while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        lines.push_back(piece);
      }
    }
    const std::string align = flow_property(para, node, "text-align");
    const char* anchor = align == "center" ? "middle" : align == "end" || align == "right" ? "end" : "start";
    const float x = align == "center" ? left + width / 2 : std::string_view(anchor) == "end" ? left + width : left;
    for (const std::string_view piece : lines) {
      const float y = baseline ? *baseline + line : top + ascent;
      if (y - ascent + std::max(line, ascent) > top + height + 0.5f) return text(lines_text, root, own, ctm);
      baseline = y;
      pugi::xml_node span = lines_text.append_child("tspan");
      span.append_attribute("x") = x;
      span.append_attribute("y") = y;
      std::string style = para.attribute("style").value();
      span.append_attribute("style") = (style + (style.empty() ? "" : ";") + "text-anchor:" + anchor).c_str();
      span.append_child(pugi::node_pcdata).set_value(std::string(piece).c_str());
    }
  }
  return text(lines_text, root, own, ctm);
}

std::vector<SvgItem> Reader::text(const pugi::xml_node& node, const Style& s, const VectorTransform& own,
                                  const VectorTransform& ctm) {
  struct Char {
    std::string utf8;
    std::size_t style = 0;
    std::optional<float> x, y, rotate;
    float dx = 0, dy = 0;
    int path = -1;  // the textPath it lies on
  };
  struct TextStyle {
    Style style;
    float shift = 0;            // baseline shift, up positive, px
    std::uint8_t decoration = 0;  // 1 underline, 2 overline, 4 line-through
    std::size_t decoration_style = 0;  // whose paint the decoration takes
    std::size_t bidi_owner = SIZE_MAX;  // the nearest element at or above with a unicode-bidi
  };
  struct TextPathInfo {
    PathSampler sampler;
    float start = 0;
    bool stretch = false;  // glyph outlines bend with the path instead of turning whole
  };
  std::vector<Char> chars;
  std::vector<TextStyle> styles;
  std::vector<TextPathInfo> paths;
  struct Lists {
    std::size_t first = 0;
    std::vector<float> x, y, dx, dy, rotate;
  };
  std::vector<Lists> open;
  // textLength on a tspan or textPath: its characters, the length and whether glyphs stretch.
  struct Fitted {
    std::size_t first = 0, last = 0;
    float length = 0;
    bool glyphs = false;
  };
  std::vector<Fitted> fitted;  // inner elements first
  const bool vertical = s.vertical;
  bool space_before = true;  // leading white space is dropped, runs of it become one space
  const auto add_text = [&](std::string_view t, std::size_t style, bool preserve, int path) {
    for (std::size_t i = 0; i < t.size();) {
      const Utf8Decoded d = decode_utf8_at(t, i);
      std::string_view piece = t.substr(i, std::max<std::size_t>(d.len, 1));
      i += std::max<std::size_t>(d.len, 1);
      if (preserve) {
        if (piece == "\n" || piece == "\r" || piece == "\t") piece = " ";
      } else {
        if (piece == "\n" || piece == "\r") continue;
        if (piece == "\t" || piece == " ") {
          if (space_before) continue;
          space_before = true;
          piece = " ";
        } else {
          space_before = false;
        }
      }
      // Every character spends the file's path command budget, as its outline will.
      if (commands_left <= 1) {
        commands_left = 0;
        fail(fmt::format("the SVG did not parse: its path data holds more than {} commands", kSvgPathCommandsMax));
        return;
      }
      --commands_left;
      Char c;
      c.utf8 = std::string(piece);
      c.style = style;
      c.path = path;
      const std::size_t k = chars.size();
      // The innermost element's lists win; rotate's last value carries on.
      for (const Lists& l : open) {
        const std::size_t at = k - l.first;
        if (at < l.x.size()) c.x = l.x[at];
        if (at < l.y.size()) c.y = l.y[at];
        if (at < l.dx.size()) c.dx = l.dx[at];
        if (at < l.dy.size()) c.dy = l.dy[at];
        if (!l.rotate.empty()) c.rotate = l.rotate[std::min(at, l.rotate.size() - 1)];
      }
      chars.push_back(std::move(c));
    }
  };
  const auto shift_of = [&](const pugi::xml_node& n, const Style& st) -> float {
    std::string v = n.attribute("baseline-shift").value();
    for (const auto& [name, value] : svg_parse_style(n.attribute("style").value()))
      if (name == "baseline-shift") v = value;
    const std::string_view t = svg_trim(v);
    if (t.empty() || t == "baseline") return 0;
    if (t == "super") return st.font_size / 3;
    if (t == "sub") return -st.font_size / 5;
    return svg_parse_length(t, st.font_size).value_or(0.0f);
  };
  const auto decoration_of = [&](const pugi::xml_node& n) -> std::uint8_t {
    std::string v = n.attribute("text-decoration").value();
    for (const auto& [name, value] : svg_parse_style(n.attribute("style").value()))
      if (name == "text-decoration" || name == "text-decoration-line") v = value;
    std::uint8_t out = 0;
    if (v.find("underline") != std::string::npos) out |= 1;
    if (v.find("overline") != std::string::npos) out |= 2;
    if (v.find("line-through") != std::string::npos) out |= 4;
    return out;
  };
  const auto push_lists = [&](const pugi::xml_node& n) {
    Lists l;
    l.first = chars.size();
    l.x = text_list(n, "x", viewport_w, true), l.y = text_list(n, "y", viewport_h, true);
    l.dx = text_list(n, "dx", viewport_w, true), l.dy = text_list(n, "dy", viewport_h, true);
    l.rotate = text_list(n, "rotate", 0, false);
    open.push_back(std::move(l));
  };
  // xml:space passes down the tree: the nearest element that sets it decides.
  const auto preserves_space = [](pugi::xml_node n) {
    for (std::uint32_t up = 0; n && up < kSvgSourceDepthMax; n = n.parent(), ++up)
      if (const pugi::xml_attribute a = n.attribute("xml:space")) return std::string_view(a.value()) == "preserve";
    return false;
  };
  const auto walk = [&](auto& self, const pugi::xml_node& n, std::size_t style, int path, std::uint32_t level) -> void {
    const bool preserve = preserves_space(n);
    for (pugi::xml_node child : n.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        add_text(child.value(), style, preserve, path);
        continue;
      }
      if (child.type() != pugi::node_element || level >= 32) continue;
      const std::string_view name = local_name(child);
      if (name != "tspan" && name != "tref" && name != "textPath" && name != "a") continue;
      if (!conditions_hold(child)) continue;
      if (!spend_element()) return;
      TextStyle ts;
      ts.style = computed(child, styles[style].style);
      if (!ts.style.display) continue;
      const SvgLengthScope lengths({ts.style.font_size, root_w, root_h, viewport_w, viewport_h});
      ts.shift = styles[style].shift + shift_of(child, ts.style);
      const std::uint8_t own_decoration = decoration_of(child);
      ts.decoration = styles[style].decoration | own_decoration;
      ts.decoration_style = own_decoration ? styles.size() : styles[style].decoration_style;
      ts.bidi_owner = ts.style.unicode_bidi ? styles.size() : styles[style].bidi_owner;
      styles.push_back(std::move(ts));
      const std::size_t child_style = styles.size() - 1;
      int child_path = path;
      if (name == "textPath") {
        std::string_view href = child.attribute("xlink:href").value();
        if (href.empty()) href = child.attribute("href").value();
        pugi::xml_node target = href.starts_with("#") ? lookup(std::string(href.substr(1))) : pugi::xml_node();
        std::vector<SubPath> geometry;
        VectorTransform t = kIdentityTransform;
        if (child.attribute("path")) {
          svg_parse_path_data(child.attribute("path").value(), geometry, commands_left);
        } else if (target && kShapeNames.contains(local_name(target))) {
          geometry = shape_geometry(target, local_name(target), commands_left, viewport_w, viewport_h);
          t = svg_parse_transform(target.attribute("transform").value()).value_or(kIdentityTransform);
        }
        TextPathInfo info;
        info.sampler = sample_path(geometry, t);
        if (info.sampler.points.size() < 2) continue;  // nothing to lay the text along
        // The right side runs the text along the path backwards, on its other side.
        if (svg_trim(child.attribute("side").value()) == "right") info.sampler.reverse();
        info.stretch = svg_trim(child.attribute("method").value()) == "stretch";
        const std::string_view offset = svg_trim(child.attribute("startOffset").value());
        info.start = offset.ends_with("%") ? svg_parse_length(offset, info.sampler.total()).value_or(0.0f)
                                           : svg_parse_length(offset).value_or(0.0f);
        // A path's pathLength is the length its start offset is given in.
        if (target && !offset.ends_with("%"))
          if (const auto author = svg_parse_length(target.attribute("pathLength").value()); author && *author > 0)
            info.start *= info.sampler.total() / *author;
        paths.push_back(std::move(info));
        child_path = int(paths.size()) - 1;
      }
      if (name == "tref") {
        std::string_view href = child.attribute("xlink:href").value();
        if (href.empty()) href = child.attribute("href").value();
        pugi::xml_node target = href.starts_with("#") ? lookup(std::string(href.substr(1))) : pugi::xml_node();
        push_lists(child);
        if (target && is_svg_element_name(local_name(target))) {
          std::string content;
          text_content(target, content, 0);
          add_text(content, child_style, preserves_space(child), child_path);
        }
        open.pop_back();
        continue;
      }
      push_lists(child);
      const std::size_t first_char = chars.size();
      self(self, child, child_style, child_path, level + 1);
      open.pop_back();
      if (const auto length = svg_parse_length(child.attribute("textLength").value(), viewport_w);
          length && *length > 0 && chars.size() > first_char && fitted.size() < 4096)
        fitted.push_back({first_char, chars.size(), *length,
                          svg_trim(child.attribute("lengthAdjust").value()) == "spacingAndGlyphs"});
    }
  };
  {
    TextStyle root;
    root.style = s;
    // baseline-shift moves a text's inner elements against the text's own baseline; on the
    // text element itself it has nothing to move against.
    root.shift = 0;
    root.decoration = decoration_of(node);
    if (s.unicode_bidi) root.bidi_owner = 0;
    styles.push_back(std::move(root));
  }
  push_lists(node);
  walk(walk, node, 0, -1, 0);
  open.clear();
  if (error) return {};
  // Trailing space of the whole text goes too.
  if (!preserves_space(node))
    while (!chars.empty() && chars.back().utf8 == " ") chars.pop_back();
  if (chars.empty()) return {};
  if (!chars.front().x) chars.front().x = 0.0f;
  if (!chars.front().y) chars.front().y = 0.0f;

  // Shaping: one layout per text chunk (a chunk starts at each absolute position and where a
  // textPath starts or ends), each style a run of it and fallback faces for what a style's
  // face lacks, so the bidirectional algorithm orders the whole chunk. Positions are placed
  // in visual order; dx and dy then shift each character and all after it in logical order.
  struct Placed {
    std::size_t ch = 0;      // its first character
    std::size_t chunk = 0;   // the anchored chunk it belongs to
    std::uint16_t glyph = 0;
    SharedFontFace font;
    float scale = 0;         // px per font unit
    float x = 0, y = 0;      // its origin
    float advance = 0;
    float along = 0;         // its advance along the line (one em for an upright glyph in a column)
    bool upright = false;    // stands upright in a column
    float stretch = 1;       // along the line, by textLength with lengthAdjust="spacingAndGlyphs"
    float rotate = 0;        // degrees
    bool visible = true;
  };
  std::vector<Placed> placed;
  struct Chunk {
    float start = 0, end = 0;
    std::uint8_t anchor = 0;
    int path = -1;
  };
  std::vector<Chunk> chunks;
  float pen_x = 0, pen_y = 0;
  float path_cross = 0;  // dy along a textPath, across it
  std::optional<std::array<float, 2>> path_end;  // where the text on the last path ended
  bool laid_out = true;
  // The dominant baseline moves a style's glyphs against the alphabetic one.
  const auto baseline_of = [](const Style& st, const LoadedFont& face) {
    const float em = st.font_size;
    const float asc = em * float(face.ascender) / face.units_per_em;
    const float desc = em * float(face.descender) / face.units_per_em;
    const std::string_view dominant = st.dominant_baseline;
    if (dominant == "middle") return em * 0.27f;  // half an x-height
    if (dominant == "central") return (asc + desc) / 2;
    if (dominant == "hanging") return asc * 0.8f;
    if (dominant == "mathematical") return asc * 0.5f;
    if (dominant == "text-before-edge" || dominant == "text-top") return asc;
    if (dominant == "text-after-edge" || dominant == "text-bottom" || dominant == "ideographic") return desc;
    return 0.0f;
  };
  const auto usable = [](const SharedFontFace& face) {
    return face && face->units_per_em != 0 && face->ascender - face->descender > 0;
  };
  // The layout size that gives a face the font size as its em.
  const auto layout_size_of = [](const Style& st, const LoadedFont& face) {
    return st.font_size * static_cast<float>(face.ascender - face.descender) / face.units_per_em;
  };
  std::vector<SharedFontFace> style_faces(styles.size());
  std::vector<std::uint8_t> style_face_known(styles.size(), 0);
  const auto face_of = [&](std::size_t style) -> const SharedFontFace& {
    if (!style_face_known[style]) style_face_known[style] = 1, style_faces[style] = text_face(styles[style].style);
    return style_faces[style];
  };
  std::size_t i = 0;
  while (i < chars.size()) {
    std::size_t j = i + 1;
    while (j < chars.size() && !chars[j].x && !chars[j].y && chars[j].path == chars[i].path) ++j;
    std::string run;
    std::vector<std::size_t> char_at;  // byte offset in the chunk to its character
    std::vector<std::size_t> char_byte(j - i);
    // An element's unicode-bidi becomes the bidirectional controls around its characters
    // (embedding, override or isolate in its own direction); they draw nothing.
    std::vector<std::uint8_t> control_at;  // per byte of the chunk: 1 in a control
    const auto control = [&](std::string_view utf8, std::size_t k) {
      for (std::size_t b = 0; b < utf8.size(); ++b) char_at.push_back(k), control_at.push_back(1);
      run += utf8;
    };
    const auto opening = [&](const Style& owner) {
      switch (owner.unicode_bidi) {
        case 1: return owner.rtl ? "\u202B" : "\u202A";
        case 2: return owner.rtl ? "\u202E" : "\u202D";
        case 3: return owner.rtl ? "\u2067" : "\u2066";
        case 4: return owner.rtl ? "\u2067\u202E" : "\u2066\u202D";
        default: return "\u2068";
      }
    };
    const auto closing = [&](const Style& owner) {
      return owner.unicode_bidi <= 2 ? "\u202C" : owner.unicode_bidi == 4 ? "\u202C\u2069" : "\u2069";
    };
    std::size_t open_owner = SIZE_MAX;
    for (std::size_t k = i; k < j; ++k) {
      const std::size_t owner = styles[chars[k].style].bidi_owner;
      if (owner != open_owner) {
        if (open_owner != SIZE_MAX) control(closing(styles[open_owner].style), k - 1);
        if (owner != SIZE_MAX) control(opening(styles[owner].style), k);
        open_owner = owner;
      }
      char_byte[k - i] = run.size();
      for (std::size_t b = 0; b < chars[k].utf8.size(); ++b) char_at.push_back(k), control_at.push_back(0);
      run += chars[k].utf8;
    }
    if (open_owner != SIZE_MAX) control(closing(styles[open_owner].style), j - 1);
    FontRunList runs;
    runs.font_source = &*fonts;
    for (std::size_t k = i; k < j;) {
      std::size_t e = k + 1;
      while (e < j && chars[e].style == chars[k].style) ++e;
      const SharedFontFace& face = face_of(chars[k].style);
      if (!usable(face)) {
        laid_out = false;
        k = e;
        continue;
      }
      const Style& st = styles[chars[k].style].style;
      FontRun r;
      r.font = face;
      r.size = layout_size_of(st, *face);
      r.bold = st.bold, r.italic = st.italic;
      r.start = char_byte[k - i];
      r.end = e < j ? char_byte[e - i] : run.size();
      if (runs.runs.empty()) {
        // Run 0 covers the whole chunk; the first style's own run follows it.
        FontRun base = r;
        base.start = 0, base.end = kRunToEnd;
        runs.runs.push_back(base);
      }
      runs.runs.push_back(r);
      k = e;
    }
    if (runs.runs.empty()) {
      i = j;
      continue;
    }
    // Characters a style's face lacks take the face the font configuration picks for them (as
    // other renderers here do); the layout's own fallback covers the rest.
    const std::size_t style_runs = runs.runs.size();
    for (std::size_t b = 0; b < run.size();) {
      const Utf8Decoded d = decode_utf8_at(run, b);
      const std::size_t len = std::max<std::size_t>(d.len, 1);
      const std::size_t style = chars[char_at[b]].style;
      const SharedFontFace& face = face_of(style);
      if (d.c > 0x20 && !control_at[b] && usable(face) && face->glyph_index(d.c) == 0) {
        const Style& st = styles[style].style;
        const std::string family = fontconfig_fallback(st.font_family, d.c);
        std::optional<std::size_t> index;
        for (std::size_t f = 0; f < fonts->families().size() && !family.empty(); ++f)
          if (equal_ignoring_ascii_case(fonts->families()[f].name, family)) index = f;
        if (index)
          if (SharedFontFace other = load_font_face(*fonts, *index, st.bold, st.italic);
              usable(other) && other->glyph_index(d.c) != 0) {
            FontRun extra;
            extra.font = other;
            extra.size = layout_size_of(st, *other);
            extra.bold = st.bold, extra.italic = st.italic;
            extra.start = b, extra.end = b + len;
            FontRun& last = runs.runs.back();
            if (runs.runs.size() > style_runs && last.font == other && last.size == extra.size && last.end == b)
              last.end = b + len;
            else if (runs.runs.size() < 4096)
              runs.runs.push_back(extra);
          }
      }
      b += len;
    }
    const Style& lead = styles[chars[i].style].style;
    TextLayoutParams params;
    params.kerning = lead.kerning;
    params.direction = s.rtl ? ParagraphDirection::RightToLeft : ParagraphDirection::LeftToRight;
    const auto layout = layout_text_block(run, runs, params);
    if (!layout || layout->lines.empty() || !layout->lines[0].glyphs) {
      laid_out = false;
      i = j;
      continue;
    }
    // On a path the inline position is the distance along it from where the textPath starts
    // (an x sets it anew) and y means nothing there: only dy and baseline shifts lift the
    // glyphs off it. Text after a textPath goes on from where the path's text ended.
    const int on_path = chars[i].path;
    const bool path_starts = on_path >= 0 && (i == 0 || chars[i - 1].path != on_path);
    if (path_starts) path_cross = 0;
    if (on_path < 0 && path_end) {
      if (!chars[i].x) pen_x = (*path_end)[0];
      if (!chars[i].y) pen_y = (*path_end)[1];
    }
    path_end.reset();
    if (chars[i].x) pen_x = *chars[i].x;
    else if (path_starts) pen_x = 0;
    if (chars[i].y && on_path < 0) pen_y = *chars[i].y;
    // In a right-to-left text the anchor's start is the chunk's right end.
    const std::uint8_t anchor = s.rtl ? std::uint8_t(2 - lead.text_anchor) : lead.text_anchor;
    // A column of vertical text runs down from its y, its characters centred on its x: the
    // inline position is then y, dy shifts along the column and dx across it.
    const bool column = vertical && chars[i].path < 0;
    float& inline_pen = column ? pen_y : pen_x;
    float& cross_pen = column ? pen_x : on_path >= 0 ? path_cross : pen_y;
    chunks.push_back({inline_pen, inline_pen, anchor, chars[i].path});
    const std::size_t chunk = chunks.size() - 1;
    // Shifts by dx and dy, summed in logical order.
    std::vector<float> shift_x(j - i), shift_y(j - i);
    for (std::size_t k = i, n = 0; k < j; ++k, ++n) {
      shift_x[n] = (n ? shift_x[n - 1] : 0.0f) + chars[k].dx;
      shift_y[n] = (n ? shift_y[n - 1] : 0.0f) + chars[k].dy;
    }
    const std::vector<ShapedGlyph>& glyphs = *layout->lines[0].glyphs;
    const std::size_t first_placed = placed.size();
    std::size_t last_char = SIZE_MAX;
    float cluster_origin = 0, cluster_pen = 0;
    float x = inline_pen;
    for (const ShapedGlyph& sg : glyphs) {
      if (sg.cluster < control_at.size() && control_at[sg.cluster]) continue;
      const std::size_t k = sg.cluster < char_at.size() ? char_at[sg.cluster] : j - 1;
      const TextStyle& ts = styles[chars[k].style];
      const Style& st = ts.style;
      if (k != last_char) {
        // A new character: the spacing after the one before it in visual order.
        if (last_char != SIZE_MAX) {
          const Style& before = styles[chars[last_char].style].style;
          x += before.letter_spacing + before.kerning_spacing;
          if (chars[last_char].utf8 == " ") x += before.word_spacing;
        }
        cluster_origin = sg.x;
        cluster_pen = x;
        last_char = k;
      }
      const GlyphStyle& gs = layout->glyph_styles.at(sg.style);
      Placed p;
      p.ch = k;
      p.chunk = chunk;
      p.glyph = sg.glyph;
      p.font = gs.font;
      p.scale = gs.font && gs.font->units_per_em ? st.font_size / float(gs.font->units_per_em) : 0.0f;
      p.x = cluster_pen + (sg.x - cluster_origin);
      p.y = column ? cross_pen + ts.shift
                   : cross_pen - sg.y - ts.shift +
                         (usable(face_of(chars[k].style)) ? baseline_of(st, *face_of(chars[k].style)) : 0.0f);
      p.advance = sg.advance;
      if (column) {
        // Wide characters stand upright in a column, one em each, unless text-orientation
        // turns them all one way; the others lie along it.
        const char32_t first = decode_utf8_at(chars[k].utf8, 0).c;
        p.upright = st.text_orientation == 1 || (st.text_orientation == 0 && first >= 0x2E80);
      }
      p.along = p.upright ? st.font_size : sg.advance;
      p.rotate = chars[k].rotate.value_or(0.0f);
      p.visible = st.visible;
      const float along = p.along;
      placed.push_back(std::move(p));
      x = std::max(x, cluster_pen + (sg.x - cluster_origin) + along);
    }
    // The chunk's extent for anchoring is taken after the shifts.
    float left = x, right = inline_pen;
    for (std::size_t g = first_placed; g < placed.size(); ++g) {
      placed[g].x += (column ? shift_y : shift_x)[placed[g].ch - i];
      placed[g].y += (column ? shift_x : shift_y)[placed[g].ch - i];
      left = std::min(left, placed[g].x), right = std::max(right, placed[g].x + placed[g].along);
    }
    if (placed.size() > first_placed) chunks.back().start = left, chunks.back().end = right;
    // The text goes on after the chunk's last character in logical order.
    inline_pen = x + (column ? shift_y : shift_x).back();
    cross_pen += (column ? shift_x : shift_y).back();
    if (on_path >= 0 && (j == chars.size() || chars[j].path != on_path)) {
      const PathSampler& path = paths[std::size_t(on_path)].sampler;
      if (const auto end = path.at(std::clamp(paths[std::size_t(on_path)].start + inline_pen, 0.0f, path.total())))
        path_end = std::array<float, 2>{end->first[0], end->first[1]};
    }
    if (j < chars.size()) {
      const Style& last = styles[chars[j - 1].style].style;
      inline_pen += last.letter_spacing + last.kerning_spacing;
      if (chars[j - 1].utf8 == " ") inline_pen += last.word_spacing;
    }
    i = j;
  }
  if (!laid_out) counts.text_not_laid_out = true;
  // textLength on a tspan or textPath fits its characters to the length within their chunk
  // (left to right text), moving what follows them in the chunk by the difference.
  for (const Fitted& f : fitted) {
    if (s.rtl) break;
    std::optional<std::size_t> chunk;
    float from = INFINITY, to = -INFINITY;
    std::size_t characters = 0;
    bool one_chunk = true;
    for (std::size_t k = 0; k < placed.size(); ++k) {
      if (placed[k].ch < f.first || placed[k].ch >= f.last) continue;
      if (chunk && *chunk != placed[k].chunk) one_chunk = false;
      chunk = placed[k].chunk;
      from = std::min(from, placed[k].x), to = std::max(to, placed[k].x + placed[k].along);
      characters += k == 0 || placed[k].ch != placed[k - 1].ch;
    }
    if (!chunk || !one_chunk || !(to > from)) continue;
    const float natural = to - from, grow = f.length - natural;
    std::size_t index = 0;
    for (std::size_t k = 0; k < placed.size(); ++k) {
      Placed& p = placed[k];
      if (p.chunk != *chunk || p.ch < f.first) continue;
      if (p.ch >= f.last) {
        p.x += grow;
        continue;
      }
      if (k > 0 && placed[k - 1].ch >= f.first && p.ch != placed[k - 1].ch) ++index;
      if (f.glyphs) {
        const float factor = f.length / natural;
        p.x = from + (p.x - from) * factor;
        p.advance *= factor, p.along *= factor, p.stretch *= factor;
      } else if (characters > 1) {
        p.x += grow / float(characters - 1) * float(index);
      }
    }
    chunks[*chunk].end += grow;
  }
  // textLength spreads the whole text's characters to the length asked for, or with
  // lengthAdjust="spacingAndGlyphs" stretches the glyphs and their places along the line.
  const bool stretch_glyphs = svg_trim(node.attribute("lengthAdjust").value()) == "spacingAndGlyphs";
  if (const auto length = svg_parse_length(node.attribute("textLength").value(), viewport_w);
      length && *length > 0 && chunks.size() == 1 && stretch_glyphs && !placed.empty() &&
      chunks[0].end - chunks[0].start > 0) {
    const float factor = *length / (chunks[0].end - chunks[0].start);
    for (Placed& p : placed) {
      p.x = chunks[0].start + (p.x - chunks[0].start) * factor;
      p.advance *= factor, p.along *= factor, p.stretch = factor;
    }
    chunks[0].end = chunks[0].start + *length;
  } else if (const auto length = svg_parse_length(node.attribute("textLength").value(), viewport_w);
             length && *length >= 0 && chunks.size() == 1 && placed.size() > 1) {
    // A length of none draws the characters back over each other, the text's end at its
    // start.
    const float natural = chunks[0].end - chunks[0].start;
    std::size_t characters = 0;
    for (std::size_t k = 0; k < placed.size(); ++k) characters += k == 0 || placed[k].ch != placed[k - 1].ch;
    if (characters > 1) {
      const float extra = (*length - natural) / float(characters - 1);
      std::size_t index = 0;
      for (std::size_t k = 0; k < placed.size(); ++k) {
        if (k > 0 && placed[k].ch != placed[k - 1].ch) ++index;
        placed[k].x += extra * float(index);
      }
      chunks[0].end = chunks[0].start + *length;
    }
  }
  // Anchoring: each chunk moves back by its width, or half of it.
  for (Placed& p : placed) {
    const Chunk& c = chunks[p.chunk];
    if (c.anchor != 0) p.x -= (c.end - c.start) * (c.anchor == 1 ? 0.5f : 1.0f);
  }

  SvgGroup group;
  const char* id = node.attribute("id").value();
  group.name = *id ? id : "Text";
  group.opacity = s.opacity;
  group.blend = s.blend;
  group.transform = own;
  std::map<std::size_t, SvgObject> objects;  // by style
  // The frame each glyph's line runs in where that is not the plain horizontal line (down a
  // column, along a path): x along the line from the glyph's origin, y down from its baseline.
  std::vector<std::optional<VectorTransform>> line_frames(placed.size());
  std::vector<std::size_t> order;
  const auto object_for = [&](std::size_t style) -> SvgObject& {
    auto [it, added] = objects.try_emplace(style);
    if (added) order.push_back(style);
    return it->second;
  };
  for (std::size_t k = 0; k < placed.size(); ++k) {
    const Placed& p = placed[k];
    if (!p.visible || !p.font || !(p.scale > 0)) continue;
    const Char& c = chars[p.ch];
    VectorTransform t{1, 0, 0, 1, p.x, p.y};
    if (vertical && c.path < 0) {
      // Down the column (x across it, y along it): wide (CJK) characters stand upright, one
      // em each; the others turn a quarter clockwise onto the column.
      const float em = styles[c.style].style.font_size;
      const float asc = em * float(p.font->ascender) / p.font->units_per_em;
      const float desc = em * float(p.font->descender) / p.font->units_per_em;
      const float across = p.y, down = p.x;
      // A turned character centres on the column its em box: in columns stacked right to
      // left the font's ascent and descent taken in proportion to fill one em, in columns
      // stacked left to right the ascent and descent as they stand.
      const float box = asc - desc > 0 && !s.columns_left_to_right ? em / (asc - desc) : 1.0f;
      line_frames[k] = VectorTransform{0, 1, -1, 0, across - (asc + desc) / 2 * box, down};
      if (p.upright) t = {1, 0, 0, 1, across - p.advance / 2, down + em * 0.88f};  // the ideographic em box
      else t = *line_frames[k];
    }
    // Stretched onto a path: every outline point stands at its own distance along the path,
    // its height above the baseline measured along the path's normal there.
    std::function<VectorPoint(VectorPoint)> bend;
    if (c.path >= 0) {
      // On a path: the glyph's middle sits on the path at its distance along it, turned with it.
      const PathSampler& path = paths[std::size_t(c.path)].sampler;
      const float start = paths[std::size_t(c.path)].start + p.x;
      const float along = start + p.advance / 2;
      const auto at = path.at(along);
      if (!at) continue;
      const float a = at->second, cs = std::cos(a), sn = std::sin(a);
      t = compose_transforms(VectorTransform{cs, sn, -sn, cs, at->first[0], at->first[1]},
                             VectorTransform{1, 0, 0, 1, -p.advance / 2, p.y});
      line_frames[k] = t;
      if (paths[std::size_t(c.path)].stretch && p.rotate == 0)
        bend = [&path, start, y = p.y](VectorPoint q) {
          const auto on = path.at(std::clamp(start + q[0], 0.0f, path.total()));
          const float cs = std::cos(on->second), sn = std::sin(on->second), up = q[1] + y;
          return VectorPoint{on->first[0] - sn * up, on->first[1] + cs * up};
        };
    }
    if (p.rotate != 0) {
      const float a = p.rotate * std::numbers::pi_v<float> / 180.0f;
      t = compose_transforms(t, VectorTransform{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0});
    }
    if (p.stretch != 1) t = compose_transforms(t, VectorTransform{p.stretch, 0, 0, 1, 0, 0});
    SvgObject& object = object_for(c.style);
    if (object.name.empty()) object.name = c.utf8;
    else if (object.name.size() < 64) object.name += c.utf8;
    for (const GlyphContour& contour : glyph_outline(*p.font, p.glyph, p.scale)) {
      // Glyph outlines spend the file's path command budget like path data does.
      const std::uint64_t segments = contour.points.size() / 3 + 1;
      if (segments >= commands_left) {
        commands_left = 0;
        fail(fmt::format("the SVG did not parse: its path data holds more than {} commands", kSvgPathCommandsMax));
        return {};
      }
      commands_left -= segments;
      if (contour.points.empty()) continue;
      std::vector<SubPath> one{svg_glyph_subpath(contour, 0, 0)};
      if (bend) {
        for (Anchor& anchor : one[0].anchors)
          anchor.pos = bend(anchor.pos), anchor.in_handle = bend(anchor.in_handle), anchor.out_handle = bend(anchor.out_handle);
        object.subpaths.push_back(std::move(one[0]));
        continue;
      }
      for (SubPath& sp : moved_subpaths(one, t)) object.subpaths.push_back(std::move(sp));
    }
  }
  // Decorations: a bar under, over or through each stretch of characters that carries one,
  // sized and placed by the font of the element that declares it and painted with its paint.
  // On a horizontal line a stretch takes one bar; down a column or along a path each glyph
  // takes its piece of the bar in its own line frame, reaching to the next glyph.
  std::map<std::size_t, SvgObject> bars;
  for (std::size_t k = 0; k < placed.size();) {
    const TextStyle& ts = styles[chars[placed[k].ch].style];
    if (!ts.decoration || !placed[k].font || !placed[k].visible) {
      ++k;
      continue;
    }
    const bool framed = line_frames[k].has_value();
    std::size_t e = k + 1;
    while (e < placed.size() && styles[chars[placed[e].ch].style].decoration == ts.decoration &&
           styles[chars[placed[e].ch].style].decoration_style == ts.decoration_style && placed[e].chunk == placed[k].chunk &&
           line_frames[e].has_value() == framed && (framed || placed[e].y == placed[k].y))
      ++e;
    const TextStyle& owner = styles[ts.decoration_style];
    const SharedFontFace face = text_face(owner.style);
    if (face && face->units_per_em) {
      const float unit = owner.style.font_size / float(face->units_per_em);
      const std::vector<std::uint8_t> post = face->table(font_tag('p', 'o', 's', 't'));
      const std::vector<std::uint8_t> os2 = face->table(font_tag('O', 'S', '/', '2'));
      const float under_pos = post.size() >= 12 ? be16(post, 8) * unit : -owner.style.font_size * 0.1f;
      const float under_size = post.size() >= 12 && be16(post, 10) > 0 ? be16(post, 10) * unit : owner.style.font_size / 14;
      const float strike_size = os2.size() >= 30 && be16(os2, 26) > 0 ? be16(os2, 26) * unit : under_size;
      const float strike_pos = os2.size() >= 30 ? be16(os2, 28) * unit : owner.style.font_size * 0.3f;
      const float over_pos = owner.style.font_size * float(face->ascender) / face->units_per_em;
      SvgObject& bar = bars[ts.decoration_style];
      // One bar from x0 to x1 along the line, at heights below the baseline (base down).
      const auto add_bars = [&](float x0, float x1, float base, const VectorTransform& frame) {
        const auto add_bar = [&](float top, float height) {
          SubPath sp;
          sp.closed = true;
          for (VectorPoint q : {VectorPoint{x0, top}, VectorPoint{x1, top}, VectorPoint{x1, top + height}, VectorPoint{x0, top + height}}) {
            q = apply_transform(frame, q);
            sp.anchors.push_back({q, q, q});
          }
          bar.subpaths.push_back(std::move(sp));
        };
        if (ts.decoration & 1) add_bar(base - under_pos - under_size / 2, under_size);
        if (ts.decoration & 2) add_bar(base - over_pos, under_size);
        if (ts.decoration & 4) add_bar(base - strike_pos - strike_size / 2, strike_size);
      };
      if (!framed) {
        add_bars(placed[k].x, placed[e - 1].x + placed[e - 1].advance, placed[k].y, kIdentityTransform);
      } else {
        for (std::size_t g = k; g < e; ++g) {
          const float reach = g + 1 < e ? placed[g + 1].x - placed[g].x : placed[g].advance;
          add_bars(0, reach > 0 ? reach : placed[g].advance, 0, *line_frames[g]);
        }
      }
    }
    k = e;
  }
  for (std::size_t style : order) {
    SvgObject& object = objects[style];
    if (object.subpaths.empty() || !add_paint_rows(object, styles[style].style, ctm)) continue;
    ++vector_objects;
    group.children.push_back({SvgItemKind::Path, std::move(object)});
  }
  for (auto& [style, bar] : bars) {
    bar.name = "Decoration";
    if (bar.subpaths.empty() || !add_paint_rows(bar, styles[style].style, ctm)) continue;
    ++vector_objects;
    group.children.push_back({SvgItemKind::Path, std::move(bar)});
  }
  if (group.children.empty()) return {};
  std::vector<SvgItem> out;
  out.push_back({SvgItemKind::VectorGroup, std::move(group)});
  return out;
}

std::vector<SvgItem> Reader::element(const pugi::xml_node& node, const Style& parent, const VectorTransform& parent_ctm,
                                     std::uint32_t depth) {
  if (error || node.type() != pugi::node_element) return {};
  const std::string_view name = local_name(node);
  if (name.empty()) return {};
  // The nesting counts in the file and, through references, as converted: each level is a
  // frame of this reader's stack.
  if (depth > kSvgSourceDepthMax || live_depth >= kSvgSourceDepthMax || stack_spent()) {
    fail(fmt::format(kTooDeep, kSvgNestingMax));
    return {};
  }
  if (!spend_element()) return {};
  struct Live {
    std::uint32_t& depth;
    ~Live() { --depth; }
  } live{++live_depth};
  static const std::unordered_set<std::string_view> kContainers = {"g", "a", "switch", "use", "svg", "symbol"};
  const auto& kShapes = kShapeNames;
  if (!kContainers.contains(name) && !kShapes.contains(name) && name != "image" && name != "text" &&
      name != "flowRoot") {
    if (name == "foreignObject") ++counts.foreign_objects;  // HTML content has no vector form here
    return {};
  }
  if (name == "symbol") return {};  // drawn only through `use`
  // Conditions hold on every element, not only in a switch.
  if ((node.attribute("systemLanguage") || node.attribute("requiredExtensions")) && !switch_candidate(node)) return {};
  Style s = computed(node, parent);
  if (!s.display) return {};
  // Converted for its filter: clip path, mask and opacity come after the filter, on its pixels.
  if (!filtering.empty() && filtering.back() == node.internal_object())
    s.clip_path.clear(), s.mask.clear(), s.clip_basic_shape.clear(), s.opacity = 1;
  const SvgLengthScope lengths({s.font_size, root_w, root_h, viewport_w, viewport_h});
  VectorTransform own = svg_parse_transform(node.attribute("transform").value()).value_or(kIdentityTransform);
  if (!s.css_transform.empty())
    if (const auto css = svg_parse_css_transform(s.css_transform)) own = *css;
  if (!s.transform_origin.empty() && own != kIdentityTransform) {
    // The origin's box: the nearest viewport, or with transform-box the element's own bounds
    // (a shape's geometry, an image's box).
    std::array<float, 4> box{0, 0, viewport_w, viewport_h};
    if (s.transform_fill_box) {
      std::uint64_t budget = std::min<std::uint64_t>(commands_left, 100'000);
      const auto b = kShapeNames.contains(name)
                         ? geometry_bounds(shape_geometry(node, name, budget, viewport_w, viewport_h))
                         : std::optional<std::array<float, 4>>{};
      if (b) box = {(*b)[0], (*b)[1], (*b)[2] - (*b)[0], (*b)[3] - (*b)[1]};
      else if (name == "image") box = image_box(node, 0, 0);
    }
    auto origin = transform_origin_point(s.transform_origin, box[2], box[3]);
    origin = {origin[0] + box[0], origin[1] + box[1]};
    own = compose_transforms(VectorTransform{1, 0, 0, 1, origin[0], origin[1]},
                             compose_transforms(own, VectorTransform{1, 0, 0, 1, -origin[0], -origin[1]}));
  }
  if (!s.filter.empty() && s.blend == BlendMode::Normal && s.filter.starts_with("url("))
    if (const auto blend = background_blend(lookup(url_id(s.filter)))) s.blend = *blend, s.filter.clear();
  if (!s.filter.empty() && std::find(filtering.begin(), filtering.end(), node.internal_object()) == filtering.end()) {
    const pugi::xml_node filter = lookup(url_id(s.filter));
    const bool functions = !s.filter.starts_with("url(") && s.filter.find('(') != std::string::npos;
    if (((filter && local_name(filter) == "filter") || functions) && !in_clip && patterns_open.empty()) {
      filtering.push_back(node.internal_object());
      std::vector<SvgItem> items = element(node, parent, parent_ctm, depth);
      filtering.pop_back();
      const VectorTransform ctm = compose_transforms(parent_ctm, own);
      const std::vector<SubPath> bbox = all_geometry(items, invert_transform(own));
      std::optional<SvgLayerShadow>* shadow = shadow_candidate == node.internal_object() ? &layer_shadow : nullptr;
      std::vector<SvgItem> out = filtered(std::move(items), filter, s, parent_ctm, ctm, shadow);
      if (shadow && *shadow) return out;  // vector artwork, its shadow the layer's effect
      if (error || out.size() != 1 || out[0].kind != SvgItemKind::Image) return out;
      if (!pixel_clips(std::get<SvgImage>(out[0].payload), s, ctm, bbox)) return {};
      return out;
    }
    ++counts.filters_ignored;
  }
  if (name == "text") return text(node, s, own, compose_transforms(parent_ctm, own));
  if (name == "flowRoot") return flowed_text(node, parent, own, compose_transforms(parent_ctm, own));
  if (kShapes.contains(name)) {
    const VectorTransform ctm = compose_transforms(parent_ctm, own);
    auto item = shape(node, name, s, own, ctm);
    if (!item) return {};
    std::vector<SvgItem> out;
    out.push_back(std::move(*item));
    return out;
  }
  if (name == "image") {
    if (!s.visible) return {};
    auto items = image(node, own, parent_ctm);
    // The element's opacity goes into the pixels, or onto the group of an SVG image.
    for (SvgItem& item : items) {
      if (auto* raster = std::get_if<SvgImage>(&item.payload)) {
        if (s.opacity < 1.0f)
          for (std::size_t i = 3; i < raster->pixels.size(); i += 4)
            raster->pixels[i] = static_cast<std::uint8_t>(std::lround(raster->pixels[i] * s.opacity));
      } else if (auto* g = std::get_if<SvgGroup>(&item.payload)) {
        g->opacity *= s.opacity;
      }
    }
    return items;
  }

  std::vector<SvgItem> children;
  VectorTransform inner = kIdentityTransform;  // the content's space inside the group's
  std::optional<std::array<float, 2>> viewport;  // a clipping viewport's size in the group's space
  if (name == "use") {
    std::string_view href = node.attribute("xlink:href").value();
    if (href.empty()) href = node.attribute("href").value();
    if (!href.starts_with("#")) return {};  // other files are never read
    pugi::xml_node target = lookup(std::string(href.substr(1)));
    // A use inside what it shows would show itself without end: it shows nothing.
    // (The walk up is bounded: past the depth converted, the reference chain's own check
    // stops a cycle.)
    std::uint32_t steps = 0;
    for (pugi::xml_node up = node; up && target && steps < kSvgSourceDepthMax; up = up.parent(), ++steps)
      if (up == target) {
        note_reference(counts.cyclic_references, fmt::format("use #{}", target.attribute("id").value()));
        return {};
      }
    if (!target || !enter_reference(target, "use"))
      return {};  // missing, recursive or too deep: nothing to draw
    own = compose_transforms(own, VectorTransform{1, 0, 0, 1, svg_parse_length(node.attribute("x").value(), viewport_w).value_or(0.0f),
                                                  svg_parse_length(node.attribute("y").value(), viewport_h).value_or(0.0f)});
    const VectorTransform ctm = compose_transforms(parent_ctm, own);
    if (local_name(target) == "symbol" || local_name(target) == "svg") {
      const float w = svg_parse_length(node.attribute("width").value(), viewport_w)
                          .value_or(svg_parse_length(target.attribute("width").value(), viewport_w).value_or(viewport_w));
      const float h = svg_parse_length(node.attribute("height").value(), viewport_h)
                          .value_or(svg_parse_length(target.attribute("height").value(), viewport_h).value_or(viewport_h));
      if (!(w > 0) || !(h > 0)) {
        leave_reference();
        return {};
      }
      inner = viewbox_transform(target, w, h);
      const Style ts = computed(target, s);
      if (ts.clips_overflow) viewport = std::array<float, 2>{w, h};
      const auto vb = viewbox_size(target);
      const float saved_w = viewport_w, saved_h = viewport_h;
      viewport_w = vb ? (*vb)[0] : w, viewport_h = vb ? (*vb)[1] : h;
      for (pugi::xml_node child : target.children()) {
        auto items = element(child, ts, compose_transforms(ctm, inner), depth + 1);
        for (auto& i : items) children.push_back(std::move(i));
      }
      viewport_w = saved_w, viewport_h = saved_h;
      // The symbol's own opacity fades its content as one, inside the use's.
      if (ts.opacity < 1 && !children.empty()) {
        if (has_image(children)) {
          for (SvgItem& item : children)
            if (auto* image = std::get_if<SvgImage>(&item.payload)) image->opacity *= ts.opacity;
        } else {
          SvgGroup faded;
          const char* symbol_id = target.attribute("id").value();
          faded.name = *symbol_id ? symbol_id : "Symbol";
          faded.opacity = ts.opacity;
          faded.children = std::move(children);
          children.clear();
          children.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(faded)});
        }
      }
    } else {
      const Style lent = lent_paints(s);
      const Style* saved = context;
      context = &lent;  // context-fill and context-stroke inside take the use's paints
      children = element(target, s, ctm, depth + 1);
      context = saved;
    }
    leave_reference();
  } else {
    const float saved_w = viewport_w, saved_h = viewport_h;
    if (name == "svg" && depth > 0) {
      const float x = svg_parse_length(node.attribute("x").value(), viewport_w).value_or(0.0f);
      const float y = svg_parse_length(node.attribute("y").value(), viewport_h).value_or(0.0f);
      const float w = svg_parse_length(node.attribute("width").value(), viewport_w).value_or(viewport_w);
      const float h = svg_parse_length(node.attribute("height").value(), viewport_h).value_or(viewport_h);
      if (!(w > 0) || !(h > 0)) return {};
      own = compose_transforms(own, VectorTransform{1, 0, 0, 1, x, y});
      inner = viewbox_transform(node, w, h);
      if (s.clips_overflow) viewport = std::array<float, 2>{w, h};
      const auto vb = viewbox_size(node);
      viewport_w = vb ? (*vb)[0] : w, viewport_h = vb ? (*vb)[1] : h;
    }
    const VectorTransform ctm = compose_transforms(compose_transforms(parent_ctm, own), inner);
    for (pugi::xml_node child : node.children()) {
      if (name == "switch") {
        // A switch draws its first child that is drawable and whose conditions hold.
        if (child.type() != pugi::node_element || !switch_candidate(child)) continue;
        for (auto& i : element(child, s, ctm, depth + 1)) children.push_back(std::move(i));
        break;
      }
      for (auto& i : element(child, s, ctm, depth + 1)) children.push_back(std::move(i));
    }
    viewport_w = saved_w, viewport_h = saved_h;
  }
  if (error || children.empty()) return {};
  // Content below a viewBox mapping keeps it on every child.
  if (inner != kIdentityTransform)
    for (SvgItem& child : children) {
      if (auto* o = std::get_if<SvgObject>(&child.payload)) o->transform = compose_transforms(inner, o->transform);
      else if (auto* g = std::get_if<SvgGroup>(&child.payload)) g->transform = compose_transforms(inner, g->transform);
    }
  // A viewport shows only what lies inside it.
  if (viewport && !has_image(children)) {
    SvgGroup clip_group;
    clip_group.name = "Viewport";
    clip_group.clip = rect_clip(0, 0, (*viewport)[0], (*viewport)[1]);
    clip_group.children = std::move(children);
    children.clear();
    children.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(clip_group)});
  }
  SvgGroup group;
  const char* id = node.attribute("id").value();
  group.name = *id ? id : "Group";
  group.opacity = s.opacity;
  group.blend = s.blend;
  group.isolate = s.isolate;
  group.transform = own;
  if (!s.clip_path.empty() || !s.mask.empty() || !s.clip_basic_shape.empty()) {
    const std::vector<SubPath> bbox = all_geometry(children, kIdentityTransform);
    if (!apply_clips(children, s, kIdentityTransform, compose_transforms(parent_ctm, own), bbox, group.name) || error)
      return {};
  }
  const bool plain = group.opacity == 1.0f && group.blend == BlendMode::Normal && !group.isolate && !group.clip;
  const bool images = has_image(children);
  if (plain && (children.size() == 1 || (images && !*id))) {
    // A group that changes nothing dissolves into its parent.
    for (SvgItem& child : children) {
      if (auto* o = std::get_if<SvgObject>(&child.payload)) o->transform = compose_transforms(own, o->transform);
      else if (auto* g = std::get_if<SvgGroup>(&child.payload)) g->transform = compose_transforms(own, g->transform);
    }
    return children;
  }
  if (images) {
    // Raster images become layers of their own: a group that changes their compositing
    // cannot stay a vector group around them.
    // The group's opacity and blend mode go onto each picture's layer (and onto the vector
    // part's group): exact for a group around one picture, the nearest layers can hold else.
    std::vector<SvgItem> out;
    std::vector<SvgItem> vector_part;
    for (SvgItem& child : children) {
      if (child.kind == SvgItemKind::Image || child.kind == SvgItemKind::FolderGroup) out.push_back(std::move(child));
      else vector_part.push_back(std::move(child));
    }
    const bool one_picture = out.size() == 1 && out[0].kind == SvgItemKind::Image && vector_part.empty();
    if (!plain && !(one_picture && !group.clip)) ++counts.groups_split;
    for (SvgItem& picture : out) {
      if (auto* image = std::get_if<SvgImage>(&picture.payload)) {
        image->opacity *= group.opacity;
        if (image->blend == BlendMode::Normal) image->blend = group.blend;
      } else if (auto* folder = std::get_if<SvgGroup>(&picture.payload)) {
        folder->opacity *= group.opacity;
        if (folder->blend == BlendMode::Normal) folder->blend = group.blend;
      }
    }
    if (!vector_part.empty()) {
      group.children = std::move(vector_part);
      out.insert(out.begin(), SvgItem{SvgItemKind::VectorGroup, std::move(group)});
    }
    return out;
  }
  group.children = std::move(children);
  std::vector<SvgItem> out;
  out.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
  return out;
}

// ---- checks ------------------------------------------------------------------------------

bool within_nesting(const std::vector<SvgItem>& items) {
  std::vector<std::pair<const std::vector<SvgItem>*, std::uint32_t>> stack{{&items, 1}};
  while (!stack.empty()) {
    auto [list, level] = stack.back();
    stack.pop_back();
    for (const SvgItem& item : *list) {
      const auto* g = std::get_if<SvgGroup>(&item.payload);
      if (!g) continue;
      if (level >= kSvgNestingMax && (!g->children.empty() || g->clip)) return false;
      stack.push_back({&g->children, level + 1});
    }
  }
  return true;
}

std::uint64_t count_text_starts(std::span<const std::uint8_t> bytes) {
  std::uint64_t n = 0;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t p = text.find("<text"); p != std::string_view::npos; p = text.find("<text", p + 1)) {
    const std::size_t after = p + 5;
    if (after >= text.size() || std::strchr("\t\n\f\r /P>", text[after])) ++n;
  }
  return n;
}

// The general entities an internal document type subset declares, expanded in the text
// after it. External entities (SYSTEM, PUBLIC) and parameter entities are never read. Nested
// references expand to eight levels and the whole result stays within the file size cap, so
// a file of entities that multiply cannot exhaust memory. None when nothing is declared.
std::expected<std::optional<std::string>, std::string> expand_internal_entities(std::string_view text) {
  const std::size_t doctype = text.find("<!DOCTYPE");
  if (doctype == std::string_view::npos) return std::nullopt;
  const std::size_t root = text.find("<svg");
  if (root != std::string_view::npos && root < doctype) return std::nullopt;
  const std::size_t open = text.find('[', doctype);
  const std::size_t first_close = text.find('>', doctype);
  if (open == std::string_view::npos || open > first_close) return std::nullopt;
  const std::size_t close = text.find("]", open);
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find('>', close);
  if (end == std::string_view::npos) return std::nullopt;
  std::map<std::string, std::string, std::less<>> entities;
  const std::string_view subset = text.substr(open + 1, close - open - 1);
  for (std::size_t p = subset.find("<!ENTITY"); p != std::string_view::npos; p = subset.find("<!ENTITY", p + 1)) {
    std::size_t i = p + 8;
    while (i < subset.size() && std::isspace(static_cast<unsigned char>(subset[i]))) ++i;
    if (i >= subset.size() || subset[i] == '%') continue;
    const std::size_t name_start = i;
    while (i < subset.size() && !std::isspace(static_cast<unsigned char>(subset[i]))) ++i;
    const std::string name(subset.substr(name_start, i - name_start));
    while (i < subset.size() && std::isspace(static_cast<unsigned char>(subset[i]))) ++i;
    if (i >= subset.size() || (subset[i] != '"' && subset[i] != '\'')) continue;  // SYSTEM or PUBLIC
    const std::size_t value_end = subset.find(subset[i], i + 1);
    if (value_end == std::string_view::npos) break;
    entities.try_emplace(name, std::string(subset.substr(i + 1, value_end - i - 1)));
    p = value_end;
  }
  if (entities.empty()) return std::nullopt;
  std::string out(text.substr(0, doctype));
  const auto too_large = [] {
    return fmt::format("the SVG did not parse: its entities expand beyond the {} MB SVG import cap", kSvgFileBytesMax >> 20);
  };
  const auto expand = [&](auto& self, std::string_view part, int level) -> bool {
    for (std::size_t p = 0; p < part.size();) {
      const std::size_t amp = part.find('&', p);
      out += part.substr(p, amp == std::string_view::npos ? std::string_view::npos : amp - p);
      if (amp == std::string_view::npos) break;
      const std::size_t semi = part.find(';', amp);
      const auto it = semi == std::string_view::npos ? entities.end() : entities.find(part.substr(amp + 1, semi - amp - 1));
      if (it == entities.end() || level >= 8) {
        out += '&';
        p = amp + 1;
        continue;
      }
      if (!self(self, it->second, level + 1)) return false;
      if (out.size() > kSvgFileBytesMax) return false;
      p = semi + 1;
    }
    return out.size() <= kSvgFileBytesMax;
  };
  if (!expand(expand, text.substr(end + 1), 0)) return std::unexpected(too_large());
  return out;
}

// The file as UTF-8 when it is in another encoding: a UTF-16 byte order mark, or an XML
// declaration naming an encoding that is not UTF-8 (windows-1251, ISO-8859-1 ...), as other
// XML readers take it; none when it is UTF-8 already (or says nothing).
std::expected<std::optional<std::string>, std::string> svg_text_as_utf8(std::span<const std::uint8_t> bytes) {
  std::string from;
  if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    from = bytes[0] == 0xFF ? "UTF-16LE" : "UTF-16BE";
    bytes = bytes.subspan(2);
  } else {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 256));
    if (!head.starts_with("<?xml")) return std::nullopt;
    const std::string_view decl = head.substr(0, head.find("?>"));
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t q = decl.find_first_of("\"'", at);
    if (q == std::string_view::npos) return std::nullopt;
    const std::size_t end = decl.find(decl[q], q + 1);
    if (end == std::string_view::npos) return std::nullopt;
    from = std::string(decl.substr(q + 1, end - q - 1));
    if (from.size() > 40) return std::unexpected(std::string("the SVG did not parse: its declared encoding is not known"));
    if (equal_ignoring_ascii_case(from, "utf-8") || equal_ignoring_ascii_case(from, "utf8") ||
        equal_ignoring_ascii_case(from, "us-ascii") || equal_ignoring_ascii_case(from, "ascii"))
      return std::nullopt;
    // A declaration readable byte by byte is in no wide encoding, whatever it says (a file
    // saved as UTF-8 that kept a UTF-16 declaration): it is read as UTF-8, as XML readers do.
    const auto wide = [&](std::string_view prefix) {
      return from.size() >= prefix.size() && equal_ignoring_ascii_case(std::string_view(from).substr(0, prefix.size()), prefix);
    };
    if (wide("utf-16") || wide("utf16") || wide("utf-32") || wide("utf32") || wide("ucs")) return std::nullopt;
  }
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == iconv_t(-1))
    return std::unexpected(fmt::format("the SVG did not parse: its declared encoding {} is not known", from));
  // Any character of these encodings takes at most four bytes in UTF-8.
  std::string out(std::min<std::uint64_t>(std::uint64_t(bytes.size()) * 4 + 4, kSvgFileBytesMax + 4), '\0');
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t in_left = bytes.size(), out_left = out.size();
  char* to = out.data();
  const std::size_t done = iconv(cd, &in, &in_left, &to, &out_left);
  iconv_close(cd);
  if (done == std::size_t(-1) || in_left != 0) {
    if (out_left == 0)
      return std::unexpected(fmt::format("the SVG did not parse: as UTF-8 it exceeds the {}-byte file limit", kSvgFileBytesMax));
    return std::unexpected(fmt::format("the SVG did not parse: its text is not valid {}", from));
  }
  out.resize(out.size() - out_left);
  if (out.size() > kSvgFileBytesMax)
    return std::unexpected(fmt::format("the SVG did not parse: as UTF-8 it exceeds the {}-byte file limit", kSvgFileBytesMax));
  return out;
}

bool valid_utf8(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t c = bytes[i];
    const std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (extra == 4 || extra >= bytes.size() - i) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

namespace {

// The right and bottom edges the scene's artwork reaches from the canvas origin, strokes
// included; none for artwork that reaches nowhere past it.
std::optional<std::array<float, 2>> scene_extent(const SvgScene& scene) {
  float right = 0, bottom = 0;
  const auto reach = [&](auto& self, const std::vector<SvgItem>& items, const VectorTransform& parent) -> void {
    for (const SvgItem& item : items) {
      if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
        const VectorTransform t = compose_transforms(parent, o->transform);
        const auto b = geometry_bounds(moved_subpaths(o->subpaths, t));
        if (!b) continue;
        float stroke = 0;
        for (const AppearanceItem& row : o->rows)
          if (row.kind == AppearanceRowKind::Stroke) stroke = std::max(stroke, row.width / 2 * transform_scale(t));
        right = std::max(right, (*b)[2] + stroke), bottom = std::max(bottom, (*b)[3] + stroke);
      } else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) {
        self(self, g->children, compose_transforms(parent, g->transform));
      } else if (const auto* image = std::get_if<SvgImage>(&item.payload)) {
        right = std::max(right, float(image->x + image->width)), bottom = std::max(bottom, float(image->y + image->height));
      }
    }
  };
  for (const SvgLayerGroup& layer : scene.layers) {
    reach(reach, layer.items, kIdentityTransform);
    if (layer.shadow) {
      const SvgImage& image = layer.shadow->pixels;
      right = std::max(right, float(image.x + image.width)), bottom = std::max(bottom, float(image.y + image.height));
    }
  }
  if (!(right > 0) || !(bottom > 0) || !std::isfinite(right) || !std::isfinite(bottom)) return std::nullopt;
  // Artwork far out does not make a canvas larger than an image edge may be.
  return std::array<float, 2>{std::min(right, float(kSvgImageEdgeMax)), std::min(bottom, float(kSvgImageEdgeMax))};
}

// `sized` gives the canvas sides a root without a viewBox leaves to its content (a missing
// or percentage width or height); `measure` is set when the root leaves any.
std::expected<SvgScene, std::string> read_svg_scene_sized(std::span<const std::uint8_t> bytes, SvgOutlineStrokes outline,
                                                          const std::filesystem::path& folder,
                                                          std::optional<std::array<float, 2>> sized, bool* measure);

}  // namespace

std::expected<SvgScene, std::string> read_svg_scene(std::span<const std::uint8_t> bytes, SvgOutlineStrokes outline,
                                                    const std::filesystem::path& folder) {
  bool measure = false;
  auto scene = read_svg_scene_sized(bytes, outline, folder, std::nullopt, &measure);
  if (!scene || !measure) return scene;
  // Read again with the canvas reaching the artwork, so pixels drawn on the way fill it too.
  const auto extent = scene_extent(*scene);
  if (!extent) return scene;
  return read_svg_scene_sized(bytes, outline, folder, extent, nullptr);
}

namespace {

// White space between elements is kept: text between two tspans may be just a space, and
// that space is part of the text.
constexpr unsigned kXmlOptions = (pugi::parse_default | pugi::parse_ws_pcdata) & ~pugi::parse_doctype;

std::expected<SvgScene, std::string> read_svg_scene_sized(std::span<const std::uint8_t> bytes, SvgOutlineStrokes outline,
                                                          const std::filesystem::path& folder,
                                                          std::optional<std::array<float, 2>> sized, bool* measure) {
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B)
    return std::unexpected(std::string("the SVG did not parse: compressed SVG data is not read; decompress the file first"));
  const auto recoded = svg_text_as_utf8(bytes);
  if (!recoded) return std::unexpected(recoded.error());
  if (*recoded) bytes = {reinterpret_cast<const std::uint8_t*>((*recoded)->data()), (*recoded)->size()};
  if (!valid_utf8(bytes))
    return std::unexpected(std::string("the SVG did not parse: provided data has not an UTF-8 encoding"));
  pugi::xml_document doc;
  // Internal entities are expanded first, within the file cap; the document type itself is
  // not processed further.
  auto expanded = expand_internal_entities(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!expanded) return std::unexpected(expanded.error());
  const pugi::xml_parse_result parsed =
      *expanded ? doc.load_buffer((*expanded)->data(), (*expanded)->size(), kXmlOptions,
                                  pugi::encoding_utf8)
                : doc.load_buffer(bytes.data(), bytes.size(), kXmlOptions, pugi::encoding_utf8);
  if (!parsed)
    return std::unexpected(fmt::format("the SVG did not parse: SVG data parsing failed cause {} at byte {}",
                                       parsed.description(), parsed.offset));
  pugi::xml_node root = doc.document_element();
  settle_namespaces(root);
  if (local_name(root) != "svg")
    return std::unexpected(std::string("the SVG did not parse: the document's root element is not svg"));
  // Where the outermost read on this thread began on its stack: an SVG image read within it
  // spends the same budget.
  struct StackStart {
    bool outermost = svg_stack_start == 0;
    StackStart() {
      if (outermost) svg_stack_start = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    }
    ~StackStart() {
      if (outermost) svg_stack_start = 0;
    }
  } stack_start;
  Reader reader;
  reader.outline = outline;
  reader.folder = folder;
  for (const pugi::xml_attribute& a : root.attributes()) {
    const std::string_view name = a.name();
    if (name.starts_with("xmlns:") && std::string_view(a.value()) == kInkscapeNs) reader.inkscape_prefix = name.substr(6);
  }
  const std::string groupmode = reader.inkscape_prefix + ":groupmode";
  const std::string label_attr = reader.inkscape_prefix + ":label";
  const auto is_layer = [&](const pugi::xml_node& n) {
    return local_name(n) == "g" && std::string_view(n.attribute(groupmode.c_str()).value()) == "layer";
  };
  // Inkscape hides a layer through its display; the flag is read as the file has it, then
  // the display is taken off every layer so a hidden layer's artwork still converts.
  std::unordered_map<pugi::xml_node_struct*, bool> layer_hidden;

  // Ids, style sheets and layers, in one walk with an explicit stack (the tree may be deep).
  std::string css_text;
  std::uint64_t elements = 0;
  std::vector<pugi::xml_node> stack{root};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    if (++elements > kSvgElementsMax)
      return std::unexpected(std::string("the SVG did not parse: the maximum number of SVG elements has been reached"));
    if (const char* id = n.attribute("id").value(); *id) reader.ids.try_emplace(id, n);
    // A style sheet of another language than CSS is not read.
    const std::string_view sheet_type = svg_trim(n.attribute("type").value());
    if (local_name(n) == "style" && css_text.size() < (1u << 20) && (sheet_type.empty() || sheet_type == "text/css"))
      for (pugi::xml_node part : n.children())
        if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) css_text += part.value();
    if (is_layer(n)) {
      pugi::xml_attribute style = n.attribute("style");
      pugi::xml_attribute display = n.attribute("display");
      layer_hidden[n.internal_object()] =
          svg_layer_display_hidden(style.value(), display ? std::optional<std::string_view>(display.value()) : std::nullopt);
      if (display && svg_trim(display.value()) == "none") display.set_value("inline");
      if (style && std::string_view(style.value()).find("display") != std::string_view::npos)
        style.set_value(svg_style_without_display(style.value()).c_str());
    }
    for (pugi::xml_node c = n.last_child(); c; c = c.previous_sibling())
      if (c.type() == pugi::node_element) stack.push_back(c);
  }
  reader.css = parse_css(css_text);

  // Canvas size: width and height, else the viewBox's.
  const std::string_view vb = root.attribute("viewBox").value();
  float v[4] = {0, 0, 0, 0};
  bool has_vb = true;
  {
    std::size_t pos = 0;
    for (float& f : v) {
      auto n = svg_read_number(vb, pos);
      if (!n) {
        has_vb = false;
        break;
      }
      f = *n;
    }
    has_vb = has_vb && v[2] > 0 && v[3] > 0;
  }
  // A size or viewBox the file gives but that measures nothing usable (zero, negative,
  // infinite or not a number) is refused whole, rather than guessed into a canvas that
  // reaches whatever the artwork happens to cover.
  const auto invalid_size = [&] {
    if (!svg_trim(vb).empty() && !viewbox_size(root)) return true;
    for (const char* attr : {"width", "height"}) {
      const std::string_view text = svg_trim(root.attribute(attr).value());
      if (text.empty() || text == "auto") continue;
      const auto length = svg_parse_length(text, 100.0f);
      if (!length || !(*length > 0)) return true;
    }
    return false;
  };
  if (invalid_size()) return std::unexpected(std::string("the SVG did not parse: SVG has an invalid size"));
  // A missing or percentage width or height has no outside viewport to measure against here:
  // it follows the other side through the viewBox's aspect, or is the viewBox's own; without
  // a viewBox the canvas reaches the artwork.
  const auto size = [&](const char* attr) -> std::optional<float> {
    const std::string_view text = root.attribute(attr).value();
    if (text.empty() || svg_trim(text).ends_with("%")) return std::nullopt;
    return svg_parse_length(text).value_or(has_vb ? std::nanf("") : 0.0f);
  };
  std::optional<float> given_w = size("width"), given_h = size("height");
  if (given_w && std::isnan(*given_w)) given_w.reset();
  if (given_h && std::isnan(*given_h)) given_h.reset();
  float width = given_w.value_or(has_vb ? v[2] : 100.0f), height = given_h.value_or(has_vb ? v[3] : 100.0f);
  if (has_vb && given_w && !given_h) height = *given_w * v[3] / v[2];
  if (has_vb && given_h && !given_w) width = *given_h * v[2] / v[3];
  if (!has_vb && measure) *measure = !given_w || !given_h;
  if (!has_vb && sized) {
    if (!given_w) width = (*sized)[0];
    if (!given_h) height = (*sized)[1];
  }
  const auto to_u32 = [](float f) -> std::uint32_t {
    if (!(f > 0)) return 0;
    const double c = std::ceil(double(f));
    return c >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(c);
  };
  SvgScene scene;
  scene.width = to_u32(width);
  scene.height = to_u32(height);
  if (scene.width == 0 || scene.height == 0) return std::unexpected(std::string("the SVG declares an empty canvas"));
  reader.canvas_w = scene.width, reader.canvas_h = scene.height;
  reader.viewport_w = has_vb ? v[2] : width;
  reader.viewport_h = has_vb ? v[3] : height;
  reader.root_w = reader.viewport_w, reader.root_h = reader.viewport_h;
  const VectorTransform root_map = has_vb ? viewbox_transform(root, width, height) : kIdentityTransform;
  reader.counts.text_elements = count_text_starts(bytes);

  const Style root_style = reader.computed(root, Style{});
  const SvgRootFontScope root_font(root_style.font_size);
  SvgLayerGroup pending{"Artwork", {}, true};
  const auto place = [&](std::vector<SvgItem>& items) {
    if (root_map == kIdentityTransform) return;
    for (SvgItem& item : items) {
      if (auto* o = std::get_if<SvgObject>(&item.payload)) o->transform = compose_transforms(root_map, o->transform);
      else if (auto* g = std::get_if<SvgGroup>(&item.payload)) g->transform = compose_transforms(root_map, g->transform);
    }
  };
  // The root's own filter, opacity, blend, clip path or mask act on the whole artwork, layers
  // and all: it comes in as one layer.
  const pugi::xml_node root_filter = reader.lookup(url_id(root_style.filter));
  const bool root_functions = !root_style.filter.empty() && !root_style.filter.starts_with("url(") &&
                              root_style.filter.find('(') != std::string::npos;
  const bool filter_root = (root_filter && local_name(root_filter) == "filter") || root_functions;
  const bool whole_root = filter_root || root_style.opacity < 1 || root_style.blend != BlendMode::Normal ||
                          !root_style.clip_path.empty() || !root_style.mask.empty() || !root_style.clip_basic_shape.empty();
  if (whole_root) {
    std::vector<SvgItem> all;
    for (pugi::xml_node child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      for (SvgItem& item : reader.element(child, root_style, root_map, 1)) all.push_back(std::move(item));
      if (reader.error) return std::unexpected(*reader.error);
    }
    const std::vector<SubPath> bbox = all_geometry(all, kIdentityTransform);
    bool drawn = false;  // the filter's picture, its clip path, mask and opacity on its pixels
    if (filter_root) {
      all = reader.filtered(std::move(all), root_filter, root_style, root_map, root_map);
      if (reader.error) return std::unexpected(*reader.error);
      drawn = all.size() == 1 && all[0].kind == SvgItemKind::Image;
      if (drawn && !reader.pixel_clips(std::get<SvgImage>(all[0].payload), root_style, root_map, bbox)) all.clear();
    }
    if (!drawn) {
      if (!reader.apply_clips(all, root_style, kIdentityTransform, root_map, bbox, "Artwork")) all.clear();
      if (reader.error) return std::unexpected(*reader.error);
      if (root_style.opacity < 1 || root_style.blend != BlendMode::Normal) {
        // Vector runs take the opacity and blend as groups; images take the opacity into
        // their pixels.
        std::vector<SvgItem> out;
        SvgGroup run;
        const auto close_run = [&] {
          if (run.children.empty()) return;
          run.name = "Artwork", run.opacity = root_style.opacity, run.blend = root_style.blend;
          out.push_back(SvgItem{SvgItemKind::VectorGroup, std::exchange(run, SvgGroup{})});
        };
        if (has_image(all) && root_style.blend != BlendMode::Normal) ++reader.counts.groups_split;
        for (SvgItem& item : all) {
          if (auto* image = std::get_if<SvgImage>(&item.payload)) {
            close_run();
            for (std::size_t i = 3; i < image->pixels.size(); i += 4)
              image->pixels[i] = std::uint8_t(std::lround(image->pixels[i] * root_style.opacity));
            out.push_back(std::move(item));
          } else {
            run.children.push_back(std::move(item));
          }
        }
        close_run();
        all = std::move(out);
      }
      place(all);
    }
    pending.items = std::move(all);
  }
  for (pugi::xml_node child : root.children()) {
    if (whole_root) break;
    if (child.type() != pugi::node_element) continue;
    const bool layer = is_layer(child);
    reader.shadow_candidate = child.internal_object();
    if (!layer) {
      auto items = reader.element(child, root_style, root_map, 1);
      place(items);
      if (reader.layer_shadow) {
        // An element whose filter is its layer's drop shadow takes a layer of its own.
        if (!pending.items.empty()) scene.layers.push_back(std::exchange(pending, SvgLayerGroup{"Artwork", {}, true}));
        const char* id = child.attribute("id").value();
        SvgLayerGroup group{*id ? id : "Artwork", std::move(items), true};
        group.shadow = std::exchange(reader.layer_shadow, std::nullopt);
        scene.layers.push_back(std::move(group));
      } else {
        for (auto& i : items) pending.items.push_back(std::move(i));
      }
    } else {
      if (!pending.items.empty()) scene.layers.push_back(std::exchange(pending, SvgLayerGroup{"Artwork", {}, true}));
      // A hidden layer keeps its artwork: it arrives as a hidden layer, not as nothing.
      const bool hidden = layer_hidden[child.internal_object()];
      auto items = reader.element(child, root_style, root_map, 1);
      place(items);
      SvgLayerGroup group;
      const std::string label = child.attribute(label_attr.c_str()).value();
      group.name = label.empty() ? "Layer" : label;
      group.visible = !hidden;
      // A plain layer group's children are the layer's items.
      if (items.size() == 1 && items[0].kind == SvgItemKind::VectorGroup) {
        auto& g = std::get<SvgGroup>(items[0].payload);
        if (g.transform == kIdentityTransform && g.opacity == 1.0f && g.blend == BlendMode::Normal && !g.isolate &&
            !g.clip) {
          std::vector<SvgItem> inner = std::move(g.children);
          items = std::move(inner);
        } else {
          g.name = group.name;
        }
      }
      group.items = std::move(items);
      group.shadow = std::exchange(reader.layer_shadow, std::nullopt);
      scene.layers.push_back(std::move(group));
    }
    reader.shadow_candidate = nullptr;
    if (reader.error) return std::unexpected(*reader.error);
  }
  if (!pending.items.empty()) scene.layers.push_back(std::move(pending));
  // An undisplayed root shows nothing; its artwork still arrives, on hidden layers.
  if (!root_style.display)
    for (SvgLayerGroup& g : scene.layers) g.visible = false;
  scene.notes = svg_import_notes(reader.counts);
  for (std::string& note : reader.nested_notes) scene.notes.push_back(std::move(note));
  const bool any = std::any_of(scene.layers.begin(), scene.layers.end(),
                               [](const SvgLayerGroup& g) { return !g.items.empty(); });
  if (!any) return std::unexpected(std::string("the SVG contains no importable paths or images"));
  for (const SvgLayerGroup& g : scene.layers)
    if (!within_nesting(g.items)) return std::unexpected(fmt::format(kTooDeep, kSvgNestingMax));
  for (const SvgPatternSymbol& p : reader.patterns)
    if (!within_nesting(p.items)) return std::unexpected(fmt::format(kTooDeep, kSvgNestingMax));
  scene.vector_objects = reader.vector_objects;
  scene.patterns = std::move(reader.patterns);
  return scene;
}

}  // namespace

std::expected<SvgScene, std::string> read_svg_file_scene(const std::string& path, SvgOutlineStrokes outline) {
  auto bytes = read_bounded_file(path, kSvgFileBytesMax);
  if (!bytes) {
    if (std::holds_alternative<BoundedReadError::TooLarge>(bytes.error().value))
      return std::unexpected(fmt::format("the file is larger than the {} MB SVG import cap", kSvgFileBytesMax >> 20));
    if (const auto* io = std::get_if<BoundedReadError::Io>(&bytes.error().value))
      return std::unexpected(fmt::format("could not read the file: {}", std::strerror(io->error_number)));
    return std::unexpected(std::string("could not read the file: it is not a regular file or does not fit in memory"));
  }
  // A compressed SVG (.svgz, as Inkscape saves it) is one gzip member, inflated within the
  // same cap as a plain file.
  if (bytes->size() >= 2 && (*bytes)[0] == 0x1F && (*bytes)[1] == 0x8B) {
    auto inflated = inflate_gzip_capped(*bytes, kSvgFileBytesMax);
    if (!inflated) return std::unexpected(fmt::format("could not inflate the compressed SVG: {}", inflated.error()));
    *bytes = std::move(*inflated);
  }
  // The folder linked images are read from: that of the file, also when it is named relative
  // to the working folder ("pic.svg" has no parent of its own).
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  if (ec) folder = std::filesystem::path(path).parent_path();
  return read_svg_scene(*bytes, outline, folder);
}

}  // namespace quoril
