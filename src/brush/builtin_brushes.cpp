// The built-in preset table and the template table. Every row is the default preset with the
// listed changes; see the row legend in set_row().
#include "brush/builtin_brushes.h"

#include "brush/procedural_images.h"

#include <utility>

namespace quoril {
namespace {

// Round maps to a null tip, Fine through Oval pick one of five shared images by index, and the two
// New entries generate an image on each call. Only the template table uses those two, so building
// the built-in list generates no tips.
enum class Tip : uint8_t { Round, Fine, Rough, Bristle, Flat, Oval, NewPencil, NewChalk };
// Five grains come from three source images: SoftPencil and Watercolor read grains[0], Charcoal
// and DryInk read grains[1], Grunge reads grains[2]. They differ in blend mode and numbers.
enum class Grain : uint8_t { None, Charcoal, SoftPencil, DryInk, Watercolor, Grunge };

using Tweak = void (*)(BrushPreset&);

// Rows are filled by position, and five floats stand side by side, so two swapped columns still
// compile. Keep the order size, spacing, hardness, opacity, flow in each row.
struct Row {
  const char* name;
  const char* category;
  float size, spacing, hardness, opacity, flow;
  Tip tip;
  Grain grain;
  // A plain function pointer, so the lambdas in the tables cannot capture anything. Null means the
  // row needs nothing beyond its columns.
  Tweak other;
};

// Shorthands for the entries of the "other settings" column.
void fixed_angle(BrushPreset& p, float jitter) {
  // With Fixed, tilt_angle_or() returns 0, so neither stroke direction nor pen tilt turns the dab.
  // The jitter is later multiplied by pi: 0.5 scales each random draw to a quarter turn.
  p.angle_mode = AngleMode::Fixed;
  p.angle_jitter = jitter;
}
// A disabled Dynamics makes pressure_factor() return 1, so the zero minimum has no effect until
// pressure is enabled again. Tilt, speed and jitter of the size are not gated by this flag.
void size_off(BrushPreset& p) {
  p.size_dynamics.minimum = 0.0f;
  p.size_dynamics.enabled = false;
}
// Replaces the curve alone; enabled, minimum, tilt, speed and jitter stay as they are, so it can
// stand before or after them in a lambda.
void gamma(Dynamics& d, float e) { d.curve = PressureGamma{e}; }

// Presets made from the built-in images share one image object. The generated tips belong to the
// preset being built, because each call makes a new one.
SharedTip make_tip(Tip tip) {
  const auto& images = builtin_brush_images();
  switch (tip) {
    case Tip::Round: return nullptr;
    case Tip::Fine: return images.tips[0];
    case Tip::Rough: return images.tips[1];
    case Tip::Bristle: return images.tips[2];
    case Tip::Flat: return images.tips[3];
    case Tip::Oval: return images.tips[4];
    case Tip::NewPencil: return std::make_shared<const TipImage>(generate_grainy_tip(40225, 0.45f));
    case Tip::NewChalk: return std::make_shared<const TipImage>(generate_grainy_tip(15991, 0.9f));
  }
  // Reached only by a value outside the enum, which then behaves like Round.
  return nullptr;
}

// The source image is dereferenced without a test, so the three grain entries must exist before a
// row with a grain is built.
SharedGrain make_grain(Grain grain) {
  const auto& g = builtin_brush_images().grains;
  switch (grain) {
    case Grain::None: return nullptr;
    // Same image and mode as DryInk; only the first number (2.2 against 1.0) and the last (0.25
    // against 0.3) set the two apart.
    case Grain::Charcoal: return make_builtin_grain(*g[1], GrainMode::Subtract, 2.2f, 0.7f, 0.25f);
    case Grain::SoftPencil: return make_builtin_grain(*g[0], GrainMode::Multiply, 1.6f, 0.6f, 0.2f);
    case Grain::DryInk: return make_builtin_grain(*g[1], GrainMode::Subtract, 1.0f, 0.7f, 0.3f);
    case Grain::Watercolor: return make_builtin_grain(*g[0], GrainMode::Multiply, 1.2f, 0.5f, 0.0f);
    case Grain::Grunge: return make_builtin_grain(*g[2], GrainMode::Subtract, 1.5f, 0.85f, 0.2f);
  }
  return nullptr;
}

// Starts from the default preset, so whatever a row does not mention follows the default. Changing
// a default therefore changes the rows that are silent about it.
BrushPreset build_row(const Row& row) {
  BrushPreset p = default_brush_preset();
  p.name = row.name;
  p.category = row.category;
  p.size = row.size;
  p.spacing = row.spacing;
  p.hardness = row.hardness;
  p.opacity = row.opacity;
  p.flow = row.flow;
  p.tip = make_tip(row.tip);
  p.grain = make_grain(row.grain);
  // Runs after the columns are copied, so the function sees the finished row values and may
  // override them.
  if (row.other != nullptr) row.other(p);
  return p;
}

// clang-format off
const Row kBuiltins[kBuiltinBrushCount] = {
  {"Pencil (HB)", "Pencils", 8, 0.05f, 0.9f, 1, 1, Tip::Fine, Grain::None, [](BrushPreset& p) {
     fixed_angle(p, 0.55f); p.stabilization = 0.3f; p.tooth_amount = 0.4f; }},
  {"Pencil (2B)", "Pencils", 12, 0.06f, 0.85f, 1, 1, Tip::Fine, Grain::None, [](BrushPreset& p) {
     fixed_angle(p, 0.65f); p.stabilization = 0.3f; p.tooth_amount = 0.55f; }},
  {"Pencil (Hard 2H)", "Pencils", 5, 0.05f, 0.95f, 0.6f, 0.8f, Tip::Fine, Grain::None, [](BrushPreset& p) {
     fixed_angle(p, 0.5f); p.stabilization = 0.3f; p.tooth_amount = 0.35f; }},
  {"Mechanical Pencil", "Pencils", 3, 0.04f, 0.95f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     // By distance, 3 * 0.04 = 0.12 is far below the minimum step, so dab_spacing() uses its
     // floor. A slightly larger spacing column would change nothing in the step.
     size_off(p); p.tooth_amount = 0.2f; }},
  {"Charcoal", "Pencils", 26, 0.08f, 0.7f, 1, 1, Tip::Rough, Grain::Charcoal, [](BrushPreset& p) {
     fixed_angle(p, 1.0f); p.stabilization = 0.3f; p.tooth_amount = 0.4f; }},
  {"Sketch (light)", "Pencils", 10, 0.06f, 0.85f, 0.4f, 0.7f, Tip::Fine, Grain::None, [](BrushPreset& p) {
     fixed_angle(p, 0.55f); p.stabilization = 0.3f; p.tooth_amount = 0.5f; }},
  {"Soft Pencil (6B)", "Pencils", 9, 0.05f, 0.8f, 1, 0.65f, Tip::Round, Grain::SoftPencil, [](BrushPreset& p) {
     // While size pressure is enabled, minimum 0.7 turns a curve value of 0.5 into 0.7 + 0.3 * 0.5
     // = 0.85 of the size. Tilt 0.6 widens the dab up to 1.6 times at full lean.
     p.size_dynamics.minimum = 0.7f; p.size_dynamics.tilt = 0.6f; gamma(p.flow_dynamics, 1.5f);
     p.flow_dynamics.minimum = 0.06f; }},
  {"G-Pen", "Inking", 9, 0.04f, 0.95f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     // Minimum 0 lets the line thin out to nothing, and with flow pressure off, pressure acts on
     // width but not on ink strength. The taper below also means place_first_dab() leaves no dab
     // at the start point.
     gamma(p.size_dynamics, 1.8f); p.size_dynamics.minimum = 0.0f; p.flow_dynamics.enabled = false;
     p.taper_in = 3; p.taper_out = 12; p.end_smoothing = 0.15f; }},
  {"Mapping Pen", "Inking", 3, 0.04f, 0.98f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     // The floor of 0.55 keeps the 3 unit line at 1.65 or more before taper, speed and the other
     // factors.
     gamma(p.size_dynamics, 1.3f); p.size_dynamics.minimum = 0.55f; p.flow_dynamics.enabled = false;
     p.taper_out = 4; p.edge_softness = 0; p.end_smoothing = 0.15f; p.stabilization = 0.3f; }},
  {"Fineliner", "Inking", 4, 0.04f, 0.95f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     // Minimum 0.9 leaves pressure only the top tenth of the width: 3.6 to 4 for curve values from
     // 0 to 1.
     p.size_dynamics.minimum = 0.9f; p.flow_dynamics.enabled = false; p.edge_softness = 0;
     p.end_smoothing = 0.15f; }},
  {"Ink Brush", "Inking", 14, 0.05f, 0.9f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     // Speed 0.25 takes off at most 0.6 * 0.25 = 0.15, so a fast stroke is drawn at 0.85 of its
     // width.
     gamma(p.size_dynamics, 1.4f); p.size_dynamics.minimum = 0.04f; p.size_dynamics.speed = 0.25f;
     p.flow_dynamics.enabled = false; p.taper_in = 5; p.taper_out = 18; p.end_smoothing = 0.2f;
     p.stabilization = 0.4f; }},
  {"Dip Pen", "Inking", 24, 0.05f, 0.9f, 1, 1, Tip::Oval, Grain::None, [](BrushPreset& p) {
     gamma(p.size_dynamics, 1.6f); p.size_dynamics.minimum = 0.0f; p.flow_dynamics.enabled = false;
     p.taper_in = 4; p.taper_out = 10; p.end_smoothing = 0.15f; p.stabilization = 0.4f; }},
  {"Tapered Pen", "Inking", 7, 0.04f, 0.95f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     gamma(p.size_dynamics, 1.6f); p.size_dynamics.minimum = 0.0f; p.size_dynamics.speed = 0.3f;
     p.flow_dynamics.enabled = false; p.taper_in = 8; p.taper_out = 30; p.end_smoothing = 0.15f;
     p.stabilization = 0.4f; }},
  {"Marker", "Inking", 16, 0.04f, 0.8f, 0.55f, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     // Translucency comes from the opacity column, 0.55. Flow 1 makes per_dab_flow() return 1 at
     // any spacing, so spacing does not change the strength of a single dab.
     size_off(p); p.flow_dynamics.enabled = false; p.end_smoothing = 0.2f; p.stabilization = 0.4f; }},
  {"Real G-Pen", "Inking", 8, 0.035f, 0.9f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     gamma(p.size_dynamics, 1.4f); p.size_dynamics.minimum = 0.05f; p.flow_dynamics.enabled = false;
     p.taper_in = 3; p.taper_out = 14; p.end_smoothing = 0.15f; p.stabilization = 0.4f;
     p.darken_overlap = true; }},
  {"Turnip Pen", "Inking", 10, 0.035f, 0.85f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     p.size_dynamics.minimum = 0.12f; p.flow_dynamics.enabled = false; p.taper_in = 4;
     p.taper_out = 10; p.end_smoothing = 0.15f; p.stabilization = 0.4f; p.darken_overlap = true; }},
  {"Felt Pen", "Inking", 10, 0.04f, 0.7f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     p.size_dynamics.minimum = 0.55f; p.flow_dynamics.enabled = false; p.taper_in = 2;
     p.taper_out = 4; p.edge_softness = 1; p.end_smoothing = 0.2f; p.stabilization = 0.4f;
     p.darken_overlap = true; }},
  {"Sumi Ink Brush", "Inking", 18, 0.05f, 0.85f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     gamma(p.size_dynamics, 1.5f); p.size_dynamics.minimum = 0.04f; p.size_dynamics.speed = 0.3f;
     p.flow_dynamics.enabled = false; p.taper_in = 5; p.taper_out = 20; p.edge_softness = 1;
     p.end_smoothing = 0.2f; p.stabilization = 0.4f; }},
  {"Dry Ink", "Inking", 22, 0.05f, 0.8f, 1, 1, Tip::Round, Grain::DryInk, [](BrushPreset& p) {
     // The roundness of 0.85 set below is under 1, which moves this row to elliptical spacing in
     // uses_elliptical_spacing() unless it is drawn as a ribbon with a tip.
     gamma(p.size_dynamics, 1.5f); p.size_dynamics.minimum = 0.06f; p.size_dynamics.speed = 0.35f;
     gamma(p.flow_dynamics, 1.6f); p.flow_dynamics.minimum = 0.1f; p.taper_in = 4;
     p.taper_out = 16; p.edge_softness = 1; p.roundness = 0.85f; }},
  {"Light Ink", "Inking", 16, 0.05f, 0.75f, 0.55f, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     gamma(p.size_dynamics, 1.3f); p.size_dynamics.minimum = 0.2f; p.taper_in = 4;
     p.taper_out = 14; p.edge_softness = 1; p.end_smoothing = 0.15f; p.stabilization = 0.4f;
     p.tooth_amount = 0.15f; }},
  {"Round (soft)", "Painting", 24, 0.05f, 0.35f, 1, 1, Tip::Round, Grain::None, nullptr},
  {"Round (hard)", "Painting", 22, 0.05f, 0.95f, 1, 1, Tip::Round, Grain::None, nullptr},
  {"Bristle", "Painting", 28, 0.05f, 0.7f, 1, 0.9f, Tip::Bristle, Grain::None, [](BrushPreset& p) {
     p.tooth_amount = 0.3f; }},
  {"Flat / Chisel", "Painting", 30, 0.04f, 0.85f, 1, 1, Tip::Flat, Grain::None, [](BrushPreset& p) {
     // Keeps the chisel edge at one orientation while the stroke turns. Unlike fixed_angle(), it
     // leaves the jitter at its default.
     p.angle_mode = AngleMode::Fixed; }},
  {"Oil / Impasto", "Painting", 30, 0.05f, 0.6f, 1, 0.75f, Tip::Bristle, Grain::None, [](BrushPreset& p) {
     // Only the jitter is set here, not the angle mode, so the bristles vary around whatever angle
     // the default mode gives.
     size_off(p); p.angle_jitter = 0.15f; p.tooth_amount = 0.35f; p.paint_amount = 0.6f;
     p.paint_density = 0.5f; p.color_stretch = 0.45f; p.smudge = true; }},
  {"Watercolor", "Painting", 40, 0.04f, 0.25f, 0.4f, 0.5f, Tip::Round, Grain::Watercolor, [](BrushPreset& p) {
     size_off(p); }},
  {"Oil (Perceptual)", "Painting", 34, 0.04f, 0.55f, 1, 0.7f, Tip::Bristle, Grain::None, [](BrushPreset& p) {
     size_off(p); p.angle_jitter = 0.12f; p.stabilization = 0.4f; p.tooth_amount = 0.3f;
     p.paint_amount = 0.7f; p.paint_density = 0.6f; p.color_stretch = 0.55f;
     p.perceptual_strength = 0.12f; p.smudge = true; p.perceptual = true; }},
  {"Gouache", "Painting", 28, 0.05f, 0.85f, 1, 0.85f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.stabilization = 0.4f; p.tooth_amount = 0.4f; p.paint_amount = 0.85f;
     p.paint_density = 0.7f; p.color_stretch = 0.2f; p.smudge = true; }},
  {"Acrylic Flat", "Painting", 32, 0.04f, 0.85f, 1, 0.8f, Tip::Flat, Grain::None, [](BrushPreset& p) {
     size_off(p); p.angle_mode = AngleMode::Fixed; p.stabilization = 0.4f; p.tooth_amount = 0.35f;
     p.paint_amount = 0.7f; p.paint_density = 0.55f; p.color_stretch = 0.35f; p.smudge = true; }},
  {"Watercolor Wash", "Painting", 64, 0.05f, 0.2f, 1, 0.45f, Tip::Round, Grain::None, [](BrushPreset& p) {
     // Turns perceptual on but leaves perceptual_strength at the default, unlike Oil (Perceptual)
     // and Perceptual Wet Mix, which set their own.
     size_off(p); p.stabilization = 0.5f; p.tooth_amount = 0.2f; p.paint_amount = 0.55f;
     p.paint_density = 0.35f; p.color_stretch = 0.5f; p.smudge = true; p.perceptual = true; }},
  {"Airbrush (soft)", "Airbrush", 60, 0.03f, 0, 1, 0.08f, Tip::Round, Grain::None, [](BrushPreset& p) {
     // Flow 0.08 at spacing 0.03 gives about 0.0025 per dab. Around 33 dabs fit in one diameter,
     // and together they build up to the 0.08 of the column.
     size_off(p); }},
  {"Airbrush (hard)", "Airbrush", 36, 0.04f, 0.3f, 1, 0.2f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); }},
  {"Spray", "Airbrush", 24, 0.2f, 0.5f, 0.9f, 0.5f, Tip::Round, Grain::None, [](BrushPreset& p) {
     // At full size, each step of 24 * 0.2 = 4.8 places four dabs, each offset per axis by a
     // random draw times 0.6 * 24 = 14.4.
     p.angle_jitter = 1; p.scatter = 0.6f; p.scatter_count = 4; }},
  {"Splatter", "Airbrush", 40, 0.4f, 0.6f, 1, 0.8f, Tip::Round, Grain::None, [](BrushPreset& p) {
     p.angle_jitter = 1; p.scatter = 0.85f; p.scatter_count = 3; }},
  {"Spray Can", "Airbrush", 70, 0.12f, 0.35f, 0.85f, 0.25f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.angle_jitter = 1; p.scatter = 0.45f; p.scatter_count = 3; }},
  {"Droplet", "Airbrush", 100, 0.4f, 0.6f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     // With scatter on, scatter_size scales the dab: 100 * 0.3 = 30 across at full pressure,
     // before the size jitter.
     p.size_dynamics.minimum = 0.5f; p.size_dynamics.jitter = 0.4f; p.scatter = 0.8f;
     p.scatter_count = 3; p.scatter_size = 0.3f; }},
  {"Toner Spray", "Airbrush", 80, 0.08f, 0.85f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     // Fourteen specks of 80 * 0.08 = 6.4 units per step make the grainy look. The scatter_shape
     // of 0.1 raises offsets to the power 1.3, which pulls them toward the stroke: 0.5 becomes
     // about 0.41.
     p.edge_softness = 0; p.scatter = 0.7f; p.scatter_count = 14; p.scatter_size = 0.08f;
     p.scatter_shape = 0.1f; p.darken_overlap = true; }},
  {"Chalk", "Texture", 22, 0.08f, 0.7f, 0.95f, 1, Tip::Rough, Grain::None, [](BrushPreset& p) {
     fixed_angle(p, 1.0f); p.tooth_amount = 0.85f; }},
  {"Pastel (soft)", "Texture", 24, 0.07f, 0.6f, 0.85f, 0.9f, Tip::Rough, Grain::None, [](BrushPreset& p) {
     fixed_angle(p, 0.6f); p.tooth_amount = 0.7f; }},
  {"Crayon", "Texture", 18, 0.07f, 0.8f, 0.9f, 1, Tip::Fine, Grain::None, [](BrushPreset& p) {
     fixed_angle(p, 0.6f); p.tooth_amount = 0.65f; }},
  {"Stipple", "Texture", 16, 0.25f, 0.7f, 1, 0.9f, Tip::Round, Grain::None, [](BrushPreset& p) {
     p.angle_jitter = 1; p.scatter = 0.5f; p.scatter_count = 3; }},
  {"Grunge", "Texture", 220, 0.08f, 0.6f, 0.9f, 0.8f, Tip::Round, Grain::Grunge, [](BrushPreset& p) {
     p.tooth_amount = 0.4f; }},
  {"Smudge", "Blend", 30, 0.05f, 0.5f, 1, 0.6f, Tip::Round, Grain::None, [](BrushPreset& p) {
     // The first row of category "Blend", at index 42, so first_blend_brush_index() lands here for
     // the unedited list. Inserting a row above moves it, and moves the identity of the rows that
     // follow.
     size_off(p); p.stabilization = 0.4f; p.smudge = true; }},
  {"Soft Blend", "Blend", 40, 0.05f, 0.2f, 1, 0.4f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.stabilization = 0.5f; p.smudge = true; }},
  {"Strong Smear", "Blend", 28, 0.05f, 0.7f, 1, 0.9f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.stabilization = 0.3f; p.color_stretch = 0.6f; p.smudge = true; }},
  {"Wet Mix", "Blend", 34, 0.05f, 0.5f, 1, 0.7f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.color_stretch = 0.4f; p.smudge = true; }},
  {"Wet Blend", "Blend", 44, 0.05f, 0.3f, 1, 0.35f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.stabilization = 0.55f; p.smudge = true; }},
  {"Bristle Smudge", "Blend", 34, 0.05f, 0.5f, 1, 0.7f, Tip::Bristle, Grain::None, [](BrushPreset& p) {
     size_off(p); p.stabilization = 0.4f; p.smudge = true; }},
  {"Grainy Smudge", "Blend", 30, 0.05f, 0.5f, 1, 0.6f, Tip::Fine, Grain::None, [](BrushPreset& p) {
     // The two helpers touch different fields, so their order does not matter.
     size_off(p); fixed_angle(p, 0.6f); p.stabilization = 0.4f; p.smudge = true; }},
  {"Chalk Smudge", "Blend", 36, 0.06f, 0.5f, 1, 0.6f, Tip::Rough, Grain::None, [](BrushPreset& p) {
     size_off(p); fixed_angle(p, 1.0f); p.stabilization = 0.45f; p.smudge = true; }},
  {"Perceptual Wet Mix", "Blend", 34, 0.05f, 0.5f, 1, 0.7f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.color_stretch = 0.4f; p.perceptual_strength = 0.2f; p.smudge = true;
     p.perceptual = true; }},
  {"Palette Knife", "Blend", 40, 0.04f, 0.75f, 1, 0.85f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.stabilization = 0.45f; p.color_stretch = 0.7f; p.smudge = true; }},
};

