// The load tail's per-layer extras: fills, Smart Object placements, adjustments, live
// effects, linked clones, retained transforms and Colorize links, and the re-check of the
// layers that show effect output.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "common/image_quad.h"
#include "tiles/tile_blob.h"
#include "color/adjustment_layer.h"
#include "color/adjustment_sanitize.h"
#include "records/doc_restore_records.h"
#include "io/native/load/doc_restore_steps.h"
#include "tools/transform/retained_transform.h"
#include "effects/layer_effect_entries.h"

namespace quoril {

namespace {

constexpr std::uint64_t kMaxRetainedBytes = 268435456;
constexpr std::uint64_t kMaxPlacedSourceBytes = 268435456;
constexpr std::int32_t kMaxCloneOffset = 16384;
constexpr std::size_t kMaxColorizeHints = 4096;
constexpr std::size_t kMaxHintPoints = 65536;

bool finite_within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool pattern_fill_is_usable(const PatternFillData& p) {
  if (p.width < 1 || p.width > 8192 || p.height < 1 || p.height > 8192) return false;
  if (p.pixels.size() != std::uint64_t{p.width} * p.height * 4) return false;
  return finite_within(p.scale, 1.0, 1000.0) && finite_within(p.phase[0], -1e6, 1e6) &&
         finite_within(p.phase[1], -1e6, 1e6);
}

bool quad_is_valid(const std::array<double, 8>& q) {
  return image_quad_is_valid({{{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}}});
}

template <class T, class... Args>
SharedRecord<T> share(Args&&... args) {
  return std::make_shared<const T>(T{std::forward<Args>(args)...});
}

void restore_fills(RestoreState& s) {
  for (auto& [id, fill] : s.record.fill_layers) {
    const auto* pattern = std::get_if<PatternFillData>(&fill);
    if (pattern && !pattern_fill_is_usable(*pattern)) {
      s.warnings.push_back(fmt::format(
          "layer {}: its pattern fill is unusable and was dropped; the layer keeps its pixels", id));
      continue;
    }
    if (Layer* layer = s.find(id)) layer->fill = share<FillLayerRecord>(std::move(fill));
  }
}

void restore_placements(RestoreState& s) {
  for (auto& placed : s.record.placed_images) {
    if (placed.embedded.empty() || placed.embedded.size() > kMaxPlacedSourceBytes ||
        !quad_is_valid(placed.quad)) {
      s.warnings.push_back(fmt::format(
          "layer {}: its Smart Object placement is unusable and was dropped, so Export Original "
          "and Replace Contents are unavailable; the layer keeps its pixels",
          placed.layer_id));
      continue;
    }
    if (Layer* layer = s.find(placed.layer_id)) {
      layer->placed_image = share<PlacedImage>(std::move(placed));
    }
  }
}

void restore_adjustments(RestoreState& s) {
  for (const auto& [id, kind] : s.record.adjustment_layers) s.adjustment_layer_ids.insert(id);
  std::size_t dropped = 0;
  for (auto& [id, kind] : s.record.adjustment_layers) {
    Layer* layer = s.find(id);
    if (!layer) {
      ++dropped;
      continue;
    }
    sanitize_adjustment(kind);
    layer->adjustment = share<AdjustmentLayerRecord>(std::move(kind));
  }
  if (dropped > 0) {
    s.warnings.push_back(fmt::format(
        "{} adjustment(s) named no single layer and were left out", dropped));
  }
}

bool outputs_are_sound(RestoreState& s, const DocFile& carried, std::uint64_t owner,
                       const std::vector<std::uint64_t>& outputs,
                       const std::unordered_map<std::uint64_t, int>& rows_per_owner,
                       const std::unordered_map<std::uint64_t, int>& output_uses) {
  std::unordered_set<std::uint64_t> within;
  for (std::uint64_t out : outputs) {
    if (out == owner || !within.insert(out).second) return false;
    auto uses = output_uses.find(out);
    if (uses == output_uses.end() || uses->second != 1) return false;
    if (rows_per_owner.contains(out) || !census_names_one(s.census, out)) return false;
    Layer* layer = s.find(out);
    if (!layer || !loaded_layer_is_plain(*layer, carried)) return false;
  }
  return true;
}

void restore_live_effects(RestoreState& s, const DocFile& carried) {
  auto& rows = s.record.layer_effects;
  if (rows.empty()) return;
  std::unordered_map<std::uint64_t, int> extended_count;
  for (const auto& e : s.record.extended_effects) ++extended_count[e.id];
  std::unordered_map<std::uint64_t, int> rows_per_owner, output_uses;
  for (const auto& row : rows) {
    ++rows_per_owner[row.id];
    for (std::uint64_t out : row.ids) ++output_uses[out];
  }
  std::size_t dropped = 0;
  for (auto& row : rows) {
    const std::uint64_t owner = row.id;
    const ExtendedEffectsEntry* extended = nullptr;
    if (extended_count[owner] == 1) {
      for (const auto& e : s.record.extended_effects) {
        if (e.id == owner) extended = &e;
      }
    }
    bool owner_ok = rows_per_owner[owner] == 1 && census_names_one(s.census, owner) &&
                    !output_uses.contains(owner);
    auto fx = owner_ok ? layer_effects_from_stored(std::move(row), extended) : std::nullopt;
    if (!fx || fx->outputs.size() != layer_effect_output_count(*fx) ||
        !outputs_are_sound(s, carried, owner, fx->outputs, rows_per_owner, output_uses)) {
      ++dropped;
      continue;
    }
    attach_effect_shapes(*fx, owner, s.record.effect_shapes);
    if (Layer* layer = s.find(owner)) layer->live_effects = std::make_shared<const LayerEffects>(std::move(*fx));
  }
  if (dropped > 0) {
    s.warnings.push_back(fmt::format(
        "{} layer effect stack(s) could not be restored and were left out; the layers keep "
        "their pixels",
        dropped));
  }
}

bool is_effect_output(RestoreState& s, std::uint64_t id) {
  bool found = false;
  auto check = [&](const Layer& l) {
    if (l.live_effects && std::ranges::find(l.live_effects->outputs, id) != l.live_effects->outputs.end()) {
      found = true;
    }
  };
  for (const auto& l : s.layers.layers) check(l);
  for_each_history_layer(std::as_const(*s.history), check);
  return found;
}

void restore_linked_clones(RestoreState& s, const DocFile& carried) {
  const auto& rows = s.record.clone_layer_links;
  std::unordered_map<std::uint64_t, int> clone_rows;
  std::unordered_set<std::uint64_t> sources, clones;
  for (const auto& r : rows) {
    ++clone_rows[r.layer_id];
    sources.insert(r.source_id);
    clones.insert(r.layer_id);
  }
  std::size_t dropped = 0;
  for (const auto& r : rows) {
    auto in_offset = [](std::int32_t v) { return v >= -kMaxCloneOffset && v <= kMaxCloneOffset; };
    bool ok = clone_rows[r.layer_id] == 1 && r.layer_id != r.source_id &&
              !sources.contains(r.layer_id) && !clones.contains(r.source_id) &&
              census_names_one(s.census, r.layer_id) && census_names_one(s.census, r.source_id) &&
              in_offset(r.offset_x) && in_offset(r.offset_y) && !is_effect_output(s, r.layer_id);
    Layer* clone = ok ? s.find(r.layer_id) : nullptr;
    Layer* source = ok ? s.find(r.source_id) : nullptr;
    if (!clone || !source || clone->live_effects || !loaded_layer_is_plain(*clone, carried) ||
        !loaded_layer_is_plain(*source, carried)) {
      ++dropped;
      continue;
    }
    clone->clone_source = CloneLink{r.source_id, r.offset_x, r.offset_y};
  }
  if (dropped > 0) {
    s.warnings.push_back(fmt::format(
        "{} linked clone(s) could not be restored and now open as ordinary layers", dropped));
  }
}

std::uint64_t retained_bytes(const RetainedTransformData& r) {
  std::uint64_t total = r.source.size();
  auto add = [&](std::uint64_t n) { total = total > kMaxRetainedBytes ? total : total + n; };
  for (const auto& [slot, blob] : r.tiles) {
    if (blob) add(blob->size());
  }
  if (const auto* warp = std::get_if<RetainedWarp>(&r.params)) add(std::uint64_t{8} * warp->points.size());
  return total;
}

void restore_retained_transforms(RestoreState& s, const DocFile& carried) {
  std::unordered_map<std::uint64_t, int> rows;
  for (const auto& r : s.record.retained_transforms) ++rows[r.layer_id];
  for (auto& r : s.record.retained_transforms) {
    if (rows[r.layer_id] != 1) continue;
    if (const auto* affine = std::get_if<RetainedAffine>(&r.params); affine && affine->mode > 3) continue;
    bool tiles_ok = std::all_of(r.tiles.begin(), r.tiles.end(), [](const auto& slot) {
      return !slot.second || decode_tile_blob(*slot.second).has_value();
    });
    if (!tiles_ok || !transform_state_is_valid(r, s.record.width, s.record.height, s.tile_count) ||
        retained_bytes(r) > kMaxRetainedBytes)
      continue;
    Layer* layer = s.find(r.layer_id);
    if (!layer || layer->live_effects || !loaded_layer_is_plain(*layer, carried)) continue;
    layer->retained_transform = share<RetainedTransform>(std::move(r));
  }
}

// ---- Colorize hints ------------------------------------------------------------------------

bool hint_width_ok(float w) { return std::isfinite(w) && w >= 1.0f && w <= 256.0f; }
bool hint_points_finite(const ColorizeHintData& h) {
  return std::all_of(h.points.begin(), h.points.end(),
                     [](const Vec2f& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); });
}
bool hint_readable(const ColorizeHintData& h) {
  return !h.points.empty() && h.points.size() <= kMaxHintPoints && hint_width_ok(h.size) &&
         hint_points_finite(h);
}

// Liang-Barsky: the parameter range of segment a->b inside the box, if any.
std::optional<std::pair<float, float>> clip_segment(Vec2f a, Vec2f b, float x0, float y0, float x1,
                                                    float y1) {
  float t0 = 0.0f, t1 = 1.0f;
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const std::array<std::pair<float, float>, 4> edges{
      {{-dx, a[0] - x0}, {dx, x1 - a[0]}, {-dy, a[1] - y0}, {dy, y1 - a[1]}}};
  for (auto [p, q] : edges) {
    if (p == 0.0f) {
      if (q < 0.0f) return std::nullopt;
      continue;
    }
    float r = q / p;
    if (p < 0.0f) {
      if (r > t1) return std::nullopt;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return std::nullopt;
      t1 = std::min(t1, r);
    }
  }
  return std::pair{t0, t1};
}

}  // namespace

