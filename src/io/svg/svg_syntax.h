// The small grammars of SVG attribute values: numbers, lengths, transform lists, colours,
// path data and style declarations. Every parser refuses what is not finite (a number such
// as 1e999 or a "nan" spelled out is an error, never a coordinate) and stops at the first
// error, as SVG renderers draw path data up to its first error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// Reads one number at `pos` (skipping white space and one comma before it); none when there
// is no finite number there.
std::optional<float> svg_read_number(std::string_view text, std::size_t& pos);
// What relative units measure against while an element is read: its font size and the
// nearest viewport. A scope sets them for the lengths parsed on this thread until it ends.
// A face's measures in ems for the font-relative units other than em and ex: the advance of
// "0" (ch), the height of its capitals (cap), the advance of the ideograph 水 (ic) and the
// computed line height (lh). The defaults are CSS's stand-ins where no face can say.
struct SvgFaceUnits {
  float ch = 0.5f, cap = 0.7f, ic = 1.0f, lh = 1.2f;
};
// An element's face, found and measured on first use only: few lengths name these units,
// and finding a face costs a font lookup.
class SvgFaceMeasure {
 public:
  virtual ~SvgFaceMeasure() = default;
  virtual const SvgFaceUnits& units() const = 0;
};
struct SvgLengthContext {
  float em = 16.0f;
  float viewport_w = 100.0f, viewport_h = 100.0f;  // the outermost, for vw and vh
  float nearest_w = 100.0f, nearest_h = 100.0f;    // the nearest, for percentages of it
  const SvgFaceMeasure* face = nullptr;            // the element's own face; CSS's stand-ins without one
};
class SvgLengthScope {
 public:
  explicit SvgLengthScope(const SvgLengthContext& context);
  ~SvgLengthScope();
  SvgLengthScope(const SvgLengthScope&) = delete;
  SvgLengthScope& operator=(const SvgLengthScope&) = delete;

 private:
  SvgLengthContext saved_;
};
const SvgLengthContext& svg_length_context();
// The root element's font, which rem and rlh measure, and its writing mode, which sets the
// inline axis of vi and vb, for the reads on this thread while it lives (16 px, horizontal,
// outside one).
struct SvgRootFont {
  float size = 16.0f;
  const SvgFaceMeasure* face = nullptr;
  bool vertical = false;
};
class SvgRootFontScope {
 public:
  explicit SvgRootFontScope(const SvgRootFont& root);
  ~SvgRootFontScope();
  SvgRootFontScope(const SvgRootFontScope&) = delete;
  SvgRootFontScope& operator=(const SvgRootFontScope&) = delete;

 private:
  SvgRootFont saved_;
};

// A length in pixels: units px, pt, pc, mm, Q, cm, in; em, ex, ch, cap, ic and lh of the
// context's font; rem and rlh of the root's; vw, vh, vi, vb, vmin, vmax; a percentage takes
// `percent_of`; calc(), min(), max() and clamp() of those. None when the text is not a length.
std::optional<float> svg_parse_length(std::string_view text, float percent_of = 0.0f);
// A plain number given by calc(), min(), max() or clamp() of numbers; none for anything else,
// a length among them included. With `percent`, for properties that take a number or a
// percentage, the math may be of percentages alone (calc(25% * 2) is 0.5).
std::optional<float> svg_parse_math_number(std::string_view text, bool percent = false);
// A number, plainly written or given by math as above; none for anything else.
std::optional<float> svg_parse_number_value(std::string_view text);
// A transform attribute: a list in its own grammar of plain numbers, else one in the CSS
// property's grammar below (percentages of the box given); none when neither parses (the
// element then draws untransformed).
std::optional<VectorTransform> svg_parse_transform(std::string_view text, float box_w = 0.0f, float box_h = 0.0f);
// The CSS `transform` property: translate, translateX/Y, scale, scaleX/Y, rotate, skew,
// skewX/Y and matrix, with comma-separated arguments, lengths with units and angles in deg,
// rad, grad or turn; `none` is the identity. None when it does not parse (the property is
// then invalid and the attribute stands).
std::optional<VectorTransform> svg_parse_css_transform(std::string_view text, float box_w = 0.0f, float box_h = 0.0f);
// A colour as RGBA8: #rgb, #rrggbb, #rgba, #rrggbbaa, rgb()/rgba() with numbers or
// percentages, hsl()/hsla(), hwb(), lab(), lch(), oklab(), oklch(), color() in the predefined
// spaces (srgb, srgb-linear, display-p3, a98-rgb, prophoto-rgb, rec2020, xyz, xyz-d50,
// xyz-d65), none for a value in the space-separated form, the named colours and the system
// colours. A colour outside sRGB is clipped to it. None for anything else.
std::optional<std::array<std::uint8_t, 4>> svg_parse_color(std::string_view text);
// A colour where paints and the stop, flood and lighting colours take one: as above, optionally
// followed by an ICC colour, icc-color(profile, values...). No profile is ever loaded, so the
// sRGB colour before it is the one drawn, as the rules give for a profile that is not there.
std::optional<std::array<std::uint8_t, 4>> svg_parse_paint_color(std::string_view text);
// How a box of one aspect is placed in a viewport of another (preserveAspectRatio):
// stretched to it (`none`), or scaled evenly to fit (meet) or to fill (slice) and aligned by
// the fractions `x` and `y` of the room left. A value that does not parse is the default,
// centred and fitting.
struct SvgAspect {
  bool none = false;
  bool slice = false;
  float x = 0.5f, y = 0.5f;
};
SvgAspect svg_parse_aspect(std::string_view text);

