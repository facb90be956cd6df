/*
 * Turns the text of SVG attributes and CSS into values: numbers, lengths, transforms, colours,
 * style declarations, aspect settings and path outlines. The value parsers share one number reader
 * and answer malformed text with nullopt, while path data keeps the segments read before an error.
 * Relative units depend on two thread-local contexts, so a caller opens the length and root font
 * scopes before parsing and keeps them open until it is done. Colour functions pass through one
 * argument reader, then through linear or direct maths into 8-bit RGBA. Comment stripping and
 * declaration splitting rest on one token scanner, so syntax characters inside strings, escapes
 * and addresses are not taken for structure.
 */
#include "io/svg/svg_syntax.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace quoril {

namespace {

// The five characters CSS counts as white space. std::isspace would also take the vertical tab and
// depends on the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Passes white space with at most one comma in it. A second comma stays in place, so the number
// expected next fails to read and "1,,2" is an error rather than two numbers.
void skip_separators(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == ',') ++pos;
  while (pos < text.size() && is_space(text[pos])) ++pos;
}

// The longest prefix that matches SVG's number grammar (no "nan", "inf" or hex).
std::size_t number_extent(std::string_view text, std::size_t pos) {
  // Returns a length and moves nothing; zero means no number starts here. "1.5.5" gives 3, which
  // leaves ".5" to be read as the next number, as packed path data needs.
  std::size_t p = pos;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
  std::size_t digits = 0;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p, ++digits;
  if (p < text.size() && text[p] == '.') {
    ++p;
    while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p, ++digits;
  }
  // Digits on either side of the point count together, so ".5" and "5." pass while a lone sign or
  // point does not.
  if (digits == 0) return 0;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    // The exponent is tried with a second cursor and taken only if it has digits. In "2em" the "e"
    // is followed by none, so the extent stays 1 and "em" is left to be read as the unit.
    std::size_t q = p + 1;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
    std::size_t exp_digits = 0;
    while (q < text.size() && std::isdigit(static_cast<unsigned char>(text[q]))) ++q, ++exp_digits;
    if (exp_digits > 0) p = q;
  }
  return p - pos;
}

// Reads a number that starts exactly at `pos`, without skipping anything before it. `pos` moves
// only on success, so a caller can try something else at the same place.
std::optional<float> number_here(std::string_view text, std::size_t& pos) {
  const std::size_t n = number_extent(text, pos);
  if (n == 0) return std::nullopt;
  std::string_view piece = text.substr(pos, n);
  // std::from_chars does not accept a leading plus. Only the view is shortened; `n` still counts
  // the sign, so `pos` moves past it below.
  if (piece.front() == '+') piece.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // The bound lies just under the largest float, so the narrowing below stays finite. A value such
  // as 1e39 fits a double and is refused here instead of turning into infinity.
  if (ec != std::errc() || !std::isfinite(value) || std::fabs(value) > 3.0e38) return std::nullopt;
  pos += n;
  return static_cast<float>(value);
}

}  // namespace

// The result is a view into the caller's text and lives no longer than that text does.
std::string_view svg_trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Changes A to Z alone, so the bytes of UTF-8 characters pass through and the length stays the
// same.
std::string svg_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::optional<std::string_view> svg_style_value(std::string_view style, std::string_view name) {
  // The bound is <= because `start` ends at size + 1: the last declaration has its end at size(),
  // and stepping past it stops the loop. An empty style is still looked at once, as one empty
  // declaration.
  for (std::size_t start = 0; start <= style.size();) {
    const std::size_t end = std::min(style.find(';', start), style.size());
    const std::string_view declaration = style.substr(start, end - start);
    start = end + 1;
    const std::size_t colon = declaration.find(':');
    if (colon != std::string_view::npos && svg_trim(declaration.substr(0, colon)) == name)
      return svg_trim(declaration.substr(colon + 1));
  }
  return std::nullopt;
}

// A display in the style takes precedence over the attribute's value, which is looked at only when
// the style has none. With neither, the layer is shown.
bool svg_layer_display_hidden(std::string_view style, std::optional<std::string_view> display) {
  std::optional<std::string_view> value = svg_style_value(style, "display");
  if (!value) value = display;
  if (!value) return false;
  // The mark is cut off before the comparison, so "none !important" hides the layer just as "none"
  // does.
  std::string_view v = svg_trim(*value);
  constexpr std::string_view kImportant = "!important";
  while (v.ends_with(kImportant)) v = svg_trim(v.substr(0, v.size() - kImportant.size()));
  return v == "none";
}

// Drops the display declarations and copies the others as they are written, inner spaces included.
// "fill:red; display : none;x:1" becomes "fill:red;x:1".
std::string svg_style_without_display(std::string_view style) {
  std::string out;
  bool first = true;
  for (std::size_t start = 0; start <= style.size();) {
    const std::size_t end = std::min(style.find(';', start), style.size());
    const std::string_view declaration = style.substr(start, end - start);
    start = end + 1;
    // Spaces are removed in a copy used for the test alone, so "display :" is recognised while the
    // text that is kept stays untouched.
    std::string squeezed;
    for (char c : declaration)
      if (c != ' ') squeezed += c;
    if (squeezed.starts_with("display:")) continue;
    // The separator goes before each kept piece but the first, so dropping a leading display
    // leaves no stray semicolon. A trailing semicolon survives, since the empty piece after it is
    // kept too.
    if (!first) out += ';';
    out += declaration;
    first = false;
  }
  return out;
}

// Skips separators and then reads. Both steps work on a copy of `pos`, so after a failure the
// separators are still unread and the caller can look for a bracket or a unit there.
std::optional<float> svg_read_number(std::string_view text, std::size_t& pos) {
  std::size_t p = pos;
  skip_separators(text, p);
  auto value = number_here(text, p);
  if (value) pos = p;
  return value;
}

namespace {
// What em, viewport and font units are measured against on this thread. It holds default values
// until an SvgLengthScope is opened.
thread_local SvgLengthContext length_context;
// Kept apart from the length context because rem, rlh and the writing direction follow the root,
// however deep the element being read lies.
thread_local SvgRootFont root_font;
}

// Sets the root font for the lifetime of the object and puts the earlier one back at the end.
// Scopes nest, provided they end in the reverse order of their start, as local objects do.
SvgRootFontScope::SvgRootFontScope(const SvgRootFont& root) : saved_(root_font) { root_font = root; }
SvgRootFontScope::~SvgRootFontScope() { root_font = saved_; }

// Works as the root font scope does, for the em, viewport and face. The face measure is called
// later, while a length is parsed, so it must live as long as the scope.
SvgLengthScope::SvgLengthScope(const SvgLengthContext& context) : saved_(length_context) { length_context = context; }
SvgLengthScope::~SvgLengthScope() { length_context = saved_; }
// The reference is to the thread's live context, so opening or ending a scope changes what it
// shows. Copy it to keep the values.
const SvgLengthContext& svg_length_context() { return length_context; }

