/*
 * Reads the effects block of a Photoshop layer into a LayerEffects stack and writes a note about
 * what could not come in as it was. read_psd_layer_effects picks the block, has
 * read_psd_effects_payload parse it, then gives the patterns their tiles and composes the notes.
 * In the parser, collect runs one reader function over the enabled entries of a kind, and the
 * Reader struct supplies the typed, range-checked lookups those functions share. An error from a
 * reader function ends the whole stack, while an effect that is understood but cannot be drawn is
 * returned as a name and listed in unsupported_effects. Effects the stack has no place for go to
 * the caller through optional side lists, and are named as undrawable when the caller passes none.
 */
#include "io/psd/psd_effects_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "io/psd/psd_adjustment_import.h"
#include "io/psd/psd_cursor.h"
#include "io/psd/psd_descriptor_colour.h"
#include "io/psd/psd_descriptor_fields.h"
#include "io/psd/psd_fill_import.h"

namespace quoril {

namespace {

// The readers below hand back a value or a message, and callers pass the message up, adding which
// entry it came from. The text ends in the note that the user sees.
template <typename T>
using Result = std::expected<T, std::string>;
using Fail = std::unexpected<std::string>;

// Counts enabled entries, the singular one and the list's together; disabled ones do not use up
// the limit.
constexpr std::size_t kEffectEntriesPerKind = 10;
// Both the most stops a gradient may end with and the number that resolve_stops fills up to when
// it approximates a curve.
constexpr std::size_t kEffectGradientStopsMax = 16;

// The place of a key is cast to a BlendMode, so the order must stay that of the enumeration.
// "SftL" is caught before the search in Reader::blend, but its entry keeps the later keys at their
// numbers.
constexpr std::array<std::string_view, 26> kBlendKeys{
    "Nrml",       "Mltp", "Scrn", "Ovrl", "Drkn", "Lghn", "CDdg",   "CBrn",       "linearDodge", "linearBurn",
    "HrdL",       "SftL", "Dfrn", "Xclu", "H   ", "Strt", "Clr ",   "Lmns",       "Sbtr",        "divide",
    "vividLight", "linearLight", "pinLight", "hardMix", "darkerColor", "lighterColor"};

// The lookups share one pattern: a missing item gives the fallback or none, while a repeated item,
// a wrong type or a value out of range is an error. The item spans point into the nodes of `d`, so
// the descriptor must outlive the Reader and every span taken from it.
struct Reader {
  const ActionDescriptor& d;
  // The document's light, used for an effect whose "uglg" flag is set and just for the parts the
  // document states.
  PsdGlobalLight light;
  std::size_t* linked_patterns = nullptr;  // counts the pattern overlays linked with their layer
  std::array<double, 2> reference{};       // where a linked pattern starts, in canvas pixels
  bool linear_rgb = false;                 // a 32-bit document's colours, in linear light

  DescriptorItems children(const DescriptorValue& v) const { return v.children; }

  // Three outcomes: an error, an empty optional when the key is missing, or the number. The unit
  // of a Unit value is not compared, so a spread written as pixels reads the same as one written
  // as percent.
  Result<std::optional<float>> number(DescriptorItems items, std::string_view key) const {
    auto v = descriptor_optional_field(d, items, key);
    if (!v) return Fail(v.error());
    if (!*v) return std::optional<float>{};
    const DescriptorValue& n = **v;
    if (n.type == DescriptorType::Long) return std::optional<float>(float(n.number));
    if (n.type != DescriptorType::Double && n.type != DescriptorType::Unit)
      return Fail(fmt::format("Action Descriptor field {} is not a number", key));
    if (!std::isfinite(n.number)) return Fail(fmt::format("Action Descriptor field {} is not finite", key));
    const auto f = static_cast<float>(n.number);
    // A finite double can still be too large for a float, 1e39 for example, so the value is tested
    // again after narrowing.
    if (!std::isfinite(f)) return Fail(fmt::format("Action Descriptor field {} is outside the supported numeric range", key));
    return std::optional<float>(f);
  }
  // Gives a fraction: 75 in the descriptor becomes 0.75. The fallback is returned as it is, so
  // callers must pass a fraction too, 0.5 and not 50.
  Result<float> percent(DescriptorItems items, std::string_view key, float fallback) const {
    auto v = number(items, key);
    if (!v) return Fail(v.error());
    if (!*v) return fallback;
    if (!(**v >= 0.0f && **v <= 100.0f))
      return Fail(fmt::format("Action Descriptor field {} is {}, outside 0..=100 percent", key, **v));
    return **v / 100.0f;
  }
  Result<float> pixels(DescriptorItems items, std::string_view key, float fallback) const {
    auto v = number(items, key);
    if (!v) return Fail(v.error());
    if (!*v) return fallback;
    // The range is tested as "not inside" rather than "outside", a form that also turns away a
    // value that compares with nothing.
    if (!(**v >= 0.0f && **v <= 1000.0f))
      return Fail(fmt::format("Action Descriptor field {} is {} px, outside 0..={}", key, **v, 1000));
    return **v;
  }
  // A light angle ("lagl"), or the document's global one when the effect is set to use it
  // ("uglg").
  Result<float> light_angle(DescriptorItems items, float fallback) const {
    // The effect's own angle is read first, even when the global light replaces it, so a malformed
    // "lagl" is an error in both cases. With "uglg" set, an own angle of 120 and a document light
    // of 30 the result is 30; a document without a light angle leaves 120.
    auto own = angle(items, "lagl", fallback);
    if (!own) return own;
    auto global = boolean(items, "uglg", false);
    if (!global) return Fail(global.error());
    return *global && light.angle ? *light.angle : *own;
  }
  // As light_angle, but the range is not tested and no default is filled in: read_bevel does both,
  // after the choice between own and global altitude is made.
  Result<std::optional<float>> light_altitude(DescriptorItems items) const {
    auto own = number(items, "Lald");
    if (!own) return own;
    auto global = boolean(items, "uglg", false);
    if (!global) return Fail(global.error());
    return *global && light.altitude ? light.altitude : *own;
  }
  Result<float> angle(DescriptorItems items, std::string_view key, float fallback) const {
    auto v = number(items, key);
    if (!v) return Fail(v.error());
    if (!*v) return fallback;
    // Angles are kept as stored, not wrapped: -90 stays -90, and 360 is accepted beside 0.
    if (!(std::abs(**v) <= 360.0f))
      return Fail(fmt::format("Action Descriptor field {} is {} degrees, outside -{}..={}", key, **v, 360, 360));
    return **v;
  }
  // A missing flag takes the fallback, but a flag of another type is an error. Callers that would
  // rather go on must drop that error themselves, as read_glow_shape does.
  Result<bool> boolean(DescriptorItems items, std::string_view key, bool fallback) const {
    auto v = descriptor_optional_field(d, items, key);
    if (!v) return Fail(v.error());
    if (!*v) return fallback;
    if ((*v)->type != DescriptorType::Bool) return Fail(fmt::format("Action Descriptor field {} is not a Boolean", key));
    return (*v)->flag;
  }
  // An enumeration of `type`: its value.
  Result<std::string> enumeration(DescriptorItems items, std::string_view key, std::string_view type) const {
    auto v = descriptor_field(d, items, key);
    if (!v) return Fail(v.error());
    // The type of the enumeration is compared as well as its kind, since a value such as "GrFl" or
    // "Ptrn" has its meaning within one type.
    if ((*v)->type != DescriptorType::Enum || (*v)->type_id != type)
      return Fail(fmt::format("Action Descriptor field {} is not a {} enum", key, type));
    return (*v)->text;
  }
  // For settings that may be left out: a missing item is an empty optional, so the caller keeps
  // its default. An item of another type is still an error.
  Result<std::optional<std::string>> optional_enumeration(DescriptorItems items, std::string_view key,
                                                          std::string_view type) const {
    auto v = descriptor_optional_field(d, items, key);
    if (!v) return Fail(v.error());
    if (!*v) return std::optional<std::string>{};
    if ((*v)->type != DescriptorType::Enum || (*v)->type_id != type)
      return Fail(fmt::format("Action Descriptor field {} is not a {} enum", key, type));
    return std::optional<std::string>((*v)->text);
  }
  // The blend mode has no default: an effect without one does not read, and neither does one with
  // a key outside the table.
  Result<BlendMode> blend(DescriptorItems items, std::string_view key = "Md  ") const {
    auto value = enumeration(items, key, "BlnM");
    if (!value) return Fail(value.error());
    // Photoshop's Soft Light is its own mode, not the compositing standard's.
    if (*value == "SftL") return BlendMode::SoftLightPhotoshop;
    // "Scrn" is found at place 2 and becomes the mode numbered 2.
    for (std::size_t i = 0; i < kBlendKeys.size(); ++i)
      if (kBlendKeys[i] == *value) return static_cast<BlendMode>(i);
    return Fail(fmt::format("unsupported effect blend mode {}", *value));
  }
  Result<Rgb8> color(const DescriptorValue& object) const {
    // Grey, CMYK, Lab or HSB colours (grey and CMYK documents pick them so), or a 32-bit
    // document's linear RGB, through the fill colours' reader.
    const bool bytes = std::ranges::any_of(object.children, [&](std::uint32_t i) { return d.nodes[i].key == "Rd  "; });
    // A 32-bit document keeps an effect's colour as it keeps a fill's, in linear light: the
    // same colour picked for both must come out the same.
    if (linear_rgb) {
      // The linear case returns here, before the byte path below, so a linear colour is not taken
      // for bytes from 0 to 255.
      auto read = read_psd_descriptor_colour(d, object, nullptr, true);
      if (!read) return Fail(fmt::format("an effect color does not read: {}", read.error()));
      return *read;
    }
    // An "RGBC" object without a "Rd  " item goes to the general reader too, since its channels
    // are not stored under the names read below. If that reader fails, its message is dropped for
    // one that names the class of the colour.
    if (object.text != "RGBC" || !bytes) {
      if (auto other = read_psd_descriptor_colour(d, object)) return *other;
      return Fail(fmt::format("an effect color is a {} object, not RGBC", object.text));
    }
    Rgb8 out{};
    const std::array<std::string_view, 3> keys{"Rd  ", "Grn ", "Bl  "};
    for (std::size_t k = 0; k < 3; ++k) {
      auto v = number(object.children, keys[k]);
      if (!v) return Fail(v.error());
      if (!*v) return Fail(fmt::format("an effect color is missing its {} channel", keys[k]));
      if (!(**v >= 0.0f && **v <= 255.0f))
        return Fail(fmt::format("an effect color channel value {} is outside 0..=255", **v));
      // Rounds to the nearest byte, halves upward: 127.5 becomes 128. Without the bound at 255 a
      // channel of 255 would reach 255.5, and the bound keeps the cast within a byte whatever is
      // added.
      out[k] = static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, **v + 0.5f)));
    }
    return out;
  }
  // A colour has no fallback either, so an effect without its colour item is an error. Glows
  // coloured by a gradient must therefore be sorted out before this is called.
  Result<Rgb8> color_field(DescriptorItems items, std::string_view key = "Clr ") const {
    auto object = descriptor_object_field(d, items, key);
    if (!object) return Fail(object.error());
    return color(**object);
  }
  // Turns 0..4096 into 0..1, so 1024 is a quarter of the way. This is the inverse of the
  // exporter's stop_location, except that a position out of range is refused here and not held.
  Result<float> stop_location(const DescriptorValue& stop) const {
    auto v = descriptor_field(d, stop.children, "Lctn");
    if (!v) return Fail(v.error());
    if ((*v)->type != DescriptorType::Long && (*v)->type != DescriptorType::Double)
      return Fail(std::string("a gradient stop's Lctn is not a number"));
    const double n = (*v)->number;
    // The value comes straight from the node and has not passed the finite test in number();
    // written this way, the comparison refuses NaN as well.
    if (!(n >= 0.0 && n <= 4096.0)) return Fail(fmt::format("a gradient stop's Lctn is {}, outside 0..=4096", n));
    return float(n / 4096.0);
  }
  // A stop's midpoint, 1..99 percent, as a fraction; a stop without one is halfway.
  Result<float> stop_midpoint(const DescriptorValue& stop) const {
    auto v = descriptor_optional_field(d, stop.children, "Mdpn");
    if (!v) return Fail(v.error());
    if (!*v) return 0.5f;
    if ((*v)->type != DescriptorType::Long && (*v)->type != DescriptorType::Double)
      return Fail(std::string("a gradient stop's Mdpn is not a number"));
    const double n = (*v)->number;
    // Leaving out 0 and 100 keeps the midpoint strictly between its two stops, so neither side of
    // it has zero width.
    if (!(n >= 1.0 && n <= 99.0)) return Fail(fmt::format("a gradient stop's Mdpn is {}, outside 1..=99", n));
    return float(n / 100.0);
  }
};

