/*
 * Turns a document's layers and folders into a flat bottom-to-top list of layer, group-begin and
 * group-end items, and derives from it what a compositor needs per item. build_render_order makes
 * the list; expansion_margin and find_filter_layer then walk it through next_render_step, which
 * drops hidden folders and pure Pass Through groups, while compute_clip_flags tracks clipping over
 * the whole list, hidden folders included. The clip flags it returns, indexed by layer, feed the
 * functions that fill the uniforms. Items hold indices into the document, so a list is valid only
 * while the layer and folder order stays unchanged.
 */
#include "canvas/cpu/render_list.h"

#include "common/assert.h"
#include "common/numeric.h"
#include "document/layers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <limits>
#include <set>

namespace quoril {

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxRecordDepth = 8;  // a folder chain holds 9 entries: depths 0..8

// Sums in 64 bits and caps, so 4294967290 + 10 gives 4294967295 instead of wrapping to a small
// margin.
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t s = std::uint64_t{a} + b;
  return s > kU32Max ? kU32Max : static_cast<std::uint32_t>(s);
}

// A plain cast of a float beyond the integer range is undefined, so the conversion goes through
// saturating_cast.
std::uint32_t ceil_u32(float v) { return saturating_cast<std::uint32_t>(std::ceil(v)); }

// The layer's own folder and at most eight enclosing ones, outermost first; stops at a
// missing folder or a repeat.
std::vector<std::uint64_t> chain_of(const DocumentLayers& doc, const Layer& layer) {
  std::vector<std::uint64_t> chain;
  std::optional<std::uint64_t> f = layer.folder;
  // The size test comes before the push, so a ninth folder is still taken at size 8. Folders
  // further out are dropped, leaving the innermost nine.
  while (f && chain.size() <= kMaxRecordDepth) {
    const FolderNode* node = find_folder(doc, *f);
    if (!node) break;
    bool repeat = false;
    for (std::uint64_t id : chain) repeat = repeat || id == *f;
    if (repeat) break;
    chain.push_back(*f);
    f = node->parent;
  }
  return {chain.rbegin(), chain.rend()};
}

// A linear search; with duplicate ids the first folder in the list wins.
std::optional<std::uint64_t> folder_index_of(const DocumentLayers& doc, std::uint64_t id) {
  for (std::uint64_t i = 0; i < doc.folders.size(); ++i)
    if (doc.folders[i].id == id) return i;
  return std::nullopt;
}

bool folder_mask_enabled(const DocumentLayers& doc, std::uint64_t folder_id) {
  auto it = doc.folder_masks.find(folder_id);
  return it != doc.folder_masks.end() && it->second.enabled;
}

bool layer_mask_enabled(const Layer& layer) { return layer.mask && layer.mask->enabled; }

// Panel-order record, as seen walking the layers from the top down.
struct PanelRecord {
  enum Kind : std::uint8_t { LayerRec, Open, Close } kind;
  std::uint64_t depth = 0;
  std::uint64_t id = 0;  // layer index or folder id
};

// Compares each layer's folder chain with the folders now open, closes those not shared and opens
// the new ones. With a and b in folder F and c above them, the records are c, Open F, b, a, Close
// F. A folder holding no layer, directly or in a subfolder, yields no record, and one whose layers
// are split by an outside layer opens twice.
std::vector<PanelRecord> collect_panel_records(const DocumentLayers& doc) {
  std::vector<PanelRecord> out;
  std::vector<std::uint64_t> open;
  for (std::uint64_t i = doc.layers.size(); i-- > 0;) {
    const auto chain = chain_of(doc, doc.layers[i]);
    std::size_t common = 0;
    // Only a shared outermost run counts: a folder with the same id under a different parent chain
    // must be closed and opened again.
    while (common < open.size() && common < chain.size() && open[common] == chain[common])
      ++common;
    while (open.size() > common) {
      // The depth is the folder's index in the chain, the same number its Open record holds, so
      // both ends pass or fail the depth test in build_render_order together.
      out.push_back({PanelRecord::Close, open.size() - 1, open.back()});
      open.pop_back();
    }
    for (std::size_t k = common; k < chain.size(); ++k) {
      out.push_back({PanelRecord::Open, k, chain[k]});
      open.push_back(chain[k]);
    }
    out.push_back({PanelRecord::LayerRec, open.size(), i});
  }
  while (!open.empty()) {
    out.push_back({PanelRecord::Close, open.size() - 1, open.back()});
    open.pop_back();
  }
  return out;
}

}  // namespace