namespace {

// Pixels per unit of a length's unit (in lower case), the percentage taking `percent_of`.
std::optional<double> unit_scale(std::string_view unit, float percent_of) {
  if (unit.empty() || unit == "px") return 1.0;
  // The absolute units follow from CSS's 96 pixels to the inch: 72pt, 6pc, 25.4mm and 2.54cm each
  // come to 96 pixels.
  if (unit == "pt") return 96.0 / 72.0;
  if (unit == "pc") return 16.0;
  if (unit == "mm") return 96.0 / 25.4;
  if (unit == "q") return 96.0 / 101.6;  // a quarter of a millimetre
  if (unit == "cm") return 96.0 / 2.54;
  if (unit == "in") return 96.0;
  if (unit == "em") return length_context.em;
  if (unit == "rem") return root_font.size;
  // ex stays half the em, as the renderers SVG files are drawn against take it.
  if (unit == "ex") return length_context.em / 2.0;
  // Without a measure the defaults of SvgFaceUnits stand in, so ch, cap, ic and lh still resolve.
  // The measure is asked only when one of these units, or rlh, is actually used.
  const auto face = [](const SvgFaceMeasure* measure) { return measure ? measure->units() : SvgFaceUnits{}; };
  if (unit == "ch") return length_context.em * face(length_context.face).ch;
  if (unit == "cap") return length_context.em * face(length_context.face).cap;
  if (unit == "ic") return length_context.em * face(length_context.face).ic;
  if (unit == "lh") return length_context.em * face(length_context.face).lh;
  if (unit == "rlh") return root_font.size * face(root_font.face).lh;
  if (unit == "vw") return length_context.viewport_w / 100.0;
  if (unit == "vh") return length_context.viewport_h / 100.0;
  // The inline axis is the root's: across in horizontal writing, down in vertical.
  if (unit == "vi") return (root_font.vertical ? length_context.viewport_h : length_context.viewport_w) / 100.0;
  if (unit == "vb") return (root_font.vertical ? length_context.viewport_w : length_context.viewport_h) / 100.0;
  if (unit == "vmin") return std::min(length_context.viewport_w, length_context.viewport_h) / 100.0;
  if (unit == "vmax") return std::max(length_context.viewport_w, length_context.viewport_h) / 100.0;
  // The factor is for one percent: with `percent_of` 200 it is 2, so "50%" comes to 100.
  if (unit == "%") return percent_of / 100.0;
  // An unknown unit has no default; it makes the whole length invalid.
  return std::nullopt;
}

// CSS math functions in a length: calc(), min(), max() and clamp(), of lengths in any unit
// and plain numbers, with + and - between spaces, * and /, and brackets. Each value is a length
// in pixels or a number; a sum of the two kinds, a product of two lengths or a division by a
// length or by zero is invalid. Nesting stops at a depth, so no input can exhaust the stack.
// Where a property takes a number or a percentage (opacity), a percentage is a third kind, a
// fraction of one, that mixes with neither of the others in a sum.
struct MathValue {
  // In pixels when `length` is set, a fraction when `percent` is set, and a plain number when
  // neither is. The two flags are not set together.
  double v = 0;
  bool length = false;
  bool percent = false;
  bool same_kind(const MathValue& o) const { return length == o.length && percent == o.percent; }
};

// The cursor shared by the recursive readers below. After a failure `pos` and `depth` stay
// wherever they were, so a failed text has to be given up as a whole and not resumed.
struct MathText {
  std::string_view t;
  float percent_of = 0;
  bool percent_kind = false;  // a percentage is its own kind, not a length
  std::size_t pos = 0;
  int depth = 0;
  // Plain brackets and function brackets count alike. The outermost calc( is level 1, and opening
  // a 33rd level fails.
  static constexpr int kDepthMax = 32;
  bool at(char c) const { return pos < t.size() && t[pos] == c; }
  void spaces() {
    while (pos < t.size() && is_space(t[pos])) ++pos;
  }
};

// Declared ahead because the grammar is circular: a sum is made of products, a product of values,
// and a value may be a bracket or function that holds sums.
std::optional<MathValue> math_sum(MathText& m);

// The name of a math function whose bracket opens here, read past the bracket.
std::optional<std::string> math_function_here(MathText& m) {
  // `m.pos` stays put unless a known function is found, so the caller can still try a number. The
  // bracket must follow the name directly: "calc (" is no function.
  std::size_t p = m.pos;
  while (p < m.t.size() && std::isalpha(static_cast<unsigned char>(m.t[p]))) ++p;
  if (p == m.pos || p >= m.t.size() || m.t[p] != '(') return std::nullopt;
  std::string name(m.t.substr(m.pos, p - m.pos));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (name != "calc" && name != "min" && name != "max" && name != "clamp") return std::nullopt;
  m.pos = p + 1;
  return name;
}

// Reads the arguments up to and including the closing bracket; `m.pos` must already stand past the
// opening one.
std::optional<MathValue> math_function(MathText& m, std::string_view name) {
  if (++m.depth > MathText::kDepthMax) return std::nullopt;
  std::vector<MathValue> args;
  while (true) {
    const auto v = math_sum(m);
    // An empty argument fails in math_sum, so min() is invalid. The size is tested before the
    // push, so 64 arguments are accepted and the 65th is refused.
    if (!v || args.size() >= 64) return std::nullopt;
    args.push_back(*v);
    m.spaces();
    // calc() takes one sum, so a comma in it is not passed here and fails the bracket test below.
    if (m.at(',') && name != "calc") {
      ++m.pos;
      continue;
    }
    if (!m.at(')')) return std::nullopt;
    ++m.pos;
    break;
  }
  // The level is given back on success alone, which is enough because a failure ends the parse.
  --m.depth;
  if ((name == "calc" && args.size() != 1) || (name == "clamp" && args.size() != 3)) return std::nullopt;
  // Arguments of different kinds cannot be compared, so min(10px, 5) is invalid, while min(10px,
  // 1in) gives 10 pixels because both are already pixels.
  for (const MathValue& a : args)
    if (!a.same_kind(args[0])) return std::nullopt;
  // The result takes its kind from the first argument. In clamp the lower bound wins when the
  // bounds cross: clamp(10px, 4px, 6px) gives min(4, 6) = 4, then max(10, 4) = 10.
  MathValue out = args[0];
  if (name == "min" || name == "max")
    for (const MathValue& a : args) out.v = name == "min" ? std::min(out.v, a.v) : std::max(out.v, a.v);
  else if (name == "clamp")
    out.v = std::max(args[0].v, std::min(args[1].v, args[2].v));
  return out;
}

// Reads one operand: a bracketed sum, a nested function, or a number with an optional unit. White
// space before it is skipped here, so the operators need not do so.
std::optional<MathValue> math_value(MathText& m) {
  m.spaces();
  if (m.at('(')) {
    ++m.pos;
    if (++m.depth > MathText::kDepthMax) return std::nullopt;
    const auto v = math_sum(m);
    m.spaces();
    if (!v || !m.at(')')) return std::nullopt;
    ++m.pos, --m.depth;
    return v;
  }
  if (const auto name = math_function_here(m)) return math_function(m, *name);
  const auto n = number_here(m.t, m.pos);
  if (!n) return std::nullopt;
  // The unit must touch the number. In "10 px" the value ends at 10, and the leftover "px" makes
  // the enclosing reader fail.
  const std::size_t unit_start = m.pos;
  if (m.at('%')) ++m.pos;
  else
    while (m.pos < m.t.size() && std::isalpha(static_cast<unsigned char>(m.t[m.pos]))) ++m.pos;
  if (m.pos == unit_start) return MathValue{*n, false};
  // Taken only where the property wants percentages as their own kind: "50%" becomes the fraction
  // 0.5. Otherwise a percentage goes through unit_scale and becomes a length of `percent_of`.
  if (m.percent_kind && m.pos == unit_start + 1 && m.t[unit_start] == '%') return MathValue{*n / 100.0, false, true};
  std::string unit(m.t.substr(unit_start, m.pos - unit_start));
  std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const auto scale = unit_scale(unit, m.percent_of);
  if (!scale) return std::nullopt;
  // From here on the value is in pixels, so different units can be added freely: with an em of 16,
  // 2em is 32 and 2em + 1px is 33.
  return MathValue{*n * *scale, true};
}

// Applies * and / from left to right, and binds tighter than math_sum because the latter takes
// whole products as its operands.
std::optional<MathValue> math_product(MathText& m) {
  auto a = math_value(m);
  while (a) {
    const std::size_t before = m.pos;
    m.spaces();
    if (!m.at('*') && !m.at('/')) {
      // The white space is handed back because math_sum demands to see some before a plus or
      // minus. Without this, "1px + 2px" would stop after the first length.
      m.pos = before;
      return a;
    }
    const char op = m.t[m.pos++];
    const auto b = math_value(m);
    if (!b) return std::nullopt;
    if (op == '*') {
      // At most one factor may carry a kind, and the product takes it over: 2 * 3px is a length of
      // 6, while 2px * 3px is invalid.
      if ((a->length || a->percent) && (b->length || b->percent)) return std::nullopt;
      a = MathValue{a->v * b->v, a->length || b->length, a->percent || b->percent};
    } else {
      // The divisor must be a plain number other than zero, so the quotient keeps the kind of the
      // dividend.
      if (b->length || b->percent || b->v == 0) return std::nullopt;
      a->v /= b->v;
    }
  }
  return a;
}

// Adds products from left to right. When no proper operator follows, the position goes back to
// before the spaces and the caller decides whether what comes next is acceptable.
std::optional<MathValue> math_sum(MathText& m) {
  auto a = math_product(m);
  while (a) {
    const std::size_t before = m.pos;
    m.spaces();
    // A plus or minus is an operator only between spaces; otherwise it is a number's sign.
    if (m.pos == before || !(m.at('+') || m.at('-')) || m.pos + 1 >= m.t.size() || !is_space(m.t[m.pos + 1])) {
      // In "calc(1px -2px)" the minus has no space after it, so the sum ends at 1px. The function
      // then finds "-" where its closing bracket should be, and the text is invalid.
      m.pos = before;
      return a;
    }
    const char op = m.t[m.pos++];
    const auto b = math_product(m);
    if (!b || !b->same_kind(*a)) return std::nullopt;
    a->v += op == '+' ? b->v : -b->v;
  }
  return a;
}

}  // namespace

// Accepts a math function alone; a plain "0.5" gives nullopt. With `percent` set, a percentage
// comes back as its fraction, so calc(20% + 30%) gives 0.5.
std::optional<float> svg_parse_math_number(std::string_view text, bool percent) {
  text = svg_trim(text);
  MathText m{text, 0.0f, percent};
  const auto name = math_function_here(m);
  const auto v = name ? math_function(m, *name) : std::nullopt;
  m.spaces();
  // With `percent` off, a percentage was read as a length, so the length test refuses it here. The
  // position test refuses text after the closing bracket.
  if (!v || v->length || m.pos != text.size() || !std::isfinite(v->v) || std::fabs(v->v) > 3.0e38) return std::nullopt;
  return static_cast<float>(v->v);
}

// A number that fills the whole text, or a math function that comes to a plain number. Units and
// percentages are refused: "1.5px" leaves "px" unread and fails.
std::optional<float> svg_parse_number_value(std::string_view text) {
  text = svg_trim(text);
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text.front()))) return svg_parse_math_number(text);
  std::size_t pos = 0;
  const auto value = number_here(text, pos);
  if (!value || pos != text.size() || !std::isfinite(*value)) return std::nullopt;
  return static_cast<float>(*value);
}

// Returns pixels. A number without a unit counts as pixels, and `percent_of` is the length that
// 100% stands for.
std::optional<float> svg_parse_length(std::string_view text, float percent_of) {
  text = svg_trim(text);
  // A plain length starts with a digit, sign or point, so a letter can only open a math function.
  // One that comes to a plain number is taken as pixels too.
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text.front()))) {
    MathText m{text, percent_of};
    const auto name = math_function_here(m);
    const auto v = name ? math_function(m, *name) : std::nullopt;
    m.spaces();
    if (!v || m.pos != text.size() || !std::isfinite(v->v) || std::fabs(v->v) > 3.0e38) return std::nullopt;
    return static_cast<float>(v->v);
  }
  std::size_t pos = 0;
  const auto value = number_here(text, pos);
  if (!value) return std::nullopt;
  // The unit follows the number directly, in any case ("10PX", never "10 px"); a number
  // ends in a digit ("10." is none).
  if (pos > 0 && text[pos - 1] == '.') return std::nullopt;
  std::string unit(text.substr(pos));
  if (!unit.empty() && is_space(unit.front())) return std::nullopt;
  std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  const auto scale = unit_scale(unit, percent_of);
  if (!scale) return std::nullopt;
  // Multiplied as double and tested again, because a number that fits a float can leave the range
  // once its unit is applied, as 3e38in would.
  const double out = *value * *scale;
  if (!std::isfinite(out) || std::fabs(out) > 3.0e38) return std::nullopt;
  return static_cast<float>(out);
}

