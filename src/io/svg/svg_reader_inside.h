// The SVG reader's shared inside, for its own sources only: the computed style, the reader's
// state, and the helpers more than one stage of the reading calls.
#pragma once

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/svg/svg_reader.h"
#include "io/svg/svg_reader_filters.h"
#include "io/svg/svg_scene.h"
#include "io/svg/svg_scene_layers.h"
#include "io/svg/svg_syntax.h"
#include "text/font_handle.h"
#include "text/glyph_outline.h"
#include "text/text_layout.h"

namespace quoril::svg_read {

inline constexpr const char* kTooDeep =
    "The SVG artwork exceeds the {}-level nesting limit. Ungroup the deepest groups in the source file and import "
    "it again.";

struct PaintSpec {
  enum class Kind : std::uint8_t { None, Color, CurrentColor, Url, ContextFill, ContextStroke } kind = Kind::None;
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  std::string id;                                   // Url
  std::optional<std::array<std::uint8_t, 4>> fallback;  // Url
  bool fallback_current = false;                         // Url: the fallback is currentColor
};

inline PaintSpec paint_spec(PaintSpec::Kind kind, std::array<std::uint8_t, 4> rgba = {0, 0, 0, 255}) {
  PaintSpec spec;
  spec.kind = kind;
  spec.rgba = rgba;
  return spec;
}

// The inherited properties, and the element's own (reset for each element).
// One element's custom property declarations, resolved, over the set it inherits. A name it
// set to a value that failed is kept without one: it hides what the ancestors set.
struct SvgCustomProperties {
  std::vector<std::pair<std::string, std::optional<std::string>>> own;
  std::shared_ptr<const SvgCustomProperties> above;
  // The value in force for `name`, or null when none is (never set, or set to a failure).
  const std::string* find(std::string_view name) const {
    for (const SvgCustomProperties* set = this; set; set = set->above.get())
      for (const auto& [n, v] : set->own)
        if (n == name) return v ? &*v : nullptr;
    return nullptr;
  }
};

struct Style {
  PaintSpec fill = paint_spec(PaintSpec::Kind::Color);
  PaintSpec stroke;
  float fill_opacity = 1, stroke_opacity = 1, stroke_width = 1, miter = 4, dash_offset = 0;
  std::uint8_t fill_rule = 0, clip_rule = 0, cap = 0, join = 0;
  bool miter_clip = false;  // stroke-linejoin miter-clip (or arcs): a miter past its limit is clipped, not bevelled
  bool stroke_first = false;  // paint-order: the stroke under the fill
  std::uint8_t markers_after = 2;  // paint-order: how many of fill and stroke go under the markers
  std::vector<float> dash;
  std::array<std::uint8_t, 4> color{0, 0, 0, 255};
  bool visible = true;
  std::string font_family;
  float font_size = 12;  // medium, as SVG renderers take it
  // line-height, which the lh units measure: a bare number scales the font size and passes
  // down as the number, a length or percentage passes down in pixels; normal, with both
  // negative, is the face's own spacing.
  float line_height_factor = -1, line_height_px = -1;
  bool bold = false, italic = false;  // the bold face: what CSS matching picks over 500 from regular and bold
  // The slant in degrees an upright face is drawn at where the style asks for one: 14 for
  // italic and oblique, the angle oblique names (a negative one leans back, and picks the
  // upright face: CSS matching comes to it before any face slanted forwards).
  float slant = 0;
  float font_weight = 400;  // font-weight as a number from 1 to 1000
  int font_stretch = 100;  // font-stretch as a width percentage (fontconfig's scale)
  bool small_caps = false;  // font-variant: lower-case letters drawn as smaller capitals
  bool capitals_small = false;  // and capitals drawn smaller too (all-small-caps, unicase)
  // font-synthesis: what may be made up where the face lacks it, a bold (1), a slant (2) and
  // small capitals (4); where it may not, the face is drawn as it is.
  std::uint8_t font_synthesis = 7;
  // font-size-adjust: the share of the font size that the face's x-height (or the metric
  // named: 1 cap height, 2 the advance of "0", 3 and 4 the ideograph's) is drawn at, each face
  // scaled to it; negative for none. from-font stands as kSizeAdjustFromFont until the
  // element's own face gives its number, which is what descendants inherit.
  float size_adjust = -1;
  std::uint8_t size_adjust_metric = 0;
  // The OpenType features asked by font-variant's ligature, numeric, position, east-asian and
  // titling parts and by font-feature-settings, each kept apart: they inherit and are replaced
  // apart (a tspan's numeric value leaves its text's ligatures as they are).
  std::array<std::vector<FontFeature>, 6> font_features{};
  std::uint8_t text_anchor = 0;  // start, middle, end
  bool rtl = false;  // direction: rtl
  std::uint8_t unicode_bidi = 0;  // normal, embed, bidi-override, isolate, isolate-override, plaintext (not inherited)
  bool vertical = false;  // writing-mode: the characters run down a column
  bool columns_left_to_right = false;  // vertical-lr (the older tb and tb-rl stack right to left)
  bool lines_up = false;  // sideways-lr: the column runs bottom to top, its characters turned anticlockwise
  bool sideways = false;  // sideways-rl or sideways-lr: every character lies on its side, whatever text-orientation says
  std::uint8_t text_orientation = 0;  // in a column: mixed (wide characters upright), upright, sideways
  std::string marker_start, marker_mid, marker_end;
  float letter_spacing = 0, word_spacing = 0;
  float kerning_spacing = 0;  // kerning given as a length: the space it adds between characters
  bool kerning = true;  // SVG's kerning: auto, or off where a length is given
  // CSS's font-kerning apart from it: the font shorthand sets this one back to auto and
  // leaves a parent's kerning="0" in force.
  bool font_kerning = true;
  std::string dominant_baseline;
  // What white space stays: collapsed (normal), kept (pre, xml:space preserve), line breaks
  // kept with spaces collapsed around them (pre-line), or none of it (discard).
  enum class Spaces : std::uint8_t { Collapse, Keep, KeepBreaks, Discard } spaces = Spaces::Collapse;
  // Not inherited.
  // baseline-shift as written ("inherit" stands for the parent's shift), and the decoration
  // lines (1 underline, 2 overline, 4 line-through) the element names and its ancestors named.
  std::string baseline_shift;
  std::uint8_t decoration = 0, decoration_above = 0;
  // text-decoration-color and -thickness of the element's own lines: without a colour
  // (currentcolor) a line takes the element's fill and stroke; a thickness below 0 is the
  // face's own, thickness_em a share of the element's font size.
  std::optional<std::array<std::uint8_t, 4>> decoration_color;
  float decoration_thickness = -1, decoration_thickness_em = -1;
  float opacity = 1;
  bool display = true;
  BlendMode blend = BlendMode::Normal;
  bool isolate = false;
  bool mask_alpha = false;  // mask-type: a mask element's own alpha, not its luminance, masks
  std::string enable_background;  // "new" and its region, lower case; empty: accumulate
  std::string clip_path, mask, filter;
  // The filter was given as a presentation attribute, where its functions' lengths and angles
  // may go without units.
  bool filter_from_attribute = false;
  std::string clip_basic_shape;  // a CSS shape: circle(), ellipse(), inset(), polygon()
  std::string transform_origin;
  std::string css_transform;  // the transform property, over the attribute
  bool transform_fill_box = false;  // transform-box: the origin's box is the element's own
  bool non_scaling_stroke = false;
  bool crisp_images = false;  // image-rendering: pictures scaled up keep their pixels square
  bool clips_overflow = true;  // svg, symbol, marker and pattern viewports
  bool overflow_given = false;  // the element names its overflow (else it has the default)
  // The clip property's rect(): top, right, bottom and left offsets from a clipping viewport's
  // top-left corner, in user units; an edge left auto stays the viewport's.
  std::optional<std::array<std::optional<float>, 4>> clip_rect;
  std::array<std::uint8_t, 4> flood_color{0, 0, 0, 255};
  float flood_opacity = 1;
  std::array<std::uint8_t, 4> lighting_color{255, 255, 255, 255};
  bool filters_linear = true;  // color-interpolation-filters, inherited
  std::array<std::uint8_t, 4> stop_color{0, 0, 0, 255};
  float stop_opacity = 1;
  // The custom properties (--name) in force, their own var() already substituted: the ones
  // the nearest declaring element set, over its parent's set, shared down the tree rather than
  // copied, so a file cannot multiply its values by declaring one more at every element.
  std::shared_ptr<const SvgCustomProperties> custom;
};

// A small style sheet: selectors of element names, classes, ids, attribute tests, the
// structural pseudo-classes and :not(), joined by descendant, child and sibling combinators.
// A pseudo-class no still picture can take (:hover, :focus, ...) never matches.
struct CssAttributeTest {
  std::string name, value;
  char op = 0;  // 0 present, '=' equal, '~' word, '^' prefix, '$' suffix, '*' substring, '|' dash
  bool any_case = false;  // the i flag: the value compares without regard to ASCII case
};
// A position among the element's siblings: the 1-based index counted from the first or the
// last sibling, of any element or of the element's own name only, is a * n + b for some n >= 0.
struct CssCompound;
struct CssPosition {
  int a = 0, b = 1;
  bool from_last = false, of_type = false;
  std::vector<CssCompound> of;  // ":nth-child(An+B of S)": only siblings matching one of S count
};
// A relative selector of :has(): compounds joined as in a selector, the first reached from the
// element by the leading combinator.
struct CssRelative;
struct CssRule;
struct CssCompound {
  std::string tag, id;
  std::vector<std::string> classes;
  std::vector<CssAttributeTest> attributes;
  std::vector<CssPosition> positions;
  std::vector<CssRule> negations;  // :not(), each a selector the element must not match
  std::vector<std::vector<CssRule>> any_of;  // :is() and :where(), each a list the element matches one of
  bool root = false;
  bool empty = false;  // :empty, no child elements and no text
  bool link = false;   // :link and :any-link, a link with somewhere to go
  bool never = false;  // a state a still picture never shows (:hover, :visited), or a pseudo-element
  char direction = 0;  // :dir(): 'l' or 'r', the direction the element's text runs in
  std::vector<std::string> languages;  // :lang(), in lower case: the element's language is one or below one
  std::vector<std::vector<CssRelative>> has;  // :has(), each a list one of which must be found
  char combinator = 0;  // to the compound before it: ' ' descendant, '>' child, '+' next, '~' later sibling
};
struct CssRelative {
  char combinator = ' ';
  std::vector<CssCompound> parts;  // leftmost first, each later one with its combinator to the one before
};
struct CssRule {
  std::vector<CssCompound> parts;  // leftmost first
  int specificity = 0;
  std::size_t order = 0;
  // The cascade layer: each level's place among its siblings, in the order they were first
  // named, then kLayerOwn for the layer's own rules, which stand over its sublayers. A rule in
  // no layer is {kLayerOwn} alone, over every layer.
  static constexpr std::uint16_t kLayerOwn = 0xFFFF;
  std::vector<std::uint16_t> layer{kLayerOwn};
  std::vector<std::pair<std::string, std::string>> declarations;
  std::vector<bool> important;
};

// Where this thread's outermost SVG read began on its stack (0: none runs).
inline thread_local std::uintptr_t svg_stack_start = 0;
// The languages text was shaped in during this thread's outermost SVG read, the SVG images
// inside it included: at most kSvgTextLanguagesMax.
inline thread_local std::unordered_set<std::string> svg_text_languages;

// Where an element links to: its href, which stands over an xlink:href beside it, else the
// xlink:href. An address is read without the white space around it, as browsers read one.
inline std::string_view svg_href(const pugi::xml_node& node) {
  if (const pugi::xml_attribute plain = node.attribute("href")) return svg_trim(plain.value());
  return svg_trim(node.attribute("xlink:href").value());
}

// `href` resolved against the xml:base of the node and its ancestors, each base against the
// one around it: a relative path stays relative to the file's folder unless a base names
// another folder, a web address or a file: address; an absolute path keeps a base's scheme and
// host. Same-document references, data: addresses and addresses with a scheme stand as written.
std::string svg_based_href(const pugi::xml_node& node, std::string_view href);

// A local file an SVG links to, and its path with every link resolved: its folder is what
// its own relative links resolve against.
struct LinkedFile {
  std::vector<std::uint8_t> bytes;
  std::filesystem::path path;
};

// A file's style sheets in the order they stand, each read on its own: a style element's, an
// imported sheet's, and the rest of the importer's after its imports. `bytes` is their text in
// all, which stops growing past the sheets' byte limit.
struct CssSheets {
  std::vector<std::string> texts;
  // The cascade layer each sheet's rules stand in, as a dotted name ("" in none): an import
  // may put a sheet in one.
  std::vector<std::string> layers;
  std::uint64_t bytes = 0;
  void add(std::string text, std::string layer = {}) {
    bytes += text.size();
    texts.push_back(std::move(text));
    layers.push_back(std::move(layer));
  }
};

// The style sheets a file's @import rules read, all within one count, depth and byte budget.
struct CssImports {
  std::filesystem::path root;  // canonical: the SVG's folder, which addresses start from; none when empty
  std::vector<std::filesystem::path> chain;  // the files being read, to read no ring of them
  std::uint64_t bytes_used = 0;              // all the file's sheet text so far
  std::uint32_t imports = 0;
  std::uint64_t left_out = 0;  // imports not read: too many, too deep, too far, a ring, missing
  std::uint64_t sheets_cut = 0;  // style elements cut at the sheets' byte budget
  // Adds to `out` the sheets the imports at the head of `sheet` name, their relative addresses
  // resolved against `base`, then what follows the imports as a sheet of its own.
  // The sheets stand in the cascade layer `layer` (a dotted name, "" none).
  void expand(std::string_view sheet, const std::filesystem::path& base, CssSheets& out, std::uint32_t depth = 0,
              const std::string& layer = {});
  std::uint32_t unnamed_layers = 0;  // imports into a layer without a name, each its own
};

// Why a var() could not be substituted.
enum class VarFailure : std::uint8_t { Missing, Cycle, Deep, TooLong, OverBudget };

// Whether a filter value's functions all parse; its references are not looked up. In a
// presentation attribute lengths and angles may go without units.
bool css_filter_list_valid(std::string_view list, bool in_attribute);

// An @font-face rule of the file's style sheets: the family it names, its src list as
// written, the weights and slant it stands for and the characters it serves (none: all).
struct CssFontFace {
  std::string family;
  std::string src;
  float weight_min = 400, weight_max = 400;
  bool italic = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
  SharedFontFace face;  // read at its first use
  bool read = false;
  std::size_t document = 0;  // whose sheets hold it: 0 the file's own, k the k-th file `use` shows
};
// How many @font-face rules are kept, and how many bytes the faces they carry may hold in all.
inline constexpr std::size_t kSvgFontFacesMax = 64;
inline constexpr std::uint64_t kSvgFontFaceBytesMax = 128ull << 20;

struct Reader {
  SvgImportCounts counts;
  std::unordered_map<std::string, pugi::xml_node> ids;
  std::vector<CssRule> css;
  std::uint64_t css_steps_left = kSvgCssSelectorTestsMax;
  std::unordered_set<const void*> css_unstyled;  // the elements counted in counts.css_matching_cut
  std::uint64_t elements_left = kSvgElementsMax;
  std::uint64_t commands_left = kSvgPathCommandsMax;
  std::uint64_t image_bytes = 0;
  std::uint64_t vector_objects = 0;
  std::uint32_t folder_marks = 0;  // the groups taken apart around pictures so far
  std::vector<std::uint32_t> split_marks;  // those of them the split note may name
  // The references being followed, innermost last: the clip paths, masks, patterns and
  // markers whose content is being converted and the targets of `use` and feImage. One met
  // again is a cycle, and the chain is bounded; either way that reference is left out with a
  // note and the rest of the file reads on.
  std::vector<const void*> refs_open;
  // The markers being drawn, innermost last: where each opened in refs_open, and whether
  // its content asked for the marker it is drawn inside. A marker's content is its own
  // instance: an element it shows through `use` may stand open outside it (the marker
  // sits on a shape that element draws) without showing itself, because any way back
  // through the marker is caught at the marker.
  struct MarkerOpen {
    std::size_t at;
    pugi::xml_node marker;
    bool draws_enclosing = false;
  };
  std::vector<MarkerOpen> marker_opens;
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
  bool stored_mixing = true;  // artwork drawn to pixels mixes on stored values, as the document will