// An effect's contour ("TrnS"): its table, or none when it has none or draws as the straight
// line the live effects use.
Result<std::optional<std::array<std::uint8_t, 256>>> read_contour(const Reader& r, DescriptorItems items,
                                                                  std::string_view key = "TrnS") {
  using Table = std::optional<std::array<std::uint8_t, 256>>;
  // The caller can tell three cases apart: an error for a contour that does not read, none for a
  // straight one, and a table of 256 values for the rest. Callers treat the first as "shape
  // unknown" and not as "straight".
  auto shape = descriptor_optional_field(r.d, items, key);
  if (!shape) return Fail(shape.error());
  if (!*shape) return Table{};
  if ((*shape)->type != DescriptorType::Object) return Fail(fmt::format("the contour {} is not an object", key));
  auto curve = descriptor_field(r.d, (*shape)->children, "Crv ");
  if (!curve) return Fail(fmt::format("the contour is malformed: {}", curve.error()));
  if ((*curve)->type != DescriptorType::List) return Fail(std::string("the contour's Crv is not a list"));
  // A curve needs two points at least, and the upper limit bounds the work that a long list could
  // cause.
  if ((*curve)->children.size() < 2 || (*curve)->children.size() > kPsdContourPointsMax)
    return Fail(fmt::format("the contour has {} points; Quoril reads 2 to {}", (*curve)->children.size(),
                            kPsdContourPointsMax));
  std::vector<PsdContourPoint> points;
  for (const std::uint32_t i : (*curve)->children) {
    const DescriptorValue& point = r.d.nodes[i];
    if (point.type != DescriptorType::Object) return Fail(std::string("a contour point is not an object"));
    PsdContourPoint p;
    // Both coordinates go through the same checks and are stored through a pointer as fractions: a
    // "Hrzn" of 51 gives x = 0.2. A point without one of them is an error.
    for (const auto& [key, into] : {std::pair{"Hrzn", &p.x}, std::pair{"Vrtc", &p.y}}) {
      auto v = r.number(point.children, key);
      if (!v) return Fail(v.error());
      if (!*v || !(**v >= 0.0f && **v <= 255.0f)) return Fail(fmt::format("a contour point's {} is not within 0..=255", key));
      *into = **v / 255.0f;
    }
    // "Cnty" says that the curve runs smoothly through the point and counts as true when missing;
    // the point stores the opposite, whether it is a corner.
    auto smooth = r.boolean(point.children, "Cnty", true);
    if (!smooth) return Fail(smooth.error());
    p.corner = !*smooth;
    // The points must strictly advance, since two at one x would give the curve two heights there.
    // The first point has nothing to be compared with.
    if (!points.empty() && !(p.x > points.back().x))
      return Fail(std::string("the contour's points do not run left to right"));
    points.push_back(p);
  }
  // The test for "straight" is made on the finished table, not on the points: if each of the 256
  // entries equals its index, the contour changes nothing and none is returned, however many
  // points described it.
  const auto table = psd_contour_table(points);
  for (int k = 0; k < 256; ++k)
    if (table[std::size_t(k)] != k) return Table(table);
  return Table{};
}

