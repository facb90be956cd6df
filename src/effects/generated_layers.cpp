/*
 * Keeps the raster layers generated for layer effects in step with the layers that own them.
 * Changes are gathered in a dirty map; planning takes that map and copies the owner's pixels into
 * jobs, rendering works on a job alone, and installing checks the document again before it writes
 * tiles and layer properties. Outputs, slot keys and generated layer ids are matched by position
 * throughout. Where an effect's strength belongs inside its blend mode, the opacity goes into the
 * pixels and the layer's own opacity leaves it out, and both sides must make that choice by the
 * same test.
 */
#include "effects/generated_layers.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include "effects/layer_effects_render.h"
#include "tiles/tile.h"
#include "common/pixel_resize.h"
#include "document/canvas_raster.h"
#include "document/tile_copy.h"
#include "document/tile_grid.h"

namespace quoril {

namespace {

// An unknown code is drawn as Normal; a stack that passed `layer_effects_within_limits` has none.
BlendMode code_mode(std::uint32_t code) { return effect_blend_mode(code).value_or(BlendMode::Normal); }

const Layer* find_layer(std::span<const Layer> layers, std::uint64_t id) {
  for (const Layer& l : layers) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

// Counting instead of finding lets callers tell a missing id from a duplicated one, and a count of
// 1 is what makes a later `find_layer` result fit to dereference.
std::size_t count_id(std::span<const Layer> layers, std::uint64_t id) {
  return static_cast<std::size_t>(std::ranges::count_if(layers, [&](const Layer& l) { return l.id == id; }));
}

// Two empty cells are the same. A tile marked `gpu_dirty` never counts as the same, whatever its
// packed bytes hold, so the cell is written anew. The tile's mutex is held because its state is
// read here.
bool same_blob(const TileRef& old, const std::optional<TileBlob>& now) {
  if (!old) return !now.has_value();
  if (!now) return false;
  std::lock_guard lock(old->mutex);
  return !old->state.gpu_dirty && old->state.packed == *now;
}

}  // namespace

// The slot must come from `effect_slot_keys` of this same stack, as neither the index nor the
// optional glow and bevel is checked. Drop shadows and outer glows are never clipped; a stroke is
// clipped only at position 1 and both bevel halves only at style 0.
EffectSlotStyle effect_slot_style_as_stored(const LayerEffects& fx, EffectSlotKey slot) {
  const std::size_t i = slot.index;
  switch (slot.kind) {
    case EffectSlotKind::DropShadow: return {fx.drop_shadows[i].blend_mode, fx.drop_shadows[i].opacity, false};
    case EffectSlotKind::OuterGlow: return {code_mode(fx.outer_glow->blend), fx.outer_glow->values[0], false};
    case EffectSlotKind::PatternOverlay:
      return {code_mode(fx.pattern_overlays[i].blend), fx.pattern_overlays[i].opacity, true};
    case EffectSlotKind::GradientOverlay:
      return {code_mode(fx.gradient_overlays[i].blend), fx.gradient_overlays[i].opacity, true};
    case EffectSlotKind::InnerShadow: return {fx.inner_shadows[i].blend_mode, fx.inner_shadows[i].opacity, true};
    case EffectSlotKind::ColorOverlay: return {fx.color_overlays[i].blend_mode, fx.color_overlays[i].opacity, true};
    case EffectSlotKind::InnerGlow: return {code_mode(fx.inner_glows[i].blend), fx.inner_glows[i].opacity, true};
    case EffectSlotKind::Stroke:
      return {fx.strokes[i].blend_mode, fx.strokes[i].opacity, fx.strokes[i].position == 1};
    case EffectSlotKind::BevelShadows:
      return {code_mode(fx.bevel->shadow.blend), fx.bevel->shadow.opacity, fx.bevel->style == 0};
    case EffectSlotKind::BevelHighlights:
      return {code_mode(fx.bevel->highlight.blend), fx.bevel->highlight.opacity, fx.bevel->style == 0};
  }
  return {};
}

// An effect whose strength the renderer lays inside its mode carries its opacity in its
// pixels, so its layer is laid whole.
EffectSlotStyle effect_slot_style(const LayerEffects& fx, EffectSlotKey slot) {
  // With an effect opacity of 0.4, a slot whose strength goes inside its mode comes out as 1.0
  // here, while `lay_effect_output` puts the 0.4 into the pixels; any other slot keeps 0.4.
  EffectSlotStyle style = effect_slot_style_as_stored(fx, slot);
  if (effect_strength_inside_mode(style.blend_mode, style.clipped)) style.opacity = 1.0f;
  return style;
}

// Reads the style as stored, because `effect_slot_style` has already replaced the opacity by 1 for
// just these slots. Meant to run once on freshly rendered straight pixels, before they are packed
// into tiles; other slots leave the pixels untouched.
void lay_effect_output(std::span<std::uint8_t> rgba, const LayerEffects& fx, EffectSlotKey slot, ColorMixing mixing) {
  const EffectSlotStyle style = effect_slot_style_as_stored(fx, slot);
  if (!effect_strength_inside_mode(style.blend_mode, style.clipped)) return;
  lay_strength_inside_mode(rgba, style.blend_mode, style.opacity, mixing == ColorMixing::LinearModes);
}

bool layer_effects_strength_in_colour(const LayerEffects& fx) {
  return std::ranges::any_of(effect_slot_keys(fx), [&](EffectSlotKey slot) {
    const EffectSlotStyle style = effect_slot_style_as_stored(fx, slot);
    return effect_strength_inside_mode(style.blend_mode, style.clipped);
  });
}

// Brings saved generated layers to the form where the strength is in the pixels. For each owner
// the new tiles are all built first and put in place afterwards, so a failed read leaves that
// owner's layers as they were while the other owners are still handled. The result tells whether
// anything in the document was changed.
bool lay_saved_effect_strength(DocumentLayers& doc, const std::shared_ptr<TileStore>& store) {
  bool changed = false;
  const bool linear = doc.color_mixing == ColorMixing::LinearModes;
  for (std::size_t o = 0; o < doc.layers.size(); ++o) {
    const SharedRecord<LayerEffects> fx = doc.layers[o].live_effects;
    if (!fx || !layer_effects_strength_in_colour(*fx)) continue;
    const float owner_opacity = std::clamp(doc.layers[o].opacity, 0.0f, 1.0f);
    const std::vector<EffectSlotKey> keys = effect_slot_keys(*fx);
    struct Laid {
      std::size_t layer;
      std::vector<std::uint64_t> cells;
      std::vector<TileRef> tiles;
    };
    std::vector<Laid> laid;
    bool readable = true;
    for (std::size_t i = 0; i < keys.size() && i < fx->outputs.size() && readable; ++i) {
      const EffectSlotStyle style = effect_slot_style_as_stored(*fx, keys[i]);
      if (!effect_strength_inside_mode(style.blend_mode, style.clipped)) continue;
      const auto g = layer_index_of(doc, fx->outputs[i]);
      if (!g) continue;
      const Layer& layer = doc.layers[*g];
      const float stored = std::clamp(style.opacity * owner_opacity, 0.0f, 1.0f);
      // Recognises a layer that is already in the new form, which must not have its strength laid
      // twice. With an effect opacity of 0.5 and an owner at 0.8, a layer still at 0.4 is
      // converted, and one at 0.8 is skipped because the effect's share is already in its pixels.
      if (std::abs(layer.opacity - owner_opacity) < 1e-6f && std::abs(stored - owner_opacity) >= 1e-6f) continue;
      Laid l{*g, {}, {}};
      std::vector<TileRef> present;
      // Empty cells are left out. `cells`, `present`, the blobs read from it and `tiles` share one
      // index from here on.
      for (std::uint64_t c = 0; c < layer.tiles.size(); ++c)
        if (layer.tiles[c]) l.cells.push_back(c), present.push_back(layer.tiles[c]);
      auto blobs = read_tile_blobs(*store, present);
      if (!blobs) {
        readable = false;
        break;
      }
      // Sized before the parallel part so that each worker assigns only its own elements and the
      // vector never grows under them.
      l.tiles.resize(present.size());
      parallel_row_blocks(present.size(), [&](std::size_t i0, std::size_t i1) {
        for (std::size_t t = i0; t < i1; ++t) {
          TilePixels px = unpack_tile_blob((*blobs)[t]);
          // The strength is laid on straight colours, as in `lay_effect_output`, while tiles hold
          // premultiplied ones, hence the conversion on both sides of it.
          unpremultiply_linear_pixels(px);
          lay_strength_inside_mode(px, style.blend_mode, style.opacity, linear);
          premultiply_linear_pixels(px);
          l.tiles[t] = tile_from_pixels(store, px);
        }
      });
      laid.push_back(std::move(l));
    }
    // A layer whose tiles cannot be read keeps the whole stack as it was saved, one look.
    if (!readable) continue;
    for (Laid& l : laid)
      for (std::size_t t = 0; t < l.cells.size(); ++t) set_layer_cell(doc.layers[l.layer], l.cells[t], std::move(l.tiles[t]));
    if (!laid.empty()) changed = true;
    // Has to follow the laying: it lifts the layer's opacity from the product to the owner's own,
    // which would show the effect too strong over unconverted tiles. The lifted opacity is also
    // what the test above recognises on the next call.
    if (apply_derived_effect_properties(doc, doc.layers[o])) changed = true;
  }
  return changed;
}

// Rendering overwrites the pixels of a generated layer, so one that carries masks, a placed image,
// a retained transform or effects of its own does not qualify. This also keeps a generated layer
// from being an effect owner itself.
bool layer_is_plain_raster(const Layer& l) {
  return layer_is_plain(l) && !l.mask && !l.vector_mask && !l.painted_mask && !l.live_effects &&
         !l.placed_image && !l.retained_transform;
}

// Every slot needs exactly one layer of its own: two drop shadows and a bevel call for four ids,
// all distinct, none the owner's, each present once in the document.
bool effect_slots_valid(std::span<const Layer> layers, std::uint64_t owner_id, const LayerEffects& fx,
                        std::span<const std::uint64_t> ids, std::uint32_t width, std::uint32_t height) {
  if (!layer_effects_within_limits(fx) || !check_layer_effects_budget(width, height, fx)) return false;
  if (ids.size() != layer_effect_output_count(fx) || count_id(layers, owner_id) != 1) return false;
  std::unordered_set<std::uint64_t> seen;
  for (std::uint64_t id : ids) {
    if (id == owner_id || !seen.insert(id).second || count_id(layers, id) != 1) return false;
    // The dereference relies on the count of 1 tested just before.
    if (!layer_is_plain_raster(*find_layer(layers, id))) return false;
  }
  return true;
}

// Validity is tested first because the lock tests dereference the lookups of the owner and of each
// id.
bool effect_slots_unlocked(std::span<const Layer> layers, std::uint64_t owner_id, const LayerEffects& fx,
                           std::span<const std::uint64_t> ids, std::uint32_t width, std::uint32_t height) {
  if (!effect_slots_valid(layers, owner_id, fx, ids, width, height)) return false;
  if (find_layer(layers, owner_id)->locked) return false;
  return std::ranges::none_of(ids, [&](std::uint64_t id) { return find_layer(layers, id)->locked; });
}

// Returns the reason why a preview can't run, or none. Memory is summed over all owners: on a 1000
// x 1000 canvas of 4000000 bytes, one extra buffer plus an owner with three render buffers and two
// slots comes to 4 + 12 + 8 = 24 million bytes.
std::optional<std::string> effect_preview_refusal(std::span<const Layer> layers, std::span<const std::uint64_t> owner_ids,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::uint64_t extra_buffers) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0) return "the canvas dimensions are invalid";
  // From 2^62 pixels on, the product with 4 bytes per pixel would wrap in 64 bits.
  if (pixels >= (std::uint64_t{1} << 62)) return "the canvas byte length overflows";
  const std::uint64_t canvas_bytes = pixels * 4;
  const std::unordered_set<std::uint64_t> owners(owner_ids.begin(), owner_ids.end());
  if (owners.size() != owner_ids.size()) return "an effect owner was requested more than once";
  std::uint64_t workspace = 0;
  // Each sum and product is checked, since a wrapped total could come out small and slip under the
  // limit at the end.
  if (__builtin_mul_overflow(extra_buffers, canvas_bytes, &workspace)) return "the effect-preview workspace overflows";
  std::unordered_set<std::uint64_t> outputs;
  for (const std::uint64_t owner_id : owner_ids) {
    const std::size_t copies = count_id(layers, owner_id);
    if (copies == 0) return "an effect owner no longer exists";
    if (copies > 1) return "an effect owner id is duplicated";
    const Layer& owner = *find_layer(layers, owner_id);
    // A requested layer without effects is no error; it just adds nothing to the total.
    if (!owner.live_effects) continue;
    const LayerEffects& fx = *owner.live_effects;
    const std::size_t slots = layer_effect_output_count(fx);
    if (slots == 0) continue;
    if (!layer_effects_within_limits(fx) || fx.outputs.size() != slots)
      return "the effect model does not match its generated layers";
    const std::uint64_t buffers = effect_render_buffers(fx);
    std::uint64_t render = 0, output = 0;
    if (__builtin_mul_overflow(canvas_bytes, buffers, &render)) return "the effect-render workspace overflows";
    if (__builtin_mul_overflow(canvas_bytes, std::uint64_t{slots}, &output))
      return "the effect-preview output workspace overflows";
    if (__builtin_add_overflow(workspace, render, &workspace) || __builtin_add_overflow(workspace, output, &workspace))
      return "the effect-preview workspace overflows";
    for (const std::uint64_t id : fx.outputs) {
      // This set spans all owners, so a generated layer shared by two stacks is refused, as is one
      // that is itself a requested owner.
      if (owners.contains(id) || !outputs.insert(id).second)
        return "an effect output id is duplicated or points at an owner";
      const std::size_t found = count_id(layers, id);
      if (found == 0) return "a generated effect layer no longer exists";
      if (found > 1 || !layer_is_plain_raster(*find_layer(layers, id)))
        return "a generated effect layer is not an independent raster layer";
    }
  }
  if (workspace > kEffectsWorkspaceLimit) return "the effect-preview workspace exceeds the safe memory limit";
  return std::nullopt;
}

