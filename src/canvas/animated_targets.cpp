// Keyed layer transform targets and onion-skin ghosts: layers moved by their keyed
// transform, and drawings of nearby frames, rendered into canvas-sized targets (only when
// they cannot be drawn straight from tiles) and reused while nothing they show changed.
#include "canvas/compositor.h"

#include "common/assert.h"
#include "document/layers.h"

#include <algorithm>

namespace quoril {

namespace {

// Null inputs count as not animating. A document with a single frame does too, since it needs at
// least two frames to have something to move between.
bool animating(const AnimationInputs* a) {
  return a && a->animation_mode && a->frame_count >= 2 && !a->layer_subset_readback;
}

// Without a transform callback each layer stands still, so callers need no check of their own.
Affine2x3 transform_at(const AnimationInputs& a, std::uint64_t layer_id, std::uint32_t frame) {
  return a.layer_transform ? a.layer_transform(layer_id, frame) : kIdentityAffine;
}

std::shared_ptr<gpu::Buffer> layer_block_buffer(Compositor& c) {
  return c.device->create_buffer({"", sizeof(LayerUniform), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
}

void write_uniform(Compositor& c, const std::shared_ptr<gpu::Buffer>& b, const LayerUniform& u) {
  c.device->queue().write_buffer(b, 0, {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)});
}

// Called on every refresh that has nothing keyed to show. The bind caches are emptied only when a
// key was held, so repeated calls leave them warm.
void teardown_keyed(Compositor& c, const AnimationInputs* a) {
  if (c.keyed_key) {
    c.keyed_layer_targets.clear();
    c.keyed_key.reset();
    empty_bind_caches(c);
  }
  // An open transform session keeps the scratch target alive. Otherwise its canvas-sized memory is
  // released here and allocated again on demand.
  if (!(a && a->transform_session_open)) c.layer_scratch_target.reset();
}

// The pointer leads into the timeline's own map, so it holds only as long as that cel stays in the
// timeline. An unknown id gives null.
const TileGrid* cel_tile_grid(const Timeline& t, std::uint64_t cel_id) {
  const auto cel = t.cels.find(cel_id);
  return cel == t.cels.end() ? nullptr : &cel->second;
}

}  // namespace

// Builds a key from the layer list stamp, the frame and the moved layers' transforms, and renders
// again only when it differs from the stored one. Each moved layer goes through the shared scratch
// target and is then resampled into a target of its own. The uniforms are written on each call
// that gets past the early returns.
std::expected<void, GpuTileError> refresh_keyed_layer_targets(Compositor& c,
                                                              const DocumentLayers& doc,
                                                              const CompositeInputs& in) {
  const AnimationInputs* a = in.animation;
  if (!animating(a) || !a->any_transform_keys || doc.layers.empty() || !a->layer_transform) {
    teardown_keyed(c, a);
    return {};
  }
  KeyedTargetsKey key{layer_list_stamp(doc), a->current_frame, {}};
  for (const Layer& layer : doc.layers) {
    const Affine2x3 t = transform_at(*a, layer.id, a->current_frame);
    // Layers at identity stay out of the key and so get no target. If two of five layers are
    // moved, two targets are needed.
    if (!is_identity_transform(t)) key.transforms.emplace_back(layer.id, t);
  }
  if (key.transforms.empty()) {
    teardown_keyed(c, a);
    return {};
  }
  const bool same = c.keyed_key && c.keyed_key->list == key.list &&
                    c.keyed_key->frame == key.frame && c.keyed_key->transforms == key.transforms;
  if (!same) {
    // Textures are reused across key changes if their layer is still moved and the canvas size is
    // unchanged; only their pixels are rendered anew below.
    std::erase_if(c.keyed_layer_targets, [&](const auto& entry) {
      const bool listed = std::any_of(key.transforms.begin(), key.transforms.end(),
                                      [&](const auto& p) { return p.first == entry.first; });
      const auto& tex = entry.second.target.texture;
      return !listed || tex->width() != c.width || tex->height() != c.height;
    });
    // The budget is asked only for what must still be allocated. With three moved layers, one
    // surviving target and no scratch target, that is 2 + 1 = 3. The fit is tested first, so the
    // scratch target is not allocated when the answer is no.
    std::size_t missing = 0;
    for (const auto& [id, t] : key.transforms) missing += c.keyed_layer_targets.contains(id) ? 0 : 1;
    if (!canvas_target_fits(c, missing + (c.layer_scratch_target ? 0 : 1)) ||
        !ensure_layer_scratch_target(c)) {
      // Beyond the budget the layers are drawn in place from their tiles.
      c.keyed_layer_targets.clear();
      // With the key gone, the next call compares as different and tries the budget again.
      // Returning here also keeps the uniform loop from reading an empty key.
      c.keyed_key.reset();
      empty_bind_caches(c);
      return {};
    }
    for (const auto& [id, t] : key.transforms) {
      auto it = c.keyed_layer_targets.find(id);
      if (it == c.keyed_layer_targets.end())
        it = c.keyed_layer_targets
                 .emplace(id, KeyedLayerTarget{create_scratch_target(*c.device, c.width, c.height),
                                               layer_block_buffer(c)})
                 .first;
      QUORIL_ASSERT(it != c.keyed_layer_targets.end(), "inserted above");
      // The scratch target is shared, so each layer has to be resampled into its own target before
      // the next one is rendered over it.
      auto r = render_layer_into_target(c, doc, id, c.layer_scratch_target->unorm_view, true);
      if (!r) return r;
      resample_layer(c, it->second.target.unorm_view, t, true);
    }
    // Stored only after every target is rendered. A failed render returns earlier, so the same
    // inputs still compare as different on the next call and are rendered again. The key is moved
    // from here; the loop below reads the stored one.
    c.keyed_key = std::move(key);
    empty_bind_caches(c);
  }
  // Runs on reuse as well: opacity can be animated and is not part of the key, so a change to it
  // costs a uniform write instead of a render.
  for (const auto& [id, t] : c.keyed_key->transforms) {
    const auto index = layer_index_of(doc, id);
    auto it = c.keyed_layer_targets.find(id);
    if (!index || it == c.keyed_layer_targets.end()) continue;
    const Layer& layer = doc.layers[*index];
    // A layer beyond the end of the clip flags gets flag 0.
    LayerUniform u = layer_uniform(doc, layer, *index < c.clip_flags.size() ? c.clip_flags[*index] : 0,
                                   animated_opacity(a, id));
    u.finished_source = 1;
    u.mask = 0.0f;  // the target already went through the mask
    write_uniform(c, it->second.layer_uniform, u);
  }
  return {};
}

// The slots are reset in place and the vector keeps its length, so a slot within range may still
// be empty.
void drop_onion_cache(Compositor& c) {
  if (!c.ghost_key) return;
  c.ghost_key.reset();
  for (auto& t : c.ghost_targets) t.reset();
  empty_bind_caches(c);
}

std::expected<void, GpuTileError> build_onion_ghosts(Compositor& c, const DocumentLayers& doc,
                                                     const CompositeInputs& in) {
  // The draw list is rebuilt on each call, so every early return below shows no ghosts. The cached
  // targets survive the returns for playback or a disabled onion skin and can be reused
  // afterwards.
  c.ghosts.clear();
  const AnimationInputs* a = in.animation;
  if (!a || !a->animation_mode || a->frame_count < 2 || a->playing || !a->onion.enabled ||
      !a->timeline)
    return {};
  const Timeline& tl = *a->timeline;
  const auto ghosts = onion_ghost_cels(doc, c.render_list, *a);
  // No value leaves the cache alone, whereas an empty list releases it.
  if (!ghosts) return {};
  const std::vector<OnionGhostCels>& kept = *ghosts;
  if (kept.empty()) {
    drop_onion_cache(c);
    return {};
  }

  std::array<GhostPlacement, 2> place;
  for (int s = 0; s < 2; ++s)
    place[s] = {a->ghost_placements[s][0], a->ghost_placements[s][1], a->ghost_placements[s][2],
                a->ghost_placements[s][3]};
  auto placement_of = [&](const OnionGhost& g) -> const GhostPlacement& { return place[g.is_before ? 0 : 1]; };
  // A ghost needs a target of its own when its side is placed off identity, or when one of its
  // cels is transformed or live. The others are drawn straight from their tile grids.
  auto own_target = [&](const OnionGhostCels& k) {
    return !is_identity_placement(placement_of(k.ghost)) ||
           std::any_of(k.cels.begin(), k.cels.end(),
                       [](const GhostCel& g) { return g.transform || g.live; });
  };
  const std::size_t needing = std::count_if(kept.begin(), kept.end(), own_target);

  if (needing == 0) {
    drop_onion_cache(c);
  } else {
    GhostCacheKey key;
    // Only the cels enter the key, not the ghost's tint or opacity. Those go into uniforms on each
    // call, so changing them renders nothing again.
    for (const OnionGhostCels& k : kept) key.cels.push_back(k.cels);
    key.list = layer_list_stamp(doc);
    // The two sides are laid end to end: value 2 of side 1 lands at 1 * 4 + 2 = 6.
    for (int s = 0; s < 2; ++s)
      for (int v = 0; v < 4; ++v) key.placements[s * 4 + v] = a->ghost_placements[s][v];
    key.frame = a->current_frame;
    const bool any_live = std::any_of(kept.begin(), kept.end(), [](const OnionGhostCels& k) {
      return std::any_of(k.cels.begin(), k.cels.end(), [](const GhostCel& g) { return g.live; });
    });
    // Held at 0 without a live cel, so a new canvas generation does not discard ghosts made only
    // of stored cels.
    key.generation = any_live ? a->canvas_generation : 0;
    const bool same = c.ghost_key && c.ghost_key->cels == key.cels &&
                      c.ghost_key->list == key.list && c.ghost_key->frame == key.frame &&
                      c.ghost_key->placements == key.placements &&
                      c.ghost_key->generation == key.generation;
    if (!same) {
      // Erasing shifts later targets to other slots. That is harmless because each target still in
      // use is rendered again below.
      std::erase_if(c.ghost_targets, [&](const std::optional<ScratchTarget>& t) {
        return t && (t->texture->width() != c.width || t->texture->height() != c.height);
      });
      c.ghost_targets.resize(kept.size());
      std::size_t missing = 0;
      for (std::size_t i = 0; i < kept.size(); ++i)
        missing += own_target(kept[i]) && !c.ghost_targets[i] ? 1 : 0;
      if (!canvas_target_fits(c, missing + (c.layer_scratch_target ? 0 : 1)) ||
          !ensure_layer_scratch_target(c)) {
        drop_onion_cache(c);
        return {};  // beyond the budget no ghost is shown
      }
      if (!c.ghost_target_uniform) {
        c.ghost_target_uniform = layer_block_buffer(c);
        LayerUniform u;
        u.finished_source = 1;
        write_uniform(c, c.ghost_target_uniform, u);
      }
      for (std::size_t i = 0; i < kept.size(); ++i) {
        // A ghost that can be drawn from tiles gives up any target left in its slot; the draw loop
        // would otherwise prefer that stale target.
        if (!own_target(kept[i])) {
          c.ghost_targets[i].reset();
          continue;
        }
        if (!c.ghost_targets[i]) c.ghost_targets[i] = create_scratch_target(*c.device, c.width, c.height);
        const Affine2x3 p = placement_transform(placement_of(kept[i].ghost), float(c.width), float(c.height));
        for (std::size_t j = 0; j < kept[i].cels.size(); ++j) {
          const GhostCel& cel = kept[i].cels[j];
          const ViewRef scratch = c.layer_scratch_target->unorm_view;
          std::expected<void, GpuTileError> r;
          // A live cel is rendered from the document's layer, a stored one from its grid in the
          // timeline. An id without a grid is rendered as an empty grid, so the resample does not
          // pick up what the previous cel left in the scratch target.
          if (cel.live) {
            r = render_layer_into_target(c, doc, cel.layer_id, scratch, false);
          } else if (const TileGrid* grid = cel_tile_grid(tl, cel.cel_id)) {
            r = render_grid_into_target(c, *grid, scratch);
          } else {
            r = render_grid_into_target(c, TileGrid{}, scratch);
          }
          if (!r) return r;
          // All cels of a ghost gather in one target, and only the first passes true, as the
          // single-layer keyed render does.
          resample_layer(c, c.ghost_targets[i]->unorm_view,
                         compose_affine(p, cel.transform.value_or(kIdentityAffine)), j == 0);
        }
      }
      empty_bind_caches(c);
      if (any_live) mark_all_tiles_dirty(c);
      c.ghost_key = std::move(key);
    }
  }

  if (!c.ghost_plain_uniform) {
    c.ghost_plain_uniform = layer_block_buffer(c);
    write_uniform(c, c.ghost_plain_uniform, LayerUniform{});
  }
  while (c.ghost_tint_uniforms.size() < kept.size()) c.ghost_tint_uniforms.push_back(layer_block_buffer(c));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    LayerUniform tint;
    tint.code = kGhostTintCode;
    // Keeps opacity within 0..1: 1.4 becomes 1 and -0.2 becomes 0.
    tint.opacity = std::clamp(kept[i].ghost.opacity, 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) tint.tint[k] = kept[i].ghost.tint[k];
    write_uniform(c, c.ghost_tint_uniforms[i], tint);
    GhostDraw draw;
    draw.tint_uniform = c.ghost_tint_uniforms[i];
    // The slots are consulted only when some ghost needs a target in this call; a ghost with an
    // empty slot falls back to its grids.
    if (needing > 0 && i < c.ghost_targets.size() && c.ghost_targets[i]) {
      draw.target = c.ghost_targets[i]->unorm_view;
    } else {
      // A cel missing from the timeline adds a null pointer, so whoever draws the list must expect
      // nulls. The others point into the timeline and must not outlive its cels.
      for (const GhostCel& cel : kept[i].cels) draw.cel_grids.push_back(cel_tile_grid(tl, cel.cel_id));
    }
    c.ghosts.push_back(std::move(draw));
  }
  return {};
}

}  // namespace quoril