// Evaluates `expr` once, returns its error from the enclosing function or lambda, or else declares
// `var` with a copy of the value. It expands to several statements and two names, `var` and
// `var_r`, so it needs a braced scope and a name not yet used there. When the value is itself an
// optional, `var` is that optional and must still be tested.
#define TRY(var, expr)                             \
  auto var##_r = (expr);                           \
  if (!var##_r) return Fail(var##_r.error());      \
  auto var = *var##_r

// Serves drop and inner shadows alike, as they share their items. Colour and blend mode must be
// present; the others default to 120 degrees, full opacity and zero distance, spread and size.
Result<EffectShadow> read_shadow(const Reader& r, DescriptorItems items) {
  EffectShadow s;
  TRY(angle, r.light_angle(items, 120));
  TRY(color, r.color_field(items));
  TRY(blend, r.blend(items));
  TRY(opacity, r.percent(items, "Opct", 1));
  TRY(distance, r.pixels(items, "Dstn", 0));
  TRY(spread, r.percent(items, "Ckmt", 0));
  TRY(size, r.pixels(items, "blur", 0));
  return EffectShadow{color, blend, opacity, angle, distance, spread, size};
}

// A glow Photoshop colours with a gradient keeps the gradient in place of its colour.
bool gradient_glow(const Reader& r, DescriptorItems items) {
  // Both lookups must succeed, "Clr " must be missing and "Grad" must be an object. If a colour is
  // present it wins over a gradient, and a repeated key gives false, so that the error comes up
  // later when color_field reads the colour.
  const auto color = descriptor_optional_field(r.d, items, "Clr ");
  const auto grad = descriptor_optional_field(r.d, items, "Grad");
  return color && !*color && grad && *grad && (*grad)->type == DescriptorType::Object;
}

Result<EffectGradientOverlayWire> read_gradient_overlay(const Reader& r, DescriptorItems items);

// A gradient glow's stops, read as a gradient overlay's (midpoints, smoothness and the 32-bit
// mixing alike); none for a glow in one colour or a gradient that does not read.
std::optional<std::vector<EffectGradientStopWire>> glow_gradient_stops(const Reader& r, DescriptorItems items) {
  if (!gradient_glow(r, items)) return std::nullopt;
  // The glow's whole item list is passed, so the overlay reader also looks at items such as
  // "Angl", "Type" and "Scl ". A bad value in one of those makes the gradient unreadable just as a
  // bad stop does.
  auto g = read_gradient_overlay(r, items);
  if (!g) return std::nullopt;
  return std::move(g->stops);
}

// A gradient glow whose gradient does not read: named, not drawn.
bool undrawable_glow(const Reader& r, DescriptorItems items) {
  return gradient_glow(r, items) && !glow_gradient_stops(r, items);
}

// The glow's colour, or its gradient and the gradient's first colour (which a build that does
// not know glow gradients draws the glow in).
Result<Rgb8> read_glow_paint(const Reader& r, DescriptorItems items, std::vector<EffectGradientStopWire>& gradient) {
  // Callers test undrawable_glow first. Without that, a gradient that does not read would fall
  // through to color_field, which fails on the missing colour and would lose the whole stack
  // instead of one glow.
  if (auto stops = glow_gradient_stops(r, items)) {
    gradient = std::move(*stops);
    // The list cannot be empty here: read_gradient_overlay insists on two colour stops, and
    // resolve_stops keeps at least one position from them.
    return gradient.front().color;
  }
  return r.color_field(items);
}

// A glow's contour ("TrnS", anti-aliased when "AntA" says so) and range ("Inpr"). Either that
// does not read leaves the glow straight or at a half (the stack's note says so), not the rest
// of the stack. Photoshop's slider stops at 1 percent; a range below it is held there.
// The range is taken to the glow's own scale (`glow_range_from_photoshop`).
template <typename Glow>
void read_glow_shape(const Reader& r, DescriptorItems items, Glow& g) {
  // The contour is stored first because the "AntA" flag lives inside it; a straight glow has no
  // contour, and its flag is then not looked at.
  if (auto contour = read_contour(r, items); contour && *contour) {
    g.contour = EffectContourWire{**contour, false};
    if (auto smooth = r.boolean(items, "AntA", false); smooth) g.contour->anti_aliased = *smooth;
  }
  // A missing "Inpr" gives a half, which is taken to the glow's scale like a stored value. One
  // that fails leaves the default of the struct in place.
  if (auto range = r.percent(items, "Inpr", 0.5f); range) g.range = glow_range_from_photoshop(*range);
}

// A glow, or the name of one this program cannot draw.
Result<std::variant<EffectGlowWire, std::string>> read_outer_glow(const Reader& r, DescriptorItems items) {
  // This must come before the other items are read, so that a glow which cannot be drawn is named
  // even if its remaining settings are bad.
  if (undrawable_glow(r, items)) return std::string("a gradient outer glow");
  TRY(blend, r.blend(items));
  TRY(opacity, r.percent(items, "Opct", 1));
  TRY(spread, r.percent(items, "Ckmt", 0));
  TRY(size, r.pixels(items, "blur", 0));
  // The order opacity, spread, size is a contract with the exporter, which takes them out again by
  // index.
  EffectGlowWire g{{}, effect_blend_code(blend), {opacity, spread, size}};
  TRY(color, read_glow_paint(r, items, g.gradient));
  g.color = color;
  read_glow_shape(r, items, g);
  return g;
}

// Colour and blend mode are required, opacity defaults to full. The overlay keeps the BlendMode
// itself, where the glows and the gradient overlay keep its code.
Result<EffectColorOverlay> read_color_overlay(const Reader& r, DescriptorItems items) {
  TRY(color, r.color_field(items));
  TRY(blend, r.blend(items));
  TRY(opacity, r.percent(items, "Opct", 1));
  return EffectColorOverlay{color, blend, opacity};
}

// A pattern overlay with its pattern named, not yet found: the tile comes from the
// document's patterns.
Result<EffectPatternOverlayWire> read_pattern_with_link(const Reader& r, DescriptorItems items,
                                                        std::string_view linked_key) {
  // Shared by pattern overlays and pattern strokes, which differ in the key of their link flag.
  // The result has an id and settings but no pixels; take_tile adds those later or has the entry
  // dropped.
  TRY(blend, r.blend(items));
  TRY(opacity, r.percent(items, "Opct", 1));
  auto ptrn = descriptor_object_field(r.d, items, "Ptrn");
  if (!ptrn) return Fail(ptrn.error());
  EffectPatternOverlayWire out;
  // Gives an empty text for an item that is missing, repeated or of another type. Trailing zero
  // characters are cut because the id serves as a lookup key later, and one with a terminator
  // would not match the same id without it.
  const auto text = [&](std::string_view key) -> std::string {
    auto v = descriptor_optional_field(r.d, (*ptrn)->children, key);
    if (!v || !*v || (*v)->type != DescriptorType::Text) return {};
    std::string t = (*v)->text;
    while (!t.empty() && t.back() == '\0') t.pop_back();
    return t;
  };
  out.pattern.pattern_id = text("Idnt");
  // Without an id there is nothing to look up, so this is an error, while an empty name is
  // accepted and filled from the tile that is found.
  if (out.pattern.pattern_id.empty()) return Fail(std::string("the pattern overlay names no pattern"));
  out.pattern.name = text("Nm  ");
  TRY(scale, r.number(items, "Scl "));
  // The scale stays in percent here, 200 for double size, unlike a gradient overlay's scale, which
  // is kept as a fraction. Without the item the default of the struct stands.
  if (scale) {
    if (!(*scale >= 1.0f && *scale <= 1000.0f))
      return Fail(fmt::format("the pattern overlay scale {} is outside 1..=1000 percent", *scale));
    out.pattern.scale = *scale;
  }
  auto phase = descriptor_optional_field(r.d, items, "phase");
  if (!phase) return Fail(phase.error());
  // A phase of another type is passed over and leaves the default, but a phase object must hold
  // both parts, each within a million pixels.
  if (*phase && (*phase)->type == DescriptorType::Object)
    for (int k = 0; k < 2; ++k) {
      TRY(v, r.number((*phase)->children, k == 0 ? "Hrzn" : "Vrtc"));
      if (!v || !(std::abs(*v) <= 1'000'000.0f)) return Fail(std::string("the pattern overlay phase is not a sane offset"));
      out.pattern.phase[k] = *v;
    }
  // "Link with Layer": the pattern starts at the layer's effects reference point, which
  // Photoshop moves with the layer, and the phase shifts it from there. A file that does not
  // say so plainly keeps the pattern on the canvas.
  if (auto linked = descriptor_optional_field(r.d, items, linked_key);
      linked && *linked && (*linked)->type == DescriptorType::Bool && (*linked)->flag) {
    // The reference point is added to the phase already read: a phase of 10 with a layer reference
    // of 300 starts the pattern at 310. Without a reference point in the file the addition is
    // zero, and the counter below lets the caller say so in a note.
    for (int k = 0; k < 2; ++k) out.pattern.phase[k] += r.reference[k];
    if (r.linked_patterns) ++*r.linked_patterns;
  }
  out.blend = effect_blend_code(blend);
  out.opacity = opacity;
  return out;
}

Result<EffectPatternOverlayWire> read_pattern_overlay(const Reader& r, DescriptorItems items) {
  return read_pattern_with_link(r, items, "Algn");
}

Result<std::variant<EffectInnerGlowWire, std::string>> read_inner_glow(const Reader& r, DescriptorItems items) {
  if (undrawable_glow(r, items)) return std::string("a gradient inner glow");
  EffectInnerGlowWire g;
  // The source is optional, and without it the default of the struct stands, as it does for
  // "SrcE". A value other than the two known ones is an error and not a guess.
  auto source = descriptor_optional_field(r.d, items, "glwS");
  if (!source) return Fail(source.error());
  if (*source) {
    if ((*source)->type != DescriptorType::Enum || (*source)->type_id != "IGSr")
      return Fail(std::string("Action Descriptor field glwS is not an IGSr enum"));
    if ((*source)->text == "SrcC") g.source = 1;
    else if ((*source)->text != "SrcE") return Fail(fmt::format("the inner glow has unsupported source {}", (*source)->text));
  }
  TRY(color, read_glow_paint(r, items, g.gradient));
  g.color = color;
  TRY(blend, r.blend(items));
  TRY(opacity, r.percent(items, "Opct", 1));
  TRY(choke, r.percent(items, "Ckmt", 0));
  TRY(size, r.pixels(items, "blur", 0));
  g.blend = effect_blend_code(blend);
  g.opacity = opacity;
  g.choke = choke;
  g.size = size;
  read_glow_shape(r, items, g);
  return g;
}

// How far Photoshop moved a gradient's centre from the middle of its box (dragged in its
// dialog), in percent of the box's width and height: none when it says nothing. Photoshop's
// dialog stops at +/-1000 percent, so a larger value is held there (and a non-number is no
// move) rather than losing the layer's effects over one field.
Result<std::array<float, 2>> read_gradient_offset(const Reader& r, DescriptorItems items) {
  // Starts at no move, so a missing "Ofst", or one of its parts missing, means 0 on that axis. A
  // value of 1500 percent comes out as 1000.
  std::array<float, 2> offset{};
  auto field = descriptor_optional_field(r.d, items, "Ofst");
  if (!field) return Fail(field.error());
  if (!*field) return offset;
  if ((*field)->type != DescriptorType::Object) return Fail(std::string("Action Descriptor field Ofst is not an object"));
  for (int k = 0; k < 2; ++k) {
    TRY(v, r.number((*field)->children, k == 0 ? "Hrzn" : "Vrtc"));
    const float percent = v.value_or(0.0f);
    offset[std::size_t(k)] = std::isfinite(percent) ? std::clamp(percent, -1000.0f, 1000.0f) : 0.0f;
  }
  return offset;
}

// A stroke, a gradient or pattern stroke, or the name of one this program cannot draw.
Result<std::variant<EffectStroke, PsdGradientStroke, std::string>> read_stroke(const Reader& r, DescriptorItems items) {
  // The fill type decides the result: a solid stroke, a gradient or pattern stroke to be drawn
  // apart, or a name. It is required, and a type other than these three is an error.
  TRY(fill, r.enumeration(items, "PntT", "FrFl"));
  // A gradient or pattern stroke whose settings do not all read is named, as before it could
  // be drawn.
  if (fill == "GrFl" || fill == "Ptrn") {
    const bool patterned = fill == "Ptrn";
    // The settings are read in a lambda so that TRY returns from the lambda and not from
    // read_stroke. Whatever fails inside, even with an empty message, becomes the stroke's name
    // below, and the other effects of the layer survive.
    const auto graded = [&]() -> Result<PsdGradientStroke> {
      TRY(style, r.enumeration(items, "Styl", "FStl"));
      // The position starts at the default for an outside stroke; 1 is inside and 2 is centred,
      // the order of the exporter's kPositions.
      EffectStroke s;
      if (style == "InsF") s.position = 1;
      else if (style == "CtrF") s.position = 2;
      else if (style != "OutF") return Fail(std::string());
      TRY(blend, r.blend(items));
      TRY(opacity, r.percent(items, "Opct", 1));
      TRY(size, r.pixels(items, "Sz  ", 1));
      s.blend_mode = blend;
      s.opacity = opacity;
      s.size = size;
      if (patterned) {
        // A pattern stroke says "Lnkd" where a pattern overlay says "Algn".
        TRY(pattern, read_pattern_with_link(r, items, "Lnkd"));
        // The pattern was read from the same items as the stroke, so it picked up the stroke's own
        // opacity and blend mode. They are reset to full and Normal, or a stroke at 50 percent
        // could have its opacity applied twice.
        pattern.opacity = 1;
        pattern.blend = 0;
        return PsdGradientStroke{s, {}, std::move(pattern)};
      }
      TRY(gradient, read_gradient_overlay(r, items));
      TRY(offset, read_gradient_offset(r, items));
      // Reset for the same reason as the pattern's: the stroke `s` already carries both settings.
      gradient.opacity = 1;
      gradient.blend = 0;
      return PsdGradientStroke{s, std::move(gradient), std::nullopt, offset};
    }();
    if (!graded) return std::string(patterned ? "a pattern stroke" : "a gradient stroke");
    return *graded;
  }
  // Unlike the graded strokes above, a solid stroke with a bad setting is an error and not a name,
  // so it costs the layer its whole stack.
  if (fill != "SClr") return Fail(fmt::format("the stroke has unsupported fill type {}", fill));
  TRY(style, r.enumeration(items, "Styl", "FStl"));
  EffectStroke s;
  if (style == "InsF") s.position = 1;
  else if (style == "CtrF") s.position = 2;
  else if (style != "OutF") return Fail(fmt::format("the stroke has unsupported position {}", style));
  TRY(color, r.color_field(items));
  TRY(blend, r.blend(items));
  TRY(opacity, r.percent(items, "Opct", 1));
  // A stroke without a size is 1 pixel wide, while the blur sizes of shadows and glows default to
  // 0.
  TRY(size, r.pixels(items, "Sz  ", 1));
  s.color = color;
  s.blend_mode = blend;
  s.opacity = opacity;
  s.size = size;
  return s;
}

// The highlight and the shadow of a bevel differ in their three keys alone. The opacity defaults
// to a half here, and to full in most other effects.
Result<EffectBevelShadeWire> read_bevel_shade(const Reader& r, DescriptorItems items, std::string_view blend_key,
                                             std::string_view color_key, std::string_view opacity_key) {
  TRY(blend, r.blend(items, blend_key));
  TRY(color, r.color_field(items, color_key));
  TRY(opacity, r.percent(items, opacity_key, 0.5f));
  return EffectBevelShadeWire{color, effect_blend_code(blend), opacity};
}

// A satin, its fields defaulting as Photoshop's dialog starts them; its contour is its
// "mapping shape", the straight line when it has none.
Result<EffectSatin> read_satin_fields(const Reader& r, DescriptorItems items) {
  // Any failure in here is turned into the name "satin" by read_satin, so the strict checks cost
  // the layer no other effect.
  EffectSatin s;
  TRY(color, r.color_field(items));
  TRY(blend, r.blend(items));
  TRY(opacity, r.percent(items, "Opct", 0.5f));
  TRY(angle, r.angle(items, "lagl", 19));
  TRY(distance, r.pixels(items, "Dstn", 11));
  TRY(size, r.pixels(items, "blur", 14));
  TRY(invert, r.boolean(items, "Invr", true));
  TRY(contour, read_contour(r, items, "MpgS"));
  s.color = color;
  s.blend_mode = blend;
  s.opacity = opacity;
  s.angle = angle;
  s.distance = distance;
  s.size = size;
  s.invert = invert;
  // A satin holds a full table whether the file bends it or not: without a contour entry k is k,
  // so code that uses the table needs no special case.
  if (contour) s.contour = *contour;
  else
    for (std::size_t k = 0; k < 256; ++k) s.contour[k] = static_cast<std::uint8_t>(k);
  return s;
}

// A satin whose settings do not all read is named, as before satins could be drawn.
Result<std::variant<EffectSatin, std::string>> read_satin(const Reader& r, DescriptorItems items) {
  // The message is dropped on purpose: the stack's note lists what could not be drawn by name,
  // without the reason.
  auto s = read_satin_fields(r, items);
  if (!s) return std::string("satin");
  return *s;
}

Result<std::variant<EffectBevelWire, std::string>> read_bevel(const Reader& r, DescriptorItems items) {
  // The style comes first, since a stroke emboss is returned as a name before its other settings
  // can raise an error. "InrB" needs no branch of its own, as it is the default of the struct.
  TRY(style, r.enumeration(items, "bvlS", "BESl"));
  EffectBevelWire b;
  if (style == "OtrB") b.style = kBevelOuter;
  else if (style == "Embs") b.style = kBevelEmboss;
  else if (style == "PlEb") b.style = kBevelPillow;
  else if (style == "strokeEmboss") return std::string("a stroke emboss");
  else if (style != "InrB") return Fail(fmt::format("the bevel has unsupported style {}", style));
  TRY(angle, r.light_angle(items, 120));
  TRY(altitude_opt, r.light_altitude(items));
  // The range is tested on the value finally chosen, so an altitude from the document's global
  // light has to be within 0..90 too, and so does the default of 30.
  const float altitude = altitude_opt.value_or(30.0f);
  if (!(altitude >= 0.0f && altitude <= 90.0f))
    return Fail(fmt::format("Action Descriptor field Lald is {} degrees, outside 0..=90", altitude));
  TRY(depth_opt, r.number(items, "srgR"));
  // The depth is kept as a fraction, 250 percent as 2.5. A missing item gives 1.0, which passes
  // the test below, so the message there reads `depth_opt` just when it holds a value.
  const float depth = depth_opt ? *depth_opt / 100.0f : 1.0f;
  if (!(depth >= 0.01f && depth <= 10.0f))
    return Fail(fmt::format("Action Descriptor field srgR is {} percent, outside 1..=1000", *depth_opt));
  // Anything but the two chisels, also a technique field of another form, bevels smoothly, as
  // every bevel was drawn before the chisels were read: the layer keeps its other effects.
  const auto technique = r.optional_enumeration(items, "bvlT", "bvlT");
  // `cut` looks into the string inside `technique` and is valid as long as that variable lives. An
  // error in the item gives an empty view, which matches neither chisel.
  const std::string_view cut = technique && *technique ? std::string_view(**technique) : std::string_view();
  if (cut == "PrBL") b.technique = kBevelChiselHard;
  else if (cut == "Slmt") b.technique = kBevelChiselSoft;
  // A missing direction keeps the default, as "In  " does. In contrast to the technique, an
  // unknown value is an error, since it would swap light and shade.
  TRY(direction, r.optional_enumeration(items, "bvlD", "BESs"));
  if (direction && *direction == "Out ") b.up = false;
  else if (direction && *direction != "In  ") return Fail(fmt::format("the bevel has unsupported direction {}", *direction));
  TRY(size, r.pixels(items, "blur", 5));
  TRY(soften, r.pixels(items, "Sftn", 0));
  TRY(highlight, read_bevel_shade(r, items, "hglM", "hglC", "hglO"));
  TRY(shadow, read_bevel_shade(r, items, "sdwM", "sdwC", "sdwO"));
  b.angle = angle;
  b.altitude = altitude;
  b.depth = depth;
  b.size = size;
  b.soften = soften;
  b.highlight = highlight;
  b.shadow = shadow;
  return b;
}

// Colour and opacity stops merged onto one list of positions, colours and opacities
// interpolated between their neighbours: straight, or eased through the stops around them by
// the gradient's smoothness (0..1), as Photoshop eases them. The stops mix straight where the
// effect is drawn, so an eased gradient takes as many stops between the controls as an effect
// holds. Midpoints follow `psd_midpoint_stop`.
template <typename T>
struct GradientControl {
  // The position leads the struct because resolve_stops sorts and searches by it; the value is a
  // colour or an opacity, and both kinds of list go through the same code.
  float first;  // position 0..1
  T second;
  float midpoint = 0.5f;  // between the stop before and this one
};

// Needs at least two colour stops, which the caller has checked; the opacity list may be empty,
// meaning opaque throughout. One opacity stop works as well: a position is then either at or
// before it or after it, so the pair search is not reached.
std::vector<EffectGradientStopWire> resolve_stops(std::vector<GradientControl<Rgb8>> colors,
                                                  std::vector<GradientControl<float>> opacities, float smooth,
                                                  PsdStopMixing mixing) {
  const auto by_position = [](const auto& a, const auto& b) { return a.first < b.first; };
  // A stable sort keeps stops at the same position in the order of the file, so the two sides of a
  // hard edge are not swapped.
  std::ranges::stable_sort(colors, by_position);
  std::ranges::stable_sort(opacities, by_position);
  std::vector<float> positions;
  const auto add_controls = [&](const auto& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      positions.push_back(list[i].first);
      // A midpoint away from the middle bends the mix, so it gets a stop of its own: between stops
      // at 0 and 1, a midpoint of 0.25 adds a position at 0.25. One at a half adds nothing, since
      // a straight mix passes through it anyway.
      if (i > 0 && std::abs(list[psd_midpoint_stop(i - 1)].midpoint - 0.5f) > 1e-6f)
        positions.push_back(list[i - 1].first + list[psd_midpoint_stop(i - 1)].midpoint * (list[i].first - list[i - 1].first));
    }
  };
  add_controls(colors);
  add_controls(opacities);
  // After this the list holds the positions of both kinds mixed; which list a position came from
  // no longer matters, as colour and opacity are both worked out at each one.
  std::ranges::sort(positions);
  std::vector<float> kept;
  // Positions closer than 0.0001 become one, so a colour and an opacity stop at the same place, or
  // a hair apart through rounding, give a single stop.
  for (const float t : positions)
    if (kept.empty() || t - kept.back() >= 0.0001f) kept.push_back(t);
  // A straight mix of stored values needs no further stops, but easing or another mixing space has
  // to be approximated. A list that is already full is left as it is.
  if ((smooth > 0.0f || mixing != PsdStopMixing::Stored) && kept.size() >= 2 && kept.size() < kEffectGradientStopsMax) {
    // The division rounds down, so the limit is not passed: 4 stops have 3 gaps and 12 free
    // places, thus 4 more per gap and 16 in all, while 5 stops get 2 more per gap and end at 13.
    const std::size_t gaps = kept.size() - 1, extra = (kEffectGradientStopsMax - kept.size()) / gaps;
    std::vector<float> dense;
    for (std::size_t i = 0; i < gaps; ++i)
      for (std::size_t k = 0; k <= extra; ++k)
        dense.push_back(kept[i] + (kept[i + 1] - kept[i]) * float(k) / float(extra + 1));
    // The loop writes the start of each gap and the places inside it, so the last control has to
    // be added by itself.
    dense.push_back(kept.back());
    kept = std::move(dense);
  }
  // The enclosing pair and the fraction between them, moved so that the midpoint falls at a
  // half; each channel's value eased there through its neighbours.
  const auto enclose = [](const auto& list, float t) {
    // The first pair that encloses the position is taken. Where two stops share a position the
    // fraction is set to 0, which avoids a division by zero.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      const float a = list[i].first, b = list[i + 1].first;
      if (!(a <= t && t <= b)) continue;
      const double f = a < b ? double(t - a) / (b - a) : 0.0;
      return std::pair{i, psd_through_midpoint(f, list[psd_midpoint_stop(i)].midpoint)};
    }
    // Reached if no pair encloses the position; it needs two entries in the list to form the
    // index, which the callers' end tests ensure.
    return std::pair{list.size() - 2, 0.0};
  };
  // Smoothing looks at the stops beyond the enclosing pair, so the positions and one channel of
  // the whole list are handed over. With a smoothness of 0 the same call serves the straight mix.
  const auto eased = [smooth](const auto& list, std::size_t i, double f, const auto& channel) {
    std::vector<float> at;
    std::vector<double> value;
    for (const auto& s : list) {
      at.push_back(s.first);
      value.push_back(channel(s.second));
    }
    return psd_smooth_between(at, value, i, f, smooth);
  };
  std::vector<EffectGradientStopWire> out;
  for (const float t : kept) {
    EffectGradientStopWire s;
    s.position = t;
    // Positions at or outside the first and last colour stop take that stop's colour unmixed. This
    // matters where the opacity stops reach further than the colours: with colours from 0.2 to 0.8
    // and an opacity stop at 0, the stop at 0 gets the first colour.
    if (t <= colors.front().first) {
      s.color = colors.front().second;
    } else if (t >= colors.back().first) {
      s.color = colors.back().second;
    } else {
      const auto [i, f] = enclose(colors, t);
      std::array<double, 3> v{};
      // Each channel is mixed in the space that `mixing` names and taken back to bytes once all
      // three are done, since a conversion may need them together.
      for (std::size_t k = 0; k < 3; ++k)
        v[k] = eased(colors, i, f, [&](const Rgb8& c) { return psd_stop_value({c[0], c[1], c[2]}, mixing)[k]; });
      const auto bytes = psd_stop_bytes(v, mixing);
      s.color = Rgb8{bytes[0], bytes[1], bytes[2]};
    }
    if (opacities.empty()) {
      s.opacity = 1;
    } else if (t <= opacities.front().first) {
      s.opacity = opacities.front().second;
    } else if (t >= opacities.back().first) {
      s.opacity = opacities.back().second;
    } else {
      const auto [i, f] = enclose(opacities, t);
      s.opacity = float(eased(opacities, i, f, [](float o) { return double(o); }));
    }
    // Easing through neighbours can carry a value past its ends, so the opacity is held within
    // 0..1.
    s.opacity = std::clamp(s.opacity, 0.0f, 1.0f);
    out.push_back(s);
  }
  return out;
}