std::vector<ColorizeHintData> clip_colorize_hints(std::vector<ColorizeHintData> hints,
                                                  std::uint32_t width, std::uint32_t height) {
  const float coarse = static_cast<float>(std::max({width, height, 1u})) * 4.0f + 4096.0f;
  auto within = [&](const ColorizeHintData& h) {
    return !h.points.empty() && h.points.size() <= kMaxHintPoints && hint_width_ok(h.size) &&
           std::all_of(h.points.begin(), h.points.end(), [&](const Vec2f& p) {
             return std::isfinite(p[0]) && std::isfinite(p[1]) && std::fabs(p[0]) <= coarse &&
                    std::fabs(p[1]) <= coarse;
           });
  };
  std::vector<ColorizeHintData> out;
  for (auto& h : hints) {
    if (within(h)) {
      out.push_back(std::move(h));
      continue;
    }
    if (!hint_points_finite(h)) continue;
    const float m = std::max(h.size * 0.5f, 0.75f) + 1.0f;
    const float x0 = -m, y0 = -m, x1 = static_cast<float>(width) + m,
                y1 = static_cast<float>(height) + m;
    std::vector<ColorizeHintData> pieces;
    ColorizeHintData piece{h.color, h.size, {}};
    auto flush = [&] {
      if (!piece.points.empty()) pieces.push_back(std::move(piece));
      piece = ColorizeHintData{h.color, h.size, {}};
    };
    auto push = [&](Vec2f p) {
      if (piece.points.size() < kMaxHintPoints) piece.points.push_back(p);
    };
    const std::size_t n = h.points.size();
    for (std::size_t i = 0; i + 1 < std::max<std::size_t>(n, 2); ++i) {
      Vec2f a = h.points[i], b = n == 1 ? a : h.points[i + 1];
      auto t = clip_segment(a, b, x0, y0, x1, y1);
      if (!t) {
        flush();
        continue;
      }
      auto at = [&](float u) { return Vec2f{a[0] + u * (b[0] - a[0]), a[1] + u * (b[1] - a[1])}; };
      if (piece.points.empty() || t->first > 0.0f) {
        flush();
        push(at(t->first));
      }
      if (n > 1) push(at(t->second));
      if (t->second < 1.0f) flush();
    }
    flush();
    for (auto& p : pieces) {
      if (within(p)) out.push_back(std::move(p));
    }
  }
  if (out.size() > kMaxColorizeHints) out.resize(kMaxColorizeHints);
  return out;
}