// Indexed by the value of BrushTemplate, so rows must stay in enum order. A row too few would
// still compile and leave a zeroed Row with null names at the end.
const Row kTemplates[kBrushTemplateCount] = {
  {"Plain round", "Painting", 24, 0.08f, 0.85f, 1, 1, Tip::Round, Grain::None, nullptr},
  {"Inking pen", "Inking", 8, 0.04f, 0.95f, 1, 1, Tip::Round, Grain::None, [](BrushPreset& p) {
     gamma(p.size_dynamics, 1.6f); p.size_dynamics.minimum = 0.0f; p.flow_dynamics.enabled = false;
     p.taper_in = 4; p.taper_out = 14; }},
  {"Pencil", "Pencils", 10, 0.06f, 0.9f, 0.9f, 0.95f, Tip::NewPencil, Grain::None, [](BrushPreset& p) {
     // Same approach as the built-in pencils, but with a tip generated for this preset rather than
     // a shared image.
     fixed_angle(p, 0.6f); p.stabilization = 0.3f; p.tooth_amount = 0.45f; }},
  {"Paint brush", "Painting", 26, 0.05f, 0.7f, 1, 1, Tip::Round, Grain::None, nullptr},
  {"Airbrush", "Airbrush", 60, 0.03f, 0, 1, 0.08f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); }},
  {"Spray / spatter", "Airbrush", 30, 0.2f, 0.55f, 1, 0.6f, Tip::Round, Grain::None, [](BrushPreset& p) {
     p.angle_jitter = 1; p.scatter = 0.7f; p.scatter_count = 3; }},
  {"Chalk & charcoal", "Texture", 24, 0.08f, 0.7f, 0.95f, 1, Tip::NewChalk, Grain::None, [](BrushPreset& p) {
     fixed_angle(p, 1.0f); p.tooth_amount = 0.85f; }},
  {"Blender", "Blend", 36, 0.05f, 0.4f, 1, 0.5f, Tip::Round, Grain::None, [](BrushPreset& p) {
     size_off(p); p.stabilization = 0.45f; p.smudge = true; }},
};
// clang-format on

}  // namespace

// Position in the result equals position in kBuiltins, which is why rows must not be reordered.
std::vector<BrushPreset> build_builtin_brushes() {
  std::vector<BrushPreset> out;
  out.reserve(kBuiltinBrushCount);
  for (const Row& row : kBuiltins) out.push_back(build_row(row));
  return out;
}

// The comparison is exact, including case. A result of 0 can mean a match at the front, no match,
// or an empty list, so a caller must check the size before indexing.
std::size_t first_blend_brush_index(const std::vector<BrushPreset>& presets) {
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].category == "Blend") return i;
  }
  return 0;
}

BrushPreset builtin_brush_template(BrushTemplate kind) {
  const auto index = static_cast<std::size_t>(kind);
  // A value outside the enum, for example 9 from a cast, falls back to row 0, the plain round
  // brush, instead of reading past the table.
  return build_row(kTemplates[index < kBrushTemplateCount ? index : 0]);
}

std::unordered_set<std::string> created_brushes_folder_set() {
  std::unordered_set<std::string> set;
  set.reserve(1);
  set.insert("Created Brushes");
  return set;
}

}  // namespace quoril
