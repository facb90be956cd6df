/*
 * Turns pointer samples into a queue of dabs and decides whether a stroke may start. The stroke
 * carries its distance bookkeeping from one sample to the next: budget is the length of the
 * current interval, remaining the part not yet travelled, and the difference becomes the weight of
 * a final partial dab. Moves, repeats and the end of the stroke append to the same queue, which
 * the caller drains. The start rules share one reading of the selection and return the first
 * refusal that applies.
 */
#include "tools/liquefy/liquefy_stroke.h"
#include "common/numeric.h"

#include <algorithm>
#include <cmath>

#include "document/layers.h"

namespace quoril {

namespace {

constexpr auto kRepeatDelay = std::chrono::milliseconds(450);
constexpr std::int64_t kRepeatPeriodNs = 16'666'667;  // 60 per second
// After a stall the overdue repeats beyond this number are dropped rather than queued in a burst.
constexpr std::int64_t kMostRepeatsPerTick = 4;
constexpr float kStill = 0.0001f;
// Measured in view pixels, so the tolerance for an unsteady pen is the same at every zoom.
constexpr float kRearmViewPixels = 4.0f;

bool finite_point(const LiquefyPoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.pressure);
}

// The division tests for overflow before multiplying; a is checked against 0 first to keep it
// valid.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

bool holds_pixels(const Layer& l) {
  return std::any_of(l.tiles.begin(), l.tiles.end(), [](const TileRef& t) { return bool(t); });
}

// These are indices into the layer list, not layer ids. Without a selection the active layer
// stands in, so the result is never empty.
std::vector<std::uint64_t> selected_of(const DocumentLayers& layers) {
  if (!layers.selected_layers.empty()) return layers.selected_layers;
  return {layers.active_layer};
}

}  // namespace

float liquefy_radius(float size) { return std::max(size * 0.5f, 1.0f); }

std::uint32_t liquefy_scratch_side(float radius) {
  // A radius of 48 gives 2 x (60 + 2) + 2 = 126.
  const float side = std::ceil(2.0f * (radius * 1.25f + 2.0f)) + 2.0f;
  // Written as a negation so that NaN also ends here. The cap below is applied before the cast,
  // because converting a float too large for the integer is undefined.
  if (!(side >= 1.0f)) return 1;
  return side >= 65536.0f ? 65536u : static_cast<std::uint32_t>(side);
}

LiquefyStroke start_liquefy_stroke(const LiquefyPress& press) {
  LiquefyStroke s;
  s.radius = liquefy_radius(std::isfinite(press.size) ? std::clamp(press.size, 12.0f, 1024.0f) : 96.0f);
  s.strength = std::isfinite(press.strength) ? std::clamp(press.strength, 0.0f, 1.0f) : 0.0f;
  s.mode = press.mode;
  s.reverse = press.reverse;
  s.alt = press.alt;
  // Size 96 gives radius 48 and spacing 4.8, with the first dab after 4.8 pixels. Size 200 gives
  // spacing 10 but a lead-in of 8, so its first dab weighs 0.8.
  s.spacing = std::max(s.radius * 0.1f, 1.0f);
  s.first_distance = std::min(s.spacing, 8.0f);
  s.budget = s.remaining = s.first_distance;
  // A press with a non-finite point leaves both points empty; the first finite move then takes the
  // place of the press.
  if (finite_point(press.at)) {
    LiquefyPoint at = press.at;
    at.pressure = std::clamp(at.pressure, 0.0f, 1.0f);
    s.last_point = s.last_dab = at;
  }
  if (s.mode != LiquefyMode::Push) s.repeat_deadline = press.now + kRepeatDelay;
  s.anchor_x = press.view_x;
  s.anchor_y = press.view_y;
  return s;
}

