/*
 * Grows or shrinks a filled area by sweeping a capsule along each edge of its outline and adding
 * or subtracting the swept band. Live offsets cache such a result together with a hash of the
 * source anchors and the distance. The refresh walks the tree, compares that stored hash with a
 * fresh one, and recomputes the output where they differ. Hash and output are written together, so
 * a second refresh without edits finds nothing to do.
 */
#include "vector/geometry/path_offset.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "vector/geometry/path_boolean.h"
#include "vector/geometry/simplify.h"

namespace quoril {

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
                v3 = 0x7465646279746573ull;
  void round() {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
  SipState s;  // zero keys: the initial words are the constants themselves
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Assembles the word with the lowest byte first, whatever the byte order of the machine.
    for (int k = 0; k < 8; ++k) m |= std::uint64_t(bytes[i + std::size_t(k)]) << (8 * k);
    s.absorb(m);
  }
  // The closing word holds the low byte of the length on top and up to seven leftover bytes below.
  // For 11 bytes, one whole word is absorbed first, then three bytes plus 11 << 56. The length
  // separates inputs that differ only in trailing zeros.
  std::uint64_t last = std::uint64_t(bytes.size() & 0xFF) << 56;
  for (std::size_t k = 0; whole + k < bytes.size(); ++k) last |= std::uint64_t(bytes[whole + k]) << (8 * k);
  s.absorb(last);
  s.v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t hash_subpaths(std::span<const SubPath> subpaths, float distance) {
  std::vector<std::uint8_t> bytes;
  auto put_float = [&](float f) {
    // Hashes the bit pattern rather than the value, so 0.0 and -0.0 give different fingerprints,
    // and a NaN can still match itself.
    const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
    for (int k = 0; k < 4; ++k) bytes.push_back(std::uint8_t(u >> (8 * k)));
  };
  put_float(distance);
  for (const SubPath& s : subpaths) {
    bytes.push_back(s.closed ? 1 : 0);
    for (const Anchor& a : s.anchors) {
      for (float f : {a.pos[0], a.pos[1], a.in_handle[0], a.in_handle[1], a.out_handle[0], a.out_handle[1],
                      a.corner_radius}) {
        put_float(f);
      }
      bytes.push_back(std::uint8_t(a.corner_style));
    }
  }
  return siphash13(bytes);
}

// Approximates the area within r of the edge, with each round cap made of eight 22.5 degree steps.
// The corners lie on the true arc and the chords slightly inside it: at r = 10 the middle of a
// chord is about 9.81 from the end point. An edge too short to have a direction becomes a 16-sided
// polygon around p0.
std::vector<Vec2d> edge_capsule_polygon(Vec2d p0, Vec2d p1, double r) {
  std::vector<Vec2d> raw;
  auto u = [](double phi) { return Vec2d{std::cos(phi), std::sin(phi)}; };
  const double pi = std::numbers::pi;
  if (length(p1 - p0) < 1e-9) {
    for (int k = 0; k < 16; ++k) raw.push_back(p0 + u(2 * pi * k / 16) * r);
  } else {
    const double alpha = std::atan2(p1.y - p0.y, p1.x - p0.x);
    const double b0 = alpha - pi / 2, b1 = alpha + pi / 2;
    raw.push_back(p0 + u(b0) * r);
    raw.push_back(p1 + u(b0) * r);
    for (int w = 0; w <= 8; ++w) raw.push_back(p1 + u(b0 + w * pi / 8) * r);
    raw.push_back(p0 + u(b1) * r);
    for (int i = 0; i <= 8; ++i) raw.push_back(p0 + u(b1 + i * pi / 8) * r);
  }
  std::vector<Vec2d> out;
  for (Vec2d p : raw) {
    // The straight sides and the caps both push their shared points, so neighbouring repeats are
    // dropped here.
    if (!out.empty() && std::fabs(p.x - out.back().x) < 1e-9 && std::fabs(p.y - out.back().y) < 1e-9) continue;
    out.push_back(p);
  }
  if (out.size() >= 3) {
    // Twice the signed area. Giving all capsules a positive area makes overlapping ones add up
    // under the non-zero rule instead of cancelling out.
    double area = 0;
    for (std::size_t i = 0, j = out.size() - 1; i < out.size(); j = i++) area += out[j].x * out[i].y - out[i].x * out[j].y;
    if (area < 0) std::reverse(out.begin(), out.end());
  }
  return out;
}

std::vector<SubPath> offset_area_paths(const VectorObject& object, float distance) {
  const VectorTransform& t = object.transform;
  // Translation is left out here and added back at the end. Scale and rotation come before the
  // offset, so an object scaled by 2 with distance 5 grows by 5 document units, not 10.
  const VectorTransform linear{t[0], t[1], t[2], t[3], 0, 0};
  const ContourList contours = paths_to_overlay_contours(object.subpaths, linear);
  if (contours.empty()) return {};
  const ContourList area = flatten_shapes(overlay_contours(contours, {}, OverlayRule::SubjectOnly, FillRule::NonZero));
  if (area.empty()) return {};
  std::vector<SubPath> result;
  if (std::fabs(distance) < 1e-4f) {
    result = polylines_to_subpaths(area);
  } else {
    const double r = std::fabs(double(distance));
    ContourList capsules;
    for (const Contour& ring : area) {
      for (std::size_t i = 0; i < ring.size(); ++i) capsules.push_back(edge_capsule_polygon(ring[i], ring[(i + 1) % ring.size()], r));
    }
    // One overlay over every capsule: uniting them pairwise would cost quadratically.
    const ContourList swept = flatten_shapes(overlay_contours(capsules, {}, OverlayRule::SubjectOnly, FillRule::NonZero));
    // The band reaches r to both sides of the outline. Union adds its outer half, difference
    // removes its inner half: a square of side 100 becomes 120 wide at distance 10 and 80 wide at
    // -10.
    const ContourList grown = flatten_shapes(overlay_contours(
        area, swept, distance >= 0 ? OverlayRule::Union : OverlayRule::Difference, FillRule::NonZero));
    result = polylines_to_subpaths(grown);
  }
  return transform_subpaths(result, VectorTransform{1, 0, 0, 1, t[4], t[5]});
}

std::vector<std::uint64_t> refresh_stale_live_offsets(VectorNodeList& nodes) {
  std::vector<std::uint64_t> refreshed;
  // Slots to visit, in tree order; a group is only made editable when something inside it
  // is stale, so a tree with nothing to refresh is never copied.
  auto stale = [](const VectorObject& o) {
    if (!o.live) return false;
    const auto* off = std::get_if<LiveOffset>(&*o.live);
    return off && off->source_hash != hash_subpaths(o.subpaths, off->distance);
  };
  auto subtree_stale = [&](const VectorNode& root) {
    bool found = false;
    // The list borrows root through a deleter that does nothing, so it must not outlive this call.
    walk_vector_tree(VectorNodeList{std::shared_ptr<const VectorNode>(&root, [](const VectorNode*) {})},
                     [&](const VectorNode& n, std::span<const std::size_t>) {
                       if (const VectorObject* o = n.object(); o && stale(*o)) found = true;
                       return !found;
                     });
    return found;
  };
  std::vector<VectorNodeRef*> stack;
  // Pushed in reverse so that slots pop in tree order, which is also the order of the returned
  // ids.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    VectorNodeRef* slot = stack.back();
    stack.pop_back();
    if (!subtree_stale(**slot)) continue;
    // Has to come before the child slots are pushed, since those must point into the editable
    // group.
    VectorNode& node = make_node_editable(*slot);
    if (VectorGroup* g = node.group()) {
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) stack.push_back(&*it);
      continue;
    }
    // A stale subtree that isn't a group is a stale object itself, so both the object and its
    // LiveOffset are present.
    VectorObject& o = *node.object();
    auto& off = std::get<LiveOffset>(*o.live);
    off.source_hash = hash_subpaths(o.subpaths, off.distance);
    // A non-finite or negligible distance shows the source unchanged and keeps offset_area_paths
    // to finite input.
    if (std::isfinite(off.distance) && std::fabs(off.distance) > 1e-4f) {
      VectorObject local = o;
      // The cached output stays in the object's own coordinates, so its transform must not be
      // baked in.
      local.transform = kIdentityTransform;
      off.output = offset_area_paths(local, off.distance);
    } else {
      off.output = o.subpaths;
    }
    refreshed.push_back(o.id);
  }
  return refreshed;
}

}  // namespace quoril