  void fail(std::string text) {
    if (!error) error = std::move(text);
  }

  // The style an element has where it stands in the file, inherited from its own ancestors
  // (what a gradient's stops take, whatever element the gradient paints). Kept per element.
  std::unordered_map<const void*, Style> styles_in_place;
  std::unordered_set<const void*> values_too_long_at;  // elements with a value var() grew too long
  std::size_t custom_property_bytes = 0;  // custom property values held so far
  void note_var_failure(VarFailure failure, const pugi::xml_node& node, std::string_view name);
  void substitute_custom_properties(const pugi::xml_node& node, const Style& parent, Style& s,
                                    std::vector<std::pair<std::string_view, std::string_view>>& cascade,
                                    std::deque<std::string>& substituted);
  const Style& style_in_place(const pugi::xml_node& node);
  // The element's style over its parent's: its attributes, the matching style sheet rules and
  // its style attribute, the important declarations last.
  Style computed(const pugi::xml_node& node, const Style& parent);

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
    const auto from = kind == "use" && !marker_opens.empty() ? refs_open.begin() + marker_opens.back().at : refs_open.begin();
    if (std::find(from, refs_open.end(), target.internal_object()) != refs_open.end()) {
      if (kind == "marker" && marker_opens.size() >= 2 && marker_opens[marker_opens.size() - 2].marker == target)
        marker_opens.back().draws_enclosing = true;
      note_reference(counts.cyclic_references, name());
      return false;
    }
    if (refs_open.size() >= kSvgReferenceDepthMax || live_depth >= kSvgSourceDepthMax || stack_spent()) {
      note_reference(counts.deep_references, name());
      return false;
    }
    if (kind == "marker") marker_opens.push_back({refs_open.size(), target});
    refs_open.push_back(target.internal_object());
    return true;
  }
  void leave_reference() {
    refs_open.pop_back();
    if (!marker_opens.empty() && marker_opens.back().at == refs_open.size()) marker_opens.pop_back();
  }

