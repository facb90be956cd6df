// The render list: the layer tree in drawing order (bottom layer first) with folder
// boundaries and what each folder needs of the compositor; the uniform blocks that tell the
// shaders how to blend each layer, folder and adjustment; the expansion margin of visible
// spatial filters; and the search for the first top-level filter layer.
//
// Invariants: a GroupBegin and its GroupEnd carry the same depth; depths are below 8, so a
// group opens at most level 8.
#pragma once

#include "canvas/cpu/compositor_inputs.h"
#include "document/blend_mode.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quoril {

struct DocumentLayers;
struct Layer;
struct FolderNode;
enum class ColorMixing : std::uint8_t;

inline constexpr std::uint32_t kStackLevels = 9;  // level 0 and eight folder levels
// The last layer blend code with a mode function (the formulas' kLastModeCode).
inline constexpr std::uint32_t kLastBlendModeCode = 30;
inline constexpr std::uint32_t kGhostTintCode = 50;
inline constexpr std::uint32_t kPassThroughFolderCode = 51;
// Added to a layer block's code (and to an adjustment block's class) of a document that mixes
// on its stored values (the formulas' kStoredMixing).
inline constexpr std::uint32_t kStoredMixingCode = 256;
// Added to a mode's code in a document whose modes work on linear values (the formulas'
// kLinearModes); the codes without a mode function never carry it.
inline constexpr std::uint32_t kLinearModesCode = 512;

enum class RenderItemKind : std::uint8_t { Layer = 0, GroupBegin = 1, GroupEnd = 2 };

struct RenderItem {
  RenderItemKind kind = RenderItemKind::Layer;
  std::uint8_t flag_a = 0;  // begin: folder visible; end: pure pass-through
  std::uint8_t flag_b = 0;  // begin: pure pass-through; end: isolated pass-through
  std::uint8_t flag_c = 0;  // begin: isolated pass-through
  std::uint64_t key = 0;    // layer index, or folder id
  std::uint64_t folder_index = 0;
  std::uint64_t depth = 0;
  bool operator==(const RenderItem&) const = default;

  bool visible() const { return flag_a != 0; }  // GroupBegin
  bool pure_pass_through() const {
    return kind == RenderItemKind::GroupBegin ? flag_b != 0 : flag_a != 0;
  }
  bool isolated_pass_through() const {
    return kind == RenderItemKind::GroupBegin ? flag_c != 0 : flag_b != 0;
  }
};

// 48 bytes: blend code, opacity, clipped, word 3, mask, tint, blend share, knockout and hole. Word 3 is 1 when the source
// is a picture the compositor finished itself (a folder level, a keyed-layer or onion-ghost
// target) and 0 for a layer's own pixels (tile slots, edit-session pictures): only the
// latter take the live stroke overlay. The blend formulas do not depend on it; whether a
// mask applies is the mask word alone (a keyed target's block says no mask, since its
// target already went through the mask).
struct LayerUniform {
  std::uint32_t code = 0;
  float opacity = 1.0f;
  float clipped = 0.0f;
  std::uint32_t finished_source = 0;
  float mask = 0.0f;
  float tint[3] = {0, 0, 0};
  // How much of its blend mode the pass keeps (the rest blends as Normal): below 1 only in a
  // Pass Through folder whose Fill is lowered.
  float share = 1.0f;
  // 1 on a knockout layer's pass: its shape cuts down to the backdrop bound in the clip
  // base's place, by `hole` (its opacity without the Fill) times its alpha and mask.
  float knockout = 0.0f;
  float hole = 0.0f;
  float unused = 0.0f;
};
static_assert(sizeof(LayerUniform) == 48);

struct AdjustmentUniform {
  float opacity = 1.0f;
  float clipped = 0.0f;
  float mask = 0.0f;
  std::uint32_t adjustment_class = 0;
};
static_assert(sizeof(AdjustmentUniform) == 16);

inline constexpr std::uint32_t kSpatialFilterClass = 4;
// An adjustment's class holds its blend code from this bit up, above the colour mixing.
inline constexpr std::uint32_t kAdjustmentBlendShift = 16;

// Blend code of a mode: its index up to Lighter Color, then one less (Pass Through is not a
// layer mode). Pass Through gives 0 in a layer block and 51 in a folder block.
std::uint32_t blend_code(BlendMode mode, bool folder);
std::uint32_t adjustment_class(AdjustmentTag kind);
// How far a visible adjustment spreads a change, in pixels (0 for non-spatial kinds).
std::uint32_t adjustment_reach(const LayerAdjustment& adj);

std::vector<RenderItem> build_render_order(const DocumentLayers& doc);

// The one walk over the render list that every compositor and query shares. A hidden
// folder is skipped whole (its GroupBegin, its contents and its GroupEnd), and the
// boundaries of a pure pass-through folder, which has no level of its own, are passed over.
// The state is the caller's, so a walk can stop after any item and resume from there.
struct RenderWalk {
  bool skipping = false;
  std::uint64_t skipped_folder = 0;  // folder id whose GroupEnd ends the skip
};
enum class RenderStep : std::uint8_t { Skip, Layer, OpenLevel, CloseLevel };
// What `item` asks of the walker, advancing the skip state.
RenderStep next_render_step(RenderWalk& walk, const RenderItem& item);
// The isolation level a group item opens (GroupBegin) or closes into its parent
// (GroupEnd); always below kStackLevels.
std::uint64_t group_level(const RenderItem& item);
// Sum of the reaches of visible spatial-filter layers outside hidden folders, saturating.
std::uint32_t expansion_margin(const DocumentLayers& doc, const std::vector<RenderItem>& list,
                               const AdjustmentMap& adjustments);