// Returns the factor 1, which leaves a layer's own opacity unchanged, when there is no animation,
// fewer than two frames, a layer subset readback or no key for the layer.
float animated_opacity(const AnimationInputs* anim, std::uint64_t layer_id) {
  if (!anim || !anim->animation_mode || anim->frame_count < 2 || anim->layer_subset_readback)
    return 1.0f;
  auto it = anim->keyed_opacity.find(layer_id);
  return it == anim->keyed_opacity.end() ? 1.0f : it->second;
}

// Pass Through has no code of its own among the layer modes: modes listed after it move down by
// one to close the gap, and a layer set to it gets code 0. Inserting a mode into the enum
// therefore shifts the codes after it.
std::uint32_t blend_code(BlendMode mode, bool folder) {
  const auto index = static_cast<std::uint32_t>(mode);
  if (mode == BlendMode::PassThrough) return folder ? kPassThroughFolderCode : 0;
  return index < static_cast<std::uint32_t>(BlendMode::PassThrough) ? index : index - 1;
}

// The kinds given kSpatialFilterClass are the same four that have a reach in adjustment_reach and
// a case in find_filter_layer; a new spatial filter needs all three.
std::uint32_t adjustment_class(AdjustmentTag kind) {
  switch (kind) {
    case AdjustmentTag::GradientMap: return 1;
    case AdjustmentTag::Threshold: return 2;
    case AdjustmentTag::HueSaturation:
    case AdjustmentTag::BlackWhite:
    case AdjustmentTag::Vibrance:
    case AdjustmentTag::ColorLookup:
    case AdjustmentTag::PhotoFilter:
    case AdjustmentTag::SelectiveColor:
    case AdjustmentTag::ChannelMixer: return 3;
    case AdjustmentTag::GaussianBlur:
    case AdjustmentTag::MotionBlur:
    case AdjustmentTag::Sharpen:
    case AdjustmentTag::Median: return kSpatialFilterClass;
    case AdjustmentTag::Posterize: return 5;
    default: return 0;
  }
}

// How many pixels around a pixel the filter reads, 0 meaning it does nothing. A Gaussian radius of
// 2.5 gives ceil(7.5) = 8, and a motion distance of 9 gives 9 / 2 + 1 = 5.
std::uint32_t adjustment_reach(const LayerAdjustment& adj) {
  switch (adj.kind) {
    case AdjustmentTag::GaussianBlur: {
      const float r = adj.gaussian_radius;
      return (!std::isfinite(r) || r < 0.5f) ? 0 : ceil_u32(3.0f * r);
    }
    case AdjustmentTag::MotionBlur:
      return adj.motion_distance < 2 ? 0 : adj.motion_distance / 2 + 1;
    case AdjustmentTag::Sharpen: {
      if (!std::isfinite(adj.sharpen_amount) || !(adj.sharpen_amount > 0.0f)) return 0;
      const float r = adj.sharpen_radius;
      // Unlike the Gaussian blur, a small radius is raised to 0.5 rather than switched off, so the
      // least reach here is ceil(1.5) = 2.
      return std::isfinite(r) ? ceil_u32(3.0f * std::max(r, 0.5f)) : 0;
    }
    case AdjustmentTag::Median: return adj.median_radius;
    default: return 0;
  }
}