// Reads a CSS transform list, where lengths and angles need units. `box_w` and `box_h` are the
// sizes that percentages in translations refer to. Any bad function makes the whole list invalid.
std::optional<VectorTransform> svg_parse_css_transform(std::string_view text, float box_w, float box_h) {
  text = svg_trim(text);
  if (text == "none") return kIdentityTransform;
  VectorTransform result = kIdentityTransform;
  std::size_t pos = 0;
  int functions = 0;
  while (true) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos >= text.size()) break;
    const std::size_t name_start = pos;
    while (pos < text.size() && (std::isalpha(static_cast<unsigned char>(text[pos])) || text[pos] == '-')) ++pos;
    // CSS names its functions and units in any case.
    std::string name(text.substr(name_start, pos - name_start));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The bracket must follow the name directly, and a list may hold at most 64 functions.
    if (pos >= text.size() || text[pos] != '(' || ++functions > 64) return std::nullopt;
    // The arguments end at the bracket that closes this one: an argument may be calc() or
    // another math function with brackets of its own.
    std::size_t close = pos + 1;
    std::vector<std::string_view> args;
    // `depth` counts the brackets opened inside the arguments, so only commas at the outer level
    // split. "translate(calc(1px + 2px), 3px)" gives "calc(1px + 2px)" and "3px".
    for (std::size_t a = close, depth = 0;; ++close) {
      if (close >= text.size()) return std::nullopt;
      const char c = text[close];
      if (c == '(') ++depth;
      else if (c == ')' && depth > 0) --depth;
      else if ((c == ',' || c == ')') && depth == 0) {
        // Stops the list from growing without limit; matrix(), the longest form, takes six
        // arguments.
        if (args.size() >= 7) return std::nullopt;
        args.push_back(svg_trim(text.substr(a, close - a)));
        a = close + 1;
        if (c == ')') break;
      }
    }
    pos = close + 1;
    // The splitter yields one empty argument for "()", so an empty bracket has to be caught
    // separately.
    if (args.size() > 6 || (args.size() == 1 && args[0].empty())) return std::nullopt;
    // A percentage in a translation is of the reference box's width or height.
    const auto length = [&](std::size_t i, float percent_of) -> std::optional<float> {
      // A bare number is only a length when it is zero.
      std::size_t q = 0;
      // `q` equal to the argument's size means that nothing follows the number, so it has no unit.
      // Anything else goes to svg_parse_length, which reads the argument again from its start.
      const auto n = svg_read_number(args[i], q);
      if (n && q == args[i].size()) return *n == 0 ? std::optional<float>(0.0f) : std::nullopt;
      return svg_parse_length(args[i], percent_of);
    };
    // A percentage counts as a fraction here, so scale(50%) is the same as scale(0.5).
    const auto number = [&](std::size_t i) -> std::optional<float> {
      std::size_t q = 0;
      const auto n = svg_read_number(args[i], q);
      if (!n) return std::nullopt;
      if (q == args[i].size()) return n;
      return args[i].substr(q) == "%" ? std::optional<float>(*n / 100) : std::nullopt;
    };
    // Returns radians. An angle needs a unit unless it is zero: 90deg, 100grad and 0.25turn all
    // give pi / 2.
    const auto angle = [&](std::size_t i) -> std::optional<double> {
      std::size_t q = 0;
      const auto n = svg_read_number(args[i], q);
      if (!n) return std::nullopt;
      std::string unit(args[i].substr(q));
      std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (unit == "deg" || (unit.empty() && *n == 0)) return *n * std::numbers::pi / 180.0;
      if (unit == "rad") return double(*n);
      if (unit == "grad") return *n * std::numbers::pi / 200.0;
      if (unit == "turn") return *n * 2 * std::numbers::pi;
      return std::nullopt;
    };
    const std::size_t count = args.size();
    VectorTransform t = kIdentityTransform;
    if (name == "matrix" && count == 6) {
      float v[6];
      for (std::size_t i = 0; i < 6; ++i) {
        const auto n = number(i);
        if (!n) return std::nullopt;
        v[i] = *n;
      }
      // A transform is stored in the order of matrix(a, b, c, d, e, f): x' = a*x + c*y + e and y'
      // = b*x + d*y + f.
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if ((name == "translate" && (count == 1 || count == 2)) || ((name == "translatex" || name == "translatey") && count == 1)) {
      const auto a = length(0, name == "translatey" ? box_h : box_w);
      // A missing second value means no vertical movement here, while scale() below uses its first
      // value for both axes.
      const auto b = count == 2 ? length(1, box_h) : std::optional<float>(0.0f);
      if (!a || !b) return std::nullopt;
      t = name == "translatey" ? VectorTransform{1, 0, 0, 1, 0, *a} : VectorTransform{1, 0, 0, 1, *a, *b};
    } else if ((name == "scale" && (count == 1 || count == 2)) || ((name == "scalex" || name == "scaley") && count == 1)) {
      const auto a = number(0);
      const auto b = count == 2 ? number(1) : a;
      if (!a || !b) return std::nullopt;
      t = name == "scalex" ? VectorTransform{*a, 0, 0, 1, 0, 0}
          : name == "scaley" ? VectorTransform{1, 0, 0, *a, 0, 0}
                             : VectorTransform{*a, 0, 0, *b, 0, 0};
    } else if (name == "rotate" && count == 1) {
      const auto a = angle(0);
      if (!a) return std::nullopt;
      const float c = static_cast<float>(std::cos(*a)), s = static_cast<float>(std::sin(*a));
      // With y pointing down, as in SVG, a positive angle turns clockwise on screen: at 90 degrees
      // the point (1, 0) goes to (0, 1).
      t = {c, s, -s, c, 0, 0};
    } else if ((name == "skew" && (count == 1 || count == 2)) || ((name == "skewx" || name == "skewy") && count == 1)) {
      const auto a = angle(0);
      // A missing second angle is zero, whose tangent is zero, so skew(a) shears along x alone.
      const auto b = count == 2 ? angle(1) : std::optional<double>(0.0);
      if (!a || !b) return std::nullopt;
      if (name == "skewy") t = {1, static_cast<float>(std::tan(*a)), 0, 1, 0, 0};
      else t = {1, static_cast<float>(std::tan(*b)), static_cast<float>(std::tan(*a)), 1, 0, 0};
    } else {
      return std::nullopt;
    }
    // Each function is composed on the right, so the last one listed acts on a point first.
    // "translate(10px) scale(2)" takes x = 1 to 2 and then to 12.
    result = compose_transforms(result, t);
  }
  // Empty text is not a list in this grammar. svg_parse_transform still accepts it, because the
  // attribute grammar it tries first gives the identity.
  if (functions == 0) return std::nullopt;
  // Every factor can be finite and their product still overflow, so the composed matrix is what
  // gets tested.
  for (float f : result)
    if (!std::isfinite(f)) return std::nullopt;
  return result;
}

namespace {

// The attribute's own grammar: plain numbers (user units and degrees), apart by spaces or commas.
std::optional<VectorTransform> svg_attribute_transform(std::string_view text) {
  VectorTransform result = kIdentityTransform;
  std::size_t pos = 0;
  // Transforms stand apart by spaces and at most one comma; a comma before the first makes the
  // list invalid (one after the last is let pass, as renderers do).
  for (bool first = true;; first = false) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (!first && pos < text.size() && text[pos] == ',') {
      ++pos;
      while (pos < text.size() && is_space(text[pos])) ++pos;
    }
    if (pos >= text.size()) break;
    const std::size_t name_start = pos;
    while (pos < text.size() && std::isalpha(static_cast<unsigned char>(text[pos]))) ++pos;
    // The names are compared in their exact case here, as in "skewX", and white space may stand
    // before the bracket; the CSS reader differs on both points.
    const std::string_view name = text.substr(name_start, pos - name_start);
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != '(') return std::nullopt;
    ++pos;
    float v[6]{};
    int count = 0;
    // `pos` moves past a separator only together with the number after it. In "translate(1,)" the
    // comma therefore stays unread, and the bracket test below refuses the list.
    while (count < 6) {
      std::size_t p = pos;
      const auto value = count == 0 ? (skip_separators(text, p), number_here(text, p)) : svg_read_number(text, p);
      if (!value) break;
      v[count++] = *value;
      pos = p;
    }
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != ')') return std::nullopt;
    ++pos;
    VectorTransform t = kIdentityTransform;
    if (name == "matrix" && count == 6) {
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate" && (count == 1 || count == 2)) {
      t = {1, 0, 0, 1, v[0], count == 2 ? v[1] : 0.0f};
    } else if (name == "scale" && (count == 1 || count == 2)) {
      // One value scales both axes: scale(2) is scale(2, 2).
      t = {v[0], 0, 0, count == 2 ? v[1] : v[0], 0, 0};
    } else if (name == "rotate" && (count == 1 || count == 3)) {
      const double a = v[0] * std::numbers::pi / 180.0;
      const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
      t = {c, s, -s, c, 0, 0};
      if (count == 3) {
        // Moves the centre to the origin, turns, and moves it back. For rotate(90 10 0) the point
        // (20, 0) goes to (10, 0), then (0, 10), then (10, 10), and the centre itself stays where
        // it is.
        t = compose_transforms(VectorTransform{1, 0, 0, 1, v[1], v[2]},
                               compose_transforms(t, VectorTransform{1, 0, 0, 1, -v[1], -v[2]}));
      }
    } else if (name == "skewX" && count == 1) {
      t = {1, 0, static_cast<float>(std::tan(v[0] * std::numbers::pi / 180.0)), 1, 0, 0};
    } else if (name == "skewY" && count == 1) {
      t = {1, static_cast<float>(std::tan(v[0] * std::numbers::pi / 180.0)), 0, 1, 0, 0};
    } else {
      return std::nullopt;
    }
    result = compose_transforms(result, t);
  }
  for (float f : result)
    if (!std::isfinite(f)) return std::nullopt;
  return result;
}

}  // namespace

// Percentages in the CSS form refer to `box_w` and `box_h`; the attribute's own form has no use
// for them.
std::optional<VectorTransform> svg_parse_transform(std::string_view text, float box_w, float box_h) {
  // The order matters. "translate(10)" is valid in the attribute grammar, while the CSS reader
  // refuses a bare number other than zero. "rotate(45deg)" fails here at the unit, and "none" at
  // its missing bracket, so both go on to the CSS reader.
  if (auto plain = svg_attribute_transform(text)) return plain;
  // The attribute also takes the CSS property's grammar, whole: lengths and angles with units.
  return svg_parse_css_transform(text, box_w, box_h);
}

namespace {

// `name` must be in lower case, since it is compared with lowered text. `rgb` holds red in bits 16
// to 23, green in 8 to 15 and blue in 0 to 7.
struct NamedColor {
  const char* name;
  std::uint32_t rgb;
};

// The CSS colour keywords SVG accepts.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969},
    {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"grey", 0x808080}, {"green", 0x008000},
    {"greenyellow", 0xadff2f}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899}, {"lightslategrey", 0x778899}, {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32}, {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080},
    {"oldlace", 0xfdf5e6}, {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500},
    {"orangered", 0xff4500}, {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee}, {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9}, {"peru", 0xcd853f}, {"pink", 0xffc0cb}, {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57}, {"seashell", 0xfff5ee}, {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb}, {"slateblue", 0x6a5acd}, {"slategray", 0x708090},
    {"slategrey", 0x708090}, {"snow", 0xfffafa}, {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c}, {"teal", 0x008080}, {"thistle", 0xd8bfd8}, {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0}, {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
};

// Gives -1 for any other character, which callers must test before they use the digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The clamp has to come before the cast, which would wrap: 300 would become 44 instead of 255.
// Halves round up, so 127.5 gives 128.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// The three or four numbers of an rgb()/hsl() colour function, each marked when it carries a
// percent sign (a hue may carry an angle's unit). CSS allows two forms: the older one with a
// comma between every two values, and the newer one with spaces and a slash before the alpha;
// a mix of them, an empty place or anything after the closing parenthesis makes the colour
// invalid. A parenthesis left open at the end of the value closes there, as in CSS.
struct ColorArguments {
  // The values are as written: 50% is stored as 50 with its mark set, and the colour function
  // decides what it is a share of. The fourth value stays 1, opaque, when no alpha is given.
  double value[4] = {0, 0, 0, 1};
  bool percent[4] = {false, false, false, false};
  // 3 or 4 once color_function_arguments has succeeded, so the first three values can be read
  // without a test.
  int count = 0;
  bool commas = false;
  bool none = false;  // a value given as none (zero), which only the newer form allows
};