  // Where `href` chains of gradients and patterns lead from `node`: the node and the ones it
  // refers to, of the kinds `kept` accepts, each once and within the reference limit.
  template <typename Kept>
  std::vector<pugi::xml_node> href_chain(const pugi::xml_node& node, std::string_view kind, Kept kept) {
    std::vector<pugi::xml_node> chain{node};
    for (;;) {
      std::string_view href = svg_href(chain.back());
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
    const auto& scope = id_scope ? *id_scope : ids;
    const auto it = scope.find(id);
    return it == scope.end() ? pugi::xml_node() : it->second;
  }
  // Other local SVG files whose elements `use` shows, each parsed once per read (a deque:
  // converting one may open another, and what refers to it must stay put).
  struct ExternalDocument {
    std::filesystem::path path;
    std::unique_ptr<pugi::xml_document> doc;
    std::unordered_map<std::string, pugi::xml_node> ids;
    std::vector<CssRule> css;
    std::size_t number = 0;  // its @font-face rules' document, from 1
  };
  std::deque<ExternalDocument> external_documents;
  std::pair<pugi::xml_node, const ExternalDocument*> external_element(std::string_view href);
  // While an element of another file converts, its references name that file's ids and its
  // style sheets style it.
  const std::unordered_map<std::string, pugi::xml_node>* id_scope = nullptr;
  const std::vector<CssRule>* css_scope = nullptr;
  // Enters another file's scope (its ids, style sheets and folder) for as long as it lives;
  // with no file, it changes nothing.
  struct ExternalScope {
    Reader& reader;
    const ExternalDocument* external;
    const std::unordered_map<std::string, pugi::xml_node>* ids = reader.id_scope;
    const std::vector<CssRule>* css = reader.css_scope;
    std::size_t faces = reader.font_face_document;
    std::filesystem::path folder;
    ExternalScope(Reader& r, const ExternalDocument* e) : reader(r), external(e) {
      if (!external) return;
      folder = std::exchange(reader.folder, external->path.parent_path());
      reader.id_scope = &external->ids, reader.css_scope = &external->css;
      reader.font_face_document = external->number;
    }
    ~ExternalScope() {
      if (external)
        reader.id_scope = ids, reader.css_scope = css, reader.folder = std::move(folder), reader.font_face_document = faces;
    }
    ExternalScope(const ExternalScope&) = delete;
    ExternalScope& operator=(const ExternalScope&) = delete;
  };

  // `geometry` and `ctm` are the painted element's own, in its user space and from there to
  // the canvas.
  std::optional<VectorPaint> paint(const PaintSpec& spec, float opacity, const Style& s,
                                   const std::vector<SubPath>& geometry, const VectorTransform& ctm);
  // `no_tile`, when given, is set where the pattern defines no tile to paint with (no area,
  // no content): a paint's fallback colour then stands in.
  std::optional<VectorPaint> pattern(const pugi::xml_node& node, const std::string& id, float opacity,
                                     const std::vector<SubPath>& geometry, bool* no_tile = nullptr);
  std::vector<SvgPatternSymbol> patterns;
  std::vector<std::pair<std::string, std::size_t>> pattern_cache;
  std::vector<const void*> patterns_open;  // patterns whose content is being converted
  std::vector<SvgItem> element(const pugi::xml_node& node, const Style& parent, const VectorTransform& ctm,
                               std::uint32_t depth);
  // Hidden shapes draw nothing but count in the boxes of the groups around them: for each
  // group being converted, the geometry its content holds hidden, in the content's space.
  struct HiddenFrame {
    const void* group = nullptr;   // the group element
    const void* target = nullptr;  // a use's target, whose content stands in the use
    std::vector<SubPath> geometry;
  };
  std::vector<HiddenFrame> hidden_frames;
  // Adds hidden `geometry`, in the space around `node`, to the box of the group it stands in
  // (never to a group that only refers to it as a clip path, mask, pattern or marker).
  void hold_hidden(const pugi::xml_node& node, const std::vector<SubPath>& geometry) {
    if (hidden_frames.empty() || geometry.empty()) return;
    HiddenFrame& frame = hidden_frames.back();
    const void* up = node.parent().internal_object();
    if (frame.group != up && frame.target != up && frame.target != node.internal_object()) return;
    frame.geometry.insert(frame.geometry.end(), geometry.begin(), geometry.end());
  }
  // The geometry `node` draws, in its parent's space, read as clip content is (shapes without
  // paints, markers or filters), every count and budget left as it was.
  std::vector<SubPath> drawn_geometry(const pugi::xml_node& node, const Style& parent, const VectorTransform& ctm,
                                      std::uint32_t depth);
  SvgItem outline_uneven_stroke(SvgObject object, bool has_id, const Style& s, const VectorTransform& ctm);
  bool add_paint_rows(SvgObject& object, const Style& s, const VectorTransform& ctm);
  // While set, what add_paint_rows measures bounding-box paints by in place of the object's
  // own outline (a text's laid-out box).
  const std::vector<SubPath>* paint_box = nullptr;
  std::optional<FontRegistry> fonts;  // the installed families, read at the first text
  // The @font-face rules of the file's sheets and of the other files `use` shows. Text of
  // another file takes its own file's rules first, then this file's.
  std::vector<CssFontFace> font_faces;
  std::size_t font_face_document = 0;  // whose text is being read
  std::uint64_t font_face_bytes_left = kSvgFontFaceBytesMax;
  // The face an @font-face rule gives a family for a style (and, where given, a character it
  // serves); none where no rule names the family or none of its faces can be read.
  SharedFontFace declared_face(std::string_view family, const Style& s, std::optional<char32_t> c = std::nullopt);
  SharedFontFace read_declared_source(std::string_view src, std::string_view family);
  // False for a face an @font-face rule gave whose unicode-range leaves `c` out.
  bool declared_face_serves(const FontFace& face, char32_t c) const;
  SharedFontFace text_face(const Style& s);
  // The measures of the face a style draws in, the line height its normal one.
  SvgFaceUnits face_units(const Style& s);
  // The face of the first family after the one a style is drawn in, in its family list, that
  // has a glyph for `c`; none when no later family of the list is installed and has one.
  SharedFontFace listed_fallback_face(const Style& s, char32_t c);
  // The colour emoji faces a style's family list names before the family it is drawn in: the
  // installed families leave them out for having no outlines, yet the characters they have
  // come from them first, as the list asks.
  std::vector<SharedFontFace> colour_faces_ahead(const Style& s);
  // Faces of another width or weight than the family's four styles: by family, width, weight
  // and italic.
  std::map<std::tuple<std::size_t, int, int, bool>, SharedFontFace> styled_faces;
  // Faces read by file, outside the installed list (colour emoji), and their picture tables.
  std::map<std::pair<std::string, std::uint32_t>, SharedFontFace> file_faces;
  std::map<const FontFace*, std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> picture_tables;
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
    // A negative size is invalid for the property, so it stays auto.
    auto w = svg_parse_length(node.attribute("width").value(), viewport_w);
    auto h = svg_parse_length(node.attribute("height").value(), viewport_h);
    if (w && *w < 0) w.reset();
    if (h && *h < 0) h.reset();
    float bw = w.value_or(own_w), bh = h.value_or(own_h);
    if (w && !h && own_w > 0 && own_h > 0) bh = *w * own_h / own_w;
    else if (h && !w && own_w > 0 && own_h > 0) bw = *h * own_w / own_h;
    return {svg_parse_length(node.attribute("x").value(), viewport_w).value_or(0.0f),
            svg_parse_length(node.attribute("y").value(), viewport_h).value_or(0.0f), bw, bh};
  }
  VectorTransform about_origin(const VectorTransform& t, std::string_view origin_text) const;
  // The bounds (x0, y0, x1, y1) of what an element draws in its own user space, as
  // transform-box: fill-box measures a container: shapes by their geometry, images by their
  // box, a group by its children's bounds carried through their transforms, a use by what it
  // shows moved to its x and y (a symbol or svg through its viewBox). Text is not measured.
  // Bounded in depth and in commands.
  std::optional<std::array<float, 4>> fill_box(const pugi::xml_node& node, int depth, std::uint64_t& commands);
  // Where a use of a symbol or svg opens its viewport, in the use's space after its own x and
  // y: (x, y, width, height), the target's own place moved back by a symbol's reference point;
  // none when the viewport is empty or its viewBox disables it.
  std::optional<std::array<float, 4>> used_viewport(const pugi::xml_node& use, const pugi::xml_node& target) const;
  // `box`, where given, is the viewport (x, y, width, height) in place of the node's own;
  // `crisp` scales the picture by its nearest pixel (its image-rendering).
  std::vector<SvgItem> image(const pugi::xml_node& node, const VectorTransform& own, const VectorTransform& ctm, bool crisp,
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
  // That element's geometry in its user space and the space's transform to the canvas: a
  // gradient or pattern lent as a context paint spans its box, in its space.
  const std::vector<SubPath>* context_geometry = nullptr;
  VectorTransform context_ctm = kIdentityTransform;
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
  // The groups being converted, outermost first, each with what it has drawn so far: a filter
  // that reads the background reads what these drew before it, from the nearest group that
  // starts a new background (enable-background) on.
  struct BackgroundFrame {
    bool starts = false;
    std::optional<std::array<float, 4>> region;  // the part of its space it keeps, where it names one
    VectorTransform ctm;                         // from the drawn items' space to the canvas
    const std::vector<SvgItem>* drawn = nullptr;
  };
  std::vector<BackgroundFrame> background_frames;
  std::filesystem::path folder;         // what relative links resolve against; empty, none are read
  std::vector<std::shared_ptr<const SymbolDefinition>> raster_symbols;
  std::map<std::size_t, std::vector<SvgImage>> pattern_pictures;  // a pattern's raster images, in its tile's space
  bool paints_pictures(const std::vector<SvgItem>& items) const;
  // A shape painted with pictures (a pattern's, its markers'), drawn into an image; `flattened`
  // counts it for the note.
  std::optional<SvgItem> patterned_pixels(std::vector<SvgItem> items, const Style& s, const VectorTransform& parent_ctm,
                                          const VectorTransform& ctm, const std::vector<SubPath>& bbox,
                                          std::uint64_t& flattened);
  std::optional<SvgItem> marker_pixels(const std::vector<SvgItem>& content, const VectorTransform& to_canvas,
                                       const std::optional<SvgObject>& box, float opacity);
  std::uint64_t pixel_work_left = kSvgPixelWorkMax;  // pixels drawn and filtered, each pass counted
  std::vector<std::string> nested_notes;  // what SVG images inside lost
  std::optional<std::vector<SvgItem>> svg_image(std::span<const std::uint8_t> bytes, const pugi::xml_node& node,
                                                const VectorTransform& own, const VectorTransform& ctm,
                                                const std::optional<std::array<float, 4>>& box);
  std::optional<LinkedFile> linked_file(std::string_view href) const;
  std::uint32_t canvas_w = 0, canvas_h = 0;
  bool pixel_clips(SvgImage& image, const Style& s, const VectorTransform& ctm, const std::vector<SubPath>& bbox);
  // The clip path and mask of an image element, on the items it became; false when they hide
  // it whole.
  bool image_clips(const pugi::xml_node& node, const Style& s, const VectorTransform& own,
                   const VectorTransform& parent_ctm, std::vector<SvgItem>& items);
  bool masked_pixels(std::vector<SvgItem>& items, const ClipResult& mask, const VectorTransform& ctm,
                     const VectorTransform& to_element, const std::vector<SubPath>& bbox);
  // One filter of a filter list: a filter element, or a run of CSS filter functions.
  struct FilterStep {
    pugi::xml_node filter;
    std::string functions;
  };
  // The filters the style's `filter` value applies, in order; empty when it applies none (no
  // list, an invalid function). References only to nothing or to what is not a filter give
  // one step with neither a filter nor functions: the element is not drawn.
  std::vector<FilterStep> filter_steps(const Style& s) const;
  // `box`, when given, is the element's whole box in its user space; else the box is the
  // items' with the `hidden` geometry the element holds, both in the space around it.
  std::vector<SvgItem> filtered(std::vector<SvgItem> items, const pugi::xml_node& filter, const Style& s,
                                const VectorTransform& parent_ctm, const VectorTransform& ctm,
                                std::optional<SvgLayerShadow>* shadow = nullptr, bool starts_background = false,
                                const std::vector<SubPath>* box = nullptr, const std::vector<SubPath>& hidden = {});
  // The box of the text last converted (its glyph cells, in its user space), which its filter
  // region measures instead of the glyphs' ink.
  std::vector<SubPath> text_box;
  // The top-level element being converted whose plain drop shadow may become its layer's
  // effect, and that shadow once found.
  const void* shadow_candidate = nullptr;
  std::optional<SvgLayerShadow> layer_shadow;
  // Set when that element, a group that changes nothing, dissolved into what it holds: what
  // came back is then its content, not its own group.
  bool candidate_dissolved = false;
  std::optional<SvgImage> rasterize(const std::vector<SvgItem>& items, const VectorTransform& to_canvas,
                                    const std::array<std::int64_t, 4>& region, SvgFilterPicture* picture);
  // Wraps `items` (in the element's parent space, `own` the element's transform) in the
  // groups of the style's mask and clip path; false when they hide the element whole.
  bool apply_clips(std::vector<SvgItem>& items, const Style& s, const VectorTransform& own, const VectorTransform& ctm,
                   const std::vector<SubPath>& bbox, const std::string& name);
};

// The face measures of one element's style, found at the first length that asks for them.
// It reads the style where it stands, or a copy of it where the original may move away.
class StyleFaceMeasure final : public SvgFaceMeasure {
 public:
  StyleFaceMeasure(Reader& reader, const Style& style) : reader_(&reader), style_(&style) {}
  StyleFaceMeasure(Reader& reader, Style&& style) : reader_(&reader), own_(std::move(style)), style_(&*own_) {}
  StyleFaceMeasure(const StyleFaceMeasure&) = delete;
  StyleFaceMeasure& operator=(const StyleFaceMeasure&) = delete;
  const SvgFaceUnits& units() const override;