// Reads the panel records backwards, so a Close record, the folder's bottom edge, becomes
// GroupBegin and an Open record becomes GroupEnd.
std::vector<RenderItem> build_render_order(const DocumentLayers& doc) {
  const auto records = collect_panel_records(doc);
  std::set<std::uint64_t> shallow_knockouts;  // folders holding a shallow knockout layer
  for (const Layer& l : doc.layers)
    if (l.knockout == Knockout::Shallow && l.folder) shallow_knockouts.insert(*l.folder);
  std::vector<RenderItem> out;
  // One entry per open folder, 1 for pure. Pure folders get no level, so non_pure_depth counts the
  // others.
  std::vector<std::uint8_t> pure_stack;
  auto non_pure_depth = [&] {
    std::uint64_t n = 0;
    for (std::uint8_t p : pure_stack) n += p ? 0 : 1;
    return n;
  };
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const PanelRecord& r = *it;
    if (r.kind == PanelRecord::LayerRec) {
      out.push_back({RenderItemKind::Layer, 0, 0, 0, r.id, 0, 0});
      continue;
    }
    // A folder at depth 8 makes no group; its layers are drawn straight into the level around it.
    if (doc.folders.empty() || r.depth >= kMaxRecordDepth) continue;
    const auto fi = folder_index_of(doc, r.id);
    if (!fi) continue;
    const FolderNode& f = doc.folders[*fi];
    const bool pass = f.blend_mode == BlendMode::PassThrough;
    // A shallow knockout in it cuts down to what lies beneath it, which its own level keeps.
    bool needs_isolation = f.opacity < 1.0f || f.fill < 1.0f || shallow_knockouts.contains(f.id);
    if (!needs_isolation && !doc.folder_masks.empty())
      needs_isolation = folder_mask_enabled(doc, f.id);
    // Pure means Pass Through with nothing to apply to the folder as a whole, so its layers blend
    // directly into the level below. Isolated means Pass Through that still needs a level of its
    // own for opacity, fill, mask or a shallow knockout.
    const std::uint8_t pure = pass && !needs_isolation;
    const std::uint8_t isolated = pass && needs_isolation;
    if (r.kind == PanelRecord::Close) {  // walking upward: the folder starts here
      // The three flag slots differ by kind: visible, pure, isolated here, but pure, isolated, 0
      // in GroupEnd. The depth is taken before the push here and after the pop there, so both ends
      // of a folder carry the same depth.
      out.push_back({RenderItemKind::GroupBegin, static_cast<std::uint8_t>(f.visible), pure,
                     isolated, f.id, *fi, non_pure_depth()});
      pure_stack.push_back(pure);
    } else {
      if (!pure_stack.empty()) pure_stack.pop_back();
      out.push_back({RenderItemKind::GroupEnd, pure, isolated, 0, f.id, *fi, non_pure_depth()});
    }
  }
  return out;
}

// Call once per item in list order with the same walk, since the skip state carries over from item
// to item. Hidden layers still come back as Layer, so callers test layer.visible themselves.
RenderStep next_render_step(RenderWalk& walk, const RenderItem& item) {
  if (walk.skipping) {
    // Only the hidden folder's own end stops the skipping; nested groups pass by unseen. That end
    // also returns Skip, because no level was opened for it.
    if (item.kind == RenderItemKind::GroupEnd && item.key == walk.skipped_folder)
      walk.skipping = false;
    return RenderStep::Skip;
  }
  switch (item.kind) {
    case RenderItemKind::Layer: return RenderStep::Layer;
    case RenderItemKind::GroupBegin:
      // Visibility is tested before purity, so a hidden pure Pass Through folder hides its layers
      // too.
      if (!item.visible()) {
        walk.skipping = true;
        walk.skipped_folder = item.key;
        return RenderStep::Skip;
      }
      return item.pure_pass_through() ? RenderStep::Skip : RenderStep::OpenLevel;
    case RenderItemKind::GroupEnd:
      return item.pure_pass_through() ? RenderStep::Skip : RenderStep::CloseLevel;
  }
  return RenderStep::Skip;
}

// Level 0 is the one outside all groups, so a folder at depth 0 draws into level 1 and is laid
// onto level 0 at its end.
std::uint64_t group_level(const RenderItem& item) {
  QUORIL_ASSERT(item.depth + 1 < kStackLevels, "stack levels stay within 8");
  return item.depth + 1;
}

namespace {

const Layer& layer_at(const DocumentLayers& doc, const RenderItem& item) {
  QUORIL_ASSERT(item.key < doc.layers.size(), "a render-list layer index lies in the layer list");
  return doc.layers[item.key];
}

}  // namespace

