#include "canvas/cpu/onion_frames.h"

#include "canvas/cpu/render_list.h"
#include "common/assert.h"
#include "document/layers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quoril {

float usable_onion_opacity(float opacity) {
  if (!(opacity >= 0.05f)) return 0.05f;
  return std::min(opacity, 1.0f);
}

std::vector<OnionGhost> onion_ghost_frames(const OnionSettings& onion,
                                           const std::vector<OnionMarker>& markers,
                                           std::uint32_t current,
                                           std::uint32_t frame_count,
                                           std::optional<std::uint32_t> pose_frame) {
  std::vector<OnionGhost> out;
  const float opacity = usable_onion_opacity(onion.opacity);
  auto falloff = [&](std::uint32_t i, std::uint32_t n) {
    const float v = opacity * (1.0f - static_cast<float>(i - 1) / static_cast<float>(n));
    return std::clamp(v, std::numeric_limits<float>::min(), opacity);
  };
  const std::uint32_t before = std::min(onion.frames_before, kMaxGhostsPerSide);
  for (std::uint32_t i = 1; i <= before; ++i)
    if (current >= i) out.push_back({current - i, onion.tint_before, falloff(i, before), true, false});
  const std::uint32_t after = std::min(onion.frames_after, kMaxGhostsPerSide);
  for (std::uint32_t i = 1; i <= after; ++i)
    if (std::uint64_t{current} + i < frame_count)
      out.push_back({current + i, onion.tint_after, falloff(i, after), false, false});

  for (const OnionMarker& m : markers) {
    std::int64_t frame = 0;
    switch (m.kind) {
      case OnionMarkerKind::Offset:
        if (m.value > (std::int64_t{1} << 40) || m.value < -(std::int64_t{1} << 40)) continue;
        frame = std::int64_t{current} + m.value;
        break;
      case OnionMarkerKind::Pinned: frame = m.value; break;
      case OnionMarkerKind::PreviousKey:
        if (!pose_frame) continue;
        frame = *pose_frame;
        break;
      default: continue;
    }
    if (frame < 0 || frame > std::numeric_limits<std::uint32_t>::max()) continue;
    const auto f = static_cast<std::uint32_t>(frame);
    if (f == current || f >= frame_count) continue;
    const bool pose = m.kind == OnionMarkerKind::PreviousKey;
    auto same = std::find_if(out.begin(), out.end(), [&](const OnionGhost& g) { return g.frame == f; });
    if (same != out.end()) {
      same->opacity = m.opacity;
      same->is_pose = same->is_pose || pose;
      continue;
    }
    const bool is_before = f < current;
    out.push_back({f, is_before ? onion.tint_before : onion.tint_after, m.opacity, is_before, pose});
  }
  return out;
}

bool is_identity_placement(const GhostPlacement& p) {
  return p.shift_x == 0 && p.shift_y == 0 && p.rotation == 0 && p.scale == 1;
}

Affine2x3 placement_transform(const GhostPlacement& p, float w, float h) {
  const float s = std::clamp(std::isnan(p.scale) ? 1.0f : p.scale, 0.05f, 64.0f);
  const float cs = std::cos(p.rotation) * s, sn = std::sin(p.rotation) * s;
  const float cx = w / 2, cy = h / 2;
  return {cs, sn, -sn, cs, cx - (cs * cx - sn * cy) + p.shift_x, cy - (sn * cx + cs * cy) + p.shift_y};
}

bool is_identity_transform(const Affine2x3& t) {
  return std::fabs(t[0] - 1.0f) < 1e-4f && std::fabs(t[1]) < 1e-4f && std::fabs(t[2]) < 1e-4f &&
         std::fabs(t[3] - 1.0f) < 1e-4f && std::fabs(t[4]) < 0.01f && std::fabs(t[5]) < 0.01f;
}

