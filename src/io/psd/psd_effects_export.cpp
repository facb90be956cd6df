/*
 * Turns a stack of layer effects into the bytes of an "lfx2" block. write_psd_layer_effects first
 * refuses a stack it cannot put down as it is, then lets one function per kind of effect append
 * its object to a shared buffer, and at last puts the version words and the root class in front.
 * The descriptor form states an object's item count before the items, so the number passed at the
 * head of an object must equal what the code after it writes. A change to the items of an effect
 * therefore means a change to its count as well.
 */
#include "io/psd/psd_effects_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "effects/layer_effect_entries.h"
#include "descriptor/big_endian_out.h"
#include "descriptor/descriptor_writer.h"

namespace quoril {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The effect blend keys by stored effect blend code (effect_blend_code): Normal .. Lighter
// Color, then the modes Photoshop's effects do not have (none) and its own Soft Light.
constexpr std::array<std::string_view, 31> kEffectBlendKeys{
    "Nrml", "Mltp",       "Scrn",       "Ovrl",   "Drkn",       "Lghn",        "CDdg",     "CBrn",       "linearDodge",
    "linearBurn", "HrdL", "SftL",       "Dfrn",   "Xclu",       "H   ",        "Strt",     "Clr ",       "Lmns",
    "Sbtr",   "divide",   "vividLight", "linearLight", "pinLight", "hardMix",   "darkerColor", "lighterColor",
    "", "", "", "", "SftL"};

std::uint32_t code_of(BlendMode mode) { return effect_blend_code(mode); }

// The bound is tested before the table is indexed, so a code of 31 or more is refused without
// reading past the end. Code 30, Photoshop's Soft Light, passes.
bool writable(std::uint32_t code) { return code < kEffectBlendKeys.size() && !kEffectBlendKeys[code].empty(); }

// A code without a key falls back to entry 0, Normal, which keeps the index in range;
// write_psd_layer_effects has turned such stacks away before this runs. Codes 11 and 30 share the
// key "SftL", which the importer reads back as SoftLightPhotoshop.
void blend(Bytes& out, std::string_view key, std::uint32_t code) {
  write_descriptor_enum(out, key, "BlnM", kEffectBlendKeys[writable(code) ? code : 0]);
}
void color(Bytes& out, std::string_view key, const Rgb8& c) { write_descriptor_rgb(out, key, c[0], c[1], c[2]); }
// Takes a fraction and writes percent: 0.25 goes out as 25. Widening to double first keeps the
// product from being rounded to a float.
void percent(Bytes& out, std::string_view key, float fraction) {
  write_descriptor_unit_float(out, key, "#Prc", double(fraction) * 100.0);
}
void pixels(Bytes& out, std::string_view key, double value) { write_descriptor_unit_float(out, key, "#Pxl", value); }
void degrees(Bytes& out, std::string_view key, float value) { write_descriptor_unit_float(out, key, "#Ang", value); }

// These are three items, and they are part of the count that each caller states for its object.
void common_flags(Bytes& out) {
  write_descriptor_bool(out, "enab", true);
  write_descriptor_bool(out, "present", true);
  write_descriptor_bool(out, "showInDialog", true);
}

// The straight contour: two points, (0, 0) and (255, 255). To the object around it the whole
// contour is one item, "TrnS".
void linear_contour(Bytes& out) {
  write_descriptor_object(out, "TrnS", "ShpC", 2);
  write_descriptor_text(out, "Nm  ", "Linear");
  write_descriptor_list(out, "Crv ", 2);
  for (const double v : {0.0, 255.0}) {
    // An element of a list has no key, so its type tag is written by hand and the class follows at
    // once.
    out.insert(out.end(), {'O', 'b', 'j', 'c'});
    write_descriptor_class(out, "CrPt", 2);
    write_descriptor_double(out, "Hrzn", v);
    write_descriptor_double(out, "Vrtc", v);
  }
}

// A contour Photoshop's editor can hold (at most 16 points): the table at every 17th cover, as
// corners, so the curve runs straight between them and its extremes stay where they were.
void table_contour(Bytes& out, const std::array<std::uint8_t, 256>& table) {
  // Steps of 17 from 0 reach 255 exactly (15 * 17), which gives the 16 points that the list
  // announces. Another step would need another list count and could miss the last entry of the
  // table.
  write_descriptor_object(out, "TrnS", "ShpC", 2);
  write_descriptor_text(out, "Nm  ", "Custom");
  write_descriptor_list(out, "Crv ", 16);
  for (std::size_t x = 0; x < 256; x += 17) {
    out.insert(out.end(), {'O', 'b', 'j', 'c'});
    write_descriptor_class(out, "CrPt", 3);
    write_descriptor_double(out, "Hrzn", double(x));
    write_descriptor_double(out, "Vrtc", double(table[x]));
    // "Cnty" false marks the point as a corner; the importer takes a point without this item as
    // smooth.
    write_descriptor_bool(out, "Cnty", false);
  }
}

// The counts are the 3 common flags and 11 items from "Md  " to the contour, 14 in all, and
// "layerConceals" as the 15th for a drop shadow.
void shadow(Bytes& out, std::string_view key, const EffectShadow& s, bool drop) {
  write_descriptor_object(out, key, key, drop ? 15 : 14);
  common_flags(out);
  blend(out, "Md  ", code_of(s.blend_mode));
  color(out, "Clr ", s.color);
  percent(out, "Opct", s.opacity);
  // With the global light off, the angle written next is the one that counts: a reader that
  // honours this flag would otherwise put the document's angle in its place.
  write_descriptor_bool(out, "uglg", false);
  degrees(out, "lagl", s.angle);
  pixels(out, "Dstn", s.distance);
  // The spread is a fraction in the stack and a number from 0 to 100 here, though its unit says
  // pixels: 0.3 goes out as 30.
  pixels(out, "Ckmt", double(s.spread) * 100.0);
  pixels(out, "blur", s.size);
  percent(out, "Nose", 0);
  write_descriptor_bool(out, "AntA", false);
  linear_contour(out);
  if (drop) write_descriptor_bool(out, "layerConceals", true);
}

// Positions run from 0 to 4096 in a descriptor, so 0.25 becomes 1024. A position outside 0..1 is
// held at the nearer end, and rounding keeps float error from moving a stop down by one.
std::int32_t stop_location(float position) {
  return static_cast<std::int32_t>(std::round(double(std::clamp(position, 0.0f, 1.0f)) * 4096.0));
}

// A gradient ("Grad"), straight between its stops as effects are drawn here: an eased
// gradient came in with its ease in stops between the controls.
void gradient_object(Bytes& out, const std::vector<EffectGradientStopWire>& stops) {
  // Five items: name, form, smoothness, colour stops and opacity stops. A smoothness of 0 and
  // midpoints of 50 say that the mix is straight, so the stops alone carry the curve.
  write_descriptor_object(out, "Grad", "Grdn", 5);
  write_descriptor_text(out, "Nm  ", "Custom");
  write_descriptor_enum(out, "GrdF", "GrdF", "CstS");
  write_descriptor_double(out, "Intr", 0);
  const auto count = static_cast<std::uint32_t>(stops.size());
  write_descriptor_list(out, "Clrs", count);
  for (const EffectGradientStopWire& s : stops) {
    out.insert(out.end(), {'O', 'b', 'j', 'c'});
    write_descriptor_class(out, "Clrt", 4);
    color(out, "Clr ", s.color);
    write_descriptor_enum(out, "Type", "Clry", "UsrS");
    write_descriptor_long(out, "Lctn", stop_location(s.position));
    write_descriptor_long(out, "Mdpn", 50);
  }
  // A stop of the stack holds colour and opacity together, while the descriptor keeps two lists.
  // Both get the same count and the same positions, so they merge again stop for stop when read.
  write_descriptor_list(out, "Trns", count);
  for (const EffectGradientStopWire& s : stops) {
    out.insert(out.end(), {'O', 'b', 'j', 'c'});
    write_descriptor_class(out, "TrnS", 3);
    percent(out, "Opct", std::clamp(s.opacity, 0.0f, 1.0f));
    write_descriptor_long(out, "Lctn", stop_location(s.position));
    write_descriptor_long(out, "Mdpn", 50);
  }
}

// The glow items both glows share, the spread (or choke) and size given.
// A glow coloured by a gradient writes it in place of its colour, as Photoshop does.
void glow(Bytes& out, std::string_view key, std::uint32_t items, const Rgb8& c,
          const std::vector<EffectGradientStopWire>& gradient, std::uint32_t blend_code, float opacity, float spread,
          float size, const std::optional<EffectContourWire>& contour, float range) {
  // `items` is 14 for the outer glow, all written here, and 15 for the inner one, whose caller
  // adds the source. The gradient takes the colour's place as one item, so the count holds either
  // way.
  write_descriptor_object(out, key, key, items);
  common_flags(out);
  blend(out, "Md  ", blend_code);
  if (gradient.empty()) color(out, "Clr ", c);
  else gradient_object(out, gradient);
  percent(out, "Opct", opacity);
  write_descriptor_enum(out, "GlwT", "BETE", "SfBL");
  pixels(out, "Ckmt", double(spread) * 100.0);
  pixels(out, "blur", size);
  percent(out, "Nose", 0);
  percent(out, "ShdN", 0);
  write_descriptor_bool(out, "AntA", contour && contour->anti_aliased);
  if (contour) table_contour(out, contour->table);
  else linear_contour(out);
  percent(out, "Inpr", glow_range_to_photoshop(range));
}

void gradient_overlay(Bytes& out, const EffectGradientOverlayWire& g) {
  static constexpr std::array<std::string_view, 5> kShapes{"Lnr ", "Rdl ", "Rflc", "Angl", "Dmnd"};
  // 3 common flags and 11 items make 14; "Ofst" is one of them, and its two parts count toward the
  // inner object alone.
  write_descriptor_object(out, "GrFl", "GrFl", 14);
  common_flags(out);
  blend(out, "Md  ", g.blend);
  percent(out, "Opct", g.opacity);
  gradient_object(out, g.stops);
  degrees(out, "Angl", g.angle);
  // The place in kShapes is the stored shape number, in the order the importer uses. A number past
  // 4 is written as the last shape.
  write_descriptor_enum(out, "Type", "GrdT", kShapes[std::min<std::size_t>(g.shape, kShapes.size() - 1)]);
  write_descriptor_bool(out, "Rvrs", g.reverse);
  write_descriptor_bool(out, "Dthr", false);
  write_descriptor_enum(out, "gs99", "gradientInterpolationMethodType", "Smoo");
  write_descriptor_bool(out, "Algn", g.align);
  percent(out, "Scl ", g.scale);
  write_descriptor_object(out, "Ofst", "Pnt ", 2);
  percent(out, "Hrzn", 0);
  percent(out, "Vrtc", 0);
}

void stroke(Bytes& out, const EffectStroke& s) {
  static constexpr std::array<std::string_view, 3> kPositions{"OutF", "InsF", "CtrF"};
  write_descriptor_object(out, "FrFX", "FrFX", 10);
  common_flags(out);
  // Position 0 is outside, 1 inside and 2 centred, as read_stroke sets them; a larger number is
  // written as centred.
  write_descriptor_enum(out, "Styl", "FStl", kPositions[std::min<std::size_t>(s.position, 2)]);
  write_descriptor_enum(out, "PntT", "FrFl", "SClr");
  blend(out, "Md  ", code_of(s.blend_mode));
  percent(out, "Opct", s.opacity);
  pixels(out, "Sz  ", s.size);
  color(out, "Clr ", s.color);
  write_descriptor_bool(out, "overprint", false);
}

void bevel(Bytes& out, const EffectBevelWire& b) {
  // The 22 items are the 3 flags, 6 for highlight and shadow, and 13 from the technique to
  // "useTexture".
  write_descriptor_object(out, "ebbl", "ebbl", 22);
  common_flags(out);
  blend(out, "hglM", b.highlight.blend);
  color(out, "hglC", b.highlight.color);
  percent(out, "hglO", b.highlight.opacity);
  blend(out, "sdwM", b.shadow.blend);
  color(out, "sdwC", b.shadow.color);
  percent(out, "sdwO", b.shadow.opacity);
  write_descriptor_enum(out, "bvlT", "bvlT",
                        b.technique == kBevelChiselHard   ? "PrBL"
                        : b.technique == kBevelChiselSoft ? "Slmt"
                                                          : "SfBL");
  const char* style = b.style == kBevelOuter    ? "OtrB"
                      : b.style == kBevelEmboss ? "Embs"
                      : b.style == kBevelPillow ? "PlEb"
                                                : "InrB";
  write_descriptor_enum(out, "bvlS", "BESl", style);
  write_descriptor_bool(out, "uglg", false);
  degrees(out, "lagl", b.angle);
  degrees(out, "Lald", b.altitude);
  percent(out, "srgR", b.depth);
  pixels(out, "blur", b.size);
  write_descriptor_enum(out, "bvlD", "BESs", b.up ? "In  " : "Out ");
  linear_contour(out);
  write_descriptor_bool(out, "antialiasGloss", false);
  pixels(out, "Sftn", b.soften);
  write_descriptor_bool(out, "useShape", false);
  write_descriptor_bool(out, "useTexture", false);
}

}  // namespace