 private:
  Reader* reader_;
  std::optional<Style> own_;
  const Style* style_;
  mutable std::optional<SvgFaceUnits> face_;
  mutable SvgFaceUnits out_;
};

// The helpers more than one stage calls, by the file that defines them.

// svg_reader_images.cpp
// Whether an address is a data: URL (its scheme, as every scheme, in any case).
bool is_data_url(std::string_view href);
// The media type a data: URL names, in lower case and without its parameters; "" for none.
std::string data_url_media_type(std::string_view href);
// The bytes a data: URL holds, base64 or percent-encoded; none for another address.
std::vector<std::uint8_t> decode_data_url(std::string_view href);

// svg_reader_style.cpp
std::string url_id(std::string_view value);
// The rules of the sheets, and their @font-face rules into `font_faces` where given.
std::vector<CssRule> parse_css(const CssSheets& sheets, std::vector<CssFontFace>* font_faces = nullptr);
// Whether a media query list (a style element's media, an @media rule's) holds for a drawing
// shown on a screen.
bool css_media_matches(std::string_view list);
// The canvas size that media queries read on this thread while it lives (none: size tests hold).
class SvgMediaScope {
 public:
  explicit SvgMediaScope(std::optional<std::array<float, 2>> canvas);
  ~SvgMediaScope();
  SvgMediaScope(const SvgMediaScope&) = delete;
  SvgMediaScope& operator=(const SvgMediaScope&) = delete;

