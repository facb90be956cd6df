/*
 * Turns a type tool block back into one editable text layer with a single style. The layer import
 * finds the block and hands it to the block reader, which checks the transform, parses the
 * descriptor, then parses the EngineData tree held inside it. Font, size, color and spacing come
 * from the first style run, and the position comes from the bounds pushed through the transform.
 * Helpers pass around pointers into the parsed tree, so that tree has to outlive them. Failures
 * travel up as message strings, which the layer import turns into a note for the user.
 */
#include "io/psd/psd_text_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <limits>

#include "io/psd/psd_cursor.h"
#include "io/psd/psd_descriptor_fields.h"

namespace quoril {

namespace {

using Value = EngineDataValue;
using Fail = std::unexpected<std::string>;

// Used as a relative limit for the scale comparison and as an absolute one for shear, which is
// measured on unit-length axes.
constexpr double kTextTransformTolerance = 0.000000001;

// Shifts the bytes in from the most significant end, so the result does not depend on the host's
// byte order. Exactly eight bytes are read, and the caller must have checked that they exist.
double be_f64(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
  return std::bit_cast<double>(bits);
}

// Follows dictionary keys from `root`; none when a step is missing or not a dictionary.
const Value* path(const Value& root, std::initializer_list<std::string_view> keys) {
  // The result points into `root` and may be of any kind, because only the values stepped through
  // have to be dictionaries. Callers check the kind of the last one themselves.
  const Value* at = &root;
  for (const std::string_view key : keys) {
    if (at->kind != Value::Kind::Dictionary) return nullptr;
    at = engine_dict_get(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

// Folds "missing" and "wrong kind" into one null result, so callers need a single test.
const Value* dictionary(const Value* v) { return v && v->kind == Value::Kind::Dictionary ? v : nullptr; }

// Saturating conversion of a finite number to an integer, the fraction dropped.
std::int64_t saturating_int(double v) {
  // Casting a double outside the 64-bit range is undefined behaviour. The limit 9.2e18 sits just
  // below 2^63 (about 9.223e18), so whatever reaches the cast fits.
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Deep comparison that depends on order: dictionaries with the same entries in a different
// sequence count as different, as do containers of different length.
bool engine_value_equal(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Number: return a.number == b.number;
    case Value::Kind::Boolean: return a.boolean == b.boolean;
    case Value::Kind::String:
    case Value::Kind::Name: return a.text == b.text;
    case Value::Kind::Array:
      return std::ranges::equal(a.items, b.items, [](const Value& x, const Value& y) { return engine_value_equal(x, y); });
    case Value::Kind::Dictionary:
      return std::ranges::equal(a.entries, b.entries, [](const EngineDataEntry& x, const EngineDataEntry& y) {
        return x.key == y.key && engine_value_equal(x.value, y.value);
      });
  }
  return false;
}

// Gathers the style data of the runs in document order, skipping runs that have none, so element 0
// is the first run that carries a style and not necessarily run 0. The kind of each value is left
// unchecked, and the pointers stay owned by `root`.
std::vector<const Value*> collect_style_run_data(const Value& root) {
  std::vector<const Value*> out;
  const Value* runs = path(root, {"EngineDict", "StyleRun", "RunArray"});
  if (!runs || runs->kind != Value::Kind::Array) return out;
  for (const Value& run : runs->items) {
    const Value* sheet = dictionary(run.kind == Value::Kind::Dictionary ? engine_dict_get(run, "StyleSheet") : nullptr);
    if (!sheet) continue;
    if (const Value* data = engine_dict_get(*sheet, "StyleSheetData")) out.push_back(data);
  }
  return out;
}

// Takes the first run that has Properties, so a leading run without them does not hide a later
// one.
const Value* first_paragraph_properties(const Value& root) {
  const Value* runs = path(root, {"EngineDict", "ParagraphRun", "RunArray"});
  if (!runs || runs->kind != Value::Kind::Array) return nullptr;
  for (const Value& run : runs->items)
    if (const Value* p = path(run, {"ParagraphSheet", "Properties"})) return p;
  return nullptr;
}

// Looks the index up in one of the two resource dictionaries. The size test comes before the
// access, so an index past the end yields none. An empty or all-whitespace name also counts as
// missing, which lets the caller try the other set.
std::optional<std::string> font_in(const Value& root, std::string_view resources, std::uint64_t index) {
  const Value* set = path(root, {resources, "FontSet"});
  if (!set || set->kind != Value::Kind::Array || set->items.size() <= index) return std::nullopt;
  const Value* name = dictionary(&set->items[index]) ? engine_dict_get(set->items[index], "Name") : nullptr;
  if (!name || name->kind != Value::Kind::String) return std::nullopt;
  if (std::ranges::all_of(name->text, [](unsigned char c) { return std::isspace(c); })) return std::nullopt;
  return name->text;
}

// A style without a Font entry uses index 0. DocumentResources is asked first, and ResourceDict
// only when that gives no usable name.
std::expected<std::string, std::string> resolve_font_name(const Value& root, const Value& style) {
  const double index = engine_dict_get_number(style, "Font").value_or(0.0);
  if (index < 0) return Fail(std::string("the font index is not a number"));
  // The cap keeps the cast defined, since 1.8e19 is just under 2^64. A fraction is dropped, so 2.7
  // selects entry 2.
  const auto n = static_cast<std::uint64_t>(std::min(index, 1.8e19));
  if (auto name = font_in(root, "DocumentResources", n)) return *name;
  if (auto name = font_in(root, "ResourceDict", n)) return *name;
  return Fail(fmt::format("the font set has no entry {}", n));
}

// A style with no FillColor gives black, whereas one that is present but malformed is an error. A
// missing Type is accepted; any other than 1 is refused.
std::expected<std::array<std::uint8_t, 3>, std::string> read_style_fill_color(const Value& style) {
  const Value* fill = engine_dict_get(style, "FillColor");
  if (!fill) return std::array<std::uint8_t, 3>{};
  if (fill->kind != Value::Kind::Dictionary) return Fail(std::string("the fill color has no values"));
  if (const auto type = engine_dict_get_number(*fill, "Type"); type && saturating_int(*type) != 1)
    return Fail(fmt::format("its color is in an unsupported space (FillColor type {})", saturating_int(*type)));
  const Value* values = engine_dict_get(*fill, "Values");
  if (!values || values->kind != Value::Kind::Array) return Fail(std::string("the fill color has no values"));
  if (values->items.size() <= 3) return Fail(std::string("the fill color has fewer than four components"));
  std::array<std::uint8_t, 3> out{};
  for (int k = 0; k < 3; ++k) {
    // The first entry of Values is skipped, and entries 1 to 3 become the three bytes.
    const Value& v = values->items[k + 1];
    if (v.kind != Value::Kind::Number || !std::isfinite(v.number))
      return Fail(std::string("a fill color component is not a number"));
    // Clamping first keeps the result within a byte. Adding 0.5 rounds to nearest: 0.5 gives 127.5
    // + 0.5 = 128, and 1.0 gives 255.5, cut to 255.
    out[k] = static_cast<std::uint8_t>(std::clamp(v.number, 0.0, 1.0) * 255.0 + 0.5);
  }
  return out;
}

// Codes 1 and 2 trade places between the file and the result, 3 to 6 collapse into 3, and
// everything else, including a missing paragraph, becomes 0.
std::uint8_t read_paragraph_alignment(const Value* paragraph) {
  const auto j = paragraph ? engine_dict_get_number(*paragraph, "Justification") : std::nullopt;
  if (!j) return 0;
  const std::int64_t n = saturating_int(*j);
  if (n == 1) return 2;
  if (n == 2) return 1;
  if (n >= 3 && n <= 6) return 3;
  return 0;
}

// Edges in text units, before the transform is applied.
struct TextRect {
  double left, top, right, bottom;
};

// None means the text is handled as having no box, whether ShapeType is not 1 or the data is
// incomplete; the caller then relies on the descriptor's bounds alone. Only the first child shape
// is considered.
std::optional<TextRect> read_box_bounds(const Value& root) {
  const Value* children = path(root, {"EngineDict", "Rendered", "Shapes", "Children"});
  if (!children || children->kind != Value::Kind::Array || children->items.empty()) return std::nullopt;
  const Value* shop = path(children->items[0], {"Cookie", "Photoshop"});
  if (!dictionary(shop)) return std::nullopt;
  const auto type = engine_dict_get_number(*shop, "ShapeType");
  if (!type || saturating_int(*type) != 1) return std::nullopt;
  const Value* bounds = engine_dict_get(*shop, "BoxBounds");
  if (!bounds || bounds->kind != Value::Kind::Array || bounds->items.size() < 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    const Value& n = bounds->items[i];
    if (n.kind != Value::Kind::Number || !std::isfinite(n.number)) return std::nullopt;
    v[i] = n.number;
  }
  // Requires positive width and height, so a box that is empty or inside out is ignored.
  if (!(v[0] < v[2] && v[1] < v[3])) return std::nullopt;
  return TextRect{v[0], v[1], v[2], v[3]};
}

// Unlike the box, these bounds are mandatory, and a missing edge fails the import. The order of
// the edges is not checked, and a Unit value is taken whatever its unit.
std::expected<TextRect, std::string> read_text_bounds(const ActionDescriptor& d) {
  auto bounds = descriptor_object_field(d, d.items, "bounds");
  if (!bounds) return Fail(bounds.error());
  double v[4];
  // The keys are four characters long, so the trailing space in "Top " is part of the key.
  const std::array<std::string_view, 4> keys{"Left", "Top ", "Rght", "Btom"};
  for (int i = 0; i < 4; ++i) {
    auto item = descriptor_field(d, (*bounds)->children, keys[i]);
    if (!item) return Fail(item.error());
    const DescriptorValue& n = **item;
    const bool number = n.type == DescriptorType::Long ||
                        ((n.type == DescriptorType::Double || n.type == DescriptorType::Unit) && std::isfinite(n.number));
    if (!number) return Fail(fmt::format("the bounds rectangle's {} is not a finite number", keys[i]));
    v[i] = n.number;
  }
  return TextRect{v[0], v[1], v[2], v[3]};
}

// Prefers the descriptor's text, but only if exactly one "Txt " field exists and it is of text
// type. With none, duplicates or another type, the EngineData copy is used.
std::expected<std::string, std::string> read_text_content(const ActionDescriptor& d, const Value& root) {
  const DescriptorValue* txt = nullptr;
  std::size_t count = 0;
  for (const std::uint32_t i : d.items)
    if (d.nodes[i].key == "Txt ") txt = &d.nodes[i], ++count;
  if (count == 1 && txt->type == DescriptorType::Text) return normalize_line_breaks(txt->text);
  const Value* text = path(root, {"EngineDict", "Editor", "Text"});
  if (!text || text->kind != Value::Kind::String) return Fail(std::string("the block carries no text"));
  std::string out = normalize_line_breaks(text->text);
  // Drops one final break from the EngineData copy: "Hi\r" normalises to "Hi\n" and ends as "Hi".
  // Further trailing breaks are kept.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Compares each later run with the first on the listed keys. A key absent from a later run is no
// difference, but one present there and absent from the first is. With a first run of {FontSize
// 12}, a second of {} matches while {FontSize 14} or {Tracking 0} differs.
bool styles_differ(const std::vector<const Value*>& styles) {
  if (styles.size() < 2) return false;
  const Value& first = *styles[0];
  const bool usable = first.kind == Value::Kind::Dictionary && !first.entries.empty();
  for (std::size_t i = 1; i < styles.size(); ++i) {
    if (styles[i]->kind != Value::Kind::Dictionary) continue;
    for (const std::string_view key : {"Font", "FontSize", "FauxBold", "FauxItalic", "Underline", "Leading",
                                       "AutoLeading", "Tracking", "FillColor"}) {
      const Value* later = engine_dict_get(*styles[i], key);
      if (!later) continue;
      const Value* own = usable ? engine_dict_get(first, key) : nullptr;
      if (!own || !engine_value_equal(*own, *later)) return true;
    }
  }
  return false;
}

}  // namespace

// Turns "\r\n" and a lone "\r" into "\n": "a\r\nb\rc" becomes "a\nb\nc". The output is never
// longer than the input, so the reserve suffices.
std::string normalize_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::expected<PsdTextImport, std::string> read_psd_text_block(std::span<const std::uint8_t> block, std::uint32_t width,
                                                              std::uint32_t height) {
  // 52 is 2 bytes of version, 48 of transform and 2 more before the descriptor, so the reads below
  // stay in range.
  if (block.size() < 52) return Fail(std::string("the block is too short to hold a transform"));
  const std::uint16_t version = psd_be16(block.data());
  if (version != 1) return Fail(fmt::format("unsupported text block version {}", version));
  double t[6];
  for (int i = 0; i < 6; ++i) {
    t[i] = be_f64(block.data() + 2 + 8 * i);
    if (!std::isfinite(t[i])) return Fail(std::string("the transform holds a non-finite number"));
  }
  const double xx = t[0], xy = t[1], yx = t[2], yy = t[3], tx = t[4], ty = t[5];
  // (xx, xy) and (yx, yy) are the images of the text axes, and their lengths are the scales. The
  // checks that follow admit only rotation, uniform scale and translation. For {0, 2, -2, 0} both
  // lengths are 2, shear is 0, the determinant is 1 and the rotation is a quarter turn.
  const double sx = std::hypot(xx, xy), sy = std::hypot(yx, yy);
  const std::string out_of_range = "the text transform scale is outside Quoril's editable range";
  if (!std::isfinite(sx) || !std::isfinite(sy)) return Fail(out_of_range);
  if (!(sx > 0) || !(sy > 0)) return Fail(std::string("the text transform is degenerate"));
  if (std::abs(sx - sy) > std::max(sx, sy) * kTextTransformTolerance) return Fail(std::string("the text transform has non-uniform scale"));
  const double a = xx / sx, b = xy / sx, c = yx / sy, d = yy / sy;
  const double shear = a * c + b * d;
  if (!std::isfinite(shear) || std::abs(shear) > kTextTransformTolerance) return Fail(std::string("the text transform contains shear"));
  const double det = a * d - b * c;
  if (!(std::isfinite(det) && det > 0)) return Fail(std::string("the text transform contains a reflection"));
  // Halving before adding keeps two very large scales from overflowing to infinity.
  const double scale64 = 0.5 * sx + 0.5 * sy;
  const auto scale = static_cast<float>(scale64);
  // A double at or below 2^-150 rounds to zero as a float, which would wipe out all sizes.
  if (!std::isfinite(scale) || !(scale64 > std::ldexp(1.0, -150))) return Fail(out_of_range);

  auto desc = read_versioned_descriptor(block.subspan(52));
  if (!desc) return Fail(desc.error());
  auto engine = descriptor_field(*desc, desc->items, "EngineData");
  if (!engine) return Fail(engine.error());
  if ((*engine)->type != DescriptorType::Raw) return Fail(std::string("EngineData is not a raw blob"));
  const std::string& raw = (*engine)->text;
  auto root = parse_engine_data({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()});
  if (!root) return Fail(root.error());

  const auto styles = collect_style_run_data(*root);
  if (styles.empty()) return Fail(std::string("the text carries no character style"));
  const Value& style = *styles[0];
  PsdTextImport out;
  auto font = resolve_font_name(*root, style);
  if (!font) return Fail(font.error());
  out.font_name = std::move(*font);
  const float size = static_cast<float>(engine_dict_get_number(style, "FontSize").value_or(12.0));
  const Value* paragraph = first_paragraph_properties(*root);
  float line = 0;
  // A positive Leading is used as it stands. Otherwise the line is the font size times the
  // paragraph's AutoLeading, or 1.2 without one, so size 10 gives 12.
  if (const auto leading = engine_dict_get_number(style, "Leading"); leading && *leading > 0) {
    line = static_cast<float>(*leading);
  } else {
    const auto factor = paragraph ? engine_dict_get_number(*paragraph, "AutoLeading") : std::nullopt;
    line = size * static_cast<float>(factor && *factor > 0 ? *factor : 1.2);
  }
  // Tracking is in thousandths of the font size: 50 at a final size of 20 gives a spacing of 1.
  const float tracking = static_cast<float>(engine_dict_get_number(style, "Tracking").value_or(0.0) / 1000.0);
  auto fill = read_style_fill_color(style);
  if (!fill) return Fail(fill.error());
  out.fill = *fill;
  out.alignment = read_paragraph_alignment(paragraph);
  const auto box = read_box_bounds(*root);
  auto bounds = read_text_bounds(*desc);
  if (!bounds) return Fail(bounds.error());
  // With a box, the horizontal centre comes from the box, but the vertical centre still comes from
  // the descriptor's bounds.
  const double cx = box ? (box->left + box->right) / 2 : (bounds->left + bounds->right) / 2;
  const double cy = (bounds->top + bounds->bottom) / 2;
  if (box) out.box_width = std::max(1.0f, static_cast<float>(box->right - box->left) * scale);
  // Maps the centre through the transform, the reverse of what the exporter solves for. Centre
  // (-50, -5) with an identity matrix and translation (250, 85) lands at (200, 80).
  const auto x = static_cast<float>(xx * cx + yx * cy + tx), y = static_cast<float>(xy * cx + yy * cy + ty);
  if (!std::isfinite(x) || !std::isfinite(y)) return Fail(std::string("the text lands at a non-finite position"));
  // Lets the centre lie outside the canvas by at most its larger side. On 800 by 600, x stays
  // within -800 to 1600 and y within -800 to 1400.
  const float m = std::max({float(width), float(height), 1.0f});
  out.center_x = std::clamp(x, -m, float(width) + m);
  out.center_y = std::clamp(y, -m, float(height) + m);
  out.rotation = static_cast<float>(std::atan2(xy, xx));
  auto text = read_text_content(*desc, *root);
  if (!text) return Fail(text.error());
  out.text = std::move(*text);
  out.bold = engine_dict_get_bool(style, "FauxBold").value_or(false);
  out.italic = engine_dict_get_bool(style, "FauxItalic").value_or(false);
  out.underline = engine_dict_get_bool(style, "Underline").value_or(false);
  out.mixed_styles = styles_differ(styles);
  // The size is clamped before letter spacing is derived from it, so the two stay in proportion.
  // Line height uses the unclamped value.
  out.font_size = std::clamp(size * scale, 0.01f, 4096.0f);
  out.line_height = line * scale;
  out.letter_spacing = tracking * out.font_size;
  return out;
}

// Runs the full read and discards the result, so a block passes exactly when import could read it.
// None means success. The 1 by 1 canvas affects only the clamping of the centre, not whether the
// read fails.
std::optional<std::string> verify_psd_text_block(std::span<const std::uint8_t> block) {
  auto read = read_psd_text_block(block, 1, 1);
  if (!read) return read.error();
  return std::nullopt;
}

// None without a note means the layer has no type block; none with a note means the block could
// not be read. Mixed styles add a note but still return the text.
std::optional<PsdTextImport> import_psd_text_layer(const std::vector<PsdLayerBlock>& blocks, std::uint32_t width,
                                                   std::uint32_t height, std::string_view layer_name,
                                                   std::vector<std::string>& notes) {
  auto block = find_layer_block(blocks, "TySh");
  // The second key is tried only when the first is absent, not when its block fails to parse.
  if (!block) block = find_layer_block(blocks, "tySh");
  if (!block) return std::nullopt;
  auto text = read_psd_text_block(*block, width, height);
  if (!text) {
    notes.push_back(fmt::format("The text layer \"{}\" could not be read as editable text ({}), so its words arrive as "
                                "pixels.",
                                layer_name, text.error()));
    return std::nullopt;
  }
  if (text->mixed_styles)
    notes.push_back(fmt::format("The text layer \"{}\" mixes more than one style. Quoril styles a text layer as a "
                                "whole, so it takes the first run's font, size and color for all of it. The pixels are "
                                "Photoshop's until the words are edited.",
                                layer_name));
  return std::move(*text);
}

}  // namespace quoril