// Shadows, strokes and colour overlays hold a BlendMode that must first be turned into a code;
// glows, gradient overlays and the bevel's two shades hold the code itself. Hence the two tests,
// `live` and `stored`.
bool effects_use_unwritable_blend(const LayerEffects& fx) {
  const auto past = [](std::uint32_t code) { return !writable(code); };
  const auto live = [&](const auto& list) {
    return std::ranges::any_of(list, [&](const auto& e) { return past(code_of(e.blend_mode)); });
  };
  const auto stored = [&](const auto& list) {
    return std::ranges::any_of(list, [&](const auto& e) { return past(e.blend); });
  };
  return live(fx.drop_shadows) || live(fx.inner_shadows) || live(fx.strokes) || live(fx.color_overlays) ||
         (fx.outer_glow && past(fx.outer_glow->blend)) || stored(fx.inner_glows) || stored(fx.gradient_overlays) ||
         (fx.bevel && (past(fx.bevel->highlight.blend) || past(fx.bevel->shadow.blend)));
}

std::optional<std::vector<std::uint8_t>> write_psd_layer_effects(const LayerEffects& fx) {
  if (!fx.unsupported_effects.empty() || !fx.pattern_overlays.empty()) return std::nullopt;
  for (const std::size_t n : {fx.drop_shadows.size(), fx.inner_shadows.size(), fx.strokes.size(),
                              fx.color_overlays.size(), fx.inner_glows.size(), fx.gradient_overlays.size()})
    if (n > 1) return std::nullopt;
  // A stack without effects gets no block at all, rather than one with an empty descriptor.
  const bool any = !fx.drop_shadows.empty() || !fx.inner_shadows.empty() || !fx.strokes.empty() ||
                   !fx.color_overlays.empty() || !fx.inner_glows.empty() || !fx.gradient_overlays.empty() ||
                   fx.outer_glow || fx.bevel;
  if (!any || effects_use_unwritable_blend(fx)) return std::nullopt;

  // The items go into their own buffer because the root class, which stands before them, needs the
  // number of effects, known once they are all written.
  Bytes items;
  items.reserve(2048);
  std::uint32_t written = 0;
  percent(items, "Scl ", 1.0f);
  write_descriptor_bool(items, "masterFXSwitch", true);
  for (const EffectShadow& s : fx.drop_shadows) shadow(items, "DrSh", s, true), ++written;
  for (const EffectShadow& s : fx.inner_shadows) shadow(items, "IrSh", s, false), ++written;
  if (const auto& g = fx.outer_glow) {
    // values holds opacity, spread and size in that order, as read_outer_glow fills it.
    glow(items, "OrGl", 14, g->color, g->gradient, g->blend, g->values[0], g->values[1], g->values[2], g->contour, g->range);
    ++written;
  }
  for (const EffectColorOverlay& o : fx.color_overlays) {
    write_descriptor_object(items, "SoFi", "SoFi", 6);
    common_flags(items);
    blend(items, "Md  ", code_of(o.blend_mode));
    color(items, "Clr ", o.color);
    percent(items, "Opct", o.opacity);
    ++written;
  }
  for (const EffectGradientOverlayWire& g : fx.gradient_overlays) gradient_overlay(items, g), ++written;
  for (const EffectStroke& s : fx.strokes) stroke(items, s), ++written;
  for (const EffectInnerGlowWire& g : fx.inner_glows) {
    glow(items, "IrGl", 15, g.color, g.gradient, g.blend, g.opacity, g.choke, g.size, g.contour, g.range);
    // This is the 15th item that the inner glow's count announced, so it must follow glow()
    // directly, before another object starts.
    write_descriptor_enum(items, "glwS", "IGSr", g.source == 1 ? "SrcC" : "SrcE");
    ++written;
  }
  if (fx.bevel) bevel(items, *fx.bevel), ++written;
  write_descriptor_long(items, "numModifyingFX", written);

  Bytes out;
  put32(out, 0);
  put32(out, 16);
  // The 3 are "Scl ", "masterFXSwitch" and "numModifyingFX"; a stack with a shadow and a stroke
  // states 5 items.
  write_descriptor_class(out, "null", 3 + written);
  out.insert(out.end(), items.begin(), items.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

}  // namespace quoril
