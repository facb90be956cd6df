#include "canvas/layer_stack.h"

#include "canvas/tile_residency.h"
#include "common/assert.h"
#include "document/layers.h"

namespace quoril {

namespace {

struct Source {
  ViewRef view;
  std::array<float, 4> rect = kFullRect;
};

PassBinding pass_of(const StackCall& call, const std::shared_ptr<gpu::RenderPipeline>& pipeline) {
  const auto& p = call.compositor->pipelines;
  return {call.compositor->device.get(), pipeline, p.pass_layout, p.nearest_sampler};
}

// The layer pass for a block of this blend code, clip and mask flags: Normal's own when it
// is Normal.
const std::shared_ptr<gpu::RenderPipeline>& layer_pipeline(const CompositorPipelines& p, std::uint32_t code,
                                                           bool clipped, bool masked) {
  const std::size_t v = (clipped ? 2 : 0) + (masked ? 1 : 0);
  if (code == kStoredMixingCode && p.layer_normal_stored[v]) return p.layer_normal_stored[v];
  const auto& normal = p.layer_normal[v];
  return code == 0 && normal ? normal : p.layer;
}

const TileRef* cell_of(const TileGrid& grid, std::uint64_t cell) {
  if (cell >= grid.size() || !grid[cell]) return nullptr;
  return &grid[cell];
}

// Tiles are read as their stored bytes (the shaders decode colour themselves, with the
// formula the CPU reference uses, rather than trust a driver's sRGB approximation).
std::expected<Source, GpuTileError> resident_source(const TileRef& tile) {
  auto r = make_tile_resident(tile);
  if (!r) return std::unexpected(r.error());
  return Source{r->page.unorm_view, slot_rect(*r->page.texture, r->column, r->row)};
}

// The mask view of a grid at the tile (none: full coverage).
std::expected<Source, GpuTileError> mask_source(const StackCall& call, const TileGrid* grid) {
  if (grid)
    if (const TileRef* t = cell_of(*grid, call.tile)) return resident_source(*t);
  return Source{call.compositor->pipelines.no_mask_view, kFullRect};
}

const LayerMask* enabled_folder_mask(const DocumentLayers& doc, std::uint64_t folder_id) {
  if (doc.folder_masks.empty()) return nullptr;
  auto it = doc.folder_masks.find(folder_id);
  return it != doc.folder_masks.end() && it->second.enabled ? &it->second : nullptr;
}

std::pair<std::uint32_t, std::uint32_t> tile_origin(const StackCall& call) {
  const std::uint64_t across = tiles_across_of(call.compositor->width);
  return {static_cast<std::uint32_t>(call.tile % across * 256),
          static_cast<std::uint32_t>(call.tile / across * 256)};
}

// This tile's rectangle in a canvas-sized picture, in texture coordinates.
std::array<float, 4> canvas_rect(const StackCall& call) {
  const Compositor& c = *call.compositor;
  const std::uint64_t across = tiles_across_of(c.width);
  return {float(call.tile % across) * 256.0f / float(c.width),
          float(call.tile / across) * 256.0f / float(c.height), 256.0f / float(c.width),
          256.0f / float(c.height)};
}

// The open edit session's picture of a layer: Transform first, then Liquefy, then Mesh Warp.
const SessionPicture* session_picture(const PreviewInputs& p, std::uint64_t layer_id) {
  for (const auto* items : {&p.transform_items, &p.liquefy_items})
    for (const SessionPicture& s : *items)
      if (s.layer_id == layer_id) return &s;
  if (p.mesh_warp && p.mesh_warp->layer_id == layer_id) return &*p.mesh_warp;
  return nullptr;
}

bool onion_shows(const CompositeInputs& in) {
  return in.animation && in.animation->animation_mode && in.animation->frame_count >= 2;
}

// Seeds an isolated pass-through level with its parent's picture and clip base.
std::expected<ClipBase, GpuTileError> seed_isolated_level(const StackCall& call,
                                                          const ViewRef& parent_current,
                                                          TargetPair& level, ClipBase parent_base) {
  Compositor& c = *call.compositor;
  auto is_level_target = [&](const ViewRef& v) {
    return same_view(v, level.view[0]) || same_view(v, level.view[1]);
  };
  if ((parent_base.state == ClipBaseState::PendingLayerMask ||
       parent_base.state == ClipBaseState::PendingFolderMask) &&
      is_level_target(parent_base.view)) {
    auto r = resolve_clip_base(call, parent_base);
    if (!r) return std::unexpected(r.error());
  }
  if (parent_base.view && is_level_target(parent_base.view)) {
    call.encoder->copy_texture_to_texture({parent_base.view->texture(), 0, {}},
                                          {c.targets.clip_texture, 0, {}}, {256, 256, 1});
    parent_base.view = c.targets.clip_view;
  }
  call.encoder->copy_texture_to_texture({parent_current->texture(), 0, {}},
                                        {level.texture[0], 0, {}}, {256, 256, 1});
  return parent_base;
}

// The onion ghosts, accumulated one by one and composited onto level 0 through their tint.
std::expected<void, GpuTileError> draw_ghosts(const StackCall& call, LayerStackState& st) {
  Compositor& c = *call.compositor;
  TargetPair& acc = c.targets.ghost;
  TargetPair& level0 = c.targets.levels[0];
  const auto [ox, oy] = tile_origin(call);
  const std::array<float, 4> target_rect = canvas_rect(call);
  for (std::uint64_t g = 0; g < c.ghosts.size(); ++g) {
    const GhostDraw& ghost = c.ghosts[g];
    clear_target(*call.encoder, acc.view[0], {});
    std::uint32_t s = 0;
    bool drawn = false;
    if (ghost.target && c.ghost_target_uniform) {
      s = draw_cached_pass(*call.encoder, pass_of(call, c.pipelines.layer), *call.ghost_cache,
                           {g, call.tile, PassKind::GhostTarget, 0}, acc, s, ghost.target,
                           c.pipelines.no_clip_view, c.pipelines.no_mask_view,
                           c.ghost_target_uniform,
                           make_immediates(target_rect, kFullRect, kFullRect, 1, ox, oy));
      drawn = true;
    } else {
      for (std::uint64_t k = 0; k < ghost.cel_grids.size(); ++k) {
        const TileRef* t = ghost.cel_grids[k] ? cell_of(*ghost.cel_grids[k], call.tile) : nullptr;
        if (!t) continue;
        auto src = resident_source(*t);
        if (!src) return std::unexpected(src.error());
        s = draw_cached_pass(*call.encoder, pass_of(call, c.pipelines.layer), *call.ghost_cache,
                             {g * 4096 + k, call.tile, PassKind::GhostCel, s}, acc, s, src->view,
                             c.pipelines.no_clip_view, c.pipelines.no_mask_view,
                             c.ghost_plain_uniform,
                             make_immediates(src->rect, kFullRect, kFullRect, 1, ox, oy));
        drawn = true;
      }
    }
    if (!drawn) continue;
    st.current[0] = draw_cached_pass(
        *call.encoder, pass_of(call, c.pipelines.layer), *call.ghost_cache,
        {g, call.tile, PassKind::GhostComposite, st.current[0]}, level0, st.current[0],
        acc.view[s], c.pipelines.no_clip_view, c.pipelines.no_mask_view, ghost.tint_uniform,
        make_immediates(kFullRect, kFullRect, kFullRect, 0, ox, oy));
  }
  return {};
}

// A brush stroke kept in tiles is read from the tile's slot (a tile it has not reached
// reads zeros); a canvas-sized stroke texture where the tile lies on the canvas.
std::array<float, 4> stroke_rect_of(const LiveStroke& ls, std::uint64_t tile, const std::array<float, 4>& on_canvas) {
  if (!ls.tiles) return on_canvas;
  const StrokeTileSlot* slot = ls.tiles->find(tile);
  return slot ? slot->uv : std::array<float, 4>{0, 0, 1, 1};
}

ViewRef stroke_view_of(const LiveStroke& ls, std::uint64_t tile, const ViewRef& zeros) {
  if (!ls.tiles) return ls.stroke_view;
  const StrokeTileSlot* slot = ls.tiles->find(tile);
  return slot ? slot->view : zeros;
}

// A mixing stroke's coverage: its tile's coverage slot when kept in tiles (read at the colour
// slot's place), else the canvas-sized coverage texture; `full` where there is none.
ViewRef coverage_view_of(const LiveStroke& ls, std::uint64_t tile, const ViewRef& full) {
  if (!ls.tiles) return ls.coverage_view ? ls.coverage_view : full;
  const StrokeTileSlot* slot = ls.tiles->find(tile);
  return slot && slot->coverage_view ? slot->coverage_view : full;
}

}  // namespace

void write_stroke_block(const StackCall& call) {
  if (!call.on_screen() || !call.preview->stroke) return;
  const Compositor& c = *call.compositor;
  const DocumentLayers& doc = *call.doc;
  QUORIL_ASSERT(doc.active_layer < doc.layers.size(), "the active layer lies in the layer list");
  const Layer& layer = doc.layers[doc.active_layer];
  const LiveStroke& ls = *call.preview->stroke;
  const std::uint64_t across = tiles_across_of(c.width);
  struct Block {
    std::uint32_t layer_code;
    float layer_opacity, erases, selection_active, origin[2], size[2], brush_opacity, locked,
        clipped, mask_on, paints_mask;
    std::uint32_t brush_code;
    float dab_application;
    std::uint32_t mixing;
    float stroke_origin[2], stroke_size[2];  // where the tile's stroke lies in the stroke texture
    float layer_share;                       // the part of its mode the layer's pass keeps
    float knockout, hole;                    // as the layer's own block has them
  } b{};
  static_assert(sizeof(Block) == 92);
  const std::uint8_t clip_flag = doc.active_layer < c.clip_flags.size() ? c.clip_flags[doc.active_layer] : 0;
  b.layer_code = pass_code(layer.blend_mode, false, doc.color_mixing);
  b.layer_share = layer_blend_share(doc, layer, clip_flag);
  const LayerUniform own = layer_uniform(doc, layer, clip_flag, 1.0f);
  b.layer_opacity = own.opacity;
  b.knockout = own.knockout;
  b.hole = own.hole;
  b.erases = ls.erases ? 1.0f : 0.0f;
  b.selection_active = ls.selection_active ? 1.0f : 0.0f;
  b.origin[0] = float(call.tile % across) * 256.0f / float(c.width);
  b.origin[1] = float(call.tile / across) * 256.0f / float(c.height);
  b.size[0] = 256.0f / float(c.width), b.size[1] = 256.0f / float(c.height);
  b.brush_opacity = ls.brush_opacity;
  b.locked = layer.transparency_locked ? 1.0f : 0.0f;
  b.clipped = float(clip_mode(clip_flag));
  b.mask_on = layer.mask && layer.mask->enabled ? 1.0f : 0.0f;
  b.paints_mask = ls.paints_mask ? 1.0f : 0.0f;
  b.brush_code = ls.erases ? 0 : blend_code(ls.brush_blend, false);
  b.dab_application = ls.dab_application ? 1.0f : 0.0f;
  b.mixing = std::uint32_t(ls.mixing);
  const std::array<float, 4> at = stroke_rect_of(ls, call.tile, {b.origin[0], b.origin[1], b.size[0], b.size[1]});
  b.stroke_origin[0] = at[0], b.stroke_origin[1] = at[1], b.stroke_size[0] = at[2], b.stroke_size[1] = at[3];
  c.device->queue().write_buffer(c.stroke_buffer, std::uint64_t{call.slot % 64} * 256,
                                 {reinterpret_cast<const std::uint8_t*>(&b), sizeof(b)});
}

std::array<float, 4> slot_rect(const gpu::Texture& page, std::uint32_t column, std::uint32_t row) {
  const float w = float(page.width()), h = float(page.height());
  return {256.0f * float(column) / w, 256.0f * float(row) / h, 256.0f / w, 256.0f / h};
}

std::expected<ClipBase, GpuTileError> resolve_clip_base(const StackCall& call, ClipBase& base) {
  if (base.state == ClipBaseState::None) return ClipBase{};
  if (base.state == ClipBaseState::Resolved) return base;
  const ClipBaseState kind = base.state;
  base.state = ClipBaseState::Resolved;
  if (!base.view) return base;
  Compositor& c = *call.compositor;
  const DocumentLayers& doc = *call.doc;
  const TileGrid* grid = nullptr;
  if (kind == ClipBaseState::PendingLayerMask) {
    QUORIL_ASSERT(base.owner < doc.layers.size(), "a clip base's layer lies in the layer list");
    const Layer& owner = doc.layers[base.owner];
    if (owner.mask) grid = &owner.mask->tiles;
  } else if (auto it = doc.folder_masks.find(base.owner); it != doc.folder_masks.end()) {
    grid = &it->second.tiles;
  }
  const TileRef* mask_tile = grid ? cell_of(*grid, call.tile) : nullptr;
  if (!mask_tile) return base;
  auto mask = resident_source(*mask_tile);
  if (!mask) return std::unexpected(mask.error());
  const std::uint8_t key_kind =
      kind == ClipBaseState::PendingLayerMask ? PassKind::LayerMaskBase : PassKind::FolderMaskBase;
  const ViewRef placeholder = c.pipelines.no_clip_view;
  const auto& group = cached_bind_group(
      *call.cache, {base.owner, call.tile, key_kind, 0}, {base.view, placeholder, mask->view}, [&] {
        return c.device->create_bind_group(
            {"", c.pipelines.pass_layout,
             {{0, placeholder}, {1, base.view}, {2, c.pipelines.nearest_sampler},
              {3, gpu::BufferBinding{c.pipelines.clip_base_buffer}}, {4, placeholder},
              {5, mask->view}}});
      });
  const Immediates imm = make_immediates(base.rect, kFullRect, mask->rect, 0);
  auto rp = call.encoder->begin_render_pass({"", c.targets.clip_view, gpu::LoadOp::Load, {}});
  rp.set_pipeline(c.pipelines.clip_base);
  rp.set_bind_group(0, group);
  rp.set_immediates(0, {reinterpret_cast<const std::uint8_t*>(imm.data()), sizeof(imm)});
  rp.draw(3);
  rp.end();
  base.view = c.targets.clip_view;
  base.rect = kFullRect;
  return base;
}

std::expected<std::uint32_t, GpuTileError> render_stack_offscreen(const StackCall& call,
                                                                  std::uint64_t begin,
                                                                  std::uint64_t end,
                                                                  LayerStackState& state) {
  clear_target(*call.encoder, call.compositor->targets.levels[0].view[0],
               background_color(call.inputs->background));
  state = LayerStackState{};
  auto r = render_layer_stack(call, begin, end, state);
  if (!r) return std::unexpected(r.error());
  return state.current[0];
}

namespace {

// The level a pass writes, in its bind key: a group's binding 0 is that level's target.
std::uint64_t level_word(std::uint32_t level) { return std::uint64_t{level} << 40; }

// Lays a folder's level onto its parent.
std::expected<void, GpuTileError> close_level(const StackCall& call, LayerStackState& st, const RenderItem& item) {
  Compositor& c = *call.compositor;
  const DocumentLayers& doc = *call.doc;
  const auto& pipes = c.pipelines;
  const auto [ox, oy] = tile_origin(call);
  const std::uint64_t lvl = group_level(item), parent = item.depth;
  QUORIL_ASSERT(item.folder_index < doc.folders.size(), "a folder index lies in the list");
  const LayerMask* fm = enabled_folder_mask(doc, item.key);
  auto mask = mask_source(call, fm ? &fm->tiles : nullptr);
  if (!mask) return std::unexpected(mask.error());
  TargetPair& group_pair = c.targets.levels[lvl];
  const ViewRef group_result = group_pair.view[st.current[lvl]];
  const FolderNode& folder = doc.folders[item.folder_index];
  st.current[parent] = draw_cached_pass(
      *call.encoder, pass_of(call, layer_pipeline(pipes, pass_code(folder.blend_mode, true, call.doc->color_mixing), false, fm != nullptr)), *call.cache,
      {item.folder_index, call.tile, PassKind::Folder, st.current[parent]},
      c.targets.levels[parent], st.current[parent], group_result, pipes.no_clip_view,
      mask->view, c.folder_uniforms[item.folder_index],
      make_immediates(kFullRect, kFullRect, mask->rect, 0, ox, oy));
  if (item.isolated_pass_through()) {
    st.has_content[parent] = st.has_content[lvl];
    st.clip_base[parent] = st.clip_base[lvl];
    st.clip_base[lvl] = {};
  } else {
    st.has_content[parent] = true;
    st.clip_base[parent] = {fm ? ClipBaseState::PendingFolderMask : ClipBaseState::Resolved,
                            item.key, group_result, kFullRect};
  }
  st.level = static_cast<std::uint32_t>(parent);
  return {};
}

// Lays the open clip group, if any, onto its level.
std::expected<void, GpuTileError> end_clip_run(const StackCall& call, LayerStackState& st) {
  if (!st.run.open) return {};
  st.run.open = false;
  if (st.run.folder) return close_level(call, st, st.run.close);
  Compositor& c = *call.compositor;
  const auto& pipes = c.pipelines;
  const auto [ox, oy] = tile_origin(call);
  const std::uint32_t d = st.run.level;
  const std::uint64_t index = st.run.base;
  const Layer& base = call.doc->layers[index];
  // A knockout base's group cuts by the base's shape (its mask applied, bound as the mask) down
  // to what the base knocks out to (bound as the clip base).
  const bool knocks = base.knockout != Knockout::None && !base.clipped;
  Source back{pipes.no_clip_view, kFullRect}, shape{pipes.no_mask_view, kFullRect};
  if (knocks) {
    auto resolved = resolve_clip_base(call, st.clip_base[d]);
    if (!resolved) return std::unexpected(resolved.error());
    shape = resolved->view ? Source{resolved->view, resolved->rect} : Source{pipes.no_clip_view, kFullRect};
    const ViewRef& to = base.knockout == Knockout::Deep || d == 0 ? c.targets.bottom_view : st.knockout_back[d];
    if (to) back.view = to;
  }
  st.current[d] = draw_cached_pass(
      *call.encoder,
      pass_of(call, layer_pipeline(pipes, pass_code(base.blend_mode, false, call.doc->color_mixing), knocks, false)),
      *call.cache, {index, call.tile, PassKind::ClipGroup, st.current[d]}, c.targets.levels[d], st.current[d],
      c.targets.levels[d + 1].view[st.current[d + 1]], back.view, shape.view, c.clip_group_uniforms[index],
      make_immediates(kFullRect, back.rect, shape.rect, 0, ox, oy));
  return {};
}

}  // namespace

std::expected<void, GpuTileError> render_layer_stack(const StackCall& call, std::uint64_t begin,
                                                     std::uint64_t end, LayerStackState& state) {
  Compositor& c = *call.compositor;
  const DocumentLayers& doc = *call.doc;
  const auto& pipes = c.pipelines;
  const auto [ox, oy] = tile_origin(call);
  LayerStackState st = state;  // written back only on success
  // Knockout layers cut down to the Background layer over the paper (the paper alone where the
  // bottom item is no layer outside every folder, or is no Background), kept from the first items.
  const bool knockouts = begin == 0 && c.knocks_out;
  const auto take_bottom = [&] {
    call.encoder->copy_texture_to_texture({c.targets.levels[0].texture[st.current[0]], 0, {}},
                                          {c.targets.bottom_texture, 0, {}}, {256, 256, 1});
  };
  if (knockouts) take_bottom();
  for (std::uint64_t pos = begin; pos < end; ++pos) {
    const RenderItem& item = c.render_list[pos];
    const RenderStep step = next_render_step(st.walk, item);
    if (step == RenderStep::Skip) continue;
    if (step == RenderStep::CloseLevel) {
      if (auto r = end_clip_run(call, st); !r) return r;
      if (item.isolated_pass_through()) {
        if (auto r = close_level(call, st, item); !r) return r;
      } else {
        // The folder may be the base of clipping layers above it: they blend into its level.
        st.run = {true, static_cast<std::uint32_t>(item.depth), true, item, 0};
        st.level = static_cast<std::uint32_t>(item.depth);
      }
      continue;
    }
    if (step == RenderStep::OpenLevel) {
      if (auto r = end_clip_run(call, st); !r) return r;
      const std::uint64_t lvl = group_level(item);
      TargetPair& pair = c.targets.levels[lvl];
      if (item.isolated_pass_through()) {
        const ViewRef parent_current = c.targets.levels[item.depth].view[st.current[item.depth]];
        auto base = seed_isolated_level(call, parent_current, pair, st.clip_base[item.depth]);
        if (!base) return std::unexpected(base.error());
        st.clip_base[lvl] = *base;
        st.has_content[lvl] = st.has_content[item.depth];
        // The parent level stays as it was until the folder closes onto it.
        st.knockout_back[lvl] = parent_current;
      } else {
        clear_target(*call.encoder, pair.view[0], {});
        st.has_content[lvl] = false;
        st.clip_base[lvl] = {};
        st.knockout_back[lvl] = {};
      }
      st.current[lvl] = 0;
      st.level = static_cast<std::uint32_t>(lvl);
      continue;
    }
    QUORIL_ASSERT(item.key < doc.layers.size(), "a render-list layer index lies in the layer list");
    const std::uint64_t index = item.key;
    const Layer& layer = doc.layers[index];
    const std::uint32_t d = st.level;
    const std::uint8_t clip_flag = index < c.clip_flags.size() ? c.clip_flags[index] : 0;
    const bool in_group = layer.clipped && clip_mode(clip_flag) == kClipInGroup;
    if (!in_group)
      if (auto r = end_clip_run(call, st); !r) return r;
    QUORIL_ASSERT(!st.run.open || st.run.level == d, "a clip group is open only on the current level");
    // A clipping layer of a group draws into it; without one its base has nothing here.
    if (in_group && !st.run.open) continue;
    // The level this layer's pass writes: its group's for a clipping layer and for a base
    // that opens one.
    std::uint32_t tl = in_group ? d + 1 : d;

    auto clip_of = [&]() -> std::expected<Source, GpuTileError> {
      if (layer.clipped && st.has_content[d]) {
        auto base = resolve_clip_base(call, st.clip_base[d]);
        if (!base) return std::unexpected(base.error());
        if (base->view) return Source{base->view, base->rect};
      }
      return Source{pipes.no_clip_view, kFullRect};
    };
    auto layer_mask = [&]() -> std::expected<Source, GpuTileError> {
      const bool on = layer.mask && layer.mask->enabled;
      return mask_source(call, on ? &layer.mask->tiles : nullptr);
    };

    const bool is_adjustment = call.inputs->adjustments && call.inputs->adjustments->contains(layer.id);
    if (is_adjustment) {
      auto lookup = c.lookup_textures.find(layer.id);
      if (!layer.visible || lookup == c.lookup_textures.end()) continue;
      auto clip = clip_of();
      if (!clip) return std::unexpected(clip.error());
      auto mask = layer_mask();
      if (!mask) return std::unexpected(mask.error());
      st.current[tl] = draw_cached_pass(
          *call.encoder, pass_of(call, pipes.adjustment),
          call.on_screen() ? *call.adjustment_cache : *call.cache,
          {index, call.tile, d == 0 ? PassKind::AdjustmentLevel0 : PassKind::AdjustmentFolderLevel,
           st.current[tl] | level_word(tl)},
          c.targets.levels[tl], st.current[tl], lookup->second.second, clip->view, mask->view,
          c.adjustment_uniforms[index],
          make_immediates(kFullRect, clip->rect, mask->rect, 0, ox, oy));
      continue;
    }

    // A layer moved by its keyed transform is drawn from its target, which already went
    // through the layer's mask.
    std::optional<Source> source;
    std::shared_ptr<gpu::Buffer> uniform = c.layer_uniforms[index];
    const auto keyed = c.keyed_key ? c.keyed_layer_targets.find(layer.id) : c.keyed_layer_targets.end();
    bool from_target = keyed != c.keyed_layer_targets.end();
    std::uint32_t source_word = 1;
    const SessionPicture* session = call.on_screen() ? session_picture(*call.preview, layer.id) : nullptr;
    const auto live = call.on_screen() ? call.preview->live_previews.find(layer.id)
                                       : std::map<std::uint64_t, ViewRef>::const_iterator();
    const bool with_stroke = call.on_screen() && call.preview->stroke && index == doc.active_layer &&
                             !call.preview->session_open() && call.preview->live_previews.empty();
    if (with_stroke) {
      // The active layer's own tiles with the stroke over them, even under a keyed target.
      from_target = false;
      if (const TileRef* t = cell_of(layer.tiles, call.tile)) {
        auto s = resident_source(*t);
        if (!s) return std::unexpected(s.error());
        source = *s;
      }
    } else if (call.on_screen() && live != call.preview->live_previews.end()) {
      // A live filter or effect preview, already linear, in place of the layer's pixels.
      source = Source{live->second, canvas_rect(call)};
      source_word = 0;
      from_target = false;
    } else if (session) {
      source = Source{session->view, canvas_rect(call)};
      uniform = session->uniform;
      from_target = false;
    } else if (from_target) {
      source = Source{keyed->second.target.unorm_view, canvas_rect(call)};
      uniform = keyed->second.layer_uniform;
    } else if (const TileRef* t = cell_of(layer.tiles, call.tile)) {
      auto s = resident_source(*t);
      if (!s) return std::unexpected(s.error());
      source = *s;
    }
    if (!layer.clipped) {
      st.has_content[d] = true;
      const bool masked = !from_target && layer.mask && layer.mask->enabled;
      st.clip_base[d] = {masked ? ClipBaseState::PendingLayerMask : ClipBaseState::Resolved, index,
                         source ? source->view : ViewRef(), source ? source->rect : kFullRect};
    }
    if (!layer.visible) continue;
    auto clip = clip_of();
    if (!clip) return std::unexpected(clip.error());
    auto mask = from_target ? std::expected<Source, GpuTileError>(Source{pipes.no_mask_view})
                            : layer_mask();
    if (!mask) return std::unexpected(mask.error());
    if (!source && with_stroke) source = Source{pipes.no_clip_view, kFullRect};  // stroke on an empty tile
    // The ghosts go under the active layer wherever they fall, also where it has no pixels
    // (a new blank frame shows its neighbours to draw over).
    if (d == 0 && c.active_layer == index && !c.ghosts.empty() && onion_shows(*call.inputs))
      if (auto g = draw_ghosts(call, st); !g) return std::unexpected(g.error());
    if (!source) continue;
    if (clip_flag & kClipGroupBase) {
      tl = d + 1;
      clear_target(*call.encoder, c.targets.levels[tl].view[0], {});
      st.current[tl] = 0;
      st.run = {true, d, false, {}, index};
    }
    TargetPair& pair = c.targets.levels[tl];
    // A knockout pass reads what it cuts down to in the clip base's place.
    const bool knocks = layer_knocks_out(layer, clip_flag);
    Source clip_or_back = *clip;
    if (knocks) {
      const ViewRef& back = layer.knockout == Knockout::Deep || d == 0 ? c.targets.bottom_view : st.knockout_back[d];
      clip_or_back = Source{back ? back : pipes.no_clip_view, kFullRect};
    }
    if (with_stroke) {
      const LiveStroke& ls = *call.preview->stroke;
      const PassBinding pass{c.device.get(), pipes.stroke, pipes.stroke_layout, pipes.nearest_sampler};
      // Kept apart from the plain on-screen pass of the same layer, whose group differs.
      const BindKey key{index, call.tile, PassKind::LayerOnScreen, st.current[tl] | (1ull << 32) | level_word(tl)};
      st.current[tl] = draw_cached_pass_with_stroke(
          *call.encoder, pass, *call.cache, key, pair, st.current[tl], source->view, clip_or_back.view,
          mask->view,
          {c.stroke_buffer, call.slot, stroke_view_of(ls, call.tile, pipes.no_clip_view),
           ls.selection_mask ? ls.selection_mask : pipes.no_mask_view,
           coverage_view_of(ls, call.tile, pipes.no_mask_view)},
          make_immediates(source->rect, clip_or_back.rect, mask->rect, source_word, ox, oy));
      if (pos == 0 && knockouts && tl == 0 && layer.knockout == Knockout::None && doc.bottom_layer_is_background)
        take_bottom();
      continue;
    }
    st.current[tl] = draw_cached_pass(
        *call.encoder, pass_of(call, layer_pipeline(pipes, pass_code(layer.blend_mode, false, call.doc->color_mixing),
                                            clip_mode(clip_flag) != 0 || knocks,
                                            layer.mask && layer.mask->enabled)), *call.cache,
        {index, call.tile,
         call.on_screen() ? PassKind::LayerOnScreen
                          : (d == 0 ? PassKind::LayerLevel0 : PassKind::LayerFolderLevel),
         st.current[tl] | level_word(tl)},
        pair, st.current[tl], source->view, clip_or_back.view, mask->view, uniform,
        make_immediates(source->rect, clip_or_back.rect, mask->rect, source_word, ox, oy));
    if (pos == 0 && knockouts && tl == 0 && layer.knockout == Knockout::None && doc.bottom_layer_is_background)
      take_bottom();
  }
  if (auto r = end_clip_run(call, st); !r) return r;
  state = st;
  return {};
}

}  // namespace quoril