// Also reads the gradients of glows and strokes, which store the same items. Those callers turn an
// error into a name, while for a gradient overlay it ends the stack, so a stricter test here acts
// on all three in different ways.
Result<EffectGradientOverlayWire> read_gradient_overlay(const Reader& r, DescriptorItems items) {
  static constexpr std::array<std::string_view, 5> kShapes{"Lnr ", "Rdl ", "Rflc", "Angl", "Dmnd"};
  EffectGradientOverlayWire g;
  TRY(angle, r.angle(items, "Angl", 90));
  TRY(shape, r.optional_enumeration(items, "Type", "GrdT"));
  if (shape) {
    // The place in kShapes becomes the stored number, "Rflc" giving 2. The exporter has the same
    // list, and the two must keep the same order.
    const auto at = std::ranges::find(kShapes, *shape);
    if (at == kShapes.end()) return Fail(fmt::format("the gradient overlay has unsupported shape {}", *shape));
    g.shape = static_cast<std::uint8_t>(at - kShapes.begin());
  }
  TRY(scale_opt, r.number(items, "Scl "));
  // 150 percent becomes 1.5. A missing scale gives 1.0, which lies in the range, so the message
  // below reads `scale_opt` just when it holds a value.
  const float scale = scale_opt ? *scale_opt / 100.0f : 1.0f;
  if (!(scale >= 0.1f && scale <= 1.5f))
    return Fail(fmt::format("Action Descriptor field Scl is {} percent, outside 10..=150", *scale_opt));
  auto grad = descriptor_object_field(r.d, items, "Grad");
  if (!grad) return Fail(grad.error());
  if ((*grad)->text != "Grdn") return Fail(fmt::format("the gradient overlay's Grad is a {} object, not Grdn", (*grad)->text));
  const DescriptorItems inside = (*grad)->children;
  auto clrs = descriptor_field(r.d, inside, "Clrs");
  if (!clrs) return Fail(clrs.error());
  if ((*clrs)->type != DescriptorType::List) return Fail(std::string("the gradient's Clrs is not a list"));
  std::vector<GradientControl<Rgb8>> colors;
  for (const std::uint32_t i : (*clrs)->children) {
    const DescriptorValue& stop = r.d.nodes[i];
    if (stop.type != DescriptorType::Object) return Fail(std::string("a gradient color stop is not an object"));
    TRY(at, r.stop_location(stop));
    TRY(color, r.color_field(stop.children));
    TRY(midpoint, r.stop_midpoint(stop));
    colors.push_back({at, color, midpoint});
  }
  auto trns = descriptor_optional_field(r.d, inside, "Trns");
  if (!trns) return Fail(trns.error());
  std::vector<GradientControl<float>> opacities;
  // A gradient without a "Trns" list is opaque: the empty list reaches resolve_stops, which gives
  // each stop an opacity of 1.
  if (*trns) {
    if ((*trns)->type != DescriptorType::List) return Fail(std::string("the gradient's Trns is not a list"));
    for (const std::uint32_t i : (*trns)->children) {
      const DescriptorValue& stop = r.d.nodes[i];
      if (stop.type != DescriptorType::Object) return Fail(std::string("a gradient opacity stop is not an object"));
      TRY(at, r.stop_location(stop));
      TRY(opacity, r.percent(stop.children, "Opct", 1));
      TRY(midpoint, r.stop_midpoint(stop));
      opacities.push_back({at, opacity, midpoint});
    }
  }
  // Two stops are a precondition of resolve_stops, so this test has to stand before the call.
  if (colors.size() < 2)
    return Fail(fmt::format("the gradient overlay has {} color stops; at least two are needed", colors.size()));
  // Smoothness, 0 (straight between the stops) to 4096; a gradient without it is straight.
  TRY(smoothness, r.number(inside, "Intr"));
  if (smoothness && !(*smoothness >= 0.0f && *smoothness <= 4096.0f))
    return Fail(fmt::format("the gradient overlay's smoothness {} is outside 0..=4096", *smoothness));
  auto method = psd_gradient_method(r.d, items);
  if (!method) return Fail(method.error());
  // A 32-bit document mixes a classic gradient in linear light, as it mixes its fills'.
  const PsdStopMixing mixing =
      *method == PsdStopMixing::Stored && r.linear_rgb ? PsdStopMixing::Linear : *method;
  // The smoothness becomes a fraction, 2048 a half. The stops that come out already contain
  // midpoints and easing, so whoever draws them can mix straight from one to the next.
  g.stops = resolve_stops(std::move(colors), std::move(opacities), smoothness.value_or(0.0f) / 4096.0f, mixing);
  // resolve_stops fills up to the limit but does not cut a longer list, so a gradient with 17
  // distinct positions is refused here rather than losing stops in silence.
  if (g.stops.size() > kEffectGradientStopsMax)
    return Fail(fmt::format("the gradient overlay resolves to {} stops; Quoril keeps at most {}", g.stops.size(),
                            kEffectGradientStopsMax));
  TRY(reverse, r.boolean(items, "Rvrs", false));
  TRY(blend, r.blend(items));
  TRY(opacity, r.percent(items, "Opct", 1));
  // Aligned with the layer unless the file says otherwise; the exporter writes the same flag back
  // under "Algn".
  TRY(align, r.boolean(items, "Algn", true));
  g.angle = angle;
  g.scale = scale;
  g.reverse = reverse;
  g.blend = effect_blend_code(blend);
  g.opacity = opacity;
  g.align = align;
  return g;
}