// Red, green and blue (0 to 1) of a hue in degrees at a saturation and lightness (0 to 1).
std::array<double, 3> hsl_rgb(double degrees, double sat, double light) {
  // std::fmod keeps the sign of its operand, so a full turn is added and the remainder taken
  // again: -120 becomes 240. The result is a share of a turn from 0 up to 1.
  const double h = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0) / 360.0;
  sat = std::clamp(sat, 0.0, 1.0), light = std::clamp(light, 0.0, 1.0);
  // `q` is the highest and `p` the lowest channel. For a hue of 0 at full saturation and half
  // lightness they are 1 and 0, which gives red.
  const double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat, p = 2 * light - q;
  const auto hue = [&](double t) {
    // The three channels read the same curve a third of a turn apart, so `t` may leave 0 to 1 by
    // up to a third and is brought back by one turn.
    t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  return {hue(h + 1.0 / 3), hue(h), hue(h - 1.0 / 3)};
}

// The colours a system names for its interface, as a light scheme draws them; the older
// names stand for the newer ones as CSS maps them.
constexpr std::pair<std::string_view, std::uint32_t> kSystemColors[] = {
    {"canvas", 0xffffff},         {"canvastext", 0x000000},       {"linktext", 0x0000ee},
    {"visitedtext", 0x551a8b},    {"activetext", 0xff0000},       {"buttonface", 0xefefef},
    {"buttontext", 0x000000},     {"buttonborder", 0x767676},     {"field", 0xffffff},
    {"fieldtext", 0x000000},      {"highlight", 0x3399ff},        {"highlighttext", 0xffffff},
    {"selecteditem", 0x3399ff},   {"selecteditemtext", 0xffffff}, {"mark", 0xffff00},
    {"marktext", 0x000000},       {"graytext", 0x808080},         {"accentcolor", 0x3399ff},
    {"accentcolortext", 0xffffff}, {"activeborder", 0x767676},    {"activecaption", 0xffffff},
    {"appworkspace", 0xffffff},   {"background", 0xffffff},       {"buttonhighlight", 0xefefef},
    {"buttonshadow", 0xefefef},   {"captiontext", 0x000000},      {"inactiveborder", 0x767676},
    {"inactivecaption", 0xffffff}, {"inactivecaptiontext", 0x808080}, {"infobackground", 0xffffff},
    {"infotext", 0x000000},       {"menu", 0xffffff},             {"menutext", 0x000000},
    {"scrollbar", 0xffffff},      {"threeddarkshadow", 0x767676}, {"threedface", 0xefefef},
    {"threedhighlight", 0x767676}, {"threedlightshadow", 0x767676}, {"threedshadow", 0x767676},
    {"window", 0xffffff},         {"windowframe", 0x767676},      {"windowtext", 0x000000}};

// Takes the text in lower case and reads from after its first bracket. `hue_at` is the index of
// the value that may carry an angle unit; a negative index means that none may.
std::optional<ColorArguments> color_function_arguments(std::string_view lower, int hue_at = 0) {
  ColorArguments out;
  std::size_t pos = lower.find('(') + 1;
  const auto skip_space = [&] {
    while (pos < lower.size() && is_space(lower[pos])) ++pos;
  };
  const auto value = [&]() -> bool {
    skip_space();
    // "none" counts as a zero and is remembered, because the comma form is refused at the end if
    // one was seen.
    if (lower.compare(pos, 4, "none") == 0) {
      pos += 4, out.none = true;
      out.value[out.count++] = 0;
      return true;
    }
    auto n = number_here(lower, pos);
    if (!n) return false;
    double v = *n;
    // The angle is turned into degrees at once, so the callers see one unit: 100grad becomes 90
    // and 0.5turn becomes 180.
    if (out.count == hue_at) {
      // A hue's angle in any of CSS's units, degrees by default.
      if (lower.compare(pos, 3, "deg") == 0) pos += 3;
      else if (lower.compare(pos, 4, "grad") == 0) pos += 4, v *= 0.9;
      else if (lower.compare(pos, 3, "rad") == 0) pos += 3, v *= 180.0 / 3.14159265358979323846;
      else if (lower.compare(pos, 4, "turn") == 0) pos += 4, v *= 360.0;
    }
    out.percent[out.count] = pos < lower.size() && lower[pos] == '%';
    if (out.percent[out.count]) ++pos;
    out.value[out.count++] = v;
    return true;
  };
  if (!value()) return std::nullopt;
  skip_space();
  // What follows the first value settles the form for the whole function, so a comma that comes
  // later or goes missing later makes the colour invalid.
  out.commas = pos < lower.size() && lower[pos] == ',';
  for (int i = 1; i < 4; ++i) {
    skip_space();
    // Zero stands for white space alone, which has been skipped by now. In "rgb(1 2 3 / 50%)" that
    // holds for the second and third value, and the alpha needs its slash.
    const char separator = out.commas ? ',' : i == 3 ? '/' : 0;
    // For the alpha a missing separator is no error, it just ends the list. Whatever stands there
    // instead must pass the closing test below.
    if (i == 3 && (pos >= lower.size() || lower[pos] != separator)) break;  // no alpha
    if (separator) {
      if (pos >= lower.size() || lower[pos] != separator) return std::nullopt;
      ++pos;
    }
    if (!value()) return std::nullopt;
  }
  skip_space();
  if (pos < lower.size() && lower[pos] == ')') ++pos;
  else if (pos < lower.size()) return std::nullopt;
  skip_space();
  // Text after the closing bracket is refused here, as is "none" in the comma form.
  if (pos != lower.size() || (out.commas && out.none)) return std::nullopt;
  return out;
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Multiplies a matrix, held row by row, by a column vector. In nested calls the innermost matrix
// is therefore applied first.
std::array<double, 3> times(const Matrix3& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// CIE XYZ under D65 into linear-light sRGB, and D50 XYZ into D65 (Bradford).
constexpr Matrix3 kXyzToLinearSrgb = {{{3.2409699419045226, -1.537383177570094, -0.4986107602930034},
                                       {-0.9692436362808796, 1.8759675015077202, 0.04155505740717559},
                                       {0.05563007969699366, -0.20397695888897652, 1.0569715142428786}}};
// Needed for the colours whose XYZ is relative to D50, which are Lab, LCH, ProPhoto and xyz-d50.
// kXyzToLinearSrgb expects D65, and skipping this step would tint their whites.
constexpr Matrix3 kD50ToD65 = {{{0.955473421488075, -0.02309845494876471, 0.06325924320057072},
                                {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
                                {0.012314014864481998, -0.020507649298898964, 1.330365926242124}}};

// Linear-light channels of a colour space's primaries into XYZ under its own white.
constexpr Matrix3 kDisplayP3ToXyz = {{{0.4865709486482162, 0.26566769316909306, 0.1982172852343625},
                                      {0.2289745640697488, 0.6917385218365064, 0.079286914093745},
                                      {0.0, 0.04511338185890264, 1.043944368900976}}};
constexpr Matrix3 kA98ToXyz = {{{0.5766690429101305, 0.1855582379065463, 0.1882286462349947},
                                {0.29734497525053605, 0.6273635662554661, 0.07529145849399788},
                                {0.02703136138641234, 0.07068885253582723, 0.9913375368376388}}};
// The one colour space here whose matrix leads to D50, so its result has to pass through kD50ToD65
// as well.
constexpr Matrix3 kProPhotoToXyzD50 = {{{0.7977604896723027, 0.13518583717574031, 0.0313493495815248},
                                        {0.2880711282292934, 0.7118432178101014, 0.00008565396060525902},
                                        {0.0, 0.0, 0.8251046025104602}}};
constexpr Matrix3 kRec2020ToXyz = {{{0.6369580483012914, 0.14461690358620832, 0.1688809751641721},
                                    {0.2627002120112671, 0.6779980715188708, 0.05930171646986196},
                                    {0.0, 0.028072693049087428, 1.060985057710791}}};

// std::pow gives NaN for a negative base with a fractional exponent. Working on the magnitude and
// restoring the sign keeps channels below zero usable until they are clipped at the end.
double signed_pow(double c, double e) { return std::copysign(std::pow(std::abs(c), e), c); }
// The sRGB curve, straight near zero and a power above, mirrored for negative values so that
// colours outside the gamut survive the matrix steps.
double srgb_decode(double c) {
  return std::abs(c) <= 0.04045 ? c / 12.92 : std::copysign(std::pow((std::abs(c) + 0.055) / 1.055, 2.4), c);
}
// The inverse of srgb_decode, with the switch point given in linear light: 0.0031308 * 12.92 is
// about 0.04045.
double srgb_encode(double c) { return std::abs(c) <= 0.0031308 ? 12.92 * c : std::copysign(1.055 * std::pow(std::abs(c), 1 / 2.4) - 0.055, c); }

// CIE Lab (D50) into XYZ under D50.
std::array<double, 3> lab_xyz_d50(double l, double a, double b) {
  constexpr double kappa = 24389.0 / 27.0, epsilon = 216.0 / 24389.0;
  // `f1` belongs to Y, `f0` to X and `f2` to Z. The cube applies above a small threshold and a
  // straight line below it; for lightness, kappa * epsilon puts that threshold at 8.
  const double f1 = (l + 16) / 116, f0 = a / 500 + f1, f2 = f1 - b / 200;
  const double x = f0 * f0 * f0 > epsilon ? f0 * f0 * f0 : (116 * f0 - 16) / kappa;
  const double y = l > kappa * epsilon ? f1 * f1 * f1 : l / kappa;
  const double z = f2 * f2 * f2 > epsilon ? f2 * f2 * f2 : (116 * f2 - 16) / kappa;
  // Scales by the D50 white, computed from its chromaticity 0.3457, 0.3585. Lightness 100 with a
  // and b at zero gives about (0.9643, 1, 0.8251), the white itself.
  return {x * 0.3457 / 0.3585, y, z * (1.0 - 0.3457 - 0.3585) / 0.3585};
}

// Oklab into linear-light sRGB.
std::array<double, 3> oklab_linear_srgb(double l, double a, double b) {
  // The bracketed sums are cube roots of cone-like responses, so they are cubed before the linear
  // mix. With a and b at zero all three equal l cubed, and the result is a grey.
  const double lc = std::pow(l + 0.3963377774 * a + 0.2158037573 * b, 3.0);
  const double mc = std::pow(l - 0.1055613458 * a - 0.0638541728 * b, 3.0);
  const double sc = std::pow(l - 0.0894841775 * a - 1.2914855480 * b, 3.0);
  return {4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc,
          -1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc,
          -0.0041960863 * lc - 0.7034186147 * mc + 1.7076147010 * sc};
}

// Linear-light sRGB into 8-bit channels. A colour outside sRGB is clipped channel by channel,
// as browsers draw it.
std::array<std::uint8_t, 4> from_linear_srgb(const std::array<double, 3>& rgb, double alpha) {
  // A value that is not finite becomes 0, because clamp and lround would give no usable result for
  // it. The other channels are not affected.
  const auto c = [](double v) { return std::isfinite(v) ? channel(srgb_encode(v) * 255.0) : std::uint8_t(0); };
  return {c(rgb[0]), c(rgb[1]), c(rgb[2]), channel(std::clamp(alpha, 0.0, 1.0) * 255.0)};
}

// Returns the alpha as a fraction, 1 when it is missing. It is not clamped here; from_linear_srgb
// does that.
double alpha_of(const ColorArguments& args) {
  return args.count < 4 ? 1.0 : args.percent[3] ? args.value[3] / 100.0 : args.value[3];
}

// lab(), lch(), oklab() and oklch(): space-separated only. A percentage stands for the share
// of the reference range CSS gives each channel; lightness is clamped and a negative chroma
// is zero.
std::optional<std::array<std::uint8_t, 4>> lab_family_color(std::string_view lower) {
  // The "ok" prefix picks the model and the name after it picks axes or polar form. Text that is
  // none of the four functions gives nullopt, so svg_parse_color can go on to the keywords.
  const bool ok = lower.starts_with("ok");
  const bool polar = lower.substr(ok ? 2 : 0).starts_with("lch(");
  if (!polar && !lower.substr(ok ? 2 : 0).starts_with("lab(")) return std::nullopt;
  // In the polar forms the third value is the hue and may carry an angle unit, but not a percent
  // sign.
  const auto args = color_function_arguments(lower, polar ? 2 : -1);
  if (!args || args->commas || (polar && args->percent[2])) return std::nullopt;
  // What 100% stands for: lightness 1 or 100, and on the axes or chroma 0.4 for the ok forms, 150
  // for lch and 125 for lab. So 50% is 62.5 on lab's a axis and 0.2 as oklch chroma.
  const double light_range = ok ? 1.0 : 100.0, axis_range = ok ? 0.4 : polar ? 150.0 : 125.0;
  const auto scaled = [&](int i, double range) { return args->percent[i] ? args->value[i] / 100.0 * range : args->value[i]; };
  const double l = std::clamp(scaled(0, light_range), 0.0, light_range);
  double a = scaled(1, axis_range), b = scaled(2, axis_range);
  if (polar) {
    // In the polar forms `a` holds the chroma, and `b` is a scaled hue that is not used. Both are
    // replaced by axes: chroma 100 at 90 degrees gives a = 0 and b = 100.
    const double chroma = std::max(a, 0.0), hue = args->value[2] * 3.14159265358979323846 / 180.0;
    a = chroma * std::cos(hue), b = chroma * std::sin(hue);
  }
  if (ok) return from_linear_srgb(oklab_linear_srgb(l, a, b), alpha_of(*args));
  // Read from the inside out: Lab to XYZ under D50, adapted to D65, then to linear sRGB. Oklab
  // above needs no adaptation, as its matrix leads to linear sRGB directly.
  return from_linear_srgb(times(kXyzToLinearSrgb, times(kD50ToD65, lab_xyz_d50(l, a, b))), alpha_of(*args));
}

// color() in the predefined spaces, each channel a number or a percentage of 1.
std::optional<std::array<std::uint8_t, 4>> predefined_space_color(std::string_view lower) {
  std::size_t pos = lower.find('(') + 1;
  while (pos < lower.size() && is_space(lower[pos])) ++pos;
  std::size_t end = pos;
  while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) || lower[end] == '-')) ++end;
  // The name is a view into `lower`, so it stays valid after the rest has been copied for the
  // argument reader.
  const std::string_view space = lower.substr(pos, end - pos);
  if (end >= lower.size() || !is_space(lower[end])) return std::nullopt;
  // The argument reader starts after a bracket, so one is put in front of what follows the name:
  // "color(display-p3 1 0 0)" is read as "( 1 0 0)".
  const std::string rest = "(" + std::string(lower.substr(end));
  const auto args = color_function_arguments(rest, -1);
  if (!args || args->commas || args->count < 3) return std::nullopt;
  std::array<double, 3> c{};
  for (int i = 0; i < 3; ++i) c[i] = args->percent[i] ? args->value[i] / 100.0 : args->value[i];
  // Applies a space's transfer curve to all three channels. It has to run before any matrix,
  // because the matrices work on linear light.
  const auto decoded = [&](auto transfer) {
    return std::array<double, 3>{transfer(c[0]), transfer(c[1]), transfer(c[2])};
  };
  // For the spaces whose XYZ is already under D65; the D50 ones write out their extra step
  // themselves.
  const auto to_srgb = [&](const Matrix3& m, const std::array<double, 3>& linear) {
    return times(kXyzToLinearSrgb, times(m, linear));
  };
  std::array<double, 3> linear;
  if (space == "srgb") linear = decoded(srgb_decode);
  else if (space == "srgb-linear") linear = c;
  else if (space == "display-p3") linear = to_srgb(kDisplayP3ToXyz, decoded(srgb_decode));
  else if (space == "a98-rgb") linear = to_srgb(kA98ToXyz, decoded([](double v) { return signed_pow(v, 563.0 / 256.0); }));
  else if (space == "prophoto-rgb")
    linear = times(kXyzToLinearSrgb, times(kD50ToD65, times(kProPhotoToXyzD50, decoded([](double v) {
                                                          // ProPhoto's curve is straight up to 16/512 and a
                                                          // power of 1.8 above. The two parts meet there, as
                                                          // (1/32)^1.8 equals 1/512.
                                                          return std::abs(v) <= 16.0 / 512.0 ? v / 16.0 : signed_pow(v, 1.8);
                                                        }))));
  else if (space == "rec2020")
    linear = to_srgb(kRec2020ToXyz, decoded([](double v) {
                       constexpr double alpha = 1.09929682680944, beta = 0.018053968510807;
                       // `beta` is the switch point in linear light, so on the encoded side it
                       // lies at beta * 4.5.
                       return std::abs(v) < beta * 4.5 ? v / 4.5 : std::copysign(std::pow((std::abs(v) + alpha - 1) / alpha, 1 / 0.45), v);
                     }));
  else if (space == "xyz" || space == "xyz-d65") linear = times(kXyzToLinearSrgb, c);
  else if (space == "xyz-d50") linear = times(kXyzToLinearSrgb, times(kD50ToD65, c));
  else return std::nullopt;
  return from_linear_srgb(linear, alpha_of(*args));
}

}  // namespace