// Path data into sub-paths of anchors. `commands_left` is the file's remaining command budget;
// false when the budget ran out (the sub-paths then hold what was read before).
// `inside_arcs`, where given, gets one list per sub-path added, one entry per anchor: 1 for
// an anchor that an arc command's division into cubics made, which is no vertex of the data.
// A move with nothing drawn from it draws nothing and leaves no sub-path, unless `lone_moves`
// keeps it as a sub-path of one anchor: it is still a vertex that a marker stands on.
enum class LoneMoves : std::uint8_t { Drop, Keep };
bool svg_parse_path_data(std::string_view d, std::vector<SubPath>& out, std::uint64_t& commands_left,
                         std::vector<std::vector<std::uint8_t>>* inside_arcs = nullptr,
                         LoneMoves lone_moves = LoneMoves::Drop);

// CSS text with its comments taken out; an unclosed comment runs to the end. `Declarations`
// is the text of a style attribute, `Sheet` a whole sheet, whose selectors a comment between
// two names makes invalid where in a value it parts two words.
enum class CssText : std::uint8_t { Declarations, Sheet };
std::string svg_strip_css_comments(std::string_view text, CssText kind = CssText::Declarations);
// A CSS name or value with its escapes read: a backslash and one to six hex digits (one
// space after them belongs to the escape) is that character, a backslash before any other
// character is the character itself. A value naming a url() keeps its backslashes, which a
// path may hold.
std::string svg_css_unescaped(std::string_view text);
// Where a declaration or an at-rule without a block that starts at `from` ends: its semicolon
// outside quotes and brackets (a url() or a string may hold one), else the text's end.
std::size_t svg_css_declaration_end(std::string_view text, std::size_t from);
// Where the next rule of a sheet's top level starts from `from` on: past white space and the
// "<!--" and "-->" marks a sheet may hold for old browsers.
std::size_t svg_css_next_rule(std::string_view text, std::size_t from);
// The first `wanted` from `from` on outside quotes and brackets, else the text's end.
std::size_t svg_css_find_outside(std::string_view text, std::size_t from, char wanted);
// The first of any of `wanted` from `from` on outside quotes and brackets, else the text's end.
std::size_t svg_css_find_outside_any(std::string_view text, std::size_t from, std::string_view wanted);
// The characters this thread's CSS scans have stepped over, for tests that a sheet is read in
// one pass however its rules are laid out.
std::uint64_t svg_css_scanned_chars();

// The declarations of a style attribute as (name, value) pairs, both trimmed, CSS escapes
// read, names in lower case, comments skipped, "!important" dropped (and, with `important`, whether each
// declaration carried it).
std::vector<std::pair<std::string, std::string>> svg_parse_style(std::string_view text,
                                                                 std::vector<bool>* important = nullptr);

std::string_view svg_trim(std::string_view text);
// ASCII letters in lower case, every other byte as it is: how CSS compares keywords and units.
std::string svg_ascii_lower(std::string_view text);

// Whether an Inkscape layer is hidden, as Inkscape writes it: the first "display" declaration
// of its style, else its display attribute, is "none" (case-sensitive, trailing "!important"
// ignored). Style sheets play no part.
bool svg_layer_display_hidden(std::string_view style, std::optional<std::string_view> display);
// Whether a group's id or label names it a layer as drawing programs write one: "layer" in
// any case, then nothing but digits, spaces, '_' or '-' ("Layer_1", "layer2", "LAYER 3").
bool svg_names_a_layer(std::string_view name);
// The style with every display declaration taken out, the others kept as written.
// The value of the first declaration of `name` in a style attribute, trimmed.
std::optional<std::string_view> svg_style_value(std::string_view style, std::string_view name);
std::string svg_style_without_display(std::string_view style);

}  // namespace quoril