// Makes each generated layer follow its owner's visibility, opacity and clipping, and take its
// blend mode from the slot. Ids without a layer are passed over. The result is true only when some
// property really differed, which lets callers leave the revision alone otherwise.
bool apply_derived_effect_properties(DocumentLayers& doc, const Layer& owner_in) {
  if (!owner_in.live_effects) return false;
  const Layer owner_copy = owner_in;  // the owner may move while generated layers are written
  const LayerEffects& fx = *owner_copy.live_effects;
  const std::vector<EffectSlotKey> keys = effect_slot_keys(fx);
  bool changed = false;
  for (std::size_t i = 0; i < keys.size() && i < fx.outputs.size(); ++i) {
    const auto index = layer_index_of(doc, fx.outputs[i]);
    if (!index) continue;
    Layer& g = doc.layers[*index];
    const EffectSlotStyle style = effect_slot_style(fx, keys[i]);
    // An effect at 0.5 under an owner at 0.8 gives 0.4; if its strength is already in the pixels,
    // the style says 1 and the layer gets 0.8.
    const float opacity = std::clamp(style.opacity * owner_copy.opacity, 0.0f, 1.0f);
    const bool clipped = style.clipped || owner_copy.clipped;
    if (g.blend_mode != style.blend_mode || g.opacity != opacity || g.visible != owner_copy.visible ||
        g.clipped != clipped) {
      g.blend_mode = style.blend_mode;
      g.opacity = opacity;
      g.visible = owner_copy.visible;
      g.clipped = clipped;
      changed = true;
    }
  }
  return changed;
}