// The item lists of the enabled entries of one kind: the singular entry, then the list's.
Result<std::vector<DescriptorItems>> enabled_entries(const Reader& r, DescriptorItems root, std::string_view singular,
                                                     std::string_view list_key, std::string_view kind) {
  // The spans point into the descriptor's nodes and copy nothing, so they are good as long as the
  // descriptor that the Reader refers to.
  std::vector<DescriptorItems> out;
  const auto enabled = [&](const DescriptorValue& entry) -> Result<bool> {
    // "enab" is required: an entry without it is an error, since there would be no telling whether
    // it should be drawn.
    auto v = descriptor_field(r.d, entry.children, "enab");
    if (!v) return Fail(v.error());
    if ((*v)->type != DescriptorType::Bool) return Fail(std::string("Action Descriptor field enab is not a Boolean"));
    return (*v)->flag;
  };
  const auto add = [&](const DescriptorValue& entry) -> Result<void> {
    // The limit is checked on adding, so it covers the singular entry and the list in one count,
    // and the eleventh enabled entry is refused.
    if (out.size() >= kEffectEntriesPerKind)
      return Fail(fmt::format("the effects block has more than {} enabled {} entries", kEffectEntriesPerKind, kind));
    out.push_back(entry.children);
    return {};
  };
  // The singular entry comes first in the result, and if a list stands beside it, that list's
  // enabled entries follow. A disabled entry is checked for its flag and otherwise not read.
  auto one = descriptor_optional_field(r.d, root, singular);
  if (!one) return Fail(one.error());
  if (*one) {
    if ((*one)->type != DescriptorType::Object) return Fail(fmt::format("the singular {} entry is not an object", kind));
    auto on = enabled(**one);
    if (!on) return Fail(fmt::format("the singular {} entry is malformed: {}", kind, on.error()));
    if (*on)
      if (auto a = add(**one); !a) return Fail(a.error());
  }
  auto list = descriptor_optional_field(r.d, root, list_key);
  if (!list) return Fail(list.error());
  if (!*list) return out;
  if ((*list)->type != DescriptorType::List) return Fail(fmt::format("the {} list is not a list", kind));
  std::size_t number = 0;
  for (const std::uint32_t i : (*list)->children) {
    // Counts all entries of the list, disabled ones too, so the number in a message is the place
    // in the file. The number in collect's message counts enabled entries instead.
    ++number;
    const DescriptorValue& entry = r.d.nodes[i];
    if (entry.type != DescriptorType::Object) return Fail(fmt::format("{} list entry {} is not an object", kind, number));
    auto on = enabled(entry);
    if (!on) return Fail(fmt::format("{} list entry {} is malformed: {}", kind, number, on.error()));
    if (*on)
      if (auto a = add(entry); !a) return Fail(a.error());
  }
  return out;
}