void liquefy_move(LiquefyStroke& s, LiquefyPoint at, float view_x, float view_y, bool alt,
                  LiquefyClock::time_point now) {
  if (finite_point(at)) {
    at.pressure = std::clamp(at.pressure, 0.0f, 1.0f);
    if (!s.last_point) {
      s.budget = s.remaining = s.first_distance;
      s.last_point = s.last_dab = at;
    } else {
      const LiquefyPoint last = *s.last_point;
      const float d = std::hypot(at.x - last.x, at.y - last.y);
      if (d > kStill) {
        const std::size_t queued = s.queue.size();
        // With size 96, a first move of 12 pixels places dabs at 4.8 and 9.6. The 2.4 pixels left
        // over are carried on, so the next dab comes after 2.4 more and the spacing does not
        // depend on how the path was cut into samples.
        if (s.remaining <= d) {
          float t = s.remaining, placed = t;
          bool first = true;
          while (t <= d) {
            const float f = t / d;
            LiquefyDab dab;
            dab.x = last.x + f * (at.x - last.x);
            dab.y = last.y + f * (at.y - last.y);
            // Measured from the previous dab, not the previous sample, so the displacement also
            // covers the distance carried over from earlier moves.
            const LiquefyPoint prev = s.last_dab ? *s.last_dab : last;
            dab.dx = dab.x - prev.x;
            dab.dy = dab.y - prev.y;
            dab.pressure = last.pressure + f * (at.pressure - last.pressure);
            // Only the first dab of a move can close a shortened interval, the lead-in; the ones
            // after it span a full spacing.
            dab.weight = first ? std::clamp(s.budget / s.spacing, 0.0f, 1.0f) : 1.0f;
            first = false;
            s.queue.push_back(dab);
            s.last_dab = LiquefyPoint{dab.x, dab.y, dab.pressure};
            s.budget = s.remaining = s.spacing;
            placed = t;
            t += s.spacing;
          }
          s.remaining = std::max(s.spacing - (d - placed), 0.0f);
        } else {
          s.remaining = std::max(s.remaining - d, 0.0f);
        }
        // Marks only the dabs this move added; those still queued from earlier keep their own Alt
        // state.
        for (std::size_t i = queued; i < s.queue.size(); ++i) s.queue[i].alt = alt;
        s.alt = alt;
      }
      // Stored even when the pen barely moved, so held-still repeats use the latest pressure.
      s.last_point = at;
    }
  }
  // Distance is taken from the anchor rather than the last sample, so slow drift adds up until it
  // re-arms the delay. Smaller jitter leaves the deadline alone.
  if (s.mode != LiquefyMode::Push && std::isfinite(view_x) && std::isfinite(view_y) &&
      std::hypot(view_x - s.anchor_x, view_y - s.anchor_y) > kRearmViewPixels) {
    s.anchor_x = view_x;
    s.anchor_y = view_y;
    s.repeat_deadline = now + kRepeatDelay;
  }
}

void liquefy_end_stroke(LiquefyStroke& s) {
  // After the 12 pixel move above this is 4.8 - 2.4 = 2.4, so the last dab weighs 0.5. A press
  // without movement gives 0 and queues nothing.
  const float travelled = s.budget - s.remaining;
  if (s.last_point && travelled > kStill) {
    LiquefyDab dab;
    dab.x = s.last_point->x;
    dab.y = s.last_point->y;
    if (s.last_dab) {
      dab.dx = dab.x - s.last_dab->x;
      dab.dy = dab.y - s.last_dab->y;
    }
    dab.pressure = s.last_point->pressure;
    dab.weight = std::clamp(travelled / s.spacing, 0.0f, 1.0f);
    dab.alt = s.alt;
    s.queue.push_back(dab);
  }
  s.budget = s.remaining = s.first_distance;
  // With the points cleared, ending the stroke again queues nothing, and without a deadline the
  // repeat stops.
  s.last_point.reset();
  s.last_dab.reset();
  s.repeat_deadline.reset();
}

bool liquefy_repeat_tick(LiquefyStroke& s, LiquefyClock::time_point now) {
  if (!s.repeat_deadline || now < *s.repeat_deadline) return false;
  const std::int64_t late = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *s.repeat_deadline).count();
  const std::int64_t periods = late / kRepeatPeriodNs;
  bool queued = false;
  if (s.last_point) {
    // The deadline itself counts as one repeat: 40 ms late is 2 whole periods, so 3 dabs; 500 ms
    // late is cut to 4.
    const std::int64_t count = std::min(periods, kMostRepeatsPerTick - 1) + 1;
    for (std::int64_t i = 0; i < count; ++i)
      s.queue.push_back(LiquefyDab{s.last_point->x, s.last_point->y, 0, 0, s.last_point->pressure, 1, s.alt});
    queued = true;
  }
  // Subtracting the remainder keeps the original rhythm: 40 ms late is 6.7 ms into a period, so
  // the next repeat is due in about 10 ms.
  s.repeat_deadline = now + std::chrono::nanoseconds(kRepeatPeriodNs - late % kRepeatPeriodNs);
  return queued;
}

std::vector<std::uint64_t> liquefy_target_layers(const DocumentLayers& layers,
                                                 std::span<const std::uint64_t> transform_keyed) {
  std::vector<std::uint64_t> out;
  for (const std::uint64_t i : selected_of(layers)) {
    // The selection holds indices, which may be out of range; the result holds ids, which stay
    // valid if layers are reordered.
    if (i == 0 || i >= layers.layers.size()) continue;
    const Layer& l = layers.layers[i];
    if (l.locked || l.graphic || l.vector_strokes || l.fill || l.adjustment || l.clone_source || l.colorize || l.text)
      continue;
    if (!holds_pixels(l)) continue;
    if (std::find(transform_keyed.begin(), transform_keyed.end(), l.id) != transform_keyed.end()) continue;
    out.push_back(l.id);
  }
  return out;
}

// Sums the working buffers, one page per 256 pixel tile and target, those pages again in blocks of
// 64 rounded up, and the scratch. For 1920 x 1080, one target and radius 48: 40 tiles, so
// 8,294,400 + 16,777,216 + 10,485,760 + 63,504 = 35,620,880 bytes.
std::uint64_t liquefy_memory_estimate(std::uint32_t w, std::uint32_t h, std::uint64_t n, float radius) {
  const std::uint64_t tiles = ((std::uint64_t{w} + 255) / 256) * ((std::uint64_t{h} + 255) / 256);
  const std::uint64_t side = liquefy_scratch_side(radius);
  const std::uint64_t pages = sat_mul(n, tiles);
  std::uint64_t total = sat_mul(sat_mul(sat_mul(w, h), 4), n);
  total = saturating_add(total, sat_mul(pages / 64 + (pages % 64 != 0), std::uint64_t{1} << 24));
  total = saturating_add(total, sat_mul(pages, std::uint64_t{1} << 18));
  // The side is at most 65536, so this product fits in 64 bits without saturating.
  return saturating_add(total, side * side * 4);
}