// Reads a paint's colour that may be followed by an icc-color(). The profile part is checked for
// its form and then dropped, so "#ff0000 icc-color(name, 0.1)" is plain red.
std::optional<std::array<std::uint8_t, 4>> svg_parse_paint_color(std::string_view text) {
  text = svg_trim(text);
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Searched in the lowered copy, which has as many bytes as `text`, so the index is valid in
  // both.
  const std::size_t icc = lower.rfind("icc-color(");
  // An icc-color() must follow another colour and white space. Otherwise the whole text is handed
  // on, and svg_parse_color decides whether it is a colour.
  if (icc == std::string::npos || icc == 0 || !is_space(text[icc - 1])) return svg_parse_color(text);
  // icc-color( name [, number]+ ): the name, then at least one number, apart by commas or spaces.
  std::string_view args = std::string_view(text).substr(icc + 10);
  if (args.empty() || args.back() != ')') return std::nullopt;
  args.remove_suffix(1);
  std::size_t pos = 0;
  while (pos < args.size() && is_space(args[pos])) ++pos;
  const std::size_t name_start = pos;
  while (pos < args.size() && !is_space(args[pos]) && args[pos] != ',') ++pos;
  if (pos == name_start) return std::nullopt;
  int numbers = 0;
  // `p` is a trial position, so `pos` stays right after the last number that was read, and
  // anything but white space after it makes the colour invalid.
  for (;; ++numbers) {
    std::size_t p = pos;
    if (!svg_read_number(args, p)) break;
    pos = p;
  }
  while (pos < args.size() && is_space(args[pos])) ++pos;
  if (numbers == 0 || pos != args.size()) return std::nullopt;
  return svg_parse_color(text.substr(0, icc));
}