// Every enabled entry of a kind read with `read`, in order.
template <typename Read>
auto collect(const Reader& r, DescriptorItems root, std::string_view singular, std::string_view list_key,
             std::string_view kind, Read read) -> Result<std::vector<typename decltype(read(r, root))::value_type>> {
  using Entry = typename decltype(read(r, root))::value_type;
  // Entry i of the result belongs to the i-th enabled entry, and a failure returns instead of
  // skipping. Two runs over the same keys with different readers therefore line up by index, which
  // the code for knock-out, contours and gradient offsets depends on.
  TRY(entries, enabled_entries(r, root, singular, list_key, kind));
  std::vector<Entry> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto e = read(r, entries[i]);
    if (!e) return Fail(fmt::format("enabled {} {} is malformed: {}", kind, i + 1, e.error()));
    out.push_back(std::move(*e));
  }
  return out;
}

// Each name is listed once, so three shadows with the same trouble give one phrase in the note.
void note_undrawable(LayerEffects& fx, std::string name) {
  if (std::ranges::find(fx.unsupported_effects, name) == fx.unsupported_effects.end())
    fx.unsupported_effects.push_back(std::move(name));
}

// Makes "a", "a and b" or "a, b and c". The list must not be empty, as its last name is read
// without a test; the caller checks that before.
std::string joined_names(const std::vector<std::string>& names) {
  if (names.size() == 1) return names[0];
  std::string head;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) head += (i ? ", " : "") + names[i];
  return fmt::format("{} and {}", head, names.back());
}

}  // namespace