// A clipping layer blends onto its base inside the base's own group (source-atop), so the pair
// keeps the base's silhouette and goes over the backdrop as the base's mode and opacity say.
// Where that group cannot be made (a hidden or adjustment base, the base of an isolated Pass
// Through folder's surroundings, the deepest level, a filter layer between them) the clipping
// layer is blended over the level with its cover scaled by the base's alpha instead.
inline constexpr std::uint8_t kClipToBaseAlpha = 1;
inline constexpr std::uint8_t kClipInGroup = 2;
// Set on a base layer that has clipping layers in its group: it is drawn into a group of its
// own, which is laid onto its level when the last of them is done.
inline constexpr std::uint8_t kClipGroupBase = 4;
inline std::uint8_t clip_mode(std::uint8_t flag) { return flag & 3u; }

// One byte per layer: the clip mode of a clipping layer with a base below it in its isolation
// level (0 without one), and kClipGroupBase on a layer that opens a group for its clipping
// layers. A clipping layer at `filter_position` (the top-level filter layer, which the
// compositors draw apart) ends the groups of its level.
std::vector<std::uint8_t> compute_clip_flags(const DocumentLayers& doc,
                                             const std::vector<RenderItem>& list,
                                             const AdjustmentMap* adjustments = nullptr,
                                             std::uint64_t filter_position = UINT64_MAX);

// A base and the clipping layers blended onto it, drawn apart from their level: a base layer's
// group is the level above (cleared, the base drawn into it), a folder base's is its own level,
// whose pass onto the level waits until the last clipping layer is done.
struct ClipRun {
  bool open = false;
  std::uint32_t level = 0;
  bool folder = false;
  RenderItem close;        // a folder base's GroupEnd
  std::uint64_t base = 0;  // a base layer's index
};

// The share of its blend mode a pass onto the level of `folder` keeps (none: the top level):
// 1 - Fill of the nearest Pass Through folder around it with its Fill lowered, reached through
// Pass Through folders only; 1 elsewhere. A layer clipped inside its base's group blends onto
// the base and keeps its whole mode.
float level_blend_share(const DocumentLayers& doc, std::optional<std::uint64_t> folder);
float layer_blend_share(const DocumentLayers& doc, const Layer& layer, std::uint8_t clip_flag);

// Whether a layer's pass knocks out: a knockout layer that neither clips to a base nor opens a
// group for layers clipped to it. A base that opens a group draws into it as an ordinary
// layer, and the group, laid onto its level, knocks out by the base's shape
// (clip_group_uniform).
bool layer_knocks_out(const Layer& layer, std::uint8_t clip_flag);
// Whether any layer of the document knocks out (the compositors then keep its bottom picture).
bool document_knocks_out(const DocumentLayers& doc);

// The blocks below carry the document's colour mixing in their code (or class), and the
// layer's blend share.
LayerUniform layer_uniform(const DocumentLayers& doc, const Layer& layer, std::uint8_t clip_flag,
                           float animated_opacity);
// The block that lays a base layer's group onto its level: the base's mode at full opacity and
// without a mask, which the base's own pass already applied inside the group. A knockout base's
// block has `knockout` 2: the group cuts down to the backdrop bound in the clip base's place by
// `hole` (the base's opacity without its Fill) times the base's masked shape, bound as the mask.
LayerUniform clip_group_uniform(const DocumentLayers& doc, const Layer& layer, float animated_opacity);
LayerUniform folder_uniform(const DocumentLayers& doc, const FolderNode& folder);
AdjustmentUniform adjustment_uniform(const Layer& layer, const LayerAdjustment& adj,
                                     std::uint8_t clip_flag, float animated_opacity, ColorMixing mixing);
// The code a layer's or folder's pass blends by in a document that mixes as `mixing`: its
// blend code, with kStoredMixingCode added for a document that mixes on its stored values and
// kLinearModesCode for a mode of one whose modes work on linear values.
std::uint32_t pass_code(BlendMode mode, bool folder, ColorMixing mixing);
// What a blend code (without a mark) gains in a document that mixes as `mixing`.
std::uint32_t mixing_mark(std::uint32_t code, ColorMixing mixing);

enum class FilterKind : std::uint8_t { Gaussian = 2, Motion = 3, Median = 5, None = 255 };

struct FilterSpot {
  std::uint64_t position = 0;  // in the render list
  std::uint64_t layer_index = 0;
  std::uint32_t margin = 0;
  float first = 0;
  std::uint32_t second_bits = 0;  // f32 (Sharpen radius) or u32 (Motion distance)
  std::uint8_t extra = 0;         // Sharpen threshold byte
  std::uint8_t kind = 255;        // FilterKind, or Sharpen's own mode byte; 255 = none
  std::uint16_t extra_value = 0;
  bool found() const { return kind != 255; }
};

FilterSpot find_filter_layer(const DocumentLayers& doc, const std::vector<RenderItem>& list,
                             const AdjustmentMap& adjustments);

// Canvas tiles: ceil(size / 256) per side (0 for a zero side); the count saturates at u32.
std::uint64_t tiles_across_of(std::uint32_t width);
std::uint64_t canvas_tile_total(std::uint32_t width, std::uint32_t height);

}  // namespace quoril