// Tries the hash form, then the functions, then the keywords. Upper and lower case are alike, and
// the result is red, green, blue and alpha.
std::optional<std::array<std::uint8_t, 4>> svg_parse_color(std::string_view text) {
  text = svg_trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '#') {
    const std::string_view hex = text.substr(1);
    std::array<int, 8> d{};
    // At most eight digits are decoded, which is the size of the array. Longer text passes this
    // loop but matches none of the lengths below.
    for (std::size_t i = 0; i < hex.size() && i < 8; ++i)
      if ((d[i] = hex_digit(hex[i])) < 0) return std::nullopt;
    // A single digit stands for itself doubled, which is a factor of 17: 8 gives 136, or 0x88, and
    // f gives 255.
    if (hex.size() == 3 || hex.size() == 4)
      return std::array<std::uint8_t, 4>{std::uint8_t(d[0] * 17), std::uint8_t(d[1] * 17), std::uint8_t(d[2] * 17),
                                         std::uint8_t(hex.size() == 4 ? d[3] * 17 : 255)};
    if (hex.size() == 6 || hex.size() == 8)
      return std::array<std::uint8_t, 4>{std::uint8_t(d[0] * 16 + d[1]), std::uint8_t(d[2] * 16 + d[3]),
                                         std::uint8_t(d[4] * 16 + d[5]),
                                         std::uint8_t(hex.size() == 8 ? d[6] * 16 + d[7] : 255)};
    return std::nullopt;
  }
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.starts_with("rgb(") || lower.starts_with("rgba(")) {
    const auto args = color_function_arguments(lower);
    // In the comma form the three channels are all numbers or all percentages.
    if (!args || (args->commas && (args->percent[0] != args->percent[1] || args->percent[1] != args->percent[2])))
      return std::nullopt;
    // A channel percentage is a share of 255, so 50% is 127.5 and rounds to 128. The alpha stays a
    // fraction until the return, and channel() clamps all four.
    double v[4] = {0, 0, 0, 1};
    for (int i = 0; i < args->count; ++i)
      v[i] = !args->percent[i] ? args->value[i] : i == 3 ? args->value[i] / 100.0 : args->value[i] * 255.0 / 100.0;
    return std::array<std::uint8_t, 4>{channel(v[0]), channel(v[1]), channel(v[2]), channel(v[3] * 255.0)};
  }
  if (lower.starts_with("hsl(") || lower.starts_with("hsla(")) {
    const auto args = color_function_arguments(lower);
    // In the comma form saturation and lightness carry their percent signs.
    if (!args || (args->commas && (!args->percent[1] || !args->percent[2]))) return std::nullopt;
    double v[4] = {0, 0, 0, 1};
    // Saturation and lightness are percentages with or without the sign; alpha is a fraction
    // unless it carries one.
    for (int i = 0; i < args->count; ++i)
      v[i] = args->percent[i] || i == 1 || i == 2 ? args->value[i] / 100.0 : args->value[i];
    const auto rgb = hsl_rgb(v[0], v[1], v[2]);
    return std::array<std::uint8_t, 4>{channel(rgb[0] * 255.0), channel(rgb[1] * 255.0), channel(rgb[2] * 255.0),
                                       channel(std::clamp(v[3], 0.0, 1.0) * 255.0)};
  }
  if (lower.starts_with("hwb(")) {
    // Only the newer form; whiteness and blackness are percentages with or without the sign,
    // and together past the whole they make a grey.
    const auto args = color_function_arguments(lower);
    if (!args || args->commas) return std::nullopt;
    double white = std::clamp(args->value[1] / 100.0, 0.0, 1.0), black = std::clamp(args->value[2] / 100.0, 0.0, 1.0);
    // Scales the two down to a sum of 1 and keeps their ratio: 60% and 60% become 0.5 each, a grey
    // of 128. `black` has to be taken from the new `white`.
    if (white + black >= 1) white /= white + black, black = 1 - white;
    const auto pure = hsl_rgb(args->value[0], 1.0, 0.5);
    const double alpha = args->count < 4 ? 1.0 : args->percent[3] ? args->value[3] / 100.0 : args->value[3];
    // Squeezes the pure hue into the room left between white and black: 0 maps to `white` and 1 to
    // 1 - black.
    const auto mixed = [&](double c) { return channel((c * (1 - white - black) + white) * 255.0); };
    return std::array<std::uint8_t, 4>{mixed(pure[0]), mixed(pure[1]), mixed(pure[2]),
                                       channel(std::clamp(alpha, 0.0, 1.0) * 255.0)};
  }
  if (lower.starts_with("color(")) return predefined_space_color(lower);
  // A malformed lab or lch colour also gives nullopt here and falls through to the keywords, where
  // it matches nothing and ends as invalid.
  if (const auto lab = lab_family_color(lower)) return lab;
  if (lower == "transparent") return std::array<std::uint8_t, 4>{0, 0, 0, 0};
  for (const NamedColor& c : kNamedColors)
    if (lower == c.name)
      return std::array<std::uint8_t, 4>{std::uint8_t(c.rgb >> 16), std::uint8_t(c.rgb >> 8), std::uint8_t(c.rgb), 255};
  for (const auto& [name, rgb] : kSystemColors)
    if (lower == name) return std::array<std::uint8_t, 4>{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255};
  return std::nullopt;
}

// Tells whether a name is the word "layer", in any case, followed by nothing but digits, spaces,
// underscores and hyphens. "Layer 1" and a bare "layer" pass; "layers" and "player" do not.
bool svg_names_a_layer(std::string_view name) {
  constexpr std::string_view kWord = "layer";
  if (name.size() < kWord.size()) return false;
  for (std::size_t i = 0; i < kWord.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kWord[i]) return false;
  return std::all_of(name.begin() + kWord.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-'; });
}

namespace {

// Reads CSS text from `from` on as its tokens run and hands `at(i, depth)` each character that
// stands outside strings, escapes and unquoted url()s, with the depth of brackets it stands
// in: a quote, a semicolon or "/*" inside those is text, not syntax. Returns the first
// position where `at` holds, else the text's end; an unclosed string or url() runs to the end.
thread_local std::uint64_t css_scanned_chars = 0;

// `at` sees an opening bracket with the depth outside it and a closing bracket with the depth
// inside it. It may be called for a character without stopping the scan, and
// svg_strip_css_comments uses that to follow blocks.
template <class At>
std::size_t scan_css(std::string_view text, std::size_t from, At at) {
  int depth = 0;
  std::size_t i = from;
  // Counted once on the way out, whichever way the scan ends.
  struct Count {
    // A reference to the running index, so the destructor sees the final position on either
    // return. `i` must be declared before the counter.
    const std::size_t& at;
    std::size_t from;
    ~Count() { css_scanned_chars += at > from ? at - from : 0; }
  } count{i, from};
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // An escape hides the character after it, so "\;" ends no declaration and an escaped quote
    // opens no string.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i)
        if (text[i] == '\\') ++i;
      continue;
    }
    // Asked before the bracket below changes the depth, so a search for an opening bracket can
    // find it at depth 0.
    if (at(i, depth)) return i;
    if (c == '(') {
      // An unquoted address is one token up to its bracket, whatever it holds.
      std::size_t open = i + 1;
      while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open]))) ++open;
      // Setting bit 0x20 lowers ASCII letters, so "URL(" counts too. The character before must not
      // belong to a name, or a function such as "myurl(" would be read as an address.
      const bool url = i >= 3 && (text[i - 3] | 0x20) == 'u' && (text[i - 2] | 0x20) == 'r' && (text[i - 1] | 0x20) == 'l' &&
                       (i == 3 || !(std::isalnum(static_cast<unsigned char>(text[i - 4])) || text[i - 4] == '-' || text[i - 4] == '_'));
      // Without this, the semicolon in url(data:image/png;base64,...) would end the declaration. A
      // quoted address is left to the string rule above and counts as an ordinary bracket.
      if (url && open < text.size() && text[open] != '"' && text[open] != '\'') {
        for (i = open; i < text.size() && text[i] != ')'; ++i)
          if (text[i] == '\\') ++i;
        continue;
      }
      ++depth;
    } else if (c == ')') {
      // A stray closing bracket leaves the depth at 0; below that, the searches for depth 0 would
      // find nothing in the rest of the text.
      depth = std::max(0, depth - 1);
    }
  }
  return text.size();
}

// A rule's prelude from its first word on, past white space and comments.
std::string_view css_prelude_head(std::string_view prelude) {
  while (true) {
    prelude = svg_trim(prelude);
    if (!prelude.starts_with("/*")) return prelude;
    const std::size_t close = prelude.find("*/", 2);
    prelude = close == std::string_view::npos ? std::string_view() : prelude.substr(close + 2);
  }
}

// Whether a block opened after `prelude` holds rules (a conditional at-rule's) rather than
// declarations.
bool css_prelude_holds_rules(std::string_view prelude) {
  prelude = css_prelude_head(prelude);
  // "@media print" holds rules, while "rect" and "@font-face" hold declarations.
  // svg_strip_css_comments uses this to tell selectors from values.
  if (!prelude.starts_with('@')) return false;
  std::size_t end = 1;
  while (end < prelude.size() && (std::isalnum(static_cast<unsigned char>(prelude[end])) || prelude[end] == '-')) ++end;
  std::string name(prelude.substr(1, end - 1));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return name == "media" || name == "supports" || name == "layer" || name == "container" || name == "document" ||
         name == "-moz-document" || name == "scope" || name == "starting-style";
}

}  // namespace

// Copies the text between comments, one scan for each stretch. For a sheet it also follows the
// open blocks, as the character that replaces a comment depends on whether the comment stood in a
// selector or a value.
std::string svg_strip_css_comments(std::string_view full, CssText kind) {
  // A comment still parts the names or numbers on either side in a value ("sea/**/green" is
  // two words), and joins nothing else ("rect/**/.a" stays one selector). Between two names of
  // a selector it is no combinator: "g/**/rect" is invalid, so there it leaves a character no
  // selector takes.
  const auto word_char = [](char c) {
    // Bytes from 0x80 up belong to UTF-8 characters, which CSS allows in names, so they count as
    // parts of a word.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  };
  // The blocks open where a comment stands, each true when it holds declarations, and where
  // the current rule's prelude began.
  std::vector<bool> blocks;
  // Start of the current rule's prelude. It moves past each brace and semicolon, so the view from
  // here to a brace or comment is the prelude alone.
  std::size_t prelude = 0;
  std::optional<bool> prelude_is_at_rule;  // read once for each prelude however many comments it holds
  const auto in_selector = [&](std::size_t at) {
    // In plain declarations, or with a declaration block innermost, there is no selector to
    // protect. The prelude of an at-rule is none either, so a comment in it turns into a space.
    if (kind == CssText::Declarations || (!blocks.empty() && blocks.back())) return false;
    // The answer is kept until the next brace or semicolon, so many comments in one long prelude
    // do not each read it again from its start.
    if (!prelude_is_at_rule) prelude_is_at_rule = css_prelude_head(full.substr(prelude, at - prelude)).starts_with('@');
    return !*prelude_is_at_rule;
  };
  std::string text;
  for (std::size_t p = 0; p < full.size();) {
    const std::size_t open = scan_css(full, p, [&](std::size_t i, int depth) {
      const char c = full[i];
      if (c == '/' && i + 1 < full.size() && full[i + 1] == '*') return true;
      if (kind == CssText::Sheet && depth == 0) {
        if (c == '{') {
          // A block inside a declaration block counts as declarations too. For "@media
          // print{rect{" the entries are false and then true.
          blocks.push_back((!blocks.empty() && blocks.back()) || !css_prelude_holds_rules(full.substr(prelude, i - prelude)));
          prelude = i + 1, prelude_is_at_rule.reset();
        } else if (c == '}' || c == ';') {
          // An unmatched closing brace is ignored, since popping an empty vector is undefined.
          if (c == '}' && !blocks.empty()) blocks.pop_back();
          prelude = i + 1, prelude_is_at_rule.reset();
        }
      }
      return false;
    });
    text += full.substr(p, open - p);
    if (open == full.size()) break;
    const std::size_t close = full.find("*/", open + 2);
    // An unclosed comment runs to the end of the text, so the rest is dropped.
    if (close == std::string_view::npos) break;
    p = close + 2;
    if (!text.empty() && p < full.size() && word_char(text.back()) && word_char(full[p]))
      text += in_selector(open) ? '\x01' : ' ';
  }
  return text;
}

std::string svg_css_unescaped(std::string_view text) {
  // A text with an address in it is returned as it stands, escapes included.
  if (text.find('\\') == std::string_view::npos || text.find("url(") != std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end or before a line break introduces no character and is kept.
    if (text[i] != '\\' || i + 1 >= text.size() || text[i + 1] == '\n') {
      out += text[i];
      continue;
    }
    std::uint32_t code = 0;
    std::size_t j = i + 1;
    while (j < text.size() && j < i + 7 && hex(text[j]) >= 0) code = code * 16 + std::uint32_t(hex(text[j++]));
    // With no hex digit after the backslash, the next character stands for itself: "\:" gives ":".
    if (j == i + 1) {
      out += text[j];
      i = j;
      continue;
    }
    // One white space after the digits ends the escape and belongs to it, so "\41 b" is "Ab" and
    // not "A b".
    if (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n')) ++j;
    // Zero, surrogates and values past the last code point cannot be written as a character;
    // U+FFFD takes their place.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    // Writes the code point as UTF-8 in one to four bytes: E9 becomes C3 A9.
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6)), out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12)), out += char(0x80 | ((code >> 6) & 0x3F)), out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18)), out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F)), out += char(0x80 | (code & 0x3F));
    }
    // `j` is already past the escape, and the loop adds one to `i`.
    i = j - 1;
  }
  return out;
}