void restore_colorize_links(RestoreState& s, const DocFile& carried) {
  auto& rows = s.record.colorize_layers;
  if (rows.empty()) return;
  std::unordered_map<std::uint64_t, int> per_layer;
  for (const auto& r : rows) ++per_layer[r.layer_id];
  auto warn = [&](std::uint64_t id, const char* reason) {
    s.warnings.push_back(fmt::format(
        "layer {}: its Colorize hints could not be restored ({}); the layer keeps its pixels", id,
        reason));
  };
  for (auto& r : rows) {
    if (per_layer[r.layer_id] > 1) {
      warn(r.layer_id, "duplicate row");
      continue;
    }
    if (r.layer_id == r.source_id) {
      warn(r.layer_id, "an output cannot solve over itself");
      continue;
    }
    if (!census_names_one(s.census, r.source_id)) continue;
    if (r.hints.size() > kMaxColorizeHints ||
        (r.amount && !finite_within(*r.amount, 0.0, 1.0))) {
      warn(r.layer_id, "too many hints, or an unusable leak setting");
      continue;
    }
    const auto unreadable = std::count_if(r.hints.begin(), r.hints.end(),
                                          [](const auto& h) { return !hint_readable(h); });
    r.hints = clip_colorize_hints(std::move(r.hints), s.record.width, s.record.height);
    Layer* layer = s.find(r.layer_id);
    if (!layer) {
      warn(r.layer_id, "output layer id is missing or ambiguous");
      continue;
    }
    if (!loaded_layer_is_plain(*layer, carried)) {
      warn(r.layer_id, "not a plain raster layer");
      continue;
    }
    const std::uint64_t id = r.layer_id;
    layer->colorize = share<ColorizeLink>(std::move(r));
    if (unreadable > 0) {
      s.warnings.push_back(fmt::format(
          "layer {}: {} of its Colorize hints could not be read and were dropped", id, unreadable));
    }
  }
}

void restore_layer_extras(RestoreState& s, const DocFile& carried) {
  restore_fills(s);
  restore_placements(s);
  restore_adjustments(s);
  restore_live_effects(s, carried);
  restore_linked_clones(s, carried);
  restore_retained_transforms(s, carried);
}

bool recheck_effect_outputs(RestoreState& s, const DocFile& carried) {
  bool removed = false;
  auto check = [&](Layer& owner) {
    if (!owner.live_effects) return;
    bool ok = census_names_one(s.census, owner.id);
    for (std::uint64_t out : owner.live_effects->outputs) {
      Layer* layer = ok ? s.find(out) : nullptr;
      ok = layer && loaded_layer_is_plain(*layer, carried);
    }
    if (!ok) {
      owner.live_effects.reset();
      removed = true;
    }
  };
  for (auto& l : s.layers.layers) check(l);
  for_each_history_layer(*s.history, check);
  return removed;
}

}  // namespace quoril