std::uint32_t expansion_margin(const DocumentLayers& doc, const std::vector<RenderItem>& list,
                               const AdjustmentMap& adjustments) {
  std::uint32_t margin = 0;
  RenderWalk walk;
  for (const RenderItem& item : list) {
    if (next_render_step(walk, item) != RenderStep::Layer) continue;
    const Layer& layer = layer_at(doc, item);
    if (!layer.visible) continue;
    auto it = adjustments.find(layer.id);
    // Reaches add up because a filter reads pixels that filters below it have already changed:
    // reaches of 8 and 5 need a margin of 13.
    if (it != adjustments.end()) margin = add_saturating(margin, adjustment_reach(it->second));
  }
  return margin;
}

// Walks the list with one clip state per level. An unclipped layer sets the state for clipped
// layers above it, and folder ends set it for the level around them. For a visible layer A with
// clipped B above it, B gets kClipInGroup and A gets kClipGroupBase; without B, A stays 0.
std::vector<std::uint8_t> compute_clip_flags(const DocumentLayers& doc,
                                             const std::vector<RenderItem>& list,
                                             const AdjustmentMap* adjustments,
                                             std::uint64_t filter_position) {
  std::vector<std::uint8_t> flags(doc.layers.size(), 0);
  // Per level: the clip mode a clipping layer gets there, and the base layer whose group it
  // joins (none for a folder base, whose own level is its group).
  std::uint8_t stack[kStackLevels] = {};
  std::uint64_t base_layer[kStackLevels] = {};
  constexpr std::uint64_t kNoBase = UINT64_MAX;
  std::fill(std::begin(base_layer), std::end(base_layer), kNoBase);
  // Once the base lies outside the level, its group can't be joined: a nonzero mode becomes
  // kClipToBaseAlpha, and 0 stays 0.
  auto outside = [](std::uint8_t mode) { return mode ? kClipToBaseAlpha : std::uint8_t{0}; };
  std::uint64_t d = 0;
  for (std::uint64_t pos = 0; pos < list.size(); ++pos) {
    const RenderItem& item = list[pos];
    switch (item.kind) {
      case RenderItemKind::GroupBegin: {
        // A pure folder has no level, so clipping carries on across its edges as if the folder
        // weren't there.
        if (item.pure_pass_through()) break;
        QUORIL_ASSERT(item.depth + 1 < kStackLevels, "group depths stay below 8");
        // An isolated Pass Through folder's layers clip to the base around it, which lies
        // outside their level.
        const std::uint8_t f = item.isolated_pass_through() ? outside(stack[item.depth]) : 0;
        d = item.depth + 1;
        stack[d] = f;
        base_layer[d] = kNoBase;
        break;
      }
      case RenderItemKind::GroupEnd: {
        if (item.pure_pass_through()) break;
        QUORIL_ASSERT(item.depth + 1 < kStackLevels, "group depths stay below 8");
        QUORIL_ASSERT(item.folder_index < doc.folders.size(), "a folder index lies in the list");
        d = item.depth;
        // A hidden folder leaves the outer state alone, so a clipped layer above it still clips to
        // whatever lay below the folder.
        if (doc.folders[item.folder_index].visible) {
          stack[d] = item.isolated_pass_through() ? outside(stack[d + 1]) : kClipInGroup;
          base_layer[d] = kNoBase;
        }
        break;
      }
      case RenderItemKind::Layer: {
        const Layer& layer = layer_at(doc, item);
        if (layer.clipped) {
          // A clipped layer at filter_position leaves the base's group, and so do the clipped
          // layers above it up to the next base. Clearing base_layer keeps them from marking the
          // base.
          if (pos == filter_position) {
            stack[d] = outside(stack[d]);
            base_layer[d] = kNoBase;
          }
          flags[item.key] = stack[d];
          // The base is marked only when a clipped layer really joins it, so a lone layer isn't
          // treated as a group.
          if (stack[d] == kClipInGroup && base_layer[d] != kNoBase) flags[base_layer[d]] |= kClipGroupBase;
        } else {
          flags[item.key] = 0;
          const bool adjustment = adjustments && adjustments->contains(layer.id);
          // A clip group needs the next level up for itself, so in the topmost level, or over a
          // hidden or adjustment base, clipped layers fall back to kClipToBaseAlpha.
          const bool groups = layer.visible && !adjustment && d + 1 < kStackLevels;
          stack[d] = groups ? kClipInGroup : kClipToBaseAlpha;
          base_layer[d] = groups ? item.key : kNoBase;
        }
        break;
      }
    }
  }
  return flags;
}

