/*
 * Applies tool-setting actions to plain records and moves the lasting values to and from the
 * preferences. An action runs through one switch that checks its payload, brings the value into
 * range and compares it with the field, so the answer tells the caller whether anything changed
 * and whether to save. The restore functions bound what they read again, because a stored value
 * has not passed through the switch. Fill tolerance is stored both as a percentage and as a
 * fraction, linked by a lookup table. Nothing here writes a file: the capture functions only fill
 * the settings record.
 */
#include "ui/tools/tool_settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "settings/app_settings.h"
#include "ui/commands/app_action.h"

namespace quoril {

namespace {

using T = ActionTag;

// A finite value held to [lo, hi]; anything else leaves `current`.
bool set_bounded(float& field, const float* value, float lo, float hi) {
  // The finite test has to come before the clamp: NaN would pass through it and, never being equal
  // to itself, would be stored and reported as a change every time.
  if (value == nullptr || !std::isfinite(*value)) return false;
  const float v = std::clamp(*value, lo, hi);
  // Compared after clamping, so a request past a limit already reached counts as no change: with
  // size at 2000, asking for 5000 returns false.
  if (v == field) return false;
  field = v;
  return true;
}

// F is deduced from both arguments, so the value must have exactly the field's type; this is why
// callers name the type in std::min and std::clamp or build the optional explicitly.
template <class F>
bool set_field(F& field, F value) {
  if (field == value) return false;
  field = value;
  return true;
}

// Any non-zero byte means true. A payload of another type leaves the field alone and reads as no
// change.
bool set_flag(bool& field, const AppAction& a) {
  const auto* v = a.get<std::uint8_t>();
  return v != nullptr && set_field(field, *v != 0);
}

// Pass saved as true only for a value the preferences keep. A newly kept tool setting needs that
// flag here plus a line in both capture_tool_settings and restore_tool_settings.
ToolActionResult result(bool changed, bool saved = false) {
  if (!changed) return ToolActionResult::Ignored;
  return saved ? ToolActionResult::ChangedSave : ToolActionResult::Changed;
}

// Rounds down to a permitted size: 0 to 2 give 1, 4 gives 3, and 5 or more gives 5.
std::uint8_t sample_size(std::uint8_t v) { return v < 3 ? 1 : (v < 5 ? 3 : 5); }
std::uint8_t expand_mode(std::uint8_t v) { return v <= 1 ? v : 2; }
std::uint64_t odd_grid(std::uint64_t v) {
  // Clamping first keeps the step to an odd number in range: 8 becomes 9, and 9 is already odd, so
  // the result cannot pass 9 and a huge input cannot overflow.
  const std::uint64_t c = std::clamp<std::uint64_t>(v, 3, 9);
  return c % 2 == 0 ? c + 1 : c;
}

}  // namespace

// This test and the next compare ids by order, so they hold only while the tools they cover stay
// numbered at or below the named one.
bool is_painting_tool_id(ToolId tool) { return tool <= tool::kAirbrush; }

bool is_brush_family_tool(ToolId tool) { return tool <= tool::kHeal; }

// Changes only the record passed in. NotMine lets the caller offer the action to another handler,
// while Ignored means it was recognised but had no effect.
ToolActionResult apply_brush_value_action(BrushToolValues& v, const AppAction& a) {
  const float* f = a.get<float>();
  switch (a.tag) {
    case T::SetBrushSize: return result(set_bounded(v.size, f, kBrushSizeMin, kBrushSizeMax), true);
    case T::SetBrushHardness: return result(set_bounded(v.hardness, f, 0.0f, 1.0f), true);
    case T::SetBrushOpacity: return result(set_bounded(v.opacity, f, 0.0f, 1.0f), true);
    case T::SetBrushFlow: return result(set_bounded(v.flow, f, 0.0f, 1.0f), true);
    default: return ToolActionResult::NotMine;
  }
}

ToolActionResult apply_tool_action(ToolSettings& s, const AppAction& a) {
  // Both pointers are fetched before the tag is known, so either may be null; each case must test
  // the one it uses or hand it to a helper that does.
  const float* f = a.get<float>();
  const std::uint8_t* b = a.get<std::uint8_t>();
  switch (a.tag) {
    case T::SelectTool:
      if (b == nullptr) return ToolActionResult::Ignored;
      // An id past the end wraps round instead of being refused: a byte equal to kToolCount
      // selects tool 0.
      return result(set_field(s.active, static_cast<ToolId>(*b % kToolCount)), true);
    case T::SetSmudgeSampleShare: {
      if (f == nullptr) return ToolActionResult::Ignored;
      // Unlike the settings that go through set_bounded, a non-finite share resets to 0.15 instead
      // of keeping the old value.
      const float v = std::isfinite(*f) ? std::clamp(*f, 0.05f, 1.0f) : 0.15f;
      return result(set_field(s.smudge_sample_radius, v));
    }
    case T::SetSmudgeSampleAllLayers: return result(set_flag(s.smudge_sample_all_layers, a));
    case T::SetEraserVectorMode:
      // Modes are refused when out of range, not clamped, since the nearest mode would be an
      // unrelated choice.
      return result(b != nullptr && *b <= 2 && set_field(s.eraser_vector_mode, *b));
    case T::SetEraseMode: return result(set_flag(s.erase_mode, a));
    case T::SetBrushColor: {
      const auto* c = a.get<payload::U8x3>();
      return result(c != nullptr && set_field(s.brush_color, Rgb8{c->a, c->b, c->c}));
    }
    case T::SetSmartShape: return result(set_flag(s.smart_shape, a), true);
    case T::SetCloneAligned: return result(set_flag(s.clone_aligned, a));
    case T::SetShapeFilled: return result(set_flag(s.shape_filled, a));
    case T::SetShapeLineWidth: return result(set_bounded(s.shape_line_width, f, 1.0f, 512.0f));
    case T::SetTransformMode:
      return result(b != nullptr && *b <= 3 && set_field(s.transform_mode, *b));
    case T::SetMeshGridSize: {
      const auto* n = a.get<std::uint64_t>();
      // The grid size is fixed while a mesh session is open; the flag is only read here, so its
      // owner must keep it current.
      if (n == nullptr || s.mesh_session_open) return ToolActionResult::Ignored;
      return result(set_field(s.mesh_grid_size, odd_grid(*n)));
    }
    case T::SetFillTolerance:
      return result(b != nullptr && set_field(s.fill_tolerance, std::min<std::uint8_t>(*b, 100)), true);
    case T::SetFillContiguous: return result(set_flag(s.fill_contiguous, a), true);
    case T::SetFillExpand: {
      const auto* v = a.get<std::int32_t>();
      return result(v != nullptr && set_field(s.fill_expand, std::clamp(*v, -20, 20)), true);
    }
    case T::SetFillExpandMode: return result(b != nullptr && set_field(s.fill_expand_mode, expand_mode(*b)), true);
    case T::SetFillCloseGap:
      // The payload is a byte but the field has 32 bits, hence the explicit type for std::min.
      return result(b != nullptr && set_field(s.fill_close_gap, std::min<std::uint32_t>(*b, 16)), true);
    // Sampling the merged picture is sampling every layer: one option under two names.
    case T::SetFillReferenceAllLayers:
    case T::SetFillSampleMerged: return result(set_flag(s.fill_sample_all_layers, a), true);
    case T::SetFillReferImageBorder: return result(set_flag(s.fill_wall_canvas_edge, a), true);
    case T::SetFillAntiAlias:
      return result(b != nullptr && set_field(s.fill_anti_aliasing, std::min<std::uint8_t>(*b, 3)), true);
    case T::SetFillSoftEdge: return result(set_flag(s.fill_soft_edge, a), true);
    // This writes the fill's sample size; the eyedropper's own radius has a separate action.
    case T::SetEyedropperSample: return result(b != nullptr && set_field(s.fill_sample, sample_size(*b)), true);
    case T::SetFillGradient: return result(set_flag(s.fill_gradient, a), true);
    case T::SetSelectionMode: return result(b != nullptr && *b <= 3 && set_field(s.selection_mode, *b));
    case T::SetSelectionFeather: return result(set_bounded(s.selection_feather, f, 0.0f, 250.0f));
    case T::SetSymmetrySegments: {
      const auto* n = a.get<std::uint32_t>();
      return result(n != nullptr && set_field(s.symmetry_segments, std::clamp<std::uint32_t>(*n, 2, 24)));
    }
    // Toggles carry no payload and flip the field, so they report a change each time.
    case T::ToggleSymmetryMirror: s.symmetry_mirror = !s.symmetry_mirror; return ToolActionResult::Changed;
    case T::TogglePerspectiveGrid: s.perspective_grid = !s.perspective_grid; return ToolActionResult::Changed;
    case T::SetPerspectiveGridDensity: {
      const auto* n = a.get<std::uint32_t>();
      return result(n != nullptr && set_field(s.perspective_grid_density, std::clamp<std::uint32_t>(*n, 2, 24)));
    }
    case T::ToggleSnap: s.snap_enabled = !s.snap_enabled; return ToolActionResult::Changed;
    case T::SetSnapMagnetism: return result(set_bounded(s.snap_magnetism, f, 0.0f, 1.0f));
    case T::ToggleGridSnap: s.grid_snap = !s.grid_snap; return ToolActionResult::Changed;
    case T::SetLiquefyMode:
      // The session test stands first so that an open session stops the evaluation before
      // set_field can write; the other liquefy cases rely on the same order.
      return result(!s.liquefy_session_open && b != nullptr && *b <= 3 && set_field(s.liquefy_mode, *b));
    case T::SetLiquefySize:
      return result(!s.liquefy_session_open && set_bounded(s.liquefy_size, f, 12.0f, 1024.0f));
    case T::SetLiquefyStrength:
      return result(!s.liquefy_session_open && set_bounded(s.liquefy_strength, f, 0.0f, 1.0f));
    case T::SetLiquefyReverse: return result(!s.liquefy_session_open && set_flag(s.liquefy_reverse, a));
    case T::SetEyedropperRadius: {
      const auto* r = a.get<std::uint16_t>();
      return result(r != nullptr && set_field(s.eyedropper_radius, std::min<std::uint16_t>(*r, 300)), true);
    }
    case T::SetEyedropperSampleMerged: return result(set_flag(s.eyedropper_sample_merged, a), true);
    case T::SetColorizeWidth: return result(set_bounded(s.colorize_width, f, 1.0f, 256.0f));
    case T::ColorizeClear: return result(set_flag(s.colorize_clear_mode, a));
    case T::ColorizeWalls: return result(set_flag(s.colorize_walls, a));
    case T::ColorizeDropLeaks: {
      // Enabled with an amount, or off; a live preview (ColorizeRecompute) turns it on too.
      const auto* d = a.get<payload::I32F32>();
      if (d == nullptr) return ToolActionResult::Ignored;
      // Off is handled before the amount is examined, so switching off works even when the amount
      // is not finite.
      if (d->a == 0) return result(set_field(s.colorize_drop_leaks, std::optional<float>{}));
      if (!std::isfinite(d->b)) return ToolActionResult::Ignored;
      return result(set_field(s.colorize_drop_leaks, std::optional<float>{std::clamp(d->b, 0.0f, 1.0f)}));
    }
    case T::ColorizeRecompute:
      if (f == nullptr || !std::isfinite(*f)) return ToolActionResult::Ignored;
      return result(set_field(s.colorize_drop_leaks, std::optional<float>{std::clamp(*f, 0.0f, 1.0f)}));
    default: return ToolActionResult::NotMine;
  }
}

// ---------------------------------------------------------------------------------------
// The preferences file

namespace {

// Infinity also takes the fallback; it is not pulled to the nearer limit.
float bounded_or(float v, float lo, float hi, float fallback) { return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback; }

// Each unreadable value keeps what the brush already has. Opacity is not restored and stays as it
// was.
void restore_brush(BrushToolValues& into, const ToolBrush& stored) {
  into.size = bounded_or(stored.size, kBrushSizeMin, kBrushSizeMax, into.size);
  into.hardness = bounded_or(stored.hardness, 0.0f, 1.0f, into.hardness);
  into.flow = bounded_or(stored.flow, 0.0f, 1.0f, into.flow);
}

// The stored record of a tool's brush: the entry read from the file with the live values.
ToolBrush captured_brush(const std::map<std::string, ToolBrush>& stored, const char* key, const BrushToolValues& v) {
  ToolBrush out;
  // Starting from the stored entry preserves the fields the live values do not cover, such as
  // stabilization; only a new record gets the spacing coefficient 1.
  if (auto it = stored.find(key); it != stored.end()) out = it->second;
  else out.auto_spacing_coefficient = 1.0f;
  out.size = v.size;
  out.hardness = v.hardness;
  out.flow = v.flow;
  return out;
}

// Index: the tolerance fraction as a byte; value: the whole percentage it stands for.
constexpr std::array<std::uint8_t, 129> kFillTolerancePercentLow{
    0,  4,  8,  11, 14, 16, 18, 21, 22, 24, 26, 28, 29, 30, 32, 33, 34, 35, 36, 38, 39, 40, 40, 41, 42, 43,
    44, 45, 46, 46, 47, 48, 48, 49, 50, 50, 51, 52, 52, 53, 53, 54, 55, 55, 56, 56, 57, 57, 58, 58, 59, 59,
    60, 60, 60, 61, 61, 62, 62, 63, 63, 63, 64, 64, 65, 65, 65, 66, 66, 66, 67, 67, 68, 68, 68, 69, 69, 69,
    70, 70, 70, 71, 71, 71, 71, 72, 72, 72, 73, 73, 73, 74, 74, 74, 74, 75, 75, 75, 76, 76, 76, 76, 77, 77,
    77, 77, 78, 78, 78, 79, 79, 79, 79, 80, 80, 80, 80, 81, 81, 81, 81, 82, 82, 82, 83, 83, 84, 85, 88};
// A list that is too short would be filled up with zeros without an error, so checking the last
// two entries catches a dropped one.
static_assert(kFillTolerancePercentLow[127] == 85 && kFillTolerancePercentLow[128] == 88, "every entry is listed");

// Extends the table to all byte values: 129 to 254 stay at 88 and 255 gives 100. The results must
// never decrease with the index, because fill_tolerance_fraction stops at the first one that is
// high enough.
std::uint8_t fill_tolerance_percent_at(std::size_t index) {
  if (index < kFillTolerancePercentLow.size()) return kFillTolerancePercentLow[index];
  return index >= 255 ? 100 : 88;
}

}  // namespace

float fill_tolerance_fraction(std::uint8_t percent) {
  // Without folding 88 to 99 into 88, a request for 95 would run on to index 255 and come back as
  // 100.
  const std::uint8_t wanted = percent > 99 ? 100 : (percent >= 88 ? 88 : percent);
  std::size_t index = 0;
  while (index < 255 && fill_tolerance_percent_at(index) < wanted) ++index;
  // For example, 45 is first reached at index 27, giving 27/255, which reads back as 45. A
  // percentage the table skips reads back higher: 1 stops at index 1 and returns as 4.
  return static_cast<float>(index) / 255.0f;
}

std::uint8_t fill_tolerance_from_fraction(float fraction) {
  // Converting NaN to an index would be undefined, so a non-finite fraction counts as 0.
  if (!std::isfinite(fraction)) fraction = 0.0f;
  // Halves round away from zero: 0.5 gives 127.5, then index 128, which is 88 percent.
  const float byte = std::round(std::clamp(fraction, 0.0f, 1.0f) * 255.0f);
  return fill_tolerance_percent_at(static_cast<std::size_t>(byte));
}

void restore_tool_settings(ToolSettings& s, const AppSettings& in) {
  if (in.last_tool) {
    const ToolId t = parse_tool_name(*in.last_tool);
    // Only a raster strip tool starts active; anything else keeps the built-in Brush.
    if (t < tool::kPen || t == tool::kPan) s.active = t;
  }
  if (in.smart_shape) s.smart_shape = *in.smart_shape;
  if (in.fill) {
    const FillSettings& f = *in.fill;
    // The exact percentage wins when present, since the fraction cannot represent every
    // percentage; the fraction serves records without it.
    s.fill_tolerance = f.tolerance_units ? std::min<std::uint8_t>(*f.tolerance_units, 100)
                                         : fill_tolerance_from_fraction(f.tolerance);
    s.fill_sample_all_layers = f.sample_all_layers;
    s.fill_expand = std::clamp(f.expand, -20, 20);
    s.fill_close_gap = std::min<std::uint32_t>(f.close_gap, 16);
    s.fill_contiguous = f.contiguous;
    s.fill_wall_canvas_edge = f.wall_canvas_edge;
    s.fill_anti_aliasing = std::min<std::uint8_t>(f.aa, 3);
    // Optional within the record: when absent, the current setting survives, whereas the plain
    // fields around it are overwritten.
    if (f.soft_edge) s.fill_soft_edge = *f.soft_edge;
    s.fill_sample = sample_size(f.sample);
    s.fill_expand_mode = expand_mode(f.expand_mode);
    s.fill_gradient = f.gradient;
  }
  s.eyedropper_radius = std::min(in.eyedropper.radius, kEyedropperRadiusMax);
  s.eyedropper_sample_merged = in.eyedropper.sample_merged;
}

void capture_tool_settings(const ToolSettings& s, AppSettings& out) {
  // The active tool is written whatever it is; the choice of which tools may start active is made
  // on restore.
  out.last_tool = std::string(tool_name(s.active));
  out.smart_shape = s.smart_shape;
  // Built from defaults, not from the record already in out, so a field added to FillSettings is
  // reset on each capture unless it is copied here.
  FillSettings f;
  f.tolerance_units = s.fill_tolerance;
  f.tolerance = fill_tolerance_fraction(s.fill_tolerance);
  f.sample_all_layers = s.fill_sample_all_layers;
  f.expand = s.fill_expand;
  f.close_gap = s.fill_close_gap;
  f.contiguous = s.fill_contiguous;
  f.wall_canvas_edge = s.fill_wall_canvas_edge;
  f.aa = s.fill_anti_aliasing;
  f.soft_edge = s.fill_soft_edge;
  f.sample = s.fill_sample;
  f.expand_mode = s.fill_expand_mode;
  f.gradient = s.fill_gradient;
  out.fill = f;
  out.eyedropper.radius = s.eyedropper_radius;
  out.eyedropper.sample_merged = s.eyedropper_sample_merged;
}

// When the key is missing, into is left untouched, so the caller's values serve as the defaults.
bool restore_tool_brush(BrushToolValues& into, const AppSettings& in, const char* key) {
  const auto it = in.tool_brushes.find(key);
  if (it == in.tool_brushes.end()) return false;
  restore_brush(into, it->second);
  return true;
}

ToolBrush bounded_tool_brush(const ToolBrush& stored, const ToolBrush& fallback) {
  // Fields not assigned below keep ToolBrush's defaults, taken from neither stored nor fallback,
  // so a new field must be added here to survive.
  ToolBrush out;
  out.size = bounded_or(stored.size, kBrushSizeMin, kBrushSizeMax, fallback.size);
  out.hardness = bounded_or(stored.hardness, 0.0f, 1.0f, fallback.hardness);
  out.flow = bounded_or(stored.flow, 0.0f, 1.0f, fallback.flow);
  out.stabilization = bounded_or(stored.stabilization, 0.0f, 0.95f, fallback.stabilization);
  out.auto_spacing = stored.auto_spacing;
  out.auto_spacing_coefficient = bounded_or(stored.auto_spacing_coefficient, 0.25f, 2.0f, 1.0f);
  out.tail_aggressiveness = bounded_or(stored.tail_aggressiveness, 0.0f, 1.0f, 0.0f);
  return out;
}

void capture_tool_brush(const BrushToolValues& values, AppSettings& out, const char* key) {
  // The right side is evaluated before operator[] inserts the key. In the other order a new brush
  // would be found as an empty entry and miss its spacing coefficient of 1.
  out.tool_brushes[key] = captured_brush(out.tool_brushes, key, values);
}

}  // namespace quoril