// Skips white space and the HTML comment marks that CSS allows between rules, in any number and
// order. Returns the text's size when nothing else is left.
std::size_t svg_css_next_rule(std::string_view text, std::size_t from) {
  while (from < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[from]))) ++from;
    else if (text.substr(from).starts_with("<!--")) from += 4;
    else if (text.substr(from).starts_with("-->")) from += 3;
    else break;
  }
  return from;
}

// The result is the index of the semicolon itself, or the text's size when there is none, so
// callers go on from one past it.
std::size_t svg_css_declaration_end(std::string_view text, std::size_t from) {
  return svg_css_find_outside(text, from, ';');
}

// `wanted` is found outside strings, escapes, unquoted addresses and round brackets. Braces and
// square brackets add no depth. The text's size means that it was not found.
std::size_t svg_css_find_outside(std::string_view text, std::size_t from, char wanted) {
  return scan_css(text, from, [&](std::size_t i, int depth) { return text[i] == wanted && depth == 0; });
}

std::size_t svg_css_find_outside_any(std::string_view text, std::size_t from, std::string_view wanted) {
  return scan_css(text, from,
                  [&](std::size_t i, int depth) { return depth == 0 && wanted.find(text[i]) != std::string_view::npos; });
}

// A running total for the calling thread. The cost of one piece of work is the difference between
// two readings.
std::uint64_t svg_css_scanned_chars() { return css_scanned_chars; }

// Lists the declarations in the order written, duplicates included, so which one wins is left to
// the caller. `important`, when given, gets one entry for each pair added and is not cleared
// first.
std::vector<std::pair<std::string, std::string>> svg_parse_style(std::string_view original, std::vector<bool>* important) {
  std::vector<std::pair<std::string, std::string>> out;
  // A comment may stand anywhere, inside a declaration too.
  const bool commented = original.find("/*") != std::string_view::npos;
  // Must stay alive as long as `text`, which is a view into it when the input has comments.
  const std::string stripped = commented ? svg_strip_css_comments(original) : std::string();
  const std::string_view text = commented ? std::string_view(stripped) : original;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = svg_css_declaration_end(text, start);
    const std::string_view decl = text.substr(start, end - start);
    const std::size_t colon = decl.find(':');
    if (colon != std::string_view::npos) {
      // Unescaped only after the split, so an escaped semicolon in the source cannot end the
      // declaration.
      std::string name = svg_css_unescaped(svg_trim(decl.substr(0, colon)));
      // Custom property names (--name) keep their case; every other name is read in any case.
      if (!name.starts_with("--"))
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string_view value = svg_trim(decl.substr(colon + 1));
      // "!important" in any case, with or without space after the "!".
      bool marked = false;
      // The last "!" is looked at, and cut off only if the word after it is exactly "important":
      // "red ! IMPORTANT" gives "red" and a mark. Any other word stays part of the value.
      if (const std::size_t bang = value.rfind('!'); bang != std::string_view::npos) {
        const std::string_view word = svg_trim(value.substr(bang + 1));
        constexpr std::string_view kWord = "important";
        marked = word.size() == kWord.size() && std::equal(word.begin(), word.end(), kWord.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
                 });
        if (marked) value = svg_trim(value.substr(0, bang));
      }
      if (!name.empty()) {
        out.emplace_back(std::move(name), svg_css_unescaped(value));
        // Added together with the pair, inside the same test, so that index i means the same
        // declaration in both lists.
        if (important) important->push_back(marked);
      }
    }
    start = end + 1;
  }
  return out;
}

// "xMidYMax slice" gives x = 0.5, y = 1 and slice set. Any word that is out of place gives a
// default SvgAspect.
SvgAspect svg_parse_aspect(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t p = 0; p < text.size();) {
    while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
    std::size_t e = p;
    while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e]))) ++e;
    if (e > p) words.push_back(text.substr(p, e - p));
    p = e;
  }
  // "defer" only ever concerned images of other documents; it is read past.
  if (!words.empty() && words.front() == "defer") words.erase(words.begin());
  // Errors return a fresh default and not `out`, so a valid "slice" is not kept beside an invalid
  // alignment.
  if (words.empty() || words.size() > 2) return {};
  SvgAspect out;
  if (words.size() == 2) {
    if (words[1] != "meet" && words[1] != "slice") return {};
    out.slice = words[1] == "slice";
  }
  if (words[0] == "none") {
    out.none = true;
    return out;
  }
  const std::string_view align = words[0];
  const auto fraction = [](std::string_view part) {
    // Minus one marks an unknown part, and the range test below turns it into the default.
    return part == "Min" ? 0.0f : part == "Mid" ? 0.5f : part == "Max" ? 1.0f : -1.0f;
  };
  // The alignment is "x", three letters, "Y", three letters. Testing the length first makes the
  // fixed indices valid.
  if (align.size() != 8 || align[0] != 'x' || align[4] != 'Y') return {};
  out.x = fraction(align.substr(1, 3)), out.y = fraction(align.substr(5, 3));
  if (out.x < 0 || out.y < 0) return {};
  return out;
}

// ---- path data -----------------------------------------------------------------------------

namespace {

// Collects path commands as sub-paths of anchors. A curve's first control point goes into the
// anchor before it as the outgoing handle, and the second into the new anchor as the incoming one.
struct PathBuilder {
  // The caller's list, which may already hold sub-paths. New ones are appended, and the last one
  // is the one being drawn.
  std::vector<SubPath>& out;
  // When present it runs parallel to `out`, with one inner list for each sub-path and one entry
  // for each anchor, so anything that adds or removes an anchor must do the same here.
  std::vector<std::vector<std::uint8_t>>* inside = nullptr;  // per anchor: 1 inside an arc command
  // The pen position that relative commands add to. It outlives a close, which moves it back to
  // `start`.
  VectorPoint current{};
  VectorPoint start{};
  bool open = false;
  bool drawn = false;  // the open sub-path has a segment or a close
  std::uint8_t next_inside = 0;  // the next anchor lies inside the arc being drawn
  LoneMoves lone_moves = LoneMoves::Drop;

  SubPath& path() { return out.back(); }
  // Has to follow each anchor that is added, so the marks keep the same length as the anchors.
  void mark() {
    if (inside) inside->back().push_back(next_inside);
  }
  // A lone move draws nothing, so it leaves no sub-path behind.
  void drop_lone_move() {
    // "M 0 0 M 10 10 L 20 20" leaves a single sub-path, starting at (10, 10). A closed sub-path
    // counts as drawn, so it is not removed.
    if (open && !drawn && !out.empty() && lone_moves == LoneMoves::Drop) {
      out.pop_back();
      if (inside) inside->pop_back();
    }
  }
  void move_to(VectorPoint p) {
    drop_lone_move();
    drawn = false;
    out.push_back({});
    if (inside) inside->emplace_back();
    path().anchors.push_back({p, p, p});
    mark();
    current = start = p;
    open = true;
  }
  void ensure_open() {
    // After a close the pen stands at the old start without an open sub-path. In "M0 0 L10 0 Z L5
    // 5" the last line therefore starts a second sub-path at (0, 0).
    if (!open) move_to(current);
  }
  void line_to(VectorPoint p) {
    ensure_open();
    drawn = true;
    // Both handles lie on the anchor, which makes the segment straight as long as the previous
    // outgoing handle does too.
    path().anchors.push_back({p, p, p});
    mark();
    current = p;
  }
  void cubic_to(VectorPoint c1, VectorPoint c2, VectorPoint p) {
    ensure_open();
    drawn = true;
    // The previous anchor was added with its outgoing handle on itself, so setting it here is what
    // bends the segment.
    path().anchors.back().out_handle = c1;
    path().anchors.push_back({p, c2, p});
    mark();
    current = p;
  }
  void close() {
    // A second close in a row finds nothing open and changes nothing.
    if (!open) return;
    drawn = true;
    SubPath& sp = path();
    // If the path was drawn back to its start, the last anchor repeats the first. It is merged,
    // keeping the incoming handle: "M0 0 L10 0 L10 10 L0 0 Z" ends with three anchors and not
    // four.
    if (sp.anchors.size() > 1 && sp.anchors.back().pos == sp.anchors.front().pos) {
      // The closing segment's end is the first anchor itself.
      sp.anchors.front().in_handle = sp.anchors.back().in_handle;
      sp.anchors.pop_back();
      if (inside) inside->back().pop_back();
    }
    sp.closed = true;
    current = start;
    open = false;
  }
};

// Appends the elliptical arc from `p0` to `p1` as cubics (the SVG arc parameterisation).
void arc_to(PathBuilder& b, VectorPoint p0, float rx, float ry, float angle_deg, bool large, bool sweep,
            VectorPoint p1) {
  // As SVG has it, an arc that ends where it starts draws nothing, and one with a zero radius is a
  // straight line.
  if (p0 == p1) return;
  double rxd = std::fabs(rx), ryd = std::fabs(ry);
  if (rxd == 0 || ryd == 0) {
    b.line_to(p1);
    return;
  }
  const double phi = angle_deg * std::numbers::pi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  // Half the chord, turned on the next line into the ellipse's own axes, where the centre can be
  // solved without the rotation.
  const double dx = (p0[0] - p1[0]) / 2.0, dy = (p0[1] - p1[1]) / 2.0;
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  const double lambda = (x1 * x1) / (rxd * rxd) + (y1 * y1) / (ryd * ryd);
  // Above 1 the radii cannot span the chord, so both grow until they just do. From (0, 0) to (20,
  // 0) with radius 5, lambda is 4 and the radii become 10.
  if (lambda > 1) rxd *= std::sqrt(lambda), ryd *= std::sqrt(lambda);
  const double num = rxd * rxd * ryd * ryd - rxd * rxd * y1 * y1 - ryd * ryd * x1 * x1;
  const double den = rxd * rxd * y1 * y1 + ryd * ryd * x1 * x1;
  // After that scaling the numerator should be zero, and rounding may push it just below; without
  // the max the square root would be NaN.
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two ellipses pass through both points. The flags pick the centre: equal flags take one side of
  // the chord, different flags the other.
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rxd * y1 / ryd, cy1 = -coef * ryd * x1 / rxd;
  // Turns the centre back out of the ellipse's frame and adds the middle of the chord, from which
  // it was measured.
  const double cx = cp * cx1 - sp * cy1 + (p0[0] + p1[0]) / 2.0;
  const double cy = sp * cx1 + cp * cy1 + (p0[1] + p1[1]) / 2.0;
  const auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1 - cx1) / rxd, (y1 - cy1) / ryd);
  double dtheta = angle((x1 - cx1) / rxd, (y1 - cy1) / ryd, (-x1 - cx1) / rxd, (-y1 - cy1) / ryd);
  // atan2 gives the turn between -pi and pi. The sweep flag sets the direction, so a turn with the
  // wrong sign is replaced by the other way around the ellipse.
  if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
  if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
  // Extreme coordinates can overflow on the way here; a line to the end point still keeps the path
  // connected.
  if (!std::isfinite(dtheta) || !std::isfinite(cx) || !std::isfinite(cy)) {
    b.line_to(p1);
    return;
  }
  // One cubic covers at most a quarter turn. The small deduction keeps rounding from adding a
  // piece: a half turn that comes out a hair above 2 still gives two.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(dtheta) / (std::numbers::pi / 2) - 1e-9)));
  const double delta = dtheta / segments;
  // The handle length, as a share of the radius, that makes a cubic follow an arc of `delta`;
  // about 0.5523 for a quarter turn. It carries delta's sign, so the handles point the right way
  // in both directions.
  const double k = 4.0 / 3.0 * std::tan(delta / 4.0);
  // In the ellipse's own frame, then rotated and moved to the centre.
  const auto frame = [&](double ex, double ey) {
    return VectorPoint{static_cast<float>(cp * ex - sp * ey + cx), static_cast<float>(sp * ex + cp * ey + cy)};
  };
  double t = theta1;
  for (int i = 0; i < segments; ++i) {
    const double t2 = t + delta;
    const VectorPoint c1 = frame(rxd * std::cos(t) - k * rxd * std::sin(t), ryd * std::sin(t) + k * ryd * std::cos(t));
    const VectorPoint c2 =
        frame(rxd * std::cos(t2) + k * rxd * std::sin(t2), ryd * std::sin(t2) - k * ryd * std::cos(t2));
    // The last piece ends on the given point and not on a computed one, so no rounding gap builds
    // up and close() can find the end equal to the start.
    const VectorPoint end = i + 1 == segments ? p1 : frame(rxd * std::cos(t2), ryd * std::sin(t2));
    // Marks the joints between the pieces, not the arc's own end point. It is reset after each
    // piece so that later commands add unmarked anchors.
    b.next_inside = i + 1 < segments;
    b.cubic_to(c1, c2, end);
    b.next_inside = 0;
    t = t2;
  }
}