namespace {

// The owner's cover over `window`: its alpha bytes (the tile form keeps them as they are)
// times its mask plane over the whole canvas, when it has one on.
std::vector<std::uint8_t> owner_shape_of(const std::vector<std::uint8_t>& pixels, Frame window,
                                         const std::vector<std::uint8_t>* mask, std::uint32_t width) {
  std::vector<std::uint8_t> shape(std::size_t{window.w} * window.h, 0);
  // With too few pixels the shape stays all zero, so nothing of a clipped effect would show.
  if (pixels.size() < shape.size() * 4) return shape;
  for (std::uint32_t y = 0; y < window.h; ++y)
    for (std::uint32_t x = 0; x < window.w; ++x) {
      const std::size_t i = std::size_t{y} * window.w + x;
      unsigned a = pixels[i * 4 + 3];
      if (mask) {
        // The pixels are indexed within the window but the mask over the whole canvas, so the
        // window's origin is added back.
        const std::size_t m = std::size_t{window.y + y} * width + window.x + x;
        // Rounded division by 255: alpha 200 under mask 128 gives (25600 + 127) / 255 = 100. A
        // place beyond the end of the mask plane counts as fully masked.
        a = m < mask->size() ? (a * (*mask)[m] + 127) / 255 : 0;
      }
      shape[i] = std::uint8_t(a);
    }
  return shape;
}

// Multiplies the cover of `straight` (RGBA over `frame`) by `shape` (over `window`, which
// holds the frame); outside the window nothing of the owner shows.
void take_shape(EffectPixels& straight, Frame frame, const std::vector<std::uint8_t>& shape, Frame window) {
  if (straight.size() < std::size_t{frame.w} * frame.h * 4) return;
  for (std::uint32_t y = 0; y < frame.h; ++y)
    for (std::uint32_t x = 0; x < frame.w; ++x) {
      // Signed 64-bit values, since a frame pixel to the left of or above the window must come out
      // negative and not wrap to a large index.
      const std::int64_t wx = std::int64_t{frame.x} + x - window.x, wy = std::int64_t{frame.y} + y - window.y;
      const bool inside = wx >= 0 && wy >= 0 && wx < window.w && wy < window.h;
      const unsigned s = inside ? shape[std::size_t(wy) * window.w + std::size_t(wx)] : 0;
      // Only the alpha is scaled; with straight colours the other three bytes stay right as they
      // are.
      std::uint8_t& a = straight[(std::size_t{y} * frame.w + x) * 4 + 3];
      a = std::uint8_t((a * s + 127) / 255);
    }
}

// A cell's row-by-row index in the grid and its rectangle on the canvas, cut short at the right
// and bottom edges.
struct CellFrame {
  std::uint64_t cell = 0;
  Frame at;
};

// The grid cells inside `frame`, which lies on cell edges (or the canvas's own).
std::vector<CellFrame> cells_in(Frame frame, std::uint32_t width, std::uint32_t height) {
  const GridSize g = grid_size_for_canvas(width, height);
  std::vector<CellFrame> cells;
  if (frame.w == 0 || frame.h == 0) return cells;
  const std::uint64_t cx0 = frame.x / kTileSize, cy0 = frame.y / kTileSize;
  // The last column is inclusive, so a frame exactly one tile wide yields one cell. The minus one
  // is why empty frames return early.
  const std::uint64_t cx1 = (std::uint64_t{frame.x} + frame.w - 1) / kTileSize;
  const std::uint64_t cy1 = (std::uint64_t{frame.y} + frame.h - 1) / kTileSize;
  for (std::uint64_t cy = cy0; cy <= cy1; ++cy)
    for (std::uint64_t cx = cx0; cx <= cx1; ++cx) {
      const std::uint64_t x = cx * kTileSize, y = cy * kTileSize;
      // The frame must lie within the canvas, because `width - x` and `height - y` are unsigned.
      cells.push_back({cy * g.tiles_across + cx,
                       Frame{std::uint32_t(x), std::uint32_t(y), std::uint32_t(std::min<std::uint64_t>(kTileSize, width - x)),
                             std::uint32_t(std::min<std::uint64_t>(kTileSize, height - y))}});
    }
  return cells;
}

// One cell of a straight RGBA8 image covering `frame`, in the tiles' own form; none when no
// pixel of the cell has alpha.
std::optional<TileBlob> pack_effect_cell(std::span<const std::uint8_t> straight, Frame frame, Frame cell) {
  // Looks for alpha first and stops at the first hit, so an empty cell costs neither a scratch
  // tile nor packing. The cell must lie inside the frame, as the offsets between them are
  // unsigned.
  bool any = false;
  for (std::uint32_t y = 0; y < cell.h && !any; ++y) {
    const std::uint8_t* row = straight.data() + ((std::size_t{cell.y - frame.y} + y) * frame.w + (cell.x - frame.x)) * 4;
    for (std::uint32_t x = 0; x < cell.w && !any; ++x) any = row[x * 4 + 3] != 0;
  }
  if (!any) return std::nullopt;
  // A full tile of zeros: a cell cut short by the canvas edge leaves the rest of its tile
  // transparent.
  TilePixels scratch(kTileBytes, 0);
  for (std::uint32_t y = 0; y < cell.h; ++y) {
    const std::uint8_t* row = straight.data() + ((std::size_t{cell.y - frame.y} + y) * frame.w + (cell.x - frame.x)) * 4;
    std::memcpy(scratch.data() + std::size_t{y} * kTileSize * 4, row, std::size_t{cell.w} * 4);
  }
  premultiply_linear_pixels(scratch);
  return pack_tile(scratch);
}

// Installs the cells of `frame` from a straight image covering it; the cells that changed.
std::vector<std::uint64_t> install_frame(Layer& layer, const std::shared_ptr<TileStore>& store,
                                         std::span<const std::uint8_t> straight, Frame frame, std::uint32_t width,
                                         std::uint32_t height) {
  // Packing, the slow part, runs in parallel with one result place per cell; comparing and writing
  // to the layer then happen one cell after another on the calling thread.
  const std::vector<CellFrame> cells = cells_in(frame, width, height);
  std::vector<std::optional<TileBlob>> blobs(cells.size());
  parallel_row_blocks(cells.size(), [&](std::size_t i0, std::size_t i1) {
    for (std::size_t i = i0; i < i1; ++i) blobs[i] = pack_effect_cell(straight, frame, cells[i].at);
  });
  const GridSize g = grid_size_for_canvas(width, height);
  // A layer may come with fewer cells than the canvas has, and the loop below indexes by cell
  // without a check.
  if (layer.tiles.size() < g.tile_count) layer.tiles.resize(g.tile_count);
  std::vector<std::uint64_t> changed;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::uint64_t cell = cells[i].cell;
    // An unchanged cell keeps its tile and is not reported.
    if (same_blob(layer.tiles[cell], blobs[i])) continue;
    // Stays null when the blob is none, so a cell where the effect no longer draws is cleared.
    TileRef tile;
    if (blobs[i]) {
      auto made = tile_from_packed(store, *blobs[i]);
      // If no tile can be made from the packed bytes, they are unpacked and the tile is built from
      // pixels instead.
      tile = made ? *made : tile_from_pixels(store, unpack_tile_blob(*blobs[i]));
    }
    set_layer_cell(layer, cell, std::move(tile));
    changed.push_back(cell);
  }
  return changed;
}

