/*
 * Holds the calculations behind the vector panels, free of drawing: enabling rules, dash patterns,
 * transform maps, the visible rows of the object tree, section sizes and the stroke summary. The
 * functions depend on their arguments alone, and two of them write results into an object the
 * caller passes in. Input that is not finite is replaced or refused before it can reach a result.
 * Dash text goes through parse_dash_pattern on the way in and dash_pattern_text on the way out.
 */
#include "ui/vector/vector_panel_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "ui/color_panels/paint_defaults.h"
#include "ui/vector/object_properties_summary.h"
#include "vector/width_profiles.h"

namespace quoril {

// Names are compared exactly, case included, so a name the summary never uses reads as not mixed.
bool summary_mixed(const ObjectPropertiesSummary& s, std::string_view name) {
  return std::ranges::find(s.mixed, name) != s.mixed.end();
}

bool align_enabled(std::uint64_t selected, std::uint8_t reference, bool active_artboard) {
  if (reference == kAlignReferenceArtboard) return selected >= 1 && active_artboard;
  // A lone item has nothing to line up with but the page: with one selected, the selection, first
  // and last references are refused, and with none the last test fails.
  if (selected == 1) return reference == kAlignReferencePage;
  return selected >= 2;
}

bool distribute_enabled(std::uint64_t selected) { return selected >= 3; }

namespace {

float effective_dash_width(float width) { return std::isfinite(width) ? std::max(width, 0.1f) : 1.0f; }

// Negative and non-finite lengths become 0, a pattern summing to nothing is solid, an odd
// count is repeated once.
std::vector<float> sanitized_dash(const std::vector<float>& dash) {
  std::vector<float> out;
  float sum = 0.0f;
  for (float v : dash) {
    const float clean = std::isfinite(v) && v > 0.0f ? v : 0.0f;
    out.push_back(clean);
    sum += clean;
  }
  // All-zero and empty patterns both end here, which is what lets dash_preset_of report them as 0.
  if (!(sum > 0.0f)) return {};
  if (out.size() % 2 == 1) out.insert(out.end(), out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<float> dash_preset_lengths(std::uint8_t preset, float width) {
  const float w = effective_dash_width(width);
  switch (preset) {
    case 1: return {3 * w, 2 * w};
    case 2: return {w, 2 * w};
    case 3: return {4 * w, 2 * w, w, 2 * w};
    case 4: return {8 * w, 3 * w};
    default: return {};
  }
}

std::uint8_t dash_preset_of(const std::vector<float>& dash, float width) {
  if (sanitized_dash(dash).empty()) return 0;
  for (std::uint8_t preset = 1; preset < kDashPresetCount; ++preset) {
    const std::vector<float> p = dash_preset_lengths(preset, width);
    // The raw list is compared, not the sanitized one, so an odd-length pattern never matches: the
    // presets have 2 or 4 lengths.
    if (p.size() != dash.size()) continue;
    bool same = true;
    // The tolerance is a thousandth of the length, taken as at least 1. At width 2 Dashed is {6,
    // 4}, so a stored 6.005 still matches, the allowance there being 0.006.
    for (std::size_t i = 0; i < p.size() && same; ++i)
      same = std::abs(dash[i] - p[i]) <= std::max(std::abs(p[i]), 1.0f) * 0.001f;
    if (same) return preset;
  }
  return kDashCustom;
}

std::string dash_pattern_text(const std::vector<float>& dash) {
  std::string out;
  for (float v : dash) {
    char buffer[48];
    // Fixed notation at two decimals needs at most 43 characters for a finite float, so 48 are
    // enough. The zeros are then trimmed: 2.50 shows as 2.5 and 3.00 as 3.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    std::string piece = ec == std::errc{} ? std::string(buffer, end) : std::string("0");
    if (piece.find('.') != std::string::npos) {
      while (piece.back() == '0') piece.pop_back();
      if (piece.back() == '.') piece.pop_back();
    }
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::optional<std::vector<float>> parse_dash_pattern(std::string_view text) {
  std::vector<float> out;
  std::size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; };
  while (i < text.size()) {
    if (separator(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !separator(text[j])) ++j;
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + j, v);
    // The number must end exactly where the piece does, so 4px is refused whole rather than read
    // as 4. Blank text has no pieces and yields an empty list, meaning solid, which differs from
    // the nullopt of bad input.
    if (ec != std::errc{} || end != text.data() + j || !std::isfinite(v) || v < 0.0f) return std::nullopt;
    out.push_back(v);
    i = j;
  }
  if (out.size() % 2 == 1) out.insert(out.end(), out.begin(), out.end());
  return out;
}

std::array<float, 2> reference_point_of(const std::array<float, 4>& bounds, std::uint8_t index) {
  // Indices above 8 count as 8. For bounds {10, 20, 30, 60}, index 5 is column 2, row 1, which
  // gives (30, 40).
  const std::uint8_t cell = std::min<std::uint8_t>(index, 8);
  const float w = std::max(bounds[2] - bounds[0], 0.0f), h = std::max(bounds[3] - bounds[1], 0.0f);
  return {bounds[0] + float(cell % 3) * w / 2.0f, bounds[1] + float(cell / 3) * h / 2.0f};
}

std::optional<std::array<float, 6>> field_transform(const std::array<float, 4>& bounds, std::uint8_t reference,
                                                    bool constrain, BoxField field, float value) {
  if (!std::isfinite(value)) return std::nullopt;
  const auto [rx, ry] = reference_point_of(bounds, reference);
  if (field == BoxField::Rotate || field == BoxField::Shear) {
    if (value == 0.0f) return std::nullopt;
    constexpr float kRadians = 3.14159265358979f / 180.0f;
    if (field == BoxField::Shear) {
      // x' = x + tan(angle) (y - R.y): the reference row stays put.
      const float t = std::tan(std::clamp(value, -kShearLimitDegrees, kShearLimitDegrees) * kRadians);
      return std::array<float, 6>{1.0f, 0.0f, t, 1.0f, -t * ry, 0.0f};
    }
    const float c = std::cos(value * kRadians), s = std::sin(value * kRadians);
    return std::array<float, 6>{c, s, -s, c, rx - (c * rx - s * ry), ry - (s * rx + c * ry)};
  }
  // Typing W = 40 for bounds {10, 20, 30, 60} about the centre (20, 40) gives sx = 40 / 20 = 2 and
  // e = 20 - 2 x 20 = -20, so the edges land on 0 and 40.
  const float w = std::max(bounds[2] - bounds[0], 0.0f), h = std::max(bounds[3] - bounds[1], 0.0f);
  float sx = 1.0f, sy = 1.0f, dx = 0.0f, dy = 0.0f;
  // The divisor has a floor of 0.001 so that a flat box does not divide by zero, and the factor
  // one of 0.0001 so that typing 0 still leaves a map that can be inverted.
  auto factor = [](float typed, float size) {
    return std::clamp(std::max(typed, 0.0f) / std::max(size, 0.001f), 0.0001f, 1000000.0f);
  };
  switch (field) {
    case BoxField::X: dx = value - rx; break;
    case BoxField::Y: dy = value - ry; break;
    case BoxField::W:
      sx = factor(value, w);
      if (constrain) sy = sx;
      break;
    case BoxField::H:
      sy = factor(value, h);
      if (constrain) sx = sy;
      break;
    default: break;
  }
  if (dx == 0.0f && dy == 0.0f && sx == 1.0f && sy == 1.0f) return std::nullopt;
  // Scaling about R: x' = R + s (x - R).
  return std::array<float, 6>{sx, 0.0f, 0.0f, sy, rx - sx * rx + dx, ry - sy * ry + dy};
}

std::vector<bool> object_rows_shown(const std::vector<ObjectTreeRow>& rows, std::string_view query,
                                    const std::function<bool(std::uint64_t)>& expanded) {
  std::vector<bool> shown(rows.size(), false);
  if (query.empty()) {
    std::optional<std::uint32_t> hidden_below;  // the depth of the collapsed group above
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const ObjectTreeRow& r = rows[i];
      // Rows come in tree order, so the first row no deeper than the collapsed group ends its
      // contents. Depths 1 (collapsed), 2, 3, 1 show the first and the last.
      if (!r.layer && hidden_below && r.depth > *hidden_below) continue;
      hidden_below.reset();
      shown[i] = true;
      if (!r.layer && r.has_children && !expanded(r.id)) hidden_below = r.depth;
    }
    return shown;
  }
  const auto holds = [&](std::string_view text) {
    std::string low(text);
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low.find(query) != std::string::npos;
  };
  std::vector<std::size_t> ancestors;  // the open rows above, outermost first
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ObjectTreeRow& r = rows[i];
    if (r.layer) {
      shown[i] = true;
      ancestors.clear();
      continue;
    }
    while (!ancestors.empty() && rows[ancestors.back()].depth >= r.depth) ancestors.pop_back();
    // The badges' names count: a search for a symbol or a clone's source finds its instances.
    if (holds(r.name) || holds(r.kind) || holds(r.clone_source.value_or("")) || holds(r.symbol_name.value_or(""))) {
      shown[i] = true;
      // Sibling branches were popped above, so they stay hidden unless they match themselves.
      for (std::size_t a : ancestors) shown[a] = true;
    }
    ancestors.push_back(i);
  }
  return shown;
}

void refresh_object_rows_shown(ObjectRowsShownCache& cache, const ObjectTreeRows& rows, std::string_view query,
                               const std::function<bool(std::uint64_t)>& expanded, std::uint64_t expanded_generation) {
  const std::shared_ptr<const std::vector<ObjectTreeRow>> shared = rows.shared();
  // A row list let go and another made at its address is no match: the weak reference has expired.
  const bool same_rows = shared ? !cache.rows.expired() && cache.rows.lock() == shared : cache.rows.expired();
  // made is needed because a fresh cache already holds an empty query and generation 0.
  if (cache.made && same_rows && cache.query == query && cache.expanded_generation == expanded_generation) return;
  const std::vector<bool> flags = object_rows_shown(rows, query, expanded);
  cache.shown.clear();
  cache.layer_places.clear();
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (!flags[i]) continue;
    // The place is taken before the row is appended, so it is the index the row is about to get.
    if (rows[i].layer) cache.layer_places.push_back(cache.shown.size());
    cache.shown.push_back(i);
  }
  // The reference kept is weak, so the cache does not keep a replaced list alive.
  cache.rows = shared;
  cache.query = std::string(query);
  cache.expanded_generation = expanded_generation;
  cache.made = true;
}

SectionBodyWidths section_body_widths(float content_width, float indent) {
  const float room = std::isfinite(content_width - indent) ? content_width - indent - 12.0f : 0.0f;
  const float body = std::max(room, 60.0f);
  // A content width of 300 with an indent of 21 gives a body of 267 and sliders of 117 points.
  return {body, std::clamp(body - 150.0f, 48.0f, 180.0f)};
}

float section_link_space(float content_width, float used) {
  const float room = content_width - 14.0f - used - 48.0f;
  return std::round(std::max(std::isfinite(room) ? room : 0.0f, 4.0f) * 32.0f) / 32.0f;
}

float section_openness_step(float openness, bool open, float dt) {
  const float target = open ? 1.0f : 0.0f;
  if (!std::isfinite(openness)) return target;
  // At 60 frames a second a step is (1 / 60) x 12 = 0.2, so a section opens in about five frames.
  // A zero or broken frame time leaves it where it stands.
  const float step = std::isfinite(dt) && dt > 0 ? dt / kSectionOpenSeconds : 0.0f;
  return open ? std::min(openness + step, target) : std::max(openness - step, target);
}

float section_clip_height(float openness, float measured) {
  const float full = std::isfinite(measured) && measured > 0 ? measured : 10.0f;
  return std::clamp(openness, 0.0f, 1.0f) * full;
}

// What the Stroke rows show of one stroke row: the selection's first, or the defaults' style.
void describe_stroke(StrokeSummary& out, const AppearanceItem& row, const VectorPaint& paint) {
  out.present = true;
  const PaintSummary shown = paint_summary(paint, Rgb8{0, 0, 0});
  out.rgba = shown.color;
  out.shown = row.visible && shown.has_paint;
  out.gradient = std::holds_alternative<GradientPaint>(paint);
  out.pattern = std::holds_alternative<PatternPaint>(paint);
  out.width = row.width;
  out.cap = row.cap;
  out.join = row.join;
  out.miter_limit = row.miter_limit;
  out.align = row.align;
  out.dash = row.dash;
  out.dash_offset = row.dash_offset;
  auto marker = [](const std::optional<std::uint64_t>& m) -> std::optional<std::uint8_t> {
    // Codes outside 1 to 5 have no name in kMarkerKeys and read as no marker.
    if (!m || *m < 1 || *m > 5) return std::nullopt;
    return static_cast<std::uint8_t>(*m);
  };
  out.start_marker = marker(row.start_marker);
  out.end_marker = marker(row.end_marker);
  out.profile_preset = 255;
  out.custom_profile = false;
  out.taper = 1.0f;
  if (row.width_profile && !row.width_profile->empty()) {
    if (const auto match = match_width_profile_preset(*row.width_profile)) {
      out.profile_preset = static_cast<std::uint8_t>(match->kind);
      out.taper = match->taper;
    } else {
      out.custom_profile = true;
    }
  }
  // A custom profile also leaves the preset at 255, so both are tested.
  out.uniform = out.profile_preset == 255 && !out.custom_profile;
}

}  // namespace quoril