// A document whose modes work on linear values marks only the codes with a mode function: the
// rest mix in linear light as they do in any linear document, and keep their own passes.
std::uint32_t mixing_mark(std::uint32_t code, ColorMixing mixing) {
  // Stored-value mixing marks code 0 as well, because even Normal blends differently on encoded
  // values.
  if (mixing == ColorMixing::StoredValues) return kStoredMixingCode;
  const bool has_mode = code >= 1u && code <= kLastBlendModeCode && code != 26u;
  return mixing == ColorMixing::LinearModes && has_mode ? kLinearModesCode : 0u;
}

std::uint32_t pass_code(BlendMode mode, bool folder, ColorMixing mixing) {
  const std::uint32_t code = blend_code(mode, folder);
  // The mark is added, not or-ed, so it must stay clear of the bits a blend code uses.
  return code + mixing_mark(code, mixing);
}

float level_blend_share(const DocumentLayers& doc, std::optional<std::uint64_t> folder) {
  // The step limit also ends the walk when folder parents form a loop.
  for (std::uint64_t steps = 0; folder && steps <= kMaxRecordDepth; ++steps) {
    const FolderNode* node = find_folder(doc, *folder);
    if (!node || node->blend_mode != BlendMode::PassThrough) return 1.0f;
    if (node->fill < 1.0f) return std::clamp(1.0f - node->fill, 0.0f, 1.0f);
    folder = node->parent;
  }
  return 1.0f;
}

float layer_blend_share(const DocumentLayers& doc, const Layer& layer, std::uint8_t clip_flag) {
  // A layer inside a clip group blends within the group's own level, so the folder's share applies
  // to the finished group instead, through clip_group_uniform.
  return clip_mode(clip_flag) == kClipInGroup ? 1.0f : level_blend_share(doc, layer.folder);
}

// A zero flag also rules out a clip group's base; its knockout is made when the whole group is
// laid down.
bool layer_knocks_out(const Layer& layer, std::uint8_t clip_flag) {
  return layer.knockout != Knockout::None && !layer.clipped && clip_flag == 0;
}

bool document_knocks_out(const DocumentLayers& doc) {
  return std::ranges::any_of(doc.layers, [](const Layer& l) { return l.knockout != Knockout::None; });
}

LayerUniform layer_uniform(const DocumentLayers& doc, const Layer& layer, std::uint8_t clip_flag,
                           float anim_opacity) {
  LayerUniform u;
  u.code = pass_code(layer.blend_mode, false, doc.color_mixing);
  u.opacity = layer.opacity * std::clamp(layer.fill_opacity, 0.0f, 1.0f) * anim_opacity;
  u.clipped = float(clip_mode(clip_flag));
  u.finished_source = 0;
  u.mask = layer_mask_enabled(layer) ? 1.0f : 0.0f;
  u.share = layer_blend_share(doc, layer, clip_flag);
  if (layer_knocks_out(layer, clip_flag)) {
    u.knockout = 1.0f;
    // The hole ignores fill: opacity 0.8 with fill 0 draws nothing of the layer yet still cuts at
    // 0.8.
    u.hole = layer.opacity * anim_opacity;
  }
  return u;
}

// For laying a finished clip group onto the level below with its base layer's blend mode. Opacity
// and mask keep their LayerUniform defaults, and knockout 2 tells this case from a single layer's
// 1.
LayerUniform clip_group_uniform(const DocumentLayers& doc, const Layer& layer, float anim_opacity) {
  LayerUniform u;
  u.code = pass_code(layer.blend_mode, false, doc.color_mixing);
  u.finished_source = 1;
  u.share = level_blend_share(doc, layer.folder);
  if (layer.knockout != Knockout::None && !layer.clipped) {
    u.knockout = 2.0f;
    u.hole = layer.opacity * anim_opacity;
  }
  return u;
}

LayerUniform folder_uniform(const DocumentLayers& doc, const FolderNode& folder) {
  LayerUniform u;
  u.code = pass_code(folder.blend_mode, true, doc.color_mixing);
  // Fill fades a folder's content as its opacity does.
  u.opacity = folder.opacity * std::clamp(folder.fill, 0.0f, 1.0f);
  u.share = level_blend_share(doc, folder.parent);
  u.finished_source = 1;
  u.mask = folder_mask_enabled(doc, folder.id) ? 1.0f : 0.0f;
  return u;
}