std::optional<LiquefyRefusal> liquefy_layer_refusal(const DocumentLayers& layers, const LiquefyStartContext& ctx) {
  if (ctx.mask_editing)
    return LiquefyRefusal{"Liquefy layer pixels", "Liquefy currently works on raster layer pixels, not layer masks.",
                          "notice.liquefy.mask.title", "notice.liquefy.mask.text"};
  if (ctx.has_selection)
    return LiquefyRefusal{"Liquefy selection",
                          "Clear the pixel selection before using Liquefy. Selection-clipped Liquefy is not available yet.",
                          "notice.liquefy.selection.title", "notice.liquefy.selection.text"};
  const std::vector<std::uint64_t> selected = selected_of(layers);
  // One locked layer refuses the whole stroke, although the target list would merely leave it out.
  for (const std::uint64_t i : selected)
    if (i != 0 && i < layers.layers.size() && layers.layers[i].locked)
      return LiquefyRefusal{"Liquefy locked layer", "Unlock every selected layer before using Liquefy.",
                            "notice.liquefy.locked.title", "notice.liquefy.locked.text"};
  if (ctx.animation) {
    if (selected.size() > 1)
      return LiquefyRefusal{"Liquefy animation layers",
                            "Multi-layer Liquefy is available in Illustration mode. In Animation mode, select one keyed "
                            "raster layer.",
                            "notice.liquefy.animation_layers.title", "notice.liquefy.animation_layers.text"};
    if (ctx.active_transform_keyed)
      return LiquefyRefusal{"Liquefy transform keyframe",
                            "This frame shows the layer through a transform keyframe. Use Liquefy on a frame where the "
                            "transform is identity, or remove the spatial key.",
                            "notice.liquefy.transform_key.title", "notice.liquefy.transform_key.text"};
    if (!ctx.active_has_key)
      return LiquefyRefusal{"Liquefy animation cel",
                            "Create a keyframe for this layer at the current frame before using Liquefy.",
                            "notice.liquefy.cel.title", "notice.liquefy.cel.text"};
  }
  const std::vector<std::uint64_t> targets = liquefy_target_layers(layers, ctx.transform_keyed);
  // Reached only if not a single selected layer qualifies; in a mixed selection the unsuitable
  // ones are skipped silently. The active layer alone then chooses the notice.
  if (targets.empty()) {
    if (layers.active_layer == 0)
      return LiquefyRefusal{"Liquefy raster layer", "Select at least one painted raster layer above Paper.",
                            "notice.liquefy.raster.title", "notice.liquefy.above_paper.text"};
    const Layer& a = layers.layers[std::min<std::size_t>(layers.active_layer, layers.layers.size() - 1)];
    if (a.graphic || a.vector_strokes)
      return LiquefyRefusal{"Liquefy raster layer", "Select a painted raster layer. Vector and graphic layers are skipped.",
                            "notice.liquefy.raster.title", "notice.liquefy.vector.text"};
    if (a.fill || a.adjustment || a.clone_source || a.colorize)
      return LiquefyRefusal{"Liquefy raster layer", "Rasterize the generated layer before using Liquefy.",
                            "notice.liquefy.raster.title", "notice.liquefy.generated.text"};
    if (a.text) return LiquefyRefusal{"Liquefy text layer", "Rasterize the text layer before using Liquefy.",
                                      "notice.liquefy.text_layer.title", "notice.liquefy.text_layer.text"};
    return LiquefyRefusal{"Liquefy painted layers", "The selected layers contain no raster pixels to deform.",
                          "notice.liquefy.empty.title", "notice.liquefy.empty.text"};
  }
  return std::nullopt;
}

std::optional<LiquefyRefusal> liquefy_memory_refusal(const LiquefyStartContext& ctx, std::size_t targets, float size) {
  // An estimate exactly at the limit is still allowed.
  if (liquefy_memory_estimate(ctx.width, ctx.height, targets, liquefy_radius(size)) > kLiquefyMemoryLimit)
    return LiquefyRefusal{"Liquefy memory limit",
                          "This canvas and layer selection need too much temporary memory. Select fewer layers or use "
                          "a smaller document.",
                          "notice.liquefy.memory.title", "notice.liquefy.memory.text"};
  return std::nullopt;
}

std::optional<LiquefyRefusal> liquefy_refusal(const DocumentLayers& layers, const LiquefyStartContext& ctx, float size) {
  if (auto refused = liquefy_layer_refusal(layers, ctx)) return refused;
  return liquefy_memory_refusal(ctx, liquefy_target_layers(layers, ctx.transform_keyed).size(), size);
}

}  // namespace quoril