 private:
  std::optional<std::array<float, 2>> saved_;
};
// Whether an @supports rule's condition holds for this reader.
bool css_supports(std::string_view condition);
std::string_view local_name(const pugi::xml_node& node);
void settle_namespaces(pugi::xml_node root);
// Writes the geometry (x, y, width, height, the centres and radii) that the style sheet or a
// style attribute gives an element into its attributes.
void settle_geometry_properties(pugi::xml_node root, const std::vector<CssRule>& css, std::uint64_t& steps);
bool is_svg_element_name(std::string_view name);
std::optional<BlendMode> background_blend(const pugi::xml_node& filter);

// svg_reader_geometry.cpp
extern const std::unordered_set<std::string_view> kShapeNames;
std::optional<SubPath> ellipse_subpath(float cx, float cy, float rx, float ry);
std::vector<SubPath> shape_geometry(const pugi::xml_node& node, std::string_view name, std::uint64_t& commands,
                                    float vw, float vh);
std::optional<std::array<float, 4>> geometry_bounds(const std::vector<SubPath>& geometry);
// The four corners of the box (x0, y0, x1, y1).
inline std::array<VectorPoint, 4> box_corners(const std::array<float, 4>& b) {
  return {VectorPoint{b[0], b[1]}, VectorPoint{b[2], b[1]}, VectorPoint{b[0], b[3]}, VectorPoint{b[2], b[3]}};
}
inline constexpr std::array<float, 4> kNoBounds{INFINITY, INFINITY, -INFINITY, -INFINITY};
// The bounds (x0, y0, x1, y1) `from` grows to by `corners` carried through `m`.
inline std::array<float, 4> widened_bounds(const VectorTransform& m, const std::array<VectorPoint, 4>& corners,
                                           std::array<float, 4> from = kNoBounds) {
  for (const VectorPoint p : corners) {
    const VectorPoint q = apply_transform(m, p);
    from = {std::min(from[0], q[0]), std::min(from[1], q[1]), std::max(from[2], q[0]), std::max(from[3], q[1])};
  }
  return from;
}
float transform_scale(const VectorTransform& t);
float transform_stretch(const VectorTransform& t);
bool uniform_transform(const VectorTransform& t);
double transform_axis_ratio(const VectorTransform& m);
VectorTransform viewbox_transform(const pugi::xml_node& node, float width, float height,
                                  std::optional<std::string_view> aspect = std::nullopt);
std::optional<std::array<float, 2>> viewbox_size(const pugi::xml_node& node);
// The viewBox's four numbers, none when the attribute does not hold exactly four; and whether
// it is valid with a zero width or height, which leaves its element drawing nothing (a
// negative one is invalid and the element draws as if it had none).
std::optional<std::array<float, 4>> viewbox_numbers(const pugi::xml_node& node);
bool viewbox_disables(const pugi::xml_node& node);
VectorTransform invert_transform(const VectorTransform& m);
std::vector<SubPath> moved_subpaths(const std::vector<SubPath>& subpaths, const VectorTransform& t);
void collect_geometry(const std::vector<SvgItem>& items, const VectorTransform& parent,
                      std::vector<std::pair<std::vector<SubPath>, std::uint8_t>>& out,
                      const VectorTransform* to_canvas = nullptr);
std::vector<SubPath> all_geometry(const std::vector<SvgItem>& items, const VectorTransform& parent);
// The bounding box of `items` in the space `parent` maps them to, as one rectangle (none when
// they draw no path): each element's box is carried to its parent's space by its transform as
// a rectangle, so a turned child widens its group's box to the turned box's corners.
std::vector<SubPath> box_geometry(const std::vector<SvgItem>& items, const VectorTransform& parent);

// svg_reader_pixels.cpp
std::int64_t canvas_pixel(double v, std::uint32_t edge);
// A filter's result counts with its element's own box, or with the pixels it fills (`drawn`).
void widen_by_pictures(const std::vector<SvgItem>& items, const VectorTransform& from_canvas,
                       std::optional<std::array<float, 4>>& box, bool drawn = false);
std::vector<std::uint8_t> svg_picture_bytes(const SvgFilterPicture& picture, bool linear);

// svg_reader_elements.cpp
std::array<float, 2> transform_origin_point(std::string_view text, float vw, float vh);
SvgObject rect_clip(float x, float y, float w, float h);
// The box (left, top, right, bottom) a clipping viewport of `w` by `h` shows: its own, or what
// its clip property's rect() cuts from it.
std::array<float, 4> viewport_clip_box(const Style& s, float w, float h);
bool conditions_hold(const pugi::xml_node& child);
bool has_image(const std::vector<SvgItem>& items);
// A group's opacity and blend mode laid onto each of the pictures and groups it was split into.
void spread_compositing(std::vector<SvgItem>& items, float opacity, BlendMode blend);
// Children holding pictures, taken apart around them under `group` (each piece marked with it).
std::vector<SvgItem> split_around_pictures(std::vector<SvgItem>&& children, const SvgGroup& group, std::uint32_t& marks);
// The group that the first marked picture among `pieces` came from.
std::optional<std::uint32_t> picture_mark(const std::vector<SvgItem>& pieces);
// Whether the element starts a new background for the filters inside it, and the region of its
// user space it keeps where it names a valid one.
std::optional<std::optional<std::array<float, 4>>> new_background(const Style& s);

// svg_reader_images.cpp
// What lies beyond a picture's edge when it is sampled: its edge pixels, or nothing.
enum class PictureEdge : std::uint8_t { Extend, Clear };
// The colour of straight RGBA pixels (`w` by `h`) at (u, v), pixel centres on whole numbers:
// the four nearest mixed premultiplied, written back straight into `out`.
void sample_picture(const std::uint8_t* rgba, int w, int h, double u, double v, PictureEdge edge, std::uint8_t* out);

// svg_reader.cpp
// An SVG picture read for an image, from its own bytes alone. One with neither a viewBox nor a
// size of its own is read again with the box it is shown in as its viewport, so percentages and
// vw/vh inside it measure that box; box_size gives the box for the canvas it measures alone.
std::expected<SvgScene, std::string> read_svg_picture(
    std::span<const std::uint8_t> bytes, SvgOutlineStrokes outline,
    const std::function<std::array<float, 2>(float, float)>& box_size);

// svg_reader_fonts.cpp
// `emoji` asks for the character's emoji picture, as a variation selector or keycap after it
// does: the font configuration is asked in the emoji script.
std::string fontconfig_fallback(std::string_view list, char32_t ch, bool emoji = false);
// The file of the face that family is, for a family the installed list leaves out (colour
// emoji fonts have no outlines to list); none when the font configuration picks none.
std::optional<FontFile> fontconfig_fallback_file(std::string_view list, char32_t ch, bool emoji = false);
// A font-weight value as a number from 1 to 1000: the keywords, a number in that range, and
// bolder and lighter one step on from the parent's weight; none for a value that is invalid.
std::optional<float> svg_font_weight(std::string_view value, float parent);
// The one family a list names (an @font-face rule's), none for a list of more or of none.
std::optional<std::string> svg_single_family_name(std::string_view list);
// A white-space-collapse value, or with `shorthand` a white-space one (its older keywords, or
// a collapse and a wrap keyword in either order); none for a value that is invalid.
std::optional<Style::Spaces> svg_white_space(std::string_view value, bool shorthand);
// Whether a family list is written as CSS reads one: names between commas, each a quoted
// string or words that are identifiers (not a CSS-wide keyword alone). The font shorthand
// with a list in error is invalid.
bool svg_family_list_valid(std::string_view list);

// svg_reader_text.cpp
// The lines a text-decoration value names (1 underline, 2 overline, 4 line-through), none for
// a value that is invalid.
std::optional<std::uint8_t> svg_text_decoration_lines(std::string_view value);
// The lines, colour and thickness a text-decoration shorthand gives, none for a value that is
// invalid.
struct SvgDecoration {
  std::uint8_t lines = 0;
  std::optional<std::array<std::uint8_t, 4>> color;
  float thickness = -1, thickness_em = -1;
};
std::optional<SvgDecoration> svg_text_decoration(std::string_view value);
// A text-decoration-thickness: {px, -1}, {-1, share of the em}, or {-1, -1} for the face's own;
// none for a value that is invalid.
std::optional<std::pair<float, float>> svg_text_decoration_thickness(std::string_view value);
// The features a style asks of the shaper, in the order they apply (a later one of a tag wins):
// the font-variant parts, kerning set off, then font-feature-settings.
std::vector<FontFeature> svg_font_features(const Style& s);
SubPath svg_glyph_subpath(const GlyphContour& contour, float x, float y);
// A face's x-height and cap height in ems, from its OS/2 table or its own "x" and "H".
float x_height_em(const LoadedFont& face);
float cap_height_em(const LoadedFont& face);
// The metric font-size-adjust names (0 x-height, 1 cap height, 2 the advance of "0", 3 the
// advance of the ideograph 水, 4 its height) as a share of the em.
float size_adjust_aspect(const LoadedFont& face, std::uint8_t metric);
inline constexpr float kSizeAdjustFromFont = -2;
// Whether a face is drawn slanted (an italic or oblique face), so that italic text set in it
// needs no slant of its own.
bool face_is_slanted(const FontFace& face);
// Whether a face is itself bold (of weight 600 or more), so that bold text set in it needs no
// synthesized weight.
bool face_is_bold(const FontFace& face);

}  // namespace quoril::svg_read