// Gives an error for a block that does not read, an empty optional for effects switched off or
// none at all, and otherwise the stack. The pointers may be null: an effect meant for a missing
// list is then named as undrawable, and counts meant for `left_out` are dropped. A stack with
// unsupported names is still returned, so the caller must look at that list before treating it as
// complete.
std::expected<std::optional<LayerEffects>, std::string> read_psd_effects_payload(
    std::span<const std::uint8_t> payload, std::vector<PsdGradientStroke>* gradient_strokes, PsdGlobalLight light,
    std::size_t* linked_patterns, std::array<double, 2> reference, PsdEffectsApart* apart, bool linear_rgb,
    PsdEffectsLeftOut* left_out) {
  // The four bytes are needed for the version read, and they keep the subtraction further down
  // from wrapping.
  if (payload.size() < 4) return Fail(std::string("the block ends before its version"));
  const std::uint32_t version = psd_be32(payload.data());
  if (version != 0) return Fail(fmt::format("unsupported layer-effects version {}; expected 0", version));
  auto d = read_versioned_descriptor(payload.subspan(4));
  if (!d) return Fail(d.error());
  // The descriptor starts 4 bytes into the block and has a version word of its own, which
  // `consumed` leaves out. With 100 bytes consumed, q is 104 and the descriptor ends at byte 108
  // of the block.
  const std::size_t q = 4 + d->consumed;
  // Must come before the padding check, which takes a subspan from that end and requires it to lie
  // within the block. The padding is then measured from the start of the block, not of the
  // descriptor.
  if (q > payload.size() - 4) return Fail(std::string("the layer-effects descriptor consumed beyond its block"));
  if (auto bad = descriptor_padding_error(payload, 4 + q)) return Fail("the layer-effects " + *bad);
  if (d->class_id != "null") return Fail(std::string("the layer-effects Action Descriptor has an unexpected root class"));
  // The Reader keeps a reference to `*d`, which therefore must stay in place until the last entry
  // is read.
  const Reader r{*d, light, linked_patterns, reference, linear_rgb};
  const DescriptorItems root = d->items;
  // A missing switch counts as on. With the switch off nothing further is read, so a malformed
  // entry in a hidden stack raises no error.
  TRY(master, r.boolean(root, "masterFXSwitch", true));
  if (!master) return std::optional<LayerEffects>{};

  LayerEffects fx;
  TRY(drops, collect(r, root, "DrSh", "dropShadowMulti", "drop shadow", read_shadow));
  TRY(inners, collect(r, root, "IrSh", "innerShadowMulti", "inner shadow", read_shadow));
  fx.drop_shadows = std::move(drops);
  // "Layer Knocks Out Drop Shadow", on unless the file says otherwise.
  TRY(cut, collect(r, root, "DrSh", "dropShadowMulti", "drop shadow",
                   [](const Reader& reader, DescriptorItems items) { return reader.boolean(items, "layerConceals", true); }));
  // cut[i] and drop_shadows[i] come from the same enabled entry, as both lists were collected
  // under the same keys.
  for (std::size_t i = 0; i < cut.size() && i < fx.drop_shadows.size(); ++i)
    if (!cut[i]) {
      // The shadow itself stays in the stack; the list records by index which ones must show
      // beneath the layer.
      if (apart) apart->uncut_shadows.push_back(i);
      else note_undrawable(fx, "a drop shadow the layer does not knock out");
    }
  fx.inner_shadows = std::move(inners);
  // A shadow's contour reshapes how its cover fades; the live shadows fade straight. A contour
  // that does not read leaves its shadow's shape unknown, not the rest of the stack: the shadow
  // is named as undrawable (none stands for "no table" here).
  for (const bool inner : {false, true}) {
    using Table = std::array<std::uint8_t, 256>;
    // Three states in one value: an empty outer optional for a contour that does not read, an
    // empty inner one for a straight shadow, and a table. The error is turned into a value here
    // because collect would end the whole stack on it.
    const auto shadow_contour = [](const Reader& reader, DescriptorItems items) -> Result<std::optional<std::optional<Table>>> {
      auto contour = read_contour(reader, items);
      if (!contour) return std::optional<std::optional<Table>>{};
      return std::optional<std::optional<Table>>(*contour);
    };
    TRY(contours, inner ? collect(r, root, "IrSh", "innerShadowMulti", "inner shadow", shadow_contour)
                        : collect(r, root, "DrSh", "dropShadowMulti", "drop shadow", shadow_contour));
    for (std::size_t i = 0; i < contours.size(); ++i) {
      // A shadow that did not read has no outer value and falls through to the name below, whether
      // or not `apart` is given.
      if (contours[i] && !*contours[i]) continue;  // straight
      if (apart && contours[i]) apart->contoured_shadows.push_back({inner, i, **contours[i]});
      else note_undrawable(fx, "a shadow shaped by a contour");
    }
  }
  TRY(glows, collect(r, root, "OrGl", "outerGlowMulti", "outer glow", read_outer_glow));
  // The stack has room for one outer glow, so a second enabled one is an error. Inner glows are
  // kept in a list and have no such test.
  if (glows.size() >= 2)
    return Fail(fmt::format("the effects block has {} enabled outer glows; Quoril supports one", glows.size()));
  if (!glows.empty()) {
    if (auto* name = std::get_if<std::string>(&glows[0])) note_undrawable(fx, *name);
    else fx.outer_glow = std::get<EffectGlowWire>(glows[0]);
  }
  // A glow drawn in one colour whose contour does not read comes in fading straight, which is
  // said.
  for (const bool inner : {false, true}) {
    // True for a contour that does not read. A glow that cannot be drawn is passed over, as its
    // name already stands in the list and a second remark would mislead.
    const auto shaped = [](const Reader& reader, DescriptorItems items) -> Result<bool> {
      if (undrawable_glow(reader, items)) return false;
      return !read_contour(reader, items).has_value();
    };
    TRY(contoured, inner ? collect(r, root, "IrGl", "innerGlowMulti", "inner glow", shaped)
                         : collect(r, root, "OrGl", "outerGlowMulti", "outer glow", shaped));
    if (left_out) left_out->contoured_glows += std::size_t(std::ranges::count(contoured, true));
    // Jitter or the Precise technique reshape a glow's fade, which the live glows (softer,
    // without jitter) leave out. A field that does not read counts as set, a range among them.
    const auto reshaped = [](const Reader& reader, DescriptorItems items) -> Result<bool> {
      if (undrawable_glow(reader, items)) return false;
      auto range = reader.percent(items, "Inpr", 0.5f);
      auto jitter = reader.percent(items, "ShdN", 0.0f);
      auto technique = reader.optional_enumeration(items, "GlwT", "BETE");
      // The failure tests stand first, so the values are read just when they exist. Jitter counts
      // above half a percent: a "ShdN" of 1 reads as 0.01 and is reported.
      return !range || !jitter || !technique || *jitter > 0.005f || (*technique && **technique == "PrBL");
    };
    TRY(glow_settings, inner ? collect(r, root, "IrGl", "innerGlowMulti", "inner glow", reshaped)
                             : collect(r, root, "OrGl", "outerGlowMulti", "outer glow", reshaped));
    if (left_out) left_out->glow_settings += std::size_t(std::ranges::count(glow_settings, true));
  }
  TRY(overlays, collect(r, root, "SoFi", "solidFillMulti", "color overlay", read_color_overlay));
  fx.color_overlays = std::move(overlays);
  TRY(strokes, collect(r, root, "FrFX", "frameFXMulti", "stroke", read_stroke));
  // Counts effects that leave through side lists, so that a layer with nothing but such effects is
  // not taken for an empty one at the end.
  std::size_t drawn_apart = 0;
  for (auto& s : strokes) {
    if (auto* name = std::get_if<std::string>(&s)) note_undrawable(fx, *name);
    else if (auto* graded = std::get_if<PsdGradientStroke>(&s)) {
      // The name is chosen by whether the stroke holds a pattern, the same two phrases read_stroke
      // uses, so a stroke that does not read and one with no list to go to merge into one entry.
      if (!gradient_strokes) note_undrawable(fx, graded->pattern ? "a pattern stroke" : "a gradient stroke");
      else gradient_strokes->push_back(std::move(*graded)), ++drawn_apart;
    } else {
      fx.strokes.push_back(std::get<EffectStroke>(s));
    }
  }
  TRY(inner_glows, collect(r, root, "IrGl", "innerGlowMulti", "inner glow", read_inner_glow));
  for (auto& g : inner_glows) {
    // The variant holds either the name or the glow, so the glow is fetched just after the name
    // has been ruled out.
    if (auto* name = std::get_if<std::string>(&g)) note_undrawable(fx, *name);
    else fx.inner_glows.push_back(std::get<EffectInnerGlowWire>(g));
  }
  TRY(gradients, collect(r, root, "GrFl", "gradientFillMulti", "gradient overlay", read_gradient_overlay));
  fx.gradient_overlays = std::move(gradients);
  TRY(offsets, collect(r, root, "GrFl", "gradientFillMulti", "gradient overlay", read_gradient_offset));
  // The offsets line up with the overlays by index, and two zeros mean that the gradient sits in
  // its centre. The stack has no field for a move, so it travels beside it.
  for (std::size_t i = 0; i < offsets.size() && i < fx.gradient_overlays.size(); ++i)
    if (offsets[i] != std::array<float, 2>{}) {
      if (apart) apart->moved_gradients.push_back({i, offsets[i]});
      else note_undrawable(fx, "a gradient overlay moved from its centre");
    }
  TRY(bevels, collect(r, root, "ebbl", "bevelEmbossMulti", "bevel", read_bevel));
  // The test is on the enabled entries, before it is known whether they can be drawn, so a stroke
  // emboss beside an inner bevel is also refused.
  if (bevels.size() >= 2)
    return Fail(fmt::format("the effects block has {} enabled bevels; Quoril supports one", bevels.size()));
  if (!bevels.empty()) {
    if (auto* name = std::get_if<std::string>(&bevels[0])) note_undrawable(fx, *name);
    else fx.bevel = std::get<EffectBevelWire>(bevels[0]);
  }
  // A gloss contour, a contour on the bevel's own slope or a texture reshape its light and
  // shade; the canvas's bevel shades its plain slope. One that does not read counts as set.
  const auto bevel_extras = [](const Reader& reader, DescriptorItems items) -> Result<bool> {
    // The three items are read without TRY, because a failure has to come out as true and not as
    // an error of the stack.
    auto gloss = read_contour(reader, items, "TrnS");
    auto shaped = reader.boolean(items, "useShape", false);
    auto textured = reader.boolean(items, "useTexture", false);
    return !gloss || gloss->has_value() || !shaped || *shaped || !textured || *textured;
  };
  TRY(extras, collect(r, root, "ebbl", "bevelEmbossMulti", "bevel", bevel_extras));
  // At most one enabled bevel gets this far, so the first entry of `extras` is the one in the
  // stack. A bevel that was merely named needs no remark on its options.
  if (left_out && fx.bevel && !extras.empty() && extras[0]) left_out->bevel_options = true;
  TRY(satins, collect(r, root, "ChFX", "chromeFXMulti", "satin", read_satin));
  for (auto& satin : satins) {
    // The stack has no field for a satin, so even one that reads is named when there is no side
    // list for it.
    if (!apart || std::holds_alternative<std::string>(satin)) note_undrawable(fx, "satin");
    else apart->satins.push_back(std::get<EffectSatin>(satin));
  }
  TRY(patterns, collect(r, root, "patternFill", "patternFillMulti", "pattern overlay", read_pattern_overlay));
  fx.pattern_overlays = std::move(patterns);
  if (apart) drawn_apart += apart->satins.size();
  // Names alone are reason enough to return a stack, since the caller builds its note from them.
  // The satins are added in just above because a layer with a satin alone would otherwise come out
  // as having no effects, and the satin would be lost.
  if (layer_effects_empty(fx) && fx.unsupported_effects.empty() && drawn_apart == 0) return std::optional<LayerEffects>{};
  return std::optional<LayerEffects>(std::move(fx));
}

#undef TRY