// An anchor whose two handles leave it in nearly opposite directions is smooth: the curve
// runs through it without a corner, and editing one handle should turn the other with it.
// The ends of an open sub-path are corners whatever their handles.
void mark_smooth_anchors(SubPath& sp) {
  const std::size_t n = sp.anchors.size();
  // A closed sub-path has no ends, so all its anchors are tested. An open one with fewer than
  // three anchors gives an empty range.
  const std::size_t first = sp.closed ? 0 : 1, last = sp.closed ? n : (n >= 2 ? n - 1 : 0);
  for (std::size_t i = first; i < last; ++i) {
    Anchor& a = sp.anchors[i];
    const float ax = a.in_handle[0] - a.pos[0], ay = a.in_handle[1] - a.pos[1];
    const float bx = a.out_handle[0] - a.pos[0], by = a.out_handle[1] - a.pos[1];
    const float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // The quotient is the cosine of the angle between the handles, so -0.985 asks for about 170
    // degrees or more. Very short handles have no useful direction, and testing them first keeps
    // the division away from zero.
    if (la > 1e-4f && lb > 1e-4f && (ax * bx + ay * by) / (la * lb) < -0.985f) a.kind = AnchorKind::Smooth;
  }
}

}  // namespace

// Appends the sub-paths of `d` to `out`. False means that the command budget ran out; malformed
// data still returns true with what came before the error. `commands_left` is counted down in
// place, so one budget can cover several calls.
bool svg_parse_path_data(std::string_view d, std::vector<SubPath>& out, std::uint64_t& commands_left,
                         std::vector<std::vector<std::uint8_t>>* inside_arcs, LoneMoves lone_moves) {
  // Sub-paths that were in the list before the call keep their anchor kinds; the smoothing at the
  // end starts here.
  const std::size_t first_new = out.size();
  PathBuilder b{out};
  b.inside = inside_arcs;
  b.lone_moves = lone_moves;
  std::size_t pos = 0;
  char command = 0;
  VectorPoint last_control{};
  char last_command = 0;
  while (true) {
    // One comma at most between numbers; none before the first command or right after a
    // command's letter, where only spaces may stand.
    if (command == 0) {
      while (pos < d.size() && is_space(d[pos])) ++pos;
    } else {
      skip_separators(d, pos);
    }
    if (pos >= d.size()) break;
    const char c = d[pos];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      // Path data opens with a move: anything else first is an error, and nothing is drawn.
      if (command == 0 && c != 'M' && c != 'm') break;
      command = c;
      ++pos;
      while (pos < d.size() && is_space(d[pos])) ++pos;
      // The letter's own white space is already passed, so a comma at this point stands before the
      // first argument and ends the path.
      if (pos < d.size() && d[pos] == ',') break;
    } else if (command == 0 || command == 'Z' || command == 'z' || c == ',') {
      break;  // numbers without a command: an error, stop here
    }
    // Each repeated group of arguments costs one as well as each letter: "L 1 1 2 2" uses two. On
    // this return the final clean-up and smoothing are not done.
    if (commands_left == 0) return false;
    --commands_left;
    // `command` outlives the round, so numbers without a letter run the same command again.
    const bool rel = std::islower(static_cast<unsigned char>(command));
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    const auto num = [&](float& v) {
      const auto n = svg_read_number(d, pos);
      if (!n) return false;
      v = *n;
      return true;
    };
    const auto pt = [&](VectorPoint& p) {
      if (!num(p[0]) || !num(p[1])) return false;
      // `b.current` moves only once a segment is added, so all points of a relative curve are
      // measured from the same start.
      if (rel) p = {p[0] + b.current[0], p[1] + b.current[1]};
      return std::isfinite(p[0]) && std::isfinite(p[1]);
    };
    // A flag is one character, so it may run into what follows: "0110" is flag 0, flag 1 and the
    // number 10. The number reader would take all four digits at once.
    const auto flag = [&](bool& f) {
      while (pos < d.size() && (is_space(d[pos]) || d[pos] == ',')) ++pos;
      if (pos >= d.size() || (d[pos] != '0' && d[pos] != '1')) return false;
      f = d[pos++] == '1';
      return true;
    };
    bool ok = true;
    // The point that a following S or T reflects. Commands without a control point leave the old
    // position here, and the test of `last_command` keeps it from being used.
    VectorPoint control = b.current;
    switch (up) {
      case 'M': {
        VectorPoint p{};
        if (!(ok = pt(p))) break;
        b.move_to(p);
        // "M0 0 10 0" thus draws a line to (10, 0). The case is kept, so further pairs after "m"
        // are relative.
        command = rel ? 'l' : 'L';  // further pairs are line-tos
        break;
      }
      case 'L': {
        VectorPoint p{};
        if ((ok = pt(p))) b.line_to(p);
        break;
      }
      case 'H': {
        float x = 0;
        if ((ok = num(x))) b.line_to({rel ? b.current[0] + x : x, b.current[1]});
        break;
      }
      case 'V': {
        float y = 0;
        if ((ok = num(y))) b.line_to({b.current[0], rel ? b.current[1] + y : y});
        break;
      }
      case 'C': {
        VectorPoint c1{}, c2{}, p{};
        if ((ok = pt(c1) && pt(c2) && pt(p))) b.cubic_to(c1, c2, p), control = c2;
        break;
      }
      case 'S': {
        VectorPoint c2{}, p{};
        const bool smooth = last_command == 'C' || last_command == 'S';
        // Mirrors the last control point through the current point: from (10, 0) with (8, 3)
        // before, it is (12, -3). After any other command the control point is the current point
        // itself.
        const VectorPoint c1 = smooth ? VectorPoint{2 * b.current[0] - last_control[0], 2 * b.current[1] - last_control[1]}
                                      : b.current;
        if ((ok = pt(c2) && pt(p))) b.cubic_to(c1, c2, p), control = c2;
        break;
      }
      case 'Q': {
        VectorPoint q{}, p{};
        const VectorPoint p0 = b.current;
        if ((ok = pt(q) && pt(p))) {
          // Raises the quadratic to an equal cubic by moving each end two thirds of the way to the
          // control point. From (0, 0) over (3, 3) to (6, 0), the handles are (2, 2) and (4, 2).
          b.cubic_to({p0[0] + 2.0f / 3 * (q[0] - p0[0]), p0[1] + 2.0f / 3 * (q[1] - p0[1])},
                     {p[0] + 2.0f / 3 * (q[0] - p[0]), p[1] + 2.0f / 3 * (q[1] - p[1])}, p);
          control = q;
        }
        break;
      }
      case 'T': {
        VectorPoint p{};
        const VectorPoint p0 = b.current;
        const bool smooth = last_command == 'Q' || last_command == 'T';
        const VectorPoint q = smooth ? VectorPoint{2 * p0[0] - last_control[0], 2 * p0[1] - last_control[1]} : p0;
        if ((ok = pt(p))) {
          b.cubic_to({p0[0] + 2.0f / 3 * (q[0] - p0[0]), p0[1] + 2.0f / 3 * (q[1] - p0[1])},
                     {p[0] + 2.0f / 3 * (q[0] - p[0]), p[1] + 2.0f / 3 * (q[1] - p[1])}, p);
          // The quadratic control point is kept and not the cubic handles, so that a chain of T
          // commands goes on reflecting the right point.
          control = q;
        }
        break;
      }
      case 'A': {
        float rx = 0, ry = 0, angle = 0;
        bool large = false, sweep = false;
        VectorPoint p{};
        if ((ok = num(rx) && num(ry) && num(angle) && flag(large) && flag(sweep) && pt(p))) {
          // An arc to its own start adds no anchor, so the sub-path is opened here and not left to
          // the drawing calls.
          b.ensure_open();
          arc_to(b, b.current, rx, ry, angle, large, sweep, p);
          b.current = p;
        }
        break;
      }
      // Takes no arguments. A number right after it is caught at the top of the loop and ends the
      // path.
      case 'Z': b.close(); break;
      default: ok = false;
    }
    // A command with a missing or bad argument has added nothing yet, so the path ends cleanly at
    // the one before it.
    if (!ok) break;
    last_command = up;
    last_control = control;
  }
  // A move at the very end has no later move_to that would remove it.
  b.drop_lone_move();
  for (std::size_t i = first_new; i < out.size(); ++i) mark_smooth_anchors(out[i]);
  return true;
}

}  // namespace quoril