// The owner's pixels over `window` (tile form; the renderer reads only their alpha).
std::expected<std::vector<std::uint8_t>, GpuTileError> read_window_pixels(const std::shared_ptr<TileStore>& store,
                                                                         const TileGrid& grid, Frame window,
                                                                         std::uint32_t width, std::uint32_t height) {
  // Starts at zero, so cells without a tile read as transparent without being visited.
  std::vector<std::uint8_t> out(std::size_t{window.w} * window.h * 4, 0);
  std::vector<CellFrame> present;
  std::vector<TileRef> tiles;
  for (const CellFrame& c : cells_in(window, width, height)) {
    if (c.cell < grid.size() && grid[c.cell]) present.push_back(c), tiles.push_back(grid[c.cell]);
  }
  auto blobs = read_tile_blobs(*store, tiles);
  if (!blobs) return std::unexpected(blobs.error());
  parallel_row_blocks(present.size(), [&](std::size_t i0, std::size_t i1) {
    TilePixels px(kTileBytes);
    for (std::size_t i = i0; i < i1; ++i) {
      unpack_tile_blob_into((*blobs)[i], px);
      const Frame c = present[i].at;
      // A cell can stick out of the window, so only the overlap is copied. Cells do not overlap
      // each other, which lets the workers write to `out` without a lock.
      const std::uint32_t x0 = std::max(c.x, window.x), x1 = std::min(c.x + c.w, window.x + window.w);
      const std::uint32_t y0 = std::max(c.y, window.y), y1 = std::min(c.y + c.h, window.y + window.h);
      for (std::uint32_t y = y0; y < y1; ++y)
        std::memcpy(out.data() + (std::size_t{y - window.y} * window.w + (x0 - window.x)) * 4,
                    px.data() + (std::size_t{y - c.y} * kTileSize + (x0 - c.x)) * 4, std::size_t{x1 - x0} * 4);
    }
  });
  return out;
}