// The layer's effects, or nothing when it has none, has them switched off or they do not read; of
// these, just the last leaves a note. Notes for the user are appended, and `copies` carries the
// memory used by pattern tiles from one layer to the next.
std::optional<LayerEffects> read_psd_layer_effects(const std::vector<PsdLayerBlock>& blocks, std::string_view layer_name,
                                                   std::vector<std::string>& notes, const PsdPatternStore* patterns,
                                                   PsdPatternCopies* copies,
                                                   std::vector<PsdGradientStroke>* gradient_strokes,
                                                   PsdGlobalLight light, PsdEffectsApart* apart, bool linear_rgb) {
  // The first block found in this order is the one read. If it fails, the next is not tried in its
  // place.
  auto payload = find_layer_block(blocks, "lmfx");
  if (!payload) payload = find_layer_block(blocks, "lfx2");
  if (!payload) payload = find_layer_block(blocks, "lrFX");
  if (!payload) return std::nullopt;
  // Results are gathered in locals and handed over near the end, so on the early return for a
  // block that does not read the caller's lists are left as they were.
  std::vector<PsdGradientStroke> graded;
  std::size_t linked = 0;
  const auto point = find_layer_block(blocks, "fxrp");
  const auto at = point ? psd_reference_point(*point) : std::nullopt;
  const bool referenced = at.has_value();
  const std::array<double, 2> reference = at.value_or(std::array<double, 2>{});
  PsdEffectsApart drawn;
  PsdEffectsLeftOut left_out;
  // Null is passed on where the caller gave no list, which makes the parser name those effects as
  // undrawable instead of returning them where no one would collect them.
  auto fx = read_psd_effects_payload(*payload, gradient_strokes ? &graded : nullptr, light, &linked, reference,
                                     apart ? &drawn : nullptr, linear_rgb, &left_out);
  if (!fx) {
    notes.push_back(fmt::format("The layer \"{}\" has layer effects Quoril could not read ({}), so they are not in this "
                                "document.",
                                layer_name, fx.error()));
    return std::nullopt;
  }
  // Each pattern overlay takes a copy of its tile, within the import's copy budget; one the
  // file does not hold, or one past the budget, cannot be drawn, and the note says which.
  if (*fx) {
    enum class Tile { Taken, Unusable, OverBudget };
    const auto take_tile = [&](PatternFillData& pattern) {
      // The lookup runs just when there is a store, and the test below asks for the store first,
      // so the default iterator is not dereferenced.
      const auto held = patterns ? patterns->find(pattern.pattern_id) : PsdPatternStore::const_iterator{};
      // A tile must be 1 to 8192 pixels on a side and hold 4 bytes per pixel: one of 64 by 64
      // needs exactly 16384 bytes. Whoever draws the tile can then index it by width and height.
      const bool usable = patterns && held != patterns->end() && held->second.width >= 1 &&
                          held->second.width <= 8192 && held->second.height >= 1 && held->second.height <= 8192 &&
                          held->second.rgba.size() == std::size_t{held->second.width} * held->second.height * 4;
      if (!usable) return Tile::Unusable;
      const std::uint64_t size = held->second.rgba.size();
      // Compares with what is left of the budget instead of adding up, so the sum cannot overflow;
      // the inner minimum keeps the subtraction from going below zero. With 100 bytes left, a tile
      // of 200 is refused.
      if (copies && size > kPsdPatternCopiesMax - std::min(copies->held, kPsdPatternCopiesMax)) return Tile::OverBudget;
      // Charged once the tile is sure to be copied, so a refused one takes nothing from later
      // layers. Two overlays with the same pattern are charged twice, as each holds its own
      // pixels.
      if (copies) copies->held += size;
      pattern.width = held->second.width;
      pattern.height = held->second.height;
      pattern.pixels = held->second.rgba;
      // A name stored with the effect is kept, and the store's name fills in when there is none.
      if (pattern.name.empty()) pattern.name = held->second.name;
      return Tile::Taken;
    };
    // `left` has one flag per Tile value, so a layer gets each reason once however many overlays
    // were dropped for it. The flag for Taken is not set.
    const auto name_left_out = [&](std::array<bool, 3> left, const char* what) {
      if (left[std::size_t(Tile::Unusable)]) note_undrawable(**fx, fmt::format("{} whose pattern is not usable from this file", what));
      if (left[std::size_t(Tile::OverBudget)])
        note_undrawable(**fx, fmt::format("{} whose pattern needs a copy beyond the PSD import memory limit", what));
    };
    auto& overlays = (*fx)->pattern_overlays;
    std::array<bool, 3> left{};
    for (auto it = overlays.begin(); it != overlays.end();) {
      const Tile took = take_tile(it->pattern);
      if (took == Tile::Taken) {
        ++it;
      } else {
        left[std::size_t(took)] = true;
        // erase returns the entry after the one removed, so the iterator moves on here without the
        // increment of the other branch.
        it = overlays.erase(it);
      }
    }
    name_left_out(left, "a pattern overlay");
    left = {};
    for (auto it = graded.begin(); it != graded.end();) {
      // A gradient stroke has no tile to find and counts as taken, which leaves it in the list.
      const Tile took = it->pattern ? take_tile(it->pattern->pattern) : Tile::Taken;
      if (took == Tile::Taken) {
        ++it;
      } else {
        left[std::size_t(took)] = true;
        it = graded.erase(it);
      }
    }
    name_left_out(left, "a pattern stroke");
    // Written when the position was asked for and the file gave no reference point. If no overlay
    // survived the search for tiles there is nothing shifted to report.
    if (linked > 0 && !overlays.empty() && !referenced)
      notes.push_back(fmt::format("\"{}\" has a pattern overlay linked with the layer. Photoshop lays such a pattern "
                                  "from the layer's own position; Quoril lays it from the top-left corner of the "
                                  "canvas, so the pattern can sit shifted from where Photoshop shows it.",
                                  layer_name));
  }
  // From here on the block has been read, so the side lists replace whatever the caller's
  // variables held, also when the stack itself is empty.
  if (gradient_strokes) *gradient_strokes = std::move(graded);
  if (apart) *apart = std::move(drawn);
  // The canvas's live bevel is a smooth inner or outer one; the embosses and the chiselled
  // bevels are drawn with the layer's other effects as fixed layers, shaded as Photoshop
  // shapes them.
  if (*fx && (*fx)->bevel && ((*fx)->bevel->style >= kBevelEmboss || (*fx)->bevel->technique != kBevelSmooth)) {
    const EffectBevelWire& b = *(*fx)->bevel;
    static constexpr std::array<const char*, 4> kStyles{"an inner bevel", "an outer bevel", "an emboss", "a pillow emboss"};
    const char* cut = b.technique == kBevelChiselHard ? " chiselled hard" : b.technique == kBevelChiselSoft ? " chiselled soft" : "";
    notes.push_back(fmt::format("\"{}\" has {}{}, which Quoril's layer effects cannot hold. It was drawn, with the "
                                "layer's other effects, as fixed layers beside it.",
                                layer_name, kStyles[std::min<std::size_t>(b.style, kStyles.size() - 1)], cut));
  }
  // Such a glow has no contour stored, so by itself it does not cause the next note; both appear
  // when a layer has one glow of each sort.
  if (*fx && left_out.contoured_glows > 0)
    notes.push_back(fmt::format("\"{}\" has a glow shaped by a contour Quoril could not read. It came in fading "
                                "straight, so its fade can differ from Photoshop's.",
                                layer_name));
  // A glow's contour is held and drawn, but how the curve lies over the glow's fade is this
  // program's own reading, which no reference drawing has confirmed (the range's scaling has been),
  // so the import says so rather than promise Photoshop's look.
  const bool bent = *fx && (((*fx)->outer_glow && (*fx)->outer_glow->contour) ||
                            std::ranges::any_of((*fx)->inner_glows, [](const auto& g) { return g.contour.has_value(); }));
  if (bent)
    notes.push_back(fmt::format("\"{}\" has a glow shaped by a contour. Quoril keeps the contour and draws the glow "
                                "through it in its own way, so its fade can differ from Photoshop's.",
                                layer_name));
  // The count is tested for zero alone, so a layer with several such glows still gets one note.
  if (*fx && left_out.glow_settings > 0)
    notes.push_back(fmt::format("\"{}\" has a glow with jitter or the Precise technique, which Quoril's glows do "
                                "not hold. It came in as a softer glow without jitter, so its fade can differ from "
                                "Photoshop's.",
                                layer_name));
  if (*fx && left_out.bevel_options)
    notes.push_back(fmt::format("\"{}\" has a bevel shaped by a gloss contour, a contour or a texture, which "
                                "Quoril's bevel does not hold. It came in shaded without them, so its light and shade "
                                "can differ from Photoshop's.",
                                layer_name));
  // The stack is returned all the same, with its list of names filled in, and that list is how the
  // caller and the exporter tell an incomplete stack from a whole one. The names that take_tile's
  // failures added are in it by now, so this note has to come after the tiles.
  if (*fx && !(*fx)->unsupported_effects.empty())
    notes.push_back(fmt::format("The layer \"{}\" wears {}, which Quoril cannot draw. The incomplete effect set was not "
                                "attached for live editing.",
                                layer_name, joined_names((*fx)->unsupported_effects)));
  // This hands over the inner optional, which is empty for a layer whose effects are switched off
  // or absent; that case passes through the code above without a note.
  return std::move(*fx);
}

}  // namespace quoril