Affine2x3 invert_affine(const Affine2x3& t) {
  const auto [a, b, c, d, tx, ty] = t;
  const float det = a * d - b * c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12f) return {1, 0, 0, 1, 0, 0};
  return {d / det, -b / det, -c / det, a / det, -(d * tx - c * ty) / det, -(a * ty - b * tx) / det};
}

Affine2x3 compose_affine(const Affine2x3& o, const Affine2x3& i) {
  return {o[0] * i[0] + o[2] * i[1],        o[1] * i[0] + o[3] * i[1],
          o[0] * i[2] + o[2] * i[3],        o[1] * i[2] + o[3] * i[3],
          o[0] * i[4] + o[2] * i[5] + o[4], o[1] * i[4] + o[3] * i[5] + o[5]};
}

namespace {

// The cel a layer shows at a frame: its last exposure at or before it.
std::optional<std::uint64_t> cel_at_frame(const Timeline& t, std::uint64_t layer_id, std::uint32_t frame) {
  const auto keys = t.exposures.find(layer_id);
  if (keys == t.exposures.end()) return std::nullopt;
  return cel_keyed_at_or_before(keys->second, frame);
}

Affine2x3 transform_at(const AnimationInputs& a, std::uint64_t layer_id, std::uint32_t frame) {
  return a.layer_transform ? a.layer_transform(layer_id, frame) : kIdentityAffine;
}

}  // namespace

std::optional<std::vector<OnionGhostCels>> onion_ghost_cels(const DocumentLayers& doc,
                                                            const std::vector<RenderItem>& list,
                                                            const AnimationInputs& a) {
  if (!a.timeline) return std::nullopt;
  const Timeline& tl = *a.timeline;
  const std::uint32_t now = a.current_frame;
  const Layer* active = doc.active_layer < doc.layers.size() ? &doc.layers[doc.active_layer] : nullptr;

  std::optional<std::uint32_t> pose;
  if (active && a.key_frames)
    for (std::uint32_t f : a.key_frames(active->id))
      if (f < now) pose = f;
  const auto frames = onion_ghost_frames(a.onion, a.onion_markers, now, a.frame_count, pose);
  if (frames.empty()) return std::nullopt;

  std::vector<std::uint64_t> visible;
  std::optional<std::uint64_t> hidden_folder;
  for (const RenderItem& item : list) {
    if (hidden_folder) {
      if (item.kind == RenderItemKind::GroupEnd && item.key == *hidden_folder) hidden_folder.reset();
      continue;
    }
    if (item.kind == RenderItemKind::GroupBegin && !item.visible()) hidden_folder = item.key;
    if (item.kind != RenderItemKind::Layer) continue;
    QUORIL_ASSERT(item.key < doc.layers.size(), "a render-list layer index lies in the layer list");
    if (doc.layers[item.key].visible) visible.push_back(doc.layers[item.key].id);
  }

  std::vector<OnionGhostCels> kept;
  for (const OnionGhost& g : frames) {
    OnionGhostCels k{g, {}};
    for (std::uint64_t id : visible) {
      const auto cel = cel_at_frame(tl, id, g.frame);
      if (!cel) continue;
      const Affine2x3 t = transform_at(a, id, g.frame);
      const std::optional<Affine2x3> moved = is_identity_transform(t) ? std::nullopt : std::optional(t);
      if (cel_at_frame(tl, id, now) != cel) {
        k.cels.push_back({id, *cel, moved, false});
        continue;
      }
      if (!g.is_pose || !active) continue;
      bool follows = id == active->id;
      if (!follows && a.follow_chain) {
        const auto chain = a.follow_chain(id);
        follows = std::find(chain.begin(), chain.end(), active->id) != chain.end();
      }
      if (follows && transform_at(a, id, now) != t) k.cels.push_back({id, *cel, moved, true});
    }
    if (!k.cels.empty()) kept.push_back(std::move(k));
  }
  return kept;
}

}  // namespace quoril