// The region widened by the reach and out to whole cells; none when that is most of the canvas.
std::optional<Frame> refresh_region(const LayerEffects& fx, Frame dirty, std::uint32_t width, std::uint32_t height) {
  if (!layer_effects_refresh_by_region(fx)) return std::nullopt;
  const std::uint64_t reach = layer_effects_reach(fx);
  // The comparison keeps the unsigned subtraction from wrapping near the left edge. If tiles were
  // 256 wide, a dirty span from 600 to 650 with a reach of 40 would start at 560, rounded down to
  // 512, and end at 690, rounded up to 768.
  const std::uint64_t x0 = dirty.x > reach ? (dirty.x - reach) / kTileSize * kTileSize : 0;
  const std::uint64_t y0 = dirty.y > reach ? (dirty.y - reach) / kTileSize * kTileSize : 0;
  const std::uint64_t x1 = std::min<std::uint64_t>(width, (std::uint64_t{dirty.x} + dirty.w + reach + kTileSize - 1) / kTileSize * kTileSize);
  const std::uint64_t y1 = std::min<std::uint64_t>(height, (std::uint64_t{dirty.y} + dirty.h + reach + kTileSize - 1) / kTileSize * kTileSize);
  // A region of more than half the canvas is given up for a whole render; exactly half still goes
  // by region.
  if (x0 >= x1 || y0 >= y1 || (x1 - x0) * (y1 - y0) * 2 > std::uint64_t{width} * height) return std::nullopt;
  return Frame{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

}  // namespace

// Replaces the layer's content over the whole canvas: cells where the new image has no alpha are
// emptied. Returns the indices of the cells that changed.
std::vector<std::uint64_t> install_effect_pixels(Layer& layer, const std::shared_ptr<TileStore>& store,
                                                 std::span<const std::uint8_t> straight_rgba, std::uint32_t width,
                                                 std::uint32_t height) {
  return install_frame(layer, store, straight_rgba, Frame{0, 0, width, height}, width, height);
}

// Flags are added to those already pending. For a missing layer or one without effects the map is
// left untouched.
bool mark_layer_effects_dirty(EffectDirtyMap& map, const DocumentLayers& doc, std::uint64_t layer_id,
                              std::uint8_t flags) {
  const auto index = layer_index_of(doc, layer_id);
  if (!index || !doc.layers[*index].live_effects) return false;
  map[layer_id] |= flags;
  return true;
}

bool mark_layer_effects_region_dirty(EffectDirtyMap& map, EffectDirtyRegions& regions, const DocumentLayers& doc,
                                     std::uint64_t layer_id, std::optional<Frame> region) {
  // Must be worked out before the marking below, which sets the same flag. Pixels pending without
  // a region mean the whole canvas is due, and a later small region must not narrow that.
  const bool whole_pending = map.contains(layer_id) && (map[layer_id] & kEffectPixelsChanged) && !regions.contains(layer_id);
  if (!mark_layer_effects_dirty(map, doc, layer_id, kEffectPixelsChanged)) return false;
  if (!region || whole_pending) {
    regions.erase(layer_id);
    return true;
  }
  auto [it, fresh] = regions.try_emplace(layer_id, *region);
  if (!fresh) {
    // Grows to the box around both regions: spans 10 to 20 and 50 to 60 become x 10 with width 50,
    // including the gap between.
    Frame& r = it->second;
    const std::uint32_t x0 = std::min(r.x, region->x), y0 = std::min(r.y, region->y);
    const std::uint32_t x1 = std::max(r.x + r.w, region->x + region->w), y1 = std::max(r.y + r.h, region->y + region->h);
    r = Frame{x0, y0, x1 - x0, y1 - y0};
  }
  return true;
}

// Empties the dirty map and builds one job per owner that can be refreshed. Entries for the
// skipped owner, or whose pixels can't be read, go back for a later call; those whose layer,
// effects or valid slots are gone are dropped. Each job carries its own copies of the pixels, so
// rendering needs no document.
EffectRefreshPlan plan_effect_refresh(EffectDirtyMap& map, const DocumentLayers& doc,
                                      const std::shared_ptr<TileStore>& store, std::uint32_t width,
                                      std::uint32_t height, std::optional<std::uint64_t> skip_owner,
                                      EffectDirtyRegions* regions) {
  EffectRefreshPlan plan;
  EffectDirtyMap taken = std::exchange(map, {});
  EffectDirtyRegions taken_regions = regions ? std::exchange(*regions, {}) : EffectDirtyRegions{};
  for (const auto& [owner_id, flags] : taken) {
    const auto region_it = taken_regions.find(owner_id);
    const std::optional<Frame> dirty = region_it == taken_regions.end() ? std::nullopt : std::optional(region_it->second);
    // The region goes back together with the flags, because a pixel flag without a region would
    // turn into a refresh of the whole canvas.
    auto put_back = [&] {
      map[owner_id] |= flags;
      if (dirty && regions) (*regions)[owner_id] = *dirty;
    };
    if (skip_owner && *skip_owner == owner_id) {
      put_back();
      continue;
    }
    const auto index = layer_index_of(doc, owner_id);
    if (!index || !doc.layers[*index].live_effects) continue;
    const SharedRecord<LayerEffects> fx = doc.layers[*index].live_effects;
    if (!effect_slots_valid(doc.layers, owner_id, *fx, fx->outputs, width, height)) continue;
    EffectRefreshJob job;
    job.owner_id = owner_id;
    job.effects = fx;
    // Without this flag the job carries no pixels, and installing it only updates the layer
    // properties.
    if (flags & kEffectPixelsChanged) {
      job.render = true;
      job.region = dirty ? refresh_region(*fx, *dirty, width, height) : std::nullopt;
      job.window = job.region ? layer_effects_region_window(*fx, *job.region, width, height) : Frame{0, 0, width, height};
      auto pixels = job.region ? read_window_pixels(store, doc.layers[*index].tiles, job.window, width, height)
                               : read_grid_pixels(store, doc.layers[*index].tiles, width, height);
      if (!pixels) {
        put_back();
        continue;
      }
      job.pixels = std::move(*pixels);
      plan.pixel_count += std::uint64_t{job.window.w} * job.window.h;
      const Layer& owner = doc.layers[*index];
      // Under a clipped owner `apply_derived_effect_properties` clips every generated layer, so
      // that flag no longer sets inner effects apart from outer ones. The owner's cover is kept
      // here and cut into the inner effects' pixels by `render_effect_refresh`.
      if (owner.clipped) {
        std::optional<std::vector<std::uint8_t>> mask;
        if (owner.mask && owner.mask->enabled) {
          auto plane = read_grid_mask_plane(store, owner.mask->tiles, width, height);
          if (!plane) {
            put_back();
            continue;
          }
          mask = std::move(*plane);
        }
        job.owner_shape = owner_shape_of(job.pixels, job.window, mask ? &*mask : nullptr, width);
      }
    }
    plan.jobs.push_back(std::move(job));
  }
  return plan;
}

void render_effect_refresh(EffectRefreshJob& job, std::uint32_t width, std::uint32_t height) {
  if (!job.render) return;
  const auto take_owner_shape = [&] {
    if (job.owner_shape.empty() || !job.outputs) return;
    // The outputs cover only the region when there is one, while the shape covers the wider
    // window, so both frames are passed on.
    const Frame out = job.region ? *job.region : Frame{0, 0, width, height};
    for (std::optional<EffectOutput>& o : *job.outputs)
      if (o && o->clipped) take_shape(o->pixels, out, job.owner_shape, job.window);
  };
  if (job.region) {
    job.outputs = apply_layer_effects_region(job.pixels, job.window, width, height, *job.effects, *job.region);
  } else {
    // The renderer reads only the alpha bytes, which the tile form keeps as they are.
    auto whole = apply_layer_effects(job.pixels, width, height, *job.effects, KeepEmpty::Yes);
    if (!whole) {
      job.outputs = std::unexpected(std::move(whole.error()));
    } else {
      // Wrapped in optionals so that whole and region renders reach the install step in the same
      // form, one place per output.
      std::vector<std::optional<EffectOutput>> outputs;
      outputs.reserve(whole->size());
      for (EffectOutput& o : *whole) outputs.emplace_back(std::move(o));
      job.outputs = std::move(outputs);
    }
  }
  take_owner_shape();
  // Frees the inputs as soon as the outputs exist, which also means a job can be rendered only
  // once.
  job.pixels = {};
  job.owner_shape = {};
}

void install_effect_refresh(DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                            std::vector<EffectRefreshJob>& jobs, std::uint32_t width, std::uint32_t height,
                            EffectRefresh& out, std::vector<std::uint64_t>* stale) {
  bool changed = false;
  for (EffectRefreshJob& job : jobs) {
    const auto index = layer_index_of(doc, job.owner_id);
    // An owner whose stack or generated layers changed since its pixels were read is drawn
    // again from the start.
    if (!index || doc.layers[*index].live_effects != job.effects ||
        !effect_slots_valid(doc.layers, job.owner_id, *job.effects, job.effects->outputs, width, height)) {
      // Without a `stale` list, the dropped job leaves no trace, so a caller that renders while
      // the document may change has to pass one and mark those owners again.
      if (stale) stale->push_back(job.owner_id);
      continue;
    }
    const LayerEffects& fx = *job.effects;
    if (job.render) {
      if (!job.outputs) {
        // A failed render leaves the generated layers' old pixels and properties in place and is
        // reported per owner; the remaining jobs still run.
        out.failures.emplace_back(job.owner_id, job.outputs.error());
        continue;
      }
      const std::vector<EffectSlotKey> keys = effect_slot_keys(fx);
      for (std::size_t i = 0; i < job.outputs->size() && i < fx.outputs.size(); ++i) {
        const auto g = layer_index_of(doc, fx.outputs[i]);
        if (!g) continue;
        // Done here and not in the render, because it depends on the document's colour mixing,
        // which a job does not hold.
        if ((*job.outputs)[i] && i < keys.size()) lay_effect_output((*job.outputs)[i]->pixels, fx, keys[i], doc.color_mixing);
        std::vector<std::uint64_t> cells;
        if (job.region) {
          // A place without an output leaves that layer's cells as they are instead of clearing
          // them.
          if (!(*job.outputs)[i]) continue;
          cells = install_frame(doc.layers[*g], store, (*job.outputs)[i]->pixels, *job.region, width, height);
        } else if ((*job.outputs)[i]) {
          cells = install_effect_pixels(doc.layers[*g], store, (*job.outputs)[i]->pixels, width, height);
        }
        if (!cells.empty()) out.changed_cells.emplace_back(fx.outputs[i], std::move(cells));
      }
    }
    // The owner is looked up once more after the tile writes. This step also runs for jobs without
    // a render, whose only purpose it is.
    const auto again = layer_index_of(doc, job.owner_id);
    if (again && apply_derived_effect_properties(doc, doc.layers[*again])) out.properties_changed = changed = true;
  }
  // One step of the revision for the whole batch, and none when no cell or property changed.
  if (!out.changed_cells.empty() || changed) ++doc.revision;
}

// Plans, renders and installs in one go on the calling thread. Nothing else touches the document
// in between, so no stale list is needed; without `regions`, each pixel change is rendered over
// the whole canvas.
EffectRefresh compute_effect_outputs(EffectDirtyMap& map, DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                                     std::uint32_t width, std::uint32_t height,
                                     std::optional<std::uint64_t> skip_owner, EffectDirtyRegions* regions) {
  EffectRefreshPlan plan = plan_effect_refresh(map, doc, store, width, height, skip_owner, regions);
  for (EffectRefreshJob& job : plan.jobs) render_effect_refresh(job, width, height);
  EffectRefresh out;
  install_effect_refresh(doc, store, plan.jobs, width, height, out, nullptr);
  return out;
}

}  // namespace quoril