AdjustmentUniform adjustment_uniform(const Layer& layer, const LayerAdjustment& adj,
                                     std::uint8_t clip_flag, float anim_opacity, ColorMixing mixing) {
  const std::uint32_t cls = adjustment_class(adj.kind);
  // A spatial filter spreads its picture past what it covers, so it lays on as Normal.
  const std::uint32_t code = cls == kSpatialFilterClass ? 0u : blend_code(layer.blend_mode, false);
  return {layer.opacity * anim_opacity, float(clip_mode(clip_flag)), layer_mask_enabled(layer) ? 1.0f : 0.0f,
          cls + mixing_mark(code, mixing) + (code << kAdjustmentBlendShift)};
}

// Finds the lowest visible spatial filter that has a reach and lies outside any opened level; one
// inside a pure Pass Through folder counts, as that opens none. The margin is this filter's reach
// alone, not the sum expansion_margin gives. With no match the result is a default FilterSpot.
FilterSpot find_filter_layer(const DocumentLayers& doc, const std::vector<RenderItem>& list,
                             const AdjustmentMap& adjustments) {
  RenderWalk walk;
  std::uint64_t open = 0;
  for (std::uint64_t pos = 0; pos < list.size(); ++pos) {
    const RenderItem& item = list[pos];
    const RenderStep step = next_render_step(walk, item);
    if (step == RenderStep::OpenLevel) ++open;
    if (step == RenderStep::CloseLevel && open > 0) --open;
    if (step != RenderStep::Layer || open > 0) continue;
    const Layer& layer = layer_at(doc, item);
    if (!layer.visible) continue;
    auto it = adjustments.find(layer.id);
    if (it == adjustments.end()) continue;
    const LayerAdjustment& adj = it->second;
    const std::uint32_t reach = adjustment_reach(adj);
    if (reach == 0) continue;
    FilterSpot spot;
    spot.position = pos;
    spot.layer_index = item.key;
    spot.margin = reach;
    switch (adj.kind) {
      case AdjustmentTag::GaussianBlur:
        spot.first = adj.gaussian_radius;
        spot.kind = static_cast<std::uint8_t>(FilterKind::Gaussian);
        break;
      case AdjustmentTag::MotionBlur:
        spot.first = adj.motion_angle_deg;
        spot.second_bits = adj.motion_distance;
        spot.kind = static_cast<std::uint8_t>(FilterKind::Motion);
        break;
      case AdjustmentTag::Sharpen:
        // This continue, like the one in default, moves on to the next list item, so the
        // half-filled spot is dropped.
        if (adj.sharpen_mode == 255) continue;
        spot.first = adj.sharpen_amount;
        // The radius travels as its raw float bits, so the reader must turn them back into a
        // float; motion blur keeps a plain integer in the same field.
        std::memcpy(&spot.second_bits, &adj.sharpen_radius, 4);
        spot.extra = adj.sharpen_threshold;
        spot.extra_value = adj.sharpen_value;
        // The stored sharpen mode is used directly as the filter kind, so its values must agree
        // with FilterKind.
        spot.kind = adj.sharpen_mode;
        break;
      case AdjustmentTag::Median:
        spot.first = static_cast<float>(adj.median_radius);
        spot.kind = static_cast<std::uint8_t>(FilterKind::Median);
        break;
      default: continue;
    }
    return spot;
  }
  return {};
}

// Rounds up: 256 gives 1, 257 gives 2 and 0 gives 0. Widening first keeps the + 255 from wrapping
// near the 32-bit limit. Heights go through it too.
std::uint64_t tiles_across_of(std::uint32_t width) { return (std::uint64_t{width} + 255) / 256; }

std::uint64_t canvas_tile_total(std::uint32_t width, std::uint32_t height) {
  // Each factor is at most 2^24, so the product fits in 64 bits before it is capped to the 32-bit
  // range.
  const std::uint64_t n = tiles_across_of(width) * tiles_across_of(height);
  return n > kU32Max ? kU32Max : n;
}

}  // namespace quoril
