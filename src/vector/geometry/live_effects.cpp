/*
 * Measures the source once, resamples it if an enabled effect bends outlines, then runs the stack
 * in list order over one working set of sub-paths. Wave, Twist and Copies keep using the untouched
 * source's bounds or centre, so earlier effects move the points but not the frame later ones refer
 * to. A list of part sizes grows beside the sub-paths and lets the end cut one piece per copy.
 */
#include "vector/geometry/live_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vector/geometry/advanced_kernels.h"

namespace quoril {

namespace {

enum : std::uint32_t { kWave = 0, kTwist = 1, kRoughen = 2, kCopies = 3 };

// Asked before the enabled test, so a switched-off effect with a bad value still fails the whole
// stack.
bool in_range(const AdvEffect& e) {
  return std::isfinite(e.amount) && std::fabs(e.amount) <= 10000 && std::isfinite(e.frequency) && e.frequency >= 0.01f &&
         e.frequency <= 100 && std::isfinite(e.angle) && std::fabs(e.angle) <= 3600 && e.copies <= 64;
}

bool does_something(const AdvEffect& e) {
  switch (e.kind) {
    case kWave: case kRoughen: return e.amount != 0;
    case kTwist: return e.angle != 0;
    case kCopies: return e.copies > 0;
    default: return false;
  }
}

// Moves an anchor; a corner anchor (handles on it, no radius) stays one.
void move_anchor(Anchor& a, VectorPoint p) {
  // Handles are set rather than shifted for a corner, because adding a rounded difference could
  // leave them slightly off the anchor and the next effect would no longer see a corner.
  const bool corner = a.in_handle == a.pos && a.out_handle == a.pos && a.corner_radius == 0;
  const VectorPoint d{p[0] - a.pos[0], p[1] - a.pos[1]};
  a.pos = p;
  if (corner) {
    a.in_handle = a.out_handle = p;
  } else {
    a.in_handle = {a.in_handle[0] + d[0], a.in_handle[1] + d[1]};
    a.out_handle = {a.out_handle[0] + d[0], a.out_handle[1] + d[1]};
  }
}

VectorPoint rotate_about(VectorPoint q, VectorPoint c, float radians) {
  const float dx = q[0] - c[0], dy = q[1] - c[1], cs = std::cos(radians), sn = std::sin(radians);
  return {c[0] + cs * dx - sn * dy, c[1] + sn * dx + cs * dy};
}

}  // namespace

std::expected<LiveEffectsResult, std::string> apply_live_effects(std::span<const SubPath> source,
                                                                 std::span<const AdvEffect> effects,
                                                                 const Appearance& appearance) {
  if (effects.size() > kMaxLiveEffects) return std::unexpected(std::string("At most eight live effects can be stacked."));
  const auto bounds = advanced_source_bounds(source);
  if (!bounds) return std::unexpected(bounds.error());
  const auto [mn, mx] = *bounds;
  const float width = mx[0] - mn[0];
  const VectorPoint c{(mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2};
  const float r = std::hypot(mx[0] - mn[0], mx[1] - mn[1]) / 2;
  const float pi = std::numbers::pi_v<float>;

  // Wave wants 24 steps per period: width 240 at frequency 5 gives 240 / 120 = 2. Twist wants
  // finer steps for larger angles: r 100 at 360 degrees gives 100 / 64, about 1.56.
  float step = 4;
  bool densify = false;
  for (const AdvEffect& e : effects) {
    if (!e.enabled) continue;
    if (e.kind == kWave) step = std::min(step, width / (24 * std::max(e.frequency, 0.01f)));
    if (e.kind == kTwist) step = std::min(step, r / (64 * std::max(std::fabs(e.angle), 1.0f) / 360));
    // These three displace anchors one by one, so long segments need extra anchors to follow the
    // bend; Copies is rigid and needs none.
    densify |= ((e.kind == kWave || e.kind == kRoughen) && e.amount != 0) || (e.kind == kTwist && e.angle != 0);
  }
  std::vector<SubPath> work;
  if (densify) {
    auto d = densify_subpaths(source, step);
    if (!d) return std::unexpected(d.error());
    work = std::move(*d);
  } else {
    work.assign(source.begin(), source.end());
  }
  std::vector<std::size_t> parts{work.size()};

  for (const AdvEffect& e : effects) {
    if (!in_range(e)) return std::unexpected(std::string("Live-effect parameters exceed their supported range."));
    if (!e.enabled || !does_something(e)) continue;
    switch (e.kind) {
      case kWave:
        for (SubPath& s : work)
          for (Anchor& a : s.anchors) {
            // Frequency counts periods across the source's width. With width 100, frequency 1,
            // amount 10 and angle 0, an anchor 25 from the left edge moves by +10.
            const float y = a.pos[1] + e.amount * std::sin(2 * pi * e.frequency * (a.pos[0] - mn[0]) / width + e.angle * pi / 180);
            move_anchor(a, {a.pos[0], y});
          }
        break;
      case kTwist:
        for (SubPath& s : work)
          for (Anchor& a : s.anchors) {
            // Full angle at the centre, none from r outwards: 90 degrees with r 100 turns an
            // anchor at distance 50 by 45.
            const float d = std::hypot(a.pos[0] - c[0], a.pos[1] - c[1]);
            move_anchor(a, rotate_about(a.pos, c, e.angle * pi / 180 * std::max(0.0f, 1 - d / r)));
          }
        break;
      case kRoughen: {
        // Xorshift never leaves a zero state, so seed 0 becomes 1. A seed repeats its offsets
        // while anchor count and order stay the same.
        std::uint32_t x = e.seed == 0 ? 1 : e.seed;
        auto draw = [&] {
          x ^= x << 13;
          x ^= x >> 17;
          x ^= x << 5;
          return 2.0f * float(double(x) / 4294967295.0) - 1.0f;
        };
        for (SubPath& s : work)
          for (Anchor& a : s.anchors) {
            const float r1 = draw(), r2 = draw();
            move_anchor(a, {a.pos[0] + e.amount * r1, a.pos[1] + e.amount * r2});
          }
        break;
      }
      case kCopies: {
        std::size_t anchors = 0;
        for (const SubPath& s : work) anchors += s.anchors.size();
        if (anchors * (std::size_t(e.copies) + 1) > kAdvancedAnchors) {
          return std::unexpected(std::string("Transform Copies exceeds the generated-anchor limit."));
        }
        // Snapshots, because work and parts grow in the loop and copies start from the base, not
        // from the previous copy. With angle 30 and amount 10, copy 2 turns 60 degrees, then moves
        // 20 along x.
        const std::vector<SubPath> base = work;
        const std::vector<std::size_t> base_parts = parts;
        for (std::uint16_t i = 1; i <= e.copies; ++i) {
          for (SubPath s : base) {
            for (Anchor& a : s.anchors) {
              for (VectorPoint* q : {&a.pos, &a.in_handle, &a.out_handle}) {
                const VectorPoint turned = rotate_about(*q, c, float(i) * e.angle * pi / 180);
                *q = {turned[0] + float(i) * e.amount, turned[1]};
              }
            }
            work.push_back(std::move(s));
          }
          parts.insert(parts.end(), base_parts.begin(), base_parts.end());
        }
        break;
      }
    }
  }
  LiveEffectsResult out;
  if (parts.size() >= 2) {
    std::size_t at = 0;
    for (std::size_t n : parts) {
      AdvancedPiece piece;
      piece.subpaths.assign(work.begin() + std::ptrdiff_t(at), work.begin() + std::ptrdiff_t(at + n));
      piece.rows = appearance.rows;
      piece.opacity = 1.0f;
      piece.blend = appearance.blend;
      out.items.push_back(std::move(piece));
      at += n;
    }
  }
  // Moved last, since the pieces above copy their slices out of work.
  out.geometry = std::move(work);
  return out;
}

}  // namespace quoril
